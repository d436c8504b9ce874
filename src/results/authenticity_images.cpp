// Images of authenticity image elements, from OpenCV matrices.
#include <opencv2/core.hpp>

#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/authenticity_records.h"

namespace {

bool HasPixels(const TRawImageContainer& image) {
  return image.bmi && image.bits && image.bmi->bmiHeader.biWidth != 0 &&
         image.bmi->bmiHeader.biHeight != 0;
}

int32_t ReplaceImage(TRawImageContainer& target, const cv::Mat& image, int32_t ppm) {
  TRawImageContainer made = rawImageFromMat(image, ppm, ppm);
  if (!made.bmi) return -1;
  FreeRawImageBlocks(target);
  target = made;
  return 0;
}

void CopyFlipped(const cv::Mat& image, TRawImageContainer& target) {
  cv::Mat flipped;
  if (!image.empty()) cv::flip(image, flipped, 0);
  TRawImageContainer made = rawImageFromMat(flipped, 0, 0);
  copyRawImage(made, target);
  FreeRawImageBlocks(made);
}

}  // namespace

bool TAuthenticityImageElement::HasImage() const { return HasPixels(Image); }

bool TAuthenticityImageElement::HasEtalonImage() const { return HasPixels(EtalonImage); }

int32_t TAuthenticityImageElement::SetImage(const cv::Mat& image, int32_t ppm) {
  return ReplaceImage(Image, image, ppm);
}

int32_t TAuthenticityImageElement::SetEtalonImage(const cv::Mat& image, int32_t ppm) {
  return ReplaceImage(EtalonImage, image, ppm);
}

int32_t matToRawImageFlipped(TAuthenticityImageElement& element, const cv::Mat* matrices,
                             size_t count) {
  if (!matrices || count == 0) return -1;
  CopyFlipped(matrices[0], element.EtalonImage);
  CopyFlipped(matrices[count - 1], element.Image);
  return 0;
}
