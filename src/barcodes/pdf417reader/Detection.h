// PDF417 detection entry: grey working images at two widths and a texture
// map, driven through the eight steps of the detection state machine.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "barcodes/pdf417reader/DetectionStates.h"
#include "barcodes/pdf417reader/Records.h"
#include "barcodes/pdf417reader/SymbolDetectors.h"

namespace pdf417reader {

// Detections (highest score first) and the two guard regions at scale 1.0.
// With noDescription off, or smallImage on, the whole image comes first;
// then, given `rest`, the rough search's detections are not made but handed
// out in it, to be made after the whole image when the reader wants them
// (without `rest`, or without the whole image, every detection is made).
bool detectSymbols(const cv::Mat& image, std::vector<DetectionQuad>& detections, SymbolRegion& startRegion,
                   SymbolRegion& stopRegion, bool noDescription, bool smallImage, PendingDetections* rest = nullptr);
// `rest`: as for detectSymbols (the detections it holds follow those made).
void runDetection(const cv::Mat& grey, std::vector<DetectionQuad>& detections, SymbolRegion& startRegion,
                  SymbolRegion& stopRegion, IDetectorCache& cache, PendingDetections* rest = nullptr);
float scaleToWidth(const cv::Mat& image, int width, cv::Mat& out);
void laplacianMagnitude(const cv::Mat& image, cv::Mat& out);

// The process-wide objects made when the library loads.
struct DetectionWidths {
  int componentWidth = 400;
  int detectorWidth = 1000;
};
const DetectionWidths* detectionWidths();
SymbolDetectorOnHints& hintDetector();
MLSymbolDetector& modelDetector();
DummyDetectorCache& detectorCache();

}  // namespace pdf417reader
