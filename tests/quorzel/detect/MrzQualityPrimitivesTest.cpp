// The level stretch, the histogram centroid, the zero-pixel box, the dark
// band height, the template match inside one image and the bitmap copy of a
// buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MrzDetectTestSupport.h"
#include "common/images/dib.h"
#include "quorzel/detect/mrz_primitives.h"

namespace quorzel::detect {
namespace {

struct Image {
  int w, h, step;
  std::vector<uint8_t> px;
  Image(int w_, int h_, uint8_t v) : w(w_), h(h_), step(w_ + 3), px(static_cast<size_t>(step) * h_, v) {}
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * step + x]; }
  uint8_t at(int x, int y) const { return px[static_cast<size_t>(y) * step + x]; }
  void fill(int x0, int y0, int x1, int y1, uint8_t v) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) at(x, y) = v;
  }
  // Deterministic noise over the whole picture.
  void noise(uint32_t seed) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        at(x, y) = static_cast<uint8_t>(seed >> 24);
      }
  }
};

// ---- level stretch ----

// Each case: a 20 x 10 picture of up to four levels with their pixel counts
// (filled in row order), the two percents and what each level becomes.
TEST(MrzAutoLevelsTo, StretchesBetweenThePercentLevels) {
  MRZ_REQUIRE_PRIMITIVES();
  struct Level {
    uint8_t value;
    int pixels;
    uint8_t want;
  };
  struct Case {
    const char* name;
    int a, b;
    std::vector<Level> levels;
  };
  const std::vector<Case> cases = {
      // One level: the table is 0 .. 256 over 0 .. 256, every level stays.
      {"single level 0", 5, 5, {{0, 200, 0}}},
      {"single level 90", 5, 5, {{90, 200, 90}}},
      {"single level 255", 5, 5, {{255, 200, 255}}},
      // 50 .. 200 over 0 .. 256 in 150 pieces: 125 is piece 75 = 128; 50
      // lies in the first piece (0 .. 51 to 0 .. 2), 200 in the last (199 ..
      // 256 to 254 .. 256).
      {"three levels", 5, 5, {{50, 100, 2}, {125, 50, 128}, {200, 50, 254}}},
      // Two pixels at each end are under 5 % (10 pixels): 100 .. 150 are
      // stretched, 0 and 255 stay at the ends.
      {"outliers clipped", 5, 5, {{0, 2, 0}, {100, 98, 5}, {150, 98, 251}, {255, 2, 255}}},
      // A high percent that the bright end never reaches above the low
      // level: the high level is the low level + 1.
      {"high percent not reached", 5, 60, {{40, 100, 40}, {41, 100, 41}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image src(20, 10, 0), dst(20, 10, 7);
    int i = 0;
    for (const Level& l : c.levels)
      for (int k = 0; k < l.pixels; ++k, ++i) src.at(i % 20, i / 20) = l.value;
    ASSERT_EQ(i, 200);
    ASSERT_EQ(ippAutoLevelsTo_8u_C1R(src.px.data(), src.step, IppiSize{20, 10}, dst.px.data(), dst.step, c.a, c.b),
              0);
    i = 0;
    for (const Level& l : c.levels)
      for (int k = 0; k < l.pixels; ++k, ++i) ASSERT_EQ(dst.at(i % 20, i / 20), l.want) << "level " << int(l.value);
  }
}

TEST(MrzAutoLevelsTo, MissingImagesAndShortStep) {
  Image src(20, 10, 0), dst(20, 10, 0);
  EXPECT_EQ(ippAutoLevelsTo_8u_C1R(nullptr, src.step, IppiSize{20, 10}, dst.px.data(), dst.step, 5, 5),
            ippStsNullPtrErr);
  EXPECT_EQ(ippAutoLevelsTo_8u_C1R(src.px.data(), src.step, IppiSize{20, 10}, nullptr, dst.step, 5, 5),
            ippStsNullPtrErr);
  EXPECT_EQ(ippAutoLevelsTo_8u_C1R(src.px.data(), 19, IppiSize{20, 10}, dst.px.data(), dst.step, 5, 5),
            ippStsNullPtrErr);
}

// ---- histogram centroid ----

TEST(MrzHistogramCentroidF, RoundsTheWeightedMean) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int32_t>> counts;  // level (may be -1), count
    int start, end;
    int32_t result, level;
    float levelF;
  };
  const std::vector<Case> cases = {
      {"half to even down", {{10, 1}, {11, 1}}, 0, 255, 0, 10, 10.5f},
      {"half to even up", {{11, 1}, {12, 1}}, 0, 255, 0, 12, 11.5f},
      {"rounds where truncation would not", {{10, 1}, {11, 2}}, 0, 255, 0, 11, 32.f / 3.f},
      {"level 0 alone", {{0, 5}}, 0, 255, 0, 0, 0.f},
      {"only the range counts", {{10, 4}, {200, 4}}, 0, 100, 0, 10, 10.f},
      {"no count in the range", {{10, 4}}, 11, 255, -1, 0, 0.f},
      {"start after end", {{10, 4}}, 20, 10, -1, 0, 0.f},
      // The range is not held to 0 .. 255 and a negative mean stays.
      {"negative mean kept", {{-1, 3}}, -1, 5, 0, -1, -1.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> store(258, 0);  // levels -1 .. 256
    int32_t* hist = store.data() + 1;
    for (const auto& [lv, n] : c.counts) hist[lv] = n;
    int32_t level = 99;
    float levelF = 99.f;
    EXPECT_EQ(ippHistogramCentroidF(hist, 256, c.start, c.end, &level, &levelF), c.result);
    EXPECT_EQ(level, c.level);
    EXPECT_FLOAT_EQ(levelF, c.levelF);
  }
  int32_t level = 99;
  float levelF = 99.f;
  EXPECT_EQ(ippHistogramCentroidF(nullptr, 256, 0, 255, &level, &levelF), -1);
  EXPECT_EQ(level, 0);
  EXPECT_EQ(levelF, 0.f);
}

// ---- box of the zero pixels ----

TEST(MrzZeroBoundingBox, SpansTheZeroPixels) {
  MRZ_REQUIRE_PRIMITIVES();
  struct Case {
    const char* name;
    std::vector<IppiPoint> zeros;
    IppiRect want;  // the box starts as {7, 9, 5, 5}
  };
  const std::vector<Case> cases = {
      {"no zero pixel keeps x and y", {}, {7, 9, 0, 0}},
      {"one pixel", {{3, 4}}, {3, 4, 1, 1}},
      {"two corners", {{2, 1}, {10, 6}}, {2, 1, 9, 6}},
      {"picture corners", {{0, 0}, {15, 11}}, {0, 0, 16, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img(16, 12, 1);
    for (const IppiPoint& p : c.zeros) img.at(p.x, p.y) = 0;
    IppiRect box{7, 9, 5, 5};
    ASSERT_EQ(ippZeroBoundingBox_8u_C1R(img.px.data(), img.step, IppiSize{16, 12}, &box), 0);
    EXPECT_EQ(box.x, c.want.x);
    EXPECT_EQ(box.y, c.want.y);
    EXPECT_EQ(box.width, c.want.width);
    EXPECT_EQ(box.height, c.want.height);
  }
  Image img(16, 12, 0);
  IppiRect box{};
  EXPECT_EQ(ippZeroBoundingBox_8u_C1R(nullptr, img.step, IppiSize{16, 12}, &box), ippStsNullPtrErr);
  EXPECT_EQ(ippZeroBoundingBox_8u_C1R(img.px.data(), 15, IppiSize{16, 12}, &box), ippStsNullPtrErr);
  EXPECT_EQ(ippZeroBoundingBox_8u_C1R(img.px.data(), img.step, IppiSize{16, 12}, nullptr), ippStsNullPtrErr);
}

// ---- dark band height ----

// A 60 x 40 picture at 220 with a band of 30 over buffer rows 10 .. 19.
Image BandPicture() {
  Image img(60, 40, 220);
  img.fill(0, 10, 60, 20, 30);
  return img;
}

TEST(MrzDarkBandHeight, MeasuresTheBandAtThreeLevels) {
  MRZ_REQUIRE_PRIMITIVES();
  struct Case {
    const char* name;
    IppiRect rect;  // bottom-up
    void (*edit)(Image&);
    float want;
  };
  const std::vector<Case> cases = {
      {"whole picture", {0, 0, 60, 40}, [](Image&) {}, 10.f},
      // Buffer rows 5 .. 24 from the bottom-up rectangle at y 15.
      {"bottom-up part", {5, 15, 50, 20}, [](Image&) {}, 10.f},
      // A dark row alone is no band edge.
      {"stray dark row", {0, 0, 60, 40}, [](Image& img) { img.fill(0, 2, 60, 3, 30); }, 10.f},
      // Rows with fewer than width / 8 dark pixels do not qualify.
      {"sparse rows", {0, 0, 60, 40}, [](Image& img) { img.fill(0, 20, 6, 23, 30); }, 10.f},
      // Grey edge rows (150) are in the band at the mean (169) and a fifth
      // towards the bright level (179), not a fifth towards the dark one
      // (142): heights 12, 12 and 10.
      {"grey edges", {0, 0, 60, 40}, [](Image& img) {
         img.fill(0, 9, 60, 10, 150);
         img.fill(0, 20, 60, 21, 150);
       },
       34.f / 3.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img = BandPicture();
    c.edit(img);
    float height = -1.f;
    ASSERT_EQ(ippDarkBandHeight_8u_C1R(img.px.data(), img.step, IppiSize{60, 40}, c.rect, &height), 0);
    EXPECT_FLOAT_EQ(height, c.want);
  }
}

TEST(MrzDarkBandHeight, BlankRectangleAndBadArguments) {
  MRZ_REQUIRE_PRIMITIVES();
  float height = -1.f;
  for (const uint8_t level : {0, 220, 255}) {
    Image blank(60, 40, level);
    EXPECT_EQ(
        ippDarkBandHeight_8u_C1R(blank.px.data(), blank.step, IppiSize{60, 40}, IppiRect{0, 0, 60, 40}, &height), -2)
        << int(level);
    EXPECT_EQ(height, 0.f);
  }
  Image img = BandPicture();
  EXPECT_EQ(ippDarkBandHeight_8u_C1R(nullptr, img.step, IppiSize{60, 40}, IppiRect{0, 0, 60, 40}, &height),
            ippStsNullPtrErr);
  EXPECT_EQ(ippDarkBandHeight_8u_C1R(img.px.data(), img.step, IppiSize{60, 40}, IppiRect{0, 0, 60, 40}, nullptr),
            ippStsNullPtrErr);
  struct Bad {
    const char* name;
    int32_t step;
    IppiRect rect;
  };
  const Bad bad[] = {
      {"step below width", 59, {0, 0, 60, 40}}, {"negative x", 63, {-1, 0, 30, 40}},
      {"negative y", 63, {0, -1, 60, 30}},      {"no height", 63, {0, 0, 60, 0}},
      {"past the right", 63, {1, 0, 60, 40}},   {"past the top", 63, {0, 1, 60, 40}},
  };
  for (const Bad& b : bad)
    EXPECT_EQ(ippDarkBandHeight_8u_C1R(img.px.data(), b.step, IppiSize{60, 40}, b.rect, &height), ippStsSizeErr)
        << b.name;
}

// ---- template match inside one image ----

// The normalised cross-correlation of the two stretched bottom-up parts with
// the template at (px, py) bottom-up inside the search area.
double CorrelationAt(const Image& img, const IppiRect& search, const IppiRect& tpl, int px, int py) {
  auto stretched = [&img](const IppiRect& r, int32_t high) {
    Image out(r.width, r.height, 0);
    const uint8_t* start = img.px.data() + static_cast<size_t>(img.h - r.y - r.height) * img.step + r.x;
    EXPECT_EQ(ippAutoLevelsTo_8u_C1R(start, img.step, IppiSize{r.width, r.height}, out.px.data(), out.step, 5, high),
              0);
    return out;
  };
  const double sa = double(search.width) * search.height, ta = double(tpl.width) * tpl.height;
  Image a = stretched(search, 5 + RoundEven((sa - ta) * 90 / sa));
  Image b = stretched(tpl, 5);
  const int row0 = search.height - py - tpl.height;  // buffer row of the template's first row
  double ab = 0, aa = 0, bb = 0;
  for (int y = 0; y < tpl.height; ++y)
    for (int x = 0; x < tpl.width; ++x) {
      const double u = a.at(px + x, row0 + y), v = b.at(x, y);
      ab += u * v;
      aa += u * u;
      bb += v * v;
    }
  return ab / std::sqrt(aa * bb);
}

TEST(MrzMatchTemplateInImage, FindsThePartInsideTheSearchArea) {
  MRZ_REQUIRE_PRIMITIVES();
  Image img(64, 48, 0);
  img.noise(91);
  struct Case {
    const char* name;
    IppiRect search, tpl;  // bottom-up
    IppiPoint want;        // bottom-up, relative to the search area
  };
  const std::vector<Case> cases = {
      {"inner part", {8, 6, 40, 30}, {20, 14, 10, 8}, {12, 8}},
      {"at the search corner", {8, 6, 40, 30}, {8, 6, 12, 12}, {0, 0}},
      {"at the far corner", {0, 0, 64, 48}, {50, 38, 14, 10}, {50, 38}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IppiPoint pos{-1, -1};
    float value = -1.f;
    ASSERT_EQ(ippMatchTemplateInImage_8u_C1R(img.px.data(), img.step, IppiSize{64, 48}, c.search, c.tpl, &pos, &value),
              0);
    EXPECT_EQ(pos.x, c.want.x);
    EXPECT_EQ(pos.y, c.want.y);
    // The two parts are stretched with different bright percents, so the
    // best value stays below 1.
    EXPECT_NEAR(value, CorrelationAt(img, c.search, c.tpl, c.want.x, c.want.y), 1e-4);
  }
}

TEST(MrzMatchTemplateInImage, TemplateAsLargeAsTheSearchArea) {
  MRZ_REQUIRE_PRIMITIVES();
  Image img(64, 48, 0);
  img.noise(17);
  IppiPoint pos{-1, -1};
  float value = -1.f;
  ASSERT_EQ(ippMatchTemplateInImage_8u_C1R(img.px.data(), img.step, IppiSize{64, 48}, IppiRect{4, 5, 20, 16},
                                           IppiRect{4, 5, 20, 16}, &pos, &value),
            0);
  EXPECT_EQ(pos.x, 0);
  EXPECT_EQ(pos.y, 0);
  EXPECT_NEAR(value, 1.f, 1e-4f);
  // The position is optional.
  EXPECT_EQ(ippMatchTemplateInImage_8u_C1R(img.px.data(), img.step, IppiSize{64, 48}, IppiRect{4, 5, 20, 16},
                                           IppiRect{4, 5, 20, 16}, nullptr, &value),
            0);
}

TEST(MrzMatchTemplateInImage, BadArguments) {
  Image img(64, 48, 100);
  struct Case {
    const char* name;
    IppiSize size;
    IppiRect search, tpl;
    int32_t want;
  };
  const std::vector<Case> cases = {
      {"empty image", {0, 48}, {0, 0, 20, 20}, {0, 0, 5, 5}, ippStsBadArgErr},
      {"empty search", {64, 48}, {0, 0, 0, 20}, {0, 0, 5, 5}, ippStsBadArgErr},
      {"empty template", {64, 48}, {0, 0, 20, 20}, {0, 0, 5, 0}, ippStsBadArgErr},
      {"negative search x", {64, 48}, {-1, 0, 20, 20}, {0, 0, 5, 5}, ippStsBadArgErr},
      {"negative template y", {64, 48}, {0, 0, 20, 20}, {0, -1, 5, 5}, ippStsBadArgErr},
      {"search larger than the image", {64, 48}, {0, 0, 65, 20}, {0, 0, 5, 5}, ippStsBadArgErr},
      {"template larger than the search", {64, 48}, {0, 0, 20, 20}, {0, 0, 21, 5}, ippStsBadArgErr},
      {"search past the image", {64, 48}, {50, 0, 20, 20}, {50, 0, 5, 5}, ippStsBadArgErr},
      {"template past the image", {64, 48}, {0, 0, 20, 20}, {0, 45, 5, 5}, ippStsBadArgErr},
  };
  for (const Case& c : cases) {
    IppiPoint pos{-1, -1};
    float value = -1.f;
    EXPECT_EQ(ippMatchTemplateInImage_8u_C1R(img.px.data(), img.step, c.size, c.search, c.tpl, &pos, &value), c.want)
        << c.name;
  }
  IppiPoint pos{-1, -1};
  float value = -1.f;
  EXPECT_EQ(ippMatchTemplateInImage_8u_C1R(nullptr, img.step, IppiSize{64, 48}, IppiRect{0, 0, 20, 20},
                                           IppiRect{0, 0, 5, 5}, &pos, &value),
            ippStsNullPtrErr);
  EXPECT_EQ(ippMatchTemplateInImage_8u_C1R(img.px.data(), img.step, IppiSize{64, 48}, IppiRect{0, 0, 20, 20},
                                           IppiRect{0, 0, 5, 5}, &pos, nullptr),
            ippStsNullPtrErr);
}

// ---- bitmap from a buffer ----

TEST(MrzDrawImageToBitmap, CopiesGreyAndColourBuffers) {
  MRZ_REQUIRE_PRIMITIVES();
  {
    SCOPED_TRACE("8 bits");
    Image img(5, 3, 0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) img.at(x, y) = static_cast<uint8_t>(10 * y + x);
    TDib bitmap;
    ASSERT_EQ(bitmap.Create(2, 2, 8), S_OK);
    bitmap.header->bmiColors[77] = RGBQUAD{0, 0, 255, 0};
    ASSERT_TRUE(DrawImageToBitmap(img.px.data(), img.step, IppiSize{5, 3}, 8, bitmap));
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.Height(), 3);
    EXPECT_EQ(bitmap.BitCount(), 8);
    const int stride = DibStride(8, 5);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(bitmap.bits[y * stride + x], 10 * y + x) << x << "," << y;
    for (int i : {0, 77, 255}) {
      EXPECT_EQ(bitmap.header->bmiColors[i].rgbBlue, i);
      EXPECT_EQ(bitmap.header->bmiColors[i].rgbGreen, i);
      EXPECT_EQ(bitmap.header->bmiColors[i].rgbRed, i);
    }
  }
  {
    SCOPED_TRACE("24 bits");
    const int step = 4 * 3 + 1;
    std::vector<uint8_t> px(static_cast<size_t>(step) * 2);
    for (int y = 0; y < 2; ++y)
      for (int i = 0; i < 12; ++i) px[static_cast<size_t>(y * step + i)] = static_cast<uint8_t>(100 * y + i);
    TDib bitmap;
    ASSERT_TRUE(DrawImageToBitmap(px.data(), step, IppiSize{4, 2}, 24, bitmap));
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.BitCount(), 24);
    const int stride = DibStride(24, 4);
    for (int y = 0; y < 2; ++y)
      for (int i = 0; i < 12; ++i) EXPECT_EQ(bitmap.bits[y * stride + i], 100 * y + i) << i << "," << y;
  }
}

TEST(MrzDrawImageToBitmap, RefusesBadBuffers) {
  std::vector<uint8_t> px(64 * 8, 0);
  struct Case {
    const char* name;
    const uint8_t* data;
    int32_t step;
    IppiSize size;
    int32_t bits;
  };
  const Case cases[] = {
      {"no image", nullptr, 8, {8, 8}, 8},          {"step below width", px.data(), 7, {8, 8}, 8},
      {"no width", px.data(), 8, {0, 8}, 8},        {"no height", px.data(), 8, {8, 0}, 8},
      {"16 bits", px.data(), 16, {8, 8}, 16},       {"32 bits", px.data(), 32, {8, 8}, 32},
      {"24-bit row past the step", px.data(), 8, {8, 8}, 24},
  };
  for (const Case& c : cases) {
    TDib bitmap;
    EXPECT_FALSE(DrawImageToBitmap(c.data, c.step, c.size, c.bits, bitmap)) << c.name;
  }
}

}  // namespace
}  // namespace quorzel::detect
