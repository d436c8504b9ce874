/*
 * Finds a luminescent strip in the UV page and judges how much of its length lights up in the
 * colour planes its description names. CheckColorStrip cuts a window around the described
 * rectangle, turns it so that the strip runs along the columns, and locates the band of rows that
 * is bright in the chosen planes. It then gathers one column profile over those planes, each later
 * plane adding to what the earlier ones left, and compares the share of lit columns with a
 * threshold. The image is shared through uvMat, which is refilled from uvImage when that is set.
 */
#include "authenticity/patterns/elements/ColorStrip.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/elements/ElementSupport.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/RawImages.h"

namespace patterns {

using namespace elements;

namespace {

// Expects 8-bit one-channel values. The chosen level comes back too, because callers subtract it
// for a second pass; entries strictly above it become 255.
cv::Mat OtsuOf(const cv::Mat& values, double& level) {
  cv::Mat out;
  level = cv::threshold(values, out, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  return out;
}

cv::Mat CrossKernel(int32_t width, int32_t height) {
  return cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(width, height));
}

// The best run of non-zero entries by the band rule; (-1, -1) without one.
void BestRun(const std::vector<uint8_t>& v, int32_t& bs, int32_t& be) {
  const auto n = static_cast<int32_t>(v.size());
  // Three percent of the entries, rounded down: 6 for 200.
  const auto min = static_cast<int32_t>(n * 0.03);
  bs = be = -1;
  int32_t a = -1, b = -1;
  auto judge = [&]() {
    if (a < 0) return;
    const bool none = bs < 0;
    // The first run is taken whatever its length, unless it is just entry 0. A later one must span
    // the minimum, end before the last entry, and be longer than the kept run or find that one
    // starting at 0. With 200 entries, 50..60 therefore replaces 0..20 although it is shorter.
    if ((b != 0 && none) || (b - a >= min && b < n - 1 && (bs == 0 || b - a > be - bs))) {
      bs = a;
      be = b;
    }
    a = b = -1;
  };
  for (int32_t i = 0; i < n; ++i) {
    if (v[i] != 0) {
      if (a < 0) a = i;
      b = i;
    } else {
      judge();
    }
  }
  // Closes a run that reaches the last entry.
  judge();
}

// Expects a whole 8-bit one-channel matrix, not a view into a larger one, because datastart marks
// the beginning of the underlying data.
std::vector<uint8_t> Entries(const cv::Mat& m) {
  std::vector<uint8_t> v;
  if (m.empty()) return v;
  cv::Mat c = m.isContinuous() ? m : m.clone();
  v.assign(c.datastart, c.datastart + c.total());
  return v;
}

}  // namespace

std::vector<int32_t> SelectColourPlanes(int32_t channel) {
  // Planes are numbered 0 blue, 1 green, 2 red. The unsigned cast sends negative channels to the
  // default, whose empty list makes CheckColorStrip give up with -1.
  switch (static_cast<uint32_t>(channel)) {
    case 0:
    case 1: return {0, 1, 2};
    case 2: return {2};
    case 3: return {1};
    case 4: return {0};
    case 5: return {1, 2};
    case 6: return {0, 2};
    case 7: return {0, 1};
    default: return {};
  }
}

// Percent of lit columns required: 75 for one plane, 56 for two, 89 for three.
int32_t DefaultStripThreshold(size_t planes) {
  return planes == 1 ? 75 : 33 * static_cast<int32_t>(planes) - 10;
}

void FindStripRun(const cv::Mat& mask, bool single, bool widen, int32_t& s, int32_t& e) {
  const std::vector<uint8_t> v = Entries(mask);
  BestRun(v, s, e);
  if (s < 0 || !widen) return;
  const auto n = static_cast<int32_t>(v.size());
  const double f = single ? 0.3 : 0.15;
  const int32_t length = e - s;
  s = std::max(0, static_cast<int32_t>(s - f * length));
  // Uses the start already moved, so this end grows a little more: with factor 0.3, 100..120
  // becomes 94..127.
  e = std::min(n - 1, static_cast<int32_t>(e + f * (e - s)));
}

// 0 rejects the strip as too blue, 1 accepts it and 2 leaves it in doubt. The test applies to the
// channels without blue; a mean of blue 120, green 90, red 80 gives 2.
int32_t ClassifyStripColour(const cv::Mat& strip, int32_t channel) {
  if (channel != 2 && channel != 3 && channel != 5) return 1;
  if (strip.empty()) return 1;
  const cv::Scalar m = cv::mean(strip);
  if (m[0] > 235) return 0;
  if (m[0] < m[1] || m[0] < m[2]) return 1;
  if (m[0] > 140) return 0;
  if (m[0] > 100) return 2;
  return 1;
}

cv::Mat StripPlaneProfile(cv::Mat q) {
  cv::Mat profile;
  if (q.empty()) return profile;
  // The argument still shares its pixels with the caller's plane, and the subtraction below writes
  // in place.
  q = q.clone();
  double t = 0;
  cv::Mat m = OtsuOf(q, t);
  // More than half lit means the level fell below the bulk of the area. Subtracting clears
  // everything up to the level, and the second pass splits the rest: at level 100, 90 becomes 0
  // and 180 becomes 79.
  if (cv::countNonZero(m) > static_cast<int32_t>(m.total() / 2)) {
    cv::subtract(q, cv::Scalar(t + 1), q);
    m = OtsuOf(q, t);
  }
  cv::dilate(m, m, CrossKernel(11, 3));
  // One average per column: 10 lit rows of 30 give 85.
  cv::reduce(m, profile, 0, cv::REDUCE_AVG, CV_8U);
  return profile;
}

// Narrows s..e to the part where another plane can still add something, skipping lit columns at
// both ends. With 100 columns and 0..29 lit, the window becomes 31..99; a fully lit profile leaves
// none and returns 1.
int32_t FindProfileWindow(const cv::Mat& a, int32_t& s, int32_t& e) {
  const std::vector<uint8_t> v = Entries(a);
  const auto n = static_cast<int32_t>(v.size());
  while (s < n) {
    ++s;
    if (v[s - 1] == 0) break;
  }
  if (s == 1) s = 0;
  while (e > s) {
    --e;
    if (e + 1 < n && v[e + 1] == 0) break;
  }
  if (e == n - 2) e = n - 1;
  if (e - s > n - n / 10) {
    int32_t bs = -1, be = -1;
    BestRun(v, bs, be);
    // A lit run near one end is cut off: 5..40 lit out of 100 moves the start to 40.
    if (bs < n / 10 && be < n - n / 10) s = be;
    else if (be > n - n / 10 && bs > n / 10) e = bs;
  }
  if (e - s < 3) return 1;
  // An all-zero profile has no run, so BestRun's -1 can arrive here as the start.
  s = std::max(s, 0);
  e = std::max(0, std::min(e, n - 1));
  return 0;
}

int32_t AccumulateStripProfile(const cv::Mat& q, cv::Mat& a, bool single) {
  if (q.empty()) {
    if (a.empty()) a = cv::Mat::zeros(1, 0, CV_8UC1);
    return 0;
  }
  if (a.empty()) {
    const auto k = static_cast<int32_t>(q.rows * q.cols * 0.05);
    // Otsu would split even the noise of a flat plane, so too small a spread counts as unlit.
    if (HistogramSpread(q, k, k) < 35) {
      a = cv::Mat::zeros(1, q.cols, CV_8UC1);
    } else {
      a = StripPlaneProfile(q);
      if (a.empty()) return -1;
    }
  } else {
    int32_t s = 0, e = a.cols - 1;
    if (FindProfileWindow(a, s, e) != 0) return 0;
    const cv::Mat part = q.colRange(s, e);
    const auto k = static_cast<int32_t>(part.rows * part.cols * 0.05);
    if (HistogramSpread(part, k, k) < 35) return 0;
    cv::Mat add = StripPlaneProfile(part);
    // Earlier columns are never cleared: 255 stays 255, while 0 takes the new average.
    if (!add.empty() && add.cols == e - s) cv::bitwise_or(a.colRange(s, e), add, a.colRange(s, e));
  }
  if (!single) {
    // Columns above 75 of 255 count as lit, then gaps of up to six columns are closed.
    a = a > 75;
    cv::dilate(a, a, CrossKernel(7, 3));
    cv::erode(a, a, CrossKernel(7, 3));
  } else {
    double t = 0;
    cv::Mat b = OtsuOf(a, t);
    // The effective level is the lower of Otsu's and 75.
    a = t <= 75 ? b : cv::Mat(a > 75);
  }
  return 0;
}

int32_t ColorStrip::reset() {
  uvMat.release();
  const int32_t r = CUniquePattern::reset();
  documentId = 0;
  return r;
}

int32_t ColorStrip::loadImages() {
  if (uvImage != nullptr) matCopyFromRawImage(uvImage, uvMat);
  return uvMat.empty() ? -1 : 0;
}

// Returns 0 when the element carries a verdict, passed or failed, and -1 when the strip could not
// be judged.
int32_t ColorStrip::CheckColorStrip(Json::Value& desc, const cv::Mat& stripe, cv::Point offset,
                                    TAuthenticityImageElement& element, common::log::function_scope& log) {
  if (!desc.isObject() || desc.empty() || JsonInt(desc, "mode", -1) != 12 || resolution <= 0) {
    log.log("Invalid input data");
    return -1;
  }
  if (uvImage != nullptr) matCopyFromRawImage(uvImage, uvMat);
  // The stripe is measured in the blue, green and red planes: an image
  // without three 8-bit planes is refused like a missing one.
  if (uvMat.empty() || uvMat.type() != CV_8UC3) {
    log.log("load image error");
    return -1;
  }
  cv::Rect r = ScaleRounded(ReadRectFromJson(desc, "rect"), static_cast<float>(resolution) / 1000.0f);
  r.y = FlipY(r.y, r.height, uvMat.rows);
  r = ClipTo(r, uvMat);
  if (r.width <= 0 || r.height <= 0) {
    log.log("Invalid coordinates in");
    return -1;
  }
  r.x += offset.x;
  r.y += offset.y;
  // Doubles the short side about its centre to allow for misplacement: 300 x 40 at y 100 becomes
  // 300 x 80 at y 80.
  if (2 * r.height < r.width) {
    r.y -= r.height / 2;
    r.height *= 2;
  } else {
    r.x -= r.width / 2;
    r.width *= 2;
  }
  r = ClipTo(r, uvMat);
  cv::Mat g = r.empty() ? cv::Mat() : uvMat(r);

  element.ElementResult = kNotDone;
  element.ElementID = static_cast<uint16_t>(JsonInt(desc, "id", 99));
  element.LightIndex = 128;
  const int32_t rows = uvMat.rows;
  const int32_t top = FlipY(r.y, r.height, rows);
  SetAreaIfValid(element, r.x, top, r.x + r.width, top + r.height);
  // The clone must be taken before the border rows are darkened below, which writes through g into
  // uvMat.
  if (!stripe.empty() && !g.empty()) SetResultImagePair(stripe, g.clone(), {resolution, resolution}, &element);

  // Start of the page matrix's last three percent of rows: 969 for 1000. Window rows beyond it
  // that are brighter than the window's blue mean are painted over, so that a bright border is not
  // taken for the strip.
  const int32_t b = rows - static_cast<int32_t>(rows * 0.03) - 1;
  const int32_t v = std::min(rows - 1, r.y + r.height) - std::max(r.y, b);
  if (!r.empty() && v > 0 && v <= g.rows) {
    cv::Mat u = g.rowRange(g.rows - v, g.rows);
    const cv::Scalar all = cv::mean(g);
    if (cv::mean(u)[0] > all[0]) u.setTo(all * 0.9);
  }

  cv::Mat w;
  if (stripe.rows > 2 * stripe.cols) {
    if (!g.empty()) {
      cv::transpose(g, w);
      cv::flip(w, w, 0);
    }
  } else {
    w = g;
  }
  std::vector<cv::Mat> planes(3);
  if (!w.empty()) cv::split(w, planes);
  const int32_t channel = JsonInt(desc, "channel", 1);
  const std::vector<int32_t> chosen = SelectColourPlanes(channel);
  if (chosen.empty()) return -1;
  const bool single = chosen.size() == 1;

  cv::Mat mask;
  for (size_t i = 0; i < chosen.size(); ++i) {
    const cv::Mat& p = planes[static_cast<size_t>(chosen[i])];
    cv::Mat row;
    if (!p.empty()) cv::reduce(p, row, 1, cv::REDUCE_AVG, CV_8U);
    cv::Mat m;
    if (!row.empty()) {
      double t = 0;
      m = OtsuOf(row, t);
      if (cv::countNonZero(m) > m.rows / 2) {
        cv::subtract(row, cv::Scalar(t + 1), row);
        m = OtsuOf(row, t);
      }
    }
    if (i == 0) {
      mask = m;
    } else if (!mask.empty() && !m.empty()) {
      // A row must be lit in every chosen plane; the dilation then allows the next plane to be off
      // by one row.
      cv::bitwise_and(mask, m, mask);
      cv::dilate(mask, mask, cv::Mat());
    }
  }
  int32_t s = -1, e = -1;
  FindStripRun(mask, single, true, s, e);

  auto failure = [&]() {
    log.log("Strip height too small or in different place in channels");
    element.ElementResult = kFailed;
    element.ElementDiagnose = 22;
    return 0;
  };
  const int32_t h = stripe.rows;
  const int32_t d = e - s;
  int32_t start = 0, height = 0;
  if (d > h && s >= 0) {
    // A run taller than the stripe image is cut to its height about the middle: 30..100 with h 40
    // starts at 45.
    start = (e + s) / 2 - h / 2;
    height = h;
  } else if (e == -1 || s == -1 || d < h / 10) {
    return failure();
  } else {
    start = s;
    height = d;
  }
  const cv::Rect band = cv::Rect(0, start, w.cols, height) & cv::Rect(0, 0, w.cols, w.rows);
  // An empty stripe image leaves no window rows: every plane then adds a
  // zero profile.
  const int32_t c = band.empty() ? 1 : ClassifyStripColour(w(band), channel);
  if (c == 0) return failure();

  cv::Mat a;
  for (int32_t p : chosen) {
    const cv::Mat& plane = planes[static_cast<size_t>(p)];
    AccumulateStripProfile(band.empty() || plane.empty() ? cv::Mat() : plane(band), a, single);
  }
  int32_t threshold = JsonHas(desc, "threshOk") ? JsonInt(desc, "threshOk") : DefaultStripThreshold(chosen.size());
  const int32_t pct = a.cols > 0 ? cv::countNonZero(a) * 100 / a.cols : 0;
  if (teachMode != 0) {
    // Teaching only lowers the threshold, to one below the measured share, so the taught sample
    // itself passes: 60 percent turns 75 into 59.
    threshold = std::min(pct - 1, threshold);
    desc["threshOk"] = threshold;
  }
  if (pct >= 0 && pct <= 100) element.PercentValue = static_cast<uint32_t>(pct);
  if (pct < threshold) {
    // A doubtful colour with too few lit columns leaves the result at not done instead of failed.
    if (c == 2) return -1;
    element.ElementResult = kFailed;
    element.ElementDiagnose = 22;
  } else {
    element.ElementResult = kPassed;
    element.ElementDiagnose = 1;
  }
  return 0;
}

}  // namespace patterns
