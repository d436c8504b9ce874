// One vocabulary for values documents print in many spellings: eye and hair
// colours, sex words, the country of a signer certificate, fillers in codes,
// and free fields that hold a date.
#pragma once

#include <functional>
#include <string>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"
#include "results/sub_fields.h"

namespace Lex {

// Eye colours (field type 15) through "EyesColor" of Lex.json; the source
// field is marked for comparison unless the colour maps to "Pers".
void convertEyesColor(LexFieldTableEntry& entry, const LexDataJson& lexData);
// Hair colours (field type 16) through "HairColor".
void convertHairColor(LexFieldTableEntry& entry, const LexDataJson& lexData);
// Distinguished names of signer certificates (327, 328) reduced to the
// three-letter country code.
void convertCertificateCountry(LexFieldTableEntry& entry);
// Free fields (50): the date conversion when the first value's mask names a
// year, a month and a day, the default conversion otherwise.
using LexEntryConversion = std::function<void(LexFieldTableEntry&, LexDataMT&)>;
void convertOtherField(LexFieldTableEntry& entry, LexDataMT& runContext, const LexEntryConversion& dateConversion,
                       const LexEntryConversion& defaultConversion);
// Sex words of every sex entry, national ones into the plain sex entry.
void convertSexWords(LexFieldTable& table);
// "F", "M" or "X" for a word among the alternatives of a sex sub-field
// (field type 7): triples female, male, unspecified for an odd count, pairs
// otherwise; empty when the word is not listed.
std::string sexLetterForWord(const TOCR_VisualSubField& subField, const std::u16string& word);
// Every '<' out of the issuing-state and nationality codes (keys 1, 26).
void removeFillerFromCodes(LexFieldTable& table);

}  // namespace Lex
