#include "authenticity/checks/common/LightImages.h"

#include <algorithm>

#include "dochelpers/imageops/Histograms.h"
#include "results/records/graphic_records.h"

namespace lightcheck {

std::vector<int32_t> histogram256(const cv::Mat& image) {
  std::vector<int32_t> counts;
  if (!image.empty() && image.channels() == 1) CalcHistogram(image, counts, 256, 0, 256);
  counts.resize(256, 0);
  return counts;
}

Tails tailLevelsRaw(const std::vector<int32_t>& histogram, int64_t gLow, int64_t gHigh) {
  Tails t;
  t.lo = 255;
  int64_t sum = 0;
  for (int32_t i = 0; i < 255 && i < static_cast<int32_t>(histogram.size()); ++i) {
    sum += histogram[static_cast<size_t>(i)];
    if (sum > gLow) {
      t.lo = i;
      break;
    }
  }
  t.hi = -1;
  sum = 0;
  for (int32_t i = std::min<int32_t>(255, static_cast<int32_t>(histogram.size()) - 1); i >= 0; --i) {
    sum += histogram[static_cast<size_t>(i)];
    if (sum > gHigh) {
      t.hi = i;
      break;
    }
  }
  t.spread = (t.lo == t.hi && t.lo != 0) ? 1 : std::max(0, t.hi - t.lo);
  return t;
}

Tails tailLevels(const std::vector<int32_t>& histogram, int64_t g) {
  Tails t = tailLevelsRaw(histogram, g, g);
  if (t.spread <= 0) return Tails{};
  return t;
}

Tails tailLevelsOf(const cv::Mat& image, double fraction) {
  const int64_t g = static_cast<int64_t>(fraction * static_cast<double>(image.rows) * image.cols);
  return tailLevels(histogram256(image), g);
}

ColumnProfile columnProfile(const cv::Mat& plane) {
  ColumnProfile p;
  if (plane.empty() || plane.channels() != 1 || plane.depth() != CV_8U) return p;
  const int32_t rows = plane.rows, cols = plane.cols;
  std::vector<int32_t> sums(static_cast<size_t>(cols), 0);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = plane.ptr<uint8_t>(y);
    for (int32_t x = 0; x < cols; ++x) sums[static_cast<size_t>(x)] += row[x];
  }
  int64_t total = 0;
  for (int32_t s : sums) total += s;
  const auto [mn, mx] = std::minmax_element(sums.begin(), sums.end());
  p.range = static_cast<int32_t>(static_cast<float>(*mx) / static_cast<float>(rows) -
                                 static_cast<float>(*mn) / static_cast<float>(rows));
  p.mean = static_cast<int32_t>(static_cast<float>(total) / static_cast<float>(cols) / static_cast<float>(rows));
  if (p.range < 10 || p.mean == 0 || cols < 10) return p;
  p.excess.assign(static_cast<size_t>(cols), 0);
  int64_t window = 0;
  for (int32_t k = 0; k < 10; ++k) window += sums[static_cast<size_t>(k)];
  for (int32_t c = 0; c < cols; ++c) {
    if (c >= 5 && c < cols - 5)
      window += static_cast<int64_t>(sums[static_cast<size_t>(c + 5)]) - sums[static_cast<size_t>(c - 5)];
    const int32_t v = static_cast<int32_t>(window / 10 / rows);
    p.excess[static_cast<size_t>(c)] = v > p.mean ? (v - p.mean) / 2 : 0;
  }
  return p;
}

TResultContainer* findRawImage(common::container::RclHolder& holder, uint32_t light) {
  for (TResultContainer* c : holder.findByType(kRawImage))
    if ((c->light & 0x0FFFFFFFu) == light) return c;
  return nullptr;
}

const TRawImageContainer* rawImageOf(const TResultContainer* container) {
  if (!container || !container->buffer) return nullptr;
  return reinterpret_cast<const TRawImageContainer*>(container->buffer);
}

int32_t meanResolution(const TRawImageContainer* image) {
  if (!image || !image->bmi) return 0;
  const int64_t sum = static_cast<int64_t>(image->bmi->bmiHeader.biXPelsPerMeter) +
                      image->bmi->bmiHeader.biYPelsPerMeter;
  return static_cast<int32_t>(sum / 2);
}

cv::Rect clipToImage(const cv::Rect& rect, cv::Size size) {
  const cv::Rect clipped = rect & cv::Rect(0, 0, size.width, size.height);
  if (clipped.width <= 0 || clipped.height <= 0) return cv::Rect();
  return clipped;
}

}  // namespace lightcheck

int32_t GetGraphicFieldRect(const TResultContainerList* list, cv::Rect& rect) {
  const TResultContainer* c = TResultContainerList::Find(list, lightcheck::kGraphics);
  if (!c || !c->buffer) return -1;
  const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(c->buffer);
  if (!info->pArrayFields) return -1;
  for (uint32_t i = 0; i < info->nFields; ++i) {
    const TDocGraphicField& f = info->pArrayFields[i];
    if (f.FieldType != kGraphicFieldPortrait) continue;
    const TRect r = f.FieldRect;
    // A field of edges beyond any image (a corrupt record) is passed over:
    // its width and height would not fit in 32 bits.
    if (!lightcheck::plausibleRect(r)) continue;
    rect = cv::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    return 0;
  }
  return -1;
}
