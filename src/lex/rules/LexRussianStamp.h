// Free Russian-language texts split into address fields: the residence
// registration stamp ("RUS_STAMP") and the place of birth of Belarusian
// documents ("CONV_FT6_BLR"), with the keyword lists of LexTranslate.json.
#pragma once

#include <string>
#include <vector>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace Lex {

// The registration stamp (key ft_Other with LCID 1049) into the date of
// registration, the address parts, the authority code and the authority.
void parseRussianStamp(LexFieldTable& table, LexDataJson& lexData, LexDataMT& runContext);
// The place of birth (ft_Place_of_Birth with LCID 1049) into country, state,
// area and city of the place of birth.
void splitPlaceOfBirthBlr(LexFieldTable& table, LexDataJson& lexData, LexDataMT& runContext);
// Position of the first keyword of the list found in the text (list order),
// the keyword written to `found`; -1 when none. A keyword of fewer than three
// characters that does not end with '.' must be followed by a space, ':' or
// ',' (otherwise the search ends with -1).
int32_t findKeyword(const std::u16string& text, const std::vector<std::u16string>& keywords, std::u16string& found);
// Cleans the text (the part after a ':', leading " .:-", trailing ", ") and
// stores it as the one value of a new entry (field type | 1049 << 16) of
// source type 17; nothing when the text is empty or the entry exists.
void storeAddressPart(LexFieldTable& table, int32_t fieldType, std::u16string text);

}  // namespace Lex
