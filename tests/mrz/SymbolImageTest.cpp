// Cutting symbol images.
#include <algorithm>
#include <limits>
#include <sstream>
#include <utility>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "mrz/SymbolImage.h"

using namespace mrz_detector;

namespace {

cv::Mat paper(int w, int h) { return cv::Mat(h, w, CV_8U, cv::Scalar(230)); }

TEST(SymbolImage, BoxesAreClippedFirst) {
  const cv::Mat img = paper(50, 40);
  const SymbolExtractionSettings s;
  cv::Rect box(-10, -5, 30, 20);
  cv::Mat out;
  extractSymbolImage(s, box, img, out, {10, 20}, false, false);
  EXPECT_EQ(box, cv::Rect(0, 0, 20, 15));
  EXPECT_EQ(out.size(), cv::Size(20, 15));
  cv::Rect outside(60, 60, 10, 10);
  extractSymbolImage(s, outside, img, out, {10, 20}, true, true);
  EXPECT_TRUE(out.empty());
  cv::Rect degenerate(5, 5, 0, -3);
  extractSymbolImage(s, degenerate, img, out, {10, 20}, false, false);
  EXPECT_EQ(degenerate.size(), cv::Size(1, 1));
  // A box whose far side lies past the int range reaches the image's edge.
  const int32_t most = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(clipBox(cv::Rect(10, 5, most, most), img.size()), cv::Rect(10, 5, 40, 35));
  EXPECT_EQ(clipBox(cv::Rect(most - 5, most - 5, 10, 10), img.size()), cv::Rect(most - 5, most - 5, 0, 0));
}

TEST(SymbolImage, SnapShrinksToTheStroke) {
  cv::Mat img = paper(60, 60);
  cv::rectangle(img, cv::Rect(28, 15, 4, 30), cv::Scalar(20), cv::FILLED);  // a "1"
  const SymbolExtractionSettings s;
  cv::Rect box(10, 5, 40, 50);
  cv::Mat out;
  extractSymbolImage(s, box, img, out, {40, 50}, true, true);
  EXPECT_EQ(box, cv::Rect(28, 15, 4, 30));
  EXPECT_EQ(out.size(), cv::Size(4, 30));
}

TEST(SymbolImage, GrowsTowardsStrokesThatTouchTheBorder) {
  cv::Mat img = paper(100, 60);
  cv::rectangle(img, cv::Rect(20, 10, 30, 30), cv::Scalar(20), cv::FILLED);
  cv::rectangle(img, cv::Rect(24, 14, 22, 22), cv::Scalar(230), cv::FILLED);  // an "O"
  const SymbolExtractionSettings s;
  cv::Rect box(35, 12, 20, 26);  // cuts the left stroke out
  cv::Mat out;
  extractSymbolImage(s, box, img, out, {30, 30}, true, false);
  EXPECT_EQ(box.x, 20);
  EXPECT_EQ(box.x + box.width, 50);
  // Step of growth: 3% of the height, at least 1.
  cv::Rect grown(10, 0, 5, 20);
  cv::Mat m(20, 5, CV_8U, cv::Scalar(255));
  m.col(0).setTo(0);
  EXPECT_TRUE(growRectToInk(s, std::max(1, static_cast<int>(20 * s.growFraction)), m, {100, 100}, grown, {10, 10}));
  EXPECT_EQ(grown, cv::Rect(9, 0, 6, 20));
  // At the image edge the growth is clipped away: no change.
  cv::Rect edge(0, 0, 5, 20);
  EXPECT_FALSE(growRectToInk(s, 1, m, {100, 100}, edge, {10, 10}));
}

// The binarised extraction without snapping, made by binarising every crop
// of the box as it grows and trimming the last binarised crop.
void extractByBinarisingEachCrop(const SymbolExtractionSettings& settings, cv::Rect& box, const cv::Mat& source,
                                 cv::Mat& out, cv::Size2f expected) {
  out.release();
  box.width = std::max(box.width, 1);
  box.height = std::max(box.height, 1);
  const int step = std::max(1, static_cast<int>(box.height * settings.growFraction));
  box = clipBox(box, source.size());
  if (box.empty() || source.empty()) return;
  double t = otsuLevel(source(box));
  cv::Mat m;
  thresholdWindow(source(box), t, false, m);
  const cv::Rect saved = box;
  for (int i = 0; i < settings.maxGrowSteps; ++i) {
    if (!growRectToInk(settings, step, m, source.size(), box, expected)) break;
    if (t == 0) t = otsuLevel(source(box));
    thresholdWindow(source(box), t, false, m);
  }
  if (box.empty()) return;
  trimToInk(box, m);
  if (m.empty()) box = saved;
  if (box.empty()) return;
  cv::equalizeHist(source(box), out);
}

// The binarised extraction reads the ink on the image itself: its boxes and
// images are those of binarising every crop, over strokes touching the box
// on every side, a ring, noise, pure black on white (Otsu's level 0, found
// again for every grown crop), a flat dark image, a view into a larger
// image, boxes inside, reaching past every edge, outside, of no size and of
// one pixel, with growth limited by the step count and by the factors.
TEST(SymbolImage, BinarisedExtractionIsThatOfBinarisingEachCrop) {
  cv::Mat strokes = paper(90, 60);
  cv::rectangle(strokes, cv::Rect(20, 10, 30, 30), cv::Scalar(20), cv::FILLED);
  cv::rectangle(strokes, cv::Rect(24, 14, 22, 22), cv::Scalar(200), cv::FILLED);
  cv::rectangle(strokes, cv::Rect(60, 0, 4, 60), cv::Scalar(35), cv::FILLED);
  cv::rectangle(strokes, cv::Rect(0, 50, 90, 3), cv::Scalar(60), cv::FILLED);
  cv::Mat noise(60, 90, CV_8U);
  cv::RNG(6751).fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::Mat black(60, 90, CV_8U, cv::Scalar(255));
  cv::rectangle(black, cv::Rect(10, 5, 40, 4), cv::Scalar(0), cv::FILLED);
  cv::rectangle(black, cv::Rect(30, 5, 3, 50), cv::Scalar(0), cv::FILLED);
  cv::rectangle(black, cv::Rect(70, 20, 15, 15), cv::Scalar(0), cv::FILLED);
  cv::rectangle(black, cv::Rect(58, 18, 12, 19), cv::Scalar(120), cv::FILLED);  // grey beside it
  // A black bar beside grey: a crop of the bar alone has Otsu's level 0, a
  // grown one reaching white and grey has the grey's level.
  cv::Mat bar(60, 90, CV_8U, cv::Scalar(255));
  cv::rectangle(bar, cv::Rect(43, 20, 18, 21), cv::Scalar(100), cv::FILLED);
  cv::rectangle(bar, cv::Rect(40, 0, 3, 60), cv::Scalar(0), cv::FILLED);
  const cv::Mat dark(60, 90, CV_8U, cv::Scalar(12));
  cv::Mat larger(80, 120, CV_8U);
  cv::RNG(6752).fill(larger, cv::RNG::UNIFORM, 100, 256);
  strokes.copyTo(larger(cv::Rect(7, 9, 90, 60)));
  const cv::Mat view = larger(cv::Rect(7, 9, 90, 60));
  const std::pair<const char*, cv::Mat> images[] = {
      {"strokes", strokes}, {"noise", noise}, {"black on white", black}, {"bar beside grey", bar},
      {"dark", dark},       {"view", view}};
  const cv::Rect boxes[] = {{30, 12, 20, 26}, {25, 8, 10, 10}, {55, 20, 12, 15}, {-6, 40, 30, 20},
                            {70, -4, 30, 12}, {80, 45, 20, 30}, {100, 10, 8, 8},  {31, 6, 0, -2},
                            {31, 6, 1, 1},    {0, 0, 90, 60},   {12, 4, 36, 7},   {69, 19, 17, 17},
                            {72, 22, 8, 8},   {40, 25, 3, 5}};
  SymbolExtractionSettings few, narrow, wide;
  few.maxGrowSteps = 2;
  narrow.widthFactor = 0;
  wide.widthFactor = wide.heightFactor = 5;
  const std::pair<const char*, SymbolExtractionSettings> settings[] = {
      {"usual", SymbolExtractionSettings{}}, {"two steps", few}, {"no width growth", narrow}, {"wide", wide}};
  const cv::Size2f expectations[] = {{10, 20}, {30, 30}, {4, 4}};
  int grown = 0, compared = 0;
  for (const auto& [name, image] : images)
    for (const cv::Rect& start : boxes)
      for (const auto& [setting, s] : settings)
        for (const cv::Size2f& e : expectations) {
          cv::Rect got = start, want = start;
          cv::Mat gotImage, wantImage;
          extractSymbolImage(s, got, image, gotImage, e, true, false);
          extractByBinarisingEachCrop(s, want, image, wantImage, e);
          std::ostringstream where;
          where << name << " box " << start << " " << setting << " expected " << e;
          EXPECT_EQ(got, want) << where.str();
          ASSERT_EQ(gotImage.size(), wantImage.size()) << where.str();
          if (!wantImage.empty()) EXPECT_EQ(cv::norm(gotImage, wantImage, cv::NORM_INF), 0) << where.str();
          grown += want.width > start.width || want.height > start.height;
          ++compared;
        }
  EXPECT_EQ(compared, 6 * 14 * 4 * 3);
  EXPECT_GT(grown, 0);
}

TEST(SymbolImage, TrimAndZeroPixels) {
  cv::Mat m(5, 6, CV_8U, cv::Scalar(255));
  m.at<uint8_t>(1, 2) = 0;
  m.at<uint8_t>(3, 4) = 0;
  cv::Rect box(10, 10, 6, 5);
  trimToInk(box, m);
  EXPECT_EQ(box, cv::Rect(12, 11, 3, 3));
  EXPECT_EQ(m.size(), cv::Size(3, 3));
  EXPECT_TRUE(hasZeroPixel(m));
  EXPECT_FALSE(hasZeroPixel(cv::Mat(2, 2, CV_8U, cv::Scalar(1))));
}

// A zero pixel is found as counting the pixels that are not zero finds it:
// in rows, columns and parts of a byte image (zeros at their first and last
// places, one zero, none), and in images of other types.
TEST(SymbolImage, ZeroPixelsAsCounted) {
  cv::RNG rng(67);
  for (int density : {0, 1, 3, 40, 1000}) {
    SCOPED_TRACE(testing::Message() << "a zero in about " << density << " pixels");
    cv::Mat m(17, 23, CV_8U);
    rng.fill(m, cv::RNG::UNIFORM, 1, 256);
    if (density > 0)
      for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x)
          if (rng.uniform(0, density) == 0) m.at<uint8_t>(y, x) = 0;
    auto counted = [](const cv::Mat& part) { return cv::countNonZero(part) < static_cast<int>(part.total()); };
    for (int c = 0; c < m.cols; ++c) EXPECT_EQ(hasZeroPixel(m.col(c)), counted(m.col(c))) << "column " << c;
    for (int r = 0; r < m.rows; ++r) EXPECT_EQ(hasZeroPixel(m.row(r)), counted(m.row(r))) << "row " << r;
    for (const cv::Rect part : {cv::Rect(0, 0, 23, 17), cv::Rect(3, 2, 7, 9), cv::Rect(22, 16, 1, 1), cv::Rect(5, 0, 1, 17)})
      EXPECT_EQ(hasZeroPixel(m(part)), counted(m(part))) << part;
  }
  cv::Mat lone(9, 9, CV_8U, cv::Scalar(255));
  for (const cv::Point at : {cv::Point(0, 0), cv::Point(8, 8), cv::Point(4, 0), cv::Point(0, 8)}) {
    cv::Mat m = lone.clone();
    m.at<uint8_t>(at) = 0;
    EXPECT_TRUE(hasZeroPixel(m)) << at;
    EXPECT_TRUE(hasZeroPixel(m.col(at.x))) << at;
    EXPECT_TRUE(hasZeroPixel(m.row(at.y))) << at;
    EXPECT_FALSE(hasZeroPixel(m.col((at.x + 1) % 9))) << at;
  }
  cv::Mat floats(3, 4, CV_32F, cv::Scalar(2.5f));
  EXPECT_FALSE(hasZeroPixel(floats));
  floats.at<float>(2, 3) = -0.0f;
  EXPECT_TRUE(hasZeroPixel(floats));
  EXPECT_FALSE(hasZeroPixel(cv::Mat()));
}

TEST(SymbolImage, ContourPatchAtTheCornerRepeatsEdges) {
  cv::Mat img = paper(30, 30);
  img.at<uint8_t>(0, 0) = 7;
  cv::Mat out;
  cropContourPatch({{0, 0}, {4, 0}, {4, 5}, {0, 5}}, img, out);
  EXPECT_EQ(out.size(), cv::Size(5 + 6, 6 + 6));
  EXPECT_EQ(out.at<uint8_t>(0, 0), 7);
  cropContourPatch({{40, 40}}, img, out);
  EXPECT_TRUE(out.empty());
  // The box the patch is cut from: the patch without its frame of 3.
  struct Case {
    std::vector<cv::Point2f> points;
    cv::Rect box;
  };
  const Case cases[] = {
      {{{0, 0}, {4, 0}, {4, 5}, {0, 5}}, {0, 0, 5, 6}},
      {{{3.7f, 2.2f}, {9.9f, 8.5f}}, {3, 2, 7, 7}},
      {{{-2.5f, 10}, {3, 12}}, {0, 10, 4, 3}},
      {{{27, 28}, {33, 35}}, {27, 28, 3, 2}},
      {{{12, 12}}, {12, 12, 1, 1}},
      {{{40, 40}}, {}},
      {{{-5, 3}, {-1.5f, 6}}, {}},
      {{}, {}},
  };
  int caseNo = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(caseNo++));
    const cv::Rect box = contourPatchBox(c.points, img.size());
    if (c.box.empty())
      EXPECT_TRUE(box.empty()) << box;
    else
      EXPECT_EQ(box, c.box);
    cropContourPatch(c.points, img, out);
    EXPECT_EQ(out.empty(), box.empty());
    if (!out.empty()) {
      EXPECT_EQ(out.size(), cv::Size(box.width + 6, box.height + 6));
    }
  }
  EXPECT_TRUE(contourPatchBox({{1, 1}}, cv::Size(0, 0)).empty());
}

TEST(SymbolImage, FeatureVectorHas771Values) {
  cv::Mat img(70, 44, CV_8U, cv::Scalar(100));
  const auto f = symbolFeatures(img);
  ASSERT_EQ(f.size(), 771u);
  EXPECT_FLOAT_EQ(f[0], 100);
  EXPECT_FLOAT_EQ(f[769], 100);
  EXPECT_FLOAT_EQ(f[770], 0);
}

// Otsu's level and the binarisations of a window, plain and inverted, are
// those of cv::threshold, on windows of many sizes (whole images and windows inside a
// larger one), of noise, of a few grey levels, of one level, of a gradient
// and of two levels a byte apart; the binarisation also at levels below,
// inside and above the bytes' range and between two bytes.
TEST(SymbolImage, WindowThresholdsAreThoseOfTheLibrary) {
  cv::Mat big(300, 320, CV_8U);
  cv::RNG(6705).fill(big, cv::RNG::UNIFORM, 0, 256);
  struct Content {
    const char* name;
    int low, high;  // uniform bytes in [low, high); high == low + 0 fills one level
  };
  const Content contents[] = {{"noise", 0, 256}, {"dark and light", 0, 2}, {"one level", 77, 77},
                              {"gradient", -1, -1}, {"narrow", 120, 123}};
  const cv::Size sizes[] = {{1, 1}, {2, 1}, {3, 5}, {7, 3}, {17, 17}, {64, 9}, {101, 101}, {103, 57}, {300, 200}};
  int caseNo = 0;
  for (const Content& content : contents)
    for (const cv::Size size : sizes)
      for (const bool inside : {false, true}) {
        SCOPED_TRACE(std::string(content.name) + " " + std::to_string(size.width) + "x" +
                     std::to_string(size.height) + (inside ? " inside" : " whole"));
        cv::Mat whole(size, CV_8U);
        if (content.low < 0) {
          for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) whole.at<uchar>(y, x) = static_cast<uchar>((x * 7 + y * 3) % 256);
        } else if (content.high == content.low) {
          whole.setTo(content.low);
        } else {
          cv::RNG(6706 + caseNo).fill(whole, cv::RNG::UNIFORM, content.low, content.high);
        }
        ++caseNo;
        cv::Mat window = whole;
        if (inside) {
          // The same bytes as a window of a larger image, rows not contiguous.
          cv::Mat host = big.clone();
          const cv::Rect at(5, 7, size.width, size.height);
          whole.copyTo(host(at));
          window = host(at);
          ASSERT_EQ(window.isContinuous(), size.height == 1);
        }
        for (const bool inverted : {false, true}) {
          const int type = inverted ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY;
          cv::Mat expected;
          const double level = cv::threshold(window, expected, 0, 255, type | cv::THRESH_OTSU);
          EXPECT_EQ(otsuLevel(window), level);
          int atOrBelow = -1;
          EXPECT_EQ(otsuLevel(window, &atOrBelow), level);
          // The pixels at or below the level: those the inverted form sets.
          cv::Mat below;
          cv::threshold(window, below, level, 255, cv::THRESH_BINARY_INV);
          EXPECT_EQ(atOrBelow, cv::countNonZero(below));
          cv::Mat got;
          thresholdWindow(window, level, inverted, got);
          ASSERT_EQ(got.size(), window.size());
          EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0) << "inverted " << inverted;
          got.setTo(7);
          int lit = thresholdWindowCounted(window, level, inverted, got);
          EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0) << "counted, inverted " << inverted;
          EXPECT_EQ(lit, cv::countNonZero(expected)) << "inverted " << inverted;
          EXPECT_EQ(binaryMean(lit, got.size()), cv::mean(expected)[0]) << "inverted " << inverted;
          for (const double fixed : {-40.0, -1.0, -0.5, 0.0, 1.0, 77.0, 121.5, 122.0, 254.0, 254.9, 255.0, 300.0,
                                     std::numeric_limits<double>::quiet_NaN()}) {
            cv::threshold(window, expected, fixed, 255, type);
            thresholdWindow(window, fixed, inverted, got);
            EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0) << "at " << fixed << ", inverted " << inverted;
            lit = thresholdWindowCounted(window, fixed, inverted, got);
            EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0) << "counted, at " << fixed;
            EXPECT_EQ(lit, cv::countNonZero(expected)) << "at " << fixed << ", inverted " << inverted;
          }
        }
      }
}

// The mean of a binarised window worked out from its count of 255 bytes is
// cv::mean's to the last bit, on windows of every size up to 40 x 40 with
// none, one, about half, exactly half (where the rounding of the mean
// decides the "mostly dark" test), all but one and all of their bytes set.
TEST(SymbolImage, MeanOfABinarisedWindowIsThatOfTheLibrary) {
  int halves = 0;
  for (int h = 1; h <= 40; ++h)
    for (int w = 1; w <= 40; ++w) {
      const int n = w * h;
      for (const int lit : {0, 1, n / 2, (n + 1) / 2, n - 1, n}) {
        cv::Mat m = cv::Mat::zeros(h, w, CV_8U);
        std::fill(m.data, m.data + lit, uchar(255));
        const double expected = cv::mean(m)[0];
        EXPECT_EQ(binaryMean(lit, m.size()), expected) << w << "x" << h << ", " << lit << " set";
        EXPECT_EQ(binaryMean(lit, m.size()) > 127.5, expected > 127.5) << w << "x" << h << ", " << lit << " set";
        if (2 * lit == n) ++halves;
      }
    }
  EXPECT_GT(halves, 700);
  EXPECT_EQ(binaryMean(0, cv::Size(0, 0)), cv::mean(cv::Mat())[0]);
}

// The row minima are those cv::minMaxLoc finds row by row: of bytes (whole
// images and windows inside a larger one, as wide as a vector of sixteen or
// a little wider, the least value at either end or
// inside a row, a row of one value) and of other types, which take the
// library's own search.
TEST(SymbolImage, RowMinimaAreThoseOfTheLibrary) {
  cv::Mat host(90, 120, CV_8U);
  cv::RNG(6710).fill(host, cv::RNG::UNIFORM, 0, 256);
  host.row(3).setTo(200);
  host.at<uchar>(4, 0) = 0;
  host.at<uchar>(5, 119) = 1;
  cv::Mat floats(20, 13, CV_32F);
  cv::RNG(6711).fill(floats, cv::RNG::UNIFORM, -50.0, 50.0);
  struct Case {
    const char* name;
    cv::Mat image;
  };
  const Case cases[] = {{"whole", host},
                        {"window", host(cv::Rect(7, 2, 31, 17))},
                        {"one column", host(cv::Rect(50, 0, 1, 90))},
                        {"one row", host(cv::Rect(0, 4, 120, 1))},
                        {"ends of rows", host(cv::Rect(0, 3, 120, 3))},
                        {"two columns", host(cv::Rect(118, 10, 2, 40))},
                        {"sixteen columns", host(cv::Rect(3, 0, 16, 90))},
                        {"seventeen columns", host(cv::Rect(103, 0, 17, 90))},
                        {"thirty-three columns ending on the image's last", host(cv::Rect(87, 0, 33, 90))},
                        {"floats", floats},
                        {"no rows", cv::Mat(0, 5, CV_8U)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> minima{-7};
    rowMinima(c.image, minima);
    ASSERT_EQ(minima.size(), static_cast<size_t>(c.image.rows));
    for (int y = 0; y < c.image.rows; ++y) {
      double least = 0;
      cv::minMaxLoc(c.image.row(y), &least, nullptr);
      EXPECT_EQ(minima[static_cast<size_t>(y)], static_cast<int>(least)) << "row " << y;
    }
  }
}

}  // namespace
