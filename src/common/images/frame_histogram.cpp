// Frame comparison by grey-level spreads and, when those do not decide, by
// the dark detail that one frame has and the other lacks.
#include "common/images/frame_histogram.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "common/images/dib_mat.h"
#include "results/result_container.h"

namespace common::images {

int32_t FrameHistogram(const cv::Mat& image, std::vector<int32_t>& counts, int32_t bins) {
  if (image.empty() || image.channels() != 1) return 0;
  cv::Mat hist;
  const int channels[] = {0};
  const int sizes[] = {bins};
  const float range[] = {0.0f, 255.0f};
  const float* ranges[] = {range};
  cv::calcHist(&image, 1, channels, cv::Mat(), hist, 1, sizes, ranges, true, false);
  if (hist.empty()) return -1;
  counts.assign(static_cast<size_t>(bins), 0);
  for (int i = 0; i < bins; ++i) counts[static_cast<size_t>(i)] = static_cast<int32_t>(hist.at<float>(i));
  return 0;
}

int32_t BinariseAgainstBackground(cv::Mat& image) {
  cv::Mat small, background;
  // A region narrower or lower than 20 pixels shrinks to one pixel on that
  // side rather than to none, which the resize would refuse.
  const cv::Size reduced(std::max(image.cols / 20, 1), std::max(image.rows / 20, 1));
  cv::resize(image, small, reduced, 0, 0, cv::INTER_LINEAR);
  cv::GaussianBlur(small, small, cv::Size(0, 0), 3.0, 0.0, cv::BORDER_REFLECT_101);
  cv::resize(small, background, image.size(), 0, 0, cv::INTER_LINEAR);
  cv::Mat difference, mask;
  cv::subtract(background, image, difference);
  const double otsu = cv::threshold(difference, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  if (otsu > 25) cv::threshold(difference, mask, 25, 255, cv::THRESH_BINARY);
  cv::bitwise_not(mask, image);
  return 0;
}

namespace {

struct Spread {
  int low;
  int spread;
};

// Low level: first level where the count from the bottom exceeds 0.5 % of the
// pixels; high level likewise from the top, not below the low one.
Spread LevelSpread(const cv::Mat& region) {
  std::vector<int32_t> hist;
  FrameHistogram(region, hist, 256);
  const int64_t limit = static_cast<int64_t>(static_cast<double>(region.total()) * 0.005);
  int low = 255;
  int64_t sum = 0;
  for (int i = 0; i < static_cast<int>(hist.size()); ++i) {
    sum += hist[static_cast<size_t>(i)];
    if (sum > limit) {
      low = i;
      break;
    }
  }
  int high = low;
  sum = 0;
  for (int i = static_cast<int>(hist.size()) - 1; i > low; --i) {
    sum += hist[static_cast<size_t>(i)];
    if (sum > limit) {
      high = i;
      break;
    }
  }
  return {low, high - low};
}

bool OneSideOnly(int a, int b, int level) {
  const int hi = std::max(a, b), lo = std::min(a, b);
  return hi > level && lo <= level && static_cast<float>(lo) / static_cast<float>(hi) < 0.5f;
}

int32_t DetailVerdict(cv::Mat first, cv::Mat second) {
  BinariseAgainstBackground(first);
  BinariseAgainstBackground(second);
  cv::Mat missing;
  cv::subtract(first, second, missing);
  std::vector<int32_t> d_hist, second_hist;
  FrameHistogram(missing, d_hist, 2);
  FrameHistogram(second, second_hist, 2);
  if (d_hist.empty() || second_hist.empty() || second_hist[0] == 0) return kFramesAgree;
  const float ratio = static_cast<float>(static_cast<int64_t>(missing.total()) - d_hist[0]) /
                      static_cast<float>(second_hist[0]);
  return ratio > 0.33f ? kFramesMoved : kFramesAgree;
}

cv::Mat GreyRegion(const TRawImageContainer& frame, const cv::Rect& region) {
  cv::Mat whole = WrapDib(frame.bmi, frame.bits);
  cv::Mat cut = whole(region).clone();
  if (cut.channels() == 1) return cut;
  cv::Mat grey;
  cv::cvtColor(cut, grey, cut.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  return grey;
}

}  // namespace

int32_t CompareFrameHistograms(const TRawImageContainer* first, const TRawImageContainer* second,
                               int32_t* verdict) {
  if (!first || !second) {
    if (verdict) *verdict = kFramesUndecided;
    return -1;
  }
  if (!verdict) return -1;
  *verdict = kFramesUndecided;
  if (!first->bmi || !first->bits || !second->bmi || !second->bits) return 254;
  const auto& h1 = first->bmi->bmiHeader;
  const auto& h2 = second->bmi->bmiHeader;
  if (h1.biXPelsPerMeter != h2.biXPelsPerMeter || h1.biBitCount != h2.biBitCount) return 253;
  if (WrapDib(first->bmi, first->bits).empty() || WrapDib(second->bmi, second->bits).empty()) {
    return 254;
  }
  const float w = static_cast<float>(h1.biWidth), h = static_cast<float>(h1.biHeight);
  const cv::Rect region(static_cast<int>(w * 0.32f), static_cast<int>(h * 0.35f),
                        static_cast<int>(w * 0.48f), static_cast<int>(h * 0.45f));
  cv::Mat a = GreyRegion(*first, region);
  cv::Mat b = GreyRegion(*second, region);
  const Spread s1 = LevelSpread(a), s2 = LevelSpread(b);
  if (OneSideOnly(s1.spread, s2.spread, 30) || OneSideOnly(s1.low, s2.low, 50)) {
    *verdict = kFramesMoved;
  } else if (s1.low > 75 && s2.low > 75) {
    *verdict = kFramesUndecided;
  } else if (s1.low >= 20 || s2.low >= 20 || s1.spread >= 20 || s2.spread >= 20) {
    *verdict = DetailVerdict(a, b);
  } else {
    *verdict = kFramesUndecided;
  }
  return 0;
}

}  // namespace common::images
