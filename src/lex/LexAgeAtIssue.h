// The holder's age at issue, age today and sex from the current result
// containers, without a full lexical run.
#pragma once

#include <cstdint>

#include "lex/LexData.h"

class CLex;
struct TResultContainerList;

namespace Lex {

// Leaves the field with at most one value: the parsed date of the source
// field (none when the source has no text or mask, or no date results).
void addDateValue(TDocVisualExtendedField* source, int32_t kind, int32_t pageIndex, LexDataMT& data,
                  LexField& field);
// Fills the module's output text with the indented JSON object of
// "ageAtIssue", "age" and "sex" when anything was found; returns 0. An
// uninitialised module initialises first.
int32_t ageAtIssue(CLex& module, const TResultContainerList* input);

}  // namespace Lex
