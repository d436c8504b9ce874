// Address texts: separators made one '^', and visual addresses split into
// their parts by the patterns of their mask.
#pragma once

#include <string>

#include "lex/LexData.h"

namespace Lex {

// Line breaks, commas, ".^" and ",^" all become one '^'; with more than one
// comma a '^' between two letters becomes a space; a last character that is
// no letter or digit goes.
void normaliseAddressSeparators(std::u16string& text);

// Splits every visual address value whose mask names PARSE_MASK patterns
// into new values of the sub-fields' types (separators normalised first when
// `gbrNumberRule`).
void splitAddressByMask(LexFieldTable& table, bool gbrNumberRule);

}  // namespace Lex
