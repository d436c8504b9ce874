// Evaluation of a line combination into a finished candidate, the blob
// filters it applies and the segmentation improvement of an accepted area.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "mrz/BlobLines.h"
#include "mrz/Geometry.h"
#include "mrz/MrzAreaDetector.h"
#include "mrz/MrzRecognizer.h"
#include "mrz/SymbolImage.h"

namespace mrz_detector {

namespace {

// Dresses a bare blob list as a level line: with the normal at pi/2, orderBlobsAlongLine sorts it
// by x. The measures are FLT_MAX, the worst value, since nothing has been measured.
BlobLine wrap(std::vector<BlobPtr> blobs) {
  BlobLine l;
  l.rho = 0;
  l.theta = static_cast<float>(CV_PI / 2);
  l.blobs = std::move(blobs);
  l.countDeviation = FLT_MAX;
  l.variation = FLT_MAX;
  l.spacing = FLT_MAX;
  return l;
}

// Takes points 0 and 2 as opposite corners, in either order: (10.4, 5.2) and (20.6, 15.1) give x
// 10, y 5, width 11 and height 10. Fewer than three points give an empty box.
cv::Rect boxOfCorners(const Blob& b) {
  if (b.points.size() < 3) return cv::Rect();
  const int x0 = static_cast<int>(std::lround(b.points[0].x)), y0 = static_cast<int>(std::lround(b.points[0].y));
  const int x2 = static_cast<int>(std::lround(b.points[2].x)), y2 = static_cast<int>(std::lround(b.points[2].y));
  return cv::Rect(std::min(x0, x2), std::min(y0, y2), std::abs(x2 - x0), std::abs(y2 - y0));
}

void moveBlob(Blob& b, float dx, float dy) {
  b.x += dx;
  b.y += dy;
  for (auto& p : b.points) p += cv::Point2f(dx, dy);
}

// The order, from top left clockwise, is relied on wherever points are read by index, as in
// tryToSplit and uniteBlobs.
std::vector<cv::Point2f> boxPoints(float x0, float y0, float x1, float y1) {
  return {cv::Point2f(x0, y0), cv::Point2f(x1, y0), cv::Point2f(x1, y1), cv::Point2f(x0, y1)};
}

// Lines of 44 and 41 blobs with 44 expected give 1.5. No lines give FLT_MAX, so an empty candidate
// cannot pass as complete.
float meanDeviation(const std::vector<std::vector<BlobPtr>>& lines, int symbols) {
  if (lines.empty()) return FLT_MAX;
  double s = 0;
  for (const auto& l : lines) s += std::fabs(static_cast<double>(l.size()) - symbols);
  return static_cast<float>(s / lines.size());
}

bool anyEmpty(const std::vector<BlobLine>& lines) {
  return lines.empty() || std::any_of(lines.begin(), lines.end(), [](const BlobLine& l) { return l.blobs.empty(); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Blob filters

bool findBlobsInPatch(MrzAreaDetector& d, const cv::Mat& patch, float m, std::vector<Blob>& out) {
  // The blobs found keep the patch's coordinates, so the caller has to move them by its origin.
  // The lower area bound is relaxed to 0.7 of the detector's.
  out.clear();
  if (patch.empty()) return false;
  cv::Mat map;
  std::vector<Blob> found;
  findBlobs(d, {}, patch, map, 0.7f * d.minBlobArea, d.maxBlobArea, false, found);
  const int W = patch.cols, H = patch.rows;
  for (auto& b : found) {
    const int cx = static_cast<int>(std::lround(b.x)), cy = static_cast<int>(std::lround(b.y));
    const float r = b.radius;
    // A blob whose centre lies within m or its own radius of the patch border is dropped, as it
    // may be cut off. For a width of 100 and m 8, centres from 9 to 90 remain unless their radius
    // is larger.
    if (cx <= m || cy <= m || cy >= H - 1 - m || cx >= W - 1 - m || cx <= r || cy <= r || cy >= H - 1 - r ||
        cx >= W - 1 - r)
      continue;
    out.push_back(std::move(b));
  }
  return !out.empty();
}

namespace {

// Searches the gap between successive runs for blobs and joins them to a run closer than gapLimit.
// The runs must not be empty and must be ordered along the line. Returns true when blobs were
// found, even if they were too far from both runs and left out.
bool bridgeRunGaps(MrzAreaDetector& d, const cv::Mat& image, float direction, float gapLimit,
                   std::vector<std::vector<BlobPtr>>& runs) {
  bool found = false;
  size_t p = 0;
  while (p + 1 < runs.size()) {
    const Blob& e = *runs[p].back();
    const Blob& s = *runs[p + 1].front();
    const float h = std::max(e.radius, s.radius);
    // The patch spans from centre to centre, and three of the larger radius above and below the
    // run's last blob; with radius 8 it is 48 high.
    const int x0 = static_cast<int>(std::min(e.x, s.x)), x1 = static_cast<int>(std::max(e.x, s.x));
    const cv::Rect patch = clipBox(cv::Rect(x0, static_cast<int>(e.y - 3 * h), x1 - x0, static_cast<int>(6 * h)),
                                   image.size());
    std::vector<Blob> fresh;
    if (patch.empty() || !findBlobsInPatch(d, image(patch), h, fresh)) {
      ++p;
      continue;
    }
    found = true;
    std::vector<BlobPtr> add;
    for (auto& b : fresh) {
      moveBlob(b, static_cast<float>(patch.x), static_cast<float>(patch.y));
      b.along = std::sin(direction) * b.y + std::cos(direction) * b.x;
      add.push_back(std::make_shared<Blob>(b));
    }
    std::stable_sort(add.begin(), add.end(), [](const BlobPtr& a, const BlobPtr& b) { return a->along < b->along; });
    // J is the gap from the run to the first new blob, O the gap from the last new blob to the
    // next run. Only O small: the blobs open the next run. Both large: they are left out. Both
    // small: the runs become one, and p stays so that the joined run is compared with the one
    // after it. Only J small: they close the current run.
    const float J = static_cast<float>(std::hypot(add.front()->x - e.x, add.front()->y - e.y));
    const float O = static_cast<float>(std::hypot(s.x - add.back()->x, s.y - add.back()->y));
    if (J >= gapLimit && O < gapLimit) {
      runs[p + 1].insert(runs[p + 1].begin(), add.begin(), add.end());
      ++p;
    } else if (J >= gapLimit) {
      ++p;
    } else if (O < gapLimit) {
      runs[p].insert(runs[p].end(), add.begin(), add.end());
      runs[p].insert(runs[p].end(), runs[p + 1].begin(), runs[p + 1].end());
      runs.erase(runs.begin() + static_cast<long>(p) + 1);
    } else {
      runs[p].insert(runs[p].end(), add.begin(), add.end());
      ++p;
    }
  }
  return found;
}

}  // namespace

// Cuts each line into runs at gaps of gapLimit or more, fills gaps when bridging is on and strips
// runs from the ends. The blobs' along must be set, as it gives the order. A line is written back
// only when something changed, and it can come out empty.
void filterByDistance(MrzAreaDetector& d, std::vector<BlobLine>& lines, int symbols, float direction, float gapLimit,
                      const cv::Mat& image, bool bridging) {
  const float dev = d.params->maxCountDeviation;
  const int64_t minRun = d.params->minRunBlobs;
  for (auto& line : lines) {
    std::vector<BlobPtr> blobs;
    for (const auto& b : line.blobs)
      if (b->radius != 0) blobs.push_back(b);
    std::stable_sort(blobs.begin(), blobs.end(), [](const BlobPtr& a, const BlobPtr& b) { return a->along < b->along; });
    // A line without a blob of non-zero radius has nothing to cut into runs.
    if (blobs.empty()) continue;
    std::vector<std::vector<BlobPtr>> runs{{blobs.front()}};
    for (size_t i = 1; i < blobs.size(); ++i) {
      const Blob& prev = *blobs[i - 1];
      if (std::hypot(blobs[i]->x - prev.x, blobs[i]->y - prev.y) < gapLimit)
        runs.back().push_back(blobs[i]);
      else
        runs.push_back({blobs[i]});
    }
    bool changed = bridging && !image.empty() ? bridgeRunGaps(d, image, direction, gapLimit, runs) : false;
    if (runs.size() >= 2) {
      int T = 0;
      for (const auto& r : runs) T += static_cast<int>(r.size());
      if (T > symbols) {
        // Takes the end run whose length is further from symbols, the last one on a tie. With 44
        // symbols, a deviation of 3 and runs of 4, 44 and 2, the run of 2 goes first (50 to 48),
        // then the run of 4 (48 to 44).
        while (T > symbols && runs.size() >= 2) {
          changed = true;
          const int df = std::abs(static_cast<int>(runs.front().size()) - symbols);
          const int dl = std::abs(static_cast<int>(runs.back().size()) - symbols);
          const bool last = dl >= df;
          const int size = static_cast<int>(last ? runs.back().size() : runs.front().size());
          T -= size;
          // Removing the run must not leave the line more than dev short of its count; otherwise
          // the run stays and the stripping ends.
          if (T >= symbols - dev) {
            if (last) runs.pop_back();
            else runs.erase(runs.begin());
          } else {
            break;
          }
        }
      } else {
        // At or below the expected count only end runs of minRun blobs or fewer go. Small runs
        // between larger ones stay; when all are small the line loses every blob.
        while (!runs.empty() && static_cast<int64_t>(runs.front().size()) <= minRun) {
          runs.erase(runs.begin());
          changed = true;
        }
        while (!runs.empty() && static_cast<int64_t>(runs.back().size()) <= minRun) {
          runs.pop_back();
          changed = true;
        }
      }
    }
    if (changed) {
      line.blobs.clear();
      for (const auto& r : runs) line.blobs.insert(line.blobs.end(), r.begin(), r.end());
    }
  }
}

// Drops at most one blob from each end of a line: one that sticks out beyond the same end of every
// other line and, moved outwards by u, falls outside the image. With u 10 a first blob at x 6 is
// tested at -4. Its radius must be below u, and blobs must run from left to right. A later line is
// compared with the already trimmed ones before it.
void filterOnBoundary(std::vector<BlobLine>& lines, int W, int H, float u) {
  const int iu = static_cast<int>(u);
  for (size_t i = 0; i < lines.size(); ++i) {
    auto& line = lines[i];
    if (line.blobs.empty()) continue;
    float minFirst = FLT_MAX, maxLast = -FLT_MAX;
    bool others = false;
    for (size_t k = 0; k < lines.size(); ++k) {
      if (k == i || lines[k].blobs.empty()) continue;
      others = true;
      minFirst = std::min(minFirst, lines[k].blobs.front()->x);
      maxLast = std::max(maxLast, lines[k].blobs.back()->x);
    }
    {
      const Blob& f = *line.blobs.front();
      const int fx = static_cast<int>(std::lround(f.x)) - iu, fy = static_cast<int>(std::lround(f.y));
      const bool touches = fx < 0 || fx >= W || fy < 0 || fy >= H;
      if (u > f.radius && others && minFirst > f.x && touches) line.blobs.erase(line.blobs.begin());
    }
    // The erase above may have taken the only blob, and back() needs one.
    if (line.blobs.empty()) continue;
    {
      const Blob& l = *line.blobs.back();
      const int lx = iu + static_cast<int>(std::lround(l.x)), ly = static_cast<int>(std::lround(l.y));
      const bool touches = lx < 0 || lx >= W || ly < 0 || ly >= H;
      if (u > l.radius && others && maxLast < l.x && touches) line.blobs.pop_back();
    }
  }
}

// Drops blobs whose value, set by the caller, is an outlier among the blobs of all lines. A
// flagged blob stays if it is a protected line end, lies in the protected span, or is read by the
// classifier with more than minRescueConfidence. The last needs a classifier and an image.
void filterOutlierBlobs(const MrzAreaDetector& d, std::vector<BlobLine>& lines, const cv::Mat& image, bool protectEnds,
                        bool twoSided, bool span) {
  size_t total = 0;
  for (const auto& l : lines) total += l.blobs.size();
  if (lines.empty() || total == 0) return;
  float spanStart = -FLT_MAX, spanEnd = FLT_MAX;
  // The span is the stretch of x that every line covers: lines from 10 to 400 and from 30 to 420
  // give 30 to 400. With it on, only blobs beyond this stretch can be dropped.
  if (span)
    for (const auto& l : lines) {
      if (l.blobs.empty()) continue;
      const float a = l.blobs.front()->x, b = l.blobs.back()->x;
      spanStart = std::max(spanStart, std::min(a, b));
      spanEnd = std::min(spanEnd, std::max(a, b));
    }
  std::vector<std::vector<double>> values;
  for (const auto& l : lines) {
    std::vector<double> v;
    for (const auto& b : l.blobs) v.push_back(b->value);
    values.push_back(std::move(v));
  }
  std::vector<std::vector<bool>> flags;
  if (!flagOutliers(2.2, values, twoSided, flags)) return;
  const bool rescue = d.classifier != nullptr && !image.empty();
  std::unique_ptr<MrzRecognizer> r;
  if (rescue) r = std::make_unique<MrzRecognizer>(d.params->mode, d.classifier);
  const SymbolExtractionSettings cut;
  for (size_t li = 0; li < lines.size(); ++li) {
    auto& blobs = lines[li].blobs;
    std::vector<BlobPtr> kept;
    for (size_t k = 0; k < blobs.size(); ++k) {
      const Blob& b = *blobs[k];
      bool keep = (protectEnds && (k == 0 || k + 1 == blobs.size())) || !flags[li][k] ||
                  (span && b.x >= spanStart && b.x <= spanEnd);
      if (!keep && rescue && !b.points.empty()) {
        cv::Rect box = cv::boundingRect(b.points);
        cv::Mat img;
        extractSymbolImage(cut, box, image, img, cv::Size2f(static_cast<float>(box.width), static_cast<float>(box.height)),
                           true, false);
        int32_t o = 0;
        Answers a;
        classifyWithOrientation(*r, o, img, d.params->orientationClasses, a);
        keep = !a.empty() && a[0].confidence > d.params->minRescueConfidence;
      }
      if (keep) kept.push_back(blobs[k]);
    }
    blobs.swap(kept);
  }
}

// Judges blobs by the mean of the first channel in their box. The test is one-sided, so only
// brighter blobs can go; line ends and the span common to all lines are protected.
void filterByColor(const MrzAreaDetector& d, std::vector<BlobLine>& lines, const cv::Mat& image) {
  for (auto& l : lines)
    for (auto& b : l.blobs) {
      const cv::Rect box = image.empty() ? cv::Rect() : clipBox(boxOfCorners(*b), image.size());
      b->value = box.empty() ? 0.0f : static_cast<float>(cv::mean(image(box))[0]);
    }
  filterOutlierBlobs(d, lines, image, true, false, true);
}

// Works on level lines. The value is how far a centre lies from the median y beyond its own
// radius: for a median of 100 and radius 8, y 112 gives 4 and y 105 gives 0. Each line is judged
// by itself, and without an image the classifier cannot rescue a blob.
void filterByY(const MrzAreaDetector& d, std::vector<BlobLine>& lines) {
  for (auto& l : lines) {
    if (l.blobs.empty()) continue;
    std::vector<float> ys;
    for (const auto& b : l.blobs) ys.push_back(b->y);
    std::sort(ys.begin(), ys.end());
    const float m = ys[ys.size() / 2];
    for (auto& b : l.blobs) b->value = std::max(0.0f, std::fabs(m - b->y) - b->radius);
    std::vector<BlobLine> one{l};
    filterOutlierBlobs(d, one, cv::Mat(), false, true, false);
    l.blobs = one[0].blobs;
  }
}

// One-sided, so only blobs too large for the rest are dropped. Line ends are not protected, but
// the classifier may rescue a blob.
void filterMRZBlobsBySize(const MrzAreaDetector& d, std::vector<BlobLine>& lines, const cv::Mat& image) {
  for (auto& l : lines)
    for (auto& b : l.blobs) b->value = b->radius;
  filterOutlierBlobs(d, lines, image, false, false, false);
}

// Searches beyond both ends of every short line for missed characters, u being the half spacing or
// unit size. The lines must be level, as the patches reach out sideways. New blobs then pass the
// colour and distance filters with the rest, so true means that some were added, not that they
// stayed.
bool findMissingAtLineEnds(MrzAreaDetector& d, const cv::Mat& image, const MrzFormat& format, float u, bool earlyExit,
                           std::vector<BlobLine>& lines) {
  const int S = format.symbolsPerLine;
  if (earlyExit && !lines.empty()) {
    bool full = false;
    double dev = 0;
    for (const auto& l : lines) {
      if (static_cast<int>(l.blobs.size()) >= S) full = true;
      dev += std::fabs(static_cast<double>(l.blobs.size()) - S);
    }
    if (full && dev / lines.size() < d.params->maxCountDeviation) return false;
  }
  if (image.empty()) return false;
  bool changed = false;
  for (auto& line : lines) {
    if (line.blobs.empty() || static_cast<int>(line.blobs.size()) >= S) continue;
    const int c = S - static_cast<int>(line.blobs.size());
    // The patch has room for the c missing characters at two u each and two more. With 41 of 44
    // blobs and u 10, c is 3, and the patch is 100 wide and 60 high.
    const int w = static_cast<int>((2 * c + 4) * u), h = static_cast<int>(6 * u), dy = static_cast<int>(3 * u);
    bool added = false;
    const Blob last = *line.blobs.back();
    const Blob first = *line.blobs.front();
    const cv::Rect right = clipBox(cv::Rect(static_cast<int>(std::lround(last.x)), static_cast<int>(std::lround(last.y)) - dy, w, h),
                                   image.size());
    std::vector<Blob> fresh;
    if (!right.empty() && findBlobsInPatch(d, image(right), u, fresh))
      for (auto& b : fresh) {
        toAxisAlignedBox(b);
        moveBlob(b, static_cast<float>(right.x), static_cast<float>(right.y));
        line.blobs.push_back(std::make_shared<Blob>(b));
        added = true;
      }
    const int fx = static_cast<int>(std::lround(first.x));
    cv::Rect left = clipBox(cv::Rect(fx - w, static_cast<int>(std::lround(first.y)) - dy, w, h), image.size());
    if (left.x + left.width > fx) left.width = std::max(0, fx - left.x);
    if (left.empty()) continue;
    if (findBlobsInPatch(d, image(left), u, fresh))
      for (auto& b : fresh) {
        toAxisAlignedBox(b);
        moveBlob(b, static_cast<float>(left.x), static_cast<float>(left.y));
        line.blobs.insert(line.blobs.begin(), std::make_shared<Blob>(b));
        added = true;
      }
    if (added) {
      // New blobs were added in the order found, while the filters below take the first and last
      // for the line's ends.
      orderBlobsAlongLine(line);
      changed = true;
    }
  }
  if (!changed) return false;
  filterByColor(d, lines, image);
  filterByDistance(d, lines, S, 0.0f, u * format.gapFactor, image, false);
  return true;
}

bool findMissingAtLineEndsOfLists(MrzAreaDetector& d, const cv::Mat& image, const MrzFormat& format, float unit,
                                  std::vector<std::vector<BlobPtr>>& lists) {
  std::vector<BlobLine> lines;
  for (auto& l : lists) lines.push_back(wrap(l));
  const bool r = findMissingAtLineEnds(d, image, format, unit, false, lines);
  for (size_t i = 0; i < lists.size(); ++i) lists[i] = lines[i].blobs;
  return r;
}

// ---------------------------------------------------------------------------
// Candidate evaluation

bool checkSymbolSpacing(const MrzAreaDetector& d, const cv::Mat&, const MrzFormat& format, float h,
                        const std::vector<BlobLine>& lines, float c) {
  // Each missing symbol excuses one wide gap: 5 wide gaps with 3 symbols missing leave 2, which
  // must be below maxWideGaps. A gap is wide when it exceeds the median gap times wideGapFactor.
  // The lines must be level and ordered by x.
  if (h > d.params->maxCountDeviation) return false;
  int missing = 0;
  std::vector<float> gaps;
  for (const auto& l : lines) {
    missing += std::max(0, format.symbolsPerLine - static_cast<int>(l.blobs.size()));
    for (size_t i = 1; i < l.blobs.size(); ++i) gaps.push_back(std::fabs(l.blobs[i]->x - l.blobs[i - 1]->x));
  }
  // Without a pair of neighbouring blobs there is no spacing to judge.
  if (gaps.empty()) return false;
  std::vector<float> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  const float m = sorted[sorted.size() / 2];
  int wide = 0;
  for (float g : gaps)
    if (g > m * format.wideGapFactor) ++wide;
  const bool ok = wide - missing < format.maxWideGaps;
  // In the layout of two lines of 36 both must also start and end at nearly the same x. The limit
  // of 8 * c is four character spacings, 80 for a half spacing of 10.
  if (ok && format.symbolsPerLine == 36 && format.lineCount == 2 && lines.size() >= 2 && !lines[0].blobs.empty() &&
      !lines[1].blobs.empty()) {
    auto range = [](const BlobLine& l) {
      float lo = FLT_MAX, hi = -FLT_MAX;
      for (const auto& b : l.blobs) {
        lo = std::min(lo, b->x);
        hi = std::max(hi, b->x);
      }
      return std::make_pair(lo, hi);
    };
    const auto a = range(lines[0]), b = range(lines[1]);
    if (std::max(std::fabs(a.first - b.first), std::fabs(a.second - b.second)) > 8 * c) return false;
  }
  return ok;
}

// Orders the lines by the sum of their blobs' y and each line's blobs by x. uniteBlobs, findMising
// and pitchAlongLines take the next blob in the list for the neighbour on the right, so this has
// to come before them.
void sortLinesAndBlobs(std::vector<std::vector<BlobPtr>>& lines) {
  auto sumY = [](const std::vector<BlobPtr>& l) {
    double s = 0;
    for (const auto& b : l) s += b->y;
    return s;
  };
  std::stable_sort(lines.begin(), lines.end(), [&](const auto& a, const auto& b) { return sumY(a) < sumY(b); });
  for (auto& l : lines)
    std::stable_sort(l.begin(), l.end(), [](const BlobPtr& a, const BlobPtr& b) { return a->x < b->x; });
}

// Without a classifier the candidate stays as it is. Its image and blobs must be in place before
// the call.
void flipIfTurned(MrzAreaDetector& d, MrzCandidate& candidate) {
  if (!d.classifier) return;
  MrzRecognizer r(d.params->mode, d.classifier);
  if (detectDominantOrientation(r, candidate, d.params->orientationClasses) == Turned180) candidate.rotate180();
}

namespace {

// The rows of the turned image the evaluation may look at: the lines' blobs
// with room above and below for the gap bridging and end searches (three
// symbol heights or half spacings each), the area margin and the Laplacian's
// border.
std::pair<int, int> evaluationBand(const std::vector<BlobLine>& lines, float c, const MrzFormat& format, int side) {
  float lo = FLT_MAX, hi = -FLT_MAX, radius = 0;
  for (const auto& l : lines)
    for (const auto& b : l.blobs) {
      lo = std::min(lo, b->y);
      hi = std::max(hi, b->y);
      radius = std::max(radius, b->radius);
      for (const auto& p : b->points) {
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
      }
    }
  if (lo > hi) return {0, side};
  const float reach = std::max(radius, c);
  // With c 10, radius 8 and marginFactor 1 this is 60 + 30 + 16 + 16 = 122 rows on either side.
  const float margin = 6 * reach + (2 + format.marginFactor) * c + 2 * radius + 16;
  return {std::max(0, static_cast<int>(std::floor(lo - margin))),
          std::min(side, static_cast<int>(std::ceil(hi + margin)) + 1)};
}

int evaluateCombinationIn(MrzAreaDetector& d, const std::vector<LineSet>& sets, const LineCombination& comb,
                          const cv::Mat& working, const MrzFormat& format, MrzCandidate& cand, bool wholeImage,
                          bool& outsideBand);

}  // namespace

int evaluateCombination(MrzAreaDetector& d, const std::vector<LineSet>& sets, const LineCombination& comb,
                        const cv::Mat& working, const MrzFormat& format, MrzCandidate& cand) {
  // The candidate is first evaluated on the band of the turned image around
  // its lines; should it come to use rows outside the band, it is evaluated
  // again on the whole turned image.
  const MrzCandidate entry = cand;
  bool outside = false;
  const int r = evaluateCombinationIn(d, sets, comb, working, format, cand, false, outside);
  if (!outside) return r;
  // The first pass has already written its format, frame and deviation into cand, so the second
  // starts from the candidate as it came in.
  cand = entry;
  return evaluateCombinationIn(d, sets, comb, working, format, cand, true, outside);
}

namespace {

// Filters the lines in the working image, turns them level, filters and completes them again, then
// checks the area and fills the candidate. Returns 0 when it is accepted and a reason code
// otherwise; some refusals clear cand, others leave what was set so far. When outsideBand is set
// the result is void and the caller repeats the evaluation on the whole image.
int evaluateCombinationIn(MrzAreaDetector& d, const std::vector<LineSet>& sets, const LineCombination& comb,
                          const cv::Mat& working, const MrzFormat& format, MrzCandidate& cand, bool wholeImage,
                          bool& outsideBand) {
  outsideBand = false;
  cand.format = format;
  int r = 5;
  if (comb.set < 0 || comb.set >= static_cast<int>(sets.size())) return 5;
  std::vector<BlobLine> L;
  for (int idx : comb.lines) {
    if (idx < 0 || idx >= static_cast<int>(sets[comb.set].size())) continue;
    BlobLine line = sets[comb.set][idx];
    // Several combinations can draw on the same line of a set, and the steps below move blobs, so
    // each evaluation works on its own copies.
    for (auto& b : line.blobs) b = std::make_shared<Blob>(*b);
    orderBlobsAlongLine(line);
    L.push_back(std::move(line));
  }
  const float c = medianHalfSpacing(L);
  if (c <= 0) return 5;
  filterByDistance(d, L, format.symbolsPerLine, 0.0f, c * format.gapFactor, working, true);
  if (anyEmpty(L)) return 5;
  // This belongs before the turn, because it tests against the borders of the working image, which
  // run aslant once it is turned.
  filterOnBoundary(L, working.cols, working.rows, c);
  if (anyEmpty(L)) return 5;
  const float a = meanLineAngle(L);
  cand.frame.set(a, working.cols, working.rows);
  const int side = cand.frame.diagonal;
  if (side <= 0) return 5;
  rotateLines(L, cand.frame.forward, working.cols, working.rows, a, side);
  const std::pair<int, int> band = wholeImage ? std::make_pair(0, side) : evaluationBand(L, c, format, side);
  const cv::Mat rotated = d.bandWarps.warp(working, cand.frame.forward, cv::Size(side, side), band.first, band.second);
  filterByDistance(d, L, format.symbolsPerLine, static_cast<float>(CV_PI / 2), c * format.gapFactor, rotated, true);
  // Later steps read corners by index, so a blob with any other outline gets its four-corner box
  // here.
  for (auto& l : L)
    for (auto& b : l.blobs)
      if (b->points.size() != 4) toAxisAlignedBox(*b);
  if (anyEmpty(L)) return 5;
  filterByColor(d, L, rotated);
  if (anyEmpty(L)) return 5;
  filterByY(d, L);
  if (anyEmpty(L)) return 5;
  // The size filter follows this search so that blobs added at the ends are judged too. Each step
  // may empty a line, hence the check after every one.
  findMissingAtLineEnds(d, rotated, format, c, true, L);
  if (anyEmpty(L)) return 5;
  filterMRZBlobsBySize(d, L, rotated);
  if (anyEmpty(L)) return 5;
  float minx = FLT_MAX, maxx = -FLT_MAX, miny = FLT_MAX, maxy = -FLT_MAX;
  for (const auto& l : L)
    for (const auto& b : l.blobs) {
      minx = std::min(minx, b->x);
      maxx = std::max(maxx, b->x);
      miny = std::min(miny, b->y);
      maxy = std::max(maxy, b->y);
    }
  const float w = c * format.marginFactor;
  const float fx0 = minx - c - w, fy0 = miny - c - w, fx1 = maxx + c + w, fy1 = maxy + c + w;
  cv::Rect crop(static_cast<int>(fx0), static_cast<int>(fy0), static_cast<int>(fx1 - fx0), static_cast<int>(fy1 - fy0));
  crop = clipBox(crop, rotated.size());
  {
    std::vector<std::vector<BlobPtr>> lists;
    for (const auto& l : L) lists.push_back(l.blobs);
    cand.meanDeviation = meanDeviation(lists, format.symbolsPerLine);
  }
  if (crop.empty()) return 5;
  // The width is made a multiple of 4, by widening if there is room and by trimming if not. A
  // width of 102 becomes 104 with x moved left by 1, or 100 with x moved right by 1. Trimming a
  // width below 4 leaves nothing, hence the second check.
  const int q = crop.width % 4;
  if (q != 0) {
    const int grow = 4 - q;
    const cv::Rect wider(crop.x - grow / 2, crop.y, crop.width + grow, crop.height);
    if (wider.x >= 0 && wider.x + wider.width < rotated.cols)
      crop = wider;
    else
      crop = cv::Rect(crop.x + q / 2, crop.y, crop.width - q, crop.height);
  }
  if (crop.empty()) return 5;
  {
    // The area, its Laplacian's border and every blob with room for its
    // own height must lie on the rows warped.
    int lo = crop.y - 1, hi = crop.y + crop.height + 1;
    for (const auto& l : L)
      for (const auto& b : l.blobs) {
        lo = std::min(lo, static_cast<int>(std::floor(b->y - 3 * b->radius)) - 1);
        hi = std::max(hi, static_cast<int>(std::ceil(b->y + 3 * b->radius)) + 1);
      }
    // Rows count as outside only where the band stops short of the image. On the second pass the
    // band is the whole image, so this cannot trigger again.
    if ((lo < band.first && band.first > 0) || (hi > band.second && band.second < side)) {
      outsideBand = true;
      return 5;
    }
  }
  // A mean edge response below 4 refuses nothing by itself; it only changes the code r from 5 to
  // 18. It is measured only when the lines miss their count by less than 6 on average.
  if (cand.meanDeviation < 6.0f) {
    cv::Mat lap;
    cv::Laplacian(rotated(crop), lap, -1, 1, 1, 0, cv::BORDER_DEFAULT);
    r = cv::mean(cv::abs(lap))[0] < 4.0 ? 18 : 5;
  }
  // Half the mean deviation is passed, so this check tolerates twice maxCountDeviation; the full
  // test comes after the segmentation is improved.
  if (!checkSymbolSpacing(d, rotated(crop), format, cand.meanDeviation / 2, L, c)) {
    cand.clear();
    return r;
  }
  std::vector<cv::Point2f> corners = rectCorners(crop), tight = boxPoints(minx - c, miny - c, maxx + c, maxy + c);
  cv::perspectiveTransform(corners, cand.polygon, cand.frame.inverse);
  cv::perspectiveTransform(tight, cand.tightPolygon, cand.frame.inverse);
  cand.unitSize = c;
  cand.lineParams.clear();
  for (const auto& l : L) cand.lineParams.emplace_back(l.rho, l.theta);
  // For these layouts one line with its full count is enough to skip the border test below.
  const bool fullLineFormat = (format.symbolsPerLine == 44 && format.lineCount == 2) ||
                              (format.symbolsPerLine == 30 && (format.lineCount == 1 || format.lineCount == 3));
  bool accepted = false;
  if (fullLineFormat)
    for (const auto& l : L)
      if (static_cast<int>(l.blobs.size()) >= format.symbolsPerLine) accepted = true;
  if (!accepted) {
    float pminx = FLT_MAX, pmaxx = -FLT_MAX, pminy = FLT_MAX, pmaxy = -FLT_MAX;
    for (const auto& p : cand.polygon) {
      pminx = std::min(pminx, p.x);
      pmaxx = std::max(pmaxx, p.x);
      pminy = std::min(pminy, p.y);
      pmaxy = std::max(pmaxy, p.y);
    }
    // The area must lie inside the working image; codes 14 to 17 tell which side it crosses: left,
    // right, top, bottom.
    if (pminx < 0) return 14;
    if (pmaxx > working.cols) return 15;
    if (pminy < 0) return 16;
    if (pmaxy > working.rows) return 17;
  }
  cand.status = r;
  // The clone gives the candidate its own pixels, so it does not hold on to the whole turned
  // image.
  cand.image = rotated(crop).clone();
  cand.frame.shift = cv::Point2f(static_cast<float>(crop.x), static_cast<float>(crop.y));
  cand.blobLines.clear();
  for (auto& l : L) {
    // From here on blobs are in the coordinates of the cropped image, and frame.shift keeps the
    // way back.
    for (auto& b : l.blobs) moveBlob(*b, static_cast<float>(-crop.x), static_cast<float>(-crop.y));
    cand.blobLines.push_back(l.blobs);
  }
  sortLinesAndBlobs(cand.blobLines);
  flipIfTurned(d, cand);
  improveSegmentation(d, cand);
  cand.meanDeviation = meanDeviation(cand.blobLines, format.symbolsPerLine);
  if (cand.meanDeviation > d.params->maxCountDeviation) {
    cand.clear();
    return r;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Segmentation improvement

void tryToSplit(MrzCandidate& cand) {
  // Splits boxes more than twice the median width, at most one per line and call;
  // improveSegmentation calls it again after steps that add blobs. With a median of 20 a box from
  // 100 to 150 becomes 100 to 129 and 130 to 150.
  std::vector<float> widths;
  for (const auto& l : cand.blobLines)
    for (const auto& b : l)
      if (b->points.size() >= 3) widths.push_back(b->points[2].x - b->points[0].x);
  if (widths.size() < 2) return;
  std::sort(widths.begin(), widths.end());
  const float a = widths[widths.size() / 2];
  if (!(a > 0)) return;
  const size_t n = std::min(cand.blobLines.size(), static_cast<size_t>(std::max(0, cand.format.lineCount)));
  for (size_t li = 0; li < n; ++li) {
    auto& line = cand.blobLines[li];
    for (size_t k = 0; k < line.size(); ++k) {
      Blob& old = *line[k];
      if (old.points.size() < 4 || std::fabs(old.points[0].x - old.points[2].x) <= 2 * a) continue;
      const float x1 = old.points[1].x, y0 = old.points[1].y, y1 = old.points[2].y;
      auto nb = std::make_shared<Blob>();
      nb->points = boxPoints(x1 - a, y0, x1, y1);
      nb->x = (nb->points[0].x + nb->points[2].x) / 2;
      nb->y = (nb->points[0].y + nb->points[2].y) / 2;
      nb->radius = 0;
      // The old blob keeps the left part, one pixel short of the new one, so that the overlap test
      // in uniteBlobs does not join them again.
      old.points[1].x -= a + 1;
      old.points[2].x -= a + 1;
      old.x = (old.points[0].x + old.points[2].x) / 2;
      old.y = (old.points[0].y + old.points[2].y) / 2;
      line.push_back(nb);
      std::stable_sort(line.begin(), line.end(), [](const BlobPtr& p, const BlobPtr& q) { return p->x < q->x; });
      break;
    }
  }
}

namespace {
// Grows the box to cover both blobs and adds up the radii. The centre stays where it was;
// findMising moves it itself.
void mergeInto(Blob& into, const Blob& other) {
  const size_t n = std::min(into.points.size(), other.points.size());
  if (n > 0) {
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    for (size_t i = 0; i < n; ++i)
      for (const cv::Point2f p : {into.points[i], other.points[i]}) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
      }
    into.points = boxPoints(x0, y0, x1, y1);
  }
  into.radius += other.radius;
}
}  // namespace

// Settles neighbours whose boxes overlap. Without a classifier they are merged, unless the line
// already has its exact count; with one, the scores of evaluateBlobPair decide. Given a pitch,
// neighbours at least kStepOfTwoCharacters pitches apart are kept as two while the line is not
// over its count.
void uniteBlobs(MrzAreaDetector& d, MrzCandidate& cand, const PitchAlongLines* pitch) {
  std::unique_ptr<MrzRecognizer> r;
  if (d.classifier) r = std::make_unique<MrzRecognizer>(d.params->mode, d.classifier);
  for (auto& line : cand.blobLines) {
    if (line.size() < 2) continue;
    if (!r && static_cast<int>(line.size()) == cand.format.symbolsPerLine) continue;
    size_t i = 0;
    while (i + 1 < line.size()) {
      Blob& a = *line[i];
      Blob& b = *line[i + 1];
      const bool overlap = a.points.size() >= 2 && !b.points.empty() && b.points[0].x <= a.points[1].x;
      const bool twoCharacters = pitch && static_cast<int>(line.size()) <= cand.format.symbolsPerLine &&
                                 b.x - a.x >= kStepOfTwoCharacters * pitch->at((a.x + b.x) / 2);
      if (!overlap || twoCharacters) {
        ++i;
        continue;
      }
      if (!r) {
        mergeInto(a, b);
        // The index stays, so the merged blob is compared with its new neighbour next.
        line.erase(line.begin() + static_cast<long>(i) + 1);
        continue;
      }
      float h = 0, g = 0, f = 0;
      evaluateBlobPair(*r, cand, a, b, h, g, f);
      if (h == 1.0f && g == 1.0f && f == 0.0f) {
        ++i;
        continue;
      }
      // Merging, or keeping only the left blob, needs a strictly highest score; a tie falls
      // through to dropping the left one.
      if (f > std::max(g, h)) {
        mergeInto(a, b);
        line.erase(line.begin() + static_cast<long>(i) + 1);
      } else if (h > std::max(f, g)) {
        line.erase(line.begin() + static_cast<long>(i) + 1);
      } else {
        line.erase(line.begin() + static_cast<long>(i));
      }
    }
  }
}

// Searches inside lines, between neighbours more than 3 * u apart, for characters that were
// missed. Lines with their exact count are left alone.
bool findMising(MrzAreaDetector& d, MrzCandidate& cand) {
  const float u = cand.unitSize;
  if (!(u > 0) || u == FLT_MAX || cand.image.empty()) return false;
  bool any = false;
  for (auto& line : cand.blobLines) {
    if (static_cast<int>(line.size()) == cand.format.symbolsPerLine || line.size() < 2) continue;
    for (size_t k = 0; k + 1 < line.size(); ++k) {
      BlobPtr b = line[k];
      const Blob& next = *line[k + 1];
      if (std::fabs(b->x - next.x) <= 3 * u || b->points.size() < 4) continue;
      // The patch is twice the height of the left blob and centred on its box: y 50 to 70 gives
      // rows 40 to 80.
      const int bh = static_cast<int>(b->points[2].y - b->points[0].y);
      const cv::Rect patch = clipBox(cv::Rect(static_cast<int>(b->x), static_cast<int>(b->points[0].y - bh / 2),
                                              static_cast<int>(next.x - b->x), 2 * bh),
                                     cand.image.size());
      std::vector<Blob> fresh;
      if (patch.empty() || !findBlobsInPatch(d, cand.image(patch), u, fresh)) continue;
      any = true;
      std::stable_sort(fresh.begin(), fresh.end(), [](const Blob& p, const Blob& q) { return p.x < q.x; });
      // at is the place of the last blob set. Taking the new blobs from left to right lets each be
      // tested against that blob only: it is merged if their boxes overlap and inserted after it
      // otherwise.
      size_t at = k;
      for (auto& f : fresh) {
        toAxisAlignedBox(f);
        moveBlob(f, static_cast<float>(patch.x), static_cast<float>(patch.y));
        Blob& cur = *line[at];
        if (cur.points.size() >= 2 && cur.points[1].x >= f.points[0].x) {
          const cv::Point2f mid((cur.x + f.x) / 2, (cur.y + f.y) / 2);
          mergeInto(cur, f);
          cur.x = mid.x;
          cur.y = mid.y;
        } else {
          line.insert(line.begin() + static_cast<long>(at) + 1, std::make_shared<Blob>(f));
          ++at;
        }
      }
      // Goes on with the pair after this gap, so a filled gap is not searched twice.
      k = at;
    }
  }
  return any;
}

// Fits the step between neighbouring centres as a straight line over x, with the steps of all
// lines pooled: 20 at x 100 and 30 at x 600 mean a slope of 0.02 and 18 at zero. Blobs must be
// ordered by x. On false out is not to be used, even if it is filled.
bool pitchAlongLines(const std::vector<std::vector<BlobPtr>>& lines, PitchAlongLines& out) {
  out = PitchAlongLines{};
  std::vector<float> steps, places;
  float first = FLT_MAX, last = -FLT_MAX;
  for (const auto& l : lines)
    for (size_t i = 0; i < l.size(); ++i) {
      first = std::min(first, l[i]->x);
      last = std::max(last, l[i]->x);
      if (i + 1 == l.size()) continue;
      steps.push_back(l[i + 1]->x - l[i]->x);
      places.push_back((l[i + 1]->x + l[i]->x) / 2);
    }
  if (steps.size() < kLeastPitchSteps) return false;
  std::vector<float> sorted = steps;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
  const double median = sorted[sorted.size() / 2];
  if (!(median > 0)) return false;
  // Steps of a character's pieces and gaps of a character missed are no
  // steps of the pitch.
  StraightFit fit;
  for (size_t i = 0; i < steps.size(); ++i) {
    // With a median of 20, steps from 12 to 32 take part.
    if (steps[i] < 0.6 * median || steps[i] > 1.6 * median) continue;
    fit.add(places[i], steps[i]);
  }
  if (fit.n < static_cast<double>(kLeastPitchSteps) || !(fit.spread() > 0)) return false;
  const double slope = fit.slope();
  out.atZero = static_cast<float>(fit.intercept(slope));
  out.slope = static_cast<float>(slope);
  out.first = first;
  out.last = last;
  // The pitch must be positive over the whole stretch; being linear, it need only be checked at
  // the ends.
  return out.at(first) > 0 && out.at(last) > 0;
}

// Gives each box one common size about its own centre and returns the median width and height,
// which may be smaller. The common size passes over the k largest values, which may belong to
// merged characters: with 88 boxes, 2 lines and a deviation of 3, k is 6 and the seventh largest
// is taken.
std::pair<float, float> makeAllBlobsEqual(const MrzAreaDetector& d, std::vector<std::vector<BlobPtr>>& lines) {
  std::vector<float> ws, hs;
  for (const auto& l : lines)
    for (const auto& b : l)
      if (b->points.size() >= 3) {
        ws.push_back(b->points[2].x - b->points[0].x);
        hs.push_back(b->points[2].y - b->points[0].y);
      }
  if (ws.empty()) return {0.0f, 0.0f};
  std::sort(ws.begin(), ws.end());
  std::sort(hs.begin(), hs.end());
  const size_t n = ws.size();
  const size_t k = static_cast<size_t>(std::min(static_cast<double>(n - 1), lines.size() * static_cast<double>(d.params->maxCountDeviation)));
  const float W = ws[n - k - 1], H = hs[n - k - 1];
  for (auto& l : lines)
    for (auto& b : l) {
      if (b->points.size() < 3) continue;
      const float cx = (b->points[0].x + b->points[2].x) / 2, cy = (b->points[0].y + b->points[2].y) / 2;
      b->points = boxPoints(cx - W / 2, cy - H / 2, cx + W / 2, cy + H / 2);
    }
  return {ws[n / 2], hs[n / 2]};
}

// Drops a blob when more than 0.6 of its own box lies in one box kept before, in the same line or
// an earlier one. For a box of 20 by 30 more than 360 of its 600 pixels must be covered. A blob
// without corners has no area and stays.
void removeCoveredBlobs(MrzCandidate& cand) {
  std::vector<cv::Rect> accepted;
  for (auto& line : cand.blobLines) {
    std::vector<BlobPtr> kept;
    for (const auto& b : line) {
      const cv::Rect r = boxOfCorners(*b);
      bool covered = false;
      for (const auto& a : accepted) {
        const cv::Rect in = a & r;
        if (in.width >= 1 && in.height >= 1 && in.area() > 0.6 * r.area()) {
          covered = true;
          break;
        }
      }
      if (covered) continue;
      accepted.push_back(r);
      kept.push_back(b);
    }
    line.swap(kept);
  }
}

// The order matters: wide blobs are split before overlaps are settled, then gaps and ends are
// searched, with a further split only if something was found. Sizes are made equal after that, as
// it can widen boxes and needs all blobs in place.
void improveSegmentation(MrzAreaDetector& d, MrzCandidate& cand) {
  tryToSplit(cand);
  uniteBlobs(d, cand);
  if (findMising(d, cand)) tryToSplit(cand);
  if (findMissingAtLineEndsOfLists(d, cand.image, cand.format, cand.unitSize, cand.blobLines)) tryToSplit(cand);
  const auto [w, h] = makeAllBlobsEqual(d, cand.blobLines);
  cand.symbolWidth = w;
  cand.symbolHeight = h;
  // The common box is of the larger characters' size: where a photograph's
  // perspective makes the pitch grow along the lines, the boxes of the
  // smaller characters overlap their neighbours', and uniting them merges
  // characters a pitch apart. When the lines so end further from their
  // layout's count than the count deviation allows, the boxes are united
  // again with such neighbours left as two characters, and kept so when
  // that leaves the lines nearer their layout's count. The blobs are kept
  // as they stand before uniting only where the pitch grows so.
  PitchAlongLines pitch;
  const bool grows = pitchAlongLines(cand.blobLines, pitch) && pitch.growth() >= kPitchGrowthOfPerspective;
  std::vector<std::vector<BlobPtr>> equal;
  if (grows)
    for (const auto& line : cand.blobLines) {
      equal.emplace_back();
      // Deep copies, since uniteBlobs changes blobs through their pointers.
      for (const auto& b : line) equal.back().push_back(std::make_shared<Blob>(*b));
    }
  uniteBlobs(d, cand);
  removeCoveredBlobs(cand);
  const float deviation = meanDeviation(cand.blobLines, cand.format.symbolsPerLine);
  // Without growth equal is empty, so the second try must not be reached.
  if (!grows || deviation <= d.params->maxCountDeviation) return;
  MrzCandidate again = cand;
  again.blobLines = std::move(equal);
  uniteBlobs(d, again, &pitch);
  removeCoveredBlobs(again);
  // Only a strictly better count replaces the first result, so a tie keeps it.
  if (meanDeviation(again.blobLines, again.format.symbolsPerLine) < deviation)
    cand.blobLines = std::move(again.blobLines);
}

}  // namespace mrz_detector
