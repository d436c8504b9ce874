// Straightening of slanted rectangles and the margin adjustment of module
// input images, on OpenCV matrices.
#include <cmath>

#include <json/json.h>
#include <opencv2/imgproc.hpp>

#include "common/images/raw_image_geometry.h"
#include "dochelpers/image_ops.h"

namespace common::images {

void DeslantRect(const cv::Mat& src, const cv::Rect& rect, float angle_degrees, cv::Mat& dst) {
  if (rect.width <= 0 || rect.height <= 0) return;
  const float x = static_cast<float>(rect.x), y = static_cast<float>(rect.y);
  const float w = static_cast<float>(rect.width), h = static_cast<float>(rect.height);
  const float m = static_cast<float>(-h * std::tan(angle_degrees * M_PI / 180.0));
  const cv::Point2f from[4] = {{x, y + h}, {x + w, y + h}, {x + w + m, y}, {x + m, y}};
  const cv::Point2f to[4] = {{0, h}, {w, h}, {w, 0}, {0, 0}};
  cv::Mat transform = cv::getPerspectiveTransform(from, to);
  cv::warpPerspective(src, dst, transform, cv::Size(rect.width, rect.height), cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

namespace {

int ReadInt(const Json::Value& params, const char* key) {
  const Json::Value& v = params.isObject() ? params[key] : Json::Value::nullSingleton();
  return v.isInt() ? v.asInt() : 0;
}

int ClearHugeCut(int percent) { return percent < -99 ? 0 : percent; }

int MarginPixels(int percent, int size) {
  return static_cast<int>(std::lround(static_cast<float>(percent) / 100.0f * static_cast<float>(size)));
}

}  // namespace

int32_t ApplyMarginParams(const Json::Value& params, const cv::Mat& src, cv::Mat& dst) {
  int l = ClearHugeCut(ReadInt(params, "l")), t = ClearHugeCut(ReadInt(params, "t"));
  int r = ClearHugeCut(ReadInt(params, "r")), b = ClearHugeCut(ReadInt(params, "b"));
  const Json::Value& turn_value = params.isObject() ? params["turn"] : Json::Value::nullSingleton();
  const bool turn = turn_value.isBool() && turn_value.asBool();
  if (l == 0 && t == 0 && r == 0 && b == 0 && !turn) {
    dst = src;
    return 0;
  }
  // Two cuts that together remove more than 99 % of a side cancel each other.
  if (l < 0 && r < 0 && l + r < -99) l = r = 0;
  if (t < 0 && b < 0 && t + b < -99) t = b = 0;
  l = MarginPixels(l, src.cols);
  r = MarginPixels(r, src.cols);
  t = MarginPixels(t, src.rows);
  b = MarginPixels(b, src.rows);
  const int cut_l = l < 0 ? -l : 0, cut_r = r < 0 ? -r : 0;
  const int cut_t = t < 0 ? -t : 0, cut_b = b < 0 ? -b : 0;
  cv::Rect keep(cut_l, cut_t, src.cols - cut_l - cut_r, src.rows - cut_t - cut_b);
  keep &= cv::Rect(0, 0, src.cols, src.rows);
  // Cuts that round to the whole of a small image leave nothing to crop: the
  // image is taken whole instead of an empty crop the resize would refuse.
  cv::Mat work = keep.area() > 0 ? src(keep).clone() : src.clone();
  if (l > 0 || r > 0 || t > 0 || b > 0) {
    cv::copyMakeBorder(work, work, std::max(t, 0), std::max(b, 0), std::max(l, 0), std::max(r, 0),
                       cv::BORDER_REPLICATE);
  }
  if (turn) {
    cv::Mat turned;
    RotateMatExpanding(work, 180.0f, turned);
    work = turned;
  }
  cv::resize(work, dst, src.size(), 0, 0, cv::INTER_LINEAR);
  return 0;
}

}  // namespace common::images
