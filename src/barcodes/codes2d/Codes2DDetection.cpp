// Candidate detection of the 2D code module: square boxes of an edge image
// and an estimate of each box's rotation.
#include <algorithm>
#include <cmath>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "barcodes/BarcodeImageHelpers.h"
#include "barcodes/codes2d/Codes2DImaging.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Morphology.h"

namespace codes2d {
namespace {

// Degrees from radians with the constant the angle rules are tuned to.
constexpr double kDegreesPerRadian = 180.0 / 3.14;

// No overlap, or a zero size on either side, gives an empty rectangle instead of an error.
cv::Rect clipToImage(const cv::Rect& r, int columns, int rows) {
  if (r.width == 0 || r.height == 0 || columns == 0 || rows == 0) return {};
  return r & cv::Rect(0, 0, columns, rows);
}

// Ends of the bright run around the middle of a profile: the width a - b.
int runWidthAroundMiddle(const cv::Mat& profile) {
  // The middle sample sets the level: neighbours at least as bright belong to the run, and the
  // first darker one on each side ends it. Where no darker sample exists, that end stays at the
  // border, so a flat profile of n samples gives n - 1.
  const int n = profile.cols;
  if (n == 0) return 0;
  const int mid = n / 2;
  const uint8_t c = profile.at<uint8_t>(0, mid);
  int b = 0;
  for (int i = mid; i >= 0; --i)
    if (profile.at<uint8_t>(0, i) < c) {
      b = i - 1;
      break;
    }
  int a = n - 1;
  for (int i = mid; i < n; ++i)
    if (profile.at<uint8_t>(0, i) < c) {
      a = i + 1;
      break;
    }
  return a - b;
}

// Collapses the image to a single row in which a column is bright as soon as one of its pixels is.
// The bright run in that row is the horizontal shadow of the shape.
cv::Mat columnMaxima(const cv::Mat& image) {
  cv::Mat profile;
  cv::reduce(image, profile, 0, cv::REDUCE_MAX);
  return profile;
}

}  // namespace

int detect2DCandidates(const cv::Mat& grey, std::vector<cv::Rect>& rects, std::vector<double>& angles,
                       bool frameMode, bool wholeImage, std::optional<bool>* binaryLike) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Codes2D::process");
  rects.clear();
  angles.clear();
  fs_.log("Detection start");
  if (grey.cols < 50 || grey.rows < 50) return 0;

  double h = 1.0;
  cv::Mat work;
  const int longer = std::max(grey.cols, grey.rows);
  std::optional<bool> answer;
  // A reference either to the caller's optional or to the local one, so an answer worked out here
  // reaches the caller without a second code path.
  std::optional<bool>& known = binaryLike != nullptr ? *binaryLike : answer;
  if (!known) known = isBinaryLikeImage(grey);
  // Binary-like images keep their full size however large they are; other images are resized once
  // the longer side exceeds 800.
  if (*known || longer <= 800) {
    // The edge filters only read the work image; a part of a larger image
    // is copied so that its borders are its own.
    work = grey.isSubmatrix() ? grey.clone() : grey;
  } else {
    // The work image gets a longer side of about 1000: 3000 x 2000 gives h = 3 and a work image of
    // 1000 x 666. Between 801 and 999 pixels h is below 1 and the image is enlarged. The boxes are
    // multiplied by h again further down.
    h = longer / 1000.0;
    ResizeMat(grey, work, cv::Size(static_cast<int>(grey.cols / h), static_cast<int>(grey.rows / h)));
  }

  cv::Mat dx, dy, edges;
  barcodes::sobelMagnitude(work, dx, true);
  barcodes::sobelMagnitude(work, dy, false);
  barcodes::bitwiseOrImages(dx, dy, edges);
  DilateShape(edges, edges, 2, cv::Size(1, 1));

  cv::Mat binary;
  const double level = cv::threshold(edges, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  // Percentage of edge pixels. The product is formed in 64 bits because the count times 100 would
  // overflow an int above roughly 21 million pixels.
  const int p = static_cast<int>(static_cast<int64_t>(cv::countNonZero(binary)) * 100 / binary.total());
  // With more than a fifth of the pixels set, neighbouring edges tend to merge into one contour.
  // The threshold is therefore raised to at least 127 and the result eroded before contours are
  // searched.
  if (wholeImage && p > 20) {
    if (level < 127) cv::threshold(edges, binary, 127, 255, cv::THRESH_BINARY);
    ErodeCross(binary, binary, cv::Size(1, 1));
  }
  fs_.log("resize and preproc finished");
  findSquareContours(binary, rects, angles, frameMode, wholeImage);

  // Back from work image to input coordinates. A box that ends up empty after clipping stays in
  // the list, because rects and angles are matched by index.
  for (cv::Rect& r : rects) {
    r.x = static_cast<int>(r.x * h);
    r.y = static_cast<int>(r.y * h);
    r.width = static_cast<int>(r.width * h);
    r.height = static_cast<int>(r.height * h);
    if (r.x + r.width >= grey.cols - 1) r.width = grey.cols - r.x - 1;
    if (r.y + r.height >= grey.rows - 1) r.height = grey.rows - r.y - 1;
    r = clipToImage(r, grey.cols, grey.rows);
  }
  // Added even when the contour search found nothing, so an image that passed the size check
  // yields between one and six candidates.
  rects.emplace_back(0, 0, grey.cols, grey.rows);
  angles.push_back(0.0);
  fs_.log("Detection finished. Objects count: {}", rects.size());
  return 0;
}

void findSquareContours(const cv::Mat& binary, std::vector<cv::Rect>& rects, std::vector<double>& angles,
                        bool frameMode, bool wholeImage) {
  rects.clear();
  angles.clear();
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  // The contour search works on a framed copy of its own and leaves the
  // binary image as it is.
  cv::findContours(binary, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
  // A frame with this many contours is given up with both lists empty, which leaves the caller
  // with the full image as its sole candidate.
  if (frameMode && contours.size() > 1000) return;

  const int smaller = std::min(binary.cols, binary.rows);
  // Smallest accepted box side, relative to the shorter image side: for 666 pixels that is 49 in
  // whole-image mode and 166 inside a field, where the code is expected to fill much more of the
  // picture.
  const int m = static_cast<int>(smaller * (wholeImage ? 0.075 : 0.25));
  struct Box {
    cv::Rect rect;
    double angle;
  };
  std::vector<Box> boxes;
  std::vector<cv::Point> polygon;
  for (const auto& contour : contours) {
    if (contour.size() < 4) continue;
    // The polygon keeps some of the contour's points: a contour whose box is
    // too small gives a polygon whose box is too small.
    const cv::Rect outline = cv::boundingRect(contour);
    if (outline.width < m || outline.height < m) continue;
    cv::approxPolyDP(contour, polygon, 5, true);
    const cv::Rect b = cv::boundingRect(polygon);
    if (b.width < m || b.height < m) continue;
    // Lets a rotated or slightly distorted square pass: 150 x 100 is kept, 151 x 100 is dropped.
    // The size check before it also rules out a flat box with a zero side when m is positive.
    if (static_cast<double>(std::max(b.width, b.height)) / std::min(b.width, b.height) > 1.5) continue;

    // Margin of 5 per cent of the width, at least 5 pixels; a box 200 wide gets 10 on each side.
    const int f = std::max(static_cast<int>(b.width * 0.05), 5);
    cv::Rect e;
    // Clamping the origin does not shorten the box, so margin lost on the left reappears on the
    // right: x = 3, width 200 and f = 10 give columns 0 to 219. The far edges are then limited to
    // one pixel short of the image size.
    e.x = std::max(b.x - f, 0);
    e.y = std::max(b.y - f, 0);
    e.width = e.x + b.width + 2 * f < binary.cols - 1 ? b.width + 2 * f : binary.cols - e.x - 1;
    e.height = e.y + b.height + 2 * f < binary.rows - 1 ? b.height + 2 * f : binary.rows - e.y - 1;
    e &= cv::Rect(0, 0, binary.cols, binary.rows);
    if (e.width <= 0 || e.height <= 0) continue;
    const cv::Mat crop = binary(e);

    double angle = 0.0;
    // An angle of 0 from the estimate counts as an answer and is kept. The border point method
    // runs just for an empty optional, that is, for a sparse crop or one with too few directions.
    if (const auto dominant = estimateDominantAngle(crop)) {
      angle = *dominant;
    } else {
      // Starts as a second header on the crop's pixels. The resize below changes the size and so
      // allocates a new buffer, leaving the shared binary image untouched for the remaining
      // contours.
      cv::Mat small = crop;
      const int longer = std::max(crop.cols, crop.rows);
      if (longer > 50) {
        const double k = 50.0 / longer;
        cv::resize(crop, small,
                   cv::Size(std::max(1, static_cast<int>(std::lround(crop.cols * k))),
                            std::max(1, static_cast<int>(std::lround(crop.rows * k)))),
                   0, 0, cv::INTER_LINEAR);
      }
      std::array<cv::Point2f, 4> points;
      // Without border points the box is dropped altogether, whereas points that form no right
      // angle keep it with angle 0.
      if (!findBorderPoints(small, points)) continue;
      // A square looks the same after a quarter turn, so 135 degrees becomes 45.
      if (const auto a = rightAngleFromPoints(points)) angle = static_cast<int>(*a) % 90;
    }
    boxes.push_back({e, angle});
  }
  if (boxes.size() > 5) {
    // The areas include the margin. The stable sort keeps boxes of equal area in contour order, so
    // the choice of five is repeatable.
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const Box& a, const Box& b) { return a.rect.area() > b.rect.area(); });
    boxes.resize(5);
  }
  for (const Box& box : boxes) {
    rects.push_back(box.rect);
    angles.push_back(box.angle);
  }
}

std::optional<double> estimateDominantAngle(const cv::Mat& crop) {
  if (crop.empty()) return std::nullopt;
  // Fewer than 30 per cent set pixels count as sparse; the integer form avoids a division.
  if (cv::countNonZero(crop) * 10 < static_cast<int64_t>(crop.total()) * 3) return std::nullopt;

  cv::Mat dilated;
  DilateShape(crop, dilated, 2, cv::Size(1, 1));
  std::vector<cv::KeyPoint> points;
  cv::FAST(dilated, points, 50, true, cv::FastFeatureDetector::TYPE_9_16);
  if (points.size() < 10) return 0.0;

  std::vector<float> collected;
  // Pairs closer than 10 pixels give coarse directions, and pairs farther apart than half the crop
  // width are left out as well.
  const double longest = crop.cols * 0.5;
  for (size_t k = 0; k < points.size(); ++k) {
    for (size_t l = k + 1; l < points.size(); ++l) {
      const cv::Point2f d = points[k].pt - points[l].pt;
      const int distance = static_cast<int>(std::sqrt(d.x * d.x + d.y * d.y));
      if (distance < 10 || distance > longest) continue;
      // Folds the direction towards one quarter turn, since both edge directions of a square
      // should vote for the same angle: -30 becomes 60 and 135 becomes 45. Values up to 93 stay as
      // they are, so 92 is counted in the last histogram bin, 89, by the clamp below.
      double angle = std::atan2(d.y, d.x) * kDegreesPerRadian;
      while (angle < 0) angle += 90;
      while (angle > 93) angle -= 90;
      collected.push_back(static_cast<float>(angle));
      if (collected.size() >= 300) break;  // from 300 on, one angle per first point
    }
  }
  if (collected.size() < 5) return std::nullopt;

  std::array<int, 90> histogram{};
  for (float a : collected) histogram[std::clamp(static_cast<int>(a), 0, 89)]++;
  const int peak = static_cast<int>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
  float mean = 0, deviation = 0;
  barcodes::meanAndStdDev(collected, &mean, &deviation);
  // With widely spread angles the mean says little, so the histogram peak replaces it, refined by
  // its two neighbours: counts 2, 6 and 4 in bins 29, 30 and 31 give 362 / 12 = 30.2. A peak
  // within 10 degrees of an axis is treated as not rotated. Setting the deviation to 9 makes the
  // first round below keep the angles within 9 degrees of the peak.
  if (deviation > 9) {
    double v = peak;
    if (peak >= 2 && peak <= 87) {
      const double weight = histogram[peak - 1] + histogram[peak] + histogram[peak + 1];
      v = ((peak - 1) * histogram[peak - 1] + peak * histogram[peak] + (peak + 1) * histogram[peak + 1]) / weight;
    }
    if (v <= 10 || v >= 80) return 0.0;
    mean = static_cast<float>(v);
    deviation = 9;
  }
  // Each round discards angles one deviation or more from the mean and recomputes both values,
  // until the rest agree within 3 degrees, five or fewer remain, or four rounds are done.
  for (int round = 0; round < 4 && collected.size() > 5 && deviation > 3; ++round) {
    std::vector<float> kept;
    for (float a : collected)
      if (std::fabs(a - mean) < deviation) kept.push_back(a);
    collected.swap(kept);
    if (collected.empty()) break;
    barcodes::meanAndStdDev(collected, &mean, &deviation);
  }
  // Agreement alone is not enough: the turn must also make the shape narrower. Otherwise the
  // result is 0, which the caller takes as final.
  if (deviation < 3 && rotationNarrowsProfile(crop, mean)) return mean;
  return 0.0;
}

// Relies on an upright square casting the narrowest shadow: one with side 100 is about 141 wide
// when turned by 45 degrees.
bool rotationNarrowsProfile(const cv::Mat& crop, double angle) {
  if (crop.empty()) return false;
  const int width0 = runWidthAroundMiddle(columnMaxima(crop));
  // With y pointing down, a positive angle from atan2 slopes down to the right, while a positive
  // angle here turns counter-clockwise, so the same sign levels the edge.
  const cv::Mat turn =
      cv::getRotationMatrix2D(cv::Point2f(crop.cols / 2.0f, crop.rows / 2.0f), angle, 1.0);
  cv::Mat turned;
  cv::warpAffine(crop, turned, turn,
                 cv::Size(std::max(crop.cols, crop.rows), std::min(crop.cols, crop.rows)), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar(0));
  // Equal widths do not count as narrower, so a turn without effect is rejected.
  return runWidthAroundMiddle(columnMaxima(turned)) < width0;
}

bool findBorderPoints(const cv::Mat& crop, std::array<cv::Point2f, 4>& points) {
  if (crop.empty() || crop.type() != CV_8UC1) return false;
  auto line = [](const cv::Mat& m) {
    cv::Mat continuous = m.isContinuous() ? m : m.clone();
    return std::vector<uint8_t>(continuous.datastart, continuous.datastart + continuous.total());
  };
  const auto left = findBrightRunCentre(line(crop.col(0).clone()));
  const auto top = findBrightRunCentre(line(crop.row(0)));
  const auto right = findBrightRunCentre(line(crop.col(crop.cols - 1).clone()));
  const auto bottom = findBrightRunCentre(line(crop.row(crop.rows - 1)));
  if (!left || !top || !right || !bottom) return false;
  points = {cv::Point2f(0.0f, static_cast<float>(*left)), cv::Point2f(static_cast<float>(*top), 0.0f),
            cv::Point2f(static_cast<float>(crop.cols - 1), static_cast<float>(*right)),
            cv::Point2f(static_cast<float>(*bottom), static_cast<float>(crop.rows - 1))};
  return true;
}

std::optional<int> findBrightRunCentre(const std::vector<uint8_t>& line) {
  const int n = static_cast<int>(line.size());
  const int mid = n / 2;
  // Length goes before nearness: a run of 5 far from the middle beats a single bright sample next
  // to it.
  for (int length = 5; length >= 1; --length) {
    int leftRun = 0, rightRun = 0;
    for (int j = 0; j < mid - 1; ++j) {
      leftRun = line[mid - j] > 200 ? leftRun + 1 : 0;
      rightRun = line[mid + j] > 200 ? rightRun + 1 : 0;
      // The scan moves outwards, so the run's outer end is at mid - j and its centre lies half a
      // length back inwards. For 50 samples with 10 to 14 bright, the run completes at 10 and
      // gives 12. In a longer run, the five samples met first decide. At equal distance the left
      // side wins.
      if (leftRun == length) return (mid - j) + length / 2;
      if (rightRun == length) return (mid + j) - length / 2;
    }
  }
  return std::nullopt;
}

std::optional<double> rightAngleFromPoints(const std::array<cv::Point2f, 4>& p) {
  auto length = [](cv::Point2f a, cv::Point2f b) { return static_cast<int>(std::hypot(b.x - a.x, b.y - a.y)); };
  auto direction = [](cv::Point2f from, cv::Point2f to) {
    return std::atan2(to.y - from.y, to.x - from.x) * kDegreesPerRadian;
  };
  // Edges from the top point (P1) to the left (P0) and right (P2) points.
  int a = length(p[0], p[1]);
  // For P0 to P3 at (0,25), (25,0), (49,25) and (25,49) the lengths are 35 and 34 and the
  // directions about 135 and 46 degrees. The difference of about 89 and the ratio of 1.03 pass,
  // and 46 is returned.
  int b = length(p[2], p[1]);
  double alpha = direction(p[0], p[1]);
  double beta = direction(p[2], p[1]);
  if (a < 10 || b < 10) {
    // The same corner test at the bottom point (P3).
    a = length(p[0], p[3]);
    b = length(p[2], p[3]);
    alpha = direction(p[0], p[3]);
    beta = direction(p[2], p[3]);
    if (a < 10 || b < 10) return std::nullopt;
  }
  while (alpha < 0) alpha += 180;
  while (beta < 0) beta += 180;
  const double difference = std::max(alpha, beta) - std::min(alpha, beta);
  // Both lengths are at least 10 here, so the divisor cannot be zero.
  const double ratio = static_cast<double>(std::max(a, b)) / std::min(a, b);
  if (difference > 85 && difference < 95 && ratio < 1.25) return std::min(alpha, beta);
  return std::nullopt;
}

}  // namespace codes2d
