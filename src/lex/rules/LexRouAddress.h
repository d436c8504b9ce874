// Romanian addresses written as runs of abbreviated keywords ("Jud." county,
// "Mun." municipality, "Str." street, "nr." number ...) split into the
// address fields, with the zip code of county and city ("PARSE_ROU_ADDR").
#pragma once

#include <string>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace Lex {

void parseRouAddress(LexFieldTable& table, const LexDataJson& lexData, LexDataMT& runContext);
// A line break ('^') of the address joined, turned into a space or dropped
// with the piece before the next keyword.
void resolveAddressLineBreak(std::u16string& text, int32_t lcid);
// The part after the keyword, up to the space before the next abbreviation;
// keyword and part are cut out of the text. Empty when the keyword is absent
// or ends the text.
std::u16string extractAddressPart(std::u16string& text, const std::u16string& keyword);
// "village (commune)" of "Sat." and "Com." (the village alone when both are
// the same); empty unless "Sat." comes no later than "Com.".
std::u16string extractVillageAndCommune(std::u16string& text);
// The street type (before the first '.') and the street after it.
void splitStreetType(const std::u16string& text, LexFieldTable& table, int32_t lcid, const LexFieldValue& source);
// The zip code of the city in the county ("ROUAddress.json"); empty when
// either is unknown.
std::u16string lookupRouZipcode(const std::u16string& county, const std::u16string& city);

}  // namespace Lex
