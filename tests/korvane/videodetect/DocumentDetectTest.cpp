// The rectangle finder on drawn documents: ISO/IEC 7810 sizes at several
// resolutions and angles come back with their type, size and angle, and the
// rules for unlisted rectangles, the fallback, a hidden edge and the ID-3
// cut hold.
#include <gtest/gtest.h>

#include <string>

#include "korvane/videodetect/DocumentDetect.h"
#include "videodetect/RenderedDocuments.h"

namespace {

using fullvideosensor::DocumentDetect;
using fullvideosensor::DocumentPosition;
using namespace videodetect_test;

struct Finder {
  explicit Finder(float pxPerMm, int32_t onlyFormatted = 1) : ppm(static_cast<int32_t>(pxPerMm * 1000)) {
    detect.detectOnlyFormattedDoc = onlyFormatted;
    detect.updatePixelTwins(ppm);
  }
  int32_t run(const cv::Mat& binary) { return detect.analyzeContour(binary, ppm, rect, position, matched); }

  int32_t ppm;
  DocumentDetect detect;
  cv::RotatedRect rect{cv::Point2f(0, 0), cv::Size2f(0, 0), 0};
  DocumentPosition position;
  bool matched = false;
};

struct SizeCase {
  const char* name;
  DocSize size;
  int32_t type;
  float pxPerMm;
  float angle;
};

class DocumentSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DocumentSizes, ComeBackWithTypeSizeAndAngle) {
  const SizeCase& c = GetParam();
  const cv::Size frameSize(static_cast<int>(200 * c.pxPerMm), static_cast<int>(170 * c.pxPerMm));
  const DrawnDoc doc{cv::Point2f(frameSize.width * 0.5f, frameSize.height * 0.5f), c.size, c.angle, c.pxPerMm};
  const cv::Mat binary = Frame(frameSize, {doc}, 255);
  Finder f(c.pxPerMm);
  ASSERT_EQ(f.run(binary), 0);
  EXPECT_TRUE(f.matched);
  EXPECT_EQ(f.position.docType, c.type);

  const cv::RotatedRect oracle = Oracle(binary);
  const Axis want = AxisOf(oracle), got = AxisOf(f.rect);
  EXPECT_NEAR(got.length / c.pxPerMm, want.length / c.pxPerMm, 1.0);
  EXPECT_NEAR(got.width / c.pxPerMm, want.width / c.pxPerMm, 1.0);
  // A square angle is the same rectangle whichever side is called long.
  EXPECT_LE(DirectionDifference(got.direction, want.direction), 1.0f);
  EXPECT_LE(cv::norm(f.rect.center - oracle.center) / c.pxPerMm, 1.0);
  EXPECT_NEAR(f.position.area, f.rect.size.area() / static_cast<float>(binary.total()), 1e-6);
}

std::vector<SizeCase> SizeCases() {
  std::vector<SizeCase> cases;
  const struct {
    const char* name;
    DocSize size;
    int32_t type;
    std::vector<float> angles;
  } docs[] = {
      {"Id1", kId1, 0, {0, 7, 20, 33, 45}},
      {"Id2", kId2, 1, {0, 12, 30, 45}},
      // An ID-3 page counts only while it lies nearly straight.
      {"Id3", kId3, 2, {0, 2, 3.5f}},
  };
  for (const auto& d : docs)
    for (float px : {3.0f, 4.0f, 5.0f, 6.0f})
      for (float a : d.angles) cases.push_back({d.name, d.size, d.type, px, a});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Iso7810, DocumentSizes, ::testing::ValuesIn(SizeCases()),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           return std::string(info.param.name) + "_" +
                                  std::to_string(static_cast<int>(info.param.pxPerMm)) + "pxmm_" +
                                  std::to_string(static_cast<int>(info.param.angle * 10)) + "dd";
                         });

TEST(DocumentDetect, Rotated45GivesDirection45) {
  for (float px : {3.0f, 5.0f}) {
    const cv::Size frameSize(static_cast<int>(160 * px), static_cast<int>(160 * px));
    const DrawnDoc doc{cv::Point2f(frameSize.width / 2.0f, frameSize.height / 2.0f), kId1, 45, px};
    Finder f(px);
    ASSERT_EQ(f.run(Frame(frameSize, {doc}, 255)), 0) << px;
    EXPECT_NEAR(std::fabs(f.position.angle), 45.0, 1.0) << px;
  }
}

struct RuleCase {
  const char* name;
  std::vector<DrawnDoc> docs;
  int32_t onlyFormatted;
  int32_t result;
  int32_t type;
  bool matched;
};

class DocumentRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(DocumentRules, PickTheRightRectangle) {
  const RuleCase& c = GetParam();
  const float px = c.docs.front().pxPerMm;
  const cv::Mat binary = Frame(cv::Size(static_cast<int>(300 * px), static_cast<int>(200 * px)), c.docs, 255);
  Finder f(px, c.onlyFormatted);
  ASSERT_EQ(f.run(binary), c.result);
  if (c.result != 0) return;
  EXPECT_EQ(f.position.docType, c.type);
  EXPECT_EQ(f.matched, c.matched);
  EXPECT_LE(CornerError(c.docs.front().corners(), f.position.corners) / px, 1.5f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentRules,
    ::testing::Values(
        // The ID-1 card beside a larger rectangle of no listed format: the
        // larger one scores higher by area, yet the card wins.
        RuleCase{"UnlistedYieldsToId1",
                 {{{70 * 4.f, 100 * 4.f}, kId1, 0, 4}, {{210 * 4.f, 100 * 4.f}, {150, 100}, 0, 4}},
                 0, 0, 0, true},
        // Alone, a rectangle of no listed format is type 1000 when any
        // rectangle counts, and nothing when only formats count.
        RuleCase{"UnlistedAlone", {{{150 * 4.f, 100 * 4.f}, {150, 100}, 0, 4}}, 0, 0, 1000, true},
        RuleCase{"UnlistedOnlyFormatted", {{{150 * 4.f, 100 * 4.f}, {150, 100}, 0, 4}}, 1, 1, 0, false},
        // The open passport.
        RuleCase{"Spread", {{{150 * 4.f, 100 * 4.f}, kSpread, 0, 4}}, 1, 0, 5, true},
        // A tilted ID-3 page is refused.
        RuleCase{"Id3Tilted", {{{150 * 4.f, 100 * 4.f}, kId3, 20, 4}}, 1, 1, 0, false}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(DocumentDetect, EmptyImageFindsNothing) {
  Finder f(4);
  const cv::Mat blank = cv::Mat::zeros(400, 600, CV_8UC1);
  const cv::RotatedRect before = f.rect;
  EXPECT_EQ(f.run(blank), 1);
  EXPECT_EQ(f.rect.size.width, before.size.width);
}

// A strip too narrow to pair its long edges fails the fit: with any
// rectangle allowed, the fallback reports the rectangle the caller kept,
// with angle 0, type 3 and an area of one pixel.
TEST(DocumentDetect, FallbackKeepsThePreviousRectangle) {
  const float px = 4;
  const cv::Mat binary =
      Frame(cv::Size(1000, 600), {{{500, 300}, {200, 8}, 0, px}}, 255);
  struct {
    int32_t onlyFormatted;
    int32_t result;
  } rows[] = {{0, 0}, {1, 1}};
  for (const auto& r : rows) {
    Finder f(px, r.onlyFormatted);
    f.rect = cv::RotatedRect(cv::Point2f(321, 123), cv::Size2f(80, 40), 10);
    ASSERT_EQ(f.run(binary), r.result) << r.onlyFormatted;
    if (r.result != 0) continue;
    cv::Point2f kept[4];
    f.rect.points(kept);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(f.position.corners[i].x, kept[i].x);
      EXPECT_FLOAT_EQ(f.position.corners[i].y, kept[i].y);
    }
    EXPECT_EQ(f.position.angle, 0.0f);
    EXPECT_EQ(f.position.docType, 3);
    // The fallback names type 3 itself, so it counts as matched.
    EXPECT_TRUE(f.matched);
    EXPECT_FLOAT_EQ(f.position.area, 1.0f / static_cast<float>(binary.total()));
  }
}

// An ID-1 card whose one long edge lies outside the frame, the border edges
// dropped: the missing edge is added 54 mm from the edge that is seen, on
// the side `farEdgeFirst` names.
TEST(DocumentDetect, HiddenEdgeAddedOnTheChosenSide) {
  const float px = 4;
  const cv::Size frameSize(600, 300);
  struct {
    const char* name;
    float centreY;  // of the drawn card, px
    bool farEdgeFirst;
  } rows[] = {
      // Bottom edge 8 px below the frame (the corners may leave it by 5 %):
      // the line goes below the top edge.
      {"BottomHidden", 300 + 8 - 54 * px / 2, false},
      // Top edge above the frame: the line goes above the bottom edge.
      {"TopHidden", 54 * px / 2 - 8, true},
  };
  for (const auto& r : rows) {
    const DrawnDoc doc{{300, r.centreY}, {85.6f, 54.0f}, 0, px};
    Finder f(px);
    f.detect.contourMode = 1;
    f.detect.farEdgeFirst = r.farEdgeFirst;
    ASSERT_EQ(f.run(Frame(frameSize, {doc}, 255)), 0) << r.name;
    EXPECT_EQ(f.position.docType, 0) << r.name;
    EXPECT_NEAR(f.rect.center.y, r.centreY, 1.5 * px) << r.name;
    EXPECT_NEAR(f.rect.center.x, 300, 1.5 * px) << r.name;
    EXPECT_NEAR(std::min(f.rect.size.width, f.rect.size.height) / px, 54.0, 1.0) << r.name;
  }
  // On the wrong side the added line leaves the frame and nothing counts.
  const DrawnDoc doc{{300, rows[0].centreY}, {85.6f, 54.0f}, 0, px};
  Finder wrong(px);
  wrong.detect.contourMode = 1;
  wrong.detect.farEdgeFirst = true;
  EXPECT_EQ(wrong.run(Frame(frameSize, {doc}, 255)), 1);
}

// A page a little larger than ID-3 is cut to 125 x 88 mm, corner 2 in place.
TEST(DocumentDetect, Id3CutKeepsCorner2) {
  const float px = 5;
  const DrawnDoc doc{{400, 300}, {129, 90}, 0, px};
  const cv::Mat binary = Frame(cv::Size(800, 600), {doc}, 255);
  struct {
    int32_t limit;
    float length;
    float width;
  } rows[] = {{1, 125, 88}, {0, 129, 90}};
  for (const auto& r : rows) {
    Finder f(px);
    f.detect.limitId3Size = r.limit;
    ASSERT_EQ(f.run(binary), 0) << r.limit;
    EXPECT_EQ(f.position.docType, 2) << r.limit;
    EXPECT_NEAR(f.rect.size.width / px, r.length, 1.0) << r.limit;
    EXPECT_NEAR(f.rect.size.height / px, r.width, 1.0) << r.limit;
    // boxPoints order: corner 2 is the top-right one.
    const auto drawn = doc.corners();
    EXPECT_LE(cv::norm(f.position.corners[2] - drawn[2]) / px, 1.0) << r.limit;
  }
}

TEST(DocumentDetect, PixelTwinsFollowTheResolution) {
  fullvideosensor::DocumentDetectionParameter p;
  p.updatePixelTwins(5000);
  const struct {
    float twin;
    float want;
  } rows[] = {{p.minSegmentLength, 15}, {p.minTotalLength, 400}, {p.pairDistance, 135},
              {p.rhoTolerance, 5},      {p.minContourArea, 25},  {p.approxEpsilon, 5}};
  for (const auto& r : rows) EXPECT_FLOAT_EQ(r.twin, r.want);
}

TEST(DocumentDetect, FormatTable) {
  const auto formats = fullvideosensor::DefaultDocumentFormats();
  const struct {
    int32_t type;
    float length, width;
  } want[] = {{0, 85.6f, 54}, {0, 81.6f, 50}, {1, 105, 74}, {1, 100, 68},
              {2, 125, 88},   {5, 176, 125},  {0, 85, 59},  {1, 101, 67}};
  ASSERT_EQ(formats.size(), std::size(want));
  for (size_t i = 0; i < formats.size(); ++i) {
    EXPECT_EQ(formats[i].type, want[i].type) << i;
    EXPECT_FLOAT_EQ(formats[i].length, want[i].length) << i;
    EXPECT_FLOAT_EQ(formats[i].width, want[i].width) << i;
  }
}

}  // namespace
