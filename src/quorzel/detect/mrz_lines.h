// Text-line detection of the machine-readable zone: the horizontal text
// bands of two narrow strips of the MRZ image are found, paired by height
// and slant, and turned into line rectangles over the whole image width
// (TMRZ_Strings). Also the document format from the image size, the
// rotation of the MRZ images by the mean slant, the clean-up of dark pixels
// hanging from the bottom edge and the copy of one line record.
//
// Rows are buffer rows: row 0 holds the bottom row of the picture. Lengths
// are pixels at the working resolution; x millimetres are Round(x * dpi /
// 25.4) pixels.
#pragma once

#include <cstdint>
#include <string>

#include "platform/imageprim/ipp_types.h"

namespace quorzel::detect {

// Results of the MRZ detection.
inline constexpr int32_t kMrzDetectArgument = -5001;
inline constexpr int32_t kMrzDetectException = -5006;
inline constexpr int32_t kMrzDetectTooFewPairs = -5008;
// Work arrays of the band search bound the image height.
inline constexpr int32_t kMaxMrzImageRows = 2000;
inline constexpr int32_t kMaxMrzStrings = 12;
inline constexpr int32_t kMaxMrzSymbols = 64;

struct TRectI {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct TMRZ_StringsPair {
  int32_t LeftTop = 0, LeftBottom = 0;
  int32_t RightTop = 0, RightBottom = 0;
  int32_t LeftIndex = 0, RightIndex = 0;
  int32_t LeftHeight = 0, RightHeight = 0;
  int32_t LeftStripX = 0, RightStripX = 0;
  int32_t LeftStripWidth = 0, RightStripWidth = 0;
  float Angle = 0;
  float Slope = 0;
  float LeftCentre = 0;
  float RightCentre = 0;
  float RotatedCentre = 0;
};

struct TSymbolCell {
  int32_t cell = 0;
  int32_t symbol = 0;
};

struct TMRZ_String {
  int32_t SymbolCount = 0;
  int32_t CellCount = 0;
  TRectI Rect;
  uint8_t HasExpectedCount = 0;
  TRectI Symbols[kMaxMrzSymbols];
  TRectI Cells[kMaxMrzSymbols];
  TSymbolCell SymbolCells[kMaxMrzSymbols];
  uint8_t Thresholds[kMaxMrzSymbols] = {};
  double Pitch = 0;
  int32_t Phase = -1;
  double PitchScore = 100.0;
  double SymbolWidth = 0;
  int32_t Height = 0;
  float SymbolHeight = 0;
  TMRZ_StringsPair Pair;
  int32_t LineFlag = 0;
  float Centre = 0;
  int32_t LongestRun = 0;
  int32_t CellTotal = 0;
  int32_t LeadingShift = 0;
  int32_t CentreLeft = 0, CentreRight = 0;
};

struct TMRZ_Strings {
  int32_t Count = 0;
  int32_t Format = 0;
  float Angle = 0;
  uint8_t Complete = 0;
  uint8_t HasCellGrid = 0;
  TMRZ_String Strings[kMaxMrzStrings];
};

// The reading context of the detection: the working resolution with the
// lengths derived from it, and the options of "quorzel.ini" it reads.
struct MrzDetectSettings {
  int32_t dpi = 0;
  int32_t maxStringsDistanceY = 80;  // tenths of a millimetre
  int32_t maxLineGap = 0;            // pixels
  bool showMessages = false;
  bool debugSaveImages = false;
  std::string debugFolder;
  int32_t brightPixelLevel = 230;
  // Document sides in pixels and the thresholds of DocFormatBySize.
  int32_t id1Width = 0, id1Height = 0, id2Width = 0, id2Height = 0, id3Width = 0, id3Height = 0;
  double id3WidthThreshold = 0, id2WidthThreshold = 0, id2HeightThreshold = 0, id3HeightThreshold = 0;
  int32_t id1WidthLimit = 0, id1HeightLimit = 0;
  int32_t symbolHeight275 = 0, symbolHeight254 = 0, symbolHeight240 = 0;
  // Bounds of the 31 slant bins, -3.1 + 0.2 * i degrees.
  float slantBins[32] = {};
};

// The module's detection settings (one detection at a time).
MrzDetectSettings& DetectSettings();
// Stores the working resolution and recomputes the lengths derived from it;
// ignored (result 1) for dpi <= 86.
int32_t SetWorkingResolution(int32_t dpi);
// Round(mm * dpi / 25.4) at the working resolution.
int32_t MmToPixels(double mm);

int32_t DocFormatBySize(int32_t width, int32_t height);

int32_t DetectPartStringsInMRZImage(const uint8_t* image, int32_t step, const IppiSize& size, int32_t format,
                                    int32_t hb, int32_t x0, int32_t sw, TMRZ_Strings& strings);
int32_t DetectStringsInMRZImage(const uint8_t* image, int32_t step, const IppiSize& size, int32_t format,
                                int32_t h0, TMRZ_Strings& strings);
int32_t RotateMRZImagesByAngle(const uint8_t* imageA, int32_t stepA, const IppiSize& size, uint8_t* rotatedA,
                               int32_t rotatedStepA, const uint8_t* imageB, int32_t stepB, uint8_t* rotatedB,
                               int32_t rotatedStepB, int32_t h0, TMRZ_Strings& strings);
// When the image is not turned: each line's middle baseline, which the
// rotation would have recomputed, is the mean of its two end values.
void SetUnrotatedLineCentres(TMRZ_Strings& strings);
uint8_t ClearBottomDarkBorder(uint8_t* image, int32_t step, const IppiSize& size, const TMRZ_Strings& strings);
bool CopyMRZString(TMRZ_String& destination, const TMRZ_String& source);

}  // namespace quorzel::detect
