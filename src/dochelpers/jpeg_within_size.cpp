// JPEG re-encoding under a size limit.
#include "dochelpers/jpeg_within_size.h"

#include <memory>
#include <vector>

#include "common/images/raw_image_geometry.h"
#include "imaging/ImageHelper.h"
#include "imaging/ImagingTypes.h"
#include "imaging/RawImage.h"
#include "results/codecs/base64.h"
#include "results/raw_image.h"

namespace {


// The JPEG bytes of the image at a quality; empty when the encoder gives none.
std::vector<uint8_t> EncodeJpeg(const TRawImageContainer& image, int32_t quality) {
  return imaging::EncodeRawImageJpeg(image, quality);
}

// Resizes a copy, so every scale starts from the full-size image and losses do not add up from one
// attempt to the next. A failed copy or resize gives no bytes, which Fits accepts and so ends the
// search.
std::vector<uint8_t> EncodeScaledJpeg(const TRawImageContainer& image, float scale, int32_t quality) {
  TRawImageContainer copy{nullptr, nullptr};
  copyRawImage(image, copy);
  std::vector<uint8_t> bytes;
  if (copy.bmi != nullptr) {
    const BITMAPINFOHEADER& h = copy.bmi->bmiHeader;
    // The cast truncates: a width of 333 at 0.95 becomes 316.
    const auto width = static_cast<int32_t>(static_cast<float>(h.biWidth) * scale);
    const auto height = static_cast<int32_t>(static_cast<float>(h.biHeight) * scale);
    if (common::images::ResizeRawImage(&copy, width, height)) bytes = EncodeJpeg(copy, quality);
  }
  FreeRawImageBlocks(copy);
  return bytes;
}

bool Fits(const std::vector<uint8_t>& bytes, uint32_t limit) {
  // No bytes at all counts as fitting: nothing better will come.
  return limit == 0 || bytes.empty() || bytes.size() < limit;
}

std::string Base64Of(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return std::string();
  Base64Encoder encoder(bytes.data(), bytes.size());
  return encoder.Result();
}

}  // namespace

// The limit applies to the JPEG bytes; the returned Base64 text is about a third longer, four
// characters for three bytes.
std::string EncodeJpegWithinSize(const TRawImageContainer& image, uint32_t limit) {
  std::vector<uint8_t> bytes;
  for (int32_t quality = 85; quality >= 55; quality -= 5) {
    bytes = EncodeJpeg(image, quality);
    if (Fits(bytes, limit)) return Base64Of(bytes);
  }
  for (float scale = 0.95f;; scale -= 0.05f) {
    bytes = EncodeScaledJpeg(image, scale, 50);
    // The next scale is tested before it is used, so no attempt runs below 0.05. On leaving, bytes
    // still holds the last attempt, even one that is too large.
    if (Fits(bytes, limit) || scale - 0.05f < 0.05f) break;
  }
  return Base64Of(bytes);
}
