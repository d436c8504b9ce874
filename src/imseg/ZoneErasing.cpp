#include "imseg/ZoneErasing.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Histograms.h"
#include "imseg/FacadeDNNOCR.h"

namespace imseg {

std::vector<cv::Rect> scaleRects(const std::vector<cv::Rect>& rects, float factor) {
  std::vector<cv::Rect> out;
  out.reserve(rects.size());
  auto scaled = [factor](int v) { return static_cast<int>(std::trunc(static_cast<float>(v) * factor)); };
  for (const cv::Rect& r : rects) out.emplace_back(scaled(r.x), scaled(r.y), scaled(r.width), scaled(r.height));
  return out;
}

cv::Rect rectPlusOne(const cv::Rect& r) { return {r.x + 1, r.y + 1, r.width + 1, r.height + 1}; }

int32_t eraseRegions(cv::Mat& image, const cv::Rect& region, const std::vector<cv::Rect>& rects, int32_t angle) {
  if (image.empty()) return 1;
  bool rotated = false;
  for (const cv::Rect& rect : rects) {
    const cv::Rect meet = rect & region;
    if (meet.width <= 0 || meet.height <= 0) continue;
    if (angle != 0 && !rotated) {
      cv::Mat turned;
      RotateMatByRightAngle(image, turned, angle);
      image = turned;
      rotated = true;
    }
    const cv::Rect bounds(0, 0, image.cols, image.rows);
    const cv::Rect part = (meet - region.tl()) & bounds;
    if (part.width > 0 && part.height > 0) {
      cv::Mat roi = image(part);
      cv::Mat grey = roi;
      if (roi.channels() > 1) cv::cvtColor(roi, grey, roi.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
      uint8_t background = 0, middle = 0;
      PercentileMidLevel(grey, &background, &middle, 0.3f, 0.01f);
      if (roi.channels() == 1) {
        cv::Mat dark = roi <= background;
        roi.setTo(cv::Scalar::all(background), dark);
      } else {
        cv::Mat dark = grey <= background;
        roi.setTo(cv::Scalar::all(background), dark);
      }
    }
    const cv::Rect grown = cv::Rect(part.x - 3, part.y - 3, part.width + 6, part.height + 6) & bounds;
    if (grown.width > 0 && grown.height > 0) {
      cv::Mat roi = image(grown);
      cv::GaussianBlur(roi, roi, cv::Size(3, 3), 0, 0, cv::BORDER_REFLECT_101);
    }
  }
  if (rotated) {
    cv::Mat back;
    RotateMatByRightAngle(image, back, 360 - angle);
    image = back;
  }
  return 0;
}

void eraseZonesOnField(const std::vector<cv::Rect>& zones, float scale, Field& field) {
  const std::vector<cv::Rect> scaled = scaleRects(zones, scale);
  const float orientation = field.description != nullptr ? field.description->m_ProcParams.Orientation : 0.0f;
  const int32_t angle = static_cast<int32_t>(std::trunc((orientation + 1.0f) / 90.0f)) * 90;
  const cv::Rect region = field.info.scaledRect;
  for (cv::Mat& image : field.info.images) eraseRegions(image, region, scaled, angle);
}

}  // namespace imseg
