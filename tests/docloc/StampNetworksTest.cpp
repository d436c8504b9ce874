// The stamp networks and the stamp commands: the steps on designed values,
// OpenCV's own contour functions as the oracle of the stamp regions, and the
// designed networks of tests/data/nn/docloc through the real runner and the
// module's commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/ScratchFolder.h"
#include "common/files/FilePathCallback.h"
#include "docloc/module/Bounds.h"
#include "docloc/networks/StampNetworks.h"
#include "results/image/mat_raw_image.h"
#include "results/image_geometry.h"
#include "results/raw_image.h"

using nuvex::StampQuadrangle;

namespace {

std::string g_stampFolder;

void answerFromStampFolder(const char* name, char* answer) {
  const std::string path = g_stampFolder + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

std::string readStampFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kDesigned = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/docloc/DNNBD_designed.dat";

// A page as hosts hand it over (rows bottom-up).
struct StampPage {
  explicit StampPage(const cv::Mat& picture, uint32_t light = 6) {
    cv::Mat view;
    cv::flip(picture, view, 0);
    raw = rawImageFromMat(view, 11811, 11811);
    TResultContainer c{};
    c.result_type = 1;
    c.light = light;
    c.buf_length = sizeof raw;
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    holder.add(c);
  }
  ~StampPage() { FreeRawImageBlocks(raw); }
  cv::Mat stored() const { return matFromRawImage(raw).clone(); }
  TRawImageContainer raw{};
  common::container::RclHolder holder;
};

std::vector<TBoundsResult> stampPositions(const TResultContainerList* list) {
  std::vector<TBoundsResult> out;
  for (uint32_t i = 0; list && i < list->Count; ++i)
    if (list->List[i].result_type == 85) out.push_back(*reinterpret_cast<const TBoundsResult*>(list->List[i].buffer));
  return out;
}

}  // namespace

TEST(StampSteps, SplitToPoints) {
  const std::vector<float> values{1, 2, 3, 4, 5, 6, 7, 8};
  const auto two = nuvex::splitToPoints(values, 2, 4);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1], (std::vector<cv::Point2f>{{5, 6}, {7, 8}}));
  struct Case {
    const char* what;
    std::vector<float> values;
    size_t rows, length;
  };
  const Case empty[] = {{"no values", {}, 1, 4}, {"no rows", values, 0, 4}, {"not rows x length", values, 3, 4}};
  for (const Case& c : empty) EXPECT_TRUE(nuvex::splitToPoints(c.values, c.rows, c.length).empty()) << c.what;
}

TEST(StampSteps, LandmarksNormalisedAroundTheCentre) {
  const std::vector<cv::Point2f> square{{10, 10}, {30, 10}, {30, 30}, {10, 30}};
  const auto n = nuvex::normalizeLandmarks(square, 80, {256, 128});
  // Mean 20, population deviation 10 per axis: +-80 around (128, 64).
  EXPECT_EQ(n, (std::vector<cv::Point2f>{{48, -16}, {208, -16}, {208, 144}, {48, 144}}));
}

TEST(StampSteps, FloatBlobAndBinarisedChannel) {
  cv::Mat image(1, 2, CV_8UC3, cv::Scalar(1, 2, 3));
  const auto planar = nuvex::imageToFloatBlob(image, 3, false);
  EXPECT_EQ(planar, (std::vector<float>{3, 3, 2, 2, 1, 1}));  // RGB planes, 0..255 kept
  cv::Mat again(1, 2, CV_8UC3, cv::Scalar(1, 2, 3));
  EXPECT_EQ(nuvex::imageToFloatBlob(again, 3, true), (std::vector<float>{3, 2, 1, 3, 2, 1}));
  cv::Mat grey(1, 2, CV_8UC1);
  EXPECT_TRUE(nuvex::imageToFloatBlob(grey, 3, false).empty());

  // Channel 1 above 150 / 255 becomes 255 (dilated), the others 0.
  cv::Mat map(9, 9, CV_32FC3, cv::Scalar(1, 0.5, 1));
  map.at<cv::Vec3f>(4, 4) = {1, 0.6f, 1};
  const cv::Mat bin = nuvex::binarizeStampChannel(map, 3);
  ASSERT_EQ(bin.type(), CV_8UC3);
  EXPECT_EQ(bin.at<cv::Vec3b>(4, 4), cv::Vec3b(0, 255, 0));
  EXPECT_EQ(bin.at<cv::Vec3b>(2, 2), cv::Vec3b(0, 255, 0));  // within the 5 x 5 dilation
  EXPECT_EQ(bin.at<cv::Vec3b>(1, 1), cv::Vec3b(0, 0, 0));
  EXPECT_TRUE(nuvex::binarizeStampChannel(map, 1).empty());
  EXPECT_TRUE(nuvex::binarizeStampChannel(cv::Mat(), 3).empty());
}

TEST(StampSteps, StampRegionsAgreeWithOpenCv) {
  cv::Mat mask(200, 300, CV_8UC1, cv::Scalar(0));
  cv::rectangle(mask, cv::Rect(20, 30, 80, 50), cv::Scalar(200), cv::FILLED);
  cv::ellipse(mask, cv::RotatedRect({200, 120}, {90, 50}, 30), cv::Scalar(255), cv::FILLED);
  cv::rectangle(mask, cv::Rect(250, 10, 12, 12), cv::Scalar(255), cv::FILLED);  // small
  cv::rectangle(mask, cv::Rect(150, 10, 40, 30), cv::Scalar(120), cv::FILLED);  // too faint
  // The oracle: the same steps spelled out with OpenCV.
  cv::Mat expected = mask.clone();
  cv::threshold(expected, expected, 150, 255, cv::THRESH_BINARY);
  cv::erode(expected, expected, cv::Mat::ones(7, 7, CV_8U));
  cv::dilate(expected, expected, cv::Mat::ones(8, 8, CV_8U));
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(expected, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_TC89_KCOS);
  std::vector<cv::RotatedRect> oracle;
  for (const auto& c : contours)
    if (static_cast<int32_t>(cv::contourArea(c)) > 500) oracle.push_back(cv::minAreaRect(c));
  const auto found = FindStampRegions(mask, 500);
  ASSERT_EQ(found.size(), 2u);
  ASSERT_EQ(found.size(), oracle.size());
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].center, oracle[i].center);
    EXPECT_EQ(found[i].size, oracle[i].size);
  }
  cv::Mat none;
  EXPECT_TRUE(FindStampRegions(none, 0).empty());
}

TEST(StampSteps, MaskWarpedBack) {
  cv::Mat map(10, 10, CV_8UC1, cv::Scalar(0));
  map(cv::Rect(0, 0, 5, 10)).setTo(255);
  const cv::Mat scale = (cv::Mat_<double>(3, 3) << 0.5, 0, 0, 0, 0.5, 0, 0, 0, 1);  // image 20 x 20 to net 10 x 10
  const cv::Mat back = WarpMaskBack(map, invertMatrix(scale), {10, 10}, {20, 20});
  ASSERT_EQ(back.size(), cv::Size(20, 20));
  EXPECT_EQ(back.at<uint8_t>(10, 2), 255);
  EXPECT_EQ(back.at<uint8_t>(10, 17), 0);
  EXPECT_TRUE(WarpMaskBack(map, cv::Mat(), {10, 10}, {20, 20}).empty());
  EXPECT_TRUE(WarpMaskBack(map, scale, {0, 10}, {20, 20}).empty());
}

TEST(StampSteps, DetectorDecoding) {
  nuvex::stamps_detector::StampsDetector d;
  d.inputTransform = cv::Mat::eye(3, 3, CV_64F);
  const std::vector<float> box{0, 0, 1, 1};
  const std::vector<float> quad{0, 0, 10, 0, 10, 10, 0, 10};
  struct Case {
    const char* what;
    std::vector<float> scores;
    size_t boxRows, landmarkRows;
    int code;
    size_t kept;
  };
  const Case cases[] = {
      {"exactly 0.8 is kept", {0.8f}, 1, 1, 0, 1},
      {"0.7999 is dropped", {0.7999f}, 1, 1, 0, 0},
      {"rows disagree with the scores", {0.9f, 0.9f}, 2, 1, 2, 0},
      {"no scores", {}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<float> boxes, landmarks;
    for (size_t i = 0; i < c.boxRows; ++i) boxes.insert(boxes.end(), box.begin(), box.end());
    for (size_t i = 0; i < c.landmarkRows; ++i) landmarks.insert(landmarks.end(), quad.begin(), quad.end());
    std::vector<StampQuadrangle> found;
    EXPECT_EQ(d.postprocess({boxes, c.scores, landmarks}, found), c.code) << c.what;
    EXPECT_EQ(found.size(), c.kept) << c.what;
    // Points come back as P0, P3, P2, P1.
    if (c.kept == 1) EXPECT_EQ(found[0], (StampQuadrangle{{0, 0}, {0, 10}, {10, 10}, {10, 0}})) << c.what;
  }
  std::vector<StampQuadrangle> found;
  EXPECT_EQ(d.postprocess({box, {0.9f}}, found), 2);  // fewer than three outputs
}

TEST(StampSteps, RegistrationCornerOrder) {
  struct Case {
    const char* what;
    StampQuadrangle in, out;
  };
  const Case cases[] = {
      {"a wide stamp: the short edge first, lower corners first",
       {{0, 0}, {40, 0}, {40, 20}, {0, 20}},
       {{0, 20}, {0, 0}, {40, 0}, {40, 20}}},
      {"equal sides keep their order at the edge step",
       {{0, 0}, {20, 0}, {20, 20}, {0, 20}},
       {{20, 20}, {0, 20}, {0, 0}, {20, 0}}},
  };
  for (const Case& c : cases) {
    StampQuadrangle q = c.in;
    nuvex::rus_stamps_segmentator::normalizeCornerOrder(q);
    EXPECT_EQ(q, c.out) << c.what;
  }
}

TEST(StampNetworks, DesignedNetworksThroughTheRunner) {
  const std::string bytes = readStampFile(kDesigned);
  nuvex::stamps_detector::StampsDetector detector;
  nuvex::stamps_segmentator::StampsSegmentator segmentator;
  nuvex::rus_stamps_segmentator::StampsSegmentator registration;
  ASSERT_TRUE(nuvex::loadDnnHolderFromZip(detector, bytes));
  ASSERT_TRUE(nuvex::loadDnnHolderFromZip(segmentator, bytes));
  ASSERT_TRUE(nuvex::loadDnnHolderFromZip(registration, bytes));
  EXPECT_TRUE(detector.channelsLast);
  EXPECT_FALSE(segmentator.channelsLast);
  EXPECT_EQ(registration.netInputWidth, 256);

  // 640 x 400 letterboxed into 64 x 64: scale 0.1, 12 rows above.
  const cv::Mat page(400, 640, CV_8UC3, cv::Scalar(200, 100, 200));
  std::vector<StampQuadrangle> stamps;
  ASSERT_EQ(detector.process(page, stamps), 0);
  ASSERT_EQ(stamps.size(), 2u);
  const StampQuadrangle first{{80, 40}, {80, 200}, {240, 200}, {240, 40}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(stamps[0][i].x, first[i].x, 0.01);
    EXPECT_NEAR(stamps[0][i].y, first[i].y, 0.01);
  }
  EXPECT_EQ(detector.process(cv::Mat(), stamps), 2);

  // The entry segmentator: green inside the stamp gives its mask.
  cv::Mat green = page.clone();
  cv::rectangle(green, cv::Rect(80, 40, 160, 160), cv::Scalar(0, 255, 0), cv::FILLED);
  const StampQuadrangle a{{80, 40}, {240, 40}, {240, 200}, {80, 200}}, b{{300, 40}, {400, 40}, {400, 140}, {300, 140}};
  cv::Mat mask;
  ASSERT_EQ(segmentator.process(green, {b, b, a}, mask), 0);
  ASSERT_EQ(mask.size(), page.size());
  EXPECT_EQ(mask.at<cv::Vec3b>(120, 160), cv::Vec3b(0, 255, 0));  // the last quadrangle's stamp
  EXPECT_EQ(mask.at<cv::Vec3b>(300, 500)[1], 0);
  // The first quadrangle alone on a page without green: no stamp.
  ASSERT_EQ(segmentator.process(page, {a}, mask), 0);
  EXPECT_EQ(cv::countNonZero(mask.reshape(1)), 0);
  const StampQuadrangle three{{0, 0}, {10, 0}, {10, 10}};
  const StampQuadrangle five{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}};
  // A bad quadrangle stops the call even after good ones.
  EXPECT_EQ(segmentator.process(green, {a, three}, mask), 2);
  EXPECT_EQ(segmentator.process(green, {a, a, five}, mask), 2);
  EXPECT_EQ(segmentator.process(green, {}, mask), 2);

  // Registration stamps: a region above 5 % of the area gives a quadrangle,
  // a smaller one only shows in the mask.
  cv::Mat regs = page.clone();
  cv::rectangle(regs, cv::Rect(100, 100, 250, 120), cv::Scalar(0, 255, 0), cv::FILLED);
  ASSERT_EQ(registration.process(regs, mask, stamps), 0);
  ASSERT_EQ(stamps.size(), 1u);
  const cv::Rect box = cv::boundingRect(stamps[0]);
  EXPECT_NEAR(box.x, 100, 8) << box;
  EXPECT_NEAR(box.y, 100, 8) << box;
  EXPECT_NEAR(box.width, 250, 16) << box;
  EXPECT_NEAR(box.height, 120, 16) << box;
  cv::Mat small = page.clone();
  cv::rectangle(small, cv::Rect(100, 100, 60, 60), cv::Scalar(0, 255, 0), cv::FILLED);
  ASSERT_EQ(registration.process(small, mask, stamps), 0);
  EXPECT_TRUE(stamps.empty());
  EXPECT_GT(cv::countNonZero(mask.reshape(1)), 0);
}

class StampCommands : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    g_stampFolder = (root_ / "data").string();
    std::filesystem::create_directories(g_stampFolder);
    SetFilePathFunction(&answerFromStampFolder);
  }
  void TearDown() override {
    SetFilePathFunction(nullptr);
    ScratchFolder::TearDown();
  }
  void installNetworks() { std::filesystem::copy_file(kDesigned, g_stampFolder + "/DNNBD.dat"); }
};

TEST_F(StampCommands, EntryStamps) {
  Bounds bounds;
  const cv::Mat picture(400, 640, CV_8UC3, cv::Scalar(200, 100, 200));
  StampPage page(picture);
  TResultContainerList* out = nullptr;
  // Without "DNNBD.dat" the networks do not load.
  EXPECT_EQ(bounds.process(525, &page.holder.list(), nullptr, &out, nullptr), docloc::kBoundsFailed);
  installNetworks();
  ASSERT_EQ(bounds.process(525, &page.holder.list(), nullptr, &out, nullptr), 0);
  const auto found = stampPositions(out);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(bounds.stampsDetector().ready);
  EXPECT_TRUE(bounds.stampsSegmentator().ready);
  // The input stays unchanged.
  cv::Mat stored;
  cv::flip(picture, stored, 0);
  EXPECT_EQ(cv::norm(page.stored(), stored, cv::NORM_INF), 0);
  // A grey image is refused by the flow (2), mapped by the command.
  StampPage grey(cv::Mat(400, 640, CV_8UC1, cv::Scalar(90)));
  EXPECT_EQ(bounds.detectEUEntryStamp(&grey.holder.list(), &out), 2);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(bounds.process(525, &grey.holder.list(), nullptr, &out, nullptr), docloc::kBoundsFailed);
  // An image of another light is not looked at.
  StampPage other(picture, 128);
  EXPECT_EQ(bounds.detectEUEntryStamp(&other.holder.list(), &out), 2);
}

TEST_F(StampCommands, RegistrationStamps) {
  Bounds bounds;
  cv::Mat picture(400, 640, CV_8UC3, cv::Scalar(200, 100, 200));
  StampPage blank(picture);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(bounds.detectRussianRegistrationStamp(&blank.holder.list(), &out), 4);  // not loaded
  EXPECT_EQ(bounds.process(526, &blank.holder.list(), nullptr, &out, nullptr), docloc::kBoundsFailed);
  installNetworks();
  // Nothing green: the mask is empty of stamps, no position.
  ASSERT_EQ(bounds.process(526, &blank.holder.list(), nullptr, &out, nullptr), 0);
  EXPECT_TRUE(stampPositions(out).empty());
  cv::rectangle(picture, cv::Rect(100, 100, 250, 120), cv::Scalar(0, 255, 0), cv::FILLED);
  StampPage page(picture);
  ASSERT_EQ(bounds.process(526, &page.holder.list(), nullptr, &out, nullptr), 0);
  const auto found = stampPositions(out);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].docFormat, 0);
  EXPECT_EQ(found[0].PerspectiveTr, 1);
  EXPECT_EQ(found[0].Dpi, 11811);
  EXPECT_EQ(found[0].Width, static_cast<int32_t>(found[0].Height * (85.6f / 54.0f)));
  cv::Mat stored;
  cv::flip(picture, stored, 0);
  EXPECT_EQ(cv::norm(page.stored(), stored, cv::NORM_INF), 0);
}
