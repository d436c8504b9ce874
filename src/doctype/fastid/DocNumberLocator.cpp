/*
 * Finds a document number by looking for a set series of dark and light runs down narrow bands on
 * the side of the image that becomes the right one after a turn. locateDocNumber cuts, turns,
 * shrinks and erodes that strip, then moves a five-column band from right to left. A band's row
 * means pass through stretchProfile, baseThreshold, analyseEdges and findPattern, and a match
 * followed by lighter rows becomes a Candidate. removeOutliers thins the candidates, and
 * locationFromCandidates turns their means into a resolution and shifts. No state is kept between
 * calls.
 */
#include "doctype/fastid/DocNumberLocator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include <opencv2/imgproc.hpp>

namespace docnumberdetectrus {

namespace {

// Metres on the page: the pattern's length, then its distances to the page's left and lower edges.
// locationFromMeans divides pixels by the first to get pixels per metre and scales the other two
// by the result.
constexpr double kPatternLength = 0.039;
constexpr double kPageOffsetX = 0.119;
constexpr double kPageOffsetY = 0.029;

template <typename T>
double meanOf(const std::vector<T>& v) {
  if (v.empty()) return 0;
  double s = 0;
  for (T x : v) s += static_cast<double>(x);
  return s / static_cast<double>(v.size());
}

// Divides by the count, not the count less one, so a single value gives 0, as an empty vector
// does.
template <typename T>
double deviationOf(const std::vector<T>& v) {
  if (v.empty()) return 0;
  const double m = meanOf(v);
  double s = 0;
  for (T x : v) s += (static_cast<double>(x) - m) * (static_cast<double>(x) - m);
  return std::sqrt(s / static_cast<double>(v.size()));
}

// The fraction is cut off, not rounded: a row averaging 127.9 gives 127. The band must have one
// channel, as the means are read as single floats.
std::vector<int32_t> rowMeans(const cv::Mat& band) {
  cv::Mat means;
  cv::reduce(band, means, 1, cv::REDUCE_AVG, CV_32F);
  std::vector<int32_t> profile(static_cast<size_t>(means.rows));
  for (int r = 0; r < means.rows; ++r) profile[static_cast<size_t>(r)] = static_cast<int32_t>(means.at<float>(r));
  return profile;
}

// Clips the rows to the band, so a start or height beyond its edges is allowed; a range with no
// rows left gives 0.
double areaMean(const cv::Mat& band, int32_t row, int32_t height) {
  row = std::max(0, row);
  height = std::min(height, band.rows - row);
  if (height <= 0) return 0;
  return cv::mean(band(cv::Rect(0, row, band.cols, height)))[0];
}

}  // namespace

void stretchProfile(std::vector<int32_t>& profile) {
  const size_t n = profile.size();
  if (n == 0) return;
  int32_t hist[256] = {};
  // Levels are counted in the middle of the profile, from 20 to 80 percent. With 240 samples these
  // are 48 to 191, c is 0.05 * 144 = 7.2, and lo becomes the level of the eighth darkest sample.
  const size_t from = static_cast<size_t>(0.2 * static_cast<double>(n));
  const size_t count = static_cast<size_t>(0.6 * static_cast<double>(n));
  size_t counted = 0;
  for (size_t i = from; i < std::min(n, from + count); ++i) {
    ++hist[std::clamp(profile[i], 0, 255)];
    ++counted;
  }
  const double c = 0.05 * static_cast<double>(counted);
  int32_t lo = 255, hi = 0;
  double sum = 0;
  for (int32_t v = 0; v < 255; ++v) {
    sum += hist[v];
    if (sum > c) {
      lo = v;
      break;
    }
  }
  sum = 0;
  for (int32_t v = 255; v >= 0; --v) {
    sum += hist[v];
    if (sum > c) {
      hi = v;
      break;
    }
  }
  int32_t range = hi - lo;
  // A flat profile above level 0 gets range 1, so it is not taken for an empty one. The fill with
  // 200 is left for a middle part that is practically all 0 and for a single sample, where nothing
  // is counted.
  if (lo == hi && lo != 0) range = 1;
  if (range <= 0) {
    std::fill(profile.begin(), profile.end(), 200);
    return;
  }
  // Two cases are stretched: lo < 100 with hi < 175 and range < 200, or range > 150 with hi > 230.
  // With lo 40 and hi 120, level 80 becomes 50 + 40 * 150 / 80 = 125.
  if ((lo >= 100 || range >= 200 || hi >= 175) && (range <= 150 || hi <= 230)) return;
  const int32_t a = std::max(lo, 15);
  for (int32_t& v : profile) {
    // The division is reached only for a <= v < hi, so hi - a is never zero there, even when the
    // floor of 15 lifts a above hi.
    if (v < a)
      v = 50;
    else if (v >= hi)
      v = 200;
    else
      v = 50 + (v - a) * 150 / (hi - a);
  }
}

int32_t baseThreshold(const std::vector<int32_t>& profile) {
  if (profile.empty()) return 20;
  const auto [mn, mx] = std::minmax_element(profile.begin(), profile.end());
  if (*mn == 50 && *mx == 200) return 35;
  // A quarter of the range, held within 20 to 35: levels 90 to 190 give 25.
  return std::clamp(static_cast<int32_t>((*mx - *mn) * 0.25), 20, 35);
}

int32_t analyseEdges(const std::vector<int32_t>& p, int32_t T, ProfileEdges& out) {
  out = ProfileEdges{};
  const int32_t n = static_cast<int32_t>(p.size());
  if (n == 0) return kProfileNotALine;
  std::vector<int32_t> r(static_cast<size_t>(n), 0);
  // The slope at a row is the difference of its two neighbours. The first entry and the last two
  // stay 0, so a run of slopes ends inside the profile, and fewer than four samples give no edge.
  for (int32_t i = 1; i <= n - 3; ++i) r[i] = p[i + 1] - p[i - 1];
  int32_t b = T;
  for (int32_t j = 1; j <= n - 3; ++j) {
    // The limit is set again at every tenth row from the ten rows ahead, if their levels qualify,
    // and holds until the next change. With T = 20, levels 40 to 200 give 160 * 0.15 = 24.
    if (j % 10 == 0 && j + 10 < n - 1) {
      const auto [lo, hi] = std::minmax_element(p.begin() + j, p.begin() + j + 10);
      if (*lo < 12 * T && *hi > 7 * T) b = std::max(T, static_cast<int32_t>((*hi - *lo) * 0.15));
    }
    if (std::abs(r[j]) < b) r[j] = 0;
  }
  // Rising slopes before the first falling one are ignored, so the first edge recorded goes from
  // light to dark.
  int32_t first = -1;
  for (int32_t i = 0; i < n; ++i)
    if (r[i] < 0) {
      first = i;
      break;
    }
  if (first < 0) return kProfileNoFallingEdge;
  for (int32_t i = first; i < n;) {
    if (r[i] == 0) {
      ++i;
      continue;
    }
    const int32_t sign = r[i] > 0 ? 1 : -1;
    int32_t j = i;
    double weighted = 0, total = 0;
    while (j < n && r[j] != 0 && (r[j] > 0 ? 1 : -1) == sign) {
      weighted += static_cast<double>(j) * r[j];
      total += r[j];
      ++j;
    }
    const int32_t length = j - i;
    if (length >= 2) {
      // The edge lies at the slope-weighted centre of its run: slopes -40 and -80 at rows 10 and
      // 11 give 1280 / 120 = 10.67, with magnitude 120.
      out.positions.push_back(static_cast<float>(weighted / total));
      out.magnitudes.push_back(static_cast<int32_t>(std::abs(total)));
      out.signs.push_back(sign);
    } else if (j >= n || r[j] == 0) {
      // A one-row run counts only when the slope is zero after it; one that turns straight into
      // the opposite sign is dropped.
      out.positions.push_back(static_cast<float>(i));
      out.magnitudes.push_back(std::abs(r[i]));
      out.signs.push_back(sign);
    }
    i = j;
  }
  // Neighbours of one sign merge: the weaker goes when either is weak, else
  // both become their mean. The sign is that of r at the edge's rounded
  // position, so an edge made by a merge (at the mean, usually between the
  // runs, where r is 0) takes the sign of the place it now lies at.
  const auto signAt = [&r, n](float position) {
    const int32_t i = std::clamp(static_cast<int32_t>(std::lround(position)), 0, n - 1);
    return (r[i] > 0) - (r[i] < 0);
  };
  for (size_t k = 1; k < out.positions.size();) {
    if (signAt(out.positions[k]) != signAt(out.positions[k - 1])) {
      ++k;
      continue;
    }
    const int32_t a = out.magnitudes[k - 1], c = out.magnitudes[k];
    if (a <= 8 * T || c <= 8 * T) {
      // With T = 35 the limit is 280, so of magnitudes 100 and 300 the first goes; on a tie the
      // later one goes. The three vectors are shortened together because one index must mean the
      // same edge in each.
      const size_t drop = c <= a ? k : k - 1;
      out.positions.erase(out.positions.begin() + static_cast<std::ptrdiff_t>(drop));
      out.magnitudes.erase(out.magnitudes.begin() + static_cast<std::ptrdiff_t>(drop));
      out.signs.erase(out.signs.begin() + static_cast<std::ptrdiff_t>(drop));
    } else {
      out.positions[k - 1] = (out.positions[k - 1] + out.positions[k]) * 0.5f;
      out.magnitudes[k - 1] = (a + c) / 2;
      out.signs[k - 1] = signAt(out.positions[k - 1]);
      out.positions.erase(out.positions.begin() + static_cast<std::ptrdiff_t>(k));
      out.magnitudes.erase(out.magnitudes.begin() + static_cast<std::ptrdiff_t>(k));
      out.signs.erase(out.signs.begin() + static_cast<std::ptrdiff_t>(k));
    }
    // One step back, because the edge now at this place may match the one before it.
    k = std::max<size_t>(1, k - 1);
  }
  const auto& e = out.positions;
  for (size_t i = 0; i < e.size(); ++i) {
    // Entry i describes the gap before edge i. The first width is counted from the start of the
    // profile, so it is no run between two edges.
    out.widths.push_back(static_cast<int32_t>((i == 0 ? e[0] : e[i] - e[i - 1]) * 100));
    if (i == 0) {
      out.midpoints.push_back(0);
      continue;
    }
    const float m = (e[i - 1] + e[i]) * 0.5f;
    const int32_t x0 = std::clamp(static_cast<int32_t>(std::floor(m)), 0, n - 1);
    const int32_t x1 = std::min(x0 + 1, n - 1);
    const float t = m - static_cast<float>(x0);
    out.midpoints.push_back(std::min(255, static_cast<int32_t>(p[x0] + (p[x1] - p[x0]) * t)));
  }
  return 0;
}

int32_t findPattern(const ProfileEdges& edges) {
  const auto& w = edges.widths;
  const auto& v = edges.midpoints;
  // Five gaps need six edges, so i starts at 5; edge i - 5 begins the pattern and edge i ends it.
  // Gaps 600, 650, 600, 700 and 1500 pass: 1500 lies within 1200 to 2100 and differs from 700 by
  // 800, more than half of 1500.
  for (size_t i = 5; i < w.size(); ++i) {
    const double g = w[i - 4], h = w[i - 3], d = w[i - 2], f = w[i - 1], x = w[i];
    if (x < 2 * d || x > 3.5 * d) continue;
    if (std::abs(x - f) < 0.5 * std::max(x, f)) continue;
    if (std::abs(d - g) > 0.25 * std::max(d, g)) continue;
    if (std::abs(f - h) > 0.5 * std::max(f, h)) continue;
    // The last gap must be darker than the fourth, and the third darker than the second.
    if (!(v[i] < v[i - 1] && v[i - 2] < v[i - 3])) continue;
    return static_cast<int32_t>(i);
  }
  return -1;
}

void removeOutliers(std::vector<Candidate>& c) {
  auto columns = [&c] {
    std::vector<int32_t> v;
    for (const Candidate& k : c) v.push_back(k.column);
    return v;
  };
  if (c.empty()) return;
  const int32_t m = static_cast<int32_t>(std::accumulate(c.begin(), c.end(), int64_t{0},
                                                         [](int64_t s, const Candidate& k) { return s + k.column; }) /
                                         static_cast<int64_t>(c.size()));
  c.erase(std::remove_if(c.begin(), c.end(), [m](const Candidate& k) { return std::abs(k.column - m) > 20; }),
          c.end());
  // The scan delivers candidates in falling column order, so a jump of more than 2 ends the group:
  // in a long list, 40, 39, 36, 35 keeps just 40 and 39 of these.
  if (c.size() >= 8 && deviationOf(columns()) >= 5) {
    for (size_t i = 0; i + 1 < c.size();) {
      if (c[i].column - c[i + 1].column > 2)
        c.erase(c.begin() + static_cast<std::ptrdiff_t>(i + 1));
      else
        ++i;
    }
  }
  // Starts are tested first, then the ends of those left, so the second mean is free of what the
  // first pass removed.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<float> v;
    for (const Candidate& k : c) v.push_back(pass == 0 ? k.start : k.end);
    const double sd = deviationOf(v);
    if (sd < 5 || c.size() < 4) continue;
    const double mean = meanOf(v);
    c.erase(std::remove_if(c.begin(), c.end(),
                           [&](const Candidate& k) { return std::abs((pass == 0 ? k.start : k.end) - mean) > sd; }),
            c.end());
  }
}

// P = 60, Q = 182 and q = 4 give 4 * 117 / 0.039 = 12000 pixels per metre. The terms W * 0.67 and
// H * 0.01 undo the strip's cut in locateDocNumber and must change with it. shiftY counts upwards
// from the image's lower edge.
Location locationFromMeans(double P, double Q, double n, double q, int32_t W, int32_t H) {
  Location l;
  l.resolution = q * (Q - P - 5) / kPatternLength;
  l.shiftX = static_cast<int32_t>(static_cast<int32_t>((n - 3) * q + W * 0.67) - l.resolution * kPageOffsetX);
  l.shiftY = static_cast<int32_t>(H - (kPageOffsetY * l.resolution + static_cast<int32_t>((Q - 2) * q + H * 0.01)));
  return l;
}

bool locationFromCandidates(const std::vector<Candidate>& c, double q, int32_t W, int32_t H, Location& out) {
  if (c.size() < 2) return false;
  int32_t sumStart = 0, sumEnd = 0;
  std::vector<int32_t> columns;
  for (const Candidate& k : c) {
    // The sums are cut to whole numbers after each addition: 10.6 + 10.6 gives 20, not 21.2.
    sumStart = static_cast<int32_t>(static_cast<float>(sumStart) + k.start);
    sumEnd = static_cast<int32_t>(static_cast<float>(sumEnd) + k.end);
    columns.push_back(k.column);
  }
  if (deviationOf(columns) >= 5) return false;
  const double count = static_cast<double>(c.size());
  const Location l = locationFromMeans(sumStart / count, sumEnd / count, meanOf(columns), q, W, H);
  if (l.resolution < 1000 || l.resolution > 50000) return false;
  out = l;
  return true;
}

// 1 is a quarter turn counter-clockwise, 2 a half turn and 3 a quarter turn clockwise. Case 0
// clones, so that its result shares no pixels with the input.
cv::Mat turnToOrientation(const cv::Mat& image, int32_t orientation) {
  cv::Mat out;
  switch (orientation) {
    case 0:
      return image.clone();
    case 1:
      cv::flip(image, out, 1);
      return out.t();
    case 2:
      cv::flip(image, out, -1);
      return out;
    case 3:
      cv::flip(image, out, 0);
      return out.t();
    default:
      return {};
  }
}

bool lighterBelowPattern(const cv::Mat& band, float P, float Q) {
  const int32_t length = static_cast<int32_t>(Q - P);
  const double pattern = areaMean(band, static_cast<int32_t>(P), length);
  const double below = areaMean(band, static_cast<int32_t>(Q),
                                std::min(length / 2, static_cast<int32_t>(static_cast<float>(band.rows) - 1 - Q)));
  return below >= 1.25 * pattern;
}

// Candidates at 60, 59 and 58 have the mean 59, so column 48 ends the scan and 49 does not.
bool scanEnds(const std::vector<Candidate>& candidates, int32_t column) {
  if (candidates.size() < 3) return false;
  int64_t sum = 0;
  for (const Candidate& c : candidates) sum += c.column;
  return static_cast<int32_t>(sum / static_cast<int64_t>(candidates.size())) - column > 10;
}

int32_t locateDocNumber(const cv::Mat& image, int32_t orientation, cv::Mat& working, Location& out) {
  const int32_t h = image.rows, w = image.cols;
  if (h < 400 || w < 400) return -1;
  if (orientation < 0 || orientation > 3) return 1;
  auto rows = [h](double a, double b) { return cv::Range(static_cast<int>(a * h), static_cast<int>(b * h)); };
  auto cols = [w](double a, double b) { return cv::Range(static_cast<int>(a * w), static_cast<int>(b * w)); };
  cv::Mat strip;
  switch (orientation) {
    // Each cut takes the side that turnToOrientation then brings to the right.
    case 0: strip = image(rows(0.01, 0.99), cols(0.67, 0.99)); break;
    case 1: strip = image(rows(0.67, 0.99), cols(0.01, 0.99)); break;
    case 2: strip = image(rows(0.01, 0.99), cols(0.01, 0.33)); break;
    default: strip = image(rows(0.01, 0.33), cols(0.01, 0.99)); break;
  }
  cv::Mat S = turnToOrientation(strip, orientation);
  const bool transposed = orientation == 1 || orientation == 3;
  const int32_t turnedWidth = transposed ? h : w, turnedHeight = transposed ? w : h;
  if (S.channels() > 1) cv::extractChannel(S, S, 0);
  // The whole turned height would become 250 rows; the kernel sizes and column distances used
  // below are fixed numbers that hold at this scale.
  const double k = 250.0 / turnedHeight;
  cv::Mat scaled;
  cv::resize(S, scaled, cv::Size(static_cast<int>(S.cols * k), static_cast<int>(S.rows * k)), 0, 0, cv::INTER_LINEAR);
  if (scaled.cols < 7 || scaled.rows < 10) return 1;
  cv::Mat E;
  // Erosion takes the darkest pixel of each neighbourhood, so dark strokes grow together into
  // solid runs.
  cv::erode(scaled, E, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 9)));
  std::vector<Candidate> candidates;
  for (int32_t n = E.cols - 6; n >= 1; --n) {
    const cv::Mat band = E(cv::Rect(n, 0, 5, E.rows));
    if (cv::mean(band)[0] < 50) continue;
    std::vector<int32_t> profile = rowMeans(band);
    stretchProfile(profile);
    const int32_t T = baseThreshold(profile);
    bool found = false;
    cv::Mat source = band;
    for (int attempt = 0; attempt < 2 && !found; ++attempt) {
      if (attempt == 1) {
        cv::erode(band, source, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, 9)));
        profile = rowMeans(source);
      }
      ProfileEdges edges;
      if (analyseEdges(profile, T, edges) != 0 || edges.widths.size() < 6) continue;
      const int32_t i = findPattern(edges);
      if (i < 0) continue;
      // Set before the lighter-area test: a pattern that fails it gives no candidate, yet it still
      // prevents the second attempt and the scanEnds check for this column.
      found = true;
      const float P = edges.positions[static_cast<size_t>(i - 5)], Q = edges.positions[static_cast<size_t>(i)];
      if (lighterBelowPattern(band, P, Q)) candidates.push_back({P, Q, n});
    }
    if (!found && scanEnds(candidates, n)) break;
  }
  if (candidates.size() < 2) return 1;
  removeOutliers(candidates);
  // Taken from the real sizes, since the scaled size was cut to whole pixels: 647 columns at k =
  // 0.25 become 161, so q is about 4.02.
  const double q = static_cast<double>(S.cols) / static_cast<double>(scaled.cols);
  if (!locationFromCandidates(candidates, q, turnedWidth, turnedHeight, out)) return 1;
  working = turnToOrientation(image, orientation);
  return 0;
}

}  // namespace docnumberdetectrus
