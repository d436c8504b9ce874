// The bright histogram peak of a page region (a reflection on the MRZ).
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/images/image_content_checks.h"
#include "common/images/image_lists.h"
#include "dochelpers/image_ops.h"
#include "results/image/mat_raw_image.h"

namespace common::images {

namespace {

// The page image: the first raw image under the most preferred light.
cv::Mat PageImage(const TResultContainerList* list) {
  static constexpr uint32_t kLights[] = {6, 0x800000, 4, 2, 32, 0x400000, 0x4000006};
  for (uint32_t light : kLights) {
    for (TResultContainer* c : ContainersOf(list, kResultRawImage, light)) {
      if (const TRawImageContainer* raw = RawImageOf(*c)) return matFromRawImage(*raw);
      return cv::Mat();
    }
  }
  return cv::Mat();
}

}  // namespace

bool HasBrightHistogramPeak(const TResultContainerList* list, const cv::Rect& rect) {
  cv::Mat page = PageImage(list);
  if (page.empty()) return false;
  const cv::Rect clipped = rect & cv::Rect(0, 0, page.cols, page.rows);
  if (clipped.area() <= 0) return false;
  cv::Mat region;
  switch (page.channels()) {
    case 1: region = page(clipped).clone(); break;
    case 3: cv::cvtColor(page(clipped), region, cv::COLOR_BGR2GRAY); break;
    case 4: cv::cvtColor(page(clipped), region, cv::COLOR_BGRA2GRAY); break;
    default: return false;
  }
  std::vector<int32_t> hist;
  CalcHistogram(region, hist, 256, 0, 256);
  if (hist.size() != 256) return false;
  const int64_t thr = static_cast<int64_t>(0.1 * static_cast<double>(region.total()));
  for (int level = 255; level >= 201; --level) {
    const int64_t count = hist[static_cast<size_t>(level)];
    if (count >= thr && count > static_cast<int64_t>(10.0 * hist[static_cast<size_t>(level - 1)])) {
      return true;
    }
  }
  return false;
}

}  // namespace common::images
