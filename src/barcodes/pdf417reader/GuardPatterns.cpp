#include "barcodes/pdf417reader/GuardPatterns.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "barcodes/ScanLineAnalyzer.h"
#include "barcodes/pdf417reader/RegionOps.h"
#include "dochelpers/imageops/Geometry.h"

namespace pdf417reader {

namespace {

// Largest drift of a followed pattern's ends along its lines, per line
// (tan 25 degrees).
constexpr float kMaxPatternDrift = 0.466f;

double norm2(cv::Point2f v) { return std::sqrt(double(v.x) * v.x + double(v.y) * v.y); }

cv::Point2f unit(cv::Point2f v) {
  const double len = norm2(v);
  return len > 2.22e-16 ? cv::Point2f(float(v.x / len), float(v.y / len)) : v;
}

cv::Point2f framePoint(const ScanFrame& f, double s, double t) {
  return cv::Point2f(float(f.origin.x + s * f.along.x + t * f.across.x),
                     float(f.origin.y + s * f.along.y + t * f.across.y));
}

cv::Point samplePixel(const ScanLine& l, int s) {
  return cv::Point(cvRound(l.lineOrigin.x + s * l.frame.along.x), cvRound(l.lineOrigin.y + s * l.frame.along.y));
}

// The nearest whole number, halves away from 0 (what std::round gives), for
// a quotient well inside the int range, without the library call: the walks
// below round one centre per edge.
int roundedCentre(double q) {
  const auto whole = static_cast<int64_t>(q);  // towards 0
  const double rest = q - static_cast<double>(whole);
  return static_cast<int>(whole + (rest >= 0.5 ? 1 : rest <= -0.5 ? -1 : 0));
}

// The centre of a run, roundedCentre(double(sumSG) / double(sumG)), the
// samples' places weighted by their values, all of one sign, from `first`
// to `last`. The quotient in doubles is the exact one correctly rounded;
// with |sumSG| under 2^52 the exact quotient's distance to a half (at least
// 1 / (2 |sumG|)) is more than that rounding, so both round to the same whole
// number. Over a run of a few places at or after 0 that number is found in
// whole numbers, by counting the halves the centre lies past `first`.
__attribute__((always_inline)) inline int runCentre(int64_t sumSG, int64_t sumG, int first, int last) {
  constexpr int64_t kExact = int64_t(1) << 52;
  if (first >= 0 && last - first <= 8 && sumG != 0 && sumSG < kExact && sumSG > -kExact) {
    const int64_t a = sumG < 0 ? -sumSG : sumSG, b = sumG < 0 ? -sumG : sumG;
    // The centre is first + r / b, r >= 0; it rounds to first + k, k the
    // largest with 2 b k <= 2 r + b.
    const int64_t twice = 2 * (a - int64_t(first) * b) + b;
    int k = 0;
    for (int64_t bound = 2 * b; twice >= bound; bound += 2 * b) ++k;
    return first + k;
  }
  return roundedCentre(double(sumSG) / double(sumG));
}

bool inside(const cv::Mat& img, cv::Point p) { return p.x >= 0 && p.y >= 0 && p.x < img.cols && p.y < img.rows; }

// Expected widths, oldest run first, of the four patterns.
constexpr int kStart[8] = {8, 1, 1, 1, 1, 1, 1, 3};
constexpr int kStartReversed[8] = {3, 1, 1, 1, 1, 1, 1, 8};
constexpr int kStop[9] = {7, 1, 1, 3, 1, 1, 1, 2, 1};
constexpr int kStopReversed[9] = {1, 2, 1, 1, 1, 3, 1, 1, 7};

// The last N runs against a pattern's expected widths: each within 25/32 of
// a module of its width, their deviations together at most 13 per 1/32 of
// the pattern's width. N is known at compile time, so the module's quotient
// and the loop are fixed.
template <int N>
__attribute__((always_inline)) inline bool testCandidate(const RunRing& ring, const int (&expected)[N], int total) {
  const int a = ring.count;
  const int m = total / (N == 8 ? 17 : 18);
  const int perPixel = total / 32;
  if (perPixel == 0) return false;
  const int limit = (m * 25) >> 5;
  int sum = 0;
  for (int i = 0; i < N; ++i) {
    const int w = ring.widths[size_t((a - N + 1 + i) & 15)];
    const int dev = std::abs(w - m * expected[i]);
    if (dev > limit) return false;
    sum += dev;
  }
  return sum / perPixel <= 13;
}

// A pattern of N runs found: its place and widths in the ring.
template <int N>
int32_t foundPattern(RunRing& ring, int32_t kind, int total) {
  ring.patternStart = ring.edges[size_t((ring.count - N) & 15)];
  ring.patternWidth = total;
  ring.moduleWidth = float(((total + 16) / 32) / (N == 8 ? 17.0 : 18.0));
  return kind;
}

}  // namespace

void makeScanFrame(ScanFrame& f) {
  cv::Point2f p[4];
  f.rect.points(p);
  for (int i = 0; i < 4; ++i) f.corners[size_t(i)] = p[i];
  int best = 0;
  double bestD = 0;
  for (int i = 0; i < 4; ++i) {
    const double d = double(p[i].x) * p[i].x + double(p[i].y) * p[i].y;
    if (i == 0 || d < bestD) {
      bestD = d;
      best = i;
    }
  }
  f.originIndex = best;
  f.origin = p[best];
  const cv::Point2f a = p[(best + 1) % 4] - f.origin, b = p[(best + 3) % 4] - f.origin;
  const double la = norm2(a), lb = norm2(b);
  const bool aLonger = la >= lb;
  f.along = unit(aLonger ? a : b);
  f.across = unit(aLonger ? b : a);
  f.length = int(aLonger ? la : lb);
  f.width = int(aLonger ? lb : la);
  f.firstAcross = f.firstAlong = 1;
}

bool turnsScanFrame(const ScanFrame& f, const cv::RotatedRect& area) {
  ScanFrame other;
  other.rect = area;
  other.bounds = f.bounds;
  makeScanFrame(other);
  return std::fabs(f.across.dot(other.along)) > std::fabs(f.along.dot(other.along));
}

namespace {

// Whether the search aligns its frame to the area, and swaps its axes for it.
bool searchTurnsScanFrame(const ScanFrame& f, const cv::RotatedRect& area) {
  return area.size.width * area.size.height != 0 && turnsScanFrame(f, area);
}

void swapScanFrameAxes(ScanFrame& f) {
  std::swap(f.along, f.across);
  std::swap(f.length, f.width);
  std::swap(f.firstAlong, f.firstAcross);
}

}  // namespace

void alignScanFrame(ScanFrame& f, const cv::RotatedRect& area) {
  if (turnsScanFrame(f, area)) swapScanFrameAxes(f);
}

const cv::RotatedRect& AreaChoice::chosen() const {
  if (picked_ < 0) picked_ = firstWins_() ? 0 : 1;
  return picked_ == 0 ? first_ : second_;
}

void sampleScanLine(ScanLine& l) {
  l.lineOrigin = l.frame.origin + float(l.line) * l.frame.across;
  // A frame leaving the image shortens the line to the part inside.
  while (l.start < l.end && !inside(l.image, samplePixel(l, l.start))) ++l.start;
  while (l.end > l.start && !inside(l.image, samplePixel(l, l.end - 1))) --l.end;
  l.offset = l.start;
  const int len = l.end - l.start;
  if (len <= 0) {
    l.samples.release();
    l.profile.release();
    return;
  }
  if (l.sampleStore.cols < len) {
    l.sampleStore.create(1, len, CV_8U);
    l.profileStore.create(1, len, CV_16S);
  }
  // The views of the stores are made again only when their length changes
  // (a line followed from row to row mostly keeps it).
  if (l.samples.data != l.sampleStore.data || l.samples.cols != len) l.samples = l.sampleStore.colRange(0, len);
  uint8_t* s = l.samples.ptr<uint8_t>();
  const cv::Point first = samplePixel(l, l.start);
  if (l.frame.along.x > 1.f - l.frame.straightTolerance && first.x + len <= l.image.cols) {
    std::copy_n(l.image.ptr<uint8_t>(first.y) + first.x, len, s);
  } else {
    int k = 0;
#if CV_SIMD128
    // Four samples' places at a time, each as samplePixel gives it: the
    // place along the line as a float, times the direction, plus the line's
    // origin, rounded to the nearest pixel (halves to even, as cvRound).
    const cv::v_float32x4 ox = cv::v_setall_f32(l.lineOrigin.x), oy = cv::v_setall_f32(l.lineOrigin.y);
    const cv::v_float32x4 ax = cv::v_setall_f32(l.frame.along.x), ay = cv::v_setall_f32(l.frame.along.y);
    const uint8_t* data = l.image.data;
    const size_t step = l.image.step[0];
    if (size_t(l.image.rows) * step <= size_t(INT32_MAX)) {
      // Every pixel's offset fits 32 bits: the four offsets are made in the
      // lanes (row times row step plus column), each read on its own.
      const cv::v_int32x4 rowStep = cv::v_setall_s32(int(step));
      alignas(16) int offsets[4];
      for (; k + 4 <= len; k += 4) {
        const int at = l.start + k;
        const cv::v_float32x4 place = cv::v_cvt_f32(cv::v_int32x4(at, at + 1, at + 2, at + 3));
        cv::v_store(offsets, cv::v_round(oy + place * ay) * rowStep + cv::v_round(ox + place * ax));
        for (int j = 0; j < 4; ++j) s[k + j] = data[offsets[j]];
      }
    }
    alignas(16) int xs[4], ys[4];
    for (; k + 4 <= len; k += 4) {
      const int at = l.start + k;
      const cv::v_float32x4 place = cv::v_cvt_f32(cv::v_int32x4(at, at + 1, at + 2, at + 3));
      cv::v_store(xs, cv::v_round(ox + place * ax));
      cv::v_store(ys, cv::v_round(oy + place * ay));
      for (int j = 0; j < 4; ++j) s[k + j] = data[size_t(ys[j]) * step + size_t(xs[j])];
    }
#endif
    for (; k < len; ++k) {
      const cv::Point p = samplePixel(l, l.start + k);
      s[k] = l.image.at<uint8_t>(p);
    }
  }
  if (l.profile.data != l.profileStore.data || l.profile.cols != len) l.profile = l.profileStore.colRange(0, len);
  int16_t* g = l.profile.ptr<int16_t>();
  g[0] = g[len - 1] = 0;
  barcodes::centralDifferences(s, size_t(len), g);
}

namespace {

// The plain walk, for thresholds that do not lie on either side of 0.
bool findEdgeRunAnyThresholds(int polarity, const ScanLine& l, int high, int low, EdgeRun& out) {
  const int16_t* g = l.profile.ptr<int16_t>();
  const int n = l.profile.cols;
  auto value = [&](int s) { return (s - l.offset >= 0 && s - l.offset < n) ? int(g[s - l.offset]) : 0; };
  auto wanted = [&](int v) { return polarity == 0 ? v <= low : v >= high; };
  auto other = [&](int v) { return polarity == 0 ? v >= high : v <= low; };
  int s = l.start;
  while (s < l.end && !wanted(value(s))) ++s;
  if (s >= l.end) return false;
  double sumSG = 0, sumG = 0;
  int next = l.end;
  for (; s < l.end; ++s) {
    const int v = value(s);
    if (wanted(v)) {
      sumSG += double(s) * v;
      sumG += v;
    } else if (other(v)) {
      next = s;
      break;
    }
  }
  // A run whose samples are all 0 (thresholds that admit 0) has no
  // weighted centre: it is given place 0.
  out.position = sumG != 0 ? roundedCentre(sumSG / sumG) : 0;
  out.strength = value(out.position);
  out.polarity = polarity;
  out.next = next;
  return true;
}

}  // namespace

namespace {

// The first index in [i, n) whose sample, times Sign, reaches `limit` (at
// least 1), or n. Most searches end within a few samples (a run begins
// where the last one ended, a bar is a few samples wide): the first eight
// are looked at one by one, then blocks of eight none of which reaches the
// limit are stepped over at once.
template <int Sign>
__attribute__((always_inline)) inline int firstReaching(const int16_t* g, int i, int n, int limit) {
  for (const int head = std::min(n, i + 8); i < head; ++i) {
    if (Sign * g[i] >= limit) return i;
  }
#if CV_SIMD128
  if (limit <= 32767) {
    // Sign * v >= limit: v > limit - 1 rising, v < 1 - limit falling; both
    // bounds fit the samples' type.
    const cv::v_int16x8 bound = cv::v_setall_s16(static_cast<int16_t>(Sign > 0 ? limit - 1 : 1 - limit));
    for (; i + 8 <= n; i += 8) {
      const cv::v_int16x8 v = cv::v_load(g + i);
      const cv::v_int16x8 hit = Sign > 0 ? v > bound : v < bound;
      if (cv::v_check_any(hit)) return i + cv::v_scan_forward(hit);
    }
  }
#endif
  while (i < n && Sign * g[i] < limit) ++i;
  return i;
}

// The walk of findEdgeRun over the profile with thresholds on either side of
// 0, for one polarity: Sign is +1 for rising edges, -1 for falling ones.
// The run is gathered up to the first opposite sample, found first: wanted
// and opposite samples lie on either side of 0, so none of the samples
// before it is opposite, as the plain walk finds them one by one.
template <int Sign>
bool walkEdgeRun(const ScanLine& l, int high, int low, EdgeRun& out) {
  const int16_t* g = l.profile.ptr<int16_t>();
  const int n = l.profile.cols;
  const int base = l.offset;
  const int from = std::max(l.start, base), to = std::min(l.end, base + n);
  if (from >= to) return false;
  // Samples wanted reach the threshold of their sign; the opposite ones end
  // the run.
  const int wantedLimit = Sign > 0 ? high : -low, otherLimit = Sign > 0 ? -low : high;
  const int first = firstReaching<Sign>(g, from - base, to - base, wantedLimit);
  if (first >= to - base) return false;
  const int stop = firstReaching<-Sign>(g, first + 1, to - base, otherLimit);
  int64_t sumSG = 0, sumG = 0;
  int last = first;
  for (int i = first; i < stop; ++i) {
    const int v = g[i];
    if (Sign * v >= wantedLimit) {
      sumSG += int64_t(i + base) * v;
      sumG += v;
      last = i;
    }
  }
  out.position = runCentre(sumSG, sumG, first + base, last + base);
  out.strength = (out.position - base >= 0 && out.position - base < n) ? int(g[out.position - base]) : 0;
  out.polarity = Sign > 0 ? 1 : 0;
  out.next = stop < to - base ? stop + base : l.end;
  return true;
}

}  // namespace

bool findEdgeRun(int polarity, const ScanLine& l, int high, int low, EdgeRun& out) {
  if (polarity != 0 && polarity != 1) return false;
  if (std::abs(l.start - l.end) < 2 || l.profile.empty()) return false;
  if (!(low < 0 && high > 0)) return findEdgeRunAnyThresholds(polarity, l, high, low, out);
  // Samples off the profile read 0, neither wanted nor opposite (the
  // thresholds lie on either side of 0): only the part on the profile is
  // walked.
  return polarity == 1 ? walkEdgeRun<1>(l, high, low, out) : walkEdgeRun<-1>(l, high, low, out);
}

namespace {

// Whether a ring may hold a pattern whose widest run, of `Wide` modules, is
// `wide` and whose run of one module beside it is `narrow`. Each run of a
// pattern lies within 25/32 of a module m (at least 1, the width being over
// 16) of its width, less than m: the wide run is more than (Wide - 1) m, the
// narrow one less than 2 m, so twice the wide run is more than Wide - 1
// times the narrow one. A ring failing this fails testCandidate, which is
// then not made.
template <int Wide>
__attribute__((always_inline)) inline bool mayFit(int32_t wide, int32_t narrow) {
  return 2 * int64_t(wide) > int64_t(Wide - 1) * int64_t(narrow);
}

// matchGuardPattern, inlined where each run is pushed.
__attribute__((always_inline)) inline int32_t matchPattern(RunRing& ring) {
  // The start pattern is looked for when the ring's count is even, the three
  // others when it is odd, in this order: reversed start, stop, reversed
  // stop.
  const int a = ring.count;
  const auto w = [&ring, a](int back) { return ring.widths[size_t((a - back) & 15)]; };
  if ((a & 1) == 0) {
    if ((ring.wanted & kKindStart) != 0 && a > 7 && ring.sum8 > 16 && mayFit<8>(w(7), w(6)) &&
        testCandidate(ring, kStart, ring.sum8))
      return foundPattern<8>(ring, kKindStart, ring.sum8);
    return 0;
  }
  if ((ring.wanted & kKindStartReversed) != 0 && a > 7 && ring.sum8 > 16 && mayFit<8>(w(0), w(1)) &&
      testCandidate(ring, kStartReversed, ring.sum8))
    return foundPattern<8>(ring, kKindStartReversed, ring.sum8);
  if (a > 8 && ring.sum9 > 17) {
    if ((ring.wanted & kKindStop) != 0 && mayFit<7>(w(8), w(7)) && testCandidate(ring, kStop, ring.sum9))
      return foundPattern<9>(ring, kKindStop, ring.sum9);
    if ((ring.wanted & kKindStopReversed) != 0 && mayFit<7>(w(0), w(1)) &&
        testCandidate(ring, kStopReversed, ring.sum9))
      return foundPattern<9>(ring, kKindStopReversed, ring.sum9);
  }
  return 0;
}

}  // namespace

int32_t matchGuardPattern(RunRing& ring) { return matchPattern(ring); }

namespace {

__attribute__((always_inline)) inline void pushRun(RunRing& ring, int32_t width, int32_t position) {
  const size_t i = ring.count & 15;
  ring.widths[i] = width;
  ring.edges[i] = position;
  ring.sum8 += width - ring.widths[size_t((ring.count - 8) & 15)];
  ring.sum9 += width - ring.widths[size_t((ring.count - 9) & 15)];
  ring.found = matchPattern(ring);
  ++ring.count;
}

// The significant samples of a profile from `at` on, 64 at a time: bit k of
// `rising` is set when sample at + k reaches `threshold` (1 to 32767), of
// `falling` when it reaches -`threshold`; samples from `to` on are left out.
__attribute__((always_inline)) inline void significantSamples(const int16_t* g, int at, int to, int threshold,
                                                              uint64_t& rising, uint64_t& falling) {
  rising = falling = 0;
  const int count = std::min(64, to - at);
  const int16_t* p = g + at;
  int k = 0;
#if CV_SIMD128
  // v >= threshold: v > threshold - 1; v <= -threshold: v < 1 - threshold.
  const cv::v_int16x8 above = cv::v_setall_s16(static_cast<int16_t>(threshold - 1));
  const cv::v_int16x8 below = cv::v_setall_s16(static_cast<int16_t>(1 - threshold));
  for (; k + 16 <= count; k += 16) {
    const cv::v_int16x8 a = cv::v_load(p + k), b = cv::v_load(p + k + 8);
    rising |= uint64_t(unsigned(cv::v_signmask(cv::v_pack(a > above, b > above)))) << k;
    falling |= uint64_t(unsigned(cv::v_signmask(cv::v_pack(a < below, b < below)))) << k;
  }
  if (k + 8 <= count) {
    const cv::v_int16x8 a = cv::v_load(p + k);
    rising |= uint64_t(unsigned(cv::v_signmask(a > above))) << k;
    falling |= uint64_t(unsigned(cv::v_signmask(a < below))) << k;
    k += 8;
  }
#endif
  for (; k < count; ++k) {
    rising |= uint64_t(p[k] >= threshold) << k;
    falling |= uint64_t(p[k] <= -threshold) << k;
  }
}

// The edges of a line walked as findEdgeRun walks them with the thresholds
// `threshold` and -`threshold` (1 and above). Only the significant samples
// (those that reach the threshold of their sign) count: a run is the samples
// of its sign up to the first significant one of the other sign, where the
// next run begins (as the next search of the other polarity finds it at
// once), and its centre their places weighted by their values. The line's
// significant samples are marked in bit words of 64, made as the walk comes
// to them; the walk only goes forward.
bool walkGuardEdges(ScanLine& line, RunRing& ring, int threshold, int polarity) {
  if (line.profile.empty()) return false;
  const int16_t* g = line.profile.ptr<int16_t>();
  const int n = line.profile.cols, base = line.offset;
  int start = line.start;
  const int end = line.end;
  if (std::abs(start - end) < 2) return false;
  const int from = std::max(start, base), to = std::min(end, base + n) - base;
  if (from >= to + base) return false;
  int at = from - base;  // the sample of the words' bit 0
  uint64_t rising, falling;
  significantSamples(g, at, to, threshold, rising, falling);
  bool up = polarity == 1;
  // The first sample of the first run's sign.
  while ((up ? rising : falling) == 0) {
    at += 64;
    if (at >= to) return false;
    significantSamples(g, at, to, threshold, rising, falling);
  }
  int first = at + __builtin_ctzll(up ? rising : falling);
  // The ring's counters in locals while the runs are pushed.
  RunRing r = ring;
  for (;;) {
    const uint64_t fromFirst = ~uint64_t(0) << (first - at);
    uint64_t own = (up ? rising : falling) & fromFirst, other = (up ? falling : rising) & fromFirst;
    int64_t sumSG = 0, sumG = 0;
    int last = first, stop = to;
    for (;;) {
      const bool ends = other != 0;
      if (ends) own &= (uint64_t(1) << __builtin_ctzll(other)) - 1u;
      for (; own != 0; own &= own - 1) {
        const int j = at + __builtin_ctzll(own);
        sumSG += int64_t(j + base) * g[j];
        sumG += g[j];
        last = j;
      }
      if (ends) {
        stop = at + __builtin_ctzll(other);
        break;
      }
      at += 64;
      if (at >= to) break;
      significantSamples(g, at, to, threshold, rising, falling);
      own = up ? rising : falling;
      other = up ? falling : rising;
    }
    const int position = runCentre(sumSG, sumG, first + base, last + base);
    const int32_t place = position * 32;
    const int32_t previous = r.count == 0 ? 0 : r.edges[size_t((r.count - 1) & 15)];
    pushRun(r, previous == 0 ? 0 : place - previous, place);
    const bool found = r.found != 0;
    if (!found) start = stop < to ? stop + base : end;
    if (found || stop >= to || std::abs(start - end) < 2) {
      ring = r;
      line.start = start;
      return found;
    }
    up = !up;
    first = stop;
  }
}

}  // namespace

bool nextGuardPattern(ScanLine& line, RunRing& ring, int threshold, int polarity) {
  if (polarity == 1) pushRun(ring, 0, 0);
  if (threshold > 0 && threshold <= 32767 && (polarity == 0 || polarity == 1))
    return walkGuardEdges(line, ring, threshold, polarity);
  for (;;) {
    EdgeRun e;
    if (!findEdgeRun(polarity, line, threshold, -threshold, e)) return false;
    const int32_t position = e.position * 32;
    const int32_t previous = ring.count == 0 ? 0 : ring.edges[size_t((ring.count - 1) & 15)];
    const int32_t width = previous == 0 ? 0 : position - previous;
    pushRun(ring, width, position);
    if (ring.found != 0) return true;
    line.start = e.next;
    polarity ^= 1;
  }
}

int samplesReaching(const cv::Mat& profile, int threshold) {
  if (profile.empty()) return 0;
  const int16_t* g = profile.ptr<int16_t>();
  const int n = profile.cols;
  int count = 0, i = 0;
#if CV_SIMD128
  if (threshold <= 32767) {
    const cv::v_uint16x8 bound = cv::v_setall_u16(static_cast<uint16_t>(threshold - 1));
    cv::v_uint16x8 counts = cv::v_setzero_u16();
    // Each lane counts at most one sample per block (a hit is all ones,
    // taken off without saturation): the blocks of a line are far fewer
    // than 65536.
    for (; i + 8 <= n; i += 8) {
      const cv::v_uint16x8 hit = cv::v_abs(cv::v_load(g + i)) > bound;
      counts = cv::v_sub_wrap(counts, hit);
    }
    count = int(cv::v_reduce_sum(counts));
  }
#endif
  for (; i < n; ++i) count += std::abs(int(g[i])) >= threshold;
  return count;
}

void followPattern(int step, const PatternHit& hit, int t0, const ScanFrame& frame, const cv::Mat& image,
                   std::vector<int32_t>& widths, cv::Point2f& endA, int& counter, cv::Point2f& endB) {
  static constexpr double kFactors[7] = {1.0, 0.85, 1.15, 0.7, 1.3, 0.5, 1.5};
  PatternHit cur = hit;
  int start = hit.startPx, end = hit.endPx;
  int base = hit.threshold;
  double running = hit.threshold;
  int misses = 0;
  int t = t0 + step;
  ScanLine line(image, 0, 0, t, frame);
  for (; t >= 0 && t < frame.width - 1; t += step) {
    const int s0 = start - 5 > 0 ? start - 5 : 0;
    const int s1 = std::min(end + 10, frame.length - 1);
    line.start = s0;
    line.end = s1;
    line.line = t;
    sampleScanLine(line);
    const int sampledStart = line.start;
    const int tolerance = int(cur.widthPx * 0.2 + 0.5);
    bool counted = false;
    RunRing ring;
    int thresholdUsed = 0, found = 0;
    // The thresholds tried and the samples each leaves the line (counted
    // once a second threshold is wanted: most lines find the pattern with
    // the first).
    int tried[7], reaching[7];
    int triedCount = 0;
    bool firstCounted = false;
    for (double f : kFactors) {
      thresholdUsed = std::max(10, int(std::lround(base * f)));
      // A threshold already tried on this line finds what it found before,
      // and so does one that leaves the line the same samples (a threshold
      // tried found no pattern of the width wanted, or the search would
      // have ended there).
      if (std::find(tried, tried + triedCount, thresholdUsed) != tried + triedCount) continue;
      if (triedCount > 0) {
        if (!firstCounted) reaching[0] = samplesReaching(line.profile, tried[0]), firstCounted = true;
        reaching[triedCount] = samplesReaching(line.profile, thresholdUsed);
        if (std::find(reaching, reaching + triedCount, reaching[triedCount]) != reaching + triedCount) continue;
      }
      tried[triedCount++] = thresholdUsed;
      ring = RunRing{};
      ring.wanted = cur.kind;
      line.start = sampledStart;
      if (!nextGuardPattern(line, ring, thresholdUsed, cur.kind == kKindStartReversed ? 1 : 0)) continue;
      found = (ring.patternWidth + 16) / 32;
      if (std::abs(found - cur.widthPx) < tolerance) {
        counted = true;
        break;
      }
    }
    if (!counted) {
      if (misses > 30) break;
      ++misses;
      continue;
    }
    ++counter;
    PatternHit next{ring.found,
                    found,
                    ring.patternWidth,
                    thresholdUsed,
                    (ring.patternStart + 16) / 32,
                    ring.patternStart,
                    (ring.patternStart + ring.patternWidth + 16) / 32};
    running = std::round(0.3 * thresholdUsed + 0.7 * running);
    if (std::abs(next.startPx - start) >= 10) continue;
    start = next.startPx;
    end = next.endPx;
    cur = next;
    base = int(running);
    widths.push_back(next.width32);
    misses = 0;
  }
  const int last = t - step * (misses + 1);
  endA = cv::Point2f(float(start), float(last));
  endB = cv::Point2f(float(end), float(last));
}

void regionFromPatternCorners(const std::array<cv::Point2f, 4>& pts, const ScanFrame& frame, SymbolRegion& region) {
  std::vector<cv::Point2f> image;
  for (const auto& p : pts) {
    const cv::Point2f q = framePoint(frame, p.x, p.y);
    image.emplace_back(float(cvRound(q.x)), float(cvRound(q.y)));
  }
  setRegionFromCorners(region, image, 0.f);
}

bool traceGuardPattern(const PatternHit& hit, int t0, const ScanFrame& frame, const cv::Mat& image,
                       SymbolRegion& region, SteepTrace* steep) {
  if (steep) steep->found = false;
  std::vector<int32_t> widths{hit.width32};
  int counter = 0;
  cv::Point2f a(float(hit.startPx), float(t0)), b(float(hit.endPx), float(t0));
  cv::Point2f c = a, d = b;
  followPattern(+1, hit, t0, frame, image, widths, a, counter, b);
  followPattern(-1, hit, t0, frame, image, widths, c, counter, d);
  if (counter < 15) return false;
  // The bars of a guard pattern cross the rows of its symbol at right
  // angles: followed from line to line its ends stay in place. Lines that
  // cross the symbol's rows steeply still see the pattern, its widths
  // stretched alike, but its ends drift along the lines as they go; such a
  // trace runs the wrong way (and measures the modules too wide), so it is
  // refused.
  const float lines = std::fabs(a.y - c.y);
  if (lines > 0.f) {
    const float drift = std::fabs((a.x - c.x) + (b.x - d.x)) / 2.f;
    if (drift > kMaxPatternDrift * lines) {
      if (steep) {
        steep->found = true;
        const cv::Point2f framed[4] = {a, b, d, c};
        for (int i = 0; i < 4; ++i) steep->corners[size_t(i)] = framePoint(frame, framed[i].x, framed[i].y);
      }
      return false;
    }
  }
  region.kind = hit.kind;
  regionFromPatternCorners({a, b, d, c}, frame, region);
  const cv::Point2f axis = getRotatedRectMainAxis(region.rotatedRect());
  const cv::Point2f perp(axis.y, -axis.x);
  region.direction = std::fabs(axis.dot(frame.along)) >= std::fabs(perp.dot(frame.along)) ? axis : perp;
  region.box.x = int(region.corners[0].x);
  region.x = float(region.box.x);
  region.box.y = int(region.corners[0].y);
  region.box.width = int((std::fabs(c.x - d.x) + std::fabs(a.x - b.x)) / 2);
  region.box.height = int((std::fabs(b.y - d.y) + std::fabs(c.y - a.y)) / 2);
  int64_t sum = 0;
  for (int32_t w : widths) sum += w;
  region.patternWidth = float((sum + 16) / 32) / float(widths.size());
  region.moduleWidth = region.patternWidth / (isStartKind(hit.kind) ? 17.f : 18.f);
  return true;
}

void symbolEndStrips(const std::vector<cv::Point>& points, double fraction, std::vector<cv::Point>& stripA,
                     std::vector<cv::Point>& stripB) {
  stripA.clear();
  stripB.clear();
  if (points.empty()) return;
  ScanFrame f;
  f.rect = cv::minAreaRect(points);
  const cv::Rect bb = f.rect.boundingRect();
  f.bounds = cv::Rect(0, 0, std::max(0, bb.br().x), std::max(0, bb.br().y));
  makeScanFrame(f);
  const int L = f.length - 1, W = f.width - 1;
  const int k = int((L - f.firstAlong) * fraction);
  auto at = [&](int s, int t) {
    const cv::Point2f p = framePoint(f, s, t);
    return cv::Point(cvRound(p.x), cvRound(p.y));
  };
  stripA = {at(f.firstAlong, f.firstAcross), at(f.firstAlong + k, f.firstAcross), at(f.firstAlong + k, W),
            at(f.firstAlong, W)};
  stripB = {at(L - k, f.firstAcross), at(L, f.firstAcross), at(L, W), at(L - k, W)};
}

// ---- exact search -------------------------------------------------------

std::vector<int> guardSearchLines(int lo, int hi, double density) {
  std::vector<int> out;
  if (lo > hi) return out;
  const int mid = (lo + hi) / 2;
  const int n = int((hi - lo) * density);
  if (n < 2) return out;
  const int tries = std::max(100, int(0.75 * n));
  const int step = std::max(1, (hi - lo) / (n / 2));
  int i = 1, line = mid;
  while (line >= lo && line < hi && i < n) {
    out.push_back(line);
    ++i;
    if (i > tries) break;
    line = (i % 2 == 0) ? mid + (i / 2) * step : mid - (i / 2) * step;
  }
  return out;
}

namespace {

// A search frame across the bars of a pattern traced steeply: lines along
// the rows the bars cross at right angles, as many as the bars are long.
cv::RotatedRect acrossSteepTrace(const SteepTrace& steep) {
  const auto& q = steep.corners;  // the pattern's two ends on the first line, then on the last
  cv::Point2f bars = (q[3] - q[0]) + (q[2] - q[1]);
  bars = unit(bars);
  const cv::Point2f rows(-bars.y, bars.x);
  const float width = std::fabs((q[1] - q[0]).dot(rows) + (q[2] - q[3]).dot(rows)) / 2.f;
  const float length = std::fabs((q[3] - q[0]).dot(bars) + (q[2] - q[1]).dot(bars)) / 2.f;
  const cv::Point2f centre = (q[0] + q[1] + q[2] + q[3]) * 0.25f;
  const float along = std::max(2.f * width + 20.f, length + 10.f);
  return cv::RotatedRect(centre, cv::Size2f(along, length),
                         float(std::atan2(double(rows.y), double(rows.x)) * 180.0 / CV_PI));
}

}  // namespace

bool findGuardPattern(const cv::Mat& image, const PatternSearchRequest& request, SymbolRegion& region) {
  if (image.empty() || image.type() != CV_8UC1) return false;
  ScanFrame frame;
  frame.rect = request.searchRect;
  frame.bounds = cv::Rect(0, 0, image.cols - 1, image.rows - 1);
  frame.straightTolerance = 0.001f;
  makeScanFrame(frame);
  if (const AreaChoice* choice = request.areaChoice) {
    const bool byFirst = searchTurnsScanFrame(frame, choice->first());
    const bool bySecond = searchTurnsScanFrame(frame, choice->second());
    if (byFirst == bySecond ? byFirst : (&choice->chosen() == &choice->first() ? byFirst : bySecond))
      swapScanFrameAxes(frame);
  } else if (searchTurnsScanFrame(frame, request.area)) {
    swapScanFrameAxes(frame);
  }
  const int from = frame.firstAlong, to = frame.length - 1;
  if (from > to) return false;
  SteepTrace steep;
  for (int line : guardSearchLines(frame.firstAcross, frame.width - 1, request.density)) {
    if (scanLineForPattern(request.startInBar != 0, from, to, line, request, image, frame, region, &steep))
      return true;
    if (!steep.found) continue;
    // The lines of this frame cross the pattern's rows steeply (the lines
    // after it would meet it again and again): it is searched once more
    // along its rows.
    if (!request.retraceSteep) return false;
    PatternSearchRequest across = request;
    across.searchRect = acrossSteepTrace(steep);
    across.area = cv::RotatedRect();
    across.areaChoice = nullptr;
    across.retraceSteep = false;
    return findGuardPattern(image, across, region);
  }
  return false;
}

bool scanLineForPattern(bool startInBar, int from, int to, int t, const PatternSearchRequest& request,
                        const cv::Mat& image, const ScanFrame& frame, SymbolRegion& region, SteepTrace* steep) {
  if (steep) steep->found = false;
  ScanLine line(image, from, to, t, frame);
  // The memory under the line's samples is the thread's from one searched
  // line to the next (a search samples many lines of a few hundred pixels),
  // handed back when the line is done.
  thread_local cv::Mat sampleStore, profileStore;
  struct StoreLoan {
    ScanLine& line;
    explicit StoreLoan(ScanLine& l) : line(l) {
      line.sampleStore = std::move(sampleStore);
      line.profileStore = std::move(profileStore);
    }
    ~StoreLoan() {
      line.samples.release();
      line.profile.release();
      sampleStore = std::move(line.sampleStore);
      profileStore = std::move(line.profileStore);
    }
  } loan(line);
  sampleScanLine(line);
  const int first = line.start, last = line.end;
  int index = first;
  while (index >= first && index < last) {
    int polarity = 0;
    if (startInBar) polarity = line.samples.at<uint8_t>(0, index - line.offset) == 0 ? 1 : 0;
    RunRing ring;
    ring.wanted = request.kinds;
    line.start = index;
    if (!nextGuardPattern(line, ring, 14, polarity)) return false;
    const int s = ring.patternStart, w = ring.patternWidth;
    PatternHit hit{ring.found, (w + 16) >> 5, w, 14, (s + 16) >> 5, s, (s + w + 16) >> 5};
    SteepTrace drift;
    bool traced = traceGuardPattern(hit, t, frame, image, region, &drift);
    if (!traced && !drift.found) {
      hit.threshold = int(14 * 1.5);
      traced = traceGuardPattern(hit, t, frame, image, region, &drift);
    }
    if (drift.found) {
      if (steep) *steep = drift;
      return false;
    }
    if (traced && region.isValid()) return true;
    const int nextIndex = ((s + w + 16) >> 5) + 1;
    if (nextIndex <= index) break;
    index = nextIndex;
  }
  return false;
}

cv::RotatedRect farHalf(const SymbolRegion& region, const cv::RotatedRect& area) {
  const cv::Point2f c = region.rotatedRect().center;
  cv::Point2f p[4];
  area.points(p);
  const int k = norm2(p[1] - p[2]) > norm2(p[0] - p[1]) ? 1 : 0;
  const cv::Point2f q = k == 1 ? p[0] : p[3];
  const cv::Point2f m1 = (p[k] + p[k + 1]) * 0.5f, m2 = (q + p[k + 2]) * 0.5f;
  std::vector<cv::Point2f> half{m1, m2, q, p[k]};
  if (cv::pointPolygonTest(half, c, false) > 0) half = {m1, m2, p[k + 2], p[k + 1]};
  return cv::minAreaRect(half);
}

void assignRegionsByKind(const SymbolRegion& a, const SymbolRegion& b, PositionPDF417& position) {
  if (a.kind == kKindStartReversed || a.kind == kKindStart) {
    position.startRegion = a;
    position.stopRegion = b;
  } else {
    position.startRegion = b;
    position.stopRegion = a;
  }
}

bool completeGuardRegions(const SMat& image, const cv::RotatedRect& area, PositionPDF417& position) {
  const bool startOk = position.startRegion.kind != kKindNone && position.startRegion.exact;
  const bool stopOk = position.stopRegion.kind != kKindNone && position.stopRegion.exact;
  if (startOk && stopOk) {
    position.moduleWidth = (position.startRegion.moduleWidth + position.stopRegion.moduleWidth) / 2.f;
    return true;
  }
  SymbolRegion known(image.imageScale);
  const auto exact = position.exactRegions();
  if (!exact.empty()) {
    known = *exact.front();
  } else {
    PatternSearchRequest req;
    req.kinds = kKindAny;
    req.searchRect = area;
    if (!findGuardPattern(image, req, known)) return false;
  }
  if (known.kind == kKindNone) return false;
  SymbolRegion other(known.imageScale);
  PatternSearchRequest req;
  req.kinds = kKindAny;
  req.searchRect = farHalf(known, area);
  req.area = area;
  findGuardPattern(image, req, other);
  assignRegionsByKind(known, other, position);
  const auto present = position.regions();
  if (present.empty()) {
    position.moduleWidth = -1.f;
  } else {
    float sum = 0.f;
    for (const SymbolRegion* r : present) sum += r->moduleWidth;
    position.moduleWidth = sum / float(present.size());
  }
  return true;
}

bool findPositionInImage(const SMat& image, PositionPDF417& position) {
  const std::vector<cv::Point2f> corners{{0.f, 0.f},
                                         {float(image.cols - 1), 0.f},
                                         {float(image.cols - 1), float(image.rows - 1)},
                                         {0.f, float(image.rows - 1)}};
  return completeGuardRegions(image, cv::minAreaRect(corners), position);
}

}  // namespace pdf417reader
