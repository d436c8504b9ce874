/*
 * Finds the straight sides of the photo near an expected rectangle and turns them into corner
 * coordinates. Control starts in find, which clears the results, stores the rectangle and p, and
 * has findSides work through the sides. For each side the lights are tried in the caller's order:
 * sideBand cuts a strip around the expected edge, edgeProfile looks for one row or column of edge
 * pixels that stands out, and Hough lines on that edge map are tested for coverage. Accepted lines
 * leave position, angle and coverage in the members, from which find derives corners and flags. A
 * side without a line is no error, as find returns 0 either way.
 */
#include <algorithm>
#include <cmath>
#include <numeric>

#include <opencv2/imgproc.hpp>

#include "dochelpers/imageops/TemplateLines.h"
#include "face/PhotoSearch.h"

namespace {

constexpr double kDegreesPerRadian = 57.3;
constexpr double kAngleWindow = 5;
constexpr float kMinCoverage = 0.81f;
constexpr size_t kLinesPerSide = 3;

cv::Mat greyOf(const cv::Mat& m) {
  if (m.channels() == 1) return m;
  cv::Mat g;
  cv::cvtColor(m, g, m.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  return g;
}

}  // namespace

// Along its side a band covers the middle 70 percent, so its centre is the middle of the side;
// find relies on this when it steps half a side length to each corner. The rectangle 100, 80, 300,
// 340 gives a top band of x 130 to 270 and y 60 to 119. The method reads p_ and rect_, so find has
// to store them before the search.
cv::Rect PhotoSideLineFinder::sideBand(const cv::Size& image, int side) const {
  const int L = rect_.left, T = rect_.top, R = rect_.right, B = rect_.bottom;
  const int W = R - L, H = B - T;
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  switch (side) {
    case 0:
      x0 = L + static_cast<int>(0.15 * W);
      x1 = x0 + static_cast<int>(0.7 * W);
      y0 = T - std::min(T, static_cast<int>(0.1 * W));
      y1 = T + static_cast<int>(0.15 * H);
      break;
    case 1:
      x0 = R - static_cast<int>(0.2 * W);
      x1 = std::min(R + static_cast<int>(0.2 * W), image.width);
      y0 = T + static_cast<int>(0.15 * H);
      y1 = y0 + static_cast<int>(0.7 * H);
      break;
    case 2:
      x0 = L + static_cast<int>(0.15 * W);
      x1 = x0 + static_cast<int>(0.7 * W);
      y0 = B - static_cast<int>(0.15 * H);
      y1 = std::min(B + static_cast<int>(0.1 * W), image.height);
      break;
    default: {
      y0 = T + static_cast<int>(0.15 * H);
      y1 = y0 + static_cast<int>(0.7 * H);
      int x = std::max(L - static_cast<int>(0.2 * W), 0);
      // Keeps the left band at least 1.5 p_ away from the image edge. With L at 100 and a start of
      // 60, a p_ of 20 changes nothing and 50 moves the start to 75; 80 would give 120, beyond the
      // side itself, so 98 is used.
      if (x < static_cast<int>(1.5 * p_)) x = static_cast<int>(1.5 * p_);
      if (x > L) x = L - 2;
      x0 = std::max(x, 0);
      x1 = L + static_cast<int>(0.5 * H);
      break;
    }
  }
  if (x1 - x0 <= 0 || y1 - y0 <= 0) return {};
  return cv::Rect(x0, y0, x1 - x0, y1 - y0) & cv::Rect(0, 0, image.width, image.height);
}

cv::Mat PhotoSideLineFinder::edgeProfile(const cv::Mat& band, int side, int& peak, double& strength) {
  peak = -1;
  strength = 0;
  if (band.empty() || band.type() != CV_8UC1) return {};
  // The threshold pairs are 15/45, 25/75, 35/105 and 45/135. A stricter pair is tried only when
  // the one before gave too many edge pixels or no clear peak.
  for (int low = 15; low < 50; low += 10) {
    cv::Mat edges;
    cv::Canny(band, edges, low, 3 * low, 3);
    std::vector<double> profile;
    if (side == 0 || side == 2) {
      for (int y = 0; y < edges.rows; ++y) profile.push_back(cv::mean(edges.row(y))[0]);
      // Turning the top and left profiles round makes index 0 the innermost row or column for all
      // four sides. Between equal maxima max_element takes the first, hence the one nearest the
      // photo's inside.
      if (side == 0) std::reverse(profile.begin(), profile.end());
    } else {
      for (int x = 0; x < edges.cols; ++x) profile.push_back(cv::mean(edges.col(x))[0]);
      if (side == 3) std::reverse(profile.begin(), profile.end());
    }
    const int share = static_cast<int>(static_cast<int64_t>(cv::countNonZero(edges)) * 100 / edges.total());
    if (share > 15) continue;
    const int n = static_cast<int>(profile.size());
    const int k = static_cast<int>(std::max_element(profile.begin(), profile.end()) - profile.begin());
    // The peak needs two entries on either side of it; this also keeps the divisors n - k - 2 and
    // k - 1 at 1 or more.
    if (!(1 < k && k < n - 2)) continue;
    double s1 = 0, s2 = 0;
    for (int i = 0; i <= k - 2; ++i) s1 += profile[i];
    for (int i = k + 2; i < n; ++i) s2 += profile[i];
    const double a = s1 / (n - k - 2), b = s2 / (k - 1);
    if (std::min(a, b) > 13) continue;
    const double mu = std::accumulate(profile.begin(), profile.end(), 0.0) / n;
    double var = 0;
    for (double v : profile) var += (v - mu) * (v - mu);
    const double sigma = std::sqrt(var / n);
    // One row of 200 among 50 otherwise empty rows has mean 4 and sigma 28, so the limit is 88 and
    // the peak passes.
    if (!(profile[k] > static_cast<int>(3 * sigma + mu))) continue;
    strength = std::fabs(profile[k] - mu) / n;
    // The peak position in band coordinates.
    peak = (side == 0 || side == 3) ? n - 1 - k : k;
    return edges;
  }
  return {};
}

void PhotoSideLineFinder::findSides(const cv::Mat& white, const cv::Mat& infrared, const cv::Mat& ultraviolet,
                                    const std::vector<int32_t>& lights) {
  for (int side = 0; side < 4; ++side) {
    // The order of the lights is their priority. A light without a usable band, profile or Hough
    // line hands over to the next one, but once lines were found the side is settled with this
    // light, even if none of them is accepted.
    for (int32_t light : lights) {
      const cv::Mat* image = light == 6 ? &white : light == 24 ? &infrared : light == 128 ? &ultraviolet : nullptr;
      if (image == nullptr || image->empty()) continue;
      const cv::Rect band = sideBand(image->size(), side);
      if (band.area() <= 0) continue;
      const cv::Mat crop = greyOf((*image)(band));
      int peak = -1;
      double strength = 0;
      const cv::Mat edges = edgeProfile(crop, side, peak, strength);
      if (edges.empty()) continue;
      const bool horizontal = side == 0 || side == 2;
      std::vector<DetectedLine> lines = FindHoughLines(edges, horizontal ? 0 : 1, kAngleWindow, 1, CV_PI / 180);
      if (lines.empty()) continue;
      std::vector<cv::Point> points;
      cv::findNonZero(edges == 255, points);
      // Edge points all on one row (or column) have no spread: the points on
      // the line itself still support it.
      float distance = std::min(PointSpreadRadius(edges, horizontal ? 0 : 1, points), 1.5f);
      if (distance <= 0) distance = 0.5f;
      CollectPointsNearLines(edges, horizontal ? 0 : 1, lines, points, distance);
      if (lines.empty()) break;
      if (std::fabs(lines.front().centreCrossing - peak) > 3) {
        for (size_t i = 1; i < lines.size(); ++i)
          if (std::fabs(lines[i].centreCrossing - peak) <= 3) {
            // Moves line i to the front and keeps the order of the others (A, B, C with i = 2
            // becomes C, A, B), so the line that agrees with the profile peak is tested first.
            std::rotate(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i),
                        lines.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            break;
          }
      }
      const float extent = static_cast<float>(horizontal ? band.width : band.height);
      const DetectedLine* accepted = nullptr;
      float accCoverage = 0;
      for (size_t i = 0; i < lines.size() && i < kLinesPerSide; ++i) {
        // Share of the band length backed by edge points: a band 140 pixels wide needs 114 points,
        // since 113 give only 0.807.
        const float c = static_cast<float>(lines[i].nearPointCount) / extent;
        if (c >= kMinCoverage) {
          accepted = &lines[i];
          accCoverage = c;
          break;
        }
      }
      if (accepted == nullptr) break;
      const double theta = accepted->theta * kDegreesPerRadian;
      if (horizontal) {
        positions[side] = accepted->centreCrossing + static_cast<float>(band.y);
        angles[side] = static_cast<float>(theta - 90);
      } else {
        positions[side] = accepted->centreCrossing + static_cast<float>(band.x);
        // Near-vertical lines have a theta close to 0 or close to 180 degrees. Folding the upper
        // range makes 178 into -2, so tilts to both sides lie around 0.
        angles[side] = static_cast<float>(theta > 135 ? theta - 180 : theta);
      }
      coverage[side] = accCoverage;
      break;
    }
  }
}

int32_t PhotoSideLineFinder::find(const cv::Mat& white, const cv::Mat& infrared, const cv::Mat& ultraviolet,
                                  const std::vector<int32_t>& lights, double p, const TRect& rect) {
  // Reset before the input check, so a reused object never shows the sides of an earlier call.
  corners.fill(-1);
  flags = 0;
  positions.fill(-1);
  angles.fill(0);
  coverage.fill(0);
  if ((white.empty() && infrared.empty() && ultraviolet.empty()) || lights.empty() || p == 0) return 0;
  p_ = p;
  rect_ = rect;
  findSides(white, infrared, ultraviolet, lights);
  const double H = rect.bottom - rect.top, W = rect.right - rect.left;
  auto rad = [](float degrees) { return degrees / kDegreesPerRadian; };
  if (positions[3] > 15) {
    // With a tilt of 2 degrees and a height of 260 the offset is 4.5, cut to 4: a left side at 100
    // gives x 104 at the top and 96 at the bottom.
    const int e = static_cast<int>(std::tan(rad(angles[3])) * H * 0.5);
    corners[0] = positions[3] + static_cast<float>(e);
    corners[4] = positions[3] - static_cast<float>(e);
    flags |= 8;
  }
  if (positions[1] > 0) {
    const double e = std::tan(rad(angles[1])) * H * 0.5;
    corners[2] = static_cast<float>(positions[1] + e);
    corners[6] = static_cast<float>(positions[1] - e);
    flags |= 2;
  }
  if (positions[0] > 6) {
    const double e = std::tan(rad(angles[0])) * W * 0.5;
    corners[1] = static_cast<float>(positions[0] - e);
    corners[3] = static_cast<float>(positions[0] + e);
    flags |= 1;
  }
  if (positions[2] > 0) {
    const double e = std::tan(rad(angles[2])) * W * 0.5;
    corners[5] = static_cast<float>(positions[2] + e);
    corners[7] = static_cast<float>(positions[2] - e);
    // Top, right and left (1 + 2 + 8 = 11) are enough to estimate the bottom as the top corners
    // moved down by the expected height. Flag 4 stays unset, which tells such an estimate from a
    // bottom side that was found.
    flags |= 4;
  } else if ((flags & 11) == 11) {
    corners[5] = static_cast<float>(corners[1] + H);
    corners[7] = static_cast<float>(corners[3] + H);
  }
  return 0;
}
