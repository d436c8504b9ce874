// Blob extraction on rendered MRZ pages and on crafted shapes.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/features2d.hpp>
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

// The area and closed length of a contour are those of cv::moments and
// cv::arcLength to the last bit: on every contour (outer and inner, either
// turn) of a rendered page and of blurred noise, and on crafted ones (empty,
// one point, a point twice, a segment, long steps, both turns of a square,
// a contour of more than one block of steps).
TEST(BlobExtractor, ContourAreaAndLengthAreThoseOfTheLibrary) {
  std::vector<std::vector<cv::Point>> contours = {
      {},
      {{5, 5}},
      {{5, 5}, {5, 5}},
      {{2, 3}, {9, 3}},
      {{0, 0}, {7, 1}, {3, 9}, {-4, 2}},
      {{10, 10}, {20, 10}, {20, 20}, {10, 20}},
      {{10, 10}, {10, 20}, {20, 20}, {20, 10}},
      {{30000, 2}, {2, 30000}, {-30000, 5}},
  };
  std::vector<cv::Point> stairs;
  for (int i = 0; i < 37; ++i) stairs.emplace_back(i, i / 2);
  for (int i = 36; i >= 0; --i) stairs.emplace_back(i, i / 2 + 3);
  contours.push_back(stairs);
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td1 --dpi 300");
  ASSERT_FALSE(page.image.empty());
  cv::Mat noise(160, 200, CV_8U);
  cv::RNG(6711).fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), 1.5);
  for (const cv::Mat& grey : {working(page.image).image, noise}) {
    cv::Mat binary;
    cv::threshold(grey, binary, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    std::vector<std::vector<cv::Point>> found;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(binary, found, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
    contours.insert(contours.end(), found.begin(), found.end());
  }
  ASSERT_GT(contours.size(), 300u);
  int turns[2] = {0, 0};
  for (size_t i = 0; i < contours.size(); ++i) {
    const auto& c = contours[i];
    SCOPED_TRACE("contour " + std::to_string(i) + " of " + std::to_string(c.size()) + " points");
    if (c.empty()) {
      EXPECT_EQ(contourMomentArea(c), 0);
      EXPECT_EQ(closedContourLength(c), 0);
      continue;
    }
    const double signedArea = cv::contourArea(c, true);
    if (signedArea != 0) ++turns[signedArea > 0];
    EXPECT_EQ(contourMomentArea(c), cv::moments(c).m00);
    EXPECT_EQ(closedContourLength(c), cv::arcLength(c, true));
  }
  EXPECT_GT(turns[0], 10);
  EXPECT_GT(turns[1], 10);
}

namespace {

// The binarisation around corners as it was first written: the corners in a
// stable sort by grey level, then by response, each window thresholded into
// an image of its own and its threshold painted with setTo.
void plainBinarizeAroundKeypoints(const BlobExtractor& s, const cv::Mat& grey, cv::Mat& binary, cv::Mat& map,
                                  float offset, float window) {
  binary = cv::Mat::zeros(grey.size(), CV_8U);
  if (grey.empty()) return;
  cv::Mat ownMask;
  bool useMap = true;
  if (map.empty()) {
    map = cv::Mat::zeros(grey.size(), CV_8U);
    useMap = false;
  } else {
    if (map.size() != grey.size()) {
      cv::Mat r;
      cv::resize(map, r, grey.size(), 0, 0, cv::INTER_LINEAR);
      map = r;
    }
    ownMask = cv::Mat::zeros(grey.size(), CV_8U);
  }
  cv::Mat& mask = useMap ? ownMask : map;
  const float reach = std::fabs(window) >= 1.1920929e-7f ? 1.5f * window : std::sqrt(s.maxArea);
  const int D = std::max(1, static_cast<int>(std::min(static_cast<float>(static_cast<int>(reach)),
                                                      0.25f * std::min(grey.rows, grey.cols))));
  std::vector<cv::KeyPoint> kp;
  cv::FAST(grey, kp, s.cornerThreshold, true);
  if (kp.size() < 6) {
    kp.clear();
    cv::FAST(grey, kp, s.cornerThreshold / 3, true);
  }
  auto at = [&](const cv::KeyPoint& k) {
    return grey.at<uchar>(std::clamp(static_cast<int>(k.pt.y), 0, grey.rows - 1),
                          std::clamp(static_cast<int>(k.pt.x), 0, grey.cols - 1));
  };
  std::vector<int> byGrey(kp.size()), byResponse(kp.size());
  std::iota(byGrey.begin(), byGrey.end(), 0);
  std::iota(byResponse.begin(), byResponse.end(), 0);
  std::stable_sort(byGrey.begin(), byGrey.end(), [&](int a, int b) { return at(kp[a]) < at(kp[b]); });
  std::stable_sort(byResponse.begin(), byResponse.end(), [&](int a, int b) {
    return static_cast<int>(kp[a].response) < static_cast<int>(kp[b].response);
  });
  auto otsuInv = [](const cv::Mat& in, cv::Mat& out) {
    return cv::threshold(in, out, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
  };
  for (const auto* order : {&byGrey, &byResponse})
    for (int i : *order) {
      const int cx = std::clamp(static_cast<int>(kp[i].pt.x), 0, grey.cols - 1);
      const int cy = std::clamp(static_cast<int>(kp[i].pt.y), 0, grey.rows - 1);
      if (mask.at<uchar>(cy, cx) != 0) continue;
      const int x0 = std::max(0, static_cast<int>(kp[i].pt.x - D - 1));
      const int y0 = std::max(0, static_cast<int>(kp[i].pt.y - D - 1));
      const int w = std::min(grey.cols - 1, x0 + 2 * D + 1) - x0;
      const int h = std::min(grey.rows - 1, y0 + 2 * D + 1) - y0;
      if (w <= 0 || h <= 0) continue;
      cv::Rect win(x0, y0, w, h);
      cv::Mat res;
      double t = 0;
      const double mv = useMap ? map.at<uchar>(cy, cx) : 0.0;
      if (useMap && mv >= 2.220446049250313e-16) {
        t = mv;
        cv::threshold(grey(win), res, t, 255, cv::THRESH_BINARY_INV);
      } else {
        t = otsuInv(grey(win), res);
      }
      if (offset != 0) cv::threshold(grey(win), res, t - offset, 255, cv::THRESH_BINARY_INV);
      if (cv::mean(res)[0] > 127.5) {
        const int dx = static_cast<int>(0.3 * w), dy = static_cast<int>(0.3 * h);
        const cv::Rect small(x0 + dx, y0 + dy, w - 2 * dx, h - 2 * dy);
        if (small.width > 0 && small.height > 0) {
          win = small;
          t = otsuInv(grey(win), res);
        }
      }
      res.copyTo(binary(win));
      mask(win).setTo(cv::saturate_cast<uchar>(std::round(t)));
    }
}

}  // namespace

// The binarisation gives the binary image and the threshold map of its plain
// form, bit for bit: on a rendered page and on noise (many corners of equal
// grey level and response), without a map and with one of its own size or
// another, with an offset, a window or neither, and on a faint picture whose
// corners are searched again at a lower threshold.
TEST(BlobExtractor, BinarisationAroundCornersIsThatOfThePlainForm) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  ASSERT_FALSE(page.image.empty());
  const cv::Mat rendered = working(page.image).image;
  cv::Mat noise(150, 170, CV_8U);
  cv::RNG(6702).fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::Mat levels(120, 130, CV_8U);
  cv::RNG(6703).fill(levels, cv::RNG::UNIFORM, 0, 4);
  levels *= 60;  // four grey levels: long runs of equal keys
  cv::Mat faint(60, 60, CV_8U, cv::Scalar(128));
  cv::rectangle(faint, cv::Rect(24, 24, 12, 12), cv::Scalar(114), cv::FILLED);
  cv::GaussianBlur(faint, faint, cv::Size(0, 0), 1.0);
  struct Picture {
    const char* name;
    cv::Mat grey;
  };
  const Picture pictures[] = {{"rendered page", rendered}, {"noise", noise}, {"four levels", levels}, {"faint", faint}};
  struct Setting {
    const char* name;
    float offset, window;
    int mapScale;  // 0: no map; 1: a map of the picture's size; 2: of half its size
  };
  const Setting settings[] = {{"plain", 0, 0, 0},        {"offset", 20, 0, 0},       {"window", 0, 12, 0},
                              {"own map", 0, 0, 1},      {"smaller map", 0, 0, 2},   {"map and offset", -10, 8, 1}};
  for (const Picture& picture : pictures) {
    CornerStore shared;
    for (const Setting& setting : settings) {
      SCOPED_TRACE(std::string(picture.name) + ", " + setting.name);
      BlobExtractor ex;
      const float area = static_cast<float>(picture.grey.total());
      ex.maxArea = area * 0.01f;
      cv::Mat map;
      if (setting.mapScale > 0) {
        map = cv::Mat(picture.grey.rows / setting.mapScale, picture.grey.cols / setting.mapScale, CV_8U);
        cv::RNG(6704).fill(map, cv::RNG::UNIFORM, 0, 3);
        map *= 90;  // zero (Otsu) and fixed thresholds
      }
      cv::Mat expectedMap = map.clone(), expected;
      plainBinarizeAroundKeypoints(ex, picture.grey, expected, expectedMap, setting.offset, setting.window);
      // Once with the corners searched (and kept), once more with the kept
      // corners and window levels, as the second extraction of a blob search
      // takes them, and with those the picture's earlier settings left (other
      // windows, maps and offsets: the same corners, and the same levels
      // wherever a window recurs).
      const cv::Mat given = map.clone();
      CornerStore corners;
      for (CornerStore* store : {&corners, &corners, &shared}) {
        SCOPED_TRACE(store == &shared ? "store of the earlier settings" : corners.filled ? "kept" : "searched");
        map = given.clone();
        cv::Mat binary;
        binarizeAroundKeypoints(ex, picture.grey, binary, map, setting.offset, setting.window, store);
        ASSERT_TRUE(store->filled);
        ASSERT_EQ(binary.size(), expected.size());
        ASSERT_EQ(map.size(), expectedMap.size());
        EXPECT_EQ(cv::norm(binary, expected, cv::NORM_INF), 0);
        EXPECT_EQ(cv::norm(map, expectedMap, cv::NORM_INF), 0);
      }
      // (A large offset may leave a faint picture without ink.)
      if (setting.offset == 0) EXPECT_GT(cv::countNonZero(expected), 0);
    }
    EXPECT_FALSE(shared.levels.empty());
  }
}

// The blobs and the threshold map left by the walk over the contours are
// those of its plain form (a mask of ones cleared under every painted box,
// the map cleared under the mask, a blob's radius the largest float distance
// cv::norm gives): on a rendered page, on dark blocks that are painted (one
// in another, overlapping ones) and on blurred noise, for both contour
// retrievals, with the map as the binarisation left it and with a given one.
TEST(BlobExtractor, ContourWalkIsThatOfThePlainForm) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td1 --dpi 300");
  ASSERT_FALSE(page.image.empty());
  cv::Mat blocks(160, 200, CV_8U, cv::Scalar(225));
  cv::rectangle(blocks, cv::Rect(20, 20, 90, 80), cv::Scalar(35), cv::FILLED);
  cv::rectangle(blocks, cv::Rect(40, 40, 30, 30), cv::Scalar(210), cv::FILLED);
  cv::rectangle(blocks, cv::Rect(48, 48, 12, 12), cv::Scalar(30), cv::FILLED);
  cv::rectangle(blocks, cv::Rect(100, 60, 80, 70), cv::Scalar(45), cv::FILLED);
  for (int i = 0; i < 8; ++i) cv::circle(blocks, cv::Point(14 + 20 * i, 145), 5, cv::Scalar(25), cv::FILLED);
  cv::GaussianBlur(blocks, blocks, cv::Size(0, 0), 1.0);
  cv::Mat noise(150, 170, CV_8U);
  cv::RNG(6721).fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), 2.0);
  struct Picture {
    const char* name;
    cv::Mat grey;
    float maxAreaShare;
  };
  const Picture pictures[] = {{"rendered page", working(page.image).image, 0.01f},
                              {"blocks", blocks, 0.004f},
                              {"noise", noise, 0.01f}};
  int paintedPictures = 0;
  for (const Picture& picture : pictures)
    for (const bool externalOnly : {true, false})
      for (const bool givenMap : {false, true}) {
        SCOPED_TRACE(std::string(picture.name) + (externalOnly ? ", external" : ", tree") +
                     (givenMap ? ", given map" : ", own map"));
        BlobExtractor ex;
        const float area = static_cast<float>(picture.grey.total());
        ex.minArea = area * 1e-4f;
        ex.maxArea = area * picture.maxAreaShare;
        cv::Mat binary, map;
        if (givenMap) {
          map = cv::Mat(picture.grey.size(), CV_8U);
          cv::RNG(6722).fill(map, cv::RNG::UNIFORM, 0, 2);
          map *= 120;
        }
        binarizeAroundKeypoints(ex, picture.grey, binary, map, 0.0f, 0.0f);
        std::vector<std::vector<cv::Point>> contours;
        std::vector<cv::Vec4i> hierarchy;
        cv::findContours(binary, contours, hierarchy, externalOnly ? cv::RETR_EXTERNAL : cv::RETR_TREE,
                         cv::CHAIN_APPROX_NONE);
        // The plain form.
        cv::Mat plainMap = map.clone(), mask = cv::Mat::ones(map.size(), CV_8U);
        struct Plain {
          cv::Point2f centre;
          float radius;
          size_t contour;
        };
        std::vector<Plain> plain;
        bool plainLarge = false;
        int start = -1;
        for (size_t i = 0; i < hierarchy.size() && start < 0; ++i)
          if (hierarchy[i][1] < 0 && hierarchy[i][3] < 0) start = static_cast<int>(i);
        std::vector<int> stack{start};
        while (!stack.empty()) {
          const int idx = stack.back();
          stack.pop_back();
          if (idx < 0) continue;
          cv::Point2f centre;
          float radius = 0;
          const int code = classifyContour(ex, contours[idx], plainMap, mask, centre, radius);
          float libraryRadius = 0;
          for (const auto& p : contours[idx])
            libraryRadius = std::max(libraryRadius, static_cast<float>(cv::norm(cv::Point2f(p) - centre)));
          EXPECT_EQ(radius == 0 ? 0.0f : radius, libraryRadius) << "contour " << idx;
          if (code == 6) {
            plainLarge = true;
            stack.push_back(hierarchy[idx][2]);
          } else if (code == 0 && radius < centre.x && centre.x < picture.grey.cols - radius && radius < centre.y &&
                     centre.y < picture.grey.rows - radius) {
            plain.push_back({centre, radius, static_cast<size_t>(idx)});
          }
          stack.push_back(hierarchy[idx][0]);
        }
        plainMap.setTo(0, mask);
        if (cv::countNonZero(mask == 0) > 0) ++paintedPictures;
        std::vector<Blob> blobs;
        bool large = false;
        collectBlobs(ex, binary, map, picture.grey.size(), contours, hierarchy, blobs, large);
        EXPECT_EQ(large, plainLarge);
        ASSERT_EQ(map.size(), plainMap.size());
        EXPECT_EQ(cv::norm(map, plainMap, cv::NORM_INF), 0);
        ASSERT_EQ(blobs.size(), plain.size());
        for (size_t i = 0; i < blobs.size(); ++i) {
          EXPECT_EQ(blobs[i].x, plain[i].centre.x);
          EXPECT_EQ(blobs[i].y, plain[i].centre.y);
          EXPECT_EQ(blobs[i].radius, plain[i].radius);
          EXPECT_EQ(blobs[i].points.size(), contours[plain[i].contour].size());
        }
      }
  // The blocks are painted: the walk is tried with boxes under the mask.
  EXPECT_GE(paintedPictures, 2);
}

// Without a debug record (and a model) the binary image is traced in place in
// a frame of its own; the blobs, the large-region flag and the map are those
// of the extraction that gives its binary image to a debug record (the
// library's contour search on its own bordered copy): on a rendered page, on
// painted blocks and on blurred noise, for both contour retrievals, the plain
// and the blurring binarisation, without a map and with a given one.
TEST(BlobExtractor, ContoursTracedInPlaceAreThoseOfTheLibrarySearch) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  ASSERT_FALSE(page.image.empty());
  // A dark block with a light mark and a dark dot in it, a row of dots, one
  // dot on the image's edge.
  cv::Mat blocks(100, 100, CV_8U, cv::Scalar(220));
  cv::rectangle(blocks, cv::Rect(40, 30, 50, 50), cv::Scalar(40), cv::FILLED);
  cv::rectangle(blocks, cv::Rect(55, 45, 20, 20), cv::Scalar(200), cv::FILLED);
  cv::circle(blocks, cv::Point(65, 55), 4, cv::Scalar(30), cv::FILLED);
  for (int i = 0; i < 6; ++i) cv::circle(blocks, cv::Point(10 + 12 * i, 91), 4, cv::Scalar(30), cv::FILLED);
  cv::circle(blocks, cv::Point(2, 20), 4, cv::Scalar(30), cv::FILLED);
  cv::GaussianBlur(blocks, blocks, cv::Size(0, 0), 1.0);
  cv::Mat noise(150, 170, CV_8U);
  cv::RNG(6751).fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), 2.0);
  struct Picture {
    const char* name;
    cv::Mat grey;
    float minArea, maxArea, window;
  };
  const cv::Mat rendered = working(page.image).image;
  const float renderedArea = static_cast<float>(rendered.total()), noiseArea = static_cast<float>(noise.total());
  const Picture pictures[] = {{"rendered page", rendered, renderedArea * 1e-4f, renderedArea * 0.01f, 0.0f},
                              {"blocks", blocks, 10, 200, 20},
                              {"noise", noise, noiseArea * 1e-4f, noiseArea * 0.01f, 0.0f}};
  int withLarge = 0, compared = 0;
  for (const Picture& picture : pictures)
    for (const bool externalOnly : {true, false})
      for (const int method : {0, 2})
        for (const bool givenMap : {false, true}) {
          SCOPED_TRACE(std::string(picture.name) + (externalOnly ? ", external" : ", tree") + ", method " +
                       std::to_string(method) + (givenMap ? ", given map" : ", own map"));
          BlobExtractor ex;
          cv::Mat given;
          if (givenMap) {
            given = cv::Mat(picture.grey.size(), CV_8U);
            cv::RNG(6752).fill(given, cv::RNG::UNIFORM, 0, 2);
            given *= 110;
          }
          cv::Mat libraryMap = given.clone(), map = given.clone();
          std::vector<Blob> expected, found;
          bool libraryLarge = false, large = true;
          BlobDebug debug;
          extractBlobs(ex, libraryLarge, picture.grey, expected, libraryMap, picture.minArea, picture.maxArea, 0,
                       picture.window, externalOnly, method, &debug);
          ASSERT_FALSE(debug.binary.empty());
          extractBlobs(ex, large, picture.grey, found, map, picture.minArea, picture.maxArea, 0, picture.window,
                       externalOnly, method);
          EXPECT_EQ(large, libraryLarge);
          if (large) ++withLarge;
          ASSERT_EQ(map.size(), libraryMap.size());
          EXPECT_EQ(cv::norm(map, libraryMap, cv::NORM_INF), 0);
          ASSERT_EQ(found.size(), expected.size());
          for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].x, expected[i].x) << "blob " << i;
            EXPECT_EQ(found[i].y, expected[i].y) << "blob " << i;
            EXPECT_EQ(found[i].radius, expected[i].radius) << "blob " << i;
            EXPECT_EQ(found[i].probability, expected[i].probability) << "blob " << i;
            EXPECT_EQ(found[i].points, expected[i].points) << "blob " << i;
            if (i > 0) EXPECT_GT(found[i].id, found[i - 1].id);
          }
          if (!found.empty()) ++compared;
        }
  EXPECT_GE(withLarge, 8);
  EXPECT_GE(compared, 20);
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
