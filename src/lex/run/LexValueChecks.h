// Checks of the working list's values: dates against each other and against
// the document description's limits, single values by their form (country
// codes, placeholder numbers, banknote serials, stop lists, sex values, the
// characters a mask fixes) and the fixed value lists of the STATIC rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace common::container {
class RclHolder;
}

namespace Lex {

// Date of a doeDiff field against the expiry date: their days of the year,
// placed in one common year, must lie doeDiff (or 365 - doeDiff) apart;
// values breaking it get status 14.
void compareDateWithExpiryDate(LexField& field, LexField& expiry, int32_t doeDiff);
// Issue dates inside the validity of the chip's signer certificate.
void checkIssueWithinCertificateValidity(LexFieldList& list, LexDataMT& data);
// "VALID" relations: a failed value is withdrawn when its referenced field
// verified.
void applyValidRelations(LexFieldList& list, LexDataMT& data);
// Expiry no later than the issue date plus the document's maximum validity.
void checkMaxValidityPeriod(LexFieldList& list, LexDataMT& data);
// Issue and expiry dates inside the description's "dIssuedFrom",
// "dIssuedTo", "dFromExpiry" and "dToExpiry".
void checkDocumentDateRanges(LexField& field, common::container::RclHolder& holder);

// A country code (upper-cased, padded with '*' to three characters) checked
// against the country tables; nonstandard MRZ codes only without `strict`.
void checkCountryCodeValue(LexFieldValue& value, int32_t word, const LexDataMT& data, bool strict);
// Document and personal numbers made only of 0s or 9s (and fillers).
void checkPlaceholderNumbers(LexField& field, const LexDataMT& data);
// Banknote serials: a capital letter and eleven digits whose total has the
// digital root 8.
void checkBanknoteNumber(LexField& field);
// Words of the field type's "StopList" mark the value.
void checkStopList(LexField& field, const LexDataJson& config, const LexDataMT& data);
// Sex values outside the values of their mask token.
void checkSexValues(LexField& field);
// The characters a mask fixes ("{&c}") must stand at their places of the
// field's text; otherwise the field's Validity becomes 12.
void checkMaskFixedCharacters(TDocVisualExtendedField& field, const std::string& mask);

// The allowed values of a mask token (without braces) in the sub-field
// table; empty when it lists none.
std::vector<std::string> maskTokenValues(const std::string& token);

// The fixed value lists "STATIC", "STATIC_REWRITE", "STATIC_PART" and
// "STATIC_PART_REWRITE" of the run's rule table.
void applyStaticRules(LexFieldList& list, LexDataMT& data, const LexDataJson& config);

}  // namespace Lex
