// The ultraviolet dull-paper check: the paper of a page must stay dull under
// ultraviolet light. The MRZ band, the portrait and the blank background of
// the page are measured for pixels bright in both the green and the blue
// channel; one check of type 1 with up to three elements.
//
// Commands: 205 and 801 reset, 802 resets, 803 arms a parameter block for the
// next 800 (0, or -10202), 800 checks a page (0, -10201 without input,
// -10202 without a usable ultraviolet image). The output list stays the
// module's until its next command.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "common/images/rect_list.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"
#include "results/records/visual_field_records.h"

// The parameter block of command 803, 36 bytes as the caller lays it out.
#pragma pack(push, 4)
struct UVDullPaperParamBlock {
  int32_t securityRectCount;
  TRect* securityRects;
  int32_t checkBlank;
  int32_t blankLuminPercent;
  int32_t checkMrz;
  int32_t mrzLuminPercent;
  int32_t checkPhoto;
  int32_t photoLuminPercent;
};
#pragma pack(pop)
static_assert(sizeof(UVDullPaperParamBlock) == 36);

class CUVDullPaper : public moduleprocessgl::IProcessFunction {
 public:
  CUVDullPaper();
  ~CUVDullPaper() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  void reset();
  // Command 803: 0, or -10202.
  int32_t setData(const TResultContainerList* input);
  // The parameters and security rectangles of the description.
  void readDescription(const Json::Value& description);
  // The check of one page; `out` receives the check.
  int32_t checkElementDullPaper(const TResultContainerList* input, TAuthenticityCheckResult** out);

  // Measures (working image, rows in stored order).
  int32_t measureRegion(const cv::Mat& region, int32_t limitPercent);
  int32_t binariseChannel(cv::Mat& plane);
  void histogramThreshold(const cv::Mat& plane);
  void prepareBackground(const TResultContainerList* input);
  int32_t maskSecurityRects();
  int32_t cropInnerArea(const cv::Mat& working, cv::Mat& out);
  void findTextAreas(const cv::Mat& blue, const cv::Mat& green);
  int32_t markMrzSymbols(const cv::Mat& mask);
  int32_t checkMrzArea(const TResultContainerList* input);
  int32_t checkPhotoArea(const TResultContainerList* input);
  int32_t checkBlankArea(const TResultContainerList* input);

  // State, readable and settable by tests.
  struct Params {
    int32_t checkBlank = 0, blankLuminPercent = 0, checkMrz = 0, mrzLuminPercent = 0, checkPhoto = 0,
            photoLuminPercent = 0, checkTextFields = 0;
  };
  Params& params() { return params_; }
  const std::vector<TRect>& securityRects() const { return securityRects_; }
  int32_t securityRectCount() const { return securityRectCount_; }
  bool paramsFromSetData() const { return paramsFromSetData_; }
  bool rectsFromDescription() const { return rectsFromDescription_; }
  float scale() const { return scale_; }
  float pixelsPerMm() const { return pixelsPerMm_; }
  void setPixelsPerMm(float p) { pixelsPerMm_ = p; }
  void setScale(float s) { scale_ = s; }
  int32_t regionKind = 0;
  int32_t regionResult = 2;
  int32_t regionDiagnose = 0;
  int32_t carryThreshold = 0;
  int32_t channelThreshold = 0;
  int32_t channelIndex = 0;
  uint64_t maskedArea = 0;
  int32_t textAreaMode = 0;
  uint8_t fillColour[3] = {0, 0, 0};
  const TDocVisualExtendedInfo* mrzFields = nullptr;
  std::vector<cv::Rect> maskedRects;
  common::images::RectList glareRects;
  cv::Mat working;       // the masked working image the areas are measured on
  cv::Mat workingImage;  // the reduced image before any masking
  cv::Mat uvImage;
  cv::Mat mrzImage;
  TAuthenticityElement blankElement{};
  TAuthenticityElement mrzElement{};
  TAuthenticityElement photoElement{};
  TAuthenticityCheckResult& check() { return check_; }
  // The number of symbol boxes the last MRZ marking examined.
  int32_t lastMrzBoxCount = 0;

  // Paints the rectangle of the masked working image with the fill colour.
  void paint(const cv::Rect& r);

 private:
  void clearElement(TAuthenticityElement& e, int32_t type);
  void addToCheck(TAuthenticityElement& e);

  int32_t securityRectCount_ = 0;
  std::vector<TRect> securityRects_;
  Params params_;
  static constexpr int32_t kMaxResolution = 8000;
  static constexpr int32_t kDefaultLuminPercent = 25;
  float scale_ = 1.0f;
  float pixelsPerMm_ = 0.0f;
  std::vector<TRect> descriptionRects_;
  bool rectsFromDescription_ = false;
  bool paramsFromSetData_ = false;
  TAuthenticityCheckResult check_{};
  common::container::RclHolder output_;
};
