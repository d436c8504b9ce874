// The maker's registry key as the MRZ modules read it: every value from the
// current user's hive first and, when missing there, from the machine's.
// Registry failures never reach the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorzel {

inline constexpr const char* kProductName = "Orvessa (x64)";

// The key of a category: "SOFTWARE\Tavrin\" + category (the maker's key
// itself for an empty category).
std::string CategoryKeyPath(std::string_view category);

// Write into the user's hive, creating the key when missing; nothing when
// the key cannot be written.
void RegWriteString(std::string_view category, std::string_view name, std::string_view value);
void RegWriteBool(std::string_view category, std::string_view name, bool value);

// A Boolean (an integer value, non-zero is true) from the user's hive, else
// from the machine's, which is then copied into the user's; false when
// neither has it.
bool RegReadBool(std::string_view category, std::string_view name);
// A text value from the user's hive when not empty there, else from the
// machine's (a non-empty value found there is copied into the user's); a
// non-empty result ends with "/"; empty when neither has it.
std::string RegReadPath(std::string_view category, std::string_view name);
// An integer under the full key path, user's hive first; no copying; 0 when
// neither has an integer there.
int32_t RegReadInteger(std::string_view key_path, std::string_view name);

}  // namespace quorzel
