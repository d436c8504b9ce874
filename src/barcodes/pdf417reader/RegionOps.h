// Operations on guard regions and symbol positions, and the small geometric
// measures the detection shares (containment, overlaps, means inside
// polygons and rotated rectangles, polygon filling, crops around a
// detection).
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "barcodes/pdf417reader/Records.h"

namespace pdf417reader {

// Sets the region's geometry from exactly four points (any other count leaves
// it unchanged); a module width of 0 is derived from the kind.
void setRegionFromCorners(SymbolRegion& region, const std::vector<cv::Point2f>& points, float moduleWidth);
// Angular order around the centroid, starting at the corner nearest (0, 0).
void orderCorners(SymbolRegion& region);
// The largest start and the largest stop region of the list.
void pickLargestRegions(const std::vector<SymbolRegion>& list, SymbolRegion& start, SymbolRegion& stop);

// True when the intersection of a and b is a.
bool rectInside(const cv::Rect& a, const cv::Rect& b);
// Common filled pixels over the mean of the two filled counts. Canvases never
// exceed `limit` (the image the shapes were measured on); shapes outside it
// count only where they overlap it.
inline const cv::Size kOverlapCanvasLimit(8192, 8192);
float rectOverlap(const cv::RotatedRect& r1, const cv::RotatedRect& r2, cv::Size limit = kOverlapCanvasLimit);
double polygonOverlap(const std::vector<cv::Point>& a, const std::vector<cv::Point>& b,
                      cv::Size limit = kOverlapCanvasLimit);
bool rotatedRectInPolygon(const cv::RotatedRect& r, const std::vector<cv::Point>& polygon);
double meanInPolygon(const std::vector<cv::Point>& points, const cv::Mat& image);
void extendAlong(cv::Point2f direction, int steps, cv::RotatedRect& rect);
bool samePoints(const std::vector<cv::Point>& a, const std::vector<cv::Point>& b);
void meanInRotatedRect(int strips, const cv::RotatedRect& rect, const cv::Mat& image, double& mean, int64_t& count);
// The same mean over `image` = whole(area of the whole image) with the sums
// read from `integral`, the CV_64F summed-area table of the whole 8-bit image
// (cv::integral): the same figures, without summing the pixels each time.
void meanInRotatedRect(int strips, const cv::RotatedRect& rect, const cv::Mat& image, const cv::Mat& integral,
                       cv::Point offset, double& mean, int64_t& count);
void fillPolygon(const std::vector<cv::Point>& points, cv::Mat& image, const cv::Scalar& value, cv::Point offset);

// Cuts and turns the image around a detection; the present regions are moved
// into the crop and `transform` maps image coordinates to the crop's.
// `interpolation`: the turn's weights (bilinear for reading; the model's
// patches keep the bicubic ones its forest was trained on).
void cropForDetection(const cv::Mat& image, const DetectionQuad& detection, SymbolRegion& start, SymbolRegion& stop,
                      cv::Mat& crop, cv::Matx33f& transform, int interpolation = cv::INTER_LINEAR);

// The same in two steps: the plan moves the regions and sets `transform` as
// the cut will; the cut makes the pixels. A caller that may not need the
// crop makes the plan alone and cuts only when it does.
struct CropPlan {
  enum Kind { kNone, kWhole, kTurned };
  Kind kind = kNone;  // kNone: nothing to cut (the crop stays empty)
  cv::Rect box;       // the part of the image turned
  cv::Matx23d turn;   // from the box into the crop
  cv::Size size;      // of the crop
};
CropPlan planCropForDetection(const cv::Mat& image, const DetectionQuad& detection, SymbolRegion& start,
                              SymbolRegion& stop, cv::Matx33f& transform);
void cutCrop(const cv::Mat& image, const CropPlan& plan, cv::Mat& crop, int interpolation = cv::INTER_LINEAR);

// The bilinear turn of an 8-bit image with its border replicated: the same
// pixels as cv::warpAffine (INTER_LINEAR, BORDER_REPLICATE) makes, with
// `turn` mapping source to destination, made faster. Other images go to
// cv::warpAffine itself.
void turnBilinearReplicated(const cv::Mat& src, const cv::Matx23d& turn, cv::Size size, cv::Mat& dst);
// The same with the bicubic weights (INTER_CUBIC), as the model's patches
// are cut.
void turnBicubicReplicated(const cv::Mat& src, const cv::Matx23d& turn, cv::Size size, cv::Mat& dst);
// The same at the given rows and columns of the destination only (the
// others are 0): the pixels a later resize reads, when no other is read.
void turnBicubicReplicated(const cv::Mat& src, const cv::Matx23d& turn, cv::Size size, const std::vector<int>& rows,
                           const std::vector<int>& columns, cv::Mat& dst);
// The indices along one axis that cv::resize with bicubic weights reads of
// an image `from` pixels long to make one `to` pixels long, in order.
std::vector<int> bicubicResizeTaps(int from, int to);
// The bicubic cut of a plan as a crop resized bicubic to `patch` reads it:
// of a turned crop only the rows and columns the resize reads are made (the
// others are 0); the resized patch is the same as of the whole cut.
void cutCropForPatch(const cv::Mat& image, const CropPlan& plan, cv::Size patch, cv::Mat& crop);
// The bilinear perspective warp of an 8-bit image, outside it `border`: the
// same pixels as cv::warpPerspective (INTER_LINEAR, BORDER_CONSTANT) makes,
// with `transform` mapping source to destination. Other images go to
// cv::warpPerspective itself.
void warpBilinearConstant(const cv::Mat& src, const cv::Matx33d& transform, cv::Size size, uint8_t border,
                          cv::Mat& dst);
// Whether the two bilinear warps above may read their pixels' neighbours
// with 256-bit gathers, and the perspective warp make its places four at a
// time, where the processor has them (on by default: the same pixels as in
// 128-bit lanes, the other way they are made); for tests of both ways.
void allowWideGathers(bool allow);

}  // namespace pdf417reader
