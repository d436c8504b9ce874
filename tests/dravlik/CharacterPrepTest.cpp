// Preparation of one character: contrast stretch, normalisation, the
// correlation score and the cutting of the character's region.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "dravlik/DravlikTestSupport.h"
#include "dravlik/character_prep.h"
#include "dravlik/compare_mrz.h"

namespace {

using namespace dravlik;
using dravlik_test::Bitmap;

TEST(ContrastStretch, MapsTheLevelsBetweenThePercentiles) {
  cv::Mat ramp(1, 100, CV_8UC1);
  for (int x = 0; x < 100; ++x) ramp.at<uint8_t>(0, x) = static_cast<uint8_t>(50 + x);
  ASSERT_EQ(ContrastStretch(ramp, 3), 0);
  // t = 3: lo = 53, hi = 146; level 100 -> (47 * 255 / 93) = 128.
  EXPECT_EQ(ramp.at<uint8_t>(0, 0), 0);
  EXPECT_EQ(ramp.at<uint8_t>(0, 3), 0);
  EXPECT_EQ(ramp.at<uint8_t>(0, 50), 128);
  EXPECT_EQ(ramp.at<uint8_t>(0, 96), 255);
}

TEST(ContrastStretch, UniformAndBlackImages) {
  cv::Mat grey(37, 24, CV_8UC1, cv::Scalar(77));
  ASSERT_EQ(ContrastStretch(grey, 3), 0);
  EXPECT_EQ(cv::countNonZero(grey != 255), 0) << "one level k > 0 becomes white";
  cv::Mat black(37, 24, CV_8UC1, cv::Scalar(0));
  EXPECT_EQ(ContrastStretch(black, 3), -1);
  EXPECT_EQ(cv::countNonZero(black), 0);
  cv::Mat empty;
  EXPECT_EQ(ContrastStretch(empty, 1), -1);
}

TEST(CorrelationScore, SelfBlackSizesAndWidths) {
  cv::Mat a(35, 22, CV_8UC1);
  cv::randu(a, 0, 256);
  EXPECT_NEAR(CorrelationScore(a, a), 1.0, 1e-6);
  EXPECT_LE(CorrelationScore(a, a), 1.0);
  cv::Mat black(35, 22, CV_8UC1, cv::Scalar(0));
  EXPECT_EQ(CorrelationScore(black, a), 0);
  cv::Mat small(17, 11, CV_8UC1, cv::Scalar(200));
  EXPECT_EQ(CorrelationScore(small, a), 0) << "image smaller than the reference";
  cv::Mat wide12(35, 12, CV_8UC1, cv::Scalar(200));
  EXPECT_EQ(CorrelationScore(wide12, small), 0) << "only 11, 22 and 24 columns are scored";

  // The best of the 3 x 3 placements: the reference sits at (2, 1).
  cv::Mat big(37, 24, CV_8UC1, cv::Scalar(0));
  a.copyTo(big(cv::Rect(2, 1, 22, 35)));
  EXPECT_NEAR(CorrelationScore(big, a), 1.0, 1e-6);
}

// The score as its definition gives it: every placement's products and
// window energy summed afresh.
double NaiveCorrelationScore(const cv::Mat& image, const cv::Mat& reference) {
  constexpr double kEpsilon = 1.1920928955078125e-7;
  int64_t tt = 0;
  for (int y = 0; y < reference.rows; ++y)
    for (int x = 0; x < reference.cols; ++x) tt += int64_t{reference.at<uint8_t>(y, x)} * reference.at<uint8_t>(y, x);
  const double tNorm = std::sqrt(static_cast<double>(tt) + kEpsilon);
  double best = 0;
  for (int oy = 0; oy + reference.rows <= image.rows; ++oy)
    for (int ox = 0; ox + reference.cols <= image.cols; ++ox) {
      int64_t cross = 0, window = 0;
      for (int y = 0; y < reference.rows; ++y)
        for (int x = 0; x < reference.cols; ++x) {
          const int64_t v = image.at<uint8_t>(oy + y, ox + x);
          cross += v * reference.at<uint8_t>(y, x);
          window += v * v;
        }
      if (window == 0) continue;
      best = std::max(best, static_cast<double>(cross) / (tNorm * std::sqrt(static_cast<double>(window) + kEpsilon)));
    }
  return best > 1 || best < 0.01 ? 0 : best;
}

// Every scored width, references from one pixel to the whole image, dark and
// bright pictures, sparse ones, views with a row stride of their own and
// references tall enough that the sums of bright pixels grow large: the
// score is the definition's to the last bit.
TEST(CorrelationScore, IsTheDefinitionsOnEveryPlacement) {
  struct Case {
    int rows, cols, refRows, refCols, low, high;
    double zeros;  // share of pixels set to zero
  };
  const Case cases[] = {
      {37, 24, 35, 22, 0, 256, 0.0},   {37, 24, 37, 24, 0, 256, 0.0},   {37, 22, 30, 17, 0, 256, 0.5},
      {40, 11, 33, 11, 0, 256, 0.0},   {37, 11, 1, 1, 0, 256, 0.0},     {37, 24, 20, 5, 200, 256, 0.0},
      {45, 22, 37, 22, 0, 40, 0.9},    {37, 24, 36, 23, 255, 256, 0.0}, {2100, 24, 2063, 24, 255, 256, 0.0},
      {2200, 22, 2100, 21, 250, 256, 0.0}, {37, 24, 12, 24, 0, 256, 0.97},  {64, 24, 64, 24, 255, 256, 0.0},
      {65, 24, 60, 24, 0, 256, 0.0},  {64, 22, 64, 3, 0, 256, 0.0},
  };
  cv::RNG random(67);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols << " against " << c.refRows << " x " << c.refCols);
    cv::Mat image(c.rows, c.cols, CV_8UC1), reference(c.refRows, c.refCols, CV_8UC1);
    random.fill(image, cv::RNG::UNIFORM, c.low, c.high);
    random.fill(reference, cv::RNG::UNIFORM, c.low, c.high);
    for (cv::Mat* m : {&image, &reference})
      for (auto it = m->begin<uint8_t>(); it != m->end<uint8_t>(); ++it)
        if (random.uniform(0.0, 1.0) < c.zeros) *it = 0;
    cv::Mat wide(c.rows, c.cols + 9, CV_8UC1, cv::Scalar(255));
    image.copyTo(wide(cv::Rect(4, 0, c.cols, c.rows)));
    const double expected = NaiveCorrelationScore(image, reference);
    EXPECT_EQ(CorrelationScore(image, reference), expected);
    EXPECT_EQ(CorrelationScore(wide(cv::Rect(4, 0, c.cols, c.rows)), reference), expected);
  }
}

// One image scored against a run of references, as the searches do: sizes
// repeated and changed back and forth (the window energies kept for one size
// must not serve another), references of 16 and 17 columns on either side of
// one and two blocks of columns a row, images with empty windows, images too
// tall to be copied, widths that are not scored, references larger than
// the image and references viewed among bright bytes. Every score is the definition's to the last bit.
TEST(CorrelationImage, ScoresEveryReferenceAsTheDefinition) {
  struct Case {
    int rows, cols, low, high;
    double zeros;  // share of the image's pixels set to zero
  };
  const Case images[] = {
      {17, 11, 0, 256, 0.0}, {37, 24, 0, 256, 0.0},  {37, 22, 0, 256, 0.3}, {37, 24, 0, 256, 0.97},
      {64, 24, 255, 256, 0.0}, {65, 24, 0, 256, 0.0}, {40, 11, 0, 40, 0.9},  {37, 12, 0, 256, 0.0},
  };
  const cv::Size references[] = {{11, 17}, {11, 17}, {22, 35}, {22, 35}, {11, 17}, {16, 30}, {17, 30},
                                 {24, 37}, {1, 1},   {22, 35}, {3, 64},  {24, 12}, {25, 17}, {11, 70}};
  cv::RNG random(671);
  for (const Case& c : images) {
    cv::Mat image(c.rows, c.cols, CV_8UC1);
    random.fill(image, cv::RNG::UNIFORM, c.low, c.high);
    for (auto it = image.begin<uint8_t>(); it != image.end<uint8_t>(); ++it)
      if (random.uniform(0.0, 1.0) < c.zeros) *it = 0;
    cv::Mat wide(c.rows, c.cols + 9, CV_8UC1, cv::Scalar(255));
    image.copyTo(wide(cv::Rect(4, 0, c.cols, c.rows)));
    CorrelationImage scored(image);
    CorrelationImage view(wide(cv::Rect(4, 0, c.cols, c.rows)));
    int nonZero = 0;
    for (const cv::Size& size : references) {
      SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols << " against " << size.height << " x " << size.width);
      cv::Mat reference(size, CV_8UC1);
      random.fill(reference, cv::RNG::UNIFORM, 0, 256);
      const double expected = size.width <= c.cols && size.height <= c.rows ? NaiveCorrelationScore(image, reference) : 0;
      const double plain = (c.cols == 11 || c.cols == 22 || c.cols == 24) ? expected : 0;
      // The reference also as a view among bright bytes, which must add nothing.
      cv::Mat framed(size.height, size.width + 40, CV_8UC1, cv::Scalar(255));
      reference.copyTo(framed(cv::Rect(3, 0, size.width, size.height)));
      EXPECT_EQ(scored.Score(reference), plain);
      EXPECT_EQ(view.Score(reference), plain);
      EXPECT_EQ(view.Score(framed(cv::Rect(3, 0, size.width, size.height))), plain);
      EXPECT_EQ(CorrelationScore(image, reference), plain);
      if (plain != 0) ++nonZero;
    }
    if (c.cols != 12 && c.low < 255) {
      EXPECT_GT(nonZero, 0) << "the case scores something";
    }
  }
}

TEST(ScoreDistance, FollowsTenThousandOverTheScore) {
  EXPECT_EQ(ScoreDistance(0), 40000);
  EXPECT_EQ(ScoreDistance(1.0), 10000);
  EXPECT_EQ(ScoreDistance(0.9), 11111);
  EXPECT_EQ(ScoreDistance(0.95), 10526);
}

TEST(NormaliseCharacter, GivesABinaryImageAndRefusesAnEmptyOne) {
  cv::Mat c(37, 24, CV_8UC1, cv::Scalar(230));
  cv::rectangle(c, cv::Rect(8, 4, 6, 29), cv::Scalar(20), cv::FILLED);
  ASSERT_EQ(NormaliseCharacter(c), 0);
  EXPECT_EQ(cv::countNonZero(c == 0) + cv::countNonZero(c == 255), static_cast<int>(c.total()));
  EXPECT_GT(cv::countNonZero(c == 0), 0);
  cv::Mat empty;
  EXPECT_EQ(NormaliseCharacter(empty), kErrNullPointer);
}

// A dark bar 4 pixels wide on light paper inside an 80 x 60 picture.
class Prepare : public ::testing::Test {
 protected:
  Prepare() : picture_(60, 80, CV_8UC1, cv::Scalar(220)) {
    cv::rectangle(picture_, cv::Rect(31, 10, 4, 40), cv::Scalar(30), cv::FILLED);
    object_.SetAlphabets(dravlik_test::StandardAlphabets());
  }
  cv::Mat picture_;
  CCompareMRZ object_;
};

TEST_F(Prepare, AWideRegionLeavesTheCallersImageAlone) {
  Bitmap bitmap(picture_);
  const cv::Mat before = bitmap.Pixels().clone();
  TRect rect{20, 10, 50, 50};
  cv::Mat prepared;
  ASSERT_EQ(PrepareCharacter(object_, bitmap.raw(), rect, prepared), 0);
  EXPECT_EQ(prepared.size(), cv::Size(24, 37));
  EXPECT_EQ(cv::countNonZero(bitmap.Pixels() != before), 0);
}

TEST_F(Prepare, AVeryNarrowRegionIsWidenedAndRestrictsTheCodes) {
  Bitmap bitmap(picture_);
  TRect rect{30, 10, 36, 50};  // 6 wide, 40 high: a = 6.67
  cv::Mat prepared;
  ASSERT_EQ(PrepareCharacter(object_, bitmap.raw(), rect, prepared), 0);
  // Stretched in place in the caller's image.
  EXPECT_EQ(bitmap.Pixels().at<uint8_t>(30, 32), 0);
  // Widened by 4 on both sides: 14 columns of which 4 are ink.
  const cv::Mat row = prepared.row(18);
  EXPECT_NEAR(cv::countNonZero(row < 128), 24 * 4 / 14, 2);
  std::string allowed;
  for (int c = 0; c < 128; ++c)
    if (object_.mask[c]) allowed += static_cast<char>(c);
  EXPECT_EQ(allowed, "127IJT");
}

TEST_F(Prepare, ANarrowLightRegionIsNotWidened) {
  cv::Mat light(60, 80, CV_8UC1, cv::Scalar(220));
  cv::rectangle(light, cv::Rect(30, 10, 10, 40), cv::Scalar(30), cv::FILLED);
  cv::rectangle(light, cv::Rect(31, 11, 8, 38), cv::Scalar(220), cv::FILLED);  // a hollow box: mostly light
  Bitmap bitmap(light);
  TRect rect{30, 10, 40, 50};  // 10 wide, 40 high: narrow, mean above 100
  cv::Mat prepared;
  ASSERT_EQ(PrepareCharacter(object_, bitmap.raw(), rect, prepared), 0);
  // Not widened: the box's sides are at the prepared image's edges.
  EXPECT_LT(prepared.at<uint8_t>(18, 0), 128);
  EXPECT_LT(prepared.at<uint8_t>(18, 23), 128);
  EXPECT_TRUE(object_.mask['A']);
}

TEST_F(Prepare, RegionsAreClippedOrRefused) {
  Bitmap bitmap(picture_);
  cv::Mat prepared;
  TRect left{-5, 10, 25, 50};
  EXPECT_EQ(PrepareCharacter(object_, bitmap.raw(), left, prepared), 0);
  TRect outside{100, 10, 130, 50};
  EXPECT_EQ(PrepareCharacter(object_, bitmap.raw(), outside, prepared), -9);
  TRect flat{10, 10, 10, 50};
  EXPECT_EQ(PrepareCharacter(object_, bitmap.raw(), flat, prepared), -2);
  TRect fine{20, 10, 50, 50};
  EXPECT_EQ(PrepareCharacter(object_, nullptr, fine, prepared), 1) << "no image: nothing to compare";
  cv::Mat black(60, 80, CV_8UC1, cv::Scalar(0));
  Bitmap dark(black);
  EXPECT_EQ(PrepareCharacter(object_, dark.raw(), fine, prepared), -11);
  TRect huge{-10, -10, 100, 100};  // not inside and not smaller than the image
  EXPECT_THROW(PrepareCharacter(object_, bitmap.raw(), huge, prepared), cv::Exception);
}

}  // namespace
