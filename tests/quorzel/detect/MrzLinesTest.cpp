#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MrzDetectTestSupport.h"
#include "quorzel/detect/mrz_lines.h"
#include "quorzel/detect/mrz_primitives.h"

namespace quorzel::detect {
namespace {

using mrzdetect_test::LoadStrip;
using mrzdetect_test::Strip;

// The black top-hat image the reader runs the line detection on.
cv::Mat BlackTopHat(const cv::Mat& bottomUp) {
  cv::Mat out(bottomUp.size(), CV_8UC1);
  std::vector<uint8_t> mask(16 * 24, 1);
  EXPECT_EQ(ippBlackhatMask_8u_C1R(bottomUp.data, static_cast<int32_t>(bottomUp.step), out.data,
                                   static_cast<int32_t>(out.step), IppiSize{bottomUp.cols, bottomUp.rows}, mask.data(),
                                   IppiSize{16, 24}, IppiPoint{8, 12}),
            0);
  return out;
}

int NominalHeight(int dpi) { return static_cast<int>(2.75 * dpi / 25.4 + 0.5); }

class MrzLineDetection : public ::testing::TestWithParam<const char*> {};

TEST_P(MrzLineDetection, FindsEveryLineAroundItsSymbols) {
  MRZ_REQUIRE_PRIMITIVES();
  const Strip s = LoadStrip(GetParam());
  ASSERT_FALSE(s.bottomUp.empty());
  ASSERT_EQ(SetWorkingResolution(s.dpi), 0);
  const cv::Mat hat = BlackTopHat(s.bottomUp);
  const int h0 = NominalHeight(s.dpi);
  const IppiSize size{hat.cols, hat.rows};
  TMRZ_Strings lines{};
  ASSERT_EQ(DetectStringsInMRZImage(hat.data, static_cast<int32_t>(hat.step), size, s.format, h0, lines), 0);
  const int n = static_cast<int>(s.texts.size());
  ASSERT_EQ(lines.Count, n);
  EXPECT_EQ(lines.Format, s.format);
  // Positive angle: the centre row grows from left to right in buffer rows,
  // which is a counter-clockwise slant of the picture.
  EXPECT_NEAR(lines.Angle, s.slant, 0.5);
  const int H = s.height();
  for (int i = 0; i < n; ++i) {
    // The detection delivers the bottom line first.
    const TMRZ_String& line = lines.Strings[i];
    const auto& boxes = s.boxes[n - 1 - i];
    EXPECT_LT(line.Rect.top, line.Rect.bottom);
    if (i > 0) {
      EXPECT_GT(line.Rect.top, lines.Strings[i - 1].Rect.bottom);
    }
    // The line's centre row, interpolated between its two ends, passes
    // through the middle of every symbol.
    const double xl = line.Rect.left, xr = line.Rect.right;
    for (const auto& b : boxes) {
      const double x = (b.left + b.right) / 2.0, y = H - (b.top + b.bottom) / 2.0;
      const double yc = line.Pair.LeftCentre + (line.Pair.RightCentre - line.Pair.LeftCentre) * (x - xl) / (xr - xl);
      EXPECT_NEAR(yc, y, 4.0) << GetParam() << " line " << i << " x " << x;
    }
  }

  // Rotation by the mean slant: every symbol centre lands inside its line.
  cv::Mat rotA(hat.size(), CV_8UC1, cv::Scalar(0)), rotB(hat.size(), CV_8UC1, cv::Scalar(0));
  ASSERT_EQ(RotateMRZImagesByAngle(hat.data, static_cast<int32_t>(hat.step), size, rotA.data,
                                   static_cast<int32_t>(rotA.step), s.bottomUp.data,
                                   static_cast<int32_t>(s.bottomUp.step), rotB.data, static_cast<int32_t>(rotB.step),
                                   h0, lines),
            0);
  const double a = lines.Angle * M_PI / 180.0;
  for (int i = 0; i < n; ++i) {
    const TMRZ_String& line = lines.Strings[i];
    if (i > 0) EXPECT_GT(line.Rect.top, lines.Strings[i - 1].Rect.bottom);
    for (const auto& b : s.boxes[n - 1 - i]) {
      const double x = (b.left + b.right) / 2.0, y = H - (b.top + b.bottom) / 2.0;
      const double yr = -x * std::sin(a) + y * std::cos(a);
      EXPECT_GE(yr, line.Rect.top) << GetParam() << " rotated line " << i;
      EXPECT_LE(yr, line.Rect.bottom) << GetParam() << " rotated line " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RenderedStrips, MrzLineDetection,
                         ::testing::Values("td1_specimen_251", "td1_random_300", "td2_specimen_251", "td2_random_300",
                                           "td3_specimen_251", "td3_random_300", "td1_straight_251",
                                           "td3_straight_300"));

// A straight strip is not turned: each line's middle baseline is then the
// mean of its two end baselines, the row the rotation by no angle gives,
// through the middle of the line's symbols.
TEST(MrzUnrotatedLines, MiddleBaselineIsTheMeanOfTheEnds) {
  MRZ_REQUIRE_PRIMITIVES();
  for (const char* name : {"td1_straight_251", "td3_straight_300"}) {
    const Strip s = LoadStrip(name);
    ASSERT_FALSE(s.bottomUp.empty()) << name;
    ASSERT_EQ(SetWorkingResolution(s.dpi), 0);
    const cv::Mat hat = BlackTopHat(s.bottomUp);
    const int h0 = NominalHeight(s.dpi);
    const IppiSize size{hat.cols, hat.rows};
    TMRZ_Strings lines{};
    ASSERT_EQ(DetectStringsInMRZImage(hat.data, static_cast<int32_t>(hat.step), size, s.format, h0, lines), 0);
    const int n = static_cast<int>(s.texts.size());
    ASSERT_EQ(lines.Count, n) << name;
    EXPECT_LT(std::fabs(lines.Angle), 0.3) << name;

    TMRZ_Strings turned = lines;
    turned.Angle = 0;
    cv::Mat rotA(hat.size(), CV_8UC1, cv::Scalar(0)), rotB(hat.size(), CV_8UC1, cv::Scalar(0));
    ASSERT_EQ(RotateMRZImagesByAngle(hat.data, static_cast<int32_t>(hat.step), size, rotA.data,
                                     static_cast<int32_t>(rotA.step), s.bottomUp.data,
                                     static_cast<int32_t>(s.bottomUp.step), rotB.data,
                                     static_cast<int32_t>(rotB.step), h0, turned),
              0);
    SetUnrotatedLineCentres(lines);
    for (int i = 0; i < n; ++i) {
      const TMRZ_StringsPair& p = lines.Strings[i].Pair;
      EXPECT_FLOAT_EQ(p.RotatedCentre, (p.LeftCentre + p.RightCentre) / 2.0f) << name << " line " << i;
      EXPECT_NEAR(p.RotatedCentre, turned.Strings[i].Pair.RotatedCentre, 1e-3) << name << " line " << i;
      double middle = 0;
      const auto& boxes = s.boxes[n - 1 - i];  // the detection delivers the bottom line first
      for (const auto& b : boxes) middle += s.height() - (b.top + b.bottom) / 2.0;
      middle /= static_cast<double>(boxes.size());
      EXPECT_NEAR(p.RotatedCentre, middle, 2.0) << name << " line " << i;
    }
  }
}

TEST(MrzLineDetectionBounds, RefusesTallImagesAndIgnoresNarrowOnes) {
  MRZ_REQUIRE_PRIMITIVES();
  ASSERT_EQ(SetWorkingResolution(251), 0);
  TMRZ_Strings lines{};
  std::vector<uint8_t> tall(static_cast<size_t>(900) * 2001, 128);
  EXPECT_EQ(DetectStringsInMRZImage(tall.data(), 900, IppiSize{900, 2001}, 0, 27, lines), ippStsSizeErr);
  EXPECT_EQ(lines.Count, 0);
  EXPECT_EQ(DetectPartStringsInMRZImage(tall.data(), 900, IppiSize{900, 2001}, 0, 27, 10, 100, lines),
            ippStsSizeErr);
  // Narrower than the right strip (78 mm at 251 dpi = 771 columns).
  const Strip s = LoadStrip("td1_specimen_251");
  const cv::Mat hat = BlackTopHat(s.bottomUp);
  lines.Count = 5;
  EXPECT_EQ(DetectStringsInMRZImage(hat.data, static_cast<int32_t>(hat.step), IppiSize{700, hat.rows}, 0, 27, lines),
            0);
  EXPECT_EQ(lines.Count, 0);
  // A blank image has no bands.
  std::vector<uint8_t> blank(static_cast<size_t>(1000) * 200, 0);
  EXPECT_EQ(DetectStringsInMRZImage(blank.data(), 1000, IppiSize{1000, 200}, 0, 27, lines), 0);
  EXPECT_EQ(lines.Count, 0);
  // Two-line formats without two pairs answer -5008.
  EXPECT_EQ(DetectStringsInMRZImage(blank.data(), 1000, IppiSize{1000, 200}, 1, 27, lines), kMrzDetectTooFewPairs);
}

TEST(MrzLineDetectionFormat, TwoLineFormatWithThreeLinesBecomes31) {
  MRZ_REQUIRE_PRIMITIVES();
  // The three-line strip on paper wide enough for the two-line strips.
  const Strip s = LoadStrip("td1_specimen_251");
  ASSERT_EQ(SetWorkingResolution(s.dpi), 0);
  cv::Mat wide(s.height(), 1000, CV_8UC1, cv::Scalar(235));
  s.bottomUp.copyTo(wide(cv::Rect(0, 0, s.width(), s.height())));
  const cv::Mat hat = BlackTopHat(wide);
  TMRZ_Strings lines{};
  ASSERT_EQ(DetectStringsInMRZImage(hat.data, static_cast<int32_t>(hat.step), IppiSize{hat.cols, hat.rows}, 1,
                                    NominalHeight(s.dpi), lines),
            0);
  ASSERT_EQ(lines.Count, 3);
  EXPECT_EQ(lines.Format, 31);
  TMRZ_Strings three{};
  ASSERT_EQ(DetectStringsInMRZImage(hat.data, static_cast<int32_t>(hat.step), IppiSize{hat.cols, hat.rows}, 0,
                                    NominalHeight(s.dpi), three),
            0);
  EXPECT_EQ(three.Format, 0);
}

TEST(MrzDocFormatBySize, SizesAt251Dpi) {
  ASSERT_EQ(SetWorkingResolution(251), 0);
  struct Case {
    int w, h, code;
  } cases[] = {
      {0, 500, 3},       {-4, 0, 3},       {846, 534, 0},   {846, 0, 0},     {1040, 730, 1},
      {1235, 870, 2},    {1235, 0, 2},     {846, 300, 1000}, {534, 846, 10}, {534, 600, 1000},
      {300, 0, 1000},    {1040, 1100, 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(DocFormatBySize(c.w, c.h), c.code) << c.w << "x" << c.h;
  EXPECT_EQ(SetWorkingResolution(80), 1);
  EXPECT_EQ(DetectSettings().dpi, 251);
}

TEST(MrzClearBottomDarkBorder, ClearsDarkColumnsHangingFromTheEdge) {
  MRZ_REQUIRE_PRIMITIVES();
  const int W = 60, H = 80;
  std::vector<uint8_t> img(static_cast<size_t>(W) * H, 150);
  for (int y = 0; y < 10; ++y)
    for (int x = 20; x < 25; ++x) img[y * W + x] = 5;
  TMRZ_Strings lines{};
  lines.Count = 1;
  lines.Strings[0].Rect = TRectI{0, 5, W, 60};
  EXPECT_EQ(ClearBottomDarkBorder(img.data(), W, IppiSize{W, H}, lines), 1);
  // Dark pixels take the rounded image mean (148.49 -> 148); the first
  // paper pixel above them is averaged with it and ends the column.
  for (int y = 0; y < 10; ++y) EXPECT_EQ(img[y * W + 22], 148) << y;
  EXPECT_EQ(img[10 * W + 22], 149);
  EXPECT_EQ(img[11 * W + 22], 150);
  EXPECT_EQ(img[0 * W + 10], 150);
  lines.Strings[0].Rect.top = 17;  // the first line too high: nothing to do
  EXPECT_EQ(ClearBottomDarkBorder(img.data(), W, IppiSize{W, H}, lines), 0);
}

}  // namespace
}  // namespace quorzel::detect
