// The engine's side of the luminescence mask: teaching samples, update
// samples, the binary image of a page and the mask's rectangles.
#include <algorithm>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/common/LightImages.h"
#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternMasks.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Filters.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Morphology.h"
#include "dochelpers/imageops/Rectangles.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/record_copies.h"
#include "results/record_memory.h"

namespace patterns {
namespace {

// Prepares UV pages at the size of the stored luminescence mask, binarises them and feeds or reads
// that mask. prepareUvForMask resizes, aligns and evens out a page, and binarizeSampleForMask then
// makes the mask copy, the luminescence and the glare images from it; teaching updates, the binary
// image and the false-luminescence check share these two steps in that order. First-time samples
// take another way, through updateMaskLum2. The mask sits in shared data reached through
// LockedMaskLum, while the results handed out belong to the engine object.
constexpr size_t kCheckBlank = 3;
constexpr size_t kBlankLuminPercent = 4;
constexpr size_t kCheckPhoto = 7;

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3, where a plain cast would give 2 and
// -2.
int32_t RoundAway(double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }

int64_t CountSet(const cv::Mat& mask) {
  if (mask.empty() || mask.channels() != 1) return 0;
  return cv::countNonZero(mask);
}

// A percentage the binarisation can take: 1..99, else 25.
bool UsablePercent(int32_t percent) { return static_cast<uint32_t>(percent - 1) <= 98u; }

}  // namespace

int32_t CPatterns::processNewSampleMaskLum(const TResultContainerList* input) {
  // From the fiftieth sample on, only counts divisible by ten are processed: 50 is used, 51 to 59
  // are passed over, 60 is used. Skipped samples must be counted as well, or the counter would
  // stick at 51.
  if (sampleCounter >= 50 && sampleCounter % 10 != 0) {
    common::log::function_scope fs("Patterns: processNewSampleMaskLum have enough statistic");
    fs.log("Process only 1 in 10");
    ++sampleCounter;
    return kPatternsOk;
  }
  TRawImageContainer* raw = nullptr;
  cv::Mat uv;
  int32_t r = 0;
  // No UV page, no resolution or a page that is not in colour: the sample
  // ends here, uncounted.
  if (GetImageByLight(input, 128, &raw, uv, r) != 0 || uv.empty() || r == 0 || uv.channels() != 3)
    return kPatternsOk;
  cv::Rect photo;
  GetGraphicFieldRect(input, photo);
  int32_t percent = uvDullPaper[kCheckBlank] != 0 ? uvDullPaper[kBlankLuminPercent] : 25;
  // Settings never given (-1 after a reset) or out of range: the default share.
  if (!UsablePercent(percent)) percent = 25;
  const bool paint = uvDullPaper[kCheckPhoto] == 0;
  LockedMaskLum data;
  // The reference image is taught before the first sample, at resolution 8000, so the photo
  // rectangle is scaled to match: at r 4000 an x of 30 becomes 60. A failure returns before the
  // counter moves, so the next sample tries this again.
  if (sampleCounter == 0 && !shapeEtalonImage.empty()) {
    cv::Rect scaled = photo;
    if (scaled.width != 0 && scaled.height != 0) {
      const double f = 8000.0 / r;
      scaled = cv::Rect(RoundAway(photo.x * f), RoundAway(photo.y * f), RoundAway(photo.width * f),
                        RoundAway(photo.height * f));
    }
    data->m_photoRect = scaled;
    const int32_t code = updateMaskLum2(shapeEtalonImage, 8000, paint, percent);
    if (code != 0) return code;
  }
  // Back to the sample's own pixels, since the block above may have left the rectangle at the
  // reference's scale.
  data->m_photoRect = photo;
  const int32_t code = updateMaskLum2(uv, r, paint, percent);
  std::vector<cv::Rect> rects;
  std::vector<int32_t> channels;
  CollectUvPatternRects(description, rects, channels);
  for (size_t i = 0; i < rects.size(); ++i) AccumulatePatternArea(uv, rects[i], channels[i]);
  ++sampleCounter;
  return code;
}

// Averages the layers' own shifts (as getPatternLayerShift takes them, for the
// same reason) over the layers whose first position is confident enough.
cv::Mat CPatterns::shiftMaskByBindLayers(int32_t resolution) {
  LockedMaskLum data;
  cv::Mat out = data->m_maskLum.clone();
  // Without a usable binding the answer is the plain copy of the mask, so callers need no separate
  // case.
  if (bindResult == nullptr || bindResult->pArrayResults == nullptr || bindResult->nLayers <= 0 || out.empty() ||
      resolution == 0)
    return out;
  double sumX = 0, sumY = 0;
  int32_t n = 0;
  for (int32_t i = 0; i < bindResult->nLayers; ++i) {
    const TBindLayer& layer = bindResult->pArrayResults[i];
    if (layer.position == nullptr || layer.countPosition <= 0) continue;
    if (!(layer.position[0].probability >= 0.7f)) continue;
    sumX += layer.shiftX;
    sumY += layer.shiftY;
    ++n;
  }
  if (n == 0) return out;
  auto shift = [&](double sum) {
    // The mean is cut to whole pixels before scaling: a sum of 46 over 3 layers gives 15, which at
    // resolution 8000 becomes 7.5 and then 7. The clamp matches the 100-pixel margin of wide; a
    // larger shift would put the target rectangle outside it.
    const double v = static_cast<double>(static_cast<int64_t>(sum / n)) * 4000.0 / resolution;
    return static_cast<int32_t>(std::clamp(v, -100.0, 100.0));
  };
  const int32_t dx = shift(sumX), dy = shift(sumY);
  cv::Mat wide = cv::Mat::zeros(out.rows + 200, out.cols + 200, out.type());
  // The y shift is subtracted because a positive one moves the mask up, towards lower rows.
  data->m_maskLum.copyTo(wide(cv::Rect(100 + dx, 100 - dy, out.cols, out.rows)));
  // The unshifted mask is kept as well, so luminescence counts as expected at either position.
  cv::bitwise_or(out, wide(cv::Rect(100, 100, out.cols, out.rows)), out);
  return out;
}

// Returns the page at mask size, or an empty image if there is no mask or the resize fails. photo
// is rescaled in place to resolution 4000, whereas dark is the function's own header, so replacing
// it leaves the caller's image alone.
cv::Mat CPatterns::prepareUvForMask(const cv::Mat& uv, cv::Mat dark, int32_t resolution, cv::Rect& photo,
                                    cv::Point2f* shift) {
  if (shift != nullptr) *shift = {0.0f, 0.0f};
  LockedMaskLum data;
  cv::Mat page;
  if (data->m_maskLum.empty() || ResizeMat(uv, page, data->m_maskLum.size()) != 0) return {};
  const cv::Size size = data->m_maskLum.size();
  if (!shapeEtalonImage.empty()) {
    cv::Mat grey, ref;
    ConvertToGrayChannel(shapeEtalonImage, grey, 1);
    if (ResizeMat(grey, ref, size) == 0) data->m_alignRef = ref;
    if (!dark.empty()) {
      cv::Mat resized;
      if (ResizeMat(dark, resized, size) == 0) dark = resized;
    }
    const cv::Point2f found = AlignToMaskReference(page, &dark);
    if (shift != nullptr) *shift = found;
  }
  if (!dark.empty() && dark.size() == page.size() && dark.type() == CV_8UC1) {
    // Where dark is set, the page is lifted to a share of its mean, lower if the mask covers over
    // a third of its area. With a mean of 100 and k 0.8, a pixel of 30 under a dark value of 255
    // becomes 80, one of 120 stays, and places where dark is 0 do not change.
    const double k = CountSet(data->m_maskLum) > static_cast<int64_t>(0.33 * size.area()) ? 0.6 : 0.8;
    const cv::Scalar mean = cv::mean(page);
    std::vector<cv::Mat> planes;
    cv::split(page, planes);
    for (size_t c = 0; c < planes.size(); ++c) {
      cv::Mat raised = cv::min(dark, k * mean[static_cast<int>(c)]);
      cv::max(planes[c], raised, planes[c]);
    }
    cv::merge(planes, page);
  }
  if (photo.width > 0 && photo.height > 0 && resolution != 0) ScaleRect(photo, 4000.0f / resolution);
  // Painting comes last; done earlier, the lifting above could fill the photo again.
  if (uvDullPaper[kCheckPhoto] == 0 && photo.width != 0 && photo.height != 0) PaintOverRect(page, photo, 0);
  return page;
}

int32_t CPatterns::binarizeSampleForMask(const cv::Mat& page, int32_t resolution, cv::Mat& maskCopy, cv::Mat& lum,
                                         cv::Mat& glare) {
  maskCopy = shiftMaskByBindLayers(resolution);
  if (maskCopy.empty() || page.empty()) return kPatternsMaskStepFailed;
  cv::Rect region = portraitRect;
  if (DetectGlareMask(page, maskCopy.size(), region, glare) != 0) return kPatternsMaskStepFailed;
  // Half of the mask's share in percent: a mask covering 30 percent gives 15.
  const auto p = static_cast<int32_t>(static_cast<double>(CountSet(maskCopy)) * 0.5 * 100.0 /
                                      static_cast<double>(maskCopy.total()));
  if (uvTorchPresent) {
    lum = glare.clone();
  } else if (ExtractLuminescenceMask(page, glare, p, maskCopy.size(), lum, false) != 0) {
    return kPatternsMaskStepFailed;
  }
  // If more than 80 percent of the page is set, the result says nothing about single places and is
  // replaced by an empty mask. glare is left as it is.
  if (static_cast<double>(CountSet(lum)) > 0.8 * static_cast<double>(lum.total()))
    lum = cv::Mat::zeros(lum.size(), CV_8UC1);
  return kPatternsOk;
}

int32_t CPatterns::updateTeachMaskLum(const TResultContainerList* input) {
  common::log::function_scope fs("Patterns: updateTeachMaskLum");
  fs.log("START");
  TRawImageContainer* raw = nullptr;
  cv::Mat uv;
  int32_t r = 0;
  if (GetImageByLight(input, 128, &raw, uv, r) != 0 || uv.empty() || r == 0) {
    fs.log("UV Image not found");
    return kPatternsMissingInput;
  }
  // Stays held to the end of the method, while prepareUvForMask and shiftMaskByBindLayers take the
  // same data again, so the lock must allow nesting on one thread.
  LockedMaskLum data;
  if (data->m_maskLum.empty() || shapeEtalonImage.empty()) {
    if (shapeEtalonImage.empty()) fs.log("Etalon Image not found");
    if (data->m_maskLum.empty()) fs.log("Mask Lum not found");
    return kPatternsMissingInput;
  }
  // Fetched a second time to store the container in uvImageRef, only once the inputs are known to
  // be complete; an early return leaves the old reference.
  GetImageByLight(input, 128, &uvImageRef, uv, r);
  cv::Rect photo;
  GetGraphicFieldRect(input, photo);
  cv::Mat dark;
  GetWhiteIrDarkMask(input, dark);
  const cv::Mat page = prepareUvForMask(uv, dark, r, photo);
  if (page.empty()) return kPatternsMaskStepFailed;
  if (!UsablePercent(uvDullPaper[kBlankLuminPercent])) {
    fs.log("bad percent");
    uvDullPaper[kBlankLuminPercent] = 25;
  }
  // Once set, the flag is not tested again. It goes into both the shared data and description
  // entry 99, where checkFalseLuminescence reads it.
  if (data->m_haveBlueObj == 0) {
    cv::Mat glare;
    cv::Rect region = photo;
    DetectGlareMask(page, data->m_maskLum.size(), region, glare);
    if (MaskShareExceeds(glare, 0.05f)) {
      data->m_haveBlueObj = 1;
      description[99]["haveBlueObj"] = true;
      data->m_maskChanged = true;
    }
  }
  cv::Mat maskCopy, lum, glare;
  const int32_t code = binarizeSampleForMask(page, r, maskCopy, lum, glare);
  if (code != kPatternsOk) return code;
  BitwiseOrInPlace(glare, lum);
  cv::Mat closed;
  if (MorphClose(lum, closed, cv::MORPH_RECT, cv::Size(3, 3)) == 0) lum = closed;
  const int32_t merged = MergeIntoMaskLum(lum);
  fs.log("Patterns::updateTeachMaskLum FINISH");
  return merged;
}

int32_t CPatterns::getBinaryImage(const TResultContainerList* input, TRawImageContainer** out) {
  {
    LockedMaskLum data;
    if (data->m_maskLum.empty()) return kPatternsMissingData;
  }
  TRawImageContainer* raw = nullptr;
  cv::Mat uv;
  int32_t r = 0;
  if (GetImageByLight(input, 128, &raw, uv, r) != 0 || uv.empty() || r == 0) return kPatternsMaskStepFailed;
  uvImageRef = raw;
  cv::Rect photo;
  GetGraphicFieldRect(input, photo);
  cv::Mat dark;
  GetWhiteIrDarkMask(input, dark);
  const cv::Mat page = prepareUvForMask(uv, dark, r, photo);
  cv::Mat maskCopy, lum, glare;
  const int32_t code = binarizeSampleForMask(page, 4000, maskCopy, lum, glare);
  if (code != kPatternsOk) return code;
  if (!lum.empty()) {
    TRawImageContainer made = rawImageFromMat(lum, 4000, 4000);
    if (made.bmi == nullptr) return kPatternsMaskStepFailed;
    // The previous image is released only after the new one exists, so a failed conversion leaves
    // it usable. The pointer handed out refers to this member, and the next successful call
    // replaces its contents.
    FreeRawImageBlocks(binaryImage);
    binaryImage = made;
  }
  if (out != nullptr) *out = &binaryImage;
  return kPatternsOk;
}

int32_t CPatterns::handOutLumMaskRects(PatternDataRecord& record) {
  std::vector<cv::Rect> rects;
  if (GetLumMaskRects(rects) != 0) return kPatternsMissingData;
  // Releases the list of the previous call, so a record filled then must no longer be read. With
  // no rectangles the call still succeeds, with a count of 0.
  FreeNestedResultArrays(lumMaskRectsOut);
  lumMaskRectsOut = TAreaArray{};
  if (!rects.empty()) {
    lumMaskRectsOut.List = results::NewArray<TRect>(rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
      const cv::Rect& r = rects[i];
      lumMaskRectsOut.List[i] = TRect{r.x, r.y, r.x + r.width, r.y + r.height};
    }
  }
  lumMaskRectsOut.Count = static_cast<int32_t>(rects.size());
  record.size = 20;
  record.length = static_cast<uint32_t>(rects.size());
  record.value = 0;
  record.data = &lumMaskRectsOut;
  return kPatternsOk;
}

}  // namespace patterns
