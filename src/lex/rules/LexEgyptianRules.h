// Egyptian documents: the date of birth and sex inside the national number
// ("MAKE_EGY_DOB") and the English word of an Arabic marital status
// ("TRANSLIT_EGY_MS").
#pragma once

#include "lex/LexData.h"

namespace Lex {

void makeEgyptianDateOfBirth(LexFieldTable& table, LexDataMT& runContext);
void translitEgyptianMaritalStatus(LexFieldTable& table, LexDataMT& runContext);

}  // namespace Lex
