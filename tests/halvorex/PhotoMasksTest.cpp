// The photo-frame mask search on rendered edge strips: which masks are
// printed, the band rows' positions, hues and alignment.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "HalvorexTestSupport.h"
#include "halvorex/authenticity.h"
#include "halvorex/edge_lines.h"
#include "halvorex/photo_masks.h"

namespace {

using halvorex::ImageView;
using halvorex::PhotoMask;
using halvorex::TMaskList;

struct Strip {
  cv::Mat colour, gray;  // bottom-up
  ImageView colourView() const { return {colour.data, int32_t(colour.step), {colour.cols, colour.rows}}; }
  ImageView grayView() const { return {gray.data, int32_t(gray.step), {gray.cols, gray.rows}}; }
};

Strip LoadStrip(const char* name) {
  Strip s;
  cv::Mat page = halvorex_test::LoadPage(name);
  if (page.empty()) return s;
  cv::flip(page, s.colour, 0);
  cv::transform(s.colour, s.gray, cv::Matx13f(0.114f, 0.587f, 0.299f));
  return s;
}

class PhotoMasks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!halvorex_test::BindBuiltPrimitives()) GTEST_SKIP() << "image-primitive libraries not built";
  }
  std::unique_ptr<TMaskList> lower = std::make_unique<TMaskList>(), upper = std::make_unique<TMaskList>();
};

TEST_F(PhotoMasks, MasksLoadByName) {
  for (int kind = 0; kind < 6; ++kind) {
    PhotoMask m;
    ASSERT_TRUE(halvorex::LoadPhotoMask(halvorex::PhotoMaskName(kind), m)) << kind;
    EXPECT_EQ(m.kind, kind);
    const IppiSize sizes[6] = {{45, 31}, {45, 31}, {85, 15}, {85, 15}, {109, 15}, {109, 15}};
    EXPECT_EQ(m.size.width, sizes[kind].width);
    EXPECT_EQ(m.size.height, sizes[kind].height);
    EXPECT_GT(std::count_if(m.pixels.begin(), m.pixels.end(), [](uint8_t v) { return v < 128; }), 0);
  }
  PhotoMask none;
  EXPECT_FALSE(halvorex::LoadPhotoMask("3down", none));
  EXPECT_EQ(halvorex::PhotoMaskName(6), nullptr);
}

TEST_F(PhotoMasks, BandRowsOfBothVariantsAreFound) {
  struct Case {
    const char* strip;
    int lowerKind, upperKind;
  };
  for (const Case& c : {Case{"edge_strip.ppm.gz", 2, 4}, Case{"edge_strip_v2.ppm.gz", 3, 5}}) {
    Strip s = LoadStrip(c.strip);
    ASSERT_FALSE(s.gray.empty()) << c.strip;
    ASSERT_EQ(halvorex::FindPhotoEdgeMasks(s.grayView(), lower.get(), upper.get()), 0);
    EXPECT_EQ(lower->maskKind, c.lowerKind) << c.strip;
    EXPECT_EQ(upper->maskKind, c.upperKind) << c.strip;
    ASSERT_GE(lower->count, 3) << c.strip;
    ASSERT_GE(upper->count, 3) << c.strip;
    // Sorted by x, one band period apart.
    for (int i = 1; i < lower->count; ++i) {
      EXPECT_GT(lower->sorted[i].x, lower->sorted[i - 1].x);
      EXPECT_NEAR((lower->sorted[i].x - lower->sorted[i - 1].x) % 157, 0, 2) << c.strip;
    }
    // The lower row stands below the upper one.
    EXPECT_GT(lower->bounds.top, upper->bounds.bottom);
    int y = 0, at = 0;
    EXPECT_TRUE(halvorex::MaskListBaseline(*lower, &y, &at));
    EXPECT_NEAR(y, 62 + 26 + 7, 2);  // the lower piece's centre row
  }
}

TEST_F(PhotoMasks, HuesOfTheRows) {
  Strip s = LoadStrip("edge_strip.ppm.gz");
  ASSERT_EQ(halvorex::FindPhotoEdgeMasks(s.grayView(), lower.get(), upper.get()), 0);
  PhotoMask lm, um;
  ASSERT_TRUE(halvorex::LoadPhotoMask(halvorex::PhotoMaskName(lower->maskKind), lm));
  ASSERT_TRUE(halvorex::LoadPhotoMask(halvorex::PhotoMaskName(upper->maskKind), um));
  int32_t d = -1;
  EXPECT_TRUE(halvorex::CompareMaskHues(s.colourView(), &lm, &um, lower.get(), upper.get(), 4, &d));
  EXPECT_LE(d, 2);
  EXPECT_GE(lower->hue, 90);  // pink ink: hue near 98 on the circle of 100
  // A green upper row is far from the pink lower one.
  Strip g = LoadStrip("edge_strip_hue.ppm.gz");
  ASSERT_EQ(halvorex::FindPhotoEdgeMasks(g.grayView(), lower.get(), upper.get()), 0);
  EXPECT_FALSE(halvorex::CompareMaskHues(g.colourView(), &lm, &um, lower.get(), upper.get(), 4, &d));
  EXPECT_GT(d, 20);
  // The rows of the rendered strip align at the band period.
  Strip a = LoadStrip("edge_strip.ppm.gz");
  ASSERT_EQ(halvorex::FindPhotoEdgeMasks(a.grayView(), lower.get(), upper.get()), 0);
  int32_t offset = 0, li = 0, ui = 0;
  const int32_t dx = (36 + 42) - (24 + 54);  // centres of the lower and upper pieces in the band
  EXPECT_TRUE(halvorex::CheckMaskRowsAlignment(*lower, *upper, 157, std::abs(dx), 3, 0, &offset, &li, &ui));
}

TEST_F(PhotoMasks, InfraredVisibilityAndRefusals) {
  Strip s = LoadStrip("edge_strip.ppm.gz");
  ASSERT_EQ(halvorex::FindPhotoEdgeMasks(s.grayView(), lower.get(), upper.get()), 0);
  PhotoMask lm;
  ASSERT_TRUE(halvorex::LoadPhotoMask(halvorex::PhotoMaskName(lower->maskKind), lm));
  int32_t score = 0;
  // The band printed in ink that shows under infrared: visible.
  EXPECT_FALSE(halvorex::CheckMasksIRVisibility(s.grayView(), &lm, lower.get(), true, &score));
  EXPECT_GE(score, 70);
  // Blank infrared paper: the band does not show.
  cv::Mat blank(s.gray.size(), CV_8U, cv::Scalar(200));
  EXPECT_TRUE(halvorex::CheckMasksIRVisibility({blank.data, int32_t(blank.step), {blank.cols, blank.rows}}, &lm,
                                               lower.get(), true, &score));
  // Refusals.
  EXPECT_EQ(halvorex::FindPhotoEdgeMasks(s.grayView(), nullptr, upper.get()), halvorex::kAuthMissingArgument);
  EXPECT_EQ(halvorex::FindPhotoEdgeMasks(ImageView{}, lower.get(), upper.get()), halvorex::kAuthBadSize);
  EXPECT_EQ(halvorex::FindMaskMatches(s.grayView(), lm, IppiRect{0, 0, 40, 10}, 70, 15, 10, lower.get()), -2);
}

}  // namespace

namespace {

TEST_F(PhotoMasks, BreaksInTheBand) {
  // The frame lines between the two rows.
  const TRect band{0, 36, 640, 61};
  int32_t percent = 0, start = 0, length = 0;
  Strip whole = LoadStrip("edge_strip.ppm.gz");
  ASSERT_EQ(halvorex::FindPhotoEdgeMasks(whole.grayView(), lower.get(), upper.get()), 0);
  const IppiSize size{whole.colour.cols, whole.colour.rows};
  EXPECT_TRUE(halvorex::FindPatternBreaks(whole.colour.data, int32_t(whole.colour.step), size, band, lower.get(),
                                          upper.get(), 100, &percent, &start, &length));
  Strip broken = LoadStrip("edge_strip_break.ppm.gz");
  ASSERT_EQ(halvorex::FindPhotoEdgeMasks(broken.grayView(), lower.get(), upper.get()), 0);
  ASSERT_FALSE(halvorex::FindPatternBreaks(broken.colour.data, int32_t(broken.colour.step), size, band, lower.get(),
                                           upper.get(), 100, &percent, &start, &length));
  EXPECT_LE(start, 300);
  EXPECT_GE(start + length, 330 - 32);  // strip positions, 32 columns apart
  EXPECT_EQ(percent, length * 100 / 640);
  // A band narrower than 60 pixels is refused instead of searched forever.
  EXPECT_TRUE(halvorex::FindPatternBreaks(broken.colour.data, int32_t(broken.colour.step), size, TRect{0, 36, 59, 61},
                                          lower.get(), upper.get(), 100, &percent, &start, &length));
  EXPECT_EQ(percent, halvorex::kAuthBadSize);
  // The contrast map's sizes.
  std::vector<uint8_t> plane(600 * 20, 200), map(20 * 19);
  EXPECT_EQ(halvorex::BuildStripContrastMap(plane.data(), 600, {600, 20}, map.data(), 20, {20, 19}), 0);
  EXPECT_EQ(halvorex::BuildStripContrastMap(plane.data(), 600, {600, 20}, map.data(), 20, {19, 19}),
            halvorex::kAuthBadSize);
  EXPECT_EQ(halvorex::BuildStripContrastMap(plane.data(), 600, {600, 20}, map.data(), 20, {20, 0}),
            halvorex::kAuthBadSize);
  EXPECT_EQ(halvorex::BuildStripContrastMap(nullptr, 600, {600, 20}, map.data(), 20, {20, 19}),
            halvorex::kAuthMissingArgument);
  std::vector<uint8_t> white(600 * 20, 255);
  EXPECT_EQ(halvorex::BuildStripContrastMap(white.data(), 600, {600, 20}, map.data(), 20, {20, 19}),
            halvorex::kAuthNoLevel);
  // Planes of 10 x 4 pixels, each row `saturated` pixels at 255 and the rest
  // at 100: the bright mean is that of the pixels counted below 255, so a
  // mostly saturated plane still gets its map (mean 101, every byte 77).
  struct Bright {
    int32_t saturated, code, byte;
  };
  for (const Bright& c : {Bright{7, 0, 77}, Bright{3, 0, 77}, Bright{10, halvorex::kAuthNoLevel, -1}}) {
    SCOPED_TRACE(c.saturated);
    std::vector<uint8_t> bright(10 * 4, 100), small(4, 0);
    for (int32_t y = 0; y < 4; ++y) std::fill_n(bright.begin() + y * 10, c.saturated, uint8_t(255));
    ASSERT_EQ(halvorex::BuildStripContrastMap(bright.data(), 10, {10, 4}, small.data(), 4, {4, 1}), c.code);
    if (c.byte >= 0) EXPECT_EQ(small, std::vector<uint8_t>(4, uint8_t(c.byte)));
  }
}

}  // namespace

namespace {

TEST_F(PhotoMasks, LineThicknessOfBothRows) {
  Strip ref = LoadStrip("edge_strip.ppm.gz");
  const int32_t edgeRow = 48;  // between the rows, at the reference resolution
  struct Case {
    const char* full;
    int32_t resolution, code, result, diagnose;
  };
  for (const Case& c : {Case{"edge_strip_19685.ppm.gz", 19685, 0, 1, 1},
                        Case{"edge_strip_thick_19685.ppm.gz", 19685, 0, 0, 119},
                        Case{"edge_strip_19685.ppm.gz", 19684, halvorex::kAuthUnusableInput, 2, 0}}) {
    ASSERT_EQ(halvorex::FindPhotoEdgeMasks(ref.grayView(), lower.get(), upper.get()), 0);
    Strip full = LoadStrip(c.full);
    ASSERT_FALSE(full.colour.empty()) << c.full;
    TAuthenticityElement e{};
    e.ElementResult = 7;
    EXPECT_EQ(halvorex::CheckPhotoEdgeLines(full.colourView(), c.resolution, lower.get(), upper.get(), true, edgeRow,
                                            &e),
              c.code)
        << c.full << " " << c.resolution;
    EXPECT_EQ(e.ElementType, 18);
    EXPECT_EQ(e.ElementResult, c.result) << c.full << " " << c.resolution;
    EXPECT_EQ(e.ElementDiagnose, c.diagnose) << c.full << " " << c.resolution;
  }
  // A segment across a vertical line 3 pixels wide measures about 3.
  cv::Mat edges(40, 40, CV_8U, cv::Scalar(0));
  edges.col(18).setTo(255);
  edges.col(22).setTo(255);
  cv::Mat bu;
  cv::flip(edges, bu, 0);
  const int32_t seg[4] = {20, 10, 20, 30};
  std::vector<int32_t> widths;
  ASSERT_EQ(halvorex::MeasureEdgeLineWidths({bu.data, int32_t(bu.step), {40, 40}}, seg, "t", widths), 0);
  ASSERT_FALSE(widths.empty());
  EXPECT_EQ(widths[0], 5);
}

}  // namespace
