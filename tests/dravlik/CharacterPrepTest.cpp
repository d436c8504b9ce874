// Preparation of one character: contrast stretch, normalisation, the
// correlation score and the cutting of the character's region.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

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
// references tall enough that the sums of bright pixels grow large, and
// references as large as the image: the score is the definition's to the
// last bit.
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
      // References as large as the image: one placement.
      {35, 22, 35, 22, 0, 256, 0.0},  {17, 11, 17, 11, 0, 256, 0.5},   {17, 11, 17, 11, 0, 256, 1.0},
      {64, 22, 64, 22, 255, 256, 0.0}, {17, 11, 17, 11, 0, 30, 0.0},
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

// The normalisation as binarised copies of the character compute it: counts
// by comparison, the mean of a binarised copy. In place, as the function.
void NormaliseByCopies(cv::Mat& character) {
  cv::Mat c = character.clone();
  const double pixels = static_cast<double>(c.total() * c.channels());
  const double bright = static_cast<double>(cv::countNonZero(c.reshape(1) > 128));
  int level = 110;
  for (int t : {70, 90}) {
    double k = static_cast<double>(cv::countNonZero(c.reshape(1) <= t));
    if (k == 0) k = 1;
    if ((pixels - k - bright) / k <= 0.4) {
      level = t;
      break;
    }
  }
  cv::threshold(c, c, level, 255, cv::THRESH_BINARY);
  const double mean = cv::mean(c)[0];
  if (character.type() == CV_8UC1) {
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3));
    if (mean < 128) cv::dilate(character, character, kernel);
    if (mean > 150) {
      for (int i = 0; i < 100; ++i) {
        cv::erode(character, character, kernel);
        if (cv::mean(character)[0] <= 150) break;
      }
    }
  }
  cv::threshold(character.reshape(1), character, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
}

// Characters whose counts sit on every side of the trial levels and of the
// dark and light means: bars of every width, uniform levels at the
// boundaries, noise, ramps, colour samples and views into larger images.
TEST(NormaliseCharacter, EqualsTheComputationByBinarisedCopies) {
  std::vector<std::pair<std::string, cv::Mat>> cases;
  for (int width : {1, 3, 6, 10, 14, 18, 22}) {
    for (int ink : {0, 40, 70, 71, 90, 91, 110, 111, 128, 129}) {
      cv::Mat c(37, 24, CV_8UC1, cv::Scalar(225));
      cv::rectangle(c, cv::Rect(1, 2, width, 33), cv::Scalar(ink), cv::FILLED);
      cases.emplace_back("bar " + std::to_string(width) + " ink " + std::to_string(ink), c);
    }
  }
  for (int level : {0, 1, 70, 71, 90, 110, 128, 129, 150, 151, 255})
    cases.emplace_back("uniform " + std::to_string(level), cv::Mat(37, 24, CV_8UC1, cv::Scalar(level)));
  for (int seed = 0; seed < 24; ++seed) {
    cv::Mat c(37, 24, CV_8UC1);
    cv::RNG rng(static_cast<uint64_t>(seed) + 3);
    const int lo = rng.uniform(0, 120), hi = rng.uniform(lo + 1, 257);
    rng.fill(c, cv::RNG::UNIFORM, lo, hi);
    cases.emplace_back("noise " + std::to_string(seed), c);
  }
  // A share of pixels between the trial levels and 128 around 0.4 times the
  // dark ones: 20 dark against 8 and 9 in between.
  for (int between : {7, 8, 9}) {
    cv::Mat c(37, 24, CV_8UC1, cv::Scalar(200));
    c(cv::Rect(0, 0, 20, 1)).setTo(60);
    c(cv::Rect(0, 1, between, 1)).setTo(100);
    cases.emplace_back("between " + std::to_string(between), c);
  }
  // 300 dark pixels, 110 between the levels and some just above 128: the
  // level is 70 only when those count as bright, and then the binarised
  // mean is above 150 (erosion), at 110 it is between 128 and 150.
  for (int bright : {0, 20, 40}) {
    cv::Mat c(37, 24, CV_8UC1, cv::Scalar(200));
    uint8_t* p = c.ptr<uint8_t>(0);
    std::fill(p, p + 300, uint8_t{60});
    std::fill(p + 300, p + 410, uint8_t{100});
    std::fill(p + 410, p + 410 + bright, uint8_t{129});
    cases.emplace_back("just bright " + std::to_string(bright), c);
  }
  cv::Mat ramp(37, 24, CV_8UC1);
  for (int y = 0; y < ramp.rows; ++y)
    for (int x = 0; x < ramp.cols; ++x) ramp.at<uint8_t>(y, x) = static_cast<uint8_t>((x * 11 + y * 3) % 256);
  cases.emplace_back("ramp", ramp);
  cv::Mat colour(37, 24, CV_8UC3);
  cv::RNG(9).fill(colour, cv::RNG::UNIFORM, 0, 256);
  cases.emplace_back("colour", colour);
  for (const auto& [name, input] : cases) {
    cv::Mat want = input.clone();
    cv::Mat got = input.clone();
    NormaliseByCopies(want);
    ASSERT_EQ(NormaliseCharacter(got), 0) << name;
    ASSERT_EQ(got.type(), want.type()) << name;
    EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0.0) << name;
  }
  // A view into a larger image, whose rows are not contiguous and whose
  // surroundings the dilation and erosion see.
  for (int seed : {5, 6}) {
    cv::Mat around(50, 40, CV_8UC1);
    cv::RNG(static_cast<uint64_t>(seed)).fill(around, cv::RNG::UNIFORM, seed == 5 ? 30 : 90, 240);
    cv::Mat copy = around.clone();
    cv::Mat want = copy(cv::Rect(7, 5, 24, 37));
    cv::Mat got = around(cv::Rect(7, 5, 24, 37));
    NormaliseByCopies(want);
    ASSERT_EQ(NormaliseCharacter(got), 0);
    EXPECT_EQ(cv::norm(around, copy, cv::NORM_INF), 0.0) << "view " << seed;
  }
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
