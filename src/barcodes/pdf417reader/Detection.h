// PDF417 detection entry: grey working images at two widths and a texture
// map, driven through the eight steps of the detection state machine.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "barcodes/pdf417reader/DetectionStates.h"
#include "barcodes/pdf417reader/Records.h"
#include "barcodes/pdf417reader/SymbolDetectors.h"

namespace pdf417reader {

// One image's detection, kept for further reads of the same pixels within
// one read (a page read again whole after a search of it, an enlarged page
// searched and then read whole). The detection depends on the pixels, the
// reading settings and the models only, never on the flags that put the
// whole image first: a read of the same pixels gets the same detections and
// guard regions, and the rough search's, when it has them, are made at most
// once (their random sequence starts from the state they were put off with,
// whenever and however often they are wanted). The memo holds the image it
// was made on: the pixels must not change while it is used.
class DetectionMemo {
 public:
  // Whether the memo holds the detection of these pixels (the same buffer,
  // size and layout).
  bool holds(const cv::Mat& image) const;
  void clear();

 private:
  friend bool detectSymbols(const cv::Mat&, std::vector<DetectionQuad>&, SymbolRegion&, SymbolRegion&, bool, bool,
                            PendingDetections*, DetectionMemo*);
  // The rough search's detections: made when first wanted, then kept.
  struct Fits {
    PendingDetections pending;
    bool made = false;
    std::vector<DetectionQuad> quads;
    const std::vector<DetectionQuad>& get();
  };
  cv::Mat image_;
  std::vector<DetectionQuad> detections_;
  SymbolRegion start_{1.0}, stop_{1.0};
  // Null when the search put none off.
  std::shared_ptr<Fits> fits_;
};

// Detections (highest score first) and the two guard regions at scale 1.0.
// With noDescription off, or smallImage on, the whole image comes first;
// then, given `rest`, the rough search's detections are not made but handed
// out in it, to be made after the whole image when the reader wants them
// (without `rest`, or without the whole image, every detection is made).
// Given `memo`, a detection it holds for these pixels is reused, and one
// made is kept in it.
bool detectSymbols(const cv::Mat& image, std::vector<DetectionQuad>& detections, SymbolRegion& startRegion,
                   SymbolRegion& stopRegion, bool noDescription, bool smallImage, PendingDetections* rest = nullptr,
                   DetectionMemo* memo = nullptr);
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
