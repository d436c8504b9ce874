// Cell warping on four threads: sharing out, cell rectangles, uncovered
// pixels, refusals and a worker that cannot start.
#include <gtest/gtest.h>

#include <atomic>
#include <system_error>

#include <opencv2/core.hpp>

#include "calibration/geometry/QuadWarp.h"
#include "WarpTestSupport.h"
#include "results/image/buffer_image.h"

using calibration::CMapTransformation2;
using calibration::NodeGrid;
using calibration::RTransModel;

namespace {

std::vector<int32_t> upTo(int32_t n) {
  std::vector<int32_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

cv::Mat ramp(int32_t w, int32_t h, int channels) {
  cv::Mat m(h, w, CV_8UC(channels));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) m.ptr<uint8_t>(y)[x * channels + c] = static_cast<uint8_t>((x + 2 * y + 50 * c) & 0xFF);
  return m;
}

}  // namespace

TEST(QuadWarpTest, CellsAreSharedOutInOrder) {
  const struct {
    int32_t n;
    std::array<size_t, 4> sizes;
  } cases[] = {{7, {1, 1, 1, 4}}, {3, {0, 0, 0, 3}}, {8, {2, 2, 2, 2}}, {0, {0, 0, 0, 0}}, {13, {3, 3, 3, 4}}};
  for (const auto& c : cases) {
    const auto parts = calibration::shareOutCells(upTo(c.n));
    ASSERT_EQ(parts.size(), 4u);
    std::vector<int32_t> joined;
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(parts[t].size(), c.sizes[t]) << c.n << " thread " << t;
      joined.insert(joined.end(), parts[t].begin(), parts[t].end());
    }
    EXPECT_EQ(joined, upTo(c.n));
  }
}

TEST(QuadWarpTest, CellPixelRectangles) {
  const struct {
    cv::Point2f c0, c2;
    cv::Rect rect;
  } cases[] = {
      {{10.0f, 5.0f}, {20.0f, 15.0f}, {10, 5, 10, 10}},   // columns 10 to 19
      {{10.2f, 5.0f}, {20.5f, 15.0f}, {11, 5, 10, 10}},   // columns 11 to 20
      {{95.0f, 0.0f}, {120.0f, 10.0f}, {95, 0, 5, 10}},   // clipped to the image
      {{10.0f, 5.0f}, {10.5f, 15.0f}, {10, 5, 1, 10}},     // column 10 alone
      {{10.0f, 5.0f}, {10.0f, 15.0f}, {}},                // no whole column
  };
  for (const auto& c : cases) EXPECT_EQ(calibration::cellPixelRect(c.c0, c.c2, cv::Size(100, 50)), c.rect) << c.c0.x;
}

TEST(QuadWarpTest, IdentityMapKeepsThePictureAndBlacksOutUncoveredPixels) {
  const cv::Mat original = ramp(120, 90, 3);
  CMapTransformation2 map = latticeMap(120, 90, 10.0f);
  cv::Mat image = original.clone();
  ASSERT_EQ(calibration::applyMapTransformation(image, map, cv::Rect(0, 0, 120, 90)), 0);
  cv::Mat diff;
  cv::absdiff(image, original, diff);
  double worst = 0.0;
  cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
  EXPECT_LE(worst, 1.0);
  // Without the cells of the first row nothing covers its pixels.
  std::vector<int32_t> kept;
  for (int32_t p : map.validQuads)
    if (map.quads[p].vTarget[0].y > 0.5f) kept.push_back(p);
  map.validQuads = kept;
  image = original.clone();
  ASSERT_EQ(calibration::applyMapTransformation(image, map, cv::Rect(0, 0, 120, 90)), 0);
  EXPECT_EQ(image.at<cv::Vec3b>(2, 50), cv::Vec3b(0, 0, 0));
  EXPECT_NE(image.at<cv::Vec3b>(40, 50), cv::Vec3b(0, 0, 0));
  // A rectangle below every cell selects none: all black.
  image = original.clone();
  ASSERT_EQ(calibration::applyMapTransformation(image, map, cv::Rect(0, 200, 120, 10)), 0);
  EXPECT_EQ(cv::countNonZero(image.reshape(1)), 0);

  CBufferImage buffer;
  ASSERT_EQ(buffer.Create(120, 90, 8, 3), 0);
  cv::Mat view(90, 120, CV_8UC3, buffer.GetData(), static_cast<size_t>(buffer.GetLineBytes()));
  original.copyTo(view);
  ASSERT_EQ(calibration::applyMapTransformation(buffer, latticeMap(120, 90, 10.0f), cv::Rect(0, 0, 120, 90)), 0);
  cv::absdiff(view, original, diff);
  cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
  EXPECT_LE(worst, 1.0);
}

TEST(QuadWarpTest, PlaneWarpRefusalsAndThinCells) {
  RTransModel m;
  cv::Mat out;
  EXPECT_EQ(calibration::warpQuadsThreaded(cv::Mat(), m, out), 2);
  const cv::Mat plane = ramp(64, 48, 1);
  EXPECT_EQ(calibration::warpQuadsThreaded(plane, m, out), 4);
  EXPECT_EQ(cv::norm(out, plane, cv::NORM_INF), 0.0);  // the output is the source
  m.cellQuads = {{{0, 0}, {32, 0}, {32, 48}, {0, 48}}, {{32, 0}, {33, 0}, {33, 48}, {32, 48}}};
  m.cellToLocal = {cv::Mat::eye(3, 3, CV_64F)};
  EXPECT_EQ(calibration::warpQuadsThreaded(plane, m, out), 4);
  // The second cell is one pixel wide: skipped, so it stays black.
  cv::Mat shift = cv::Mat::eye(3, 3, CV_64F);
  shift.at<double>(0, 2) = -32.0;
  m.cellToLocal = {cv::Mat::eye(3, 3, CV_64F), shift};
  ASSERT_EQ(calibration::warpQuadsThreaded(plane, m, out), 0);
  EXPECT_EQ(out.at<uint8_t>(10, 5), plane.at<uint8_t>(10, 5));
  EXPECT_EQ(out.at<uint8_t>(10, 32), 0);
  EXPECT_EQ(out.at<uint8_t>(10, 40), 0);
}

TEST(QuadWarpTest, AWorkerThatCannotStartFailsTheCallAfterJoiningTheOthers) {
  FailingWarpStarter starter(2);
  cv::Mat image = ramp(120, 90, 1);
  EXPECT_EQ(calibration::applyMapTransformation(image, latticeMap(120, 90, 10.0f), cv::Rect(0, 0, 120, 90)),
            calibration::kWarpThreadsFailed);
  EXPECT_EQ(starter.started(), 3);
  starter.restart();
  RTransModel m;
  m.cellQuads = {{{0, 0}, {60, 0}, {60, 90}, {0, 90}}};
  m.cellToLocal = {cv::Mat::eye(3, 3, CV_64F)};
  cv::Mat out;
  EXPECT_EQ(calibration::warpQuadsThreaded(image, m, out), calibration::kWarpThreadsFailed);
  calibration::setWarpThreadStarter(nullptr);
  EXPECT_EQ(calibration::warpQuadsThreaded(image, m, out), 0);
}
