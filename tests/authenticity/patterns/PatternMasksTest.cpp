// Border bands, binarisation of luminescence, glare, objects, margins and
// painted rectangles of the mask helpers.
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/LightFixture.h"
#include "authenticity/patterns/PatternMasks.h"

using lighttest::List;
using lighttest::PageImage;

namespace {

using namespace patterns;

// The bounding box of the pixels that differ from `value`.
cv::Rect BoxNotEqual(const cv::Mat& image, int value) {
  // Expects one channel, since findNonZero takes no more. The box says nothing about holes inside
  // it, which is why some tests also count pixels.
  cv::Mat differs;
  cv::compare(image, cv::Scalar(value), differs, cv::CMP_NE);
  std::vector<cv::Point> points;
  cv::findNonZero(differs, points);
  return points.empty() ? cv::Rect() : cv::boundingRect(points);
}

// On 100 x 50 pixels the band takes 4 columns at the left and right and 2 rows at the top and
// bottom. The extra bottom doubles the lower band to 4 rows, which leaves 50 - 2 - 4 = 44.
TEST(FillBorderBand, KeepsTheInnerRectangleAndFillsTheBand) {
  struct Case {
    bool useMean, extraBottom;
    int fill;
    cv::Rect inner;
  } cases[] = {
      {false, false, 0, {4, 2, 92, 46}},
      {false, true, 0, {4, 2, 92, 44}},
      {true, false, 180, {4, 2, 92, 46}},
  };
  for (const Case& c : cases) {
    // 100 x 50, inner part 200, outside 20: the mean is 180 and something.
    cv::Mat image(50, 100, CV_8UC1, cv::Scalar(200));
    // The function works in place, so the expected picture has to be built from a copy taken
    // beforehand.
    const cv::Mat before = image.clone();
    ASSERT_EQ(FillBorderBand(image, c.useMean, c.extraBottom), 0);
    const int fill = c.useMean ? static_cast<int>(cv::mean(before)[0]) : 0;
    EXPECT_EQ(fill, c.useMean ? 200 : 0);
    cv::Mat expected(50, 100, CV_8UC1, cv::Scalar(fill));
    before(c.inner).copyTo(expected(c.inner));
    EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0) << c.extraBottom;
    // With the mean, the band gets the same 200 as the rest of this flat image, so only a zero
    // fill leaves a box to look for.
    if (!c.useMean) EXPECT_EQ(BoxNotEqual(image, 0), c.inner);
  }
  // An empty image and a single pixel are accepted as well and return 0, so callers need not test
  // for them.
  cv::Mat empty;
  EXPECT_EQ(FillBorderBand(empty, true, true), 0);
  cv::Mat one(1, 1, CV_8UC1, cv::Scalar(9));
  EXPECT_EQ(FillBorderBand(one, false, true), 0);
}

// Three things are cleared in the caller's mask: the pixels set in `remove`, the rectangles and
// the border band. The rectangles count from the bottom edge, so y = 10 with height 20 starts at
// row 100 - 10 - 20 = 70.
TEST(SubtractMaskAndExcludeRects, RemovesTheMaskAndTheRectangles) {
  cv::Mat mask(100, 100, CV_8UC1, cv::Scalar(255));
  cv::Mat remove(100, 100, CV_8UC1, cv::Scalar(0));
  remove(cv::Rect(40, 40, 10, 10)).setTo(255);
  // Bottom-up (10, 10, 20, 20) is rows 70..89.
  ASSERT_EQ(SubtractMaskAndExcludeRects(mask, {cv::Rect(10, 10, 20, 20)}, remove, false), 0);
  EXPECT_EQ(cv::countNonZero(mask(cv::Rect(40, 40, 10, 10))), 0);
  EXPECT_EQ(cv::countNonZero(mask(cv::Rect(10, 70, 20, 20))), 0);
  EXPECT_EQ(mask.at<uint8_t>(60, 60), 255);
  // The row directly above the removed patch stays set when widening is off; with it on, even row
  // 38 is cleared below.
  EXPECT_EQ(mask.at<uint8_t>(39, 45), 255);
  EXPECT_EQ(mask.at<uint8_t>(0, 50), 0);  // border band

  cv::Mat grown(100, 100, CV_8UC1, cv::Scalar(255));
  ASSERT_EQ(SubtractMaskAndExcludeRects(grown, {}, remove, true), 0);
  EXPECT_EQ(grown.at<uint8_t>(38, 45), 0);  // widened by the ellipse

  struct Bad {
    cv::Mat mask, remove;
  } bad[] = {{cv::Mat(10, 10, CV_8UC1, cv::Scalar(255)), cv::Mat(10, 11, CV_8UC1, cv::Scalar(0))},
             {cv::Mat(), cv::Mat(10, 10, CV_8UC1)},
             {cv::Mat(10, 10, CV_8UC1, cv::Scalar(255)), cv::Mat()}};
  for (Bad& b : bad) {
    // Kept to show that a refused call changes nothing, not even the border band.
    const cv::Mat before = b.mask.clone();
    EXPECT_EQ(SubtractMaskAndExcludeRects(b.mask, {}, b.remove, false), -1);
    if (!before.empty()) EXPECT_EQ(cv::norm(b.mask, before, cv::NORM_INF), 0);
  }
}

// The square covers 400 of 10,000 pixels, or 4 %. That fits a budget of 25 %, but not one of 2 %,
// even with the extra tenth. A range below minRange leads to the fallback level: 125 passes 120
// but not 130, and 0 means no fallback. A flat image yields nothing even when it lies above the
// fallback.
TEST(BinarizeLuminescence, ChoosesBetweenSearchFallbackAndNothing) {
  // A 100 x 100 page of level `back` with a bright square of level `object`.
  auto page = [](int back, int object) {
    cv::Mat m(100, 100, CV_8UC1, cv::Scalar(back));
    m(cv::Rect(30, 30, 20, 20)).setTo(object);
    return m;
  };
  struct Case {
    const char* what;
    cv::Mat image;
    // Contrast limits in grey levels: page(100, 125) has a range of 25 and misses a minRange of
    // 70, while page(40, 200) has 160 and passes 30.
    int32_t maxPercent, minRange, fallback;
    int64_t set;  // expected non-zero pixels
  } cases[] = {
      {"flat, no fallback", cv::Mat(100, 100, CV_8UC1, cv::Scalar(90)), 25, 70, 0, 0},
      {"flat with fallback (no range)", cv::Mat(100, 100, CV_8UC1, cv::Scalar(130)), 25, 70, 120, 0},
      {"range 25, fallback 120: the plain threshold", page(100, 125), 25, 70, 120, 400},
      {"range 25, fallback 130", page(100, 125), 25, 70, 130, 0},
      {"range 25 without fallback", page(100, 125), 25, 70, 0, 0},
      {"wide range: the Otsu object", page(40, 200), 25, 30, 0, 400},
      {"object above the budget: nothing", page(40, 200), 2, 30, 0, 0},
  };
  // Not const, because the mask replaces the image held in the table.
  for (Case& c : cases) {
    ASSERT_EQ(BinarizeLuminescence(c.maxPercent, c.minRange, c.image, c.fallback), 0) << c.what;
    EXPECT_EQ(cv::countNonZero(c.image), c.set) << c.what;
    EXPECT_EQ(c.image.type(), CV_8UC1) << c.what;
  }
  cv::Mat empty;
  EXPECT_EQ(BinarizeLuminescence(25, 70, empty, 0), -1);
}

TEST(BinarizeLuminescence, CapsTheShareAtThreeQuarters) {
  // 70 % of bright pixels: a share of 70 * 1.1 = 77 is capped at 75, so the
  // stretch loop runs; its triangle mask stays within the 75 % budget.
  cv::Mat image(100, 100, CV_8UC1, cv::Scalar(30));
  // 70 of 100 columns, so 7000 pixels are bright. The calls below work on clones, since each call
  // overwrites its input.
  image(cv::Rect(0, 0, 70, 100)).setTo(220);
  cv::Mat capped = image.clone();
  ASSERT_EQ(BinarizeLuminescence(70, 30, capped, 0), 0);
  EXPECT_EQ(cv::countNonZero(capped), 7000);
  // The count inside the bright area equals the total, so no pixel outside it was marked.
  EXPECT_EQ(cv::countNonZero(capped(cv::Rect(0, 0, 70, 100))), 7000);
  // 80 % bright is above the capped budget: nothing stays.
  cv::Mat most(100, 100, CV_8UC1, cv::Scalar(30));
  most(cv::Rect(0, 0, 80, 100)).setTo(220);
  ASSERT_EQ(BinarizeLuminescence(70, 30, most, 0), 0);
  EXPECT_EQ(cv::countNonZero(most), 0);
  // Not capped: 60 % allowed gives a budget of 66 %, below the object, so
  // nothing stays; 68 % gives 74.8 %, and the Otsu mask itself stands.
  cv::Mat below = image.clone();
  ASSERT_EQ(BinarizeLuminescence(60, 30, below, 0), 0);
  EXPECT_EQ(cv::countNonZero(below), 0);
  cv::Mat within = image.clone();
  ASSERT_EQ(BinarizeLuminescence(68, 30, within, 0), 0);
  EXPECT_EQ(cv::countNonZero(within), 7000);
}

// The input is 300 x 200 and the output 150 x 100, so positions are halved: the patch at (100, 80)
// of size 40 x 30 is expected at (50, 40) with size 20 x 15. The extra mask already has the output
// size and is merged in without scaling.
TEST(ExtractLuminescenceMask, FindsABrightPatchAndAddsTheExtraMask) {
  cv::Mat uv(200, 300, CV_8UC3, cv::Scalar(40, 30, 30));
  uv(cv::Rect(100, 80, 40, 30)).setTo(cv::Scalar(230, 230, 230));
  cv::Mat extra(100, 150, CV_8UC1, cv::Scalar(0));
  extra(cv::Rect(10, 10, 5, 5)).setTo(255);
  cv::Mat out;
  ASSERT_EQ(ExtractLuminescenceMask(uv, extra, 25, {150, 100}, out, false), 0);
  ASSERT_EQ(out.size(), cv::Size(150, 100));
  // This window lies inside the halved patch and has 16 * 11 = 176 pixels. More than 150 must be
  // set, which leaves some room for the scaling and clean-up at the rim.
  EXPECT_GT(cv::countNonZero(out(cv::Rect(52, 42, 16, 11))), 150);
  EXPECT_EQ(cv::countNonZero(out(cv::Rect(10, 10, 5, 5))), 25);
  EXPECT_EQ(cv::countNonZero(out(cv::Rect(100, 60, 40, 30))), 0);
  // An empty image, an empty extra mask and a working size without width are refused with -1.
  struct Bad {
    cv::Mat image, extra;
    cv::Size size;
  } bad[] = {{cv::Mat(), extra, {150, 100}}, {uv, cv::Mat(), {150, 100}}, {uv, extra, {0, 100}}};
  for (const Bad& b : bad) EXPECT_EQ(ExtractLuminescenceMask(b.image, b.extra, 25, b.size, out, true), -1);
}

// Channels are in blue, green, red order. A pixel counts only when blue and green are both high,
// so of the three patches just the first, with 255 and 200, is marked. The red value is the same
// in all of them and plays no part in the outcome.
TEST(DetectGlareMask, MarksPixelsBrightInBlueAndGreen) {
  cv::Mat image(100, 100, CV_8UC3, cv::Scalar(100, 100, 100));
  image(cv::Rect(20, 20, 10, 10)).setTo(cv::Scalar(255, 200, 100));  // glare
  image(cv::Rect(60, 20, 10, 10)).setTo(cv::Scalar(255, 160, 100));  // green below 170
  image(cv::Rect(20, 60, 10, 10)).setTo(cv::Scalar(240, 255, 100));  // blue below 250
  // An empty region is allowed and leaves the whole image for the measurement.
  cv::Rect region;
  cv::Mat out;
  ASSERT_EQ(DetectGlareMask(image, {100, 100}, region, out), 0);
  EXPECT_EQ(cv::countNonZero(out), 100);
  EXPECT_EQ(BoxNotEqual(out, 0), cv::Rect(20, 20, 10, 10));
  // A region covering the whole image leaves nothing to measure: level 170.
  cv::Rect whole(0, 0, 100, 100);
  ASSERT_EQ(DetectGlareMask(image, {100, 100}, whole, out), 0);
  EXPECT_EQ(cv::countNonZero(out), 100);
  EXPECT_EQ(whole, cv::Rect(0, 0, 100, 100));
  // Much glare outside a small region: the green level drops toward the
  // isodata level of the green plane, taking the 160 patch too.
  cv::Mat wide(100, 100, CV_8UC3, cv::Scalar(255, 60, 0));
  // 80 * 40 = 3200 pixels with green 160, which the plain level of 170 would miss. The check asks
  // for more than 3000, so small losses at the edge are tolerated.
  wide(cv::Rect(10, 10, 80, 40)).setTo(cv::Scalar(255, 160, 0));
  cv::Rect small(0, 0, 4, 4);
  ASSERT_EQ(DetectGlareMask(wide, {100, 100}, small, out), 0);
  EXPECT_GT(cv::countNonZero(out), 3000);
  // The region is both input and output. It comes in counted from the bottom and goes out turned:
  // 100 - 0 - 4 = 96. The whole-image region above looks unchanged only because turning it gives
  // the same rectangle.
  EXPECT_EQ(small, cv::Rect(0, 96, 4, 4));  // top-down now
  // The region is scaled to the working size.
  cv::Rect scaled(0, 0, 20, 20);
  ASSERT_EQ(DetectGlareMask(image, {50, 50}, scaled, out), 0);
  // At half size the 20 x 20 region becomes 10 x 10, and its top row in the 50-row working image
  // is 50 - 0 - 10 = 40.
  EXPECT_EQ(scaled, cv::Rect(0, 40, 10, 10));
  cv::Rect none;
  EXPECT_EQ(DetectGlareMask(cv::Mat(), {10, 10}, none, out), -1);
  EXPECT_EQ(DetectGlareMask(image, {0, 10}, none, out), -1);
}

// The share must be greater than the limit: with no bright pixel and a limit of 0 the answer is
// false. Green counts in colour images, as 240 with 200 fails where 240 with 240 passes.
// One-channel images are accepted too.
TEST(HasBrightGlare, CountsBrightPixelsAgainstTheShare) {
  struct Case {
    cv::Mat image;
    double percent;
    bool flag;
  } cases[] = {
      {cv::Mat(10, 10, CV_8UC3, cv::Scalar(240, 240, 0)), 50, true},
      {cv::Mat(10, 10, CV_8UC3, cv::Scalar(240, 200, 0)), 0, false},
      {cv::Mat(10, 10, CV_8UC1, cv::Scalar(250)), 99, true},
      {cv::Mat(10, 10, CV_8UC1, cv::Scalar(200)), 0, false},
      {cv::Mat(), 0, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so the function has to write it, also for the
    // empty image.
    bool flag = !c.flag;
    EXPECT_EQ(HasBrightGlare(c.image, flag, c.percent), 0);
    EXPECT_EQ(flag, c.flag);
  }
}

// An object at the border has to pass a higher bar than one inside: a 10 x 10 square passes a
// minimum of 50 in the middle, but at the edge it is dropped at 50 and kept at 40. Neighbours 2
// columns apart are joined into one box, 30 to 52, which is 22 wide.
TEST(CollectObjectRects, KeepsObjectsByAreaAndFrameAndMergesNeighbours) {
  struct Case {
    const char* what;
    std::vector<cv::Rect> objects;
    int32_t minArea;
    std::vector<cv::Rect> rects;
  } cases[] = {
      {"one inside", {{40, 40, 10, 10}}, 50, {{40, 40, 10, 10}}},
      {"too small", {{40, 40, 5, 5}}, 50, {}},
      {"touching the border, area between min and twice min", {{0, 40, 10, 10}}, 50, {}},
      {"touching the border, area twice min", {{0, 40, 10, 10}}, 40, {{0, 40, 10, 10}}},
      {"two close ones merge", {{30, 30, 10, 10}, {42, 30, 10, 10}}, 50, {{30, 30, 22, 10}}},
      {"two far ones", {{20, 20, 10, 10}, {60, 60, 10, 10}}, 50, {{20, 20, 10, 10}, {60, 60, 10, 10}}},
  };
  for (const Case& c : cases) {
    cv::Mat mask(100, 100, CV_8UC1, cv::Scalar(0));
    for (const cv::Rect& r : c.objects) mask(r).setTo(255);
    std::vector<cv::Rect> rects;
    ASSERT_EQ(CollectObjectRects(mask, rects, c.minArea), 0) << c.what;
    // The order of the rectangles is not part of what is checked, so they are sorted by x before
    // the comparison.
    std::sort(rects.begin(), rects.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
    EXPECT_EQ(rects, c.rects) << c.what;
  }
  std::vector<cv::Rect> rects;
  EXPECT_EQ(CollectObjectRects(cv::Mat(), rects, 1), -1);
}

// The mask is changed by the question: the border band is cleared in the caller's matrix before
// counting. Pass a clone if the mask is needed afterwards.
TEST(MaskShareExceeds, ComparesTheShareAfterClearingTheBand) {
  cv::Mat full(100, 100, CV_8UC1, cv::Scalar(255));
  EXPECT_TRUE(MaskShareExceeds(full, 50.0f));
  EXPECT_EQ(full.at<uint8_t>(0, 0), 0);  // the band went to the caller's mask
  cv::Mat few(100, 100, CV_8UC1, cv::Scalar(0));
  few(cv::Rect(50, 50, 1, 5)).setTo(255);  // 0.05 % exactly: not more
  EXPECT_FALSE(MaskShareExceeds(few, 0.05f));
  // The sixth pixel lifts the share from 0.05 % to 0.06 %. The base is the full 10,000 pixels;
  // with the cleared band left out of it, five pixels would already have exceeded the limit.
  few.at<uint8_t>(60, 60) = 255;
  EXPECT_TRUE(MaskShareExceeds(few, 0.05f));
  // An empty mask gives false even against a limit of 0.
  cv::Mat empty;
  EXPECT_FALSE(MaskShareExceeds(empty, 0.0f));
}

TEST(ImageMargins, BlankTheFourBands) {
  struct Case {
    bool fill;
    // The bands on the far sides are as wide as both margins of their axis together. With 8
    // everywhere, 100 - 8 - 16 = 76 columns and 50 - 8 - 16 = 26 rows stay. With a top margin of 5
    // and a bottom margin of 0, the last 5 rows are still blanked, leaving 40.
    int l, t, r, b;
    cv::Rect kept;
  } cases[] = {
      // Equal margins m: m rows on top, m columns left, 2m at the bottom and right.
      {false, 8, 8, 8, 8, {8, 8, 76, 26}},
      {true, 8, 8, 8, 8, {8, 8, 76, 26}},
      {true, 0, 5, 0, 0, {0, 5, 100, 40}},
  };
  // The two functions are expected to blank the same bands and to differ only in the value
  // written, 255 or 0. The image level of 100 is distinct from both.
  for (const Case& c : cases) {
    cv::Mat image(50, 100, CV_8UC1, cv::Scalar(100));
    if (c.fill) FillImageMargins(image, c.l, c.t, c.r, c.b);
    else ZeroImageMargins(image, c.l, c.t, c.r, c.b);
    EXPECT_EQ(BoxNotEqual(image, c.fill ? 255 : 0), c.kept) << c.fill << c.t;
  }
  cv::Mat empty;
  EXPECT_EQ(ZeroImageMargins(empty, 1, 1, 1, 1), 0);
}

// White is bright in columns 0 to 39 and infrared in columns 20 to 59, so only columns 20 to 39
// are bright in both. The probes at columns 30, 10 and 50 fall in the overlap and on either side
// of it. Images of different sizes are refused.
TEST(BrightInBothMask, MarksWhatIsBrightUnderBothLights) {
  cv::Mat white(60, 60, CV_8UC3, cv::Scalar(40, 40, 40));
  white(cv::Rect(0, 0, 40, 60)).setTo(cv::Scalar(230, 230, 230));
  cv::Mat ir(60, 60, CV_8UC1, cv::Scalar(30));
  ir(cv::Rect(20, 0, 40, 60)).setTo(220);
  cv::Mat out;
  ASSERT_EQ(BrightInBothMask(white, ir, out), 0);
  EXPECT_EQ(out.at<uint8_t>(30, 30), 255);
  EXPECT_EQ(out.at<uint8_t>(30, 10), 0);
  EXPECT_EQ(out.at<uint8_t>(30, 50), 0);
  EXPECT_EQ(BrightInBothMask(white, cv::Mat(10, 10, CV_8UC1, cv::Scalar(1)), out), -1);
  EXPECT_EQ(BrightInBothMask(cv::Mat(), ir, out), -1);

  PageImage w(white, 0x800000, 4000), i(ir, 24, 4000);
  List list;
  list.add(w.container);
  list.add(i.container);
  cv::Mat dark;
  GetWhiteIrDarkMask(list.get(), dark);
  ASSERT_FALSE(dark.empty());
  // Column 10 is bright in white only and is marked here, so one dark light is enough for this
  // mask.
  EXPECT_EQ(dark.at<uint8_t>(30, 10), 255);
  List whiteOnly;
  whiteOnly.add(w.container);
  // The outcome is read from the matrix alone: when one of the two images or the list itself is
  // missing, it stays empty.
  cv::Mat untouched;
  GetWhiteIrDarkMask(whiteOnly.get(), untouched);
  EXPECT_TRUE(untouched.empty());
  GetWhiteIrDarkMask(nullptr, untouched);
  EXPECT_TRUE(untouched.empty());
}

// The rectangle grows by 15 on each side, is clipped to the image and then turned top-down. {10,
// 10, 20, 20} becomes {-5, -5, 50, 50}, then {0, 0, 45, 45}, and its top row is 100 - 0 - 45 = 55.
// An empty rectangle grows as well: {40, 40, 0, 0} paints 30 x 30.
TEST(PaintOverRect, PaintsTheGrownRectangleTopDown) {
  struct Case {
    cv::Rect rect;
    // A value of 0 does not paint black; it asks for a level derived from the image, here 0.8 *
    // 100 = 80.
    int32_t value;
    cv::Rect painted;
    int level;
  } cases[] = {
      {{10, 10, 20, 20}, 255, {0, 55, 45, 45}, 255},
      {{10, 10, 20, 20}, 0, {0, 55, 45, 45}, 80},  // 0.8 x the mean of 100
      {{40, 40, 0, 0}, 7, {25, 45, 30, 30}, 7},
      {{500, 500, 10, 10}, 9, {}, 0},
  };
  for (const Case& c : cases) {
    cv::Mat image(100, 100, CV_8UC1, cv::Scalar(100));
    // Passed as a copy because the function replaces it with the area actually painted; it comes
    // back empty when nothing of it lies on the image.
    cv::Rect rect = c.rect;
    ASSERT_EQ(PaintOverRect(image, rect, c.value), 0);
    EXPECT_EQ(rect, c.painted);
    if (!c.painted.empty()) {
      EXPECT_EQ(BoxNotEqual(image, 100), c.painted);
      EXPECT_EQ(image.at<uint8_t>(c.painted.y, c.painted.x), c.level);
    } else {
      EXPECT_EQ(cv::countNonZero(image != 100), 0);
    }
  }
  cv::Mat empty;
  cv::Rect rect(1, 1, 1, 1);
  EXPECT_EQ(PaintOverRect(empty, rect, 0), 0);
  // For an empty image the call succeeds, but the rectangle is emptied to report that nothing was
  // painted.
  EXPECT_TRUE(rect.empty());
}

}  // namespace
