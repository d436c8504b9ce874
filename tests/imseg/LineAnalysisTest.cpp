// Classic line analysis: strings, skew, text height and lines on rendered
// fields, and the small line steps on tables of cases.
#include <gtest/gtest.h>

#include <fstream>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "imseg/LineAnalysis.h"

namespace {

using imseg::LineRect;
using imseg::StringRecord;

const std::string kData = std::string(TAVRIN_TEST_DATA_DIR) + "/imseg/";

// The JSON is keyed by image file name. Each entry is an array of ink boxes, top line first, with
// inclusive top, bottom, left and right in top-down pixels. jsoncpp throws when the stream holds
// no valid JSON, so a missing file ends the test instead of giving zero boxes.
Json::Value inkBoxes() {
  std::ifstream in(kData + "analysis_lines.json");
  Json::Value root;
  in >> root;
  return root;
}

// The result codes start at 1, the value the tests expect of a failed step, so an assertion
// against 0 holds only when the step really returned 0.
struct Analysis {
  int32_t stringsResult = 1, skewResult = 1, heightResult = 1, linesResult = 1;
  float angle = 0;
  int32_t height = 0;
  std::vector<LineRect> lines;
};

// Runs the steps on one field in a fixed order, as each needs what the one before it left: the
// strings give the skew, the skew turns them upright, and height and lines come from the upright
// strings. Passing a cv::Mat by value copies only its header, so the pixels stay shared with the
// caller.
Analysis analyse(cv::Mat image, int32_t targetHeight) {
  ImSegStatic settings;
  imseg::Layer layer;
  layer.targetHeight = targetHeight;
  layer.fields.resize(1);
  Analysis out;
  imseg::FieldStrings strings;
  strings.fields.resize(1);
  // This call also sets weightThreshold in the field's info, and setLineExtents reads it at the
  // end, so both must get the info of the same field.
  out.stringsResult = imseg::analyzeStrings(image, layer, layer.fields[0].info, settings, strings.fields[0]);
  out.skewResult = imseg::estimateSkew(strings, settings, layer);
  out.angle = strings.angle;
  // Uses the angle estimateSkew stored in strings. It gets the address of the same Mat that
  // clipLines and setLineExtents work on later.
  imseg::deskewFields(strings, {{&image}});
  int32_t share = 0;
  out.heightResult = imseg::estimateTextHeight(false, strings, 0, targetHeight, settings, out.height, share);
  std::vector<std::vector<LineRect>> lines;
  out.linesResult = imseg::detectLines(strings, layer, settings, false, lines);
  out.lines = lines[0];
  imseg::orderLines(out.lines);
  imseg::clipLines(out.lines, image);
  imseg::setLineExtents(out.lines, image, layer.fields[0].info.weightThreshold);
  return out;
}

TEST(LineAnalysisTest, RenderedFieldsGiveTheirLinesAndHeight) {
  const Json::Value boxes = inkBoxes();
  for (const std::string name : {"analysis_one_line.png", "analysis_two_lines.png"}) {
    const cv::Mat image = cv::imread(kData + name, cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(image.empty()) << name;
    const Json::Value& drawn = boxes[name];
    // Both rows belong to the ink, hence the one added: rows 10 to 33 are 24 high.
    const int32_t inkHeight = drawn[0]["bottom"].asInt() - drawn[0]["top"].asInt() + 1;
    const Analysis a = analyse(image, inkHeight);
    ASSERT_EQ(a.stringsResult, 0) << name;
    ASSERT_EQ(a.linesResult, 0) << name;
    EXPECT_NEAR(a.height, inkHeight, 0.1 * inkHeight) << name;
    // Must stop the test on a mismatch, because the loop below indexes the found lines by the
    // drawn ones.
    ASSERT_EQ(a.lines.size(), drawn.size()) << name;
    // Rows count from the bottom: the largest bottom row, the top line of
    // the image, comes first.
    for (Json::ArrayIndex i = 0; i < drawn.size(); ++i) {
      const Json::Value& ink = drawn[i];
      const cv::Rect found = imseg::lineToImageRect(a.lines[i], image.rows);
      EXPECT_NEAR(found.y, ink["top"].asInt(), 2) << name << " line " << i;
      EXPECT_NEAR(found.y + found.height - 1, ink["bottom"].asInt(), 2) << name << " line " << i;
      EXPECT_NEAR(a.lines[i].left, ink["left"].asInt(), 4) << name;
      // Bounded on one side only: a line may run on past the ink but may end at most 3 columns
      // short of it.
      EXPECT_GE(a.lines[i].right, ink["right"].asInt() - 3) << name;
    }
  }
}

TEST(LineAnalysisTest, RotatedFieldGivesItsAngle) {
  const cv::Mat image = cv::imread(kData + "analysis_one_line.png", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(image.empty());
  for (double angle : {-2.0, -1.0, 1.0, 2.0}) {
    // OpenCV turns counter-clockwise for a positive angle, so the right end of the text rises,
    // which is also the positive direction in SkewVotes.
    const cv::Mat rotation = cv::getRotationMatrix2D(cv::Point2f(image.cols / 2.0f, image.rows / 2.0f), angle, 1.0);
    cv::Mat rotated;
    // The corners uncovered by the turn are filled with light grey. The default border is black
    // and would add dark wedges that could pass for ink.
    cv::warpAffine(image, rotated, rotation, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(235));
    const Analysis a = analyse(rotated, 24);
    EXPECT_EQ(a.skewResult, 0) << angle;
    EXPECT_NEAR(a.angle, angle, 0.2) << angle;
  }
  const Analysis straight = analyse(image.clone(), 24);
  EXPECT_NEAR(straight.angle, 0.0, 0.2);
}

TEST(LineAnalysisTest, BadImagesFindNothing) {
  struct Case {
    const char* name;
    cv::Mat image;
    int32_t height;
  };
  // The last case uses an image that other tests analyse with success at height 24, so only the
  // height of 9 makes it fail.
  const std::vector<Case> cases = {
      {"one row", cv::Mat(1, 300, CV_8UC1, cv::Scalar(200)), 24},
      {"empty", cv::Mat(), 24},
      {"blank", cv::Mat(60, 300, CV_8UC1, cv::Scalar(200)), 24},
      {"height below 10 takes no pixel per row", cv::imread(kData + "analysis_one_line.png", cv::IMREAD_GRAYSCALE), 9},
  };
  for (const Case& c : cases) {
    ImSegStatic settings;
    imseg::Layer layer;
    layer.targetHeight = c.height;
    imseg::FieldInfoBlock info;
    std::vector<StringRecord> strings;
    EXPECT_EQ(imseg::analyzeStrings(c.image, layer, info, settings, strings), 1) << c.name;
    EXPECT_TRUE(strings.empty()) << c.name;
  }
}

TEST(LineAnalysisTest, LowContrastOptionWeighsEveryString) {
  const cv::Mat image = cv::imread(kData + "analysis_one_line.png", cv::IMREAD_GRAYSCALE);
  ImSegStatic settings;
  imseg::Layer layer;
  layer.targetHeight = 24;
  imseg::FieldInfoBlock info;
  info.options[11] = "";
  std::vector<StringRecord> strings;
  ASSERT_EQ(imseg::analyzeStrings(image, layer, info, settings, strings), 0);
  EXPECT_EQ(info.weightThreshold, 205);
  for (const StringRecord& s : strings) EXPECT_EQ(s.weight, 255);
}

// Each pair is two strings of height 20, and pairs lie 200 rows apart. For i = 1 the left string
// spans rows 210 to 230 and the right one 212 to 232.
TEST(LineAnalysisTest, SkewVotes) {
  ImSegStatic settings;
  imseg::Layer layer;
  layer.targetHeight = 20;
  struct Case {
    const char* name;
    bool reversed;
    int32_t pairs;
    int32_t result;
    float angle;
  };
  // Pairs 100 columns apart, the right one higher by 100 tan(1 degree).
  const int32_t rise = static_cast<int32_t>(std::lround(100 * std::tan(M_PI / 180)));
  for (const Case& c : std::vector<Case>{{"rising right", false, 10, 0, 1.0f},
                                        {"listed the other way", true, 10, 1, 0.0f},
                                        {"too few votes", false, 2, 1, 0.0f}}) {
    imseg::FieldStrings strings;
    strings.fields.resize(1);
    for (int32_t i = 0; i < c.pairs; ++i) {
      const StringRecord left{0, 10 + 200 * i, 30 + 200 * i, 20, 200};
      const StringRecord right{100, 10 + 200 * i + rise, 30 + 200 * i + rise, 20, 200};
      // The geometry is the same in both branches. Only the list order differs, and the expected
      // failure shows that a pair votes only when its left string is listed first.
      if (c.reversed) {
        strings.fields[0].push_back(right);
        strings.fields[0].push_back(left);
      } else {
        strings.fields[0].push_back(left);
        strings.fields[0].push_back(right);
      }
    }
    // Distant pairs across the groups vote for other bins or none.
    EXPECT_EQ(imseg::estimateSkew(strings, settings, layer), c.result) << c.name;
    // The rise of 1.75 rows rounds to 2, so the pairs really slope by atan(2 / 100), about 1.15
    // degrees, and the tolerance has to cover that rounding. Failed estimates leave the angle at
    // 0.
    EXPECT_NEAR(strings.angle, c.angle, 0.15) << c.name;
  }
}

TEST(LineAnalysisTest, HeightShareBelowTenPercentFails) {
  ImSegStatic settings;
  imseg::FieldStrings strings;
  strings.fields.resize(1);
  strings.fields[0].push_back({0, 0, 20, 20, 200});
  for (int i = 0; i < 20; ++i) strings.fields[0].push_back({0, 0, 80, 80, 200});  // out of range
  int32_t height = 0, share = 0;
  // One string of 21 fits the target height, about 5 percent.
  EXPECT_EQ(imseg::estimateTextHeight(false, strings, 0, 20, settings, height, share), 1);
  for (int i = 0; i < 5; ++i) strings.fields[0].push_back({0, 0, 20, 20, 200});
  // The strings add up across the two calls: now 6 of 26 fit, about 23 percent.
  EXPECT_EQ(imseg::estimateTextHeight(false, strings, 0, 20, settings, height, share), 0);
  EXPECT_NEAR(height, 20, 2);
}

TEST(LineAnalysisTest, LayerHeightEstimateSetsStatusHeightAndShare) {
  ImSegStatic settings;
  imseg::FieldStrings strings;
  strings.fields.resize(1);
  for (int i = 0; i < 3; ++i) strings.fields[0].push_back({0, 0, 20, 20, 200});
  strings.fields[0].push_back({0, 0, 80, 80, 200});  // out of range, still counted
  imseg::Layer layer;
  layer.targetHeight = 20;
  // Neither of the two results, so the check for 0 proves that the call writes the status.
  layer.status = 7;
  EXPECT_EQ(imseg::estimateLayerTextHeight(false, strings, layer, settings), 0);
  EXPECT_EQ(layer.status, 0);
  EXPECT_NEAR(layer.estimatedHeight, 20, 2);
  // Three of the four strings fit: 3 * 100 / 4 = 75.
  EXPECT_EQ(layer.heightShare, 75);

  // A failed estimate sets the status and keeps the earlier height and share.
  for (int i = 0; i < 40; ++i) strings.fields[0].push_back({0, 0, 80, 80, 200});
  // Now 3 of 44 strings fit, about 7 percent, which is under the ten percent limit.
  EXPECT_EQ(imseg::estimateLayerTextHeight(false, strings, layer, settings), 1);
  EXPECT_EQ(layer.status, 1);
  EXPECT_EQ(layer.heightShare, 75);
}

TEST(LineAnalysisTest, OrderClipAndSelect) {
  const cv::Mat image(100, 200, CV_8UC1, cv::Scalar(255));
  struct Case {
    const char* name;
    std::vector<LineRect> lines;
    int32_t expected;
    bool twoZones;
    std::vector<LineRect> result;
  };
  // The second number is the upper row and the fourth the lower, counted from the bottom of the
  // 100 rows. Low and high each lie within one half of the image, while middle, rows 40 to 60,
  // straddles the centre.
  const LineRect low{0, 30, 0, 10}, middle{0, 60, 0, 40}, high{0, 90, 0, 70};
  const std::vector<Case> cases = {
      {"one line: the middle one", {low, middle, high}, 1, false, {middle}},
      {"other counts keep all", {low, middle, high}, 3, false, {high, middle, low}},
      {"two zones: best overlap with each", {low, middle, high}, 2, true, {high, low}},
      {"clipped to the image", {{0, 140, 0, -5}}, 0, false, {{0, 99, 0, 0}}},
      {"nothing", {}, 1, false, {}},
  };
  for (const Case& c : cases) {
    // The steps edit the list in place, so they work on a copy of the case. The inputs are listed
    // lowest first, so a result with high in front also shows that orderLines sorted them.
    std::vector<LineRect> lines = c.lines;
    imseg::orderLines(lines);
    imseg::clipLines(lines, image);
    imseg::selectLines(lines, c.expected, image, c.twoZones);
    EXPECT_EQ(lines, c.result) << c.name;
  }
}

}  // namespace
