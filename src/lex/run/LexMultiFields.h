// Value selection: the multi-field rules, then for every field and source
// the one value that represents the source, checked against the source's
// other values and written into the run's merged field list.
#pragma once

#include <cstdint>

#include "lex/LexData.h"

class CLex;
namespace common::container {
class RclHolder;
}

namespace Lex {
// Rules of the selection that the module does not have yet change nothing
// (see LexConversionStandIns.cpp).
void applyRenewalStatus(LexFieldList& list, LexDataMT& data);
void postMultiFieldListRule(LexFieldList& list, LexDataMT& data);
void acceptSameMonthDates(LexField& field, FieldSourceValues& entry);

namespace process::loadField {
// Returns 0.
int32_t checkMultiFields(CLex& module, common::container::RclHolder& holder, LexFieldList& list);
}  // namespace process::loadField
}  // namespace Lex
