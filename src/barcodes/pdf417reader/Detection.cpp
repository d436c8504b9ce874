#include "barcodes/pdf417reader/Detection.h"

#include <memory>
#include <opencv2/imgproc.hpp>

#include "barcodes/pdf417reader/ContourEnergy.h"
#include "barcodes/pdf417reader/StrokeWidth.h"

namespace pdf417reader {

namespace {

// The detection's slot of the thread's scratch images (after the component
// search's).
constexpr size_t kLaplacianSlot = 4;

// Made once when the library loads and kept for the process.
struct ProcessObjects {
  DetectionWidths widths;
  SymbolDetectorOnHints hints;
  MLSymbolDetector model;
  DummyDetectorCache cache;
};

ProcessObjects& processObjects() {
  static ProcessObjects objects;
  return objects;
}

// Creates the objects during static initialisation.
const bool kObjectsMade = (processObjects(), verboseSink(), true);

}  // namespace

const DetectionWidths* detectionWidths() { return &processObjects().widths; }
SymbolDetectorOnHints& hintDetector() { return processObjects().hints; }
MLSymbolDetector& modelDetector() { return processObjects().model; }
DummyDetectorCache& detectorCache() { return processObjects().cache; }

float scaleToWidth(const cv::Mat& image, int width, cv::Mat& out) {
  if (image.cols > width) {
    const float factor = float(width) / float(image.cols);
    // A size that rounds to nothing (a thin strip of an image) is not
    // resized: the resize would refuse it.
    const cv::Size size(cv::saturate_cast<int>(image.cols * double(factor)),
                        cv::saturate_cast<int>(image.rows * double(factor)));
    if (image.rows * factor > 0 && size.width > 0 && size.height > 0) {
      cv::resize(image, out, cv::Size(), factor, factor, cv::INTER_LINEAR);
      return factor;
    }
  }
  out = image;
  return 1.0f;
}

void laplacianMagnitude(const cv::Mat& image, cv::Mat& out) {
  // The Laplacian on this thread's scratch block (only `out` is kept), its
  // magnitude rounded and saturated to 8 bits in one pass.
  cv::Mat lap = ScratchImages::forThisThread().take(kLaplacianSlot, image.size(), CV_32F);
  cv::Laplacian(image, lap, CV_32F, 1, 1.0, 0.0, cv::BORDER_REFLECT_101);
  cv::convertScaleAbs(lap, out);
}

void runDetection(const cv::Mat& grey, std::vector<DetectionQuad>& detections, SymbolRegion& startRegion,
                  SymbolRegion& stopRegion, IDetectorCache& cache, PendingDetections* rest) {
  const DetectionWidths* widths = detectionWidths();
  Knowledge knowledge;
  cv::Mat scaled;
  const float componentScale = scaleToWidth(grey, widths->componentWidth, scaled);
  const SMat componentImage(scaled, componentScale);
  knowledge.useCache(cache.get());
  cv::Mat gradX, gradY;
  knowledge.findComponents(componentImage, gradX, gradY, SMat(grey, 1.0));
  cv::Mat lap;
  laplacianMagnitude(componentImage, lap);
  const SMat texture(lap, componentScale);
  cv::Mat detectorPixels;
  const float detectorScale = scaleToWidth(grey, widths->detectorWidth, detectorPixels);
  const SMat detectorImage(detectorPixels, detectorScale);
  knowledge.detectOnHints(detectorImage, texture, hintDetector());
  knowledge.detectWithModel(detectorImage, texture, modelDetector());
  knowledge.detectRough(componentImage, texture, gradX, gradY);
  knowledge.storeToCache(cache);
  knowledge.finish(SMat(grey, 1.0));
  if (rest) {
    knowledge.takeResult(detections, startRegion, stopRegion, *rest);
  } else {
    knowledge.getResult(detections, startRegion, stopRegion);
  }
  for (SymbolRegion* r : {&startRegion, &stopRegion}) {
    if (r->imageScale == 1.0) continue;
    const double f = 1.0 / r->imageScale;
    r->imageScale = 1.0;
    r->scale(f);
  }
}

bool detectSymbols(const cv::Mat& image, std::vector<DetectionQuad>& detections, SymbolRegion& startRegion,
                   SymbolRegion& stopRegion, bool noDescription, bool smallImage, PendingDetections* rest) {
  if (image.empty() || image.depth() != CV_8U) return false;
  cv::Mat grey;
  if (image.channels() == 3)
    cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
  else if (image.channels() == 4)
    cv::cvtColor(image, grey, cv::COLOR_RGBA2GRAY);
  else if (image.channels() == 1)
    grey = image;
  else
    return false;
  detectionRandomState() = 0xFFFFFFFFull;
  if (rest) *rest = PendingDetections();
  // Only after the whole image may detections wait.
  const bool whole = !noDescription || smallImage;
  if (detectionWidths()) {
    runDetection(grey, detections, startRegion, stopRegion, detectorCache(), whole ? rest : nullptr);
  }
  if (whole) detections.insert(detections.begin(), detectionFromRect(cv::Rect(0, 0, grey.cols - 1, grey.rows - 1)));
  return !detections.empty();
}

}  // namespace pdf417reader
