// Named check rules of Mexican codes and states, initials, Korean, Gulf and
// Mauritian numbers, Canadian, United States and British driving licences,
// and the partial-date comparisons. Every handler follows the frame of
// lex/run/LexCheckRules.h: statuses raised or set on the checked value and
// the values it is compared with, derived values appended, nothing logged.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "lex/LexData.h"
#include "lex/run/LexCheckRules.h"

namespace Lex {

// --- Mexican personal code and voter key.
void checkMexPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkMexVK(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
// The visual full name (type 25, Spanish of Mexico) split at "^" into first
// surname, second surname and given names, with compound prefixes removed;
// all three empty unless the name has exactly three non-empty parts.
void splitMexicanNames(LexFieldList& list, std::u16string& firstSurname, std::u16string& secondSurname,
                       std::u16string& givenNames, bool personalCode);
// The inner consonant of a name part as the code writes it.
char16_t mexInnerLetter(const std::u16string& name, bool personalCode);
// The sex value (Spanish of Mexico) of the checked value's source against
// the code's letter, or a new "Sex_MH" value from it.
void checkSexMH(LexFieldList& list, const std::u16string& letter, LexFieldValue& value);
// A voter-key state number against the visual place of birth.
void checkMexStateNumber(LexFieldList& list, const std::u16string& number, LexFieldValue& value);

// --- Mexican states.
struct MexicanState {
  std::u16string fullName;
  std::u16string number;        // two digits, empty for births abroad
  std::u16string abbreviation;  // alternatives separated by '/'
};
// Code -> state, the 32 federal entities and "NE" for births abroad.
std::map<std::u16string, MexicanState> mexicanStates();
// The same table built once, for lookups.
const std::map<std::u16string, MexicanState>& mexicanStateTable();
// The state abbreviation at the end of the visual address against the
// document's state number (authenticity runs only).
void checkMexState(LexFieldList& list, LexDataMT& data);

// --- Initials against the visual surname and given names.
void compInitials(LexFieldList& list, LexDataMT& data);

// --- Korea, Gulf states, Mauritius.
void checkKorPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkArePN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkKwtPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkQatPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkMusPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
// 1 when the 14th character is the check character of the number, else 10.
int32_t musCheckCharacter(const std::u16string& text);
// Region of birth of two digits; empty for an unlisted code.
std::u16string korRegionName(const std::u16string& code);
// Check digit of the first 11 digits; 10 or 11 match no digit.
int32_t kwtCheckDigit(const std::string& text);

// --- Canadian driving licences (five provinces).
void checkCanPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);

// --- United States driving licences and document discriminator.
enum class UsaLicenceForm { Wisconsin, NewJersey };
// The sex letter a licence number encodes; the New Jersey form brings a
// woman's month code back to 01..12 in `text`.
std::u16string sexFromUsaLicence(std::u16string& text, UsaLicenceForm form);
void checkUsaLicenceSex(std::u16string& text, LexFieldList& list, LexFieldValue& value, UsaLicenceForm form);
// The eye-colour code at the end of the number against the eye colours.
void checkEyeColourCode(LexFieldList& list, LexFieldValue& value);
void checkUsaPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkUsaDD(LexFieldList& list, LexFieldValue& value, LexDataMT& data);

// --- British driving licence.
// A leading title removed from `text` (and from the name value); the sex
// value checked against the sex the title implies.
void stripTitle(LexFieldValue* sex, LexFieldValue* name, std::u16string& text);
// Titles stripped from the given names (else the surname) of one source.
void stripNameTitles(LexFieldList& list, std::u16string& surname, std::u16string& givenNames, int32_t kind);
void checkGbrPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);

// --- Partial dates: COMP_YEAR, COMP_MONTH, COMP_PART_YEAR.
void applyPartialDateRules(LexFieldList& list, LexDataMT& data);

// Binds the handlers above to their names in the rule table.
void bindNumberRules(LexCheckRules& rules);

// Shared by the rules above.
namespace numberrules {
bool isAsciiLetter(char16_t c);
bool allDigits(const std::u16string& text, size_t from, size_t to);  // [from, to)
int32_t numberOf(const std::u16string& text);                        // digits only, else -1
int32_t yearOfDay(int64_t day);                                      // 0 for no date
// The derived-date check of a date text cut out of the checked value.
int32_t derivedDate(LexFieldList& list, LexFieldValue& value, LexDataMT& data, const std::u16string& text,
                    const std::string& mask, bool yearsOnly, bool months, bool add);
LexFieldValue* firstOfKind(LexFieldList& list, int32_t word, int32_t kind);
std::u16string sourceText(const LexFieldValue& value);
// The first province or state of `names` named in a caption of the country.
std::string captionName(const LexDataMT& data, const std::string& country, const std::vector<std::string>& names);
}  // namespace numberrules

}  // namespace Lex
