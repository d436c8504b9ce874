/*
 * Finds the corners of a pattern image, describes them and pairs two sets of descriptors by
 * nearest distance. detectAndCompute drives the first half: it pads or copies the image, applies
 * the contrast gate, then runs detect, filterByMask and compute in that order. These steps share
 * params, into which detect and compute write the values they really used, so that the description
 * handed back records them. The free functions below form the second half: one brute-force match
 * per query row, sorted by distance, then cut to a selection that weights may steer.
 */
#include "authenticity/keypoints/KeyPointsDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <opencv2/imgproc.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "authenticity/keypoints/DescriptionValues.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "dochelpers/imageops/Filters.h"
#include "dochelpers/imageops/Histograms.h"
#include "procmgr/imagemanipulation/BriefDescriptor.h"

namespace keypoints {

namespace {

// Padding per side in pixels. The detection mask, the inside test, the margin given to
// filterByMask and the final move back all rest on this one value.
constexpr int32_t kBorder = 30;
constexpr size_t kMaxSelected = 100;

bool hasPixels(const cv::Mat& image) { return image.data != nullptr && image.cols > 0 && image.rows > 0; }

// An index beyond the list weighs 0, so a weight list shorter than the descriptor rows is allowed.
int32_t weightOf(const std::vector<int32_t>& weights, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= weights.size()) return 0;
  return weights[static_cast<size_t>(index)];
}

// Ascending by distance; equal distances keep their query order.
std::vector<cv::DMatch> sortedByDistance(const std::vector<cv::DMatch>& matches) {
  std::vector<cv::DMatch> sorted = matches;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const cv::DMatch& a, const cv::DMatch& b) { return a.distance < b.distance; });
  return sorted;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Tells bruteForce that the vector routine was compiled in. The routine carries its own target
// attribute, so the rest of the build needs no AVX2 flag, but haveAvx2 must be asked before it is
// called.
#define TAVRIN_NEAREST_AVX2 1
// Nearest train row of every query row by squared byte distance, 32 bytes a
// step (cols a multiple of 32): the distance is the square root of the exact
// integer sum as a float, the first of equally near rows wins, as with the
// brute-force matcher.
__attribute__((target("avx2"))) void nearestRowsAvx2(const cv::Mat& query, const cv::Mat& train,
                                                     std::vector<cv::DMatch>& matches) {
  matches.clear();
  matches.reserve(static_cast<size_t>(query.rows));
  const int n = query.cols;
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i < query.rows; ++i) {
    const uint8_t* a = query.ptr<uint8_t>(i);
    float best = std::numeric_limits<float>::max();
    int bestIndex = -1;
    for (int j = 0; j < train.rows; ++j) {
      const uint8_t* b = train.ptr<uint8_t>(j);
      __m256i acc = zero;
      for (int k = 0; k < n; k += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k));
        // Larger minus smaller gives the absolute difference in unsigned bytes without a wrap: 3
        // and 250 give 247.
        const __m256i d = _mm256_sub_epi8(_mm256_max_epu8(x, y), _mm256_min_epu8(x, y));
        // Widened to 16 bits before squaring. Unpacking works within each half of the register and
        // so reorders the bytes, which does not matter to a sum.
        const __m256i lo = _mm256_unpacklo_epi8(d, zero), hi = _mm256_unpackhi_epi8(d, zero);
        // Multiplying each value by itself and adding neighbours yields at most 2 x 255^2 = 130050
        // per 32-bit lane and step.
        acc = _mm256_add_epi32(acc, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
      }
      // Folds eight lanes to four, then to two, then to one, which holds the whole sum.
      __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
      s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
      s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
      const float distance = std::sqrt(static_cast<float>(_mm_cvtsi128_si32(s)));
      if (distance < best) {
        best = distance;
        bestIndex = j;
      }
    }
    matches.emplace_back(i, bestIndex, 0, best);
  }
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") != 0;
  return have;
}
#endif

// Byte descriptors short enough that every squared distance stays an exact
// float (258 x 255^2 < 2^24): matched as floats they
// give the very same distances on the matcher's vectorised float path.
bool exactAsFloat(const cv::Mat& m) { return m.type() == CV_8UC1 && m.cols <= 258; }

// Picks the quickest route that gives the same distances. Callers must bring descriptors of equal
// width and type; keyPointPath tests both beforehand.
int32_t bruteForce(const cv::Mat& query, const cv::Mat& train, std::vector<cv::DMatch>& matches) {
  if (query.empty() || train.empty()) return -1;
  cv::BFMatcher matcher(cv::NORM_L2, false);
  if (exactAsFloat(query) && exactAsFloat(train) && query.cols == train.cols) {
#ifdef TAVRIN_NEAREST_AVX2
    // Rows of 32 or 64 bytes go this way; rows of 16 take the float conversion below, as the
    // routine reads 32 bytes at a time.
    if (query.cols % 32 == 0 && haveAvx2()) {
      nearestRowsAvx2(query, train, matches);
      return 0;
    }
#endif
    cv::Mat q, t;
    query.convertTo(q, CV_32F);
    train.convertTo(t, CV_32F);
    matcher.match(q, t, matches);
    return 0;
  }
  matcher.match(query, train, matches);
  return 0;
}

}  // namespace

// The mask is cloned because a copied cv::Mat shares its pixels with the caller's.
KeyPointsDetector::KeyPointsDetector(const Json::Value& description, int32_t detectorMode, const cv::Mat& mask)
    : params(description), mode(detectorMode), exclusionMask(mask.clone()) {}

int32_t KeyPointsDetector::detect(const cv::Mat& image, const cv::Mat& mask, int32_t detectorCode,
                                  std::vector<cv::KeyPoint>& out) {
  // Must run before the threshold is read, as it replaces a stored one. With the key set to false
  // a stored 30 becomes 50; without the key the 30 stays.
  if (hasKey(params, "lowContrast"))
    params["DETECTOR_FAST_RESPONSE_THRESHOLD"] = readBool(params, "lowContrast", false) ? 15 : 50;
  if (!hasPixels(image)) return -1;
  if (detectorCode != kDetectorFast) return 0;
  const int32_t nonmax = readInt(params, "DETECTOR_FAST_NONMAX_SUPPRESSION", 1);
  const int32_t threshold = readInt(params, "DETECTOR_FAST_RESPONSE_THRESHOLD", 50);
  params["DETECTOR_FAST_NONMAX_SUPPRESSION"] = nonmax;
  params["DETECTOR_FAST_RESPONSE_THRESHOLD"] = threshold;
  cv::Ptr<cv::FastFeatureDetector> fast =
      cv::FastFeatureDetector::create(threshold, nonmax != 0, cv::FastFeatureDetector::TYPE_9_16);
  fast->detect(image, out, hasPixels(mask) ? mask : cv::noArray());
  return 0;
}

int32_t KeyPointsDetector::compute(const cv::Mat& image, int32_t descriptorCode, std::vector<cv::KeyPoint>& points,
                                   cv::Mat& descriptors) {
  if (image.empty()) return -1;
  // Returning here leaves the points in place without descriptor rows, so a caller that pairs the
  // two has to compare their counts, as saveEtalon does.
  if (points.empty() || descriptorCode != kDescriptorBrief) return 0;
  const int32_t size = readInt(params, "DESCRIPTOR_BRIEF_SIZE", 64);
  params["DESCRIPTOR_BRIEF_SIZE"] = size;
  // The extractor knows three lengths only; another stored length describes
  // nothing rather than failing the whole pattern.
  if (size != 16 && size != 32 && size != 64) return 0;
  cv::Mat grey;
  if (image.type() == CV_8UC1) grey = image;
  else if (image.type() == CV_8UC3) cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  else if (image.type() == CV_8UC4) cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
  else return 0;
  imagemanipulation::BriefDescriptorExtractor extractor(size);
  extractor.compute(grey, points, descriptors);
  return 0;
}

// The early exits return 0 too and leave points, descriptors and description as passed in. A
// caller sees a stopped run by the missing points, not by the return value.
int32_t KeyPointsDetector::detectAndCompute(const cv::Mat& image, bool addBorder, std::pair<int32_t, int32_t> codes,
                                            std::vector<cv::KeyPoint>& points, cv::Mat& descriptors,
                                            Json::Value& description) {
  const int32_t rows = image.rows, cols = image.cols;
  cv::Mat work, mask;
  if (addBorder) {
    AddConstantBorder(image, work, kBorder, kBorder, kBorder, kBorder);
    // Zero over the padding and 255 over the image, so no corner is reported on the padding
    // itself.
    mask = cv::Mat::zeros(rows + 2 * kBorder, cols + 2 * kBorder, CV_8UC1);
    cv::rectangle(mask, cv::Rect(kBorder, kBorder, cols, rows), cv::Scalar(255, 255, 255, 0), cv::FILLED,
                  cv::LINE_8);
  } else {
    work = image.clone();
  }
  // Only patterns with light 128 use the exclusion mask; for others it is emptied, and
  // filterByMask then keeps every point.
  if (readInt(params, "light", 0) != 128) exclusionMask.release();

  // Contrast gate: the levels that cut half a percent of the pattern area
  // off either end of the histogram must lie 30 levels apart.
  std::vector<int32_t> hist;
  CalcHistogram(work, hist, 256, 0, 256);
  if (hist.size() != 256) return 0;
  int32_t q[4];
  patterns::readIntQuadFromJson(params, "rect", q);
  const float mm = static_cast<float>(readNumber(params, "resolution", 0.0) / 1000.0);
  const double width = static_cast<double>(q[2]) - q[0];
  const double height = std::abs(static_cast<double>(q[3]) - q[1]);
  // Pattern area in pixels, with the rectangle scaled by resolution / 1000 unless hdPattern is
  // present. A 20 by 10 rectangle at resolution 10000 gives 200 x 100 = 20000, so t becomes 100.
  const double areaValue = hasKey(params, "hdPattern") ? width * height : width * mm * height * mm;
  const double t = std::trunc(std::clamp(std::trunc(areaValue), -2e9, 2e9) * 0.005);
  int32_t lo = 0, hi = 255;
  double sum = 0;
  for (lo = 0; lo < 255; ++lo) {
    sum += hist[static_cast<size_t>(lo)];
    if (sum > t) break;
  }
  sum = 0;
  for (hi = 255; hi > 0; --hi) {
    sum += hist[static_cast<size_t>(hi)];
    if (sum > t) break;
  }
  // With t = 100, lo and hi are the first levels from either end where the running count exceeds
  // 100. Levels 90 and 119 are 29 apart and stop here; 90 and 120 go on.
  if (hi - lo < 30) return 0;

  std::vector<cv::KeyPoint> found;
  detect(work, mask, codes.first, found);
  int32_t margin = 0;
  if (addBorder) {
    std::vector<cv::KeyPoint> inside;
    for (const cv::KeyPoint& k : found) {
      const long x = std::lround(k.pt.x), y = std::lround(k.pt.y);
      // Keeps 5 pixels off the image edge, where the corner test's circle of radius 3 could reach
      // into the padding. An image 100 wide keeps x from 35 to 124, which is 5 to 94 once moved
      // back.
      if (x >= kBorder + 5 && x < cols + kBorder - 5 && y >= kBorder + 5 && y < rows + kBorder - 5)
        inside.push_back(k);
    }
    found.swap(inside);
    margin = kBorder;
  } else {
    // Without padding the margin comes from the resolution: 10000 gives 30, halved to 15 unless
    // hdPattern is present as null.
    margin = static_cast<int32_t>(std::clamp(readNumber(params, "resolution", 0.0) / 1000.0 * 3.0, -1e9, 1e9));
    const bool hdNull = hasKey(params, "hdPattern") && std::as_const(params)["hdPattern"].isNull();
    if (!hdNull) margin /= 2;
  }
  // Filtering comes before compute so that descriptor rows stay paired with the points that
  // remain.
  filterByMask(found, margin);
  points = found;
  // Works on the padded image, hence the points are moved back only afterwards.
  compute(work, codes.second, points, descriptors);
  if (addBorder) {
    for (cv::KeyPoint& k : points) {
      k.pt.x -= kBorder;
      k.pt.y -= kBorder;
    }
  }
  description = params;
  // The mask serves a single run; a second call on the same object filters nothing.
  exclusionMask.release();
  return 0;
}

void KeyPointsDetector::filterByMask(std::vector<cv::KeyPoint>& points, int32_t margin) const {
  if (exclusionMask.empty()) return;
  std::vector<cv::KeyPoint> kept;
  for (const cv::KeyPoint& k : points) {
    // With a margin of 15 the point (40.7, 22.2) is looked up at (25, 7). The bounds are tested as
    // doubles, before the cast to int.
    const double fx = std::trunc(k.pt.x) - margin, fy = std::trunc(k.pt.y) - margin;
    if (fx < 0 || fy < 0 || fx >= exclusionMask.cols || fy >= exclusionMask.rows ||
        exclusionMask.at<uint8_t>(static_cast<int>(fy), static_cast<int>(fx)) == 255)
      kept.push_back(k);
  }
  points.swap(kept);
}

// A maxDistance of 0 means no limit. With a limit the matches are appended, so selected should
// come in empty.
void selectMatches(const std::vector<cv::DMatch>& sorted, double maxDistance, std::vector<cv::DMatch>& selected) {
  if (std::fabs(maxDistance) > std::numeric_limits<double>::epsilon()) {
    for (const cv::DMatch& m : sorted)
      if (m.distance <= maxDistance) selected.push_back(m);
  } else {
    selected = sorted;
  }
  if (selected.size() > kMaxSelected) selected.assign(sorted.begin(), sorted.begin() + kMaxSelected);
}

int32_t matchDescriptors(const cv::Mat& query, const cv::Mat& train, double maxDistance,
                         std::vector<cv::DMatch>& all, std::vector<cv::DMatch>& selected) {
  std::vector<cv::DMatch> matches;
  if (bruteForce(query, train, matches) != 0) return -1;
  all = matches;
  selectMatches(sortedByDistance(matches), maxDistance, selected);
  return 0;
}

int32_t matchDescriptorsWeighted(const cv::Mat& query, const cv::Mat& train, const std::vector<int32_t>& weights,
                                 std::vector<cv::DMatch>& all, std::vector<cv::DMatch>& selected) {
  std::vector<cv::DMatch> matches;
  if (bruteForce(query, train, matches) != 0) return -1;
  all = matches;
  const std::vector<cv::DMatch> sorted = sortedByDistance(matches);
  if (weights.empty()) {
    selectMatches(sorted, 0.0, selected);
    return 0;
  }
  if (sorted.size() <= kMaxSelected) {
    selected = sorted;
  } else {
    std::vector<cv::DMatch> heavy;
    for (const cv::DMatch& m : sorted) {
      if (heavy.size() >= kMaxSelected) break;
      if (weightOf(weights, m.queryIdx) > 60) heavy.push_back(m);
    }
    // Too few heavy matches drop the preference altogether: with 70 heavy ones among 300, the 100
    // nearest are taken whatever their weight.
    if (heavy.size() < kMaxSelected) heavy.assign(sorted.begin(), sorted.begin() + kMaxSelected);
    selected = heavy;
  }
  // From here on the selection runs by weight, no longer by distance.
  orderMatchesByWeight(weights, selected);
  return 0;
}

void orderMatchesByWeight(const std::vector<int32_t>& weights, std::vector<cv::DMatch>& matches) {
  if (weights.empty() || matches.empty()) return;
  std::sort(matches.begin(), matches.end(), [&](const cv::DMatch& a, const cv::DMatch& b) {
    return weightOf(weights, a.queryIdx) > weightOf(weights, b.queryIdx);
  });
}

int32_t checkStoredReference(const std::vector<cv::KeyPoint>& points, const cv::Mat& descriptors) {
  if (descriptors.empty() || points.size() > static_cast<size_t>(descriptors.rows)) return -1;
  return 0;
}

// A row outside the matrix leaves out empty. The clone keeps the result independent of the
// matrix's buffer.
void extractDescriptorRow(const cv::Mat& matrix, int32_t row, cv::Mat& out) {
  if (out.cols > 0) out.release();
  if (row < 0 || row >= matrix.rows) return;
  out = matrix.row(row).clone();
}

void stackDescriptorRows(const std::vector<cv::Mat>& rows, cv::Mat& out) {
  if (out.cols > 0) out.release();
  if (rows.empty() || rows.front().empty()) return;
  const cv::Mat& first = rows.front();
  out.create(static_cast<int>(rows.size()), first.cols, first.type());
  for (size_t i = 0; i < rows.size(); ++i) {
    const cv::Mat& r = rows[i];
    if (r.empty() || r.cols != first.cols || r.type() != first.type()) {
      // A row that does not fit the first one's width or type becomes zeros instead of being
      // skipped, so row i of the result still belongs to rows[i].
      out.row(static_cast<int>(i)).setTo(cv::Scalar::all(0));
      continue;
    }
    r.row(0).copyTo(out.row(static_cast<int>(i)));
  }
}

}  // namespace keypoints
