// The fixed-pitch reader of an MRZ area by OCR-B reference cells.
#include "mrz/PitchReading.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <opencv2/imgproc.hpp>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "MrzErrorCorrectorLib/SymbolCandidates.h"
#include "MrzErrorCorrectorLib/TextOperations.h"
#include "dochelpers/checks/check_digits.h"
#include "mrz/CellMatching.h"
#include "mrz/Classifier.h"
#include "mrz/Geometry.h"
#include "mrz/MRZDetectorExt.h"

namespace mrz_detector {
namespace {

#include "mrz/MrzCellGlyphs.inc"

constexpr int kGlyphs = static_cast<int>(sizeof(kCellCodes) - 1);
static_assert(kGlyphs == 37, "the MRZ alphabet has 37 characters");

// Capitals' height of a line once brought to the working scale, in pixels.
constexpr double kWorkingCap = 14.0;
// Heights of the reference cells tried, relative to the line's measured one
// (the median height of its blobs, which the blob boxes make a little tall).
constexpr std::array<double, 3> kHeightFactors{0.7, 0.85, 1.0};
// The blur of the reference cells on an area enlarged for reading, relative
// to the one the sampling of the line gives (cellBlur): its pixels hold the
// blur of the image's own ones, spread over more of them than that
// sampling's, and on characters a few pixels high cells as sharp as it take
// what the blur leaves of one glyph for another.
constexpr double kEnlargedBlur = 1.5;
// The blurs the reference cells that judge a name's letters are made at,
// relative to the one the sampling of the line gives (cellBlur). What is
// left of a glyph a few pixels high after the lens and the enlargement
// tells one letter from another only when the cell it is compared with has
// the glyph's own blur and height (a cell sharper than the ink takes an H's
// blurred bar for an M's middle strokes, a G's bar for a Q's tail).
constexpr std::array<double, 4> kFittedBlurs{1.0, 1.25, 1.5, 1.8};
// Rows the cells may move up or down, in working pixels.
constexpr int kRowSearch = 3;
// Pitches tried, relative to the one the line's span gives, and the step.
constexpr double kPitchRange = 0.08;
constexpr double kPitchStep = 0.005;
// Columns a cell may move from its place on the pitch, in working pixels.
constexpr int kCellSearch = 2;
// How far one cell may lie from the pitch after the one before, as a share
// of the pitch.
constexpr double kStepFreedom = 0.08;
// The growth of the pitch from a line's start to its end searched (a share
// of the pitch each way) and the number of steps of that search each way.
constexpr double kBendRange = 0.16;
constexpr int kBendSteps = 4;
// Softness of the candidates' confidences over their correlations.
constexpr double kConfidenceSoftness = 0.04;
// A line's ink spans (symbols - kSpanShortfall) pitches: the first glyph's
// ink begins a little into its cell and the last one's ends before its
// cell does.
constexpr double kSpanShortfall = 0.3;
// How far from a filler's box centre, as a share of the pitch, the reference
// cells that judge it are searched, and by how much a letter's correlation
// must pass the filler's to take its place.
constexpr double kFillerReach = 0.3;
constexpr float kFillerMargin = 0.05f;
// The largest pitch, in the pixels read, of a name whose fillers are judged:
// that of a zone of small characters enlarged for reading (characters
// larger than that keep their stems).
constexpr float kFillerPitch = kSmallCharacterPitch * kSmallImageEnlargement;
// The glyphs a filler of a name is judged against: itself first, then every
// letter.
constexpr std::string_view kJudged = "<ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Reference cells as ink images (float, 0 paper) of the given size, with the
// blur the sampling of the line gives.
cv::Mat madeReferenceCell(int g, cv::Size size, double sigma) {
  const cv::Mat cell(kCellRows, kCellCols, CV_8U, const_cast<unsigned char*>(kCellInk[g]));
  cv::Mat f, sized;
  cell.convertTo(f, CV_32F, 1.0 / 255.0);
  cv::resize(f, sized, size, 0, 0, cv::INTER_AREA);
  if (sigma > 0.3) cv::GaussianBlur(sized, sized, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
  return sized;
}

// The cells made on this thread, by size and blur: the reads of one area ask
// for the same few sizes and blurs over and over (each line, each span
// measured, each way up). A cell is made on its first asking and shared with
// every later one, which only reads it. When kKeptCellSizes sizes are held,
// the one made first is let go.
constexpr size_t kKeptCellSizes = 32;

struct SizedCells {
  int cols = 0, rows = 0;
  std::uint64_t sigmaBits = 0;  // the blur's bits: a cell is reused only for the very same blur
  std::array<cv::Mat, kGlyphs> cells;
};

cv::Mat referenceCell(int g, cv::Size size, double sigma) {
  thread_local std::vector<SizedCells> made;
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof sigma);
  std::memcpy(&bits, &sigma, sizeof bits);
  auto it = std::find_if(made.begin(), made.end(), [&](const SizedCells& c) {
    return c.cols == size.width && c.rows == size.height && c.sigmaBits == bits;
  });
  if (it == made.end()) {
    if (made.size() >= kKeptCellSizes) made.erase(made.begin());
    made.push_back(SizedCells{size.width, size.height, bits, {}});
    it = made.end() - 1;
  }
  cv::Mat& cell = it->cells[static_cast<size_t>(g)];
  if (cell.empty()) cell = madeReferenceCell(g, size, sigma);
  return cell;
}

std::vector<cv::Mat> referenceCells(cv::Size size, double sigma) {
  std::vector<cv::Mat> out;
  out.reserve(kGlyphs);
  for (int g = 0; g < kGlyphs; ++g) out.push_back(referenceCell(g, size, sigma));
  return out;
}

// The correlation of every reference cell with the strip at each column,
// the best over the rows searched: scores[g][x].
using Scores = std::vector<std::vector<float>>;

Scores columnScores(const cv::Mat& strip, const std::vector<cv::Mat>& cells) {
  Scores scores;
  if (!bestCellScores(strip, cells, scores)) return Scores(cells.size());
  return scores;
}

struct Placement {
  double start = 0;  // left edge of the first cell, working pixels of the strip
  double pitch = 0;  // the pitch at the first cell
  double bend = 0;   // growth of the pitch per cell
  double score = -1e9;
  std::vector<int> cells;  // left edge of every cell
};

double cellAt(const Placement& p, int k) { return p.start + k * p.pitch + p.bend * k * (k - 1) / 2.0; }

// std::lround, without the library call: the fraction a double leaves over
// its truncation is exact, so halves go away from zero as there. No branch:
// the placement search rounds places whose fractions fall anywhere.
constexpr long roundHalfAway(double v) {
  const long whole = static_cast<long>(v);
  const double rest = v - static_cast<double>(whole);
  return whole + static_cast<long>(rest >= 0.5) - static_cast<long>(rest <= -0.5);
}
static_assert(roundHalfAway(2.5) == 3 && roundHalfAway(-2.5) == -3 && roundHalfAway(3.5) == 4);
static_assert(roundHalfAway(0.49999999999999994) == 0 && roundHalfAway(-0.49999999999999994) == 0);
static_assert(roundHalfAway(1.4999999999999998) == 1 && roundHalfAway(4503599627370495.5) == 4503599627370496);
static_assert(roundHalfAway(0.0) == 0 && roundHalfAway(-0.0) == 0 && roundHalfAway(7.0) == 7 && roundHalfAway(6.999) == 7);

// The sums of cellSumsAtStarts for up to kStartLanes starts together (all of
// them when Whole): each start's sum is its own, added cell by cell in the
// cells' order; the starts' sums do not wait on one another.
constexpr size_t kStartLanes = 8;

template <bool Whole>
void sumsOfLanes(const float* near, const double* along, const double* bent, size_t cells, const double* starts,
                 size_t count, double* sums) {
  const size_t lanes = Whole ? kStartLanes : std::min(count, kStartLanes);
  double acc[kStartLanes] = {};
  for (size_t k = 0; k < cells; ++k) {
    const double a = along[k], b = bent[k];
    for (size_t j = 0; j < lanes; ++j) acc[j] += near[roundHalfAway(starts[j] + a + b)];
  }
  for (size_t j = 0; j < lanes; ++j) sums[j] = acc[j];
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAVRIN_PLACES_AVX2 1
// Eight starts in two vectors of four: each place (start + along) + bent in
// doubles, its truncation and the fraction left over it exact as in
// roundHalfAway, the score read from near and added to the start's double
// sum as the scalar lanes add it.
__attribute__((target("avx2"))) void sumsOfEightAvx2(const float* near, const double* along, const double* bent,
                                                     size_t cells, const double* starts, double* sums) {
  const __m256d s0 = _mm256_loadu_pd(starts), s1 = _mm256_loadu_pd(starts + 4);
  const __m256d half = _mm256_set1_pd(0.5), minusHalf = _mm256_set1_pd(-0.5), one = _mm256_set1_pd(1.0);
  __m256d acc0 = _mm256_setzero_pd(), acc1 = acc0;
  for (size_t k = 0; k < cells; ++k) {
    const __m256d a = _mm256_set1_pd(along[k]), b = _mm256_set1_pd(bent[k]);
    const __m256d v0 = _mm256_add_pd(_mm256_add_pd(s0, a), b), v1 = _mm256_add_pd(_mm256_add_pd(s1, a), b);
    const __m256d w0 = _mm256_round_pd(v0, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d w1 = _mm256_round_pd(v1, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d r0 = _mm256_sub_pd(v0, w0), r1 = _mm256_sub_pd(v1, w1);
    const __m256d p0 = _mm256_sub_pd(_mm256_add_pd(w0, _mm256_and_pd(_mm256_cmp_pd(r0, half, _CMP_GE_OQ), one)),
                                     _mm256_and_pd(_mm256_cmp_pd(r0, minusHalf, _CMP_LE_OQ), one));
    const __m256d p1 = _mm256_sub_pd(_mm256_add_pd(w1, _mm256_and_pd(_mm256_cmp_pd(r1, half, _CMP_GE_OQ), one)),
                                     _mm256_and_pd(_mm256_cmp_pd(r1, minusHalf, _CMP_LE_OQ), one));
    const __m128 n0 = _mm_i32gather_ps(near, _mm256_cvttpd_epi32(p0), 4);
    const __m128 n1 = _mm_i32gather_ps(near, _mm256_cvttpd_epi32(p1), 4);
    acc0 = _mm256_add_pd(acc0, _mm256_cvtps_pd(n0));
    acc1 = _mm256_add_pd(acc1, _mm256_cvtps_pd(n1));
  }
  _mm256_storeu_pd(sums, acc0);
  _mm256_storeu_pd(sums + 4, acc1);
}

bool placesByAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") != 0;
  return have;
}
#endif

// The cells' places. First the start, pitch and the pitch's growth along the
// line (a photograph's perspective) at which the cells' best correlations add
// up most; then each cell let move by a few per cent of the pitch from the
// one before, within a third of a pitch of that first placing, the path of
// the highest sum kept.
Placement placeCells(const Scores& scores, int symbols, double pitch0, double start0, double startRange) {
  Placement best;
  if (scores.empty() || scores[0].empty() || symbols < 2) return best;
  const int n = static_cast<int>(scores[0].size());
  std::vector<float> top(static_cast<size_t>(n), -1.0f);
  for (const auto& s : scores)
    for (int x = 0; x < n; ++x) top[static_cast<size_t>(x)] = std::max(top[static_cast<size_t>(x)], s[static_cast<size_t>(x)]);
  std::vector<float> near(static_cast<size_t>(n), -1.0f);
  for (int x = 0; x < n; ++x)
    for (int d = -1; d <= 1; ++d)
      if (x + d >= 0 && x + d < n) near[static_cast<size_t>(x)] = std::max(near[static_cast<size_t>(x)], top[static_cast<size_t>(x + d)]);
  // The two terms of every cell's place after the start (cellAt's, summed
  // in its order), for each pitch and growth.
  std::vector<double> along(static_cast<size_t>(symbols)), bent(static_cast<size_t>(symbols));
  std::vector<double> starts, sums;
  for (int b = -kBendSteps; b <= kBendSteps; ++b) {
    // The pitch grows by up to kBendRange of itself over the line.
    const double bendShare = kBendRange * b / kBendSteps / (symbols - 1);
    for (double f = 1.0 - kPitchRange; f <= 1.0 + kPitchRange + 1e-9; f += kPitchStep) {
      Placement p;
      p.pitch = pitch0 * f;
      p.bend = p.pitch * bendShare;
      for (int k = 0; k < symbols; ++k) {
        along[static_cast<size_t>(k)] = k * p.pitch;
        bent[static_cast<size_t>(k)] = p.bend * k * (k - 1) / 2.0;
      }
      starts.clear();
      for (double start = start0 - startRange; start <= start0 + startRange + 1e-9; start += 1.0) {
        p.start = start;
        if (start < 0 || cellAt(p, symbols - 1) >= n - 0.5) continue;
        starts.push_back(start);
      }
      cellSumsAtStarts(near, along, bent, starts, sums);
      for (size_t j = 0; j < starts.size(); ++j)
        if (sums[j] > best.score) {
          best = p;
          best.start = starts[j];
          best.score = sums[j];
        }
    }
  }
  if (best.pitch <= 0) return best;
  const int lo = std::max(1, static_cast<int>(std::floor(best.pitch * (1.0 - kStepFreedom))));
  const int hi = std::max(lo, static_cast<int>(std::ceil(best.pitch * (1.0 + kStepFreedom))));
  const double tube = best.pitch / 3;
  const float none = -1e30f;
  std::vector<float> sum(static_cast<size_t>(n) * symbols, none);
  std::vector<int> from(static_cast<size_t>(n) * symbols, -1);
  auto range = [&](int k, int& x0, int& x1) {
    const double c = cellAt(best, k);
    x0 = std::max(0, static_cast<int>(std::ceil(c - tube)));
    x1 = std::min(n - 1, static_cast<int>(std::floor(c + tube)));
  };
  int x0 = 0, x1 = -1;
  range(0, x0, x1);
  for (int x = x0; x <= x1; ++x) sum[static_cast<size_t>(x)] = top[static_cast<size_t>(x)];
  for (int k = 1; k < symbols; ++k) {
    const float* prev = &sum[static_cast<size_t>(k - 1) * n];
    float* cur = &sum[static_cast<size_t>(k) * n];
    int* back = &from[static_cast<size_t>(k) * n];
    range(k, x0, x1);
    for (int x = x0; x <= x1; ++x) {
      float b = none;
      int at = -1;
      for (int d = lo; d <= hi && x - d >= 0; ++d)
        if (prev[x - d] > b) {
          b = prev[x - d];
          at = x - d;
        }
      if (at >= 0 && b > none / 2) {
        cur[x] = b + top[static_cast<size_t>(x)];
        back[x] = at;
      }
    }
  }
  const float* last = &sum[static_cast<size_t>(symbols - 1) * n];
  const int end = static_cast<int>(std::max_element(last, last + n) - last);
  if (last[end] <= none / 2) return best;
  best.cells.assign(static_cast<size_t>(symbols), 0);
  int x = end;
  for (int k = symbols - 1; k >= 0; --k) {
    best.cells[static_cast<size_t>(k)] = x;
    if (k > 0) x = from[static_cast<size_t>(k) * n + x];
  }
  best.score = last[end];
  return best;
}

bool isMrzCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '<'; }

bool isLetter(char c) { return c >= 'A' && c <= 'Z'; }

int glyphIndex(char c) {
  const char* at = std::strchr(kCellCodes, c);
  return c != 0 && at ? static_cast<int>(at - kCellCodes) : -1;
}

// The ink (float, 0 paper) of a line from x = xFrom over `cols` working
// columns, straightened along the line and brought to the working scale s,
// `rows` rows centred on the line.
cv::Mat lineInk(const cv::Mat& grey, const PitchLine& line, double xFrom, double s, int cols, int rows) {
  // Working (u, v) -> area: x = xFrom + u / s, y = y0 + slope x + (v - rows / 2) / s.
  cv::Mat m = (cv::Mat_<double>(2, 3) << 1.0 / s, 0.0, xFrom, line.slope / s, 1.0 / s,
               line.y0 + line.slope * xFrom - (rows / 2.0) / s);
  cv::Mat strip;
  cv::warpAffine(grey, strip, m, cv::Size(cols, rows), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  cv::Mat ink;
  strip.convertTo(ink, CV_32F, -1.0 / 255.0, 1.0);
  return ink;
}

// The places a line's strip of working columns is sampled at when the
// line's scale grows along it (PitchLine::growth): working column u lies at
// x(u) in the area, where the area's pixels a working one covers, 1 / s at
// the span's middle, grow evenly from the span's left end (working column
// uLeft) to its right one (uRight) by the growth, and x(uLeft), x(uRight)
// are the span's ends. unit(u) is that local size of a working pixel.
struct GrownStrip {
  // x(u) = left + start t + rise t^2 / 2, t = u - uLeft.
  double left = 0, uLeft = 0, width = 1, start = 0, rise = 0;
  double x(double u) const {
    const double t = u - uLeft;
    return left + start * t + rise * t * t / 2.0;
  }
  double unit(double u) const { return start + rise * (u - uLeft); }
};

// The largest growth a line is read with (a share of its mean scale).
constexpr double kMaxGrowth = 0.6;

GrownStrip grownStrip(const PitchLine& line, double s, double uLeft, double uRight) {
  GrownStrip g;
  const double growth = std::clamp(static_cast<double>(line.growth), -kMaxGrowth, kMaxGrowth);
  g.left = line.left;
  g.uLeft = uLeft;
  g.width = std::max(1.0, uRight - uLeft);
  // The unit (1 - growth / 2) / s at the left end, (1 + growth / 2) / s at
  // the right one: over the span the units add up to the span.
  const double mean = 1.0 / s;
  g.start = mean * (1.0 - growth / 2.0);
  g.rise = mean * growth / g.width;
  return g;
}

// lineInk for a line whose scale grows along it: the rows about the centre
// line spaced by the local unit too.
cv::Mat grownLineInk(const cv::Mat& grey, const PitchLine& line, const GrownStrip& g, int cols, int rows) {
  cv::Mat mapX(rows, cols, CV_32F), mapY(rows, cols, CV_32F);
  for (int u = 0; u < cols; ++u) {
    const double x = g.x(u), unit = std::max(g.unit(u), 0.05 * g.start);
    const double centre = line.y0 + line.slope * x;
    for (int v = 0; v < rows; ++v) {
      mapX.at<float>(v, u) = static_cast<float>(x);
      mapY.at<float>(v, u) = static_cast<float>(centre + (v - rows / 2.0) * unit);
    }
  }
  cv::Mat strip;
  cv::remap(grey, strip, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::Mat ink;
  strip.convertTo(ink, CV_32F, -1.0 / 255.0, 1.0);
  return ink;
}

// The grey image of an area (the image itself when it is grey).
cv::Mat greyOf(const cv::Mat& image) {
  cv::Mat grey = image;
  if (image.channels() == 3) cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  if (image.channels() == 4) cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
  return grey;
}

// Rows of the working strip: the tallest reference cell and the row search.
int stripRows() {
  const double cellRowsMax = kWorkingCap * kHeightFactors.back() / kCapShareOfCell;
  return static_cast<int>(std::ceil(cellRowsMax)) + 2 * kRowSearch;
}

// Whether a place of the kind fixedPitchKinds gives may hold the character:
// digits and the filler only '9', digits only '0', the letters of the sex
// and the filler only 'S', any other kind all.
bool allowedBy(char kind, char c) {
  if (kind == '0') return c >= '0' && c <= '9';
  if (kind == '9') return (c >= '0' && c <= '9') || c == '<';
  if (kind == 'S') return c == 'M' || c == 'F' || c == '<';
  return true;
}

// The blur of the reference cells at the working scale s.
double cellBlur(double s) { return std::clamp(0.45 * s, 0.08 * kWorkingCap, 0.15 * kWorkingCap); }

}  // namespace

void cellSumsAtStarts(const std::vector<float>& near, const std::vector<double>& along, const std::vector<double>& bent,
                      const std::vector<double>& starts, std::vector<double>& sums, PlaceSums places) {
  sums.assign(starts.size(), 0.0);
  const size_t cells = std::min(along.size(), bent.size());
  size_t j = 0;
#ifdef TAVRIN_PLACES_AVX2
  if (places == PlaceSums::Best && placesByAvx2() && near.size() < static_cast<size_t>(INT32_MAX))
    for (; j + kStartLanes <= starts.size(); j += kStartLanes)
      sumsOfEightAvx2(near.data(), along.data(), bent.data(), cells, starts.data() + j, sums.data() + j);
#endif
  for (; j + kStartLanes <= starts.size(); j += kStartLanes)
    sumsOfLanes<true>(near.data(), along.data(), bent.data(), cells, starts.data() + j, kStartLanes, sums.data() + j);
  if (j < starts.size())
    sumsOfLanes<false>(near.data(), along.data(), bent.data(), cells, starts.data() + j, starts.size() - j,
                       sums.data() + j);
}

cv::Mat referenceCellOf(char code, cv::Size size, double sigma) {
  const int g = glyphIndex(code);
  if (g < 0 || size.width < 1 || size.height < 1) return cv::Mat();
  return referenceCell(g, size, sigma);
}

std::vector<PitchLine> pitchLinesOf(const MrzCandidate& candidate) {
  std::vector<PitchLine> out;
  if (static_cast<int>(candidate.blobLines.size()) != candidate.format.lineCount) return out;
  for (const auto& line : candidate.blobLines) {
    if (line.size() < 2) return {};
    std::vector<float> heights;
    StraightFit fit;
    float left = 1e9f, right = -1e9f;
    for (const auto& b : line) {
      float x0 = b->x - b->radius, x1 = b->x + b->radius, y0 = b->y - b->radius, y1 = b->y + b->radius;
      if (b->points.size() >= 3) {
        x0 = std::min(b->points[0].x, b->points[2].x);
        x1 = std::max(b->points[0].x, b->points[2].x);
        y0 = std::min(b->points[0].y, b->points[2].y);
        y1 = std::max(b->points[0].y, b->points[2].y);
      }
      heights.push_back(y1 - y0);
      left = std::min(left, x0);
      right = std::max(right, x1);
      fit.add((x0 + x1) / 2.0, (y0 + y1) / 2.0);
    }
    PitchLine p;
    p.slope = fit.spread() > 1e-6 ? static_cast<float>(fit.slope()) : 0.0f;
    if (std::fabs(p.slope) > 0.1f) p.slope = 0.0f;
    p.y0 = static_cast<float>(fit.intercept(p.slope));
    std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2), heights.end());
    p.capHeight = heights[heights.size() / 2];
    p.left = left;
    p.right = right;
    if (p.capHeight < 2.0f || p.right - p.left < 4 * p.capHeight) return {};
    out.push_back(p);
  }
  return out;
}

bool readAtFixedPitch(const cv::Mat& grey, const std::vector<PitchLine>& lines, int symbols,
                      std::vector<std::vector<RecognizedSymbol>>& out, int enlargement,
                      const std::vector<std::string>& kinds) {
  out.clear();
  if (grey.empty() || grey.type() != CV_8UC1 || symbols < 2 || lines.empty()) return false;
  for (size_t li = 0; li < lines.size(); ++li) {
    const PitchLine& line = lines[li];
    if (line.capHeight <= 0 || line.right <= line.left) return false;
    const std::string_view lineKinds = li < kinds.size() ? std::string_view(kinds[li]) : std::string_view();
    const double s = kWorkingCap / line.capHeight;
    const double pitch0 = (line.right - line.left) / (symbols - kSpanShortfall);
    // The strip: the line's span with two pitches each side, straightened
    // along the line and brought to the working scale (ink high).
    const double xFrom = line.left - 2.0 * pitch0;
    const int rows = stripRows();
    const int cols = static_cast<int>(std::ceil((line.right - line.left + 4.0 * pitch0) * s));
    if (cols <= 0 || rows <= 0 || cols > 20000) return false;
    const bool grows = line.growth != 0.0f;
    const GrownStrip grown = grownStrip(line, s, (line.left - xFrom) * s, (line.right - xFrom) * s);
    const cv::Mat ink = grows ? grownLineInk(grey, line, grown, cols, rows) : lineInk(grey, line, xFrom, s, cols, rows);
    const double sigma = cellBlur(s) * (enlargement > 1 ? kEnlargedBlur : 1.0);
    const double pitchW = pitch0 * s;
    const int cellCols = std::max(4, static_cast<int>(std::lround(pitchW)));
    Placement best;
    Scores bestScores;
    int bestCellRows = 0;
    for (double f : kHeightFactors) {
      const int cellRows = std::max(4, static_cast<int>(std::lround(kWorkingCap * f / kCapShareOfCell)));
      if (cellRows > rows || cellCols >= cols) continue;
      // The cells are centred on the line: the strip's rows that centre
      // them give the row search.
      const int top = std::max(0, (rows - cellRows) / 2 - kRowSearch);
      const int bottom = std::min(rows, (rows + cellRows + 1) / 2 + kRowSearch);
      const cv::Mat band = ink.rowRange(top, bottom);
      const Scores scores = columnScores(band, referenceCells(cv::Size(cellCols, cellRows), sigma));
      const double start0 = (line.left - xFrom) * s - 0.15 * pitchW;
      const Placement p = placeCells(scores, symbols, pitchW, start0, 1.2 * pitchW);
      if (p.score > best.score) {
        best = p;
        bestScores = scores;
        bestCellRows = cellRows;
      }
    }
    if (bestScores.empty() || best.cells.empty()) return false;
    const int n = static_cast<int>(bestScores[0].size());
    std::vector<RecognizedSymbol> symbolsOut;
    for (int k = 0; k < symbols; ++k) {
      const int x = best.cells[static_cast<size_t>(k)];
      std::vector<std::pair<float, int>> ranked;
      const char kind = static_cast<size_t>(k) < lineKinds.size() ? lineKinds[static_cast<size_t>(k)] : 'X';
      for (int g = 0; g < kGlyphs; ++g) {
        if (!allowedBy(kind, kCellCodes[g])) continue;
        float v = -1.0f;
        for (int d = -kCellSearch; d <= kCellSearch; ++d)
          if (x + d >= 0 && x + d < n) v = std::max(v, bestScores[static_cast<size_t>(g)][static_cast<size_t>(x + d)]);
        ranked.emplace_back(v, g);
      }
      std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      double total = 0;
      for (const auto& r : ranked) total += std::exp((r.first - ranked[0].first) / kConfidenceSoftness);
      RecognizedSymbol sym;
      for (size_t i = 0; i < 4 && i < ranked.size(); ++i) {
        const double w = std::exp((ranked[i].first - ranked[0].first) / kConfidenceSoftness) / total;
        sym.candidates.push_back({kCellCodes[ranked[i].second], static_cast<float>(w)});
      }
      const double mid = x + cellCols / 2.0;
      const double unit = grows ? grown.unit(mid) : 1.0 / s;
      const double cx = grows ? grown.x(mid) : xFrom + mid / s;
      const double cy = line.y0 + line.slope * cx;
      const double w = grows ? best.pitch * unit : best.pitch / s;
      const double h = grows ? bestCellRows * kCapShareOfCell * unit : bestCellRows * kCapShareOfCell / s;
      sym.box = cv::Rect(static_cast<int>(std::lround(cx - w / 2)), static_cast<int>(std::lround(cy - h / 2)),
                         std::max(1, static_cast<int>(std::lround(w))), std::max(1, static_cast<int>(std::lround(h))));
      symbolsOut.push_back(std::move(sym));
    }
    out.push_back(std::move(symbolsOut));
  }
  return true;
}

namespace {

// The pitch of a line measured on its ink: the column profile of the ink
// along the straightened line (each column's ink over the capitals' rows,
// less its mean over two pitches about it, which takes out glare and
// shading) correlated with itself, the lag of the highest correlation
// between (1 - kMeasuredPitchRange) and (1 + kMeasuredPitchRange) times the
// pitch the blobs' span gives, refined by a parabola. 0 when the profile
// holds no period.
constexpr double kMeasuredPitchRange = 0.2;

double measuredPitch(const cv::Mat& grey, const PitchLine& line, int symbols) {
  const double pitch0 = (line.right - line.left) / (symbols - kSpanShortfall);
  if (line.capHeight <= 0 || pitch0 <= 0) return 0;
  const double s = kWorkingCap / line.capHeight;
  const double xFrom = line.left - 1.0 * pitch0;
  const int cols = static_cast<int>(std::ceil((line.right - line.left + 2.0 * pitch0) * s));
  const int rows = static_cast<int>(std::ceil(kWorkingCap));
  if (cols <= 0 || cols > 20000) return 0;
  const cv::Mat ink = lineInk(grey, line, xFrom, s, cols, rows);
  cv::Mat profile;
  cv::reduce(ink, profile, 0, cv::REDUCE_AVG, CV_32F);
  const double pitchW = pitch0 * s;
  const int half = std::max(2, static_cast<int>(std::lround(pitchW)));
  std::vector<double> p(static_cast<size_t>(cols), 0.0), prefix(static_cast<size_t>(cols) + 1, 0.0);
  for (int x = 0; x < cols; ++x) prefix[static_cast<size_t>(x) + 1] = prefix[static_cast<size_t>(x)] + profile.at<float>(0, x);
  for (int x = 0; x < cols; ++x) {
    const int a = std::max(0, x - half), b = std::min(cols, x + half + 1);
    p[static_cast<size_t>(x)] = profile.at<float>(0, x) - (prefix[static_cast<size_t>(b)] - prefix[static_cast<size_t>(a)]) / (b - a);
  }
  const int lagLo = std::max(2, static_cast<int>(std::floor(pitchW * (1.0 - kMeasuredPitchRange))));
  const int lagHi = static_cast<int>(std::ceil(pitchW * (1.0 + kMeasuredPitchRange))) + 1;
  if (lagHi + 4 >= cols) return 0;
  std::vector<double> r(static_cast<size_t>(lagHi) + 2, 0.0);
  for (int lag = lagLo - 1; lag <= lagHi + 1; ++lag) {
    double sum = 0, e0 = 0, e1 = 0;
    for (int x = 0; x + lag < cols; ++x) {
      sum += p[static_cast<size_t>(x)] * p[static_cast<size_t>(x + lag)];
      e0 += p[static_cast<size_t>(x)] * p[static_cast<size_t>(x)];
      e1 += p[static_cast<size_t>(x + lag)] * p[static_cast<size_t>(x + lag)];
    }
    r[static_cast<size_t>(lag)] = e0 > 0 && e1 > 0 ? sum / std::sqrt(e0 * e1) : 0.0;
  }
  int best = -1;
  for (int lag = lagLo; lag <= lagHi; ++lag)
    if (r[static_cast<size_t>(lag)] >= r[static_cast<size_t>(lag - 1)] && r[static_cast<size_t>(lag)] >= r[static_cast<size_t>(lag + 1)] &&
        (best < 0 || r[static_cast<size_t>(lag)] > r[static_cast<size_t>(best)]))
      best = lag;
  if (best < 0 || r[static_cast<size_t>(best)] <= 0.1) return 0;
  const double a = r[static_cast<size_t>(best - 1)], b = r[static_cast<size_t>(best)], c = r[static_cast<size_t>(best + 1)];
  const double den = a - 2 * b + c;
  const double shift = den < 0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
  return (best + shift) / s;
}

}  // namespace

std::vector<std::vector<PitchLine>> measuredSpans(const cv::Mat& grey, const std::vector<PitchLine>& lines, int symbols) {
  std::vector<std::vector<PitchLine>> out(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const PitchLine& line = lines[i];
    const double pitch = measuredPitch(grey, line, symbols);
    if (pitch <= 0) continue;
    const double span = (symbols - kSpanShortfall) * pitch;
    auto add = [&](double left) {
      PitchLine l = line;
      l.left = static_cast<float>(left);
      l.right = static_cast<float>(left + span);
      for (const PitchLine& o : out[i])
        if (std::fabs(o.left - l.left) < 0.3 * pitch) return;
      if (std::fabs(l.left - line.left) < 0.3 * pitch && std::fabs(l.right - line.right) < 0.3 * pitch) return;
      out[i].push_back(l);
    };
    // Held at the blobs' left end and at their right end (the start search
    // of the read covers a pitch and a little more about each).
    add(line.left);
    add(line.right - span);
  }
  return out;
}

namespace {

// The median of some values (0 for none).
float medianOf(std::vector<float> v) {
  if (v.empty()) return 0.0f;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The line of a read's symbols: centre line, span and capitals' height from
// the boxes of its letters and digits (a filler's box is lower than a
// capital); the pitch from the steps between neighbouring boxes. False when
// too few symbols have boxes.
bool lineOfSymbols(const std::vector<RecognizedSymbol>& line, PitchLine& out, float& pitch) {
  std::vector<float> heights, steps;
  StraightFit fit;
  float left = 1e9f, right = -1e9f, lastX = 0;
  bool last = false;
  for (const RecognizedSymbol& sym : line) {
    if (sym.box.empty() || sym.candidates.empty()) {
      last = false;
      continue;
    }
    const float cx = sym.box.x + sym.box.width / 2.0f, cy = sym.box.y + sym.box.height / 2.0f;
    if (last) steps.push_back(cx - lastX);
    lastX = cx;
    last = true;
    left = std::min(left, static_cast<float>(sym.box.x));
    right = std::max(right, static_cast<float>(sym.box.br().x));
    if (sym.candidates[0].code == '<') continue;
    heights.push_back(static_cast<float>(sym.box.height));
    fit.add(cx, cy);
  }
  if (fit.n < 4 || steps.size() < 4) return false;
  out.slope = fit.spread() > 1e-6 ? static_cast<float>(fit.slope()) : 0.0f;
  if (std::fabs(out.slope) > 0.1f) out.slope = 0.0f;
  out.y0 = static_cast<float>(fit.intercept(out.slope));
  out.capHeight = medianOf(heights);
  out.left = left;
  out.right = right;
  pitch = medianOf(steps);
  return out.capHeight >= 2.0f && pitch >= 2.0f;
}

// The best correlation of each of the given glyphs' reference cells (made
// once a line, in `cells`, for each height) with the strip about a symbol's
// box, a cell centred within kFillerReach of a pitch of the box's centre;
// empty when the strip is too long.
std::vector<float> cellScoresAt(const cv::Mat& grey, const PitchLine& geometry, float pitch, const cv::Rect& box,
                                std::string_view glyphs, std::vector<std::vector<cv::Mat>>& cells) {
  const double s = kWorkingCap / geometry.capHeight;
  const double blur = cellBlur(s);
  const int cellCols = std::max(4, static_cast<int>(std::lround(pitch * s)));
  const int reach = static_cast<int>(std::ceil(kFillerReach * pitch * s));
  const double xFrom = box.x + box.width / 2.0 - (cellCols / 2.0 + reach) / s;
  const int rows = stripRows();
  const int cols = cellCols + 2 * reach + 1;
  if (cols > 2000) return {};
  const cv::Mat ink = lineInk(grey, geometry, xFrom, s, cols, rows);
  std::vector<float> best(glyphs.size(), -1.0f);
  cells.resize(kHeightFactors.size());
  for (size_t h = 0; h < kHeightFactors.size(); ++h) {
    const int cellRows = std::max(4, static_cast<int>(std::lround(kWorkingCap * kHeightFactors[h] / kCapShareOfCell)));
    if (cellRows > rows) continue;
    const int bandTop = std::max(0, (rows - cellRows) / 2 - kRowSearch);
    const int bandBottom = std::min(rows, (rows + cellRows + 1) / 2 + kRowSearch);
    const cv::Mat band = ink.rowRange(bandTop, bandBottom);
    std::vector<cv::Mat>& sized = cells[h];
    if (sized.empty())
      for (char code : glyphs) sized.push_back(referenceCell(glyphIndex(code), cv::Size(cellCols, cellRows), blur));
    const Scores scores = columnScores(band, sized);
    for (size_t k = 0; k < glyphs.size(); ++k)
      for (float v : scores[k]) best[k] = std::max(best[k], v);
  }
  return best;
}

// The ink about a symbol's box that reference cells a pitch wide are
// compared with, as cellScoresAt cuts it, and the cells' columns.
cv::Mat inkAboutBox(const cv::Mat& grey, const PitchLine& geometry, float pitch, const cv::Rect& box, int& cellCols) {
  const double s = kWorkingCap / geometry.capHeight;
  cellCols = std::max(4, static_cast<int>(std::lround(pitch * s)));
  const int reach = static_cast<int>(std::ceil(kFillerReach * pitch * s));
  const double xFrom = box.x + box.width / 2.0 - (cellCols / 2.0 + reach) / s;
  const int cols = cellCols + 2 * reach + 1;
  if (cols > 2000) return cv::Mat();
  return lineInk(grey, geometry, xFrom, s, cols, stripRows());
}

// The best correlation of each of the given cells (all of `cellRows` rows)
// with the ink about a symbol's box, the cells centred on the line with the
// row search; empty when the ink is too small for them.
std::vector<float> bestScoresOf(const cv::Mat& ink, int cellRows, const std::vector<cv::Mat>& cells) {
  const int rows = ink.rows;
  if (ink.empty() || cellRows > rows) return {};
  const int bandTop = std::max(0, (rows - cellRows) / 2 - kRowSearch);
  const int bandBottom = std::min(rows, (rows + cellRows + 1) / 2 + kRowSearch);
  const Scores scores = columnScores(ink.rowRange(bandTop, bandBottom), cells);
  std::vector<float> best(cells.size(), -1.0f);
  for (size_t k = 0; k < cells.size() && k < scores.size(); ++k)
    for (float v : scores[k]) best[k] = std::max(best[k], v);
  return best;
}

// A symbol's first candidate made `code`: the code takes the first place
// with its confidence, the one read follows it, in the code's place when it
// was a candidate and else in the last candidate's.
void putFirst(RecognizedSymbol& sym, char code) {
  if (sym.candidates.empty()) sym.candidates.push_back({code, 0.0f});
  if (sym.candidates[0].code == code) return;
  size_t at = 0;
  for (size_t k = 1; k < sym.candidates.size(); ++k)
    if (sym.candidates[k].code == code) at = k;
  if (at == 0) {
    if (sym.candidates.size() == 1) sym.candidates.push_back({'<', 0.0f});
    at = sym.candidates.size() - 1;
    sym.candidates[at].code = code;
  }
  std::swap(sym.candidates[0].code, sym.candidates[at].code);
}

}  // namespace

namespace {

// Where a read's name stands: the first line after the document code and
// the state (from its sixth place) in a zone of two lines of 44 or 36, the
// whole third line in one of three lines of 30. False for another layout or
// a read of another number of lines.
bool namePlace(const MrzFormat& format, const RecognitionResult& result, size_t& line, size_t& from) {
  const bool twoLines = (format.symbolsPerLine == 44 || format.symbolsPerLine == 36) && format.lineCount == 2;
  const bool threeLines = format.symbolsPerLine == 30 && format.lineCount == 3;
  if ((!twoLines && !threeLines) || static_cast<int>(result.lines.size()) != format.lineCount) return false;
  line = threeLines ? 2 : 0;
  from = threeLines ? 0 : 5;
  return true;
}

// The line that holds a read's name and the place its name starts
// (namePlace), with the grey of the image read. Null for a layout without a
// name line, a read of another number of lines, or an image without grey.
std::vector<RecognizedSymbol>* nameLineOf(const cv::Mat& image, const MrzFormat& format, RecognitionResult& result,
                                          cv::Mat& grey, size_t& from) {
  size_t line = 0;
  if (image.empty() || !namePlace(format, result, line, from)) return nullptr;
  grey = greyOf(image);
  if (grey.type() != CV_8UC1) return nullptr;
  return &result.lines[line];
}

}  // namespace

int settleNameFillers(const cv::Mat& image, const MrzFormat& format, RecognitionResult& result) {
  cv::Mat grey;
  size_t from = 0;
  std::vector<RecognizedSymbol>* nameLine = nameLineOf(image, format, result, grey, from);
  if (nameLine == nullptr) return 0;
  std::vector<RecognizedSymbol>& line = *nameLine;
  auto top = [&](size_t i) { return line[i].candidates.empty() ? '\0' : line[i].candidates[0].code; };
  PitchLine geometry;
  float pitch = 0;
  bool measured = false;
  // The reference cells of the filler and the letters at each height.
  std::vector<std::vector<cv::Mat>> cells;
  int changed = 0;
  for (size_t i = from; i < line.size(); ++i) {
    RecognizedSymbol& sym = line[i];
    if (top(i) != '<' || sym.box.empty()) continue;
    // Between two letters, first of three fillers between two letters
    // (names are parted by one filler, the primary and secondary ones by
    // two), or first after a letter with only fillers after it (the name's
    // last letter, whose loss leaves a name of form).
    const bool before = i == from || isLetter(top(i - 1));
    const bool after = i + 1 < line.size() && isLetter(top(i + 1));
    const bool runOfThree = i + 3 < line.size() && top(i + 1) == '<' && top(i + 2) == '<' && isLetter(top(i + 3));
    const bool ends = i > from && std::all_of(line.begin() + static_cast<std::ptrdiff_t>(i) + 1, line.end(),
                                              [](const RecognizedSymbol& s) {
                                                return !s.candidates.empty() && s.candidates[0].code == '<';
                                              });
    if (!before || (!after && !runOfThree && !ends)) continue;
    if (!measured) {
      measured = true;
      if (!lineOfSymbols(line, geometry, pitch)) return changed;
    }
    if (pitch <= 0 || pitch > kFillerPitch) return changed;
    // The reference cells of the filler and of every letter about the
    // symbol's centre.
    const std::vector<float> best = cellScoresAt(grey, geometry, pitch, sym.box, kJudged, cells);
    if (best.empty()) return changed;
    size_t winner = 0;
    for (size_t k = 1; k < kJudged.size(); ++k)
      if (best[k] > best[0] + kFillerMargin && (winner == 0 || best[k] > best[winner])) winner = k;
    if (winner == 0) continue;
    // The letter takes the first place with the filler's confidence.
    putFirst(sym, kJudged[winner]);
    ++changed;
  }
  return changed;
}

namespace {

// The letters a name's letter is judged against.
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The confidence of the forests' letter up to which the reference cells
// judge it, and by how much another letter's correlation must pass its own
// to take its place. On the names of the photographed pages, a letter the
// cells place between 0.01 and 0.02 above the one read was the true one
// four times in five (an H read as a W or an M, an S as an I, an R as a W),
// and so was one above a letter read with a confidence of 0.6 to 0.7 three
// times in four, where above 0.7 it was the letter read.
constexpr float kUnsureLetter = 0.7f;
constexpr float kLetterMargin = 0.01f;
// The heights of the cells that judge a name's letters, relative to the
// capitals' height measured on the boxes.
constexpr std::array<double, 5> kLetterHeights{0.85, 0.93, 1.0, 1.07, 1.14};
// The largest pitch of a name whose letters are judged: that of capitals
// 8 px high as taken, in the pixels of the image read (enlarged at least
// twice). Larger letters keep enough of their strokes for the forests, and
// what the cells see of a letter a glare half took is no letter of its own.
constexpr float kLetterCapitals = 8.0f;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The letter a digit read in a name is taken for by the corrector (0 and O,
// 1 and I, 5 and S, 8 and B); 0 for a digit without one.
char lookAlikeLetter(char digit) {
  const std::string group = mrz_error_corrector::lookAlikeGroup(digit);
  for (char c : group)
    if (isLetter(c)) return c;
  return 0;
}

}  // namespace

size_t judgedLetter(const std::vector<double>& fits, const std::vector<std::vector<float>>& scores, size_t read,
                    size_t judged) {
  if (fits.empty() || fits.size() != scores.size()) return read;
  const size_t glyphs = scores.front().size();
  for (const auto& f : scores)
    if (f.size() != glyphs) return read;
  if (read >= glyphs) return read;
  const size_t chosen = static_cast<size_t>(std::max_element(fits.begin(), fits.end()) - fits.begin());
  const std::vector<float>& v = scores[chosen];
  const size_t winner = static_cast<size_t>(std::max_element(v.begin(), v.end()) - v.begin());
  if (winner != read) return v[winner] > v[read] + kLetterMargin ? winner : read;
  float runnerUp = -FLT_MAX;
  for (size_t g = 0; g < glyphs; ++g)
    if (g != read) runnerUp = std::max(runnerUp, v[g]);
  if (v[read] > runnerUp + kLetterMargin) return read;
  // A tie at the fit: the fits about it decide.
  const double reach = fits[chosen] - kFitTie * static_cast<double>(judged);
  std::vector<double> sums(glyphs, 0.0);
  for (size_t f = 0; f < fits.size(); ++f)
    if (fits[f] >= reach)
      for (size_t g = 0; g < glyphs; ++g) sums[g] += scores[f][g];
  const size_t decided = static_cast<size_t>(std::max_element(sums.begin(), sums.end()) - sums.begin());
  return sums[decided] > sums[read] ? decided : read;
}

int settleNameLetters(const cv::Mat& image, const MrzFormat& format, RecognitionResult& result, int enlargement) {
  cv::Mat grey;
  size_t from = 0;
  std::vector<RecognizedSymbol>* nameLine = nameLineOf(image, format, result, grey, from);
  if (nameLine == nullptr) return 0;
  std::vector<RecognizedSymbol>& line = *nameLine;
  // The letters, and the digits (no name holds a digit: each is judged).
  std::vector<size_t> letters;
  bool unsure = false;
  for (size_t i = from; i < line.size(); ++i) {
    if (line[i].candidates.empty() || line[i].box.empty()) continue;
    const RecognitionCandidate& read = line[i].candidates[0];
    const bool digit = isDigit(read.code);
    if (!isLetter(read.code) && !digit) continue;
    letters.push_back(i);
    unsure = unsure || digit || read.confidence <= kUnsureLetter;
  }
  if (!unsure) return 0;
  PitchLine geometry;
  float pitch = 0;
  const float largest =
      kLetterCapitals * kPitchOverCap * static_cast<float>(std::max(enlargement, kSmallImageEnlargement));
  if (!lineOfSymbols(line, geometry, pitch) || pitch <= 0 || pitch > largest) return 0;
  // A line whose capitals stand taller than the working height (as in an
  // image enlarged four times) is first brought down to it by area, so each
  // working pixel of its ink holds the mean of the pixels it covers: sampled
  // at points, the ink keeps of a G's bar or a Q's tail what the points fall
  // on, and the cells of the two correlate alike.
  cv::Mat judged = grey;
  double shrink = 1.0;
  if (geometry.capHeight > kWorkingCap) {
    shrink = kWorkingCap / geometry.capHeight;
    cv::resize(grey, judged, cv::Size(), shrink, shrink, cv::INTER_AREA);
    geometry.y0 = static_cast<float>(geometry.y0 * shrink);
    geometry.left = static_cast<float>(geometry.left * shrink);
    geometry.right = static_cast<float>(geometry.right * shrink);
    geometry.capHeight = static_cast<float>(geometry.capHeight * shrink);
    pitch = static_cast<float>(pitch * shrink);
  }
  auto shrunk = [shrink](const cv::Rect& b) {
    if (shrink >= 1.0) return b;
    auto at = [shrink](int v) { return static_cast<int>(std::lround(v * shrink)); };
    return cv::Rect(at(b.x), at(b.y), std::max(1, at(b.width)), std::max(1, at(b.height)));
  };
  const double s = kWorkingCap / geometry.capHeight;
  // The ink about each letter, cut once; the blur and height of the line
  // are those whose cells correlate best with its letters, summed over them.
  std::vector<cv::Mat> inks;
  int cellCols = 0;
  for (const size_t i : letters) {
    inks.push_back(inkAboutBox(judged, geometry, pitch, shrunk(line[i].box), cellCols));
    if (inks.back().empty()) return 0;
  }
  double bestFit = -1e9;
  size_t bestAt = 0;
  double fittedBlur = 0.0;
  int fittedRows = 0;
  // Every fit's summed correlation and scores, by fit, letter and glyph.
  std::vector<double> fits;
  std::vector<std::vector<std::vector<float>>> fitScores;
  for (const double b : kFittedBlurs)
    for (const double h : kLetterHeights) {
      const int cellRows = std::max(4, static_cast<int>(std::lround(kWorkingCap * h / kCapShareOfCell)));
      std::vector<cv::Mat> cells;
      for (char code : kLetters) cells.push_back(referenceCell(glyphIndex(code), cv::Size(cellCols, cellRows), cellBlur(s) * b));
      std::vector<std::vector<float>> scores;
      double fit = 0;
      for (const cv::Mat& ink : inks) {
        scores.push_back(bestScoresOf(ink, cellRows, cells));
        if (scores.back().empty()) break;
        fit += *std::max_element(scores.back().begin(), scores.back().end());
      }
      if (scores.size() != letters.size() || scores.back().empty()) continue;
      if (fit > bestFit) {
        bestFit = fit;
        bestAt = fits.size();
        fittedBlur = cellBlur(s) * b;
        fittedRows = cellRows;
      }
      fits.push_back(fit);
      fitScores.push_back(std::move(scores));
    }
  if (fits.empty()) return 0;
  const std::vector<std::vector<float>>& best = fitScores[bestAt];
  // The filler's cell of the line's blur and height: a glare that washes
  // out a run of fillers leaves the forests and the cells' letters a K, an X
  // or a W of them.
  const std::vector<cv::Mat> filler{referenceCell(glyphIndex('<'), cv::Size(cellCols, fittedRows), fittedBlur)};
  int changed = 0;
  for (size_t k = 0; k < letters.size(); ++k) {
    RecognizedSymbol& sym = line[letters[k]];
    const char code = sym.candidates[0].code;
    // A digit is weighed against its look-alike letter, the one the
    // corrector would read it as.
    const bool digit = isDigit(code);
    if (!digit && sym.candidates[0].confidence > kUnsureLetter) continue;
    const std::vector<float>& v = best[k];
    // An unsure letter whose ink the filler's cell correlates with by more
    // than kFillerMargin above every letter's is a filler (as a filler gives
    // way to a letter in settleNameFillers).
    if (!digit) {
      const std::vector<float> f = bestScoresOf(inks[k], fittedRows, filler);
      if (!f.empty() && f[0] > *std::max_element(v.begin(), v.end()) + kFillerMargin) {
        putFirst(sym, '<');
        ++changed;
        continue;
      }
    }
    const size_t read = kLetters.find(digit ? lookAlikeLetter(code) : code);
    if (read == std::string_view::npos) {
      // A digit without a look-alike letter (a 3 the blur made of an S, a 4
      // of an A) is read by the corrector as nothing else: the letter whose
      // cell correlates best takes its place, whatever its lead.
      if (!digit) continue;
      putFirst(sym, kLetters[static_cast<size_t>(std::max_element(v.begin(), v.end()) - v.begin())]);
      ++changed;
      continue;
    }
    std::vector<std::vector<float>> ofLetter;
    ofLetter.reserve(fitScores.size());
    for (const auto& f : fitScores) ofLetter.push_back(f[k]);
    const size_t winner = judgedLetter(fits, ofLetter, read, letters.size());
    if (winner == read) continue;
    putFirst(sym, kLetters[winner]);
    ++changed;
  }
  return changed;
}

namespace {

struct TextResultDeleter {
  void operator()(TDocVisualExtendedInfo* p) const {
    if (p) freeTextResult(p);
  }
};
using TextResult = std::unique_ptr<TDocVisualExtendedInfo, TextResultDeleter>;

TextResult correctedText(const RecognitionResult& result) {
  TextResult text(recognitionToTextResult(result));
  if (!text) return text;
  const ProcessParams params = mrz_error_corrector::MrzCorrectorInfo::instance()->processParams();
  mrz_error_corrector::correctMrzTextResult(text.get(), &params);
  return text;
}

}  // namespace

bool readUnverified(const RecognitionResult& result) {
  if (result.lines.empty()) return true;
  const TextResult text = correctedText(result);
  if (!text || !text->pArrayFields) return true;
  MrzCandidate any;
  const auto quality = makeMrzTestQuality(text.get(), any);
  return !quality || quality->CHECK_SUMS != 1;
}

namespace {

// The validity of a date of expiry that verifies and is a date, only past:
// the document has expired, which is no fault of the read.
constexpr int32_t kExpiredOnly = 8;

}  // namespace

bool readVerifies(const RecognitionResult& result) {
  if (result.lines.empty()) return false;
  const TextResult text = correctedText(result);
  if (!text || !text->pArrayFields || text->nFields == 0) return false;
  bool mrzLines = false;
  for (uint32_t i = 0; i < text->nFields; ++i) {
    const TDocVisualExtendedField& f = text->pArrayFields[i];
    if (f.Validity != 0 && f.Validity != 1 && f.Validity != kExpiredOnly) return false;
    if (f.FieldType == 51) {
      if (!f.Buf_Text || f.Buf_Length <= 1) return false;
      const size_t n = strnlen(f.Buf_Text, static_cast<size_t>(f.Buf_Length));
      for (size_t k = 0; k < n; ++k)
        if (!isMrzCharacter(f.Buf_Text[k]) && f.Buf_Text[k] != '^') return false;
      // A filler read at a check digit over a field of characters vouches
      // for nothing, though the corrector lets it verify.
      if (fillerCheckDigitOverCharacters(std::string(f.Buf_Text, n))) return false;
      mrzLines = true;
    }
  }
  MrzCandidate any;
  const auto quality = makeMrzTestQuality(text.get(), any);
  return mrzLines && quality && quality->CHECK_SUMS == 1;
}

namespace {

// The codes and the name's tail of a fixed-pitch read settled by the
// layout before its check digits are verified.
void settleLayout(const MrzFormat& format, RecognitionResult& result) {
  settleCountryCodes(format, result);
  clearNameTail(format, result);
}

// The text of a line's read, the first candidates.
std::string lineText(const std::vector<RecognizedSymbol>& line) {
  std::string t;
  for (const RecognizedSymbol& sym : line) t += sym.candidates.empty() ? '?' : sym.candidates[0].code;
  return t;
}

// The most reads of the lines put together and checked after the read at
// the blobs' spans failed.
constexpr int kMaxCombinations = 64;

// The share of the placement's search of the pitch's growth (kBendRange)
// from which a line's read is tried again with its scale growing along it,
// and the multiple of the growth its cells show that it is read with: the
// placement's own search then spans the growths about it (a placement held
// at the end of its search shows less than the line's growth).
constexpr double kGrowthFloor = 0.5;
constexpr double kGrowthReach = 2.0;

// How much the pitch of a read's cells grows from its first cells to its
// last ones, a share of the first pitch: the cells' centres fitted by a
// parabola over their places. 0 for fewer than eight cells with boxes.
double pitchGrowthOf(const std::vector<RecognizedSymbol>& line) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, t0 = 0, t1 = 0, t2 = 0;
  int n = 0;
  for (size_t k = 0; k < line.size(); ++k) {
    const cv::Rect& b = line[k].box;
    if (b.empty()) continue;
    const double x = static_cast<double>(k), y = b.x + b.width / 2.0;
    s0 += 1;
    s1 += x;
    s2 += x * x;
    s3 += x * x * x;
    s4 += x * x * x * x;
    t0 += y;
    t1 += x * y;
    t2 += x * x * y;
    ++n;
  }
  if (n < 8) return 0.0;
  // The normal equations of y = a + b k + c k^2, by Cramer's rule.
  const cv::Matx33d m(s0, s1, s2, s1, s2, s3, s2, s3, s4);
  const double det = cv::determinant(m);
  if (std::fabs(det) < 1e-9) return 0.0;
  const cv::Matx33d mb(s0, t0, s2, s1, t1, s3, s2, t2, s4);
  const cv::Matx33d mc(s0, s1, t0, s1, s2, t1, s2, s3, t2);
  const double b = cv::determinant(mb) / det, c = cv::determinant(mc) / det;
  // The step from place k to k + 1 is b + c (2k + 1).
  const double first = b + c;
  if (first <= 0) return 0.0;
  return 2.0 * c * (static_cast<double>(line.size()) - 2.0) / first;
}

// The fixed-pitch read at the blobs' spans; when its check digits do not
// all verify, each line is read again at the spans measured on its ink
// (measuredSpans) and the lines' different reads are put together, those
// of the fewest changed lines first, until one verifies.
// The reads tried, in their order, searched over their dates
// (settleDatesByCheckDigits): the first that then verifies goes to
// `searched` (nothing when none does).
void searchTriedReads(std::vector<RecognitionResult>& tried, const MrzFormat& format, RecognitionResult* searched) {
  if (!searched) return;
  for (RecognitionResult& r : tried)
    if (settleDatesByCheckDigits(format, r) > 0 && readVerifies(r)) {
      *searched = std::move(r);
      return;
    }
}

bool readWithMeasuredSpans(const cv::Mat& grey, const std::vector<PitchLine>& lines, const MrzFormat& format,
                           bool measure, int enlargement, RecognitionResult& out, RecognitionResult* searched) {
  std::vector<RecognitionResult> triedReads;
  const int symbols = format.symbolsPerLine;
  std::vector<std::vector<std::vector<RecognizedSymbol>>> reads(lines.size());
  const std::vector<std::string> kinds = fixedPitchKinds(format);
  auto kindsOf = [&](size_t i) {
    return i < kinds.size() ? std::vector<std::string>{kinds[i]} : std::vector<std::string>{};
  };
  bool whole = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::vector<RecognizedSymbol>> one;
    if (readAtFixedPitch(grey, {lines[i]}, symbols, one, enlargement, kindsOf(i)))
      reads[i].push_back(std::move(one.front()));
    else
      whole = false;
  }
  if (whole) {
    out.lines.clear();
    for (auto& r : reads) out.lines.push_back(r.front());
    settleLayout(format, out);
    if (readVerifies(out)) return true;
    if (searched) triedReads.push_back(out);
  }
  if (!measure) {
    searchTriedReads(triedReads, format, searched);
    return false;
  }
  const auto spans = measuredSpans(grey, lines, symbols);
  std::vector<std::vector<std::string>> seen(lines.size());
  // A line's read at a span or a growth, kept when its text is new.
  auto addRead = [&](size_t i, const PitchLine& l) {
    std::vector<std::vector<RecognizedSymbol>> one;
    if (!readAtFixedPitch(grey, {l}, symbols, one, enlargement, kindsOf(i))) return false;
    const std::string t = lineText(one.front());
    if (std::find(seen[i].begin(), seen[i].end(), t) != seen[i].end()) return false;
    seen[i].push_back(t);
    reads[i].push_back(std::move(one.front()));
    return true;
  };
  bool changed = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const auto& r : reads[i]) seen[i].push_back(lineText(r));
    for (const PitchLine& l : spans[i]) changed = addRead(i, l) || changed;
    if (reads[i].empty()) return false;
  }
  // The combinations of the lines' reads (the one read first left out),
  // those of reads from `from` on in some line only, by the sum of the
  // reads' places in their lines' lists, until one verifies.
  auto combine = [&](const std::vector<size_t>& from) {
    std::vector<std::vector<size_t>> combos{{}};
    for (size_t i = 0; i < lines.size(); ++i) {
      std::vector<std::vector<size_t>> next;
      for (const auto& c : combos)
        for (size_t k = 0; k < reads[i].size(); ++k) {
          next.push_back(c);
          next.back().push_back(k);
        }
      combos = std::move(next);
    }
    auto weight = [](const std::vector<size_t>& c) {
      size_t w = 0;
      for (size_t k : c) w += k;
      return w;
    };
    std::stable_sort(combos.begin(), combos.end(),
                     [&](const auto& a, const auto& b) { return weight(a) < weight(b); });
    int tried = 0;
    for (const auto& c : combos) {
      if (whole && weight(c) == 0) continue;
      bool fresh = false;
      for (size_t i = 0; i < lines.size(); ++i) fresh = fresh || c[i] >= from[i];
      if (!fresh) continue;
      if (++tried > kMaxCombinations) break;
      RecognitionResult r;
      for (size_t i = 0; i < lines.size(); ++i) r.lines.push_back(reads[i][c[i]]);
      settleLayout(format, r);
      if (readVerifies(r)) {
        out = std::move(r);
        return true;
      }
      if (searched) triedReads.push_back(std::move(r));
    }
    return false;
  };
  if (changed && combine(std::vector<size_t>(lines.size(), 0))) return true;
  // A line whose cells' pitch grew or shrank along it by about as much as
  // the placement searches (a photograph's perspective) is read again with
  // its scale growing along it, by kGrowthReach times that growth: reads
  // with such lines are tried after all the others, every line at its
  // growth first.
  std::vector<size_t> before(lines.size());
  bool grew = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    before[i] = reads[i].size();
    const double growth = pitchGrowthOf(reads[i].front());
    if (std::fabs(growth) < kGrowthFloor * kBendRange) continue;
    PitchLine l = lines[i];
    l.growth = static_cast<float>(std::clamp(kGrowthReach * growth, -kMaxGrowth, kMaxGrowth));
    grew = addRead(i, l) || grew;
  }
  if (grew) {
    // A perspective grows every line alike: each line at its growth first.
    RecognitionResult r;
    for (size_t i = 0; i < lines.size(); ++i) r.lines.push_back(reads[i][reads[i].size() > before[i] ? before[i] : 0]);
    settleLayout(format, r);
    if (readVerifies(r)) {
      out = std::move(r);
      return true;
    }
    if (searched) triedReads.push_back(std::move(r));
    if (combine(before)) return true;
  }
  searchTriedReads(triedReads, format, searched);
  return false;
}

// How far below the code read, in summed correlation over its three cells,
// the reference cells may place a code the country tables know for it to
// take the place of one they do not know.
constexpr double kCodeReach = 0.12;

// The value a character weighs with in a check digit: digits themselves,
// letters 10 to 35, the filler 0.
int checkValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 0;
}

// The code fields of a layout: line, first position.
std::vector<std::pair<size_t, size_t>> codeFields(const MrzFormat& format) {
  if ((format.symbolsPerLine == 44 || format.symbolsPerLine == 36) && format.lineCount == 2) return {{0, 2}, {1, 10}};
  if (format.symbolsPerLine == 30 && format.lineCount == 3) return {{0, 2}, {1, 15}};
  return {};
}

// A character the code takes for one whose check-digit value lies a
// multiple of ten from it is a misreading no check digit sees: the read
// holding that character elsewhere as well cannot be vouched for by its
// check digits. `read` and `code` are the three characters of the field.
bool unseenMisreading(const RecognitionResult& result, size_t lineIndex, size_t first, const std::string& read,
                      const std::string& code) {
  for (size_t k = 0; k < 3; ++k) {
    if (read[k] == code[k] || (checkValue(read[k]) - checkValue(code[k])) % 10 != 0) continue;
    for (size_t l = 0; l < result.lines.size(); ++l)
      for (size_t i = 0; i < result.lines[l].size(); ++i)
        if ((l != lineIndex || i < first || i >= first + 3) && !result.lines[l][i].candidates.empty() &&
            result.lines[l][i].candidates[0].code == read[k])
          return true;
  }
  return false;
}

// How many of each cell's best glyphs are put together into the codes
// judged.
constexpr int kCodeGlyphsTried = 5;

}  // namespace

int settleCountryCodes(const MrzFormat& format, RecognitionResult& result) {
  if (static_cast<int>(result.lines.size()) != format.lineCount) return 0;
  int changed = 0;
  for (const auto& [lineIndex, first] : codeFields(format)) {
    std::vector<RecognizedSymbol>& line = result.lines[lineIndex];
    if (line.size() < first + 3) continue;
    bool complete = true;
    std::string read;
    for (size_t k = first; k < first + 3; ++k) {
      complete = complete && !line[k].candidates.empty() && line[k].candidates[0].confidence > 0;
      read += complete ? line[k].candidates[0].code : '?';
    }
    // A read of digits is no code: the cards of two lines of 36 that number
    // their documents there are read as they are.
    if (!complete || mrz_error_corrector::isKnownCountryCode(read) ||
        std::count_if(read.begin(), read.end(), [](char c) { return c >= '0' && c <= '9'; }) > 1)
      continue;
    // The correlation a candidate lies below the first one by, from the
    // confidences the read gave them.
    auto below = [&](size_t k, size_t i) {
      const auto& c = line[k].candidates;
      return c[i].confidence > 0 ? kConfidenceSoftness * std::log(c[0].confidence / c[i].confidence) : 1e9;
    };
    double best = kCodeReach;
    std::array<size_t, 3> choice{0, 0, 0};
    bool found = false;
    const size_t n0 = line[first].candidates.size(), n1 = line[first + 1].candidates.size(),
                 n2 = line[first + 2].candidates.size();
    for (size_t a = 0; a < n0; ++a)
      for (size_t b = 0; b < n1; ++b)
        for (size_t c = 0; c < n2; ++c) {
          const double cost = below(first, a) + below(first + 1, b) + below(first + 2, c);
          if (cost > best) continue;
          const std::string code{line[first].candidates[a].code, line[first + 1].candidates[b].code,
                                 line[first + 2].candidates[c].code};
          if (!mrz_error_corrector::isKnownCountryCode(code)) continue;
          best = cost;
          choice = {a, b, c};
          found = true;
        }
    if (!found) continue;
    // A misreading no check digit sees keeps the code unknown.
    std::string code;
    for (size_t k = 0; k < 3; ++k) code += line[first + k].candidates[choice[k]].code;
    if (unseenMisreading(result, lineIndex, first, read, code)) continue;
    for (size_t k = 0; k < 3; ++k) {
      auto& c = line[first + k].candidates;
      if (choice[k] == 0) continue;
      std::swap(c[0].code, c[choice[k]].code);
      ++changed;
    }
  }
  return changed;
}

int settleCodesByCells(const cv::Mat& image, const MrzFormat& format, RecognitionResult& result) {
  if (image.empty() || static_cast<int>(result.lines.size()) != format.lineCount) return 0;
  const auto fields = codeFields(format);
  if (fields.empty()) return 0;
  const cv::Mat grey = greyOf(image);
  if (grey.type() != CV_8UC1) return 0;
  int changed = 0;
  for (const auto& [lineIndex, first] : fields) {
    std::vector<RecognizedSymbol>& line = result.lines[lineIndex];
    if (line.size() < first + 3) continue;
    std::string read;
    bool boxes = true;
    for (size_t k = first; k < first + 3; ++k) {
      read += line[k].candidates.empty() ? '?' : line[k].candidates[0].code;
      boxes = boxes && !line[k].box.empty();
    }
    if (!boxes || mrz_error_corrector::isKnownCountryCode(read) ||
        std::count_if(read.begin(), read.end(), [](char c) { return c >= '0' && c <= '9'; }) > 1)
      continue;
    PitchLine geometry;
    float pitch = 0;
    if (!lineOfSymbols(line, geometry, pitch) || pitch <= 0 || pitch > kFillerPitch) continue;
    // Each cell's glyphs by their correlation, best first.
    std::vector<std::vector<cv::Mat>> cells;
    std::array<std::vector<std::pair<float, char>>, 3> ranked;
    double unconstrained = 0;
    bool scored = true;
    for (size_t k = 0; k < 3 && scored; ++k) {
      const std::vector<float> best = cellScoresAt(grey, geometry, pitch, line[first + k].box, kJudged, cells);
      scored = !best.empty();
      for (size_t g = 0; g < best.size(); ++g) ranked[k].emplace_back(best[g], kJudged[g]);
      std::sort(ranked[k].begin(), ranked[k].end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      if (scored) unconstrained += ranked[k][0].first;
    }
    if (!scored) continue;
    // The known code of the highest summed correlation, within kCodeReach
    // of the cells' own best.
    const size_t n = std::min<size_t>(kCodeGlyphsTried, kJudged.size());
    double bestSum = unconstrained - kCodeReach;
    std::string chosen;
    for (size_t a = 0; a < n; ++a)
      for (size_t b = 0; b < n; ++b)
        for (size_t c = 0; c < n; ++c) {
          const double sum = ranked[0][a].first + ranked[1][b].first + ranked[2][c].first;
          if (sum < bestSum) continue;
          const std::string code{ranked[0][a].second, ranked[1][b].second, ranked[2][c].second};
          if (!mrz_error_corrector::isKnownCountryCode(code)) continue;
          bestSum = sum;
          chosen = code;
        }
    if (chosen.empty() || unseenMisreading(result, lineIndex, first, read, chosen)) continue;
    for (size_t k = 0; k < 3; ++k) {
      if (chosen[k] == read[k]) continue;
      putFirst(line[first + k], chosen[k]);
      ++changed;
    }
  }
  return changed;
}

namespace {

// The fewest fillers before a letter at the end of a name that make it a
// filler: a name parts its components by one filler or two, and four in a
// row are its padding.
constexpr int kTailFillers = 4;

// The confidence below which the reference cells barely tell a letter from
// the others (the confidences of a cell's candidates add up to at most 1,
// four of them kept).
constexpr float kDoubtfulLetter = 0.25f;

// The most doubtful letters a fixed-pitch read's name may hold: one the
// blur leaves unsure is common, more are a name the cells guessed (glare
// or a hologram over the fillers that pad it, read as letters).
constexpr int kMostDoubtfulNameLetters = 1;

// The share of the ink contrast typical of a read's characters (the grey
// range over their cells) below which a cell holds too little of the ink to
// tell its letter by: glare over it.
constexpr double kFaintShare = 0.4;

}  // namespace

int doubtfulNameLetters(const MrzFormat& format, const RecognitionResult& result) {
  size_t nameLine = 0, from = 0;
  if (!namePlace(format, result, nameLine, from)) return 0;
  const std::vector<RecognizedSymbol>& name = result.lines[nameLine];
  int doubtful = 0;
  for (size_t i = from; i < name.size(); ++i) {
    if (name[i].candidates.empty()) continue;
    const RecognitionCandidate& best = name[i].candidates.front();
    if (isLetter(static_cast<char>(best.code)) && best.confidence < kDoubtfulLetter) ++doubtful;
  }
  return doubtful;
}

int faintNameLetters(const cv::Mat& grey, const MrzFormat& format, const RecognitionResult& result) {
  size_t nameLine = 0, from = 0;
  if (!namePlace(format, result, nameLine, from) || grey.empty() || grey.type() != CV_8UC1) return 0;
  auto contrastOf = [&](const RecognizedSymbol& s) {
    const cv::Rect box = s.box & cv::Rect(0, 0, grey.cols, grey.rows);
    if (box.width < 1 || box.height < 1) return -1.0;
    double lo = 0, hi = 0;
    cv::minMaxLoc(grey(box), &lo, &hi);
    return hi - lo;
  };
  auto top = [](const RecognizedSymbol& s) {
    return s.candidates.empty() ? '\0' : static_cast<char>(s.candidates[0].code);
  };
  std::vector<double> inked;
  for (const auto& line : result.lines)
    for (const auto& s : line)
      if (top(s) != '<' && top(s) != '\0') {
        const double c = contrastOf(s);
        if (c >= 0) inked.push_back(c);
      }
  if (inked.empty()) return 0;
  std::nth_element(inked.begin(), inked.begin() + static_cast<long>(inked.size() / 2), inked.end());
  const double typical = inked[inked.size() / 2];
  const std::vector<RecognizedSymbol>& name = result.lines[nameLine];
  int faint = 0;
  for (size_t i = from; i < name.size(); ++i) {
    const double c = contrastOf(name[i]);
    if (isLetter(top(name[i])) && c >= 0 && c < kFaintShare * typical) ++faint;
  }
  return faint;
}

int clearNameTail(const MrzFormat& format, RecognitionResult& result) {
  size_t nameLine = 0, from = 0;
  if (!namePlace(format, result, nameLine, from)) return 0;
  std::vector<RecognizedSymbol>& line = result.lines[nameLine];
  auto top = [&](size_t i) { return line[i].candidates.empty() ? '\0' : line[i].candidates[0].code; };
  int changed = 0;
  size_t end = line.size();
  while (end > from) {
    // The last symbol before the fillers that end the line.
    size_t k = end;
    while (k > from && top(k - 1) == '<') --k;
    if (k == from) break;
    // The letters [first, k) that end the name, and the fillers before them.
    size_t first = k;
    while (first > from && isLetter(top(first - 1))) --first;
    if (first == k || (first > from && top(first - 1) != '<')) break;
    size_t fillers = 0;
    while (first >= from + fillers + 1 && top(first - fillers - 1) == '<') ++fillers;
    if (fillers < static_cast<size_t>(kTailFillers)) break;
    // Each letter's filler takes the first place, the letter the filler's
    // when it was a candidate and else the second.
    for (size_t letter = first; letter < k; ++letter) {
      RecognizedSymbol& sym = line[letter];
      size_t at = 0;
      for (size_t i = 1; i < sym.candidates.size(); ++i)
        if (sym.candidates[i].code == '<') at = i;
      if (at == 0) {
        sym.candidates.insert(sym.candidates.begin() + 1, {'<', 0.0f});
        at = 1;
      }
      std::swap(sym.candidates[0].code, sym.candidates[at].code);
      ++changed;
    }
    end = first;
  }
  return changed;
}

namespace {

// A stretch of a line: line, first place, one past the last.
struct Stretch {
  size_t line = 0;
  size_t from = 0;
  size_t to = 0;
};

// A check digit of a layout: the stretches it covers, its own place, and
// whether it is a date's.
struct CheckedStretches {
  std::vector<Stretch> covered;
  size_t line = 0;
  size_t at = 0;
  bool date = false;
};

// The check digits of a layout, the one over the whole zone last (none for
// a visa of two lines); empty for a layout not judged.
std::vector<CheckedStretches> checkDigitsOf(const MrzFormat& format, bool visa) {
  const bool threeLines = format.symbolsPerLine == 30 && format.lineCount == 3;
  const bool twoLines = (format.symbolsPerLine == 44 || format.symbolsPerLine == 36) && format.lineCount == 2;
  if (threeLines)
    return {{{{0, 5, 14}}, 0, 14, false},
            {{{1, 0, 6}}, 1, 6, true},
            {{{1, 8, 14}}, 1, 14, true},
            {{{0, 5, 30}, {1, 0, 7}, {1, 8, 15}, {1, 18, 29}}, 1, 29, false}};
  if (!twoLines) return {};
  std::vector<CheckedStretches> out{
      {{{1, 0, 9}}, 1, 9, false}, {{{1, 13, 19}}, 1, 19, true}, {{{1, 21, 27}}, 1, 27, true}};
  if (visa) return out;
  if (format.symbolsPerLine == 44) {
    out.push_back({{{1, 28, 42}}, 1, 42, false});
    out.push_back({{{1, 0, 10}, {1, 13, 20}, {1, 21, 43}}, 1, 43, false});
  } else {
    out.push_back({{{1, 0, 10}, {1, 13, 20}, {1, 21, 35}}, 1, 35, false});
  }
  return out;
}

// Whether the read's texts verify a check digit: its digit is the check
// digit of what it covers, read in order, or it is a filler over fillers
// only (a personal number left empty).
bool checkVerifies(const std::vector<std::string>& text, const CheckedStretches& check) {
  std::string covered;
  for (const Stretch& s : check.covered) covered.append(text[s.line], s.from, s.to - s.from);
  const char digit = text[check.line][check.at];
  if (digit == '<') return covered.find_first_not_of('<') == std::string::npos;
  return digit >= '0' && digit <= '9' && CalcMrzCheckDigit(covered) == digit - '0';
}

// Whether six characters read are a date: digits, a month 1 to 12 and a day
// 1 to 31.
bool isDate(const std::string& text, size_t from) {
  for (size_t k = from; k < from + 6; ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  const int month = (text[from + 2] - '0') * 10 + (text[from + 3] - '0');
  const int day = (text[from + 4] - '0') * 10 + (text[from + 5] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// One change of a search: a place, the candidate put first and its cost.
struct PlaceChange {
  size_t line = 0;
  size_t at = 0;
  size_t candidate = 0;
  double cost = 0;
};

}  // namespace

int settleDatesByCheckDigits(const MrzFormat& format, RecognitionResult& result) {
  if (static_cast<int>(result.lines.size()) != format.lineCount) return 0;
  std::vector<std::string> text;
  for (const auto& line : result.lines) {
    if (static_cast<int>(line.size()) != format.symbolsPerLine) return 0;
    text.push_back(lineText(line));
  }
  const std::vector<CheckedStretches> checks = checkDigitsOf(format, text[0][0] == 'V');
  // Without a check digit over the whole zone a date's own one is all that
  // vouches for a change, which verifies by chance one time in ten.
  if (checks.empty() || checks.back().covered.size() < 2) return 0;
  std::vector<const CheckedStretches*> failing;
  for (const CheckedStretches& c : checks) {
    if (c.covered.size() > 1 || checkVerifies(text, c)) continue;
    if (!c.date) return 0;
    failing.push_back(&c);
  }
  if (failing.empty()) return 0;
  static_assert(kDateChangesPerField == 2, "the search tries one change a date and two");
  // The changes of each failing date that verify its own check digit.
  std::vector<std::vector<std::vector<PlaceChange>>> options;
  for (const CheckedStretches* c : failing) {
    std::vector<PlaceChange> single;
    std::vector<std::pair<size_t, size_t>> places;
    for (const Stretch& s : c->covered)
      for (size_t k = s.from; k < s.to; ++k) places.emplace_back(s.line, k);
    places.emplace_back(c->line, c->at);
    for (const auto& [l, k] : places) {
      const auto& cand = result.lines[l][k].candidates;
      if (cand.empty() || cand[0].confidence <= 0) continue;
      for (size_t i = 1; i < cand.size(); ++i) {
        if (cand[i].code < '0' || cand[i].code > '9' || cand[i].confidence <= 0) continue;
        const double cost = kConfidenceSoftness * std::log(cand[0].confidence / cand[i].confidence);
        if (cost <= kDateSearchLoss) single.push_back({l, k, i, cost});
      }
    }
    std::vector<std::vector<PlaceChange>> verified;
    auto tryChanges = [&](const std::vector<PlaceChange>& changes) {
      std::vector<std::string> t = text;
      for (const PlaceChange& ch : changes) t[ch.line][ch.at] = result.lines[ch.line][ch.at].candidates[ch.candidate].code;
      if (checkVerifies(t, *c)) verified.push_back(changes);
    };
    for (size_t a = 0; a < single.size(); ++a) {
      tryChanges({single[a]});
      for (size_t b = a + 1; b < single.size(); ++b)
        if ((single[b].line != single[a].line || single[b].at != single[a].at) &&
            single[a].cost + single[b].cost <= kDateSearchLoss)
          tryChanges({single[a], single[b]});
    }
    if (verified.empty()) return 0;
    options.push_back(std::move(verified));
  }
  // The combinations over the failing dates that verify the whole zone.
  double best = 1e9, second = 1e9;
  std::vector<PlaceChange> chosen;
  std::vector<size_t> pick(options.size(), 0);
  while (true) {
    std::vector<PlaceChange> changes;
    double cost = 0;
    for (size_t f = 0; f < options.size(); ++f)
      for (const PlaceChange& ch : options[f][pick[f]]) {
        changes.push_back(ch);
        cost += ch.cost;
      }
    if (cost <= kDateSearchLoss) {
      std::vector<std::string> t = text;
      for (const PlaceChange& ch : changes) t[ch.line][ch.at] = result.lines[ch.line][ch.at].candidates[ch.candidate].code;
      bool verifies = true;
      for (const CheckedStretches& c : checks) {
        verifies = verifies && checkVerifies(t, c);
        if (c.date) verifies = verifies && isDate(t[c.covered.front().line], c.covered.front().from);
      }
      if (verifies) {
        if (cost < best) {
          second = best;
          best = cost;
          chosen = changes;
        } else if (cost < second) {
          second = cost;
        }
      }
    }
    size_t f = 0;
    while (f < pick.size() && ++pick[f] == options[f].size()) pick[f++] = 0;
    if (f == pick.size()) break;
  }
  if (chosen.empty() || second - best < kDateSearchTie) return 0;
  for (const PlaceChange& ch : chosen) {
    auto& cand = result.lines[ch.line][ch.at].candidates;
    std::swap(cand[0].code, cand[ch.candidate].code);
  }
  return static_cast<int>(chosen.size());
}

std::vector<std::string> fixedPitchKinds(const MrzFormat& format) {
  const auto count = static_cast<size_t>(std::max(format.lineCount, 0));
  const auto length = static_cast<size_t>(std::max(format.symbolsPerLine, 0));
  std::vector<std::string> kinds(count, std::string(length, 'X'));
  for (size_t l = 0; l < count; ++l)
    for (size_t k = 0; k < length; ++k) {
      const char kind = fieldKindAt(count, length, false, l, k);
      if (kind == 0) return {};
      if (kind == '9' && fieldKindAt(count, length, true, l, k) == '9') kinds[l][k] = kind;
    }
  std::vector<std::pair<size_t, size_t>> checkDigits;
  if (count == 2) checkDigits = {{1, 19}, {1, 27}};
  if (count == 3) checkDigits = {{1, 6}, {1, 14}, {1, 29}};
  for (const auto& [l, k] : checkDigits)
    if (kinds[l][k] == '9') kinds[l][k] = '0';
  // The sex: M, F, or the filler when it is not given.
  if (count == 2) kinds[1][20] = 'S';
  if (count == 3) kinds[1][7] = 'S';
  return kinds;
}

namespace {

// A read that verifies finished on its area: the unsure letters of its name
// judged, and the area (turned, if that read) given the read's cells. No
// check digit covers the name: a read whose name holds letters the cells
// guessed is not taken (false, the area left as it was).
bool finishRead(MrzCandidate& c, const cv::Mat& grey, const MrzFormat& f, RecognitionResult& r,
                int imageEnlargement) {
  settleNameLetters(grey, f, r, imageEnlargement);
  if (doubtfulNameLetters(f, r) > kMostDoubtfulNameLetters || faintNameLetters(grey, f, r) > 0) return false;
  return placeAreaOnRead(c, r);
}

}  // namespace

bool isFixedPitchLayout(const MrzFormat& f) {
  return (f.symbolsPerLine == 44 && f.lineCount == 2) || (f.symbolsPerLine == 36 && f.lineCount == 2) ||
         (f.symbolsPerLine == 30 && f.lineCount == 3);
}

bool placeAreaOnRead(MrzCandidate& c, const RecognitionResult& r) {
  c.rebuildBlobLines(r);
  c.buildSymbolPolygons();
  if (c.blobLines.empty() || c.blobLines.front().empty() || c.blobLines.back().empty()) return false;
  const auto& fl = c.blobLines.front();
  const auto& ll = c.blobLines.back();
  c.frame.mapPoints({fl.front()->points[0], fl.back()->points[1], ll.back()->points[2], ll.front()->points[3]},
                    c.tightPolygon);
  return true;
}

bool readCandidateAtFixedPitch(MrzCandidate& candidate, RecognitionResult& out, bool measureSpans, int enlargement,
                               int imageEnlargement, SearchedPitchRead* searched) {
  if (candidate.image.empty()) return false;
  const MrzFormat& f = candidate.format;
  if (!isFixedPitchLayout(f)) return false;
  for (int turn = 0; turn < 2; ++turn) {
    MrzCandidate c = turn == 0 ? candidate : turnedCopy(candidate);
    const cv::Mat grey = greyOf(c.image);
    const std::vector<PitchLine> lines = pitchLinesOf(c);
    if (lines.empty()) continue;
    RecognitionResult r;
    RecognitionResult bySearch;
    const bool search = searched && !searched->found;
    if (!readWithMeasuredSpans(grey, lines, f, measureSpans, enlargement, r, search ? &bySearch : nullptr)) {
      if (search && !bySearch.lines.empty() && finishRead(c, grey, f, bySearch, imageEnlargement)) {
        searched->candidate = std::move(c);
        searched->read = std::move(bySearch);
        searched->found = true;
      }
      continue;
    }
    if (!finishRead(c, grey, f, r, imageEnlargement)) continue;
    candidate = std::move(c);
    out = std::move(r);
    return true;
  }
  return false;
}

}  // namespace mrz_detector
