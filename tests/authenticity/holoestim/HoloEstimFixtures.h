// Pages for the hologram estimation module: a flat card (top-down rows) with
// a hologram area painted per frame, the description naming its areas, the
// document's corners as a camera at a known tilt and azimuth sees them, and
// the module driven frame by frame with a frame store and element JSON lent.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/holo/HoloFixtures.h"
#include "authenticity/holoestim/HoloEstimation.h"
#include "procmgr/json_utils.h"
#include "results/records/authenticity_records.h"
#include "results/records/bind_records.h"
#include "results/records/document_position_records.h"

namespace holoestimtest {

using choloestimation::CHoloEstimation;
using choloestimation::FrameStore;
using holotest::Frame;

inline constexpr int32_t kPpm = 5000;  // 5 pixels per millimetre: no rescaling of the crops
inline constexpr uint32_t kWhite = 6;

// BGR of an HLS colour (8-bit hue 0..179).
inline cv::Vec3b hls(int h, int l, int s) {
  cv::Mat one(1, 1, CV_8UC3, cv::Scalar(h, l, s));
  cv::Mat bgr;
  cv::cvtColor(one, bgr, cv::COLOR_HLS2BGR);
  return bgr.at<cv::Vec3b>(0, 0);
}

// The description's "relRect" text of a top-down pixel rectangle of a page
// with `rows` rows at `ppm` pixels per metre: left, upper, right and lower
// edges, the vertical ones counted from the bottom of the page.
inline std::string relRect(const cv::Rect& r, int rows, int ppm = kPpm) {
  const int64_t unit = 1000000000LL / ppm;
  const int64_t a = r.x * unit, c = (r.x + r.width) * unit;
  const int64_t d = (rows - r.y - r.height) * unit, b = (rows - r.y) * unit;
  return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d);
}

// A description with the given graphic fields: {fieldType, number, relRect}.
struct Field {
  int type;
  int number;
  std::string rect;
};
inline Json::Value describe(const std::vector<Field>& fields) {
  Json::Value d;
  Json::Value& rects = d["document"]["graphicRects"];
  rects = Json::Value(Json::arrayValue);
  for (const Field& f : fields) {
    Json::Value e;
    e["fieldType"] = f.type;
    e["number"] = f.number;
    e["relRect"] = f.rect;
    rects.append(e);
  }
  return d;
}

// The image points (LeftBottom, RightBottom, RightTop, LeftTop) of a
// document of `doc` pixels as a camera at `distance` with the given tilt and
// azimuth (degrees) around the document centre sees it, in the camera model
// of the module for an image of `image` pixels.
inline std::vector<cv::Point2d> viewCorners(double tiltDeg, double azimuthDeg, cv::Size doc, cv::Size image,
                                            double distance = 1500.0) {
  const double ex = (image.width - doc.width) * 0.5, ey = (image.height - doc.height) * 0.5;
  const double W = doc.width, H = doc.height;
  const std::vector<cv::Point3d> model = {{ex, ey, 0}, {W + ex, ey, 0}, {W + ex, H + ey, 0}, {ex, H + ey, 0}};
  const cv::Vec3d centre(ex + W / 2, ey + H / 2, 0);
  const double t = tiltDeg * CV_PI / 180.0, a = azimuthDeg * CV_PI / 180.0;
  const cv::Vec3d camera = centre + distance * cv::Vec3d(-std::sin(t) * std::sin(a), -std::sin(t) * std::cos(a),
                                                         -std::cos(t));
  const cv::Vec3d z = cv::normalize(centre - camera);
  cv::Vec3d x = cv::Vec3d(0, 1, 0).cross(z);
  x = cv::normalize(x);
  const cv::Vec3d y = z.cross(x);
  const cv::Matx33d R(x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]);
  const cv::Vec3d tvec = -(R * camera);
  cv::Mat rvec;
  cv::Rodrigues(cv::Mat(R), rvec);
  const cv::Matx33d k(image.width, 0, image.width / 2, 0, image.width, image.height / 2, 0, 0, 1);
  std::vector<cv::Point2d> projected;
  cv::projectPoints(model, rvec, cv::Mat(tvec), k, cv::noArray(), projected);
  return projected;
}

// One page's containers beyond the image: the document position and the
// binding result.
class Page : public Frame {
 public:
  void addPositionOf(cv::Size doc, const std::vector<cv::Point2d>& p) {
    position_ = TDocumentPosition{};
    position_.Width = doc.width;
    position_.Height = doc.height;
    auto pt = [](const cv::Point2d& q) {
      return POINT{static_cast<LONG>(std::lround(q.x)), static_cast<LONG>(std::lround(q.y))};
    };
    position_.LeftBottom = pt(p[0]);
    position_.RightBottom = pt(p[1]);
    position_.RightTop = pt(p[2]);
    position_.LeftTop = pt(p[3]);
    push(85, reinterpret_cast<uint8_t*>(&position_), sizeof(TDocumentPosition));
  }
  void addBind(int dx, int dy, float probability, uint32_t length = sizeof(TBindResult)) {
    bindPosition_ = TBindPosition{dx, dy, probability, TRect{}};
    bindLayer_ = TBindLayer{dx, dy, 0, 0, 1, &bindPosition_};
    bind_ = TBindResult{1, &bindLayer_};
    push(70, reinterpret_cast<uint8_t*>(&bind_), length);
  }

 private:
  TDocumentPosition position_{};
  TBindPosition bindPosition_{};
  TBindLayer bindLayer_{};
  TBindResult bind_{};
};

// A type-64 container carrying an address, as the library's modules lend
// objects to one another.
struct Lent {
  TResultContainer record{};
  TResultContainerList list{1, &record};
  explicit Lent(void* object, uint32_t type = 64, uint32_t length = 8) {
    record.result_type = type;
    record.buf_length = length;
    record.buffer = reinterpret_cast<uint8_t*>(object);
  }
};

// The module with a frame store and element JSON lent, fed page by page.
class EstimationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  }
  void lend() {
    Lent store(&frames);
    ASSERT_EQ(module.process(2669, &store.list, nullptr, nullptr, nullptr), 0);
    Lent entry(&element);
    ASSERT_EQ(module.process(2670, &entry.list, nullptr, nullptr, nullptr), 0);
  }
  // One frame; the answer, with `output` set to what the module handed out.
  int feed(Page& page, const char* request = nullptr) {
    output = nullptr;
    return module.process(2657, page.list(), request, &output, nullptr);
  }
  // The first check of a published list (null when there is none).
  static const TAuthenticityCheckResult* checkOf(const TResultContainerList* list) {
    if (list == nullptr) return nullptr;
    for (uint32_t i = 0; i < list->Count; ++i) {
      const TResultContainer& c = list->List[i];
      if (c.result_type != 20 || c.buffer == nullptr) continue;
      const auto* checks = reinterpret_cast<const TAuthenticityCheckList*>(c.buffer);
      if (checks->Count > 0) return checks->List[0];
    }
    return nullptr;
  }
  static const TAuthenticityImageElement& elementOf(const TAuthenticityCheckResult* check, int i) {
    return *static_cast<const TAuthenticityImageElement*>(check->List[i]);
  }

  CHoloEstimation module;
  FrameStore frames;
  nlohmann::json element = nlohmann::json::object();
  TResultContainerList* output = nullptr;
};

// A card of `size` pixels (top-down) with a quiet texture, the hologram area
// at `area` in the neutral colour.
inline cv::Mat card(cv::Size size, const cv::Rect& area, const cv::Vec3b& neutral) {
  cv::Mat c(size, CV_8UC3);
  for (int y = 0; y < c.rows; ++y)
    for (int x = 0; x < c.cols; ++x) c.at<cv::Vec3b>(y, x) = cv::Vec3b(150 + (x + y) % 20, 160, 170 - y % 15);
  c(area).setTo(cv::Scalar(neutral[0], neutral[1], neutral[2]));
  return c;
}

}  // namespace holoestimtest
