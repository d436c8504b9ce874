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

bool DetectionMemo::holds(const cv::Mat& image) const {
  return !image_.empty() && image.data == image_.data && image.size() == image_.size() &&
         image.type() == image_.type() && image.step == image_.step;
}

void DetectionMemo::clear() {
  image_.release();
  detections_.clear();
  start_ = SymbolRegion(1.0);
  stop_ = SymbolRegion(1.0);
  fits_.reset();
}

const std::vector<DetectionQuad>& DetectionMemo::Fits::get() {
  if (!made) {
    made = true;
    pending.makeInto(quads);
  }
  return quads;
}

bool detectSymbols(const cv::Mat& image, std::vector<DetectionQuad>& detections, SymbolRegion& startRegion,
                   SymbolRegion& stopRegion, bool noDescription, bool smallImage, PendingDetections* rest,
                   DetectionMemo* memo) {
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
  if (!memo) {
    if (detectionWidths()) {
      runDetection(grey, detections, startRegion, stopRegion, detectorCache(), whole ? rest : nullptr);
    }
  } else {
    if (!memo->holds(image)) {
      // The rough search's detections are always put off here: made at
      // once or later, they are the same (see DetectionMemo).
      memo->clear();
      memo->image_ = image;
      PendingDetections fits;
      if (detectionWidths()) {
        runDetection(grey, memo->detections_, memo->start_, memo->stop_, detectorCache(), &fits);
      }
      if (fits.waiting()) {
        memo->fits_ = std::make_shared<DetectionMemo::Fits>();
        memo->fits_->pending = std::move(fits);
      }
    }
    detections = memo->detections_;
    startRegion = memo->start_;
    stopRegion = memo->stop_;
    if (const std::shared_ptr<DetectionMemo::Fits> fits = memo->fits_) {
      if (whole && rest) {
        *rest = PendingDetections([fits] { return fits->get(); });
      } else {
        const std::vector<DetectionQuad>& made = fits->get();
        detections.insert(detections.end(), made.begin(), made.end());
      }
    }
  }
  if (whole) detections.insert(detections.begin(), detectionFromRect(cv::Rect(0, 0, grey.cols - 1, grey.rows - 1)));
  return !detections.empty();
}

}  // namespace pdf417reader
