// French surnames written "birth name ep. spouse's name".
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "lex/LexData.h"

namespace Lex {

// Splits the surname at the first "ep." (else "ép.") into the surname and
// the spouse's surname, each as read and as upper-case ICAO Latin: the Latin
// birth name under 8, the birth name as read under the field's own key, the
// spouse's name as read under (163, the field's LCID) and in Latin under
// 163; the texts map gets the first two. 0 when split, -1 when the field has
// no text or no marker (it is then left untouched).
int32_t splitSpouseSurname(TDocVisualExtendedField& field, LexFieldTable& table,
                           std::map<int32_t, std::u16string>& textsByKey);

}  // namespace Lex
