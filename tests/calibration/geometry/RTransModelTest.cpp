// Channel model fits: recovery of a known rational distortion, the staged
// run rules, input rejection, point mapping and parameter copies.
#include <gtest/gtest.h>

#include <random>

#include <opencv2/calib3d.hpp>

#include "RenderedTarget.h"
#include "calibration/geometry/RTransModel.h"

using calibration::RTransModel;
using fit = calibration::RTransCorrector;

namespace {

std::vector<cv::Point2f> gridPoints(int32_t cols, int32_t rows, float step, cv::Point2f origin) {
  std::vector<cv::Point2f> out;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) out.push_back(origin + cv::Point2f(c * step, r * step));
  return out;
}

// The points as a slightly tilted camera with rational distortion sees them:
// the board plane in pixel units, one focal length away.
std::vector<cv::Point2f> seen(const std::vector<cv::Point2f>& in, cv::Size size, cv::Point2f shift = {0, 0}) {
  const double f = size.width;
  const cv::Mat k = (cv::Mat_<double>(3, 3) << f, 0, size.width / 2.0 + shift.x, 0, f, size.height / 2.0 + shift.y, 0, 0, 1);
  const cv::Mat d = (cv::Mat_<double>(1, 8) << 0.06, -0.04, 0.0, 0.0, 0.01, 0.02, -0.01, 0.004);
  std::vector<cv::Point3f> object;
  for (const auto& p : in) object.emplace_back(p.x - size.width / 2.0f, p.y - size.height / 2.0f, 0.0f);
  std::vector<cv::Point2f> out;
  cv::projectPoints(object, cv::Vec3d(0.02, -0.015, 0.01), cv::Vec3d(0, 0, f), k, d, out);
  return out;
}

double worstError(const RTransModel& m, const std::vector<cv::Point2f>& in, const std::vector<cv::Point2f>& expected) {
  const std::vector<cv::Point2f> mapped = calibration::mapPoints(m, in);
  double worst = 0.0;
  for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, cv::norm(mapped[i] - expected[i]));
  return worst;
}

}  // namespace

TEST(RTransModelTest, FitRecoversAKnownRationalDistortion) {
  const cv::Size size(1600, 1200);
  const std::vector<cv::Point2f> ideal = gridPoints(45, 33, 32.0f, {96, 88});
  const std::vector<cv::Point2f> truth = seen(ideal, size);
  RTransModel m;
  int32_t runs = 0;
  ASSERT_EQ(fit::initCalibrateData(m, ideal, truth, size, 1.0, &runs), 0);
  EXPECT_LE(runs, 10);
  EXPECT_LT(worstError(m, ideal, truth), 0.1);
  // Between the nodes too.
  const std::vector<cv::Point2f> between = gridPoints(44, 32, 32.0f, {112, 104});
  EXPECT_LT(worstError(m, between, seen(between, size)), 0.1);
}

TEST(RTransModelTest, FitsMapIdealOntoRenderedNodesOfEveryChannel) {
  RenderedTarget t;
  ASSERT_TRUE(loadRenderedTarget("board40", t));
  const std::vector<cv::Point2f> ideal = idealInImage(t);
  for (size_t ch = 0; ch < t.nodes.size(); ++ch) {
    RTransModel m;
    int32_t runs = 0;
    ASSERT_EQ(fit::initCalibrateData(m, ideal, t.nodes[ch], t.image.size(), 1.0, &runs), 0);
    EXPECT_TRUE(m.fitted());
    EXPECT_LE(runs, 10);
    EXPECT_LT(m.rmsError, 0.05);
    EXPECT_LT(worstError(m, ideal, t.nodes[ch]), 0.1) << "channel " << ch;
    EXPECT_EQ(m.distCoeffs.cols, 14);
    EXPECT_EQ(m.rvec.type(), CV_64FC3);
  }
}

TEST(RTransModelTest, StagedRunRules) {
  const std::vector<cv::Point2f> ideal = gridPoints(20, 15, 40.0f, {100, 100});
  const std::vector<cv::Point2f> shifted = seen(ideal, cv::Size(1000, 800));
  {
    // An error under the threshold at run 0 still makes run 1.
    RTransModel m;
    int32_t runs = 0;
    ASSERT_EQ(fit::initCalibrateData(m, ideal, shifted, cv::Size(1000, 800), 1e9, &runs), 0);
    EXPECT_EQ(runs, 2);
  }
  {
    // Noise of several pixels keeps the error above 2: all ten runs.
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 6.0f);
    std::vector<cv::Point2f> noisy;
    for (const auto& p : shifted) noisy.push_back(p + cv::Point2f(noise(rng), noise(rng)));
    RTransModel m;
    int32_t runs = 0;
    ASSERT_EQ(fit::initCalibrateData(m, ideal, noisy, cv::Size(1000, 800), 0.25, &runs), 0);
    EXPECT_GE(m.rmsError, 2.0);
    EXPECT_EQ(runs, 10);
  }
}

TEST(RTransModelTest, RejectedInputLeavesTheModelUnfitted) {
  const std::vector<cv::Point2f> a = gridPoints(5, 5, 10.0f, {10, 10});
  std::vector<cv::Point2f> b = a;
  b.push_back({1, 1});
  const struct {
    const char* what;
    std::vector<cv::Point2f> base, other;
    cv::Size size;
  } cases[] = {{"N and N + 1", a, b, {100, 100}},
               {"empty", {}, {}, {100, 100}},
               {"no width", a, a, {0, 100}},
               {"no height", a, a, {100, 0}}};
  for (const auto& c : cases) {
    RTransModel m;
    EXPECT_EQ(fit::initCalibrateData(m, c.base, c.other, c.size, 1.0), 2) << c.what;
    double gain = 0.0;
    EXPECT_EQ(fit::initCalibrateData(m, c.base, c.other, c.size, 1e-12, gain), 2) << c.what;
    EXPECT_FALSE(m.fitted()) << c.what;
    EXPECT_EQ(m.calibrationWidth, 0);
  }
}

TEST(RTransModelTest, FixedFitReportsItsGainAndSubtractsTheGlobalShift) {
  const std::vector<cv::Point2f> ideal = gridPoints(20, 15, 40.0f, {100, 100});
  const std::vector<cv::Point2f> moved = seen(ideal, cv::Size(1000, 800));
  RTransModel m;
  double gain = -1.0;
  ASSERT_EQ(fit::initCalibrateData(m, ideal, moved, cv::Size(1000, 800), 1e-12, gain), 0);
  EXPECT_DOUBLE_EQ(gain, m.rmsError);
  const cv::Vec3d t0 = m.tvec.at<cv::Vec3d>(0, 0);
  RTransModel shifted;
  shifted.globalShift = cv::Point2f(2.0f, 3.0f);
  shifted.rmsError = 10.0;
  ASSERT_EQ(fit::initCalibrateData(shifted, ideal, moved, cv::Size(1000, 800), 1e-12, gain), 0);
  EXPECT_NEAR(gain, 10.0 - shifted.rmsError, 1e-12);
  const cv::Vec3d t1 = shifted.tvec.at<cv::Vec3d>(0, 0);
  EXPECT_NEAR(t0[0] - t1[0], 2.0, 1e-6);
  EXPECT_NEAR(t0[1] - t1[1], 3.0, 1e-6);
}

TEST(RTransModelTest, MappingAndCopies) {
  RTransModel none;
  EXPECT_EQ(calibration::mapPoint(none, {12.5f, 7.0f}), cv::Point2f(12.5f, 7.0f));
  const std::vector<cv::Point2f> ideal = gridPoints(10, 8, 50.0f, {50, 50});
  const std::vector<cv::Point2f> moved = seen(ideal, cv::Size(600, 500), {3.0f, 7.0f});
  RTransModel m;
  ASSERT_EQ(fit::initCalibrateData(m, ideal, moved, cv::Size(600, 500), 1.0), 0);
  const cv::Point2f p = calibration::mapPoint(m, ideal[27]);
  EXPECT_NEAR(p.x, moved[27].x, 0.01f);
  EXPECT_NEAR(p.y, moved[27].y, 0.01f);
  EXPECT_LT(worstError(m, ideal, moved), 0.05);
  RTransModel noTranslation = m;
  noTranslation.tvec = cv::Mat();
  EXPECT_EQ(calibration::mapPoint(noTranslation, {200, 200}), cv::Point2f(200, 200));

  RTransModel dst;
  dst.cellQuads = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  dst.cellToLocal = {cv::Mat::eye(3, 3, CV_64F)};
  EXPECT_EQ(calibration::copyParameters(dst, none), 2);
  EXPECT_FALSE(dst.fitted());
  m.channel = 2;
  m.cropLeft = 4;
  ASSERT_EQ(calibration::copyParameters(dst, m), 0);
  EXPECT_TRUE(dst.fitted());
  EXPECT_EQ(dst.channel, 2);
  EXPECT_EQ(dst.cropLeft, 4);
  EXPECT_EQ(dst.cellQuads.size(), 1u);  // its own maps kept
  m.cameraMatrix.at<double>(0, 0) += 1.0;
  EXPECT_NE(dst.cameraMatrix.at<double>(0, 0), m.cameraMatrix.at<double>(0, 0));  // deep copy
}
