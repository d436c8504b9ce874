#include "barcodes/pdf417reader/Refinement.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "barcodes/BarcodeImageHelpers.h"
#include "barcodes/pdf417reader/GuardPatterns.h"
#include "barcodes/pdf417reader/ReadingSettings.h"
#include "barcodes/pdf417reader/RegionOps.h"

namespace pdf417reader {

namespace {

bool isReversed(int32_t kind) { return kind == kKindStartReversed || kind == kKindStopReversed; }

bool findRegions(const RefineParams& params, const cv::Mat& image, PositionPDF417& position) {
  if (image.cols < 51 || image.rows < 20) return false;
  double scale = 1.0;
  cv::Mat reduced = image;
  if (image.cols > params.detectSize) {
    scale = double(params.detectSize) / image.cols;
    cv::resize(image, reduced, cv::Size(), scale, scale, cv::INTER_LINEAR);
  }
  position.rescaleTo(scale);
  if (!findPositionInImage(SMat(reduced, scale), position)) {
    position.rescaleTo(1.0);
    return false;
  }
  position.rescaleTo(1.0);
  cv::Rect r;
  position.symbolRect(image, r);
  position.bounds.x = float(r.x);
  position.bounds.width = float(r.width);
  return true;
}

bool verticalBounds(const RefineParams& params, const cv::Mat& image, const PositionPDF417& position, cv::Rect& rect) {
  if (position.regions().empty()) return false;
  position.symbolRect(image, rect);
  if (rect.width <= 0 || rect.height <= 0 || !rectInside(rect, cv::Rect(0, 0, image.cols, image.rows))) return false;
  int top = 0, bottom = 0;
  const cv::Mat strip = image(cv::Rect(rect.x, 0, rect.width, image.rows));
  if (!findTopBottom(params, strip, rect.y, rect.y + rect.height, top, bottom)) return false;
  rect.y = top;
  rect.height = bottom - top;
  return true;
}

void shiftRegion(SymbolRegion& r, float dx, float dy) {
  if (r.kind == kKindNone) return;
  r.transformAffine(cv::Matx23d(1, 0, dx, 0, 1, dy));
}

void cropToSymbol(PositionPDF417& position, SymbolCandidate& candidate) {
  if (candidate.image.empty()) return;
  cv::Rect r;
  position.cropRect(r, candidate.image.size());
  r &= cv::Rect(0, 0, candidate.image.cols, candidate.image.rows);
  if (r.empty()) {
    candidate.image.release();
    return;
  }
  shiftRegion(position.startRegion, float(-r.x), float(-r.y));
  shiftRegion(position.stopRegion, float(-r.x), float(-r.y));
  // The cut is copied, or turned into an image of its own.
  const cv::Mat cut = candidate.image(r);
  candidate.fromImage = cv::Matx33d(1, 0, -r.x, 0, 1, -r.y, 0, 0, 1) * candidate.fromImage;
  // The symbol's bounds move with the cut (and turn with the image).
  position.bounds.x -= float(r.x);
  position.bounds.y -= float(r.y);
  if (!isReversed(position.startRegion.kind) && !isReversed(position.stopRegion.kind)) {
    candidate.image = cut.clone();
  } else {
    cv::Mat turned;
    cv::flip(cut, turned, -1);
    candidate.image = turned;
    position.rotate180(candidate.image);
    candidate.fromImage =
        cv::Matx33d(-1, 0, cut.cols - 1, 0, -1, cut.rows - 1, 0, 0, 1) * candidate.fromImage;
    position.bounds.x = float(cut.cols - 1) - (position.bounds.x + position.bounds.width);
    position.bounds.y = float(cut.rows - 1) - (position.bounds.y + position.bounds.height);
  }
  candidate.position = position;
}

// Row of an edge of the profile searched from `start` in `direction`.
int edgeRow(const std::vector<int32_t>& p, int start, int direction, int v, int maxValue, double levelRatio) {
  const int n = int(p.size());
  if (n < 3) return -1;
  start = std::clamp(start, 1, n - 2);
  // A fall when going down (bottom), a rise going up (top): in both cases the
  // profile decreases in the walking direction.
  auto drop = [&](int k) { return direction > 0 ? p[size_t(k) - 1] - p[size_t(k) + 1] : p[size_t(k) + 1] - p[size_t(k) - 1]; };
  int k = start;
  bool found = false;
  for (; k >= 1 && k <= n - 2; k += direction) {
    if (drop(k) >= v || p[size_t(k)] == 0) {
      found = true;
      break;
    }
  }
  if (!found) {
    int w = start;
    while (w >= 0 && w < n && p[size_t(w)] > maxValue / 2) w += direction;
    return (w < 0 || w >= n) ? -1 : w;
  }
  double num = 0, den = 0;
  for (int j = k, steps = 0; j >= 1 && j <= n - 2 && steps <= 10; j += direction, ++steps) {
    const int d = drop(j);
    if (-d >= v || p[size_t(j)] == 0) break;
    if (d >= v) {
      num += double(j) * d;
      den += d;
    }
  }
  int centre = den > 0 ? int(std::lround(num / den)) : k;
  centre = std::clamp(centre, 0, n - 1);
  if (p[size_t(centre)] == 0) {
    while (centre - direction >= 0 && centre - direction < n && p[size_t(centre)] < maxValue * levelRatio) {
      centre -= direction;
    }
  }
  return centre;
}

bool rectifyTransforms(const cv::Mat& image, const PositionPDF417& position, std::vector<cv::Matx33d>& out);
SymbolCandidate rectifiedCandidate(const cv::Mat& image, const PositionPDF417& position, const cv::Matx33d& m);

// Each finished candidate goes to `take` at once, in the order of the list
// the refinement makes (the straightened images, then the image as it is);
// `take` answers true to stop there: a candidate that was read needs none of
// the ones after it, so they are never made. Returns whether a candidate was
// made.
bool refineOnCrop(const RefineParams& params, const cv::Mat& cropIn, PositionPDF417 position,
                  const CandidateConsumer& take) {
  if (cropIn.empty()) return false;
  // The crop remapped into its own image, or itself (it is only read).
  cv::Mat crop;
  barcodes::percentileContrastLut(cropIn, crop, 1.0f, false);
  position.bounds = cv::Rect2f(0.f, 0.f, float(crop.cols - 1), float(crop.rows - 1));
  if (!findRegions(params, crop, position)) return false;
  cv::Rect rect;
  if (!verticalBounds(params, crop, position, rect)) return false;
  if (rect.height < crop.rows / 10) return false;
  position.bounds.y = float(rect.y);
  position.bounds.height = float(rect.height);
  bool made = false;
  auto offer = [&](SymbolCandidate& c) {
    PositionPDF417 p = c.position;
    cropToSymbol(p, c);
    if (c.image.empty()) return false;
    made = true;
    return take(c);
  };
  std::vector<cv::Matx33d> transforms;
  rectifyTransforms(crop, position, transforms);
  for (const auto& m : transforms) {
    SymbolCandidate c = rectifiedCandidate(crop, position, m);
    cv::Rect r;
    if (!findRegions(params, c.image, c.position) || !verticalBounds(params, c.image, c.position, r)) continue;
    c.position.bounds.y = float(r.y);
    c.position.bounds.height = float(r.height);
    if (offer(c)) return true;
  }
  // The crop itself is the last candidate (nothing reads it after).
  SymbolCandidate plain{std::move(crop), position, cv::Matx33d(position.transform)};
  offer(plain);
  return made;
}

bool refineOnWholeImage(const RefineParams& params, const cv::Mat& image, PositionPDF417 position,
                        const CandidateConsumer& take) {
  position.transform = cv::Matx33f::eye();  // the whole image is not turned
  position.bounds = cv::Rect2f(0.f, 0.f, float(image.cols - 1), float(image.rows - 1));
  // The image the symbol was found on (the image itself, else sharpened)
  // and where.
  cv::Mat source;
  PositionPDF417 found = position;
  if (findPositionInImage(SMat(image, 1.0), found) && found.startRegion.kind != kKindNone &&
      found.stopRegion.kind != kKindNone) {
    source = image;
  } else {
    cv::Mat sharp(image.size(), CV_8U);
    found = position;
    if (barcodes::sharpenImage(image, sharp) && findPositionInImage(SMat(sharp, 1.0), found)) source = sharp;
  }
  if (source.empty()) return false;
  bool made = false;
  auto offer = [&](SymbolCandidate& c) {
    cv::Rect r;
    c.position.symbolRect(c.image, r);
    c.position.bounds.x = float(r.x);
    c.position.bounds.width = float(r.width);
    if (verticalBounds(params, c.image, c.position, r)) {
      c.position.bounds.y = float(r.y);
      c.position.bounds.height = float(r.height);
      PositionPDF417 p = c.position;
      cropToSymbol(p, c);
    }
    if (c.image.empty()) return false;
    made = true;
    return take(c);
  };
  std::vector<cv::Matx33d> transforms;
  rectifyTransforms(source, found, transforms);
  for (const auto& m : transforms) {
    SymbolCandidate c = rectifiedCandidate(source, found, m);
    if (offer(c)) return true;
  }
  SymbolCandidate plain{source.data == image.data ? image.clone() : source, found, cv::Matx33d::eye()};
  offer(plain);
  return made;
}

// Normalised cross-correlation of a corner template within a window. The
// template is white (255) but for a black 21 x 17 rectangle, so at each place
// the correlation is 255 (S - R) over 255 sqrt(268 Q), with S and Q the sums
// of the pixels and of their squares under the 25 x 25 template and R the sum
// under its black part (625 - 357 = 268 white pixels): three box sums read
// from integral images, the same measure as correlating the template.
double matchCorner(const cv::Mat& image, int corner, cv::Rect window, cv::Point& at) {
  static const cv::Point kOffsets[4] = {{4, 8}, {21, 8}, {21, 17}, {4, 17}};
  static const cv::Point kPlace[4] = {{4, 8}, {0, 8}, {0, 0}, {4, 0}};
  constexpr int kSide = 25, kBlackW = 21, kBlackH = 17, kWhite = kSide * kSide - kBlackW * kBlackH;
  window &= cv::Rect(0, 0, image.cols, image.rows);
  if (window.width < kSide || window.height < kSide) return -1.0;
  cv::Mat sum, squares;
  cv::integral(image(window), sum, squares, CV_32S, CV_64F);
  auto box = [](const cv::Mat& m, int x, int y, int w, int h, auto type) {
    using T = decltype(type);
    return double(m.at<T>(y + h, x + w)) - double(m.at<T>(y, x + w)) - double(m.at<T>(y + h, x)) +
           double(m.at<T>(y, x));
  };
  const cv::Point place = kPlace[corner];
  double best = -1.0;
  cv::Point loc(0, 0);
  for (int y = 0; y + kSide <= window.height; ++y) {
    for (int x = 0; x + kSide <= window.width; ++x) {
      const double q = box(squares, x, y, kSide, kSide, double());
      double score = 0.0;
      if (q > 0) {
        const double s = box(sum, x, y, kSide, kSide, int32_t());
        const double r = box(sum, x + place.x, y + place.y, kBlackW, kBlackH, int32_t());
        score = (s - r) / std::sqrt(double(kWhite) * q);
      }
      if (score > best) {
        best = score;
        loc = cv::Point(x, y);
      }
    }
  }
  at = cv::Point(window.x + loc.x + kOffsets[corner].x, window.y + loc.y + kOffsets[corner].y);
  return best < 0 ? 0.0 : best;
}

}  // namespace

bool findTopBottom(const RefineParams& params, const cv::Mat& strip, int topGuess, int bottomGuess, int& top,
                   int& bottom) {
  if (strip.empty() || strip.cols < 2 || strip.rows < 3) return false;
  const int W = strip.cols, H = strip.rows;
  const int newW = std::max(1, W <= 800 ? W / 2 : 300), newH = std::min(H, 400);
  const double t = double(H) / newH;
  cv::Mat small, binary;
  cv::resize(strip, small, cv::Size(newW, newH), 0, 0, cv::INTER_LINEAR);
  cv::Mat gradient(small.size(), CV_8U);
  if (!barcodes::morphGradient10x1(small, gradient)) return false;
  cv::threshold(gradient, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  auto scaled = [&](int divisor, bool (*filter)(const cv::Mat&, cv::Mat&)) {
    cv::Mat down(std::max(1, binary.rows / divisor), std::max(1, binary.cols / divisor), CV_8U), up;
    barcodes::resizeToDestination(binary, down);
    cv::Mat filtered(down.size(), CV_8U);
    if (!filter(down, filtered)) filtered = down;
    cv::resize(filtered, up, binary.size(), 0, 0, cv::INTER_LINEAR);
    binary = up;
  };
  scaled(3, barcodes::morphClose7x1);
  scaled(5, barcodes::morphOpen11x1);
  std::vector<int32_t> p;
  if (!barcodes::projectionProfile(binary, true, p) || p.empty()) return false;
  const int M = *std::max_element(p.begin(), p.end());
  const int v = std::max(1, int(std::lround(M * params.dropRatio)));
  const int b = edgeRow(p, int(bottomGuess / t) - 6, +1, v, M, params.levelRatio);
  const int tp = edgeRow(p, int(topGuess / t) + 6, -1, v, M, params.levelRatio);
  if (b < 0 || tp < 0) return false;
  top = std::max(0, int(tp * t) - 2);
  bottom = std::min(H - 1, int(b * t) + 2);
  return bottom - top > 0;
}

namespace {

// The transforms that straighten a symbol from the outer corners of its
// guard patterns (perspective first, then the affine one of the three best
// corners); false when the corners give none.
bool rectifyTransforms(const cv::Mat& image, const PositionPDF417& position, std::vector<cv::Matx33d>& out) {
  const SymbolRegion& a = position.startRegion;
  const SymbolRegion& b = position.stopRegion;
  if (a.kind == kKindNone || b.kind == kKindNone || image.empty()) return false;
  const float g = position.moduleWidth > 0 ? position.moduleWidth : std::max(a.moduleWidth, b.moduleWidth);
  const int hh = std::max(20, int(30 * g)), hw = std::max(10, int(3 * g));
  const SymbolRegion& left = a.box.x <= b.box.x ? a : b;
  const SymbolRegion& right = a.box.x <= b.box.x ? b : a;
  float tl = float(std::min(left.box.x, right.box.x)), tt = float(std::min(left.box.y, right.box.y));
  float tr = float(std::max(left.box.x + left.box.width, right.box.x + right.box.width));
  float tb = float(std::max(left.box.y + left.box.height, right.box.y + right.box.height));
  std::array<cv::Point2f, 4> sources{left.corners[0], right.corners[1], right.corners[2], left.corners[3]};
  const bool upright = a.kind != kKindNone ? !isReversed(a.kind) : !isReversed(b.kind);
  if (upright) {
    tr -= 11 * g;
    if (right.exact) sources[1].x -= 11 * g, sources[2].x -= 11 * g;
  } else {
    tl += 11 * g;
    if (left.exact) sources[0].x += 11 * g, sources[3].x += 11 * g;
  }
  const std::array<cv::Point2f, 4> targets{cv::Point2f(std::round(tl), std::round(tt)),
                                           cv::Point2f(std::round(tr), std::round(tt)),
                                           cv::Point2f(std::round(tr), std::round(tb)),
                                           cv::Point2f(std::round(tl), std::round(tb))};
  std::array<double, 4> scores{};
  double minimum = 100.0;
  for (int c = 0; c < 4; ++c) {
    const cv::Point s(int(std::lround(sources[size_t(c)].x)), int(std::lround(sources[size_t(c)].y)));
    cv::Point at;
    double best = matchCorner(image, c, cv::Rect(s.x - hw, s.y - hh, 2 * hw + 25, 2 * hh + 25), at);
    if (best <= 0.7) {
      const int wide = std::max(3 * hh, image.rows / 3);
      cv::Point at2;
      const double second = matchCorner(image, c, cv::Rect(s.x - 2 * hw, s.y - wide, 4 * hw + 25, 2 * wide + 25), at2);
      if (second > best) best = second, at = at2;
    }
    // No further tries at the height of the edge as the other pattern sees
    // it: on the public samples they read nothing more, and on a Macro
    // symbol (a segment of a file split over several symbols) the better
    // score they found lay on another row's edge and the segment was lost.
    if (best > 0.7) sources[size_t(c)] = cv::Point2f(at);
    scores[size_t(c)] = best;
    minimum = std::min(minimum, best);
  }
  const double width = std::max(1.0, double(image.cols));
  const double e = std::atan2(sources[1].y - sources[0].y, width) * 180.0 / CV_PI;
  const double f = std::atan2(sources[2].y - sources[3].y, width) * 180.0 / CV_PI;
  const double d = std::fabs(e - f);
  if (d > 1.5 && std::max(std::fabs(e), std::fabs(f)) > 5) return false;
  const bool plausible = d <= 0.5 || minimum >= 0.8 || (d <= 1.5 && e * f >= 0 && std::fabs(e) < 5 && std::fabs(f) < 5);
  if (!plausible) return false;

  std::vector<cv::Matx33d> transforms;
  transforms.push_back(cv::Matx33d(cv::getPerspectiveTransform(sources.data(), targets.data())));
  std::array<int, 4> order{0, 1, 2, 3};
  std::sort(order.begin(), order.end(), [&](int x, int y) { return scores[size_t(x)] > scores[size_t(y)]; });
  const cv::Point2f s3[3] = {sources[size_t(order[0])], sources[size_t(order[1])], sources[size_t(order[2])]};
  const cv::Point2f t3[3] = {targets[size_t(order[0])], targets[size_t(order[1])], targets[size_t(order[2])]};
  const cv::Mat affine = cv::getAffineTransform(s3, t3);
  transforms.push_back(cv::Matx33d(affine.at<double>(0, 0), affine.at<double>(0, 1), affine.at<double>(0, 2),
                                   affine.at<double>(1, 0), affine.at<double>(1, 1), affine.at<double>(1, 2), 0, 0, 1));
  const bool skipSmall = readingSettings().skipSmallShear != 0;
  for (const auto& m : transforms) {
    const double m01 = std::fabs(m(0, 1)), m10 = std::fabs(m(1, 0));
    if (m01 > 0.5 || m10 > 0.5) continue;
    if (skipSmall && m01 < 0.01 && m10 < 0.01) continue;
    out.push_back(m);
  }
  return !out.empty();
}

// The image straightened by one of those transforms, with the guard patterns
// moved along.
SymbolCandidate rectifiedCandidate(const cv::Mat& image, const PositionPDF417& position, const cv::Matx33d& m) {
  SymbolCandidate c;
  cv::warpPerspective(image, c.image, cv::Mat(m), image.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar(255));
  c.position = position;
  c.fromImage = m * cv::Matx33d(position.transform);
  const cv::Rect limits(0, 0, image.cols, image.rows);
  float sum = 0;
  int count = 0;
  for (SymbolRegion* r : {&c.position.startRegion, &c.position.stopRegion}) {
    if (r->kind == kKindNone) continue;
    r->transformPerspective(limits, m);
    sum += r->moduleWidth;
    ++count;
  }
  if (count > 0) c.position.moduleWidth = sum / float(count);
  return c;
}

}  // namespace

bool rectifyByCorners(const cv::Mat& image, const PositionPDF417& position, std::vector<SymbolCandidate>& candidates) {
  std::vector<cv::Matx33d> transforms;
  if (!rectifyTransforms(image, position, transforms)) return false;
  for (const auto& m : transforms) candidates.push_back(rectifiedCandidate(image, position, m));
  return true;
}

bool refineDetection(const RefineParams& params, bool tryWholeImage, const cv::Mat& image,
                     const SymbolRegion& startRegion, const SymbolRegion& stopRegion, const DetectionQuad& detection,
                     const CandidateConsumer& take) {
  if (image.empty()) return false;
  PositionPDF417 position(startRegion.kind != kKindNone  ? startRegion.imageScale
                          : stopRegion.kind != kKindNone ? stopRegion.imageScale
                                                          : 1.0);
  position.startRegion = startRegion;
  position.stopRegion = stopRegion;
  cv::Mat crop;
  cv::Matx33f transform = cv::Matx33f::eye();
  const CropPlan plan = planCropForDetection(image, detection, position.startRegion, position.stopRegion, transform);
  position.transform = transform * cv::Matx33f::eye();
  // The crop is cut only when it is read: a whole image refined as it is
  // does without it.
  if (tryWholeImage && refineOnWholeImage(params, image, position, take)) return true;
  cutCrop(image, plan, crop);
  return refineOnCrop(params, crop, position, take);
}

bool refineDetection(const RefineParams& params, bool tryWholeImage, const cv::Mat& image,
                     const SymbolRegion& startRegion, const SymbolRegion& stopRegion, const DetectionQuad& detection,
                     std::vector<SymbolCandidate>& candidates) {
  return refineDetection(params, tryWholeImage, image, startRegion, stopRegion, detection,
                         [&candidates](SymbolCandidate& c) {
                           candidates.push_back(std::move(c));
                           return false;
                         });
}

}  // namespace pdf417reader
