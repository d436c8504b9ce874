// The shared barcode image helpers on small hand-made images.
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "barcodes/BarcodeImageHelpers.h"

using namespace barcodes;

namespace {

struct LutCase {
  const char* name;
  int level;
  bool force;
  int expected;  // every pixel afterwards
};

class PercentileLut : public ::testing::TestWithParam<LutCase> {};

TEST_P(PercentileLut, RemapsUniformImages) {
  cv::Mat image(20, 30, CV_8UC1, cv::Scalar(GetParam().level));
  ASSERT_EQ(percentileContrastLut(image, 3.0f, GetParam().force), 0);
  EXPECT_EQ(cv::countNonZero(image != GetParam().expected), 0);
}

TEST_P(PercentileLut, RemapsIntoADestinationAndLeavesTheSource) {
  // A part of a larger image: remapped into an image of its own, or, left as
  // it is, shared rather than copied.
  cv::Mat page(40, 50, CV_8UC1, cv::Scalar(GetParam().level));
  const cv::Mat part = page(cv::Rect(10, 5, 30, 20));
  cv::Mat out;
  ASSERT_EQ(percentileContrastLut(part, out, 3.0f, GetParam().force), 0);
  ASSERT_EQ(out.size(), part.size());
  EXPECT_EQ(cv::countNonZero(out != GetParam().expected), 0);
  EXPECT_EQ(cv::countNonZero(page != GetParam().level), 0);
  EXPECT_EQ(out.data == part.data, GetParam().expected == GetParam().level && !GetParam().force);
}

INSTANTIATE_TEST_SUITE_P(Levels, PercentileLut,
                         ::testing::Values(LutCase{"Level50Stays", 50, false, 50},
                                           LutCase{"Level128Becomes200", 128, false, 200},
                                           LutCase{"ForcedLevel0Becomes200", 0, true, 200},
                                           LutCase{"Level0Stays", 0, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BarcodeImageHelpers, PercentileLutRejectsEmptyAndStretchesMidRange) {
  cv::Mat empty;
  EXPECT_EQ(percentileContrastLut(empty, 3.0f, true), -1);
  // Levels 70 and 130 in the centre: range 60, high level 130: remapped to
  // 1 (low) and 200 (high).
  cv::Mat image(10, 10, CV_8UC1, cv::Scalar(70));
  image(cv::Rect(0, 5, 10, 5)).setTo(130);
  ASSERT_EQ(percentileContrastLut(image, 3.0f, false), 0);
  EXPECT_EQ(image.at<uint8_t>(0, 0), 1);
  EXPECT_EQ(image.at<uint8_t>(9, 9), 200);
}

TEST(BarcodeImageHelpers, LevelsLutRampsBetweenTheLevels) {
  cv::Mat ramp(1, 256, CV_8UC1);
  for (int i = 0; i < 256; ++i) ramp.at<uint8_t>(0, i) = static_cast<uint8_t>(i);
  cv::Mat mapped;
  ASSERT_EQ(applyLevelsLut(ramp, 100, 10, 200, 210, mapped), 0);
  EXPECT_EQ(mapped.at<uint8_t>(0, 99), 10);
  EXPECT_EQ(mapped.at<uint8_t>(0, 100), 10);
  EXPECT_EQ(mapped.at<uint8_t>(0, 150), 110);
  EXPECT_EQ(mapped.at<uint8_t>(0, 199), 208);
  EXPECT_EQ(mapped.at<uint8_t>(0, 200), 210);
}

struct StretchCase {
  int low, high;
  bool stretched;
};

class StretchAtPercent : public ::testing::TestWithParam<StretchCase> {};

TEST_P(StretchAtPercent, StretchesOnlyOutsideTheMiddleRanges) {
  const StretchCase c = GetParam();
  for (cv::Size size : {cv::Size(40, 30), cv::Size(400, 300)}) {  // the second is measured shrunk
    cv::Mat image(size, CV_8UC1, cv::Scalar(c.low));
    image(cv::Rect(0, 0, size.width / 2, size.height)).setTo(c.high);
    ASSERT_EQ(stretchContrastAtPercent(image, 3.0), 0);
    EXPECT_EQ(image.at<uint8_t>(0, 0), c.stretched ? 255 : c.high);
    EXPECT_EQ(image.at<uint8_t>(0, size.width - 1), c.stretched ? 0 : c.low);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, StretchAtPercent,
                         ::testing::Values(StretchCase{100, 150, false}, StretchCase{40, 200, true},
                                           StretchCase{120, 125, true}));

TEST(BarcodeImageHelpers, StretchRejectsEmptyImages) {
  cv::Mat empty;
  EXPECT_EQ(stretchContrastAtPercent(empty, 3.0), -1);
}

TEST(BarcodeImageHelpers, NormaliseProfile) {
  std::vector<int32_t> out;
  EXPECT_FALSE(normaliseProfile({7, 7, 7}, out, 20, 12000));
  EXPECT_FALSE(normaliseProfile({}, out, 20, 12000));
  ASSERT_TRUE(normaliseProfile({10, 30}, out, 100, 400));  // mean 20, variance 100, gain 2
  EXPECT_EQ(out, (std::vector<int32_t>{80, 120}));
  ASSERT_TRUE(normaliseProfile({0, 200}, out, 250, 40000));  // clamped
  EXPECT_EQ(out, (std::vector<int32_t>{50, 255}));
}

// The normalisation's measure, its squares summed in whole numbers where
// that is exact, against the double sums in order: profiles of grey levels,
// of values at and past the magnitude of 2^16 (where the double sums are
// taken), negative ones and constant ones; the check alone agrees.
TEST(BarcodeImageHelpers, NormaliseProfileAsTheDoubleSums) {
  const auto plain = [](const std::vector<int32_t>& input, std::vector<int32_t>& output, int32_t targetMean,
                        int32_t targetVariance) {
    const int64_t n = static_cast<int64_t>(input.size());
    int64_t sum = 0;
    double squares = 0;
    for (int32_t v : input) {
      sum += v;
      squares += static_cast<double>(v) * v;
    }
    const int64_t mean = sum / n;
    const int64_t variance = static_cast<int64_t>(squares / static_cast<double>(n) - static_cast<double>(mean * mean));
    if (variance == 0) return false;
    const int64_t gain =
        static_cast<int64_t>(std::sqrt(static_cast<double>(targetVariance) / static_cast<double>(variance)) * 1024);
    output.resize(input.size());
    for (size_t i = 0; i < input.size(); ++i)
      output[i] = static_cast<int32_t>(std::clamp<int64_t>(targetMean + (input[i] - mean) * gain / 1024, 0, 255));
    return true;
  };
  cv::RNG rng(66);
  std::vector<std::vector<int32_t>> profiles = {{7, 7, 7}, {0, 1}, {255, 0, 255}, {65535, 0, 65535},
                                                {65536, 0, 1},  {-65535, 65535}, {-65536, 3},
                                                {INT32_MIN, 0}, {INT32_MAX, INT32_MAX - 1, 5}};
  for (int length : {2, 9, 550, 1200, 5000}) {
    for (int32_t top : {256, 65536, 1 << 20, 1 << 30}) {
      std::vector<int32_t> p(static_cast<size_t>(length));
      for (int32_t& v : p) v = rng.uniform(-top / 2, top);
      profiles.push_back(p);
    }
  }
  for (const std::vector<int32_t>& p : profiles) {
    std::vector<int32_t> expected, out;
    const bool normalises = plain(p, expected, 20, 12000);
    EXPECT_EQ(normaliseProfile(p, out, 20, 12000), normalises) << p.size() << " " << p.front();
    EXPECT_EQ(profileNormalises(p), normalises) << p.size() << " " << p.front();
    if (normalises) EXPECT_EQ(out, expected) << p.size() << " " << p.front();
  }
}

TEST(BarcodeImageHelpers, OrderImagesByLight) {
  TResultContainer gray{}, full{}, ir{}, uv{}, special{};
  gray.light = 0x2000000;
  full.light = 6;
  ir.light = 24;
  uv.light = 128;
  special.light = 0x400000;
  std::vector<TResultContainer*> ordered;
  orderImagesByLight({&ir, &gray, &full, &uv, &special}, ordered);
  EXPECT_EQ(ordered, (std::vector<TResultContainer*>{&special, &full, &ir}));
  orderImagesByLight({&gray}, ordered);
  EXPECT_EQ(ordered, (std::vector<TResultContainer*>{&gray}));
}

cv::Mat Numbered(int rows, int cols) {
  cv::Mat m(rows, cols, CV_8UC1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) m.at<uint8_t>(r, c) = static_cast<uint8_t>(r * cols + c);
  return m;
}

TEST(BarcodeImageHelpers, FieldTransforms) {
  Json::Value field;
  field["orientation"] = 90;
  cv::Mat image = Numbered(2, 4);  // 4 wide, 2 high
  const cv::Mat source = image.clone();
  ASSERT_EQ(applyFieldTransforms(field, image), 0);
  ASSERT_EQ(image.size(), cv::Size(2, 4));
  EXPECT_EQ(image.at<uint8_t>(0, 0), source.at<uint8_t>(0, 3));  // first row: the last column
  EXPECT_EQ(image.at<uint8_t>(0, 1), source.at<uint8_t>(1, 3));

  image = source.clone();
  field = Json::Value();
  field["orientation"] = 270;
  field["mirror"] = 12;
  applyFieldTransforms(field, image);
  EXPECT_EQ(image.at<uint8_t>(0, 0), source.at<uint8_t>(0, 3));

  image = Numbered(30, 100);
  field = Json::Value();
  field["flatMinElement"] = true;
  applyFieldTransforms(field, image);
  EXPECT_EQ(image.size(), cv::Size(100, 60));
  field = Json::Value();
  field["decreaseField"] = true;
  applyFieldTransforms(field, image);
  EXPECT_EQ(image.size(), cv::Size(50, 30));
  field["decreaseField"] = false;
  field["increaseField"] = true;
  applyFieldTransforms(field, image);
  EXPECT_EQ(image.size(), cv::Size(100, 60));
  applyFieldTransforms(Json::Value(), image);  // no keys: unchanged
  EXPECT_EQ(image.size(), cv::Size(100, 60));
}

TEST(BarcodeImageHelpers, Statistics) {
  float mean = 0, deviation = 0;
  ASSERT_EQ(meanAndStdDev({1, 2, 3}, &mean, &deviation), 0);
  EXPECT_FLOAT_EQ(mean, 2.0f);
  EXPECT_NEAR(deviation, 0.8165f, 1e-4f);
  EXPECT_EQ(meanAndStdDev({}, &mean, &deviation), -1);
  EXPECT_EQ(meanAndStdDev({1}, nullptr, &deviation), -1);
  int32_t im = 0, id = 0;
  ASSERT_EQ(meanAndStdDevInt({1, 2, 4}, &im, &id), 0);
  EXPECT_EQ(im, 2);  // 2.33 truncated
  EXPECT_EQ(id, 1);  // 1.25 truncated
}

TEST(BarcodeImageHelpers, ProjectionProfiles) {
  cv::Mat image(2, 3, CV_8UC1);
  image.at<uint8_t>(0, 0) = 0, image.at<uint8_t>(0, 1) = 10, image.at<uint8_t>(0, 2) = 21;
  image.at<uint8_t>(1, 0) = 100, image.at<uint8_t>(1, 1) = 100, image.at<uint8_t>(1, 2) = 101;
  std::vector<int32_t> profile;
  ASSERT_TRUE(projectionProfile(image, true, profile));
  EXPECT_EQ(profile, (std::vector<int32_t>{10, 100}));
  ASSERT_TRUE(projectionProfile(image, false, profile));
  EXPECT_EQ(profile, (std::vector<int32_t>{50, 55, 61}));
  cv::Mat column;
  ASSERT_TRUE(projectionProfileImage(image, true, column));
  EXPECT_EQ(column.size(), cv::Size(1, 2));
  EXPECT_EQ(column.type(), CV_8UC1);
  EXPECT_FALSE(projectionProfile(cv::Mat(2, 2, CV_8UC3), true, profile));
}

TEST(BarcodeImageHelpers, ProjectionProfilesEqualTheLibrarysAveraging) {
  // Every small size both ways, whole images and parts of a larger one,
  // random pixels and halves to round (rows and columns of 0 and 1, and of
  // 1 and 2): the profiles are the library's averaging reduction rounded as
  // it rounds.
  cv::RNG rng(2266);
  const auto reduced = [](const cv::Mat& image, bool alongRows) {
    cv::Mat means;
    cv::reduce(image, means, alongRows ? 1 : 0, cv::REDUCE_AVG, CV_64F);
    return means;
  };
  for (int rows = 1; rows <= 19; rows += 3) {
    for (int cols = 1; cols <= 41; cols += 4) {
      cv::Mat page(rows + 6, cols + 9, CV_8UC1);
      rng.fill(page, cv::RNG::UNIFORM, 0, 256);
      cv::Mat ties(rows, cols, CV_8UC1);
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) ties.at<uint8_t>(y, x) = static_cast<uint8_t>((x + y) % 2 + (y % 3 == 0 ? 1 : 0));
      for (const cv::Mat& image : {cv::Mat(page(cv::Rect(0, 0, cols, rows)).clone()),
                                   cv::Mat(page(cv::Rect(5, 3, cols, rows))), ties}) {
        for (const bool alongRows : {true, false}) {
          const cv::Mat means = reduced(image, alongRows);
          std::vector<int32_t> profile;
          ASSERT_TRUE(projectionProfile(image, alongRows, profile));
          ASSERT_EQ(profile.size(), means.total());
          cv::Mat column;
          ASSERT_TRUE(projectionProfileImage(image, alongRows, column));
          cv::Mat want;
          means.convertTo(want, CV_8U);
          ASSERT_EQ(column.size(), want.size());
          for (size_t i = 0; i < profile.size(); ++i) {
            ASSERT_EQ(profile[i], cvRound(means.at<double>(static_cast<int>(i))))
                << rows << " x " << cols << (alongRows ? " rows " : " columns ") << i;
            ASSERT_EQ(column.at<uint8_t>(static_cast<int>(i)), want.at<uint8_t>(static_cast<int>(i)));
          }
        }
      }
    }
  }
}

TEST(BarcodeImageHelpers, MorphologyNeedsMatchingGreyImages) {
  cv::Mat source(5, 20, CV_8UC1, cv::Scalar(0));
  source.at<uint8_t>(2, 10) = 255;
  cv::Mat destination;
  EXPECT_FALSE(morphDilate3x3(source, destination));  // no destination yet
  destination.create(source.size(), CV_8UC1);
  ASSERT_TRUE(morphDilate3x3(source, destination));
  EXPECT_EQ(cv::countNonZero(destination), 9);
  ASSERT_TRUE(morphOpen11x1(source, destination));
  EXPECT_EQ(cv::countNonZero(destination), 0);  // a single dot does not survive an 11-wide opening
  ASSERT_TRUE(morphClose7x1(source, destination));
  EXPECT_EQ(destination.at<uint8_t>(2, 10), 255);
  ASSERT_TRUE(morphGradient10x1(source, destination));
  EXPECT_EQ(cv::countNonZero(destination), 10);
  cv::Mat other(5, 21, CV_8UC1);
  EXPECT_FALSE(morphClose7x1(source, other));
}

TEST(BarcodeImageHelpers, FlipRotateSobelSharpenBitwise) {
  const cv::Mat source = Numbered(3, 4);
  cv::Mat flipped;
  ASSERT_TRUE(flipImage(source, flipped, 1));
  EXPECT_EQ(flipped.at<uint8_t>(0, 0), source.at<uint8_t>(0, 3));
  EXPECT_FALSE(flipImage(cv::Mat(), flipped, 0));

  cv::Mat turned;
  EXPECT_FALSE(rotateImage(source, turned, 90));  // no destination size
  cv::Mat square(20, 20, CV_8UC1, cv::Scalar(0));
  square(cv::Rect(0, 0, 10, 20)).setTo(200);
  turned.create(20, 20, CV_8UC1);
  ASSERT_TRUE(rotateImage(square, turned, 90));  // the left half turns to the bottom
  EXPECT_EQ(turned.at<uint8_t>(18, 10), 200);
  EXPECT_EQ(turned.at<uint8_t>(2, 10), 0);

  cv::Mat edges;
  ASSERT_TRUE(sobelMagnitude(square, edges, true));
  EXPECT_GT(edges.at<uint8_t>(10, 10), 0);
  EXPECT_EQ(edges.at<uint8_t>(10, 3), 0);
  ASSERT_TRUE(sobelMagnitude(square, edges, false));
  EXPECT_EQ(cv::countNonZero(edges), 0);

  cv::Mat flat(5, 5, CV_8UC1, cv::Scalar(80)), sharp;
  ASSERT_TRUE(sharpenImage(flat, sharp));
  EXPECT_EQ(cv::countNonZero(sharp != 80), 0);  // the kernel sums to 1

  cv::Mat a(2, 2, CV_8UC1, cv::Scalar(0x0F)), b(2, 2, CV_8UC1, cv::Scalar(0xF0)), c;
  ASSERT_TRUE(bitwiseOrImages(a, b, c));
  EXPECT_EQ(c.at<uint8_t>(1, 1), 0xFF);
  ASSERT_TRUE(bitwiseAndImages(a, b, c));
  EXPECT_EQ(c.at<uint8_t>(1, 1), 0);
  EXPECT_FALSE(bitwiseOrImages(a, cv::Mat(3, 2, CV_8UC1), c));
}

// The sharpening (centre 2, the others -1/8) and the absolute derivatives
// equal the library's 3 x 3 filters with mirrored borders to the last bit:
// on noise, on the rounding ties of flat steps, at the saturation ends, for
// every width left over by 16 pixels at a time, on a part of a larger image
// (whose borders come from around it), in place and into a destination of
// another size.
TEST(BarcodeImageHelpers, SharpeningAndDerivativesEqualTheLibraryFilters) {
  cv::Mat kernel(3, 3, CV_32F, cv::Scalar(-1.0f / 8.0f));
  kernel.at<float>(1, 1) = 2.0f;
  struct Operation {
    const char* name;
    std::function<bool(const cv::Mat&, cv::Mat&)> ours;
    std::function<cv::Mat(const cv::Mat&)> library;
  };
  const auto derivative = [](bool horizontal) {
    return [horizontal](const cv::Mat& source) {
      cv::Mat d, out;
      cv::Sobel(source, d, CV_16S, horizontal ? 1 : 0, horizontal ? 0 : 1, 3);
      cv::convertScaleAbs(d, out);
      return out;
    };
  };
  const Operation operations[] = {
      {"sharpening", [](const cv::Mat& s, cv::Mat& d) { return sharpenImage(s, d); },
       [&kernel](const cv::Mat& source) {
         cv::Mat out;
         cv::filter2D(source, out, -1, kernel);
         return out;
       }},
      {"derivative across the columns", [](const cv::Mat& s, cv::Mat& d) { return sobelMagnitude(s, d, true); },
       derivative(true)},
      {"derivative down the rows", [](const cv::Mat& s, cv::Mat& d) { return sobelMagnitude(s, d, false); },
       derivative(false)},
  };
  const auto same = [](const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
  };
  struct Case {
    int rows, cols;
    int low, high;  // the noise's range
  };
  const Case cases[] = {{2, 2, 0, 256},     {3, 5, 0, 256},    {7, 15, 0, 256},     {5, 16, 0, 256},
                        {4, 17, 0, 256},    {9, 31, 0, 256},   {2, 33, 0, 256},     {40, 47, 0, 256},
                        {33, 64, 0, 256},   {480, 641, 0, 256}, {12, 40, 0, 2},     {12, 40, 254, 256},
                        {20, 37, 100, 104}, {1, 20, 0, 256},   {20, 1, 0, 256}};
  // Steps of one level and of eight: the sharpening's sums fall on exact
  // halves.
  cv::Mat steps(16, 48, CV_8UC1);
  for (int y = 0; y < steps.rows; ++y)
    for (int x = 0; x < steps.cols; ++x)
      steps.at<uint8_t>(y, x) = static_cast<uint8_t>(120 + (x / 3) % 2 + 8 * ((y / 2) % 2));
  for (const Operation& op : operations) {
    cv::RNG rng(66);
    for (const Case& c : cases) {
      cv::Mat noise(c.rows, c.cols, CV_8UC1);
      rng.fill(noise, cv::RNG::UNIFORM, c.low, c.high);
      cv::Mat out;
      ASSERT_TRUE(op.ours(noise, out)) << op.name;
      EXPECT_TRUE(same(out, op.library(noise)))
          << op.name << ", " << c.rows << " x " << c.cols << " noise of " << c.low << "-" << c.high;
    }
    cv::Mat out;
    ASSERT_TRUE(op.ours(steps, out));
    EXPECT_TRUE(same(out, op.library(steps))) << op.name << ", steps";

    cv::Mat page(60, 90, CV_8UC1);
    rng.fill(page, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat part = page(cv::Rect(7, 5, 50, 30));
    ASSERT_TRUE(op.ours(part, out));
    EXPECT_TRUE(same(out, op.library(part))) << op.name << ", a part of a larger image";

    cv::Mat inPlace = page.clone();
    ASSERT_TRUE(op.ours(inPlace, inPlace));
    EXPECT_TRUE(same(inPlace, op.library(page))) << op.name << ", in place";
    cv::Mat other(3, 3, CV_8UC1, cv::Scalar(1));
    ASSERT_TRUE(op.ours(page, other));
    EXPECT_TRUE(same(other, op.library(page))) << op.name << ", into a destination of another size";
  }
}

TEST(BarcodeImageHelpers, BicubicResizeEqualsTheLibrarys) {
  const auto library = [](const cv::Mat& source, cv::Size size) {
    cv::Mat out;
    cv::resize(source, out, size, 0, 0, cv::INTER_CUBIC);
    return out;
  };
  const auto same = [](const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
  };
  struct Case {
    int rows, cols;    // the source
    int toRows, toCols;
    int low, high;  // the noise's range
  };
  // Enlarged and reduced by whole and odd factors, along one axis or both,
  // sources of one to a few pixels, widths on either side of the eight
  // columns worked at a time and of the four taps read as one word, and
  // noise of full range (the rows' sums then reach the rounding's far ends),
  // of two levels and of a narrow band.
  const Case cases[] = {
      {1, 1, 5, 7, 0, 256},       {1, 9, 3, 20, 0, 256},       {9, 1, 21, 4, 0, 256},
      {2, 3, 7, 11, 0, 256},      {4, 4, 12, 12, 0, 256},      {5, 8, 17, 33, 0, 256},
      {70, 211, 103, 316, 0, 256}, {70, 211, 102, 316, 0, 256}, {159, 277, 158, 264, 0, 256},
      {153, 325, 155, 352, 0, 256}, {40, 60, 120, 180, 0, 256}, {40, 60, 13, 19, 0, 256},
      {100, 100, 37, 23, 0, 256},  {31, 47, 31, 95, 0, 256},    {31, 47, 94, 47, 0, 256},
      {64, 64, 63, 65, 0, 2},      {64, 64, 65, 63, 254, 256},  {50, 90, 77, 141, 100, 104},
      {12, 600, 36, 1999, 0, 256}, {333, 17, 999, 9, 0, 256},  {48, 64, 48, 8, 0, 256}};
  cv::RNG rng(66);
  for (const Case& c : cases) {
    cv::Mat noise(c.rows, c.cols, CV_8UC1);
    rng.fill(noise, cv::RNG::UNIFORM, c.low, c.high);
    const cv::Size size(c.toCols, c.toRows);
    cv::Mat out;
    resizeBicubic(noise, out, size);
    EXPECT_TRUE(same(out, library(noise, size)))
        << c.rows << " x " << c.cols << " to " << c.toRows << " x " << c.toCols << ", noise of " << c.low << "-"
        << c.high;
  }
  // The same sizes again, backwards and turned a quarter in turn (the taps
  // of sizes met before are kept, an axis's size pair may be the other
  // axis's of the resize before).
  for (size_t i = std::size(cases); i-- > 0;) {
    const Case& c = cases[i];
    for (bool turned : {false, true}) {
      cv::Mat noise(turned ? c.cols : c.rows, turned ? c.rows : c.cols, CV_8UC1);
      rng.fill(noise, cv::RNG::UNIFORM, c.low, c.high);
      const cv::Size size = turned ? cv::Size(c.toRows, c.toCols) : cv::Size(c.toCols, c.toRows);
      cv::Mat out;
      resizeBicubic(noise, out, size);
      EXPECT_TRUE(same(out, library(noise, size))) << noise.size() << " to " << size << " again";
    }
  }
  // Black and white bars: the kernel's overshoot is cut at 0 and 255.
  cv::Mat bars(24, 40, CV_8UC1);
  for (int x = 0; x < bars.cols; ++x) bars.col(x).setTo((x / 2) % 2 ? 255 : 0);
  for (const cv::Size size : {cv::Size(120, 72), cv::Size(61, 37), cv::Size(17, 50)}) {
    cv::Mat out;
    resizeBicubic(bars, out, size);
    EXPECT_TRUE(same(out, library(bars, size))) << "bars to " << size;
  }

  cv::Mat page(60, 90, CV_8UC1);
  rng.fill(page, cv::RNG::UNIFORM, 0, 256);
  const cv::Mat part = page(cv::Rect(7, 5, 50, 30));
  cv::Mat out;
  resizeBicubic(part, out, cv::Size(77, 41));
  EXPECT_TRUE(same(out, library(part, cv::Size(77, 41)))) << "a part of a larger image";
  // Into the source itself, into a part of it of the new size, and into a
  // destination of another size and type.
  cv::Mat inPlace = page.clone();
  resizeBicubic(inPlace, inPlace, cv::Size(135, 90));
  EXPECT_TRUE(same(inPlace, library(page, cv::Size(135, 90)))) << "in place";
  cv::Mat shared = page.clone();
  cv::Mat window = shared(cv::Rect(10, 10, 40, 30));
  const cv::Mat before = shared.clone();
  resizeBicubic(shared, window, window.size());
  EXPECT_TRUE(same(window, library(before, cv::Size(40, 30)))) << "into a part of the source";
  cv::Mat other(3, 3, CV_16SC1, cv::Scalar(1));
  resizeBicubic(page, other, cv::Size(45, 30));
  EXPECT_TRUE(same(other, library(page, cv::Size(45, 30)))) << "into a destination of another size";
  // The same size is a copy; other types go the library's way.
  resizeBicubic(page, out, page.size());
  EXPECT_TRUE(same(out, page));
  cv::Mat wide(20, 30, CV_16UC1);
  rng.fill(wide, cv::RNG::UNIFORM, 0, 65536);
  resizeBicubic(wide, out, cv::Size(45, 50));
  EXPECT_TRUE(same(out, library(wide, cv::Size(45, 50)))) << "16-bit";
  cv::Mat colour(20, 30, CV_8UC3);
  rng.fill(colour, cv::RNG::UNIFORM, 0, 256);
  resizeBicubic(colour, out, cv::Size(45, 50));
  EXPECT_TRUE(same(out.reshape(1), library(colour, cv::Size(45, 50)).reshape(1))) << "three channels";
}

TEST(BarcodeImageHelpers, BlurAlongRowsEqualsTheLibrarys) {
  const auto library = [](const cv::Mat& source) {
    cv::Mat out;
    cv::blur(source, out, cv::Size(5, 1));
    return out;
  };
  const auto same = [](const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
  };
  // Every sum of five levels: rows holding runs of equal levels and steps
  // between them, next to noise of full range.
  cv::Mat levels(8, 300, CV_8UC1);
  for (int y = 0; y < levels.rows; ++y)
    for (int x = 0; x < levels.cols; ++x)
      levels.at<uint8_t>(y, x) = static_cast<uint8_t>(y < 4 ? (x * (y + 1)) % 256 : (x / (y - 2)) % 256);
  cv::RNG rng(66);
  cv::Mat page(40, 90, CV_8UC1);
  rng.fill(page, cv::RNG::UNIFORM, 0, 256);
  struct Case {
    const char* name;
    cv::Mat source;
  };
  const Case cases[] = {
      {"every sum", levels},
      {"a whole page", page},
      {"one column", page.col(0).clone()},
      {"four columns", page.colRange(0, 4).clone()},
      {"five columns", page.colRange(0, 5).clone()},
      {"nine columns", page.colRange(0, 9).clone()},
      {"a strip at the left side", page(cv::Rect(0, 0, 20, 40))},
      {"a strip one column in", page(cv::Rect(1, 3, 17, 30))},
      {"a strip in the middle", page(cv::Rect(30, 0, 25, 40))},
      {"a strip one column short of the right side", page(cv::Rect(60, 0, 29, 40))},
      {"a strip at the right side", page(cv::Rect(57, 5, 33, 20))},
      {"a strip of two columns at the right side", page(cv::Rect(88, 0, 2, 40))},
      {"a strip of three columns in the middle", page(cv::Rect(40, 0, 3, 40))},
      {"a part of a page of four columns", page(cv::Rect(0, 0, 4, 40))(cv::Rect(1, 0, 2, 40))},
  };
  for (const Case& c : cases) {
    cv::Mat out;
    blurAlongRows5(c.source, out);
    EXPECT_TRUE(same(out, library(c.source))) << c.name;
  }
  // Into the source itself and into a destination of another size.
  cv::Mat inPlace = page.clone();
  blurAlongRows5(inPlace, inPlace);
  EXPECT_TRUE(same(inPlace, library(page))) << "in place";
  cv::Mat other(3, 3, CV_16SC1, cv::Scalar(1));
  blurAlongRows5(page, other);
  EXPECT_TRUE(same(other, library(page))) << "into a destination of another size";
}

TEST(BarcodeImageHelpers, Histogram256AndTheBarcodeContainer) {
  std::vector<int32_t> counts{1, 2, 3};
  EXPECT_EQ(histogram256(cv::Mat(2, 2, CV_8UC3), counts), 0);
  EXPECT_EQ(counts.size(), 3u);  // untouched
  cv::Mat image(2, 2, CV_8UC1, cv::Scalar(9));
  ASSERT_EQ(histogram256(image, counts), 0);
  ASSERT_EQ(counts.size(), 256u);
  EXPECT_EQ(counts[9], 4);

  common::container::RclHolder holder;
  TDocBarCodeInfo list{};
  TResultContainer* stored = addBarcodeContainer(holder, list);
  EXPECT_EQ(stored->result_type, 5u);
  EXPECT_EQ(stored->light, 0u);
  EXPECT_EQ(stored->buf_length, 8u);
  const uint8_t* storedBuffer = stored->buffer;  // packed member: compare a copy
  EXPECT_EQ(storedBuffer, reinterpret_cast<uint8_t*>(&list));
  EXPECT_FALSE(holder.isOwned(*stored));
}

}  // namespace
