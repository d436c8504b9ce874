// Hough lines of blob centres and line helpers.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "mrz/BlobLines.h"

using namespace mrz_detector;

namespace {

// The two points are opposite corners of the square around the circle, so a blob made here does
// not have the four corners that toAxisAlignedBox produces. Tests that tell blobs apart by id pass
// one; the others leave it at -1.
Blob blobAt(float x, float y, float r, int id = -1) {
  Blob b;
  b.x = x;
  b.y = y;
  b.radius = r;
  b.id = id;
  b.points = {{x - r, y - r}, {x + r, y + r}};
  return b;
}

// The accumulator as one plane of every angle and distance, filled blob by
// blob and read angle by angle: what findBlobLines must give line for line
// and bit for bit.
void planeBlobLines(const HoughAngleTable& table, const std::vector<Blob>& blobs, int width, int height,
                    float rhoStep, int minVotes, int maxLines, std::vector<BlobLine>& out) {
  // Clearing comes before the early return, so a caller that reuses its vector gets no old lines
  // when the step, the table or the blobs give nothing to vote on. Writing the test as !(rhoStep >
  // 0) also turns away NaN.
  out.clear();
  const float diag = std::sqrt(static_cast<float>(width) * width + static_cast<float>(height) * height);
  if (!(rhoStep > 0) || table.theta.empty() || blobs.empty()) return;
  // Signed distances run from -diag to +diag, and the extra bin takes a distance of +diag once it
  // is rounded. For 400 x 200 and step 5, diag is about 447.2, 2 * diag / 5 is 178.9, and there
  // are 180 bins.
  const int rhoBins = static_cast<int>(std::ceil(2 * diag / rhoStep)) + 1;
  const int angleBins = static_cast<int>(table.theta.size());
  const size_t cells = static_cast<size_t>(rhoBins) * angleBins;
  std::vector<int> votes(cells, 0);
  std::vector<double> sum(cells, 0.0), sq(cells, 0.0);
  for (const auto& b : blobs)
    for (int j = 0; j < angleBins; ++j) {
      const float r = b.x * table.cosT[j] + b.y * table.sinT[j];
      // Adding diag makes the index non-negative for points on the picture. With diag 447.2 and
      // step 5, a distance of 100 gives 109.4 and so bin 109, which is read back below as 109 * 5
      // + 2.5 - 447.2, about 100.3. Blobs off the picture can miss the range, and without the
      // check they would write into another angle's cells.
      const int bin = static_cast<int>(std::round((r + diag) / rhoStep));
      if (bin < 0 || bin >= rhoBins) continue;
      const size_t c = static_cast<size_t>(j) * rhoBins + bin;
      ++votes[c];
      sum[c] += b.radius;
      sq[c] += static_cast<double>(b.radius) * b.radius;
    }
  for (int i = 0; i < angleBins; ++i)
    for (int j = 0; j < rhoBins; ++j) {
      const size_t c = static_cast<size_t>(i) * rhoBins + j;
      const int v = votes[c];
      // The test for zero matters when minVotes is zero or less: an empty cell would otherwise be
      // divided by its count.
      if (v < minVotes || v == 0) continue;
      float rho = j * rhoStep + rhoStep / 2 - diag;
      float theta = i * table.step + table.step / 2;
      // A negative distance is turned into the same line with a positive one by adding half a turn
      // to the angle. Theta is not reduced afterwards, so it can exceed a full turn.
      if (rho < 0) {
        rho = -rho;
        theta += static_cast<float>(CV_PI);
      }
      const double m = sum[c] / v;
      // Mean of squares less square of mean. Radii 4, 5 and 6 give 77 / 3 - 25 = 0.667, hence a
      // variation of 0.816 / 5 = 0.163. Rounding can push the result just below zero, where the
      // square root would be NaN, so such a cell is dropped, as is one with mean radius 0.
      const double var = sq[c] / v - m * m;
      if (var < 0 || m == 0) continue;
      BlobLine line;
      line.rho = rho;
      line.theta = theta;
      line.variation = static_cast<float>(std::sqrt(var) / m);
      out.push_back(std::move(line));
    }
  // No spacing is set here, so lines with equal variation are left in whatever order std::sort
  // gives them. It is not stable, so that order depends on the sequence in which lines were
  // pushed: by angle, then by distance.
  std::sort(out.begin(), out.end(), [](const BlobLine& a, const BlobLine& b) {
    if (a.variation != b.variation) return a.variation < b.variation;
    return a.spacing < b.spacing;
  });
  // The cut follows the sort, so the lines with the largest variation go first. A negative
  // maxLines keeps them all.
  if (maxLines >= 0 && static_cast<int>(out.size()) > maxLines) out.resize(maxLines);
}

// Unlike ==, this tells 0 from -0 and accepts a NaN with the same bits.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(BlobLines, HoughFindsARowOfBlobs) {
  std::vector<Blob> blobs;
  for (int i = 0; i < 30; ++i) blobs.push_back(blobAt(20.0f + 12 * i, 100.0f, 5.0f + (i % 3) * 0.5f));
  const HoughAngleTable table(0.0174533f);
  EXPECT_EQ(table.theta.size(), 360u);
  std::vector<BlobLine> lines;
  findBlobLines(table, blobs, 400, 200, 5.0f, 20, 10, lines);
  ASSERT_FALSE(lines.empty());
  const BlobLine& best = lines.front();
  // A horizontal row can be reported with its normal at a quarter turn or half a turn further on,
  // hence the absolute value.
  EXPECT_NEAR(std::fabs(std::sin(best.theta)), 1.0, 0.01);
  EXPECT_NEAR(best.rho, 100.0, 5.0);
  EXPECT_GE(best.rho, 0.0f);
  // Radius 0 everywhere: no line.
  for (auto& b : blobs) b.radius = 0;
  // The vector still holds the lines of the first call, so this also checks that it is emptied.
  findBlobLines(table, blobs, 400, 200, 5.0f, 20, 10, lines);
  EXPECT_TRUE(lines.empty());
}

// Rows of character-like blobs among scattered ones, a few of them off the
// picture (their distances fall outside the accumulator at some angles),
// radii from a handful of values so that many lines tie on their variation:
// the lines found must be those of the whole-plane accumulator, in the same
// order, to the bit. A row of bins that kept the counts of the angle before
// would add votes to the next angle's lines.
TEST(BlobLines, HoughLinesAsFromTheWholePlane) {
  struct Case {
    int width, height, rows, perRow, scattered;
    float rhoStep;
    int minVotes, maxLines;
    unsigned seed;
  };
  const Case cases[] = {
      {400, 200, 2, 30, 40, 5.0f, 20, 10, 1},       // a small zone
      {1654, 1165, 3, 44, 300, 4.0f, 20, 80, 2},    // a cropped page at 400 dpi
      {3508, 2480, 2, 44, 600, 6.5f, 15, 80, 3},    // an A4 page, landscape
      {993, 599, 3, 30, 120, 3.0f, 8, -1, 4},       // every line kept
      {300, 100, 1, 25, 0, 4.0f, 1, 1000, 5},       // one row, one vote enough
  };
  const HoughAngleTable table(0.0174533f);
  // These radii and their squares add up exactly in double, so the order in which blobs are summed
  // cannot change a bit of the result.
  const float radii[] = {4.0f, 4.5f, 5.0f, 6.0f};
  for (const Case& c : cases) {
    std::mt19937 random(c.seed);
    std::uniform_real_distribution<float> x(-20.0f, c.width + 20.0f), y(-20.0f, c.height + 20.0f);
    std::uniform_int_distribution<int> radius(0, 3);
    std::uniform_real_distribution<float> jitter(-1.5f, 1.5f);
    std::vector<Blob> blobs;
    for (int r = 0; r < c.rows; ++r) {
      // In the first case the top row starts at (20, 110) with pitch 12 and slope 0.01, so y has
      // grown by about 3.5 at its last blob, before jitter.
      const float y0 = c.height * (0.55f + 0.12f * r), x0 = 0.05f * c.width;
      const float pitch = 0.9f * c.width / c.perRow, slope = 0.01f * (r + 1);
      for (int i = 0; i < c.perRow; ++i)
        blobs.push_back(blobAt(x0 + pitch * i, y0 + slope * pitch * i + jitter(random), radii[radius(random)]));
    }
    for (int i = 0; i < c.scattered; ++i) blobs.push_back(blobAt(x(random), y(random), radii[radius(random)]));
    std::shuffle(blobs.begin(), blobs.end(), random);
    std::vector<BlobLine> expected, found;
    planeBlobLines(table, blobs, c.width, c.height, c.rhoStep, c.minVotes, c.maxLines, expected);
    findBlobLines(table, blobs, c.width, c.height, c.rhoStep, c.minVotes, c.maxLines, found);
    // Two empty lists would agree and prove nothing. The size check after it has to stop the test
    // too, since the loop indexes both lists.
    ASSERT_FALSE(expected.empty()) << c.width << " x " << c.height;
    ASSERT_EQ(found.size(), expected.size()) << c.width << " x " << c.height;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_TRUE(sameBits(found[i].rho, expected[i].rho)) << c.width << " x " << c.height << ", line " << i;
      EXPECT_TRUE(sameBits(found[i].theta, expected[i].theta)) << c.width << " x " << c.height << ", line " << i;
      EXPECT_TRUE(sameBits(found[i].variation, expected[i].variation)) << c.width << " x " << c.height << ", line " << i;
    }
  }
}

TEST(BlobLines, AngleRangeVotesByCount) {
  std::vector<Blob> blobs;
  for (int i = 0; i < 25; ++i) blobs.push_back(blobAt(10.0f + 10 * i, 50.0f, 4.0f));
  const HoughAngleTable table(0.0174533f);
  std::vector<BlobLine> lines;
  // The range 1.4 to 1.75 encloses pi / 2, the normal of this horizontal row. Here variation is
  // expected to reach the count of 25 blobs, so it is not the relative spread of radii that
  // findBlobLines puts there.
  findBlobLinesInAngleRange(table, blobs, 300, 100, 4.0f, 20, 3, 1.4f, 1.75f, lines);
  ASSERT_FALSE(lines.empty());
  EXPECT_GE(lines[0].variation, 25.0f);
  EXPECT_LE(lines.size(), 3u);
}

TEST(BlobLines, NormalFormFits) {
  float rho = 0, theta = 0;
  fitLineNormalForm({7, 7, 7}, {1, 5, 9}, rho, theta);
  EXPECT_NEAR(rho, 7.0f, 1e-5);
  EXPECT_NEAR(std::fabs(std::cos(theta)), 1.0, 1e-5);
  fitLineNormalForm({0, 10, 20}, {5, 5, 5}, rho, theta);
  EXPECT_NEAR(rho, 5.0f, 1e-5);
  EXPECT_NEAR(std::sin(theta), 1.0, 1e-5);
  float r0 = 3, t0 = 2;
  // With no points there is nothing to fit, and the distance passed in must survive.
  fitLineNormalForm({}, {}, r0, t0);
  EXPECT_EQ(r0, 3);
}

TEST(BlobLines, RefitKeepsBlobsWithinOneAndAHalfRadii) {
  BlobLine l;
  for (int i = 0; i < 10; ++i) l.blobs.push_back(std::make_shared<Blob>(blobAt(10.0f * i, 50.0f, 2.0f)));
  // This blob is 3 off the row, exactly 1.5 times its radius of 2, and stays; the next is 20 off
  // and is the one to go.
  l.blobs.push_back(std::make_shared<Blob>(blobAt(45, 53.0f, 2.0f)));
  l.blobs.push_back(std::make_shared<Blob>(blobAt(55, 70.0f, 2.0f)));
  refitLine(l);
  EXPECT_EQ(l.blobs.size(), 11u);
}

TEST(BlobLines, SpacingAndSameBlobs) {
  BlobLine l;
  l.blobs.push_back(std::make_shared<Blob>(blobAt(0, 0, 1, 4)));
  // A single blob has no gap to measure, which is reported as FLT_MAX; two blobs have one gap and
  // so a variation of 0.
  spacingVariation(l);
  EXPECT_EQ(l.spacing, FLT_MAX);
  l.blobs.push_back(std::make_shared<Blob>(blobAt(10, 0, 1, 9)));
  spacingVariation(l);
  EXPECT_FLOAT_EQ(l.spacing, 0.0f);
  BlobLine m;
  // The same two blobs in reverse, so the comparison must not depend on order.
  m.blobs = {l.blobs[1], l.blobs[0]};
  EXPECT_TRUE(sameBlobs(l, m));
  m.blobs.pop_back();
  EXPECT_FALSE(sameBlobs(l, m));
  // Collecting adds new blobs near the line, not the ones it holds.
  BlobLine h;
  h.theta = static_cast<float>(CV_PI / 2);
  h.rho = 0;
  h.blobs = {l.blobs[0]};
  // With this angle and rho 0 the line is the x axis, so a blob's distance is its |y|. Blob 4
  // comes as a new object, so it cannot be recognised by its pointer; blob 5 is 1 off and joins,
  // blob 6 is 9 off and does not.
  collectBlobsNearLine(h, {blobAt(0, 0, 1, 4), blobAt(20, 1, 1, 5), blobAt(30, 9, 1, 6)});
  EXPECT_EQ(h.blobs.size(), 2u);
  EXPECT_EQ(h.blobs[1]->id, 5);
}

TEST(BlobLines, TransformMakesAnAxisAlignedBox) {
  Blob b = blobAt(0, 0, 1);
  b.points = {{0, 0}, {4, 1}, {2, 6}};
  toAxisAlignedBox(b);
  ASSERT_EQ(b.points.size(), 4u);
  EXPECT_EQ(b.points[0], cv::Point2f(0, 0));
  EXPECT_EQ(b.points[2], cv::Point2f(4, 6));
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 5, 0, 1, -2);
  transformBlob(b, shift);
  EXPECT_EQ(b.points[0], cv::Point2f(5, -2));
  // The centre moves from its own value, 0 to 5; the middle of the box would have given 7.
  EXPECT_FLOAT_EQ(b.x, 5);
}

TEST(BlobLines, BlurTestOverBlobRegions) {
  cv::Mat sharp(100, 200, CV_8U, cv::Scalar(220));
  std::vector<Blob> blobs;
  for (int i = 0; i < 12; ++i) {
    cv::rectangle(sharp, cv::Rect(10 + 15 * i, 40, 8, 16), cv::Scalar(20), cv::FILLED);
    // Each blob is centred on its bar, which spans 8 x 16 pixels from (10 + 15 * i, 40).
    blobs.push_back(blobAt(14.0f + 15 * i, 48.0f, 9.0f));
  }
  EXPECT_FALSE(isBlurred(4.0f, sharp, blobs));
  cv::Mat soft;
  cv::GaussianBlur(sharp, soft, cv::Size(0, 0), 6.0);
  EXPECT_TRUE(isBlurred(4.0f, soft, blobs));
  // The picture is as soft as before, but nine blobs are too few for a verdict of blurred.
  blobs.resize(9);
  EXPECT_FALSE(isBlurred(4.0f, soft, blobs));
}

TEST(BlobLines, OutlierFlags) {
  std::vector<std::vector<bool>> flags;
  // Equal values have no spread, so nothing is flagged even with both sides tested.
  EXPECT_FALSE(flagOutliers(2.2, {{3, 3, 3}, {3, 3}}, true, flags));
  EXPECT_TRUE(flagOutliers(2.2, {{10, 11, 10, 11, 10}, {11, 10, 40}}, false, flags));
  EXPECT_TRUE(flags[1][2]);
  EXPECT_FALSE(flags[0][0]);
  // One-sided: a value far below is not flagged.
  EXPECT_FALSE(flagOutliers(2.2, {{10, 11, 10, 11, 10, 11, -30}}, false, flags));
  // The flag before the output selects both sides: the same -30 that passed above is now an
  // outlier.
  EXPECT_TRUE(flagOutliers(2.2, {{10, 11, 10, 11, 10, 11, -30}}, true, flags));
  EXPECT_EQ(replaceChar("A<B<", '<', ' '), "A B ");
}

}  // namespace
