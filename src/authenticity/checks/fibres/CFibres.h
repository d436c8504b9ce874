// The ultraviolet fibres check: the security fibres of a page, short
// coloured threads glowing under ultraviolet light, are found per fibre type
// of the document description, counted and reported as one check of type 16
// with one element per fibre type (or one element of bright specks when the
// image shows reflections instead). A teaching command measures fibres
// marked by an operator and writes the description of their types as JSON.
//
// Commands: 205 and 1801 initialise, 1802 resets, 1803 and 1804 set the
// teaching rectangles, 1805-1807 exchange the binary description block,
// 1800 checks a page, 1808 teaches. Results: 0 done, 1 unknown command,
// negative codes below. The output list and text stay the module's until
// its next command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "common/images/rect_list.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"
#include "results/records/geometry_records.h"

namespace fibres {

inline constexpr int32_t kNoDescription = -10401;
inline constexpr int32_t kBadInput = -10402;
inline constexpr int32_t kMaskTooFull = -10403;
inline constexpr int32_t kNotMeasurable = -10405;
inline constexpr int32_t kHundredFibres = -10409;
inline constexpr int32_t kUselessMask = -10413;
inline constexpr int32_t kLowResolution = -10417;

inline constexpr int32_t kMaxTypes = 8;
inline constexpr int32_t kMaxEmptyRects = 8;
inline constexpr int32_t kMaxTeachRects = 10;

#pragma pack(push, 1)
// One fibre type as the binary block holds it.
struct FibreTypeDescription {
  int32_t count;
  float length;  // millimetres (working pixels once prepared)
  float width;
  uint8_t red, green, blue;
  uint8_t reserved;
  int32_t hueTolerance;
  float lightC;
  float lengthC;
  float widthC;
  int32_t type;
};

// The description block exchanged by commands 1805-1807 (little-endian).
struct FibresDescription {
  int32_t count;
  FibreTypeDescription types[kMaxTypes];
  int32_t emptyRectCount;
  TRect emptyRects[kMaxEmptyRects];
};

// The record behind a byte-array container of commands 1803-1805 and 1807;
// 1806 takes the record itself as its input.
struct FibresExchangeRecord {
  uint32_t size;
  uint32_t size2;
  uint32_t reserved;
  void* data;
};

// The rectangles of commands 1803 and 1804.
struct FibresRectList {
  int32_t count;
  TRect* rects;
};
#pragma pack(pop)

static_assert(sizeof(FibreTypeDescription) == 36);
static_assert(sizeof(FibresDescription) == 424);

// The trimmed histogram range shared by the fibre steps: lo the first bin
// (0 .. n-2) at which the running sum from the bottom exceeds `level` (n-1
// when none), hi the last bin from the top at which the running sum from the
// top exceeds it (-1 when none), span hi - lo (1 when they meet above 0).
struct HistRange {
  int32_t lo = 0;
  int32_t hi = 0;
  int32_t span = 0;
};
HistRange trimmedHistogramRange(const std::vector<int32_t>& hist, int64_t level);

// Grey mode of ConvertToGrayChannel for a fibre hue on the 0-255 scale:
// 3 green (80-140), 4 blue (140-160), 2 red (below 50 or above 175), else 1.
int32_t hueClassChannel(int32_t hue);

// The contours of more than max(minimum, a third of the longest counted)
// points, the first bound being half the resolution when `minimum` is 0.
int32_t countLargeContours(const cv::Mat& image, int32_t minimum, float pixelsPerMm);

// A measured hue spread brought within 10-30: raised by 10 while below 10,
// then lowered by 5 while above 30.
int32_t foldHueSpread(int32_t spread);

// Taught fibre types (hue, lightness and saturation in the colour bytes)
// of near hue joined into one: each type takes in the later ones within 20
// hue levels (also across 0), all averaged, the joined type counting 15.
// More than eight types left keep the first eight, the rest logged and
// dropped.
void groupTypesByHue(std::vector<FibreTypeDescription>& types);

// A fibre found during the count, in working pixels.
struct FoundFibre {
  TRect rect{};
  int32_t area = 0;
  int32_t length = 0;
  int32_t width = 0;
};

class CFibres : public moduleprocessgl::IProcessFunction {
 public:
  CFibres();
  ~CFibres() override;
  CFibres(const CFibres&) = delete;
  CFibres& operator=(const CFibres&) = delete;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // Frees and zeroes the elements, empties the check, zeroes the description.
  void clearAll();
  // The fibre types and empty rectangles of the document description: 0, or
  // -10402 when it has none.
  int32_t readDescription(const Json::Value& documentDescription);
  // The check of one page (the elements and overall result are written).
  int32_t checkFibers(const TResultContainerList* input);

  // Image preparation and binarisation.
  // The image of a light and its resolution (pixels per metre); -1 when none.
  static int32_t getRawImageOfLight(const TResultContainerList* input, uint32_t light, cv::Mat& image,
                                    int32_t& resolution);
  // Flip, crop and reduction of the ultraviolet image to at most 15 px/mm;
  // sets scale (and returns the working pixels per millimetre).
  float cropAndScale(const cv::Mat& received, int32_t resolution, cv::Mat& working);
  void buildWhiteMask(const TResultContainerList* input, const cv::Mat& working);
  int32_t prepareDescription(const TResultContainerList* input, cv::Size workingSize);
  void suppressEmptyAreas(cv::Mat& image) const;
  static void fillBorderStrips(cv::Mat& image, int32_t value);
  // The bright mask of the working image and whether it is over-exposed.
  bool brightMask(const cv::Mat& working, cv::Mat& bright) const;
  bool findBrightSpecks(const cv::Mat& bright, TAuthenticityFibersElement& element);
  static void dimBrightAreas(const cv::Mat& bright, cv::Mat& working);
  int32_t prepareElementImage(const FibreTypeDescription& type, const cv::Mat& working, bool first);
  int32_t binariseElement(const FibreTypeDescription& type);
  void thresholdAboveBackground(const FibreTypeDescription& type);
  void restrictToHue(const FibreTypeDescription& type);

  // Counting.
  int32_t countFibres(const FibreTypeDescription& type, TAuthenticityFibersElement& element, int32_t resolution);
  int32_t checkCandidateColour(const FibreTypeDescription& type, const TRect& rect, int32_t meanLevel);
  int32_t checkMixedColour(const cv::Mat& patch, const cv::Mat& hueP) const;
  int32_t checkColourLowResolution(cv::Mat chan, cv::Mat hueP, int32_t tol, float p) const;
  static bool mergeIfNearLTRB(TRect& first, const TRect& second, float p);

  // Teaching.
  int32_t teach(const TResultContainerList* input);
  // Measures fibre rectangle i: 0, or -10405.
  struct Measure {
    int32_t area = 0, width = 0, length = 0, spread = 0, hue = 0, lightness = 0, saturation = 0;
  };
  int32_t measureFibre(size_t index, Measure& m);
  void writeDescription(std::string& text) const;

  // State, readable by tests.
  TAuthenticityCheckResult check{};
  int32_t overallResult = 2;
  int32_t elementCount = 0;
  TAuthenticityFibersElement elements[kMaxTypes]{};
  std::vector<TRect> fibreRects;
  std::vector<TRect> teachEmptyRects;
  FibresDescription description{};
  float pixelsPerMm = 0.0f;
  float scale = 1.0f;
  cv::Mat elementImage, lightnessImage, saturationMask, hueImage, uvImage, whiteMask, fibreMask;
  bool uvImageProblem = false;
  bool disableResolutionFilter = false;
  std::string descriptionText;
  common::images::RectList glareRects;
  common::container::RclHolder output;
  bool uvTorchPresent = false;
  bool binaryDescription = false;
  uint8_t fibreHue = 0, fibreLightness = 0, fibreSaturation = 0;
  // Set by the last check: whether the working image was over-exposed.
  bool overExposed = false;

  // Tuning constants.
  static constexpr int32_t zeroLevel = 0;
  static constexpr int32_t maxLevel = 255;
  static constexpr int32_t greenHueMin = 80, greenHueMax = 140;
  static constexpr int32_t blueHueMin = 140, blueHueMax = 160;
  static constexpr int32_t redHueHigh = 175;
  static constexpr int32_t redHueLow = 50;
  static constexpr float teachLightC = 95.0f;
  static constexpr float teachLengthC = 0.3f;
  static constexpr float teachWidthC = 0.5f;
  static constexpr int32_t colourOffset = 40;
  static constexpr int32_t colourOffsetTorch = 30;
  static constexpr int32_t hueTolHalving = 30;
  static constexpr float lowResolution = 10.0f;
  static constexpr int32_t minHueTolerance = 20;

 private:
  int32_t exchange(int command, const TResultContainerList* input);
  void releaseImages();
  static void freeElement(TAuthenticityFibersElement& element);
};

}  // namespace fibres
