// Contour energy, its optimisers and the rough detection built on them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "barcodes/pdf417reader/ContourEnergy.h"
#include "barcodes/pdf417reader/ReadingSettings.h"
#include "barcodes/pdf417reader/RegionOps.h"
#include "barcodes/pdf417reader/RoughDetection.h"
#include "barcodes/pdf417reader/SymbolDetectors.h"

using namespace pdf417reader;

namespace {

// Compared with ==, so a refused rectangle must yield exactly this value, not merely a large one.
constexpr float kRejected = std::numeric_limits<float>::max();

// A dark page with a bright textured block where a symbol would be.
cv::Mat texturePage() {
  // The bright block covers x 60 to 139 and y 40 to 69, centred near (100, 55), the point most
  // rectangles in these tests sit on.
  cv::Mat t(120, 200, CV_8U, cv::Scalar(5));
  t(cv::Rect(60, 40, 80, 30)).setTo(200);
  return t;
}

}  // namespace

TEST(Pdf417Random, MultiplyWithCarryMatchesOpenCvsGenerator) {
  cv::RNG reference(0xFFFFFFFFu);
  // Same all-ones start as the reference. The low 32 bits are the number drawn. The full state is
  // compared too, because the carry kept in the upper half decides the later draws.
  uint64_t state = 0xFFFFFFFFull;
  for (int i = 0; i < 5; ++i) {
    const unsigned expected = reference.next();
    state = mwcStep(state);
    EXPECT_EQ(uint32_t(state), expected);
    EXPECT_EQ(state, reference.state);
  }
  uint64_t s = 7;
  const double u = mwcUniform(s);
  EXPECT_GE(u, 0.0);
  EXPECT_LT(u, 1.0);
}

TEST(Pdf417ContourEnergy, RejectedRectanglesGetTheLargestFloat) {
  const cv::Mat t = texturePage();
  // The last argument is the smallest side accepted, so a width of 5 fails against 6. The 0.3 is
  // the share that may lie outside the image, which gives the 70 % coverage below.
  const ContourEnergyBase strict(t, 0.2f, 0.3f, 6);
  struct Case {
    const char* name;
    cv::RotatedRect rect;
    bool rejected;
  } cases[] = {
      {"narrower than minSide", cv::RotatedRect(cv::Point2f(100, 55), cv::Size2f(5, 20), 0.f), true},
      {"wholly outside", cv::RotatedRect(cv::Point2f(-100, -100), cv::Size2f(20, 20), 0.f), true},
      {"no area", cv::RotatedRect(cv::Point2f(100, 55), cv::Size2f(0, 20), 0.f), true},
      {"mostly outside the image (coverage below 70 %)", cv::RotatedRect(cv::Point2f(195, 55), cv::Size2f(40, 20), 0.f),
       true},
      {"inside", cv::RotatedRect(cv::Point2f(100, 55), cv::Size2f(60, 20), 0.f), false},
  };
  for (const auto& c : cases) EXPECT_EQ(strict.energy(c.rect) == kRejected, c.rejected) << c.name;
  // Without a coverage limit the rectangle half outside is measured.
  const ContourEnergyBase loose(t, 0.2f, 2.0f, 6);
  // This rectangle spans x 175 to 215 on a page 200 wide, so 25 of its 40 columns, 62.5 %, are
  // inside: too few for the strict limit.
  EXPECT_LT(loose.energy(cv::RotatedRect(cv::Point2f(195, 55), cv::Size2f(40, 20), 0.f)), kRejected);
}

TEST(Pdf417ContourEnergy, BrighterTextureAndLargerRectanglesScoreLower) {
  const cv::Mat t = texturePage();
  const ContourEnergyBase e(t, 0.2f, 2.0f, 2);
  // Spans x 80 to 120 and y 45 to 65, wholly on the block; the next one has the same size but lies
  // on the dark page, so only brightness differs.
  const float onBlock = e.energy(cv::RotatedRect(cv::Point2f(100, 55), cv::Size2f(40, 20), 0.f));
  const float offBlock = e.energy(cv::RotatedRect(cv::Point2f(30, 100), cv::Size2f(40, 20), 0.f));
  // At 70 x 26 it reaches x 65 to 135 and y 42 to 68, still inside the block, so the gain comes
  // from size and not from a change in texture.
  const float largerOnBlock = e.energy(cv::RotatedRect(cv::Point2f(100, 55), cv::Size2f(70, 26), 0.f));
  EXPECT_LT(onBlock, offBlock);
  EXPECT_LT(largerOnBlock, onBlock);
}

TEST(Pdf417ContourEnergy, RectangleFromParametersFollowsTheDirection) {
  const cv::Mat t = texturePage();
  const ContourEnergy e(t, 0.2f, 2.0f, 2, cv::Point2f(0.f, 1.f), 4);
  // The four parameters hold no angle; the rotation comes from the direction given to the
  // constructor, where (0, 1) means 90 degrees.
  const double p[4] = {100, 55, 60, 20};
  const cv::RotatedRect r = e.rectFromParams(p);
  EXPECT_TRUE(e.isAlongDirection(r));
  EXPECT_FLOAT_EQ(e.angle, 90.f);
}

TEST(Pdf417ContourEnergy, RefineAngleNeverWorsensTheEnergy) {
  cv::Mat t(120, 200, CV_8U, cv::Scalar(5));
  const cv::RotatedRect truth(cv::Point2f(100, 60), cv::Size2f(80, 30), 8.f);
  std::vector<cv::Point> corners;
  rotatedRectCorners(truth, corners);
  cv::fillConvexPoly(t, corners, cv::Scalar(220));
  const ContourEnergyBase e(t, 0.2f, 0.3f, 0);
  // Centre and size already equal the truth, so turning towards 8 degrees is the only thing left
  // to improve.
  cv::RotatedRect r(cv::Point2f(100, 60), cv::Size2f(80, 30), 0.f);
  double energy = e.energy(r);
  const double before = energy;
  refineAngle(t, energy, r);
  EXPECT_LE(energy, before);
  EXPECT_NEAR(r.angle, 8.f, 3.f);
  // Already at the best angle: unchanged.
  cv::RotatedRect best = r;
  // No angle can beat this energy, so neither the energy nor the rectangle may be written: both
  // change only on an improvement over the value passed in.
  double bestEnergy = -1e30;
  refineAngle(t, bestEnergy, best);
  EXPECT_EQ(bestEnergy, -1e30);
  EXPECT_EQ(best.angle, r.angle);
}

TEST(Pdf417ContourEnergy, GoldenSectionFindsAParabolasMinimum) {
  const std::function<double(double)> f = [](double x) { return (x - 3.0) * (x - 3.0) + 1.0; };
  GoldenSearch s;
  s.tolerance = 1e-6;
  bracketMinimum(s, -10.0, 10.0, f);
  // The middle point must be no higher than either end; golden section relies on that to keep a
  // minimum inside the bracket as it shrinks.
  EXPECT_LE(s.fb, s.fa);
  EXPECT_LE(s.fb, s.fc);
  goldenSection(s, f);
  // The two tolerances agree: being 1e-3 off in x raises this parabola by only 1e-6.
  EXPECT_NEAR(s.xmin, 3.0, 1e-3);
  EXPECT_NEAR(s.fmin, 1.0, 1e-6);
}

TEST(Pdf417ContourEnergy, SameSeedSameAnnealing) {
  const cv::Mat t = texturePage();
  const ContourEnergy e(t, 0.2f, 2.0f, 2, cv::Point2f(1.f, 0.f), 4);
  auto run = [&](uint64_t seed) {
    // Each run builds its own state, so the seed is the only thing that differs between runs.
    AnnealingState s(e, 4);
    s.seed = seed;
    s.halfRange = CV_PI / 4;
    s.iterations = 20;
    s.innerSteps = 3;
    s.temperature = 12.0;
    s.current = s.best = {80, 50, 40, 20};
    // The energies have to belong to the starting parameters: the best is replaced only by
    // something lower, which is why the result can't end above the start.
    s.currentEnergy = s.bestEnergy = e.energy(s.current.data());
    anneal(s);
    return std::make_pair(s.best, s.bestEnergy);
  };
  const auto a = run(12345), b = run(12345), c = run(999);
  EXPECT_EQ(a.first, b.first);
  EXPECT_EQ(a.second, b.second);
  EXPECT_LE(a.second, e.energy(std::vector<double>{80, 50, 40, 20}.data()));
  EXPECT_NE(a.first, c.first);
  // Quench with no passes changes nothing.
  AnnealingState q(e, 4);
  q.current = {1, 2, 3, 4};
  q.seed = 5;
  quench(q, 10.0, 0);
  // The seed is checked as well, since a single number drawn would shift all later draws.
  EXPECT_EQ(q.seed, 5u);
  EXPECT_EQ(q.current, (std::vector<double>{1, 2, 3, 4}));
}

TEST(Pdf417RoughDetection, WideningUsesTheTruncatedMargin) {
  RoughDetection d;
  rotatedRectCorners(cv::RotatedRect(cv::Point2f(300, 300), cv::Size2f(50, 200), 0.f), d.points);
  widenRoughDetection(d);
  const cv::RotatedRect r = cv::minAreaRect(d.points);
  // Both sides grow by the same 28 pixels, 50 to 78 and 200 to 228. The smaller and larger side
  // are compared because minAreaRect may report them in either order.
  EXPECT_NEAR(std::min(r.size.width, r.size.height), 78.f, 1.01f);
  EXPECT_NEAR(std::max(r.size.width, r.size.height), 228.f, 1.01f);
}

TEST(Pdf417RoughDetection, QuadIsExpressedAtScaleOne) {
  RoughDetection d;
  d.imageScale = 0.5;
  d.score = 7.5;
  d.points = {{10, 10}, {30, 10}, {30, 20}, {10, 20}};
  const DetectionQuad q = toDetectionQuad(d);
  const cv::RotatedRect r = cv::minAreaRect(std::vector<cv::Point2f>(q.corners.begin(), q.corners.end()));
  // The centre (20, 15) at scale 0.5 becomes (40, 30) once divided by the scale.
  EXPECT_NEAR(r.center.x, 40.f, 0.01);
  EXPECT_NEAR(r.center.y, 30.f, 0.01);
  EXPECT_FLOAT_EQ(q.score, 7.5f);
  EXPECT_EQ(q.serial, d.serial);
  // Serials are handed out on construction, so converting d to a quad must not build another
  // RoughDetection, or the step would exceed one.
  RoughDetection e;
  EXPECT_EQ(e.serial, d.serial + 1);
}

TEST(Pdf417RoughDetection, FitsAroundOneRegionAndBetweenTwo) {
  setReadingSettings(false, 0);
  const cv::Mat t = texturePage();
  const SMat texture(t, 0.5), component(cv::Mat(120, 200, CV_8U, cv::Scalar(128)), 0.5);
  // A start pattern at the block's left end, direction along the rows.
  SymbolRegion start(0.5);
  start.kind = kKindStart;
  start.direction = cv::Point2f(1.f, 0.f);
  setRegionFromCorners(start, {{60, 40}, {68, 40}, {68, 70}, {60, 70}}, 0.f);
  // The random state is shared by all searches; setting it makes the result independent of what
  // ran before.
  detectionRandomState() = 0xFFFFFFFFull;
  std::vector<DetectionQuad> around;
  roughSearchAroundRegion(component, texture, cv::Mat(), cv::Mat(), start, SymbolRegion(), around);
  ASSERT_FALSE(around.empty());
  for (size_t i = 1; i < around.size(); ++i) EXPECT_GE(around[i - 1].score, around[i].score);
  // At scale 1.0 the quads surround the start pattern (120..136 x 80..140).
  const cv::RotatedRect best = rectFromDetection(around.front());
  EXPECT_TRUE(best.boundingRect().contains(cv::Point(128, 110)));

  SymbolRegion stop(0.5);
  stop.kind = kKindStop;
  stop.direction = cv::Point2f(1.f, 0.f);
  setRegionFromCorners(stop, {{131, 40}, {140, 40}, {140, 70}, {131, 70}}, 0.f);
  // Set again, as the search around one region has already drawn from it.
  detectionRandomState() = 0xFFFFFFFFull;
  std::vector<RoughDetection> between;
  roughSearchBetweenRegions(texture, start, stop, between);
  ASSERT_FALSE(between.empty());
  // Expressed at scale 1.0 and holding both regions.
  const cv::Rect box = cv::boundingRect(between.front().points);
  // The regions' outer edges, 60 and 140, lie at 120 and 280 at scale 1.0; one pixel is left for
  // rounding.
  EXPECT_LE(box.x, 121);
  EXPECT_GE(box.br().x, 279);
  // Equal corner sets were merged.
  for (size_t i = 1; i < between.size(); ++i) EXPECT_FALSE(samePoints(between[i - 1].points, between[i].points));
  // Without two regions nothing is searched.
  std::vector<RoughDetection> none;
  roughSearchBetweenRegions(texture, start, SymbolRegion(), none);
  EXPECT_TRUE(none.empty());
}

TEST(Pdf417RoughDetection, FitIsGrownToHoldTheKnownRegion) {
  setReadingSettings(false, 0);
  const SMat texture(texturePage(), 1.0);
  const cv::RotatedRect candidate(cv::Point2f(100, 55), cv::Size2f(80, 30), 0.f);
  // Lies outside the candidate, which spans x 60 to 140 and y 40 to 70, so the fit can hold these
  // points only by growing.
  const std::vector<cv::Point> mustContain{{150, 90}, {154, 90}, {154, 96}, {150, 96}};
  detectionRandomState() = 0xFFFFFFFFull;
  std::vector<RoughDetection> out;
  collectRoughDetections({candidate}, {cv::Point2f(1.f, 0.f)}, texture, mustContain, out);
  ASSERT_FALSE(out.empty());
  EXPECT_LE(out.size(), 10u);
  for (const auto& d : out) {
    std::vector<cv::Point> poly;
    // The signed distance tested below is negative outside the polygon, so a point may stick out
    // by at most 1.5 pixels.
    rotatedRectCorners(cv::minAreaRect(d.points), poly);
    for (const auto& p : mustContain)
      EXPECT_GE(cv::pointPolygonTest(poly, cv::Point2f(float(p.x), float(p.y)), true), -1.5) << p;
  }
  for (size_t i = 1; i < out.size(); ++i) EXPECT_GE(out[i - 1].score, out[i].score);
  // Without attempts nothing is made.
  readingSettings().roughAttempts = 0;
  std::vector<RoughDetection> none;
  collectRoughDetections({candidate}, {cv::Point2f(1.f, 0.f)}, texture, mustContain, none);
  EXPECT_TRUE(none.empty());
  setReadingSettings(false, 0);
}
