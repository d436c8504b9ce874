// Colour planes and grey conversions.
#include "dochelpers/imageops/Colour.h"

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "dochelpers/imageops/Histograms.h"

int32_t ConvertToGrayChannel(const cv::Mat& src, cv::Mat& dst, int32_t mode) {
  if (src.empty()) return 0;
  if (src.channels() == 1) {
    src.copyTo(dst);
    return 0;
  }
  if (src.channels() != 3) return 0;
  switch (mode) {
    case 1: cv::cvtColor(src, dst, cv::COLOR_BGR2GRAY); break;
    case 2: cv::extractChannel(src, dst, 2); break;
    case 3: cv::extractChannel(src, dst, 1); break;
    case 4: cv::extractChannel(src, dst, 0); break;
    case 5:
    case 6:
    case 7: {
      cv::Scalar removed(mode == 5 ? 255 : 0, mode == 6 ? 255 : 0, mode == 7 ? 255 : 0, 0);
      cv::Mat without;
      cv::subtract(src, removed, without);
      cv::cvtColor(without, dst, cv::COLOR_BGR2GRAY);
      break;
    }
    default: break;
  }
  return 0;
}

int32_t SplitHls(const cv::Mat& src, cv::Mat& hue, cv::Mat& lightness, cv::Mat& saturation) {
  if (src.empty() || src.channels() != 3) return 0;
  cv::Mat hls;
  cv::cvtColor(src, hls, cv::COLOR_BGR2HLS);
  std::vector<cv::Mat> planes;
  cv::split(hls, planes);
  hue = planes[0];
  lightness = planes[1];
  saturation = planes[2];
  return 0;
}

int32_t SplitHlsFullHue(const cv::Mat& src, cv::Mat& hue, cv::Mat& lightness, cv::Mat& saturation) {
  SplitHls(src, hue, lightness, saturation);
  // 255 / 180 as the single-precision constant the hue stretch always used.
  if (!hue.empty()) cv::multiply(hue, cv::Scalar::all(static_cast<double>(1.4166666f)), hue, 1.0, -1);
  return 0;
}

int32_t MergeChannels(cv::Mat& dst, cv::Mat first, cv::Mat second, cv::Mat third) {
  std::vector<cv::Mat> planes{first, second, third};
  cv::merge(planes, dst);
  return 0;
}

void ConvertToGrayRemovingColor(const cv::Mat& src, cv::Mat& dst) {
  if (src.empty() || src.channels() != 3) return;
  cv::Mat hsv;
  cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
  std::vector<cv::Mat> planes;
  cv::split(hsv, planes);
  cv::Mat value = planes[2];

  // Flatten the illumination: subtract the value plane's large-scale trend,
  // keeping its mean level.
  cv::Mat trend;
  cv::GaussianBlur(value, trend, cv::Size(25, 25), 0, 0, cv::BORDER_REFLECT_101);
  cv::subtract(trend, cv::Scalar::all(cv::mean(trend)[0]), trend);
  cv::Mat flattened;
  cv::subtract(value, trend, flattened);
  cv::blur(flattened, value, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);

  uint8_t upper = 0, middle = 0;
  PercentileMidLevel(value, &upper, &middle, 0.001f, 0.01f);

  cv::Mat coloured;
  cv::inRange(hsv, cv::Scalar(0, 30, middle), cv::Scalar(255, 255, 255), coloured);
  value.setTo(cv::Scalar::all(upper), coloured);

  cv::Mat background;
  cv::inRange(value, cv::Scalar::all(middle), cv::Scalar::all(255), background);
  cv::erode(background, background, cv::Mat());

  cv::Mat painted = src.clone();
  painted.setTo(cv::Scalar(upper, upper, upper), background);
  cv::cvtColor(painted, dst, cv::COLOR_BGR2GRAY);
}

bool IsRegionMostlyGray(const cv::Mat& image, const cv::Rect& rect, float fraction) {
  if (image.channels() != 3 || image.depth() != CV_8U || std::fabs(fraction) < 2.220446e-16f || rect.width == 0 ||
      rect.height == 0 || image.cols == 0 || image.rows == 0) {
    return false;
  }
  const cv::Rect clipped = rect & cv::Rect(0, 0, image.cols, image.rows);
  if (clipped.width == 0 || clipped.height == 0) return false;
  const cv::Mat region = image(clipped);
  int64_t grey = 0;
  for (int y = 0; y < region.rows; ++y) {
    const uint8_t* p = region.ptr<uint8_t>(y);
    for (int x = 0; x < region.cols; ++x, p += 3) {
      if (p[0] == p[1] && p[0] == p[2]) ++grey;
    }
  }
  return static_cast<float>(grey) > static_cast<float>(clipped.width * clipped.height) * fraction;
}

int32_t MeanStdDevOfMat(const cv::Mat& image, float means[3], int32_t deviations[3]) {
  if (image.empty()) return 0;
  cv::Scalar mean, deviation;
  cv::meanStdDev(image, mean, deviation);
  for (int i = 0; i < 3; ++i) {
    means[i] = static_cast<float>(mean[i]);
    deviations[i] = static_cast<int32_t>(deviation[i]);
  }
  return 0;
}
