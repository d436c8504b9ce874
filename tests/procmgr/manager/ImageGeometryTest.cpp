// The image-input geometry: frame crops (checked against OpenCV regions),
// the frame written for the turned crop, barcode shifts, face turns and the
// vertical mirror (checked against cv::flip).
#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>

#include "common/images/dib_mat.h"
#include "common/images/image_lists.h"
#include "common/images/raw_image_geometry.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/manager/ImageGeometry.h"

namespace {

using common::container::RclHolder;
using procmgr::CropOrigin;
using rclhelp::jsonFromStdString;
using rclhelp::jsonToCompactString;

// An owned raw image of seeded noise; its pixels as a matrix copy.
cv::Mat AddNoiseImage(RclHolder& holder, int width, int height, uint32_t light, uint32_t type = 1, int channels = 3) {
  TRawImageContainer* image = rclhelp::createRawImage(width, height, channels);
  cv::Mat view = common::images::WrapDib(image->bmi, image->bits);
  cv::RNG rng(static_cast<uint64_t>(width) * 7919 + height + light);
  rng.fill(view, cv::RNG::UNIFORM, 0, 256);
  cv::Mat copy = view.clone();
  common::images::AddOwnedRawImage(holder, *image, type, light, 0);
  delete image;
  return copy;
}

cv::Mat GeometryMatOf(TResultContainer* c) {
  auto* image = reinterpret_cast<TRawImageContainer*>(c->buffer);
  return common::images::WrapDib(image->bmi, image->bits);
}

Json::Value Frame(int left, int right, int top, int bottom, const char* rotation = nullptr) {
  Json::Value v(Json::objectValue);
  v["frameLeft"] = left;
  v["frameRight"] = right;
  v["frameTop"] = top;
  v["frameBottom"] = bottom;
  if (rotation != nullptr) v["rotation"] = std::atoi(rotation);
  return v;
}

TEST(CropImagesByFrame, FramesAreWidenedClippedAndRewrittenForTheTurn) {
  struct Case {
    const char* name;
    Json::Value param;
    bool cropped;
    std::array<int, 4> rect;   // left, top, right, bottom of the crop
    std::string frame;         // written "frame", empty when none
  };
  const std::vector<Case> cases = {
      {"no turn", Frame(100, 300, 100, 200), true, {93, 593, 307, 707},
       R"({"frameBottom":107,"frameLeft":7,"frameRight":207,"frameTop":7})"},
      {"turn 90", Frame(100, 300, 100, 200, "90"), true, {93, 593, 307, 707},
       R"({"frameBottom":207,"frameLeft":7,"frameRight":107,"frameTop":7})"},
      {"turn -90", Frame(100, 300, 100, 200, "-90"), true, {93, 593, 307, 707},
       R"({"frameBottom":207,"frameLeft":7,"frameRight":107,"frameTop":7})"},
      {"other turn", Frame(100, 300, 100, 200, "180"), true, {93, 593, 307, 707}, ""},
      {"frame on the left edge", Frame(0, 200, 100, 200), true, {0, 593, 207, 707},
       R"({"frameBottom":107,"frameLeft":0,"frameRight":200,"frameTop":7})"},
      {"bottom not below top", Frame(100, 300, 200, 200), false, {}, ""},
      {"missing member", [] { Json::Value v = Frame(1, 2, 3, 4); v.removeMember("frameTop"); return v; }(), false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RclHolder holder;
    const cv::Mat original = AddNoiseImage(holder, 1000, 800, 6);
    Json::Value param = c.param;
    CropOrigin origin{-1, -1};
    EXPECT_EQ(procmgr::cropImagesByFrame(param, holder, 0.07, origin), 0);
    const cv::Mat now = GeometryMatOf(holder.findByType(1)[0]);
    if (!c.cropped) {
      EXPECT_EQ(origin.x, -1);
      EXPECT_EQ(now.size(), original.size());
      EXPECT_FALSE(param.isMember("frame"));
      continue;
    }
    EXPECT_EQ(origin.x, c.rect[0]);
    EXPECT_EQ(origin.y, c.rect[1]);
    // OpenCV's region of the stored rows is the oracle.
    const cv::Mat expected = original(cv::Rect(c.rect[0], c.rect[1], c.rect[2] - c.rect[0], c.rect[3] - c.rect[1]));
    ASSERT_EQ(now.size(), expected.size());
    EXPECT_EQ(cv::norm(now, expected, cv::NORM_INF), 0.0);
    if (c.frame.empty()) EXPECT_FALSE(param.isMember("frame"));
    else EXPECT_EQ(jsonToCompactString(param["frame"]), c.frame);
  }
}

TEST(CropImagesByFrame, FullInfraredImagesKeepTheirSizeAndTheTorchMarginIsWider) {
  RclHolder holder;
  AddNoiseImage(holder, 1000, 800, 6);
  AddNoiseImage(holder, 1000, 800, 24);
  Json::Value param = Frame(100, 300, 100, 200);
  CropOrigin origin;
  procmgr::cropImagesByFrame(param, holder, 0.2, origin);
  EXPECT_EQ(origin.x, 80);  // margin 20
  EXPECT_EQ(GeometryMatOf(holder.findByTypeAndLight(1, 6)[0]).size(), cv::Size(240, 140));
  EXPECT_EQ(GeometryMatOf(holder.findByTypeAndLight(1, 24)[0]).size(), cv::Size(1000, 800));
}

TEST(ShiftBarcodeCoordinates, BoundsAndCornersMoveByTheOrigin) {
  Json::Value request = jsonFromStdString(
      R"({"barcodeData":[{"bounds":{"x":100,"y":50},"corners":[{"x":100,"y":50},{"x":120,"y":70}]},{"type":"x"}]})");
  procmgr::shiftBarcodeCoordinates(request, CropOrigin{93, 20});
  EXPECT_EQ(jsonToCompactString(request["barcodeData"][0]),
            R"({"bounds":{"x":7,"y":30},"corners":[{"x":7,"y":30},{"x":27,"y":50}]})");
  Json::Value none = jsonFromStdString(R"({"other":1})");
  procmgr::shiftBarcodeCoordinates(none, CropOrigin{1, 1});
  EXPECT_EQ(jsonToCompactString(none), R"({"other":1})");
}

TEST(TurnFaceMetadata, TurnsByCodeWithAngles) {
  struct Case {
    int turn, width, height;
    std::string expected;
  };
  const std::string face = R"([{"bounds":{"x":10,"y":20,"width":30,"height":40},"rollAngle":100}])";
  for (const Case& c : std::vector<Case>{
           {4, 1000, 800, R"([{"bounds":{"height":30,"width":40,"x":20,"y":960},"rollAngle":10}])"},
           {8, 1000, 800, R"([{"bounds":{"height":30,"width":40,"x":740,"y":10},"rollAngle":190}])"},
           {2, 1000, 800, R"([{"bounds":{"height":40,"width":30,"x":960,"y":740},"rollAngle":280}])"},
           {1, 1000, 800, R"([{"bounds":{"height":40,"width":30,"x":10,"y":20},"rollAngle":100}])"},
           {4, 0, 800, R"([{"bounds":{"height":30,"width":40,"x":10,"y":20},"rollAngle":10}])"},
       }) {
    SCOPED_TRACE(c.turn);
    Json::Value faces = jsonFromStdString(face);
    procmgr::turnFaceMetadata(faces, c.turn, c.width, c.height);
    EXPECT_EQ(jsonToCompactString(faces), c.expected);
  }
  // The remainder keeps the sign of a negative angle.
  Json::Value negative = jsonFromStdString(R"([{"bounds":{"x":0,"y":0,"width":1,"height":1},"rollAngle":-300}])");
  procmgr::turnFaceMetadata(negative, 8, 10, 10);
  EXPECT_EQ(negative[0]["rollAngle"].asInt(), -210);
  Json::Value notArray(Json::objectValue);
  procmgr::turnFaceMetadata(notArray, 4, 10, 10);
  EXPECT_TRUE(notArray.empty());
}

TEST(RawImageTurns, MirrorAndQuarterTurnsMatchOpenCv) {
  RclHolder holder;
  const cv::Mat original = AddNoiseImage(holder, 37, 21, 6);
  const cv::Mat uncropped = AddNoiseImage(holder, 37, 21, 6, 16);
  procmgr::MirrorRawImages(holder);
  cv::Mat flipped;
  cv::flip(original, flipped, 0);
  EXPECT_EQ(cv::norm(GeometryMatOf(holder.findByType(1)[0]), flipped, cv::NORM_INF), 0.0);
  cv::flip(uncropped, flipped, 0);
  EXPECT_EQ(cv::norm(GeometryMatOf(holder.findByType(16)[0]), flipped, cv::NORM_INF), 0.0);
  // The rotation codes the image input uses, with OpenCV's turns of the
  // stored rows as the oracle.
  struct Turn {
    int degrees, code;
    int cvCode;
  };
  for (const Turn& t : std::vector<Turn>{{90, 1, cv::ROTATE_90_COUNTERCLOCKWISE},
                                         {-90, 1, cv::ROTATE_90_COUNTERCLOCKWISE},
                                         {180, 2, cv::ROTATE_180},
                                         {270, 3, cv::ROTATE_90_CLOCKWISE}}) {
    SCOPED_TRACE(t.degrees);
    Json::Value param(Json::objectValue);
    param["rotation"] = t.degrees;
    EXPECT_EQ(procmgr::rotationCode(param), t.code);
    RclHolder one;
    // Widths whose turned rows fit the buffer (the in-place turn keeps the
    // buffer's size).
    const cv::Mat before = AddNoiseImage(one, 40, 20, 6);
    ASSERT_TRUE(common::images::RotateRawImage(reinterpret_cast<TRawImageContainer*>(one.findByType(1)[0]->buffer),
                                               t.code));
    cv::Mat expected;
    cv::rotate(before, expected, t.cvCode);
    const cv::Mat after = GeometryMatOf(one.findByType(1)[0]);
    ASSERT_EQ(after.size(), expected.size());
    EXPECT_EQ(cv::norm(after, expected, cv::NORM_INF), 0.0);
  }
  EXPECT_EQ(procmgr::rotationCode(Json::Value()), 0);
}

}  // namespace
