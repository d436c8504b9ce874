#include "procmgr/imagemanipulation/IntegralImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <json/value.h>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "common/text/StringUtils.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Morphology.h"
#include "dochelpers/imageops/Thresholds.h"
#include "procmgr/container_helpers.h"
#include "procmgr/imagemanipulation/Registration.h"
#include "results/image/mat_raw_image.h"

namespace imagemanipulation {

void makeGlareMask(const cv::Mat& picture, cv::Mat& mask) {
  ConvertToGrayChannel(picture, mask, 1);
  cv::Scalar mean, deviation;
  cv::meanStdDev(picture, mean, deviation);
  const int level = std::min(235, static_cast<int>(3 * deviation[0] + mean[0]));
  ThresholdInPlace(mask, level, 255, cv::THRESH_BINARY);
  cv::Mat dilated;
  DilateShape(mask, dilated, 1, cv::Size(7, 7));
  mask = dilated;
}

std::vector<cv::Rect> getTextRects(common::container::RclHolder& holder) {
  std::vector<cv::Rect> rects;
  Json::Value description;
  rclhelp::getDocumentJsonOrParse(holder, nullptr, description);
  if (!description.isObject() || !std::as_const(description)["document"].isObject()) return rects;
  const Json::Value& list = std::as_const(description)["document"]["textRects"];
  if (!list.isArray() || list.empty()) return rects;
  double r = 0;
  for (TResultContainer* c : holder.findByType(1)) {
    if (!c->buffer) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (matFromRawImage(*raw).empty()) continue;
    r = raw->bmi ? raw->bmi->bmiHeader.biXPelsPerMeter : 0;
    break;
  }
  if (r == 0) r = 1;
  auto pixel = [r](int32_t v) { return static_cast<int>(static_cast<double>(v) / 1e9 * r); };
  for (const Json::Value& item : list) {
    int32_t q[4] = {0, 0, 0, 0};
    if (item.isObject() && item["relRect"].isString()) StringUtils::ParseIntQuad(item["relRect"].asString(), q);
    const int x = pixel(q[0]);
    const int y = pixel(std::min(q[1], q[3]));
    rects.emplace_back(x, y, std::abs(pixel(q[2]) - x), std::abs(pixel(std::max(q[1], q[3])) - y));
  }
  return rects;
}

void filterMaskByRects(const std::vector<cv::Rect>& rects, cv::Mat& mask) {
  if (rects.empty()) return;
  cv::Mat keep = cv::Mat::zeros(mask.size(), mask.type());
  const cv::Rect bounds(0, 0, mask.cols, mask.rows);
  for (const cv::Rect& r : rects) {
    if (r.width == 0 || r.height == 0) continue;
    const cv::Rect inside = r & bounds;
    if (inside.area() > 0) keep(inside).setTo(255);
  }
  if (!mask.empty()) cv::bitwise_and(mask, keep, mask);
}

void uniteImages(const cv::Mat& source, const cv::Mat& sourceMask, cv::Mat& target, cv::Mat& targetMask,
                 const cv::Mat& glare) {
  // Pixels are copied as three bytes: pictures of another kind or size would
  // be read and written beyond their rows.
  CV_Assert(source.type() == CV_8UC3 && target.type() == CV_8UC3 && source.size() == target.size());
  CV_Assert(sourceMask.type() == CV_8UC1 && targetMask.type() == CV_8UC1 && glare.type() == CV_8UC1);
  CV_Assert(sourceMask.size() == target.size() && targetMask.size() == target.size() && glare.size() == target.size());
  for (int i = 0; i < target.rows; ++i) {
    const uint8_t* g = glare.ptr<uint8_t>(i);
    const uint8_t* sm = sourceMask.ptr<uint8_t>(i);
    const cv::Vec3b* s = source.ptr<cv::Vec3b>(i);
    cv::Vec3b* t = target.ptr<cv::Vec3b>(i);
    uint8_t* tm = targetMask.ptr<uint8_t>(i);
    for (int j = 0; j < target.cols; ++j) {
      if (g[j] == 0 || sm[j] != 0) continue;
      if (s[j][0] == 0 && s[j][1] == 0 && s[j][2] == 0) continue;
      t[j] = s[j];
      tm[j] = 0;
    }
  }
}

}  // namespace imagemanipulation

int updateIntegralImage(common::container::RclHolder& frame, IntegralImageState& state) {
  TAVRIN_FUNCTION_SCOPE_NAMED("IntegralImage");
  using namespace imagemanipulation;
  cv::Mat f;
  for (TResultContainer* c : frame.findByType(1)) {
    if (c->light != 6) continue;
    if (c->buffer) f = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c->buffer));
    break;
  }
  if (f.empty()) return -1;
  // The kept picture has three channels, whatever the frames are: a grey or
  // four-channel frame is taken as a colour copy (its own pixels are then
  // not written), so that every frame is filled from and into the same kind
  // of picture.
  if (f.channels() == 1) {
    cv::Mat colour;
    cv::cvtColor(f, colour, cv::COLOR_GRAY2BGR);
    f = colour;
  } else if (f.channels() == 4) {
    cv::Mat colour;
    cv::cvtColor(f, colour, cv::COLOR_BGRA2BGR);
    f = colour;
  }
  const std::vector<cv::Rect> rects = getTextRects(frame);
  if (state.image.empty()) {
    state.image = f.clone();
    makeGlareMask(f, state.mask);
    state.sourceMask = state.mask.clone();
    state.glareArea = cv::countNonZero(state.mask);
    fs_.log("First result loaded. Glares area in pixels: {}", state.glareArea);
    return 0;
  }
  if (state.glareArea < 100) {
    fs_.log("Result image is good. Exit");
    return 0;
  }
  if (!rects.empty()) {
    filterMaskByRects(rects, state.mask);
    fs_.log("Result mask filtered by text fields.");
  }
  state.glareArea = cv::countNonZero(state.mask);
  cv::Mat m;
  makeGlareMask(f, m);
  cv::resize(m, m, state.mask.size(), 0, 0, cv::INTER_LINEAR);
  cv::Mat both;
  cv::bitwise_and(m, state.mask, both);
  if (cv::countNonZero(both) > 0.8 * state.glareArea) {
    fs_.log("Current image mask loaded. Difference too low. Exit.");
    return 0;
  }
  cv::Point shift(0, 0);
  const cv::Mat t = getTransformMatrix(f, state.image, shift, false, 50);
  cv::Mat registered;
  if (t.empty()) {
    cv::resize(f, registered, state.image.size(), 0, 0, cv::INTER_LINEAR);
    fs_.log("Transformation matrix not found. Only resize.");
  } else {
    cv::warpPerspective(f, registered, t, state.image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    fs_.log("Image transformation finished");
  }
  if (registered.size() == f.size() && registered.type() == f.type()) {
    registered.copyTo(f);  // the frame's own pixels, as the pipeline expects
    registered = f;
  }
  cv::Mat mask;
  makeGlareMask(registered, mask);
  const int o = cv::countNonZero(mask);
  if (o < 100) {
    state.image = registered.clone();
    state.mask = mask;
    state.glareArea = o;
    fs_.log("Current image is great. Get it as result.");
    return 0;
  }
  if (o > state.glareArea) {
    fs_.log("Run unite images.");
    uniteImages(registered, mask, state.image, state.mask, state.sourceMask);
  } else {
    fs_.log("Current image better than result. Use it as result, unite with previous.");
    state.glareArea = o;
    state.sourceMask = mask.clone();
    cv::Mat target = registered.clone();
    uniteImages(state.image, state.mask, target, mask, mask.clone());
    state.image = target;
    state.mask = mask;
  }
  fs_.log("Unite images finished");
  state.glareArea = cv::countNonZero(state.mask);
  fs_.log("Final glares area in pixels: {}", state.glareArea);
  return 0;
}
