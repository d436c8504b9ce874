// Small in-place rules: licence codes of United States documents expanded
// with their descriptions, a trailing " LE" removed, the Liechtenstein chip
// MRZ aligned with the printed one, and a leading '0' read for a letter.
#pragma once

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace Lex {

// Codes of the "USCodes" fields become "code - description" lists for a
// candidate document of the United States.
void expandUsCodes(LexFieldTable& table, const LexDataMT& runContext, const LexDataJson& lexData);
// "REMOVE_LE": the final " LE" of the marked values of the listed keys.
void removeTrailingLe(LexFieldTable& table, const LexDataMT& runContext);
// "DIFF_LIE_MRZ": the chip MRZ takes a printed line that differs only by a
// '<' for its second-to-last character.
void applyDiffLieMrz(LexFieldTableEntry& entry);
// "COMP_ARG_NUMBER": the marked number's leading '0' becomes the letter of
// another value that is otherwise equal.
void compareArgNumber(LexFieldTableEntry& entry, const LexDataMT& runContext);

}  // namespace Lex
