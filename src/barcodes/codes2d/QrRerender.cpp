// QR code redrawing: finds the three finder patterns of a grey field image,
// straightens the symbol, fits the module grid to the finder and timing
// patterns, samples every module and paints a clean black-on-white copy.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "barcodes/BarcodeImageHelpers.h"
#include "barcodes/ScanLineAnalyzer.h"
#include "barcodes/codes2d/Codes2DImaging.h"
#include "barcodes/codes2d/QrRerender.h"
#include "dochelpers/imageops/Histograms.h"

namespace codes2d::qr {
namespace {

// Halves go away from zero, 2.5 to 3 and -2.5 to -3, where cvRound would take the even neighbour.
int roundi(double v) { return static_cast<int>(std::lround(v)); }

// Mean grey of the part of the rectangle inside the image; false when
// nothing of it is inside.
bool clippedMean(const cv::Mat& image, const cv::Rect& r, double& mean) {
  // Leaves mean untouched when it returns false, so callers keep their preset value.
  const cv::Rect inside = r & cv::Rect(0, 0, image.cols, image.rows);
  if (inside.width <= 0 || inside.height <= 0) return false;
  mean = cv::mean(image(inside))[0];
  return true;
}

}  // namespace

// Element k lies between edges k-1 and k, so elements 1 to 5 are the dark, light, dark, light,
// dark bars and element 0 is what precedes them. The outer pair and the inner pair are compared;
// the centre bar is not. Widths of 1000 and 1400 pass (400 is below 500), 1000 and 1500 fail, and
// a zero width fails too.
bool isSymmetricFinderRun(const std::vector<int32_t>& w) {
  if (w.size() < 6) return false;
  return std::abs(w[1] - w[5]) < std::min(w[1], w[5]) / 2.0 && std::abs(w[2] - w[4]) < std::min(w[2], w[4]) / 2.0;
}

// Each rectangle must lie wholly inside the image and have its own mean in the range, so one bad
// bar rejects the set. The average weighs the rectangles equally whatever their area, and is
// written only on success.
bool checkRectMeans(const cv::Mat& image, const std::vector<cv::Rect>& rects, int low, int high, int& average) {
  int64_t sum = 0;
  for (const cv::Rect& r : rects) {
    if (r.width <= 0 || r.height <= 0 || r.x < 0 || r.y < 0 || r.x + r.width > image.cols ||
        r.y + r.height > image.rows)
      return false;
    const int mean = static_cast<int>(cv::mean(image(r))[0]);
    if (mean < low || mean > high) return false;
    sum += mean;
  }
  if (rects.empty()) return false;
  average = static_cast<int>(sum / static_cast<int64_t>(rects.size()));
  return true;
}

// Builds the dark frame, the centre and the light ring from the horizontal and vertical edges and
// checks their greys. The pattern is filled only after all checks have passed, so a failed try
// leaves it as it was.
bool validateFinderPattern(const cv::Mat& quarter, const barcodes::ScanLineAnalyzer& h,
                           const barcodes::ScanLineAnalyzer& v, FinderPattern& pattern) {
  if (h.edgePositions.size() < 6 || v.edgePositions.size() < 6 || h.elementWidths.size() < 6 ||
      v.elementWidths.size() < 6)
    return false;
  int he[6], ve[6], hw[6], vw[6];
  for (int k = 0; k < 6; ++k) {
    he[k] = roundi(h.edgePositions[k]);
    ve[k] = roundi(v.edgePositions[k]);
    // Element widths are in hundredths of a pixel, edge positions in pixels.
    hw[k] = h.elementWidths[k] / 100;
    vw[k] = v.elementWidths[k] / 100;
  }
  const cv::Rect top(he[0], ve[0], he[5] - he[0], vw[1]);
  const cv::Rect left(he[0], ve[0], hw[1], ve[5] - ve[0]);
  const cv::Rect bottom(he[0], ve[4], he[5] - he[0], vw[5]);
  const cv::Rect right(he[4], ve[0], hw[5], ve[5] - ve[0]);
  const cv::Rect centre(he[2], ve[2], hw[3], vw[3]);
  int dark = 0;
  if (!checkRectMeans(quarter, {top, left, bottom, right, centre}, 0, 128, dark)) return false;
  const cv::Rect lightTop(he[1], ve[1], he[4] - he[1], vw[2]);
  const cv::Rect lightLeft(he[1], ve[1], hw[2], ve[4] - ve[1]);
  const cv::Rect lightBottom(he[1], ve[3], he[4] - he[1], vw[4]);
  const cv::Rect lightRight(he[3], ve[1], hw[4], ve[4] - ve[1]);
  int light = 0;
  // The ring is judged relative to the frame: with a dark average of 30 each light side needs a
  // mean of at least 70.
  if (!checkRectMeans(quarter, {lightTop, lightLeft, lightBottom, lightRight}, dark + 40, 255, light)) return false;
  pattern.left = static_cast<float>(he[0]);
  pattern.top = static_cast<float>(ve[0]);
  // The centre spans three modules, hence the division by 3, which drops the remainder: 17 pixels
  // count as 5. Six measurements are averaged, two from the centre and four from the frame.
  pattern.darkModuleSize = static_cast<float>(centre.height / 3 + centre.width / 3 + top.height + right.width +
                                              bottom.height + left.width) /
                           6.0f;
  pattern.lightModuleSize =
      static_cast<float>(lightTop.height + lightRight.width + lightBottom.height + lightLeft.width) / 4.0f;
  // Halfway between both averages: 30 and 220 give 125.
  pattern.threshold = (dark + light) / 2;
  return true;
}

// Expects the pattern towards the top left, with the rest of the symbol to the right and below;
// the caller mirrors the other quarters to fit. The first position that passes all checks wins.
bool findFinderPattern(const cv::Mat& quarter, FinderPattern& pattern) {
  if (quarter.empty() || quarter.rows < 12 || quarter.cols < 12) return false;
  const cv::Rect probe = cv::Rect(quarter.cols / 2, quarter.rows / 2, quarter.cols / 2, quarter.rows / 2) &
                         cv::Rect(0, 0, quarter.cols, quarter.rows);
  const int32_t count = quarter.rows * quarter.cols / 100;
  const int spread = HistogramSpread(quarter(probe), count, count);
  int32_t threshold = spread / 10;
  // A spread below 10 divides down to 0, and 20 is used instead.
  if (threshold < 1) threshold = 20;

  barcodes::ScanLineAnalyzer h, v;
  cv::Mat profile;
  // A band of ten rows moves down one row at a time, and averaging over the band dampens
  // single-pixel noise. Each band with a plausible run is then confirmed by vertical bands through
  // its centre bar.
  for (int j = 0; j < quarter.rows - 11; ++j) {
    if (!barcodes::projectionProfileImage(quarter(cv::Rect(0, j, quarter.cols, 10)), false, profile)) continue;
    h.reset();
    h.gradientThreshold = threshold;
    if (h.extractEdges(profile, 0, 1) != 0 || !isSymmetricFinderRun(h.elementWidths) || h.edgePositions.size() < 4)
      continue;
    // The ten columns must fit inside the centre bar: edges at 40 and 55 give x from 40 to 44,
    // while a bar of ten pixels or less gives no try at all.
    for (int x = roundi(h.edgePositions[2]); x + 10 < roundi(h.edgePositions[3]); ++x) {
      if (x < 0 || x + 10 > quarter.cols) continue;
      if (!barcodes::projectionProfileImage(quarter(cv::Rect(x, 0, 10, quarter.rows)), true, profile)) continue;
      v.reset();
      v.gradientThreshold = threshold;
      if (v.extractEdges(profile, static_cast<float>(h.elementWidths[1] / 2), 1) != 0) continue;
      if (!isSymmetricFinderRun(v.elementWidths)) continue;
      const int32_t hw1 = h.elementWidths[1], vw1 = v.elementWidths[1];
      // Outer bars of 500 and 700 in the two directions agree (200 against a limit of 250), 500
      // and 800 do not.
      if (std::abs(vw1 - hw1) > std::min(vw1, hw1) / 2) continue;
      if (!validateFinderPattern(quarter, h, v, pattern)) continue;
      const auto& he = h.edgePositions;
      const auto& ve = v.edgePositions;
      // Converts hundredths to pixels and divides the centre into three modules: 1500 gives 5
      // pixels.
      const float hThird = h.elementWidths[3] / 300.0f, vThird = v.elementWidths[3] / 300.0f;
      // Eight module boundaries from the outer corner inwards. The six edges supply 0, 1, 2, 5, 6
      // and 7; boundaries 3 and 4 inside the centre are interpolated.
      pattern.boundaries = {cv::Point2f(he[0], ve[0]),
                            cv::Point2f(he[1], ve[1]),
                            cv::Point2f(he[2], ve[2]),
                            cv::Point2f(he[2] + hThird, ve[2] + vThird),
                            cv::Point2f(he[3] - hThird, ve[3] - vThird),
                            cv::Point2f(he[3], ve[3]),
                            cv::Point2f(he[4], ve[4]),
                            cv::Point2f(he[5], ve[5])};
      return true;
    }
  }
  return false;
}

// Snaps evenly spaced positions to measured edges so that an error in the pitch does not add up
// along the strip. Edges must be ascending, because the search does not go back before the last
// match.
void alignGridPositions(std::vector<float>& positions, float pitch, const std::vector<float>& edges) {
  std::vector<float> deltas(positions.size(), 0.0f);
  size_t start = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    for (size_t e = start; e < edges.size(); ++e) {
      if (std::fabs(positions[i] - edges[e]) < pitch / 2) {
        deltas[i] = edges[e] - positions[i];
        positions[i] = edges[e];
        // The next position restarts from the edge: with pitch 10, position 30 and an edge at 33,
        // the next one becomes 43. A position without an edge within half a pitch stays where it
        // is.
        if (i + 1 < positions.size()) positions[i + 1] = edges[e] + pitch;
        start = e;
        break;
      }
    }
  }
  if (positions.size() < 2) return;
  float sum = 0;
  for (float d : deltas) sum += d;
  const float m = sum / static_cast<float>(positions.size() - 1);
  if (std::fabs(m) < 0.2f) return;
  for (size_t i = 0; i < positions.size(); ++i)
    if (std::fabs(deltas[i]) > 3 * std::fabs(m)) positions[i] += m;
}

namespace {

// Expected module positions along one timing strip; false without edges.
bool timingPositions(const cv::Mat& strip, bool alongRows, float pitch, std::vector<float>& positions) {
  std::vector<int32_t> profile;
  if (!barcodes::projectionProfile(strip, alongRows, profile)) return false;
  barcodes::ScanLineAnalyzer analyser;
  if (analyser.extractEdgesFromProfile(profile, 0, 1) != 0 || analyser.edgePositions.empty()) return false;
  positions.clear();
  // Needs a positive pitch to end, which buildModuleGrid() ensures before calling. The positions
  // are relative to the strip, not to the image.
  for (float p = analyser.edgePositions.front(); p < static_cast<float>(profile.size()); p += pitch)
    positions.push_back(p);
  alignGridPositions(positions, pitch, analyser.edgePositions);
  return true;
}

// Halves the number of positions and goes down to an odd number: 13 gives 6 and then 5, 10 gives
// 5. Counts of 0 and 1 give -1, which the caller rejects with its n < 1 test.
int oddHalf(size_t count) {
  int n = static_cast<int>(count / 2);
  if (n % 2 == 0) n -= 1;
  return n;
}

}  // namespace

// Columns 0 to 7 come from the left patterns, 8 to q-8 from the timing strip and the last seven
// from the right pattern; rows work the same way. The grid is written only when both strips lead
// to the same size.
bool buildModuleGrid(const cv::Mat& warped, const std::array<FinderPattern, 3>& p, float dark, float light,
                     ModuleGrid& grid) {
  const FinderPattern& tl = p[0];
  const FinderPattern& tr = p[1];
  const FinderPattern& bl = p[2];
  const float pitch = (dark + light) / 2;
  const float u = 0.2f * light;
  if (pitch <= 0) return false;
  const cv::Rect image(0, 0, warped.cols, warped.rows);

  // The strip runs along module row 6 between the inner edges of the two upper patterns. Starting
  // a third of a module late leaves out the pattern's own edge, so the first edge found is the
  // start of module 8. A margin of 20 percent above and below keeps neighbouring rows out.
  const cv::Rect hStrip = cv::Rect(roundi(light / 3 + tl.boundaries[7].x), roundi(tl.boundaries[6].y + u),
                                   roundi(tr.boundaries[7].x - tl.boundaries[7].x), roundi(light - 2 * u)) &
                          image;
  if (hStrip.width <= 0 || hStrip.height <= 0) return false;
  std::vector<float> hPositions;
  if (!timingPositions(warped(hStrip), false, pitch, hPositions)) return false;
  const int n = oddHalf(hPositions.size());

  const cv::Rect vStrip =
      cv::Rect(roundi((tl.boundaries[6].x + bl.boundaries[6].x) / 2 + u), roundi(light / 3 + tl.boundaries[7].y),
               roundi(light - 2 * u), roundi(bl.boundaries[7].y - tl.boundaries[7].y)) &
      image;
  if (vStrip.width <= 0 || vStrip.height <= 0) return false;
  std::vector<float> vPositions;
  if (!timingPositions(warped(vStrip), true, pitch, vPositions)) return false;
  if (oddHalf(vPositions.size()) != n || n < 1) return false;

  // An odd n makes the size grow in steps of four as QR sizes do: 3 gives 21 and 5 gives 25.
  const int q = 2 * n + 15;
  grid.size = q;
  grid.columnX.assign(q, 0);
  grid.rowY.assign(q, 0);
  for (int j = 0; j <= 7; ++j) {
    grid.columnX[j] = roundi((tl.boundaries[j].x + bl.boundaries[j].x) / 2);
    grid.rowY[j] = roundi((tr.boundaries[j].y + tl.boundaries[j].y) / 2);
  }
  for (int i = 0; i < 2 * n; ++i) {
    grid.columnX[8 + i] = roundi(hPositions[i]) + hStrip.x;
    grid.rowY[8 + i] = roundi(vPositions[i]) + vStrip.y;
  }
  // The right and lower patterns are numbered from their outer edge inwards, so boundary 7 starts
  // module q-7 and boundary 1 the last module. Boundary 0 is the far edge of the symbol and starts
  // no module.
  for (int j = 1; j <= 7; ++j) {
    grid.columnX[q - j] = roundi(tr.boundaries[j].x);
    grid.rowY[q - j] = roundi(bl.boundaries[j].y);
  }
  return true;
}

// Replaces pixel rows that are much darker or lighter than the data as a whole, such as a printed
// line across the code, by a neighbouring row. It changes the straightened image, so it has to run
// before the modules of that band are sampled.
void repairRowArtefacts(cv::Mat& warped, const cv::Rect& bandRect, int dataMean) {
  const cv::Rect band = bandRect & cv::Rect(0, 0, warped.cols, warped.rows);
  if (band.width <= 0 || band.height <= 0) return;
  cv::Mat profile;
  if (!barcodes::projectionProfileImage(warped(band), true, profile)) return;
  std::vector<bool> outlier(band.height);
  for (int i = 0; i < band.height; ++i) {
    const int mean = profile.at<uint8_t>(i, 0);
    // With a data mean of 130, rows with a mean below 30 or from 180 up are outliers.
    outlier[i] = dataMean - mean > 100 || mean - dataMean >= 50;
  }
  auto repair = [&](int i) {
    if (!outlier[i]) return;
    const cv::Mat row = warped(cv::Rect(band.x, band.y + i, band.width, 1));
    if (i + 1 < band.height && !outlier[i + 1]) {
      // The target header has the same size and type, so the copy lands in the image itself.
      warped(cv::Rect(band.x, band.y + i + 1, band.width, 1)).copyTo(row);
    } else if (i > 0) {
      warped(cv::Rect(band.x, band.y + i - 1, band.width, 1)).copyTo(row);
    }
  };
  if (outlier[0]) {
    for (int i = band.height - 1; i >= 0; --i) repair(i);
  } else {
    // Going down, a run is filled from its repaired predecessor: for outliers 3 to 5, row 3 takes
    // row 2, row 4 takes the new row 3 and row 5 takes row 6.
    for (int i = 0; i < band.height; ++i) repair(i);
  }
}

// Paints four frame bars and the centre square, relying on a white canvas for the light ring. All
// five are checked against the canvas first, so a failure leaves nothing half drawn.
bool drawFinderPattern(cv::Mat& canvas, cv::Point corner, float a) {
  const int x = corner.x, y = corner.y;
  const cv::Rect rects[5] = {cv::Rect(x, y, roundi(7 * a), roundi(a)), cv::Rect(x, y, roundi(a), roundi(7 * a)),
                             cv::Rect(x, roundi(y + 6 * a + 0.5), roundi(7 * a), roundi(a)),
                             cv::Rect(roundi(x + 6 * a), y, roundi(a), roundi(7 * a)),
                             cv::Rect(roundi(x + 2 * a), roundi(y + 2 * a), roundi(3 * a), roundi(3 * a))};
  const cv::Rect image(0, 0, canvas.cols, canvas.rows);
  for (const cv::Rect& r : rects)
    if ((r & image) != r) return false;
  for (const cv::Rect& r : rects) canvas(r).setTo(0);
  return true;
}

// Maps the four corners onto an upright rectangle and carries the pattern boundaries along. The
// left, top and module size fields of the patterns stay in source units; the caller scales its
// module sizes by factor.
bool warpToFinderRectangle(const cv::Mat& image, const std::array<cv::Point2f, 4>& corners,
                           std::array<FinderPattern, 3>& patterns, float& pitch, cv::Mat& warped,
                           std::array<cv::Point2f, 4>& destination, float& factor) {
  destination = {corners[0], cv::Point2f(corners[1].x, corners[0].y), cv::Point2f(corners[1].x, corners[3].y),
                 cv::Point2f(corners[0].x, corners[3].y)};
  factor = 1.0f;
  cv::Size size = image.size();
  // Limits modules to ten pixels: a pitch of 16 gives a factor of 0.625, and an 800 wide image
  // becomes 500 wide.
  if (pitch > 10) {
    factor = 10 / pitch;
    pitch = 10;
    for (auto& d : destination) d *= factor;
    size = cv::Size(static_cast<int>(image.cols * factor), static_cast<int>(image.rows * factor));
  }
  if (size.width <= 0 || size.height <= 0) return false;
  cv::Mat transform;
  try {
    transform = cv::getPerspectiveTransform(corners.data(), destination.data());
  } catch (const cv::Exception&) {
    transform.release();
  }
  // Without a transform the image is merely resized, and the boundaries follow by the same factor.
  if (transform.empty()) {
    cv::resize(image, warped, size, 0, 0, cv::INTER_LINEAR);
    for (auto& p : patterns)
      for (auto& b : p.boundaries) b *= factor;
    return true;
  }
  cv::warpPerspective(image, warped, transform, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  for (auto& p : patterns) {
    std::vector<cv::Point2f> in(p.boundaries.begin(), p.boundaries.end()), out;
    cv::perspectiveTransform(in, out, transform);
    std::copy(out.begin(), out.end(), p.boundaries.begin());
  }
  return true;
}

}  // namespace codes2d::qr

namespace codes2d {

// Returns -1 with an empty output when an upper pattern is missing, the straightening fails or a
// pattern does not fit the canvas. A result of 0 means there is an image, but not necessarily a
// redrawn one.
int rerenderQrCode(const cv::Mat& grey, cv::Mat& output) {
  using namespace qr;
  output.release();
  if (grey.empty() || grey.type() != CV_8UC1) return -1;
  const int columns = grey.cols, rows = grey.rows;
  std::array<FinderPattern, 3> p;
  FinderPattern& tl = p[0];
  FinderPattern& tr = p[1];
  FinderPattern& bl = p[2];

  if (!findFinderPattern(grey(cv::Rect(0, 0, columns / 2, rows / 2)).clone(), tl)) return -1;
  cv::Mat quarter;
  cv::flip(grey(cv::Rect(columns / 2, 0, columns - columns / 2, rows / 2)), quarter, 1);
  if (!findFinderPattern(quarter, tr)) return -1;
  // Undoes the mirroring. Index 0 and left now denote the outer right edge, so the distance
  // between tl.left and tr.left covers the whole symbol.
  tr.left = columns - tr.left;
  for (auto& b : tr.boundaries) b.x = columns - b.x;
  cv::flip(grey(cv::Rect(0, rows / 2, columns / 2, rows - rows / 2)), quarter, 0);
  if (findFinderPattern(quarter, bl)) {
    bl.top = rows - bl.top;
    for (auto& b : bl.boundaries) b.y = rows - b.y;
  } else {
    // Without a lower pattern its corner follows from turning the upper side by 90 degrees:
    // corners (20, 20) and (320, 26) give (14, 320). The sizes and the threshold are averaged from
    // the other two.
    bl.left = tl.left - tr.top + tl.top;
    bl.top = tl.top + tr.left - tl.left;
    bl.darkModuleSize = (tl.darkModuleSize + tr.darkModuleSize) / 2;
    bl.lightModuleSize = (tl.lightModuleSize + tr.lightModuleSize) / 2;
    bl.threshold = (tr.threshold + tl.threshold) / 2;
    for (int k = 0; k < 8; ++k)
      bl.boundaries[k] = cv::Point2f(tl.boundaries[k].x + (bl.left - tl.left), bl.top - tl.boundaries[k].y + tl.top);
  }

  float dark = (tl.darkModuleSize + tr.darkModuleSize + bl.darkModuleSize) / 3;
  float light = (tl.lightModuleSize + tr.lightModuleSize + bl.lightModuleSize) / 3;
  float pitch = (dark + light) / 2;
  // The fourth corner has no pattern and completes the parallelogram: with the corners (20, 20),
  // (320, 26) and (14, 320) it is (314, 326).
  const std::array<cv::Point2f, 4> corners = {
      cv::Point2f(tl.left, tl.top), cv::Point2f(tr.left, tr.top),
      cv::Point2f(tr.left - tl.left + bl.left, tr.top - tl.top + bl.top), cv::Point2f(bl.left, bl.top)};

  cv::Mat warped;
  std::array<cv::Point2f, 4> dst;
  float r = 1;
  if (!warpToFinderRectangle(grey, corners, p, pitch, warped, dst, r)) return -1;
  dark *= r;
  light *= r;

  ModuleGrid grid;
  // Without a usable grid of up to 100 modules the straightened image itself is the result.
  if (!buildModuleGrid(warped, p, dark, light, grid) || grid.size > 100) {
    output = warped;
    return 0;
  }
  const int q = grid.size;
  const float w = (dst[1].x - dst[0].x) / q;
  const float h = (dst[3].y - dst[0].y) / q;

  // The canvas has the size of the straightened image, so grid points hold for both.
  cv::Mat canvas(warped.size(), CV_8UC1, cv::Scalar(255));
  // Each area extends half a module past the pattern. Any overlap makes the loop below skip a
  // module, so the light separator beside the pattern stays white: with 8 pixel modules the first
  // area ends at 60, and module 7 starts at 56.
  const cv::Rect areas[3] = {
      cv::Rect(grid.at(0, 0), cv::Size(roundi(7.5 * w), static_cast<int>(7.5 * h))),
      cv::Rect(cv::Point(static_cast<int>(grid.at(0, q - 7).x - w / 2), grid.at(0, q - 7).y),
               cv::Size(roundi(7.5 * w), static_cast<int>(7.5 * h))),
      cv::Rect(grid.at(q - 7, 0), cv::Size(roundi(7.5 * w), static_cast<int>(7.5 * h)))};
  if (!drawFinderPattern(canvas, grid.at(0, 0), w) || !drawFinderPattern(canvas, grid.at(0, q - 7), w) ||
      !drawFinderPattern(canvas, areas[2].tl(), w))
    return -1;
  const cv::Rect image(0, 0, canvas.cols, canvas.rows);
  // Timing modules are drawn, not sampled: even indices are dark, and the main loop leaves out row
  // 6 and column 6.
  for (int j = 8; j < q - 7; j += 2) {
    const cv::Size square(static_cast<int>(w), static_cast<int>(w));
    canvas(cv::Rect(grid.at(6, j), square) & image).setTo(0);
    canvas(cv::Rect(grid.at(j, 6), square) & image).setTo(0);
  }

  double dataMean = 0;
  clippedMean(warped, cv::Rect(grid.at(1, 1), cv::Size(static_cast<int>((q - 2) * w), static_cast<int>((q - 2) * h))),
              dataMean);
  const int threshold = tl.threshold;
  // The latest dark and light means carry over from module to module and row to row. The starting
  // values 255 and 0 stand for none seen yet.
  double lastDark = 255, lastLight = 0;
  for (int row = 0; row < q; ++row) {
    if (row == 6) continue;
    repairRowArtefacts(warped, cv::Rect(grid.at(row, 0), cv::Size(static_cast<int>(q * w), static_cast<int>(h))),
                       static_cast<int>(dataMean));
    for (int k = 0; k < q; ++k) {
      if (k == 6) continue;
      const cv::Point at = grid.at(row, k);
      cv::Rect module(at, cv::Size(roundi(w), roundi(h)));
      // The last column and row have no following grid line, so they extend to the corner of the
      // symbol.
      if (k == q - 1 && dst[2].x != 0) module.width = static_cast<int>(dst[2].x - at.x);
      if (row == q - 1 && dst[2].y != 0) module.height = static_cast<int>(dst[2].y - at.y);
      bool inFinder = false;
      for (const cv::Rect& a : areas) {
        const cv::Rect overlap = module & a;
        if (overlap.width > 0 && overlap.height > 0) inFinder = true;
      }
      if (inFinder) continue;
      // Larger modules are judged by their middle 6x6 pixels, away from blurred borders: a module
      // 10 wide at 100 is read from 102 to 107. Smaller ones are averaged whole.
      const cv::Rect sample =
          w > 7 ? cv::Rect(at.x + module.width / 2 - 3, at.y + module.height / 2 - 3, 6, 6) : module;
      double f = 0;
      if (!clippedMean(warped, sample, f)) continue;  // outside the straightened image: light
      // A grey less than 20 above the threshold still counts as dark if it is nearer to the last
      // dark mean than to the last light one. With threshold 125 and means 60 and 220, a value of
      // 135 is dark (75 against 85) and 145 is light.
      const bool isDark = f < threshold || (lastDark < 255 && lastLight != 0 && f - threshold < 20 &&
                                            lastLight - f > f - lastDark);
      if (isDark) {
        // Painted at even multiples of the module size, not at the measured position, so the copy
        // is regular even where the sampled grid was not.
        const cv::Rect paint(roundi(k * w + grid.at(row, 0).x), roundi(row * h + grid.at(0, 0).y), roundi(w),
                             roundi(h));
        const cv::Rect inside = paint & image;
        if (inside.width > 0 && inside.height > 0) canvas(inside).setTo(0);
        lastDark = f;
      } else {
        lastLight = f;
      }
    }
  }
  cv::resize(canvas, output, cv::Size(canvas.cols / 2, canvas.rows / 2), 0, 0, cv::INTER_LINEAR);
  return 0;
}

}  // namespace codes2d
