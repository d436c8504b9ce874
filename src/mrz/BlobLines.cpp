/*
 * Finds straight lines through blob centres by Hough voting, then refits, orders and measures
 * them. A line is held in normal form, x*cos(theta) + y*sin(theta) = rho, where theta is the angle
 * of its normal. The two searches set rho, theta and variation but attach no blobs; refitting,
 * ordering and spacing work on the blobs a caller has attached. Lines hold blobs by pointer, so
 * writing to one changes it for every holder.
 */
#include "mrz/BlobLines.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace mrz_detector {

// Samples a whole turn at the middle of each step: a step of 0.5 gives 13 angles, 0.25 to 6.25. A
// step that is zero, negative or NaN leaves the tables empty, and both searches then return no
// lines.
HoughAngleTable::HoughAngleTable(float s) : step(s) {
  if (!(step > 0)) return;
  for (int k = 0; k * step < 6.2831855f; ++k) {
    const float t = step / 2 + k * step;
    theta.push_back(t);
    sinT.push_back(std::sin(t));
    cosT.push_back(std::cos(t));
  }
}

namespace {

struct Grid {
  int rhoBins = 0;
  int angleBins = 0;
  float diag = 0;
};

// A centre inside the image lies between -diag and +diag from the origin line, so the bins span
// twice the diagonal. An image of 300 by 400 with rhoStep 5 has diag 500 and 201 bins.
Grid makeGrid(const HoughAngleTable& table, int width, int height, float rhoStep) {
  Grid g;
  g.diag = std::sqrt(static_cast<float>(width) * width + static_cast<float>(height) * height);
  if (!(rhoStep > 0) || table.theta.empty()) return g;
  g.rhoBins = static_cast<int>(std::ceil(2 * g.diag / rhoStep)) + 1;
  g.angleBins = static_cast<int>(table.theta.size());
  return g;
}

}  // namespace

// Ranks lines by how even their blobs' radii are: variation is the standard deviation of the radii
// over their mean, smallest first. The table covers a whole turn and distances may be negative, so
// one line collects votes at two opposite angles and can appear twice in out.
void findBlobLines(const HoughAngleTable& table, const std::vector<Blob>& blobs, int width, int height, float rhoStep,
                   int minVotes, int maxLines, std::vector<BlobLine>& out) {
  out.clear();
  const Grid g = makeGrid(table, width, height, rhoStep);
  if (g.rhoBins <= 0 || blobs.empty()) return;
  // The accumulator is filled and read one angle at a time, in one row of
  // distance bins used again for every angle: each cell sees the blobs in
  // their order, as a whole-plane accumulator would, and the lines come out
  // angle by angle and, within an angle, by distance, as they would from
  // such a plane read row by row. The row stays in cache; a plane of a page
  // (hundreds of distance bins by 360 angles) would not.
  const size_t bins = static_cast<size_t>(g.rhoBins);
  std::vector<int> votes(bins, 0);
  std::vector<double> sum(bins, 0.0), sq(bins, 0.0);
  for (int i = 0; i < g.angleBins; ++i) {
    const float cosT = table.cosT[i], sinT = table.sinT[i];
    for (const auto& b : blobs) {
      const float r = b.x * cosT + b.y * sinT;
      const int bin = static_cast<int>(std::round((r + g.diag) / rhoStep));
      if (bin < 0 || bin >= g.rhoBins) continue;
      ++votes[bin];
      sum[bin] += b.radius;
      sq[bin] += static_cast<double>(b.radius) * b.radius;
    }
    for (int j = 0; j < g.rhoBins; ++j) {
      const int v = votes[j];
      if (v == 0) continue;
      const double s = sum[j], q = sq[j];
      // Cleared for the next angle as it is read.
      votes[j] = 0;
      sum[j] = 0.0;
      sq[j] = 0.0;
      // This test has to follow the clearing above, or the votes of a thin bin would leak into the
      // next angle.
      if (v < minVotes) continue;
      float rho = j * rhoStep + rhoStep / 2 - g.diag;
      float theta = i * table.step + table.step / 2;
      // Turning the normal by half a turn negates the distance, so -40 at 0.5 becomes 40 at about
      // 3.64, the same line. Theta can therefore exceed a whole turn.
      if (rho < 0) {
        rho = -rho;
        theta += static_cast<float>(CV_PI);
      }
      const double m = s / v;
      const double var = q / v - m * m;
      // The root of a negative variance would be NaN, which the sort below could not order, and a
      // zero mean gives no ratio.
      if (var < 0 || m == 0) continue;
      BlobLine line;
      line.rho = rho;
      line.theta = theta;
      line.variation = static_cast<float>(std::sqrt(var) / m);
      out.push_back(std::move(line));
    }
  }
  std::sort(out.begin(), out.end(), [](const BlobLine& a, const BlobLine& b) {
    if (a.variation != b.variation) return a.variation < b.variation;
    return a.spacing < b.spacing;
  });
  if (maxLines >= 0 && static_cast<int>(out.size()) > maxLines) out.resize(maxLines);
}

// Ranks lines by votes: variation carries the vote count here and the largest comes first, the
// reverse of findBlobLines. The angle bounds are inclusive and compared without wrapping, so the
// caller must bring the range into the table's turn.
void findBlobLinesInAngleRange(const HoughAngleTable& table, const std::vector<Blob>& blobs, int width, int height,
                               float rhoStep, int minVotes, int maxLines, float lowest, float highest,
                               std::vector<BlobLine>& out) {
  out.clear();
  const Grid g = makeGrid(table, width, height, rhoStep);
  if (g.rhoBins <= 0 || blobs.empty()) return;
  std::vector<int> votes(static_cast<size_t>(g.rhoBins) * g.angleBins, 0);
  for (const auto& b : blobs)
    for (int j = 0; j < g.angleBins; ++j) {
      if (table.theta[j] < lowest || table.theta[j] > highest) continue;
      const float r = b.x * table.cosT[j] + b.y * table.sinT[j];
      const int bin = static_cast<int>((r + g.diag) / rhoStep + 0.5f);
      if (bin < 0 || bin >= g.rhoBins) continue;
      ++votes[static_cast<size_t>(j) * g.rhoBins + bin];
    }
  for (int i = 0; i < g.angleBins; ++i)
    for (int j = 0; j < g.rhoBins; ++j) {
      const int v = votes[static_cast<size_t>(i) * g.rhoBins + j];
      if (v < minVotes || v == 0) continue;
      BlobLine line;
      line.rho = j * rhoStep + rhoStep / 2 - g.diag;
      line.theta = i * table.step + table.step / 2;
      if (line.rho < 0) {
        line.rho = -line.rho;
        line.theta += static_cast<float>(CV_PI);
      }
      line.variation = static_cast<float>(v);
      out.push_back(std::move(line));
    }
  std::sort(out.begin(), out.end(), [](const BlobLine& a, const BlobLine& b) { return a.variation > b.variation; });
  if (maxLines >= 0 && static_cast<int>(out.size()) > maxLines) out.resize(maxLines);
}

// The line runs at right angles to its normal, hence theta less a quarter turn. With theta at pi/2
// along equals x, so a level line is ordered left to right.
void orderBlobsAlongLine(BlobLine& line) {
  const float a = line.theta - 1.5707964f;
  const float c = std::cos(a), s = std::sin(a);
  for (auto& b : line.blobs) b->along = b->x * c + b->y * s;
  std::stable_sort(line.blobs.begin(), line.blobs.end(),
                   [](const BlobPtr& p, const BlobPtr& q) { return p->along < q->along; });
}

// Least squares that fits y over x while the slope is at most 1 and x over y for steeper lines, so
// a vertical line does not divide by zero. With no points, or all at one place, rho and theta keep
// the caller's values.
void fitLineNormalForm(const std::vector<float>& xs, const std::vector<float>& ys, float& rho, float& theta) {
  const size_t n = std::min(xs.size(), ys.size());
  if (n == 0) return;
  double mx = 0, my = 0;
  for (size_t i = 0; i < n; ++i) {
    mx += xs[i];
    my += ys[i];
  }
  mx /= n;
  my /= n;
  double vx = 0, vy = 0, cxy = 0;
  for (size_t i = 0; i < n; ++i) {
    vx += (xs[i] - mx) * (xs[i] - mx);
    vy += (ys[i] - my) * (ys[i] - my);
    cxy += (xs[i] - mx) * (ys[i] - my);
  }
  vx /= n;
  vy /= n;
  cxy /= n;
  const bool steep = std::fabs(vx) <= 2.3509887e-38;
  if (!steep) {
    const double f = cxy / vx;
    if (std::fabs(f) <= 1) {
      const double b = my - mx * f;
      const double h = std::sqrt(f * f + 1);
      // Points (0, 1) and (2, 1) have f = 0 and b = 1, so l and s are -1, which gives rho 1 and
      // theta pi/2. The sign s keeps rho from being negative.
      const double l = -b / h;
      const double s = l < 0 ? -1 : 1;
      rho = static_cast<float>(std::fabs(l));
      theta = static_cast<float>(std::atan2(-s / h, s * f / h));
      return;
    }
  }
  if (vy != 0) {
    const double g = cxy / vy;
    const double h = std::sqrt(g * g + 1);
    const double l = -(mx - my * g) / h;
    const double s = l < 0 ? -1 : 1;
    rho = static_cast<float>(std::fabs(l));
    theta = static_cast<float>(std::atan2(s * g / h, -s / h));
  }
}

// Fits the line once, then drops the blobs more than 1.5 radii from it. Rho and theta are not
// fitted again, so they still reflect the dropped blobs. The list may end up empty.
void refitLine(BlobLine& line) {
  if (line.blobs.empty()) return;
  std::vector<float> xs, ys;
  for (const auto& b : line.blobs) {
    xs.push_back(b->x);
    ys.push_back(b->y);
  }
  fitLineNormalForm(xs, ys, line.rho, line.theta);
  const float c = std::cos(line.theta), s = std::sin(line.theta);
  std::vector<BlobPtr> kept;
  for (const auto& b : line.blobs)
    if (std::fabs(b->x * c + b->y * s - line.rho) <= 1.5f * b->radius) kept.push_back(b);
  line.blobs.swap(kept);
}

// Spacing is the standard deviation of the neighbour distances over their mean: x = 0, 10, 20, 40
// on one level gives 4.7 / 13.3 = 0.35. Fewer than two blobs give FLT_MAX, the worst value. Sorted
// coordinates make the order of the blobs irrelevant.
void spacingVariation(BlobLine& line) {
  const size_t n = line.blobs.size();
  if (n < 2) {
    line.spacing = FLT_MAX;
    return;
  }
  std::vector<float> xs, ys;
  for (const auto& b : line.blobs) {
    xs.push_back(b->x);
    ys.push_back(b->y);
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  double s = 0, q = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    const double d = std::hypot(xs[i + 1] - xs[i], ys[i + 1] - ys[i]);
    s += d;
    q += d * d;
  }
  const double mu = s / (n - 1);
  const double var = q / (n - 1) - mu * mu;
  // Rounding can leave a tiny negative variance for equal distances.
  const double v = (var < 0 && var > -1e-9 * (mu * mu + 1)) ? 0.0 : var;
  line.spacing = (v < 0 || mu == 0) ? FLT_MAX : static_cast<float>(std::sqrt(v) / mu);
}

// Adds copies of blobs in the band refitLine keeps, unless their id is already there. They go at
// the end, so orderBlobsAlongLine must run again where order matters.
void collectBlobsNearLine(BlobLine& line, const std::vector<Blob>& blobs) {
  std::vector<int> ids;
  for (const auto& b : line.blobs) ids.push_back(b->id);
  std::sort(ids.begin(), ids.end());
  const float c = std::cos(line.theta), s = std::sin(line.theta);
  for (const auto& b : blobs) {
    if (std::fabs(b.x * c + b.y * s - line.rho) > 1.5f * b.radius) continue;
    if (std::binary_search(ids.begin(), ids.end(), b.id)) continue;
    line.blobs.push_back(std::make_shared<Blob>(b));
  }
}

bool sameBlobs(const BlobLine& a, const BlobLine& b) {
  if (a.blobs.size() != b.blobs.size()) return false;
  std::vector<int> x, y;
  for (const auto& p : a.blobs) x.push_back(p->id);
  for (const auto& p : b.blobs) y.push_back(p->id);
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return x == y;
}

// Applies the first two rows of the matrix; radius and along stay as they are. The outline becomes
// its upright bounding box, corners from top left clockwise, so that points 0 and 2 are opposite
// corners.
void transformBlob(Blob& blob, const cv::Mat& matrix) {
  cv::Mat m;
  matrix.convertTo(m, CV_64F);
  const double a = m.at<double>(0, 0), b = m.at<double>(0, 1), c = m.at<double>(0, 2);
  const double d = m.at<double>(1, 0), e = m.at<double>(1, 1), f = m.at<double>(1, 2);
  const float x = blob.x, y = blob.y;
  blob.x = static_cast<float>(a * x + b * y + c);
  blob.y = static_cast<float>(d * x + e * y + f);
  if (blob.points.empty()) return;
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  for (const auto& p : blob.points) {
    const float px = static_cast<float>(a * p.x + b * p.y + c);
    const float py = static_cast<float>(d * p.x + e * p.y + f);
    x0 = std::min(x0, px);
    y0 = std::min(y0, py);
    x1 = std::max(x1, px);
    y1 = std::max(y1, py);
  }
  blob.points = {cv::Point2f(x0, y0), cv::Point2f(x1, y0), cv::Point2f(x1, y1), cv::Point2f(x0, y1)};
}

void toAxisAlignedBox(Blob& blob) { transformBlob(blob, cv::Mat::eye(2, 3, CV_64F)); }

bool isBlurred(float threshold, const cv::Mat& image, const std::vector<Blob>& blobs) {
  if (blobs.size() < 10 || image.empty()) return false;
  cv::Mat mask = cv::Mat::zeros(image.size(), CV_8U);
  for (const auto& b : blobs) {
    const int c = static_cast<int>(4 * b.radius);
    cv::Rect r(static_cast<int>(b.x - c / 2), static_cast<int>(b.y - c / 2), c, c);
    r &= cv::Rect(0, 0, image.cols, image.rows);
    if (!r.empty()) mask(r).setTo(255);
  }
  // The mean under an empty mask is 0 and would pass for blur.
  if (cv::countNonZero(mask) == 0) return false;
  cv::Mat lap;
  cv::Laplacian(image, lap, CV_8U, 1, 1, 0, cv::BORDER_REFLECT_101);
  lap = cv::abs(lap);
  return cv::mean(lap, mask)[0] < threshold;
}

// Measures each value against the mean and variance of all other unflagged values of all lists. In
// 1, 1, 2, 2, 10 the others of 10 have mean 1.5 and variance 0.25, so z = 8.5 / sqrt(0.5) = 12.
// Rounds repeat because a flagged value no longer widens the spread. One-sided, only large values
// are flagged.
bool flagOutliers(double threshold, const std::vector<std::vector<double>>& lists, bool twoSided,
                  std::vector<std::vector<bool>>& flags) {
  flags.clear();
  for (const auto& l : lists) flags.emplace_back(l.size(), false);
  bool any = false;
  for (;;) {
    double c = 0, S = 0, Q = 0;
    for (size_t i = 0; i < lists.size(); ++i)
      for (size_t j = 0; j < lists[i].size(); ++j)
        if (!flags[i][j]) {
          ++c;
          S += lists[i][j];
          Q += lists[i][j] * lists[i][j];
        }
    if (c == 0) break;
    if (std::sqrt(std::fabs(Q / c - (S / c) * (S / c))) == 0) break;
    bool round = false;
    for (size_t i = 0; i < lists.size(); ++i)
      for (size_t j = 0; j < lists[i].size(); ++j) {
        if (flags[i][j]) continue;
        const double t = lists[i][j];
        double u, w;
        if (c == 1) {
          u = S - t;
          w = Q - t * t - u * u;
        } else {
          const double k = c - 1;
          u = (S - t) / k;
          w = (Q - t * t) / k - u * u;
        }
        if (w > 1.1754944e-38) {
          double z = (t - u) / std::sqrt(2 * w);
          if (twoSided) z = std::fabs(z);
          if (z > threshold) {
            flags[i][j] = true;
            round = true;
          }
        }
      }
    if (!round) break;
    any = true;
  }
  return any;
}

std::string replaceChar(const std::string& text, char ch, char replacement) {
  std::string out = text;
  std::replace(out.begin(), out.end(), ch, replacement);
  return out;
}

}  // namespace mrz_detector
