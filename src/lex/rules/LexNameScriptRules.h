// Small generation rules of names, states and scripts: the issuing-state
// name, the family name joined to the given names, the bank-card brand, the
// French spouse-surname prefixes and Chinese names written as telegraph
// codes; and the languages of a table's values.
#pragma once

#include <map>
#include <set>
#include <string>

#include "lex/LexData.h"

namespace common::container {
class RclHolder;
}

namespace ChinaConvert {
// The characters of space-separated four-character telegraph codes through
// the table (code -> character); empty when a code is unknown or not of four
// characters, or the text has three characters or fewer.
std::u16string CodesToText(const std::u16string& codes, const std::map<std::string, char16_t>& table);
}  // namespace ChinaConvert

namespace Lex {

// The issuing-state code (1) from the recognised document type, when the
// visual zone gave none and the document type has no MRZ: the codes of the
// run's document countries, else the ICAO codes of the chosen candidates
// of the input; several are told apart by the codes read elsewhere.
// `chosenCode` gets the chosen code (empty when none), also when nothing is
// added ("!BC" is chosen but never added).
void addIssuingStateCode(LexFieldTable& table, common::container::RclHolder& input, const LexDataMT& runContext,
                         std::u16string& chosenCode);
// The issuing-state name (38) from the codes, or from the chosen code.
void makeIssuingStateName(LexFieldTable& table, LexDataMT& runContext, const std::u16string& chosenCode);
// "ADD_FT126": the family name appended to the visual given names.
void addFamilyNameToGivenNames(LexFieldTable& table, LexDataMT& runContext);
// The card brand of each bank-card number as a category value (286).
void addBankCardBrand(LexFieldTable& table);
// "ep.", "ép.", "vve." and "vvé." off French spouse surnames.
void removeFrenchSpousePrefixes(LexFieldTable& table);
// Names written as Chinese telegraph codes (LCIDs 50001, 50002) in
// characters, under LCID 2052.
void convertTelegraphCodes(LexFieldTable& table);
// The LCIDs of the source fields of the entries' first values (0 left out).
std::set<int32_t> languagesOfTable(const LexFieldTable& table);

}  // namespace Lex
