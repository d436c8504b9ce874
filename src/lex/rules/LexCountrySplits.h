// Chip fields of some issuing states that hold two languages, several name
// parts or an encoded date in one field: each routine cuts the text at the
// country's separators and stores every part as a chip value of its own,
// under the field type and LCID the part belongs to (written into the
// container text map too). Empty parts are never stored.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "lex/LexData.h"

namespace Lex {

using ChipTextMap = std::map<int32_t, std::u16string>;

// DZA address "sex<<...<<blood group": the sex under (12, 0), the blood
// group under (180, 0); only a text of exactly three pieces is used.
void splitDzaAddress(const std::u16string& text, ChipTextMap& texts, TDocVisualExtendedField& field,
                     LexFieldTable& table);
// UKR "Ukrainian/Latin" (6, 24, 312) or "U<U<<L<L" names (25): the
// Ukrainian part under LCID 1058, the Latin part under LCID 0. True when it
// stored the parts.
bool splitUkrBilingual(const std::u16string& text, TDocVisualExtendedField& field, LexFieldTable& table,
                       ChipTextMap& texts);
// BLR "surname<<given names father's name": Belarusian name parts.
void splitBlrOtherName(const std::u16string& text, ChipTextMap& texts, TDocVisualExtendedField& field,
                       LexFieldTable& table);
// One Belarusian name part under (type, 1059), or (type, 1049) when the
// table already has a chip value under (type, 1059).
void storeBlrNamePart(const std::u16string& part, int32_t fieldType, TDocVisualExtendedField& field,
                      LexFieldTable& table, ChipTextMap& texts);
// SYR pieces at '#': places (6) of two pieces, parents' names (317) of up
// to four; ASCII pieces under LCID 0, others under 10241.
void splitSyrHashParts(int32_t fieldType, const std::u16string& text, ChipTextMap& texts,
                       TDocVisualExtendedField& field, LexFieldTable& table);
// IRQ "mother<grandfather parts": (10, 2049) and (669, 2049).
void splitIrqOtherName(const std::u16string& text, ChipTextMap& texts, TDocVisualExtendedField& field,
                       LexFieldTable& table);
// IRQ "given<father<grandfather<<surname" names; an e-passport (a candidate
// "Iraq" document whose caption begins with "ePassport") writes them the
// other way round.
void splitIrqNames(const std::u16string& text, ChipTextMap& texts, TDocVisualExtendedField& field,
                   LexFieldTable& table, const LexDataMT& data);
// ARM "Latin<Armenian": LCID 0 and 1067; without '<' all Armenian.
void splitArmBilingual(const std::u16string& text, int32_t fieldType, ChipTextMap& texts,
                       TDocVisualExtendedField& field, LexFieldTable& table);
// ECU "nationality<marital status<...<blood group"; another layout is kept
// whole under (314, 12298).
void splitEcuPersonalSummary(const std::u16string& text, ChipTextMap& texts, TDocVisualExtendedField& field,
                             LexFieldTable& table);
// TUR and BHS dates written as the hexadecimal codes of their ASCII digits
// ("3" before every digit): decoded, verified and stored under (type, 0).
// True when the value was taken as such a date (also when it did not verify:
// the field is then dropped).
bool decodeHexDigitDate(int32_t fieldType, TDocVisualExtendedField& field, int32_t& lcid, LexFieldTable& table,
                        LexDataMT& data);

}  // namespace Lex
