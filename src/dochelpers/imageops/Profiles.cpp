// Profile and list statistics.
#include "dochelpers/imageops/Profiles.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <opencv2/core.hpp>

#include "dochelpers/imageops/Histograms.h"
#include "results/image/buffer_image.h"

int32_t DensestWindowCentroid(const int32_t* profile, int32_t n, int32_t window, float* centroid,
                              int32_t* mass, int32_t* centre) {
  if (n <= 0 || profile == nullptr) return 1;
  const int32_t half = window / 2;
  auto first = [half](int32_t k) { return std::max(0, k - half); };
  auto last = [half, n](int32_t k) { return std::min(n, k + half + 1); };
  float best = 0.0f;
  bool found = false;
  for (int32_t k = 0; k < n; ++k) {
    float sum = 0.0f;
    for (int32_t i = first(k); i < last(k); ++i) sum += static_cast<float>(profile[i]);
    if (sum >= best) {
      best = sum;
      *centre = k;
      found = true;
    }
  }
  if (!found || best == 0.0f) return 1;
  float total = 0.0f, moment = 0.0f;
  for (int32_t i = first(*centre); i < last(*centre); ++i) {
    total += static_cast<float>(profile[i]);
    moment += static_cast<float>(i) * static_cast<float>(profile[i]);
  }
  *mass = static_cast<int32_t>(total);
  *centroid = moment / total;
  return 0;
}

int32_t PickProfilePeaks(std::vector<int32_t> profile, int32_t window,
                         std::vector<std::pair<int32_t, int32_t>>& peaks) {
  peaks.clear();
  const auto n = static_cast<int32_t>(profile.size());
  if (n == 0 || window <= 0) return 0;
  const int32_t half = window / 2;
  std::vector<float> kernel(static_cast<size_t>(window), 1.0f);
  for (int32_t i = 0; i < half; ++i) {
    const float w = static_cast<float>(i + 1) / static_cast<float>(half + 1);
    kernel[static_cast<size_t>(i)] = w;
    kernel[static_cast<size_t>(window - 1 - i)] = w;
  }
  std::vector<float> correlation(static_cast<size_t>(n));
  // Every peak clears at least one non-zero value, so the loop ends.
  for (;;) {
    for (int32_t i = 0; i < n; ++i) {
      float c = 0.0f;
      for (int32_t k = 0; k < window && i + k < n; ++k) {
        c += static_cast<float>(profile[static_cast<size_t>(i + k)]) * kernel[static_cast<size_t>(k)];
      }
      correlation[static_cast<size_t>(i)] = c;
    }
    const auto best = std::max_element(correlation.begin(), correlation.end());
    if (*best == 0.0f) break;
    const auto p = static_cast<int32_t>(best - correlation.begin());
    std::fill(profile.begin() + p, profile.begin() + std::min(p + window, n), 0);
    peaks.emplace_back(p + half + 1, static_cast<int32_t>(*best));
  }
  return 0;
}

int32_t CircularWindowSums(const std::vector<float>& profile, int32_t window,
                           std::vector<float>& sums, std::vector<float>& centroids) {
  const auto n = static_cast<int32_t>(profile.size());
  sums.resize(profile.size());
  centroids.resize(profile.size());
  if (n == 0) return 0;
  const auto c = static_cast<int32_t>(static_cast<float>(window) * 0.5f - 0.1f);
  if (c < 0 || c > n) return 0;
  std::vector<float> padded;
  padded.reserve(static_cast<size_t>(n + 2 * c));
  padded.insert(padded.end(), profile.end() - c, profile.end());
  padded.insert(padded.end(), profile.begin(), profile.end());
  padded.insert(padded.end(), profile.begin(), profile.begin() + c);
  double s = 0.0, t = 0.0;
  for (int32_t i = 0; i <= 2 * c; ++i) {
    s += padded[static_cast<size_t>(i)];
    t += static_cast<double>(i) * padded[static_cast<size_t>(i)];
  }
  for (int32_t k = 0; k < n; ++k) {
    sums[static_cast<size_t>(k)] = static_cast<float>(s);
    centroids[static_cast<size_t>(k)] =
        s != 0.0 ? static_cast<float>(t / s) - static_cast<float>(c) : static_cast<float>(k);
    if (k + 1 == n) break;
    const double leaving = padded[static_cast<size_t>(k)];
    const double entering = padded[static_cast<size_t>(k + 2 * c + 1)];
    s = s - leaving + entering;
    t = t - k * leaving + (k + 2 * c + 1) * entering;
  }
  return 0;
}

int32_t FindRunsAboveLevel(const uint8_t* bytes, int32_t count, int32_t level,
                           std::vector<std::pair<int32_t, int32_t>>& runs) {
  if (bytes == nullptr || count <= 0) return 0;
  int32_t start = -1;
  for (int32_t i = 0; i < count; ++i) {
    const bool above = bytes[i] > level;
    if (above && start < 0) start = i;
    if (!above && start >= 0) {
      runs.emplace_back(start, i);
      start = -1;
    }
  }
  if (start >= 0) runs.emplace_back(start, count);
  return 0;
}

void RowDarknessProfile(const cv::Mat& image, double quota, std::vector<uint8_t>& profile,
                        int32_t scratch[256]) {
  profile.resize(static_cast<size_t>(std::max(image.rows, 0)));
  for (int r = 0; r < image.rows; ++r) {
    std::memset(scratch, 0, 256 * sizeof(int32_t));
    const uint8_t* row = image.ptr<uint8_t>(r);
    for (int x = 0; x < image.cols; ++x) ++scratch[row[x]];
    double taken = 0.0, weighted = 0.0;
    // Levels without pixels are passed over; the walk ends when the quota is
    // used up.
    for (int level = 0; level < 256; ++level) {
      if (quota - taken < std::numeric_limits<double>::epsilon()) break;
      const double t = std::min(quota - taken, static_cast<double>(scratch[level]));
      taken += t;
      weighted += level * t;
    }
    profile[static_cast<size_t>(r)] =
        taken == 0.0 ? 255 : static_cast<uint8_t>(255 - static_cast<int32_t>(weighted / taken));
  }
}

void ColumnDarknessProfile(const IImageControlR& image, int32_t quota, std::vector<uint8_t>& profile) {
  const int32_t width = std::max(image.GetWidth(), 0);
  profile.resize(static_cast<size_t>(width));
  uint8_t* data = image.GetData();
  const int32_t bytesPerPixel = image.GetChannels() * image.GetDepth() / 8;
  for (int32_t x = 0; x < width; ++x) {
    int32_t counts[256] = {};
    if (data != nullptr) {
      // Read the column in place through the image's stride.
      CBufferImage column;
      column.Attach(1, image.GetHeight(), data + static_cast<ptrdiff_t>(bytesPerPixel) * x,
                    image.GetLineBytes(), image.GetDepth(), image.GetChannels());
      ImageInterfaceHistogram(column, counts);
    }
    int64_t taken = 0, weighted = 0;
    // As for the rows: levels without pixels are passed over, the walk ends
    // when the quota is used up.
    for (int32_t level = 0; level < 256; ++level) {
      if (quota - taken <= 0) break;
      const int64_t t = std::min<int64_t>(quota - taken, counts[level]);
      taken += t;
      weighted += level * t;
    }
    profile[static_cast<size_t>(x)] =
        taken == 0 ? 255 : static_cast<uint8_t>(255 - static_cast<int32_t>(weighted / taken));
  }
}

int32_t computeMeanStdDev(std::vector<int32_t> values, float* mean, int32_t* deviation) {
  *mean = 0.0f;
  *deviation = 0;
  if (values.empty()) return 1;
  cv::Scalar m, d;
  cv::meanStdDev(cv::Mat(values, false), m, d);
  *mean = static_cast<float>(m[0]);
  *deviation = static_cast<int32_t>(d[0]);
  return 0;
}

int32_t MeanStdDevOfPairFirsts(const std::vector<std::pair<int32_t, int32_t>>& pairs, uint64_t* mean,
                               uint64_t* deviation) {
  if (pairs.empty()) return 0;
  std::vector<int32_t> firsts;
  firsts.reserve(pairs.size());
  for (const auto& p : pairs) firsts.push_back(p.first);
  cv::Scalar m, d;
  cv::meanStdDev(cv::Mat(firsts, false), m, d);
  *mean = static_cast<uint64_t>(m[0]);
  *deviation = static_cast<uint64_t>(d[0]);
  return 0;
}
