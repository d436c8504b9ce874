#include "mrz/SymbolImage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "common/images/histogram_levels.h"

namespace mrz_detector {

cv::Rect clipBox(const cv::Rect& box, cv::Size size) {
  // The far sides in 64 bits: a box may reach past the int range.
  const int x0 = std::max(box.x, 0), y0 = std::max(box.y, 0);
  int x1 = static_cast<int>(std::min<int64_t>(int64_t{box.x} + std::max(box.width, 0), size.width));
  int y1 = static_cast<int>(std::min<int64_t>(int64_t{box.y} + std::max(box.height, 0), size.height));
  if (x1 < x0) x1 = x0;
  if (y1 < y0) y1 = y0;
  return cv::Rect(x0, y0, x1 - x0, y1 - y0);
}

int otsuLevel(const cv::Mat& window, int* atOrBelow) {
  CV_Assert(window.type() == CV_8UC1);
  if (atOrBelow) *atOrBelow = 0;
  if (window.empty()) return 0;
  int32_t count[256];
  common::images::CountGreyLevels(window, count);
  // The window's darkest and lightest levels. Below the darkest the class
  // below is empty, and from the lightest on the class above is (its
  // probability at most a rounding of the sum of 256 shares, far below the
  // float epsilon): every such level is skipped, and only the levels between
  // them are walked.
  int first = 0, last = 255;
  while (count[first] == 0) ++first;
  while (count[last] == 0) --last;
  // The level of the largest between-class variance, the first of equal
  // ones, with the arithmetic in double precision in this order: the
  // class probability and mean updated level by level, levels where either
  // class is (nearly) empty skipped.
  const double scale = 1. / (static_cast<double>(window.cols) * window.rows);
  double mu = 0;
  for (int i = first; i <= last; ++i) mu += i * static_cast<double>(count[i]);
  mu *= scale;
  double mu1 = 0, q1 = 0, maxSigma = 0;
  int best = 0;
  for (int i = first; i <= last; ++i) {
    const double p = count[i] * scale;
    mu1 *= q1;
    q1 += p;
    const double q2 = 1. - q1;
    if (std::min(q1, q2) < FLT_EPSILON || std::max(q1, q2) > 1. - FLT_EPSILON) continue;
    mu1 = (mu1 + i * p) / q1;
    const double mu2 = (mu - q1 * mu1) / q2;
    const double sigma = q1 * q2 * (mu1 - mu2) * (mu1 - mu2);
    if (sigma > maxSigma) {
      maxSigma = sigma;
      best = i;
    }
  }
  if (atOrBelow) {
    int n = 0;
    for (int i = 0; i <= best; ++i) n += count[i];
    *atOrBelow = n;
  }
  return best;
}

namespace {

// The set bits of a 16-bit lane mask, counted in the register (the builtin
// becomes a library call on processors the build does not assume to count
// bits).
inline int bitsOf16(unsigned m) {
  m = m - ((m >> 1) & 0x5555u);
  m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
  m = (m + (m >> 4)) & 0x0F0Fu;
  return static_cast<int>((m + (m >> 8)) & 0x1Fu);
}

// The binarisation of thresholdWindow; with Count, the pixels made 255 are
// counted as they are written.
template <bool Count>
int thresholdInto(const cv::Mat& window, double level, bool inverted, cv::Mat& out) {
  CV_Assert(window.type() == CV_8UC1);
  out.create(window.size(), CV_8UC1);
  // An 8-bit image is compared with the level's floor; a floor outside the
  // bytes' range makes every pixel dark or every pixel light (no level at
  // all is below the range).
  const int t = std::isnan(level) ? -1 : static_cast<int>(std::clamp(std::floor(level), -1.0, 255.0));
  const uchar above = inverted ? 0 : 255, below = inverted ? 255 : 0;
  if (t < 0 || t >= 255) {
    const uchar all = t < 0 ? above : below;
    out.setTo(all);
    return all == 255 ? static_cast<int>(window.total()) : 0;
  }
  int lit = 0;
  for (int y = 0; y < window.rows; ++y) {
    const uchar* from = window.ptr<uchar>(y);
    uchar* to = out.ptr<uchar>(y);
    int x = 0;
#if CV_SIMD128
    // Sixteen bytes at a time: the comparison's all-ones lanes are the
    // pixels above the level.
    const cv::v_uint8x16 level8 = cv::v_setall_u8(static_cast<uchar>(t));
    for (; x + 16 <= window.cols; x += 16) {
      const cv::v_uint8x16 isAbove = cv::v_load(from + x) > level8;
      const cv::v_uint8x16 bytes = inverted ? ~isAbove : isAbove;
      cv::v_store(to + x, bytes);
      if (Count) lit += bitsOf16(static_cast<unsigned>(cv::v_signmask(bytes)));
    }
#endif
    for (; x < window.cols; ++x) {
      to[x] = from[x] > t ? above : below;
      if (Count) lit += to[x] >> 7;
    }
  }
  return lit;
}

}  // namespace

void thresholdWindow(const cv::Mat& window, double level, bool inverted, cv::Mat& out) {
  thresholdInto<false>(window, level, inverted, out);
}

int thresholdWindowCounted(const cv::Mat& window, double level, bool inverted, cv::Mat& out) {
  return thresholdInto<true>(window, level, inverted, out);
}

double binaryMean(int lit, cv::Size size) {
  // The library sums the bytes exactly and multiplies by the reciprocal of
  // the pixel count.
  const size_t n = size.area() > 0 ? static_cast<size_t>(size.area()) : 0;
  return static_cast<double>(255 * static_cast<int64_t>(lit)) * (n ? 1. / static_cast<double>(n) : 0);
}

void rowMinima(const cv::Mat& image, std::vector<int>& minima) {
  minima.assign(static_cast<size_t>(std::max(0, image.rows)), 0);
  if (image.type() != CV_8UC1 || image.dims != 2 || image.cols <= 0) {
    for (int y = 0; y < image.rows; ++y) {
      double least = 0;
      cv::minMaxLoc(image.row(y), &least, nullptr);
      minima[static_cast<size_t>(y)] = static_cast<int>(least);
    }
    return;
  }
  // Bytes: read directly, without the set-up of a general search for each
  // row, sixteen at a time where the vector unit allows.
  for (int y = 0; y < image.rows; ++y) {
    const uchar* row = image.ptr<uchar>(y);
    int x = 0;
    uchar least = 255;
#if CV_SIMD128
    if (image.cols >= 16) {
      cv::v_uint8x16 m = cv::v_load(row);
      for (x = 16; x + 16 <= image.cols; x += 16) m = cv::v_min(m, cv::v_load(row + x));
      least = static_cast<uchar>(cv::v_reduce_min(m));
    }
#endif
    for (; x < image.cols; ++x) least = std::min(least, row[x]);
    minima[static_cast<size_t>(y)] = least;
  }
}

namespace {

cv::Mat thresholdCrop(const cv::Mat& source, const cv::Rect& box, double& t) {
  cv::Mat out;
  // The thresholds of cv::threshold, without its set-up for each small box.
  if (source.type() != CV_8UC1) {
    if (t == 0)
      t = cv::threshold(source(box), out, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    else
      cv::threshold(source(box), out, t, 255, cv::THRESH_BINARY);
  } else {
    if (t == 0) t = otsuLevel(source(box));
    thresholdWindow(source(box), t, false, out);
  }
  return out;
}

bool columnHasInk(const cv::Mat& m, int c) { return hasZeroPixel(m.col(c)); }
bool rowHasInk(const cv::Mat& m, int r) { return hasZeroPixel(m.row(r)); }

// The ink of a byte image's window binarised at an Otsu level (0 .. 255),
// read on the window itself: thresholdWindow makes a pixel 0 when it is at
// or below the level.
struct InkOf {
  cv::Mat window;
  int level;
  bool column(int c) const {
    for (int r = 0; r < window.rows; ++r)
      if (window.ptr<uchar>(r)[c] <= level) return true;
    return false;
  }
  bool row(int r) const {
    const uchar* p = window.ptr<uchar>(r);
    for (int c = 0; c < window.cols; ++c)
      if (p[c] <= level) return true;
    return false;
  }
};

// growRectToInk over the binarisation of source(box) at the level.
bool growToInk(const SymbolExtractionSettings& s, int g, const InkOf& m, cv::Size sourceSize, cv::Rect& box,
               cv::Size2f e) {
  if (m.window.empty()) return false;
  const cv::Rect entry = box;
  if (s.widthFactor * e.width > box.width) {
    if (m.column(0)) {
      box.x -= g;
      box.width += g;
    }
    if (m.column(m.window.cols - 1)) box.width += g;
  }
  if (s.heightFactor * e.height > box.height) {
    if (m.row(0)) {
      box.y -= g;
      box.height += g;
    }
    if (m.row(m.window.rows - 1)) box.height += g;
  }
  box = clipBox(box, sourceSize);
  return !box.empty() && box != entry;
}

// The box trimToInk leaves of that binarisation (which is not empty: the
// trimmed box keeps a column and a row at least).
void trimBoxToInk(cv::Rect& box, const InkOf& m) {
  const int cols = m.window.cols, rows = m.window.rows;
  int c0 = 0;
  while (c0 < cols - 1 && !m.column(c0)) ++c0;
  int c1 = cols - 1;
  while (c1 > c0 && !m.column(c1)) --c1;
  int r0 = 0;
  while (r0 < rows - 1 && !m.row(r0)) ++r0;
  int r1 = rows - 1;
  while (r1 > r0 && !m.row(r1)) --r1;
  box = cv::Rect(box.x + c0, box.y + r0, c1 - c0 + 1, r1 - r0 + 1);
}

// The binarised extraction without snapping, for a byte image: the same
// boxes as binarising each crop, the ink read on the image itself.
void growAndTrimOnSource(const SymbolExtractionSettings& settings, int step, cv::Rect& box, const cv::Mat& source,
                         cv::Size2f expected) {
  // The level is Otsu's of the first crop, and of every later crop while it
  // is 0.
  int level = otsuLevel(source(box));
  for (int i = 0; i < settings.maxGrowSteps; ++i) {
    if (!growToInk(settings, step, InkOf{source(box), level}, source.size(), box, expected)) break;
    if (level == 0) level = otsuLevel(source(box));
  }
  if (box.empty()) return;
  trimBoxToInk(box, InkOf{source(box), level});
}

}  // namespace

bool hasZeroPixel(const cv::Mat& image) {
  if (image.empty()) return false;
  if (image.type() != CV_8UC1 || image.dims != 2) return cv::countNonZero(image) < static_cast<int>(image.total());
  // Bytes (a column of a symbol image as often as a row): read row by row
  // up to the first zero.
  const size_t cols = static_cast<size_t>(image.cols);
  for (int r = 0; r < image.rows; ++r)
    if (std::memchr(image.ptr<uint8_t>(r), 0, cols) != nullptr) return true;
  return false;
}

void trimToInk(cv::Rect& box, cv::Mat& m) {
  if (m.empty()) return;
  int c0 = 0;
  while (c0 < m.cols - 1 && !columnHasInk(m, c0)) ++c0;
  int c1 = m.cols - 1;
  while (c1 > c0 && !columnHasInk(m, c1)) --c1;
  int r0 = 0;
  while (r0 < m.rows - 1 && !rowHasInk(m, r0)) ++r0;
  int r1 = m.rows - 1;
  while (r1 > r0 && !rowHasInk(m, r1)) --r1;
  const int w = c1 >= c0 ? c1 - c0 + 1 : 0;
  const int h = r1 >= r0 ? r1 - r0 + 1 : 0;
  m = (w > 0 && h > 0) ? m(cv::Rect(c0, r0, w, h)).clone() : cv::Mat();
  box.x += c0;
  box.y += r0;
  box.width = w;
  box.height = h;
}

bool growRectToInk(const SymbolExtractionSettings& s, int g, const cv::Mat& m, cv::Size sourceSize, cv::Rect& box,
                   cv::Size2f e) {
  if (m.empty()) return false;
  const cv::Rect entry = box;
  if (s.widthFactor * e.width > box.width) {
    if (columnHasInk(m, 0)) {
      box.x -= g;
      box.width += g;
    }
    if (columnHasInk(m, m.cols - 1)) box.width += g;
  }
  if (s.heightFactor * e.height > box.height) {
    if (rowHasInk(m, 0)) {
      box.y -= g;
      box.height += g;
    }
    if (rowHasInk(m, m.rows - 1)) box.height += g;
  }
  box = clipBox(box, sourceSize);
  return !box.empty() && box != entry;
}

void extractSymbolImage(const SymbolExtractionSettings& settings, cv::Rect& box, const cv::Mat& source, cv::Mat& out,
                        cv::Size2f expected, bool binarise, bool snap) {
  out.release();
  if (box.width < 1) box.width = 1;
  if (box.height < 1) box.height = 1;
  const int step = std::max(1, static_cast<int>(box.height * settings.growFraction));
  box = clipBox(box, source.size());
  if (box.empty() || source.empty()) {
    out.release();
    return;
  }
  if (binarise && !snap && source.type() == CV_8UC1) {
    // Only the box of the binarised crops is kept; the image is the
    // equalised crop under it.
    growAndTrimOnSource(settings, step, box, source, expected);
    if (box.empty()) {
      out.release();
      return;
    }
  } else if (binarise) {
    double t = 0;
    out = thresholdCrop(source, box, t);
    if (snap) {
      cv::Mat framed;
      cv::copyMakeBorder(out, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(255));
      framed = 255 - framed;
      std::vector<std::vector<cv::Point>> contours;
      cv::findContours(framed, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
      if (!contours.empty()) {
        size_t best = 0;
        for (size_t i = 1; i < contours.size(); ++i)
          if (contours[i].size() > contours[best].size()) best = i;
        const cv::Rect b = cv::boundingRect(contours[best]);
        box = clipBox(cv::Rect(box.x + b.x - 1, box.y + b.y - 1, b.width, b.height), source.size());
        if (box.empty()) {
          out.release();
          return;
        }
        out = thresholdCrop(source, box, t);
      }
    }
    const cv::Rect saved = box;
    for (int i = 0; i < settings.maxGrowSteps; ++i) {
      if (!growRectToInk(settings, step, out, source.size(), box, expected)) break;
      out = thresholdCrop(source, box, t);
    }
    if (box.empty()) {
      out.release();
      return;
    }
    trimToInk(box, out);
    if (out.empty()) box = saved;
    if (box.empty()) {
      out.release();
      return;
    }
  }
  cv::equalizeHist(source(box), out);
}

cv::Rect contourPatchBox(const std::vector<cv::Point2f>& points, cv::Size size) {
  if (points.empty() || size.width <= 0 || size.height <= 0) return cv::Rect();
  float x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
  for (const auto& p : points) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  const int ix = static_cast<int>(std::floor(x0)), iy = static_cast<int>(std::floor(y0));
  return clipBox(cv::Rect(ix, iy, static_cast<int>(std::floor(x1)) - ix + 1, static_cast<int>(std::floor(y1)) - iy + 1),
                 size);
}

void cropContourPatch(const std::vector<cv::Point2f>& points, const cv::Mat& image, cv::Mat& out) {
  out.release();
  if (image.empty()) return;
  const cv::Rect b = contourPatchBox(points, image.size());
  if (b.empty()) return;
  cv::copyMakeBorder(image(b), out, 3, 3, 3, 3, cv::BORDER_REPLICATE);
}

std::vector<float> symbolFeatures(const cv::Mat& image) {
  std::vector<float> f(kFeatureCount, 0.0f);
  if (image.empty()) return f;
  cv::Mat small;
  cv::resize(image, small, cv::Size(kSymbolWidth, kSymbolHeight), 0, 0, cv::INTER_LINEAR);
  for (int r = 0; r < kSymbolHeight; ++r)
    for (int c = 0; c < kSymbolWidth; ++c) f[r * kSymbolWidth + c] = small.at<uint8_t>(r, c);
  return f;
}

}  // namespace mrz_detector
