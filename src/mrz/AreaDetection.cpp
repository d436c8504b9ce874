// The detection pass: resolution adaptation, working image, blobs, candidate
// lines, and per format the line sets and line combinations.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

#include <opencv2/imgproc.hpp>

#include "common/text/StringUtils.h"
#include "mrz/BlobLines.h"
#include "mrz/Geometry.h"
#include "mrz/MrzAreaDetector.h"
#include "mrz/MrzRecognizer.h"

namespace mrz_detector {

// A null parameter object is replaced by one with defaults, so params can be dereferenced
// everywhere below. The object is shared, not copied: detect writes its adapted limits into it. A
// classifier without trees counts as none, and classifyLineRole then marks no line.
MrzAreaDetector::MrzAreaDetector(std::shared_ptr<MRZDetectorParams> p, Singleton* c)
    : params(p ? std::move(p) : std::make_shared<MRZDetectorParams>()), classifier(c) {
  if (classifier && !classifier->hasTrees()) classifier = nullptr;
  extractor.cornerThreshold = 20;
  extractor.checkSize = true;
  extractor.checkCircularity = true;
  extractor.minCircularity = 0.07f;
  extractor.maxCircularity = 100.0f;
  extractor.paintValue = 20;
}

// Chooses blob limits and working size by how large the page is. The resolution is in pixels per
// metre, as the width check in runDetectionPass shows. At 11811 a 2480 by 3508 image gives about
// 172980 / 8699840 = 0.02, below 0.1, and counts as large; 1000 by 700 gives 0.25 and does not. At
// resolution 0 the mode alone decides and the sides are not read.
void adaptToResolution(MRZDetectorParams& p, float r, int width, int height) {
  // Held to the int32 range: a resolution of 2^31 - 1 is 2^31 as a float.
  p.resolution = static_cast<int32_t>(std::clamp(static_cast<double>(r), -2147483648.0, 2147483647.0));
  bool large = false;
  if (r != 0.0f) {
    const float area = static_cast<float>(width) * static_cast<float>(height);
    large = area > 0 && r * 1240.0f * r * 1e-6f / area < 0.1f;
  } else {
    large = p.mode != 1 && p.mode != 8 && p.mode != 32;
  }
  if (large) {
    p.minBlobAreaFraction = static_cast<double>(5.929e-5f);
    p.maxBlobAreaFraction = 0.0025;
    p.maxImageSide = 1200;
    p.retryScale = 1.5;
    p.retryAllowed = true;
  } else {
    p.minBlobAreaFraction = 1e-4;
    p.maxBlobAreaFraction = 0.01;
    p.maxImageSide = 690;
    p.retryScale = 1.0;
    p.retryAllowed = false;
  }
}

// Adapting both copies overwrites the resolution, area limits, image side and retry fields with
// values that follow from the mode. Two objects that differ only because one has already been
// through detect therefore compare equal.
bool detectsAlike(const MRZDetectorParams& a, const MRZDetectorParams& b) {
  MRZDetectorParams x = a, y = b;
  adaptToResolution(x, 0.0f, 1, 1);
  adaptToResolution(y, 0.0f, 1, 1);
  return x == y;
}

// Fills one candidate per format, in the order of formats; a candidate that has an image counts as
// found. An empty source gives 5, the same status as a pass that finds nothing.
int MrzAreaDetector::detect(const cv::Mat& source, float resolution, const std::vector<MrzFormat>& formats,
                            std::vector<MrzCandidate>& candidates) {
  cv::Mat grey;
  if (source.empty()) {
    candidates.clear();
    for (const auto& f : formats) {
      candidates.emplace_back();
      candidates.back().format = f;
    }
    return 5;
  }
  if (source.channels() == 3) {
    cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY);
  } else if (source.channels() == 4) {
    cv::cvtColor(source, grey, cv::COLOR_BGRA2GRAY);
  } else {
    grey = source;
  }
  if (grey.depth() != CV_8U) grey.convertTo(grey, CV_8U);
  adaptToResolution(*params, resolution, grey.cols, grey.rows);
  cv::Mat map;
  std::vector<Blob> remembered;
  // Stored corners are matched by buffer address, and a later image could have the same address
  // with other pixels. The destructor drops them on each way out, so they serve the passes of this
  // call alone.
  struct ForgetCorners {
    SourceCorners& kept;
    ~ForgetCorners() { kept = SourceCorners{}; }
  } forget{sourceCorners};
  int code = runDetectionPass(*this, grey, map, formats, remembered, candidates);
  const bool none = std::all_of(candidates.begin(), candidates.end(), [](const MrzCandidate& c) { return c.image.empty(); });
  // The second pass starts the candidates afresh but gets the first pass's blobs through
  // remembered. With the large-page limits the side goes from 1200 to 1800. The raised value stays
  // in params until adaptToResolution next sets it.
  if ((params->mode == 2 || params->mode == 16) && none && params->retryAllowed) {
    params->maxImageSide = static_cast<int32_t>(params->maxImageSide * params->retryScale);
    code = runDetectionPass(*this, grey, map, formats, remembered, candidates);
  }
  return code;
}

void findBlobs(MrzAreaDetector& d, const std::vector<MrzFormat>& formats, const cv::Mat& image, cv::Mat& map,
               float minArea, float maxArea, bool checkCircularity, std::vector<Blob>& blobs, BlobDebug* debug,
               CornerStore* kept) {
  blobs.clear();
  d.extractor.checkCircularity = checkCircularity;
  bool large = false;
  const auto& p = *d.params;
  // Both extractions below binarise the same image with the same settings:
  // the second takes the corners the first found.
  CornerStore own;
  CornerStore& corners = kept ? *kept : own;
  extractBlobs(d.extractor, large, image, blobs, map, minArea, maxArea, p.extractionOffset, 0.0f, true,
               p.extractionType, debug, &corners);
  if (formats.empty() || !large) return;
  // Enough means more than the minimum, not equal to it: two lines at 10 blobs each need 21. The
  // max with 0 keeps a negative setting from turning into a huge size_t.
  const bool enough = std::any_of(formats.begin(), formats.end(), [&](const MrzFormat& f) {
    return static_cast<size_t>(std::max(0, p.minBlobsPerLine * f.lineCount)) < blobs.size();
  });
  if (enough) return;
  std::vector<Blob> more;
  bool large2 = false;
  extractBlobs(d.extractor, large2, image, more, map, minArea, maxArea, p.extractionOffset, 0.0f, false,
               p.extractionType, debug, &corners);
  blobs.insert(blobs.end(), more.begin(), more.end());
}

// Blobs count as the same when their centres are closer than the mean of their radii: with radii 4
// and 6, closer than 5. The count is taken before the loop, so remembered blobs are compared with
// this pass's blobs and not with one another.
void addRememberedBlobs(const std::vector<Blob>& remembered, std::vector<Blob>& blobs) {
  const size_t before = blobs.size();
  for (const auto& r : remembered) {
    bool near = false;
    for (size_t i = 0; i < before && !near; ++i)
      near = std::hypot(r.x - blobs[i].x, r.y - blobs[i].y) < (r.radius + blobs[i].radius) / 2;
    if (!near) blobs.push_back(r);
  }
}

void dropUnlikelyBlobs(const MrzAreaDetector& d, std::vector<Blob>& blobs) {
  const float m = d.params->minBlobScore;
  blobs.erase(std::remove_if(blobs.begin(), blobs.end(), [m](const Blob& b) { return b.probability < m; }),
              blobs.end());
}

// Turns blobs into at most maxLines lines, sorted by rho and without near-duplicates. A line is
// held by its normal: its points satisfy x cos(theta) + y sin(theta) = rho.
void findCandidateLines(const MrzAreaDetector& d, const cv::Mat& working, const std::vector<Blob>& blobs,
                        std::vector<BlobLine>& lines) {
  lines.clear();
  if (blobs.empty()) return;
  const auto& p = *d.params;
  std::vector<float> radii;
  for (const auto& b : blobs) radii.push_back(b.radius);
  std::sort(radii.begin(), radii.end());
  const float a = radii[radii.size() / 2];
  if (!(a > 0)) return;
  const HoughAngleTable table(p.lineAngleTolerance);
  findBlobLines(table, blobs, working.cols, working.rows, a, p.minBlobsPerLine, 2 * p.maxLines, lines);
  const bool many = static_cast<int>(lines.size()) > p.maxLines;
  for (auto& line : lines) {
    // Each line gets its own copies of the blobs within 1.5 radii of it. A blob can lie near
    // several lines, and a value written into it for one line must not change another's.
    const float c = std::cos(line.theta), s = std::sin(line.theta);
    for (const auto& b : blobs)
      if (std::fabs(s * b.y + c * b.x - line.rho) <= 1.5f * b.radius) line.blobs.push_back(std::make_shared<Blob>(b));
    if (many) spacingVariation(line);
  }
  // Up to twice maxLines are asked for, so that there is a choice: the lines with the lowest
  // spacing value stay. The others are cut before the refit.
  if (many) {
    std::stable_sort(lines.begin(), lines.end(), [](const BlobLine& x, const BlobLine& y) { return x.spacing < y.spacing; });
    lines.resize(p.maxLines);
  }
  for (auto& line : lines) refitLine(line);
  std::stable_sort(lines.begin(), lines.end(), [](const BlobLine& x, const BlobLine& y) { return x.rho < y.rho; });
  std::vector<bool> kept(lines.size(), true);
  const float tol = std::sin(p.lineAngleTolerance);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!kept[i]) continue;
    for (size_t j = i + 1; j < lines.size(); ++j) {
      if (!kept[j]) continue;
      const float si = std::sin(lines[i].theta), sj = std::sin(lines[j].theta);
      // One line can be written with its normal either way round: theta 1.5 with rho 100, or theta
      // 1.5 - pi with rho -100. When the sines differ in sign the rhos are therefore added, which
      // gives 0 here. The sine of the angle difference ignores that half turn too. Of two
      // duplicates the one with the lower rho stays.
      const float dd = (si * sj < 0) ? std::fabs(lines[i].rho + lines[j].rho) : std::fabs(lines[i].rho - lines[j].rho);
      if (dd < a && std::fabs(std::sin(lines[i].theta - lines[j].theta)) < tol) kept[j] = false;
    }
  }
  std::vector<BlobLine> out;
  for (size_t i = 0; i < lines.size(); ++i)
    if (kept[i]) out.push_back(std::move(lines[i]));
  lines.swap(out);
}

// Cuts the candidate's polygon upright out of source; corners 0 to 1 give the width, 1 to 2 the
// height. The image is set to the whole source first, so after an early return the candidate still
// counts as found.
void cropCandidateFromSource(const cv::Mat& source, MrzCandidate& c) {
  c.image = source;
  if (c.polygon.size() < 4 || source.empty()) return;
  const cv::Point2f p0 = c.polygon[0], p1 = c.polygon[1], p2 = c.polygon[2];
  const float w = static_cast<float>(cv::norm(p1 - p0)), h = static_cast<float>(cv::norm(p2 - p1));
  const cv::Point2f centre = p0 + (p1 - p0) * 0.5f + (p2 - p1) * 0.5f;
  const cv::RotatedRect rr(centre, cv::Size2f(w, h), c.frame.angle * 180.0f / static_cast<float>(CV_PI));
  const cv::Rect box = clipBox(rr.boundingRect(), source.size());
  const int iw = static_cast<int>(w), ih = static_cast<int>(h);
  if (box.empty() || iw <= 0 || ih <= 0) return;
  const cv::Mat crop = source(box);
  const cv::Point2f off(static_cast<float>(box.x), static_cast<float>(box.y));
  const cv::Point2f src[3] = {p0 - off, p1 - off, p2 - off};
  const cv::Point2f dst[3] = {cv::Point2f(0, 0), cv::Point2f(static_cast<float>(iw), 0),
                              cv::Point2f(static_cast<float>(iw), static_cast<float>(ih))};
  cv::Mat warped;
  cv::warpAffine(crop, warped, cv::getAffineTransform(src, dst), cv::Size(iw, ih), cv::INTER_LINEAR,
                 cv::BORDER_REPLICATE);
  cv::Rect region = clipBox(cv::Rect((warped.cols - iw) / 2, (warped.rows - ih) / 2, iw, ih), warped.size());
  // The width is brought to a multiple of 4, by cutting where widening would leave the warped
  // image: 335 leaves 3, so the region becomes 332 wide from x = 1. A width below 4 would be cut
  // to nothing and is kept.
  const int q = region.width % 4;
  if (q != 0) {
    const int grow = 4 - q;
    const cv::Rect wider(region.x - grow / 2, region.y, region.width + grow, region.height);
    if (wider.x >= 0 && wider.x + wider.width <= warped.cols)
      region = wider;
    else if (region.width > q)
      region = cv::Rect(region.x + q / 2, region.y, region.width - q, region.height);
  }
  if (region.empty()) return;
  c.image = warped(region).clone();
}

// Does one search at the size set by maxImageSide: blobs, then lines, then each format, and last
// the way back to source coordinates. remembered carries blobs between passes and must be empty at
// the first. The early returns leave one candidate without an image per format.
int runDetectionPass(MrzAreaDetector& d, const cv::Mat& source, cv::Mat& map, const std::vector<MrzFormat>& formats,
                     std::vector<Blob>& remembered, std::vector<MrzCandidate>& candidates) {
  auto& p = *d.params;
  // The turned bands are of this pass's working image only.
  d.bandWarps.clear();
  struct ForgetBands {
    BandWarpStore& store;
    ~ForgetBands() { store.clear(); }
  } forget{d.bandWarps};
  candidates.clear();
  for (const auto& f : formats) {
    candidates.emplace_back();
    candidates.back().format = f;
  }
  if (source.empty()) return 5;
  const int longer = std::max(source.cols, source.rows);
  float s = 1.0f;
  cv::Mat working = source;
  // An image is only shrunk, not enlarged: with maxImageSide 1200, a 3000 by 2000 source gives s =
  // 0.4 and a 1200 by 800 working image. The max with 1 keeps a very thin image from losing a
  // side.
  if (p.maxImageSide < longer) {
    s = static_cast<float>(p.maxImageSide) / static_cast<float>(longer);
    const cv::Size size(std::max(1, static_cast<int>(s * source.cols)), std::max(1, static_cast<int>(s * source.rows)));
    cv::resize(source, working, size, 0, 0, cv::INTER_LINEAR);
  }
  RotationFrame pass;
  pass.scale = s;
  pass.width = working.cols;
  pass.height = working.rows;
  d.minBlobArea = static_cast<float>(working.rows * working.cols * p.minBlobAreaFraction);
  d.maxBlobArea = static_cast<float>(working.rows * working.cols * p.maxBlobAreaFraction * p.maxAreaFactor);
  // A working image that is the source itself keeps its corners for a
  // later pass over the same source.
  CornerStore* corners = nullptr;
  if (working.data == source.data) {
    auto& kept = d.sourceCorners;
    const bool same = kept.image.data == working.data && kept.image.size() == working.size() &&
                      kept.image.type() == working.type() && kept.image.step[0] == working.step[0] &&
                      kept.method == p.extractionType;
    if (!same) {
      kept = MrzAreaDetector::SourceCorners{};
      kept.image = working;
      kept.method = p.extractionType;
    }
    corners = &kept.store;
  }
  std::vector<Blob> blobs;
  findBlobs(d, formats, working, map, d.minBlobArea, d.maxBlobArea, true, blobs, nullptr, corners);
  dropUnlikelyBlobs(d, blobs);
  // Too few means that no format has its minimum, so one format that could still fit keeps the
  // pass going.
  auto tooFew = [&] {
    if (formats.empty()) return false;
    return std::none_of(formats.begin(), formats.end(), [&](const MrzFormat& f) {
      return static_cast<size_t>(std::max(0, p.minBlobsPerLine * f.lineCount)) < blobs.size();
    });
  };
  auto blurOrNothing = [&] { return isBlurred(4.0f, working, blobs) ? 18 : 5; };
  if (tooFew()) return blurOrNothing();
  if (remembered.empty()) {
    // Remembered blobs are held in source coordinates, since passes differ in scale: x = 400 at s
    // = 0.4 is kept as 1000 and becomes 600 in a pass at s = 0.6. They are stored after the score
    // filter and the count check.
    remembered = blobs;
    for (auto& b : remembered) {
      b.x /= s;
      b.y /= s;
      b.radius /= s;
      for (auto& pt : b.points) pt /= s;
    }
  } else {
    std::vector<Blob> scaled = remembered;
    for (auto& b : scaled) {
      b.x *= s;
      b.y *= s;
      b.radius *= s;
      for (auto& pt : b.points) pt *= s;
    }
    addRememberedBlobs(scaled, blobs);
  }
  std::vector<BlobLine> lines;
  findCandidateLines(d, working, blobs, lines);
  if (lines.empty()) return blurOrNothing();
  // Folds the statuses of the formats: a 0 wins, otherwise the first that is not 5 stays. Statuses
  // 5, 7, 9 give 7, and 5, 7, 0 give 0.
  int code = 5;
  for (size_t i = 0; i < formats.size(); ++i) {
    const int c = searchFormat(d, source, working, pass, lines, blobs, formats[i], candidates[i]);
    if (c == code) continue;
    if (code == 5) code = c;
    else if (c == 0) code = 0;
  }
  // An image found in a shrunken picture is replaced by one cut from the source at full
  // resolution. The candidate is scaled back first, because the crop reads its polygon in source
  // pixels.
  for (auto& c : candidates)
    if (!c.image.empty() && c.frame.scale != 1.0f) {
      c.scale(1.0f / c.frame.scale);
      cropCandidateFromSource(source, c);
    }
  // With a known resolution the width must fit the format, at 2.56 mm a symbol and 10 mm either
  // way. For 44 symbols that is 112.64 mm: at 11811 pixels per metre a 1330 pixel image (112.6 mm)
  // stays and a 900 pixel one (76.2 mm) is cleared. A cleared candidate's status is returned only
  // when no image is left.
  if (p.resolution != 0) {
    bool cleared = false;
    int lastStatus = code;
    for (auto& c : candidates) {
      if (c.image.empty()) continue;
      const float mm = c.image.cols * 1000.0f / static_cast<float>(p.resolution);
      if (std::fabs(mm - c.format.symbolsPerLine * 2.56f) > 10.0f) {
        lastStatus = c.status;
        c.clear();
        cleared = true;
      }
    }
    const bool any = std::any_of(candidates.begin(), candidates.end(), [](const MrzCandidate& c) { return !c.image.empty(); });
    if (cleared && !any) return lastStatus;
  }
  return code;
}

// ---------------------------------------------------------------------------
// Line sets and combinations

void groupParallelLines(const MrzAreaDetector& d, const cv::Mat& working, std::vector<BlobLine> lines,
                        const MrzFormat& format, std::vector<LineSet>& sets) {
  // Sets are built greedily: the line nearest the expected blob count starts one, and later lines
  // join if they run almost parallel to all its members and cross none of them inside the picture.
  const float tol = std::sin(4 * d.params->lineAngleTolerance);
  std::stable_sort(lines.begin(), lines.end(), [](const BlobLine& a, const BlobLine& b) {
    return std::fabs(a.countDeviation) < std::fabs(b.countDeviation);
  });
  for (auto& l : lines) l.used = 0;
  const bool single30 = format.symbolsPerLine == 30 && format.lineCount == 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (single30) {
      sets.push_back({lines[i]});
      continue;
    }
    if (!lines[i].used) {
      const float ti = lines[i].theta;
      // The lines not yet visited are sorted again for each seed, so among equal deviations the
      // one closest in angle is tried first. The used marks move with their lines.
      std::stable_sort(lines.begin() + static_cast<long>(i) + 1, lines.end(), [ti](const BlobLine& a, const BlobLine& b) {
        const float da = std::fabs(a.countDeviation), db = std::fabs(b.countDeviation);
        if (da != db) return da < db;
        return std::fabs(std::sin(a.theta - ti)) < std::fabs(std::sin(b.theta - ti));
      });
      LineSet set{lines[i]};
      for (size_t g = i + 1; g < lines.size(); ++g) {
        if (lines[g].used) continue;
        bool ok = true;
        for (const auto& q : set) {
          const float t = std::fabs(std::sin(q.theta - lines[g].theta));
          if (t > tol) {
            ok = false;
            break;
          }
          // Equal angles never meet and would make sd 0, so such a pair passes. The same holds for
          // a sine below 2^-125. Crossings beyond the int range lie outside the image and are let
          // through before the cast, whose result would be undefined.
          if (q.theta == lines[g].theta) continue;
          const double sd = std::sin(q.theta - lines[g].theta);
          if (t < std::ldexp(1.0, -125)) continue;
          const double x = (lines[g].rho * std::sin(q.theta) - q.rho * std::sin(lines[g].theta)) / sd;
          const double y = (q.rho * std::cos(lines[g].theta) - lines[g].rho * std::cos(q.theta)) / sd;
          if (std::fabs(x) > 2147483647.0 || std::fabs(y) > 2147483647.0) continue;
          const int ix = static_cast<int>(x), iy = static_cast<int>(y);
          if (ix >= 0 && ix < working.cols && iy >= 0 && iy < working.rows) {
            ok = false;
            break;
          }
        }
        if (ok) {
          set.push_back(lines[g]);
          lines[g].used = 1;
        }
      }
      lines[i].used = 1;
      // A set may hold more lines than the format has; chooseLineCombinations picks among them. A
      // set with too few is dropped, and its lines stay used.
      if (static_cast<int>(set.size()) >= format.lineCount) sets.push_back(std::move(set));
    }
  }
}

namespace {

using Run = std::vector<BlobPtr>;

// For an even count this is the upper of the two middle values: 2, 3, 5, 9 give 5. No blobs give
// 0.
float medianRadius(const std::vector<BlobPtr>& blobs) {
  std::vector<float> r;
  for (const auto& b : blobs) r.push_back(b->radius);
  if (r.empty()) return 0;
  std::sort(r.begin(), r.end());
  return r[r.size() / 2];
}

// Separates two text lines that were joined end to end, at the widest gap between runs. This needs
// more blobs than one line explains: with 30 symbols and a deviation of 4, more than 52. Without a
// split first and second have no blobs, which the callers test.
void splitAtLargestGap(const MrzAreaDetector& d, const std::vector<Run>& runs, const BlobLine& line,
                       const MrzFormat& format, BlobLine& first, BlobLine& second) {
  if (runs.size() < 2) return;
  const float dev = d.params->maxCountDeviation;
  size_t total = 0;
  for (const auto& r : runs) total += r.size();
  if (2 * (format.symbolsPerLine - dev) >= static_cast<float>(total)) return;
  first = line;
  first.blobs.clear();
  second = line;
  second.blobs.clear();
  size_t n = 1;
  float widest = -1;
  for (size_t k = 1; k < runs.size(); ++k) {
    const float gap = std::fabs(runs[k].front()->along - runs[k - 1].back()->along);
    if (gap >= widest) {
      widest = gap;
      n = k;
    }
  }
  size_t before = 0, after = 0;
  for (size_t k = 0; k < runs.size(); ++k) (k < n ? before : after) += runs[k].size();
  const size_t limit = static_cast<size_t>(format.symbolsPerLine - dev);
  if (before <= limit && after <= limit) {
    first.blobs.clear();
    second.blobs.clear();
    return;
  }
  for (size_t k = 0; k < runs.size(); ++k) {
    auto& target = k < n ? first.blobs : second.blobs;
    target.insert(target.end(), runs[k].begin(), runs[k].end());
  }
  refitLine(first);
  refitLine(second);
}

}  // namespace

// Either returns two lines in first and second, or may trim line itself to its best run. The
// caller must check that both have blobs before using them.
void splitOverlongLine(const MrzAreaDetector& d, BlobLine& line, const MrzFormat& format, BlobLine& first,
                       BlobLine& second) {
  first = BlobLine{};
  first.theta = static_cast<float>(CV_PI / 2);
  second = first;
  if (static_cast<int>(line.blobs.size()) <= format.symbolsPerLine) return;
  // along is the position in the direction of the text, at a right angle to the normal: for theta
  // = pi/2, phi is 0 and along is plain x.
  const float phi = line.theta - static_cast<float>(CV_PI / 2);
  for (auto& b : line.blobs) b->along = std::sin(phi) * b->y + std::cos(phi) * b->x;
  const float b = medianRadius(line.blobs);
  std::stable_sort(line.blobs.begin(), line.blobs.end(), [](const BlobPtr& x, const BlobPtr& y) { return x->along < y->along; });
  std::vector<Run> runs;
  for (const auto& blob : line.blobs) {
    if (runs.empty() || blob->along - runs.back().back()->along > format.gapFactor * 2 * b) runs.emplace_back();
    runs.back().push_back(blob);
  }
  splitAtLargestGap(d, runs, line, format, first, second);
  if (!first.blobs.empty() || runs.size() < 2) return;
  const int dsym = format.symbolsPerLine;
  // A quarter of the expected line length, counted in blob diameters: radius 5 and 44 symbols give
  // 110 pixels. A run of at most half the symbols that lies this far from its nearest neighbour is
  // marked and cannot be chosen below.
  const float limit = b * 2 * dsym * 0.25f;
  std::vector<bool> marked(runs.size(), false);
  bool anyMarked = false;
  auto gapPrev = [&](size_t k) { return runs[k].front()->along - runs[k - 1].back()->along; };
  for (size_t k = 0; k < runs.size(); ++k) {
    if (static_cast<int>(runs[k].size()) > dsym / 2) continue;
    float g;
    if (k == 0) g = gapPrev(1);
    else if (k + 1 == runs.size()) g = gapPrev(k);
    else g = std::min(gapPrev(k), gapPrev(k + 1));
    if (g >= limit) {
      marked[k] = true;
      anyMarked = true;
    }
  }
  std::vector<Run> rest;
  for (size_t k = 0; k < runs.size(); ++k)
    if (!marked[k]) rest.push_back(runs[k]);
  int chosen = -1;
  // Among runs with a fitting count the most evenly spaced wins, by the deviation of the steps
  // over their mean. Steps 10, 10, 10 give 0; steps 5 and 15 give 0.5. Dividing by the mean makes
  // large and small print comparable.
  double bestCv = DBL_MAX;
  for (size_t k = 0; k < rest.size(); ++k) {
    if (std::fabs(static_cast<float>(rest[k].size()) - format.symbolsPerLine) > d.params->maxCountDeviation) continue;
    if (rest[k].size() < 2) continue;
    double s = 0, q = 0;
    for (size_t i = 1; i < rest[k].size(); ++i) {
      const double g = rest[k][i]->along - rest[k][i - 1]->along;
      s += g;
      q += g * g;
    }
    const double n = static_cast<double>(rest[k].size() - 1);
    const double mean = s / n, var = q / n - mean * mean;
    const double cv = (var < 0 || mean == 0) ? DBL_MAX : std::sqrt(var) / mean;
    if (chosen < 0 || cv < bestCv) {
      chosen = static_cast<int>(k);
      bestCv = cv;
    }
  }
  if (chosen >= 0) line.blobs = rest[chosen];
  if (chosen >= 0 || anyMarked) refitLine(line);
}

void buildLineSets(MrzAreaDetector& d, const cv::Mat& working, const std::vector<BlobLine>& lines,
                   const std::vector<Blob>& blobs, const MrzFormat& format, std::vector<LineSet>& sets) {
  sets.clear();
  std::vector<BlobLine> kept;
  for (const auto& l : lines) {
    BlobLine line = l;
    collectBlobsNearLine(line, blobs);
    const int n = static_cast<int>(line.blobs.size());
    // Both bounds are exclusive. The deviation keeps its sign: 40 blobs for 44 symbols give -4.
    if (format.minLineBlobs < n && n < format.maxLineBlobs) {
      line.countDeviation = static_cast<float>(n - format.symbolsPerLine);
      kept.push_back(std::move(line));
    }
  }
  std::vector<bool> drop(kept.size(), false);
  for (size_t j = 0; j + 1 < kept.size(); ++j) {
    if (drop[j]) continue;
    for (size_t k = j + 1; k < kept.size(); ++k)
      if (!drop[k] && sameBlobs(kept[j], kept[k])) drop[k] = true;
  }
  std::vector<BlobLine> rest;
  for (size_t k = 0; k < kept.size(); ++k)
    if (!drop[k]) rest.push_back(std::move(kept[k]));
  groupParallelLines(d, working, std::move(rest), format, sets);
  for (auto& set : sets) {
    filterMRZBlobsBySize(d, set, cv::Mat());
    // The halves added by push_back lie past present and are not split again. Filtering and
    // splitting change the blob counts, so the deviations are worked out anew after the loop;
    // chooseLineCombinations ranks by them.
    const size_t present = set.size();
    for (size_t k = 0; k < present; ++k) {
      BlobLine a, b;
      splitOverlongLine(d, set[k], format, a, b);
      if (!a.blobs.empty() && !b.blobs.empty()) {
        set[k] = a;
        set.push_back(b);
      }
    }
    for (auto& l : set) l.countDeviation = static_cast<float>(static_cast<int>(l.blobs.size()) - format.symbolsPerLine);
    if (set.empty()) continue;
    // Lying lines go top to bottom. Standing lines (a document turned a
    // quarter) have a normal angle near 0 or pi, whose sine tells nothing
    // of their place: they go left to right.
    const float theta = set.front().theta;
    const bool lying = std::fabs(std::sin(theta)) >= std::fabs(std::cos(theta));
    // rho * sin(theta) is the y of the line's point nearest the origin, rho * cos(theta) its x.
    // Neither depends on which way the normal points: rho -100 at -pi/2 gives y = 100, as rho 100
    // at pi/2 does.
    std::stable_sort(set.begin(), set.end(), [lying](const BlobLine& a, const BlobLine& b) {
      if (lying) return a.rho * std::sin(a.theta) < b.rho * std::sin(b.theta);
      return a.rho * std::cos(a.theta) < b.rho * std::cos(b.theta);
    });
  }
}

namespace {

// Classifies a sample of the blobs and takes the most frequent orientation; the class listed first
// wins a tie. With 44 blobs the step is 5 and 9 are classified. Below 8 blobs the step must be set
// to 1, since a step of 0 would never end the loop.
int voteLineOrientation(MrzAreaDetector& d, BlobLine& line, const MrzRecognizer& r, const cv::Mat& working, float angle) {
  const auto& classes = d.params->orientationClasses;
  if (classes.empty()) return 0;
  const size_t step = line.blobs.size() < 8 ? 1 : line.blobs.size() / 8;
  std::vector<int> votes(classes.size(), 0);
  for (size_t i = 0; i < line.blobs.size(); i += step) {
    int32_t o = 0;
    Answers a;
    classifyRotatedContour(r, working, line.blobs[i]->points, angle, classes, o, a);
    for (size_t k = 0; k < classes.size(); ++k)
      if (classes[k] == o) ++votes[k];
  }
  size_t best = 0;
  for (size_t k = 1; k < votes.size(); ++k)
    if (votes[k] > votes[best]) best = k;
  return classes[best];
}

// Reads inwards from one end, over at most maxCountDeviation blobs, until a symbol has a
// confidence above 0.5, and lets that one decide. False rules the line out, also when nothing was
// readable; match tells whether the symbol marks the line.
bool checkLineEndSymbol(MrzAreaDetector& d, BlobLine& line, const RotationFrame& frame, const cv::Mat& source,
                        bool fromStart, int32_t orientation, int formatId, float angle, const MrzRecognizer& r,
                        bool& match) {
  match = false;
  const size_t n = std::min(line.blobs.size(), static_cast<size_t>(std::max(0, static_cast<int>(d.params->maxCountDeviation))));
  const float s = frame.scale == 0 ? 1.0f : frame.scale;
  for (size_t k = 0; k < n; ++k) {
    const Blob& orig = fromStart ? *line.blobs[k] : *line.blobs[line.blobs.size() - 1 - k];
    // The blob is in working coordinates but is read from the unscaled source, so a copy is
    // divided by the scale and the line's own blob stays as it is.
    Blob b = orig;
    b.x /= s;
    b.y /= s;
    b.radius /= s;
    for (auto& p : b.points) p /= s;
    int32_t o = orientation;
    Answers a;
    classifyRotatedContour(r, source, b.points, angle, d.params->orientationClasses, o, a);
    if (a.empty() || a[0].confidence <= 0.5f) continue;
    const char ch = a[0].code;
    switch (formatId) {
      // For format 3 a digit or O keeps the line without marking it, and a symbol outside both
      // groups rules it out. Formats 5, 6 and 7 do not rule a line out by its symbol.
      case 3:
        if (ch == 'C' || ch == 'D' || ch == 'V') {
          match = true;
          return true;
        }
        return StringUtils::IsDigitChar(ch) || ch == 'O';
      case 5:
        match = ch == 'F';
        return true;
      case 6:
      case 7:
        match = ch == 'D' && line.blobs.size() >= 38;
        return true;
      default: return false;
    }
  }
  return false;
}

}  // namespace

// Returns 1 for a marking symbol at the start of the line, 2 for one at the end under orientation
// 3 or 4, else 0. Both ends must pass checkLineEndSymbol, though one alone gives the match. The
// blobs are ordered first, because that check takes the ends by index.
int classifyLineRole(MrzAreaDetector& d, const cv::Mat& source, const cv::Mat& working, const RotationFrame& passFrame,
                     BlobLine& line, int formatId) {
  if (!d.classifier || line.blobs.empty()) return 0;
  orderBlobsAlongLine(line);
  MrzRecognizer r(d.params->mode, d.classifier);
  const float a = line.theta - static_cast<float>(CV_PI / 2);
  const int o = voteLineOrientation(d, line, r, working, a);
  bool startMatch = false, endMatch = false;
  if (!checkLineEndSymbol(d, line, passFrame, source, true, o, formatId, a, r, startMatch)) return 0;
  if (!checkLineEndSymbol(d, line, passFrame, source, false, o, formatId, a, r, endMatch)) return 0;
  if (startMatch && o != 3 && o != 4) return 1;
  if (endMatch && (o == 3 || o == 4)) return 2;
  return 0;
}

void chooseLineCombinations(MrzAreaDetector& d, const cv::Mat& source, const cv::Mat& working,
                            const RotationFrame& passFrame, std::vector<LineSet>& sets, const MrzFormat& format,
                            std::vector<LineCombination>& out) {
  out.clear();
  const int id = format.formatId;
  // These formats are found by the symbol that marks one of their lines, so without a classifier
  // they get no combinations. The others are chosen by geometry alone.
  if (id == 3 || id == 5 || id == 6 || id == 7) {
    for (size_t j = 0; j < sets.size(); ++j) {
      auto& set = sets[j];
      int k = -1, o = 0;
      for (size_t l = 0; l < set.size(); ++l) {
        o = classifyLineRole(d, source, working, passFrame, set[l], id);
        if (o != 0) {
          k = static_cast<int>(l);
          break;
        }
      }
      if (k < 0) continue;
      const int u = o == 1 ? 2 : 0;
      const int i = id == 7 ? k + u - (o != 1 ? 2 : 0) : -1;
      LineCombination comb;
      comb.set = static_cast<int>(j);
      for (int l = 0; l < static_cast<int>(set.size()); ++l) {
        if (static_cast<int>(set[l].blobs.size()) < format.symbolsPerLine) continue;
        if (l == k || (format.lineCount > 1 && k + u == l + 1) || (format.lineCount == 3 && l == i))
          comb.lines.push_back(l);
      }
      if (comb.lines.empty()) continue;
      comb.score = std::fabs(static_cast<float>(set.front().blobs.size()) - format.symbolsPerLine);
      out.push_back(std::move(comb));
    }
    return;
  }
  for (size_t j = 0; j < sets.size(); ++j) {
    const auto& set = sets[j];
    const size_t n = set.size();
    // The mean radius of a line is the unit for the distance limits below, so they hold at any
    // working scale.
    std::vector<cv::Point2f> mp(n);
    std::vector<float> mr(n, 0);
    for (size_t l = 0; l < n; ++l) {
      for (const auto& b : set[l].blobs) {
        mp[l] += cv::Point2f(b->x, b->y);
        mr[l] += b->radius;
      }
      if (!set[l].blobs.empty()) {
        mp[l] /= static_cast<float>(set[l].blobs.size());
        mr[l] /= static_cast<float>(set[l].blobs.size());
      }
    }
    auto distToLine = [&](size_t from, size_t to) {
      return std::fabs(std::sin(set[to].theta) * mp[from].y + std::cos(set[to].theta) * mp[from].x - set[to].rho);
    };
    float best = FLT_MAX, bestJ = FLT_MAX;
    std::vector<int32_t> chosen;
    if (format.lineCount == 2) {
      for (size_t a = 0; a < n; ++a)
        for (size_t b = a + 1; b < n; ++b) {
          const float v = (mr[a] + mr[b]) / 2;
          // The centres may lie at most symbolsPerLine mean radii apart: with 44 symbols and
          // radius 5, 220 pixels. This rejects parallel lines that are shifted far along the text.
          if (cv::norm(mp[a] - mp[b]) > format.symbolsPerLine * v) continue;
          const float u = distToLine(a, b);
          if (u < format.minLineDistance * v || u > format.maxLineDistance * v) continue;
          const float A = (std::fabs(set[a].countDeviation) + std::fabs(set[b].countDeviation)) / 2;
          if (A < best) {
            best = A;
            chosen = {static_cast<int32_t>(a), static_cast<int32_t>(b)};
          }
        }
    } else {
      for (size_t a = 0; a < n; ++a)
        for (size_t b = a + 1; b < n; ++b)
          for (size_t c = b + 1; c < n; ++c) {
            // The signs tell on which side the next line lies; opposite signs mean that b is not
            // between a and c. For rho 100, 130, 160 both are negative and the triple stays, while
            // 100, 160, 130 is rejected.
            const float w = (set[a].rho - set[b].rho > 0 ? 1.0f : -1.0f) * distToLine(a, b);
            const float v = (set[b].rho - set[c].rho > 0 ? 1.0f : -1.0f) * distToLine(b, c);
            if (v * w < 0) continue;
            const float E = std::fabs(w), F = std::fabs(v);
            // Unevenness of the two line distances relative to their mean: 30 and 20 give 10 / 25
            // = 0.4.
            const float G = (E + F) / 2 < 1.1920929e-7f ? 0.0f : std::fabs(E - F) / ((E + F) / 2);
            const float K = (mr[a] + mr[b] + mr[c]) / 3;
            if (!(K > 0)) continue;
            float J = std::max({std::fabs(mr[a] - K), std::fabs(mr[b] - K), std::fabs(mr[c] - K)}) / K;
            if (cv::norm(mp[a] - mp[b]) > format.symbolsPerLine * K || cv::norm(mp[b] - mp[c]) > format.symbolsPerLine * K)
              continue;
            const float lo = format.minLineDistance * K, hi = format.maxLineDistance * K;
            if (E < lo || E > hi || F < lo || F > hi) continue;
            const float S = (std::fabs(set[a].countDeviation) + std::fabs(set[b].countDeviation) +
                             std::fabs(set[c].countDeviation)) / 3;
            J += G;
            // The blob counts decide first. J, the spread of the radii plus the unevenness of the
            // distances, only breaks a tie within float precision.
            if (S < best || (std::fabs(S - best) < 1.1920929e-7f && J < bestJ)) {
              best = S;
              bestJ = J;
              chosen = {static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c)};
            }
          }
    }
    if (!chosen.empty()) out.push_back(LineCombination{static_cast<int32_t>(j), chosen, best});
  }
  // searchFormat tries combinations from the front, so the smallest count deviation must come
  // first. Each set has given at most one.
  std::stable_sort(out.begin(), out.end(), [](const LineCombination& a, const LineCombination& b) { return a.score < b.score; });
}

int searchFormat(MrzAreaDetector& d, const cv::Mat& source, const cv::Mat& working, const RotationFrame& passFrame,
                 const std::vector<BlobLine>& lines, const std::vector<Blob>& blobs, const MrzFormat& format,
                 MrzCandidate& candidate) {
  int status = 5;
  candidate.frame = passFrame;
  candidate.format = format;
  std::vector<LineSet> sets;
  buildLineSets(d, working, lines, blobs, format, sets);
  if (sets.empty()) return 5;
  std::vector<LineCombination> combos;
  chooseLineCombinations(d, source, working, passFrame, sets, format, combos);
  // Stops at the first combination that gives the candidate an image. The status is that of the
  // last one tried, and stays 5 when there was none to try.
  for (int i = 0; candidate.image.empty() && i < d.params->maxCombinations && i < static_cast<int>(combos.size()); ++i)
    status = evaluateCombination(d, sets, combos[i], working, format, candidate);
  return status;
}

}  // namespace mrz_detector
