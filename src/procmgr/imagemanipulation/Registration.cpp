#include "procmgr/imagemanipulation/Registration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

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

int getTransformMatrix(const cv::Mat& first, const cv::Mat& second, cv::Mat& transform, cv::Point& shift,
                       bool lowThreshold, int limit) {
  TAVRIN_FUNCTION_SCOPE_NAMED("imagemanipulation::getTransformMatrix");
  fs_.log("begin");
  const FeatureSet a = describeFeatures(first, lowThreshold);
  if (a.detected < 5) return -1;
  const FeatureSet b = describeFeatures(second, lowThreshold);
  return getTransformMatrix(a, b, transform, shift, lowThreshold, limit);
}

cv::Mat getTransformMatrix(const cv::Mat& first, const cv::Mat& second, cv::Point& shift, bool lowThreshold,
                           float limit) {
  TAVRIN_FUNCTION_SCOPE_NAMED("imagemanipulation::getTransformMatrix");
  fs_.log("begin");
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
