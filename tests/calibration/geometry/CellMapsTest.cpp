// Per-cell correction maps: cell sizes, building and caching, band offsets,
// malformed-cell repair, crop margins, trimming and the straight-line check
// on a rendered board.
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "RenderedTarget.h"
#include "calibration/geometry/QuadWarp.h"
#include "calibration/geometry/RTransModel.h"

using calibration::CellQuad;
using calibration::RTransModel;
using fit = calibration::RTransCorrector;

namespace {

// A model that moves every point by (dx, dy), for a calibration size: a
// pinhole of unit focal length one unit in front of the plane.
RTransModel shiftModel(cv::Size size, float dx, float dy) {
  RTransModel m;
  m.cameraMatrix = (cv::Mat_<double>(3, 3) << 1, 0, dx, 0, 1, dy, 0, 0, 1);
  m.distCoeffs = cv::Mat::zeros(1, 14, CV_64F);
  m.rvec = cv::Mat(1, 1, CV_64FC3, cv::Scalar(0, 0, 0));
  m.tvec = cv::Mat(1, 1, CV_64FC3, cv::Scalar(0, 0, 1));
  m.calibrationWidth = size.width;
  m.calibrationHeight = size.height;
  return m;
}

CellQuad square(float x, float y, float w, float h) { return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}; }

std::vector<CellQuad> perfectCells(int32_t rows, int32_t cols, float side) {
  std::vector<CellQuad> q;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) q.push_back(square(c * side, r * side, side, side));
  return q;
}

}  // namespace

TEST(CellMapsTest, CellSizes) {
  const struct {
    int32_t n, size;
  } cases[] = {{2048, 64}, {1000, 50}, {4000, 50}, {2003, 59}, {40, 16}, {63, 16}, {64, 64}, {2592, 48}};
  for (const auto& c : cases) EXPECT_EQ(calibration::cellSizeFor(c.n), c.size) << c.n;
}

TEST(CellMapsTest, PrepareCachesAndRebuilds) {
  RTransModel unfitted;
  int32_t errors = -1;
  EXPECT_EQ(calibration::prepareMaps(unfitted, 100, 100, &errors), 4);
  RTransModel m = shiftModel(cv::Size(640, 480), 0.0f, 0.0f);
  EXPECT_EQ(calibration::prepareMaps(m, 0, 480, &errors), 2);
  EXPECT_EQ(calibration::prepareMaps(m, 640, -1, &errors), 2);
  m.cellCheck = true;
  ASSERT_EQ(calibration::prepareMaps(m, 640, 480, &errors), 0);
  // A perfect model: no malformed cell, no margin.
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(m.cropLeft + m.cropTop + m.cropRight + m.cropBottom, 0);
  EXPECT_EQ(m.cellQuads.size(), 10u * 10u);  // cells of 64 x 48
  EXPECT_EQ(m.cellToLocal.size(), m.cellQuads.size());
  EXPECT_EQ(m.cellToOutput.size(), m.cellQuads.size());
  // Ready for the size: the second call does no work.
  m.cellQuads[0][0].x = 1234.0f;
  ASSERT_EQ(calibration::prepareMaps(m, 640, 480, &errors), 0);
  EXPECT_EQ(m.cellQuads[0][0].x, 1234.0f);
  ASSERT_EQ(calibration::prepareMaps(m, 640, 470, &errors), 0);
  EXPECT_EQ(m.cellQuads[0][0].x, 0.0f);
  EXPECT_EQ(m.mapHeight, 470);
  calibration::clearMaps(m);
  EXPECT_TRUE(m.cellQuads.empty());
  EXPECT_EQ(m.mapWidth, 640);
}

TEST(CellMapsTest, ShorterImageIsTheMiddleBand) {
  RTransModel m = shiftModel(cv::Size(640, 480), 3.0f, 7.0f);
  ASSERT_EQ(calibration::prepareMaps(m, 640, 380, nullptr), 0);
  // The first cell starts at row 50 of the calibration frame; its projected
  // corner moves by the model's (3, 7) and comes back by the offset.
  const cv::Mat& toLocal = m.cellToLocal[0];
  std::vector<cv::Point2f> in{{3.0f, 7.0f}}, out;
  cv::perspectiveTransform(in, out, toLocal);
  EXPECT_NEAR(out[0].x, 0.0f, 0.02f);
  EXPECT_NEAR(out[0].y, 0.0f, 0.02f);
  EXPECT_EQ(m.cellQuads[0][0], cv::Point2f(0, 0));
  // Output pixels whose input lies left of / above the image: margins.
  EXPECT_EQ(m.cropLeft, 0);
  EXPECT_EQ(m.cropRight, 3);
  EXPECT_EQ(m.cropBottom, 7);
}

TEST(CellMapsTest, ScaledBuilderBandAndRefusal) {
  RTransModel m = shiftModel(cv::Size(1000, 800), 0.0f, 0.0f);
  // Half the width and far less than half the height: a horizontal band.
  ASSERT_EQ(calibration::prepareMaps(m, 500, 300, nullptr), 0);
  EXPECT_FALSE(m.cellQuads.empty());
  EXPECT_EQ(m.cellQuads.back()[2], cv::Point2f(500, 300));
  // Relatively taller than the calibration frame: refused, maps dropped.
  EXPECT_EQ(calibration::prepareMaps(m, 500, 500, nullptr), 2);
  EXPECT_TRUE(m.cellQuads.empty());
  // Same ratio on both axes.
  ASSERT_EQ(calibration::prepareMaps(m, 500, 400, nullptr), 0);
  EXPECT_EQ(m.cropLeft + m.cropTop + m.cropRight + m.cropBottom, 0);
}

TEST(CellMapsTest, QuadMalformedTests) {
  const struct {
    const char* what;
    CellQuad quad;
    float a, b;
    bool malformed;
  } cases[] = {
      {"top side 111 of 100", {{0, 0}, {111, 0}, {100, 50}, {0, 50}}, 100, 50, true},
      {"top side 109 of 100", {{0, 0}, {109, 0}, {100, 50}, {0, 50}}, 100, 50, false},
      {"no expected height", {{0, 0}, {100, 0}, {100, 50}, {0, 50}}, 100, 0, true},
      {"ordered, no size", {{0, 0}, {10, 0}, {10, 5}, {0, 5}}, 0, 0, false},
      {"crossed, no size", {{10, 0}, {0, 0}, {10, 5}, {0, 5}}, 0, 0, true},
      {"three points", {{0, 0}, {10, 0}, {10, 5}}, 0, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(calibration::isQuadMalformed(c.quad, c.a, c.b), c.malformed) << c.what;
}

TEST(CellMapsTest, CheckCellsRepairsInteriorAndBorderCells) {
  std::vector<CellQuad> q = perfectCells(4, 4, 10.0f);
  const std::vector<CellQuad> truth = q;
  q[1 * 4 + 1][2] = cv::Point2f(40, 40);  // upper half: bottom corners from below
  q[2 * 4 + 2][0] = cv::Point2f(5, 5);    // lower half: top corners from above
  q[0 * 4 + 2][0] = cv::Point2f(29, -30);  // first row: rebuilt from below
  EXPECT_EQ(calibration::checkCells(q, 4, 4, 10, 10, 40, 40), 3);
  for (size_t i = 0; i < q.size(); ++i)
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(q[i][k].x, truth[i][k].x, 1e-4) << i << "/" << k;
      EXPECT_NEAR(q[i][k].y, truth[i][k].y, 1e-4) << i << "/" << k;
    }
  // A list of the wrong length is not checked.
  std::vector<CellQuad> short_ = perfectCells(2, 2, 10.0f);
  short_[0][1] = cv::Point2f(-5, 0);
  EXPECT_EQ(calibration::checkCells(short_, 3, 2, 10, 10, 20, 30), 0);
  // The last column expects the remainder of the width.
  std::vector<CellQuad> ragged = perfectCells(1, 3, 10.0f);
  ragged[2] = square(20, 0, 5, 10);
  EXPECT_EQ(calibration::checkCells(ragged, 1, 3, 10, 10, 25, 10), 0);
}

TEST(CellMapsTest, CropToAspectAndTrimming) {
  int32_t l = 10, t = 0, r = 10, b = 0;
  calibration::fitCropToAspect(1000, 500, l, t, r, b);
  EXPECT_EQ((std::array<int32_t, 4>{l, t, r, b}), (std::array<int32_t, 4>{10, 5, 10, 5}));
  int32_t z[4] = {0, 0, 0, 0};
  calibration::fitCropToAspect(1000, 500, z[0], z[1], z[2], z[3]);
  EXPECT_EQ(z[0] + z[1] + z[2] + z[3], 0);

  cv::Mat in(20, 30, CV_8UC1);
  for (int y = 0; y < in.rows; ++y)
    for (int x = 0; x < in.cols; ++x) in.at<uint8_t>(y, x) = static_cast<uint8_t>(x * 8 + y);
  RTransModel m;
  cv::Mat out;
  calibration::trimEdges(m, in, out);
  EXPECT_EQ(cv::norm(out, in, cv::NORM_INF), 0.0);
  m.cropLeft = 2;
  m.cropRight = 1;
  calibration::trimEdges(m, in, out);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(out.at<uint8_t>(5, 0), in.at<uint8_t>(5, 2));   // replicated
  EXPECT_EQ(out.at<uint8_t>(5, 29), in.at<uint8_t>(5, 28));
  EXPECT_EQ(out.at<uint8_t>(5, 10), in.at<uint8_t>(5, 10));
  m.cropLeft = 3;
  m.cropRight = 0;
  calibration::trimEdges(m, in, out);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(out.at<uint8_t>(5, 0), in.at<uint8_t>(5, 3));  // resized from column 3
}

TEST(CellMapsTest, CopyAndComposeMaps) {
  RTransModel a = shiftModel(cv::Size(320, 240), 2.0f, 0.0f);
  RTransModel b = shiftModel(cv::Size(320, 240), 0.0f, 3.0f);
  RTransModel empty;
  EXPECT_EQ(calibration::copyMaps(a, empty), 2);
  EXPECT_EQ(calibration::composeMaps(a, b), 2);
  ASSERT_EQ(calibration::prepareMaps(a, 320, 240, nullptr), 0);
  ASSERT_EQ(calibration::prepareMaps(b, 320, 240, nullptr), 0);
  RTransModel copy;
  ASSERT_EQ(calibration::copyMaps(copy, a), 0);
  EXPECT_EQ(copy.cellQuads.size(), a.cellQuads.size());
  ASSERT_EQ(calibration::composeMaps(copy, b), 0);
  // A point of b's input goes through b's cell to the output, then through
  // a's cell: cell 0's origin comes from (2, 0) + (0, 3) in b's input.
  std::vector<cv::Point2f> in{{2.0f, 3.0f}}, out;
  cv::perspectiveTransform(in, out, b.cellToOutput[0]);
  cv::perspectiveTransform(out, out, a.cellToLocal[0]);
  std::vector<cv::Point2f> direct;
  cv::perspectiveTransform(in, direct, copy.cellToLocal[0]);
  EXPECT_NEAR(direct[0].x, out[0].x, 1e-3);
  EXPECT_NEAR(direct[0].y, out[0].y, 1e-3);
}

TEST(CellMapsTest, RenderedBoardCorrectedOntoStraightLinesInEveryChannel) {
  RenderedTarget t;
  ASSERT_TRUE(loadRenderedTarget("board40", t));
  const std::vector<cv::Point2f> ideal = idealInImage(t);
  std::vector<cv::Mat> planes;
  cv::split(t.image, planes);
  std::vector<cv::Mat> corrected(3);
  std::vector<RTransModel> models(3);
  int32_t crop[4] = {0, 0, 0, 0};
  for (int ch = 0; ch < 3; ++ch) {
    RTransModel& m = models[ch];
    ASSERT_EQ(fit::initCalibrateData(m, ideal, t.nodes[ch], t.image.size(), 1.0), 0);
    ASSERT_EQ(calibration::prepareMaps(m, t.image.cols, t.image.rows, nullptr), 0);
    crop[0] = std::max(crop[0], m.cropLeft);
    crop[1] = std::max(crop[1], m.cropTop);
    crop[2] = std::max(crop[2], m.cropRight);
    crop[3] = std::max(crop[3], m.cropBottom);
  }
  // The channels share one crop, so that trimming keeps them in register.
  for (int ch = 0; ch < 3; ++ch) {
    models[ch].cropLeft = crop[0];
    models[ch].cropTop = crop[1];
    models[ch].cropRight = crop[2];
    models[ch].cropBottom = crop[3];
    ASSERT_EQ(calibration::warpQuadsThreaded(planes[ch], models[ch], corrected[ch]), 0);
  }
  cv::Mat merged, grey;
  cv::merge(corrected, merged);
  cv::cvtColor(merged, grey, cv::COLOR_BGR2GRAY);
  std::vector<cv::Point2f> corners;
  ASSERT_TRUE(cv::findChessboardCorners(grey, t.innerNodes, corners, cv::CALIB_CB_ADAPTIVE_THRESH));
  const cv::TermCriteria crit(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, 0.001);
  std::vector<std::vector<cv::Point2f>> perChannel(3, corners);
  for (int ch = 0; ch < 3; ++ch) cv::cornerSubPix(corrected[ch], perChannel[ch], cv::Size(9, 9), cv::Size(-1, -1), crit);
  double worstLine = 0.0, worstChannel = 0.0, lineSq = 0.0, channelSq = 0.0, worstShift = 0.0;
  size_t lineN = 0, channelN = 0;
  for (int ch = 0; ch < 3; ++ch) {
    const auto& pts = perChannel[ch];
    // Rows and columns of the detected pattern, in its own order.
    for (int32_t line = 0; line < t.innerNodes.height + t.innerNodes.width; ++line) {
      std::vector<cv::Point2f> on;
      if (line < t.innerNodes.height)
        for (int32_t c = 0; c < t.innerNodes.width; ++c) on.push_back(pts[line * t.innerNodes.width + c]);
      else
        for (int32_t r = 0; r < t.innerNodes.height; ++r)
          on.push_back(pts[r * t.innerNodes.width + (line - t.innerNodes.height)]);
      cv::Vec4f l;
      cv::fitLine(on, l, cv::DIST_L2, 0, 0.001, 0.001);
      for (const auto& p : on) {
        const double d = std::fabs(static_cast<double>((p.x - l[2]) * l[1] - (p.y - l[3]) * l[0]));
        worstLine = std::max(worstLine, d);
        lineSq += d * d;
        ++lineN;
      }
    }
    cv::Point2d shift(0, 0);
    for (size_t i = 0; i < pts.size(); ++i) shift += cv::Point2d(pts[i] - perChannel[1][i]);
    worstShift = std::max(worstShift, cv::norm(shift) / static_cast<double>(pts.size()));
    for (size_t i = 0; ch != 1 && i < pts.size(); ++i) {
      const double d = cv::norm(pts[i] - perChannel[1][i]);
      worstChannel = std::max(worstChannel, d);
      channelSq += d * d;
      ++channelN;
    }
  }
  const double lineRms = std::sqrt(lineSq / lineN), channelRms = std::sqrt(channelSq / channelN);
  RecordProperty("line_deviation_rms_px", std::to_string(lineRms));
  RecordProperty("line_deviation_worst_px", std::to_string(worstLine));
  RecordProperty("channel_difference_rms_px", std::to_string(channelRms));
  RecordProperty("channel_difference_worst_px", std::to_string(worstChannel));
  RecordProperty("channel_mean_shift_px", std::to_string(worstShift));
  // The corner finder itself scatters single corners by up to about 0.2 px
  // on these 20-pixel squares (as on the uncorrected board): the lines are
  // judged by their root mean square, the channels by their mean shift
  // against green (the register a chromatic error would move) and the
  // scatter of two independent detections by wider bounds.
  EXPECT_LT(lineRms, 0.1);
  EXPECT_LT(worstShift, 0.1);
  EXPECT_LT(channelRms, 0.15);
  EXPECT_LT(worstLine, 0.3);
  EXPECT_LT(worstChannel, 0.45);
}

TEST(CellMapsTest, CellMapsReproduceTheModelAtEveryNode) {
  RenderedTarget t;
  ASSERT_TRUE(loadRenderedTarget("board40", t));
  const std::vector<cv::Point2f> ideal = idealInImage(t);
  for (int ch = 0; ch < 3; ++ch) {
    RTransModel m;
    ASSERT_EQ(fit::initCalibrateData(m, ideal, t.nodes[ch], t.image.size(), 1.0), 0);
    ASSERT_EQ(calibration::prepareMaps(m, t.image.cols, t.image.rows, nullptr), 0);
    // Where each cell's matrix takes an output point from, against the model.
    const std::vector<cv::Point2f> byModel = calibration::mapPoints(m, ideal);
    double worst = 0.0;
    for (size_t i = 0; i < ideal.size(); ++i) {
      const cv::Point2f p = ideal[i];
      for (size_t k = 0; k < m.cellQuads.size(); ++k) {
        const auto& q = m.cellQuads[k];
        if (p.x < q[0].x || p.y < q[0].y || p.x >= q[2].x || p.y >= q[2].y) continue;
        std::vector<cv::Point2f> local{p - q[0]}, input;
        cv::perspectiveTransform(local, input, m.cellToLocal[k].inv());
        worst = std::max(worst, cv::norm(input[0] - byModel[i]));
        break;
      }
    }
    RecordProperty("cell_map_worst_error_px_channel_" + std::to_string(ch), std::to_string(worst));
    EXPECT_LT(worst, 0.1) << "channel " << ch;
  }
}
