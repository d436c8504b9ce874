#include "barcodes/pdf417reader/StrokeWidth.h"

#include <cmath>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace pdf417reader {

namespace {

bool sharePixels(const cv::Mat& a, const cv::Mat& b) {
  return a.data != nullptr && b.data != nullptr && a.datastart < b.dataend && b.datastart < a.dataend;
}

// Eight 16-bit values as floats.
void storeAsFloats(float* out, const cv::v_int16x8& v) {
  cv::v_int32x4 low, high;
  cv::v_expand(v, low, high);
  cv::v_store(out, cv::v_cvt_f32(low));
  cv::v_store(out + 4, cv::v_cvt_f32(high));
}

}  // namespace

namespace {

// Both derivatives, and with `means` their mean magnitudes as meanAbsolute
// gives them.
void makeGradients(const cv::Mat& image, cv::Mat& gx, cv::Mat& gy, bool means, double& meanX, double& meanY) {
  // A whole 8-bit image of at least 2 x 2 pixels: both derivatives in one
  // pass, in 16-bit integers (the library's float sums of such an image
  // are these whole numbers exactly). A part of a larger image takes its
  // border pixels from around it, and other images go the library's way.
  const bool own = image.type() == CV_8UC1 && !image.isSubmatrix() && image.cols >= 2 && image.rows >= 2 &&
                   &gx != &gy && !sharePixels(image, gx) && !sharePixels(image, gy);
  if (!own) {
    cv::Sobel(image, gx, CV_32F, 1, 0, 3, 1.0, 0.0, cv::BORDER_REFLECT_101);
    cv::Sobel(image, gy, CV_32F, 0, 1, 3, 1.0, 0.0, cv::BORDER_REFLECT_101);
    if (means) {
      meanX = meanAbsolute(gx);
      meanY = meanAbsolute(gy);
    }
    return;
  }
  const cv::Mat source = image;  // kept should gx or gy be the image's owner
  const int W = source.cols, H = source.rows;
  gx.create(H, W, CV_32F);
  gy.create(H, W, CV_32F);
  // Per row: the rows above, at and below weighted 1, 2, 1 (for x) and the
  // row below less the row above (for y), each with one mirrored entry on
  // either side (the column next to the edge stands for the one outside).
  std::vector<int16_t> terms(2 * (size_t(W) + 2));
  int16_t* smooth = terms.data() + 1;
  int16_t* change = smooth + W + 2;
  int64_t sumX = 0, sumY = 0;  // the magnitudes' totals, when asked for
  for (int y = 0; y < H; ++y) {
    const uint8_t* up = source.ptr<uint8_t>(y == 0 ? 1 : y - 1);
    const uint8_t* mid = source.ptr<uint8_t>(y);
    const uint8_t* down = source.ptr<uint8_t>(y == H - 1 ? H - 2 : y + 1);
    int x = 0;
    for (; x + 8 <= W; x += 8) {
      const cv::v_int16x8 u = cv::v_reinterpret_as_s16(cv::v_load_expand(up + x));
      const cv::v_int16x8 m = cv::v_reinterpret_as_s16(cv::v_load_expand(mid + x));
      const cv::v_int16x8 d = cv::v_reinterpret_as_s16(cv::v_load_expand(down + x));
      cv::v_store(smooth + x, u + (m << 1) + d);
      cv::v_store(change + x, d - u);
    }
    for (; x < W; ++x) {
      smooth[x] = int16_t(up[x] + 2 * mid[x] + down[x]);
      change[x] = int16_t(down[x] - up[x]);
    }
    smooth[-1] = smooth[1];
    smooth[W] = smooth[W - 2];
    change[-1] = change[1];
    change[W] = change[W - 2];
    float* outX = gx.ptr<float>(y);
    float* outY = gy.ptr<float>(y);
    x = 0;
    if (means) {
      // The magnitudes (at most 1020) added up along the row in 32-bit
      // lanes, a pair at a time, and the row's sums into whole totals.
      const cv::v_int16x8 ones = cv::v_setall_s16(1);
      cv::v_int32x4 rowX = cv::v_setzero_s32(), rowY = cv::v_setzero_s32();
      for (; x + 8 <= W; x += 8) {
        const cv::v_int16x8 dx = cv::v_load(smooth + x + 1) - cv::v_load(smooth + x - 1);
        const cv::v_int16x8 dy =
            cv::v_load(change + x - 1) + (cv::v_load(change + x) << 1) + cv::v_load(change + x + 1);
        storeAsFloats(outX + x, dx);
        storeAsFloats(outY + x, dy);
        rowX += cv::v_dotprod(cv::v_reinterpret_as_s16(cv::v_abs(dx)), ones);
        rowY += cv::v_dotprod(cv::v_reinterpret_as_s16(cv::v_abs(dy)), ones);
      }
      int64_t tailX = 0, tailY = 0;
      for (; x < W; ++x) {
        const int dx = smooth[x + 1] - smooth[x - 1], dy = change[x - 1] + 2 * change[x] + change[x + 1];
        outX[x] = float(dx);
        outY[x] = float(dy);
        tailX += std::abs(dx);
        tailY += std::abs(dy);
      }
      sumX += int64_t(cv::v_reduce_sum(rowX)) + tailX;
      sumY += int64_t(cv::v_reduce_sum(rowY)) + tailY;
      continue;
    }
    for (; x + 8 <= W; x += 8) {
      storeAsFloats(outX + x, cv::v_load(smooth + x + 1) - cv::v_load(smooth + x - 1));
      storeAsFloats(outY + x,
                    cv::v_load(change + x - 1) + (cv::v_load(change + x) << 1) + cv::v_load(change + x + 1));
    }
    for (; x < W; ++x) {
      outX[x] = float(smooth[x + 1] - smooth[x - 1]);
      outY[x] = float(change[x - 1] + 2 * change[x] + change[x + 1]);
    }
  }
  if (means) {
    // Whole numbers well under 2^53: the sums meanAbsolute adds up in
    // doubles are these totals exactly, and so are the means.
    const double count = double(size_t(W) * size_t(H));
    meanX = double(sumX) * (1.0 / count);
    meanY = double(sumY) * (1.0 / count);
  }
}

}  // namespace

void sobelGradients(const cv::Mat& image, cv::Mat& gx, cv::Mat& gy) {
  double meanX = 0.0, meanY = 0.0;
  makeGradients(image, gx, gy, false, meanX, meanY);
}

void sobelGradients(const cv::Mat& image, cv::Mat& gx, cv::Mat& gy, double& meanX, double& meanY) {
  makeGradients(image, gx, gy, true, meanX, meanY);
}

double meanAbsolute(const cv::Mat& image) {
  if (image.type() != CV_32FC1) return cv::mean(cv::abs(image))[0];
  const size_t count = image.total();
  if (count == 0) return 0.0;
  // Four sums side by side (whole numbers add up exactly in any order).
  double sums[4] = {0.0, 0.0, 0.0, 0.0};
  for (int y = 0; y < image.rows; ++y) {
    const float* p = image.ptr<float>(y);
    int x = 0;
    for (; x + 4 <= image.cols; x += 4) {
      for (int k = 0; k < 4; ++k) sums[k] += std::fabs(double(p[x + k]));
    }
    for (; x < image.cols; ++x) sums[0] += std::fabs(double(p[x]));
  }
  const double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
  // Times the reciprocal, as the image library's mean does.
  return sum * (1.0 / double(count));
}

// The ray's walk is a chain of single steps: GCC's vectoriser of straight
// code pairs its two axes into lanes and keeps both the pairs and the single
// values, more instructions a step than the single values alone; it is
// kept off the walk.
#if defined(__GNUC__) && !defined(__clang__)
#define PDF417_SINGLE_STEPS __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define PDF417_SINGLE_STEPS
#endif

namespace {

// castStrokeRay, inlined into the transform's walk over the edges. The walk
// to the next edge keeps the edge image's pixels, row step and size in
// registers, and each step's place is worked out once: the same floats
// (the step along each axis is the same product every time), the same
// rounded pixels, the same tests in the same order.
__attribute__((always_inline)) PDF417_SINGLE_STEPS inline void castRay(int x0, int y0, float dx, float dy,
                                                                       const cv::Mat& edges, double minWidth,
                                                                       double maxWidth, const cv::Mat& gx,
                                                                       const cv::Mat& gy, cv::Mat& widthMap,
                                                                       cv::Mat& directionMap) {
  const float step = 1.f / std::max(std::fabs(dx), std::fabs(dy));
  const float du = dx * step, dv = dy * step;
  const uint8_t* const edgePixels = edges.data;
  const size_t edgeStep = edges.step[0];
  const int cols = edges.cols, rows = edges.rows;
  float distance = 0.f, u = float(x0), v = float(y0);
  int px = x0, py = y0;
  for (;;) {
    u += du;
    v += dv;
    distance += step;
    const float ru = u + 0.5f, rv = v + 0.5f;
    const int cx = int(ru), cy = int(rv);
    if (cx == px && cy == py) continue;
    if (double(distance) > maxWidth) return;
    if (ru < 0.f || rv < 0.f || cx >= cols || cy >= rows) return;
    px = cx;
    py = cy;
    if (edgePixels[size_t(cy) * edgeStep + size_t(cx)] != 0) break;
  }
  const float g1x = gx.at<float>(py, px), g1y = gy.at<float>(py, px);
  const float len = std::sqrt(g1x * g1x + g1y * g1y);
  if (len == 0.f) return;
  if ((g1x / len) * dx + (g1y / len) * dy <= 0.5f) return;
  const double width = std::hypot(double(px - x0), double(py - y0));
  if (!(minWidth < width && width < maxWidth)) return;
  const cv::Point mid(cvRound((x0 + px) / 2.0), cvRound((y0 + py) / 2.0));
  const float present = widthMap.at<float>(mid);
  if (!(present < 0.f || present > width)) return;
  float sx = dx, sy = dy;
  if (std::fabs(dx) > 0.1f ? dx < 0.f : dy < 0.f) {
    sx = -dx;
    sy = -dy;
  }
  // The pixels of the thin 8-connected line from the edge to the hit (those
  // the image library's line drawing covers), written into both maps in one
  // walk. The iterator is given the map's bounds, not the map: the same
  // pixels in the same order, with each pixel's place kept as it goes (an
  // iterator over the map works its place out of its pointer, two divisions
  // a pixel).
  cv::LineIterator it(widthMap.size(), cv::Point(x0, y0), cv::Point(px, py), 8, true);
  const float w = float(width);
  for (int i = 0; i < it.count; ++i, ++it) {
    const cv::Point p = it.pos();
    widthMap.at<float>(p) = w;
    directionMap.at<cv::Vec2f>(p) = cv::Vec2f(sx, sy);
  }
}

}  // namespace

PDF417_SINGLE_STEPS void castStrokeRay(int x0, int y0, float dx, float dy, const cv::Mat& edges, double minWidth,
                                       double maxWidth, const cv::Mat& gx, const cv::Mat& gy, cv::Mat& widthMap,
                                       cv::Mat& directionMap) {
  castRay(x0, y0, dx, dy, edges, minWidth, maxWidth, gx, gy, widthMap, directionMap);
}

PDF417_SINGLE_STEPS void strokeWidthTransform(const cv::Mat& edges, const double& minWidth, const double& maxWidth,
                                              const cv::Mat& gx, const cv::Mat& gy, cv::Mat& widthMap,
                                              cv::Mat& directionMap) {
  if (directionMap.size() == edges.size() && directionMap.type() == CV_32FC2) {
    directionMap.setTo(cv::Scalar::all(0));
  } else {
    directionMap = cv::Mat::zeros(edges.size(), CV_32FC2);
  }
  const cv::v_uint8x16 none = cv::v_setzero_u8();
  for (int y = 0; y < edges.rows; ++y) {
    const uint8_t* e = edges.ptr<uint8_t>(y);
    for (int x = 0; x < edges.cols; ++x) {
      // Sixteen pixels at a time: passed at once without an edge, else the
      // first edge among them is next.
      if (x + 16 <= edges.cols) {
        const cv::v_uint8x16 set = cv::v_load(e + x) != none;
        if (!cv::v_check_any(set)) {
          x += 15;
          continue;
        }
        x += cv::v_scan_forward(set);
      } else if (e[x] == 0) {
        continue;
      }
      const float gxv = gx.at<float>(y, x), gyv = gy.at<float>(y, x);
      const float len = std::sqrt(gxv * gxv + gyv * gyv);
      if (len == 0.f) continue;
      castRay(x, y, -gxv / len, -gyv / len, edges, minWidth, maxWidth, gx, gy, widthMap, directionMap);
    }
  }
}

ScratchImages& ScratchImages::forThisThread() {
  thread_local ScratchImages images;
  return images;
}

cv::Mat ScratchImages::take(size_t slot, cv::Size size, int type) {
  if (size.width <= 0 || size.height <= 0) return cv::Mat(size, type);
  if (blocks_.size() <= slot) blocks_.resize(slot + 1);
  cv::Mat& block = blocks_[slot];
  const size_t bytes = size_t(size.width) * size_t(size.height) * CV_ELEM_SIZE(type);
  if (block.total() < bytes) {
    // A quarter more than asked, so that slowly growing images do not
    // reallocate every time.
    block.release();
    block.create(1, int(bytes + bytes / 4), CV_8U);
  }
  return cv::Mat(size, type, block.data);
}

void fillRotatedRect(const cv::RotatedRect& rect, cv::Mat& image, const cv::Scalar& value) {
  cv::Point2f p[4];
  rect.points(p);
  cv::Point q[4];
  for (int i = 0; i < 4; ++i) q[i] = cv::Point(cvRound(p[i].x), cvRound(p[i].y));
  cv::fillConvexPoly(image, q, 4, value, cv::LINE_8);
}

}  // namespace pdf417reader
