// The transformation corrector: base-channel order and choice, the record
// in a stream, the node analysis steps and the corrections' edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <opencv2/calib3d.hpp>

#include "CalibrationTestSupport.h"
#include "calibration/geometry/QuadWarp.h"
#include "calibration/geometry/RTransCorrector.h"

using namespace calibration;

namespace {

NodeGrid lattice(int32_t cols, int32_t rows, float step, cv::Point2f origin) {
  NodeGrid g;
  g.allocate(cols, rows);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) g.at(c, r) = origin + cv::Point2f(c * step, r * step);
  return g;
}

void miss(NodeGrid& g, int32_t c, int32_t r) { g.at(c, r) = cv::Point2f(-1.0f, -1.0f); }

// A model fitted to a gently distorted lattice.
RTransModel fittedModel(int16_t channel, cv::Size size) {
  std::vector<cv::Point2f> base, other;
  for (int32_t r = 0; r < 8; ++r)
    for (int32_t c = 0; c < 10; ++c) {
      const cv::Point2f p(40.0f + c * 50.0f, 40.0f + r * 50.0f);
      const cv::Point2f d = p - cv::Point2f(size.width / 2.0f, size.height / 2.0f);
      const float k = 1.0f + 1e-7f * (d.x * d.x + d.y * d.y);
      base.push_back(p);
      other.push_back(cv::Point2f(size.width / 2.0f, size.height / 2.0f) + d * k);
    }
  RTransModel m;
  m.channel = channel;
  EXPECT_EQ(RTransCorrector::initCalibrateData(m, base, other, size, 1.0), 0);
  return m;
}

std::string written(RTransCorrector& c) {
  std::string out;
  OutputDataStream s(out);
  EXPECT_EQ(c.serializeCorrector(s), 0);
  return out;
}

}  // namespace

TEST(RTransCorrectorTest, BaseChannelTryOrderFollowsMargins) {
  struct Case {
    cv::Point2f greenOrigin, redOrigin, blueOrigin;
    std::vector<int32_t> order;
  };
  // Margin sum of a 3 x 3 lattice of step 10 at (x, y) in 100 x 100:
  // x + y + (100 - x - 20) + (100 - y - 20) = 160; a larger board lowers it.
  const Case cases[] = {
      {{10, 10}, {10, 10}, {10, 10}, {kGreen, kRed, kBlue}},
      {{30, 30}, {20, 20}, {10, 10}, {kGreen, kRed, kBlue}},
  };
  for (const Case& c : cases) {
    RTransCorrector r;
    r.imageWidth = r.imageHeight = 100;
    r.greenGrid = lattice(3, 3, 10, c.greenOrigin);
    r.redGrid = lattice(3, 3, 10, c.redOrigin);
    r.blueGrid = lattice(3, 3, 10, c.blueOrigin);
    EXPECT_EQ(r.chooseBaseChannelOrder(), c.order);
  }
  // Sums green 10, red 10, blue 5: blue first, then green before red.
  RTransCorrector r;
  r.imageWidth = r.imageHeight = 100;
  r.greenGrid = lattice(2, 2, 95.0f, {2.5f, 2.5f});
  r.redGrid = lattice(2, 2, 95.0f, {2.5f, 2.5f});
  r.blueGrid = lattice(2, 2, 97.5f, {1.25f, 1.25f});
  EXPECT_EQ(r.chooseBaseChannelOrder(), (std::vector<int32_t>{kBlue, kGreen, kRed}));
}

TEST(RTransCorrectorTest, RecordRoundTripsAndSaturates) {
  const cv::Size size(600, 460);
  RTransCorrector c;
  c.nodeMode = 3;
  c.greenModel = fittedModel(kGreen, size);
  c.redModel = fittedModel(kRed, size);
  c.blueModel = fittedModel(kBlue, size);
  c.modelA = fittedModel(kRed, size);
  c.modelB = fittedModel(kBlue, size);
  c.chromaticBase = kGreen;
  c.chromaticThenDistortion = 1;
  c.greenModel.calibrationWidth = 40000;
  const std::string bytes = written(c);
  // Three int16 fields, two more for version 2, five model records.
  const size_t model = 3 * 2 + 9 * 4 + 3 * 2 + 14 * 4 + 2 * (3 * 2 + 3 * 4) + 3 * 2;
  ASSERT_EQ(bytes.size(), 5 * 2 + 5 * model);

  RTransCorrector back;
  InputDataStream in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_EQ(back.serializeCorrector(in), 0);
  EXPECT_EQ(back.nodeMode, 3);
  EXPECT_EQ(back.chromaticThenDistortion, 1);
  EXPECT_EQ(back.greenModel.calibrationWidth, 32767);
  EXPECT_EQ(back.redModel.calibrationWidth, size.width);
  EXPECT_EQ(back.modelB.channel, kBlue);
  EXPECT_TRUE(back.modelA.cellCheck);
  for (int32_t i = 0; i < 9; ++i)
    EXPECT_FLOAT_EQ(static_cast<float>(back.redModel.cameraMatrix.at<double>(i / 3, i % 3)),
                    static_cast<float>(c.redModel.cameraMatrix.at<double>(i / 3, i % 3)));
  // Writing it again gives the same bytes.
  EXPECT_EQ(written(back), bytes);

  // Truncated records leave a new corrector's models empty.
  for (size_t cut : {size_t(3), size_t(20), bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    RTransCorrector t;
    InputDataStream s(reinterpret_cast<const uint8_t*>(bytes.data()), cut);
    EXPECT_NE(t.serializeCorrector(s), 0);
    EXPECT_FALSE(t.greenModel.fitted());
    EXPECT_EQ(t.nodeMode, 0);
  }
}

TEST(RTransCorrectorTest, RecordFieldsByVersionAndMode) {
  struct Case {
    int16_t version;
    int16_t nodeMode;
    size_t bytes;
  };
  for (const Case& k : {Case{1, 0, 6}, Case{2, 0, 10}, Case{3, 7, 10}}) {
    RTransCorrector c;
    c.dataVersion = k.version;
    c.nodeMode = k.nodeMode;
    EXPECT_EQ(written(c).size(), k.bytes);
  }
  // Only fitted models can be written.
  RTransCorrector c;
  c.nodeMode = 1;
  std::string out;
  OutputDataStream s(out);
  EXPECT_EQ(c.serializeCorrector(s), 1);
}

TEST(RTransCorrectorTest, MatrixShapeMustMatch) {
  std::string out;
  OutputDataStream w(out);
  cv::Mat row = cv::Mat::zeros(1, 14, CV_64F);
  ASSERT_EQ(serializeMatrix(w, row, 1, 14, 1), 0);
  InputDataStream r(reinterpret_cast<const uint8_t*>(out.data()), out.size());
  cv::Mat m;
  EXPECT_EQ(serializeMatrix(r, m, 3, 3, 1), 1);
}

TEST(RTransCorrectorTest, ModelsAndMapsByMode) {
  RTransCorrector c;
  c.nodeMode = 3;
  EXPECT_TRUE(c.hasModelsFor(kResolution));
  EXPECT_FALSE(c.hasModelsFor(kDistortion));
  EXPECT_FALSE(c.hasModelsFor(kChromatic));
  EXPECT_TRUE(c.hasMapsFor(kResolution));
  c.nodeMode = 1;
  EXPECT_FALSE(c.hasModelsFor(kResolution));

  // A three-channel image in Resolution mode is left as it is.
  cv::Mat image(40, 50, CV_8UC3, cv::Scalar(1, 2, 3));
  const cv::Mat before = image.clone();
  c.nodeMode = 3;
  EXPECT_EQ(c.correctImage(kResolution, image), 0);
  EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0.0);
  cv::Mat empty;
  EXPECT_EQ(c.correctImage(kDistortion, empty), 2);
  cv::Mat four(10, 10, CV_8UC4);
  EXPECT_EQ(c.correctImage(kDistortion, four), 2);
  EXPECT_EQ(c.correctRawImage(kResolution, nullptr), 2);
}

TEST(RTransCorrectorTest, OneChannelImageUsesTheGreenModel) {
  const cv::Size size(600, 460);
  RTransCorrector c;
  c.nodeMode = 3;
  c.greenModel = fittedModel(kGreen, size);
  int32_t errors = 0;
  ASSERT_EQ(prepareMaps(c.greenModel, size.width, size.height, &errors), 0);
  cv::Mat image(size, CV_8UC1);
  cv::randu(image, 0, 255);
  cv::Mat expected;
  ASSERT_EQ(warpQuadsThreaded(image, c.greenModel, expected), 0);
  EXPECT_EQ(c.correctImage(kChromatic, image), 0);
  EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0.0);
}

// A single-grid calibration has only the distortion model of its base
// channel, which serves every mode: preparing any mode prepares its maps, so
// a grey image is corrected whatever the mode asked.
TEST(RTransCorrectorTest, SingleGridPreparesItsModelForEveryMode) {
  const cv::Size size(600, 460);
  cv::Mat image(size, CV_8UC1);
  cv::randu(image, 0, 255);
  RTransModel model = fittedModel(kGreen, size);
  int32_t errors = 0;
  RTransModel prepared = model;
  ASSERT_EQ(prepareMaps(prepared, size.width, size.height, &errors), 0);
  cv::Mat expected;
  ASSERT_EQ(warpQuadsThreaded(image, prepared, expected), 0);
  for (int32_t mode : {kDistortion, kChromatic, kDistortionAndChromatic}) {
    RTransCorrector c;
    c.nodeMode = 1;
    c.greenModel = model;
    ASSERT_TRUE(c.hasModelsFor(mode));
    EXPECT_EQ(c.setCorrectionMode(mode, size.width, size.height), 0) << mode;
    EXPECT_TRUE(c.hasMapsFor(mode)) << mode;
    cv::Mat corrected = image.clone();
    EXPECT_EQ(c.correctImage(mode, corrected), 0) << mode;
    EXPECT_EQ(cv::norm(corrected, expected, cv::NORM_INF), 0.0) << mode;
    // A colour image: every plane through that model, as in Distortion.
    cv::Mat colour, expectedColour;
    cv::merge(std::vector<cv::Mat>{image, image, image}, colour);
    cv::merge(std::vector<cv::Mat>{expected, expected, expected}, expectedColour);
    EXPECT_EQ(c.correctImage(mode, colour), 0) << mode;
    EXPECT_EQ(cv::norm(colour, expectedColour, cv::NORM_INF), 0.0) << mode;
    // A raw frame: its four planes likewise.
    OwnedRaw p0(image), p1(image), p2(image), p3(image);
    RawPlanes frame;
    frame.planes[0] = p0.raw;
    frame.planes[1] = p1.raw;
    frame.planes[2] = p2.raw;
    frame.planes[3] = p3.raw;
    EXPECT_EQ(c.correctRawImage(mode, &frame), 0) << mode;
    for (OwnedRaw* p : {&p0, &p1, &p2, &p3}) EXPECT_EQ(cv::norm(p->view(), expected, cv::NORM_INF), 0.0) << mode;
  }
}

TEST(NodeAnalysisTest, NodeLimitByResolution) {
  const std::pair<int32_t, int32_t> cases[] = {{15000, 30}, {19999, 39}, {20000, 40}, {300, 40}, {500, 1}, {0, 40}};
  for (const auto& [resolution, limit] : cases) EXPECT_EQ(nodeLimitFor(resolution), limit) << resolution;
}

TEST(NodeAnalysisTest, CuttingSides) {
  struct Case {
    const char* name;
    std::vector<cv::Point> missing;
    int32_t a, b;
    cv::Size after;
  };
  const Case cases[] = {
      {"first row half missing, wide limits", {{0, 0}, {1, 0}, {2, 0}}, 3, 3, {6, 5}},
      {"one gap is cut", {{2, 0}}, 2, 2, {6, 4}},
      {"two gaps stop", {{1, 0}, {3, 0}}, 2, 2, {6, 5}},
      {"tie: first row before last row", {{2, 0}, {2, 4}}, 2, 2, {6, 3}},
      {"tie: last row before first column", {{2, 4}, {0, 2}}, 2, 2, {5, 4}},
      {"nothing missing", {}, 2, 2, {6, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeGrid g = lattice(6, 5, 10, {5, 5});
    for (const cv::Point& p : c.missing) miss(g, p.x, p.y);
    EXPECT_EQ(cuttingSidesNodes(c.a, c.b, g), 0);
    EXPECT_EQ(cv::Size(g.cols, g.rows), c.after);
  }
  NodeGrid empty;
  EXPECT_EQ(cuttingSidesNodes(2, 2, empty), 1);
}

TEST(NodeAnalysisTest, CuttingEmptySides) {
  NodeGrid g = lattice(5, 4, 10, {5, 5});
  for (int32_t c = 0; c < 5; ++c) miss(g, c, 0);
  for (int32_t r = 0; r < 4; ++r) miss(g, 4, r);
  EXPECT_EQ(cuttingEmptyExternalSidesNodes(g), 0);
  EXPECT_EQ(cv::Size(g.cols, g.rows), cv::Size(4, 3));
  EXPECT_EQ(g.at(0, 0), cv::Point2f(5, 15));
  NodeGrid none = lattice(3, 3, 10, {5, 5});
  for (auto& p : none.points) p = {-1, -1};
  EXPECT_EQ(cuttingEmptyExternalSidesNodes(none), 2);
  NodeGrid empty;
  EXPECT_EQ(cuttingEmptyExternalSidesNodes(empty), 1);
}

TEST(NodeAnalysisTest, DensifyAndExtend) {
  NodeGrid g = lattice(3, 2, 10, {20, 20});
  g.weightAt(0, 0) = 4.0f;
  addInterpolationNodes(g);
  ASSERT_EQ(cv::Size(g.cols, g.rows), cv::Size(5, 3));
  EXPECT_EQ(g.at(1, 0), cv::Point2f(25, 20));
  EXPECT_EQ(g.at(3, 1), cv::Point2f(35, 25));
  EXPECT_EQ(g.at(4, 2), cv::Point2f(40, 30));
  EXPECT_FLOAT_EQ(g.weightAt(1, 0), 2.0f);

  struct Case {
    void (*extend)(NodeGrid&);
    cv::Size size;
    cv::Point node;
    cv::Point2f value;
  };
  const Case cases[] = {
      {extendTop, {3, 4}, {1, 0}, {30, 0}},      // 2 * 10 - 20 = 0, clamped
      {extendBottom, {3, 4}, {2, 3}, {40, 40}},
      {extendLeft, {4, 3}, {0, 1}, {10, 20}},
      {extendRight, {4, 3}, {3, 2}, {50, 30}},
  };
  for (const Case& c : cases) {
    NodeGrid h = lattice(3, 3, 10, {20, 10});
    h.at(1, 0).y = 10;
    c.extend(h);
    EXPECT_EQ(cv::Size(h.cols, h.rows), c.size);
    EXPECT_EQ(h.at(c.node.x, c.node.y), c.value);
  }
  NodeGrid top = lattice(2, 2, 10, {5, 4});
  extendTop(top);
  EXPECT_EQ(top.at(0, 0), cv::Point2f(5, 0));
}

TEST(NodeAnalysisTest, CentreAndPitch) {
  NodeGrid none = lattice(5, 3, 10, {0, 0});
  for (auto& p : none.points) p = {-1, -1};
  EXPECT_EQ(findCentreNode(none, 100, 100), cv::Point(2, 1));
  NodeGrid g = lattice(5, 5, 20, {10, 10});
  EXPECT_EQ(findCentreNode(g, 100, 100), cv::Point(2, 2));
  float pitch = 0.0f;
  const cv::Point anchor = estimateNodePitch(g, cv::Rect2f(0, 0, 100, 100), 100, 100, pitch);
  EXPECT_EQ(anchor, cv::Point(2, 2));
  EXPECT_FLOAT_EQ(pitch, 25.0f);
}

TEST(NodeAnalysisTest, ColourGridsAlignNodeForNode) {
  // Red and blue see the same board shifted by one node.
  RTransCorrector c;
  c.imageWidth = 400;
  c.imageHeight = 300;
  c.greenGrid = lattice(14, 10, 20, {60, 50});
  c.redGrid = lattice(14, 10, 20, {40, 50});
  c.blueGrid = lattice(14, 10, 20, {60, 30});
  EXPECT_EQ(c.sinchronizeColorNodes(), 0);
  ASSERT_EQ(c.greenGrid.cols, c.redGrid.cols);
  ASSERT_EQ(c.greenGrid.rows, c.blueGrid.rows);
  for (int32_t i = 0; i < c.greenGrid.count; ++i) {
    EXPECT_EQ(c.greenGrid.points[i], c.redGrid.points[i]);
    EXPECT_EQ(c.greenGrid.points[i], c.blueGrid.points[i]);
  }
  // Grids that already match keep their size.
  RTransCorrector same;
  same.greenGrid = same.redGrid = same.blueGrid = lattice(14, 10, 20, {60, 50});
  EXPECT_EQ(same.sinchronizeColorNodes(), 0);
  EXPECT_EQ(same.greenGrid.cols, 14);
  // A common block taller than wide fails.
  RTransCorrector tall;
  tall.greenGrid = tall.redGrid = tall.blueGrid = lattice(10, 12, 20, {60, 50});
  tall.redGrid = lattice(10, 12, 20, {80, 50});
  EXPECT_EQ(tall.sinchronizeColorNodes(), code::kSearchFailed);
  // Two central green nodes in one place leave no pitch: blue keeps the
  // green index instead of searching around an offset divided by zero
  // (which overflowed the window's bounds).
  RTransCorrector flat;
  flat.greenGrid = lattice(14, 10, 10, {60, 50});
  flat.greenGrid.at(8, 6) = flat.greenGrid.at(7, 5);
  flat.redGrid = flat.greenGrid;
  flat.blueGrid = lattice(14, 10, 10, {60, 30});
  cv::Point g, r, b;
  ASSERT_EQ(flat.findChannelOffsets(g, r, b), 0);
  EXPECT_EQ(b, g);
  // Inactive points are cleared in all three.
  RTransCorrector ip;
  ip.greenGrid = ip.redGrid = ip.blueGrid = lattice(3, 3, 10, {5, 5});
  miss(ip.redGrid, 1, 1);
  ip.sinchronizeInactivePoints();
  EXPECT_EQ(ip.greenGrid.at(1, 1).x, -1.0f);
  EXPECT_EQ(ip.blueGrid.at(1, 1).x, -1.0f);
  EXPECT_EQ(ip.greenGrid.at(0, 1).x, 5.0f);
}

TEST(NodeAnalysisTest, PipelinesNeedNodes) {
  RTransCorrector c;
  EXPECT_EQ(c.analyseNodesAll(100, 100), 4);
  EXPECT_EQ(c.analyseNodes_Gray(100, 100), 4);
}

TEST(NodeAnalysisTest, GreyPipelineFitsALattice) {
  const cv::Size size(640, 480);
  RTransCorrector c;
  c.resolution = 200000;  // no corner refinement on an imageless grid
  std::vector<cv::Point2f> ideal;
  NodeGrid g;
  g.allocate(15, 11);
  for (int32_t r = 0; r < 11; ++r)
    for (int32_t cc = 0; cc < 15; ++cc) {
      const cv::Point2f p(40.0f + cc * 40.0f, 40.0f + r * 40.0f);
      const cv::Point2f d = p - cv::Point2f(320, 240);
      g.at(cc, r) = cv::Point2f(320, 240) + d * (1.0f + 2e-7f * d.dot(d));
    }
  c.greenGrid = g;
  c.imageWidth = size.width;
  c.imageHeight = size.height;
  ASSERT_EQ(c.analyseNodes_Gray(size.width, size.height), 0);
  EXPECT_EQ(c.nodeMode, 1);
  EXPECT_TRUE(c.hasModelsFor(kDistortion));
  EXPECT_GT(c.idealPitch, 0.0f);
  EXPECT_GE(c.greenGrid.cols, 15);
}

// The models are fitted to the measured nodes: an outer ring of weight 0
// (nodes extrapolated towards the border) carrying errors of half a pixel
// does not pull them.
TEST(NodeAnalysisTest, ModelsFollowMeasuredNodesNotExtrapolatedOnes) {
  const cv::Size size(640, 480);
  const cv::Point2f centre(320.0f, 240.0f);
  const float scales[3] = {0.998f, 1.0f, 1.002f};  // blue, green, red
  const int32_t cols = 14, rows = 11;
  NodeGrid grids[3];
  for (int32_t ch = 0; ch < 3; ++ch) {
    NodeGrid& g = grids[ch];
    g.allocate(cols, rows);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) {
        const cv::Point2f p(60.0f + c * 40.0f, 40.0f + r * 40.0f);
        const cv::Point2f d = p - centre;
        g.at(c, r) = centre + d * scales[ch] * (1.0f + 2e-7f * d.dot(d));
        const bool ring = c == 0 || r == 0 || c == cols - 1 || r == rows - 1;
        g.weightAt(c, r) = ring ? 0.0f : 0.9f;
        if (ring) g.at(c, r) += cv::Point2f(((c + r + ch) % 2 ? 0.5f : -0.5f), ((c + ch) % 3 - 1) * 0.5f);
      }
  }
  RTransCorrector k;
  k.nodeMode = 3;
  k.imageWidth = size.width;
  k.imageHeight = size.height;
  k.blueGrid = grids[0];
  k.greenGrid = grids[1];
  k.redGrid = grids[2];
  ASSERT_EQ(k.calibrateModelsByNodes(size.width, size.height), 0);
  ASSERT_TRUE(k.modelA.fitted() && k.modelB.fitted() && k.greenModel.fitted());
  const NodeGrid& base = grids[k.chromaticBase];
  double worstA = 0.0, worstB = 0.0, worstIdeal = 0.0;
  for (int32_t r = 1; r + 1 < rows; ++r)
    for (int32_t c = 1; c + 1 < cols; ++c) {
      const cv::Point2f p = base.at(c, r);
      worstA = std::max(worstA, static_cast<double>(cv::norm(mapPoint(k.modelA, p) - grids[k.modelA.channel].at(c, r))));
      worstB = std::max(worstB, static_cast<double>(cv::norm(mapPoint(k.modelB, p) - grids[k.modelB.channel].at(c, r))));
      worstIdeal = std::max(worstIdeal, static_cast<double>(cv::norm(mapPoint(k.greenModel, k.idealGrid.at(c, r)) - p)));
    }
  EXPECT_LT(worstA, 0.02);
  EXPECT_LT(worstB, 0.02);
  EXPECT_LT(worstIdeal, 0.05);
}

// Channel codes come with the loaded record: a chromatic pair that names no
// plane of the image (or the same plane twice, or the base's) leaves the
// image as it is and is refused, as the raw-frame correction refuses it.
TEST(RTransCorrectorTest, ChromaticImageWithChannelsOutsideThePlanesIsRefused) {
  struct Case {
    const char* what;
    int16_t a, b, base;
  };
  const Case cases[] = {
      {"A names no plane", 7, kBlue, kGreen},
      {"B names no plane", kRed, -3, kGreen},
      {"base names no plane", kRed, kBlue, 9},
      {"A and B the same plane", kRed, kRed, kGreen},
      {"A is the base", kGreen, kBlue, kGreen},
  };
  const cv::Size size(600, 460);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RTransCorrector c;
    c.nodeMode = 3;
    c.greenModel = fittedModel(kGreen, size);
    c.redModel = fittedModel(kRed, size);
    c.blueModel = fittedModel(kBlue, size);
    c.modelA = fittedModel(k.a, size);
    c.modelB = fittedModel(k.b, size);
    c.chromaticBase = k.base;
    const std::string bytes = written(c);
    RTransCorrector loaded;
    InputDataStream in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(loaded.serializeCorrector(in), 0);
    ASSERT_TRUE(loaded.hasModelsFor(kChromatic));
    ASSERT_EQ(loaded.setCorrectionMode(kChromatic, size.width, size.height), 0);
    cv::Mat image(size, CV_8UC3, cv::Scalar(10, 20, 30));
    const cv::Mat before = image.clone();
    EXPECT_EQ(loaded.correctImage(kChromatic, image), 2);
    EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0.0);
  }
}

// In Distortion mode a colour calibration prepares only the distortion model
// of its base channel: a grey image is corrected with that model, as every
// plane of a colour image is, whichever channel is the base.
TEST(RTransCorrectorTest, GreyImageInDistortionModeTakesTheBaseChannelModel) {
  const cv::Size size(600, 460);
  for (int16_t base : {kBlue, kGreen, kRed}) {
    SCOPED_TRACE(base);
    RTransCorrector c;
    c.nodeMode = 3;
    c.greenModel = fittedModel(base, size);
    ASSERT_EQ(copyParameters(c.redModel, c.greenModel), 0);
    ASSERT_EQ(copyParameters(c.blueModel, c.greenModel), 0);
    c.chromaticBase = c.distortionBase = base;
    ASSERT_EQ(c.setCorrectionMode(kDistortion, size.width, size.height), 0);
    ASSERT_TRUE(c.hasMapsFor(kDistortion));
    cv::Mat grey(size, CV_8UC1);
    cv::randu(grey, 0, 255);
    cv::Mat colour;
    cv::merge(std::vector<cv::Mat>{grey, grey, grey}, colour);
    ASSERT_EQ(c.correctImage(kDistortion, colour), 0);
    std::vector<cv::Mat> planes;
    cv::split(colour, planes);
    EXPECT_EQ(c.correctImage(kDistortion, grey), 0);
    EXPECT_EQ(cv::norm(grey, planes[1], cv::NORM_INF), 0.0);
  }
}

// A calibration whose raw frames take the chromatic models before the
// distortion keeps the chromatic maps when the combined mode is prepared: the
// mode then counts as prepared, and a frame's planes off the base channel go
// through their chromatic model and then the base channel's distortion.
TEST(RTransCorrectorTest, ChromaticThenDistortionKeepsTheChromaticMapsForRawFrames) {
  const cv::Size size(600, 460);
  RTransCorrector c;
  c.nodeMode = 3;
  c.greenModel = fittedModel(kGreen, size);
  ASSERT_EQ(copyParameters(c.redModel, c.greenModel), 0);
  ASSERT_EQ(copyParameters(c.blueModel, c.greenModel), 0);
  c.modelA = fittedModel(kRed, size);
  c.modelB = fittedModel(kBlue, size);
  c.chromaticBase = c.distortionBase = kGreen;
  c.chromaticThenDistortion = 1;
  ASSERT_EQ(c.setCorrectionMode(kDistortionAndChromatic, size.width, size.height), 0);
  EXPECT_TRUE(c.hasMapsFor(kDistortionAndChromatic));
  std::vector<cv::Mat> images(4);
  std::vector<std::unique_ptr<OwnedRaw>> owned;
  RawPlanes frame;
  for (int32_t i = 0; i < 4; ++i) {
    images[i].create(size, CV_8UC1);
    cv::randu(images[i], 0, 255);
    owned.push_back(std::make_unique<OwnedRaw>(images[i]));
    frame.planes[i] = owned[i]->raw;
  }
  ASSERT_EQ(c.correctRawImage(kDistortionAndChromatic, &frame), 0);
  const RTransModel* chromatic[4] = {&c.modelA, nullptr, nullptr, &c.modelB};
  for (int32_t i = 0; i < 4; ++i) {
    cv::Mat middle = images[i], expected;
    if (chromatic[i]) ASSERT_EQ(warpQuadsThreaded(images[i], *chromatic[i], middle), 0);
    ASSERT_EQ(warpQuadsThreaded(middle, c.greenModel, expected), 0);
    EXPECT_EQ(cv::norm(owned[i]->view(), expected, cv::NORM_INF), 0.0) << i;
  }
}
