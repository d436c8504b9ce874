// The stamp networks of the document-location module: the entry-stamp
// detector (one landmark quadrangle per stamp it is sure of), the entry-stamp
// segmentator (a stamp mask from those quadrangles) and the registration-
// stamp segmentator (a mask and stamp quadrangles straight from the image).
// Network file "DNNBD.dat": sections "EuropeanStamps" (networks "detector"
// and "segmentator") and "RussianStamps" ("segmentator"). All take an 8-bit
// three-channel upright image.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "face/DnnHolder.h"

namespace nuvex {

using StampQuadrangle = std::vector<cv::Point2f>;

// The geometry of one segmentation call.
struct SegmentationGeometry {
  int32_t imageWidth = 0;
  int32_t imageHeight = 0;
  int32_t netWidth = 0;
  int32_t netHeight = 0;
  int32_t channels = 0;
  bool channelsLast = false;
  cv::Mat transform;  // image to network input
};

// Pairs (x, y) of each row of `rowLength` values; empty unless the list
// holds exactly rows x rowLength values and rows is not 0.
std::vector<std::vector<cv::Point2f>> splitToPoints(const std::vector<float>& values, size_t rows, size_t rowLength);
// The points centred on the network input and scaled to about +-scale
// pixels per axis by their standard deviation.
std::vector<cv::Point2f> normalizeLandmarks(const std::vector<cv::Point2f>& points, int32_t scale, cv::Size network);
// The image (converted in place to float unless already three-channel
// float) in RGB order as tensor data; empty unless it has `channels`.
std::vector<float> imageToFloatBlob(cv::Mat& image, int32_t channels, bool channelsLast);
// Channel 1 of the probability map as 0/255, dilated by 5 x 5, 8-bit;
// empty for an empty map or one whose channel count differs.
cv::Mat binarizeStampChannel(const cv::Mat& map, int32_t channels);
// The network output as a mask of the image's size (channel 1 the stamp);
// with `quadrangles`, the stamp regions above 5 % of the image area replace
// it. Empty when there is no output or no map.
cv::Mat segmentationToMask(const std::vector<std::vector<float>>& outputs, const SegmentationGeometry& geometry,
                           std::vector<StampQuadrangle>* quadrangles);

namespace stamps_detector {

class StampsDetector : public DnnHolder, public DnnRunner {
 public:
  StampsDetector();
  // `quadrangles` emptied, then one per detection scoring at least 0.8.
  // 0, also without detections; 2 on failure.
  int process(const cv::Mat& image, std::vector<StampQuadrangle>& quadrangles);
  int preprocess(const cv::Mat& image, std::vector<uint8_t>& blob);
  int postprocess(const std::vector<std::vector<float>>& outputs, std::vector<StampQuadrangle>& quadrangles);

  cv::Mat inputTransform;
  float scoreThreshold = 0.8f;
  int32_t boxRowLength = 4;
  int32_t landmarkMultiplier = 2;
};

}  // namespace stamps_detector

namespace stamps_segmentator {

class StampsSegmentator : public DnnHolder, public DnnRunner {
 public:
  StampsSegmentator();
  // The mask of the last quadrangle; 0, or 2 on failure.
  int process(const cv::Mat& image, const std::vector<StampQuadrangle>& landmarks, cv::Mat& mask);
  int preprocess(const cv::Mat& image, const StampQuadrangle& quadrangle, std::vector<float>& blob);

  SegmentationGeometry geometry;
  int32_t landmarkScale = 80;
  int32_t landmarkCount = 4;
};

}  // namespace stamps_segmentator

namespace rus_stamps_segmentator {

class StampsSegmentator : public DnnHolder, public DnnRunner {
 public:
  StampsSegmentator();
  // `quadrangles` emptied, then one per stamp region; 0, or 2 on failure.
  int process(const cv::Mat& image, cv::Mat& mask, std::vector<StampQuadrangle>& quadrangles);

  SegmentationGeometry geometry;
};

// The corner order of a registration stamp: turned by two, the shorter edge
// first, then the left and lower corners first.
void normalizeCornerOrder(StampQuadrangle& q);

}  // namespace rus_stamps_segmentator

}  // namespace nuvex
