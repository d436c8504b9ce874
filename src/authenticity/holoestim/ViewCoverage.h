// Viewing-angle coverage of the document: from the document's four corners
// on a frame, where the camera stood relative to the document (a tilt from
// the document's normal and an azimuth around its centre), marked in a coarse
// map of 12 tilt steps of 5 degrees by 36 azimuth steps of 10 degrees. Five
// azimuth directions each seen at six or more tilt steps make 100 percent.
#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace choloestimation {

struct ViewAngles {
  double tilt = 0.0;     // radians
  double azimuth = 0.0;  // radians, 0..2 pi
};

// The camera's tilt and azimuth from the document size (pixels), the image
// size of the camera model and the image points LeftBottom, RightBottom,
// RightTop, LeftTop. False when the pose cannot be solved, when the solved
// pose does not put the corners back where they were seen (on average more
// than 1 % of the image diagonal, at least 2 pixels, away), or when the
// azimuth is undefined (the camera's foot on the document centre).
bool estimateViewAngles(cv::Size document, cv::Size image, const cv::Point2d points[4], ViewAngles& out);

class ViewCoverage {
 public:
  static constexpr int kRows = 12;
  static constexpr int kColumns = 36;

  // A new, empty map without a sample; false when it cannot be made.
  bool create();
  void release();
  bool exists() const { return !map_.empty(); }
  // Marks the cell of the view (degrees) and answers the coverage percent.
  int32_t markViewCell(double tiltDegrees, double azimuthDegrees);
  // The percent of the map as it is.
  int32_t percent() const;

  const cv::Mat& map() const { return map_; }
  int32_t lastRow() const { return lastRow_; }
  int32_t lastColumn() const { return lastColumn_; }

 private:
  cv::Mat map_;
  int32_t lastRow_ = -1;
  int32_t lastColumn_ = 0;
  int32_t lastTilt_ = 0;
  int32_t lastAzimuth_ = 0;
};

}  // namespace choloestimation
