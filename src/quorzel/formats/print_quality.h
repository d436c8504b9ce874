// The MRZ print-quality test: glyph templates of the OCR-B characters, the
// settings and norms of fonts and print classes, the measurement of every
// symbol, the stains and print position of the zone, and the judgement of
// the field checks. All state is module-wide and used by one read at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/imageprim/ipp_types.h"
#include "quorzel/mrz_records.h"

namespace platform {
class IniFile;
}

namespace quorzel {

inline constexpr const char* kTemplatesFileName = "TestOcrB.bin";
inline constexpr int32_t kTemplateScale = 20;  // units per millimetre
inline constexpr const char* kMrzTemplateAlphabet = "<0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// An 8-bit bitmap: rows padded to 4 bytes, the bottom row of the picture
// first in memory.
struct GreyBitmap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  std::vector<uint8_t> pixels;
  void Resize(int32_t w, int32_t h);
  uint8_t* data() { return pixels.data(); }
  const uint8_t* data() const { return pixels.data(); }
  IppiSize size() const { return IppiSize{width, height}; }
};

// The minimal and maximal glyph of one character (0 ink, 255 background),
// their inverses and the work bitmap of the placement search.
class TQSymbol {
 public:
  explicit TQSymbol(char NameSymb);
  virtual ~TQSymbol() = default;

  IppiSize FSizeMinGOS{20, 30};
  IppiSize FSizeMaxGOS{20, 30};
  IppiSize FSizeTmp{20, 30};
  GreyBitmap MinGOS, MaxGOS, MinGOS_Inv, MaxGOS_Inv, tmpBmp;
  IppiPoint PosMinGOS{0, 0};
  IppiPoint PosMaxGOS{0, 0};
  char Symbol;

  void SetSizeMinGOS(IppiSize size);
  void SetSizeMaxGOS(IppiSize size);
  void SetSizeTmp(IppiSize size);
  // Places the glyph where the image is darkest under its ink; 0, -1 when
  // the search raised an error. An image smaller than the glyph leaves the
  // position as it was.
  int32_t GetSymbolPosMinGOS_2(const uint8_t* pSrc, int32_t srcStep, IppiSize srcSize);
  int32_t GetSymbolPosMaxGOS_2(const uint8_t* pSrc, int32_t srcStep, IppiSize srcSize);

 private:
  int32_t Place(const GreyBitmap& inverse, IppiSize glyph, const uint8_t* pSrc, int32_t srcStep, IppiSize srcSize,
                IppiPoint& pos);
};

using QualityTemplateList = std::vector<std::pair<std::string, std::unique_ptr<TQSymbol>>>;

// Reads a template file into the list: 0; -1 no file, -2 cannot open, -3
// wrong start, -4 scale other than 20, -5 character outside the MRZ
// alphabet, -6 file ends inside a glyph, -10 fewer templates than announced.
int32_t LoadQualityTemplates(QualityTemplateList& list, const std::string& path);
void FreeQualityTemplates(QualityTemplateList& list);
// The first template of the character, or null.
TQSymbol* FindQualityTemplate(const QualityTemplateList& list, char c);
// Loads "TestOcrB.bin" from this library's folder, else the product folder.
bool LoadTestOcrB();

// The options a caller passes with a read: the class code (21 "X", 22 "Y",
// 23 "Z", any other "CUSTOM"), then the switches of the symbol-parameter,
// print-position, textual-filling and check-sum tests.
struct TQualityOptions {
  int32_t ClassCode;
  int32_t SymbolsParam;
  int32_t PrintPosition;
  int32_t TextualFilling;
  int32_t CheckSums;
};
inline constexpr TQualityOptions kDefaultQualityOptions{24, 0, 0, 1, 1};

// The [CUSTOM] values (1/100 mm or percent).
struct CustomQualitySettings {
  int32_t WeightDopusk = 0, KSP80 = 0, KIK = 0, KSPemptiness = 0, KSPMiddleMin = 0, KoefMiddle = 0, KoefStain = 0,
          MaxCircle = 0, DopustArea = 0, MinDistance = 0, MaxLength = 0, MinDistanceEdge = 0;
  int32_t WeightDopusk_I = 20, WeightDopusk_III = 25, WeightDopusk_IV_A = 30, WeightDopusk_IV_B = 30;
  // Left margin min and max, line 1 top and bottom, line 2 top and bottom,
  // line pitch, line distance, symbol pitch, straightness, neighbour step.
  int32_t Position[11] = {};
};

// Indexes of the position norms.
enum PositionNorm {
  kBeginMin, kBeginMax, kLine1Top, kLine1Bottom, kLine2Top, kLine2Bottom,
  kLinePitch, kLineDistance, kSymbolPitch, kStraightness, kNeighbourStep, kPositionNormCount
};

struct PrintQualityState {
  bool ready = false;
  bool symbols_on = true, position_on = true, filling_on = true, checksums_on = true;
  std::string font = "I";
  std::string klass = "CUSTOM";
  int32_t class_code = 24;
  bool debug = false;
  std::string debug_folder;
  CustomQualitySettings custom;

  // Working values.
  double KSP80 = 0, KIK = 0, KSPemptiness = 0, KoefStain = 0, KSPMiddleMin = 0, KoefMiddle = 0;
  int32_t max_void = 0, max_edge = 0, min_distance = 0;
  int32_t window_height = 0, window_width = 0;
  double letter_min = 0, letter_max = 0, digit_min = 0, digit_max = 0, filler_min = 0, filler_max = 0;
  double expected_width = 0;
  int32_t position_norms[kPositionNormCount] = {};
  double position_px[kPositionNormCount] = {};
  int32_t position_dpi = 0;  // resolution of position_px; 0 none yet

  QualityTemplateList templates;
  GreyBitmap work[5];

  // The last symbol measured.
  char current = 0;
  int32_t bg = 0, d = 0, l = 0, D = 0;
  double mean = 0, Cd = 0, Cl = 0, PCS80 = 0, Cm = 0;
  int32_t L1 = 0, L2 = 0, L3 = 0;
  int32_t size_result = 2, edge_result = 2, emptiness_result = 2, stain_result = 2;
  double size_error = 0;
};
PrintQualityState& TestQuality();

// Debug images, written only with DEBUG_TEST_QUALITY on: an 8-bit bitmap as
// a BMP file with a grey palette (an existing file is replaced). A failed
// write is logged and changes no result.
bool QualityDebugOn();
void SaveQualityDebugImage(const GreyBitmap& image, const std::string& path);
// A new folder of this symbol pass under the debug folder, named by the
// milliseconds of the current day, with "/" appended; empty (and debugging
// off) when it cannot be made.
std::string MakeQualitySessionFolder();

// Set-up and release (connect and disconnect).
bool InitTestQuality();
void FreeTestQuality();
// Reads [TEST_QUALITY] and [CUSTOM] of the options file.
void LoadTestQualityOptions();
void LoadTestQualityOptionsFrom(const std::string& path);
void ReadCustomOptions(const TQualityOptions* options, int32_t dpi);
int32_t SetTestQualityParams(const std::string& class_text, const std::string& font_text, int32_t dpi);
// 0, or -5002 below 100 dots per inch (nothing changed).
int32_t SetTestQualityResolution(int32_t dpi);

// The tests.
int32_t MRZTestQualityFromIRImage50(uint8_t* bits, IppiSize size, int32_t row_bytes, const TDocVisualExtendedInfo* text,
                                    int32_t format_index, TDocMRZTestQuality* result, int32_t dpi);
int32_t MRZTestQualityFromStrings(const TDocVisualExtendedInfo* text, int32_t format_index, TDocMRZTestQuality* result);
void EstimationPRINT_POS_Ipp_New(IppiSize size, TDocMRZTestQuality* result, int32_t dpi);
int32_t TestResultIsAcceptable(const TDocMRZTestQuality* result, int32_t* percent);

// The symbol-parameter pass; throws when no symbol could be measured.
void EstimateSymbolsParams(const uint8_t* bits, int32_t row_bytes, IppiSize size, TDocMRZTestQuality* result,
                           int32_t dpi);
// `prefix` starts the names of the symbol's debug images ("" for none).
int32_t EstimateSymbol(const uint8_t* bits, int32_t row_bytes, IppiSize size, IppiRect window, TMRZQualitySymbol& symbol,
                       int32_t dpi, const std::string& prefix = {});
// Stains of the zone; paints the symbol windows white in the image.
void EstimateMRZStain(uint8_t* bits, int32_t row_bytes, IppiSize size, TDocMRZTestQuality* result, int32_t dpi);

}  // namespace quorzel
