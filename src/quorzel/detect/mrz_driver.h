// The symbol detection of the MRZ lines: every detected line is cut into
// symbol boxes, the MRZ format is decided from the symbol counts, lines that
// are not MRZ lines are dropped, the boxes are cleaned and corrected along
// the cell grid (a merge of two boxes is confirmed by the comparison
// library), and the lines are put into reading order, top line first.
#pragma once

#include <cstdint>

#include "quorzel/detect/mrz_lines.h"

struct TRawImageContainer;

namespace quorzel::detect {

// Images of the current reading on which the debug frames are drawn.
struct CurrentMrzImageRef {
  const uint8_t* pixels = nullptr;
  int32_t step = 0;
  IppiSize size{0, 0};
};
CurrentMrzImageRef& CurrentMrzImage();

// The options of "quorzel.ini" that limit the line filter per format.
struct MrzLimitFlags {
  bool id1 = false, id2 = false, id3 = false;
};
MrzLimitFlags& LimitFlags();

// Removes k symbols from index j on (boxes, cells and thresholds move down).
void RemoveSymbols(TMRZ_String& line, int32_t j, int32_t k);

// True when the comparison library reads the union of the two boxes (buffer
// rows) as one MRZ character with a probability above percent / 100.
bool RecognizeAsOneSymbol(TRawImageContainer* image, int32_t percent, const TRectI& a, const TRectI& b,
                          TRectI& out);

int32_t DetectSimbolsInMRZImage(const uint8_t* blackhat, int32_t blackhatStep, const uint8_t* infrared,
                                int32_t infraredStep, const IppiSize& size, TRawImageContainer* compareImage,
                                int32_t formatHint, int32_t h0, int32_t* symbolsPerLine, TMRZ_Strings& strings);

}  // namespace quorzel::detect
