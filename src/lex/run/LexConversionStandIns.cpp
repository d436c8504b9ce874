// Conversions of single field types whose tables the module does not have
// yet (heights and weights with their units, colours, certificate names,
// other fields, the MRZ rule of one issuer, numbers compared with an
// argument, sex notations): until they are part of the module each leaves
// the values in the default form, spaces normalised, so that the values
// still reach the comparison unchanged in substance.
#include "lex/rules/LexDateRules.h"
#include "lex/run/LexConversion.h"

namespace Lex {

void convertHeight(LexField& field, LexDataMT&) { normalizeSpaces(field); }
void convertWeight(LexField& field, LexDataMT&) { normalizeSpaces(field); }
void convertEyesColor(LexField& field, const LexDataJson&) { normalizeSpaces(field); }
void convertHairColor(LexField& field, const LexDataJson&) { normalizeSpaces(field); }
void convertOther(LexField& field, LexDataMT&) { normalizeSpaces(field); }
void convertCertificateName(LexField& field, LexDataMT&) { normalizeSpaces(field); }
void applyDiffLieMrz(LexField&, LexDataMT&) {}
void applyCompArgNumber(LexField&, LexDataMT&) {}
void convertSexNotation(LexFieldList&, LexDataMT&) {}

// The year and month fields are written in the run's date format.
void applyCompYearMonth(LexField& field, LexDataMT& data) { convertYearMonthField(field, data); }
// Durations of stay written as a number of days.
void convertDurations(LexFieldList& list, LexDataMT&) { convertDuration(list); }

// Mask parsing is not part of the module yet: the text is reported as not
// brought into the mask's form, so it is kept as read and no status is set.
int32_t parseByMask(const std::string&, const std::string&, std::string& output, const TDocVisualExtendedField*) {
  output.clear();
  return 1;
}

}  // namespace Lex

#include "lex/run/LexMultiFields.h"

namespace Lex {
// The list rule after the multi-field checks: not part of the module yet.
// (Renewal dates and the same-month acceptance are in LexDateCorrections.cpp.)
void postMultiFieldListRule(LexFieldList&, LexDataMT&) {}
}  // namespace Lex
