// Parsing of MRZ lines handed in without an image, and the module's output
// records that the parse shares with the reads.
#pragma once

#include <cstdint>

#include "results/records/visual_field_records.h"
#include "results/result_container.h"

namespace quorzel {

// The module's text-field result and its output list of two entries (text
// fields, print-quality result), valid until the next call that resets them.
TDocVisualExtendedInfo& ModuleTextResult();
// The output list itself (entries as the last call left them).
TResultContainerList& ModuleOutputList();
// Empties the text result, resets the print-quality result and sets up the
// output list.
TResultContainerList* ResetModuleOutput();

// The expiry-date shift in months from the process parameters (result type
// 47, JSON "processParam"."shiftExpiryDate") of a list; 0 for anything
// missing or unreadable, else clamped to -480..480.
int32_t ReadShiftExpiryDate(const TResultContainerList* list);

// Parses the MRZ strings field of the first text result of `input`: 0 or the
// first failing step's code; *output always receives the module's list.
int32_t ParserStringsResult(const TResultContainerList* input, TResultContainerList** output);

}  // namespace quorzel
