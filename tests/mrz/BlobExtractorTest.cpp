// Blob extraction on rendered MRZ pages and on crafted shapes.
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "mrz/BlobExtractor.h"
#include "mrz/BlobLines.h"
#include "mrz/MrzTestPages.h"

using namespace mrz_detector;

namespace {

struct Working {
  cv::Mat image;
  double scale = 1;
};

Working working(const cv::Mat& page) {
  Working w;
  w.scale = 690.0 / std::max(page.cols, page.rows);
  cv::resize(page, w.image, cv::Size(static_cast<int>(page.cols * w.scale), static_cast<int>(page.rows * w.scale)), 0, 0,
             cv::INTER_LINEAR);
  return w;
}

std::vector<Blob> blobsOf(const cv::Mat& img, cv::Mat& map, bool& large) {
  BlobExtractor ex;
  std::vector<Blob> blobs;
  const float area = static_cast<float>(img.rows * img.cols);
  extractBlobs(ex, large, img, blobs, map, area * 1e-4f, area * 0.01f, 0, 0.0f, true, 0);
  return blobs;
}

TEST(BlobExtractor, OneBlobPerMrzCharacter) {
  for (const char* layout : {"td3", "td1"}) {
    const mrz_test::Page& page = mrz_test::renderPage(std::string("--specimen ") + layout + " --dpi 300");
    ASSERT_FALSE(page.image.empty());
    const Working w = working(page.image);
    cv::Mat map;
    bool large = false;
    const std::vector<Blob> blobs = blobsOf(w.image, map, large);
    int symbols = 0;
    for (const auto& row : page.boxes)
      for (const cv::Rect& box : row) {
        ++symbols;
        const cv::Rect2d b(box.x * w.scale, box.y * w.scale, box.width * w.scale, box.height * w.scale);
        int inside = 0;
        for (const auto& blob : blobs)
          if (b.contains(cv::Point2d(blob.x, blob.y))) ++inside;
        EXPECT_EQ(inside, 1) << layout << " symbol at " << box;
      }
    EXPECT_GT(symbols, 80);
    // Ids are numbered from the shared counter, increasing in list order.
    for (size_t i = 1; i < blobs.size(); ++i) EXPECT_GT(blobs[i].id, blobs[i - 1].id);
    // Hough voting of the blob centres finds every MRZ line.
    std::vector<float> radii;
    for (const auto& b : blobs) radii.push_back(b.radius);
    std::sort(radii.begin(), radii.end());
    std::vector<BlobLine> lines;
    findBlobLines(HoughAngleTable(0.0174533f), blobs, w.image.cols, w.image.rows, radii[radii.size() / 2], 20, 80,
                  lines);
    for (const auto& row : page.boxes) {
      const double y = (row.front().y + row.front().height / 2.0) * w.scale;
      bool found = false;
      for (const auto& l : lines)
        if (std::fabs(std::sin(l.theta)) > 0.99 && std::fabs(l.rho - y) < 4) found = true;
      EXPECT_TRUE(found) << layout << " line at y " << y;
    }
  }
}

// The blobs' patches are cut from the binary image the contours were traced
// on, as the binarization left it: the contour search must not eat it.
TEST(BlobExtractor, ContourSearchLeavesTheBinaryImage) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  ASSERT_FALSE(page.image.empty());
  const Working w = working(page.image);
  const float area = static_cast<float>(w.image.rows * w.image.cols);
  for (const bool externalOnly : {true, false}) {
    BlobExtractor ex;
    ex.minArea = area * 1e-4f;
    ex.maxArea = area * 0.01f;
    cv::Mat expected, map;
    binarizeAroundKeypoints(ex, w.image, expected, map, 0.0f, 0.0f);
    ASSERT_GT(cv::countNonZero(expected), 0);
    BlobDebug debug;
    std::vector<Blob> blobs;
    bool large = false;
    cv::Mat freshMap;
    extractBlobs(ex, large, w.image, blobs, freshMap, ex.minArea, ex.maxArea, 0, 0.0f, externalOnly, 0, &debug);
    ASSERT_EQ(debug.binary.size(), expected.size());
    EXPECT_EQ(cv::norm(debug.binary, expected, cv::NORM_INF), 0) << "external only " << externalOnly;
    EXPECT_GT(blobs.size(), 80u);
  }
}

TEST(BlobExtractor, ThresholdMapHoldsWindowsThenOnlyRejectedRegions) {
  cv::Mat img(100, 100, CV_8U, cv::Scalar(220));
  cv::rectangle(img, cv::Rect(40, 30, 50, 50), cv::Scalar(40), cv::FILLED);  // a dark block
  cv::rectangle(img, cv::Rect(60, 50, 8, 10), cv::Scalar(200), cv::FILLED);  // light mark inside it
  for (int i = 0; i < 6; ++i) cv::circle(img, cv::Point(10 + 12 * i, 91), 4, cv::Scalar(30), cv::FILLED);
  cv::GaussianBlur(img, img, cv::Size(0, 0), 1.0);  // printed edges: corners to seed windows
  BlobExtractor ex;
  ex.maxArea = 200;
  cv::Mat map, binary;
  binarizeAroundKeypoints(ex, img, binary, map, 0, 20);
  EXPECT_EQ(map.size(), img.size());
  EXPECT_GT(map.at<uint8_t>(40, 45), 0);  // thresholds of the windows used
  EXPECT_EQ(binary.at<uint8_t>(40, 45), 255);
  cv::Mat map2;
  bool large = false;
  std::vector<Blob> blobs;
  extractBlobs(ex, large, img, blobs, map2, 10, 200, 0, 20, true, 0);
  EXPECT_TRUE(large);
  // Outside the painted block the map is zero; under it thresholds were raised.
  EXPECT_EQ(map2.at<uint8_t>(5, 5), 0);
  EXPECT_EQ(map2.at<uint8_t>(91, 10), 0);
  EXPECT_GT(map2.at<uint8_t>(40, 45), 20);
  EXPECT_EQ(blobs.size(), 6u);
  // A second pass with the full tree examines the block's children too.
  std::vector<Blob> more;
  extractBlobs(ex, large, img, more, map2, 10, 200, 0, 20, false, 0);
  EXPECT_GE(more.size(), 6u);
}

TEST(BlobExtractor, ContourCodes) {
  BlobExtractor ex;
  ex.minArea = 20;
  ex.maxArea = 2000;
  cv::Mat map = cv::Mat::zeros(100, 100, CV_8U), mask = cv::Mat::ones(100, 100, CV_8U);
  cv::Point2f c;
  float r = 0;
  // A single point: zero perimeter (circularity on), zero radius (off).
  EXPECT_EQ(classifyContour(ex, {{5, 5}}, map, mask, c, r), 5);
  EXPECT_EQ(classifyContour(ex, {{5, 5}, {5, 5}}, map, mask, c, r), 5);
  ex.checkCircularity = false;
  EXPECT_EQ(classifyContour(ex, {{5, 5}}, map, mask, c, r), 5);
  ex.checkCircularity = true;
  std::vector<cv::Point> square{{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  EXPECT_EQ(classifyContour(ex, square, map, mask, c, r), 0);
  EXPECT_FLOAT_EQ(c.x, 15.0f);
  std::vector<cv::Point> tiny{{10, 10}, {12, 10}, {12, 12}, {10, 12}};
  EXPECT_EQ(classifyContour(ex, tiny, map, mask, c, r), 2);
  std::vector<cv::Point> big{{0, 0}, {90, 0}, {90, 90}, {0, 90}};
  EXPECT_EQ(classifyContour(ex, big, map, mask, c, r), 6);
  EXPECT_EQ(map.at<uint8_t>(50, 50), 20);
  EXPECT_EQ(mask.at<uint8_t>(50, 50), 0);
  std::vector<cv::Point> bigRing;  // a large thin diagonal: not rectangular
  for (int i = 0; i < 90; ++i) bigRing.emplace_back(i, i);
  for (int i = 89; i >= 0; --i) bigRing.emplace_back(i, i + 2);
  EXPECT_EQ(classifyContour(ex, bigRing, map, mask, c, r), 3);
}

TEST(BlobExtractor, FewCornersRetryAndEmptyImages) {
  BlobExtractor ex;
  cv::Mat map, binary;
  // A faint blob: corners only at a third of the threshold.
  cv::Mat img(60, 60, CV_8U, cv::Scalar(128));
  cv::rectangle(img, cv::Rect(24, 24, 12, 12), cv::Scalar(114), cv::FILLED);
  cv::GaussianBlur(img, img, cv::Size(0, 0), 1.0);
  binarizeAroundKeypoints(ex, img, binary, map, 0, 8);
  EXPECT_GT(cv::countNonZero(binary), 0);
  bool large = true;
  std::vector<Blob> blobs;
  cv::Mat m2;
  extractBlobs(ex, large, cv::Mat(), blobs, m2, 1, 100, 0, 0, true, 0);
  EXPECT_FALSE(large);
  EXPECT_TRUE(blobs.empty());
  extractBlobs(ex, large, cv::Mat(1, 1, CV_8U, cv::Scalar(0)), blobs, m2, 1, 100, 0, 0, true, 1);
  EXPECT_TRUE(blobs.empty());
  // A blob within one radius of the border is not returned.
  cv::Mat edge(60, 60, CV_8U, cv::Scalar(220));
  cv::circle(edge, cv::Point(4, 30), 6, cv::Scalar(20), cv::FILLED);
  cv::GaussianBlur(edge, edge, cv::Size(0, 0), 1.0);
  cv::Mat m3;
  extractBlobs(ex, large, edge, blobs, m3, 1, 1000, 0, 0, true, 2);
  EXPECT_TRUE(blobs.empty());
}

TEST(BlobExtractor, FeatureVectorOfAPatch) {
  cv::Mat patch(13, 9, CV_8U, cv::Scalar(255)), f;
  blobFeatureVector(patch, f);
  EXPECT_EQ(f.cols, 400);
  EXPECT_EQ(f.rows, 1);
  EXPECT_EQ(f.type(), CV_32F);
  blobFeatureVector(cv::Mat(), f);
  EXPECT_TRUE(f.empty());
}

}  // namespace

namespace {

TEST(BlobExtractor, BlobIdsAreUniqueAcrossThreads) {
  std::vector<std::vector<int32_t>> ids(4);
  std::vector<std::thread> threads;
  for (auto& list : ids)
    threads.emplace_back([&list] {
      for (int i = 0; i < 5000; ++i) list.push_back(nextBlobId());
    });
  for (auto& t : threads) t.join();
  std::set<int32_t> all;
  for (const auto& list : ids) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    all.insert(list.begin(), list.end());
  }
  EXPECT_EQ(all.size(), 20000u);
}

}  // namespace
