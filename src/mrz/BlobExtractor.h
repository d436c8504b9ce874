// Blob extraction: local thresholds chosen in windows around FAST corners,
// contours that look like single characters become blobs.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <opencv2/core.hpp>

#include "mrz/MrzTypes.h"

namespace mrz_detector {

// Predicts a raw score from the 400 values of blobFeatureVector.
using BlobModel = std::function<float(const cv::Mat& features)>;

struct BlobExtractor {
  int32_t cornerThreshold = 20;
  std::shared_ptr<BlobModel> model;
  bool checkSize = true;
  float minArea = 0.0f;
  float maxArea = 0.0f;
  bool checkCircularity = true;
  float minCircularity = 0.07f;
  float maxCircularity = 100.0f;
  int32_t paintValue = 20;
};

// The corners of an image as the binarisation finds them (FAST at the
// extractor's corner threshold, again at a third of it when too few), with
// their two processing orders: by grey level under the corner and by
// response; and the Otsu levels of the windows of the image binarised at
// them, with the count of pixels at or below each level, by window. Kept by
// a caller that binarises the same image again with the same settings (a
// second extraction of one blob search), which then takes them from here
// instead of working them out from the same pixels once more.
struct CornerStore {
  bool filled = false;
  int32_t threshold = 0;
  std::vector<cv::KeyPoint> points;
  std::vector<int> byGrey, byResponse;
  std::unordered_map<uint64_t, std::pair<int, int>> levels;
};

struct BlobDebug {
  cv::Mat binary;
  const std::vector<Blob>* blobs = nullptr;
};

// The process-wide running blob id; each numbered blob takes the next value.
int32_t nextBlobId();

void extractBlobs(BlobExtractor& settings, bool& largeRegion, const cv::Mat& image, std::vector<Blob>& blobs,
                  cv::Mat& thresholdMap, float minArea, float maxArea, int offset, float window, bool externalOnly,
                  int method, BlobDebug* debug = nullptr, CornerStore* corners = nullptr);
// With `corners`, an empty store is filled with the corners of `grey`; a
// filled one must hold those of the same pixels, and is used as it is.
void binarizeAroundKeypoints(const BlobExtractor& settings, const cv::Mat& grey, cv::Mat& binary,
                             cv::Mat& thresholdMap, float offset, float window, CornerStore* corners = nullptr);
void binarizeAroundKeypointsComposited(const BlobExtractor& settings, const cv::Mat& grey, cv::Mat& binary,
                                       cv::Mat& thresholdMap, int offset, float window);
int classifyContour(const BlobExtractor& settings, const std::vector<cv::Point>& contour, cv::Mat& thresholdMap,
                    cv::Mat& mask, cv::Point2f& centre, float& radius);
void collectBlobs(const BlobExtractor& settings, const cv::Mat& binary, cv::Mat& thresholdMap, cv::Size imageSize,
                  const std::vector<std::vector<cv::Point>>& contours, const std::vector<cv::Vec4i>& hierarchy,
                  std::vector<Blob>& blobs, bool& largeRegion);
bool isNearlyRectangular(const std::vector<cv::Point>& contour, float areaFraction);
// The area (m00 of cv::moments) and the closed length (cv::arcLength) of a
// contour of whole pixels, the library's numbers bit for bit.
double contourMomentArea(const std::vector<cv::Point>& contour);
double closedContourLength(const std::vector<cv::Point>& contour);
void blobFeatureVector(const cv::Mat& patch, cv::Mat& out);

}  // namespace mrz_detector
