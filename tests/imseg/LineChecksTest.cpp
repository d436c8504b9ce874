// The field contrast test, the widening of line ends by a segmentation image
// and the line font check, with segmentation and classifier stand-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include <json/json.h>
#include <opencv2/core.hpp>

#include "dochelpers/fields/cdoc_info.h"
#include "imseg/FieldProcessing.h"
#include "imseg/LineChecks.h"
#include "imseg/ZoneErasing.h"
#include "imseg_test_raw_page.h"
#include "results/records/bind_records.h"
#include "results/rcl_holder.h"

namespace {

using imseg::Field;
using imseg::FieldContrast;
using imseg::LineRecord;

// Half the image dark, half bright.
cv::Mat twoLevels(int dark, int bright) {
  cv::Mat m(20, 40, CV_8UC1, cv::Scalar(bright));
  m(cv::Rect(0, 0, 20, 20)).setTo(dark);
  return m;
}

// 790 pixels at 200 and ten at 10.
cv::Mat fewDarkPixels() {
  cv::Mat m(20, 40, CV_8UC1, cv::Scalar(200));
  m(cv::Rect(0, 0, 10, 1)).setTo(10);
  return m;
}

TEST(FieldContrastTest, SpreadBetweenTheDarkAndTheBrightLevels) {
  struct Case {
    const char* name;
    cv::Mat image;
    float height;
    int32_t minimum;
    FieldContrast expected;
  };
  const Case cases[] = {
      {"empty image", cv::Mat(), 0.003f, 1, FieldContrast::None},
      {"colour image", cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 0)), 0.003f, 1, FieldContrast::None},
      {"all black: no spread", cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)), 0.003f, 1, FieldContrast::None},
      {"one grey level counts as range 1", cv::Mat(10, 10, CV_8UC1, cv::Scalar(128)), 0.003f, 1,
       FieldContrast::Enough},
      {"range 1 below a minimum of 2", cv::Mat(10, 10, CV_8UC1, cv::Scalar(128)), 0.003f, 2, FieldContrast::Narrow},
      {"range 150 at the minimum", twoLevels(50, 200), 0.003f, 150, FieldContrast::Enough},
      {"range 150 below 151", twoLevels(50, 200), 0.003f, 151, FieldContrast::Narrow},
      // A height in metres gives a dark count of 0: the darkest pixels count.
      {"ten dark pixels, height in metres", fewDarkPixels(), 0.003f, 100, FieldContrast::Enough},
      // A height of 6 gives a dark count of 2 * 6 = 12: the ten dark pixels
      // are passed over and both levels meet at 200.
      {"ten dark pixels under a dark count of 12", fewDarkPixels(), 6.0f, 2, FieldContrast::Narrow},
      {"a huge height counts every pixel dark", twoLevels(50, 200), 1e9f, 1, FieldContrast::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(imseg::fieldContrast(c.image, c.height, c.minimum), c.expected) << c.name;
}

// A segmentation image of `rows` rows with bright columns [from, to).
cv::Mat brightColumns(int rows, int cols, std::initializer_list<std::pair<int, int>> runs) {
  cv::Mat m(rows, cols, CV_8UC1, cv::Scalar(0));
  for (const auto& [from, to] : runs) m(cv::Rect(from, 0, to - from, rows)).setTo(255);
  return m;
}

TEST(WidenedEdgeTest, ColumnsAboveTheLevelMoveTheEdge) {
  struct Case {
    const char* name;
    cv::Mat segmentation;
    int32_t start;
    bool left;
    int32_t expected;
  };
  // 20 rows: half the height is 10 columns.
  const Case cases[] = {
      {"nothing bright", brightColumns(20, 60, {}), 30, true, 30},
      {"a column within reach", brightColumns(20, 60, {{25, 26}}), 30, true, 25},
      {"a run next to the edge", brightColumns(20, 60, {{22, 30}}), 30, true, 22},
      {"a run past the reach", brightColumns(20, 60, {{5, 30}}), 30, true, 5},
      {"a gap before a far column stops", brightColumns(20, 60, {{28, 30}, {15, 16}}), 30, true, 28},
      {"a run reaching the crop's edge", brightColumns(20, 60, {{0, 30}}), 30, true, 0},
      {"right: a column within reach", brightColumns(20, 60, {{36, 37}}), 30, false, 37},
      {"right: a run past the reach", brightColumns(20, 60, {{30, 50}}), 30, false, 50},
      {"right: a gap before a far column stops", brightColumns(20, 60, {{30, 33}, {45, 46}}), 30, false, 33},
      {"fewer than ten rows count nothing", brightColumns(9, 60, {{20, 30}}), 30, true, 30},
  };
  for (const Case& c : cases) EXPECT_EQ(imseg::widenedEdge(c.segmentation, c.start, c.left), c.expected) << c.name;
}

TEST(WidenedEdgeTest, BrightestTenthOfTheColumnCounts) {
  // 20 rows: the two brightest pixels of a column decide it.
  cv::Mat m(20, 40, CV_8UC1, cv::Scalar(0));
  m.at<uint8_t>(3, 15) = 255;
  m.at<uint8_t>(9, 15) = 255;  // mean of the two brightest 255
  m.at<uint8_t>(3, 12) = 255;  // mean (255 + 0) / 2, not above 200
  EXPECT_EQ(imseg::widenedEdge(m, 20, true), 15);
}

// One line of two symbols, rows counted from the bottom of a 40-row image:
// top-down rows 10..30, columns 40..80.
LineRecord twoSymbolLine() {
  LineRecord line;
  imseg::SymbolRecord a, b;
  a.rect = {40, 30, 55, 10};
  b.rect = {65, 30, 80, 10};
  a.candidates.push_back({'A', 1.0f, 0, 0, 0});
  b.candidates.push_back({'B', 1.0f, 0, 0, 0});
  line.symbols = {a, b};
  return line;
}

TEST(WidenLineEndsTest, SegmentationMovesTheFirstAndLastSymbol) {
  const cv::Mat white(40, 200, CV_8UC1, cv::Scalar(230));
  std::vector<LineRecord> lines = {twoSymbolLine(), LineRecord{}};
  cv::Rect seen;
  // The crop: height 20, padded by 40 columns and 5 rows; bright text over
  // page columns 30..90 of it.
  auto segment = [&](const cv::Mat& crop, cv::Mat& out) {
    seen = cv::Rect(0, 0, crop.cols, crop.rows);
    out = cv::Mat(crop.size(), CV_8UC1, cv::Scalar(0));
    out(cv::Rect(30 - 0, 0, 60, crop.rows)).setTo(255);
    return true;
  };
  imseg::widenLineEnds(lines, white, segment);
  EXPECT_EQ(seen.width, 120) << "columns 0..120 (40 columns each side, clipped at 0)";
  EXPECT_EQ(seen.height, 30) << "rows 5..35";
  EXPECT_EQ(lines[0].symbols.front().rect.left, 30);
  EXPECT_EQ(lines[0].symbols.back().rect.right, 90);
  EXPECT_EQ(lines[0].symbols.front().rect.right, 55) << "only the line's ends move";
  EXPECT_TRUE(lines[1].symbols.empty());

  std::vector<LineRecord> kept = {twoSymbolLine()};
  imseg::widenLineEnds(kept, white, [](const cv::Mat&, cv::Mat&) { return false; });
  EXPECT_EQ(kept[0].symbols.front().rect.left, 40) << "no segmentation leaves the line";
  imseg::widenLineEnds(kept, white, [](const cv::Mat&, cv::Mat& out) {
    out = cv::Mat(3, 3, CV_8UC1, cv::Scalar(255));
    return true;
  });
  EXPECT_EQ(kept[0].symbols.back().rect.right, 80) << "a segmentation of another size is not used";
}

TEST(LineFontsTest, PaddedFlippedLinesGoToTheClassifier) {
  cv::Mat image(40, 200, CV_8UC1, cv::Scalar(200));
  image.row(5).setTo(7);  // the crop's top row (line top 10, padded by 5)
  std::vector<LineRecord> lines = {LineRecord{}, twoSymbolLine()};
  std::vector<cv::Mat> seen;
  const auto fonts = imseg::classifyLineFonts(lines, image, [&](const cv::Mat& line, int32_t& id) {
    seen.push_back(line.clone());
    id = 12;
    return true;
  });
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].lineIndex, 1u);
  EXPECT_EQ(fonts[0].fontId, 12);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].size(), cv::Size(50, 30)) << "columns 35..85, rows 5..35";
  EXPECT_EQ(seen[0].at<uint8_t>(seen[0].rows - 1, 0), 7) << "rows are handed over bottom-up";

  const auto unknown =
      imseg::classifyLineFonts(lines, image, [](const cv::Mat&, int32_t&) { return false; });
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].fontId, 0);
}

TEST(LineFontsTest, UnexpectedFontsBecomeFailedChecksWithTheLinesPageBox) {
  // A field at page (100, 200), 200 x 40, on a page of 1000 rows, scale 1.
  TDocFieldDesc d{};
  d.docID = 4;
  Field field;
  field.info.pageRect = cv::Rect(100, 200, 200, 40);
  field.info.images[0] = cv::Mat(40, 200, CV_8UC1, cv::Scalar(200));
  field.lines = {twoSymbolLine(), twoSymbolLine()};
  ImSeg page;
  page.pageHeight = 1000;
  int call = 0;
  page.checkFonts(d, field, 1.0f, 3, [&](const cv::Mat&, int32_t& id) {
    id = call++ == 0 ? 3 : 9;
    return true;
  });
  ASSERT_EQ(page.fonts[4].size(), 2u);
  EXPECT_EQ(page.fonts[4][0], 3);
  EXPECT_EQ(page.fonts[4][1], 9);
  ASSERT_EQ(page.checks.size(), 1u) << "only the second line's font differs";
  const TextCheckRecord& check = page.checks[0];
  EXPECT_EQ(+check.passed, 0);
  EXPECT_EQ(+check.code, 221);
  const TRect r = check.rect;
  // Line box: left 40, top 10, width 40, height 20 in the field image.
  EXPECT_EQ(r.left, 140);
  EXPECT_EQ(r.right, 180);
  EXPECT_EQ(r.top, 1000 - 210) << "upper y, rows up from the bottom";
  EXPECT_EQ(r.bottom, 1000 - 230);

  // Unknown fonts are listed but never checked.
  page.checks.clear();
  page.checkFonts(d, field, 1.0f, 3, [](const cv::Mat&, int32_t& id) {
    id = 0;
    return true;
  });
  EXPECT_EQ(page.fonts[4].size(), 4u) << "the list grows across calls";
  EXPECT_TRUE(page.checks.empty());
}

// A bind result of five layers as the binding writes it; layer l holds
// zones of probability 0.59 and 0.6 of the element rectangle left 100, top
// 200, right 150, bottom 230 (top-down page pixels) found at shift
// (10 l, 5).
struct FiveLayers {
  FiveLayers() {
    for (int l = 0; l < 5; ++l) {
      positions[l][0] = TBindPosition{10 * l, 5, 0.59f, TRect{100, 200, 150, 230}};
      positions[l][1] = TBindPosition{10 * l, 5, 0.6f, TRect{100, 200, 150, 230}};
      layers[l] = TBindLayer{0, 0, 0, 0, 2, positions[l]};
    }
    result = TBindResult{5, layers};
  }
  TResultContainer container() {
    TResultContainer c{};
    c.result_type = 70;
    c.buf_length = sizeof(TBindResult);
    c.buffer = reinterpret_cast<uint8_t*>(&result);
    return c;
  }
  TBindPosition positions[5][2];
  TBindLayer layers[5];
  TBindResult result;
};

TEST(EraseZonesTest, BindZonesOfTheFirstThreeLayersFromProbabilitySixTenths) {
  imseg_test::RawPage page(400, 1000, 11811);
  FiveLayers bind;
  common::container::RclHolder holder;
  holder.add(page.container());
  EXPECT_TRUE(imseg::zonesFromBindResult(&holder.list()).empty()) << "no bind result, no zones";
  holder.add(bind.container());
  const std::vector<cv::Rect> zones = imseg::zonesFromBindResult(&holder.list());
  ASSERT_EQ(zones.size(), 3u) << "one zone of 0.6 in each of the first three layers";
  for (int l = 0; l < 3; ++l)
    EXPECT_EQ(zones[l], cv::Rect(10 * l + 100, 205, 50, 30)) << "where the binding found the element, layer " << l;
  EXPECT_TRUE(imseg::zonesFromBindResult(nullptr).empty());
  // A record held by pointer (length 8) or read from a host's JSON list
  // without a length (0) is read the same.
  for (uint32_t length : {8u, 0u}) {
    common::container::RclHolder other;
    TResultContainer c = bind.container();
    c.buf_length = length;
    other.add(c);
    EXPECT_EQ(imseg::zonesFromBindResult(&other.list()).size(), 3u) << length;
  }
}

TEST(EraseZonesTest, BindZonesOnlyFromTheFirstBindResultAndWithArea) {
  FiveLayers first, second;
  // A first bind result without its record: no zones, the second one is
  // not looked at.
  common::container::RclHolder holder;
  TResultContainer empty = first.container();
  empty.buffer = nullptr;
  holder.add(empty);
  holder.add(second.container());
  EXPECT_TRUE(imseg::zonesFromBindResult(&holder.list()).empty());
  // Rectangles without area are left out; shifts move the zone both ways.
  first.positions[0][1].rect = TRect{100, 230, 150, 200};
  first.positions[1][1].rect = TRect{100, 200, 100, 230};
  first.positions[2][1] = TBindPosition{-40, -150, 0.9f, TRect{100, 200, 150, 230}};
  common::container::RclHolder one;
  one.add(first.container());
  const std::vector<cv::Rect> zones = imseg::zonesFromBindResult(&one.list());
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(zones[0], cv::Rect(60, 50, 50, 30));
}

TEST(EraseZonesTest, LinesOfAFieldWhoseValueIsRemoved) {
  TDocFieldDesc d{};
  Field field;
  field.description = &d;
  field.info.pageRect = cv::Rect(100, 200, 400, 80);
  field.info.images[0] = cv::Mat(40, 200, CV_8UC1, cv::Scalar(200));
  field.lines = {twoSymbolLine(), LineRecord{}};
  // Scale 0.5: the line box (40, 10, 40, 20) of the image is (80, 20, 80, 40)
  // on the page, grown by one.
  const std::vector<cv::Rect> zones = imseg::lineEraseZones(field, 0.5f);
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(zones[0], cv::Rect(181, 221, 81, 41));
  d.m_ProcParams.Orientation = 90.0f;
  EXPECT_TRUE(imseg::lineEraseZones(field, 0.5f).empty()) << "turned fields add no zones";
}

TEST(ExpectedLinesTest, ThaiAddressesOfThreeDocumentsHoldTwoLines) {
  struct Case {
    uint32_t document;
    uint16_t type;
    uint16_t lcid;
    int32_t maxLines;
    int32_t expected;
  };
  const Case cases[] = {
      {3069557249u, 17, 1054, 1, 2}, {3643026346u, 17, 1054, 4, 2}, {238998968u, 17, 1054, 0, 2},
      {238998968u, 17, 1033, 3, 3},  {238998968u, 8, 1054, 1, 1},   {900001u, 17, 1054, 3, 3},
      {900001u, 2, 1033, 0, 1},
      {900001u, 17, 1033, -1, -1},  // a "{STRINGS}" mask: no line count, every line found is kept
  };
  for (const Case& c : cases) {
    TDocFieldDesc d{};
    d.wFieldType = c.type;
    d.wLCID = c.lcid;
    Field field;
    field.maxLines = c.maxLines;
    EXPECT_EQ(imseg::expectedLineCount(static_cast<int32_t>(c.document), d, field), c.expected)
        << c.document << " " << c.type << "-" << c.lcid;
  }
}

}  // namespace
