#include "procmgr/imagemanipulation/BriefDescriptor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace imagemanipulation {

namespace {

constexpr int kMaxBytes = 64;
constexpr uint64_t kPatternSeed = 0x5EED0B1EF0000001ull;

// A small deterministic generator (splitmix64): the pattern must not depend
// on the standard library's distributions.
class PatternRandom {
 public:
  explicit PatternRandom(uint64_t seed) : state_(seed) {}
  double uniform() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
  }
  // Box-Muller.
  double gaussian() {
    const double u1 = uniform(), u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  uint64_t state_;
};

// Offsets stay inside the patch less the smoothing kernel's half width.
int offset(PatternRandom& random) {
  constexpr double sigma = BriefDescriptorExtractor::kPatchSize / 5.0;
  constexpr int limit = BriefDescriptorExtractor::kPatchSize / 2 - BriefDescriptorExtractor::kKernelSize / 2 - 1;
  const int v = static_cast<int>(std::lround(random.gaussian() * sigma));
  return std::clamp(v, -limit, limit);
}

}  // namespace

BriefDescriptorExtractor::BriefDescriptorExtractor(int bytes) : bytes_(bytes) {
  if (bytes != 16 && bytes != 32 && bytes != 64) throw std::invalid_argument("descriptor length must be 16, 32 or 64");
  PatternRandom random(kPatternSeed);
  for (int i = 0; i < kMaxBytes * 8; ++i) {
    const int x1 = offset(random), y1 = offset(random), x2 = offset(random), y2 = offset(random);
    if (i >= bytes_ * 8) continue;
    first_.emplace_back(x1, y1);
    second_.emplace_back(x2, y2);
  }
}

void BriefDescriptorExtractor::compute(const cv::Mat& grey, std::vector<cv::KeyPoint>& keyPoints,
                                       cv::Mat& descriptors) const {
  descriptors.release();
  if (grey.empty()) {
    keyPoints.clear();
    return;
  }
  CV_Assert(grey.type() == CV_8UC1);
  constexpr int border = kPatchSize / 2 + kKernelSize / 2;
  keyPoints.erase(std::remove_if(keyPoints.begin(), keyPoints.end(),
                                 [&](const cv::KeyPoint& k) {
                                   const int x = cvRound(k.pt.x), y = cvRound(k.pt.y);
                                   return x < border || y < border || x >= grey.cols - border ||
                                          y >= grey.rows - border;
                                 }),
                  keyPoints.end());
  if (keyPoints.empty()) return;
  cv::Mat smooth;
  cv::blur(grey, smooth, cv::Size(kKernelSize, kKernelSize), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  descriptors.create(static_cast<int>(keyPoints.size()), bytes_, CV_8U);
  // The pattern as byte offsets from the patch centre: every key point left
  // keeps the whole patch inside the image, so the tests read the smoothed
  // rows directly.
  const size_t tests = static_cast<size_t>(bytes_) * 8;
  const ptrdiff_t step = static_cast<ptrdiff_t>(smooth.step[0]);
  std::vector<ptrdiff_t> firstOffsets(tests), secondOffsets(tests);
  for (size_t i = 0; i < tests; ++i) {
    firstOffsets[i] = first_[i].y * step + first_[i].x;
    secondOffsets[i] = second_[i].y * step + second_[i].x;
  }
  for (int k = 0; k < descriptors.rows; ++k) {
    const int cx = cvRound(keyPoints[k].pt.x), cy = cvRound(keyPoints[k].pt.y);
    const uint8_t* centre = smooth.ptr<uint8_t>(cy) + cx;
    uint8_t* row = descriptors.ptr<uint8_t>(k);
    const ptrdiff_t* a = firstOffsets.data();
    const ptrdiff_t* b = secondOffsets.data();
    for (int byte = 0; byte < bytes_; ++byte, a += 8, b += 8) {
      unsigned value = 0;
      for (int bit = 0; bit < 8; ++bit) value = (value << 1) | (centre[a[bit]] < centre[b[bit]] ? 1u : 0u);
      row[byte] = static_cast<uint8_t>(value);
    }
  }
}

}  // namespace imagemanipulation
