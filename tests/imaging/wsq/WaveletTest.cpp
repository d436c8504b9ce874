// The subband layout and the forward and inverse wavelet transforms.
#include "imaging/wsq/wavelet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

using namespace wsq::detail;

namespace {

const std::vector<std::pair<int, int>> sizes = {{1, 1},   {2, 1},   {1, 2},   {7, 3},    {3, 7},   {5, 5},
                                                {17, 9},  {31, 33}, {64, 64}, {101, 67}, {255, 1}, {1, 255},
                                                {500, 500}, {545, 622}};

std::vector<float> random_image(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-128, 128);
  std::vector<float> img(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (auto& v : img) v = u(rng);
  return img;
}

// Energy of one subband of a transformed image.
double band_energy(const std::vector<float>& img, int width, const region& b) {
  double e = 0;
  for (int y = b.y; y < b.y + b.height; ++y)
    for (int x = b.x; x < b.x + b.width; ++x) e += double(img[size_t(y) * size_t(width) + size_t(x)]) * img[size_t(y) * size_t(width) + size_t(x)];
  return e;
}

}  // namespace

TEST(WaveletLayoutTest, SubbandsTileTheImageOnce) {
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    decomposition d = layout(w, h);
    std::vector<int> cover(size_t(w) * size_t(h), 0);
    for (const region& b : d.subbands) {
      ASSERT_GE(b.width, 0);
      ASSERT_GE(b.height, 0);
      ASSERT_LE(b.x + b.width, w);
      ASSERT_LE(b.y + b.height, h);
      for (int y = b.y; y < b.y + b.height; ++y)
        for (int x = b.x; x < b.x + b.width; ++x) ++cover[size_t(y) * size_t(w) + size_t(x)];
    }
    for (int c : cover) ASSERT_EQ(c, 1);
  }
}

TEST(WaveletLayoutTest, SubbandSizesOfA512Square) {
  decomposition d = layout(512, 512);
  for (int k = 0; k < 64; ++k) {
    int side = k < 4 ? 16 : k < 51 ? 32 : 128;
    EXPECT_EQ(d.subbands[size_t(k)].width, side) << k;
    EXPECT_EQ(d.subbands[size_t(k)].height, side) << k;
  }
  // The low-frequency corner is cut five times, the top-left subband first.
  EXPECT_EQ(d.subbands[0].x, 0);
  EXPECT_EQ(d.subbands[3].x, 16);
  EXPECT_EQ(d.subbands[3].y, 16);
  EXPECT_EQ(d.subbands[51].x, 128);
  EXPECT_EQ(d.subbands[51].y, 128);
  EXPECT_EQ(d.subbands[63].x, 384);
  EXPECT_EQ(d.subbands[63].y, 384);
}

TEST(WaveletLayoutTest, OddLengthsGiveTheLowHalfTheExtraSampleUnlessInverted) {
  decomposition d = layout(7, 5);
  // First cut: low halves 4 and 3 on the left and top.
  EXPECT_EQ(d.splits[1].width, 4);
  EXPECT_EQ(d.splits[1].height, 3);
  EXPECT_EQ(d.splits[2].width, 3);  // top-right: high-pass along rows, inverted
  EXPECT_TRUE(d.splits[2].invert_x);
  EXPECT_FALSE(d.splits[2].invert_y);
  // Subbands 52 and 53 split the inverted 3-wide region: high-pass (1) first.
  EXPECT_EQ(d.subbands[52].width, 1);
  EXPECT_EQ(d.subbands[53].width, 2);
  EXPECT_TRUE(d.splits[3].invert_y);
  EXPECT_EQ(d.subbands[56].height, 1);
  EXPECT_EQ(d.subbands[58].height, 1);
}

TEST(WaveletTransformTest, InverseRestoresTheImage) {
  const transform_table t = standard_filters();
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    std::vector<float> img = random_image(w, h, unsigned(w * 131 + h));
    std::vector<float> work = img;
    decomposition d = layout(w, h);
    forward_transform(work, w, d, t);
    EXPECT_NE(work, img);
    inverse_transform(work, w, d, t);
    for (size_t i = 0; i < img.size(); ++i) ASSERT_NEAR(work[i], img[i], 1e-3) << i;
  }
}

TEST(WaveletTransformTest, ConstantImageLeavesOnlyTheLowestSubband) {
  const int w = 200, h = 150;
  std::vector<float> img(size_t(w) * h, 10.0f);
  decomposition d = layout(w, h);
  forward_transform(img, w, d, standard_filters());
  EXPECT_GT(band_energy(img, w, d.subbands[0]), 1.0);
  // Five low-pass cuts in each direction: gain sqrt(2)^10 = 32.
  EXPECT_NEAR(img[0], 320.0, 1e-3);
  for (int k = 1; k < 64; ++k) EXPECT_LT(band_energy(img, w, d.subbands[size_t(k)]), 1e-6) << k;
}

// The highest frequency along the rows lands in the right-most subband of
// the top-right quadrant, and along the columns in the bottom-most subband
// of the bottom-left quadrant: inverted regions keep frequency order.
TEST(WaveletTransformTest, NyquistPatternsLandInTheOutermostSubbands) {
  const int w = 128, h = 96;
  const transform_table t = standard_filters();
  decomposition d = layout(w, h);
  struct pattern {
    bool along_rows;
    int subband;
  };
  for (pattern p : {pattern{true, 53}, pattern{false, 58}}) {
    std::vector<float> img(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img[size_t(y) * w + size_t(x)] = ((p.along_rows ? x : y) % 2) ? 50.0f : -50.0f;
    forward_transform(img, w, d, t);
    double total = 0;
    for (const region& b : d.subbands) total += band_energy(img, w, b);
    EXPECT_GT(band_energy(img, w, d.subbands[size_t(p.subband)]), 0.999 * total) << p.subband;
  }
}

TEST(WaveletFilterTest, StandardBankIsUsableAndOthersAreChecked) {
  transform_table t = standard_filters();
  ASSERT_EQ(t.lowpass.size(), 9u);
  ASSERT_EQ(t.highpass.size(), 7u);
  double low_sum = 0;
  for (double v : t.lowpass) low_sum += v;
  EXPECT_NEAR(low_sum, std::sqrt(2.0), 1e-8);
  EXPECT_TRUE(usable_filters(t));

  transform_table even = t;
  even.lowpass.push_back(0.0);
  EXPECT_FALSE(usable_filters(even));
  transform_table zero = t;
  for (double& v : zero.highpass) v = 0;
  EXPECT_FALSE(usable_filters(zero));
}

// A table whose high-pass filter has the opposite sign still reconstructs:
// the synthesis bank is scaled from the analysis bank's own gain.
TEST(WaveletFilterTest, NegatedHighPassStillReconstructs) {
  transform_table t = standard_filters();
  for (double& v : t.highpass) v = -v;
  const int w = 45, h = 38;
  std::vector<float> img = random_image(w, h, 7);
  std::vector<float> work = img;
  decomposition d = layout(w, h);
  forward_transform(work, w, d, t);
  inverse_transform(work, w, d, t);
  for (size_t i = 0; i < img.size(); ++i) ASSERT_NEAR(work[i], img[i], 1e-3);
}
