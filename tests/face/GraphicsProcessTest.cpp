// The graphics module: fields of the description's "graphicRects", the
// default portrait from the detected face, from photo margins or from the
// standard zone, and the face choice helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>

#include "face/GraphicsProcess.h"
#include "FaceTestFiles.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/bind_records.h"
#include "results/records/graphic_records.h"
#include "results/records/photo_position_records.h"
#include "results/records/visual_field_records.h"
#include "procmgr/helpers/format_helpers.h"

namespace {

using graphics_lib::GraphicsProcess;

constexpr int32_t kPpm = 11811;  // 300 dpi

class Graphics : public ::testing::Test {
 protected:
  void SetUp() override { SetFilePathFunction(&face_test::answerChosen); }
  void TearDown() override {
    SetFilePathFunction(nullptr);
    for (auto& r : raws_) FreeRawImageBlocks(r);
  }
  void addImage(const cv::Mat& image, uint32_t light = 6, int32_t ppm = kPpm) {
    raws_.push_back(rawImageFromMat(image, ppm, ppm));
    TResultContainer c{};
    c.result_type = 1;
    c.light = light;
    c.buf_length = sizeof(TRawImageContainer);
    c.buffer = reinterpret_cast<uint8_t*>(&raws_.back());
    records_.push_back(c);
  }
  void addDescription(const std::string& json) {
    texts_.push_back(json);
    TResultContainer c{};
    c.result_type = 68;
    c.buf_length = static_cast<uint32_t>(texts_.back().size());
    c.buffer = reinterpret_cast<uint8_t*>(texts_.back().data());
    records_.push_back(c);
  }
  void addFaces(std::vector<TFaceDetectionItem> items) {
    items_.push_back(std::move(items));
    faces_.push_back({static_cast<int32_t>(items_.back().size()), items_.back().data(), 0, 0, 0});
    TResultContainer c{};
    c.result_type = 97;
    c.buf_length = sizeof(TFaceDetectionResult);
    c.buffer = reinterpret_cast<uint8_t*>(&faces_.back());
    records_.push_back(c);
  }
  // The graphics fields answered for the containers added so far.
  std::vector<const TDocGraphicField*> run(const char* json = nullptr) {
    list_ = {static_cast<uint32_t>(records_.size()), records_.data()};
    TResultContainerList* out = nullptr;
    EXPECT_EQ(module_.process(13401, &list_, json, &out, nullptr), 0);
    std::vector<const TDocGraphicField*> fields;
    if (out == nullptr) return fields;
    for (uint32_t i = 0; i < out->Count; ++i) {
      EXPECT_EQ(out->List[i].result_type, 6u);
      const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(out->List[i].buffer);
      for (uint32_t k = 0; k < info->nFields; ++k) fields.push_back(&info->pArrayFields[k]);
    }
    return fields;
  }
  static cv::Size sizeOf(const TDocGraphicField* f) {
    return {f->image.bmi->bmiHeader.biWidth, std::abs(f->image.bmi->bmiHeader.biHeight)};
  }

  GraphicsProcess module_;
  std::deque<TRawImageContainer> raws_;
  std::deque<std::string> texts_;
  std::deque<std::vector<TFaceDetectionItem>> items_;
  std::deque<TFaceDetectionResult> faces_;
  std::vector<TResultContainer> records_;
  TResultContainerList list_{};
};

// "relRect" values are 1e-9 of a metre times the pixels per metre: at 11811
// pixels per metre, 84666 units are one pixel.
std::string units(int pixels) { return std::to_string(static_cast<int64_t>(pixels) * 1000000000LL / kPpm + 1); }

TEST_F(Graphics, FieldsFromTheDescription) {
  addImage(cv::Mat(600, 900, CV_8UC3, cv::Scalar(50, 90, 130)));
  const std::string rect = "\"" + units(100) + "," + units(50) + "," + units(300) + "," + units(250) + "\"";
  addDescription(R"({"document": {"number": 1, "graphicRects": [
      {"relRect": )" + rect + R"(, "fieldType": 201},
      {"relRect": )" + rect + R"(, "fieldType": 204, "orientation": -90},
      {"relRect": )" + rect + R"(, "fieldType": 201, "orientation": 45},
      {"relRect": )" + rect + R"(, "fieldType": 209},
      {"relRect": "", "fieldType": 201},
      {"relRect": )" + rect + R"(, "fieldType": 9999}]}})");
  auto fields = run();
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0]->FieldType, 201);
  EXPECT_STREQ(fields[0]->FieldName, "gf_Portrait");
  EXPECT_EQ(sizeOf(fields[0]), cv::Size(200, 200));
  EXPECT_EQ(fields[0]->FieldRect.left, 100);
  EXPECT_EQ(fields[0]->FieldRect.top, 600 - 250);
  EXPECT_EQ(fields[0]->FieldRect.bottom, 600 - 50);
  EXPECT_EQ(fields[1]->FieldType, 204);  // turned like 270
  EXPECT_EQ(fields[2]->FieldType, 201);  // 45: no turn
  // Fields of unnamed types come with "ocrFieldsAsGraphic".
  fields = run(R"({"processParam": {"ocrFieldsAsGraphic": true}})");
  EXPECT_EQ(fields.size(), 4u);
}

TEST_F(Graphics, BindingOffsetOfTheFieldsLayer) {
  addImage(cv::Mat(600, 900, CV_8UC3, cv::Scalar(50, 90, 130)));
  const std::string rect = "\"" + units(100) + "," + units(50) + "," + units(300) + "," + units(250) + "\"";
  addDescription(R"({"document": {"number": 1, "graphicRects": [
      {"relRect": )" + rect + R"(, "fieldType": 201, "layer": 0},
      {"relRect": )" + rect + R"(, "fieldType": 201, "layer": 1}]}})");
  TBindLayer layer{};
  layer.shiftX = 10;
  layer.shiftY = 5;
  TBindLayer* layers = results::NewArray<TBindLayer>(1);
  layers[0] = layer;
  TBindResult bind{1, layers};
  TResultContainer c{};
  c.result_type = 70;
  c.buf_length = sizeof(TBindResult);
  c.buffer = reinterpret_cast<uint8_t*>(&bind);
  records_.push_back(c);
  auto fields = run();
  ASSERT_EQ(fields.size(), 2u);
  // Layer 0: x moved by +10, y by -5; layer 1 (the layer count): unmoved.
  EXPECT_EQ(fields[0]->FieldRect.left, 110);
  EXPECT_EQ(fields[0]->FieldRect.top, 600 - 245);
  EXPECT_EQ(fields[1]->FieldRect.left, 100);
  EXPECT_EQ(fields[1]->FieldRect.top, 600 - 250);
  results::DeleteArray(layers);
}

TEST_F(Graphics, DescriptionWithoutGraphicRectsGivesNothing) {
  addImage(cv::Mat(600, 900, CV_8UC3, cv::Scalar(50, 90, 130)));
  addDescription(R"({"document": {"number": 1}})");
  EXPECT_TRUE(run().empty());
}

TEST_F(Graphics, DefaultPortraitFromTheFace) {
  addImage(cv::Mat(600, 900, CV_8UC3, cv::Scalar(50, 90, 130)));
  TFaceDetectionItem face{};
  face.FaceRect = {100, 200, 200, 300};  // stored rows
  face.Orientation = 1;
  addFaces({face});
  auto fields = run();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0]->FieldType, 201);
  // 30 % margins on every side, mirrored to picture rows.
  EXPECT_EQ(fields[0]->FieldRect.left, 70);
  EXPECT_EQ(fields[0]->FieldRect.right, 230);
  EXPECT_EQ(fields[0]->FieldRect.top, 600 - 330);
  EXPECT_EQ(fields[0]->FieldRect.bottom, 600 - 170);
  EXPECT_EQ(sizeOf(fields[0]), cv::Size(160, 160));
}

TEST_F(Graphics, TurnedFaceIsNotMirrored) {
  addImage(cv::Mat(600, 900, CV_8UC3, cv::Scalar(50, 90, 130)));
  TFaceDetectionItem face{};
  face.FaceRect = {100, 200, 200, 260};
  face.Orientation = 8;
  addFaces({face});
  auto fields = run();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0]->FieldRect.top, 182);  // 200 - 18: not mirrored
  EXPECT_EQ(sizeOf(fields[0]), cv::Size(96, 160));  // a quarter turn and a half turn
}

TEST_F(Graphics, DefaultPortraitFromTheStandardZone) {
  // An ID-1 card at 300 dpi without faces: the zone 2, 2, 37, 47 mm.
  addImage(cv::Mat(638, 1012, CV_8UC3, cv::Scalar(50, 90, 130)));
  list_ = {static_cast<uint32_t>(records_.size()), records_.data()};
  ASSERT_EQ(rclhelp::guessDocFormats(&list_).front(), 0);
  auto fields = run();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0]->FieldRect.left, 23);
  EXPECT_EQ(fields[0]->FieldRect.top, 23);
  EXPECT_EQ(fields[0]->FieldRect.right, 437);
  EXPECT_EQ(fields[0]->FieldRect.bottom, 555);
  // A face-detection result without faces: no standard zone either.
  addFaces({});
  EXPECT_TRUE(run().empty());
}

TEST_F(Graphics, NoDefaultPortraitWithoutAZone) {
  // A page of no known size (format 3 or none): nothing.
  addImage(cv::Mat(300, 300, CV_8UC3, cv::Scalar(50, 90, 130)));
  list_ = {static_cast<uint32_t>(records_.size()), records_.data()};
  const auto formats = rclhelp::guessDocFormats(&list_);
  ASSERT_TRUE(formats.empty() || graphics_lib::getStandardPortraitZone(formats.front(), nullptr).right == 0.f);
  EXPECT_TRUE(run().empty());
}

// Records of the input at the ends of the 32-bit range: faces whose corners
// are the ends (straight and inside out), a photo position and a binding
// offset there, a field place beyond the range at a resolution near its
// end. No portrait is cut from a face that covers the page or none of it,
// the photo's field is held to the page and the moved field falls off it.
TEST_F(Graphics, RecordsAtTheEndsOfTheRange) {
  addImage(cv::Mat(600, 900, CV_8UC3, cv::Scalar(50, 90, 130)));
  TFaceDetectionItem whole{}, insideOut{};
  whole.FaceRect = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  whole.Orientation = 1;
  insideOut.FaceRect = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  insideOut.Orientation = 8;
  addFaces({whole, insideOut});
  EXPECT_TRUE(run().empty());

  records_.clear();
  addImage(cv::Mat(600, 900, CV_8UC3, cv::Scalar(50, 90, 130)), 6, 2000000000);
  addDescription(R"({"document": {"number": 1, "graphicRects": [
      {"relRect": "1,1,2,2", "fieldType": 201},
      {"relRect": "0,0,2147483647,2147483647", "fieldType": 204, "layer": -1},
      {"relRect": "0,0,100,100", "fieldType": 204, "layer": 0}]}})");
  TPhotoPosition photo{};
  photo.FieldRect = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  TResultContainer position{};
  position.result_type = 99;
  position.buf_length = sizeof(TPhotoPosition);
  position.buffer = reinterpret_cast<uint8_t*>(&photo);
  records_.push_back(position);
  TBindLayer* layers = results::NewArray<TBindLayer>(1);
  layers[0].shiftX = INT32_MAX;
  layers[0].shiftY = INT32_MIN;
  TBindResult bind{1, layers};
  TResultContainer bound{};
  bound.result_type = 70;
  bound.buf_length = sizeof(TBindResult);
  bound.buffer = reinterpret_cast<uint8_t*>(&bind);
  records_.push_back(bound);
  const auto fields = run();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0]->FieldType, 201);
  EXPECT_EQ(fields[0]->FieldRect.left, 0);
  EXPECT_EQ(fields[0]->FieldRect.right, 899);
  EXPECT_EQ(fields[1]->FieldType, 204);
  EXPECT_EQ(fields[1]->FieldRect.left, 0);
  EXPECT_EQ(fields[1]->FieldRect.right, 899);
  results::DeleteArray(layers);
}

TEST(GraphicsHelpers, StandardZones) {
  struct Case {
    int32_t format;
    float left, top, right, bottom;
  };
  const Case cases[] = {{0, 2, 2, 37, 47},       {10, 2, 2, 37, 47}, {1, 2, 23.2f, 37, 68.2f},
                        {13, 2, 23.2f, 37, 68.2f}, {2, 2, 23.2f, 37, 83.2f}, {3, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    const auto z = graphics_lib::getStandardPortraitZone(c.format, nullptr);
    EXPECT_EQ(z.left, c.left);
    EXPECT_EQ(z.top, c.top);
    EXPECT_EQ(z.right, c.right);
    EXPECT_EQ(z.bottom, c.bottom);
  }
  TDocVisualExtendedField fields[2]{};
  fields[1].wFieldType = 51;
  fields[1].StringsCount = 1;
  TDocVisualExtendedInfo mrz{};
  mrz.nFields = 2;
  mrz.pArrayFields = fields;
  EXPECT_EQ(graphics_lib::getStandardPortraitZone(0, &mrz).top, 11.f);
  fields[1].StringsCount = 3;
  EXPECT_EQ(graphics_lib::getStandardPortraitZone(0, &mrz).right, 0.f);
  fields[1].wFieldType = 50;
  EXPECT_EQ(graphics_lib::getStandardPortraitZone(0, &mrz).right, 0.f);
}

TEST(GraphicsHelpers, FaceInZoneAndPortraitChoice) {
  TFaceDetectionItem items[3]{};
  items[0].FaceRect = {0, 0, 100, 100};    // half outside the zone
  items[1].FaceRect = {60, 60, 100, 100};  // inside, small
  items[2].FaceRect = {300, 300, 500, 500};
  for (auto& i : items) i.Orientation = 1;
  TFaceDetectionResult faces{3, items, 0, 0, 0};
  const TRect zone{50, 50, 200, 200};
  EXPECT_EQ(graphics_lib::findFaceInZone(&faces, zone), &items[1]);
  EXPECT_EQ(graphics_lib::findFaceInZone(&faces, TRect{0, 0, 0, 10}), nullptr);
  EXPECT_EQ(graphics_lib::findFaceInZone(nullptr, zone), nullptr);
  // A zone and a face at the ends of the range: the face lies in the zone.
  TFaceDetectionItem everywhere{};
  everywhere.FaceRect = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  TFaceDetectionResult one{1, &everywhere, 0, 0, 0};
  EXPECT_EQ(graphics_lib::findFaceInZone(&one, TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}), &everywhere);
  EXPECT_EQ(graphics_lib::findFaceInZone(&one, TRect{INT32_MAX, 0, INT32_MIN, 10}), nullptr);
  TRawImageContainer image = rawImageFromMat(cv::Mat(600, 900, CV_8UC3, cv::Scalar::all(0)), 11811, 11811);
  // A format other than 0, 1, 2: the largest face.
  EXPECT_EQ(graphics_lib::selectDocumentPortraitFace(&faces, nullptr, &image, 3), &items[2]);
  // Format 0 with a turned largest face: the largest face.
  items[2].Orientation = 8;
  EXPECT_EQ(graphics_lib::selectDocumentPortraitFace(&faces, nullptr, &image, 0), &items[2]);
  EXPECT_EQ(graphics_lib::selectDocumentPortraitFace(nullptr, nullptr, &image, 0), nullptr);
  FreeRawImageBlocks(image);
}

}  // namespace
