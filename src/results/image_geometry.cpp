// OpenCV geometry helpers.
#include "results/image_geometry.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Turns masks into rotated rectangles around their blobs, and builds and applies the perspective
// transforms that move images between sizes. The transform builders list rectangle corners in one
// order, clockwise from the top left, so that corner i of one rectangle is matched with corner i
// of the other. Transforms map source to destination coordinates, and invertMatrix gives the way
// back for WarpMaskBack. The mask functions and the polygon drawing change the image they are
// given.
std::vector<cv::Point2f> Corners(const TRectF& r) {
  return {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
}

}  // namespace

void CleanBinaryMask(cv::Mat& image, double threshold, double maxValue, double scale) {
  if (image.empty()) return;
  cv::threshold(image, image, threshold, maxValue, cv::THRESH_BINARY);
  // Erosion removes whatever a 7 by 7 square does not fit into, and the dilation after it grows
  // the survivors back. The second side follows the scale: 1.5 gives 9 - 1 = 8, while a scale
  // below 1/3 is held at 1, which leaves the eroded mask unchanged.
  cv::erode(image, image, cv::Mat::ones(7, 7, CV_8U), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
            cv::morphologyDefaultBorderValue());
  int side = static_cast<int>(std::trunc(6.0 * scale)) - 1;
  if (side < 1) side = 1;
  cv::dilate(image, image, cv::Mat::ones(side, side, CV_8U), cv::Point(-1, -1), 1,
             cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
}

std::vector<cv::RotatedRect> FindBlobRects(cv::Mat& image, int32_t minArea) {
  CleanBinaryMask(image, 150, 255, 1.5);
  std::vector<cv::RotatedRect> rects;
  if (image.empty()) return rects;
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(image, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_TC89_KCOS);
  // The blob's own area decides, not that of its rectangle, which is larger
  // for any blob that is not itself a filled rectangle.
  for (const auto& contour : contours) {
    // The area is cut to a whole number and must exceed the limit: 100.7 against a limit of 100 is
    // dropped.
    cv::RotatedRect rect = cv::minAreaRect(contour);
    if (static_cast<int64_t>(cv::contourArea(contour)) > minArea) rects.push_back(rect);
  }
  return rects;
}

// Keeps the aspect ratio and centres the result: 200 x 100 into 100 x 100 scales by 0.5 to 100 x
// 50 and gives (0, 25, 100, 75). An empty size on either side gives an all-zero rectangle.
TRectF FitRectInto(cv::Size source, cv::Size destination) {
  if (source.width <= 0 || source.height <= 0 || destination.width <= 0 ||
      destination.height <= 0)
    return TRectF{0, 0, 0, 0};
  float scale = std::min(static_cast<float>(destination.height) / source.height,
                         static_cast<float>(destination.width) / source.width);
  float width = source.width * scale;
  float height = source.height * scale;
  float left = (destination.width - width) / 2;
  float top = (destination.height - height) / 2;
  return TRectF{left, top, left + width, top + height};
}

cv::Mat PerspectiveBetweenRects(const TRectF& from, const TRectF& to, bool robust) {
  std::vector<cv::Point2f> a = Corners(from), b = Corners(to);
  // Method 0 fits all four pairs; the numbers after it matter only to the sampling methods.
  if (robust) return cv::findHomography(a, b, 0, 3.0, cv::noArray(), 2000, 0.995);
  return cv::getPerspectiveTransform(a, b, cv::DECOMP_LU);
}

cv::Mat invertMatrix(const cv::Mat& matrix) {
  if (matrix.empty()) return {};
  cv::Mat inverse;
  // SVD yields a pseudo-inverse for a singular matrix, so the caller still receives a matrix in
  // that case.
  cv::invert(matrix, inverse, cv::DECOMP_SVD);
  return inverse;
}

// The transform must be expressed in pixels of the intermediate size, since the image is resized
// to that before warping.
cv::Mat ResizeAndWarp(const cv::Mat& image, const cv::Mat& transform, cv::Size intermediate,
                      cv::Size output) {
  if (image.empty() || transform.empty() || intermediate.area() == 0 || output.area() == 0)
    return {};
  cv::Mat resized, warped;
  cv::resize(image, resized, intermediate, 0, 0, cv::INTER_LINEAR);
  cv::warpPerspective(resized, warped, transform, output, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return warped;
}

cv::Mat WarpImageWithBorder(const cv::Mat& image, cv::Size destination, cv::Mat& output,
                            const cv::Scalar& border) {
  if (image.empty()) return {};
  TRectF source{0, 0, static_cast<float>(image.cols), static_cast<float>(image.rows)};
  TRectF target = FitRectInto(image.size(), destination);
  cv::Mat transform = PerspectiveBetweenRects(source, target, false);
  if (transform.empty()) return transform;
  // The first border value is not looked at: Scalar(128) repeats the edge pixels, while
  // Scalar(128, 128, 128) fills with that colour.
  bool replicate = border[1] == 0 && border[2] == 0 && border[3] == 0;
  cv::warpPerspective(image, output, transform, destination, cv::INTER_LINEAR,
                      replicate ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT, border);
  return transform;
}

// The inverse must lead from network to image pixels, for example the inverted result of
// WarpImageWithBorder. The map is therefore brought to the network size first, whatever its own
// resolution.
cv::Mat WarpMaskBack(const cv::Mat& map, const cv::Mat& inverse, cv::Size network, cv::Size image) {
  if (map.empty() || inverse.empty() || network.area() == 0 || image.area() == 0) return {};
  cv::Mat resized, warped;
  cv::resize(map, resized, network, 0, 0, cv::INTER_LINEAR);
  cv::warpPerspective(resized, warped, inverse, image, cv::INTER_LINEAR, cv::BORDER_REPLICATE, cv::Scalar());
  return warped;
}

// Takes the same fixed steps as FindBlobRects: threshold 150, erosion by 7, dilation by 8. The
// mask is overwritten.
std::vector<cv::RotatedRect> FindStampRegions(cv::Mat& mask, int32_t minArea) {
  std::vector<cv::RotatedRect> rects;
  if (mask.empty()) return rects;
  cv::threshold(mask, mask, 150, 255, cv::THRESH_BINARY);
  cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
  cv::dilate(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(8, 8)));
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_TC89_KCOS);
  for (const auto& contour : contours)
    if (static_cast<int32_t>(cv::contourArea(contour)) > minArea) rects.push_back(cv::minAreaRect(contour));
  return rects;
}

cv::Mat CoverPerspective(cv::Size source, cv::Size destination, cv::Point2f margins) {
  if (source.width <= 0 || source.height <= 0 || destination.width <= 0 ||
      destination.height <= 0)
    return {};
  float w = static_cast<float>(source.width), h = static_cast<float>(source.height);
  float W = static_cast<float>(destination.width), H = static_cast<float>(destination.height);
  // The larger ratio makes a rectangle of the destination's shape that holds the whole source. For
  // 200 x 100 into 100 x 100, r is 2 and the cover spans 0..200 by -50..150; with margins of 0.1
  // the source lands on 10..90 by 30..70. Margins are fractions of the destination and must stay
  // below 0.5, where the inset collapses.
  float r = std::max(w / W, h / H);
  TRectF cover{w / 2 - W * r / 2, h / 2 - H * r / 2, w / 2 + W * r / 2, h / 2 + H * r / 2};
  TRectF inset{margins.x * W, margins.y * H, (1 - margins.x) * W, (1 - margins.y) * H};
  return cv::getPerspectiveTransform(Corners(cover), Corners(inset), cv::DECOMP_LU);
}

void DrawNumberedPolygon(cv::Mat& image, const std::vector<cv::Point2f>& points) {
  if (image.empty() || points.size() < 4) return;
  // Grey and four-channel images become three-channel colour; any other
  // format has no colour conversion and is left undrawn.
  if (image.type() != CV_8UC3) {
    if (image.type() == CV_8UC1)
      cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);
    else if (image.type() == CV_8UC4)
      cv::cvtColor(image, image, cv::COLOR_BGRA2BGR);
    else
      return;
  }
  const cv::Scalar red(0, 0, 255);
  // Line width grows with the image: 2000 x 2000 pixels give 4, and small images keep at least 2.
  int thickness = std::max(2, cvRound(std::sqrt(static_cast<double>(image.total())) / 500.0));
  // Points 0 and 2 are opposite corners of a quadrilateral given in order, so this is its middle;
  // each label is moved a fifth of the way towards it.
  cv::Point2f middle = (points[0] + points[2]) * 0.5f;
  for (size_t i = 0; i < points.size(); ++i) {
    const cv::Point2f& p = points[i];
    const cv::Point2f& next = points[(i + 1) % points.size()];
    cv::Point at(cvRound(p.x), cvRound(p.y));
    cv::line(image, at, cv::Point(cvRound(next.x), cvRound(next.y)), red, thickness, cv::LINE_8);
    cv::circle(image, at, thickness, red, cv::FILLED);
    cv::Point label(at.x + cvRound(0.2f * (middle.x - p.x)), at.y + cvRound(0.2f * (middle.y - p.y)));
    cv::putText(image, std::to_string(i), label, cv::FONT_HERSHEY_DUPLEX, 2.0, red, 2);
  }
}
