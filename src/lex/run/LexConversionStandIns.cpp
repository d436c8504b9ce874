// The year-and-month and duration conversions of the run, and the steps
// that are not part of the module yet.
#include "lex/rules/LexDateRules.h"
#include "lex/run/LexConversion.h"

namespace Lex {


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
