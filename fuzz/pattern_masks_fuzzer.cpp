// The security-pattern mask and similarity helpers over page pixels and
// rectangles taken from the input: bytes 0-1 width and height (1..64), byte
// 2 the channel count (1 or 3), bytes 3-18 a rectangle and four levels, the
// rest the pixels (repeated when short).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternMasks.h"
#include "authenticity/patterns/PatternSimilarity.h"

namespace {

int32_t Signed32(const uint8_t* p) {
  int32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 20) return 0;
  const int width = 1 + data[0] % 64, height = 1 + data[1] % 64;
  const int channels = (data[2] & 1) != 0 ? 3 : 1;
  const cv::Rect rect(Signed32(data + 3) % 200, Signed32(data + 7) % 200, Signed32(data + 11) % 200,
                      Signed32(data + 15) % 200);
  const int level = data[19];
  cv::Mat image(height, width, channels == 3 ? CV_8UC3 : CV_8UC1);
  const size_t rest = size - 20;
  for (size_t i = 0; i < image.total() * image.elemSize(); ++i)
    image.data[i] = rest == 0 ? 0 : data[20 + i % rest];

  cv::Mat work = image.clone();
  patterns::BinarizeLuminescence(level % 101, level % 90, work, level);
  cv::Mat mask;
  patterns::ExtractLuminescenceMask(image, work.empty() ? image : work, level % 101, {width, height}, mask,
                                    (level & 1) != 0);
  cv::Rect region = rect;
  cv::Mat glare;
  patterns::DetectGlareMask(image, {1 + width / 2, 1 + height / 2}, region, glare);
  std::vector<cv::Rect> rects;
  if (!mask.empty()) {
    patterns::CollectObjectRects(mask, rects, level % 20);
    patterns::RemoveSmallObjects(mask, {rect});
    patterns::MaskShareExceeds(mask, static_cast<float>(level) / 10.0f);
    patterns::SubtractMaskAndExcludeRects(mask, {rect}, glare.size() == mask.size() ? glare : mask, true);
    patterns::LockMaskLumData()->m_maskLum = mask;
    patterns::GetLumMaskRects(rects);
    patterns::GetMaskLumData()->clear();
  }
  cv::Rect painted = rect;
  work = image.clone();
  patterns::PaintOverRect(work, painted, level);
  patterns::ZeroImageMargins(work, rect.x, rect.y, rect.width, rect.height);
  float score = 0.0f;
  const cv::Rect inside = rect & cv::Rect(0, 0, width, height);
  if (!inside.empty()) patterns::TemplateSimilarity(image(inside), image, score, 1.0f, (level & 2) != 0);
  score = 0.0f;
  patterns::PatternPresenceScore(image, image, rect, 1 + level % 4, score, (level & 4) != 0);
  cv::Rect pair = rect;
  patterns::CropPairSimilarity(image, image, pair, 1, score, 1.0f);
  patterns::HasDynamicRange(image, 1);
  int32_t count = 0;
  std::vector<int32_t> histogram;
  patterns::CalcHueHistogram(image, count, histogram);
  return 0;
}
