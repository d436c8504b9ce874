// Stroke width transform, components and the forests that score them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "barcodes/pdf417reader/Components.h"
#include "barcodes/pdf417reader/StrokeWidth.h"
#include "barcodes/pdf417reader/SymbolDetectors.h"
#include "common/files/FilePathCallback.h"

using namespace pdf417reader;

namespace {

// Model file bytes from 32-bit values written as ints or floats.
struct Bytes {
  std::string s;
  Bytes& i(int32_t v) {
    s.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
  Bytes& f(float v) {
    s.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
};

constexpr int32_t kLeaf = 0x3FFFFFFF;

// One split on feature 2 at 0.5 with leaves 0.1 and 0.9.
Bytes& splitTree(Bytes& b) { return b.i(2).f(0.5f).i(7).f(0.1f).i(kLeaf).i(7).f(0.9f).i(kLeaf); }

class Row : public ISortable {
 public:
  explicit Row(std::vector<float> v) : values(std::move(v)) {}
  void features(cv::Mat& out) const override {
    out =
        values.empty() ? cv::Mat() : cv::Mat(1, int(values.size()), CV_32F, const_cast<float*>(values.data())).clone();
  }
  double endOverlap(const cv::RotatedRect&) const override { return 0.0; }
  std::vector<float> values;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The host's data-file answer: the project's data folder.
void fromDataFolder(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

ConnectedComponentSWT scored(double score) {
  ConnectedComponentSWT c;
  c.score = score;
  return c;
}

}  // namespace

TEST(Pdf417StrokeWidth, BarBetweenTwoEdgesGetsItsWidthFromEitherSide) {
  // A dark bar of columns 10..15 on white: edges at columns 10 and 16, 6 apart.
  cv::Mat image(30, 30, CV_8U, cv::Scalar(255));
  image(cv::Rect(10, 0, 6, 30)).setTo(0);
  cv::Mat gx, gy;
  sobelGradients(image, gx, gy);
  cv::Mat edges = cv::Mat::zeros(image.size(), CV_8U);
  edges.col(10).setTo(255);
  edges.col(16).setTo(255);
  cv::Mat widths(image.size(), CV_32F, cv::Scalar(-1.0)), directions;
  strokeWidthTransform(edges, 1.0, 20.0, gx, gy, widths, directions);
  EXPECT_FLOAT_EQ(widths.at<float>(15, 13), 6.f);
  const cv::Vec2f d = directions.at<cv::Vec2f>(15, 13);
  EXPECT_FLOAT_EQ(d[0], 1.f);
  EXPECT_FLOAT_EQ(d[1], 0.f);
  EXPECT_FLOAT_EQ(widths.at<float>(15, 25), -1.f);
  // The same bar with a maximum width below 6 writes nothing.
  cv::Mat none(image.size(), CV_32F, cv::Scalar(-1.0));
  strokeWidthTransform(edges, 1.0, 5.0, gx, gy, none, directions);
  EXPECT_EQ(cv::countNonZero(none > 0), 0);
}

TEST(Pdf417StrokeWidth, AReusedDirectionMapEndsAsAFreshOne) {
  // Bars of several widths with one slanted edge: rays in many directions.
  cv::Mat image(40, 60, CV_8U, cv::Scalar(255));
  image(cv::Rect(5, 0, 4, 40)).setTo(0);
  image(cv::Rect(20, 5, 9, 30)).setTo(0);
  cv::line(image, cv::Point(38, 0), cv::Point(50, 39), cv::Scalar(0), 5);
  cv::Mat gx, gy, edges;
  sobelGradients(image, gx, gy);
  cv::Canny(image, edges, 100, 300);
  const cv::Mat unset(image.size(), CV_32F, cv::Scalar(-1.0));
  cv::Mat freshWidths = unset.clone(), fresh;
  strokeWidthTransform(edges, 1.0, 20.0, gx, gy, freshWidths, fresh);
  ASSERT_GT(cv::countNonZero(freshWidths > 0), 0);
  // A map of the right size holding other values, and maps of another size
  // or type, end as the fresh map.
  const cv::Mat used[] = {cv::Mat(image.size(), CV_32FC2, cv::Scalar(7.f, -3.f)),
                          cv::Mat(10, 10, CV_32FC2, cv::Scalar(7.f, -3.f)),
                          cv::Mat(image.size(), CV_8UC2, cv::Scalar(9, 9))};
  for (const cv::Mat& before : used) {
    cv::Mat widths = unset.clone(), directions = before.clone();
    strokeWidthTransform(edges, 1.0, 20.0, gx, gy, widths, directions);
    ASSERT_EQ(directions.size(), fresh.size());
    ASSERT_EQ(directions.type(), fresh.type());
    EXPECT_EQ(cv::norm(directions, fresh, cv::NORM_INF), 0.0) << before.size() << " type " << before.type();
    EXPECT_EQ(cv::norm(widths, freshWidths, cv::NORM_INF), 0.0);
  }
}

namespace {

// The transform in its plain form: every edge pixel in row order casts its
// ray, written before the next is cast, through a line iterator over the
// width map that works each pixel's place out of its pointer.
void plainStrokeWidthTransform(const cv::Mat& edges, double minWidth, double maxWidth, const cv::Mat& gx,
                               const cv::Mat& gy, cv::Mat& widthMap, cv::Mat& directionMap) {
  directionMap = cv::Mat::zeros(edges.size(), CV_32FC2);
  for (int y0 = 0; y0 < edges.rows; ++y0) {
    for (int x0 = 0; x0 < edges.cols; ++x0) {
      if (edges.at<uint8_t>(y0, x0) == 0) continue;
      const float gxv = gx.at<float>(y0, x0), gyv = gy.at<float>(y0, x0);
      const float gl = std::sqrt(gxv * gxv + gyv * gyv);
      if (gl == 0.f) continue;
      const float dx = -gxv / gl, dy = -gyv / gl;
      const float step = 1.f / std::max(std::fabs(dx), std::fabs(dy));
      float distance = 0.f, u = float(x0), v = float(y0);
      int px = x0, py = y0;
      bool hit = false;
      for (;;) {
        u += dx * step;
        v += dy * step;
        distance += step;
        const int cx = int(u + 0.5f), cy = int(v + 0.5f);
        if (cx == px && cy == py) continue;
        if (distance > maxWidth) break;
        if (u + 0.5f < 0.f || v + 0.5f < 0.f || cx >= edges.cols || cy >= edges.rows) break;
        px = cx;
        py = cy;
        if (edges.at<uint8_t>(cy, cx) != 0) {
          hit = true;
          break;
        }
      }
      if (!hit) continue;
      const float g1x = gx.at<float>(py, px), g1y = gy.at<float>(py, px);
      const float len = std::sqrt(g1x * g1x + g1y * g1y);
      if (len == 0.f || (g1x / len) * dx + (g1y / len) * dy <= 0.5f) continue;
      const double width = std::hypot(double(px - x0), double(py - y0));
      if (!(minWidth < width && width < maxWidth)) continue;
      const float present = widthMap.at<float>(cv::Point(cvRound((x0 + px) / 2.0), cvRound((y0 + py) / 2.0)));
      if (!(present < 0.f || present > width)) continue;
      const bool flip = std::fabs(dx) > 0.1f ? dx < 0.f : dy < 0.f;
      cv::LineIterator it(widthMap, cv::Point(x0, y0), cv::Point(px, py), 8, true);
      for (int i = 0; i < it.count; ++i, ++it) {
        widthMap.at<float>(it.pos()) = float(width);
        directionMap.at<cv::Vec2f>(it.pos()) = flip ? cv::Vec2f(-dx, -dy) : cv::Vec2f(dx, dy);
      }
    }
  }
}

bool sameBits(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  for (int y = 0; y < a.rows; ++y)
    if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) return false;
  return true;
}

// The places a line iterator visits, in order.
std::vector<cv::Point> visited(cv::LineIterator it) {
  std::vector<cv::Point> out;
  for (int i = 0; i < it.count; ++i, ++it) out.push_back(it.pos());
  return out;
}

}  // namespace

TEST(Pdf417StrokeWidth, ALineOverTheMapsBoundsVisitsThePixelsOfALineOverTheMap) {
  // Every line between two pixels of small maps (one pixel, one row, one
  // column, a few of each), and many lines of a page-sized map: along and
  // across the borders, corner to corner, of every slope, either way.
  cv::RNG rng(17);
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(9, 1), cv::Size(1, 7), cv::Size(5, 4), cv::Size(13, 9),
                              cv::Size(400, 300)}) {
    const cv::Mat map(size, CV_32F, cv::Scalar(0));
    std::vector<std::pair<cv::Point, cv::Point>> lines;
    if (size.area() <= 200) {
      for (int a = 0; a < size.area(); ++a)
        for (int b = 0; b < size.area(); ++b)
          lines.push_back({{a % size.width, a / size.width}, {b % size.width, b / size.width}});
    } else {
      const cv::Point corners[4] = {{0, 0}, {size.width - 1, 0}, {size.width - 1, size.height - 1}, {0, size.height - 1}};
      for (const cv::Point& a : corners)
        for (const cv::Point& b : corners) lines.push_back({a, b});
      for (int k = 0; k < 3000; ++k) {
        const cv::Point a(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const cv::Point d(rng.uniform(-60, 61), rng.uniform(-60, 61));
        const cv::Point b(std::clamp(a.x + d.x, 0, size.width - 1), std::clamp(a.y + d.y, 0, size.height - 1));
        lines.push_back({a, b});
      }
    }
    for (const auto& [a, b] : lines) {
      ASSERT_EQ(visited(cv::LineIterator(size, a, b, 8, true)), visited(cv::LineIterator(map, a, b, 8, true)))
          << size << " from " << a << " to " << b;
    }
  }
}

TEST(Pdf417StrokeWidth, TheTransformWritesWhatItsPlainFormWrites) {
  // Edges and gradients of drawn pictures (bars, slanted strokes, discs and
  // noise, from a pixel up to a page) and of random fields: rays of every
  // direction, rays that leave the image at each side, that end at the
  // longest width (whole and fractional), rays that meet each other's
  // writes.
  struct Case {
    const char* what;
    cv::Size size;
    double minWidth, maxWidth;
    bool random;
  };
  const Case cases[] = {
      {"one pixel", {1, 1}, 1.0, 20.0, false},
      {"one row", {37, 1}, 1.0, 20.0, false},
      {"one column", {1, 23}, 1.0, 20.0, false},
      {"small", {7, 5}, 0.5, 3.0, false},
      {"bars and strokes", {60, 40}, 1.0, 20.0, false},
      {"bars, short widths", {60, 40}, 1.0, 4.5, false},
      {"bars, fractional longest width", {61, 43}, 1.0, 0.1 * 43, false},
      {"bars, longest width beyond the image", {45, 31}, 0.0, 1e6, false},
      {"a page", {400, 300}, 1.0, 40.0, false},
      {"random edges", {53, 47}, 1.0, 12.3, true},
      {"random edges, long rays", {120, 90}, 0.0, 200.0, true},
      {"random edges, unit width", {33, 29}, 0.0, 1.0, true},
  };
  cv::RNG rng(66);
  for (const Case& c : cases) {
    cv::Mat gx(c.size, CV_32F), gy(c.size, CV_32F), edges;
    if (c.random) {
      // Random gradients (some zero) on a random fifth of the pixels.
      rng.fill(gx, cv::RNG::UNIFORM, -300.0, 300.0);
      rng.fill(gy, cv::RNG::UNIFORM, -300.0, 300.0);
      for (int y = 0; y < c.size.height; y += 7) {
        gx.at<float>(y, y % c.size.width) = gy.at<float>(y, y % c.size.width) = 0.f;
      }
      cv::Mat draw(c.size, CV_8U);
      rng.fill(draw, cv::RNG::UNIFORM, 0, 5);
      edges = (draw == 0);
    } else {
      cv::Mat image(c.size, CV_8U, cv::Scalar(230));
      for (int x = 2; x < c.size.width; x += 3 + x % 5) image.col(x).setTo(20);
      cv::line(image, cv::Point(0, c.size.height), cv::Point(c.size.width, 0), cv::Scalar(10), 3);
      cv::line(image, cv::Point(c.size.width / 3, 0), cv::Point(c.size.width / 2, c.size.height), cv::Scalar(40), 2);
      cv::circle(image, cv::Point(c.size.width * 2 / 3, c.size.height / 2), std::max(1, c.size.height / 4), cv::Scalar(0),
                 -1);
      cv::Mat noise(c.size, CV_8U);
      rng.fill(noise, cv::RNG::UNIFORM, 0, 25);
      image += noise;
      sobelGradients(image, gx, gy);
      cv::Canny(image, edges, 40, 120);
    }
    const cv::Mat unset(c.size, CV_32F, cv::Scalar(-1.0));
    cv::Mat wantWidths = unset.clone(), wantDirections;
    plainStrokeWidthTransform(edges, c.minWidth, c.maxWidth, gx, gy, wantWidths, wantDirections);
    cv::Mat widths = unset.clone(), directions;
    strokeWidthTransform(edges, c.minWidth, c.maxWidth, gx, gy, widths, directions);
    EXPECT_TRUE(sameBits(widths, wantWidths)) << c.what;
    EXPECT_TRUE(sameBits(directions, wantDirections)) << c.what;
    // The drawn pictures give rays that are written, not only walked.
    if (!c.random && c.size.area() > 1000) {
      EXPECT_GT(cv::countNonZero(wantWidths > 0), 0) << c.what;
    }
  }
}

TEST(Pdf417ScratchImages, ASlotKeepsItsMemoryUntilALargerImageIsTaken) {
  ScratchImages scratch;
  const cv::Mat first = scratch.take(0, cv::Size(40, 30), CV_32F);
  ASSERT_EQ(first.size(), cv::Size(40, 30));
  ASSERT_EQ(first.type(), CV_32F);
  // Smaller, or as large in another type: the same memory.
  EXPECT_EQ(scratch.take(0, cv::Size(20, 10), CV_8U).data, first.data);
  EXPECT_EQ(scratch.take(0, cv::Size(40, 30), CV_8UC4).data, first.data);
  // Another slot: other memory.
  const cv::Mat other = scratch.take(1, cv::Size(40, 30), CV_32F);
  EXPECT_NE(other.data, first.data);
  // Larger: a new block, of which a view is written and read whole.
  cv::Mat large = scratch.take(0, cv::Size(400, 300), CV_32FC2);
  ASSERT_EQ(large.size(), cv::Size(400, 300));
  large.setTo(cv::Scalar(1.f, 2.f));
  EXPECT_EQ(cv::sum(large)[0], 400.0 * 300.0);
  EXPECT_EQ(cv::sum(large)[1], 2 * 400.0 * 300.0);
  EXPECT_TRUE(scratch.take(2, cv::Size(0, 5), CV_8U).empty());
}

TEST(Pdf417StrokeWidth, RaysToTheBorderOrOntoATurnedEdgeWriteNothing) {
  cv::Mat image(20, 20, CV_8U, cv::Scalar(255));
  image(cv::Rect(12, 0, 8, 20)).setTo(0);  // dark to the border: no opposite edge
  cv::Mat gx, gy;
  sobelGradients(image, gx, gy);
  cv::Mat edges = cv::Mat::zeros(image.size(), CV_8U);
  edges.col(12).setTo(255);
  cv::Mat widths(image.size(), CV_32F, cv::Scalar(-1.0)), directions;
  strokeWidthTransform(edges, 1.0, 30.0, gx, gy, widths, directions);
  EXPECT_EQ(cv::countNonZero(widths > 0), 0);
  // An opposite edge whose gradient points across the ray.
  cv::Mat gx2 = gx.clone(), gy2 = gy.clone();
  edges.col(17).setTo(255);
  gx2.col(17).setTo(0.f);
  gy2.col(17).setTo(100.f);
  strokeWidthTransform(edges, 1.0, 30.0, gx2, gy2, widths, directions);
  EXPECT_EQ(cv::countNonZero(widths > 0), 0);
}

TEST(Pdf417StrokeWidth, RayPixelsAreThoseOfAThinLineDrawing) {
  // The transform walks each ray with an 8-connected line iterator; the
  // pixels are the ones a 1-pixel 8-connected line drawing covers.
  cv::RNG rng(3);
  for (int round = 0; round < 500; ++round) {
    const int ay = rng.uniform(0, 40), ax = rng.uniform(0, 60);  // one order for every compiler
    const int by = rng.uniform(0, 40), bx = rng.uniform(0, 60);
    const cv::Point a(ax, ay), b(bx, by);
    cv::Mat drawn = cv::Mat::zeros(40, 60, CV_8U), walked = cv::Mat::zeros(40, 60, CV_8U);
    cv::line(drawn, a, b, cv::Scalar(255), 1, cv::LINE_8);
    cv::LineIterator it(walked, a, b, 8, true);
    for (int i = 0; i < it.count; ++i, ++it) walked.at<uint8_t>(it.pos()) = 255;
    ASSERT_EQ(cv::countNonZero(drawn != walked), 0) << a << " " << b;
  }
}

TEST(Pdf417StrokeWidth, GradientsAreTheLibrarysSobelDerivatives) {
  const auto library = [](const cv::Mat& image, bool alongX) {
    cv::Mat d;
    cv::Sobel(image, d, CV_32F, alongX ? 1 : 0, alongX ? 0 : 1, 3, 1.0, 0.0, cv::BORDER_REFLECT_101);
    return d;
  };
  const auto same = [](const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
  };
  struct Case {
    int rows, cols;
    int low, high;  // the noise's range
  };
  // Sizes on either side of the eight columns worked at a time, the
  // smallest images the mirrored borders allow, one row or column (the
  // library's way), and noise of full range (the derivatives' extremes),
  // of two levels and of a narrow band.
  const Case cases[] = {{2, 2, 0, 256},   {2, 9, 0, 256},    {3, 5, 0, 256},     {7, 15, 0, 256},
                        {8, 8, 0, 256},   {9, 16, 0, 256},   {17, 33, 0, 256},   {300, 400, 0, 256},
                        {13, 37, 0, 2},   {40, 47, 254, 256}, {20, 37, 100, 104}, {1, 20, 0, 256},
                        {20, 1, 0, 256}};
  cv::RNG rng(31);
  for (const Case& c : cases) {
    cv::Mat image(c.rows, c.cols, CV_8U);
    rng.fill(image, cv::RNG::UNIFORM, c.low, c.high);
    cv::Mat gx, gy;
    sobelGradients(image, gx, gy);
    EXPECT_TRUE(same(gx, library(image, true))) << c.rows << " x " << c.cols << ", x";
    EXPECT_TRUE(same(gy, library(image, false))) << c.rows << " x " << c.cols << ", y";
    // With the mean magnitudes summed as the derivatives are made: the same
    // derivatives, and the library's means of their absolute images.
    cv::Mat mx, my;
    double meanX = -1.0, meanY = -1.0;
    sobelGradients(image, mx, my, meanX, meanY);
    EXPECT_TRUE(same(mx, gx)) << c.rows << " x " << c.cols << ", x with means";
    EXPECT_TRUE(same(my, gy)) << c.rows << " x " << c.cols << ", y with means";
    EXPECT_EQ(meanX, cv::mean(cv::abs(gx))[0]) << c.rows << " x " << c.cols;
    EXPECT_EQ(meanY, cv::mean(cv::abs(gy))[0]) << c.rows << " x " << c.cols;
    EXPECT_EQ(meanX, meanAbsolute(gx)) << c.rows << " x " << c.cols;
    EXPECT_EQ(meanY, meanAbsolute(gy)) << c.rows << " x " << c.cols;
  }
  // Black and white: the largest derivatives of either sign.
  cv::Mat board(24, 40, CV_8U);
  for (int y = 0; y < board.rows; ++y)
    for (int x = 0; x < board.cols; ++x) board.at<uint8_t>(y, x) = uint8_t((x / 2 + y / 3) % 2 ? 255 : 0);
  // A part of a larger image (its borders come from around it), and
  // derivatives written over images of another size and type.
  cv::Mat page(60, 90, CV_8U);
  rng.fill(page, cv::RNG::UNIFORM, 0, 256);
  const cv::Mat part = page(cv::Rect(7, 5, 50, 30));
  for (const cv::Mat& image : {board, part}) {
    cv::Mat gx(3, 3, CV_8U, cv::Scalar(1)), gy(5, 5, CV_64F, cv::Scalar(2));
    sobelGradients(image, gx, gy);
    EXPECT_TRUE(same(gx, library(image, true))) << (image.isSubmatrix() ? "part" : "board") << ", x";
    EXPECT_TRUE(same(gy, library(image, false))) << (image.isSubmatrix() ? "part" : "board") << ", y";
    cv::Mat mx, my;
    double meanX = -1.0, meanY = -1.0;
    sobelGradients(image, mx, my, meanX, meanY);
    EXPECT_EQ(meanX, cv::mean(cv::abs(gx))[0]) << (image.isSubmatrix() ? "part" : "board");
    EXPECT_EQ(meanY, cv::mean(cv::abs(gy))[0]) << (image.isSubmatrix() ? "part" : "board");
  }
}

TEST(Pdf417StrokeWidth, MeanAbsoluteIsTheLibraryMeanOfTheAbsoluteImage) {
  // The Canny thresholds of the component search come from the mean
  // magnitudes of the Sobel derivatives: summed in place they must be the
  // image library's mean of the absolute images to the last bit.
  cv::RNG rng(29);
  auto derivatives = [&](int rows, int cols) {
    cv::Mat grey(rows, cols, CV_8U);
    rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
    cv::Mat gx, gy;
    sobelGradients(grey, gx, gy);
    return std::pair{gx, gy};
  };
  const auto [wideX, wideY] = derivatives(200, 400);
  const auto [oddX, oddY] = derivatives(13, 37);  // a width that is no multiple of four
  const auto [dotX, dotY] = derivatives(1, 1);
  cv::Mat fractions(20, 30, CV_32F);
  rng.fill(fractions, cv::RNG::UNIFORM, -0.5, 0.5);
  struct Case {
    const char* name;
    cv::Mat image;
    bool exact;  // whole numbers: the very same value (fractions: the library adds some in single precision)
  } cases[] = {
      {"x derivative", wideX, true},
      {"y derivative", wideY, true},
      {"odd width", oddY, true},
      {"one pixel", dotX, true},
      {"window of a larger image", wideX(cv::Rect(3, 5, 101, 50)), true},
      {"fractions", fractions, false},
      {"double precision", [](const cv::Mat& y) {
         cv::Mat d;
         y.convertTo(d, CV_64F, 0.5);
         return d;
       }(wideY), true},
  };
  for (const auto& c : cases) {
    const double library = cv::mean(cv::abs(c.image))[0];
    if (c.exact) {
      EXPECT_EQ(meanAbsolute(c.image), library) << c.name;
    } else {
      EXPECT_NEAR(meanAbsolute(c.image), library, 1e-9) << c.name;
    }
  }
  EXPECT_EQ(meanAbsolute(cv::Mat(0, 0, CV_32F)), 0.0);
}

TEST(Pdf417StrokeWidth, FillRotatedRect) {
  cv::Mat m = cv::Mat::zeros(20, 20, CV_8U);
  fillRotatedRect(cv::RotatedRect(cv::Point2f(10, 10), cv::Size2f(6, 4), 0.f), m, cv::Scalar(255));
  EXPECT_EQ(m.at<uint8_t>(10, 10), 255);
  EXPECT_EQ(m.at<uint8_t>(10, 15), 0);
  EXPECT_EQ(cv::countNonZero(m), 7 * 5);
}

TEST(Pdf417Components, ThinContourGivesAnInvalidComponent) {
  cv::Mat stroke(40, 40, CV_32F, cv::Scalar(3.0)), grey(40, 40, CV_8U, cv::Scalar(50)), rays(40, 40, CV_32FC2);
  std::vector<cv::Point> line;
  for (int x = 5; x < 35; ++x) line.emplace_back(x, 20);
  const ConnectedComponentSWT thin(cv::Rect(0, 0, 39, 39), line, stroke, grey, rays, 1.0);
  EXPECT_FALSE(thin.valid);
  std::vector<cv::Point> box{{5, 5}, {30, 5}, {30, 15}, {5, 15}};
  const ConnectedComponentSWT solid(cv::Rect(0, 0, 39, 39), box, stroke, grey, rays, 0.5);
  ASSERT_TRUE(solid.valid);
  EXPECT_DOUBLE_EQ(solid.strokeMean, 3.0);
  EXPECT_DOUBLE_EQ(solid.strokeUniformity, -0.0);
  EXPECT_DOUBLE_EQ(solid.greyMean, 50.0);
  EXPECT_DOUBLE_EQ(solid.imageScale, 0.5);
  cv::Mat row;
  solid.features(row);
  ASSERT_EQ(row.cols, 5);
  EXPECT_FLOAT_EQ(row.at<float>(1), 50.f);
  EXPECT_NEAR(row.at<float>(4), 1.0, 1e-6);
}

TEST(Pdf417Components, StatisticsAreTheMaskedMeansAndDeviations) {
  // Stroke width, grey level and ray direction under the component's
  // rotated rectangle: the masked means and deviations of each map.
  cv::RNG rng(21);
  cv::Mat stroke(80, 90, CV_32F), grey(80, 90, CV_8U), rays(80, 90, CV_32FC2);
  rng.fill(stroke, cv::RNG::UNIFORM, 1.0, 9.0);
  rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
  rng.fill(rays, cv::RNG::UNIFORM, -1.0, 1.0);
  for (const float angle : {0.f, 17.f, 38.f, 75.f}) {
    std::vector<cv::Point> contour;
    rotatedRectCorners(cv::RotatedRect(cv::Point2f(45, 40), cv::Size2f(40, 14), angle), contour);
    const ConnectedComponentSWT c(cv::Rect(0, 0, 89, 79), contour, stroke, grey, rays, 1.0);
    ASSERT_TRUE(c.valid) << angle;
    const cv::Rect roi = c.rect.boundingRect();
    cv::Mat mask = cv::Mat::zeros(roi.size(), CV_8U);
    cv::RotatedRect moved = c.rect;
    moved.center -= cv::Point2f(float(roi.x), float(roi.y));
    fillRotatedRect(moved, mask, cv::Scalar(255));
    cv::Scalar m, sd;
    cv::meanStdDev(stroke(roi), m, sd, mask);
    EXPECT_NEAR(c.strokeMean, m[0], 1e-9) << angle;
    EXPECT_NEAR(c.strokeStd, sd[0], 1e-9) << angle;
    cv::meanStdDev(grey(roi), m, sd, mask);
    EXPECT_NEAR(c.greyMean, m[0], 1e-9) << angle;
    EXPECT_NEAR(c.greyStd, sd[0], 1e-9) << angle;
    cv::meanStdDev(rays(roi), m, sd, mask);
    EXPECT_NEAR(c.rayDirection.x, m[0], 1e-6) << angle;
    EXPECT_NEAR(c.rayDirection.y, m[1], 1e-6) << angle;
    EXPECT_NEAR(c.rayDirectionStd[0], sd[0], 1e-9) << angle;
    EXPECT_NEAR(c.rayDirectionStd[1], sd[1], 1e-9) << angle;
  }
}

TEST(Pdf417Components, ZeroStrokeMeanGivesTheLowestUniformity) {
  cv::Mat stroke(40, 40, CV_32F, cv::Scalar(0.0)), grey(40, 40, CV_8U, cv::Scalar(50)), rays(40, 40, CV_32FC2);
  const ConnectedComponentSWT c(cv::Rect(0, 0, 39, 39), {{5, 5}, {30, 5}, {30, 15}, {5, 15}}, stroke, grey, rays, 1.0);
  ASSERT_TRUE(c.valid);
  EXPECT_EQ(c.strokeUniformity, double(std::numeric_limits<float>::lowest()));
  cv::Mat row;
  c.features(row);
  EXPECT_EQ(row.at<float>(0), std::numeric_limits<float>::max());
}

TEST(Pdf417Forest, HandMadeFiles) {
  struct Case {
    std::string name;
    std::string bytes;
    size_t trees;
    std::vector<float> row;
    double expected;  // NaN: not a number
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Bytes leaf, split, two, zero, truncated, deep;
  leaf.i(1).i(4).f(0.25f).i(kLeaf);
  split.i(1);
  splitTree(split);
  two.i(2);
  splitTree(two);
  two.i(0).f(0.7f).i(kLeaf);
  zero.i(0);
  truncated.i(1).i(2).f(0.5f).i(7).f(0.1f);
  deep.i(1).i(0).f(0.f);
  for (int d = 0; d < 80; ++d) deep.i(0).f(0.f);  // left children nesting without end
  const Case cases[] = {
      {"single leaf", leaf.s, 1, {9.f}, 0.25},
      {"split left", split.s, 1, {0.f, 0.f, 0.5f}, 0.1},
      {"split right", split.s, 1, {0.f, 0.f, 0.51f}, 0.9},
      {"split NaN goes left", split.s, 1, {0.f, 0.f, std::nanf("")}, 0.1},
      {"two trees", two.s, 2, {0.f, 0.f, 1.f}, (0.9f + 0.7f) / 2.f},
      {"row too short", split.s, 1, {0.f}, nan},
      {"empty row", split.s, 1, {}, nan},
      {"zero trees", zero.s, 0, {1.f}, nan},
      {"truncated", truncated.s, 0, {1.f, 1.f, 1.f}, nan},
      {"too deep", deep.s, 0, {1.f}, nan},
  };
  for (const auto& c : cases) {
    ISorter forest;
    forest.loadFromBytes(c.bytes);
    EXPECT_EQ(forest.treeCount(), c.trees) << c.name;
    const double p = forest.predict(Row(c.row));
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(p)) << c.name;
    else
      EXPECT_FLOAT_EQ(float(p), float(c.expected)) << c.name;
  }
}

TEST(Pdf417Forest, LoadedForestIsNeverReplaced) {
  ISorter forest;
  Bytes a, b;
  a.i(1).i(0).f(0.25f).i(kLeaf);
  b.i(1).i(0).f(0.75f).i(kLeaf);
  ASSERT_TRUE(forest.loadFromBytes(a.s));
  forest.loadFromBytes(b.s);
  EXPECT_FLOAT_EQ(float(forest.predict(Row({1.f}))), 0.25f);
  ISorter missing;
  missing.load(nullptr, "no-such-model.dat");
  EXPECT_EQ(missing.treeCount(), 0u);
}

TEST(Pdf417Forest, SortKeepsOrderForNaNAndCutStopsAtTheFirstLowScore) {
  std::vector<ConnectedComponentSWT> list{scored(0.9), scored(0.004), scored(0.3), scored(0.2)};
  sortByScore(list);
  cutBelowScore(list, 0.005);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_DOUBLE_EQ(list[0].score, 0.9);
  EXPECT_DOUBLE_EQ(list[1].score, 0.3);
  EXPECT_DOUBLE_EQ(list[2].score, 0.2);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<ConnectedComponentSWT> nans{scored(nan), scored(nan), scored(nan)};
  for (size_t i = 0; i < nans.size(); ++i) nans[i].strokeMean = double(i);
  sortByScore(nans);
  cutBelowScore(nans, 0.005);
  ASSERT_EQ(nans.size(), 3u);
  for (size_t i = 0; i < nans.size(); ++i) EXPECT_DOUBLE_EQ(nans[i].strokeMean, double(i));

  std::vector<ConnectedComponentSWT> mixed{scored(nan), scored(0.1), scored(nan), scored(0.7)};
  sortByScore(mixed);
  EXPECT_DOUBLE_EQ(mixed[0].score, 0.7);
  EXPECT_DOUBLE_EQ(mixed[1].score, 0.1);
  EXPECT_TRUE(std::isnan(mixed[2].score));
}

TEST(Pdf417Forest, ShippedForestsGiveTheTrainingScriptsPredictions) {
  std::ifstream samples(std::string(TAVRIN_TEST_DATA_DIR) + "/pdf417reader/forest_samples.txt");
  ASSERT_TRUE(samples.good());
  ISorter cc, sp;
  ASSERT_TRUE(cc.loadFromBytes(readFile(std::string(TAVRIN_DATA_DIR) + "/PDF417CC.dat")));
  ASSERT_TRUE(sp.loadFromBytes(readFile(std::string(TAVRIN_DATA_DIR) + "/PDF417SP.dat")));
  EXPECT_GT(cc.treeCount(), 0u);
  EXPECT_GT(sp.treeCount(), 0u);
  std::string line;
  int checked = 0;
  while (std::getline(samples, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string model;
    int columns = 0;
    double expected = 0;
    in >> model >> columns >> expected;
    std::vector<float> row(static_cast<size_t>(columns), 0.f);
    for (float& v : row) in >> v;
    const ISorter& forest = model == "PDF417CC.dat" ? cc : sp;
    EXPECT_NEAR(forest.predict(Row(row)), expected, 1e-5) << model;
    ++checked;
  }
  EXPECT_GE(checked, 4);
}

TEST(Pdf417Components, ContourLengthThresholdFollowsTheImageHeight) {
  // Squares of in-range stroke width: a w x h block has a contour of
  // 2 (w - 1) + 2 (h - 1) points. 300 rows ask for more than 45 points,
  // 80 rows for more than 20.
  struct Case {
    int rows;
    cv::Size block;
    bool kept;
  } cases[] = {{300, {12, 12}, false}, {300, {13, 12}, true}, {80, {6, 6}, false}, {80, {7, 6}, true}};
  for (const auto& c : cases) {
    cv::Mat stroke(c.rows, 400, CV_32F, cv::Scalar(-1.0));
    stroke(cv::Rect(cv::Point(50, 30), c.block)).setTo(4.0);
    const SMat grey(cv::Mat(c.rows, 400, CV_8U, cv::Scalar(40)), 1.0);
    const cv::Mat rays = cv::Mat::zeros(c.rows, 400, CV_32FC2);
    std::vector<ConnectedComponentSWT> out;
    extractComponents(stroke, 30.0, 3.0, grey, rays, 0.15, out);
    EXPECT_EQ(out.size(), c.kept ? 1u : 0u) << c.rows << " rows, block " << c.block;
  }
}

TEST(Pdf417Components, StrokesOutsideTheWidthRangeMakeNoComponent) {
  cv::Mat stroke(300, 400, CV_32F, cv::Scalar(-1.0));
  stroke(cv::Rect(50, 30, 40, 40)).setTo(31.0);  // above maxStroke = 0.1 x 300
  const SMat grey(cv::Mat(300, 400, CV_8U, cv::Scalar(40)), 1.0);
  std::vector<ConnectedComponentSWT> out;
  extractComponents(stroke, 30.0, 3.0, grey, cv::Mat::zeros(300, 400, CV_32FC2), 0.15, out);
  EXPECT_TRUE(out.empty());
}

TEST(Pdf417Forest, ModelFilesAreRequestedByName) {
  SetFilePathFunction(&fromDataFolder);
  ISorter cc, sp, missing;
  cc.load(nullptr, "PDF417CC.dat");
  sp.load(nullptr, "PDF417SP.dat");
  missing.load(nullptr, "PDF417XX.dat");
  SetFilePathFunction(nullptr);
  EXPECT_GT(cc.treeCount(), 0u);
  EXPECT_GT(sp.treeCount(), 0u);
  EXPECT_EQ(missing.treeCount(), 0u);
  // The component forest scores a row of five features, not an empty one.
  EXPECT_FALSE(std::isnan(cc.predict(Row({0.1f, 60.f, 40.f, 0.2f, 0.8f}))));
  EXPECT_TRUE(std::isnan(sp.predict(Row({}))));
}

namespace {

// Dark bars of several widths and heights on a light, slightly blurred page.
cv::Mat barPage(cv::Size size, int seed) {
  cv::Mat page(size, CV_8U, cv::Scalar(230));
  cv::RNG rng{uint64_t(seed)};
  for (int x = 10; x + 12 < size.width; x += rng.uniform(8, 20)) {
    // One draw a statement: the same page for every compiler.
    const int top = rng.uniform(0, size.height / 3);
    const int bottom = rng.uniform(2 * size.height / 3, size.height);
    const int width = rng.uniform(2, 7);
    page(cv::Rect(x, top, width, bottom - top)).setTo(rng.uniform(0, 60));
  }
  cv::GaussianBlur(page, page, cv::Size(3, 3), 0.8);
  return page;
}

std::vector<ConnectedComponentSWT> componentsOf(const cv::Mat& page) {
  cv::Mat gx, gy;
  std::vector<ConnectedComponentSWT> out;
  searchComponents(ComponentSearchParams{0.15, 0.01, 0.1, -1e9}, SMat(page, 1.0), gx, gy, out, page);
  return out;
}

}  // namespace

TEST(Pdf417Components, SearchAfterOtherSearchesOnTheThreadFindsWhatAFirstSearchFinds) {
  // The search's working images are kept on the thread from one search to
  // the next: a search after searches of larger, smaller and other images
  // finds the same components as the first search on a new thread.
  const cv::Mat page = barPage(cv::Size(300, 120), 1);
  std::vector<ConnectedComponentSWT> first;
  std::thread([&] { first = componentsOf(page); }).join();
  ASSERT_FALSE(first.empty());
  for (const cv::Size before : {cv::Size(400, 300), cv::Size(120, 60), cv::Size(300, 120)}) {
    componentsOf(barPage(before, 2));
    const std::vector<ConnectedComponentSWT> again = componentsOf(page);
    ASSERT_EQ(again.size(), first.size()) << "after " << before;
    for (size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(again[i].contour, first[i].contour) << i;
      EXPECT_EQ(again[i].strokeMean, first[i].strokeMean) << i;
      EXPECT_EQ(again[i].strokeStd, first[i].strokeStd) << i;
      EXPECT_EQ(again[i].greyMean, first[i].greyMean) << i;
      EXPECT_EQ(again[i].rayDirection, first[i].rayDirection) << i;
      EXPECT_EQ(again[i].rayDirectionStd, first[i].rayDirectionStd) << i;
      // Without a loaded sorter (an earlier test of the process may have
      // left an empty one) every score is NaN, on both searches.
      EXPECT_TRUE(again[i].score == first[i].score || (std::isnan(again[i].score) && std::isnan(first[i].score)))
          << i << ": " << again[i].score << " against " << first[i].score;
    }
  }
}
