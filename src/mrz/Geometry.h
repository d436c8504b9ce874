// Small numeric helpers of the detection stages: line and spacing statistics
// of blob lines, a robust mean and variance, the homography that evens out
// symbol positions, and point and image utilities.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "mrz/MrzTypes.h"

namespace mrz_detector {

// The least-squares straight line y = intercept + slope * x through points
// added one by one.
struct StraightFit {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  void add(double x, double y) {
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  // n times the spread of the x's: no slope is fitted where it is not positive.
  double spread() const { return n * sxx - sx * sx; }
  double slope() const { return (n * sxy - sx * sy) / spread(); }
  double intercept(double slope) const { return (sy - slope * sx) / n; }
};

struct RobustStats {
  float mean = 0.0f;
  float variance = 0.0f;
  float logTerm = 0.0f;
};

float medianHalfSpacing(const std::vector<BlobLine>& lines);
float meanLineAngle(const std::vector<BlobLine>& lines);
void rotateLines(std::vector<BlobLine>& lines, const cv::Mat& matrix, int width, int height, float angle,
                 int side);
void robustMeanAndVariance(const std::vector<float>& values, RobustStats& out);
std::vector<int> evenGridPositions(const std::vector<BlobPtr>& line, int margin = 5);
bool refineSymbolsByHomography(MrzCandidate& candidate);
std::vector<cv::Point2f> rectCorners(const cv::Rect& r);
cv::Mat flipRows(const cv::Mat& image);
// The same for 8-bit images, written into the bytes of `store` (a row of
// bytes kept from call to call, grown when too small) unless a view of them
// is still held elsewhere, when the store is made anew.
cv::Mat flipRows(const cv::Mat& image, cv::Mat& store);
// The same, with imageFingerprint(image) given in `fingerprint`, worked out
// while the rows are laid into the store.
cv::Mat flipRows(const cv::Mat& image, cv::Mat& store, uint64_t* fingerprint);
// A 64-bit fingerprint of the pixels of an image, row by row (the row
// padding left out), with its size and type: the same picture gives the same
// fingerprint whatever its row stride. With `rowsReversed` the image's rows
// are read last to first: the fingerprint of the image flipped upside down.
uint64_t imageFingerprint(const cv::Mat& image, bool rowsReversed = false);
// flipRows(grey, store) of the grey image cv::cvtColor(colour, grey,
// cv::COLOR_BGR2GRAY) gives, byte for byte, made in one pass over the colour
// image (8-bit, three channels; other images are converted and flipped as
// they are, into a new image). With `fingerprint`, imageFingerprint(grey) is
// given there, worked out in the same pass.
cv::Mat greyWithRowsFlipped(const cv::Mat& colour, cv::Mat& store, uint64_t* fingerprint = nullptr);
// Rows [top, bottom) of cv::warpAffine(source, out, forward, size, INTER_LINEAR, BORDER_REPLICATE), pixel for
// pixel: the same fixed-point source coordinates and interpolation table as
// the full warp, computed for those rows only. `out` gets the full size; its
// other rows are left as allocated.
void warpAffineRows(const cv::Mat& source, cv::Mat& out, const cv::Mat& forward, cv::Size size, int top, int bottom);
// The pixels of `region` of cv::warpAffine(source, full, forward, size, INTER_LINEAR, borderMode, borderValue),
// pixel for pixel, into `out` (the region's size): the same fixed-point source
// coordinates and interpolation, worked out for the region's pixels only.
// The region is clipped to the warp's size.
void warpAffineRegion(const cv::Mat& source, cv::Mat& out, const cv::Mat& forward, cv::Size size, cv::Rect region,
                      int borderMode, const cv::Scalar& borderValue = cv::Scalar());
void reorderQuadrangle(std::vector<cv::Point2f>& points);

// The band of a turned image last warped with warpAffineRows, kept for a
// later call on the same source with the very same matrix and size whose
// rows lie inside it: the layouts of one detection pass often evaluate the
// same lines at the same angle. The source is told by its bytes' address, so
// the store must be cleared before the bytes may change or be freed (the
// detection pass clears it at its start and end); it keeps a reference to
// the source meanwhile. The image returned is valid until the next call or
// clear(); only the rows asked for are those of the warp.
class BandWarpStore {
 public:
  const cv::Mat& warp(const cv::Mat& source, const cv::Mat& forward, cv::Size size, int top, int bottom);
  bool holds(const cv::Mat& source, const cv::Mat& forward, cv::Size size, int top, int bottom) const;
  void clear();
  bool empty() const { return image_.empty() && source_.empty(); }

 private:
  cv::Mat source_, image_;
  double matrix_[6] = {};
  int top_ = 0, bottom_ = 0;
};

}  // namespace mrz_detector
