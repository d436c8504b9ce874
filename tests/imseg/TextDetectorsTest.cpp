// Text-line detectors on the stand-in networks of tests/data/nn/imseg (fixed
// outputs, see scripts/gen_tiny_networks.py) and on designed detections; the
// runner's typed run on the same networks.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

#include <opencv2/imgproc.hpp>

#include "face/DnnHolder.h"
#include "imseg/TextDetectors.h"

namespace {

using imseg::RichTextLines;
using imseg::cernet::TextDetectorCernetCommon;

std::shared_ptr<inference::InferenceRunnerORT> loadNetwork(const std::string& file, const std::string& folder) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/nn/imseg/" + file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  nuvex::DnnHolder holder("imseg/" + file, folder, "detector", 2, 1, 3);
  if (!nuvex::loadDnnHolderFromZip(holder, bytes.str())) return nullptr;
  return std::shared_ptr<inference::InferenceRunnerORT>(std::move(holder.runner));
}

TEST(DetectorRunner, TypedRunChecksEveryBuffer) {
  auto cernet = loadNetwork("Cernet.dat", "Cernet");
  auto card = loadNetwork("BankCardBoxes.dat", "BankCard");
  ASSERT_TRUE(cernet && card);
  const std::vector<uint8_t> image(32 * 64 * 3, 128);
  std::vector<std::vector<float>> out;
  ASSERT_TRUE(cernet->run(1, std::vector<std::vector<uint8_t>>{image}, {{0.3f}}, out));
  ASSERT_EQ(out.size(), 1u);
  const std::vector<float> designed = {4, 8, 20, 24, 0.9f, 1, 6,  10, 12, 20, 0.95f, 1, 24, 8, 40,
                                       24, 0.8f, 1, 44, 4, 60, 28, 0.7f, 2, 0, 0, 10, 10, 0.5f, 5};
  ASSERT_EQ(out[0].size(), designed.size());
  for (size_t i = 0; i < designed.size(); ++i) EXPECT_NEAR(out[0][i], designed[i], 1e-5) << i;

  struct Case {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<std::vector<float>> floats;
    const char* what;
  } refused[] = {
      {{image}, {}, "a float input missing"},
      {{image, image}, {{0.3f}}, "one buffer too many"},
      {{std::vector<uint8_t>(10)}, {{0.3f}}, "an image buffer shorter than its tensor"},
      {{image}, {{0.3f, 0.4f}}, "a float buffer longer than its tensor"},
      {{std::vector<uint8_t>()}, {{0.3f}}, "an empty buffer"},
  };
  for (const Case& c : refused) {
    out.assign(1, {1.0f});
    EXPECT_FALSE(cernet->run(1, c.bytes, c.floats, out)) << c.what;
    // A refused run leaves the outputs of the previous run in place.
    EXPECT_EQ(out, std::vector<std::vector<float>>{{1.0f}}) << c.what;
  }
  EXPECT_FALSE(cernet->run(1, std::vector<std::vector<float>>{std::vector<float>(10)}, {{0.3f}}, out));

  // A four-dimensional 8-bit input takes the batch size as its first
  // dimension: two images give two sets of outputs.
  ASSERT_TRUE(card->run(2, std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(2 * 32 * 64 * 3, 50)}, {}, out));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].size(), 16u);
  EXPECT_EQ(out[2].size(), 2u);
  EXPECT_FALSE(card->run(2, std::vector<std::vector<uint8_t>>{image}, {}, out)) << "one image for a batch of two";
}

TEST(TextDetector, FactoryByDetectorId) {
  struct Case {
    int32_t id;
    const std::type_info& type;
  } cases[] = {
      {10000, typeid(imseg::bankcard::TextDetectorBankCardCommon)},
      {10001, typeid(imseg::bankcard::TextDetectorBankCardCommon)},
      {10003, typeid(imseg::bankcard::TextDetectorBankCardCommon)},
      {10004, typeid(imseg::bankcard::TextDetectorBankCardCommon)},
      {10560, typeid(TextDetectorCernetCommon)},
      {10002, typeid(imseg::bankcard::TextDetectorBankCardDummy)},
      {1033, typeid(imseg::bankcard::TextDetectorBankCardDummy)},
  };
  for (const Case& c : cases) {
    auto detector = imseg::createTextDetector(c.id, {64, 32}, nullptr);
    ASSERT_TRUE(detector);
    const imseg::ITextDetector& d = *detector;
    EXPECT_EQ(typeid(d), c.type) << c.id;
  }
  auto card = imseg::createTextDetector(10000, {64, 32}, nullptr);
  EXPECT_EQ(card->runModel(cv::Mat()), 4);
  EXPECT_FLOAT_EQ(card->threshold(), 0.15f);
  EXPECT_TRUE(card->getDetections().empty());
  EXPECT_TRUE(card->detectionToLine({0, 0, 10, 10}, 1.0f).empty());

  // The dummy detector leaves the lines as they are.
  RichTextLines lines;
  lines.image = cv::Mat(32, 64, CV_8UC1, cv::Scalar(200));
  lines.setLineRects({{1, 2, 3, 4}}, false);
  auto dummy = imseg::createTextDetector(10002, {64, 32}, nullptr);
  dummy->visit(lines);
  ASSERT_EQ(lines.lineRects.size(), 1u);
  EXPECT_EQ(lines.lineRects[0], cv::Rect(1, 2, 3, 4));
}

TEST(TextDetector, BankCardBoxesAtTheThreshold) {
  auto boxes = loadNetwork("BankCardBoxes.dat", "BankCard");
  auto none = loadNetwork("BankCardNone.dat", "BankCard");
  ASSERT_TRUE(boxes && none);
  // 128 x 64: the network sees it at half size, the boxes come back doubled.
  cv::Mat image(64, 128, CV_8UC1, cv::Scalar(220));
  cv::rectangle(image, {20, 20, 80, 20}, cv::Scalar(30), cv::FILLED);
  struct Case {
    std::shared_ptr<inference::InferenceRunnerORT> network;
    float threshold;
    std::vector<cv::Rect> rects;
    const char* what;
  } cases[] = {
      {boxes, 0.15f, {{16, 16, 96, 32}}, "the second box scores below the threshold"},
      {boxes, 0.1f, {{16, 16, 96, 32}, {12, 6, 12, 6}}, "a score equal to the threshold passes"},
      {boxes, 0.95f, {}, "both below"},
      {none, 0.0f, {}, "count 0 gives no detection although boxes are there"},
  };
  for (const Case& c : cases) {
    imseg::bankcard::TextDetectorBankCardCommon detector(c.network, {64, 32});
    detector.thresholdValue = c.threshold;
    std::vector<imseg::Detection> found;
    imseg::Detector::visit(detector, image, found);
    ASSERT_EQ(found.size(), c.rects.size()) << c.what;
    for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].rect, c.rects[i]) << c.what;
    EXPECT_EQ(detector.detectLineRects(image), c.rects) << c.what;
  }

  // As a pipeline stage the boxes replace the line rectangles.
  imseg::bankcard::TextDetectorBankCardCommon detector(boxes, {64, 32});
  RichTextLines lines;
  lines.image = image;
  lines.setLineRects({{0, 0, 128, 64}, {0, 0, 5, 5}}, false);
  detector.visit(lines);
  EXPECT_EQ(lines.lineRects, (std::vector<cv::Rect>{{16, 16, 96, 32}}));

  // A network that does not run gives nothing.
  imseg::bankcard::TextDetectorBankCardCommon broken(std::make_shared<inference::InferenceRunnerORT>(), {64, 32});
  std::vector<imseg::Detection> found;
  imseg::Detector::visit(broken, image, found);
  EXPECT_TRUE(found.empty());
}

TEST(TextDetector, CernetWordsAndRegions) {
  TextDetectorCernetCommon detector(loadNetwork("Cernet.dat", "Cernet"), {64, 32});
  ASSERT_TRUE(detector.network);
  EXPECT_EQ(detector.runCernetModel(cv::Mat()), 2);
  // Twice the network size: rows come back doubled; the word inside the
  // first is suppressed, the row of class 5 is no word and no region.
  const cv::Mat image(64, 128, CV_8UC3, cv::Scalar(90, 120, 150));
  ASSERT_EQ(detector.runCernetModel(image), 0);
  const std::vector<cv::Rect2f> words{{8, 16, 32, 32}, {48, 16, 32, 32}};
  const std::vector<cv::Rect2f> detections = detector.getDetections();
  ASSERT_EQ(detections.size(), words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_NEAR(detections[i].x, words[i].x, 1e-3);
    EXPECT_NEAR(detections[i].y, words[i].y, 1e-3);
    EXPECT_NEAR(detections[i].width, words[i].width, 1e-3);
    EXPECT_NEAR(detections[i].height, words[i].height, 1e-3);
  }
  // The region (88, 8, 32, 48) mirrored back to the upright image.
  EXPECT_EQ(detector.getTextRects(), (std::vector<cv::Rect>{{88, 8, 32, 48}}));

  struct Case {
    cv::Vec4i line;
    float scale;
    std::vector<cv::Vec4i> boxes;
    const char* what;
  } cases[] = {
      {{0, 0, 128, 64}, 1.0f, {{8, 48, 81, 17}}, "two words of one row become one box"},
      {{0, 0, 128, -64}, 1.0f, {{8, 48, 81, 17}}, "Y2 above Y1: through the absolute differences"},
      {{0, 0, 40, 64}, 1.0f, {{8, 48, 41, 17}}, "a single selected word bypasses the rows"},
      {{0, 0, 40, 64}, 2.0f, {{16, 96, 81, 33}}, "scaled"},
      {{0, 0, 0, 64}, 1.0f, {}, "a line of no area"},
      {{100, 0, 128, 10}, 1.0f, {}, "no word inside"},
  };
  for (const Case& c : cases) EXPECT_EQ(detector.detectionToLine(c.line, c.scale), c.boxes) << c.what;

  // Two rows: words whose tops differ by more than half a height.
  detector.detections = {{10, 10, 20, 10}, {40, 30, 20, 10}, {5, 31, 10, 10}};
  EXPECT_EQ(detector.detectionToLine({0, 0, 100, 50}, 1.0f),
            (std::vector<cv::Vec4i>{{5, 20, 61, 10}, {10, 40, 31, 31}}));

  detector.clearDetections();
  EXPECT_TRUE(detector.getDetections().empty());
  EXPECT_TRUE(detector.getTextRects().empty());
  EXPECT_TRUE(detector.detectionToLine({0, 0, 128, 64}, 1.0f).empty());
}

TEST(TextDetector, CernetPageOfFourOrTwoChannels) {
  // A 32-bit page reads like its colour planes; a two-channel image has no
  // colour form and is answered as a failed run.
  TextDetectorCernetCommon colour(loadNetwork("Cernet.dat", "Cernet"), {64, 32});
  ASSERT_TRUE(colour.network);
  EXPECT_EQ(colour.runCernetModel(cv::Mat(64, 128, CV_8UC4, cv::Scalar(90, 120, 150, 255))), 0);
  EXPECT_EQ(colour.getDetections().size(), 2u);
  TextDetectorCernetCommon other(loadNetwork("Cernet.dat", "Cernet"), {64, 32});
  EXPECT_EQ(other.runCernetModel(cv::Mat(64, 128, CV_8UC2, cv::Scalar(90, 120))), 2);
  EXPECT_TRUE(other.getDetections().empty());
}

TEST(TextDetector, CernetSuppressionAndMerging) {
  using imseg::cernet::mergeOverlapping;
  using imseg::cernet::suppressContained;
  struct Case {
    std::vector<cv::Rect2f> in, suppressed, merged;
    const char* what;
  } cases[] = {
      {{{2, 2, 4, 4}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}, {{0, 0, 10, 10}}, "the smaller inside the larger goes"},
      {{{0, 0, 10, 10}, {1, 0, 100, 10}},
       {{1, 0, 100, 10}, {0, 0, 10, 10}},
       {{0, 0, 101, 10}},
       "an overlap of exactly 0.9 of the smaller keeps it; merging unites the pair"},
      {{{0, 0, 10, 10}, {0.5f, 0, 100, 10}}, {{0.5f, 0, 100, 10}}, {{0.5f, 0, 100, 10}}, "0.95 covered goes"},
      {{{0, 0, 10, 10}, {20, 0, 10, 10}}, {{0, 0, 10, 10}, {20, 0, 10, 10}}, {{0, 0, 10, 10}, {20, 0, 10, 10}},
       "apart"},
      {{{0, 0, 10, 10}, {7, 0, 10, 10}},
       {{0, 0, 10, 10}, {7, 0, 10, 10}},
       {{0, 0, 10, 10}, {7, 0, 10, 10}},
       "an overlap of 0.3 stays apart"},
  };
  for (const Case& c : cases) {
    const auto suppressed = suppressContained(c.in);
    EXPECT_EQ(suppressed, c.suppressed) << c.what;
    EXPECT_EQ(mergeOverlapping(suppressed), c.merged) << c.what;
  }
  // The grown box meets the box that moved into the removed one's place.
  EXPECT_EQ(mergeOverlapping({{0, 0, 10, 10}, {5, 0, 10, 10}, {10, 0, 10, 10}}),
            (std::vector<cv::Rect2f>{{0, 0, 20, 10}}));
}

}  // namespace
