// Check-digit recalculation after the caller edited the text of document
// fields: the edits are written back into the MRZ strings field and the
// text checks of the print-quality test run again.
#pragma once

#include <cstdint>

#include "results/result_container.h"
#include "results/records/mrz_quality_records.h"

namespace quorzel {

// The module's print-quality result handed out by the exports.
TDocMRZTestQuality& ModuleQualityResult();

// 0; -5001 without input or output; -5002 for an input that is not a text
// result led by the MRZ strings field, that has a line counting symbols
// without a symbol array, or that names no loaded format; -5006 when
// the reset failed. Changes the caller's text fields in place.
int32_t ReCalcCheckSums(TResultContainer* input, TResultContainer** output);

}  // namespace quorzel
