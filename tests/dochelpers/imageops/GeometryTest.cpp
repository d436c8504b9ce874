// Image geometry, rectangle rules, template matching and line search.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "dochelpers/image_ops.h"
#include "dochelpers/imageops/Geometry.h"

namespace {

cv::Mat Numbered(int rows, int cols) {
  cv::Mat m(rows, cols, CV_8UC1);
  // Each pixel holds its row-major index, so one value tells where it came from. This is unique
  // for up to 256 pixels; beyond that the byte would wrap.
  for (int i = 0; i < rows * cols; ++i) m.at<uint8_t>(i) = static_cast<uint8_t>(i);
  return m;
}

bool SameRect(const TRect& r, int l, int t, int rr, int b) {
  return r.left == l && r.top == t && r.right == rr && r.bottom == b;
}

}  // namespace

TEST(Geometry, CropAndResize) {
  const cv::Mat m = Numbered(4, 5);
  cv::Mat out;
  // The rectangle is cut to the image: columns 3 to 4 and rows 2 to 3 remain, and the first pixel
  // is 2 x 5 + 3 = 13.
  EXPECT_EQ(CropMat(m, out, cv::Rect(3, 2, 10, 10)), 0);
  ASSERT_EQ(out.size(), cv::Size(2, 2));
  EXPECT_EQ(out.at<uint8_t>(0, 0), m.at<uint8_t>(2, 3));
  // Filled beforehand, so that an empty result shows the old content was dropped. A crop wholly
  // outside still returns 0.
  out = m.clone();
  EXPECT_EQ(CropMat(m, out, cv::Rect(10, 10, 3, 3)), 0);
  EXPECT_TRUE(out.empty());

  cv::Mat image = m.clone();
  EXPECT_EQ(ResizeByRatio(image, 3, 3), 0);
  EXPECT_EQ(image.data != nullptr && image.size() == m.size(), true);
  // A zero first number cannot serve as the divisor of the ratio and is refused.
  EXPECT_EQ(ResizeByRatio(image, 0, 3), -1);
  // Sides are multiplied by the second number and divided by the first: 5 x 2 / 1 = 10 and 4 x 2 /
  // 1 = 8.
  EXPECT_EQ(ResizeByRatio(image, 1, 2), 0);
  EXPECT_EQ(image.size(), cv::Size(10, 8));
  EXPECT_EQ(ResizeByRatio(image, 100, 1), -1);  // no pixel left: the image is emptied
  EXPECT_TRUE(image.empty());
  EXPECT_EQ(ResizeMat(m, out, cv::Size(0, 3)), -1);
}

TEST(Geometry, QuarterTurns) {
  const cv::Mat m = Numbered(2, 3);  // 0 1 2 / 3 4 5
  const cv::Mat clockwise = (cv::Mat_<uint8_t>(3, 2) << 3, 0, 4, 1, 5, 2);  // the left column on top
  const cv::Mat half = (cv::Mat_<uint8_t>(2, 3) << 5, 4, 3, 2, 1, 0);
  const cv::Mat counter = (cv::Mat_<uint8_t>(3, 2) << 2, 5, 1, 4, 0, 3);  // the right column on top
  // Whole turns are taken off: the turn back of a quarter turn by -90 is
  // 360 + 90 = 450, the one clockwise quarter.
  const struct {
    int32_t angle;
    const cv::Mat& expected;
  } cases[] = {{0, m},          {360, m},       {720, m},       {-360, m},      {90, clockwise},
               {-270, clockwise}, {450, clockwise}, {-630, clockwise}, {180, half},   {-180, half},
               {540, half},     {270, counter}, {-90, counter}, {-450, counter}, {630, counter}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    cv::Mat out;
    ASSERT_EQ(RotateMatByRightAngle(m, out, c.angle), 0);
    ASSERT_EQ(out.size(), c.expected.size());
    ASSERT_EQ(out.type(), c.expected.type());
    EXPECT_EQ(cv::countNonZero(out != c.expected), 0);
    cv::Mat same = m.clone();
    // A quarter turn changes 2 x 3 into 3 x 2, so the source pixels must outlive the reshaping of
    // a destination that is the same matrix.
    ASSERT_EQ(RotateMatByRightAngle(same, same, c.angle), 0);  // in place
    ASSERT_EQ(same.size(), c.expected.size());
    EXPECT_EQ(cv::countNonZero(same != c.expected), 0);
  }
  // An angle that is no quarter turn is refused, the destination kept as
  // it was (a fresh one stays empty rather than unwritten).
  for (const int32_t angle : {45, 1, -89, 91, 2147483647}) {
    SCOPED_TRACE(angle);
    cv::Mat fresh;
    // Whole turns taken off 2147483647 leave 127, no quarter turn. Adding 360 before the reduction
    // would overflow a signed 32-bit integer.
    EXPECT_EQ(RotateMatByRightAngle(m, fresh, angle), -1);
    EXPECT_TRUE(fresh.empty());
    cv::Mat kept = Numbered(4, 4);
    const cv::Mat before = kept.clone();
    EXPECT_EQ(RotateMatByRightAngle(m, kept, angle), -1);
    ASSERT_EQ(kept.size(), before.size());
    EXPECT_EQ(cv::countNonZero(kept != before), 0);
  }

  cv::Mat turned;
  // The centre (1.0, 0.5) is the middle of the pixel grid, (3 - 1) / 2 and (2 - 1) / 2. A half
  // turn about it brings column 2, row 1, the value 5, to the origin without using the border
  // colour.
  ASSERT_EQ(RotateMat(m, turned, 180.0, 1.0, 0.5, cv::Scalar(9)), 0);
  EXPECT_EQ(turned.size(), m.size());
  EXPECT_EQ(turned.at<uint8_t>(0, 0), 5);
  cv::Mat flipped = m.clone();
  ASSERT_EQ(FlipMatVertically(flipped), 0);
  EXPECT_EQ(flipped.at<uint8_t>(0, 0), 3);
  EXPECT_EQ(RotateMat(cv::Mat(), turned, 1, 0, 0, cv::Scalar()), -1);
}

TEST(Rectangles, ScaleClipConvert) {
  cv::Rect r(1, 1, 3, 3);
  // Origin and size are scaled and rounded separately: the width is 3 x 1.5 = 4.5, rounded to 5.
  // Scaling the right edge instead, 4 x 1.5 = 6, would give a width of 4.
  ScaleRect(r, 1.5f);
  EXPECT_EQ(r, cv::Rect(2, 2, 5, 5));  // 1.5 and 4.5 away from zero
  cv::Rect negative(-1, -3, 3, 1);
  ScaleRect(negative, 1.5f);
  EXPECT_EQ(negative, cv::Rect(-2, -5, 5, 2));
  cv::Rect flat(1, 1, 0, 3);
  // A rectangle without width is left alone altogether; otherwise its origin would have moved to
  // (2, 2).
  ScaleRect(flat, 2.0f);
  EXPECT_EQ(flat, cv::Rect(1, 1, 0, 3));

  TRect out{};
  // Top and bottom may come in either order and keep it, so that both bottom-up and top-down
  // rectangles pass.
  EXPECT_TRUE(SameRect(ClipLTRBToSize(out, TRect{10, 50, 20, 40}, {100, 100}), 10, 50, 20, 40));
  EXPECT_TRUE(SameRect(ClipLTRBToSize(out, TRect{10, 40, 20, 50}, {100, 100}), 10, 40, 20, 50));
  // Left has to be smaller than right; equal edges here, and reversed ones further down, give four
  // zeros.
  EXPECT_TRUE(SameRect(ClipLTRBToSize(out, TRect{5, 5, 5, 9}, {100, 100}), 0, 0, 0, 0));
  // Each edge is clipped by itself: -5 becomes 0 and 120 becomes 100, with top still the larger of
  // the two.
  EXPECT_TRUE(SameRect(ClipLTRBToSize(out, TRect{-5, 120, 20, 90}, {100, 100}), 0, 100, 20, 90));
  EXPECT_TRUE(SameRect(ClipLTRBToSize(out, TRect{5, 5, 9, 9}, {0, 100}), 0, 0, 0, 0));
  // Edges at the ends of the 32-bit range: cut to the image, not wrapped.
  EXPECT_TRUE(SameRect(ClipLTRBToSize(out, TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {100, 80}), 0, 0, 100, 80));
  EXPECT_TRUE(SameRect(ClipLTRBToSize(out, TRect{INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN}, {100, 80}), 0, 80, 100, 0));
  EXPECT_TRUE(SameRect(ClipLTRBToSize(out, TRect{INT32_MAX, 5, INT32_MIN, 9}, {100, 80}), 0, 0, 0, 0));

  cv::Rect converted;
  EXPECT_EQ(RectFromLTRB(converted, TRect{1, 2, 11, 22}), cv::Rect(1, 2, 10, 20));
  EXPECT_TRUE(SameRect(RectToLTRB(out, cv::Rect(1, 2, 10, 20)), 1, 2, 11, 22));
}

TEST(Rectangles, MergeNear) {
  cv::Rect a(0, 0, 10, 10);
  // Touching rectangles merge at factor 1, and the first argument becomes the union. With a gap of
  // one pixel, as below, it stays unchanged.
  EXPECT_EQ(MergeRectsIfNear(a, cv::Rect(10, 0, 5, 5), 1.0), 1);
  EXPECT_EQ(a, cv::Rect(0, 0, 15, 10));
  cv::Rect b(0, 0, 10, 10);
  EXPECT_EQ(MergeRectsIfNear(b, cv::Rect(11, 0, 5, 5), 1.0), 0);
  EXPECT_EQ(b, cv::Rect(0, 0, 10, 10));
  EXPECT_EQ(MergeRectsIfNear(b, cv::Rect(11, 0, 5, 5), 2.0), 1);  // margin 4

  // The first element grows while it absorbs, so it reaches the third one.
  std::vector<cv::Rect> list{{0, 0, 10, 10}, {10, 0, 10, 10}, {20, 0, 5, 5}, {100, 100, 5, 5}};
  // The first two make (0, 0, 20, 10), which touches the third at x = 20 and grows to 25 wide. The
  // original first rectangle was 10 pixels away from it.
  MergeNearRects(list, 1.0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], cv::Rect(0, 0, 25, 10));
}

TEST(Rectangles, FieldRectFromRelativeRectangle) {
  Json::Value field;
  field["relRect"] = "100000000,900000000,500000000,100000000";
  cv::Rect out(-1, -1, -1, -1);
  // Page 1000 wide, image 1000 x 800: pixel edges (100, -100, 500, 700),
  // clipped to (100, 0, 500, 700), back in bottom-up rows.
  ASSERT_EQ(GetFieldRectFromRelRect(field, cv::Size(1000, 800), 1000, out), 0);
  // Row 700 of 800 counted from the other end is 100, and the clipped height of 700 is kept.
  EXPECT_EQ(out, cv::Rect(100, 100, 400, 700));
  // Half the page and image size gives y edges 400 - 450 = -50, clipped to 0, and 400 - 50 = 350.
  // Counted from the other end the rectangle starts at 400 - 350 = 50.
  ASSERT_EQ(GetFieldRectFromRelRect(field, cv::Size(500, 400), 500, out), 0);
  EXPECT_EQ(out, cv::Rect(50, 50, 200, 350));

  // Each refusal below returns 1 and must leave the caller's rectangle alone, which the last check
  // compares with this copy.
  const cv::Rect kept = out;
  Json::Value degenerate;
  // Left and right are both 100000000, so the rectangle has no width.
  degenerate["relRect"] = "100000000,500000000,100000000,100000000";
  EXPECT_EQ(GetFieldRectFromRelRect(degenerate, cv::Size(1000, 800), 1000, out), 1);
  EXPECT_EQ(GetFieldRectFromRelRect(Json::Value(Json::objectValue), cv::Size(10, 10), 10, out), 1);
  Json::Value malformed;
  malformed["relRect"] = "1,2,3";  // four zeros: degenerate
  EXPECT_EQ(GetFieldRectFromRelRect(malformed, cv::Size(10, 10), 10, out), 1);
  EXPECT_EQ(out, kept);
}

TEST(TemplateMatch, PlacesScoresAndSizes) {
  cv::Mat image(40, 50, CV_8UC1);
  // A fixed generator state makes the noise the same on each run, and noise makes the cut-out
  // piece match well at one place only.
  cv::theRNG().state = 7;
  cv::randu(image, 0, 256);
  const cv::Mat templ = image(cv::Rect(17, 9, 8, 6)).clone();
  float x = -1, y = -1, score = -1;
  ASSERT_EQ(MatchTemplateFull(image, templ, &x, &y, &score, 1), 0);
  EXPECT_EQ(x, 17.0f);
  EXPECT_EQ(y, 9.0f);
  EXPECT_NEAR(score, 1.0f, 1e-4);
  // The inverted template anti-correlates: mode 2 and mode 0 find it by the minimum.
  const cv::Mat inverted = 255 - templ;
  for (int mode : {0, 2}) {
    ASSERT_EQ(MatchTemplateLocate(image, inverted, &x, &y, &score, mode), 0);
    // The score stays near +1 although the inverted template correlates negatively, so callers can
    // compare it across modes.
    EXPECT_EQ(x, 17.0f);
    EXPECT_NEAR(score, 1.0f, 1e-4);
  }
  // An unknown mode is no error, but the position and score left by the earlier matches are reset
  // to 0.
  ASSERT_EQ(MatchTemplateFull(image, templ, &x, &y, &score, 7), 0);
  EXPECT_EQ(x + y + score, 0.0f);

  x = y = score = 5;
  // A template larger than the image gives -1 and an empty image -2. The 5s set before show that
  // the outputs are cleared on this path.
  EXPECT_EQ(MatchTemplateFull(templ, image, &x, &y, &score, 0), -1);
  EXPECT_EQ(x + y + score, 0.0f);
  EXPECT_EQ(MatchTemplateFull(cv::Mat(), image, &x, &y, &score, 0), -2);
  // A template of another depth: the match fails with its assertion code.
  cv::Mat floatTempl;
  templ.convertTo(floatTempl, CV_32F);
  // A caught OpenCV error is returned as ten times its code plus one: StsAssert is -215, so the
  // result is -2149.
  EXPECT_EQ(MatchTemplateFull(image, floatTempl, &x, &y, &score, 0), 10 * cv::Error::StsAssert + 1);
  EXPECT_EQ(score, 0.0f);
  x = y = score = 5;
  // Unlike the full match, this one clears only the score when the template is too large and
  // leaves the position. For an empty image even the score stays, with the same -1.
  EXPECT_EQ(MatchTemplateLocate(templ, image, &x, &y, &score, 0), -1);
  EXPECT_EQ(score, 0.0f);
  EXPECT_EQ(x, 5.0f);
  score = 5;
  EXPECT_EQ(MatchTemplateLocate(cv::Mat(), image, &x, &y, &score, 0), -1);
  EXPECT_EQ(score, 5.0f);
  cv::Mat map;
  EXPECT_EQ(MatchTemplateMap(templ, image, map), 1);
}

TEST(Contours, ModesAndEmptyInput) {
  cv::Mat binary(30, 30, CV_8UC1, cv::Scalar(0));
  cv::rectangle(binary, cv::Rect(5, 5, 20, 20), cv::Scalar(255), cv::FILLED);
  cv::rectangle(binary, cv::Rect(10, 10, 10, 10), cv::Scalar(0), cv::FILLED);  // a hole
  std::vector<std::vector<cv::Point>> contours;
  ASSERT_EQ(FindExternalContours(binary, contours), 0);
  EXPECT_EQ(contours.size(), 1u);
  EXPECT_EQ(contours[0].size(), 4u);  // simple chain: the corners only
  // The list mode also returns the outline of the hole, which the external mode leaves out.
  ASSERT_EQ(FindContoursByMode(binary, contours, cv::RETR_LIST), 0);
  EXPECT_EQ(contours.size(), 2u);
  EXPECT_EQ(FindExternalContours(cv::Mat(), contours), -1);
}

TEST(HoughLines, WindowsAndCentreCrossing) {
  cv::Mat edges(200, 300, CV_8UC1, cv::Scalar(0));
  cv::line(edges, cv::Point(0, 80), cv::Point(299, 80), cv::Scalar(255));
  cv::line(edges, cv::Point(40, 0), cv::Point(40, 199), cv::Scalar(255));
  const auto horizontal = FindHoughLines(edges, 0, 10.0, 1.0, CV_PI / 180);
  ASSERT_FALSE(horizontal.empty());
  for (const DetectedLine& line : horizontal) {
    // Theta is the angle of the line's normal, so a horizontal line has pi / 2 and not 0.
    EXPECT_NEAR(line.theta, CV_PI / 2, 0.2);
    // For a horizontal line the crossing is a y coordinate, for the vertical ones below an x
    // coordinate.
    EXPECT_NEAR(line.centreCrossing, 80.0f, 1.5f);
    // The search itself fills in no point data; that is left to CollectPointsNearLines.
    EXPECT_EQ(line.nearPointCount, 0);
    EXPECT_TRUE(line.pointFlags.empty());
  }
  const auto vertical = FindHoughLines(edges, 1, 10.0, 1.0, CV_PI / 180);
  ASSERT_FALSE(vertical.empty());
  EXPECT_NEAR(vertical[0].centreCrossing, 40.0f, 1.5f);
  // Mode 2 returns the horizontal and the vertical lines together, so its count is the sum of
  // both.
  EXPECT_EQ(FindHoughLines(edges, 2, 0.0, 1.0, CV_PI / 180).size(), horizontal.size() + vertical.size());
  EXPECT_TRUE(FindHoughLines(edges, 3, 10.0, 1.0, CV_PI / 180).empty());
  EXPECT_TRUE(FindHoughLines(cv::Mat(), 0, 10.0, 1.0, CV_PI / 180).empty());
}

TEST(HoughLines, PointsNearLines) {
  const cv::Mat image(10, 10, CV_8UC1, cv::Scalar(0));
  // The y values 0 and 2 lie 1 from their mean and the x values 5 and 9 lie 2 from theirs; the
  // radii for modes 0 and 1 are in the same ratio. Mode 7 gives the same as mode 1.
  EXPECT_FLOAT_EQ(PointSpreadRadius(image, 0, {{5, 0}, {9, 2}}), 1.9595917f);
  EXPECT_FLOAT_EQ(PointSpreadRadius(image, 1, {{5, 0}, {9, 2}}), 2 * 1.9595917f);
  EXPECT_FLOAT_EQ(PointSpreadRadius(image, 7, {{5, 0}, {9, 2}}), 2 * 1.9595917f);
  EXPECT_EQ(PointSpreadRadius(cv::Mat(), 0, {{5, 0}}), 0.0f);

  // A horizontal line y = 50 and a vertical one x = 0.
  auto makeLines = [] {
    // Built anew for each count, because collecting the points removes lines from the list it is
    // given.
    std::vector<DetectedLine> lines(2);
    lines[0].firstX = -1000;
    lines[0].firstY = 50;
    lines[0].secondX = 1000;
    lines[0].secondY = 50;
    lines[1].firstX = 0;
    lines[1].firstY = -1000;
    lines[1].secondX = 0;
    lines[1].secondY = 1000;
    return lines;
  };
  // A line is kept only with more than 100 near points, so 100 and 101 stand on either side of the
  // limit.
  for (int count : {100, 101}) {
    std::vector<cv::Point> points;
    for (int i = 0; i < count; ++i) points.emplace_back(10 + i, 50);
    // This point is 40 pixels from the horizontal line and 10 from the vertical one, both well
    // beyond the radius of 2.
    points.emplace_back(10, 90);  // near neither
    auto lines = makeLines();
    EXPECT_EQ(CollectPointsNearLines(image, 0, lines, points, 2.0f), 0);
    if (count == 100) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].nearPointCount, 101);
      EXPECT_EQ(lines[0].firstY, 50.0f);
      // There is one flag per input point, in input order, also for points that are not near; an
      // index into the points is valid for the flags.
      ASSERT_EQ(lines[0].pointFlags.size(), points.size());
      EXPECT_EQ(lines[0].pointFlags.front(), 1);
      EXPECT_EQ(lines[0].pointFlags.back(), 0);
    }
  }
}

// The main axis follows the longer side of a rotated rectangle, whatever
// side OpenCV lists first.
TEST(RotatedRectMainAxis, FollowsTheLongerSide) {
  struct Case {
    cv::RotatedRect rect;
    cv::Point2f axis;  // up to sign
  } cases[] = {
      {cv::RotatedRect(cv::Point2f(50, 50), cv::Size2f(40, 10), 0.f), {1.f, 0.f}},
      {cv::RotatedRect(cv::Point2f(50, 50), cv::Size2f(10, 40), 0.f), {0.f, 1.f}},
      {cv::RotatedRect(cv::Point2f(50, 50), cv::Size2f(40, 10), 90.f), {0.f, 1.f}},
      {cv::RotatedRect(cv::Point2f(50, 50), cv::Size2f(40, 10), 45.f), {0.70710677f, 0.70710677f}},
  };
  for (const auto& c : cases) {
    const cv::Point2f a = getRotatedRectMainAxis(c.rect);
    // Unit length is checked first, because only then does a dot product of 1 or -1 mean that the
    // directions agree.
    EXPECT_NEAR(std::hypot(a.x, a.y), 1.0, 1e-5);
    EXPECT_NEAR(std::fabs(a.dot(c.axis)), 1.0, 1e-4) << c.rect.size << " " << c.rect.angle;
  }
}

TEST(RotatedRectMainAxis, SquareUsesTheFirstEdgeAndAPointStaysUnscaled) {
  const cv::RotatedRect square(cv::Point2f(10, 10), cv::Size2f(8, 8), 0.f);
  cv::Point2f p[4];
  square.points(p);
  // The expected direction comes from OpenCV's own corners, so the test does not rely on which
  // corner is listed first. Each side is 8 long, hence the division.
  const cv::Point2f edge = (p[1] - p[0]) * (1.f / 8.f);
  const cv::Point2f a = getRotatedRectMainAxis(square);
  EXPECT_NEAR(a.x, edge.x, 1e-6);
  EXPECT_NEAR(a.y, edge.y, 1e-6);
  // Both sides have length 0, and dividing by that would give NaN; the zero vector has to come
  // back as it is.
  const cv::Point2f none = getRotatedRectMainAxis(cv::RotatedRect(cv::Point2f(3, 4), cv::Size2f(0, 0), 0.f));
  EXPECT_EQ(none, cv::Point2f(0.f, 0.f));
}
