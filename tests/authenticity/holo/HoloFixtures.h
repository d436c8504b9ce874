// Frames for the hologram and liveness module: a synthetic card drawn with a
// seeded generator, warped under known poses by a pinhole camera, and the
// page containers a frame carries (images, chosen document, description,
// position, portrait field, faces).
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <json/value.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "modularity/ModuleOrchestrator.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/graphic_records.h"

namespace holotest {

inline constexpr uint32_t kWhite = 6;
inline constexpr uint32_t kWhiteHolo = 0x4000006;
inline constexpr int32_t kPpm = 10000;  // 10 pixels per millimetre

// A portrait-like patch: an ellipse face with features and seeded texture.
inline cv::Mat makeFace(uint32_t seed, cv::Size size = cv::Size(120, 150)) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> u(0, 255);
  cv::Mat face(size, CV_8UC3, cv::Scalar(200, 210, 220));
  const cv::Point c(size.width / 2, size.height / 2);
  cv::ellipse(face, c, cv::Size(size.width / 3, size.height * 2 / 5), 0, 0, 360,
              cv::Scalar(u(rng) % 80 + 90, u(rng) % 80 + 110, u(rng) % 80 + 150), cv::FILLED);
  for (int i = 0; i < 40; ++i) {
    cv::Point p(u(rng) % size.width, u(rng) % size.height);
    cv::circle(face, p, 2 + u(rng) % 6, cv::Scalar(u(rng), u(rng), u(rng)), cv::FILLED);
  }
  cv::circle(face, c + cv::Point(-size.width / 8, -size.height / 10), 6, cv::Scalar(30, 30, 30), cv::FILLED);
  cv::circle(face, c + cv::Point(size.width / 8, -size.height / 10), 6, cv::Scalar(30, 30, 30), cv::FILLED);
  cv::ellipse(face, c + cv::Point(0, size.height / 6), cv::Size(size.width / 8, size.height / 20), 0, 0, 180,
              cv::Scalar(40, 40, 140), 3);
  return face;
}

// An 856 x 540 card (85.6 x 54 mm at 10 px/mm) with a portrait at (40, 120).
inline cv::Mat makeCard(uint32_t faceSeed) {
  cv::Mat card(540, 856, CV_8UC3);
  for (int y = 0; y < card.rows; ++y)
    card.row(y).setTo(cv::Scalar(180 + y % 50, 200 - y % 40, 160 + (y / 10) % 60));
  cv::putText(card, "UTOPIA", cv::Point(300, 80), cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(60, 40, 20), 4);
  for (int i = 0; i < 6; ++i)
    cv::rectangle(card, cv::Rect(300, 150 + i * 50, 400 - i * 30, 20), cv::Scalar(50, 50, 50), cv::FILLED);
  makeFace(faceSeed).copyTo(card(cv::Rect(40, 120, 120, 150)));
  return card;
}

// Document corners of a frame, top-down picture coordinates.
struct Corners {
  cv::Point2f lt, rt, rb, lb;
};

// The card turned by rx degrees about its horizontal axis and ry about its
// vertical axis in front of a pinhole camera, warped into a frame.
inline cv::Mat renderFrame(const cv::Mat& card, double rxDeg, double ryDeg, cv::Size frameSize, Corners& corners) {
  const double f = frameSize.width * 0.85;
  const cv::Matx33d k(f, 0, frameSize.width / 2.0, 0, f, frameSize.height / 2.0, 0, 0, 1);
  const double w = 85.6;
  const double h = 54.0;
  std::vector<cv::Point3d> object = {{-w / 2, -h / 2, 0}, {w / 2, -h / 2, 0}, {w / 2, h / 2, 0}, {-w / 2, h / 2, 0}};
  const double rx = rxDeg * CV_PI / 180.0;
  const double ry = ryDeg * CV_PI / 180.0;
  const cv::Matx33d rotX(1, 0, 0, 0, std::cos(rx), -std::sin(rx), 0, std::sin(rx), std::cos(rx));
  const cv::Matx33d rotY(std::cos(ry), 0, std::sin(ry), 0, 1, 0, -std::sin(ry), 0, std::cos(ry));
  cv::Mat rvec;
  cv::Rodrigues(cv::Mat(rotY * rotX), rvec);
  const cv::Vec3d tvec(0, 0, 100.0);
  std::vector<cv::Point2d> image;
  cv::projectPoints(object, rvec, tvec, k, cv::noArray(), image);
  corners = Corners{cv::Point2f(image[0]), cv::Point2f(image[1]), cv::Point2f(image[2]), cv::Point2f(image[3])};
  const std::vector<cv::Point2f> src = {{0, 0}, {float(card.cols), 0}, {float(card.cols), float(card.rows)},
                                        {0, float(card.rows)}};
  const std::vector<cv::Point2f> dst = {corners.lt, corners.rt, corners.rb, corners.lb};
  cv::Mat frame(frameSize, CV_8UC3, cv::Scalar(40, 40, 40));
  cv::warpPerspective(card, frame, cv::getPerspectiveTransform(src, dst), frameSize, cv::INTER_LINEAR,
                      cv::BORDER_TRANSPARENT);
  return frame;
}

// The tilt the module tracks, computed independently in double precision.
inline double trackedTilt(const Corners& c) {
  auto angle = [](cv::Point2f at, cv::Point2f a, cv::Point2f b) {
    const cv::Point2d u(a.x - at.x, a.y - at.y);
    const cv::Point2d v(b.x - at.x, b.y - at.y);
    return std::acos((u.x * v.x + u.y * v.y) / (std::hypot(u.x, u.y) * std::hypot(v.x, v.y))) * 180.0 / CV_PI;
  };
  return (angle(c.lt, c.lb, c.rt) + angle(c.rt, c.lt, c.rb)) * 0.5 - 90.0;
}

// One frame's containers; everything the list points at lives here.
class Frame {
 public:
  Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame() {
    for (TRawImageContainer* r : raws_) {
      FreeRawImageBlocks(*r);
      delete r;
    }
  }

  // The image is top-down; the container keeps rows bottom-up.
  void addImage(const cv::Mat& topDown, uint32_t light, int32_t ppm = kPpm, uint32_t page = 0,
                uint32_t type = 1) {
    cv::Mat stored;
    cv::flip(topDown, stored, 0);
    auto* raw = new TRawImageContainer(rawImageFromMat(stored, ppm, ppm));
    raws_.push_back(raw);
    TResultContainer c{};
    c.result_type = type;
    c.light = light;
    c.buf_length = sizeof(TRawImageContainer);
    c.buffer = reinterpret_cast<uint8_t*>(raw);
    c.page_idx = page;
    list_.push_back(c);
  }
  void addCandidate(int32_t id) {
    candidate_ = std::make_unique<TOneCandidate>();
    candidate_->ID = id;
    push(9, reinterpret_cast<uint8_t*>(candidate_.get()), sizeof(TOneCandidate));
  }
  void addDescription(const Json::Value& description, uint32_t page = 0) {
    description_ = description;
    push(63, reinterpret_cast<uint8_t*>(&description_), 8, page);
  }
  void addPosition(const Corners& c) {
    position_ = TDocumentPosition{};
    position_.LeftTop = POINT{static_cast<LONG>(std::lround(c.lt.x)), static_cast<LONG>(std::lround(c.lt.y))};
    position_.RightTop = POINT{static_cast<LONG>(std::lround(c.rt.x)), static_cast<LONG>(std::lround(c.rt.y))};
    position_.RightBottom = POINT{static_cast<LONG>(std::lround(c.rb.x)), static_cast<LONG>(std::lround(c.rb.y))};
    position_.LeftBottom = POINT{static_cast<LONG>(std::lround(c.lb.x)), static_cast<LONG>(std::lround(c.lb.y))};
    push(85, reinterpret_cast<uint8_t*>(&position_), sizeof(TDocumentPosition));
  }
  // The portrait field (left, top, right, bottom, top-down page pixels).
  void addPortraitField(const TRect& area) {
    field_ = TDocGraphicField{};
    field_.FieldType = 201;
    field_.FieldRect = area;
    graphics_.nFields = 1;
    graphics_.pArrayFields = &field_;
    push(6, reinterpret_cast<uint8_t*>(&graphics_), sizeof(TDocGraphicsInfo));
  }
  // A face rectangle in the coordinates of the module's image matrix.
  void addFace(const TRect& rect) {
    face_ = TFaceDetectionItem{};
    face_.FaceRect = rect;
    faces_.Count = 1;
    faces_.Res = &face_;
    push(97, reinterpret_cast<uint8_t*>(&faces_), sizeof(TFaceDetectionResult));
  }
  void push(uint32_t type, uint8_t* buffer, uint32_t length, uint32_t page = 0) {
    TResultContainer c{};
    c.result_type = type;
    c.buf_length = length;
    c.buffer = buffer;
    c.page_idx = page;
    list_.push_back(c);
  }
  TResultContainerList* list() {
    header_.Count = static_cast<uint32_t>(list_.size());
    header_.List = list_.data();
    return &header_;
  }

 private:
  std::vector<TResultContainer> list_;
  TResultContainerList header_{};
  std::vector<TRawImageContainer*> raws_;
  std::unique_ptr<TOneCandidate> candidate_;
  Json::Value description_;
  TDocumentPosition position_{};
  TDocGraphicField field_{};
  TDocGraphicsInfo graphics_{};
  TFaceDetectionItem face_{};
  TFaceDetectionResult faces_{};
};

// A module standing in for others on a test orchestrator: it answers the
// listed commands with the given code, counts the calls and can hand out an
// output list.
class StandIn : public moduleprocessgl::IProcessFunction {
 public:
  explicit StandIn(std::vector<moduleprocessgl::eProcessGlCommands> commands)
      : IProcessFunction(std::move(commands)) {}
  int process(int command, const TResultContainerList* input, const char*, TResultContainerList** output,
              char**) override {
    ++calls[command];
    lastInputCount[command] = input ? input->Count : 0;
    if (answer) return answer(command, input, output);
    return 0;
  }
  std::map<int, int> calls;
  std::map<int, uint32_t> lastInputCount;
  std::function<int(int, const TResultContainerList*, TResultContainerList**)> answer;
};

inline std::vector<moduleprocessgl::eProcessGlCommands> commandList(std::initializer_list<int> codes) {
  std::vector<moduleprocessgl::eProcessGlCommands> out;
  for (int c : codes) out.push_back(static_cast<moduleprocessgl::eProcessGlCommands>(c));
  return out;
}

}  // namespace holotest
