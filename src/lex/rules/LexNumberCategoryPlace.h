// Single fields joined or split: the document number from its series and
// booklet number ("UNITE_DN"), the category word of a multi-line text
// ("GET_CATEGORY") and the place of birth into city and area ("SPLIT_POB").
#pragma once

#include "lex/LexData.h"

namespace Lex {

void uniteDocumentNumber(LexFieldTable& table, LexDataMT& runContext);
void getCategory(LexFieldTable& table, LexDataMT& runContext);
void splitPlaceOfBirth(LexFieldTable& table, LexDataMT& runContext);
// City (666) and area (74) under the LCID from "CITY (AREA)" or "CITY AR".
void splitPlaceOfBirthValue(LexFieldTable& table, const LexFieldValue& value, int32_t lcid);

}  // namespace Lex
