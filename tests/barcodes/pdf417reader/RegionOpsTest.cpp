// Region and position records and the shared geometric measures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "barcodes/pdf417reader/ReadingSettings.h"
#include "barcodes/pdf417reader/Records.h"
#include "barcodes/pdf417reader/RegionOps.h"

using namespace pdf417reader;

namespace {

// The corners run clockwise from the top left, in image coordinates with y downwards. The last
// argument, 0, gives no module width, so it follows from the kind: a start region 34 wide gets 34
// / 17 = 2, a stop region 36 wide gets 36 / 18 = 2. Many expected values below rest on this.
SymbolRegion regionFromBox(int32_t kind, float x, float y, float w, float h, bool exact = true) {
  SymbolRegion r;
  // Set before the corners, because setRegionFromCorners reads the kind to derive the module
  // width.
  r.kind = kind;
  r.exact = exact;
  setRegionFromCorners(r, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, 0.f);
  return r;
}

}  // namespace

// Four corners of (-1, -1) are the mark for "no quad": cropForDetection, given such a default
// record, returns a copy of the whole image. Another default would break that agreement.
TEST(Pdf417Records, NewDetectionCoversTheWholeImage) {
  const DetectionQuad q;
  for (const auto& c : q.corners) EXPECT_EQ(c, cv::Point2f(-1.f, -1.f));
  EXPECT_EQ(q.score, 0.f);
}

TEST(Pdf417Records, CandidateCopiesShareImagePixelsButNotPositions) {
  SymbolCandidate a;
  a.image = cv::Mat(4, 4, CV_8U, cv::Scalar(7));
  a.position.startRegion = regionFromBox(kKindStart, 1, 1, 2, 3);
  // Copying a cv::Mat copies only its header, so both candidates point at one reference-counted
  // buffer, while the corners and module width are held by value. Code that needs pixels of its
  // own has to clone them.
  SymbolCandidate b = a;
  b.image.at<uint8_t>(0, 0) = 99;
  b.position.startRegion.corners[0] = cv::Point2f(50, 50);
  b.position.moduleWidth = 3.f;
  EXPECT_EQ(a.image.at<uint8_t>(0, 0), 99);
  EXPECT_EQ(a.position.startRegion.corners[0], cv::Point2f(1, 1));
  EXPECT_EQ(a.position.moduleWidth, -1.f);
}

TEST(Pdf417Records, RotatedRectCornersRoundTiesToEven) {
  // An axis-aligned rectangle whose corners lie at 2.5 and 3.5.
  const cv::RotatedRect r(cv::Point2f(3.f, 3.f), cv::Size2f(1.f, 1.f), 0.f);
  // The point already in the vector checks that the result replaces old content: appending would
  // leave five points, not four.
  std::vector<cv::Point> out{{9, 9}};
  rotatedRectCorners(r, out);
  ASSERT_EQ(out.size(), 4u);
  for (const auto& p : out) {
    // Ties to even sends 2.5 to 2 and 3.5 to 4. Rounding halves away from zero would give 3 for
    // the first, so a 3 in the output means the rounding rule changed.
    EXPECT_TRUE(p.x == 2 || p.x == 4) << p;
    EXPECT_TRUE(p.y == 2 || p.y == 4) << p;
  }
}

TEST(Pdf417Records, HintScaleTruncatesSizeAndShiftMovesCentre) {
  // A local subclass overrides the two virtual methods with stubs, since only the rectangle
  // arithmetic inherited from SymbolHint is measured here.
  struct Hint : SymbolHint {
    using SymbolHint::SymbolHint;
    void features(cv::Mat&) const override {}
    double endOverlap(const cv::RotatedRect&) const override { return 0; }
  } h(cv::RotatedRect(cv::Point2f(10.f, 20.f), cv::Size2f(7.f, 5.f), 30.f));
  // The size is cut to whole numbers, not rounded: 7 * 1.5 = 10.5 becomes 10 and 5 * 1.5 = 7.5
  // becomes 7. The angle does not change with scale.
  h.scale(1.5);
  EXPECT_FLOAT_EQ(h.rect.center.x, 15.f);
  EXPECT_FLOAT_EQ(h.rect.center.y, 30.f);
  EXPECT_FLOAT_EQ(h.rect.size.width, 10.f);
  EXPECT_FLOAT_EQ(h.rect.size.height, 7.f);
  EXPECT_FLOAT_EQ(h.rect.angle, 30.f);
  h.shift(-5.f, 2.f);
  EXPECT_FLOAT_EQ(h.rect.center.x, 10.f);
  EXPECT_FLOAT_EQ(h.rect.center.y, 32.f);
}

TEST(Pdf417ReadingSettings, DocumentAndVideoRows) {
  // The settings are shared state: one call selects a row and readingSettings() reads it back. The
  // row selected last stays in force after the test ends.
  setReadingSettings(true, 1);
  ReadingSettings s = readingSettings();
  EXPECT_EQ(s.command, 2202);
  EXPECT_EQ(s.skipSmallShear, 1);
  EXPECT_EQ(s.detectionsTried, 1);
  EXPECT_EQ(s.componentsTried, 10);
  EXPECT_DOUBLE_EQ(s.hintThreshold, 0.1);
  EXPECT_EQ(s.roughAttempts, 1);
  EXPECT_EQ(s.useMLDetector, 0);
  setReadingSettings(false, 0);
  // s is a copy taken before the second selection, so it has to be read again to see the new row.
  s = readingSettings();
  EXPECT_EQ(s.command, 2201);
  EXPECT_EQ(s.skipSmallShear, 0);
  EXPECT_EQ(s.codesWanted, 1);
  EXPECT_EQ(s.detectionsTried, 10);
  EXPECT_EQ(s.componentsTried, 40);
  EXPECT_DOUBLE_EQ(s.hintThreshold, 1.0);
  EXPECT_EQ(s.roughAttempts, 10);
  EXPECT_EQ(s.useMLDetector, 1);
}

TEST(Pdf417RegionOps, OrderCornersStartsNearOriginAndTurns) {
  SymbolRegion r;
  r.kind = kKindStart;
  // The corners are given out of order on purpose. The result begins at (10, 10), the one nearest
  // the origin, and goes on clockwise as seen on the image: right, down, left.
  r.corners = {cv::Point2f(20, 20), cv::Point2f(10, 20), cv::Point2f(20, 10), cv::Point2f(10, 10)};
  orderCorners(r);
  EXPECT_EQ(r.corners[0], cv::Point2f(10, 10));
  EXPECT_EQ(r.corners[1], cv::Point2f(20, 10));
  EXPECT_EQ(r.corners[2], cv::Point2f(20, 20));
  EXPECT_EQ(r.corners[3], cv::Point2f(10, 20));
}

TEST(Pdf417RegionOps, RegionFromCornersDerivesModuleWidthFromKind) {
  // The rules the table walks through: a positive given width wins (1.25); otherwise the pattern
  // width is divided by 17 modules for a start kind and by 18 for a stop kind, reversed or not; a
  // kind that is neither leaves the field as it was.
  struct Case {
    int32_t kind;
    float given;
    float expected;
  } cases[] = {{kKindStart, 0.f, 2.f},        {kKindStartReversed, 0.f, 2.f},
               {kKindStop, 0.f, 34.f / 18.f}, {kKindStopReversed, 0.f, 34.f / 18.f},
               {kKindStart, 1.25f, 1.25f},    {kKindAny, 0.f, 0.5f}};
  for (const auto& c : cases) {
    SymbolRegion r;
    r.kind = c.kind;
    // A value no derivation here would produce, so the kKindAny row can show that the old width
    // survives.
    r.moduleWidth = 0.5f;
    setRegionFromCorners(r, {{5, 10}, {39, 10}, {39, 210}, {5, 210}}, c.given);
    // 34 is the horizontal extent, 39 - 5; the height of 200 does not enter into it.
    EXPECT_FLOAT_EQ(r.patternWidth, 34.f);
    EXPECT_FLOAT_EQ(r.moduleWidth, c.expected) << c.kind;
    EXPECT_EQ(r.box.x, 5);
    EXPECT_FLOAT_EQ(r.x, 5.f);
  }
  SymbolRegion r;
  r.kind = kKindStart;
  setRegionFromCorners(r, {{1, 1}, {2, 2}, {3, 3}}, 0.f);  // not four points: unchanged
  EXPECT_EQ(r.patternWidth, 0.f);
}

TEST(Pdf417RegionOps, ScaleRoundsBoxAndCornersAndSkipsEmptyRegions) {
  SymbolRegion r;
  r.kind = kKindStop;
  r.box = cv::Rect(5, 7, 11, 13);
  r.x = 5.f;
  r.patternWidth = 18.f;
  r.moduleWidth = 1.f;
  r.corners = {cv::Point2f(5, 7), cv::Point2f(15, 7), cv::Point2f(15, 19), cv::Point2f(5, 19)};
  // Halves go away from zero here, unlike in rotatedRectCorners: the box 5, 7, 11, 13 becomes 2.5,
  // 3.5, 5.5, 6.5 and then 3, 4, 6, 7. With ties to even the x would be 2 and the height 6.
  r.scale(0.5);
  EXPECT_EQ(r.box, cv::Rect(3, 4, 6, 7));
  EXPECT_FLOAT_EQ(r.x, 3.f);
  EXPECT_FLOAT_EQ(r.patternWidth, 9.f);
  EXPECT_EQ(r.corners[0], cv::Point2f(3, 4));  // 2.5 and 3.5 rounded away from zero
  EXPECT_EQ(r.corners[2], cv::Point2f(8, 10));
  // This region has a box but no kind, and the kind is what decides: scale leaves such a region
  // alone, so a missing pattern keeps its values.
  SymbolRegion none;
  none.box = cv::Rect(5, 7, 11, 13);
  none.scale(0.5);
  EXPECT_EQ(none.box, cv::Rect(5, 7, 11, 13));
}

TEST(Pdf417RegionOps, ValidityLimits) {
  SymbolRegion r = regionFromBox(kKindStart, 10, 10, 34, 100);
  EXPECT_TRUE(r.isValid());
  // Each bad region starts as a copy of the valid one with a single field changed, so the
  // rejection can only come from that field. One negative coordinate in one corner is enough.
  SymbolRegion negative = r;
  negative.corners[2].x = -1.f;
  EXPECT_FALSE(negative.isValid());
  SymbolRegion huge = r;
  huge.box.width = 100001;
  EXPECT_FALSE(huge.isValid());
}

TEST(Pdf417RegionOps, PickLargestRegionsPerSide) {
  // The regions compete within their side, and a reversed kind counts for the same side as the
  // plain one: 20 x 20 reversed beats 10 x 10 plain. The kKindAny region is the largest of all and
  // still is not taken, as it belongs to neither side.
  const std::vector<SymbolRegion> list{regionFromBox(kKindStart, 0, 0, 10, 10),
                                       regionFromBox(kKindStartReversed, 0, 0, 20, 20),
                                       regionFromBox(kKindStop, 50, 0, 5, 5), regionFromBox(kKindAny, 0, 0, 90, 90)};
  SymbolRegion start, stop;
  pickLargestRegions(list, start, stop);
  EXPECT_EQ(start.kind, kKindStartReversed);
  EXPECT_EQ(stop.kind, kKindStop);
  // Fresh outputs, so that nothing from the first call can stand in for a result. With no start or
  // stop kind in the list both end as kKindNone.
  SymbolRegion s2, t2;
  pickLargestRegions({regionFromBox(kKindAny, 0, 0, 9, 9)}, s2, t2);
  EXPECT_EQ(s2.kind, kKindNone);
  EXPECT_EQ(t2.kind, kKindNone);
}

TEST(Pdf417RegionOps, SymbolRectRunsToTheBorderOfTheMissingPattern) {
  // cv::Mat takes rows first, so the image is 200 wide and 100 high. Its pixels are left unset,
  // because the expected rectangles follow from its size and the region alone.
  const cv::Mat image(100, 200, CV_8U);
  // The kind tells on which side the rest of the symbol lies. A plain start at x 20 to 40 opens to
  // the right, up to the last column: 199 - 20 = 179 wide. Reversed, it closes the symbol on the
  // right, so the rectangle runs from 0 to 40. The stop kinds mirror this. The vertical extent is
  // always the pattern's own.
  struct Case {
    bool start;
    int32_t kind;
    cv::Rect expected;
  } cases[] = {{true, kKindStart, cv::Rect(20, 10, 179, 50)},
               {true, kKindStartReversed, cv::Rect(0, 10, 40, 50)},
               {false, kKindStop, cv::Rect(0, 10, 40, 50)},
               {false, kKindStopReversed, cv::Rect(20, 10, 179, 50)}};
  for (const auto& c : cases) {
    // A new position for each case, so that exactly one of the two patterns is present.
    PositionPDF417 p;
    (c.start ? p.startRegion : p.stopRegion) = regionFromBox(c.kind, 20, 10, 20, 50);
    cv::Rect out;
    p.symbolRect(image, out);
    EXPECT_EQ(out, c.expected) << c.kind;
  }
}

TEST(Pdf417RegionOps, CropRectJoinsAlignedRegionsElseFallsBackToBounds) {
  PositionPDF417 p;
  p.moduleWidth = 2.f;
  p.bounds = cv::Rect2f(30.4f, 40.6f, 100.f, 50.f);
  // The tops, 10 and 12, differ by one module of 2 pixels, which still counts as aligned. Together
  // the regions cover x 10 to 236 and y 10 to 113, that is 227 by 104 pixels with both ends
  // counted. One module more on each side gives 8, 8, 231, 108.
  p.startRegion = regionFromBox(kKindStart, 10, 10, 34, 100);
  p.stopRegion = regionFromBox(kKindStop, 200, 12, 36, 101);
  cv::Rect out;
  p.cropRect(out, cv::Size(400, 300));
  EXPECT_EQ(out, cv::Rect(8, 8, 231, 108));
  // Now the bounds are used, again with a module of 2 on each side: 30.4 - 2 rounds to 28, 40.6 -
  // 2 rounds to 39, and the size grows from 100 x 50 to 104 x 54.
  p.stopRegion = regionFromBox(kKindStop, 200, 14, 36, 100);  // tops differ by 2 modules
  p.cropRect(out, cv::Size(400, 300));
  EXPECT_EQ(out, cv::Rect(28, 39, 104, 54));
  // In a smaller image the same rectangle is cut at the right and bottom edges: 100 - 28 = 72 and
  // 60 - 39 = 21.
  p.cropRect(out, cv::Size(100, 60));
  EXPECT_EQ(out, cv::Rect(28, 39, 72, 21));
}

TEST(Pdf417RegionOps, RescaleAndRotateHalfTurn) {
  PositionPDF417 p;
  // An upside-down symbol: the reversed start lies on the right and the reversed stop on the left.
  // The half turn must both change the kinds to the plain ones and move the regions, or kind and
  // place would contradict each other.
  p.startRegion = regionFromBox(kKindStartReversed, 150, 20, 34, 60);
  p.stopRegion = regionFromBox(kKindStopReversed, 10, 20, 36, 60);
  const cv::Mat image(101, 201, CV_8U);
  p.rotate180(image);
  EXPECT_EQ(p.startRegion.kind, kKindStart);
  EXPECT_EQ(p.stopRegion.kind, kKindStop);
  EXPECT_LT(p.startRegion.rotatedRect().center.x, p.stopRegion.rotatedRect().center.x);
  // A half turn keeps lengths, so the pattern width stays 34; the small tolerance allows for float
  // arithmetic.
  EXPECT_NEAR(p.startRegion.patternWidth, 34.f, 0.01);

  PositionPDF417 q;
  q.startRegion = regionFromBox(kKindStart, 10, 20, 34, 60);
  q.bounds = cv::Rect2f(10, 20, 100, 60);
  q.moduleWidth = 2.f;
  // Only the shift in the transform depends on the scale. With x' = x + 4 at full size, halving
  // both sides gives x' / 2 = x / 2 + 2, so the 4 becomes 2 while the factor at (0, 0) stays 1.
  q.transform(0, 2) = 4.f;
  q.rescaleTo(0.5);
  // The region carries its own imageScale next to that of the position, and both have to be
  // updated together with the lengths.
  EXPECT_DOUBLE_EQ(q.startRegion.imageScale, 0.5);
  EXPECT_DOUBLE_EQ(q.imageScale, 0.5);
  EXPECT_FLOAT_EQ(q.startRegion.patternWidth, 17.f);
  EXPECT_FLOAT_EQ(q.bounds.width, 50.f);
  EXPECT_FLOAT_EQ(q.moduleWidth, 1.f);
  EXPECT_FLOAT_EQ(q.transform(0, 2), 2.f);
  EXPECT_FLOAT_EQ(q.transform(0, 0), 1.f);
}

TEST(Pdf417RegionOps, BoundsPolygonMapsThroughTheInverseTransform) {
  PositionPDF417 p;
  p.bounds = cv::Rect2f(0, 0, 10, 20);
  // The transform leads from the image into the crop, here by taking off 5 and 7. The bounds are
  // in crop coordinates, so the way back adds them: (0, 0) becomes (5, 7) and (10, 20) becomes
  // (15, 27).
  p.transform = cv::Matx33f(1, 0, -5, 0, 1, -7, 0, 0, 1);
  std::vector<cv::Point> out;
  p.boundsPolygon(out);
  const std::vector<cv::Point> expected{{5, 7}, {15, 7}, {15, 27}, {5, 27}};
  // Comparing the vectors also fixes the order of the points, clockwise from the top left.
  EXPECT_EQ(out, expected);
}

TEST(Pdf417RegionOps, OverlapsOfRectanglesAndPolygons) {
  const cv::RotatedRect a(cv::Point2f(50, 50), cv::Size2f(40, 20), 30.f);
  EXPECT_FLOAT_EQ(rectOverlap(a, a), 1.f);
  EXPECT_FLOAT_EQ(rectOverlap(a, cv::RotatedRect(cv::Point2f(200, 200), cv::Size2f(10, 10), 0.f)), 0.f);
  // The squares share 10 of their 20 columns, and the measure is the shared part of one rectangle:
  // 200 / 400 = 0.5. Intersection over union would give 200 / 600, a third. The tolerance leaves
  // room for outline pixels: with 21 x 21 pixels filled, the share is 231 / 441, about 0.52.
  const float half = rectOverlap(cv::RotatedRect(cv::Point2f(20, 20), cv::Size2f(20, 20), 0.f),
                                 cv::RotatedRect(cv::Point2f(30, 20), cv::Size2f(20, 20), 0.f));
  EXPECT_NEAR(half, 0.5, 0.08);
  const std::vector<cv::Point> p{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_DOUBLE_EQ(polygonOverlap(p, p), 1.0);
  // An empty polygon overlaps nothing and yields 0.
  EXPECT_DOUBLE_EQ(polygonOverlap(p, {}), 0.0);
}

TEST(Pdf417RegionOps, OverlapCanvasIsBoundedNotSizedByStrayCoordinates) {
  // A rectangle far out would ask for a canvas of billions of pixels.
  const cv::RotatedRect stray(cv::Point2f(1e9f, 1e9f), cv::Size2f(10, 10), 0.f);
  const cv::RotatedRect near(cv::Point2f(20, 20), cv::Size2f(10, 10), 0.f);
  EXPECT_FLOAT_EQ(rectOverlap(stray, near), 0.f);
  // The last argument limits the canvas. A rectangle that fits within the limit must still be
  // measured in full, so the bound may not cost anything in the ordinary case.
  EXPECT_FLOAT_EQ(rectOverlap(near, near, cv::Size(100, 100)), 1.f);
  // These coordinates fit in a 32-bit int, but the sum of two of them does not. Arithmetic on them
  // has to avoid overflow before the limit is applied.
  const std::vector<cv::Point> far{{2000000000, 5}, {2000000010, 5}, {2000000010, 15}};
  const std::vector<cv::Point> p{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_DOUBLE_EQ(polygonOverlap(far, p, cv::Size(64, 64)), 0.0);
}

TEST(Pdf417RegionOps, PolygonMeasures) {
  cv::Mat image(50, 50, CV_8U, cv::Scalar(0));
  image(cv::Rect(10, 10, 20, 20)).setTo(200);
  // The polygon lies wholly inside the bright square, which covers 10 to 29, so outline pixels
  // read 200 as well.
  const std::vector<cv::Point> inner{{12, 12}, {27, 12}, {27, 27}, {12, 27}};
  EXPECT_NEAR(meanInPolygon(inner, image), 200.0, 1e-9);
  // With every corner off the image there is nothing to average, and the result is 0.
  EXPECT_DOUBLE_EQ(meanInPolygon({{-30, -30}, {-20, -30}, {-20, -20}}, image), 0.0);
  {
    // On noise, turned polygons partly off the image: to the last bit the
    // image library's masked mean over the same filled polygon.
    cv::Mat noise(60, 80, CV_8U);
    cv::randu(noise, 0, 256);
    // The second shape reaches past the left side and the third past the top, so clipping is
    // measured too. The first lies inside.
    std::vector<cv::RotatedRect> shapes = {{cv::Point2f(40, 30), cv::Size2f(31, 13), 23.f},
                                           {cv::Point2f(5, 50), cv::Size2f(40, 9), -61.f},
                                           {cv::Point2f(70, 8), cv::Size2f(17, 17), 45.f}};
    // Boxes of every width around whole groups of sixteen pixels (the sums
    // run sixteen at a time, then one at a time), lying and turned.
    for (int width = 2; width <= 75; ++width) {
      shapes.push_back({cv::Point2f(40.f, 30.f), cv::Size2f(float(width), 7.f), 0.f});
      shapes.push_back({cv::Point2f(38.5f, 29.f), cv::Size2f(float(width), 11.f), 17.f});
    }
    for (const cv::RotatedRect& r : shapes) {
      std::vector<cv::Point> corners;
      rotatedRectCorners(r, corners);
      const cv::Rect b = cv::minAreaRect(corners).boundingRect();
      const int x0 = std::max(0, b.x), y0 = std::max(0, b.y);
      // The top left is held to 0, the far sides to cols - 1 and rows - 1, which as exclusive ends
      // leave out the last column and row. A box that reaches x 85 thus ends at column 78 of 0 to
      // 79. meanInPolygon must clip the same way for the means to agree.
      const cv::Rect roi(x0, y0, std::min(b.br().x, noise.cols - 1) - x0, std::min(b.br().y, noise.rows - 1) - y0);
      cv::Mat mask = cv::Mat::zeros(roi.size(), CV_8U);
      // The mask has its origin at the corner of the clipped box, so the polygon is shifted by the
      // negative of that corner while it is drawn.
      fillPolygon(corners, mask, cv::Scalar(255), -roi.tl());
      // Plain equality on doubles is meant. The sums are of whole numbers and exact, so a
      // difference comes from another set of pixels or from another way of dividing by the count.
      EXPECT_EQ(meanInPolygon(corners, noise), cv::mean(noise(roi), mask)[0]) << r.center << " " << r.angle;
    }
  }
  EXPECT_TRUE(rotatedRectInPolygon(cv::RotatedRect(cv::Point2f(20, 20), cv::Size2f(6, 6), 10.f), inner));
  // This rectangle spans x 9 to 15 while the polygon begins at 12, so part of it is outside.
  EXPECT_FALSE(rotatedRectInPolygon(cv::RotatedRect(cv::Point2f(12, 20), cv::Size2f(6, 6), 0.f), inner));
  // The order of the points does not matter, but their number and every coordinate do, as the next
  // two checks show.
  EXPECT_TRUE(samePoints({{1, 2}, {3, 4}, {0, 0}}, {{0, 0}, {1, 2}, {3, 4}}));
  EXPECT_FALSE(samePoints({{1, 2}, {3, 4}}, {{1, 2}}));
  EXPECT_FALSE(samePoints({{1, 2}, {3, 4}}, {{1, 2}, {3, 5}}));
  EXPECT_TRUE(rectInside(cv::Rect(1, 1, 5, 5), cv::Rect(0, 0, 10, 10)));
  EXPECT_FALSE(rectInside(cv::Rect(8, 1, 5, 5), cv::Rect(0, 0, 10, 10)));
}

TEST(Pdf417RegionOps, ExtendAlongStretchesTheRectangle) {
  cv::RotatedRect r(cv::Point2f(50, 50), cv::Size2f(10, 4), 0.f);
  // The distance is added at both ends: 10 + 2 * 20 = 50 along the direction, with the width of 4
  // across it kept.
  extendAlong(cv::Point2f(1.f, 0.f), 20, r);
  // Taking the longer and the shorter side makes the check independent of which one the rotated
  // rectangle calls its width, as a quarter turn of the angle swaps the two.
  EXPECT_NEAR(std::max(r.size.width, r.size.height), 50.f, 1.01f);
  EXPECT_NEAR(std::min(r.size.width, r.size.height), 4.f, 1.01f);
}

TEST(Pdf417RegionOps, MeanInUprightRectangleLeavesOutTheBorderColumn) {
  cv::Mat image(20, 20, CV_8U, cv::Scalar(10));
  // The rectangle reaches x 20, past the last column. One pixel of 250 would lift the mean above
  // 10, so the exact 10 shows that column 19 is never read; 8 of the 11 columns are left.
  image.col(19).setTo(250);
  double mean = 0;
  int64_t count = 0;
  meanInRotatedRect(10, cv::RotatedRect(cv::Point2f(15.f, 10.f), cv::Size2f(10.f, 10.f), 0.f), image, mean, count);
  EXPECT_DOUBLE_EQ(mean, 10.0);
  EXPECT_EQ(count, 8 * 11);  // the box is 11 rows and columns before the cut
  // With an empty image the count must be written as 0. It still holds 88 from the call before, so
  // an early return that forgot it would be noticed.
  meanInRotatedRect(10, cv::RotatedRect(cv::Point2f(5.f, 5.f), cv::Size2f(4.f, 4.f), 0.f), cv::Mat(), mean, count);
  EXPECT_EQ(count, 0);
}

TEST(Pdf417RegionOps, MeanInTurnedRectangleSamplesElevenRowBands) {
  // Rows are numbered by value: the mean tells which rows were sampled.
  cv::Mat image(120, 200, CV_8U);
  // The highest row, 119, fits in 8 bits, so no two rows share a value.
  for (int y = 0; y < image.rows; ++y) image.row(y).setTo(y);
  // A diamond spanning rows 0 to 100.
  const cv::RotatedRect diamond(cv::Point2f(100.f, 50.f), cv::Size2f(70.71068f, 70.71068f), 45.f);
  double mean = 0;
  int64_t count = 0;
  meanInRotatedRect(10, diamond, image, mean, count);
  ASSERT_GT(count, 0);
  // Bands start at rows 0, 10, ..., 90 and hold 11 rows each (the band at
  // row 0 meets only the diamond's tip and is empty), so the bands' centres
  // run 15 to 95.
  EXPECT_NEAR(mean, 55.0, 1.0);
  EXPECT_EQ(count % 11, 0) << count;
  // The last band, starting at row 90, reaches row 100.
  cv::Mat lastRow = cv::Mat::zeros(120, 200, CV_8U);
  // Only row 100 is bright. If the bands held ten rows, the last would stop at row 99 and the mean
  // would be 0.
  lastRow.row(100).setTo(255);
  meanInRotatedRect(10, diamond, lastRow, mean, count);
  EXPECT_GT(mean, 0.0);
}

TEST(Pdf417RegionOps, MeanFromTheSummedAreaTableMatchesTheSummedPixels) {
  // Noise texture; the rectangles are measured inside a window of it, as the
  // energies measure them, with the table made over the whole texture.
  cv::Mat texture(90, 130, CV_8U);
  cv::RNG rng(7);
  rng.fill(texture, cv::RNG::UNIFORM, 0, 256);
  cv::Mat integral;
  // The table has one row and one column more than the texture, and doubles hold its whole-number
  // sums exactly. A rectangle's sum comes from four entries instead of all its pixels.
  cv::integral(texture, integral, CV_64F);
  const cv::Rect window(11, 7, 100, 70);
  const struct {
    cv::RotatedRect rect;
  } cases[] = {
      {cv::RotatedRect(cv::Point2f(40.f, 30.f), cv::Size2f(30.f, 20.f), 0.f)},    // upright
      {cv::RotatedRect(cv::Point2f(40.f, 30.f), cv::Size2f(30.f, 20.f), 90.f)},   // upright, turned a quarter
      {cv::RotatedRect(cv::Point2f(95.f, 66.f), cv::Size2f(20.f, 16.f), 0.f)},    // cut by the window's corner
      {cv::RotatedRect(cv::Point2f(50.f, 35.f), cv::Size2f(60.f, 18.f), 27.f)},   // turned
      {cv::RotatedRect(cv::Point2f(8.f, 60.f), cv::Size2f(40.f, 12.f), -63.f)},   // turned, leaving the window
      {cv::RotatedRect(cv::Point2f(50.f, 35.f), cv::Size2f(2.f, 2.f), 45.f)},     // too small for a band
  };
  for (const auto& c : cases) {
    // The starting values differ between the two calls, so a call that writes nothing cannot pass
    // as equal.
    double summed = -1, read = -2;
    int64_t summedCount = -1, readCount = -2;
    meanInRotatedRect(10, c.rect, texture(window), summed, summedCount);
    // The rectangle is given in window coordinates but the table covers the whole texture, so the
    // window's top left goes along as the offset. Without it the sums would come from a place 11
    // columns and 7 rows away.
    meanInRotatedRect(10, c.rect, texture(window), integral, window.tl(), read, readCount);
    EXPECT_EQ(readCount, summedCount) << c.rect.angle;
    EXPECT_DOUBLE_EQ(read, summed) << c.rect.angle;
  }
  // An empty table falls back to summing the pixels.
  double mean = 0;
  int64_t count = 0;
  meanInRotatedRect(10, cases[3].rect, texture, cv::Mat(), cv::Point(), mean, count);
  double expected = 0;
  int64_t expectedCount = 0;
  meanInRotatedRect(10, cases[3].rect, texture, expected, expectedCount);
  EXPECT_EQ(count, expectedCount);
  EXPECT_DOUBLE_EQ(mean, expected);
}

TEST(Pdf417RegionOps, CropForDetectionOfTheWholeImageIsACopy) {
  cv::Mat image(30, 40, CV_8U, cv::Scalar(3));
  SymbolRegion start = regionFromBox(kKindStart, 2, 2, 5, 20), stop;
  const SymbolRegion before = start;
  cv::Mat crop;
  cv::Matx33f t;
  cropForDetection(image, DetectionQuad{}, start, stop, crop, t);
  EXPECT_EQ(crop.size(), image.size());
  // The different data pointer shows a deep copy: later changes to the crop leave the image alone,
  // and the other way round.
  EXPECT_NE(crop.data, image.data);
  // Nothing was moved, so the regions keep their corners and the transform is the identity.
  EXPECT_EQ(start.corners, before.corners);
  EXPECT_EQ(t, cv::Matx33f::eye());
}

TEST(Pdf417RegionOps, CropForDetectionTurnsATiltedQuadUpright) {
  cv::Mat image(200, 200, CV_8U, cv::Scalar(255));
  const cv::RotatedRect symbol(cv::Point2f(100, 100), cv::Size2f(120, 40), 30.f);
  cv::Point2f p[4];
  symbol.points(p);
  DetectionQuad quad;
  // The corners go in as RotatedRect::points lists them; the function has to cope with that order.
  for (int i = 0; i < 4; ++i) quad.corners[size_t(i)] = p[i];
  SymbolRegion start, stop;
  cv::Mat crop;
  cv::Matx33f t;
  cropForDetection(image, quad, start, stop, crop, t);
  ASSERT_FALSE(crop.empty());
  // The crop has the size of the tilted rectangle itself, 120 x 40. Its upright bounding box would
  // be about 124 x 95.
  EXPECT_NEAR(crop.cols, 120, 3);
  EXPECT_NEAR(crop.rows, 40, 3);
  // The transform carries the symbol's centre to the crop's centre.
  const cv::Vec3f c = t * cv::Vec3f(100.f, 100.f, 1.f);
  EXPECT_NEAR(c[0], crop.cols / 2.0, 2.0);
  EXPECT_NEAR(c[1], crop.rows / 2.0, 2.0);
}

TEST(Pdf417RegionOps, BilinearAndBicubicTurnsMakeTheSamePixelsAsOpenCv) {
  // Both ways of reading the neighbours: 256-bit gathers (where the
  // processor has them) and eight places at a time in 128-bit lanes.
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide gathers" : "128-bit lanes");
    // This switch outlives the call, so the same cases run once with each way of reading. It is
    // set back to true after the loop, for the tests that follow.
    allowWideGathers(wide);
    // Noise, so that any weight or place that differs shows in some pixel; the
    // source is a window of a larger image (its rows are longer than it).
    cv::Mat texture(160, 230, CV_8U);
    // Made anew with the same seed on each pass, so both ways of reading meet the same texture and
    // the same random cases.
    cv::RNG rng(11);
    rng.fill(texture, cv::RNG::UNIFORM, 0, 256);
    // OpenCV's rotation about a centre, with an extra shift added to the last column.
    const auto turned = [](cv::Point2f centre, double degrees, double scale, double dx, double dy) {
      cv::Matx23d m(cv::getRotationMatrix2D(centre, degrees, scale));
      m(0, 2) += dx;
      m(1, 2) += dy;
      return m;
    };
    // The matrices lead from source to output, as cv::warpAffine takes them without the inverse
    // flag. In the case far outside, a shift of 400 and -300 makes every output pixel read beyond
    // the left and bottom edges, so all of them repeat the source's bottom left pixel.
    const struct {
      const char* what;
      cv::Rect source;
      cv::Matx23d turn;
      cv::Size size;
    } cases[] = {
        {"identity", {0, 0, 230, 160}, cv::Matx23d(1, 0, 0, 0, 1, 0), {230, 160}},
        {"whole shift, larger output", {10, 5, 100, 60}, cv::Matx23d(1, 0, 7, 0, 1, -3), {131, 77}},
        {"fractional shift", {3, 4, 97, 61}, cv::Matx23d(1, 0, 0.37, 0, 1, -0.81), {97, 61}},
        {"small tilt, as the crops", {0, 0, 230, 160}, turned({115, 80}, 2.5, 1.0, 20.3, 9.6), {271, 181}},
        {"tilt, mostly border", {40, 30, 50, 40}, turned({25, 20}, -7.0, 1.0, 90.5, 70.25), {233, 185}},
        {"quarter turn", {0, 0, 121, 83}, turned({60, 41}, 90.0, 1.0, -19.0, 19.0), {83, 121}},
        {"half turn", {5, 5, 64, 48}, turned({32, 24}, 180.0, 1.0, 0, 0), {64, 48}},
        {"steep turn and enlargement", {0, 0, 230, 160}, turned({100, 70}, 61.0, 1.7, 13, -40), {203, 157}},
        {"reduction", {0, 0, 230, 160}, turned({0, 0}, -33.0, 0.45, 40, 60), {150, 133}},
        {"mirrored", {20, 20, 90, 70}, cv::Matx23d(-1, 0, 89.5, 0, 1, 0.25), {90, 70}},
        {"output narrower than a block", {0, 0, 50, 50}, turned({25, 25}, 12.0, 1.0, 0, 0), {7, 40}},
        {"single column source", {9, 9, 1, 30}, turned({0, 15}, 4.0, 1.0, 3.3, 0), {13, 30}},
        {"single row source", {9, 9, 30, 1}, turned({15, 0}, -4.0, 1.0, 0, 2.7), {30, 9}},
        {"single pixel source", {50, 50, 1, 1}, turned({0, 0}, 30.0, 2.0, 4, 4), {9, 9}},
        {"output far outside", {0, 0, 40, 40}, cv::Matx23d(1, 0, 400, 0, 1, -300), {33, 17}},
        // Upright crops: rows on whole pixels copied, the ends held to the
        // edge, rows between whole pixels weighted.
        {"upright, turned by a rounding", {0, 0, 230, 160}, turned({115, 80}, 2.5e-6, 1.0, -12, 30), {250, 120}},
        {"whole shift past both sides", {30, 20, 60, 50}, cv::Matx23d(1, 0, -20, 0, 1, 15), {100, 90}},
        {"whole shift, rows left and right of it", {30, 20, 60, 50}, cv::Matx23d(1, 0, 75, 0, 1, -70), {40, 20}},
        {"whole and fractional rows", {0, 0, 230, 160}, cv::Matx23d(1, 0.0004, 5, 0, 1, -7), {200, 150}},
    };
    for (const auto& c : cases) {
      const cv::Mat source = texture(c.source);
      cv::Mat expected, got;
      cv::warpAffine(source, expected, cv::Mat(c.turn), c.size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      turnBilinearReplicated(source, c.turn, c.size, got);
      // Size and type are asserted first, because comparing matrices of different sizes throws
      // instead of failing the test.
      ASSERT_EQ(got.size(), expected.size()) << c.what;
      ASSERT_EQ(got.type(), CV_8UC1) << c.what;
      EXPECT_EQ(cv::countNonZero(got != expected), 0) << c.what;
      cv::warpAffine(source, expected, cv::Mat(c.turn), c.size, cv::INTER_CUBIC, cv::BORDER_REPLICATE);
      // got still holds the bilinear result, so this also checks that an output already in use is
      // overwritten.
      turnBicubicReplicated(source, c.turn, c.size, got);
      ASSERT_EQ(got.size(), expected.size()) << c.what << ", bicubic";
      EXPECT_EQ(cv::countNonZero(got != expected), 0) << c.what << ", bicubic";
    }
    // Random turns, scales and shifts of windows of every small size.
    for (int k = 0; k < 300; ++k) {
      // The upper ends of uniform are exclusive for integers: at most 29 + 119 = 148 columns and
      // 29 + 99 = 128 rows, which stays within the 230 x 160 texture.
      const cv::Rect window(rng.uniform(0, 30), rng.uniform(0, 30), rng.uniform(1, 120), rng.uniform(1, 100));
      const cv::Matx23d m = turned(cv::Point2f(rng.uniform(0.f, 120.f), rng.uniform(0.f, 100.f)),
                                   rng.uniform(-180.0, 180.0), rng.uniform(0.4, 2.5), rng.uniform(-60.0, 60.0),
                                   rng.uniform(-60.0, 60.0));
      const cv::Size size(rng.uniform(1, 150), rng.uniform(1, 150));
      cv::Mat expected, got;
      cv::warpAffine(texture(window), expected, cv::Mat(m), size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      turnBilinearReplicated(texture(window), m, size, got);
      EXPECT_EQ(cv::countNonZero(got != expected), 0) << "random case " << k;
      cv::warpAffine(texture(window), expected, cv::Mat(m), size, cv::INTER_CUBIC, cv::BORDER_REPLICATE);
      turnBicubicReplicated(texture(window), m, size, got);
      EXPECT_EQ(cv::countNonZero(got != expected), 0) << "random case " << k << ", bicubic";
    }
    // Other images are turned by OpenCV itself.
    cv::Mat colour(20, 30, CV_8UC3, cv::Scalar(10, 20, 30)), expected, got;
    const cv::Matx23d m = turned({15, 10}, 10.0, 1.0, 0, 0);
    cv::warpAffine(colour, expected, cv::Mat(m), colour.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    turnBilinearReplicated(colour, m, colour.size(), got);
    ASSERT_EQ(got.type(), CV_8UC3);
    // The largest difference over all channels replaces the count here, as cv::countNonZero
    // accepts a single channel only.
    EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0);
    cv::warpAffine(colour, expected, cv::Mat(m), colour.size(), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    turnBicubicReplicated(colour, m, colour.size(), got);
    ASSERT_EQ(got.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0);
  }
  allowWideGathers(true);
}

TEST(Pdf417RegionOps, BicubicResizeTapsHoldEveryIndexTheResizeReads) {
  // An index is read when changing its row (or column) alone changes the
  // resized image: every such index must be among the taps, which come in
  // order, once each, within the image.
  cv::RNG rng(5);
  // The assertions inside end only this call of the lambda, so the remaining size pairs are still
  // tried after a failure. Strictly rising taps are also what the binary search further down
  // depends on.
  const auto check = [&](int from, int to) {
    const std::vector<int> taps = bicubicResizeTaps(from, to);
    ASSERT_FALSE(taps.empty()) << from << " to " << to;
    for (size_t i = 0; i < taps.size(); ++i) {
      ASSERT_GE(taps[i], 0);
      ASSERT_LT(taps[i], from);
      if (i > 0) {
        ASSERT_LT(taps[i - 1], taps[i]) << from << " to " << to;
      }
    }
    cv::Mat rows(from, 3, CV_8U);
    // Values stop at 127 and a changed line is set to 255, so each of its pixels moves by at least
    // 128 levels. That lets even a small cubic weight show after rounding.
    rng.fill(rows, cv::RNG::UNIFORM, 0, 128);
    cv::Mat base, changed;
    cv::resize(rows, base, cv::Size(3, to), 0, 0, cv::INTER_CUBIC);
    for (int i = 0; i < from; ++i) {
      cv::Mat other = rows.clone();
      other.row(i).setTo(cv::Scalar(255));
      cv::resize(other, changed, cv::Size(3, to), 0, 0, cv::INTER_CUBIC);
      // The check goes one way: an index that is read must be listed, while a listed index without
      // visible effect is allowed. A missing tap would spoil a patch, an extra one only costs
      // time.
      if (cv::countNonZero(changed != base) == 0) continue;
      EXPECT_TRUE(std::binary_search(taps.begin(), taps.end(), i)) << "index " << i << " of " << from << " to " << to;
    }
    // Along the other axis the same.
    const cv::Mat columns = rows.t();
    cv::resize(columns, base, cv::Size(to, 3), 0, 0, cv::INTER_CUBIC);
    for (int i = 0; i < from; ++i) {
      cv::Mat other = columns.clone();
      other.col(i).setTo(cv::Scalar(255));
      cv::resize(other, changed, cv::Size(to, 3), 0, 0, cv::INTER_CUBIC);
      if (cv::countNonZero(changed != base) == 0) continue;
      EXPECT_TRUE(std::binary_search(taps.begin(), taps.end(), i)) << "column " << i << " of " << from << " to " << to;
    }
  };
  // The pairs lie at and around equal sizes and whole multiples, where the sampled places shift.
  // Cubic interpolation reads four places per output pixel, so 400 to 20 needs at most 80 of the
  // 400 indices.
  const int cases[][2] = {{1, 20}, {2, 20}, {19, 20}, {20, 20}, {21, 20}, {39, 20}, {40, 20}, {41, 20},
                          {80, 20}, {81, 20}, {157, 20}, {400, 20}, {59, 60}, {60, 60}, {61, 60}, {119, 60},
                          {120, 60}, {121, 60}, {240, 60}, {241, 60}, {997, 60}, {3, 7}, {7, 3}};
  for (const auto& c : cases) check(c[0], c[1]);
  for (int k = 0; k < 40; ++k) check(rng.uniform(1, 700), rng.uniform(1, 80));
  // A size of zero on either side gives no taps.
  EXPECT_TRUE(bicubicResizeTaps(0, 20).empty());
  EXPECT_TRUE(bicubicResizeTaps(20, 0).empty());
}

TEST(Pdf417RegionOps, PatchCutsMakeOnlyThePixelsTheResizeReadsAndTheSamePatch) {
  // Noise without zeros, so that a pixel the resize reads but the cut left
  // at 0 shows in the patch.
  cv::Mat texture(300, 420, CV_8U);
  cv::RNG rng(29);
  rng.fill(texture, cv::RNG::UNIFORM, 1, 256);
  const cv::Size patchSize(60, 20);
  const struct {
    const char* what;
    cv::RotatedRect rect;
  } cases[] = {
      {"upright, larger than the patch", {{210, 150}, {300, 90}, 0.f}},
      {"tilted, far larger", {{200, 140}, {380, 200}, 17.f}},
      {"steep, rows a little more than read", {{220, 160}, {150, 84}, -63.f}},
      {"smaller than the patch", {{100, 100}, {40, 12}, 8.f}},
      {"the patch's own size", {{150, 120}, {60, 20}, 0.f}},
      {"one side the patch's", {{150, 120}, {61, 200}, 91.f}},
      {"reaching past the border", {{20, 280}, {260, 120}, 33.f}},
  };
  // Two paths are compared: the full bicubic crop, then resized, against a plan whose pixels are
  // cut only where the patch resize will read them. The plan alone already yields the transform;
  // the cut adds the pixels.
  const auto compare = [&](const std::string& what, const cv::RotatedRect& rect) {
    cv::Point2f p[4];
    rect.points(p);
    DetectionQuad quad;
    for (int i = 0; i < 4; ++i) quad.corners[size_t(i)] = p[i];
    SymbolRegion start, stop, start2, stop2;
    cv::Mat whole, partial, expected, got;
    cv::Matx33f t1, t2;
    cropForDetection(texture, quad, start, stop, whole, t1, cv::INTER_CUBIC);
    const CropPlan plan = planCropForDetection(texture, quad, start2, stop2, t2);
    // The partial crop keeps the full crop size. The resize then samples at the same places, and
    // the pixels that were skipped stay 0.
    cutCropForPatch(texture, plan, patchSize, partial);
    EXPECT_EQ(t1, t2) << what;
    ASSERT_EQ(whole.size(), partial.size()) << what;
    // Both crops are empty here, as the sizes were just found equal, and cv::resize throws on an
    // empty source.
    if (whole.empty()) return;
    cv::resize(whole, expected, patchSize, 0, 0, cv::INTER_CUBIC);
    cv::resize(partial, got, patchSize, 0, 0, cv::INTER_CUBIC);
    EXPECT_EQ(cv::countNonZero(got != expected), 0) << what;
    // The masks below describe only crops that are turned. For the other kinds the equal patch is
    // all that is required.
    if (plan.kind != CropPlan::kTurned) return;
    // The pixels made are those of the whole cut; the others are 0.
    const std::vector<int> rows = bicubicResizeTaps(whole.rows, patchSize.height);
    const std::vector<int> columns = bicubicResizeTaps(whole.cols, patchSize.width);
    // A pixel is made only where a listed row meets a listed column. A crop of about 300 x 90 for
    // a 60 x 20 patch needs at most 240 columns and 80 rows.
    cv::Mat made(whole.size(), CV_8U, cv::Scalar(0));
    for (int y : rows)
      for (int x : columns) made.at<uint8_t>(y, x) = 255;
    EXPECT_EQ(cv::countNonZero((whole != partial) & made), 0) << what;
    // The reverse of the check above: anything nonzero outside the mask is work the cut should
    // have saved.
    EXPECT_EQ(cv::countNonZero(partial & ~made), 0) << what;
  };
  for (const auto& c : cases) compare(c.what, c.rect);
  for (int k = 0; k < 60; ++k) {
    // Centres anywhere in the texture with sides up to 400 make many rectangles reach past the
    // border.
    const cv::RotatedRect rect(cv::Point2f(rng.uniform(0.f, 420.f), rng.uniform(0.f, 300.f)),
                               cv::Size2f(rng.uniform(4.f, 400.f), rng.uniform(4.f, 250.f)),
                               rng.uniform(-180.f, 180.f));
    compare("random case " + std::to_string(k), rect);
  }
}

TEST(Pdf417RegionOps, BilinearPerspectiveWarpMakesTheSamePixelsAsOpenCv) {
  // Both ways of reading the neighbours: 256-bit gathers (where the
  // processor has them) and eight places at a time in 128-bit lanes.
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide gathers" : "128-bit lanes");
    allowWideGathers(wide);
    cv::Mat texture(170, 250, CV_8U);
    cv::RNG rng(23);
    rng.fill(texture, cv::RNG::UNIFORM, 0, 256);
    // The transforms lead from source to output, as in cv::warpPerspective without the inverse
    // flag. The degenerate one has two equal rows and so no inverse, yet its output must still
    // match OpenCV's.
    const struct {
      const char* what;
      cv::Rect source;
      cv::Matx33d transform;
      cv::Size size;
      uint8_t border;
    } cases[] = {
        {"identity", {0, 0, 250, 170}, cv::Matx33d::eye(), {250, 170}, 255},
        {"slight shear, as the straightening", {0, 0, 250, 170}, cv::Matx33d(1, 0.02, -1.5, -0.015, 1, 2.25, 0, 0, 1),
         {250, 170}, 255},
        {"perspective", {7, 3, 230, 150}, cv::Matx33d(1.02, 0.05, -3, -0.03, 0.98, 4, 1e-4, -2e-4, 1), {230, 150}, 255},
        {"strong perspective, black border", {0, 0, 250, 170},
         cv::Matx33d(0.9, 0.2, 10, -0.1, 1.1, -5, 1.5e-3, 1e-3, 1), {261, 190}, 0},
        {"output wider than a block", {0, 0, 250, 170}, cv::Matx33d(1, 0, 0.3, 0, 1, 0.6, 2e-5, 0, 1), {250, 9}, 255},
        {"single row output", {0, 0, 250, 170}, cv::Matx33d(1, 0.1, 0, 0, 1, 0, 1e-4, 1e-4, 1), {77, 1}, 255},
        {"odd width, mostly outside", {30, 30, 40, 35}, cv::Matx33d(1.3, 0.2, 50, 0.1, 0.9, 40, 2e-3, 0, 1), {97, 83},
         128},
        {"single pixel source", {60, 60, 1, 1}, cv::Matx33d(2, 0, 3, 0, 2, 3, 0, 0, 1), {9, 9}, 255},
        {"degenerate", {0, 0, 50, 50}, cv::Matx33d(1, 0, 0, 1, 0, 0, 0, 0, 1), {20, 20}, 255},
    };
    for (const auto& c : cases) {
      const cv::Mat source = texture(c.source);
      cv::Mat expected, got;
      cv::warpPerspective(source, expected, cv::Mat(c.transform), c.size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                          cv::Scalar(c.border));
      // Places outside the source take the border value instead of repeating the edge, so the
      // border varies between the cases.
      warpBilinearConstant(source, c.transform, c.size, c.border, got);
      ASSERT_EQ(got.size(), expected.size()) << c.what;
      EXPECT_EQ(cv::countNonZero(got != expected), 0) << c.what;
    }
    for (int k = 0; k < 300; ++k) {
      const cv::Rect window(rng.uniform(0, 30), rng.uniform(0, 30), rng.uniform(1, 220), rng.uniform(1, 140));
      // The perspective terms are small enough that the divisor stays positive over the whole
      // window: at most 2e-3 * (220 + 140) = 0.72 is taken from 1.
      const cv::Matx33d m(rng.uniform(0.7, 1.3), rng.uniform(-0.5, 0.5), rng.uniform(-30.0, 30.0),
                          rng.uniform(-0.5, 0.5), rng.uniform(0.7, 1.3), rng.uniform(-30.0, 30.0),
                          rng.uniform(-2e-3, 2e-3), rng.uniform(-2e-3, 2e-3), 1);
      // Even cases keep the window's size, odd ones get a size of their own, so smaller and larger
      // outputs both occur.
      const cv::Size size = k % 2 == 0 ? window.size() : cv::Size(rng.uniform(1, 260), rng.uniform(1, 160));
      cv::Mat expected, got;
      cv::warpPerspective(texture(window), expected, cv::Mat(m), size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                          cv::Scalar(255));
      warpBilinearConstant(texture(window), m, size, 255, got);
      EXPECT_EQ(cv::countNonZero(got != expected), 0) << "random case " << k;
    }
  }
  allowWideGathers(true);
}

TEST(Pdf417Records, WorkingImageScalesItsPixelsAndRegionsSwap) {
  SMat image(cv::Mat(40, 80, CV_8U, cv::Scalar(9)), 0.5);
  image.scale(0.5);
  EXPECT_EQ(image.cols, 40);
  EXPECT_EQ(image.rows, 20);
  EXPECT_DOUBLE_EQ(image.imageScale, 0.5);  // the caller sets the scale
  SymbolRegion a = regionFromBox(kKindStart, 1, 2, 34, 50), b = regionFromBox(kKindStop, 100, 2, 36, 50);
  // The scale has to travel with the region in a swap, because the corners mean nothing without
  // the scale they were measured at.
  b.imageScale = 0.25;
  a.swap(b);
  EXPECT_EQ(a.kind, kKindStop);
  EXPECT_DOUBLE_EQ(a.imageScale, 0.25);
  EXPECT_EQ(b.kind, kKindStart);
  EXPECT_EQ(b.corners[0], cv::Point2f(1, 2));
}

TEST(Pdf417RegionOps, AffineAndPerspectiveTransforms) {
  SymbolRegion r = regionFromBox(kKindStart, 10, 20, 34, 100);
  r.direction = cv::Point2f(1.f, 0.f);
  SymbolRegion doubled = r;
  // Each point goes to (2x + 5, 2y), so (10, 20) lands on (25, 40). The pattern widens from 34 to
  // 68, and the module width follows as 68 / 17 = 4.
  doubled.transformAffine(cv::Matx23d(2, 0, 5, 0, 2, 0));
  EXPECT_NEAR(doubled.patternWidth, 68.f, 0.5);
  EXPECT_NEAR(doubled.moduleWidth, 4.f, 0.05);
  EXPECT_EQ(doubled.corners[0], cv::Point2f(25, 40));
  EXPECT_EQ(doubled.box.x, 25);
  // The direction stays a unit vector: the shift does not apply to it and the doubling does not
  // lengthen it.
  EXPECT_FLOAT_EQ(doubled.direction.x, 1.f);
  SymbolRegion none;
  // A region without a kind is left alone; otherwise its corner (0, 0) would have moved to (5, 0).
  none.transformAffine(cv::Matx23d(2, 0, 5, 0, 2, 0));
  EXPECT_EQ(none.corners[0], cv::Point2f(0, 0));

  const cv::Matx33d shift(1, 0, 3, 0, 1, 4, 0, 0, 1);
  SymbolRegion moved = r;
  moved.moduleWidth = 5.f;  // exact: derived from the kind again
  moved.transformPerspective(cv::Rect(0, 0, 200, 200), shift);
  EXPECT_EQ(moved.corners[0], cv::Point2f(13, 24));
  // The 5 set by hand is dropped for an exact region: 34 / 17 = 2.
  EXPECT_FLOAT_EQ(moved.moduleWidth, 2.f);
  SymbolRegion approximate = r;
  approximate.exact = false;
  approximate.moduleWidth = 3.f;  // kept in proportion to the pattern width
  approximate.transformPerspective(cv::Rect(0, 0, 200, 200), shift);
  // The shift leaves the pattern width at 34, so the proportion is 1 and the 3 stays.
  EXPECT_NEAR(approximate.moduleWidth, 3.f, 0.01);
  SymbolRegion outside = r;
  // The right corners would go from 44 to 47, beyond the limit of 40. The left ones would fit at
  // 13, but the region moves as a whole or not at all.
  outside.transformPerspective(cv::Rect(0, 0, 40, 200), shift);  // a corner would leave the limits
  EXPECT_EQ(outside.corners, r.corners);
}
