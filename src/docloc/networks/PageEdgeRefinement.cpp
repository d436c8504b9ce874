#include "docloc/networks/PageEdgeRefinement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

namespace nuvex {
namespace {

// Profiles along each side, between a tenth and nine tenths of its length
// (the corners' surroundings are left out).
constexpr int kProfiles = 41;
// How far the search reaches, as shares of the outline's extent across the
// side: the network tends to cut pages short more than to overshoot them.
constexpr float kOutward = 0.2f;
constexpr float kInward = 0.1f;
// A transition counts from this grey step over two pixels, and when it is at
// least half the profile's strongest one.
constexpr float kMinStep = 24.0f;
constexpr float kShareOfStrongest = 0.5f;
// Positions within this distance of a line agree with it.
constexpr float kAgreement = 2.5f;
// The line must be held by this share of the profiles and keep the side's
// direction within this angle.
constexpr float kMinAgreeing = 0.5f;
constexpr float kMaxTurnDegrees = 8.0f;

// The smoothing of the page's grey picture, 11 taps wide (sigma 1.5 at 8
// bits): windows of it are made where the profiles read it.
constexpr double kSmoothing = 1.5;
constexpr int kSmoothingReach = 5;

// The four pixels a bilinear sample at p reads (p held inside the picture):
// top left corner and the fractions towards the next column and row.
struct SampleCell {
  int x0, y0, x1, y1;
  float fx, fy;
};

inline SampleCell cellOf(cv::Size size, cv::Point2f p) {
  const float x = std::clamp(p.x, 0.0f, static_cast<float>(size.width - 1));
  const float y = std::clamp(p.y, 0.0f, static_cast<float>(size.height - 1));
  const int x0 = std::min(static_cast<int>(x), size.width - 2 < 0 ? 0 : size.width - 2);
  const int y0 = std::min(static_cast<int>(y), size.height - 2 < 0 ? 0 : size.height - 2);
  return {x0, y0, std::min(x0 + 1, size.width - 1), std::min(y0 + 1, size.height - 1), x - static_cast<float>(x0),
          y - static_cast<float>(y0)};
}

// A window of the smoothed grey picture and where it lies on the page.
struct SmoothWindow {
  cv::Mat pixels;
  cv::Point origin;
  cv::Size page;
};

inline float sample(const SmoothWindow& w, cv::Point2f p) {
  const SampleCell c = cellOf(w.page, p);
  const uint8_t* upper = w.pixels.ptr<uint8_t>(c.y0 - w.origin.y) - w.origin.x;
  const uint8_t* lower = w.pixels.ptr<uint8_t>(c.y1 - w.origin.y) - w.origin.x;
  const float top = static_cast<float>(upper[c.x0]) * (1 - c.fx) + static_cast<float>(upper[c.x1]) * c.fx;
  const float bottom = static_cast<float>(lower[c.x0]) * (1 - c.fx) + static_cast<float>(lower[c.x1]) * c.fx;
  return top * (1 - c.fy) + bottom * c.fy;
}

// The grey form of an 8-bit grey, BGR or BGRA picture (a grey one as it is).
void toGrey(const cv::Mat& picture, cv::Mat& grey) {
  if (picture.type() == CV_8UC3)
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  else if (picture.type() == CV_8UC4)
    cv::cvtColor(picture, grey, cv::COLOR_BGRA2GRAY);
  else
    grey = picture;
}

}  // namespace

std::vector<cv::Mat> smoothedGreyWindows(const cv::Mat& image, const std::vector<cv::Rect>& boxes) {
  std::vector<cv::Mat> windows(boxes.size());
  const int kind = image.type();
  if (kind != CV_8UC1 && kind != CV_8UC3 && kind != CV_8UC4) return windows;
  const cv::Rect page(0, 0, image.cols, image.rows);
  constexpr int r = kSmoothingReach;
  // Every box with the grey pixels its smoothing reads around it (mirrored
  // past the page's edges as the smoothing of the whole picture mirrors
  // them) goes into a strip: tall boxes beside each other in one, wide boxes
  // one below the other in another, so the strips' rows are long. The
  // smoothing is set up once a strip, and no box's smoothing reaches into
  // another's pixels.
  std::vector<cv::Rect> inside(boxes.size());
  std::vector<size_t> groups[2];  // tall, wide
  for (size_t i = 0; i < boxes.size(); ++i) {
    inside[i] = boxes[i] & page;
    if (!inside[i].empty()) groups[inside[i].height > inside[i].width ? 0 : 1].push_back(i);
  }
  cv::Size sizes[2];
  for (int g = 0; g < 2; ++g)
    for (size_t i : groups[g]) {
      const cv::Size padded(inside[i].width + 2 * r, inside[i].height + 2 * r);
      sizes[g] = g == 0 ? cv::Size(sizes[g].width + padded.width, std::max(sizes[g].height, padded.height))
                        : cv::Size(std::max(sizes[g].width, padded.width), sizes[g].height + padded.height);
    }
  const int64_t stripArea = static_cast<int64_t>(sizes[0].area()) + sizes[1].area();
  if (stripArea == 0) return windows;
  // A strip costs about twice a whole picture's pixel for each of its own:
  // past half the picture's size the whole picture is smoothed instead.
  if (2 * stripArea >= static_cast<int64_t>(page.area())) {
    cv::Mat grey, smooth;
    toGrey(image, grey);
    cv::GaussianBlur(grey, smooth, cv::Size(0, 0), kSmoothing);
    for (size_t i = 0; i < boxes.size(); ++i)
      if (!inside[i].empty()) windows[i] = smooth(inside[i]);
    return windows;
  }
  cv::Mat grey;
  for (int g = 0; g < 2; ++g) {
    if (groups[g].empty()) continue;
    cv::Mat strip = cv::Mat::zeros(sizes[g], CV_8UC1);
    std::vector<cv::Point> places;
    cv::Point place(0, 0);
    // The pixels on the page are made grey a band at a time: a run of boxes
    // one after the other (the profiles of one side) whose reaches fill a
    // good share of the box around them, so that the grey picture is made
    // over long rows. The grey of each pixel is its own, so only the grey
    // pixels are mirrored past the page's edges.
    size_t k = 0;
    const std::vector<size_t>& members = groups[g];
    while (k < members.size()) {
      cv::Rect band;
      int64_t covered = 0;
      size_t end = k;
      for (; end < members.size(); ++end) {
        const cv::Rect& in = inside[members[end]];
        const cv::Rect reach = cv::Rect(in.x - r, in.y - r, in.width + 2 * r, in.height + 2 * r) & page;
        const cv::Rect grown = end == k ? reach : (band | reach);
        if (end > k && static_cast<int64_t>(grown.area()) > 4 * (covered + reach.area())) break;
        band = grown;
        covered += reach.area();
      }
      toGrey(image(band), grey);
      for (; k < end; ++k) {
        const cv::Rect& in = inside[members[k]];
        const cv::Rect around(in.x - r, in.y - r, in.width + 2 * r, in.height + 2 * r);
        const cv::Rect reach = around & page;
        cv::Mat into = strip(cv::Rect(place.x, place.y, around.width, around.height));
        const cv::Mat onPage = grey(reach - band.tl());
        if (reach == around)
          onPage.copyTo(into);
        else
          cv::copyMakeBorder(onPage, into, reach.y - around.y, around.br().y - reach.br().y, reach.x - around.x,
                             around.br().x - reach.br().x, cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED);
        places.push_back(place);
        if (g == 0)
          place.x += around.width;
        else
          place.y += around.height;
      }
    }
    cv::Mat smooth;
    cv::GaussianBlur(strip, smooth, cv::Size(0, 0), kSmoothing);
    for (size_t k = 0; k < groups[g].size(); ++k) {
      const size_t i = groups[g][k];
      windows[i] = smooth(cv::Rect(places[k].x + r, places[k].y + r, inside[i].width, inside[i].height));
    }
  }
  return windows;
}

cv::Rect profileBox(cv::Size page, cv::Point2f base, cv::Point2f normal, int from, int to) {
  if (from > to) return {};
  // A sample's place moves the same way along each axis from step to step
  // (a product with a fixed factor and a sum with a fixed term keep the
  // order of their operands, rounded or not), and a cell's columns and rows
  // follow the place without turning back: the profile's two ends hold the
  // extremes of every sample's cell.
  const SampleCell first = cellOf(page, base + normal * static_cast<float>(from));
  const SampleCell last = cellOf(page, base + normal * static_cast<float>(to));
  const int left = std::min(first.x0, last.x0), top = std::min(first.y0, last.y0);
  const int right = std::max(first.x1, last.x1), bottom = std::max(first.y1, last.y1);
  return {left, top, right - left + 1, bottom - top + 1};
}

namespace {

struct Line {
  cv::Point2f point, direction;
};

bool cross(const Line& a, const Line& b, cv::Point2f& at) {
  const float d = a.direction.cross(b.direction);
  if (std::fabs(d) < 1e-6f) return false;
  const float t = (b.point - a.point).cross(b.direction) / d;
  at = a.point + a.direction * t;
  return true;
}

// The edge positions found across one side, outermost strong transition per
// profile.
// The profiles across one side: their bases along it and the boxes of the
// page their samples read.
struct SideProfiles {
  size_t side = 0;
  cv::Point2f normal;
  int from = 0, to = 0;
  std::vector<cv::Point2f> bases;
  size_t firstBox = 0;
};

SideProfiles sideProfiles(cv::Size page, size_t side, cv::Point2f a, cv::Point2f b, cv::Point2f normal, float inward,
                          float outward, std::vector<cv::Rect>& boxes) {
  SideProfiles p;
  p.side = side;
  p.normal = normal;
  p.from = -static_cast<int>(std::ceil(inward));
  p.to = static_cast<int>(std::ceil(outward));
  p.firstBox = boxes.size();
  for (int k = 0; k < kProfiles; ++k) {
    const float t = 0.1f + 0.8f * static_cast<float>(k) / (kProfiles - 1);
    p.bases.push_back(a + (b - a) * t);
    boxes.push_back(profileBox(page, p.bases.back(), normal, p.from, p.to));
  }
  return p;
}

// The edge positions found across one side, outermost strong transition per
// profile.
std::vector<cv::Point2f> edgePositions(cv::Size page, const SideProfiles& side, const std::vector<cv::Rect>& boxes,
                                       const std::vector<cv::Mat>& smoothed) {
  std::vector<cv::Point2f> found;
  const int from = side.from, to = side.to;
  const cv::Point2f normal = side.normal;
  std::vector<float> values(static_cast<size_t>(to - from + 1));
  std::vector<float> step(values.size());
  for (int k = 0; k < kProfiles; ++k) {
    const cv::Point2f base = side.bases[static_cast<size_t>(k)];
    const size_t box = side.firstBox + static_cast<size_t>(k);
    const SmoothWindow window{smoothed[box], boxes[box].tl(), page};
    for (int s = from; s <= to; ++s) values[static_cast<size_t>(s - from)] = sample(window, base + normal * static_cast<float>(s));
    float strongest = 0;
    std::fill(step.begin(), step.end(), 0.0f);
    for (size_t i = 1; i + 1 < values.size(); ++i) {
      step[i] = std::fabs(values[i + 1] - values[i - 1]);
      strongest = std::max(strongest, step[i]);
    }
    if (strongest < kMinStep) continue;
    for (size_t i = values.size() - 2; i >= 1; --i) {
      const bool peak = step[i] >= step[i - 1] && step[i] >= step[i + 1];
      if (peak && step[i] >= kShareOfStrongest * strongest && step[i] >= kMinStep) {
        // Sub-pixel place of the peak from its neighbours.
        const float l = step[i - 1], c = step[i], r = step[i + 1];
        const float denominator = l - 2 * c + r;
        const float offset = std::fabs(denominator) > 1e-6f ? std::clamp(0.5f * (l - r) / denominator, -0.5f, 0.5f) : 0.0f;
        found.push_back(base + normal * (static_cast<float>(from) + static_cast<float>(i) + offset));
        break;
      }
      if (i == 1) break;
    }
  }
  return found;
}

// The line most positions agree with (every pair tried, so the choice is
// the same on every run), refined over its agreeing positions.
bool agreedLine(const std::vector<cv::Point2f>& points, cv::Point2f sideDirection, Line& line) {
  if (points.size() < 2) return false;
  const float cosLimit = std::cos(kMaxTurnDegrees * static_cast<float>(CV_PI) / 180.0f);
  size_t best = 0;
  std::vector<cv::Point2f> bestSet;
  for (size_t i = 0; i < points.size(); ++i)
    for (size_t j = i + 1; j < points.size(); ++j) {
      cv::Point2f d = points[j] - points[i];
      const float length = static_cast<float>(cv::norm(d));
      if (length < 1e-3f) continue;
      d *= 1.0f / length;
      if (std::fabs(d.dot(sideDirection)) < cosLimit) continue;
      size_t agreeing = 0;
      for (const cv::Point2f& p : points)
        if (std::fabs((p - points[i]).cross(d)) <= kAgreement) ++agreeing;
      if (agreeing > best) {
        best = agreeing;
        bestSet.clear();
        for (const cv::Point2f& p : points)
          if (std::fabs((p - points[i]).cross(d)) <= kAgreement) bestSet.push_back(p);
      }
    }
  if (static_cast<float>(best) < kMinAgreeing * kProfiles || bestSet.size() < 2) return false;
  cv::Vec4f fitted;
  cv::fitLine(bestSet, fitted, cv::DIST_L2, 0, 0.01, 0.01);
  line.direction = {fitted[0], fitted[1]};
  line.point = {fitted[2], fitted[3]};
  return std::fabs(line.direction.dot(sideDirection)) >= cosLimit;
}

}  // namespace

bool refinePageEdges(const cv::Mat& image, std::vector<cv::Point2f>& quad) {
  if (image.empty() || quad.size() != 4 || image.cols < 3 || image.rows < 3) return false;
  // The page is made grey and smoothed only around the profiles the search
  // reads when those windows are small beside the page.
  if (image.depth() != CV_8U) return false;
  if (image.channels() != 1 && image.channels() != 3 && image.channels() != 4) return false;
  cv::Point2f centre(0, 0);
  for (const cv::Point2f& p : quad) centre += p * 0.25f;
  std::vector<Line> lines(4);
  // Every side's profiles first, so the page is smoothed for all of them at
  // once.
  const cv::Size page(image.cols, image.rows);
  std::vector<SideProfiles> sides;
  std::vector<cv::Rect> boxes;
  for (size_t i = 0; i < 4; ++i) {
    const cv::Point2f a = quad[i], b = quad[(i + 1) % 4];
    const float length = static_cast<float>(cv::norm(b - a));
    lines[i] = {a, length > 0 ? (b - a) * (1.0f / length) : cv::Point2f(1, 0)};
    if (length < 8) continue;
    cv::Point2f normal(lines[i].direction.y, -lines[i].direction.x);
    if ((centre - a).dot(normal) > 0) normal = -normal;
    // The outline's extent across this side.
    float depth = 0;
    for (const cv::Point2f& p : quad) depth = std::max(depth, -(p - a).dot(normal));
    if (depth < 8) continue;
    sides.push_back(sideProfiles(page, i, a, b, normal, kInward * depth, kOutward * depth, boxes));
  }
  const std::vector<cv::Mat> smoothed = smoothedGreyWindows(image, boxes);
  bool moved = false;
  for (const SideProfiles& side : sides) {
    const size_t i = side.side;
    const std::vector<cv::Point2f> positions = edgePositions(page, side, boxes, smoothed);
    Line found;
    if (!agreedLine(positions, lines[i].direction, found)) continue;
    if (found.direction.dot(lines[i].direction) < 0) found.direction = -found.direction;
    lines[i] = found;
    moved = true;
  }
  if (!moved) return false;
  std::vector<cv::Point2f> corners(4);
  for (size_t i = 0; i < 4; ++i)
    if (!cross(lines[(i + 3) % 4], lines[i], corners[i])) return false;
  // The new outline must stay a convex ring of the same turning sense.
  std::vector<cv::Point2f> hull;
  cv::convexHull(corners, hull);
  if (hull.size() != 4) return false;
  double before = 0, after = 0;
  for (size_t i = 0; i < 4; ++i) {
    before += quad[i].cross(quad[(i + 1) % 4]);
    after += corners[i].cross(corners[(i + 1) % 4]);
  }
  if (before * after <= 0 || std::fabs(after) < 0.5 * std::fabs(before)) return false;
  quad = corners;
  return true;
}

}  // namespace nuvex
