#include "procmgr/imagemanipulation/Registration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "procmgr/imagemanipulation/BriefDescriptor.h"

namespace imagemanipulation {

namespace {

constexpr int kBins = 401;
constexpr int kWindow = 10;
constexpr size_t kMinMatches = 10;
constexpr size_t kFilterFrom = 101;
constexpr size_t kChosen = 100;

cv::Point2f displacement(const std::vector<cv::KeyPoint>& first, const std::vector<cv::KeyPoint>& second,
                         const cv::DMatch& m) {
  return second[m.trainIdx].pt - first[m.queryIdx].pt;
}

int winningStart(const std::array<int64_t, kBins>& votes) {
  int best = 0;
  int64_t bestSum = -1;
  for (int i = 0; i <= kBins - 1 - kWindow; ++i) {
    int64_t sum = 0;
    for (int j = i; j < i + kWindow; ++j) sum += votes[j];
    if (sum > bestSum) {
      bestSum = sum;
      best = i;
    }
  }
  return best;
}

// Brute-force Hamming matching of 16-byte descriptors: the best train row
// of every query row, the first one on a tie. The kernel is built twice so
// that processors with a population-count instruction use it.
template <int Variant>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void hammingKernel(const uint64_t* query, int queries, const uint64_t* train, int trains, int* best, int* distance) {
  // Four query rows share each pass over the train rows.
  constexpr int kBlock = 4;
  for (int q0 = 0; q0 < queries; q0 += kBlock) {
    const int n = std::min(kBlock, queries - q0);
    uint64_t a0[kBlock] = {}, a1[kBlock] = {};
    int bestRow[kBlock], bestDistance[kBlock];
    for (int k = 0; k < kBlock; ++k) {
      bestRow[k] = -1;
      bestDistance[k] = 129;
      if (k < n) {
        a0[k] = query[2 * (q0 + k)];
        a1[k] = query[2 * (q0 + k) + 1];
      }
    }
    for (int t = 0; t < trains; ++t) {
      const uint64_t b0 = train[2 * t], b1 = train[2 * t + 1];
      for (int k = 0; k < kBlock; ++k) {
        const int d = __builtin_popcountll(a0[k] ^ b0) + __builtin_popcountll(a1[k] ^ b1);
        if (d < bestDistance[k]) {
          bestDistance[k] = d;
          bestRow[k] = t;
        }
      }
    }
    for (int k = 0; k < n; ++k) {
      best[q0 + k] = bestRow[k];
      distance[q0 + k] = bestDistance[k];
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt"))) void hammingKernelPopcnt(const uint64_t* query, int queries, const uint64_t* train,
                                                           int trains, int* best, int* distance) {
  hammingKernel<1>(query, queries, train, trains, best, distance);
}
#endif

void matchHamming16(const cv::Mat& query, const cv::Mat& train, std::vector<cv::DMatch>& matches) {
  auto words = [](const cv::Mat& m) {
    std::vector<uint64_t> out(static_cast<size_t>(m.rows) * 2);
    for (int r = 0; r < m.rows; ++r) std::memcpy(&out[static_cast<size_t>(r) * 2], m.ptr(r), 16);
    return out;
  };
  const std::vector<uint64_t> q = words(query), t = words(train);
  std::vector<int> best(static_cast<size_t>(query.rows)), distance(static_cast<size_t>(query.rows));
#if defined(__x86_64__) && defined(__GNUC__)
  if (__builtin_cpu_supports("popcnt"))
    hammingKernelPopcnt(q.data(), query.rows, t.data(), train.rows, best.data(), distance.data());
  else
    hammingKernel<0>(q.data(), query.rows, t.data(), train.rows, best.data(), distance.data());
#else
  hammingKernel<0>(q.data(), query.rows, t.data(), train.rows, best.data(), distance.data());
#endif
  matches.clear();
  matches.reserve(static_cast<size_t>(query.rows));
  for (int i = 0; i < query.rows; ++i) matches.emplace_back(i, best[i], static_cast<float>(distance[i]));
}

// Half the side of the square compared when a corner is placed again at
// full size.
constexpr int kPlaceHalf = 7;

// Where the square of `first` around `p` correlates best (normalised, at
// least 0.5) with a square of `second` centred within `radius` of
// `predicted`. The sums are whole numbers and compared exactly, so that a
// square found unchanged is found at its own place; of equal scores the
// centre nearest the prediction wins. False when the square of `first` is
// flat or off the picture, or no centre qualifies.
bool placeAgain(const cv::Mat& first, cv::Point p, const cv::Mat& second, cv::Point predicted, int radius,
                cv::Point& found) {
  constexpr int side = 2 * kPlaceHalf + 1;
  constexpr int64_t n = static_cast<int64_t>(side) * side;
  if (p.x < kPlaceHalf || p.y < kPlaceHalf || p.x + kPlaceHalf >= first.cols || p.y + kPlaceHalf >= first.rows)
    return false;
  uint8_t a[side * side];
  int64_t sa = 0, saa = 0;
  for (int y = 0; y < side; ++y) {
    const uint8_t* row = first.ptr<uint8_t>(p.y - kPlaceHalf + y) + (p.x - kPlaceHalf);
    for (int x = 0; x < side; ++x) {
      a[y * side + x] = row[x];
      sa += row[x];
      saa += static_cast<int64_t>(row[x]) * row[x];
    }
  }
  const int64_t va = n * saa - sa * sa;
  if (va <= 0) return false;
  const int x0 = std::max(predicted.x - radius, kPlaceHalf), x1 = std::min(predicted.x + radius, second.cols - 1 - kPlaceHalf);
  const int y0 = std::max(predicted.y - radius, kPlaceHalf), y1 = std::min(predicted.y + radius, second.rows - 1 - kPlaceHalf);
  if (x0 > x1 || y0 > y1) return false;
  // Sums of the squares of `second` over the searched area from its
  // running sums.
  const cv::Rect area(x0 - kPlaceHalf, y0 - kPlaceHalf, x1 - x0 + side, y1 - y0 + side);
  std::vector<int64_t> sums(static_cast<size_t>(area.width + 1) * (area.height + 1), 0), squares(sums.size(), 0);
  const size_t stride = static_cast<size_t>(area.width) + 1;
  for (int y = 0; y < area.height; ++y) {
    const uint8_t* row = second.ptr<uint8_t>(area.y + y) + area.x;
    int64_t rowSum = 0, rowSquares = 0;
    for (int x = 0; x < area.width; ++x) {
      rowSum += row[x];
      rowSquares += row[x] * row[x];
      sums[(y + 1) * stride + x + 1] = sums[y * stride + x + 1] + rowSum;
      squares[(y + 1) * stride + x + 1] = squares[y * stride + x + 1] + rowSquares;
    }
  }
  auto boxOf = [&](const std::vector<int64_t>& t, int x, int y) {
    return t[(y + side) * stride + x + side] - t[y * stride + x + side] - t[(y + side) * stride + x] + t[y * stride + x];
  };
  bool any = false;
  __int128 bestNumber = 0, bestSpread = 1;
  int bestDistance = 0;
  for (int cy = y0; cy <= y1; ++cy)
    for (int cx = x0; cx <= x1; ++cx) {
      const int64_t sb = boxOf(sums, cx - x0, cy - y0), sbb = boxOf(squares, cx - x0, cy - y0);
      int64_t sab = 0;
      for (int y = 0; y < side; ++y) {
        const uint8_t* row = second.ptr<uint8_t>(cy - kPlaceHalf + y) + (cx - kPlaceHalf);
        const uint8_t* ra = a + y * side;
        int32_t rab = 0;
        for (int x = 0; x < side; ++x) rab += ra[x] * row[x];
        sab += rab;
      }
      const int64_t number = n * sab - sa * sb;
      const int64_t vb = n * sbb - sb * sb;
      if (number <= 0 || vb <= 0) continue;
      const __int128 squared = static_cast<__int128>(number) * number;
      // Correlation at least 0.5: number^2 >= va * vb / 4.
      if (4 * squared < static_cast<__int128>(va) * vb) continue;
      const int distance = (cx - predicted.x) * (cx - predicted.x) + (cy - predicted.y) * (cy - predicted.y);
      // number / sqrt(va vb) against the best: va is common to both.
      const __int128 mine = squared * bestSpread, theirs = bestNumber * vb;
      if (!any || mine > theirs || (mine == theirs && distance < bestDistance)) {
        any = true;
        bestNumber = squared;
        bestSpread = vb;
        bestDistance = distance;
        found = cv::Point(cx, cy);
      }
    }
  return any;
}

// One best train row per query row, by Hamming distance.
void bestMatches(const cv::Mat& query, const cv::Mat& train, std::vector<cv::DMatch>& matches) {
  matches.clear();
  if (query.empty() || train.empty()) return;
  if (query.cols == 16 && query.type() == CV_8U && train.cols == 16 && train.type() == CV_8U) {
    matchHamming16(query, train, matches);
  } else {
    cv::BFMatcher matcher(cv::NORM_HAMMING, false);
    matcher.match(query, train, matches);
  }
}

// The most corners of the reduced copies placed again at full size.
constexpr size_t kMostPlaced = 150;

}  // namespace

void filterMatchesByShift(const std::vector<cv::KeyPoint>& first, const std::vector<cv::KeyPoint>& second,
                          const std::vector<cv::DMatch>& sorted, std::vector<cv::DMatch>& kept, cv::Point& shift) {
  kept.clear();
  if (sorted.empty()) return;
  std::array<int64_t, kBins> dxVotes{}, dyVotes{};
  for (const cv::DMatch& m : sorted) {
    const cv::Point2f d = displacement(first, second, m);
    if (std::fabs(d.x) < 200 && std::fabs(d.y) < 200) {
      ++dxVotes[static_cast<int>(d.x + 200)];
      ++dyVotes[static_cast<int>(d.y + 200)];
    }
  }
  shift = cv::Point(winningStart(dxVotes) - 195, winningStart(dyVotes) - 195);
  const float threshold = (sorted.front().distance + sorted.back().distance) / 2;
  for (const cv::DMatch& m : sorted) {
    const cv::Point2f d = displacement(first, second, m);
    if (std::fabs(shift.x - d.x) < 10 && std::fabs(shift.y - d.y) < 10 && m.distance > threshold) kept.push_back(m);
  }
  if (kept.size() >= kChosen) return;
  for (const cv::DMatch& m : sorted) {
    if (kept.size() > kChosen) break;
    const cv::Point2f d = displacement(first, second, m);
    const float ax = std::fabs(shift.x - d.x), ay = std::fabs(shift.y - d.y);
    if (ax >= 10 && ax < 30 && ay >= 10 && ay < 30 && m.distance > threshold) kept.push_back(m);
  }
}

int matchDescriptors(const std::vector<cv::KeyPoint>& first, const std::vector<cv::KeyPoint>& second,
                     const cv::Mat& firstDescriptors, const cv::Mat& secondDescriptors,
                     std::vector<cv::DMatch>& selected, cv::Point& shift) {
  std::vector<cv::DMatch> matches;
  if (!firstDescriptors.empty() && !secondDescriptors.empty()) {
    if (firstDescriptors.cols == 16 && firstDescriptors.type() == CV_8U && secondDescriptors.cols == 16 &&
        secondDescriptors.type() == CV_8U) {
      matchHamming16(firstDescriptors, secondDescriptors, matches);
    } else {
      cv::BFMatcher matcher(cv::NORM_HAMMING, false);
      matcher.match(firstDescriptors, secondDescriptors, matches);
    }
  }
  if (matches.size() < kMinMatches) return -1;
  std::stable_sort(matches.begin(), matches.end(),
                   [](const cv::DMatch& a, const cv::DMatch& b) { return a.distance < b.distance; });
  std::vector<cv::DMatch> kept;
  if (matches.size() >= kFilterFrom) filterMatchesByShift(first, second, matches, kept, shift);
  if (kept.size() >= kFilterFrom) {
    selected.assign(kept.begin(), kept.begin() + kChosen);
  } else if (matches.size() >= kFilterFrom) {
    selected.assign(matches.begin(), matches.begin() + kChosen);
  } else {
    selected = matches;
  }
  return 0;
}

cv::Mat findLimitedHomography(const std::vector<cv::KeyPoint>& first, const std::vector<cv::KeyPoint>& second,
                              const std::vector<cv::DMatch>& matches, float limit) {
  std::vector<cv::Point2f> from, to;
  for (const cv::DMatch& m : matches) {
    from.push_back(first[m.queryIdx].pt);
    to.push_back(second[m.trainIdx].pt);
  }
  if (from.size() < 4) return cv::Mat();
  cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 3.0, cv::noArray(), 2000, 0.995);
  if (h.empty()) return h;
  double maxValue = 0;
  cv::minMaxLoc(h, nullptr, &maxValue);
  if (maxValue > static_cast<double>(limit)) return cv::Mat();
  return h;
}

FeatureSet describeFeatures(const cv::Mat& grey, bool lowThreshold) {
  FeatureSet features;
  if (grey.empty()) return features;
  cv::Ptr<cv::FastFeatureDetector> detector =
      cv::FastFeatureDetector::create(lowThreshold ? 15 : 50, true, cv::FastFeatureDetector::TYPE_9_16);
  detector->detect(grey, features.points);
  features.detected = features.points.size();
  if (features.detected < 5) return features;
  const BriefDescriptorExtractor extractor(16);
  extractor.compute(grey, features.points, features.descriptors);
  return features;
}

int getTransformMatrix(const FeatureSet& first, const FeatureSet& second, cv::Mat& transform, cv::Point& shift,
                       bool lowThreshold, int limit) {
  if (first.detected < 5 || second.detected < 5) return -1;
  std::vector<cv::DMatch> matches;
  if (matchDescriptors(first.points, second.points, first.descriptors, second.descriptors, matches, shift) != 0)
    return -1;
  const float elementLimit = static_cast<float>(lowThreshold ? 2 * limit : limit);
  transform = findLimitedHomography(first.points, second.points, matches, elementLimit);
  return 0;
}

int registrationReduction(const cv::Size& size) {
  // Powers of two only: the reduction halves.
  int factor = 1;
  while (factor < 4 && std::min(size.width, size.height) / (factor * 2) >= 320) factor *= 2;
  return factor;
}

ReducedFeatures describeReducedFeatures(const cv::Mat& grey, bool lowThreshold, int factor) {
  ReducedFeatures described;
  described.grey = grey;
  // A power of two, as the reduction halves.
  while (described.factor * 2 <= factor) described.factor *= 2;
  if (described.factor == 1) {
    described.features = describeFeatures(grey, lowThreshold);
    return described;
  }
  // Whole blocks only: the reduction is then a block average and reduced
  // pixel i covers full-size pixels factor * i .. factor * i + factor - 1.
  // It is made by halving, which has the faster resampling.
  const int w = grey.cols / described.factor * described.factor;
  const int h = grey.rows / described.factor * described.factor;
  if (w == 0 || h == 0) return described;
  cv::Mat reduced = grey(cv::Rect(0, 0, w, h));
  for (int f = 1; f < described.factor; f *= 2) {
    cv::Mat half;
    cv::resize(reduced, half, cv::Size(reduced.cols / 2, reduced.rows / 2), 0, 0, cv::INTER_AREA);
    reduced = half;
  }
  described.features = describeFeatures(reduced, lowThreshold);
  return described;
}

int getReducedTransformMatrix(const ReducedFeatures& first, const ReducedFeatures& second, cv::Mat& transform,
                              bool lowThreshold, int limit) {
  cv::Point shift(0, 0);
  if (first.factor != second.factor) return -1;
  if (first.factor <= 1) return getTransformMatrix(first.features, second.features, transform, shift, lowThreshold, limit);
  if (first.features.detected < 5 || second.features.detected < 5) return -1;
  if (first.grey.type() != CV_8UC1 || second.grey.type() != CV_8UC1) return -1;
  // The copies are matched both ways and only pairs that choose each other
  // are kept: the first transform only has to be near enough for the
  // placing, and it comes from every such pair rather than from a chosen
  // hundred.
  std::vector<cv::DMatch> forward, backward, matches;
  bestMatches(first.features.descriptors, second.features.descriptors, forward);
  bestMatches(second.features.descriptors, first.features.descriptors, backward);
  for (const cv::DMatch& m : forward)
    if (m.trainIdx >= 0 && static_cast<size_t>(m.trainIdx) < backward.size() &&
        backward[m.trainIdx].trainIdx == m.queryIdx)
      matches.push_back(m);
  if (matches.size() < kMinMatches) return -1;
  std::stable_sort(matches.begin(), matches.end(),
                   [](const cv::DMatch& a, const cv::DMatch& b) { return a.distance < b.distance; });
  std::vector<cv::Point2f> from, to;
  for (const cv::DMatch& m : matches) {
    from.push_back(first.features.points[m.queryIdx].pt);
    to.push_back(second.features.points[m.trainIdx].pt);
  }
  std::vector<uint8_t> inliers;
  const cv::Mat coarse = cv::findHomography(from, to, cv::RANSAC, 2.0, inliers, 2000, 0.995);
  if (coarse.empty()) return -1;
  // The reduced transform in full-size pixels: S * coarse * S^-1 with S
  // taking a reduced pixel to the centre of its block.
  const double f = first.factor, c = (f - 1) / 2;
  const cv::Mat scale = (cv::Mat_<double>(3, 3) << f, 0, c, 0, f, c, 0, 0, 1);
  const cv::Mat unscale = (cv::Mat_<double>(3, 3) << 1 / f, 0, -c / f, 0, 1 / f, -c / f, 0, 0, 1);
  const cv::Mat full = scale * coarse * unscale;
  const double* h = full.ptr<double>(0);
  const int radius = first.factor + 1;
  std::vector<cv::KeyPoint> placedFirst, placedSecond;
  std::vector<cv::DMatch> placed;
  // The best pairs first, as many as kMostPlaced.
  size_t tried = 0;
  for (size_t i = 0; i < from.size() && tried < kMostPlaced; ++i) {
    if (!inliers[i]) continue;
    ++tried;
    const cv::Point p(cvRound(f * from[i].x + c), cvRound(f * from[i].y + c));
    const double w = h[6] * p.x + h[7] * p.y + h[8];
    if (!(std::abs(w) > 1e-12)) continue;
    const double qx = (h[0] * p.x + h[1] * p.y + h[2]) / w, qy = (h[3] * p.x + h[4] * p.y + h[5]) / w;
    if (!(std::abs(qx) < 1e6 && std::abs(qy) < 1e6)) continue;
    cv::Point found;
    if (!placeAgain(first.grey, p, second.grey, cv::Point(cvRound(qx), cvRound(qy)), radius, found)) continue;
    placed.emplace_back(static_cast<int>(placedFirst.size()), static_cast<int>(placedSecond.size()), 0.0f);
    placedFirst.emplace_back(cv::Point2f(p), 1.0f);
    placedSecond.emplace_back(cv::Point2f(found), 1.0f);
  }
  if (placed.size() < kMinMatches) return -1;
  const float elementLimit = static_cast<float>(lowThreshold ? 2 * limit : limit);
  transform = findLimitedHomography(placedFirst, placedSecond, placed, elementLimit);
  return 0;
}

int getTransformMatrix(const cv::Mat& first, const cv::Mat& second, cv::Mat& transform, cv::Point& shift,
                       bool lowThreshold, int limit) {
  TAVRIN_FUNCTION_SCOPE_NAMED("imagemanipulation::getTransformMatrix");
  const FeatureSet a = describeFeatures(first, lowThreshold);
  if (a.detected < 5) return -1;
  const FeatureSet b = describeFeatures(second, lowThreshold);
  return getTransformMatrix(a, b, transform, shift, lowThreshold, limit);
}

cv::Mat getTransformMatrix(const cv::Mat& first, const cv::Mat& second, cv::Point& shift, bool lowThreshold,
                           float limit) {
  TAVRIN_FUNCTION_SCOPE_NAMED("imagemanipulation::getTransformMatrix");
  if (first.empty() || second.empty()) return cv::Mat();
  auto grey = [](const cv::Mat& image) {
    if (image.channels() == 1) return image;
    cv::Mat out;
    cv::cvtColor(image, out, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return out;
  };
  cv::Mat transform;
  getTransformMatrix(grey(first), grey(second), transform, shift, lowThreshold, static_cast<int>(limit));
  return transform;
}

namespace {

constexpr double kAffineTolerance = 1.0 / 128;
constexpr int kSmallestTile = 128;

// The largest distance between the transform (`inverse`, from destination
// to source pixels) and its first-order expansion at the tile's centre, at
// the tile's corners, side middles and centre (the error grows away from
// the centre); `map` is the expansion in the tile's own pixels. Infinite
// when a point lies on or beyond the vanishing line.
double affineError(const double* m, const cv::Rect& tile, cv::Matx23d& map) {
  auto sourceOf = [m](double x, double y, cv::Point2d& s) {
    const double d = m[6] * x + m[7] * y + m[8];
    if (!(d > 1e-12)) return false;
    s = cv::Point2d((m[0] * x + m[1] * y + m[2]) / d, (m[3] * x + m[4] * y + m[5]) / d);
    return true;
  };
  constexpr double kNever = std::numeric_limits<double>::infinity();
  const double cx = tile.x + (tile.width - 1) / 2.0, cy = tile.y + (tile.height - 1) / 2.0;
  cv::Point2d centre;
  if (!sourceOf(cx, cy, centre)) return kNever;
  const double d = m[6] * cx + m[7] * cy + m[8];
  const double jxx = (m[0] - centre.x * m[6]) / d, jxy = (m[1] - centre.x * m[7]) / d;
  const double jyx = (m[3] - centre.y * m[6]) / d, jyy = (m[4] - centre.y * m[7]) / d;
  const double ox = tile.x - cx, oy = tile.y - cy;
  map = cv::Matx23d(jxx, jxy, centre.x + jxx * ox + jxy * oy, jyx, jyy, centre.y + jyx * ox + jyy * oy);
  const double xs[3] = {static_cast<double>(tile.x), cx, static_cast<double>(tile.x + tile.width - 1)};
  const double ys[3] = {static_cast<double>(tile.y), cy, static_cast<double>(tile.y + tile.height - 1)};
  double worst = 0;
  for (double y : ys)
    for (double x : xs) {
      cv::Point2d exact;
      if (!sourceOf(x, y, exact)) return kNever;
      const double u = x - tile.x, v = y - tile.y;
      const double ax = map(0, 0) * u + map(0, 1) * v + map(0, 2), ay = map(1, 0) * u + map(1, 1) * v + map(1, 2);
      worst = std::max({worst, std::abs(ax - exact.x), std::abs(ay - exact.y)});
    }
  return worst;
}

void warpTile(const cv::Mat& source, cv::Mat& destination, const double* inverse, const cv::Rect& tile) {
  cv::Matx23d map;
  const bool affine = affineError(inverse, tile, map) <= kAffineTolerance;
  cv::Mat part = destination(tile);
  if (affine) {
    cv::warpAffine(source, part, cv::Mat(map), tile.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar());
    return;
  }
  if (tile.width > kSmallestTile || tile.height > kSmallestTile) {
    if (tile.width >= tile.height) {
      const int half = tile.width / 2;
      warpTile(source, destination, inverse, cv::Rect(tile.x, tile.y, half, tile.height));
      warpTile(source, destination, inverse, cv::Rect(tile.x + half, tile.y, tile.width - half, tile.height));
    } else {
      const int half = tile.height / 2;
      warpTile(source, destination, inverse, cv::Rect(tile.x, tile.y, tile.width, half));
      warpTile(source, destination, inverse, cv::Rect(tile.x, tile.y + half, tile.width, tile.height - half));
    }
    return;
  }
  const cv::Mat inverseMap(3, 3, CV_64F, const_cast<double*>(inverse));
  const cv::Mat fromTile = (cv::Mat_<double>(3, 3) << 1, 0, tile.x, 0, 1, tile.y, 0, 0, 1);
  cv::warpPerspective(source, part, inverseMap * fromTile, tile.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                      cv::BORDER_CONSTANT, cv::Scalar());
}

}  // namespace

void warpPerspectiveTiled(const cv::Mat& source, cv::Mat& destination, const cv::Mat& transform, const cv::Size& size) {
  CV_Assert(transform.rows == 3 && transform.cols == 3);
  CV_Assert(destination.data == nullptr || destination.data != source.data);
  cv::Mat forward;
  transform.convertTo(forward, CV_64F);
  cv::Mat inverse;
  if (size.width <= 0 || size.height <= 0 || source.empty() || cv::invert(forward, inverse, cv::DECOMP_LU) == 0) {
    cv::warpPerspective(source, destination, forward, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    return;
  }
  // The error of an expansion grows with the square of the tile's size:
  // when even the smallest tiles would miss, the whole picture is warped by
  // the transform itself.
  const cv::Rect whole(0, 0, size.width, size.height);
  cv::Matx23d map;
  const double error = affineError(inverse.ptr<double>(0), whole, map);
  const double smallest = static_cast<double>(kSmallestTile) / std::max(size.width, size.height);
  if (!(error * smallest * smallest <= kAffineTolerance)) {
    cv::warpPerspective(source, destination, forward, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    return;
  }
  destination.create(size, source.type());
  warpTile(source, destination, inverse.ptr<double>(0), whole);
}

void shiftImage(cv::Mat& image, const cv::Point& shift) {
  if (image.empty()) return;
  const int w = image.cols, h = image.rows;
  const int dx = shift.x, dy = shift.y;
  if (std::abs(dx) >= w || std::abs(dy) >= h) {
    image.setTo(cv::Scalar::all(0));
    return;
  }
  const cv::Rect source(dx < 0 ? -dx : 0, dy < 0 ? -dy : 0, w - std::abs(dx), h - std::abs(dy));
  cv::Mat temporary = image(source).clone();
  image.setTo(cv::Scalar::all(0));
  temporary.copyTo(image(cv::Rect(dx > 0 ? dx : 0, dy > 0 ? dy : 0, temporary.cols, temporary.rows)));
}

}  // namespace imagemanipulation
