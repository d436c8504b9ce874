// The infrared visibility check: security elements of a page (ghost photos,
// invisible objects, printed areas, the portrait) must show, or must not
// show, under infrared light. Each element is cut out of the white and the
// infrared page images and measured; the verdicts become the elements of one
// check of type 32.
//
// Commands: 205 and 701 initialise, 702 resets, 703 hands the elements of the
// next run (0, or -7502), 700 runs the check (0, -7501 without input, -7502
// without usable elements or images). The output list stays the module's
// until its next output.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "common/images/rect_list.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"

#pragma pack(push, 4)
// One element to judge, as the description or the host (command 703) gives it.
struct IRVisibilityElement {
  int32_t left, top, right, bottom;
  int32_t elementType;
  int32_t visibilityFlag;
  int32_t isCritical;
  int32_t thresholdPercent;
};
// The record that the inner container of command 703 points to.
struct IRVisibilityElementList {
  int32_t count;
  IRVisibilityElement* elements;
};
#pragma pack(pop)

struct FaceEyesRecord {
  int32_t x, y, width, height;
  int32_t eye1x, eye1y, eye2x, eye2y;
};

namespace irvis {
// The outcome codes of the measures besides 0, -1 and -7502.
inline constexpr int32_t kSettledByRange = 1;
inline constexpr int32_t kGlareOrBright = 2;
inline constexpr int32_t kBelowThreshold = 3;
inline constexpr int32_t kUnusable = -7502;

// The contrast stretch table of the infrared image: 256 entries.
std::vector<int32_t> buildStretchTable(const std::vector<int32_t>& histogram, double fractionPercent,
                                       int32_t columns, int32_t rows);
// The mean level of the darkest share of the pixels above level 0; -1 for
// none.
int32_t meanOfDarkestFraction(const std::vector<int32_t>& histogram, float fraction);
// The normalised crop of an element rectangle in an image of W x H:
// 0 with the crop, or -7502.
int32_t normaliseCrop(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t W, int32_t H,
                      cv::Rect& crop);
// The ghost level of a threshold: the threshold itself below 2, else a
// percentage; and the verdict of a ratio of dark-in-infrared pixels.
float ghostLevel(int32_t threshold);
int32_t ghostVerdict(float ratio, float level);
// The outcome of an area correlation against a threshold in percent (the UV
// torch lowers it by 15); sets `verdict` to 1 when it settles.
int32_t areaThresholdOutcome(double correlation, int32_t threshold, bool uvTorch, int32_t& verdict);
// The levels derived from the infrared image's mean and central spread.
struct IrThresholds {
  int32_t low = 0, range = 0, high = 0;
};
IrThresholds irThresholds(int32_t meanIr, int32_t spread);
// Local-darkness binarisation in place: 0 where a pixel is darker than its
// surroundings by more than the level, 255 elsewhere. Returns the box size.
int32_t binarizeLocalDark(cv::Mat& image, bool ghost);
}  // namespace irvis

class CIRVisibility : public moduleprocessgl::IProcessFunction {
 public:
  CIRVisibility();
  ~CIRVisibility() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  void reset();
  int32_t setData(const TResultContainerList* input);
  int32_t readSecurityRects(const Json::Value& description);
  int32_t checkVisibility(const TResultContainerList* input);
  int32_t setInputData(const TResultContainerList* input);
  void checkElement(size_t index);
  void applyVerdict(size_t index, int32_t expected, int32_t kind, bool small);

  // The measures of one element (rectangle left, top, right, bottom in
  // top-down pixels); outcomes as in the irvis namespace.
  int32_t checkGhost(TRect rect, int32_t threshold);
  int32_t checkInvisibleObject(TRect rect, int32_t threshold);
  int32_t checkAreaVisibility(TRect rect, int32_t threshold);
  int32_t checkPhotoWhiteIRCorr(const IRVisibilityElement& element, int32_t threshold);
  int32_t storeElementImages(TAuthenticityImageElement& result, int32_t dx, int32_t dy);
  bool hasIrContrast(const cv::Mat& irCrop);
  bool hasWhiteContrast(const cv::Mat& grey);
  int32_t testIrRange(const cv::Mat& irCrop, int32_t& hi, float& bright);
  int32_t compareDarkMaskLevels(const cv::Mat& grey, const cv::Mat& irCrop, int32_t hi);
  int32_t rateIrBrightness(cv::Mat irCrop, int32_t w, int32_t h, float bright);
  void classify(const cv::Mat& whiteCrop, const cv::Rect& rect);
  // The correlation of the last area measure (0..1).
  double lastCorrelation = 0.0;

  // State (members of the module), open to tests.
  int32_t minColourSide = 4;
  bool elementsFromDescription = false;
  int32_t resolution = 0;
  std::vector<IRVisibilityElement> elements;
  std::vector<int32_t> elementNumbers, elementLayers;
  std::vector<TAuthenticityImageElement> elementResults;
  TAuthenticityCheckResult check{};
  bool documentInList = false;
  bool deviceInList = false;
  int32_t lowThreshold = 0, rangeThreshold = 0, highThreshold = 0;
  std::vector<int32_t> stretchTable;
  bool ghostMode = false;
  bool colourTest = false;
  int32_t currentThreshold = 0;
  int32_t irVerdict = 2;
  int32_t colourVerdict = 2;
  bool glareFlag = false;
  int32_t currentElementType = 0;
  common::images::RectList glareRects;
  cv::Mat whiteImage, irImage;
  int32_t meanIr = 0;
  bool setDataGiven = false;
  bool safeMode = false;
  Json::Value safeModeSettings;
  bool uvTorchPresent = false;
  std::vector<FaceEyesRecord> faces;
  // Whether the last run has a check to hand out.
  bool haveOutput = false;

 private:
  void freeResults();
  void appendResult(size_t index);

  common::container::RclHolder output_;
};
