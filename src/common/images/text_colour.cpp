// The colour of a text field and one-channel conversions by kind.
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/images/image_content_checks.h"
#include "dochelpers/image_ops.h"

namespace common::images {

namespace {

struct Hue {
  bool dark = false;
  bool neutral = false;
  bool bluish = false;
  bool greenish = false;
  bool yellowish = false;
  bool reddish = false;
};

Hue DescribeColour(int h, int s, int v) {
  const int r = 2 * h;
  const int t = v + s;
  Hue hue;
  const bool coloured = (v >= 100 && s >= 110) || (v >= 90 && s >= 150) || (v > 114 && s >= 90) ||
                        (v > 134 && s > 64);
  hue.dark = v < 70 || s < 40 || (s < 70 && v < 100) || (v < 100 && s < 80);
  hue.yellowish = r >= 40 && r <= 70 && t >= 150;
  hue.greenish = r >= 60 && r <= 160 && t >= 130;
  hue.bluish = r >= 190 && r <= 290;
  hue.reddish = r < 40 || r > 300;
  bool strong = coloured || t > 250;
  if (hue.bluish && !hue.dark && t > 179) strong = true;
  hue.neutral = hue.yellowish ? (hue.dark && !strong) : !strong;
  return hue;
}

// The actual colour; left as the caller set it when no rule holds.
void DecideActual(const Hue& hue, int32_t* actual) {
  if (hue.dark) {
    *actual = kColourDark;
    return;
  }
  if (hue.neutral) {
    *actual = kColourNone;
    return;
  }
  if (hue.bluish) *actual = kColourBlue;
  if (hue.reddish) *actual = kColourRed;
  if (hue.greenish || hue.yellowish) *actual = kColourGreen;
}

// The channel that separates the expected text colour from the background.
int ChannelFor(int32_t expected, bool ultraviolet) {
  switch (expected) {
    case kColourRed: return ultraviolet ? 2 : 1;
    case kColourGreen: return ultraviolet ? 1 : 2;
    case kColourBlue: return ultraviolet ? 0 : 2;
    default: return 1;
  }
}

}  // namespace

int32_t ClassifyTextColor(const cv::Mat& image, int32_t expected, int32_t* diagnosis,
                          int32_t* actual, bool ultraviolet) {
  if (image.empty() || image.channels() != 3 || !diagnosis || !actual) return -1;
  std::vector<cv::Mat> planes;
  cv::split(image, planes);
  cv::Mat mask;
  cv::threshold(planes[static_cast<size_t>(ChannelFor(expected, ultraviolet))], mask, 0, 255,
                cv::THRESH_BINARY | cv::THRESH_OTSU);
  if (!ultraviolet) cv::bitwise_not(mask, mask);  // dark text on a light background
  MorphOpenCross(mask, mask, cv::Size(1, 1));
  if (cv::countNonZero(mask) > 0.8 * static_cast<double>(mask.total())) {
    *diagnosis = kTextColourUndecided;
    return 0;
  }
  cv::Vec3b mean_pixel;
  for (int ch = 0; ch < 3; ++ch) {
    cv::Mat& plane = planes[static_cast<size_t>(ch)];
    BitwiseAndInPlace(mask, plane);
    std::vector<int32_t> hist;
    CalcHistogram(plane, hist, 256, 0, 256);
    float mean = 0;
    HistogramMeanOfVector(hist, &mean, 1, 256);
    mean_pixel[ch] = cv::saturate_cast<uint8_t>(mean);
  }
  cv::Mat bgr(1, 1, CV_8UC3, cv::Scalar(mean_pixel[0], mean_pixel[1], mean_pixel[2])), hsv;
  cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
  const cv::Vec3b p = hsv.at<cv::Vec3b>(0, 0);
  const Hue hue = DescribeColour(p[0], p[1], p[2]);

  *diagnosis = kTextColourUndecided;
  switch (expected) {
    case kColourDark:
      if (hue.dark) {
        *diagnosis = kTextColourAsExpected;
        *actual = kColourDark;
      } else if (hue.neutral) {
        *actual = kColourNone;
      } else {
        *diagnosis = kTextColourNotBlack;
        DecideActual(hue, actual);
      }
      break;
    case kColourRed:
    case kColourGreen:
    case kColourBlue: {
      const bool match = !hue.dark && (expected == kColourRed     ? hue.reddish
                                       : expected == kColourGreen ? hue.greenish
                                                                  : hue.bluish);
      if (match) {
        *diagnosis = kTextColourAsExpected;
        *actual = expected;
      } else {
        *diagnosis = expected == kColourRed     ? kTextColourNotRed
                     : expected == kColourGreen ? kTextColourNotGreen
                                                : kTextColourNotBlue;
        DecideActual(hue, actual);
      }
      break;
    }
    default:
      DecideActual(hue, actual);
      break;
  }
  return 0;
}

void ConvertMatByKind(const cv::Mat& src, cv::Mat& dst, int32_t kind) {
  if (src.empty()) return;
  if (src.channels() == 1) {
    src.copyTo(dst);
    return;
  }
  auto plane = [&src](int ch) {
    cv::Mat m;
    cv::extractChannel(src, m, ch);
    return m;
  };
  switch (kind) {
    case 2: dst = plane(2); return;
    case 3: dst = plane(1); return;
    case 4: dst = plane(0); return;
    case 5: cv::addWeighted(plane(1), 0.663, plane(2), 0.337, 0.0, dst); return;
    case 6: cv::addWeighted(plane(0), 0.276, plane(2), 0.724, 0.0, dst); return;
    case 7: cv::addWeighted(plane(0), 0.163, plane(1), 0.837, 0.0, dst); return;
    default:
      if (src.channels() == 3) cv::cvtColor(src, dst, cv::COLOR_BGR2GRAY);
      return;
  }
}

}  // namespace common::images
