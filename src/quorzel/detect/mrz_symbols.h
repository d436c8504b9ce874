// Symbols of the detected MRZ lines: the segmentation of one line into
// symbol boxes with its pitch estimate, the symbol statistics, the cell grid,
// the refinement of the symbol tops and bottoms, the plausibility of the
// lines as MRZ text and the format from the symbol counts. The column
// profiles of the lines (LineProfiles) move together with the line records.
#pragma once

#include <cstdint>

#include "quorzel/detect/mrz_lines.h"

namespace quorzel::detect {

inline constexpr int32_t kProfileLength = 2000;
// A cell grid is laid when a line's pitch mismatch per symbol is at most this.
inline constexpr double kPitchScoreLimit = 1.3;

// The module's profile table: slot i belongs to line i.
using LineProfileTable = double[kMaxMrzStrings][kProfileLength];
LineProfileTable& LineProfiles();
// Removes line i: later records and their profile slots move up.
void RemoveLine(TMRZ_Strings& strings, int32_t index);

bool GetStringSymbolStatistics(TMRZ_String line, int32_t h0, int32_t* widthMode, int32_t* gapMode,
                               int32_t* pitchMode, float* widthMean, float* gapMean, float* pitchMean);
// -6 when a line would need more than 64 cells; the cells that fit are laid.
int32_t StatisticByImpulses(const IppiSize& size, TMRZ_Strings& strings);
void SymbDetector_DetectTopBottomSymbolEdges(const uint8_t* image, int32_t step, const IppiSize& size, int32_t h0,
                                             TMRZ_Strings& strings);
// True when the lines are not MRZ text.
bool StringsIsText(int32_t k, int32_t s1, int32_t s2, int32_t h0, const TMRZ_Strings& strings);
bool DetectMRZFormatBySymbolCounts(TMRZ_Strings& strings, int32_t* symbolsPerLine);

// Cuts one line into symbol boxes and estimates its pitch; fills the
// profile slot. 0, or -6 when the line box is wider than the profile.
int32_t DetectSimbolsInMRZString(const uint8_t* image, int32_t step, const IppiSize& size, int32_t format,
                                 int32_t h0, double* profile, TMRZ_String& line);

}  // namespace quorzel::detect
