// Reading and extending environment variables.
#pragma once

#include <optional>
#include <string>

// The value of a variable: no value when it does not exist (or the name is
// empty), an empty text when it exists with an empty value. Names and values
// are converted with invalid UTF-8 replaced.
std::optional<std::u16string> GetEnvironmentString(const std::string& name);
// The value, or the empty text when there is none.
std::u16string GetEnvironmentStringOrEmpty(const std::string& name);

// The separator of search-path lists such as PATH on this platform.
inline constexpr char16_t kPathListSeparator = u':';

// Adds `folder` as one more entry of a path-list variable unless it already
// is one of its entries (exact comparison). An unset or empty variable
// becomes the folder alone. False for an empty name, for a folder that is
// not absolute (nothing is added) or when the variable cannot be set.
bool AppendToEnvironmentPath(const std::string& name, const std::u16string& folder);
