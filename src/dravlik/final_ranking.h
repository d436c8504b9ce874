// Final ranking of one prepared character (24 by 37, top row first).
#pragma once

#include <opencv2/core/mat.hpp>

#include "results/records/comparison_records.h"

namespace dravlik {

class CCompareMRZ;

// Normalises the character in place, runs the candidate search and writes
// `out`: count 1 with '<' at 0.99 when no candidate is left, the one
// candidate at 0.99, or up to four codes (32..127) by their best score
// against the full references, a clear winner raised to 0.99. 0, or -3 for
// an empty character; -8001 from the normalisation is passed on.
int RankCharacter(CCompareMRZ& object, cv::Mat& character, mrz_compare::TSymbolCandidates& out);

}  // namespace dravlik
