// The dynamic-print check: an element whose picture changes with the angle
// of view shows one of several references (etalons) in some frames and not
// in others. Every frame's element area is brought to the references'
// resolution and colour channel and each reference is matched over it; a
// reference seen in two frames and missed in two is confirmed, and the
// element passes when 70 % of the references are confirmed. A frame on
// which every reference matches at once is not counted.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "results/records/authenticity_records.h"

struct TResultContainerList;

namespace HoloPhoto {

class Dynaprint {
 public:
  struct Etalon {
    cv::Mat image;  // one channel, the configured colour channel
    uint64_t positives = 0;
    uint64_t negatives = 0;
    bool matchedNow = false;
    int64_t minimumCount = 2;
    float threshold = 0.85f;
  };

  // Reads "auth/<model>_<n>.dyn" for n = 1..9 (through the data files of
  // `list`), stopping at the first missing file; each file is one image in
  // any format the imaging library decodes. -1 when the model is 0 or the
  // parameters are empty, else 0 (also when nothing was loaded).
  int32_t loadEtalons(const TResultContainerList* list, int32_t model, const nlohmann::json& params);
  // One frame: 0, or -1 for an empty list or frame, a resolution below 100,
  // empty parameters, an empty widened area or a channel that gives nothing.
  int32_t check(const TResultContainerList* list, const cv::Mat& frame, int32_t resolution, const cv::Rect& rect,
                const nlohmann::json& params, TAuthenticityImageElement& record);
  void clear();

  const std::vector<Etalon>& etalons() const { return etalons_; }
  std::vector<Etalon>& mutableEtalons() { return etalons_; }
  const std::vector<cv::Mat>& pictures() const { return pictures_; }
  // A reference added directly (the picture as it is; converted by the
  // channel code).
  void addEtalon(const cv::Mat& picture, int32_t channel);

  int32_t referenceResolution = 7874;
  int32_t approvalPercent = 70;

 private:
  std::vector<Etalon> etalons_;
  std::vector<cv::Mat> pictures_;
};

// The channel code of the element parameters ("channel", default 1, 0 read
// as 1).
int32_t dynaprintChannel(const nlohmann::json& params);

}  // namespace HoloPhoto
