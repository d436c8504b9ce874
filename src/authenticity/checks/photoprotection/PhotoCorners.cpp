// The photo's corners, size and shape: the corner verdicts of the photo
// position, then the photo's own straight edges next to each corner found
// on the page images and the corner's radius measured by unrolling the arc
// into polar coordinates.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/photoprotection/CPhotoProtRUS.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Filters.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Morphology.h"
#include "dochelpers/imageops/RawImages.h"

namespace photoprot {

namespace {

double distance(const Corner& a, const Corner& b) { return std::hypot(double(a.x - b.x), double(a.y - b.y)); }

// One-channel pixels of a window: grey copies stay, colour images lose
// their red channel before the grey conversion.
bool windowGrey(const cv::Mat& image, const cv::Rect& window, cv::Mat& out) {
  // The window is clipped to the image, so the result can be smaller than asked for; a caller that
  // needs the exact size has to check it.
  const cv::Rect w = window & cv::Rect(0, 0, image.cols, image.rows);
  if (w.empty()) return false;
  const cv::Mat roi = image(w);
  if (roi.channels() == 1) {
    out = roi.clone();
    return true;
  }
  if (roi.channels() != 3) return false;
  cv::Mat c = roi.clone();
  std::vector<cv::Mat> planes;
  cv::split(c, planes);
  planes[2].setTo(0);
  cv::merge(planes, c);
  cv::cvtColor(c, out, cv::COLOR_BGR2GRAY);
  return true;
}

}  // namespace

// Finds dips in a profile from its differences d: a run of negative values followed by a run of
// positive ones. Each result pairs the dip's index with its strength, the fall plus the rise. For
// d = -50, -50, 80, 20, 0, 0 and T = 20 the fall of 100 is noted at index 2, the rise of 100 is
// added at index 4, and the result is (2, 200).
std::vector<std::pair<int32_t, int32_t>> findDarkLinePeaks(const std::vector<int32_t>& d, int32_t T) {
  std::vector<std::pair<int32_t, int32_t>> peaks;
  const int32_t n = static_cast<int32_t>(d.size());
  enum { Idle, Fall, Rise } state = Idle;
  std::vector<int32_t> fall;  // the last 16 values of the fall
  int32_t riseSum = 0, riseCount = 0;
  auto fallSum = [&] {
    int32_t s = 0;
    for (int32_t v : fall) s += v;
    return s;
  };
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = d[i];
    if (state == Idle) {
      if (v < 0) {
        state = Fall;
        fall.assign(1, v);
      }
      continue;
    }
    if (state == Fall) {
      if (v < 0) {
        fall.push_back(v);
        if (fall.size() > 16) fall.erase(fall.begin());
        continue;
      }
      const int32_t s = fallSum();
      // d[i] is the step from pixel i to i + 1, so the first value that is not negative stands at
      // the bottom of the dip. Dips closer than 16 to the last noted one are not added.
      if (s <= -T && peaks.size() < 16 && (peaks.empty() || i >= peaks.back().first + 16)) peaks.emplace_back(i, -s);
      state = Rise;
      riseSum = v;
      riseCount = 1;
      continue;
    }
    // Rise.
    if (v > 0) {
      if (riseCount < 16) {
        riseSum += v;
        ++riseCount;
      }
      continue;
    }
    if (riseSum > T) {
      if (!peaks.empty()) {
        peaks.back().second += riseSum;
        // A dip stronger than half the profile's length ends the scan, so dips further right are
        // not looked at.
        if (peaks.size() >= 16 || peaks.back().second > n / 2) return peaks;
      }
    } else if (!peaks.empty()) {
      peaks.pop_back();
    }
    state = Fall;
    fall.clear();
    if (v < 0) fall.push_back(v);
  }
  return peaks;
}

// Gives each row its own darkness limit, so that a line can be followed through uneven brightness.
// A row with a contrast of at least T gets a limit two thirds of the way from its minimum to its
// maximum: 80 and 200 give 160.
std::vector<int32_t> rowThresholds(const cv::Mat& m, int32_t T) {
  const int32_t rows = m.rows;
  std::vector<int32_t> v(rows, 0);
  int64_t sum = 0, count = 0;
  bool noted = false;
  for (int32_t r = 0; r < rows; ++r) {
    double mn = 0, mx = 0;
    cv::minMaxLoc(m.row(r), &mn, &mx);
    if (mx - mn >= T) {
      v[r] = static_cast<int32_t>((2 * mx + mn) / 3);
      sum += v[r];
      ++count;
    } else if (count > 0) {
      // A flat row has no usable limit of its own and borrows the mean of the contrasting rows
      // above it. Flat rows at the start wait for the overall mean; if no row has contrast, the
      // limits stay 0 and no pixel counts as dark.
      v[r] = static_cast<int32_t>(sum / count);
    } else {
      v[r] = 0;
      noted = true;
    }
  }
  if (noted && count > 0)
    for (int32_t& x : v)
      if (x == 0) x = static_cast<int32_t>(sum / count);
  if (rows >= 5) {
    int32_t a = (v[0] + v[1] + v[2] + v[3] + v[4]) / 5;
    v[0] = v[1] = v[2] = a;
    for (int32_t i = 3; i <= rows - 4; ++i) {
      a = a + (v[i + 2] - v[i - 3]) / 5;
      v[i] = a;
    }
    v[rows - 2] = v[rows - 1] = a;
  }
  return v;
}

// Yields exactly one run per row, in row order, so that findVerticalLine can use runs[r] for row
// r. lo and hi limit the growth of a run but not the search for its darkest pixel, which covers
// the whole row.
std::vector<std::pair<int32_t, int32_t>> findRowRuns(const cv::Mat& m, const std::vector<int32_t>& thr, int32_t lo,
                                                     int32_t hi) {
  std::vector<std::pair<int32_t, int32_t>> runs;
  int32_t c = 256, s = 0;
  for (int32_t r = 0; r < m.rows; ++r) {
    const uint8_t* row = m.ptr<uint8_t>(r);
    int32_t minValue = 256, minColumn = 0;
    for (int32_t x = 0; x < m.cols; ++x)
      if (row[x] < minValue) {
        minValue = row[x];
        minColumn = x;
      }
    // A row without a pixel below its limit keeps the column and value of the last row that had
    // one, which bridges gaps in the line.
    if (minValue < 256 && minValue < thr[r]) {
      c = minValue;
      s = minColumn;
    }
    int32_t first = s, last = s;
    for (;;) {
      const bool leftOpen = first - 1 >= lo && first - 1 < m.cols && row[first - 1] < thr[r];
      const bool rightOpen = last < hi && last + 1 < m.cols && last + 1 >= 0 && row[last + 1] < thr[r];
      if ((!leftOpen && !rightOpen) || last - first >= 4) break;
      const int32_t v = rightOpen ? row[last + 1] : 0;
      if (v == 0 && c == 0) break;
      // A side grows only when it is open.
      const bool growLeft = (v <= c && leftOpen) || !rightOpen;
      const bool growRight = (v >= c && rightOpen) || !leftOpen;
      if (growLeft) --first;
      if (growRight) ++last;
    }
    runs.emplace_back(first, last);
  }
  return runs;
}

// Looks for one dark, nearly upright line in an 8-bit image. The column averages give candidate
// dips, the row runs near the chosen dip vote for columns, and the line is accepted only if enough
// rows agree on its place.
bool findVerticalLine(const cv::Mat& m, int32_t& column) {
  column = 0;
  if (m.empty() || m.type() != CV_8UC1 || m.cols < 2) return false;
  cv::Mat profile;
  cv::reduce(m, profile, 0, cv::REDUCE_AVG, CV_8U);
  const int32_t n = m.cols;
  std::vector<int32_t> d(n, 0);
  for (int32_t i = 1; i < n; ++i) d[i - 1] = profile.at<uint8_t>(0, i) - profile.at<uint8_t>(0, i - 1);
  int32_t T = 20;
  auto peaks = findDarkLinePeaks(d, T);
  if (peaks.empty()) {
    // The lower contrast limit is a second try for faint lines, and rowThresholds then works with
    // it too.
    T = 8;
    peaks = findDarkLinePeaks(d, T);
  }
  if (peaks.empty()) return false;
  int32_t best = -1, bestStrength = 0;
  for (size_t i = 0; i < peaks.size(); ++i)
    if (peaks[i].second > 0 && peaks[i].second > bestStrength) {
      bestStrength = peaks[i].second;
      best = static_cast<int32_t>(i);
    }
  if (best > 0) {
    // Prefers the leftmost dip that has more than 80% of the best strength: with 90 and 100 the
    // first one wins, as 90 exceeds 80.
    for (int32_t i = 0; i < best; ++i)
      if (peaks[i].second > static_cast<int32_t>(0.8 * bestStrength)) {
        best = i;
        break;
      }
  }
  int32_t lo = 0, hi = n - 1;
  if (best < 0) {
    const auto [mn, mx] = std::minmax_element(d.begin(), d.end());
    if (*mx - *mn < T) return false;
  } else {
    const int32_t q = peaks[best].first;
    lo = std::max(q - 8, 0);
    hi = std::min(q + 8, n - 1);
    if (hi - lo + 1 < 6) return false;
  }
  const std::vector<int32_t> thr = rowThresholds(m, T);
  const auto runs = findRowRuns(m, thr, lo, hi);
  std::vector<int32_t> cover(n, 0);
  for (const auto& [first, last] : runs)
    for (int32_t x = std::max(first, 0); x <= last && x < n; ++x) ++cover[x];
  const int32_t P = static_cast<int32_t>(std::max_element(cover.begin(), cover.end()) - cover.begin());
  const int32_t V = cover[P];
  int32_t k = P, j = P;
  // A neighbouring column joins the line when more than half of the rows and more than two thirds
  // of the peak count cover it. With 100 rows and a peak of 90 it needs over 60.
  const int32_t L = std::max(m.rows / 2, (2 * V) / 3);
  while (j - k < 4) {
    const int32_t left = (k >= 1 && cover[k - 1] > L) ? cover[k - 1] : 0;
    const int32_t right = (j + 1 < n && cover[j + 1] > L) ? cover[j + 1] : 0;
    if (left == 0 && right == 0) break;
    if (left >= right) --k;
    if (right >= left) ++j;
  }
  if (V < 0.4 * m.rows || V <= 0) return false;
  const int32_t a = static_cast<int32_t>(0.25 * m.rows), b = static_cast<int32_t>(0.75 * m.rows) - 1;
  if (a >= b) return false;
  int32_t rightOf = 0, leftOf = 0;
  // The middle half of the rows checks that the line is straight. With 100 rows, rows 25 to 73 are
  // looked at, and the line is refused if more than 20 runs start at or right of its last column
  // or more than 25 end left of its first.
  for (int32_t r = a; r < b; ++r) {
    if (runs[r].first >= j) ++rightOf;
    if (runs[r].second < k) ++leftOf;
  }
  if (rightOf > m.rows / 5 || leftOf > static_cast<int32_t>(0.25 * m.rows)) return false;
  column = (k + j) / 2;
  return true;
}

// Finds a line in the window and gives its place in image coordinates: a column for t 0 and 1, a
// row for t 2 and 3.
bool findLineInWindow(const cv::Mat& image, const cv::Rect& window, int32_t t, int32_t& position) {
  // A negative origin is refused because clipping would move the window's start, while the result
  // is still counted from window.x or window.y.
  if (image.empty() || window.x < 0 || window.y < 0 || window.width <= 0 || window.height <= 0) return false;
  cv::Mat g;
  if (!windowGrey(image, window, g)) return false;
  cv::Mat o;
  switch (t) {
    case 0: cv::flip(g, o, 0); break;
    case 1: o = g; break;
    // Transposing turns a horizontal line upright, so one search serves both directions. Flip code
    // 0 reverses the order of rows only and leaves the column found valid as an offset.
    case 2: cv::transpose(g, o); cv::flip(o, o, 0); break;
    case 3: cv::transpose(g, o); cv::flip(o, o, 1); break;
    default: return false;
  }
  cv::Mat grad;
  if (MorphGradientRect(o, grad, cv::Size(3, 3)) != 0) return false;
  // The gradient is bright along an edge, but findVerticalLine looks for dark lines, hence the
  // inversion.
  InvertInPlace(grad);
  int32_t column = 0;
  if (!findVerticalLine(grad, column)) return false;
  position = (t < 2 ? window.x : window.y) + column;
  return true;
}

// Looks for one straight edge beside corner k, in a window shifted along that edge towards the
// photo's inside. Sets found.x for t 0 and 1 or found.y for t 2 and 3, so a full corner takes two
// calls. Returns 0 on success, 1 without a line and 2 when the window is larger than the image.
int32_t findEdgeNearCorner(const cv::Mat& image, cv::Point p, int32_t k, int32_t t, int32_t c, int32_t d,
                           cv::Point& found) {
  cv::Rect w;
  if (t == 0 || t == 1)
    w = cv::Rect(p.x - d, k < 2 ? p.y + 2 * d : p.y - 2 * d, c, c);
  else if (t == 2 || t == 3)
    w = cv::Rect((k == 0 || k == 3) ? p.x + 2 * d : p.x - 2 * d, p.y - d, c, c);
  // The window is moved back into the image rather than shortened, so the search keeps its full
  // size near the page border.
  if (w.x < 0) w.x = 0;
  if (w.y < 0) w.y = 0;
  if (w.y + w.height > image.rows) w.y = image.rows - w.height;
  if (w.x + w.width > image.cols) w.x = image.cols - w.width;
  if (w.x < 0 || w.y < 0) return 2;
  int32_t position = 0;
  if (!findLineInWindow(image, w, t, position)) return 1;
  if (t < 2)
    found.x = position;
  else
    found.y = position;
  return 0;
}

// Measures the rounding at p, the crossing of the two straight edges, with r as the expected
// radius in pixels. The window reaches r to each side of p, which puts the arc's expected centre
// on the window corner that points into the photo. out stays -1 unless the result is 0.
int32_t measureCornerRadius(const cv::Mat& image, cv::Point p, double r, int32_t k, int32_t& out) {
  out = -1;
  if (image.empty()) return 2;
  const int32_t e = static_cast<int32_t>(2 * r + 0.5);
  const int32_t f = e / 2;
  int32_t left = p.x - f, top = p.y - f, l = e;
  // Windows of corners on either side that start left of the image are
  // shortened so that their far corner stays in place.
  if (left < 0) {
    const int32_t cut = -left;
    l = e - cut;
    left = 0;
    if (k == 0) top += cut;
  }
  if (top < 0) top = 0;
  // A side of 1 would also make the angle step below divide by zero.
  if (l <= 1) return 1;
  if (top + l > image.rows) top = image.rows - l;
  if (left + l > image.cols) left = image.cols - l;
  if (top < 0 || left < 0) return 1;
  cv::Mat g;
  if (!windowGrey(image, cv::Rect(left, top, l, l), g) || g.rows != l || g.cols != l) return 1;
  // The flips bring the arc's centre to the top left for all four corners, so one polar map serves
  // them; corner 2 already lies that way.
  switch (k) {
    case 0: cv::flip(g, g, -1); break;
    case 1: cv::flip(g, g, 0); break;
    case 3: cv::flip(g, g, 1); break;
    default: break;
  }
  cv::Mat mx(l, l, CV_32F), my(l, l, CV_32F);
  for (int32_t w = 0; w < l; ++w) {
    // Row w stands for an angle from 0 to 90 degrees and column C for the distance from the
    // centre. An arc around that centre thus becomes an upright line whose column is its radius.
    const double theta = (CV_PI / 2) * w / (l - 1);
    for (int32_t C = 0; C < l; ++C) {
      mx.at<float>(w, C) = static_cast<float>(C * std::cos(theta));
      my.at<float>(w, C) = static_cast<float>(C * std::sin(theta));
    }
  }
  cv::Mat u;
  cv::remap(g, u, mx, my, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  int32_t v = 0;
  if (!findLineInWindow(u, cv::Rect(0, 0, u.cols, u.rows), 1, v)) return 1;
  // For r = 47.4, e is 95 and f is 47, so radii from 29 to 65 pass; the caller applies its own
  // tolerance afterwards.
  if (std::abs(v - f) < e / 5) {
    out = v;
    return 0;
  }
  return 1;
}

// R is in pixels per metre, W, H and T in millimetres. The return value is 0 on each path; the
// verdict is in e.
int32_t CPhotoProtRUS::analyzePhotoSize(const TPhotoPosition& p, int32_t R, double W, double H, double T,
                                        TAuthenticityElement& e) {
  ClearAuthenticityElement(e);
  e.ElementResult = 2;
  e.ElementType = kElementSize;
  e.ElementRect = p.FieldRect;
  if (p.Side_status.top == 4 || p.Side_status.bottom == 4) {
    e.ElementResult = 0;
    e.ElementDiagnose = 115;
    return 0;
  }
  const double w = R * W / 1000.0, h = R * H / 1000.0, f = R * T / 1000.0;
  // Sizes start at the expected values and are replaced by corner distances only when both
  // bounding sides have status 1. A dimension that cannot be measured is therefore compared with
  // itself, less its fraction of a pixel.
  int32_t a = static_cast<int32_t>(w), b = a, c = static_cast<int32_t>(h), d = c;
  if (p.Side_status.left == 1 && p.Side_status.right == 1) {
    a = static_cast<int32_t>(distance(cornerOf(p, 0), cornerOf(p, 1)));
    b = static_cast<int32_t>(distance(cornerOf(p, 3), cornerOf(p, 2)));
  }
  if (p.Side_status.top == 1 && p.Side_status.bottom == 1) {
    c = static_cast<int32_t>(distance(cornerOf(p, 0), cornerOf(p, 3)));
    d = static_cast<int32_t>(distance(cornerOf(p, 1), cornerOf(p, 2)));
  }
  auto within = [](double v, double centre, double tol) { return v >= centre - tol && v <= centre + tol; };
  // One of two opposite sides in range is enough. At 15800, 35 mm with a tolerance of 2 mm allows
  // about 521.4 to 584.6 pixels, so widths of 590 and 560 pass.
  if ((within(a, w, f) || within(b, w, f)) && (within(c, h, f) || within(d, h, f))) {
    e.ElementResult = 1;
    e.ElementDiagnose = 1;
  } else {
    e.ElementResult = 0;
    e.ElementDiagnose = 115;
  }
  return 0;
}

void CPhotoProtRUS::analyzePhotoShape(const TPhotoPosition& p, TAuthenticityElement& e) const {
  ClearAuthenticityElement(e);
  e.ElementResult = 2;
  e.ElementType = kElementShape;
  e.ElementRect = p.FieldRect;
  // A pair that cannot be measured stays at 0 and 0, which counts as equal and does not fail the
  // shape.
  int32_t topWidth = 0, bottomWidth = 0, leftHeight = 0, rightHeight = 0;
  if (p.Side_status.left == 1 && p.Side_status.right == 1) {
    topWidth = static_cast<int32_t>(distance(cornerOf(p, 0), cornerOf(p, 1)));
    bottomWidth = static_cast<int32_t>(distance(cornerOf(p, 3), cornerOf(p, 2)));
  }
  if (p.Side_status.top == 1 && p.Side_status.bottom == 1) {
    leftHeight = static_cast<int32_t>(distance(cornerOf(p, 0), cornerOf(p, 3)));
    rightHeight = static_cast<int32_t>(distance(cornerOf(p, 1), cornerOf(p, 2)));
  }
  // Opposite sides may differ by 4 mm, 63.2 pixels at 15800: widths of 553 and 620 fail, 553 and
  // 600 pass.
  const double tol = resolution * 4.0 / 1000.0;
  if (std::abs(topWidth - bottomWidth) > tol || std::abs(leftHeight - rightHeight) > tol) {
    e.ElementResult = 0;
    e.ElementDiagnose = 120;
  } else {
    e.ElementResult = 1;
    e.ElementDiagnose = 1;
  }
}

// Judges the corners from their known status and, where something is undetermined, searches the
// page images. This can change p: corners found get status 1, and side statuses and FieldRect
// follow them. Returns 2 without a white image or resolution, otherwise 0.
int32_t CPhotoProtRUS::analyzePhotoCorners(TPhotoPosition& p, double radiusMm, double toleranceMm,
                                           TAuthenticityElement& e) {
  common::log::function_scope fs("PhotoCorners", common::log::level::Info);
  e.ElementType = kElementCorners;
  const cv::Mat white = whiteImage();
  const int32_t R = resolution;
  if (white.empty() || R < 1) {
    e.ElementDiagnose = 7;
    return 2;
  }
  e.ElementRect = p.FieldRect;
  const double r = R * radiusMm / 1000.0;
  const double tol = R * toleranceMm / 1000.0;
  int32_t bottomRectangular = 0;
  for (int k = 0; k < 4; ++k) {
    const Corner c = cornerOf(p, k);
    AuthenticityElement::AddRect(e, TRect{static_cast<int32_t>(c.x - r), static_cast<int32_t>(c.y - r),
                                          static_cast<int32_t>(c.x + r), static_cast<int32_t>(c.y + r)});
    switch (c.status) {
      case 1: fs.log("Corner # {} - rounded corner detected, it's OK", k); break;
      case 0:
      case 2: fs.log("Corner # {} - uncertain or canceled detection", k); break;
      case 3:
        fs.log("Corner # {} - rectangular corner - ERROR", k);
        // Two rectangular bottom corners settle the verdict before any image is searched;
        // rectangular top corners are just logged.
        if (k >= 2 && ++bottomRectangular == 2) {
          e.ElementResult = 0;
          e.ElementDiagnose = 121;
          return 0;
        }
        break;
      default: break;
    }
  }
  std::vector<cv::Mat> images;
  // The order of this list is the order of the search: the first image that confirms a corner ends
  // the search for it, and empty images are skipped.
  images.push_back(infraredImage());
  cv::Mat uv;
  for (TResultContainer* c : input.findByTypeAndLight(1, 128)) {
    if (!c->buffer) continue;
    matCopyFromRawImage(reinterpret_cast<const TRawImageContainer*>(c->buffer), uv);
    break;
  }
  if (!uv.empty()) FlipMatVertically(uv);
  images.push_back(uv);
  images.push_back(white);
  int32_t n = 0;
  bool all = true;
  for (int k = 0; k < 4; ++k) {
    if (cornerOf(p, k).status != 0) ++n;
    all = all && cornerOf(p, k).status != 0;
  }
  all = all && p.Side_status.left != 0 && p.Side_status.top != 0 && p.Side_status.right != 0 &&
        p.Side_status.bottom != 0;
  if (!all) {
    // The sum is cut to whole millimetres: 2.5 and 1 give 3, which at 15800 makes a window of 94
    // pixels and an offset of 47.
    const int32_t m = static_cast<int32_t>(radiusMm + toleranceMm);
    const int32_t side = (2 * R * m) / 1000, offset = (R * m) / 1000;
    // Each row holds the corner's search for its vertical edge, then the one for its horizontal
    // edge; found is complete after both.
    const int32_t types[4][2] = {{0, 2}, {1, 2}, {1, 3}, {0, 3}};
    for (int k = 0; k < 4; ++k) {
      const Corner c = cornerOf(p, k);
      for (const cv::Mat& image : images) {
        if (image.empty()) continue;
        cv::Point found(-1, -1);
        if (findEdgeNearCorner(image, cv::Point(c.x, c.y), k, types[k][0], side, offset, found) != 0) continue;
        if (findEdgeNearCorner(image, cv::Point(c.x, c.y), k, types[k][1], side, offset, found) != 0) continue;
        if (found.x == -1 || found.y == -1) continue;
        int32_t rho = -1;
        // The radius must match in the same image that gave the edges; otherwise the next image is
        // tried from the original corner, as p is not yet changed.
        if (measureCornerRadius(image, found, r, k, rho) != 0 || std::abs(rho - r) > tol) continue;
        ++n;
        setCorner(p, k, Corner{found.x, found.y, 1});
        break;
      }
    }
    auto rounded = [&](int k) { return cornerOf(p, k).status == 1; };
    // A side counts as found once the corners at both its ends have status 1, including those just
    // set above.
    if (p.Side_status.top != 1 && rounded(0) && rounded(1)) p.Side_status.top = 1;
    if (p.Side_status.right != 1 && rounded(1) && rounded(2)) p.Side_status.right = 1;
    if (p.Side_status.bottom != 1 && rounded(2) && rounded(3)) p.Side_status.bottom = 1;
    if (p.Side_status.left != 1 && rounded(3) && rounded(0)) p.Side_status.left = 1;
    TRect& rect = p.FieldRect;
    if (rounded(0)) rect.top = cornerOf(p, 0).y;
    if (rounded(1)) {
      rect.top = std::min(rect.top, cornerOf(p, 1).y);
      rect.right = cornerOf(p, 1).x;
    }
    if (rounded(2)) {
      rect.right = std::max(rect.right, cornerOf(p, 2).x);
      rect.bottom = cornerOf(p, 2).y;
    }
    if (rounded(3)) {
      rect.bottom = std::max(rect.bottom, cornerOf(p, 3).y);
      rect.left = cornerOf(p, 3).x;
    }
    // Has to follow the step for corner 3, which assigns rect.left outright; taking the minimum
    // earlier would lose corner 0's column.
    if (rounded(0)) rect.left = std::min(rect.left, cornerOf(p, 0).x);
  }
  if (n >= 2) {
    e.ElementResult = 1;
    e.ElementDiagnose = 1;
  } else if (n == 1) {
    e.ElementResult = 2;
    e.ElementDiagnose = 5;
  } else {
    e.ElementResult = 0;
    e.ElementDiagnose = 121;
  }
  return 0;
}

}  // namespace photoprot
