#include "mrz/Geometry.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <limits>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <immintrin.h>

#include "common/images/affine_inverse.h"
#include "common/images/perspective_warp.h"
#include "mrz/BlobLines.h"

namespace mrz_detector {

void RotationFrame::set(float angleRad, int32_t w, int32_t h) {
  angle = angleRad;
  width = w;
  height = h;
  diagonal = static_cast<int32_t>(std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h));
  centre = cv::Point2f(w * 0.5f, h * 0.5f);
  const float half = diagonal / 2.0f;
  forward = cv::getRotationMatrix2D(centre, angleRad * 180.0 / CV_PI, 1.0);
  forward.at<double>(0, 2) -= centre.x - half;
  forward.at<double>(1, 2) -= centre.y - half;
  offset = cv::Point2f(-(centre.x - half), -(centre.y - half));
  cv::Mat inv;
  cv::invertAffineTransform(forward, inv);
  inverse = cv::Mat::eye(3, 3, CV_64F);
  inv.copyTo(inverse.rowRange(0, 2));
}

void RotationFrame::mapPoints(const std::vector<cv::Point2f>& in, std::vector<cv::Point2f>& out) const {
  out.resize(in.size());
  if (in.empty()) return;
  std::vector<cv::Point2f> q(in.size());
  for (size_t i = 0; i < in.size(); ++i) q[i] = cv::Point2f(scale * in[i].x + shift.x, scale * in[i].y + shift.y);
  cv::Mat g = inverse.empty() ? cv::Mat::eye(3, 3, CV_64F) : inverse;
  std::vector<cv::Point2f> mapped;
  cv::perspectiveTransform(q, mapped, g);
  const float s = scale == 0.0f ? 1.0f : scale;
  for (size_t i = 0; i < in.size(); ++i) out[i] = mapped[i] / s;
}

float medianHalfSpacing(const std::vector<BlobLine>& lines) {
  std::vector<float> d;
  for (const auto& line : lines)
    for (size_t i = 1; i < line.blobs.size(); ++i)
      d.push_back(std::hypot(line.blobs[i]->x - line.blobs[i - 1]->x, line.blobs[i]->y - line.blobs[i - 1]->y));
  if (d.empty()) return -1.0f;
  std::sort(d.begin(), d.end());
  return d[d.size() / 2] * 0.5f;
}

float meanLineAngle(const std::vector<BlobLine>& lines) {
  if (lines.empty()) return 0.0f;
  double sc = 0, ss = 0, st = 0;
  for (const auto& line : lines) {
    double t = line.theta;
    if (t < 0) t += CV_PI;
    sc += std::cos(t);
    ss += std::sin(t);
    st += std::tan(t);
  }
  const double n = static_cast<double>(lines.size());
  sc /= n;
  ss /= n;
  st /= n;
  if (std::fabs(ss * ss + sc * sc - 1.0) < 0.05) return static_cast<float>(std::atan2(ss, sc) - CV_PI / 2);
  return static_cast<float>(std::atan(st) - CV_PI / 2);
}

void rotateLines(std::vector<BlobLine>& lines, const cv::Mat& matrix, int width, int height, float angle,
                 int side) {
  for (auto& line : lines)
    for (auto& b : line.blobs) transformBlob(*b, matrix);
  for (auto& line : lines) {
    float theta = line.theta;
    const float b = line.rho - (std::sin(theta) * (height / 2) + std::cos(theta) * (width / 2));
    theta = (b < 0 ? theta + static_cast<float>(CV_PI) : theta) - angle;
    float rho = std::fabs(b) + side / 2.0f * (std::sin(theta) + std::cos(theta));
    if (rho < 0) {
      rho = -rho;
      theta += static_cast<float>(CV_PI);
    }
    line.rho = rho;
    line.theta = theta;
    orderBlobsAlongLine(line);
  }
}

void robustMeanAndVariance(const std::vector<float>& values, RobustStats& out) {
  out = RobustStats{};
  if (values.size() < 2) return;
  std::vector<float> kept = values;
  auto stats = [&](float& mean, float& var) {
    double s = 0, q = 0;
    for (float v : kept) {
      s += v;
      q += static_cast<double>(v) * v;
    }
    mean = static_cast<float>(s / kept.size());
    var = static_cast<float>(q / kept.size() - (s / kept.size()) * (s / kept.size()));
  };
  float mean = 0, var = 0;
  stats(mean, var);
  if (var < 1.1754944e-38f) {
    out.mean = mean;
    out.variance = 0;
    return;
  }
  while (kept.size() > 2) {
    const float a = static_cast<float>(kept.size());
    const float k = a / (a - 1);
    std::vector<float> next;
    for (float v : kept) {
      const float m = (mean - v / a) * k;
      const float d = (mean * mean + var - v * v / a) * k - m * m;
      if (d != 0 && (v - m) * (v - m) / d > 6.25f) continue;
      next.push_back(v);
    }
    if (next.size() == kept.size()) break;
    kept.swap(next);
    stats(mean, var);
  }
  out.mean = mean;
  if (var < 1.1754944e-38f) {
    out.variance = 0;
  } else {
    out.variance = var;
    out.logTerm = -std::log(var) / 2.0f;
  }
}

std::vector<int> evenGridPositions(const std::vector<BlobPtr>& line, int k) {
  std::vector<int> out;
  const int n = static_cast<int>(line.size());
  if (n - k < k) return out;
  std::vector<int> measured;
  for (int i = k; i < n - k; ++i) measured.push_back(static_cast<int>(line[i]->x));
  double step = 0;
  if (measured.size() > 1) {
    for (size_t i = 1; i < measured.size(); ++i) step += measured[i] - measured[i - 1];
    step /= static_cast<double>(measured.size() - 1);
  }
  const int first = measured.empty() ? 0 : measured.front();
  const int last = measured.empty() ? 0 : measured.back();
  for (int j = k; j >= 1; --j) out.push_back(first - static_cast<int>(j * step));
  out.insert(out.end(), measured.begin(), measured.end());
  for (int j = 1; j <= k; ++j) out.push_back(last + static_cast<int>(j * step));
  return out;
}

bool refineSymbolsByHomography(MrzCandidate& candidate) {
  if (candidate.blobLines.empty()) return false;
  int ref = -1;
  float best = -FLT_MAX;
  for (size_t l = 0; l < candidate.blobLines.size(); ++l) {
    const auto& line = candidate.blobLines[l];
    float value = -FLT_MAX;
    if (line.size() >= 2) {
      double s = 0, q = 0;
      for (size_t i = 1; i < line.size(); ++i) {
        const double d = line[i]->x - line[i - 1]->x;
        s += d;
        q += d * d;
      }
      const double n = static_cast<double>(line.size() - 1);
      const double mean = s / n;
      const double var = std::max(0.0, q / n - mean * mean);
      if (mean != 0) value = static_cast<float>(-(std::sqrt(var) / mean));
    }
    if (ref < 0 || value > best) {
      best = value;
      ref = static_cast<int>(l);
    }
  }
  const std::vector<int> grid = evenGridPositions(candidate.blobLines[ref], 5);
  if (grid.empty()) return false;
  // The j-th blob of every line is taken for the j-th character of its
  // line, a column of the reference line's grid. A line with a blob too
  // many or too few before it (a speck beyond the line's first character,
  // two characters run together) pairs its blobs with columns one or more
  // pitches away, and a fit on those pairs shears the area by as much: its
  // characters come out slanted and the line's reading is lost. A pair more
  // than half a pitch from its column is left out of the fit, and a line
  // that has fewer than half its pairs within it leaves the area as it was.
  const float pitch =
      grid.size() > 1 ? static_cast<float>(grid.back() - grid.front()) / static_cast<float>(grid.size() - 1) : 0.0f;
  std::vector<cv::Point2f> src, dst;
  for (const auto& line : candidate.blobLines) {
    int pairs = 0, paired = 0;
    for (int j = 5; j <= static_cast<int>(line.size()) - 6; ++j) {
      if (j >= static_cast<int>(grid.size())) break;
      ++pairs;
      if (!(std::fabs(line[j]->x - static_cast<float>(grid[j])) <= 0.5f * pitch)) continue;
      ++paired;
      src.emplace_back(line[j]->x, line[j]->y);
      dst.emplace_back(static_cast<float>(grid[j]), line[j]->y);
    }
    if (2 * paired < pairs) return false;
  }
  if (src.size() < 8) return false;
  cv::Mat h = cv::findHomography(src, dst, 0, 3.0, cv::noArray(), 2000, 0.995);
  if (h.empty()) return false;
  if (!candidate.image.empty()) {
    cv::Mat warped;
    common::images::WarpPerspectiveLinear(candidate.image, warped, h, candidate.image.size(), cv::Scalar(0));
    candidate.image = warped;
  }
  for (auto& line : candidate.blobLines)
    for (auto& b : line) {
      std::vector<cv::Point2f> c{cv::Point2f(b->x, b->y)}, mc;
      cv::perspectiveTransform(c, mc, h);
      b->x = mc[0].x;
      b->y = mc[0].y;
      if (!b->points.empty()) {
        std::vector<cv::Point2f> mp;
        cv::perspectiveTransform(b->points, mp, h);
        b->points = mp;
      }
    }
  return true;
}

std::vector<cv::Point2f> rectCorners(const cv::Rect& r) {
  return {cv::Point2f(static_cast<float>(r.x), static_cast<float>(r.y)),
          cv::Point2f(static_cast<float>(r.x + r.width), static_cast<float>(r.y)),
          cv::Point2f(static_cast<float>(r.x + r.width), static_cast<float>(r.y + r.height)),
          cv::Point2f(static_cast<float>(r.x), static_cast<float>(r.y + r.height))};
}

cv::Mat flipRows(const cv::Mat& image) {
  cv::Mat out;
  if (image.empty()) return out;
  cv::flip(image, out, 0);
  return out;
}

namespace {

// An image of `rows` rows of `channels` bytes a pixel in the bytes of
// `store`, as flipRows(image, store) keeps them; `bytes` is its size, at most
// INT_MAX.
cv::Mat storedImage(cv::Mat& store, size_t bytes, int channels, int rows) {
  // Bytes someone still views (a candidate cut from the last working image)
  // are left to them.
  if (!store.empty() && (store.u == nullptr || store.u->refcount > 1 || store.type() != CV_8U || store.rows != 1))
    store.release();
  if (store.empty() || store.total() < bytes) {
    store.release();
    store.create(1, static_cast<int>(bytes), CV_8U);
  }
  return store.colRange(0, static_cast<int>(bytes)).reshape(channels, rows);
}

}  // namespace

cv::Mat flipRows(const cv::Mat& image, cv::Mat& store) {
  if (image.empty() || image.depth() != CV_8U) return flipRows(image);
  const size_t bytes = image.total() * image.elemSize();
  if (bytes > static_cast<size_t>(std::numeric_limits<int>::max())) return flipRows(image);
  cv::Mat out = storedImage(store, bytes, image.channels(), image.rows);
  cv::flip(image, out, 0);
  return out;
}

namespace {

// The fingerprint of an image of `rows` x `cols` pixels of `type`, its rows
// added in order.
class Fingerprint {
 public:
  Fingerprint(int rows, int cols, int type, size_t rowBytes)
      : h_(mix(mix(mix(0x243F6A8885A308D3ull, static_cast<uint64_t>(rows)), static_cast<uint64_t>(cols)),
               static_cast<uint64_t>(type))),
        length_(rowBytes) {}

  void addRow(const uint8_t* row) {
    // Four independent lanes over 8-byte words keep up with memory.
    uint64_t lane[4] = {h_, h_ ^ 0x13198A2E03707344ull, h_ ^ 0xA4093822299F31D0ull, h_ ^ 0x082EFA98EC4E6C89ull};
    size_t i = 0;
    for (; i + 32 <= length_; i += 32)
      for (int k = 0; k < 4; ++k) {
        uint64_t w;
        std::memcpy(&w, row + i + 8 * k, sizeof(w));
        lane[k] = mix(lane[k], w);
      }
    uint64_t tail = 0;
    for (; i < length_; ++i) tail = mix(tail, row[i]);
    h_ = mix(mix(mix(mix(mix(h_, lane[0]), lane[1]), lane[2]), lane[3]), tail);
  }

  uint64_t value() const { return h_; }

 private:
  static uint64_t mix(uint64_t h, uint64_t w) {
    constexpr uint64_t kPrime = 0x9E3779B97F4A7C15ull;
    h = (h ^ w) * kPrime;
    return h ^ (h >> 29);
  }

  uint64_t h_;
  size_t length_;
};

}  // namespace

uint64_t imageFingerprint(const cv::Mat& image, bool rowsReversed) {
  if (image.empty()) return 0;
  Fingerprint f(image.rows, image.cols, image.type(), static_cast<size_t>(image.cols) * image.elemSize());
  for (int y = 0; y < image.rows; ++y) f.addRow(image.ptr<uint8_t>(rowsReversed ? image.rows - 1 - y : y));
  return f.value();
}

cv::Mat flipRows(const cv::Mat& image, cv::Mat& store, uint64_t* fingerprint) {
  if (!fingerprint) return flipRows(image, store);
  const size_t bytes = image.total() * image.elemSize();
  if (image.empty() || image.depth() != CV_8U || bytes > static_cast<size_t>(std::numeric_limits<int>::max())) {
    *fingerprint = imageFingerprint(image);
    return flipRows(image, store);
  }
  cv::Mat out = storedImage(store, bytes, image.channels(), image.rows);
  const size_t rowBytes = static_cast<size_t>(image.cols) * image.elemSize();
  Fingerprint f(image.rows, image.cols, image.type(), rowBytes);
  // Each row is added to the fingerprint while the cache holds it from its
  // copy.
  for (int y = 0; y < image.rows; ++y) {
    std::memcpy(out.ptr(image.rows - 1 - y), image.ptr(y), rowBytes);
    f.addRow(image.ptr(y));
  }
  *fingerprint = f.value();
  return out;
}

cv::Mat greyWithRowsFlipped(const cv::Mat& colour, cv::Mat& store, uint64_t* fingerprint) {
  const size_t bytes = colour.total();
  if (colour.empty() || colour.type() != CV_8UC3 || bytes > static_cast<size_t>(std::numeric_limits<int>::max())) {
    cv::Mat grey;
    if (!colour.empty()) cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    if (fingerprint) *fingerprint = imageFingerprint(grey);
    return flipRows(grey);
  }
  cv::Mat out = storedImage(store, bytes, 1, colour.rows);
  Fingerprint f(colour.rows, colour.cols, CV_8UC1, static_cast<size_t>(colour.cols));
  // The conversion gives each pixel from its own three bytes alone, so a
  // block of rows converted on its own holds the rows the whole conversion
  // gives; a block small enough to stay in the cache is then laid into the
  // output in the reverse order of its rows (and its rows are added to the
  // fingerprint in their own order), instead of further passes over the
  // whole grey image.
  constexpr int kBlockRows = 16;
  cv::Mat block;
  for (int top = 0; top < colour.rows; top += kBlockRows) {
    const int bottom = std::min(colour.rows, top + kBlockRows);
    cv::cvtColor(colour.rowRange(top, bottom), block, cv::COLOR_BGR2GRAY);
    for (int y = top; y < bottom; ++y) {
      std::memcpy(out.ptr(colour.rows - 1 - y), block.ptr(y - top), static_cast<size_t>(colour.cols));
      if (fingerprint) f.addRow(block.ptr(y - top));
    }
  }
  if (fingerprint) *fingerprint = f.value();
  return out;
}

void reorderQuadrangle(std::vector<cv::Point2f>& p) {
  if (p.size() != 4) return;
  p = {p[2], p[3], p[0], p[1]};
}

namespace {

// The bilinear interpolation of the library's remap for bytes: weights of
// (32 - fx)(32 - fy), fx(32 - fy), (32 - fx)fy and fx fy in 32nds, which its
// table holds scaled by 32 (the weight 1 of the whole first pixel kept a unit
// below, which no byte sum can tell), so that its rounded 15-bit shift is
// this rounded 10-bit shift. Values a and b on one row, c and d below.
inline uchar bilinearByte(int a, int b, int c, int d, int fx, int fy) {
  const int gx = 32 - fx, gy = 32 - fy;
  return static_cast<uchar>(((a * gx + b * fx) * gy + (c * gx + d * fx) * fy + 512) >> 10);
}

// A band's row read from the framed source: pixel x from the source place
// (X0 + adelta[x], Y0 + bdelta[x]) in 32nds of a pixel, as the remap maps
// hold it; its whole part clamped into the frame as the maps are, its
// fraction the weights.
struct FramedRow {
  const uchar* frame;
  int step;
  int xLow, xHigh, yLow, yHigh;  // the clamp of the whole part; the low ends are the frame's origin
};

void framedRowScalar(const FramedRow& f, const int* adelta, const int* bdelta, int X0, int Y0, int from, int to,
                     uchar* out) {
  for (int x = from; x < to; ++x) {
    const int X = (X0 + adelta[x]) >> 5, Y = (Y0 + bdelta[x]) >> 5;
    const int sx = std::clamp(X >> 5, f.xLow, f.xHigh) - f.xLow, sy = std::clamp(Y >> 5, f.yLow, f.yHigh) - f.yLow;
    const uchar* p = f.frame + static_cast<ptrdiff_t>(sy) * f.step + sx;
    out[x] = bilinearByte(p[0], p[1], p[f.step], p[f.step + 1], X & 31, Y & 31);
  }
}

// Eight pixels at a time, each neighbour pair read as one 32-bit word (the
// frame holds bytes to spare past its last row); the same integers.
__attribute__((target("avx2"))) void framedRowAvx2(const FramedRow& f, const int* adelta, const int* bdelta, int X0,
                                                   int Y0, int W, uchar* out) {
  const __m256i vX0 = _mm256_set1_epi32(X0), vY0 = _mm256_set1_epi32(Y0);
  const __m256i xLow = _mm256_set1_epi32(f.xLow), xHigh = _mm256_set1_epi32(f.xHigh);
  const __m256i yLow = _mm256_set1_epi32(f.yLow), yHigh = _mm256_set1_epi32(f.yHigh);
  const __m256i step = _mm256_set1_epi32(f.step), fraction = _mm256_set1_epi32(31), byte = _mm256_set1_epi32(255);
  const __m256i whole = _mm256_set1_epi32(32), half = _mm256_set1_epi32(512);
  const uchar* upper = f.frame;
  const uchar* lower = f.frame + f.step;
  int x = 0;
  for (; x + 8 <= W; x += 8) {
    const __m256i X = _mm256_srai_epi32(
        _mm256_add_epi32(vX0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(adelta + x))), 5);
    const __m256i Y = _mm256_srai_epi32(
        _mm256_add_epi32(vY0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bdelta + x))), 5);
    const __m256i sx =
        _mm256_sub_epi32(_mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(X, 5), xLow), xHigh), xLow);
    const __m256i sy =
        _mm256_sub_epi32(_mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(Y, 5), yLow), yHigh), yLow);
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(sy, step), sx);
    // The pairs are read one by one: on the processors measured that is
    // quicker than the vector unit's gathers.
    alignas(32) int where[8], ups[8], downs[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(where), at);
    for (int k = 0; k < 8; ++k) {
      std::memcpy(&ups[k], upper + where[k], 4);
      std::memcpy(&downs[k], lower + where[k], 4);
    }
    const __m256i up = _mm256_load_si256(reinterpret_cast<const __m256i*>(ups));
    const __m256i down = _mm256_load_si256(reinterpret_cast<const __m256i*>(downs));
    const __m256i fx = _mm256_and_si256(X, fraction), fy = _mm256_and_si256(Y, fraction);
    const __m256i gx = _mm256_sub_epi32(whole, fx), gy = _mm256_sub_epi32(whole, fy);
    const __m256i a = _mm256_and_si256(up, byte), b = _mm256_and_si256(_mm256_srli_epi32(up, 8), byte);
    const __m256i c = _mm256_and_si256(down, byte), d = _mm256_and_si256(_mm256_srli_epi32(down, 8), byte);
    const __m256i rowUp = _mm256_add_epi32(_mm256_mullo_epi32(a, gx), _mm256_mullo_epi32(b, fx));
    const __m256i rowDown = _mm256_add_epi32(_mm256_mullo_epi32(c, gx), _mm256_mullo_epi32(d, fx));
    const __m256i sum =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(rowUp, gy), _mm256_mullo_epi32(rowDown, fy)), half);
    const __m256i v = _mm256_srli_epi32(sum, 10);  // 0 to 255
    const __m256i words = _mm256_packus_epi32(v, v);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const int lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
    const int hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
    std::memcpy(out + x, &lo, 4);
    std::memcpy(out + x + 4, &hi, 4);
  }
  framedRowScalar(f, adelta, bdelta, X0, Y0, x, W, out);
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") != 0;
  return have;
}

}  // namespace

namespace {

// The inverse map as the full warp builds it: the matrix inverted in double
// precision.
void inverseAffine(const cv::Mat& forward, double (&M)[6]) {
  double F[6];
  cv::Mat matrix(2, 3, CV_64F, F);
  forward.convertTo(matrix, CV_64F);
  common::images::InvertAffineAsWarp(F, M);
}

// The library's fixed point of affine source places: 10 fraction bits, of
// which the top 5 index the interpolation table.
constexpr int kInterBits = cv::INTER_BITS;
constexpr int kTabSize = 1 << kInterBits;
constexpr int kAbBits = kInterBits > 10 ? kInterBits : 10;
constexpr int kAbScale = 1 << kAbBits;
constexpr int kRoundDelta = kAbScale / kTabSize / 2;

// The column steps of the source places of output columns x0 .. x0 + W - 1
// under the inverse map M, in that fixed point.
void columnSteps(const double (&M)[6], int x0, int W, std::vector<int>& adelta, std::vector<int>& bdelta) {
  adelta.resize(static_cast<size_t>(W));
  bdelta.resize(static_cast<size_t>(W));
  for (int i = 0; i < W; ++i) {
    const int x = x0 + i;
    adelta[static_cast<size_t>(i)] = cv::saturate_cast<int>(M[0] * x * kAbScale);
    bdelta[static_cast<size_t>(i)] = cv::saturate_cast<int>(M[3] * x * kAbScale);
  }
}

}  // namespace

void warpAffineRegion(const cv::Mat& source, cv::Mat& out, const cv::Mat& forward, cv::Size size, cv::Rect region,
                      int borderMode, const cv::Scalar& borderValue) {
  region &= cv::Rect(0, 0, std::max(0, size.width), std::max(0, size.height));
  if (region.empty() || source.empty()) {
    out.create(std::max(0, region.height), std::max(0, region.width), source.type());
    return;
  }
  // The source coordinates of the full warp, in fixed point with 10 fraction
  // bits, then 5 bits of them as the interpolation table index, for the
  // region's places only; the library's remap interpolates them.
  double M[6];
  inverseAffine(forward, M);
  const int W = region.width;
  std::vector<int> adelta, bdelta;
  columnSteps(M, region.x, W, adelta, bdelta);
  cv::Mat xy(region.height, W, CV_16SC2), alpha(region.height, W, CV_16UC1);
  for (int r = 0; r < region.height; ++r) {
    const int y = region.y + r;
    short* p = xy.ptr<short>(r);
    ushort* a = alpha.ptr<ushort>(r);
    const int X0 = cv::saturate_cast<int>((M[1] * y + M[2]) * kAbScale) + kRoundDelta;
    const int Y0 = cv::saturate_cast<int>((M[4] * y + M[5]) * kAbScale) + kRoundDelta;
    for (int i = 0; i < W; ++i) {
      const int X = (X0 + adelta[static_cast<size_t>(i)]) >> (kAbBits - kInterBits);
      const int Y = (Y0 + bdelta[static_cast<size_t>(i)]) >> (kAbBits - kInterBits);
      p[2 * i] = cv::saturate_cast<short>(X >> kInterBits);
      p[2 * i + 1] = cv::saturate_cast<short>(Y >> kInterBits);
      a[i] = static_cast<ushort>((Y & (kTabSize - 1)) * kTabSize + (X & (kTabSize - 1)));
    }
  }
  cv::remap(source, out, xy, alpha, cv::INTER_LINEAR, borderMode, borderValue);
}

void warpAffineRows(const cv::Mat& source, cv::Mat& out, const cv::Mat& forward, cv::Size size, int top, int bottom) {
  out.create(size, source.type());
  top = std::max(0, top);
  bottom = std::min(size.height, bottom);
  if (top >= bottom || size.width <= 0 || source.empty()) return;
  // The inverse map as the full warp builds it: the matrix inverted in
  // double precision, source coordinates in fixed point with 10 fraction
  // bits, then 5 bits of them as the interpolation table index.
  double M[6];
  inverseAffine(forward, M);
  const int W = size.width;
  std::vector<int> adelta, bdelta;
  columnSteps(M, 0, W, adelta, bdelta);
  // The pixels whose four neighbours do not all lie inside the source go
  // through the remap's slow per-pixel path, which takes each neighbour's
  // place clamped to the source (the replicated border); in a band wider
  // than the source (the turned frame) they are a large part. So the rows
  // the band reads are copied with a frame of one pixel that repeats the
  // edge, and the coordinates are clamped into that frame (x to [-1, W - 1],
  // y to the rows copied, then moved by the frame): a neighbour then reads
  // the byte its clamped place holds, with the same weights, and every pixel
  // takes the fast path. The source's integer coordinates grow with x and y
  // (each step above rounds a linear function and shifts it), so the rows
  // read are those between the band's corners.
  const auto sourceRow = [&](int x, int y) {
    const int Y0 = cv::saturate_cast<int>((M[4] * y + M[5]) * kAbScale) + kRoundDelta;
    const int Y = (Y0 + bdelta[static_cast<size_t>(x)]) >> (kAbBits - kInterBits);
    return static_cast<int>(cv::saturate_cast<short>(Y >> kInterBits));
  };
  const int H = source.rows, SW = source.cols;
  int lowest = INT32_MAX, highest = INT32_MIN;
  for (int cy : {top, bottom - 1})
    for (int cx : {0, W - 1}) {
      lowest = std::min(lowest, sourceRow(cx, cy));
      highest = std::max(highest, sourceRow(cx, cy));
    }
  // Source rows [first, last] are copied, as frame rows 1 .. last - first + 1.
  const int first = std::clamp(lowest, 0, H - 1), last = std::clamp(highest + 1, 0, H - 1);
  const int framedRows = last - first + 3;
  const bool framed = source.depth() == CV_8U && SW + 2 < std::numeric_limits<short>::max() &&
                      H + 2 < std::numeric_limits<short>::max() &&
                      static_cast<int64_t>(framedRows) * (SW + 2) <= 4 * static_cast<int64_t>(bottom - top) * W;
  cv::Mat frame;
  if (framed) {
    static thread_local std::vector<uint8_t> frameBytes;
    const size_t pixel = source.elemSize();
    const size_t step = pixel * static_cast<size_t>(SW + 2);
    // Bytes to spare past the last row for the reads of pairs below,
    // which read four bytes.
    if (frameBytes.size() < step * framedRows + 8) frameBytes.resize(step * framedRows + 8);
    frame = cv::Mat(framedRows, SW + 2, source.type(), frameBytes.data(), step);
    for (int v = 0; v < framedRows; ++v) {
      const uint8_t* from = source.ptr<uint8_t>(std::clamp(first - 1 + v, 0, H - 1));
      uint8_t* to = frame.ptr<uint8_t>(v);
      std::memcpy(to, from, pixel);
      std::memcpy(to + pixel, from, pixel * SW);
      std::memcpy(to + pixel * (SW + 1), from + pixel * (SW - 1), pixel);
    }
  }
  // Frame coordinates of a clamped source place: x + 1, y - (first - 1).
  const short xLow = -1, xHigh = static_cast<short>(SW - 1), yLow = static_cast<short>(first - 1),
              yHigh = static_cast<short>(last);
  if (framed && source.type() == CV_8UC1 && haveAvx2()) {
    // Bytes: the interpolation straight from the frame, without maps.
    const FramedRow f{frame.ptr<uchar>(), static_cast<int>(frame.step[0]), xLow, xHigh, yLow, yHigh};
    for (int y = top; y < bottom; ++y) {
      const int X0 = cv::saturate_cast<int>((M[1] * y + M[2]) * kAbScale) + kRoundDelta;
      const int Y0 = cv::saturate_cast<int>((M[4] * y + M[5]) * kAbScale) + kRoundDelta;
      framedRowAvx2(f, adelta.data(), bdelta.data(), X0, Y0, W, out.ptr<uchar>(y));
    }
    return;
  }
  // Blocks of rows, so that the maps stay small.
  const int blockRows = std::max(1, std::min(bottom - top, (1 << 16) / W));
  cv::Mat xy, alpha;
  for (int y = top; y < bottom; y += blockRows) {
    const int rows = std::min(blockRows, bottom - y);
    xy.create(rows, W, CV_16SC2);
    alpha.create(rows, W, CV_16UC1);
    for (int r = 0; r < rows; ++r) {
      short* p = xy.ptr<short>(r);
      ushort* a = alpha.ptr<ushort>(r);
      const int X0 = cv::saturate_cast<int>((M[1] * (y + r) + M[2]) * kAbScale) + kRoundDelta;
      const int Y0 = cv::saturate_cast<int>((M[4] * (y + r) + M[5]) * kAbScale) + kRoundDelta;
      int x = 0;
#if CV_SIMD128
      // Eight pixels at a time, with the same integer steps as below: the
      // packs saturate to 16 bits as saturate_cast<short> does, and the table
      // index (below 1024) fits them unchanged.
      const cv::v_int32x4 vX0 = cv::v_setall_s32(X0), vY0 = cv::v_setall_s32(Y0);
      const cv::v_int32x4 fraction = cv::v_setall_s32(kTabSize - 1);
      for (; x + 8 <= W; x += 8) {
        const int* ad = adelta.data() + x;
        const int* bd = bdelta.data() + x;
        const cv::v_int32x4 X1 = cv::v_shr<kAbBits - kInterBits>(vX0 + cv::v_load(ad));
        const cv::v_int32x4 X2 = cv::v_shr<kAbBits - kInterBits>(vX0 + cv::v_load(ad + 4));
        const cv::v_int32x4 Y1 = cv::v_shr<kAbBits - kInterBits>(vY0 + cv::v_load(bd));
        const cv::v_int32x4 Y2 = cv::v_shr<kAbBits - kInterBits>(vY0 + cv::v_load(bd + 4));
        cv::v_int16x8 xs = cv::v_pack(cv::v_shr<kInterBits>(X1), cv::v_shr<kInterBits>(X2));
        cv::v_int16x8 ys = cv::v_pack(cv::v_shr<kInterBits>(Y1), cv::v_shr<kInterBits>(Y2));
        if (framed) {
          xs = cv::v_min(cv::v_max(xs, cv::v_setall_s16(xLow)), cv::v_setall_s16(xHigh)) - cv::v_setall_s16(xLow);
          ys = cv::v_min(cv::v_max(ys, cv::v_setall_s16(yLow)), cv::v_setall_s16(yHigh)) - cv::v_setall_s16(yLow);
        }
        cv::v_int16x8 lo, hi;
        cv::v_zip(xs, ys, lo, hi);
        cv::v_store(p + 2 * x, lo);
        cv::v_store(p + 2 * x + 8, hi);
        const cv::v_int32x4 a1 = cv::v_shl<kInterBits>(Y1 & fraction) + (X1 & fraction);
        const cv::v_int32x4 a2 = cv::v_shl<kInterBits>(Y2 & fraction) + (X2 & fraction);
        cv::v_store(a + x, cv::v_pack_u(a1, a2));
      }
#endif
      for (; x < W; ++x) {
        const int X = (X0 + adelta[static_cast<size_t>(x)]) >> (kAbBits - kInterBits);
        const int Y = (Y0 + bdelta[static_cast<size_t>(x)]) >> (kAbBits - kInterBits);
        p[2 * x] = cv::saturate_cast<short>(X >> kInterBits);
        p[2 * x + 1] = cv::saturate_cast<short>(Y >> kInterBits);
        if (framed) {
          p[2 * x] = static_cast<short>(std::clamp(p[2 * x], xLow, xHigh) - xLow);
          p[2 * x + 1] = static_cast<short>(std::clamp(p[2 * x + 1], yLow, yHigh) - yLow);
        }
        a[x] = static_cast<ushort>((Y & (kTabSize - 1)) * kTabSize + (X & (kTabSize - 1)));
      }
    }
    cv::Mat band = out.rowRange(y, y + rows);
    cv::remap(framed ? frame : source, band, xy, alpha, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  }
}

namespace {

// The matrix as warpAffineRows takes it, six doubles.
bool matrixKey(const cv::Mat& forward, double (&key)[6]) {
  if (forward.total() != 6 || forward.channels() != 1) return false;
  cv::Mat wrapped(forward.rows, forward.cols, CV_64F, key);
  forward.convertTo(wrapped, CV_64F);
  return wrapped.data == reinterpret_cast<uchar*>(key);
}

}  // namespace

bool BandWarpStore::holds(const cv::Mat& source, const cv::Mat& forward, cv::Size size, int top, int bottom) const {
  if (image_.empty() || source.data != source_.data || source.size() != source_.size() ||
      source.type() != source_.type() || source.step[0] != source_.step[0] || size != image_.size())
    return false;
  // The very matrix, bit for bit: two angles a rounding apart give other
  // fixed-point coordinates.
  double key[6];
  if (!matrixKey(forward, key) || std::memcmp(key, matrix_, sizeof(key)) != 0) return false;
  return std::max(0, top) >= top_ && std::min(size.height, bottom) <= bottom_;
}

const cv::Mat& BandWarpStore::warp(const cv::Mat& source, const cv::Mat& forward, cv::Size size, int top, int bottom) {
  if (holds(source, forward, size, top, bottom)) return image_;
  // A new image, not the old one's bytes, as a warp of its own would have.
  clear();
  warpAffineRows(source, image_, forward, size, top, bottom);
  if (!matrixKey(forward, matrix_) || source.empty()) {
    top_ = bottom_ = 0;  // nothing a later call can take
  } else {
    source_ = source;
    top_ = std::max(0, top);
    bottom_ = std::min(size.height, bottom);
  }
  return image_;
}

void BandWarpStore::clear() {
  image_.release();
  source_.release();
  top_ = bottom_ = 0;
}

}  // namespace mrz_detector
