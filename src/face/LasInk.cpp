/*
 * Looks for fine horizontal lines in the field of type 201 on a white-light page image and marks
 * the element as passed or failed. lasInkCheck resets the element and tests focus, lasInkImage
 * cuts out the inner part of the field, and lasInkDecide measures each colour channel with
 * lineProfileMeasures. A return of 0 only says that a decision was made; the verdict is in the
 * element.
 */
#include "face/LasInk.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <json/value.h>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "dochelpers/fields/rel_rect.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/format_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"

using common::container::RclHolder;

namespace {

constexpr float kBindThreshold = 0.65f;
constexpr double kEpsilon = 1.1920929e-7;

// Result 2 with diagnose 0 is what the caller finds when the check ends before a decision.
void resetElement(TAuthenticityElement& e) {
  ClearAuthenticityElement(e);
  e.ElementResult = 2;
  e.ElementDiagnose = 0;
  e.ElementType = kLasInkElementType;
}

int truncated(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(v, -2.0e9, 2.0e9));
}

}  // namespace

// Both measures are in millimetres, from a resolution in pixels per metre. They stay 0 when
// nothing can be measured, which lasInkDecide counts as a channel without lines.
void lineProfileMeasures(const cv::Mat& channel, int32_t resolution, double& spacing, double& gap) {
  spacing = 0;
  gap = 0;
  if (channel.empty() || resolution <= 0) return;
  cv::Mat derivative;
  // The 8-bit output cuts negative slopes to 0, so only edges from dark to bright going down
  // remain.
  cv::Sobel(channel, derivative, CV_8U, 0, 1, 3, 1, 0, cv::BORDER_REFLECT_101);
  double maxValue = 0;
  cv::minMaxLoc(derivative, nullptr, &maxValue);
  if (maxValue < 20) return;
  const double t = std::min(maxValue / 3, 20.0);
  cv::Mat binary;
  cv::threshold(derivative, binary, t, maxValue, cv::THRESH_BINARY);
  cv::Mat profile;
  cv::reduce(binary, profile, 1, cv::REDUCE_AVG, CV_8U);
  // About one millimetre of rows, made odd as adaptiveThreshold requires: 12000 pixels per metre
  // give 12, then 13.
  int block = resolution / 1000;
  if (block % 2 == 0) block += 1;
  // The mean needs a neighbourhood (below 3000 pixels per metre).
  block = std::max(block, 3);
  cv::Mat marks;
  // With the offset of 10 a row drops to 0 only when it lies about 10 or more below its local
  // mean; even stretches stay 255.
  cv::adaptiveThreshold(profile, marks, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, block, 10);
  const int rows = marks.rows;
  const int m = static_cast<int>(0.1 * rows);
  // Without a margin the walk starts at the second row: the first has no
  // predecessor.
  const int start = std::max(m, 1);
  // Changes into and out of a mark both count. With 200 rows, a margin of 20, 40 changes and 20000
  // pixels per metre, spacing is 160 / 40 * 0.05 = 0.2 mm.
  int prev = m, transitions = 0, longest = 0;
  for (int i = start; i <= rows - m - 1; ++i) {
    if (marks.at<uint8_t>(i, 0) != marks.at<uint8_t>(i - 1, 0)) {
      const int g = i - prev;
      if (g > longest) longest = g;
      prev = i;
      ++transitions;
    }
  }
  const int tail = rows - prev - m;
  if (!(longest > tail)) longest = tail;
  const double u = 1000.0 / resolution;
  spacing = transitions == 0 ? std::numeric_limits<double>::infinity()
                             : static_cast<double>(rows - 2 * m) / transitions * u;
  gap = longest * u;
}

int32_t lasInkDecide(const cv::Mat& area, int32_t resolution, TAuthenticityElement& element) {
  common::log::function_scope fs("LasInk");
  if (area.empty() || area.type() != CV_8UC3) return 2;
  std::vector<cv::Mat> channels;
  cv::split(area, channels);
  int without = 0;
  for (const cv::Mat& c : channels) {
    double spacing = 0, gap = 0;
    lineProfileMeasures(c, resolution, spacing, gap);
    if (std::fabs(spacing) < kEpsilon || !(spacing <= 0.3) || std::fabs(gap) < kEpsilon || gap > 3) ++without;
  }
  fs.log("Count channels without lines: {}", without);
  // There are three channels, so the element fails only if none shows lines; one with spacing up
  // to 0.3 mm and gap up to 3 mm is enough to pass.
  if (without > 2) {
    element.ElementResult = 0;
    element.ElementDiagnose = 230;
    fs.log("Lasink error!!!");
  } else {
    element.ElementResult = 1;
    element.ElementDiagnose = 1;
  }
  return 0;
}

int32_t lasInkImage(RclHolder& holder, cv::Mat& area, int32_t& resolution, cv::Rect* rectOut) {
  area.release();
  resolution = 0;
  cv::Mat image;
  // A White_Full container without pixels counts as no White_Full image: the
  // White_Front image is then used, rather than giving up on a page that has
  // a usable one.
  for (uint32_t light : {6u, 0x800000u}) {
    for (TResultContainer* c : holder.findByTypeAndLight(1, light)) {
      if (c->buffer == nullptr) continue;
      image = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c->buffer));
      break;
    }
    if (!image.empty()) break;
  }
  if (image.empty()) return 2;
  // The resolution comes from the first page image with a size, whatever its light, so it need not
  // be the image chosen above.
  for (TResultContainer* c : holder.findByType(1)) {
    if (c->buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw->bmi == nullptr || raw->bmi->bmiHeader.biWidth == 0 || raw->bmi->bmiHeader.biHeight == 0) continue;
    resolution = raw->bmi->bmiHeader.biXPelsPerMeter;
    break;
  }
  if (resolution < kLasInkMinResolution) return 2;
  Json::Value description;
  rclhelp::getDocumentJsonOrParse(holder, nullptr, description);
  if (description.isNull() || !description.isObject()) return 2;
  const Json::Value& rects = std::as_const(description)["document"]["graphicRects"];
  if (!rects.isArray() || rects.empty()) return 2;
  const Json::Value* entry = nullptr;
  for (const Json::Value& r : rects)
    if (r.isObject() && r["fieldType"].isInt() && r["fieldType"].asInt() == 201 && r.isMember("relRect") &&
        r.isMember("number")) {
      entry = &r;
      break;
    }
  if (entry == nullptr) return 2;
  // Only the first matching entry counts: if it lacks a true checkLasInk, later ones are not
  // looked at.
  if (!(*entry)["checkLasInk"].isBool() || !(*entry)["checkLasInk"].asBool()) return 2;
  float f[4] = {0, 0, 0, 0};
  ParseRelRect((*entry)["relRect"], f);
  const float p = static_cast<float>(resolution);
  // relRect is taken in metres, ordered left, bottom, right, top: at 12000 pixels per metre a left
  // of 0.01 and a top of 0.02 land near x 120, y 240.
  int x = truncated(p * f[0]), y = truncated(p * f[3]);
  int w = truncated((f[2] - f[0]) * p), h = truncated((f[1] - f[3]) * p);
  const int layer = (*entry)["layer"].isInt() ? (*entry)["layer"].asInt() : 0;
  rclhelp::applyBindOffsetToRect(&holder.list(), x, y, w, h, layer, kBindThreshold);
  cv::Rect rect(x, y, w, h);
  if (w != 0 && h != 0 && image.cols != 0 && image.rows != 0)
    rect &= cv::Rect(0, 0, image.cols, image.rows);
  else
    rect = cv::Rect();
  if (rectOut != nullptr) *rectOut = rect;
  // Trims a tenth at each side and a quarter at top and bottom: 400 by 200 leaves 320 by 100. An
  // empty rectangle ends below with 2.
  const int dx = static_cast<int>(0.1 * rect.width), dy = static_cast<int>(0.25 * rect.height);
  const cv::Rect inner(rect.x + dx, rect.y + dy, rect.width - 2 * dx, rect.height - 2 * dy);
  if (inner.width <= 0 || inner.height <= 0) return 2;
  area = image(inner & cv::Rect(0, 0, image.cols, image.rows)).clone();
  return area.empty() ? 2 : 0;
}

int32_t lasInkCheck(RclHolder& holder, TAuthenticityElement& element) {
  common::log::function_scope fs("LasInk");
  resetElement(element);
  // A missing device type is tolerated when an image-quality result is present; without either the
  // answer is 4.
  if (!rclhelp::hasValidDeviceType(holder)) {
    fs.log("device type not found");
    if (!holder.hasType(30)) {
      fs.log("ImageQuality result not found. Exit without check");
      return 4;
    }
    fs.log("ImageQuality result found");
  }
  if (!rclhelp::isImageFocusPassed(holder)) {
    fs.log("Document isn't in focus. Exit.");
    return 2;
  }
  cv::Mat area;
  int32_t resolution = 0;
  if (lasInkImage(holder, area, resolution) != 0) return 2;
  return lasInkDecide(area, resolution, element);
}
