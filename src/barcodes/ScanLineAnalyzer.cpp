#include "barcodes/ScanLineAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>

namespace barcodes {

namespace {

template <class G>
int signOf(G v) {
  return (v > 0) - (v < 0);
}

// The run of samples of one sign from `from` on: its end, the sum of its
// samples and the sum of their places weighted by them. The places and the
// samples are whole numbers, so on a line short enough for every partial sum
// to stay below 2^53 the weighted sum is gathered in whole numbers, which is
// the sum the floating-point additions give, without their chain of
// latencies.
template <class G, int Sign>
__attribute__((always_inline)) inline SignRun gatherRunOfSign(const G* g, size_t from, size_t n) {
  SignRun run{from, 0.0, 0};
  size_t end = from;
  const auto ofSign = [](G v) { return Sign > 0 ? v > 0 : v < 0; };
  if (runSumsExact(n, sizeof(G))) {
    int64_t whole = 0;
    while (end < n && ofSign(g[end])) {
      whole += static_cast<int64_t>(end) * g[end];
      run.sum += g[end];
      ++end;
    }
    run.weighted = static_cast<double>(whole);
  } else {
    while (end < n && ofSign(g[end])) {
      run.weighted += static_cast<double>(end) * g[end];
      run.sum += g[end];
      ++end;
    }
  }
  run.end = end;
  return run;
}

template <class G>
__attribute__((always_inline)) inline SignRun gatherRun(const G* g, size_t from, size_t n) {
  return g[from] > 0 ? gatherRunOfSign<G, 1>(g, from, n) : gatherRunOfSign<G, -1>(g, from, n);
}

// First index with a sample of the starting polarity, or n.
template <class G>
size_t firstOfPolarity(const G* g, size_t n, int polarityMode) {
  size_t i = 0;
  if constexpr (sizeof(G) == 2) {
    // Eight samples at a time, the first of the polarity picked out of them.
    const cv::v_int16x8 zero = cv::v_setzero_s16();
    for (; i + 8 <= n; i += 8) {
      const cv::v_int16x8 v = cv::v_load(g + i);
      const cv::v_int16x8 hit = polarityMode == 2 ? v > zero : v < zero;
      if (cv::v_check_any(hit)) return i + static_cast<size_t>(cv::v_scan_forward(hit));
    }
  }
  for (; i < n; ++i) {
    if (polarityMode == 2 ? g[i] > 0 : g[i] < 0) return i;
  }
  return n;
}

// The first index from `i` on whose sample is not 0, or n; eight (or four)
// samples are looked at at once, the first of them that is not 0 picked out.
__attribute__((always_inline)) inline size_t skipZeros(const int16_t* g, size_t i, size_t n) {
  const cv::v_int16x8 zero = cv::v_setzero_s16();
  for (; i + 8 <= n; i += 8) {
    const cv::v_int16x8 set = cv::v_load(g + i) != zero;
    if (cv::v_check_any(set)) return i + static_cast<size_t>(cv::v_scan_forward(set));
  }
  while (i < n && g[i] == 0) ++i;
  return i;
}

__attribute__((always_inline)) inline size_t skipZeros(const int32_t* g, size_t i, size_t n) {
  const cv::v_int32x4 zero = cv::v_setzero_s32();
  for (; i + 4 <= n; i += 4) {
    const cv::v_int32x4 set = cv::v_load(g + i) != zero;
    if (cv::v_check_any(set)) return i + static_cast<size_t>(cv::v_scan_forward(set));
  }
  while (i < n && g[i] == 0) ++i;
  return i;
}

// Samples from..to whose magnitude is under the threshold become 0. The
// samples are differences of 8-bit values, so a threshold above 256 clears
// as 256 does.
// `n` is the gradient's length: the last samples, fewer than eight, are
// cleared in one vector when eight samples from the first of them lie within
// it (the lanes past `to` are kept as they are).
__attribute__((always_inline)) inline void clearBelow(int16_t* g, size_t from, size_t to, int32_t threshold,
                                                      size_t n) {
  if (threshold <= 0 || from > to) return;
  const cv::v_int16x8 limit = cv::v_setall_s16(static_cast<int16_t>(std::min(threshold, 256)));
  size_t i = from;
  for (; i + 8 <= to + 1; i += 8) {
    const cv::v_int16x8 v = cv::v_load(g + i);
    const cv::v_int16x8 small = cv::v_reinterpret_as_s16(cv::v_abs(v)) < limit;
    cv::v_store(g + i, cv::v_select(small, cv::v_setzero_s16(), v));
  }
  if (i <= to && i + 8 <= n) {
    const cv::v_int16x8 lanes(0, 1, 2, 3, 4, 5, 6, 7);
    const cv::v_int16x8 within = lanes < cv::v_setall_s16(static_cast<int16_t>(to + 1 - i));
    const cv::v_int16x8 v = cv::v_load(g + i);
    const cv::v_int16x8 small = (cv::v_reinterpret_as_s16(cv::v_abs(v)) < limit) & within;
    cv::v_store(g + i, cv::v_select(small, cv::v_setzero_s16(), v));
    return;
  }
  for (; i <= to; ++i) {
    if (std::abs(static_cast<int32_t>(g[i])) < threshold) g[i] = 0;
  }
}

int32_t windowThreshold(int32_t minimum, int32_t maximum, int32_t base, int32_t current) {
  if (minimum < 12 * base && maximum > 7 * base) {
    return std::max(base, static_cast<int32_t>(0.15 * (maximum - minimum)));
  }
  return current;
}

}  // namespace

bool runSumsExact(size_t samples, size_t sampleBytes) {
  // |sample| <= 2^bits and place < samples, so a run's partial sums stay
  // under samples^2 * 2^bits, at most 2^53 for samples up to
  // 2^((53 - bits) / 2).
  const unsigned bits = 8 * static_cast<unsigned>(sampleBytes) - 1;
  if (bits >= 53) return false;
  return samples <= (size_t{1} << ((53 - bits) / 2));
}

SignRun gatherSignRun(const int16_t* g, size_t from, size_t n) { return gatherRun(g, from, n); }
SignRun gatherSignRun(const int32_t* g, size_t from, size_t n) { return gatherRun(g, from, n); }

void centralDifferences(const uint8_t* samples, size_t n, int16_t* gradient) {
  size_t i = 1;
  // Eight at a time while the sample after the eighth is there.
  for (; i + 9 <= n; i += 8) {
    const cv::v_int16x8 after = cv::v_reinterpret_as_s16(cv::v_load_expand(samples + i + 1));
    const cv::v_int16x8 before = cv::v_reinterpret_as_s16(cv::v_load_expand(samples + i - 1));
    cv::v_store(gradient + i, after - before);
  }
  for (; i + 1 < n; ++i) gradient[i] = static_cast<int16_t>(samples[i + 1] - samples[i - 1]);
}

ScanLineAnalyzer::~ScanLineAnalyzer() { reset(); }

void ScanLineAnalyzer::clearLists() {
  edgePositions.clear();
  edgeStrengths.clear();
  elementWidths.clear();
  intervalValues.clear();
}

void ScanLineAnalyzer::reset() {
  clearLists();
  gradientThreshold = 20;
  negativeRunLimit = 0;
  positiveRunLimit = 0;
  polarityMode = 1;
  adaptiveThreshold = true;
  reuseGradient = false;
  keptGradient_ = false;
  heapGradient_.reset();
  heapCapacity_ = 0;
  std::vector<int32_t>().swap(profileGradient_);
}

int16_t* ScanLineAnalyzer::gradient(size_t samples) {
  if (samples <= kInlineSamples && !heapGradient_) return inlineGradient_.data();
  if (samples > heapCapacity_) {
    auto grown = std::make_unique<int16_t[]>(samples);  // zero-filled
    heapGradient_ = std::move(grown);
    heapCapacity_ = samples;
  }
  return heapGradient_.get();
}

// Steps shared by both inputs once the gradient is thresholded: run
// thinning, edge location with the same-sign repair, the start-pattern
// repair and the widths. Interval values are the caller's.
template <class G>
int ScanLineAnalyzer::analyse(G* g, size_t n, float moduleHint, int thinMode, bool profile) {
  const int32_t t0 = gradientThreshold;

  // Run thinning.
  negativeRunLimit = 3;
  positiveRunLimit = 3;
  if (thinMode != 0) {
    size_t i = firstOfPolarity(g, n, polarityMode);
    if (i == n) return -2;
    while (i < n) {
      i = skipZeros(g, i, n);
      if (i == n) break;
      const int s = signOf(g[i]);
      size_t end = i;
      if (s > 0) {
        while (end < n && g[end] > 0) ++end;
      } else {
        while (end < n && g[end] < 0) ++end;
      }
      const size_t length = end - i;
      const int32_t limit = s < 0 ? negativeRunLimit : positiveRunLimit;
      if (length > static_cast<size_t>(limit) + 1) {
        if (thinMode == 1) {
          for (size_t k = i + 4; k < end; ++k) g[k] = 0;
        } else if (thinMode == 2) {
          for (size_t k = i; k + 3 < end; ++k) g[k] = 0;
        }
      }
      i = end;
    }
  }

  // Edge location.
  size_t i = firstOfPolarity(g, n, polarityMode);
  if (i == n) return -2;
  size_t previousEnd = SIZE_MAX;
  size_t previousLength = 0;
  while (i < n) {
    i = skipZeros(g, i, n);
    if (i == n) break;
    const SignRun run = gatherRun(g, i, n);
    const size_t end = run.end;
    const double weighted = run.weighted;
    const int64_t sum = run.sum;
    const size_t length = end - i;
    if (length >= 2) {
      edgePositions.push_back(static_cast<float>(weighted / static_cast<double>(sum)));
      edgeStrengths.push_back(static_cast<int32_t>(std::llabs(sum)));
    } else {
      const bool nextZero = end >= n || g[end] == 0;
      const bool afterLongRun = previousEnd == i && previousLength >= 2;
      if (nextZero && !afterLongRun) {
        edgePositions.push_back(static_cast<float>(i));
        edgeStrengths.push_back(static_cast<int32_t>(std::abs(static_cast<int32_t>(g[i]))));
      }
    }
    previousEnd = end;
    previousLength = length;
    i = end;
  }

  // Same-sign repair: two neighbouring edges of one sign either stand for a
  // lost edge between two strong ones, or one of them is noise.
  // (The places are not negative: through a signed whole number, the
  // same index as the unsigned conversion makes in fewer steps.)
  auto sampleSign = [&](size_t edge) {
    size_t at = static_cast<size_t>(static_cast<int64_t>(edgePositions[edge] + 0.5f));
    if (at >= n) at = n - 1;
    return signOf(g[at]);
  };
  // The sign at the edge before j, carried from one step to the next while
  // the list is left as it is (the gradient is not changed here).
  size_t j = 1;
  int signBefore = edgePositions.size() > 1 ? sampleSign(0) : 0;
  while (j < edgePositions.size()) {
    const int sign = sampleSign(j);
    if (sign != signBefore) {
      signBefore = sign;
      ++j;
      continue;
    }
    const size_t before = edgePositions.size();
    const size_t k = j - 1;  // the partner: the neighbour of the same sign
    const int32_t a = edgeStrengths[j];
    const int32_t m = edgeStrengths[k];
    const bool merge = a > 8 * t0 && m > 8 * t0 && (!profile || t0 > 10);
    if (merge) {
      const size_t at = std::max(j, k);
      edgePositions.insert(edgePositions.begin() + static_cast<std::ptrdiff_t>(at),
                           (edgePositions[j] + edgePositions[k]) / 2);
      edgeStrengths.insert(edgeStrengths.begin() + static_cast<std::ptrdiff_t>(at), (a + m) / 2);
    } else {
      const size_t drop = m < a ? k : j;
      edgePositions.erase(edgePositions.begin() + static_cast<std::ptrdiff_t>(drop));
      edgeStrengths.erase(edgeStrengths.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    if (edgePositions.size() < before) {
      if (j < edgePositions.size()) signBefore = sampleSign(j - 1);
      continue;
    }
    j += 2;
    if (j < edgePositions.size()) signBefore = sampleSign(j - 1);
  }

  // Start-pattern repair: the first eight elements of a PDF417 start pattern
  // span 17 modules; otherwise a narrow noise element is taken out.
  if (moduleHint != 0 && edgePositions.size() >= 10) {
    const float span = (edgePositions[8] - edgePositions[0]) / 17.0f;
    if (std::fabs(span - moduleHint) > 0.33f) {
      int64_t best = static_cast<int64_t>(n) * 255;
      size_t chosen = 0;
      for (size_t k = 1; k <= 7; ++k) {
        const float width = edgePositions[k + 1] - edgePositions[k];
        if (width >= 2 * moduleHint) continue;
        const int64_t strength = static_cast<int64_t>(edgeStrengths[k]) + edgeStrengths[k + 1];
        if (strength < best) {
          best = strength;
          chosen = k;
        }
      }
      if (chosen != 0) {
        const auto at = static_cast<std::ptrdiff_t>(chosen);
        edgePositions.erase(edgePositions.begin() + at, edgePositions.begin() + at + 2);
        edgeStrengths.erase(edgeStrengths.begin() + at, edgeStrengths.begin() + at + 2);
      }
    }
  }

  // Widths.
  if (edgePositions.size() < 2) return -2;
  elementWidths.resize(edgePositions.size());
  elementWidths[0] = static_cast<int32_t>(edgePositions[0] * 100.0f);
  for (size_t e = 1; e < edgePositions.size(); ++e) {
    elementWidths[e] = static_cast<int32_t>((edgePositions[e] - edgePositions[e - 1]) * 100.0f);
  }
  return 0;
}

int ScanLineAnalyzer::extractEdges(const cv::Mat& line, float moduleHint, int thinMode) {
  clearLists();
  if (line.empty() || line.data == nullptr || line.depth() != CV_8U) return -2;

  // The samples as one contiguous run: the line itself when it is one (read
  // in place, no header of it made), a copy of it read otherwise.
  if (!line.isContinuous()) return extractEdges(line.clone(), moduleHint, thinMode);
  const size_t n = line.total() * static_cast<size_t>(line.channels());
  const uint8_t* p = line.ptr<uint8_t>();

  int16_t* g = gradient(n);
  const int32_t t0 = gradientThreshold;
  // The gradient kept from the last line, when this line is the same.
  const bool reuse = reuseGradient && keptGradient_ && keptSamples_.size() == n && keptThreshold_ == t0 &&
                     keptAdaptive_ == adaptiveThreshold && std::memcmp(&keptHint_, &moduleHint, sizeof moduleHint) == 0 &&
                     (n == 0 || std::memcmp(keptSamples_.data(), p, n) == 0);
  if (reuse) {
    if (n > 0) std::memcpy(g, keptValues_.data(), n * sizeof(int16_t));
  } else {
    thresholdedGradient(p, n, moduleHint, g);
    if (reuseGradient) {
      keptSamples_.assign(p, p + n);
      keptValues_.assign(g, g + n);
      keptHint_ = moduleHint;
      keptThreshold_ = t0;
      keptAdaptive_ = adaptiveThreshold;
      keptGradient_ = true;
    }
  }

  const int result = analyse(g, n, moduleHint, thinMode, false);
  if (result != 0) {
    clearLists();
    return result;
  }
  intervalValues.assign(edgePositions.size(), 0);
  for (size_t j = 1; j < edgePositions.size(); ++j) {
    const size_t at = static_cast<size_t>(static_cast<int64_t>((edgePositions[j - 1] + edgePositions[j]) / 2));
    intervalValues[j] = p[std::min(at, n - 1)];
  }
  return 0;
}

void ScanLineAnalyzer::thresholdedGradient(const uint8_t* p, size_t n, float moduleHint, int16_t* g) const {
  // Every sample but the two ends is written below.
  if (n > 0) g[0] = g[n - 1] = 0;
  centralDifferences(p, n, g);

  const int32_t t0 = gradientThreshold;
  if (n >= 3) {
    const size_t last = n - 2;
    if (!adaptiveThreshold) {
      clearBelow(g, 1, last, t0, n);
    } else {
      size_t w = static_cast<size_t>(3.0f * moduleHint);
      if (w == 0) w = 10;
      clearBelow(g, 1, std::min(w - 1, last), t0, n);
      int32_t current = t0;
      const size_t fullWindows = (n - 1) / w;
      size_t next = w;
      for (size_t k = 1; k < fullWindows; ++k) {
        const size_t from = k * w;
        const size_t to = from + w - 1;
        const auto [lo, hi] = std::minmax_element(p + from, p + to + 1);
        current = windowThreshold(*lo, *hi, t0, current);
        clearBelow(g, from, std::min(to, last), current, n);
        next = to + 1;
      }
      if (next <= last) clearBelow(g, next, last, current, n);
    }
  }
}

int ScanLineAnalyzer::extractEdgesFromProfile(const std::vector<int32_t>& profile, float moduleHint,
                                              int thinMode) {
  clearLists();
  if (profile.empty()) return -1;
  const size_t n = profile.size();
  const int32_t* p = profile.data();

  // The gradient of the profile lives in the analyser between calls; every
  // sample from 1 to n - 3 is written below, the others are cleared here.
  if (profileGradient_.size() < n) profileGradient_.resize(n);
  int32_t* const g = profileGradient_.data();
  g[0] = 0;
  for (size_t i = std::max<size_t>(1, n >= 2 ? n - 2 : 1); i < n; ++i) g[i] = 0;
  const int32_t t0 = gradientThreshold;
  if (!adaptiveThreshold) {
    // One threshold for the whole profile: the gradient and its clearing in
    // one pass.
    size_t i = 1;
    if (t0 > 0) {
      const cv::v_int32x4 above = cv::v_setall_s32(-t0), below = cv::v_setall_s32(t0);
      for (; i + 6 <= n; i += 4) {
        const cv::v_int32x4 d = cv::v_load(p + i + 1) - cv::v_load(p + i - 1);
        cv::v_store(g + i, cv::v_select((d > above) & (d < below), cv::v_setzero_s32(), d));
      }
    }
    for (; i + 2 < n; ++i) {
      const int32_t d = p[i + 1] - p[i - 1];
      g[i] = std::abs(d) < t0 ? 0 : d;
    }
  } else {
    for (size_t i = 1; i + 2 < n; ++i) g[i] = p[i + 1] - p[i - 1];
    size_t w = static_cast<size_t>(3.0f * moduleHint);
    if (w == 0) w = 10;
    int32_t current = t0;
    for (size_t i = 1; i + 2 < n; ++i) {
      if (i % 10 == 0 && n - 1 > i + w) {
        const auto [lo, hi] = std::minmax_element(p + i, p + i + w);
        current = windowThreshold(*lo, *hi, t0, current);
      }
      if (std::abs(g[i]) < current) g[i] = 0;
    }
  }

  const int result = analyse(g, n, moduleHint, thinMode, true);
  if (result != 0) {
    clearLists();
    return result;
  }
  intervalValues.assign(edgePositions.size(), 0);
  for (size_t j = 1; j < edgePositions.size(); ++j) {
    const float mid = (edgePositions[j - 1] + edgePositions[j]) / 2;
    const size_t i0 = std::min(static_cast<size_t>(mid), n - 1);
    const size_t i1 = std::min(static_cast<size_t>(mid + 1), n - 1);
    const auto value = static_cast<int32_t>(static_cast<float>(p[i0]) +
                                            (mid - static_cast<float>(i0)) * static_cast<float>(p[i1] - p[i0]));
    intervalValues[j] = std::min(value, 255);
  }
  return 0;
}

int ScanLineAnalyzer::estimateModuleSize(float& size) const {
  const size_t n = elementWidths.size();
  if (n <= 3) return -2;
  if (n <= 5) {
    size = static_cast<float>(*std::min_element(elementWidths.begin(), elementWidths.end())) * 0.01f;
    return size != 0 ? 0 : -2;
  }

  // Candidates in ascending order: the one whose multiples explain most
  // widths wins. Each candidate is scored on itself and the widths not yet
  // tried (the sorted tail from it on).
  std::vector<int32_t> rest(elementWidths.begin() + 1, elementWidths.end());
  std::sort(rest.begin(), rest.end());
  // The sorted widths as runs of one value (value, count): equal widths fit
  // a candidate alike, so each run is looked at once. A candidate equal to
  // the one before it is not tried again: its tail is a part of the tail
  // that one was scored on, so it scores no more and cannot win (a win
  // needs a higher score), and when that one was passed over for being the
  // chosen size or not positive, so is it.
  std::vector<std::pair<int32_t, int32_t>> runs;
  runs.reserve(rest.size());
  for (const int32_t w : rest) {
    if (runs.empty() || runs.back().first != w) {
      runs.emplace_back(w, 1);
    } else {
      ++runs.back().second;
    }
  }
  float best = 0;
  size_t tried = 0;  // the index in `rest` of the first width of run `g`
  for (size_t g = 0; g < runs.size() && tried <= n / 2; tried += static_cast<size_t>(runs[g].second), ++g) {
    const int32_t c = runs[g].first;
    if (static_cast<float>(c) != size && c > 0) {
      const int32_t tolerance = static_cast<int32_t>(0.33 * c);
      size_t fitting = 0;
      // The widths from here on are at least c > 0 (the list is sorted):
      // each remainder comes from a quotient estimated in double precision,
      // off by at most one, and put right, without a division per width.
      const double reciprocal = 1.0 / static_cast<double>(c);
      for (size_t k = g; k < runs.size(); ++k) {
        const int64_t a = runs[k].first;
        int64_t r = a - static_cast<int64_t>(static_cast<double>(a) * reciprocal) * c;
        if (r < 0) r += c;
        if (r >= c) r -= c;
        if (r < tolerance || r > c - tolerance) fitting += static_cast<size_t>(runs[k].second);
      }
      const float score = static_cast<float>(fitting) / static_cast<float>(n);
      if (score > best) {
        best = score;
        size = static_cast<float>(c);
      }
    }
  }

  double sum = 0;
  size_t count = 0;
  for (size_t i = 1; i < n; ++i) {
    const float v = static_cast<float>(elementWidths[i]);
    if (v >= 0.5f * size && v <= 1.5f * size) {
      sum += v;
      ++count;
    }
  }
  size = count == 0 ? -1.0f : static_cast<float>(sum / static_cast<double>(count) * 0.01);
  return 0;
}

}  // namespace barcodes
