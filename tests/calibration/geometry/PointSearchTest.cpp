// Target node search on the rendered board and on the opencv-doc chessboard
// photographs, and its failure codes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "RenderedTarget.h"
#include "calibration/geometry/CalibrationIni.h"
#include "calibration/geometry/PointSearch.h"

using calibration::CCalibrationIni;
using calibration::CPointSearch;
using calibration::SearchSettings;

namespace {

SearchSettings shippedSettings(int32_t deviceType) {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/Calibration.ini", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  CCalibrationIni::instance().reset();
  EXPECT_EQ(CCalibrationIni::instance().loadFromText(text.str()), 0);
  SearchSettings s;
  EXPECT_TRUE(CCalibrationIni::instance().initSearchSettings(deviceType, s));
  CCalibrationIni::instance().reset();
  return s;
}

// Where the grey conversion sees a node of a board whose channels differ.
cv::Point2f greyNode(const RenderedTarget& t, size_t i) {
  return t.nodes[0][i] * 0.114f + t.nodes[1][i] * 0.587f + t.nodes[2][i] * 0.299f;
}

float nearest(const calibration::NodeGrid& g, cv::Point2f p) {
  float best = 1e9f;
  for (const auto& q : g.points) best = std::min(best, static_cast<float>(cv::norm(q - p)));
  return best;
}

}  // namespace

TEST(PointSearchTest, RenderedBoardEveryNodeWithinAThirdOfAPixel) {
  RenderedTarget t;
  ASSERT_TRUE(loadRenderedTarget("board40", t));
  // The green plane: one channel, whose true nodes the target records.
  cv::Mat green;
  cv::extractChannel(t.image, green, 1);
  CPointSearch search;
  search.settings = shippedSettings(0);
  ASSERT_EQ(search.searchPoints(green, cv::Point2f(-1, -1)), 0);
  const auto& add = search.settings.squareNumberAddLTRB;
  ASSERT_EQ(search.grid.cols, add.L + t.innerNodes.width + add.R);
  ASSERT_EQ(search.grid.rows, add.T + t.innerNodes.height + add.B);
  float worst = 0.0f;
  for (int32_t r = 0; r < t.innerNodes.height; ++r) {
    for (int32_t c = 0; c < t.innerNodes.width; ++c) {
      const cv::Point2f truth = t.nodes[1][static_cast<size_t>(r) * t.innerNodes.width + c];
      const cv::Point2f found = search.grid.at(c + add.L, r + add.T);
      const float d = static_cast<float>(cv::norm(found - truth));
      worst = std::max(worst, d);
      EXPECT_LT(d, 0.3f) << "node " << c << "," << r;
    }
  }
  RecordProperty("worst_node_error_px", std::to_string(worst));
  // Resolution from the spacing: about 20 px per 2 mm square.
  EXPECT_NEAR(search.settings.resolution, 10000.0f, 300.0f);
  EXPECT_EQ(search.settings.resolution, search.settings.resolutionOut);
  EXPECT_EQ(search.baseNode, cv::Point(search.settings.posPointBaseOut.X, search.settings.posPointBaseOut.Y));
  EXPECT_EQ(search.basePoint, search.grid.at(search.baseNode.x, search.baseNode.y));
  EXPECT_EQ(search.greyImage.GetData(), nullptr);
}

// The rendered board turned about the image centre: the walk's steps must
// follow the turn, beyond what a straight step of a square reaches.
TEST(PointSearchTest, TurnedBoardEveryNodeWithinAThirdOfAPixel) {
  RenderedTarget t;
  ASSERT_TRUE(loadRenderedTarget("board40", t));
  for (const double degrees : {-25.0, -12.0, 12.0, 25.0}) {
    const TurnedTarget turned = turnedGreenPlane(t, degrees);
    CPointSearch search;
    search.settings = shippedSettings(0);
    // The block is counted along the image axes: the board is cut by the
    // image's corners once turned, so only a middle part is asked for.
    search.settings.squareNumberWH = {t.innerNodes.width / 2, t.innerNodes.height / 2};
    search.settings.squareNumberAddLTRB = {0, 0, 0, 0};
    search.settings.posPointBaseOut = {0, 0};
    // The axis-aligned template fits a turned corner less well.
    search.settings.probPrimarySearch = 0.5f;
    search.settings.probToAdmitCv = 0.4f;
    search.settings.filtrADeviation = 0.45f;
    EXPECT_EQ(search.searchPoints(turned.image, cv::Point2f(-1, -1)), 0) << degrees;
    // Every node of the output grid lies on a true node.
    EXPECT_LT(worstNearestDistance(search.grid.points, turned.nodes), 0.3) << degrees << " degrees";
  }
}

TEST(PointSearchTest, RenderedColourBoardSeenThroughItsGreyConversion) {
  RenderedTarget t;
  ASSERT_TRUE(loadRenderedTarget("board40", t));
  CPointSearch search;
  search.settings = shippedSettings(0);
  ASSERT_EQ(search.searchPoints(t.image, cv::Point2f(-1, -1)), 0);
  const auto& add = search.settings.squareNumberAddLTRB;
  // The grey image's corners lie between the channels' corners.
  for (int32_t r = 0; r < t.innerNodes.height; ++r)
    for (int32_t c = 0; c < t.innerNodes.width; ++c) {
      const cv::Point2f truth = greyNode(t, static_cast<size_t>(r) * t.innerNodes.width + c);
      EXPECT_LT(cv::norm(search.grid.at(c + add.L, r + add.T) - truth), 0.3) << "node " << c << "," << r;
    }
}

TEST(PointSearchTest, FailureCodes) {
  RenderedTarget t;
  ASSERT_TRUE(loadRenderedTarget("board40", t));
  const SearchSettings shipped = shippedSettings(0);
  SearchSettings zeroSquare = shipped;
  zeroSquare.squareSizeWH = {0.0f, 0.0f};
  const cv::Mat blank(600, 800, CV_8UC1, cv::Scalar(128));
  const cv::Mat grey2(t.image.rows, t.image.cols, CV_8UC2, cv::Scalar(0, 0));
  const struct {
    const char* what;
    bool loaded;
    SearchSettings settings;
    cv::Mat image;
    cv::Point2f base;
    int32_t code;
  } cases[] = {
      {"no settings", false, shipped, t.image, {-1, -1}, CPointSearch::kNoSettings},
      {"empty image", true, shipped, cv::Mat(), {-1, -1}, CPointSearch::kNoGreyImage},
      {"two channels", true, shipped, grey2, {-1, -1}, CPointSearch::kNoGreyImage},
      {"blank image", true, shipped, blank, {-1, -1}, CPointSearch::kNoBasePoint},
      {"square of 0", true, zeroSquare, t.image, {-1, -1}, CPointSearch::kNoBasePoint},
      {"base off the board", true, shipped, t.image, {20, 20}, CPointSearch::kNoSpacing},
      {"base outside: searched", true, shipped, t.image, {-5, 20}, CPointSearch::kOk},
  };
  for (const auto& c : cases) {
    CPointSearch search;
    search.settings = c.settings;
    search.settings.loaded = c.loaded;
    EXPECT_EQ(search.searchPoints(c.image, c.base), c.code) << c.what;
  }
}

TEST(PointSearchTest, UnparsableSettingsLeaveTheSearchWithoutSettings) {
  CCalibrationIni::instance().reset();
  EXPECT_EQ(CCalibrationIni::instance().loadFromText("{\"device\": {"), calibration::kNoSettingsFile);
  CPointSearch search;
  EXPECT_FALSE(CCalibrationIni::instance().initSearchSettings(0, search.settings));
  RenderedTarget t;
  ASSERT_TRUE(loadRenderedTarget("board40", t));
  EXPECT_EQ(search.searchPoints(t.image, cv::Point2f(-1, -1)), CPointSearch::kNoSettings);
}

TEST(PointSearchTest, TemplateAndNodeCount) {
  CPointSearch search;
  search.templateSize = cv::Size(20, 16);
  ASSERT_EQ(search.makeCornerTemplate(), 0);
  const uint8_t* p = search.cornerTemplate.GetData();
  const int32_t stride = search.cornerTemplate.GetLineBytes();
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[19], 0);
  EXPECT_EQ(p[15 * stride + 0], 0);
  EXPECT_EQ(p[15 * stride + 19], 255);
  search.templateSize = cv::Size(0, 0);
  EXPECT_EQ(search.makeCornerTemplate(), 0);
  EXPECT_EQ(search.cornerTemplate.GetData(), nullptr);

  cv::Size count;
  cv::Point base;
  ASSERT_EQ(calibration::calcNodeCount(cv::Size(100, 80), cv::Point2f(50, 40), cv::Point2f(10, 10), count, base), 0);
  EXPECT_EQ(base, cv::Point(5, 4));
  EXPECT_EQ(count, cv::Size(11, 9));
  EXPECT_EQ(calibration::calcNodeCount(cv::Size(100, 80), cv::Point2f(50, 40), cv::Point2f(0, 10), count, base), 1);
}

TEST(PointSearchTest, TrimmedMean) {
  EXPECT_EQ(calibration::trimmedMean({}, 0), 0.0f);
  EXPECT_FLOAT_EQ(calibration::trimmedMean({1, 2, 3, 100}, 0), 26.5f);
  // Mean 26.5: the three values nearest it are 3, 2, 1.
  EXPECT_FLOAT_EQ(calibration::trimmedMean({1, 2, 3, 100}, 3), 2.0f);
}

class ChessboardPhotoTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ChessboardPhotoTest, NodesAgreeWithTheReferenceCornerFinder) {
  const cv::Mat photo = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/calibration/" + GetParam(), cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(photo.empty());
  std::vector<cv::Point2f> corners;
  ASSERT_TRUE(cv::findChessboardCorners(photo, cv::Size(9, 6), corners));
  cv::cornerSubPix(photo, corners, cv::Size(11, 11), cv::Size(-1, -1),
                   cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, 0.001));
  // The square in pixels, and the corner nearest the image centre as base point.
  double spacing = 0.0;
  int32_t n = 0;
  for (int32_t r = 0; r < 6; ++r)
    for (int32_t c = 0; c + 1 < 9; ++c, ++n) spacing += cv::norm(corners[r * 9 + c + 1] - corners[r * 9 + c]);
  spacing /= n;
  const cv::Point2f centre(photo.cols / 2.0f, photo.rows / 2.0f);
  cv::Point2f base = corners[0];
  for (const auto& p : corners)
    if (cv::norm(p - centre) < cv::norm(base - centre)) base = p;

  CPointSearch search;
  search.settings = shippedSettings(1);
  search.settings.squareSizeWH = {1.0f, 1.0f};
  search.settings.resolutionCenter = static_cast<float>(spacing * 1000.0);
  // The block is counted along the image axes: a board lying on its side
  // has its 9 nodes down the image.
  const cv::Point2f along = corners[8] - corners[0];
  if (std::fabs(along.y) > std::fabs(along.x)) search.settings.squareNumberWH = {6, 9};
  else search.settings.squareNumberWH = {9, 6};
  // Settings fitted to these photographs: the shipped search windows, a
  // wider tolerance and a lower match score for their perspective (the
  // axis-aligned template fits a sheared corner less well), the reference's
  // 11-pixel refinement half-window, and the refinement for every accepted
  // match of these soft images.
  search.settings.changeRegion = 0.9f;
  search.settings.filtrADeviation = 0.45f;
  search.settings.filtrBDeviation = 0.15f;
  search.settings.cvMask = static_cast<float>(11.5 / std::round(spacing));
  search.settings.probPrimarySearch = 0.5f;
  search.settings.probToAdmitCv = 0.4f;
  ASSERT_EQ(search.searchPoints(photo, base), 0);
  float worst = 0.0f;
  for (size_t i = 0; i < corners.size(); ++i) {
    const float d = nearest(search.grid, corners[i]);
    worst = std::max(worst, d);
    EXPECT_LT(d, 0.5f) << "corner " << i;
  }
  RecordProperty("worst_node_error_px", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(OpencvDoc, ChessboardPhotoTest,
                         ::testing::Values("left01.jpg", "left02.jpg", "left03.jpg", "left04.jpg", "left05.jpg",
                                           "left06.jpg", "left07.jpg", "left08.jpg", "left09.jpg", "right01.jpg",
                                           "right02.jpg", "right03.jpg", "right04.jpg", "right05.jpg", "right06.jpg",
                                           "right07.jpg", "right08.jpg", "right09.jpg"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

TEST(PointSearchTest, ResolutionOfATargetOfKnownSquareSize) {
  RenderedTarget t;
  ASSERT_TRUE(loadRenderedTarget("board40", t));
  cv::Mat green;
  cv::extractChannel(t.image, green, 1);
  CPointSearch search;
  search.settings = shippedSettings(1);
  float angle = 1.0f;
  ASSERT_EQ(search.measureResolution(green, 2.0f, angle), 0);
  // Squares of about 20 px: the side (measured in whole pixels on a
  // downscaled copy, so only roughly), the spacing of the walk's nodes and
  // the board's small turn.
  EXPECT_NEAR(search.squarePx.x, t.squarePx, 2.5f);
  EXPECT_NEAR(search.spacing.x, t.squarePx, 0.5f);
  EXPECT_NEAR(search.spacing.y, t.squarePx, 0.5f);
  EXPECT_LT(std::fabs(angle), 0.05f);
  EXPECT_GT(search.grid.count, 0);
  // Failures: no square size, an image without a board.
  CPointSearch none;
  none.settings = shippedSettings(1);
  EXPECT_EQ(none.measureResolution(green, 0.0f, angle), 1);
  const cv::Mat blank(480, 640, CV_8UC1, cv::Scalar(90));
  EXPECT_EQ(none.measureResolution(blank, 2.0f, angle), 1);
  EXPECT_EQ(none.measureResolution(cv::Mat(), 2.0f, angle), 2);
}
