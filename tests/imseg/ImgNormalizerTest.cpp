// The line-image normaliser: margins by language, the three cutters with
// their scale and padding bookkeeping, the pixel normalisations, and line
// heights on rendered Latin, Arabic and Thai lines.
#include <gtest/gtest.h>

#include <fstream>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>

#include "imseg/ImgNormalizer.h"

namespace {

using imseg::DumpContext;
using imseg::ImgNormalizer;
using imseg::RichTextLines;
using imseg::TextLinesData;

// Wraps one image and its line rectangles in the structure the normaliser visits. Copying a
// cv::Mat copies only its header, so image and whiteImage share the caller's pixels.
RichTextLines linesOn(const cv::Mat& image, const std::vector<cv::Rect>& rects) {
  TextLinesData data;
  data.image = image;
  data.whiteImage = image;
  data.lineRects = rects;
  return RichTextLines(data, {}, DumpContext(), 0);
}

// Draws two dark columns (30) at every sixth column on a light ground (220), so any cut of a few
// columns or more holds both grey levels. std::min clips a last stripe that would pass the right
// edge, where colRange would otherwise throw.
cv::Mat stripes(int rows, int cols, int channels = 1) {
  cv::Mat image(rows, cols, CV_8UC(channels), cv::Scalar::all(220));
  for (int c = 0; c < cols; c += 6) image.colRange(c, std::min(cols, c + 2)).setTo(cv::Scalar::all(30));
  return image;
}

TEST(ImgNormalizer, DivisorsByLanguage) {
  struct Case {
    int32_t id;
    int32_t vertical, horizontal;
  } cases[] = {
      {10002, 3, 2}, {10004, 8, 8}, {10001, 4, 8}, {1081, 2, 1}, {2117, 2, 6}, {1025, 2, 1},
      {1065, 1, 1},  {1056, 10, 8}, {1033, 4, 1},  {1054, 1, 1}, {1037, 2, 1},
  };
  for (const Case& c : cases) {
    const ImgNormalizer n({200, 32}, c.id, {1, 1}, 0);
    EXPECT_EQ(n.verticalDivisor(), c.vertical) << c.id;
    EXPECT_EQ(n.horizontalDivisor(), c.horizontal) << c.id;
  }
}

TEST(ImgNormalizer, StrategyByLanguageAndNetworkVersion) {
  using C = ImgNormalizer::Cutter;
  using P = ImgNormalizer::Pixels;
  struct Case {
    int32_t id;
    // The pair matters only together with the language: 1054 turns from Plain to Margin between
    // {3, 3} and {4, 3}, while 1033 is Margin at {3, 3} already. A higher first number is not the
    // whole rule, since 1054 with {5, 5} still gives three channels in the rendered-line test
    // below.
    std::pair<int32_t, int32_t> versions;
    C cutter;
    P pixels;
    int32_t channels;
  } cases[] = {
      {1056, {1, 2}, C::Urdu, P::ColourScaling, 3},
      {1054, {3, 3}, C::Plain, P::ColourLumaEqualisation, 3},
      {1108, {3, 3}, C::Plain, P::ColourLumaEqualisation, 3},
      {1054, {4, 3}, C::Margin, P::GreyEqualisation, 1},
      {1033, {3, 3}, C::Margin, P::GreyEqualisation, 1},
  };
  for (const Case& c : cases) {
    const ImgNormalizer::Strategy s = ImgNormalizer({200, 32}, c.id, c.versions, 0).strategy();
    EXPECT_EQ(s.cutter, c.cutter) << c.id;
    EXPECT_EQ(s.pixels, c.pixels) << c.id;
    EXPECT_EQ(s.channels, c.channels) << c.id;
  }
}

TEST(ImgNormalizer, MarginCutterBookkeeping) {
  const cv::Mat image = stripes(40, 300);
  struct Case {
    cv::Rect line;
    int32_t target;
    cv::Rect cut;    // the line rectangle afterwards
    int rowsBefore;  // rows of the cut with its replicated rows
    int width, padding;
    const char* what;
  } cases[] = {
      // v = 5, top = -3: rows 0..24 (shortened by the overshoot), one row on
      // top and three at the bottom.
      {{10, 2, 100, 20}, 28, {0, 2, 130, 20}, 28, 162, 32, "a line at the top edge"},
      // v = 2, bottom 45 beyond the image: six rows on top.
      {{10, 33, 100, 10}, 30, {0, 33, 120, 10}, 15, 400, 200 + 0, "a line over the bottom edge"},
      {{50, 10, 100, 16}, 32, {34, 10, 132, 16}, 25, 168, 33, "inside"},
  };
  for (const Case& c : cases) {
    RichTextLines lines = linesOn(image, {c.line});
    ImgNormalizer({160, c.target}, 1033, {1, 1}, 0).visit(lines);
    ASSERT_EQ(lines.normalizedImages.size(), 1u) << c.what;
    const cv::Mat& out = lines.normalizedImages[0];
    EXPECT_EQ(out.rows, c.target) << c.what;
    EXPECT_EQ(out.type(), CV_32FC1) << c.what;
    // The rectangle takes on the horizontal extent of the cut, clipped to the image: 10 - 20
    // becomes 0 and the right end is 110 + 20 = 130. Its y stays that of the line, although the
    // cut starts higher.
    EXPECT_EQ(lines.lineRects[0].x, c.cut.x) << c.what;
    EXPECT_EQ(lines.lineRects[0].width, c.cut.width) << c.what;
    EXPECT_EQ(lines.lineRects[0].y, c.cut.y) << c.what;
    // The scale is source rows per output row, with the replicated rows counted in: 15 rows
    // brought to 30 give 0.5.
    EXPECT_FLOAT_EQ(lines.lineScales[0], static_cast<float>(c.rowsBefore) / static_cast<float>(c.target)) << c.what;
    const int resized = static_cast<int>(static_cast<float>(c.cut.width) /
                                         (static_cast<float>(c.rowsBefore) / static_cast<float>(c.target)));
    const int pad = resized / 4;
    // Fills up to the network width of 160 when the resized line and its quarter fall short. It is
    // 0 in these three cases, the nearest being 160 - 130 - 32 = -2.
    const int extra = std::max(0, 160 - resized - pad);
    EXPECT_EQ(out.cols, resized + pad + extra) << c.what;
    EXPECT_EQ(lines.lineOffsets[0], pad + extra) << c.what;
  }
}

TEST(ImgNormalizer, DegenerateLinesAreLeftOut) {
  const cv::Mat image = stripes(60, 300);
  RichTextLines lines = linesOn(image, {{10, 5, 100, 10}, {10, 20, 0, 10}, {10, 40, 50, 12}});
  ImgNormalizer({100, 24}, 1033, {1, 1}, 0).visit(lines);
  ASSERT_EQ(lines.normalizedImages.size(), 2u) << "the following line moves one place forward";
  EXPECT_FLOAT_EQ(lines.lineScales[1], 1.0f);
  // This line is 12 rows high with margins of 3, so its cut has 19 rows and the scale is 19 / 24,
  // about 0.79.
  EXPECT_NE(lines.lineScales[2], 1.0f);
  // An image without pixels has nothing to cut, even though a line rectangle of normal size is
  // given.
  RichTextLines empty = linesOn(cv::Mat(), {{0, 0, 10, 10}});
  ImgNormalizer({100, 24}, 1033, {1, 1}, 0).visit(empty);
  EXPECT_TRUE(empty.normalizedImages.empty());
}

TEST(ImgNormalizer, UrduCutterPadsToTheNetworkWidth) {
  struct Case {
    int cols;
    cv::Rect line;
    int width;  // of the image out
    int32_t padding;
    const char* what;
  } cases[] = {
      // Cut 103 x 21 (margins of 4 columns each side and one row below),
      // scaled to 32 rows: 157 columns, padded to 1280; the padding is
      // counted back in source columns.
      {400, {50, 10, 95, 20}, 1280, static_cast<int32_t>(std::lround(1123.0 * 103 / 21)), "padded to 1280"},
      // Cut 1980 x 21 from the left edge: 3017 columns.
      {2000, {10, 10, 1800, 20}, 3017, 0, "wider than 1280: no padding"},
  };
  for (const Case& c : cases) {
    RichTextLines lines = linesOn(stripes(60, c.cols, 3), {c.line});
    ImgNormalizer({1280, 32}, 1056, {1, 1}, 0).visit(lines);
    ASSERT_EQ(lines.normalizedImages.size(), 1u) << c.what;
    const cv::Mat& out = lines.normalizedImages[0];
    EXPECT_EQ(out.rows, 32) << c.what;
    // The width is rounded here, unlike the margin cutter's: 103 * 32 / 21 = 156.95 counts as 157
    // before padding.
    EXPECT_EQ(out.cols, c.width) << c.what;
    EXPECT_EQ(out.type(), CV_32FC3) << c.what;
    EXPECT_EQ(lines.lineOffsets[0], c.padding) << c.what;
    double lo = 0, hi = 0;
    // minMaxLoc takes only single-channel data when locations or a mask are not the point of
    // interest, so reshape(1) views the three channels as one wide plane without copying.
    cv::minMaxLoc(out.reshape(1), &lo, &hi);
    EXPECT_GE(lo, -1.0) << c.what;
    EXPECT_LE(hi, 1.0) << c.what;
  }
}

TEST(ImgNormalizer, PlainCutterKeepsScaleAndPadding) {
  RichTextLines lines = linesOn(stripes(60, 300, 3), {{40, 20, 100, 16}});
  ImgNormalizer({200, 32}, 1054, {2, 2}, 0).visit(lines);
  ASSERT_EQ(lines.normalizedImages.size(), 1u);
  // Margins: v = 16, left 24, right 156, top 4, bottom 52: a 132 x 48 cut.
  EXPECT_EQ(lines.normalizedImages[0].rows, 32);
  // 132 * 32 / 48 = 88. The network width of 200 is not filled up, as this cutter adds no padding.
  EXPECT_EQ(lines.normalizedImages[0].cols, 88);
  EXPECT_EQ(lines.normalizedImages[0].type(), CV_32FC3);
  EXPECT_EQ(lines.lineRects[0].x, 24);
  EXPECT_EQ(lines.lineRects[0].width, 84);
  // The recorded scale stays 1 although 48 rows were brought to 32, so it does not tell the resize
  // factor for this cutter.
  EXPECT_FLOAT_EQ(lines.lineScales[0], 1.0f);
  EXPECT_EQ(lines.lineOffsets[0], 0);
}

TEST(ImgNormalizer, PixelNormalisations) {
  cv::Mat colour(4, 4, CV_8UC3, cv::Scalar(0, 255, 51));
  const cv::Mat unit = imseg::scaleColourToUnitRange(colour, 3);
  EXPECT_FLOAT_EQ(unit.at<cv::Vec3f>(0, 0)[0], -1.0f);
  EXPECT_FLOAT_EQ(unit.at<cv::Vec3f>(0, 0)[1], 1.0f);
  // Bytes map linearly from 0..255 to -1..1: 51 * 2 / 255 - 1 = -0.6.
  EXPECT_NEAR(unit.at<cv::Vec3f>(0, 0)[2], -0.6f, 1e-6);
  const cv::Mat grey(4, 4, CV_8UC1, cv::Scalar(255));
  EXPECT_FLOAT_EQ(imseg::scaleColourToUnitRange(grey, 3).at<float>(0, 0), 1.0f) << "other channel counts: 0..1";

  const cv::Mat line = stripes(32, 96);
  const cv::Mat g = imseg::equaliseGrey(line);
  double lo = 0, hi = 0;
  cv::minMaxLoc(g, &lo, &hi);
  // A third of the columns are dark, so the stretched line has a mean of 170. Subtracting it and
  // dividing by 128 leaves about -1.33 and 0.66, which average to zero over the image.
  EXPECT_NEAR(cv::mean(g)[0], 0.0, 1e-4);
  EXPECT_NEAR(hi - lo, 255.0 / 128.0, 1e-4) << "stretched to 0..255, then scaled";
  const cv::Mat c = imseg::equaliseColourLuma(line, 3);
  EXPECT_EQ(c.type(), CV_32FC3);
  const cv::Scalar m = cv::mean(c);
  // Only the mean over all three channels together has to vanish; a single channel may keep an
  // offset.
  EXPECT_NEAR((m[0] + m[1] + m[2]) / 3.0, 0.0, 1e-4);
}

TEST(ImgNormalizer, RenderedLinesGetTheTargetHeight) {
  const std::string folder = std::string(TAVRIN_TEST_DATA_DIR) + "/imseg/";
  Json::Value rects;
  std::ifstream(folder + "lines.json") >> rects;
  // A name missing from the JSON reads as null, whose numbers are 0. The empty rectangle would
  // then be left out and the image count below would fail.
  auto rectOf = [&rects](const char* name) {
    const Json::Value& r = rects[name]["rect"];
    return cv::Rect(r[0].asInt(), r[1].asInt(), r[2].asInt(), r[3].asInt());
  };
  struct Case {
    const char* file;
    const char* name;
    int32_t lcid;
    int32_t target;
    int channels;
    // Lower bounds, not exact widths. The margin cutter fills up to the 400 passed in, the Urdu
    // cutter to 1280 even though 400 is passed, and the plain cutter pads nothing, hence 1.
    int minWidth;
  } cases[] = {
      {"clean_field.png", "field", 1033, 32, 1, 400},
      {"arabic_line.png", "arabic", 1056, 40, 3, 1280},
      {"thai_line.png", "thai", 1054, 36, 3, 1},
      {"arabic_line.png", "arabic", 1025, 24, 1, 400},
  };
  for (const Case& c : cases) {
    // Loaded in colour for every case, so the single-channel results also cover the conversion to
    // grey.
    const cv::Mat image = cv::imread(folder + c.file, cv::IMREAD_COLOR);
    ASSERT_FALSE(image.empty()) << c.file;
    RichTextLines lines = linesOn(image, {rectOf(c.name)});
    ImgNormalizer({400, c.target}, c.lcid, {5, 5}, 0).visit(lines);
    ASSERT_EQ(lines.normalizedImages.size(), 1u) << c.file;
    EXPECT_EQ(lines.normalizedImages[0].rows, c.target) << c.file << " " << c.lcid;
    EXPECT_EQ(lines.normalizedImages[0].channels(), c.channels) << c.file;
    EXPECT_GE(lines.normalizedImages[0].cols, c.minWidth) << c.file;
  }
}

}  // namespace
