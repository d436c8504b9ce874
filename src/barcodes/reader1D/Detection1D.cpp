// Candidate detection of the 1D reader and the rotation check of its field
// images.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "barcodes/BarcodeImageHelpers.h"
#include "barcodes/reader1D/Detector1D.h"
#include "common/log/function_scope.h"

namespace reader1D {

namespace {

cv::Mat toGrey(const cv::Mat& image) {
  if (image.channels() == 3) {
    cv::Mat g;
    cv::cvtColor(image, g, cv::COLOR_BGR2GRAY);
    return g;
  }
  if (image.channels() == 4) {
    cv::Mat g;
    cv::cvtColor(image, g, cv::COLOR_BGRA2GRAY);
    return g;
  }
  return image;
}

void otsu(const cv::Mat& source, cv::Mat& destination) {
  cv::threshold(source, destination, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
}

void addAccepted(std::vector<cv::Rect>& accepted, const cv::Rect& r) {
  const auto listed = [&accepted](const cv::Rect& x) {
    return std::find(accepted.begin(), accepted.end(), x) != accepted.end();
  };
  const size_t count = accepted.size();
  for (size_t i = 0; i < count; ++i) {
    cv::Rect merged = accepted[i];
    if (mergeOverlappingRects(merged, r) == 1 && !listed(merged)) accepted.push_back(merged);
  }
  if (!listed(r)) accepted.push_back(r);
}

// Walks a profile from `from` by `step` while inside (index above 0 going
// down, below the second-to-last entry going up) until `needed` consecutive
// entries of at least 1; the index where the walk stops.
int walkToQuiet(const std::vector<int32_t>& p, int from, int step, int needed) {
  const int n = static_cast<int>(p.size());
  int i = std::clamp(from, 0, std::max(0, n - 1));
  int run = 0;
  while (run < needed && (step < 0 ? i > 0 : i < n - 2)) {
    if (p[i] >= 1) ++run;
    else run = 0;
    i += step;
  }
  return i;
}

// The grey levels of the 3 per cent darkest and the 3 per cent brightest
// pixels of the image's middle (the part the contrast stretch looks at).
void middleLevels(const cv::Mat& grey, int& low, int& high) {
  low = 0;
  high = 255;
  const cv::Rect middle(static_cast<int>(0.2 * grey.cols), static_cast<int>(0.2 * grey.rows),
                        std::max(1, static_cast<int>(0.6 * grey.cols)), std::max(1, static_cast<int>(0.6 * grey.rows)));
  std::vector<int32_t> counts;
  if (barcodes::histogram256(grey(middle & cv::Rect(0, 0, grey.cols, grey.rows)), counts) != 0 || counts.size() != 256)
    return;
  double total = 0;
  for (int32_t c : counts) total += c;
  const double limit = 0.03 * total;
  for (double seen = 0; low < 255 && (seen += counts[low]) <= limit;) ++low;
  for (double seen = 0; high > 0 && (seen += counts[high]) <= limit;) --high;
  if (high < low) high = low;
}

// The first place in [from, to) whose pixel is set (`set`) or clear, or
// `to`; sixteen pixels are looked at at once.
int firstOf(const uint8_t* p, int from, int to, bool set) {
  int x = from;
  const cv::v_uint8x16 none = cv::v_setzero_u8();
  for (; x + 16 <= to; x += 16) {
    const cv::v_uint8x16 clear = cv::v_load(p + x) == none;
    const cv::v_uint8x16 hit = set ? ~clear : clear;
    if (cv::v_check_any(hit)) return x + cv::v_scan_forward(hit);
  }
  for (; x < to; ++x)
    if ((p[x] != 0) == set) return x;
  return to;
}

// The last place in [low, from] whose pixel is set (`set`) or clear, or
// low - 1; sixteen pixels are looked at at once.
int lastOf(const uint8_t* p, int from, int low, bool set) {
  int x = from;
  const cv::v_uint8x16 none = cv::v_setzero_u8();
  for (; x - 15 >= low; x -= 16) {
    const cv::v_uint8x16 clear = cv::v_load(p + x - 15) == none;
    const cv::v_uint8x16 hit = set ? ~clear : clear;
    const int mask = cv::v_signmask(hit);
    if (mask != 0) return x - 15 + (31 - __builtin_clz(static_cast<unsigned>(mask)));
  }
  for (; x >= low; --x)
    if ((p[x] != 0) == set) return x;
  return low - 1;
}

// Narrower than this, the middle of the image holds paper and its noise
// only: stretched to the full range, the noise would become edges all over
// the page, so such an image is left as it is.
constexpr int kPaperSpread = 21;

// Above this coherence of its gradient a region is striped in one direction.
constexpr double kStripedCoherence = 0.85;
// Striped regions whose turns differ by at most this many degrees agree.
constexpr double kAgreeingTurn = 3.0;

}  // namespace

int prepareDetectionImage(cv::Mat& source, cv::Mat& destination, float& scale) {
  source = toGrey(source);
  const int L = source.rows > source.cols ? source.rows : source.cols;
  if (L > 500) {
    scale = 500.0f / static_cast<float>(L);
    destination.create(static_cast<int>(source.rows * scale), static_cast<int>(source.cols * scale), source.type());
    barcodes::resizeToDestination(source, destination);
  } else {
    destination = source.clone();
  }
  if (destination.empty()) return 0;
  int low = 0, high = 255;
  middleLevels(destination, low, high);
  if (high - low >= kPaperSpread) barcodes::percentileContrastLut(destination, 3.0f, false);
  return 0;
}

int trimOuterRuns(cv::Mat& binary) {
  const int H = binary.rows, W = binary.cols;
  // A row's first set pixel with a clear one before it, from column 2 on,
  // is its first set pixel after the run the row may begin with at column
  // 1 (a pixel of that run has a set one before it); the last one, with a
  // clear one after it, likewise from the end. The runs and the pixels are
  // found sixteen at a time.
  for (int y = 0; y < H; ++y) {
    uint8_t* p = binary.ptr<uint8_t>(y);
    if (W - 2 > 2) {
      int x = p[1] != 0 ? firstOf(p, 2, W - 2, false) : 2;
      x = firstOf(p, x, W - 2, true);
      if (x < W - 2)
        for (int k = x; k < x + 3 && k < W - 2 && p[k] != 0; ++k) p[k] = 0;
    }
    if (W - 2 >= 2) {
      int x = p[W - 1] != 0 ? lastOf(p, W - 2, 2, false) : W - 2;
      x = lastOf(p, x, 2, true);
      if (x >= 2)
        for (int k = x; k > x - 3 && k >= 1 && p[k] != 0; --k) p[k] = 0;
    }
  }
  // The columns: each column's top end is found and cleared, then its
  // bottom end; a column reads and clears only its own pixels, so all
  // columns are walked together, row by row (top ends first, from the top;
  // then bottom ends, from the bottom), sixteen columns at a time until one
  // of them has its end in the row.
  std::vector<uint8_t> searching(static_cast<size_t>(W));
  const auto walk = [&](int from, int to, int step, int clearTo) {
    std::fill(searching.begin(), searching.end(), uint8_t{255});
    int left = W;
    const cv::v_uint8x16 none = cv::v_setzero_u8();
    for (int y = from; left > 0 && (step > 0 ? y < to : y >= to); y += step) {
      const uint8_t* row = binary.ptr<uint8_t>(y);
      const uint8_t* outer = binary.ptr<uint8_t>(y - step);
      int x = 0;
      const auto end = [&](int c) {
        if (searching[static_cast<size_t>(c)] == 0 || row[c] == 0 || outer[c] != 0) return;
        searching[static_cast<size_t>(c)] = 0;
        --left;
        for (int k = y; (step > 0 ? k < y + 3 && k < clearTo : k > y - 3 && k >= clearTo); k += step) {
          uint8_t& pixel = binary.ptr<uint8_t>(k)[c];
          if (pixel == 0) break;
          pixel = 0;
        }
      };
      for (; x + 16 <= W; x += 16) {
        const cv::v_uint8x16 found = ~(cv::v_load(row + x) == none) & (cv::v_load(outer + x) == none) &
                                     cv::v_load(searching.data() + x);
        if (cv::v_check_any(found))
          for (int c = x; c < x + 16; ++c) end(c);
      }
      for (; x < W; ++x) end(x);
    }
  };
  walk(2, H - 2, 1, H - 2);
  walk(H - 2, 2, -1, 1);
  return 0;
}

int buildBarcodeMask(cv::Mat& grey, std::vector<std::vector<cv::Point>>& contours) {
  if (grey.empty()) return -3;
  cv::GaussianBlur(grey, grey, cv::Size(3, 3), 0);
  cv::Mat edges, mask;
  cv::Canny(grey, edges, 30, 90, 3, false);
  cv::GaussianBlur(edges, edges, cv::Size(3, 3), 0);
  trimOuterRuns(edges);
  otsu(edges, mask);

  cv::Mat hm, vm, h, v;
  if (!barcodes::sobelMagnitude(grey, hm, true)) return -1;
  otsu(hm, h);
  trimOuterRuns(h);
  if (!barcodes::sobelMagnitude(grey, vm, false)) return -1;
  otsu(vm, v);
  trimOuterRuns(v);

  cv::bitwise_or(h, v, v);
  h.create(v.size(), v.type());
  barcodes::morphDilate3x3(v, h);
  trimOuterRuns(h);
  cv::bitwise_and(mask, h, h);
  cv::GaussianBlur(h, h, cv::Size(3, 3), 0);
  otsu(h, mask);
  contours.clear();
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(mask, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
  return 0;
}

int refineCandidateRect(const cv::Mat& grey, cv::Rect& rect, int direction, bool verify, RefineMemo* memo) {
  const cv::Rect page(0, 0, grey.cols, grey.rows);
  // The normalised profile of a part of the image (down it when `down`),
  // measured or found in the memo.
  using Entries = std::vector<std::pair<std::array<int, 5>, RefineMemo::Profile>>;
  RefineMemo::Profile local;
  const auto profileOf = [&](Entries* entries, const cv::Rect& part, bool down) -> const RefineMemo::Profile& {
    const std::array<int, 5> key{part.x, part.y, part.width, part.height, down ? 1 : 0};
    if (entries != nullptr)
      for (const auto& [k, known] : *entries)
        if (k == key) return known;
    RefineMemo::Profile measured;
    std::vector<int32_t> profile;
    if (part.empty() || !barcodes::projectionProfile(grey(part), down, profile)) measured.state = -4;
    else if (!barcodes::normaliseProfile(profile, measured.normal, 5, 14000)) measured.state = 1;
    if (entries == nullptr) {
      local = std::move(measured);
      return local;
    }
    entries->emplace_back(key, std::move(measured));
    return entries->back().second;
  };
  // The profile runs across the bars: down the image when they lie. It is
  // told from the bar direction alone, not from the rectangle's shape as
  // well: a crop a little taller than wide (read as it is, not turned) with
  // standing bars would otherwise be profiled along its bars.
  const bool vertical = direction == 2;
  const cv::Rect strip = vertical ? cv::Rect(rect.x, 0, rect.width, grey.rows) & page
                                  : cv::Rect(0, rect.y, grey.cols, rect.height) & page;
  const RefineMemo::Profile& across = profileOf(memo != nullptr ? &memo->strips : nullptr, strip, vertical);
  if (across.state == -4) return -4;
  if (across.state == 1) return 0;
  const std::vector<int32_t>& normal = across.normal;

  const int s = vertical ? rect.y : rect.x;
  const int l = vertical ? rect.height : rect.width;
  const int begin = walkToQuiet(normal, static_cast<int>(s + 0.2 * l), -1, 20);
  const int end = walkToQuiet(normal, static_cast<int>(s + 0.8 * l), 1, 20);
  const int length = std::max(0, end - begin);

  if (vertical || rect.height > 40) {
    if (vertical) {
      rect.y = begin;
      rect.height = length;
    } else {
      rect.x = begin;
      rect.width = length;
    }
  } else {
    const cv::Rect columns = cv::Rect(begin, 0, length, grey.rows) & page;
    const RefineMemo::Profile& down = profileOf(memo != nullptr ? &memo->columns : nullptr, columns, true);
    if (down.state == -4) return -4;
    if (down.state == 1) return 0;
    const std::vector<int32_t>& rowsNormal = down.normal;
    const int middle = rect.y + rect.height / 2;
    const int top = walkToQuiet(rowsNormal, middle, -1, 5);
    const int bottom = walkToQuiet(rowsNormal, middle, 1, 5);
    rect.x = begin;
    rect.width = length;
    if (bottom - top < 40) {
      rect.y = top;
      rect.height = bottom - top;
    }
  }
  if (rect.height >= 20 && verify) {
    // The test looks for edges along the bars: lying bars are stood upright.
    const cv::Rect inside = rect & page;
    if (inside.empty()) return 1;
    const std::array<int, 5> key{inside.x, inside.y, inside.width, inside.height, vertical ? 1 : 0};
    int test = 0;
    bool known = false;
    if (memo != nullptr)
      for (const auto& [k, answer] : memo->crossTests)
        if (k == key) {
          test = answer;
          known = true;
          break;
        }
    if (!known) {
      const cv::Mat upright = vertical ? cv::Mat(grey(inside).t()) : grey(inside);
      test = crossDirectionTest(upright);
      if (memo != nullptr) memo->crossTests.emplace_back(key, test);
    }
    if (test != 1) return 1;
  }
  return 0;
}

int mergeOverlappingRects(cv::Rect& existing, const cv::Rect& added) {
  const double a = existing.area(), b = added.area();
  if (std::min(a, b) < 0.1 * std::max(a, b)) return 0;
  const auto overlaps = [](int s1, int l1, int s2, int l2) { return s1 <= s2 + l2 && s2 <= s1 + l1; };
  if (!overlaps(existing.x, existing.width, added.x, added.width) ||
      !overlaps(existing.y, existing.height, added.y, added.height))
    return 0;
  if (existing.height < existing.width) {
    const int start = std::min(existing.x, added.x);
    const int end = std::max(existing.x + existing.width, added.x + added.width);
    existing.x = start;
    existing.width = end - start;
  } else {
    const int start = std::min(existing.y, added.y);
    const int end = std::max(existing.y + existing.height, added.y + added.height);
    existing.y = start;
    existing.height = end - start;
  }
  return 1;
}

int findCandidates(const cv::Mat& image, std::vector<cv::Rect>& rects, std::vector<cv::Mat>& images,
                   std::vector<cv::Rect>& candidates, bool verify, const MaskContours* mask) {
  // The mask below smooths its image in place: the image is copied for it.
  cv::Mat work = toGrey(image);
  if (rects.empty()) work = work.clone();
  if (work.empty()) return 0;
  const cv::Rect page(0, 0, work.cols, work.rows);
  if (rects.empty()) {
    std::vector<std::vector<cv::Point>> found;
    const std::vector<std::vector<cv::Point>>* known = nullptr;
    if (mask != nullptr && mask->known) {
      // The mask of this image is known: the image is smoothed as the mask
      // smooths it first, and the mask's contours are those given.
      cv::GaussianBlur(work, work, cv::Size(3, 3), 0);
      known = &mask->contours;
    } else if (buildBarcodeMask(work, found) == 0) {
      known = &found;
    }
    if (known != nullptr) {
      const std::vector<std::vector<cv::Point>>& contours = *known;
      std::vector<double> areas(contours.size());
      double largest = 0;
      for (size_t k = 0; k < contours.size(); ++k) largest = std::max(largest, areas[k] = cv::contourArea(contours[k]));
      for (size_t k = 0; k < contours.size(); ++k) {
        const cv::Rect r = cv::boundingRect(contours[k]);
        if (areas[k] > largest / 100.0 * 0.03 && std::min(r.width, r.height) > 10) rects.push_back(r);
      }
    }
  }

  std::vector<cv::Rect> accepted;
  // The candidates' fits share what they measure of the image (it does not
  // change below).
  RefineMemo memo;
  // `direction` is the bar direction found in the crop; a transposed crop's
  // bars lie the other way in the image.
  const auto consider = [&](cv::Rect candidate, int direction, bool transposed) {
    const int inImage = transposed ? 3 - direction : direction;
    if (refineCandidateRect(work, candidate, inImage, verify, &memo) == 0 &&
        (candidate.width > 40 || candidate.height > 40))
      addAccepted(accepted, candidate);
  };
  for (const cv::Rect& given : rects) {
    const cv::Rect r = given & page;
    if (r.width + r.height < 30) continue;
    cv::Mat crop = work(r);
    const bool horizontal = crop.cols * 1.5 > crop.rows;
    if (!horizontal) crop = crop.t();
    if (crop.cols > 40 && crop.rows > 40) {
      const int h = crop.rows;
      const int n = std::max(5, h / 25);
      const int sw = crop.cols;
      for (int j = 0; j < n; ++j) {
        const int row = j * (h / n);
        if (row + 20 > h) continue;
        const int d = barDirectionTest(crop(cv::Rect(0, row, sw, 20)));
        if (d <= 0) {
          if (h < 100) ++j;
          continue;
        }
        cv::Rect search;
        if (horizontal) {
          search.x = std::max(0, r.x - sw);
          search.y = r.y + row;
          search.width = std::min(work.cols - search.x - 1, 3 * sw);
          search.height = 20;
        } else {
          search.x = r.x + row;
          search.y = std::max(0, r.y - sw);
          search.width = 20;
          search.height = std::min(work.rows - search.y - 1, 3 * sw);
        }
        consider(search, d, !horizontal);
      }
    }
    const int d = barDirectionTest(crop);
    if (d > 0) consider(r, d, !horizontal);
  }

  std::stable_sort(accepted.begin(), accepted.end(),
                   [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
  const double whole = static_cast<double>(work.cols) * work.rows;
  const double limit = work.cols + work.rows > 1000 ? 0.75 * whole : whole;
  int added = 0;
  for (const cv::Rect& r : accepted) {
    if (added == 50) break;
    if (r.area() <= limit && (r.width >= 50 || r.height >= 20)) {
      images.emplace_back();
      candidates.push_back(r);
      ++added;
    }
  }
  return 0;
}

int collectLineAngles(const std::vector<cv::Point>& points, std::vector<float>& angles) {
  const int count = static_cast<int>(points.size());
  if (count < 3) return 0;
  const auto length = [&points](int a) { return cv::norm(points[a] - points[a + 1]); };
  const auto theta = [&points](int a) {
    return std::atan2(static_cast<double>(points[a].y - points[a + 1].y),
                      static_cast<double>(points[a].x - points[a + 1].x));
  };
  for (int a = 0; a <= count - 3; ++a) {
    if (length(a) < 50) continue;
    const double ta = theta(a);
    for (int i = a + 1; i <= count - 2; ++i) {
      if (length(i) < 50) continue;
      const double ti = theta(i);
      const int m = std::abs(static_cast<int>((ti - ta) * 180.0 / 3.14) % 90);
      if (m < 10 || m > 80) {
        double deg = ti * 180.0 / CV_PI;
        while (deg < 0) deg += 90;
        while (deg > 180) deg -= 90;
        angles.push_back(static_cast<float>(deg));
      }
    }
  }
  return 0;
}

int trimQuietZones(std::vector<uint64_t>& widths, bool shortFactor, bool noiseCheck) {
  const size_t n = widths.size();
  if (n < 5) return 0;
  const uint64_t m = *std::min_element(widths.begin(), widths.end());
  const uint64_t f = shortFactor ? 3 : 4;
  const uint64_t q = std::max<uint64_t>(2 * f * m, 1500);
  if (noiseCheck && m < 250 && n > 100) return -8;
  const size_t head = static_cast<size_t>(n * 0.1);
  for (size_t i = 0; i < head && i < widths.size(); ++i) {
    if (widths[i] >= q) {
      widths.erase(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      break;
    }
  }
  for (size_t i = static_cast<size_t>(std::floor(0.9 * static_cast<double>(widths.size()))); i < widths.size(); ++i) {
    if (widths[i] >= q) {
      widths.erase(widths.begin() + static_cast<std::ptrdiff_t>(i), widths.end());
      break;
    }
  }
  if (std::count_if(widths.begin(), widths.end(), [q](uint64_t w) { return w >= q; }) > 2) {
    widths.clear();
    return -1;
  }
  return 0;
}

// --- Rotation check -----------------------------------------------------------

float Detector1D::turnFromAngles(std::vector<float> angles, bool frameMode, float& spread, bool& early) {
  float m = 0, t = 0;
  early = false;
  if (angles.size() >= 3) {
    // Fold directions 90 degrees apart onto one; bounded so that no list can
    // keep it going.
    bool changed = true;
    for (int pass = 0; changed && pass < 64 && angles.size() < 4096; ++pass) {
      changed = false;
      for (size_t i = 1; i < angles.size(); ++i) {
        if (std::fabs((angles[i] - 90) - angles[i - 1]) < 10) {
          angles[i] -= 90;
          angles.push_back(angles[i - 1]);
          changed = true;
        }
        if (std::fabs(angles[i] + 90 - angles[i - 1]) < 10) {
          angles[i - 1] -= 90;
          angles.push_back(angles[i - 1]);
          changed = true;
          if (angles.size() < 4096) --i;
        }
      }
    }
    for (float& a : angles)
      if (a > 150) a -= 180;
    barcodes::meanAndStdDev(angles, &m, &t);
    if (t < 45) {
      for (int round = 0; round < 3 && t > 5 && !angles.empty(); ++round) {
        const float mean = m, dev = t;
        angles.erase(std::remove_if(angles.begin(), angles.end(),
                                    [mean, dev](float a) { return std::fabs(a - mean) > dev; }),
                     angles.end());
        if (barcodes::meanAndStdDev(angles, &m, &t) != 0) break;
      }
    }
  }
  spread = t;
  if (frameMode) {
    if (t > 45) early = true;
    return angles.size() >= 2 && t < 5 ? m - 90 : 0;
  }
  return angles.size() >= 4 && t < 10 ? m - 90 : 0;
}

int Detector1D::checkRotatedImage(cv::Mat& field, cv::Mat& work, std::vector<cv::Rect>& regions, float& scale,
                                  float& angle, bool frameMode, MaskContours* workMask) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Reader1D::Detector1D::checkRotatedImage");
  if (workMask != nullptr) {
    workMask->known = false;
    workMask->contours.clear();
  }
  // Read only here (the field takes it back as it is, or its turned copy).
  cv::Mat g = toGrey(field);
  // The detection image is made from the grey field, which it leaves as it is.
  cv::Mat source = g;
  cv::Mat d;
  scale = 1.0f;
  prepareDetectionImage(source, d, scale);
  if (d.empty()) return -3;
  fs_.log("resize finished");

  std::vector<std::vector<cv::Point>> contours;
  if (frameMode) {
    cv::Mat e, b;
    cv::Canny(d, e, 30, 90, 3, false);
    trimOuterRuns(e);
    cv::GaussianBlur(e, e, cv::Size(5, 3), 0);
    otsu(e, b);
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(b, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
  } else {
    cv::Mat copy = d.clone();
    buildBarcodeMask(copy, contours);
  }
  fs_.log("findContours finished");

  // Each contour's area and box, worked out once for the angles, the regions
  // and the gradient's turn.
  std::vector<double> areas(contours.size());
  std::vector<cv::Rect> boxes(contours.size());
  double largest = 0;
  for (size_t k = 0; k < contours.size(); ++k) {
    areas[k] = cv::contourArea(contours[k]);
    boxes[k] = cv::boundingRect(contours[k]);
    largest = std::max(largest, areas[k]);
  }
  std::vector<float> angles;
  const cv::Rect bounds(0, 0, d.cols, d.rows);
  for (size_t k = 0; k < contours.size(); ++k) {
    const auto& c = contours[k];
    const cv::Rect r = boxes[k];
    const double a = areas[k];
    if (a > 0.03 * largest && std::min(r.width, r.height) > 10) {
      std::vector<cv::Point> poly;
      cv::approxPolyDP(c, poly, 5, true);
      collectLineAngles(poly, angles);
    }
    if (a > 0.003 * largest && r.width > 10 && r.height > 10) {
      const cv::Rect region = cv::Rect(r.x - 5, r.y, r.width + 10, r.height) & bounds;
      regions.push_back(region);
    }
  }

  float spread = 0;
  bool early = false;
  float u = turnFromAngles(angles, frameMode, spread, early);
  // The outline of a code of few, wide bars may hold too few long straight
  // segments to tell its turn; the bars' gradient still does.
  // The segments tell the turn only up to a quarter turn, which may lay the
  // bars flat; the gradient across the bars tells the one that stands them
  // upright, and is the finer measure. Document mode only: frames keep the
  // quick check.
  if (!frameMode) {
    const float upright = turnFromGradient(g, d, scale, contours, areas, boxes);
    if (!turnApplies(u)) {
      if (turnApplies(upright)) u = upright;
    } else if (upright != 0) {
      const float apart = std::fabs(std::remainder(u - upright, 90.0f));
      if (apart <= kAgreeingTurn) u = upright;
    }
  }
  fs_.log("angles array calculated");
  if (early) {
    field = g;
    work = d;
    return 0;
  }
  work.create(std::min(g.rows, g.cols), std::max(g.rows, g.cols), g.type());
  if (turnApplies(u)) {
    barcodes::rotateImage(g, work, u);
    field = work.clone();
    angle = u;
    cv::Mat turned = field.clone();
    work = cv::Mat();
    scale = 1.0f;
    prepareDetectionImage(turned, work, scale);
    regions.clear();
  } else {
    field = g;
    work = d;
    mergeNearRegions(regions, work.cols);
    if (workMask != nullptr && !frameMode) {
      workMask->contours = std::move(contours);
      workMask->known = true;
    }
  }
  return 0;
}

float Detector1D::turnFromGradient(const cv::Mat& field, const cv::Mat& detection, float scale,
                                   const std::vector<std::vector<cv::Point>>& contours) {
  std::vector<double> areas(contours.size());
  std::vector<cv::Rect> boxes(contours.size());
  for (size_t k = 0; k < contours.size(); ++k) {
    areas[k] = cv::contourArea(contours[k]);
    boxes[k] = cv::boundingRect(contours[k]);
  }
  return turnFromGradient(field, detection, scale, contours, areas, boxes);
}

float Detector1D::turnFromGradient(const cv::Mat& field, const cv::Mat& detection, float scale,
                                   const std::vector<std::vector<cv::Point>>& contours,
                                   const std::vector<double>& areas, const std::vector<cv::Rect>& boxes) {
  if (field.empty() || detection.empty() || field.type() != CV_8UC1 || scale <= 0) return 0;
  if (areas.size() != contours.size() || boxes.size() != contours.size()) return 0;
  double largest = 0;
  for (double a : areas) largest = std::max(largest, a);
  if (largest <= 0) return 0;
  const cv::Rect bounds(0, 0, detection.cols, detection.rows);
  const cv::Rect fieldBounds(0, 0, field.cols, field.rows);
  struct Striped {
    double turn;
    double weight;
  };
  std::vector<Striped> striped;
  double total = 0;
  for (size_t k = 0; k < contours.size(); ++k) {
    const auto& c = contours[k];
    const double area = areas[k];
    const cv::Rect r = boxes[k] & bounds;
    if (area <= 0.03 * largest || std::min(r.width, r.height) <= 10) continue;
    // The gradient is taken on the field image itself, where the bars are
    // resolved, inside the contour drawn to that scale.
    const cv::Rect f = cv::Rect(cvFloor(r.x / scale), cvFloor(r.y / scale), cvCeil(r.width / scale),
                                cvCeil(r.height / scale)) & fieldBounds;
    if (f.width < 3 || f.height < 3) continue;
    cv::Mat inside = cv::Mat::zeros(r.size(), CV_8UC1);
    cv::drawContours(inside, std::vector<std::vector<cv::Point>>{c}, 0, cv::Scalar(255), cv::FILLED, cv::LINE_8,
                     cv::noArray(), 0, -r.tl());
    cv::resize(inside, inside, f.size(), 0, 0, cv::INTER_NEAREST);
    cv::Mat gx, gy;
    double xx = 0, yy = 0, xy = 0;
    // The Scharr derivatives of 8-bit pixels are whole numbers of magnitude
    // at most 16 x 255, so their products are whole numbers below 2^25: on a
    // region of fewer than 2^27 places every partial sum of them stays below
    // 2^53, where the double additions of the products are exact, and the
    // sums are gathered in whole numbers (16-bit derivatives).
    int64_t sums[3] = {0, 0, 0};
    if (static_cast<int64_t>(f.area()) < (int64_t{1} << 27)) {
      cv::Scharr(field(f), gx, CV_16S, 1, 0);
      cv::Scharr(field(f), gy, CV_16S, 0, 1);
    }
    if (!gx.empty() && maskedGradientMoments(inside, gx, gy, sums)) {
      xx = static_cast<double>(sums[0]);
      yy = static_cast<double>(sums[1]);
      xy = static_cast<double>(sums[2]);
    } else {
      cv::Scharr(field(f), gx, CV_32F, 1, 0);
      cv::Scharr(field(f), gy, CV_32F, 0, 1);
      for (int y = 1; y + 1 < f.height; ++y) {
        const uint8_t* m = inside.ptr<uint8_t>(y);
        const float* px = gx.ptr<float>(y);
        const float* py = gy.ptr<float>(y);
        for (int x = 1; x + 1 < f.width; ++x) {
          if (m[x] == 0) continue;
          xx += static_cast<double>(px[x]) * px[x];
          yy += static_cast<double>(py[x]) * py[x];
          xy += static_cast<double>(px[x]) * py[x];
        }
      }
    }
    const double energy = xx + yy;
    if (energy <= 0) continue;
    const double coherence = std::sqrt((xx - yy) * (xx - yy) + 4 * xy * xy) / energy;
    // The gradient's direction across the bars: turning by it stands them
    // upright.
    const double turn = 0.5 * std::atan2(2 * xy, xx - yy) * 180.0 / CV_PI;
    if (coherence < kStripedCoherence) continue;
    striped.push_back({turn, area});
    total += area;
  }
  // The direction most of the striped area agrees on, when it is a clear
  // majority.
  double bestWeight = 0, bestTurn = 0;
  for (const Striped& s : striped) {
    double weight = 0, sum = 0;
    for (const Striped& o : striped) {
      // Turns of +90 and -90 stand the bars up alike.
      double t = o.turn;
      if (t - s.turn > 90) t -= 180;
      if (s.turn - t > 90) t += 180;
      if (std::fabs(t - s.turn) <= kAgreeingTurn) {
        weight += o.weight;
        sum += o.weight * t;
      }
    }
    if (weight > bestWeight) {
      bestWeight = weight;
      bestTurn = sum / weight;
    }
  }
  if (bestWeight <= 0.5 * total) return 0;
  return static_cast<float>(bestTurn);
}

bool maskedGradientMoments(const cv::Mat& mask, const cv::Mat& gx, const cv::Mat& gy, int64_t sums[3]) {
  if (mask.type() != CV_8UC1 || gx.type() != CV_16SC1 || gy.type() != CV_16SC1 || gx.size() != mask.size() ||
      gy.size() != mask.size())
    return false;
  const int w = mask.cols;
  int64_t xx = 0, yy = 0, xy = 0;
  const cv::v_int16x8 zero = cv::v_setzero_s16();
  for (int y = 1; y + 1 < mask.rows; ++y) {
    const uint8_t* m = mask.ptr<uint8_t>(y);
    const int16_t* px = gx.ptr<int16_t>(y);
    const int16_t* py = gy.ptr<int16_t>(y);
    int x = 1;
    // Eight places at a time: a lane's pair of products is at most
    // 2 x 4080^2, so four lanes of eight steps stay below 2^31.
    while (x + 8 <= w - 1) {
      cv::v_int32x4 sxx = cv::v_setzero_s32(), syy = cv::v_setzero_s32(), sxy = cv::v_setzero_s32();
      for (int step = 0; step < 8 && x + 8 <= w - 1; ++step, x += 8) {
        const cv::v_int16x8 on = cv::v_reinterpret_as_s16(cv::v_load_expand(m + x)) != zero;
        const cv::v_int16x8 a = cv::v_select(on, cv::v_load(px + x), zero);
        const cv::v_int16x8 b = cv::v_select(on, cv::v_load(py + x), zero);
        sxx += cv::v_dotprod(a, a);
        syy += cv::v_dotprod(b, b);
        sxy += cv::v_dotprod(a, b);
      }
      xx += cv::v_reduce_sum(sxx);
      yy += cv::v_reduce_sum(syy);
      xy += cv::v_reduce_sum(sxy);
    }
    for (; x + 1 < w; ++x) {
      if (m[x] == 0) continue;
      const int32_t a = px[x], b = py[x];
      xx += a * a;
      yy += b * b;
      xy += a * b;
    }
  }
  sums[0] = xx;
  sums[1] = yy;
  sums[2] = xy;
  return true;
}

bool Detector1D::turnApplies(float turn) {
  const int rest = std::abs(static_cast<int>(turn) % 90);
  return std::fabs(turn) > 5 && rest >= 6 && rest <= 84;
}

void Detector1D::mergeNearRegions(std::vector<cv::Rect>& regions, int imageWidth) {
  std::vector<cv::Rect> copy = regions;
  if (copy.size() < 2) return;
  for (size_t idx = 0; idx + 1 < copy.size(); ++idx) {
    const cv::Rect r = copy[idx];
    if (r.width > static_cast<int>(0.75 * imageWidth)) continue;
    cv::Rect a = r;
    int merged = 0;
    for (size_t k = idx + 1; k < copy.size();) {
      const cv::Rect s = copy[k];
      if (std::abs(s.y - a.y) < a.height && std::abs(s.height - a.height) < a.height) {
        const int right = std::max(a.x + a.width, s.x + s.width);
        a.x = std::min(a.x, s.x);
        a.y = std::min(a.y, s.y);
        a.width = right - a.x;
        a.height = std::max(a.height, s.height);
        copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(k));
        ++merged;
      } else {
        ++k;
      }
    }
    if (merged > 1 && a.width > a.height) regions.push_back(a);
  }
}

}  // namespace reader1D
