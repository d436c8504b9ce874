// The face detector's fitting, priors, decoding and suppression, and the
// suppression against OpenCV's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <opencv2/imgproc.hpp>

#include <opencv2/dnn.hpp>

#include "face/FaceDetector.h"
#include "face/Nms.h"
#include "FaceTestFiles.h"

namespace {

using nuvex::face::FaceDetector;

struct Detector : FaceDetector {
  Detector(int s, const Json::Value& minSizes) : FaceDetector("DNNFD.dat", "FaceDetection", "faceDetection") {
    netInputWidth = netInputHeight = s;
    Json::Value entry;
    entry["minSizes"] = minSizes;
    EXPECT_TRUE(updateParameters(entry));
  }
};

Json::Value sizes(std::initializer_list<std::initializer_list<int>> levels) {
  Json::Value v(Json::arrayValue);
  for (const auto& level : levels) {
    Json::Value l(Json::arrayValue);
    for (int m : level) l.append(m);
    v.append(l);
  }
  return v;
}

TEST(FaceDetector, MinSizesAndPriors) {
  Detector d(640, sizes({{16, 32}, {64, 128}, {256, 512}}));
  EXPECT_EQ(d.priors().size(), 16800u);
  Detector small(64, sizes({{16}, {32}, {64}}));
  const auto p = small.priors();
  ASSERT_EQ(p.size(), 84u);
  EXPECT_FLOAT_EQ(p[69][0], 0.375f);
  EXPECT_FLOAT_EQ(p[69][2], 0.5f);
  Json::Value none;
  EXPECT_FALSE(small.updateParameters(none));
  none["minSizes"] = Json::Value(Json::arrayValue);
  EXPECT_FALSE(small.updateParameters(none));
}

TEST(FaceDetector, Fitting) {
  Detector d(640, sizes({{16}}));
  std::vector<float> blob;
  EXPECT_FALSE(d.preProcess(cv::Mat(2, 100, CV_8UC3, cv::Scalar::all(0)), blob));
  EXPECT_FALSE(d.preProcess(cv::Mat(), blob));
  EXPECT_FALSE(d.preProcess(cv::Mat(50, 50, CV_16UC3, cv::Scalar::all(0)), blob));
  ASSERT_TRUE(d.preProcess(cv::Mat(600, 1000, CV_8UC3, cv::Scalar(104, 123, 117)), blob));
  EXPECT_DOUBLE_EQ(d.scale, 0.64);
  EXPECT_EQ(d.rows, 600);
  ASSERT_EQ(blob.size(), 3u * 640 * 640);
  EXPECT_FLOAT_EQ(blob[0], 0.f);                 // the picture at the top-left, less the means
  EXPECT_FLOAT_EQ(blob[639 * 640], -104.f);      // padding below it
  ASSERT_TRUE(d.preProcess(cv::Mat(200, 300, CV_8U, cv::Scalar(200)), blob));
  EXPECT_DOUBLE_EQ(d.scale, 1.0);
  EXPECT_FLOAT_EQ(blob[199 * 640 + 299], 96.f);
  EXPECT_FLOAT_EQ(blob[199 * 640 + 300], -104.f);  // 340 columns added on the right
  EXPECT_FLOAT_EQ(blob[200 * 640], -104.f);        // 440 rows added below
  Detector free(640, sizes({{16}}));
  free.netInputWidth = -1;
  EXPECT_FALSE(free.preProcess(cv::Mat(20, 20, CV_8UC3), blob));
}

// The blob as OpenCV's own steps make it: the fitted picture on a zero
// square, made BGR, as floats less the means, split into planes.
std::vector<float> blobByOpenCv(const cv::Mat& picture, int s) {
  cv::Mat fitted = picture;
  const int longer = std::max(picture.rows, picture.cols);
  if (longer > s) {
    const double scale = static_cast<double>(s) / longer;
    cv::resize(picture, fitted, cv::Size(), scale, scale, cv::INTER_LINEAR);
  }
  cv::Mat square(s, s, picture.type(), cv::Scalar::all(0));
  const int w = std::min(fitted.cols, s), h = std::min(fitted.rows, s);
  fitted(cv::Rect(0, 0, w, h)).copyTo(square(cv::Rect(0, 0, w, h)));
  cv::Mat bgr = square;
  if (picture.channels() == 1) cv::cvtColor(square, bgr, cv::COLOR_GRAY2BGR);
  cv::Mat floats;
  bgr.convertTo(floats, CV_32FC3);
  floats -= cv::Scalar(104, 123, 117);
  std::vector<cv::Mat> planes;
  cv::split(floats, planes);
  std::vector<float> blob;
  for (const cv::Mat& p : planes) blob.insert(blob.end(), p.ptr<float>(), p.ptr<float>() + p.total());
  return blob;
}

// The blob is written straight from the picture's rows, into memory kept
// from call to call: value for value what the steps above give, whatever the
// picture before it left in the blob.
TEST(FaceDetector, BlobIsThatOfOpenCvSteps) {
  struct Case {
    int rows, cols, type;
  };
  const Case cases[] = {
      {900, 1300, CV_8UC3},  // scaled down, wider than high
      {1301, 611, CV_8UC3},  // scaled down, higher than wide
      {97, 61, CV_8UC3},     // kept at its size, odd
      {64, 64, CV_8UC3},     // exactly the square
      {3, 3, CV_8UC3},       // the smallest picture
      {777, 333, CV_8U},     // grey, scaled down
      {50, 63, CV_8U},       // grey, kept at its size
      {1000, 1000, CV_8U},   // grey, square, scaled down
      {140, 157, CV_8UC3},   // kept at the larger square's width
      {157, 93, CV_8U},      // grey, kept at the larger square's height
  };
  std::mt19937 random(67);
  std::uniform_int_distribution<int> value(0, 255);
  // Squares of 64 and of 157 pixels: rows of pixels in whole sixteens and
  // with a part of one left over, for both kinds of picture.
  for (const int s : {64, 157}) {
    Detector d(s, sizes({{16}}));
    std::vector<float> blob;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "square " << s << ": " << c.rows << " x " << c.cols << " type " << c.type);
      cv::Mat picture(c.rows, c.cols, c.type);
      for (auto it = picture.datastart; it != picture.dataend; ++it)
        *const_cast<uchar*>(it) = static_cast<uchar>(value(random));
      // A view with a row stride of its own.
      cv::Mat wide(c.rows, c.cols + 5, c.type, cv::Scalar::all(7));
      picture.copyTo(wide(cv::Rect(2, 0, c.cols, c.rows)));
      for (const cv::Mat& m : {picture, cv::Mat(wide(cv::Rect(2, 0, c.cols, c.rows)))}) {
        ASSERT_TRUE(d.preProcess(m, blob));
        const std::vector<float> expected = blobByOpenCv(m, s);
        ASSERT_EQ(blob.size(), expected.size());
        size_t differing = 0;
        for (size_t i = 0; i < blob.size(); ++i) differing += blob[i] != expected[i];
        EXPECT_EQ(differing, 0u);
      }
    }
    // A refused picture leaves no blob.
    EXPECT_FALSE(d.preProcess(cv::Mat(2, 100, CV_8UC3, cv::Scalar::all(0)), blob));
    EXPECT_TRUE(blob.empty());
  }
}

// A stored page turned top row first gives the blob of the whole page
// flipped, though only the rows the fitting reads are written: the other
// rows, left from a page of other pixels before it, are never read.
TEST(FaceDetector, TurnedPageWritesTheRowsTheFittingReads) {
  struct Case {
    int rows, cols, type, s;
  };
  const Case cases[] = {
      {3508, 2480, CV_8UC3, 640},  // a page higher than wide, shrunk about 5.5 times
      {1748, 2480, CV_8UC3, 640},  // wider than high
      {1280, 640, CV_8UC3, 640},   // shrunk exactly twice
      {1281, 97, CV_8UC3, 640},    // shrunk a little over twice, narrow
      {700, 701, CV_8U, 640},      // grey, shrunk a little
      {3001, 1999, CV_8U, 64},     // grey, shrunk about 47 times
      {641, 300, CV_8UC3, 640},    // one row over the input
      {640, 640, CV_8UC3, 640},    // kept at its size: every row
      {97, 61, CV_8UC3, 64},       // kept at its size on one side only
  };
  std::mt19937 random(31);
  std::uniform_int_distribution<int> value(0, 255);
  auto noise = [&](int rows, int cols, int type) {
    cv::Mat m(rows, cols, type);
    for (auto it = m.datastart; it != m.dataend; ++it) *const_cast<uchar*>(it) = static_cast<uchar>(value(random));
    return m;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols << " type " << c.type << " input " << c.s);
    Detector d(c.s, sizes({{16}}));
    const std::vector<bool> read = d.rowsFitted(c.rows, c.cols);
    ASSERT_EQ(read.size(), static_cast<size_t>(c.rows));
    const size_t written = static_cast<size_t>(std::count(read.begin(), read.end(), true));
    if (std::max(c.rows, c.cols) <= c.s) EXPECT_EQ(written, read.size());
    // A page shrunk more than twice leaves rows out.
    if (std::max(c.rows, c.cols) > 2 * c.s + 1) EXPECT_LT(written, read.size());
    // An earlier page of the same size leaves its pixels in every row.
    d.topFirst(noise(c.rows, c.cols, c.type));
    const cv::Mat stored = noise(c.rows, c.cols, c.type);
    const cv::Mat picture = d.topFirst(stored);
    cv::Mat flipped;
    cv::flip(stored, flipped, 0);
    ASSERT_EQ(picture.size(), flipped.size());
    for (int y = 0; y < c.rows; ++y)
      if (read[static_cast<size_t>(y)]) ASSERT_EQ(cv::norm(picture.row(y), flipped.row(y), cv::NORM_INF), 0) << y;
    std::vector<float> blob, whole;
    ASSERT_TRUE(d.preProcess(picture, blob));
    ASSERT_TRUE(d.preProcess(flipped, whole));
    ASSERT_EQ(blob.size(), whole.size());
    size_t differing = 0;
    for (size_t i = 0; i < blob.size(); ++i) differing += blob[i] != whole[i];
    EXPECT_EQ(differing, 0u);
  }
}

// Outputs with one prior of a chosen face (its score, its box offsets).
std::vector<std::vector<float>> outputsFor(size_t priors, const std::vector<std::pair<size_t, float>>& faces) {
  std::vector<std::vector<float>> o{std::vector<float>(4 * priors), std::vector<float>(2 * priors),
                                    std::vector<float>(10 * priors)};
  for (const auto& [index, score] : faces) o[1][2 * index + 1] = score;
  return o;
}

TEST(FaceDetector, DecodesBackToPicturePixels) {
  // One prior per cell of an 80 x 80 grid at S 640; the prior of row 0,
  // column 0 has centre (4, 4) and size 16 in network pixels.
  Detector d(640, sizes({{16}}));
  d.scale = 0.64;
  auto o = outputsFor(6400, {});
  // A box whose top-left corner lies at (100, 50) of the scaled image: the
  // prior at column 13, row 7 (centre (108, 60)), size 16, moved up by
  // 1.25 units of 0.1 * 16 network pixels.
  const size_t i = 7 * 80 + 13;
  o[1][2 * i + 1] = 0.9f;
  o[0][4 * i] = 0.0f;
  o[0][4 * i + 1] = -1.25f;
  nuvex::face::DetectionMap map;
  ASSERT_TRUE(d.postProcess(o, map));
  ASSERT_EQ(map.size(), 1u);
  const auto& face = map.begin()->second;
  EXPECT_EQ(face.rect.x, 156);
  EXPECT_EQ(face.rect.y, 78);
  EXPECT_EQ(face.rect.width, 25);
  // A prior count that does not match the network's outputs.
  EXPECT_FALSE(d.postProcess(outputsFor(6399, {{0, 0.9f}}), map));
  // No candidate above 0.02.
  EXPECT_FALSE(d.postProcess(outputsFor(6400, {{0, 0.02f}}), map));
  // Below 0.68 nothing is handed on.
  ASSERT_TRUE(d.postProcess(outputsFor(6400, {{0, 0.6f}}), map));
  EXPECT_TRUE(map.empty());
  // Equal scores, no overlap: both kept by the suppression, one in the map.
  ASSERT_TRUE(d.postProcess(outputsFor(6400, {{0, 0.9f}, {40, 0.9f}}), map));
  EXPECT_EQ(map.size(), 1u);
}

TEST(Suppression, OverlapThreshold) {
  // Two 10 x 10 boxes of intersection i: overlap i / (200 - i).
  struct Case {
    double shift;
    size_t kept;
  };
  // 0.4 exactly: the intersection 400/7 (a shift of 10 - 40/7 columns).
  const double exact = 10.0 - (400.0 / 7.0) / 10.0;
  for (const Case& c : {Case{exact, 2u}, Case{exact - 0.05, 1u}}) {
    std::vector<cv::Rect2d> boxes{{0, 0, 10, 10}, {c.shift, 0, 10, 10}};
    std::vector<int> kept;
    cv_nms::nuvex::NMSBoxes(boxes, {0.9f, 0.8f}, 0.f, 0.4f, kept);
    EXPECT_EQ(kept.size(), c.kept) << cv_nms::nuvex::rectOverlap(boxes[0], boxes[1]);
    EXPECT_EQ(kept.front(), 0);
  }
  const float at41 = cv_nms::nuvex::rectOverlap({0, 0, 10, 10}, {10.0 - (82000.0 / 141.0) / 100.0, 0, 10, 10});
  EXPECT_NEAR(at41, 0.41f, 1e-5);
  std::vector<int> kept;
  EXPECT_THROW(cv_nms::nuvex::NMSBoxes({{0, 0, 1, 1}}, {}, 0.f, 0.4f, kept), cv::Exception);
  EXPECT_THROW(cv_nms::nuvex::NMSBoxes({{0, 0, 1, 1}}, {1.f}, -1.f, 0.4f, kept), cv::Exception);
  EXPECT_THROW(cv_nms::nuvex::NMSBoxes({{0, 0, 1, 1}}, {1.f}, 0.f, 0.4f, kept, 0.f), cv::Exception);
  EXPECT_FLOAT_EQ(cv_nms::nuvex::rectOverlap({0, 0, 0, 0}, {0, 0, 0, 0}), 1.f);
}

TEST(Suppression, KeepsTheIndicesOfOpenCv) {
  std::mt19937 random(20261228);
  std::uniform_real_distribution<double> pos(0, 500), size(5, 120);
  std::uniform_real_distribution<float> score(0, 1);
  for (int round = 0; round < 20; ++round) {
    std::vector<cv::Rect2d> boxes;
    std::vector<cv::Rect> intBoxes;
    std::vector<float> scores;
    for (int i = 0; i < 300; ++i) {
      const cv::Rect r(static_cast<int>(pos(random)), static_cast<int>(pos(random)), static_cast<int>(size(random)),
                       static_cast<int>(size(random)));
      intBoxes.push_back(r);
      boxes.emplace_back(r.x, r.y, r.width, r.height);
      scores.push_back(score(random));
    }
    std::vector<int> ours, theirs;
    cv_nms::nuvex::NMSBoxes(boxes, scores, 0.1f, 0.4f, ours);
    cv::dnn::NMSBoxes(boxes, scores, 0.1f, 0.4f, theirs);
    EXPECT_EQ(ours, theirs) << round;
  }
}

}  // namespace
