// The character-mask check of field values.
#pragma once

#include <cstdint>
#include <string>

#include "results/records/visual_field_records.h"

namespace Lex {

// Mask function that lists the characters the check keeps.
inline constexpr int32_t kMaskFunctionDontExclude = 20;

// Normalises `value` (working storage) into `output` and tests it against a
// positional character mask ('D' digit, 'C' letter, 'W' either; "&X" in the
// mask excuses class X). 0 passed or not checkable, 15 the value does not
// fit the mask.
int32_t checkCharacterMask(std::string& value, const std::string& mask, std::string& output,
                           const TDocVisualExtendedField* source);

}  // namespace Lex
