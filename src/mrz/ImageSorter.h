// The captured-image sorter module: judges whether the page images of the
// reader's lights are fit for processing and lists issue codes per light
// (narrow brightness range 1, over-exposure 2, lights not matching 3, blur 4,
// a side margin out of bounds 5-8, ultraviolet without colour 9, resolution
// too high 10) as one JSON object named by the light codes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>
#include <opencv2/core.hpp>

#include "modularity/ModuleProcessFunction.h"

namespace common::container {
class RclHolder;
}

// Histogram span of a one-channel image: the levels where the counts from
// below and from above first exceed t, and the range between them.
struct HistogramSpan {
  int32_t range = 0;
  int32_t low = 0;
  int32_t high = 0;
};
HistogramSpan histogramSpan(const cv::Mat& image, int64_t t);

// Edge scan of a strip: 0, 1 or 2 and the margin found (-1 without one).
int edgeScan(const cv::Mat& strip, int32_t a, int32_t b, bool nearFlag, int32_t ppm, int32_t& margin);

class CImageSorter : public moduleprocessgl::IProcessFunction {
 public:
  CImageSorter();
  ~CImageSorter() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  const std::map<uint32_t, std::vector<int32_t>>& codes() const { return codes_; }
  const std::string& resultText() const { return resultText_; }

 private:
  void reset();
  int sort(const TResultContainerList* input, const char* json);
  void loadImages(common::container::RclHolder& holder);
  void rangeCheck();
  int exposureCheck();
  void findMrz(common::container::RclHolder& holder);
  void faceMargins(common::container::RclHolder& holder);
  void lightComparison();
  void sideMargins();
  void ultravioletCheck(common::container::RclHolder& holder);
  void buildOutput();
  int32_t setting(const char* key, int32_t fallback) const;
  int32_t mmToPixels(const char* key, int32_t fallback) const;
  void addCode(uint32_t light, int32_t code) { codes_[light].push_back(code); }

  std::string resultText_;
  std::unique_ptr<common::container::RclHolder> output_;
  std::map<uint32_t, cv::Mat> images_;
  std::map<uint32_t, std::vector<int32_t>> codes_;
  int32_t resolution_ = 0;
  std::vector<int32_t> nearSides_;
  Json::Value settings_;
  cv::Rect mrz_;
  bool hasMrz_ = false;
  bool skipComparison_ = false;
};
