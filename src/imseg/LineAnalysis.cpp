/*
 * Locates text lines by row darkness, without recognising characters. analyzeStrings turns
 * overlapping vertical strips into dark row runs; estimateSkew lets pairs of runs vote on an
 * angle, and deskewFields applies that angle, so it has to run after the estimate. detectLines
 * then derives one text height for the layer and pairs lower with upper edges into rectangles,
 * whose left and right stay 0 until setLineExtents fills them. Rows in runs and lines count from
 * the bottom while cv::Mat rows count from the top, so a flip or lineToImageRect stands between
 * the two.
 */
#include "imseg/LineAnalysis.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <opencv2/imgproc.hpp>

#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/Profiles.h"
#include "dochelpers/imageops/Thresholds.h"
#include "imseg/MaskLanguage.h"

namespace imseg {

namespace {

// An odd window has a middle row with equal reach on both sides: 8 becomes 9, and anything below 3
// becomes 3.
int32_t oddWindow(int32_t value) {
  value = std::max(3, value);
  return value % 2 == 0 ? value + 1 : value;
}

// Row `to` is included, and rows outside the profile add nothing, so callers may pass a range that
// runs over either end.
int32_t profileSum(const std::vector<uint8_t>& profile, int32_t from, int32_t to) {
  int32_t sum = 0;
  for (int32_t r = std::max(0, from); r <= to && r < static_cast<int32_t>(profile.size()); ++r) sum += profile[r];
  return sum;
}

// The histogram of rows [from, from + count) of the profile.
void profileHistogram(const std::vector<uint8_t>& profile, int32_t from, int32_t count, int32_t histogram[256]) {
  std::fill(histogram, histogram + 256, 0);
  for (int32_t r = std::max(0, from); r < from + count && r < static_cast<int32_t>(profile.size()); ++r)
    ++histogram[profile[r]];
}

// 255 minus the mean of the `quota` darkest pixels of each column.
std::vector<uint8_t> columnProfile(const cv::Mat& cut, double quota) {
  // Transposing makes each column a row, so the row profile routine yields one entry per column.
  cv::Mat transposed;
  cv::transpose(cut, transposed);
  std::vector<uint8_t> profile;
  int32_t scratch[256];
  RowDarknessProfile(transposed, quota, profile, scratch);
  return profile;
}

}  // namespace

// Each strip's darkness profile is split midway between its background and text means, and the
// runs above that level become strings. A last pass drops the strings that are light compared with
// the heaviest ones. The vector is cleared first, so an unusable image leaves it empty, and the
// field's weight threshold is written only once strings exist.
int32_t analyzeStrings(const cv::Mat& imageIn, const Layer& layer, FieldInfoBlock& info, const ImSegStatic& settings,
                       std::vector<StringRecord>& strings) {
  strings.clear();
  if (imageIn.empty() || imageIn.type() != CV_8UC1) return 1;
  cv::Mat image;
  cv::flip(imageIn, image, 0);  // row 0 the bottom row
  const int32_t h = layer.targetHeight;
  const int32_t W = image.cols, R = image.rows, Y = R - 1;
  if (h <= 0 || Y < 1 || W < 2) return 1;
  // Strips are two text heights wide and advance by one, so neighbours overlap by half. The cap at
  // W - 1 lets the loop below run at least once on a narrow image. With W = 100 and h = 20 the
  // strips start at columns 0, 20 and 40.
  const int32_t w = std::min(2 * h, W - 1);
  const bool lct = info.options.count(kOptionLct) != 0;
  // With the option set, the split level is worked out twice, from the middle 60 % of the rows and
  // from all of them. Runs are searched in the whole profile both times, so one run can be
  // recorded twice.
  const std::vector<float> fractions = lct ? std::vector<float>{0.2f, 0.0f} : std::vector<float>{0.0f};
  std::vector<StringRecord> edges;
  std::vector<uint8_t> profile;
  int32_t scratch[256];
  int32_t histogram[256];
  for (int32_t k = 0; W > w + k * h; ++k) {
    const cv::Mat strip = image(cv::Rect(k * h, 0, w, Y));
    const int32_t centre = w / 2 + k * h;
    RowDarknessProfile(strip, static_cast<double>(static_cast<int32_t>(0.1 * h)), profile, scratch);
    for (float L : fractions) {
      profileHistogram(profile, static_cast<int32_t>(Y * L), static_cast<int32_t>((1 - 2 * L) * Y), histogram);
      // The two counts are numbers of outlier rows to ignore at each end of the histogram. If 5 %
      // of 200 rows are allowed, the low level is that of the 11th lightest row.
      const int32_t lowCount = static_cast<int32_t>(Y * settings.noiseLower);
      const int32_t highCount = static_cast<int32_t>(Y * settings.noiseUpper);
      int32_t lowLevel = 255, highLevel = 0;
      for (int32_t level = 0, sum = 0; level < 256; ++level)
        if ((sum += histogram[level]) > lowCount) {
          lowLevel = level;
          break;
        }
      for (int32_t level = 255, sum = 0; level >= 0; --level)
        if ((sum += histogram[level]) > highCount) {
          highLevel = level;
          break;
        }
      // Equal levels are accepted unless both are 0, which is what a blank strip gives.
      if (!(highLevel > lowLevel || (highLevel == lowLevel && highLevel != 0))) continue;
      float lowMean = 0, highMean = 0;
      if (HistogramMean(histogram, &lowMean, 0, std::min(settings.stopHistogram, lowLevel + 1)) != 0) continue;
      if (HistogramMean(histogram, &highMean, std::max(0, highLevel - 1), 256) != 0) continue;
      // Background and text means that lie too close together give no usable split, so the strip
      // adds no strings for this fraction.
      if (highMean - lowMean < settings.diff_Centers_FontS) continue;
      const int32_t X = static_cast<int32_t>((highMean + lowMean) * 0.5f);
      if (X == 0) continue;
      std::vector<std::pair<int32_t, int32_t>> runs;
      FindRunsAboveLevel(profile.data(), static_cast<int32_t>(profile.size()), X, runs);
      for (auto [a, b] : runs) {
        a = std::min(a, Y - 1), b = std::min(b, Y - 1);
        if (a < 1) a = 0;
        if (b < 1) b = 0;
        // With the option set every string weighs 255, so the weight filter at the end keeps them
        // all or none. Otherwise the weight is the run's summed darkness divided by its height.
        auto weight = [&](int32_t from, int32_t to, int32_t d) { return lct ? 255 : profileSum(profile, from, to) / d; };
        if (a >= 2 && b <= R - 2) {
          const int32_t d = b - a;
          // The integer division is 0 only while d differs from h by less than h, so h = 20 admits
          // heights 1 to 39. It also rejects d = 0, which keeps the division in `weight` defined.
          if (d >= settings.threshLineH && std::abs(d - h) / h == 0) strings.push_back({centre, a, b, d, weight(a, b, d)});
        } else if (a >= 2 && layer.varHeight == 1) {
          if (a + h < R) edges.push_back({centre, a, a + h, h, weight(a, a + h, h)});
        } else if (a < 2 && layer.varHeight == 1) {
          // A run that touches the bottom border has no visible lower edge, so one is placed a
          // text height below the upper edge.
          if (b - h > 0) edges.push_back({centre, b - h, b, h, weight(b - h, b, h)});
        }
      }
    }
  }
  // The border runs replace the strings and are not merged with them. With 5 border runs this
  // happens when fewer than 2 strings were found.
  if (layer.varHeight == 1 && strings.size() < edges.size() / 2) strings = edges;
  if (strings.empty()) return 1;
  size_t best = 0;
  for (size_t i = 1; i < strings.size(); ++i)
    if (strings[i].weight > strings[best].weight) best = i;
  const int32_t m = strings[best].weight;
  int32_t n = 0, S = 0;
  for (const StringRecord& s : strings)
    if (s.weight > m - settings.weightTolerance) ++n, S += s.weight;
  // The threshold is the mean weight of the strings near the heaviest, less a margin. Weights 200,
  // 190 and 120 with tolerance 30 and margin 50 give 195 - 50 = 145, so the third is dropped.
  // Since the later test is strict, a string of weight 0 never survives.
  const int32_t T = std::max(0, S / n - settings.weightMargin);
  info.weightThreshold = T;
  std::vector<StringRecord> kept;
  for (const StringRecord& s : strings)
    if (s.weight > T) kept.push_back(s);
  strings = std::move(kept);
  return strings.empty() ? 1 : 0;
}

// Strings of one text line in different strips should have edges on a common slope, so each
// suitable pair votes for the angle between its edges, and the densest group of votes gives the
// skew.
int32_t estimateSkew(FieldStrings& strings, const ImSegStatic& settings, const Layer& layer) {
  strings.angle = 0.0f;
  const int32_t h = layer.targetHeight;
  const int32_t maxAngle = settings.maxAngle;
  if (maxAngle <= 0) return 1;
  std::vector<StringRecord> all;
  int32_t offset = 0;
  for (const std::vector<StringRecord>& field : strings.fields) {
    int32_t highest = 0;
    for (StringRecord s : field) {
      highest = std::max(highest, s.highRow);
      s.lowRow += offset;
      s.highRow += offset;
      all.push_back(s);
    }
    // Fields are stacked with a gap of two text heights, so that strings at the same row of two
    // fields do not look like one level line. A field whose highest row is 90 puts the next one
    // 130 rows up when h is 20.
    offset += highest + 2 * h;
  }
  // One bin covers a tenth of a degree from -maxAngle upwards. With maxAngle = 5 there are 100
  // bins, and 1.23 degrees falls into bin 62.
  std::vector<int32_t> bins(static_cast<size_t>(20 * maxAngle), 0);
  int32_t votes = 0;
  auto angleOf = [](double dx, double dr) {
    double a = 0;
    if (dx == 0) a = dr >= 0 ? 90 : 270;
    else if (dx > 0 && dr >= 0) a = std::atan(dr / dx) * 180 / M_PI;
    else if (dx < 0 && dr != 0) a = std::atan(dr / dx) * 180 / M_PI + 180;
    else if (dx > 0 && dr < 0) a = std::atan(dr / dx) * 180 / M_PI + 360;
    else a = 0;
    // Angles above 180 are brought to their negative form, 350 to -10. A sloping pair whose second
    // string lies to the left ends up beyond 90 in size, while a level pair gives 0 in either
    // direction.
    if (a - 360 > -a) a -= 360;
    return a;
  };
  for (size_t i = 0; i < all.size(); ++i)
    for (size_t j = i + 1; j < all.size(); ++j) {
      const double dx = all[j].centreX - all[i].centreX;
      // Edges are whole rows, so a short distance makes the angle coarse: one row over 60 columns
      // is already almost a degree.
      if (std::abs(dx) < 3.0 * h) continue;
      const double larger = std::max(all[i].height, all[j].height);
      // Strings of different height are unlikely to share both edges. Heights 20 and 21 pass at
      // 4.8 %, 20 and 22 fail at 9.1 %.
      if (larger <= 0 || std::abs(all[i].height - all[j].height) / larger > 0.05) continue;
      // Lower and upper edges vote separately, so one pair casts up to two votes and the minimum
      // of ten can come from five pairs.
      for (int pass = 0; pass < 2; ++pass) {
        const double dr = pass == 0 ? all[j].lowRow - all[i].lowRow : all[j].highRow - all[i].highRow;
        const double angle = angleOf(dx, dr);
        if (std::abs(angle) < maxAngle) {
          const int32_t bin = static_cast<int32_t>((maxAngle + angle) * 10);
          if (bin >= 0 && bin < static_cast<int32_t>(bins.size())) ++bins[bin], ++votes;
        }
      }
    }
  if (votes < 10) return 1;
  float centroid = 0;
  int32_t mass = 0, centre = 0;
  if (DensestWindowCentroid(bins.data(), static_cast<int32_t>(bins.size()), 7, &centroid, &mass, &centre) != 0) return 1;
  // Undoes the bin mapping: a centroid of 62 with maxAngle = 5 is 1.2 degrees.
  strings.angle = centroid / 10.0f - static_cast<float>(maxAngle);
  return 0;
}

int32_t deskewFields(FieldStrings& strings, const std::vector<std::vector<cv::Mat*>>& images) {
  const float A = strings.angle;
  // An angle of exactly 0 also stands for a failed estimate; in both cases strings and images stay
  // untouched.
  if (A == 0.0f) return 1;
  const double t = -A * M_PI / 180.0;
  for (size_t f = 0; f < images.size(); ++f) {
    // The front image supplies the centre for turning the strings, so without it the whole field
    // is skipped, its other images included.
    if (images[f].empty() || images[f].front() == nullptr) continue;
    const cv::Mat& first = *images[f].front();
    const double cx = first.cols / 2, cy = first.rows / 2;
    if (f < strings.fields.size())
      for (StringRecord& s : strings.fields[f]) {
        auto turn = [&](int32_t row) {
          // Rotation about the centre of the front image, keeping just the row; centreX is left as
          // it was. For A = 2 an edge 100 columns right of the centre drops by about 3.5 rows, and
          // one as far to the left rises as much. The added 0.5 rounds the row.
          return static_cast<int32_t>(row * std::cos(t) + s.centreX * std::sin(t) + cy - (cx * std::sin(t) + cy * std::cos(t)) + 0.5);
        };
        s.lowRow = turn(s.lowRow);
        s.highRow = turn(s.highRow);
        s.height = std::abs(s.highRow - s.lowRow);
      }
    for (cv::Mat* image : images[f]) {
      if (image == nullptr || image->empty()) continue;
      // Text rising to the right by A is turned back clockwise.
      const cv::Mat rotation = cv::getRotationMatrix2D(cv::Point2f(image->cols / 2.0f, image->rows / 2.0f), -A, 1.0);
      // BORDER_TRANSPARENT leaves destination pixels without a source unwritten, so the copy
      // supplies the corners that the rotation uncovers.
      cv::Mat turned = image->clone();
      cv::warpAffine(*image, turned, rotation, image->size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
      *image = turned;
    }
  }
  return 0;
}

// Builds a histogram of string heights and takes the first peak close enough to the target height.
// `height` and `share` may already be written when 1 is returned for weak support, so callers
// should use them only on 0.
int32_t estimateTextHeight(bool smallText, const FieldStrings& strings, int32_t varHeight, int32_t targetHeight,
                           const ImSegStatic& settings, int32_t& height, int32_t& share) {
  const int32_t c = targetHeight;
  if (c <= 0) return 1;
  const float a = varHeight == 1 ? settings.heightRangeVarHeight1
                  : (varHeight == 2 || varHeight == 4 || varHeight == 5) ? settings.heightRangeWide
                                                                          : settings.heightRangeDefault;
  const float b = settings.heightRangeFactor;
  // For a target of 20, strings lower than 16 rows are left out of the histogram, or lower than 8
  // for small text.
  int32_t lower = static_cast<int32_t>((smallText ? 0.4 : 0.8) * c);
  if (lower < 1) lower = 0;
  const int32_t e = static_cast<int32_t>(c * (a * b));
  if (e < 0) return 1;
  std::vector<int32_t> histogram(static_cast<size_t>(e) + 1, 0);
  int32_t N = 0;
  for (const auto& field : strings.fields)
    for (const StringRecord& s : field) {
      // Strings outside the height range still count here, so they lower the share of the peak
      // that is chosen.
      ++N;
      if (s.height >= lower && s.height <= e) ++histogram[s.height];
    }
  if (N == 0) return 1;
  int32_t g = oddWindow(static_cast<int32_t>(c * settings.heightWindowFactor));
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::pair<int32_t, int32_t>> peaks;
    PickProfilePeaks(histogram, g, peaks);
    if (peaks.empty()) return 1;
    const std::pair<int32_t, int32_t>* chosen = nullptr;
    for (const auto& peak : peaks)
      if (std::abs(peak.first - c) / static_cast<float>(c) < a - 1) {
        chosen = &peak;
        break;
      }
    if (chosen == nullptr)
      for (const auto& peak : peaks)
        if (std::abs(peak.first - c) / static_cast<float>(c) < a * b - 1) {
          chosen = &peak;
          break;
        }
    if (chosen == nullptr) return 1;
    height = chosen->first;
    // A peak of 12 among 40 strings gives 30; below 10 percent the height is not accepted.
    share = static_cast<int32_t>(chosen->second / static_cast<float>(N) * 100);
    if (share < 10) return 1;
    const int32_t t = oddWindow(static_cast<int32_t>(chosen->first * settings.heightWindowFactor));
    // The first window came from the target height. If the height found calls for another size,
    // the peaks are picked once more with it, and the second result stands even if it would
    // suggest yet another window.
    if (pass == 0 && t != g) {
      g = t;
      continue;
    }
    return 0;
  }
  return 0;
}

// On failure the layer keeps its earlier height and share, so status has to be checked before they
// are used.
int32_t estimateLayerTextHeight(bool smallText, const FieldStrings& strings, Layer& layer,
                                const ImSegStatic& settings) {
  int32_t height = 0, share = 0;
  layer.status = estimateTextHeight(smallText, strings, layer.varHeight, layer.targetHeight, settings, height, share);
  if (layer.status == 0) {
    layer.estimatedHeight = height;
    layer.heightShare = share;
  }
  return layer.status;
}

namespace {

// Works in three stages: clusters of low rows give lower edges, peaks of the high rows at a
// plausible distance above them give upper edges, and the pairs closest to the height H become
// lines.
std::vector<LineRect> fieldLines(const std::vector<StringRecord>& strings, int32_t H, int32_t varHeight,
                                 const ImSegStatic& settings) {
  std::vector<LineRect> lines;
  if (strings.empty() || H <= 0) return lines;
  const int32_t C = oddWindow(static_cast<int32_t>(H * settings.heightWindowFactor));
  int32_t highest = 0;
  for (const StringRecord& s : strings) highest = std::max(highest, s.highRow);
  const int32_t length = highest + 1;
  std::vector<int32_t> A(length, 0), B(length, 0);
  std::map<int32_t, std::vector<int32_t>> starts;
  for (const StringRecord& s : strings) {
    // Row 0 and the negative rows that deskewing can produce cast no vote as edges.
    if (s.lowRow > 0 && s.lowRow < length) ++A[s.lowRow];
    if (s.highRow > 0 && s.highRow < length) ++B[s.highRow];
    starts[s.lowRow].push_back(s.centreX);
  }
  std::vector<int32_t> lowerEdges;
  float centroid = 0;
  int32_t mass = 0, centre = 0;
  // Each round takes the densest cluster of lower edges and clears its rows in A, without which
  // the same cluster would be found again and the loop would not end.
  while (DensestWindowCentroid(A.data(), length, C, &centroid, &mass, &centre) == 0) {
    int32_t G = static_cast<int32_t>(centroid + 0.5f);
    const int32_t from = std::max(centre - C / 2, 0), to = std::min(centre + C / 2 + 1, length);
    const int32_t P = mass;
    // The columns between minX and maxX are the stretch that this cluster's strings cover.
    int32_t minX = INT32_MAX, maxX = INT32_MIN;
    for (int32_t r = from; r < to; ++r) {
      const auto it = starts.find(r);
      if (it == starts.end()) continue;
      for (int32_t x : it->second) minX = std::min(minX, x), maxX = std::max(maxX, x);
    }
    std::vector<float> weights(length, 0.0f);
    if (minX <= maxX)
      for (const auto& [r, xs] : starts) {
        if (r < 0 || r >= length) continue;
        float distances = 0;
        for (int32_t x : xs)
          distances += static_cast<float>(std::max({0, x - maxX, minX - x})) / static_cast<float>(std::max(1, maxX - minX));
        // A row whose strings all lie within the stretch weighs 1, and distance outside it,
        // measured in stretch widths, takes weight away. For a stretch from 100 to 300, a lone
        // string at 400 gives 0.5.
        weights[r] = (xs.size() - distances) / static_cast<float>(xs.size());
      }
    for (int32_t r = from; r < to; ++r) A[r] = 0;
    std::vector<int32_t> weighted(length);
    // The product is cut to a whole number, so a single string with weight 0.5 counts as 0.
    for (int32_t r = 0; r < length; ++r) weighted[r] = static_cast<int32_t>(A[r] * weights[r]);
    const int32_t K = std::min(length - 1, to);
    const int32_t count = static_cast<int32_t>(std::min((from + H) / 3.0, static_cast<double>(length))) - K;
    if (count > 0) {
      float c2 = 0;
      int32_t O = 0, centre2 = 0;
      if (DensestWindowCentroid(weighted.data() + K, count, C, &c2, &O, &centre2) == 0 &&
          (P == 0 || O / static_cast<float>(P) >= 0.3f))
        G = static_cast<int32_t>(K + c2 + 0.5f);
    }
    lowerEdges.push_back(G);
  }
  std::vector<int32_t> upper;
  const double f = varHeight == 5 ? 2.5 : 1.5;
  for (int32_t G : lowerEdges) {
    // Upper edges are looked for between half and f text heights above the lower one. G = 10 and H
    // = 20 with f = 1.5 search rows 20 to 41.
    const int32_t from = static_cast<int32_t>(G + 0.5 * H);
    const int32_t to = std::min(length - 1, static_cast<int32_t>(G + f * H + 1));
    if (from < 0 || from >= length || from == to || to < from) continue;
    std::vector<int32_t> part(B.begin() + from, B.begin() + to + 1);
    std::vector<std::pair<int32_t, int32_t>> peaks;
    PickProfilePeaks(part, C, peaks);
    if (peaks.empty()) break;
    for (const auto& peak : peaks) upper.push_back(peak.first + from);
  }
  // The limit is the allowed deviation from H in units of H. At 0.25 and H = 20, lines of 16 to 24
  // rows pass; at 3.0 anything under 80 rows does.
  const double limit = varHeight == 5 ? 3.0 : 0.25;
  // Greedy pairing: every round accepts the best remaining pair that lies wholly above or below
  // the lines already taken. An accepted pair blocks itself, so the loop comes to an end.
  for (;;) {
    double best = 1e30;
    int32_t bestLow = 0, bestHigh = 0;
    for (int32_t L0 : lowerEdges)
      for (int32_t U : upper) {
        if (!(L0 < U)) continue;
        bool clear = true;
        for (const LineRect& line : lines)
          if (!((L0 > line.top && U > line.top) || (L0 < line.bottom && U < line.bottom))) clear = false;
        if (!clear) continue;
        const double score = std::abs(L0 + H - U) / static_cast<double>(H);
        if (score < best) best = score, bestLow = L0, bestHigh = U;
      }
    if (!(best < limit)) break;
    lines.push_back({0, bestHigh, 0, bestLow});
  }
  return lines;
}

}  // namespace

// All fields share one height. `lines` gets an entry per field before the estimate, so it has the
// right size, with empty entries, on failure too.
int32_t detectLines(const FieldStrings& strings, Layer& layer, const ImSegStatic& settings, bool smallText,
                    std::vector<std::vector<LineRect>>& lines) {
  lines.assign(strings.fields.size(), {});
  int32_t height = 0, share = 0;
  const int32_t result =
      estimateTextHeight(smallText, strings, layer.varHeight, layer.targetHeight, settings, height, share);
  if (result != 0) return result;
  layer.estimatedHeight = height;
  for (size_t f = 0; f < strings.fields.size(); ++f)
    lines[f] = fieldLines(strings.fields[f], height, layer.varHeight, settings);
  return 0;
}

// The larger bottom row goes first, which puts the topmost line at the front because rows count
// from the bottom.
void orderLines(std::vector<LineRect>& lines) {
  if (lines.size() < 2) return;
  for (size_t i = 0; i < lines.size(); ++i)
    for (size_t j = i + 1; j < lines.size(); ++j)
      if (lines[j].bottom > lines[i].bottom) std::swap(lines[i], lines[j]);
}

// Only the row limits are clamped; no line is removed and the order stays.
void clipLines(std::vector<LineRect>& lines, const cv::Mat& image) {
  for (LineRect& line : lines) {
    line.bottom = std::max(line.bottom, 0);
    line.top = std::min(line.top, image.rows - 1);
  }
}

namespace {

// Intersection over union in percent, except that a rectangle lying entirely inside the other
// scores 100 whatever their sizes. Two equal squares that overlap by half score 33.
int32_t overlapScore(const cv::Rect& a, const cv::Rect& b) {
  const double I = (a & b).area();
  const double U = std::abs(static_cast<double>(a.area()) + b.area() - I);
  if (U < 1.1920929e-7) return 0;
  if (std::abs(I - a.area()) < 2.220446e-16 || std::abs(I - b.area()) < 2.220446e-16) return 100;
  return static_cast<int32_t>(I / U * 100);
}

}  // namespace

void selectLines(std::vector<LineRect>& lines, int32_t expectedLines, const cv::Mat& image, bool twoZoneFlag) {
  if (lines.empty()) return;
  const int32_t R = image.rows, Wd = image.cols;
  if (expectedLines == 1) {
    size_t best = 0;
    for (size_t i = 1; i < lines.size(); ++i)
      if (std::abs(R - lines[i].top - lines[i].bottom) < std::abs(R - lines[best].top - lines[best].bottom)) best = i;
    lines = {lines[best]};
    return;
  }
  if (expectedLines != 2 || !twoZoneFlag || lines.size() < 3) return;
  // The zones are top-down bands that leave out the middle of the image. For R = 100 they cover
  // rows 25 to 41 and 62 to 79.
  const int32_t z1y = static_cast<int32_t>(0.25 * R);
  const int32_t z1h = static_cast<int32_t>(0.5 * R) - static_cast<int32_t>(0.08 * R) - z1y;
  const int32_t z2y = static_cast<int32_t>(0.5 * R) + static_cast<int32_t>(0.12 * R);
  const int32_t z2h = static_cast<int32_t>(0.8 * R) - z2y;
  cv::Rect zone1(0, z1y, Wd, z1h), zone2(0, z2y, Wd, z2h);
  if (zone1.area() <= 0 || zone2.area() <= 0) zone1 = zone2 = cv::Rect();
  size_t best1 = 0, best2 = 0;
  int32_t score1 = -1, score2 = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const cv::Rect box(lines[i].left, R - lines[i].top, Wd, std::abs(lines[i].top - lines[i].bottom));
    const int32_t s1 = overlapScore(box, zone1), s2 = overlapScore(box, zone2);
    if (s1 > score1) score1 = s1, best1 = i;
    if (s2 > score2) score2 = s2, best2 = i;
  }
  // One line can win both zones and is then kept once, so the result may have a single line
  // although two were expected.
  if (best1 == best2) {
    lines = {lines[best1]};
  } else {
    lines = {lines[best1], lines[best2]};
    orderLines(lines);
  }
}

// Scans each line's column darkness inwards from both sides for the first two neighbouring dark
// columns; a lone dark column, such as a speck, does not count. Lines that miss the image keep the
// full width.
void setLineExtents(std::vector<LineRect>& lines, const cv::Mat& image, int32_t weightThreshold) {
  if (image.empty()) return;
  cv::Mat stretched;
  if (StretchContrastByPercentiles(image, stretched, 0.01f, 0.01f, 0.0f) != 0) stretched = image.clone();
  const int32_t width = image.cols, R = image.rows;
  for (LineRect& line : lines) {
    line.left = 0;
    line.right = width;
    const cv::Rect cut = lineToImageRect(line, R) & cv::Rect(0, 0, width, R);
    if (cut.empty()) continue;
    const std::vector<uint8_t> profile =
        columnProfile(stretched(cut), static_cast<double>(static_cast<int32_t>((line.top - line.bottom) * 0.1)));
    const int32_t n = static_cast<int32_t>(profile.size());
    int32_t left = 0;
    for (int32_t x = 1; x < n; ++x)
      if (profile[x - 1] > weightThreshold - 60 && profile[x] > weightThreshold - 60) {
        // Leaves two spare columns before the pair: dark columns 10 and 11 set left to 8. The
        // right side does the same with x + 3.
        left = x - 3;
        break;
      }
    int32_t right = n - 1;
    for (int32_t x = n - 2; x > left + 1; --x)
      if (profile[x + 1] > weightThreshold - 50 && profile[x] > weightThreshold - 50) {
        right = x + 3;
        break;
      }
    left = std::min(left, width - 1);
    right = std::min(right, width - 1);
    line.left = left < 1 ? 0 : left;
    line.right = right < 1 ? 0 : right;
  }
}

// Top and bottom rows both belong to the line, while right is one past its last column. Top 60 and
// bottom 41 in 100 rows give y = 39 and height 20.
cv::Rect lineToImageRect(const LineRect& line, int32_t rows) {
  return cv::Rect(line.left, rows - 1 - line.top, std::max(0, line.right - line.left), line.top - line.bottom + 1);
}

}  // namespace imseg
