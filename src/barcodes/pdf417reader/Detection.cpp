#include "barcodes/pdf417reader/Detection.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <opencv2/core/hal/intrin.hpp>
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
  // A whole 8-bit image of at least 2 x 2 pixels: the four neighbours less
  // four times the centre, in 16-bit integers (the library's float sums of
  // such an image are these whole numbers), its magnitude saturated to 8
  // bits; the borders mirrored without repeating the edge. A part of a
  // larger image takes its border pixels from around it, and other images
  // go the library's way.
  const bool own = image.type() == CV_8UC1 && !image.isSubmatrix() && image.cols >= 2 && image.rows >= 2 &&
                   !(out.data && out.datastart < image.dataend && image.datastart < out.dataend);
  if (!own) {
    // The Laplacian on this thread's scratch block (only `out` is kept), its
    // magnitude rounded and saturated to 8 bits in one pass.
    cv::Mat lap = ScratchImages::forThisThread().take(kLaplacianSlot, image.size(), CV_32F);
    cv::Laplacian(image, lap, CV_32F, 1, 1.0, 0.0, cv::BORDER_REFLECT_101);
    cv::convertScaleAbs(lap, out);
    return;
  }
  const int W = image.cols, H = image.rows;
  out.create(H, W, CV_8U);
  const auto magnitude = [](int v) { return uint8_t(std::min(std::abs(v), 255)); };
  for (int y = 0; y < H; ++y) {
    const uint8_t* up = image.ptr<uint8_t>(y == 0 ? 1 : y - 1);
    const uint8_t* mid = image.ptr<uint8_t>(y);
    const uint8_t* down = image.ptr<uint8_t>(y == H - 1 ? H - 2 : y + 1);
    uint8_t* d = out.ptr<uint8_t>(y);
    d[0] = magnitude(up[0] + down[0] + 2 * mid[1] - 4 * mid[0]);
    int x = 1;
#if CV_SIMD128
    // Eight at a time while the right neighbour of the eighth is inside.
    for (; x + 9 <= W; x += 8) {
      const cv::v_int16x8 u = cv::v_reinterpret_as_s16(cv::v_load_expand(up + x));
      const cv::v_int16x8 b = cv::v_reinterpret_as_s16(cv::v_load_expand(down + x));
      const cv::v_int16x8 l = cv::v_reinterpret_as_s16(cv::v_load_expand(mid + x - 1));
      const cv::v_int16x8 r = cv::v_reinterpret_as_s16(cv::v_load_expand(mid + x + 1));
      const cv::v_int16x8 c = cv::v_reinterpret_as_s16(cv::v_load_expand(mid + x));
      const cv::v_uint16x8 a = cv::v_abs((u + b) + (l + r) - (c << 2));
      cv::v_pack_store(d + x, a);
    }
#endif
    for (; x < W - 1; ++x) d[x] = magnitude(up[x] + down[x] + mid[x - 1] + mid[x + 1] - 4 * mid[x]);
    d[W - 1] = magnitude(up[W - 1] + down[W - 1] + 2 * mid[W - 2] - 4 * mid[W - 1]);
  }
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
