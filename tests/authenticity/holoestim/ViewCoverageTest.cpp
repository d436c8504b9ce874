// The camera's tilt and azimuth from a document's corners, the coverage map
// and its percent, and what a frame without a usable pose adds.
#include <opencv2/calib3d.hpp>

#include "authenticity/holoestim/HoloEstimFixtures.h"
#include "authenticity/holoestim/ViewCoverage.h"

namespace holoestimtest {
namespace {

using choloestimation::ViewAngles;
using choloestimation::ViewCoverage;

constexpr double kDeg = 180.0 / CV_PI;

TEST(ViewAngles, RecoveredFromProjectedCorners) {
  const cv::Size image(1280, 720);
  struct Case {
    cv::Size doc;
    double tilt, azimuth;
  } cases[] = {
      {{856, 540}, 10, 30},  {{856, 540}, 25, 100}, {{856, 540}, 30, 200}, {{856, 540}, 55, 300},
      {{856, 540}, 5, 355},  {{600, 420}, 30, 180}, {{600, 420}, 15, 45},  {{400, 600}, 35, 270},
  };
  for (const Case& c : cases) {
    const std::vector<cv::Point2d> p = viewCorners(c.tilt, c.azimuth, c.doc, image);
    ViewAngles a;
    ASSERT_TRUE(choloestimation::estimateViewAngles(c.doc, image, p.data(), a)) << c.tilt << " " << c.azimuth;
    EXPECT_NEAR(a.tilt * kDeg, c.tilt, 0.5) << c.tilt << " " << c.azimuth;
    double difference = std::fabs(a.azimuth * kDeg - c.azimuth);
    difference = std::min(difference, 360.0 - difference);
    EXPECT_LT(difference, 0.5) << c.tilt << " " << c.azimuth;
  }
}

TEST(ViewAngles, MethodFourSolvesAsEpnp) {
  const cv::Size image(1280, 720), doc(856, 540);
  const double ex = (image.width - doc.width) * 0.5, ey = (image.height - doc.height) * 0.5;
  const std::vector<cv::Point3d> model = {{ex, ey, 0}, {doc.width + ex, ey, 0}, {doc.width + ex, doc.height + ey, 0},
                                          {ex, doc.height + ey, 0}};
  const cv::Matx33d k(1280, 0, 640, 0, 1280, 360, 0, 0, 1);
  for (const auto& [tilt, azimuth] : std::vector<std::pair<double, double>>{{12, 40}, {33, 250}, {48, 170}}) {
    const std::vector<cv::Point2d> p = viewCorners(tilt, azimuth, doc, image);
    cv::Mat r4, t4, re, te;
    ASSERT_TRUE(cv::solvePnP(model, p, k, cv::noArray(), r4, t4, false, 4));
    ASSERT_TRUE(cv::solvePnP(model, p, k, cv::noArray(), re, te, false, cv::SOLVEPNP_EPNP));
    EXPECT_LT(cv::norm(r4, re), 1e-9) << tilt;
    EXPECT_LT(cv::norm(t4, te), 1e-6) << tilt;
  }
}

TEST(ViewAngles, UndefinedAzimuthOrFailedSolveGivesNoAngles) {
  const cv::Size image(1280, 720), doc(856, 540);
  struct Case {
    const char* name;
    std::vector<cv::Point2d> points;
  } cases[] = {
      {"all corners on one point", {{640, 360}, {640, 360}, {640, 360}, {640, 360}}},
      {"corners on a line", {{100, 360}, {500, 360}, {900, 360}, {1200, 360}}},
  };
  for (const Case& c : cases) {
    ViewAngles a;
    EXPECT_FALSE(choloestimation::estimateViewAngles(doc, image, c.points.data(), a)) << c.name;
  }
  // Sizes that show no document.
  const std::vector<cv::Point2d> good = viewCorners(20, 100, doc, image);
  for (const auto& [d, i] : std::vector<std::pair<cv::Size, cv::Size>>{
           {{0, 540}, image}, {{856, -1}, image}, {{INT32_MIN, 540}, image}, {doc, {0, 0}}, {doc, {2000000000, 720}}}) {
    ViewAngles none;
    EXPECT_FALSE(choloestimation::estimateViewAngles(d, i, good.data(), none)) << d << " " << i;
  }
  // Some steep views come back from the solver as the mirrored pose, which
  // does not reproject onto the corners: no angles rather than wrong ones.
  const std::vector<cv::Point2d> steep = viewCorners(40, 200, doc, image);
  ViewAngles mirrored;
  EXPECT_FALSE(choloestimation::estimateViewAngles(doc, image, steep.data(), mirrored));
  // Straight on, the camera's foot is the document's centre: the azimuth is
  // undefined.
  const double ex = (image.width - doc.width) * 0.5, ey = (image.height - doc.height) * 0.5;
  const std::vector<cv::Point2d> frontal = {
      {ex, ey}, {ex + doc.width, ey}, {ex + doc.width, ey + doc.height}, {ex, ey + doc.height}};
  ViewAngles a;
  if (choloestimation::estimateViewAngles(doc, image, frontal.data(), a)) {
    // Numerically the foot may miss the centre by a hair: then the view is
    // frontal and the azimuth a number.
    EXPECT_LT(a.tilt * kDeg, 0.5);
    EXPECT_TRUE(std::isfinite(a.azimuth));
  }
}

TEST(ViewCoverage, CellsAndPercent) {
  struct View {
    double tilt, azimuth;
  };
  struct Case {
    const char* name;
    std::vector<View> views;
    int percent;
    int lastRow, lastColumn;
  } cases[] = {
      {"one cell", {{12, 40}}, 3, 2, 4},
      {"tilts from 52.5 degrees in the last row", {{52.5, 40}}, 3, 11, 4},
      {"a steep tilt", {{80, 40}}, 3, 11, 4},
      {"azimuth 356 in the last column", {{12, 356}}, 3, 2, 35},
      {"azimuth 354 rounds to column 35", {{12, 354}}, 3, 2, 35},
      {"a frontal view keeps the previous column", {{12, 200}, {1.0, 30}}, 6, 0, 20},
      {"the first view decides its own column", {{1.0, 30}}, 3, 0, 3},
      {"the same cell twice", {{12, 40}, {11, 42}}, 3, 2, 4},
  };
  for (const Case& c : cases) {
    ViewCoverage map;
    ASSERT_TRUE(map.create());
    int percent = -1;
    for (const View& v : c.views) percent = map.markViewCell(v.tilt, v.azimuth);
    EXPECT_EQ(percent, c.percent) << c.name;
    EXPECT_EQ(map.lastRow(), c.lastRow) << c.name;
    EXPECT_EQ(map.lastColumn(), c.lastColumn) << c.name;
  }
}

TEST(ViewCoverage, FiveFullestColumnsMakeThePercent) {
  struct Case {
    const char* name;
    std::vector<int> tiltsPerColumn;  // column i*6 gets tilt steps 1..n
    int percent;
  } cases[] = {
      {"five columns of six tilts", {6, 6, 6, 6, 6}, 100},
      {"six columns, only five count", {6, 6, 6, 6, 6, 6}, 100},
      {"more than six tilts count six", {9, 9, 6, 6, 6}, 100},
      {"one column short of three tilts", {6, 6, 6, 6, 3}, 90},
      {"six columns of three: the five fullest", {3, 3, 3, 3, 3, 3}, 50},
      {"two columns of six", {6, 6}, 40},
      {"one tilt in one column", {1}, 3},
      {"three columns of one tilt", {1, 1, 1}, 10},
      {"three columns of four tilts", {4, 4, 4}, 40},
  };
  for (const Case& c : cases) {
    ViewCoverage map;
    ASSERT_TRUE(map.create());
    int percent = 0;
    for (size_t col = 0; col < c.tiltsPerColumn.size(); ++col)
      for (int t = 1; t <= c.tiltsPerColumn[col]; ++t) percent = map.markViewCell(5.0 * t, 60.0 * col);
    EXPECT_EQ(percent, c.percent) << c.name;
  }
}

TEST_F(EstimationTest, FrameWithoutUsablePoseLeavesTheCoverage) {
  const cv::Size page(200, 120);
  const cv::Rect area(50, 30, 100, 50);
  const Json::Value description =
      describe({{209, 7, relRect(area, page.height)}});
  const cv::Mat image = card(page, area, hls(20, 140, 40));
  const cv::Size doc(856, 540), full(1280, 720);
  const char* request = R"({"originalImageSize": {"w": 1280, "h": 720}})";
  {
    Page p;
    p.addImage(image, kWhite, kPpm);
    p.addDescription(description);
    p.addPositionOf(doc, viewCorners(20, 100, doc, full));
    ASSERT_EQ(feed(p, request), 0);
  }
  ASSERT_EQ(module.coveragePercent(), 3);
  const cv::Mat before = module.coverage().map().clone();
  struct Case {
    const char* name;
    bool position;
    std::vector<cv::Point2d> points;
  } cases[] = {
      {"no document position", false, {}},
      {"a degenerate position", true, {{640, 360}, {640, 360}, {640, 360}, {640, 360}}},
  };
  for (const Case& c : cases) {
    Page p;
    p.addImage(image, kWhite, kPpm);
    p.addDescription(description);
    if (c.position) p.addPositionOf(doc, c.points);
    ASSERT_EQ(feed(p), 0) << c.name;
    EXPECT_EQ(module.coveragePercent(), 3) << c.name;
    EXPECT_EQ(cv::countNonZero(module.coverage().map() != before), 0) << c.name;
  }
}

}  // namespace
}  // namespace holoestimtest
