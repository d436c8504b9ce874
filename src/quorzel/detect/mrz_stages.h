// Stages of the symbol detection after the per-line segmentation, over the
// working values of one detection (internal to the detection).
#pragma once

#include <cstdint>

#include "quorzel/detect/mrz_lines.h"

struct TRawImageContainer;

namespace quorzel::detect {

struct DetectionState {
  int32_t F = 0;  // format state
  int32_t N = 0;  // nominal symbol count
  int32_t R = 0;  // reported symbol count
  int32_t L = 0;  // expected number of lines
  int32_t H = 0;  // nominal symbol height
  IppiSize size{0, 0};
  TRawImageContainer* compareImage = nullptr;
  int32_t* symbolsPerLine = nullptr;
};

// Format decision from the symbol counts and the first line filters; false
// when the lines are not MRZ text (the list is then emptied).
bool DecideFormatAndFilter(int32_t hint, DetectionState& st, TMRZ_Strings& strings);
// Removal of the lines that are not MRZ lines, the final nominal count and
// the completeness flags.
void RemoveNonMrzLines(DetectionState& st, TMRZ_Strings& strings);
// Surplus end boxes, symbol heights, centre lines, tops and bottoms.
void CleanUpSymbols(const DetectionState& st, TMRZ_Strings& strings);
// Corrections along the cell grid (only with a grid).
void CorrectByCellGrid(const DetectionState& st, TMRZ_Strings& strings);
// Missing leading characters, heights, spacing, alignment, reading order
// and the result log.
void FinalChecks(const uint8_t* infrared, int32_t infraredStep, const DetectionState& st, TMRZ_Strings& strings);
// Writes a debug image of the current MRZ image with every symbol framed.
void SaveSymbolDebugImage(const TMRZ_Strings& strings, const char* fileName);

}  // namespace quorzel::detect
