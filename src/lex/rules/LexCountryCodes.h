// Country code values derived from names and codes: the nationality code of
// a nationality word, the alpha-2 and numeric forms of the issuing-state and
// nationality codes, and the state of the document.
#pragma once

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace Lex {

// "ADD_FRA_NAT_CODE": "FRA" for a nationality written "Française".
void addFrenchNationalityCode(LexFieldTable& table, LexDataMT& runContext);
// "ADD_NAT_CODE": the code of a nationality or country name.
void addNationalityCode(LexFieldTable& table, LexDataMT& runContext);
// Alpha-2 codes of the issuing state (696) and nationality (697).
void addCountryAlpha2Codes(LexFieldTable& table, LexDataMT& runContext, const LexDataJson& lexData);
// Numeric codes of the issuing state (134) and nationality (135).
void addCountryNumericCodes(LexFieldTable& table, LexDataMT& runContext, const LexDataJson& lexData);
// The first named state of the run's documents as the address state (65).
void addDocumentState(LexFieldTable& table, LexDataMT& runContext);

}  // namespace Lex
