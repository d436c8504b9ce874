// The coaxial protection check: the page under coaxial white light must show
// no dark regions once the areas the description lists are whitened and
// broad glare is removed. When the description lists dynamic-print elements
// their own test runs instead (checkDynaPrint, from 350 dpi on).
//
// Commands: 1200 checks a page (0, or -10102), 1201 reloads the parameters
// from "AxialProtection.json", 1202 and 206 reset, 1203 sets rectangles to
// whiten; any other command (205 too) answers 1. The output list stays the
// module's until its next command.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "authenticity/checks/common/LightImages.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"

// The thresholds of the dynamic-print test.
struct AxialParams {
  int32_t minRange = 30;
  int32_t minBackgroundDiff = 8;
  float minAreaFraction = 0.4f;
};


class CAxialProtection : public moduleprocessgl::IProcessFunction {
 public:
  CAxialProtection();
  ~CAxialProtection() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  void reset();
  // Defaults, then the keys present in "AxialProtection.json".
  void loadParams(const TResultContainerList* list);
  // Defaults, then the keys present in the text.
  void loadParamsFromText(const std::string& text);
  // The description's "securityRects" sorted into dynamic-print elements,
  // exclusion areas and rectangles to whiten.
  void readSecurityRects(const Json::Value& description);
  // The check of the holder's coaxial image: 0, or -10102.
  int32_t check(common::container::RclHolder& holder);
  // Removes broad glare from the grey image.
  void flattenGlare();
  // Threshold at the valley between the dark and bright populations; the
  // mask holds the dark areas (255). 0, or -10102 for a histogram without
  // the expected shape.
  int32_t makeDarkMask();
  // The dark regions of the mask within the size range become elements.
  void findDarkRegions(int32_t imageHeight);
  // The dynamic-print elements tested in the green channel: -1 for an image
  // that is not 8-bit blue-green-red, else 0 with the outcome in the check.
  int32_t checkDynaPrint(common::container::RclHolder& holder, const cv::Mat& image, int32_t resolution);

  const TAuthenticityCheckResult& checkResult() const { return check_; }
  const std::vector<TAuthenticityElement>& elements() const { return elements_; }
  const AxialParams& params() const { return params_; }
  const std::vector<TRect>& whitenRects() const { return whiten_; }
  bool whitenRelative() const { return whitenRelative_; }
  size_t dynaPrintCount() const { return dynaPrint_.size(); }
  size_t exclusionCount() const { return exclusions_.size(); }
  // The background path of the last dynamic-print element: 1 the narrow
  // (card) truncation, 2 the central window of a wider page, 0 none.
  int32_t backgroundPath() const { return backgroundPath_; }
  cv::Mat& grey() { return grey_; }
  cv::Mat& mask() { return mask_; }

 private:
  void publishElements();

  AxialParams defaults_;
  AxialParams params_;
  TAuthenticityCheckResult check_{};
  std::vector<TAuthenticityElement> elements_;
  common::container::RclHolder output_;
  std::vector<Json::Value> dynaPrint_;
  std::vector<Json::Value> exclusions_;
  std::vector<TRect> whiten_;
  bool whitenRelative_ = false;
  int32_t backgroundPath_ = 0;
  cv::Mat grey_;
  cv::Mat mask_;
};

namespace axial {
using lightcheck::ColumnProfile;
// lightcheck::columnProfile of the grey image.
ColumnProfile columnBrightnessProfile(const cv::Mat& grey);
// The first d rows and columns and the last 2d rows and columns set to 255.
void whitenBorders(cv::Mat& grey, int32_t d);
}  // namespace axial
