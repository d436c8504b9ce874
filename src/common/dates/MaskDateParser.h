// The date parser behind dateutils::ParseDateWithMask, over a mask that the
// field-mask compiler has already cut into tokens.
#pragma once

#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace dateutils {

// A mask compiled into tokens, in mask order: each token's text, its search
// pattern and the index of its sub-field definition (-1 for none). The three
// lists have the same length.
struct MaskTokenTable {
  std::vector<std::string> names;
  std::vector<std::regex> patterns;
  std::vector<int32_t> subFieldIndexes;
};

// Roles of a sub-field definition.
inline constexpr int32_t kRoleDay = 105;
inline constexpr int32_t kRoleMonth = 106;
inline constexpr int32_t kRoleYear = 107;

// What the parser reads of a sub-field definition: its role, its LCID and its
// alternative texts (for a month, the month names in month order).
struct DateSubField {
  int32_t role = 0;
  int32_t lcid = 0;
  std::vector<std::string> alternatives;
};

// Finds the definition of a sub-field index (null when there is none).
using DateSubFieldLookup = std::function<const DateSubField*(int32_t index)>;

// ParseDateWithMask over a compiled mask; same arguments and result codes.
int32_t ParseDateWithTokens(const std::string& text, const std::string& mask,
                            const MaskTokenTable& tokens, const DateSubFieldLookup& subField,
                            int32_t& day, int32_t& month, int32_t& year, bool& fillerReplaced,
                            bool& monthDefaulted, int32_t lcid);

}  // namespace dateutils
