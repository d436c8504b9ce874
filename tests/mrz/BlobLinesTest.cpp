// Hough lines of blob centres and line helpers.
#include <cfloat>
#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "mrz/BlobLines.h"

using namespace mrz_detector;

namespace {

Blob blobAt(float x, float y, float r, int id = -1) {
  Blob b;
  b.x = x;
  b.y = y;
  b.radius = r;
  b.id = id;
  b.points = {{x - r, y - r}, {x + r, y + r}};
  return b;
}

TEST(BlobLines, HoughFindsARowOfBlobs) {
  std::vector<Blob> blobs;
  for (int i = 0; i < 30; ++i) blobs.push_back(blobAt(20.0f + 12 * i, 100.0f, 5.0f + (i % 3) * 0.5f));
  const HoughAngleTable table(0.0174533f);
  EXPECT_EQ(table.theta.size(), 360u);
  std::vector<BlobLine> lines;
  findBlobLines(table, blobs, 400, 200, 5.0f, 20, 10, lines);
  ASSERT_FALSE(lines.empty());
  const BlobLine& best = lines.front();
  EXPECT_NEAR(std::fabs(std::sin(best.theta)), 1.0, 0.01);
  EXPECT_NEAR(best.rho, 100.0, 5.0);
  EXPECT_GE(best.rho, 0.0f);
  // Radius 0 everywhere: no line.
  for (auto& b : blobs) b.radius = 0;
  findBlobLines(table, blobs, 400, 200, 5.0f, 20, 10, lines);
  EXPECT_TRUE(lines.empty());
}

TEST(BlobLines, AngleRangeVotesByCount) {
  std::vector<Blob> blobs;
  for (int i = 0; i < 25; ++i) blobs.push_back(blobAt(10.0f + 10 * i, 50.0f, 4.0f));
  const HoughAngleTable table(0.0174533f);
  std::vector<BlobLine> lines;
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
  fitLineNormalForm({}, {}, r0, t0);
  EXPECT_EQ(r0, 3);
}

TEST(BlobLines, RefitKeepsBlobsWithinOneAndAHalfRadii) {
  BlobLine l;
  for (int i = 0; i < 10; ++i) l.blobs.push_back(std::make_shared<Blob>(blobAt(10.0f * i, 50.0f, 2.0f)));
  l.blobs.push_back(std::make_shared<Blob>(blobAt(45, 53.0f, 2.0f)));
  l.blobs.push_back(std::make_shared<Blob>(blobAt(55, 70.0f, 2.0f)));
  refitLine(l);
  EXPECT_EQ(l.blobs.size(), 11u);
}

TEST(BlobLines, SpacingAndSameBlobs) {
  BlobLine l;
  l.blobs.push_back(std::make_shared<Blob>(blobAt(0, 0, 1, 4)));
  spacingVariation(l);
  EXPECT_EQ(l.spacing, FLT_MAX);
  l.blobs.push_back(std::make_shared<Blob>(blobAt(10, 0, 1, 9)));
  spacingVariation(l);
  EXPECT_FLOAT_EQ(l.spacing, 0.0f);
  BlobLine m;
  m.blobs = {l.blobs[1], l.blobs[0]};
  EXPECT_TRUE(sameBlobs(l, m));
  m.blobs.pop_back();
  EXPECT_FALSE(sameBlobs(l, m));
  // Collecting adds new blobs near the line, not the ones it holds.
  BlobLine h;
  h.theta = static_cast<float>(CV_PI / 2);
  h.rho = 0;
  h.blobs = {l.blobs[0]};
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
  EXPECT_FLOAT_EQ(b.x, 5);
}

TEST(BlobLines, BlurTestOverBlobRegions) {
  cv::Mat sharp(100, 200, CV_8U, cv::Scalar(220));
  std::vector<Blob> blobs;
  for (int i = 0; i < 12; ++i) {
    cv::rectangle(sharp, cv::Rect(10 + 15 * i, 40, 8, 16), cv::Scalar(20), cv::FILLED);
    blobs.push_back(blobAt(14.0f + 15 * i, 48.0f, 9.0f));
  }
  EXPECT_FALSE(isBlurred(4.0f, sharp, blobs));
  cv::Mat soft;
  cv::GaussianBlur(sharp, soft, cv::Size(0, 0), 6.0);
  EXPECT_TRUE(isBlurred(4.0f, soft, blobs));
  blobs.resize(9);
  EXPECT_FALSE(isBlurred(4.0f, soft, blobs));
}

TEST(BlobLines, OutlierFlags) {
  std::vector<std::vector<bool>> flags;
  EXPECT_FALSE(flagOutliers(2.2, {{3, 3, 3}, {3, 3}}, true, flags));
  EXPECT_TRUE(flagOutliers(2.2, {{10, 11, 10, 11, 10}, {11, 10, 40}}, false, flags));
  EXPECT_TRUE(flags[1][2]);
  EXPECT_FALSE(flags[0][0]);
  // One-sided: a value far below is not flagged.
  EXPECT_FALSE(flagOutliers(2.2, {{10, 11, 10, 11, 10, 11, -30}}, false, flags));
  EXPECT_TRUE(flagOutliers(2.2, {{10, 11, 10, 11, 10, 11, -30}}, true, flags));
  EXPECT_EQ(replaceChar("A<B<", '<', ' '), "A B ");
}

}  // namespace
