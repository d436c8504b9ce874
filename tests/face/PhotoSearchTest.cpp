// The portrait photo searches: area statistics under ultraviolet and
// infrared light, the corner-template search and its windows, the side-line
// search (checked against OpenCV's probabilistic Hough lines) and the merge
// of the two searches' corners.
#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "face/FieldPosFixture.h"
#include "face/PhotoSearch.h"

namespace {

// An area whose levels spread evenly over [centre - 5, centre + 5).
cv::Mat spread(cv::Size size, int centre) {
  cv::Mat m(size, CV_8UC1);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) m.at<uint8_t>(y, x) = static_cast<uint8_t>(centre - 5 + (x + y) % 10);
  return m;
}

// A 400 x 200 image: photo area (50, 40)-(150, 160) of one level, the rest
// of another.
cv::Mat twoLevels(int photo, int rest) {
  cv::Mat image = spread(cv::Size(400, 200), rest);
  spread(cv::Size(100, 120), photo).copyTo(image(cv::Rect(50, 40, 100, 120)));
  return image;
}

const TRect kPhoto{50, 40, 150, 160};

TEST(PhotoAreaStatistics, BrighterUnderUltraviolet) {
  struct Case {
    int photo, reference;
    bool brighter;
  } cases[] = {{45, 30, true}, {45, 40, false}, {35, 20, false}, {90, 50, true}};
  for (const Case& c : cases) {
    PhotoAreaStatistics s;
    EXPECT_EQ(s.compare(twoLevels(c.photo, c.reference), kPhoto, 128, false), c.brighter) << c.photo << "/" << c.reference;
    EXPECT_NEAR(s.photoLevel, c.photo - 0.5, 1.0) << c.photo;
    EXPECT_NEAR(s.referenceLevel, c.reference - 0.5, 1.0) << c.reference;
  }
}

TEST(PhotoAreaStatistics, BrighterUnderInfrared) {
  struct Case {
    int photo, reference;
    bool brighter;
  } cases[] = {{120, 130, false}, {140, 130, true}, {100, 130, true}};
  for (const Case& c : cases) {
    PhotoAreaStatistics s;
    EXPECT_EQ(s.compare(twoLevels(c.photo, c.reference), kPhoto, 24, false), c.brighter) << c.photo << "/" << c.reference;
  }
}

TEST(PhotoAreaStatistics, OverExposedPhotoAndCentredPhoto) {
  cv::Mat image = twoLevels(100, 30);
  // 40 % of the photo area at 245 and above (more than 5 %, and a bright
  // share above 33 % keeps the verdict).
  spread(cv::Size(100, 48), 250).copyTo(image(cv::Rect(50, 40, 100, 48)));
  PhotoAreaStatistics s;
  float level = 0;
  EXPECT_EQ(s.ultravioletLevel(image(cv::Rect(50, 40, 100, 120)), true, level), -10304);
  EXPECT_TRUE(s.compare(image, kPhoto, 128, false));
  // Exactly centred across the middle column: no reference area.
  const TRect centred{150, 40, 250, 160};
  EXPECT_TRUE(PhotoAreaStatistics::referenceArea(image, centred).empty());
  EXPECT_FALSE(s.compare(image, centred, 128, false));
  EXPECT_FALSE(s.compare(cv::Mat(), kPhoto, 24, false));
}

TEST(PhotoAreaStatistics, Areas) {
  const cv::Mat image(200, 400, CV_8UC1, cv::Scalar(0));
  EXPECT_EQ(PhotoAreaStatistics::photoArea(image, kPhoto), cv::Rect(50, 40, 100, 120));
  // Left half: the reference area starts 25 pixels right of the photo.
  EXPECT_EQ(PhotoAreaStatistics::referenceArea(image, kPhoto), cv::Rect(175, 40, 100, 120));
  // Right half: it ends 25 pixels left of the photo.
  EXPECT_EQ(PhotoAreaStatistics::referenceArea(image, TRect{300, 40, 380, 160}), cv::Rect(195, 40, 80, 120));
  EXPECT_EQ(PhotoAreaStatistics::thirdArea(image, TRect{50, 40, 150, 120}), cv::Rect(50, 130, 200, 20));
}

TEST(PhotoCornerFinder, WindowsAndClamps) {
  const cv::Mat image(400, 600, CV_8UC3, cv::Scalar::all(128));
  PhotoCornerFinder f;
  ASSERT_EQ(f.run(image, cv::Mat(), cv::Mat(), 8, TRect{200, 150, 400, 350}), 0);
  EXPECT_EQ(f.searchWindow(1).size(), cv::Size(94, 94));
  EXPECT_EQ(f.searchWindow(0).x, 200 - 15 - 32);
  // A left window that would start at 50 (< its width 94) moves to int(p).
  ASSERT_EQ(f.run(image, cv::Mat(), cv::Mat(), 8, TRect{97, 150, 400, 350}), 0);
  EXPECT_EQ(f.searchWindow(0).x, 8);
  f.confirmCorner(image, 8, TRect{200, 150, 400, 350}, 3);
  EXPECT_EQ(f.searchWindow(3).size(), cv::Size(78, 78));
  EXPECT_EQ(f.run(cv::Mat(), cv::Mat(), cv::Mat(), 8, TRect{}), -10302);
  EXPECT_EQ(f.run(image, cv::Mat(), cv::Mat(), 0.5, TRect{}), -10302);
  EXPECT_EQ(f.confirmCorner(cv::Mat(), 8, TRect{}, 0), -10302);
}

TEST(PhotoCornerFinder, ModesFollowTheUsableImages) {
  const cv::Mat grey(400, 600, CV_8UC1, cv::Scalar(128));
  PhotoCornerFinder f;
  f.run(cv::Mat(), grey, cv::Mat(), 8, TRect{200, 150, 400, 350});
  EXPECT_FALSE(f.whiteUsable);
  EXPECT_FALSE(f.ultravioletUsable);
  // A flat infrared image is not brighter in the photo: nothing is searched.
  EXPECT_FALSE(f.infraredUsable);
  EXPECT_EQ(f.foundCount(), 0);
}

TEST(PhotoCornerFinder, MatchScores) {
  PhotoCornerFinder f;
  const cv::Mat image(400, 600, CV_8UC1, cv::Scalar(128));
  f.run(image, cv::Mat(), cv::Mat(), 8, TRect{200, 150, 400, 350});
  // A window with the photo (bright) to the bottom right of a corner at
  // (40, 30), blurred like the template: found there with a high score.
  cv::Mat window(80, 90, CV_8UC1, cv::Scalar(40));
  window(cv::Rect(40, 30, 50, 50)).setTo(220);
  cv::GaussianBlur(window, window, cv::Size(5, 5), 0);
  cv::Point at;
  const double score = f.matchCorner(window, 0, 4, at);
  EXPECT_GT(score, 0.89);
  EXPECT_EQ(at + cv::Point(15, 15), cv::Point(40, 30));
  // The inverted pattern: a bottom corner takes the negative correlation, a
  // top corner is not found.
  cv::Mat inverted = 255 - window;
  cv::Mat flipped;
  cv::flip(inverted, flipped, -1);  // dark quadrant above-left of the corner
  EXPECT_GT(f.matchCorner(flipped, 3, 4, at), 0.89);
  EXPECT_EQ(f.matchCorner(inverted, 0, 4, at), 0.0);
  // A window that equals the template exactly (score 1) is refused.
  cv::Mat exact(30, 30, CV_8UC1, cv::Scalar(0));
  exact(cv::Rect(15, 15, 15, 15)).setTo(255);
  cv::GaussianBlur(exact, exact, cv::Size(3, 3), 0);
  EXPECT_EQ(f.matchCorner(exact, 0, 4, at), 0.0);
}

// Rendered portrait at 8 pixels per millimetre: the corner search finds the
// four photo corners, and the side lines lie where OpenCV's probabilistic
// Hough transform sees the photo's sides.
TEST(PhotoSearches, RenderedPortrait) {
  const cv::Rect photo(200, 100, 240, 300);
  const cv::Mat white = fieldpos_test::renderPage(cv::Size(640, 520), photo, 6);
  const cv::Mat uv = fieldpos_test::renderPage(cv::Size(640, 520), photo, 128);
  const TRect expected{photo.x + 6, photo.y - 5, photo.x + photo.width + 4, photo.y + photo.height + 6};
  PhotoCornerFinder corners;
  ASSERT_EQ(corners.run(white, cv::Mat(), uv, 8, expected), 0);
  EXPECT_TRUE(corners.ultravioletUsable);
  const cv::Point truth[4] = {photo.tl(), {photo.x + photo.width, photo.y}, {photo.x, photo.y + photo.height},
                              photo.br()};
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(corners.found[k]) << k;
    EXPECT_LE(std::abs(corners.points[k].x - truth[k].x), 2) << k;
    EXPECT_LE(std::abs(corners.points[k].y - truth[k].y), 2) << k;
  }
  PhotoSideLineFinder lines;
  ASSERT_EQ(lines.find(white, cv::Mat(), uv, {24, 6, 128}, 8, expected), 0);
  EXPECT_EQ(lines.flags, 15);
  // The oracle: long straight segments of the white image's edges.
  cv::Mat grey, edges;
  cv::cvtColor(white, grey, cv::COLOR_BGR2GRAY);
  cv::GaussianBlur(grey, grey, cv::Size(5, 5), 0);
  cv::Canny(grey, edges, 30, 90);
  std::vector<cv::Vec4i> segments;
  cv::HoughLinesP(edges, segments, 1, CV_PI / 180, 60, 120, 10);
  auto nearestSegment = [&](bool vertical, float position) {
    float best = 1e9f;
    for (const cv::Vec4i& s : segments) {
      const bool isVertical = std::abs(s[0] - s[2]) < 3;
      const bool isHorizontal = std::abs(s[1] - s[3]) < 3;
      if (vertical && isVertical) best = std::min(best, std::fabs(0.5f * (s[0] + s[2]) - position));
      if (!vertical && isHorizontal) best = std::min(best, std::fabs(0.5f * (s[1] + s[3]) - position));
    }
    return best;
  };
  EXPECT_LE(nearestSegment(false, lines.positions[0]), 2.0f);
  EXPECT_LE(nearestSegment(true, lines.positions[1]), 2.0f);
  EXPECT_LE(nearestSegment(false, lines.positions[2]), 2.0f);
  EXPECT_LE(nearestSegment(true, lines.positions[3]), 2.0f);
  EXPECT_NEAR(lines.positions[3], photo.x, 2.0f);
  EXPECT_NEAR(lines.positions[0], photo.y, 2.0f);
}

TEST(PhotoSideLineFinder, SidesNearTheImageBorderAreIgnored) {
  // Photo sides at x = 12 (left) and y = 6 (top): found as lines, but the
  // left side needs more than 15 and the top more than 6.
  const cv::Rect photo(12, 6, 240, 300);
  cv::Mat white(400, 400, CV_8UC1, cv::Scalar(60));
  white(photo).setTo(220);
  PhotoSideLineFinder lines;
  lines.find(white, cv::Mat(), cv::Mat(), {6}, 8, TRect{12, 6, 252, 306});
  EXPECT_EQ(lines.flags & 8, 0);
  EXPECT_EQ(lines.flags & 1, 0);
  EXPECT_FLOAT_EQ(lines.corners[0], -1.0f);
  EXPECT_FLOAT_EQ(lines.corners[1], -1.0f);
  EXPECT_EQ(lines.find(cv::Mat(), cv::Mat(), cv::Mat(), {6}, 8, TRect{}), 0);
  EXPECT_EQ(lines.flags, 0);
}

TEST(PhotoSideLineFinder, MissingBottomLineFollowsTheTop) {
  // Only the left, right and top sides have an edge: the bottom corners lie
  // one rectangle height below the top ones.
  cv::Mat white(520, 640, CV_8UC1, cv::Scalar(60));
  white(cv::Rect(120, 100, 240, 420)).setTo(220);
  PhotoSideLineFinder lines;
  lines.find(white, cv::Mat(), cv::Mat(), {6}, 8, TRect{120, 100, 360, 400});
  ASSERT_EQ(lines.flags, 1 | 2 | 8);
  EXPECT_NEAR(lines.corners[5], lines.corners[1] + 300, 0.01);
  EXPECT_NEAR(lines.corners[7], lines.corners[3] + 300, 0.01);
}

TEST(MergeCorners, Cases) {
  const TRect rect{100, 100, 340, 400};
  const double p = 8;
  // Template and line corners that agree: every side confirmed.
  const std::vector<cv::Point> good{{100, 100}, {340, 100}, {100, 400}, {340, 400}};
  MergedCorners m = mergeCorners(good, good, p, rect, false);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m.sides[i], 1) << i;
    EXPECT_EQ(m.cornerStatus[i], 1) << i;
  }
  // The right side: template x and line x 2p apart, the template's two right
  // x equal: the line's x is taken and the side confirmed.
  std::vector<cv::Point> lines = good;
  lines[1].x = lines[3].x = 356;
  m = mergeCorners(good, lines, p, rect, false);
  EXPECT_EQ(m.points[1].x, 356);
  EXPECT_EQ(m.points[3].x, 356);
  EXPECT_EQ(m.sides[1], 1);
  // A top edge 20 % wider than expected, both vertical sides confirmed: x
  // values fall back to the rectangle, both sides unconfirmed.
  std::vector<cv::Point> wide = good;
  wide[0].x = wide[2].x = 76;
  wide[1].x = wide[3].x = 364;
  m = mergeCorners(wide, wide, p, rect, false);
  EXPECT_EQ(m.points[0].x, 100);
  EXPECT_EQ(m.points[1].x, 340);
  EXPECT_EQ(m.sides[3], 0);
  EXPECT_EQ(m.sides[1], 0);
  EXPECT_EQ(m.cornerStatus[0], 0);
  // A left side taller than the right one by more than 2p: no skew reset;
  // the right side taller: y values fall back.
  std::vector<cv::Point> leftTall = good;
  leftTall[0].y = 92;
  leftTall[2].y = 409;
  m = mergeCorners(leftTall, leftTall, p, rect, false);
  EXPECT_EQ(m.points[0].y, 92);
  std::vector<cv::Point> rightTall = good;
  rightTall[1].y = 92;
  rightTall[3].y = 409;
  m = mergeCorners(rightTall, rightTall, p, rect, false);
  EXPECT_EQ(m.points[1].y, 100);
  EXPECT_EQ(m.points[3].y, 400);
  EXPECT_EQ(m.sides[0], 0);
  // Corners that no search found take the rectangle's corners, unconfirmed.
  const std::vector<cv::Point> none(4, cv::Point(0, 0));
  m = mergeCorners(none, std::vector<cv::Point>(4, cv::Point(-1, -1)), p, rect, false);
  EXPECT_EQ(m.points[0], cv::Point(100, 100));
  EXPECT_EQ(m.points[3], cv::Point(340, 400));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.cornerStatus[i], 0) << i;
}

}  // namespace
