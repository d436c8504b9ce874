// The stamp commands of the document-location module: entry stamps (the
// detector's quadrangles, then the segmentator) and registration stamps (the
// segmentator's regions), each reported as document positions.
#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "common/log/function_scope.h"
#include "docloc/module/Bounds.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/geometry_records.h"

using common::container::RclHolder;

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kDocumentPosition = 85;
constexpr uint32_t kStampLights[] = {6, 0x800000, 4, 2, 32, 0x400000, 0x4000006};

// The first raw image by the stamp light order, viewed without copying.
cv::Mat stampImage(const TResultContainerList* input) {
  if (input == nullptr || input->List == nullptr) return {};
  for (uint32_t light : kStampLights)
    for (uint32_t i = 0; i < input->Count; ++i) {
      const TResultContainer& c = input->List[i];
      if (c.result_type != kRawImage || c.light != light || c.buffer == nullptr) continue;
      return matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c.buffer));
    }
  return {};
}

int32_t firstImageResolution(const TResultContainerList* input) {
  if (input == nullptr || input->List == nullptr) return 0;
  for (uint32_t i = 0; i < input->Count; ++i) {
    const TResultContainer& c = input->List[i];
    if (c.result_type != kRawImage || c.buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    if (raw->bmi == nullptr || raw->bmi->bmiHeader.biWidth == 0 || raw->bmi->bmiHeader.biHeight == 0) continue;
    return raw->bmi->bmiHeader.biXPelsPerMeter;
  }
  return 0;
}

Json::Value stampRequest() {
  Json::Value request;
  request["processParam"]["boundsParam"]["kSideFilterMin"] = 0.3;
  return request;
}

}  // namespace

int32_t Bounds::loadStampNetworks(bool entryStamps) {
  common::log::function_scope fs_("Bounds::loadStampNetworks");
  if (entryStamps) {
    if (!stampsDetector_.ready) nuvex::initDnnHolderSync(stampsDetector_);
    if (!stampsSegmentator_.ready) nuvex::initDnnHolderSync(stampsSegmentator_);
    if (!stampsDetector_.ready) {
      fs_.log(common::log::level::Error, "the entry stamp detector of \"DNNBD.dat\" did not load");
      return docloc::kBoundsFailed;
    }
    return 0;
  }
  if (!registrationSegmentator_.ready) nuvex::initDnnHolderSync(registrationSegmentator_);
  if (!registrationSegmentator_.ready) {
    fs_.log(common::log::level::Error, "the registration stamp segmentator of \"DNNBD.dat\" did not load");
    return docloc::kBoundsFailed;
  }
  return 0;
}

int32_t Bounds::detectEUEntryStamp(const TResultContainerList* input, TResultContainerList** output) {
  common::log::function_scope fs_("Bounds::detectEUEntryStamp");
  if (output != nullptr) *output = nullptr;
  const cv::Mat stored = stampImage(input);
  if (stored.empty() || stored.type() != CV_8UC3) {
    fs_.log(common::log::level::Error, "an 8-bit three-channel page image is needed");
    return 2;
  }
  cv::Mat upright;
  cv::flip(stored, upright, 0);
  std::vector<nuvex::StampQuadrangle> stamps;
  const int found = stampsDetector_.process(upright, stamps);
  if (found != 0) return found;
  if (stamps.empty()) return 0;
  output_.clear();
  generateResultList(stampRequest(), stamps, output_, upright.cols, upright.rows);
  if (output != nullptr) *output = &output_.list();
  if (!stampsSegmentator_.ready) return 0;
  fs_.log("the beginning of the second process - segmentation.");
  cv::Mat mask;
  const int segmented = stampsSegmentator_.process(upright, stamps, mask);
  fs_.log("segmentation process end.");
  return segmented;
}

int32_t Bounds::detectRussianRegistrationStamp(const TResultContainerList* input, TResultContainerList** output) {
  common::log::function_scope fs_("Bounds::detectRussianRegistrationStamp");
  if (!registrationSegmentator_.ready) return 4;
  if (output != nullptr) *output = nullptr;
  const cv::Mat stored = stampImage(input);
  if (stored.empty() || stored.type() != CV_8UC3) {
    fs_.log(common::log::level::Error, "an 8-bit three-channel page image is needed");
    return 2;
  }
  cv::Mat upright;
  cv::flip(stored, upright, 0);
  cv::Mat mask;
  std::vector<nuvex::StampQuadrangle> stamps;
  const int found = registrationSegmentator_.process(upright, mask, stamps);
  if (found != 0) return found;
  if (stamps.empty() && mask.empty()) return 0;
  for (nuvex::StampQuadrangle& q : stamps) {
    for (cv::Point2f& p : q) p.y = static_cast<float>(upright.rows) - p.y;
    std::rotate(q.begin(), q.begin() + 1, q.end());
  }
  output_.clear();
  generateResultList(stampRequest(), stamps, output_, upright.cols, upright.rows);
  const int32_t resolution = firstImageResolution(input);
  for (TResultContainer* c : output_.findByType(kDocumentPosition)) {
    auto* r = reinterpret_cast<TBoundsResult*>(c->buffer);
    r->PerspectiveTr = 1;
    r->docFormat = 0;
    r->Width = static_cast<int32_t>(static_cast<float>(r->Height) * (85.6f / 54.0f));
    r->Dpi = resolution;
  }
  if (output != nullptr) *output = &output_.list();
  return 0;
}
