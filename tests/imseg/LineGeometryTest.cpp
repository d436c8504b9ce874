// Geometry of recognised lines (single lines, joined lines, symbol boxes of
// scaled and turned fields) and the suppression of ruled lines, against
// OpenCV's closing and on a rendered field.
#include <gtest/gtest.h>

#include <fstream>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "imseg/LineGeometry.h"

namespace {

using imseg::LineBox;
using imseg::RecognizedLine;

// Checks the geometry of recognised lines against coordinates worked out by hand, and the
// suppression of ruled lines against OpenCV and a rendered field. lineOf supplies the synthetic
// lines: letters from 'A' on, 8 wide at steps of 10, each position pointing at the line's last
// metric. Boxes are ordered left, bottom, right, top, unlike cv::Rect, so the expected values
// often convert between the two. The suppression tests build on each other: the kernel sizes
// checked in one are those that the OpenCV comparison feeds to onePass.
RecognizedLine lineOf(int n, int x0, int metrics) {
  RecognizedLine line;
  for (int k = 0; k < n; ++k) {
    imseg::LinePosition p;
    p.box = {x0 + 10 * k, 30, x0 + 10 * k + 8, 10};
    p.firstMetric = metrics - 1;
    p.candidates = {{'A' + k, 0.9f}};
    line.positions.push_back(p);
  }
  line.metrics.resize(static_cast<size_t>(metrics));
  return line;
}

TEST(LineGeometry, JoinedLines) {
  RecognizedLine joined;
  ASSERT_EQ(imseg::joinLines(joined, {lineOf(3, 0, 1), lineOf(3, 100, 2)}), 0);
  // 3 + 1 + 3: a separator stands between the lines and none follows the last.
  ASSERT_EQ(joined.positions.size(), 7u);
  const imseg::LinePosition& separator = joined.positions[3];
  ASSERT_EQ(separator.candidates.size(), 1u);
  EXPECT_EQ(separator.candidates[0].code, '^');
  EXPECT_FLOAT_EQ(separator.candidates[0].probability, 0.95f);
  EXPECT_EQ(separator.box.left, 30);  // right of the last symbol (28) + 2
  EXPECT_EQ(separator.box.right, 36);
  EXPECT_EQ(separator.box.top, 10);
  EXPECT_EQ(separator.firstMetric, 1);
  EXPECT_EQ(joined.metrics.size(), 3u);
  // The second line pointed at its metric 1; with one metric of the first line ahead of it, that
  // becomes 2.
  EXPECT_EQ(joined.positions[4].firstMetric, 2) << "the second line's metrics come after the first's";
  EXPECT_EQ(joined.positions[4].box.left, 100);

  RecognizedLine single;
  // The five positions already present must vanish, since the result replaces the target instead
  // of being appended to it.
  single.positions = lineOf(5, 0, 1).positions;
  imseg::joinLines(single, {lineOf(3, 0, 1)});
  ASSERT_EQ(single.positions.size(), 3u) << "one line comes back without its separator";
  EXPECT_EQ(single.positions[2].candidates[0].code, 'C');
}

TEST(LineGeometry, SingleLinesAndRectangles) {
  RecognizedLine line = lineOf(3, 0, 2);
  // Three positions and two metrics shrink to one each. The box sets the metric's top and bottom,
  // but is used as the position's box only when the line has none, as the empty line below shows.
  imseg::setSingleLine(line, {1, 40, 50, 5});
  ASSERT_EQ(line.positions.size(), 1u);
  EXPECT_EQ(line.positions[0].box.left, 0) << "the first position keeps its box";
  ASSERT_EQ(line.metrics.size(), 1u);
  EXPECT_EQ(line.metrics[0].top(), 5);
  EXPECT_EQ(line.metrics[0].bottom(), 40);
  RecognizedLine empty;
  imseg::setSingleLine(empty, {1, 40, 50, 5});
  ASSERT_EQ(empty.positions.size(), 1u);
  EXPECT_EQ(empty.positions[0].box.right, 50);
  EXPECT_EQ(empty.metrics[0].values[5], INT_MAX);

  RecognizedLine fromRects = lineOf(1, 0, 3);
  // Each rectangle becomes one position without candidates, with right = 16 + 5 = 21 and bottom =
  // 21 + 7 = 28 for the second. The three old metrics give way to one spanning all rectangles,
  // rows 20 to 28.
  imseg::setPositionsFromRects(fromRects, {{10, 20, 5, 8}, {16, 21, 5, 7}});
  ASSERT_EQ(fromRects.positions.size(), 2u);
  EXPECT_EQ(fromRects.positions[1].box.left, 16);
  EXPECT_EQ(fromRects.positions[1].box.bottom, 28);
  EXPECT_EQ(fromRects.positions[1].box.right, 21);
  EXPECT_EQ(fromRects.positions[1].box.top, 21);
  EXPECT_TRUE(fromRects.positions[1].candidates.empty());
  ASSERT_EQ(fromRects.metrics.size(), 1u);
  EXPECT_EQ(fromRects.metrics[0].top(), 20);
  EXPECT_EQ(fromRects.metrics[0].bottom(), 28);
  RecognizedLine kept = lineOf(2, 0, 2);
  kept.metrics[0].top() = 7;
  // Without rectangles the positions are emptied, but the metrics are left as they were.
  imseg::setPositionsFromRects(kept, {});
  EXPECT_TRUE(kept.positions.empty());
  EXPECT_EQ(kept.metrics.size(), 2u);
  EXPECT_EQ(kept.metrics[0].top(), 7);
}

TEST(LineGeometry, SymbolBoxesOfTurnedFields) {
  // The box is divided by the scale, then turned back into the field. At 90 degrees x = 100 + 50 -
  // 30 / 2 = 135 and y = 200 + 10 / 2 = 205, with width and height exchanged; at 180, x = 100 + 50
  // - 20 / 2 = 140 and y = 200 + 40 - 30 / 2 = 225. An angle of 45 is treated like 0.
  const cv::Rect field(100, 200, 50, 40);  // scaled by 2: 100 x 80
  const LineBox box{10, 30, 20, 10};
  struct Case {
    int angle;
    cv::Rect out;
  } cases[] = {
      {0, {105, 205, 5, 10}},  {45, {105, 205, 5, 10}},  {90, {135, 205, 10, 5}},
      {180, {140, 225, 5, 10}}, {270, {105, 230, 10, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(imseg::mapSymbolRect(field, box, 2.0f, c.angle), c.out) << c.angle;

  std::vector<imseg::RecognizedFieldBoxes> fields(2);
  fields[0].rect = field;
  fields[0].recognised = true;
  fields[0].symbols = {box};
  std::vector<imseg::FieldSymbolBoxes> out(2);
  // A marker value that would be lost if the unrecognised second field were written or reset.
  out[1].angle = 7;
  imseg::collectSymbolBoxes(fields, 2.0f, out);
  EXPECT_EQ(out[0].fieldBox, cv::Vec4i(100, 200, 150, 240));
  ASSERT_EQ(out[0].symbolBoxes.size(), 1u);
  EXPECT_EQ(out[0].symbolBoxes[0], cv::Vec4i(105, 205, 110, 215));
  EXPECT_EQ(out[1].angle, 7) << "a field without a result leaves its entry";
}

TEST(LineSuppression, KernelSizes) {
  const cv::Mat image(100, 200, CV_8UC1);
  // A vertical kernel is 3 wide and twice the size plus one high: 5 gives 11, 49 gives 99. Sizes 0
  // and 50 both get the same fallback pair, while 49 still counts as given.
  struct Case {
    int size;
    cv::Size horizontal, vertical;
  } cases[] = {
      {0, {106, 1}, {3, 61}}, {50, {106, 1}, {3, 61}}, {5, {18, 1}, {3, 11}}, {4, {14, 1}, {3, 9}}, {49, {172, 1}, {3, 99}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imseg::lineKernelSize(image, c.size, true), c.horizontal) << c.size;
    EXPECT_EQ(imseg::lineKernelSize(image, c.size, false), c.vertical) << c.size;
  }
}

// The closing with the line kernel, inverted, mean-centred and added back.
cv::Mat onePass(const cv::Mat& image, cv::Size kernel) {
  cv::Mat closed;
  // Closing removes dark strokes shorter than the kernel and keeps long dark rules, so after the
  // inversion the rules are the bright part.
  cv::morphologyEx(image, closed, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, kernel));
  cv::Mat inverse = 255 - closed;
  // Eight-bit arithmetic saturates at 0, so the correction can only lighten. With a mean of 20, a
  // rule at 255 adds 235 and background at 0 adds nothing.
  cv::Mat d = inverse - cv::mean(inverse);
  return image + d;
}

TEST(LineSuppression, AgainstOpenCvClosing) {
  cv::Mat image(60, 120, CV_8UC1);
  cv::RNG(3).fill(image, cv::RNG::UNIFORM, 0, 256);
  // 1 and 4 select the horizontal pass, 2 and 8 the vertical one, and the sums 3 and 12 both. Not
  // every combination counts: 5 returns 0 below without touching the output.
  struct Case {
    int direction;
    bool horizontal, vertical;
  } cases[] = {{1, true, false}, {4, true, false}, {2, false, true}, {8, false, true}, {3, true, true}, {12, true, true}};
  for (const Case& c : cases) {
    cv::Mat expected = image;
    if (c.horizontal) expected = onePass(expected, {18, 1});
    // The vertical pass works on the result of the horizontal one; swapping the two could change
    // the pixels.
    if (c.vertical) expected = onePass(expected, {3, 11});
    cv::Mat out;
    ASSERT_EQ(imseg::suppressLines(image, c.direction, 5, out), 0);
    EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0) << c.direction;
  }
  cv::Mat untouched(1, 1, CV_8UC1, cv::Scalar(9));
  EXPECT_EQ(imseg::suppressLines(image, 5, 5, untouched), 0);
  EXPECT_EQ(untouched.at<uint8_t>(0, 0), 9) << "another direction leaves the output";
  EXPECT_EQ(imseg::suppressLines(cv::Mat(), 1, 5, untouched), -1);
}

TEST(LineSuppression, RuledFieldLosesItsRule) {
  const std::string folder = std::string(TAVRIN_TEST_DATA_DIR) + "/imseg/";
  const cv::Mat ruled = cv::imread(folder + "ruled_field.png", cv::IMREAD_GRAYSCALE);
  const cv::Mat clean = cv::imread(folder + "clean_field.png", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(ruled.empty());
  Json::Value lines;
  std::ifstream(folder + "lines.json") >> lines;
  const int rule = lines["field"]["ruleRow"].asInt();
  cv::Mat out;
  ASSERT_EQ(imseg::suppressLines(ruled, 1, 10, out), 0);
  // Confirms that the rule is dark in the input, otherwise the next check could pass on a field
  // without one.
  EXPECT_LT(cv::mean(ruled.rowRange(rule, rule + 2))[0], 100.0);
  EXPECT_GT(cv::mean(out.rowRange(rule, rule + 2))[0], 200.0) << "the rule becomes light";
  // The letters keep their values: every dark pixel of the clean field stays
  // dark and the text area changes by a few grey levels at most.
  const cv::Mat letters = clean < 100;
  // Guards the maximum below, which would mean little if the mask selected hardly any pixels.
  ASSERT_GT(cv::countNonZero(letters), 300);
  double maxLetter = 0.0;
  // The mask comes from the clean field, so pixels of the rule are left out; this needs both
  // images to have the same size and alignment.
  cv::minMaxLoc(out, nullptr, &maxLetter, nullptr, nullptr, letters);
  EXPECT_LT(maxLetter, 110.0);
  const cv::Rect text(lines["field"]["rect"][0].asInt(), lines["field"]["rect"][1].asInt(),
                      lines["field"]["rect"][2].asInt(), lines["field"]["rect"][3].asInt());
  cv::Mat diff;
  cv::absdiff(out(text), ruled(text), diff);
  EXPECT_LT(cv::mean(diff)[0], 20.0);
}

}  // namespace
