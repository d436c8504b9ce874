/*
 * Judges the ornament found along one photo edge and merges the verdicts of the two edges.
 * checkOrnamentSide() is the entry: it adds four elements for an edge and fills them from the
 * positions, hue, infrared visibility and line widths of the lower and upper band matches.
 * PhotoReplaceCheck() then looks at edges where the upper band is missing, and collectElements()
 * reduces the elements to those that go into the check. Template matches arrive in strip pixels,
 * while the photo position is in page pixels, so several steps convert between the two scales.
 * Result 2 stands for "not judged" until a check sets 0 or 1.
 */
#include "authenticity/checks/photoprotection/OrnamentChecks.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/photoprotection/CPhotoProtRUS.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Histograms.h"

namespace photoprot {

namespace {

void setResult(TAuthenticityElement& e, uint16_t result, uint16_t diagnose) {
  e.ElementResult = result;
  e.ElementDiagnose = diagnose;
}

// goodCount may exceed the slots read: the good matches used here are in hits[0] to hits[3].
// compareColumns() reads a second group, hits[4] to hits[7].
uint64_t goodOf(const TOrnamentMatch& m) { return std::min<uint64_t>(m.goodCount, 4); }

// The box of a band's match centres widened by half the template.
TRect widenedBox(const TOrnamentMatch& L) {
  // The box spans the match centres, so half a template is added to cover the ornament itself.
  // Half the width is used vertically too: width 40 and a box from 100 to 110 give 80 to 130 in
  // both directions.
  const int32_t w = L.templateWidth / 2;
  return TRect{L.boxLeft - w, L.boxTop - w, L.boxRight + w, L.boxBottom + w};
}

// Adds copies of rows from..to-1 mirrored about x = 0, the centre of the ornament: {14, 0, 16, -9}
// also gives {-14, 0, -16, -9}.
std::vector<TOrnamentSegment> withMirrored(const std::vector<TOrnamentSegment>& rows, size_t from, size_t to) {
  std::vector<TOrnamentSegment> out = rows;
  for (size_t i = from; i < to; ++i) out.push_back({-rows[i].x1, rows[i].y1, -rows[i].x2, rows[i].y2});
  return out;
}

}  // namespace

// Hue runs from 0 to 99 round the colour circle, 16.5 per sector: pure red gives 0, green 33, blue
// 66. Reds leaning to blue come out negative and are moved up by 100, so (255, 0, 128) gives 91.
// Black has equal maximum and minimum, which avoids a division by zero in the saturation.
Hsv100 rgbToHue100(uint8_t red, uint8_t green, uint8_t blue) {
  const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  const double saturation = mx == mn ? 0.0 : d / mx;
  double sector = 0.0;
  // A grey has no hue; it is told apart by its saturation.
  if (d > 0) {
    if (r == mx) sector = (g - b) / d;
    if (g == mx) sector = 2 + (b - r) / d;
    if (b == mx) sector = 4 + (r - g) / d;
  }
  double hue = sector * 16.5;
  if (hue < 0) hue += 100;
  return Hsv100{static_cast<int32_t>(hue), static_cast<int32_t>(saturation * 100), static_cast<int32_t>(mx * 100)};
}

// Finds the dominant hue of the image under the template's dark pixels, the ornament's strokes,
// and stores it in the hit. It fails when the hues are too scattered: the fullest bin must hold a
// third of the counted pixels, or it and its neighbourhood together must reach half.
bool matchHue(const cv::Mat& W, const cv::Mat& T, TOrnamentHit& hit, int32_t h) {
  if (W.empty() || T.empty() || h < 1 || W.channels() != 3 || W.depth() != CV_8U || T.type() != CV_8UC1)
    return false;
  const int32_t left = hit.x - T.cols / 2, top = hit.y - T.rows / 2;
  // hit.x and hit.y are the centre of the match. The template must fit with a column and a row to
  // spare at the right and bottom, because the loop below reads through raw row pointers.
  if (left < 0 || top < 0 || left + T.cols >= W.cols || top + T.rows >= W.rows) return false;
  int32_t bins[100] = {};
  int32_t n = 0;
  for (int y = 0; y < T.rows; ++y) {
    const uint8_t* t = T.ptr<uint8_t>(y);
    const cv::Vec3b* w = W.ptr<cv::Vec3b>(top + y) + left;
    for (int x = 0; x < T.cols; ++x) {
      if (t[x] >= 128) continue;
      // The image is in OpenCV's BGR order, so channel 2 is passed as red.
      const Hsv100 c = rgbToHue100(w[x][2], w[x][1], w[x][0]);
      // Pale and dark pixels are left out because their hue is mostly noise.
      if (c.saturation > 15 && c.value > 40 && c.hue <= 99) {
        ++bins[c.hue];
        ++n;
      }
    }
  }
  int32_t p = 0;
  for (int32_t i = 1; i < 100; ++i)
    if (bins[i] > bins[p]) p = i;
  const int32_t c = bins[p];
  // With no coloured pixel under the template (a grey or faded ornament) n
  // and c are both 0: the hit takes hue 0, so two grey bands compare equal.
  if (c >= n / 3) {
    hit.hue = p;
    return true;
  }
  const int32_t q = h / 2;
  int32_t s = 0;
  // Hue is circular, so the index wraps: bin -1 is read as bin 99.
  for (int32_t i = p - q; i <= p + q - 2; ++i) s += bins[((i % 100) + 100) % 100];
  if (c + s >= n / 2) {
    hit.hue = p;
    return true;
  }
  return false;
}

bool measureOrnamentHue(const cv::Mat& W, const cv::Mat& T, TOrnamentMatch& M, int32_t window) {
  const uint64_t good = goodOf(M);
  if (good == 0) return false;
  std::vector<int32_t> hues;
  for (uint64_t i = 0; i < good; ++i)
    if (matchHue(W, T, M.hits[i], window)) hues.push_back(M.hits[i].hue);
  if (hues.empty()) return false;
  const auto [lo, hi] = std::minmax_element(hues.begin(), hues.end());
  // Hues on both sides of the 0/100 seam would average to the opposite colour. With 2 and 98, the
  // 98 becomes -2 and the mean is 0 instead of 50.
  if (*lo <= 9 && *hi > 90)
    for (int32_t& v : hues)
      if (v > 90) v -= 100;
  int64_t sum = 0;
  for (int32_t v : hues) sum += v;
  const int32_t hue = static_cast<int32_t>(sum / static_cast<int64_t>(hues.size()));
  M.hue = hue >= 100 ? hue - 100 : hue;
  return true;
}

// Compares the horizontal offset of the two bands with the expected offset e, after a correction
// s. m gets the mean deviation. iL and iU are set only in the second stage, which is also the only
// one that can return false, so a caller may use them after a failure and not after a pass.
bool compareColumns(const TOrnamentMatch& L, const TOrnamentMatch& U, int32_t e, int32_t s, int32_t& m,
                    int32_t& iL, int32_t& iU) {
  auto count = [](const TOrnamentMatch& r) {
    uint64_t n = r.goodCount;
    // Weak matches are let in only when there are fewer than three good ones; the limit of 4 keeps
    // the index within hits[4] to hits[7].
    if (r.goodCount < 3) n += r.weakCount;
    return static_cast<int32_t>(std::min<uint64_t>(n, 4));
  };
  const int32_t nL = count(L), nU = count(U);
  int64_t sum = 0;
  int32_t pairs = 0;
  for (int32_t i = 0; i < nL; ++i) {
    for (int32_t k = 0; k < nU; ++k) {
      const int32_t dx = L.hits[4 + i].x - U.hits[4 + k].x + s;
      if (std::abs(std::abs(dx) - e) > 4) continue;
      // The deviation keeps its sign relative to the offset's direction: with e = 79, dx = 82
      // gives 3 and dx = -82 gives -3.
      const int32_t g = e == 0 ? dx : (dx >= 0 ? dx - e : dx + e);
      sum += g;
      ++pairs;
      break;
    }
  }
  if (pairs > 0) {
    m = static_cast<int32_t>(sum / pairs);
    return true;
  }
  // No pair within the tolerance: the ornament's period (157) folds the
  // deviations, and the best pairs must agree with their mean.
  int32_t smallest = -1;
  sum = 0;
  pairs = 0;
  for (int32_t i = 0; i < nL; ++i)
    for (int32_t k = 0; k < nU; ++k) {
      // With e = 79, an offset of 240 deviates by 161, which folds to 4: one whole period plus 4.
      // Values above 78 are closer to the next period and are counted from there, so the result
      // lies between 0 and 78.
      int32_t dev = std::abs(std::abs(L.hits[4 + i].x - U.hits[4 + k].x + s) - e) % 157;
      if (dev > 78) dev = 157 - dev;
      // Pairs at three times the smallest deviation so far or more are skipped. Once a deviation
      // of 0 is found, no later pair can be counted.
      if (smallest >= 0 && !(dev < 3 * smallest)) continue;
      iL = i;
      iU = k;
      sum += dev;
      ++pairs;
      if (smallest < 0 || dev < smallest) smallest = dev;
    }
  // The first pair is always counted, so this happens only when one of the bands has no matches; m
  // then keeps the caller's value.
  if (pairs == 0) return true;
  m = static_cast<int32_t>(sum / pairs);
  // Deviations 10 and 12 have the mean 11, above the smallest, and fail; 10 and 10 pass.
  return smallest >= m;
}

// Compares the vertical distance between the bands with the expected b, within t. out gets the
// mean distance, or the outlier that caused a failure, and stays -1 when a band has no good match,
// which counts as a pass.
bool compareRows(const TOrnamentMatch& L, const TOrnamentMatch& U, int32_t e, int32_t b, int32_t t, int32_t& out) {
  out = -1;
  const uint64_t nL = goodOf(L), nU = goodOf(U);
  int64_t sum = 0;
  int32_t pairs = 0, smallest = std::numeric_limits<int32_t>::max(), largest = std::numeric_limits<int32_t>::min();
  for (uint64_t j = 0; j < nL; ++j)
    for (uint64_t k = 0; k < nU; ++k) {
      // Only matches whose columns fit the expected offset within 12 are compared, so that the
      // bands' slope does not enter the distance.
      if (std::abs(std::abs(L.hits[j].x - U.hits[k].x) - e) > 12) continue;
      const int32_t r = L.hits[j].y - U.hits[k].y;
      sum += r;
      ++pairs;
      smallest = std::min(smallest, r);
      largest = std::max(largest, r);
      break;
    }
  if (pairs > 0) {
    const int32_t m = static_cast<int32_t>(sum / pairs);
    out = m;
    bool passed = std::abs(b - m) <= t;
    // One bad pair fails the check even when the mean is right. With b = 61 and t = 6, a distance
    // of 53 is 8 short, over the limit of 7, and 70 is 9 too far, over the limit of 8.
    if (smallest < b && b - smallest > t + 1) {
      out = smallest;
      passed = false;
    }
    if (largest > b && largest - b > t + 2) {
      out = largest;
      passed = false;
    }
    return passed;
  }
  if (nL == 0 || nU == 0) return true;
  // No pair by column: the closest columns, with the slope allowed over the
  // distance of the last pair compared.
  int32_t best = std::numeric_limits<int32_t>::max();
  int32_t r = 0;
  for (uint64_t j = 0; j < nL; ++j)
    for (uint64_t k = 0; k < nU; ++k) {
      const int32_t dx = std::abs(L.hits[j].x - U.hits[k].x);
      if (dx < best) {
        best = dx;
        r = L.hits[j].y - U.hits[k].y;
      }
    }
  out = r;
  const double delta = std::abs(L.hits[nL - 1].x - U.hits[nU - 1].x);
  // Half a degree of slope is allowed: over 200 columns that adds about 1.7 rows to t.
  return std::abs(b - r) <= std::sin(0.5 * CV_PI / 180.0) * delta + t;
}

void checkOrnamentAlignment(const TOrnamentMatch& L, const TOrnamentMatch& U, bool isTop, int32_t& rowDistance,
                            TAuthenticityElement& E) {
  // Templates with odd and even keys sit half a period apart, 79 of 157 pixels; keys of the same
  // parity should line up.
  const int32_t e = (L.templateKey % 2 == U.templateKey % 2) ? 0 : 79;
  int32_t m = 0, iL = 0, iU = 0;
  const bool passed = compareColumns(L, U, e, isTop ? 2 : -2, m, iL, iU);
  // m may be negative and is stored as unsigned, so a reader has to convert it back to a signed
  // value.
  E.Reserved2 = static_cast<uint32_t>(m);
  if (passed) {
    setResult(E, 1, 1);
    return;
  }
  setResult(E, 0, kDiagnoseOrnamentShift);
  const TOrnamentHit& u = U.hits[4 + iU];
  const TOrnamentHit& l = L.hits[4 + iL];
  const int32_t w = U.templateWidth / 2;
  E.ElementRect.top = u.y - w;
  E.ElementRect.bottom = l.y + w;
  // The rectangle covers both bands in height, but in width only the match that lies further left.
  if (u.x < l.x) {
    E.ElementRect.left = u.x - w;
    E.ElementRect.right = u.x + w;
  } else {
    E.ElementRect.left = l.x - L.templateWidth / 2;
    E.ElementRect.right = l.x + L.templateWidth / 2;
  }
  int32_t distance = -1;
  // The expected row distance is 61 or 70 at the top and 63 or 72 at the left, depending on the
  // lower template. rowDistance gets a value only if the rows fail as well: at the top with key 0,
  // matches 50 rows apart miss 61 by more than 6, so 50 is reported and later serves
  // PhotoReplaceCheck().
  const int32_t expected = (L.templateKey <= 1 ? 63 : 72) - (isTop ? 2 : 0);
  if (!compareRows(L, U, e, expected, isTop ? 6 : 5, distance)) distance = -1;
  rowDistance = distance;
}

void checkOrnamentColour(const cv::Mat& W, const cv::Mat& TL, const cv::Mat& TU, TOrnamentMatch& L,
                         TOrnamentMatch& U, TAuthenticityElement& E) {
  bool passed = false;
  E.Reserved2 = 0;
  // If the lower band gives no hue, the upper one is not measured and both keep the 98 set by
  // checkOrnamentSide(), which lies outside the range tested below.
  if (measureOrnamentHue(W, TL, L, 5) && measureOrnamentHue(W, TU, U, 5)) {
    const int32_t d = std::abs(L.hue - U.hue);
    // Hue distance is taken the short way round the circle: 98 and 2 differ by 4 and pass, 97 and
    // 3 differ by 6 and fail.
    const int32_t delta = d <= 50 ? d : 100 - d;
    passed = delta <= 5;
    E.Reserved2 = static_cast<uint32_t>(delta);
  }
  if (passed)
    setResult(E, 1, 1);
  else
    setResult(E, 0, kDiagnoseOrnamentColour);
  auto coloured = [](int32_t hue) { return hue >= 9 && hue <= 87; };
  // This overrides a pass: two bands of equal hue still fail when that hue lies between 9 and 87.
  if (coloured(L.hue) || coloured(U.hue)) {
    setResult(E, 0, kDiagnoseOrnamentHue);
    E.ElementRect = widenedBox(L);
  }
}

// The ornament should vanish in infrared, so finding the lower template near its white-light
// position is the failure. An empty search area or template finds nothing and therefore passes.
void checkOrnamentInfrared(const cv::Mat&, const cv::Mat& I, const cv::Mat& TL, const TOrnamentMatch& L,
                           TAuthenticityElement& E) {
  // The search area is three band heights tall and starts one above the band. A template height of
  // 40 and centres from row 100 to 110 give bh = 50 and rows 50 to 200, cut at the image border.
  const int32_t bh = L.templateHeight + L.boxBottom - L.boxTop;
  const int32_t top = std::max(L.boxTop - bh, 0);
  const int32_t height = top + 3 * bh > I.rows ? I.rows - top - 1 : 3 * bh;
  const int32_t bw = L.templateWidth + L.boxRight - L.boxLeft;
  const int32_t left = std::max(L.boxLeft - bw, 0);
  const int32_t width = left + bw + 2 * bh > I.cols ? I.cols - left - 1 : bw + 2 * bh;
  TOrnamentMatch found{};
  const cv::Rect area = cv::Rect(left, top, width, height) & cv::Rect(0, 0, I.cols, I.rows);
  if (!area.empty() && !TL.empty()) {
    // The infrared image carries one channel of information; the template
    // is grey.
    cv::Mat grey = I(area);
    if (grey.channels() != 1) ConvertToGrayChannel(I(area).clone(), grey, 7);
    matchTemplatePositions(grey, TL, found);
  }
  if (found.goodCount == 0 && found.weakCount == 0) {
    setResult(E, 1, 1);
    E.Reserved2 = 0;
    return;
  }
  setResult(E, 0, kDiagnoseOrnamentInfrared);
  // A failure on weak matches alone carries the score 0.
  E.Reserved2 = found.goodCount > 0 ? static_cast<uint32_t>(found.hits[4].score) : 0;
  E.ElementRect = widenedBox(L);
}

// Strokes of the ornament as line segments relative to the match centre, in strip pixels. The
// twelve rows and their mirror images make 24, which is also the number of segments a hit can
// hold, so a longer table would be cut in placeSegments().
const std::vector<TOrnamentSegment>& lowerBandSegments() {
  static const std::vector<TOrnamentSegment> rows = withMirrored(
      {{14, 0, 16, -9},
       {19, -12, 23, -13},
       {16, 4, 21, 3},
       {4, -30, 9, -35},
       {9, -36, 18, -40},
       {48, -10, 51, 0},
       {43, 3, 47, 4},
       {41, -14, 45, -12},
       {62, -11, 64, 1},
       {64, -25, 64, -20},
       {47, -40, 57, -35},
       {58, -34, 65, -25}},
      0, 12);
  return rows;
}

// Mirroring starts at row 1 because row 0 is its own mirror image; copying it would count that
// stroke twice.
const std::vector<TOrnamentSegment>& upperBandSegments() {
  static const std::vector<TOrnamentSegment> rows =
      withMirrored({{-3, 4, 3, 4}, {3, 4, 10, 9}, {29, 0, 20, 7}, {36, 0, 45, 7}, {63, 0, 56, 6}, {70, 1, 74, 4}}, 1,
                   6);
  return rows;
}

// Turns the area around a segment so that the stroke runs vertically; each row then crosses it,
// and the gap between two edges is the stroke's width in that row. k enlarges the margin from
// strip pixels to the full resolution.
void segmentLineWidths(const cv::Mat& E, const TOrnamentSegment& s, std::vector<int32_t>& widths, double k) {
  if (E.empty() || E.type() != CV_8UC1) return;
  const int32_t A = static_cast<int32_t>(std::atan2(s.y2 - s.y1, s.x2 - s.x1) * 180.0 / CV_PI);
  const int32_t m = static_cast<int32_t>(k * 6);
  const cv::Rect region = cv::Rect(std::min(s.x1, s.x2) - m, std::min(s.y1, s.y2) - m,
                                   2 * m + std::abs(s.x1 - s.x2) + 1, 2 * m + std::abs(s.y1 - s.y2) + 1) &
                          cv::Rect(0, 0, E.cols, E.rows);
  if (region.empty()) return;
  const int side = std::max(region.width, region.height);
  // A segment from (48, -10) to (51, 0) has an angle of 73 degrees and is turned by -17 to stand
  // upright. Negative angles are first moved up by 180, which describes the same line.
  const cv::Mat rotation = cv::getRotationMatrix2D(cv::Point2f(region.width / 2.0f, region.height / 2.0f),
                                                   (A < 0 ? A + 180 : A) - 90.0, 1.0);
  cv::Mat canvas;
  // Nearest-neighbour sampling keeps edge pixels at exactly 255, the value tested below;
  // interpolation would blur them away.
  cv::warpAffine(E(region), canvas, rotation, cv::Size(side, side), cv::INTER_NEAREST, cv::BORDER_CONSTANT,
                 cv::Scalar(32));
  for (int y = 0; y < canvas.rows; ++y) {
    const uint8_t* row = canvas.ptr<uint8_t>(y);
    double H = -1;
    double I = std::numeric_limits<float>::max();
    bool set = false;
    for (int j = 0; j < canvas.cols; ++j) {
      if (row[j] != 255) continue;
      if (H == -1) {
        H = j;
      } else if (j > 0 && row[j - 1] == 255) {
        // Adjacent edge pixels count as one edge at their middle. Edge pixels at 10, 11 and 18
        // give an edge at 10.5 and a gap of 7.5, stored as 7. The narrowest gap in a row wins, and
        // a row with a single edge adds nothing.
        H += 0.5;
      } else {
        const double e = (j + 1 < canvas.cols && row[j + 1] == 255) ? j + 0.5 - H : j - H;
        I = std::min(I, e);
        set = true;
        H = j;
      }
    }
    if (set) widths.push_back(static_cast<int32_t>(I));
  }
}

// Needs segments already placed on the hits. On -1 the histogram is left unchanged; linePeak()
// relies on this, as it passes in zeros and ignores the return value.
int32_t lineWidthHistogram(const cv::Mat& edges, const TOrnamentMatch& M, std::vector<int32_t>& histogram,
                           double k) {
  if (edges.empty() || histogram.empty() || M.goodCount == 0) return -1;
  histogram.assign(128, 0);
  std::vector<int32_t> widths;
  for (uint64_t i = 0; i < goodOf(M); ++i) {
    const TOrnamentHit& hit = M.hits[i];
    for (uint64_t n = 0; n < std::min<uint64_t>(hit.segmentCount, 24); ++n) {
      widths.clear();
      segmentLineWidths(edges, hit.segments[n], widths, k);
      for (int32_t w : widths)
        if (w >= 0 && w < 128) ++histogram[static_cast<size_t>(w)];
    }
  }
  return 0;
}

namespace {

// Scales the table's segments onto each good hit of the full-resolution
// strip; false when no hit kept one.
bool placeSegments(TOrnamentMatch& M, const std::vector<TOrnamentSegment>& table, int32_t dx, int32_t dy, double k,
                   const cv::Size& F, int32_t rowLo, int32_t rowHi) {
  bool any = false;
  for (uint64_t i = 0; i < goodOf(M); ++i) {
    TOrnamentHit& hit = M.hits[i];
    // The matches may carry segments from an earlier call, so the count starts again at zero.
    hit.segmentCount = 0;
    for (const TOrnamentSegment& s : table) {
      // Moves the table entry to the hit in strip pixels, then scales it: x = 14 at hit.x = 100
      // with dx = 78 and k = 2 lands on 384.
      const TOrnamentSegment t{static_cast<int32_t>((s.x1 + hit.x + dx) * k),
                               static_cast<int32_t>((s.y1 + hit.y + dy) * k),
                               static_cast<int32_t>((s.x2 + hit.x + dx) * k),
                               static_cast<int32_t>((s.y2 + hit.y + dy) * k)};
      if (t.x1 <= 0 || t.x1 >= F.width || t.x2 <= 0 || t.x2 >= F.width) continue;
      // Both ends must lie strictly between the row limits, which keeps a segment wholly on its
      // own side of the photo's edge.
      if (t.y1 <= rowLo || t.y1 >= rowHi || t.y2 <= rowLo || t.y2 >= rowHi) continue;
      if (hit.segmentCount < 24) hit.segments[hit.segmentCount++] = t;
    }
    if (hit.segmentCount > 0) any = true;
  }
  return any;
}

// The band's line-width peak (three-bin centroid of the smoothed
// histogram) and the mean width; false when it has none.
bool linePeak(const cv::Mat& edges, TOrnamentMatch& M, double k, float& mean) {
  std::vector<int32_t> h(128, 0);
  lineWidthHistogram(edges, M, h, k);
  std::vector<int32_t> s(128, 0);
  // Bins 0 and 127 stay 0, so a peak, if there is one, has a neighbour on both sides. An empty
  // histogram puts p at 0, and linePeriod keeps its old value of 0.
  for (size_t i = 1; i < 127; ++i) s[i] = h[i - 1] + h[i] + h[i + 1];
  mean = 0;
  HistogramMeanOfVector(s, &mean, 0, 128);
  const size_t p = static_cast<size_t>(std::max_element(s.begin(), s.end()) - s.begin());
  if (p >= 1 && p <= 126 && s[p] != 0) {
    // The centroid of the peak bin and its two neighbours, weighted by their
    // own counts: a divisor of s[p-1] + 2 s[p] instead would halve the width
    // of a peak without neighbours and bias every other one towards it. The
    // verdict sets the two bands' periods against a tolerance in millimetres,
    // so a period has to be a width for that tolerance to mean what it says.
    const double weights = static_cast<double>(s[p - 1]) + s[p] + s[p + 1];
    // Counts 10, 20 and 20 in bins 6, 7 and 8 give 360 / 50 = 7.2.
    M.linePeriod = ((p + 1.0) * s[p + 1] + static_cast<double>(p) * s[p] + (p - 1.0) * s[p - 1]) / weights;
  }
  return M.linePeriod > DBL_EPSILON;
}

}  // namespace

// Compares the stroke widths of the ornament on the photo with those on the page. Each way out
// before the comparison leaves result 2, since missing segments or peaks say nothing about the
// widths.
int32_t checkOrnamentLineWidths(const TPhotoPosition& P, const cv::Mat& F, const cv::Rect& S, int32_t R,
                                TOrnamentMatch& L, TOrnamentMatch& U, TAuthenticityElement& E) {
  E.ElementType = kElementLineWidths;
  E.ElementResult = 2;
  L.linePeriod = U.linePeriod = 0;
  if (R < kHighResolution) return -1;
  const double k = R / static_cast<double>(kStripResolution);
  const int32_t h = static_cast<int32_t>(R * 0.3 / 1000.0);
  // The tolerance is 0.04 mm in pixels; at 20000 pixels per metre that is 0.8.
  const double tol = R * 0.04 / 1000.0;
  int32_t ax = 0, ay = 0;
  // The segment tables are drawn for one position of the ornament; these shifts fit them to the
  // template that matched, about half a period for the odd keys.
  switch (L.templateKey) {
    case 0: ay = 8; break;
    case 1: ax = 78; ay = 8; break;
    case 3: ax = 78; break;
    default: break;
  }
  const int32_t bx = U.templateKey == 5 ? 78 : 0;
  // The lower band keeps segments below the photo's top edge and the upper band those above it,
  // both at least 0.3 mm away, so that the edge itself is not measured as a stroke. Subtracting
  // S.y turns page rows into strip rows.
  if (!placeSegments(L, lowerBandSegments(), ax, ay, k, F.size(), P.FieldRect.top + h - S.y, F.rows)) return 0;
  if (!placeSegments(U, upperBandSegments(), bx, 0, k, F.size(), 0, P.FieldRect.top - S.y - h)) return 0;
  cv::Mat edges;
  ConvertToGrayChannel(F, edges, 7);
  if (!edges.empty()) {
    cv::Mat blurred;
    cv::medianBlur(edges, blurred, 3);
    if (!blurred.empty() && blurred.channels() == 1) cv::Canny(blurred, edges, 40, 80, 3, false);
  }
  float meanL = 0, meanU = 0;
  if (!linePeak(edges, L, k, meanL)) return 0;
  linePeak(edges, U, k, meanU);
  if (L.linePeriod != 0 && U.linePeriod != 0) {
    // The smaller difference decides, so both the means and the peaks must differ by more than the
    // tolerance to fail. Means 1.5 apart and peaks 0.5 apart pass at 0.8.
    const double d = std::min<double>(std::fabs(meanU - meanL), std::fabs(L.linePeriod - U.linePeriod));
    if (d > tol)
      setResult(E, 0, kDiagnoseLineWidths);
    else
      setResult(E, 1, 1);
  }
  return 0;
}

}  // namespace photoprot

namespace photoprot {

namespace {

TAuthenticityElement& newElement(std::deque<TAuthenticityElement>& elements, int32_t type, uint16_t diagnose) {
  elements.emplace_back();
  TAuthenticityElement& e = elements.back();
  ClearAuthenticityElement(e);
  e.ElementType = type;
  e.ElementResult = 2;
  e.ElementDiagnose = diagnose;
  e.CriticalFlag = 1;
  return e;
}

cv::Mat templateOf(const std::map<int32_t, cv::Mat>& templates, int32_t key) {
  const auto it = templates.find(key);
  return it == templates.end() ? cv::Mat() : it->second.clone();
}

}  // namespace

// Needs a good match in both bands and both templates; otherwise it returns before adding an
// element, so an edge contributes either four elements or none. It reads the photo copy, not the
// caller's record.
int32_t CPhotoProtRUS::checkOrnamentSide(const OrnamentStrip& strip, TOrnamentMatch& L, TOrnamentMatch& U,
                                         bool sideKnown, bool isTop, int32_t& rowDistance) {
  cv::Mat TL, TU;
  if (L.goodCount > 0 && U.goodCount > 0) {
    TL = templateOf(templates, L.templateKey);
    TU = templateOf(templates, U.templateKey);
  }
  if (TL.empty() || TU.empty()) return -1;
  const TPhotoPosition& P = photo;
  const uint16_t diagnose = sideKnown ? 0 : 8;
  const size_t first = elements.size();
  for (int32_t type : {kElementAlignment, kElementColour, kElementInfrared, kElementLineWidths})
    newElement(elements, type, diagnose);
  // The line-width element is the last one added. With diagnose 0 it is left out by
  // collectElements() when the resolution is too low to measure it.
  if (resolution < kHighResolution) elements.back().ElementDiagnose = 0;
  const Corner c0 = cornerOf(P, 0), c1 = cornerOf(P, 1), c3 = cornerOf(P, 3);
  const int32_t g = isTop ? (sideKnown ? (c0.y + c1.y) / 2 : P.FieldRect.top)
                          : (sideKnown ? (c0.x + c3.x) / 2 : P.FieldRect.left);
  // Box rows are added to this offset for both edges, so for the left edge a strip's rows count
  // the page's columns, hence rect.x.
  const int32_t o = isTop ? strip.rect.y : strip.rect.x;
  L.hue = U.hue = 98;
  for (uint64_t i = 0; i < std::min<uint64_t>(L.goodCount, 4); ++i) L.hits[i].hue = 98;
  for (uint64_t i = 0; i < std::min<uint64_t>(U.goodCount, 4); ++i) U.hits[i].hue = 98;
  // The bands' boxes are in strip pixels (15800 per metre), the edge in
  // page pixels: the boxes are brought to the page's scale first.
  const double toPage = static_cast<double>(resolution) / kStripResolution;
  // At 7900 pixels per metre toPage is 0.5: with o = 100 and boxBottom = 60 the lower band ends at
  // 130, and an edge at 140 puts it on the wrong side.
  const bool wrongSide = o + L.boxBottom * toPage < g || o + U.boxTop * toPage > g;
  for (size_t n = first; n < elements.size(); ++n) {
    TAuthenticityElement& e = elements[n];
    if ((e.ElementType == kElementAlignment || e.ElementType == kElementColour) && wrongSide) {
      // With a known edge the element stays unjudged and carries the diagnose. If the edge is only
      // taken from the field rectangle, its position is too uncertain for that, and the check runs
      // as usual.
      if (sideKnown) {
        e.ElementDiagnose = kDiagnoseOrnamentWrongSide;
        continue;
      }
      e.ElementDiagnose = 0;
    }
    switch (e.ElementType) {
      case kElementAlignment: checkOrnamentAlignment(L, U, isTop, rowDistance, e); break;
      case kElementColour: checkOrnamentColour(strip.white, TL, TU, L, U, e); break;
      case kElementInfrared:
        if (!strip.infrared.empty()) checkOrnamentInfrared(strip.white, strip.infrared, TL, L, e);
        break;
      case kElementLineWidths:
        if (sideKnown) checkOrnamentLineWidths(P, strip.fullWhite, strip.rect, resolution, L, U, e);
        break;
      default: break;
    }
  }
  return 0;
}

void CPhotoProtRUS::PhotoReplaceCheck(const TOrnamentMatch& topL, const TOrnamentMatch& topU,
                                      const TOrnamentMatch& leftU, const TOrnamentMatch& leftL, int32_t v) {
  const TPhotoPosition& P = photo;
  const bool topOk = cornerOf(P, 0).status > 0 && cornerOf(P, 1).status > 0;
  const bool leftOk = cornerOf(P, 0).status > 0 && cornerOf(P, 3).status > 0;
  // The margin is tighter when the distance between the bands was measured rather than assumed.
  const int32_t c = v == -1 ? 5 : 3;
  TAuthenticityElement* alignment = nullptr;
  for (TAuthenticityElement& e : elements)
    if (e.ElementType == kElementAlignment) {
      alignment = &e;
      break;
    }
  // The ornament over the photo alone, nearer the photo's edge than the
  // printed ornament would be: a photo set in from another page.
  auto judge = [&](const TOrnamentMatch& L, const TOrnamentMatch& U, bool ok, int32_t edge) {
    // An edge that gets past this has no elements of its own, because checkOrnamentSide() needs
    // good matches in both bands. The element rewritten therefore comes from the other edge, and
    // without one nothing is reported.
    if (!alignment || !ok || L.goodCount == 0 || U.goodCount != 0 || U.weakCount != 0) return;
    if (alignment->ElementDiagnose == kDiagnoseOrnamentShift || alignment->ElementDiagnose == 117) return;
    const uint64_t n = std::min<uint64_t>(L.goodCount, 4);
    size_t at = 0;
    for (size_t i = 1; i < n; ++i)
      if (L.hits[i].y < L.hits[at].y) at = i;
    int32_t y = L.hits[at].y;
    // The topmost match is normally used as it is. If it lies between others and an earlier one is
    // more than a row lower, the mean row is taken instead, so one stray match does not decide.
    if (at != 0 && at != n - 1) {
      bool lower = false;
      for (size_t i = 0; i < at; ++i)
        if (L.hits[i].y > y + 1) lower = true;
      if (lower) {
        int64_t sum = 0;
        for (size_t i = 0; i < n; ++i) sum += L.hits[i].y;
        y = static_cast<int32_t>(sum / static_cast<int64_t>(L.goodCount));
      }
    }
    const int32_t e = v != -1 ? v : (L.templateKey <= 1 ? 63 : 72);
    // With e = 63, a template height of 40 and c = 5, y must exceed 103 and lie less than 38
    // beyond the edge: with the edge at 100, y = 120 is reported.
    if (y > e + L.templateHeight && y - edge < e - L.templateHeight / 2 - c) {
      alignment->ElementResult = 0;
      alignment->ElementDiagnose = kDiagnosePhotoReplaced;
      alignment->ElementRect.bottom =
          static_cast<int32_t>(P.FieldRect.top * static_cast<double>(resolution) / kStripResolution +
                               alignment->ElementRect.top);
    }
  };
  judge(topL, topU, topOk, P.FieldRect.top);
  judge(leftL, leftU, leftOk, P.FieldRect.top);
}

// For two elements of the same type a failure beats a pass or no verdict, and a pass beats no
// verdict. Two failures are both kept, as each shows its own place. Two equal results of another
// kind become one element that covers the whole photo.
void CPhotoProtRUS::collectElements(bool topInfrared) {
  dropped.assign(elements.size(), false);
  for (size_t i = 0; i < elements.size(); ++i)
    for (size_t b = 0; b < i; ++b) {
      if (dropped[b] || dropped[i] || elements[b].ElementType != elements[i].ElementType) continue;
      const uint16_t rb = elements[b].ElementResult, ri = elements[i].ElementResult;
      if (rb == 0 && ri == 0) continue;
      if (rb == 0) {
        dropped[i] = true;
      } else if (ri == 0) {
        dropped[b] = true;
      } else if (rb == 2 && ri == 1) {
        dropped[b] = true;
      } else if (rb == 1 && ri == 2) {
        dropped[i] = true;
      } else {
        elements[b].ElementRect = photo.FieldRect;
        dropped[i] = true;
      }
    }
  for (size_t i = 0; i < elements.size(); ++i) {
    if (dropped[i]) continue;
    const TAuthenticityElement& e = elements[i];
    // Unjudged line widths are left out unless a diagnose such as 8 explains why; the same goes
    // for infrared below when the top strip has no infrared image. Skipped elements stay in the
    // deque, since erasing them could move entries whose addresses check already holds.
    if (e.ElementResult == 2 && e.ElementType == kElementLineWidths &&
        (e.ElementDiagnose == 0 || e.ElementDiagnose == kDiagnoseOrnamentWrongSide))
      continue;
    if (e.ElementResult == 2 && e.ElementType == kElementInfrared && !topInfrared &&
        (e.ElementDiagnose == 0 || e.ElementDiagnose == 8))
      continue;
    appendToCheck(elements[i]);
  }
  check.UpdateResult();
}

}  // namespace photoprot
