/*
 * Finds page images and the face rectangle in a result list, and puts image pairs into result
 * elements and JPEG templates into the pattern store. The lookups match containers by result type
 * and light code, and hand back the raw container so that callers can pass it on to the setters.
 * The setters all end in ReplaceSlot, which gives the element its own copy and frees the image it
 * held. Lookup results are status codes, and some outputs are written even on failure, so the code
 * must be checked before they are used.
 */
#include "authenticity/patterns/PatternImages.h"

#include <algorithm>
#include <cstdlib>

#include <opencv2/imgcodecs.hpp>

#include "dochelpers/imageops/RawImages.h"
#include "procmgr/helpers/light_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/face_detection_records.h"

namespace patterns {
namespace {

constexpr uint32_t kResultRawImage = 1;
constexpr uint32_t kResultFaceDetection = 97;
// Drops the top four bits, so flags such as kHighResolutionBit don't stop two light codes from
// matching.
constexpr uint32_t kLightCodeMask = 0x0FFFFFFF;
constexpr uint32_t kHighResolutionBit = 0x40000000;

// White_Full, White_Top, White_Side, White_Front, Transmitted.
constexpr uint32_t kWhiteOrder[] = {6, 2, 4, 0x800000, 32};
// IR_Full, IR_Top, IR_Side, IR_Front, Transmitted_IR.
constexpr uint32_t kIrOrder[] = {24, 8, 16, 0x1000000, 64};

const TRawImageContainer* RawOf(const TResultContainer& c) {
  return reinterpret_cast<const TRawImageContainer*>(c.buffer);
}

// Summed in 64 bits so that two large values can't overflow; the half is dropped, so 3937 and 3938
// give 3937.
int32_t MeanResolution(const TRawImageContainer* raw) {
  if (raw == nullptr || raw->bmi == nullptr) return 0;
  const int64_t x = raw->bmi->bmiHeader.biXPelsPerMeter;
  const int64_t y = raw->bmi->bmiHeader.biYPelsPerMeter;
  return static_cast<int32_t>((x + y) / 2);
}

cv::Point ResolutionPair(const TRawImageContainer* raw) {
  if (raw == nullptr || raw->bmi == nullptr) return {0, 0};
  return {raw->bmi->bmiHeader.biXPelsPerMeter, raw->bmi->bmiHeader.biYPelsPerMeter};
}

// A deep copy of the matrix into the slot at the resolution pair; the slot
// keeps its image when the matrix is empty.
void ReplaceSlot(TRawImageContainer& slot, const cv::Mat& image, cv::Point resolution) {
  if (image.empty()) return;
  TRawImageContainer made = rawImageFromMat(image, resolution.x, resolution.y);
  // The new image is built before the old one is freed, so a failed conversion also leaves the
  // slot as it was. The plain assignment below hands the new blocks to the slot, and they must not
  // be freed here.
  if (made.bmi == nullptr) return;
  FreeRawImageBlocks(slot);
  slot = made;
}

// The part of the raw image inside the rectangle (a copy); empty when the
// image has no pixels or nothing of the rectangle lies on it.
cv::Mat CropOfRaw(const TRawImageContainer* raw, const cv::Rect& rect) {
  const cv::Mat view = matViewOfRawImage(raw);
  if (view.empty()) return {};
  // A rectangle that hangs over the edge is cut, not refused: x 90 and width 20 on a 100 pixel
  // wide image leave 10 columns.
  const cv::Rect inside = rect & cv::Rect(0, 0, view.cols, view.rows);
  if (inside.empty()) return {};
  return view(inside).clone();
}

}  // namespace

bool IsListedLightType(uint32_t light) {
  return light == 0x100 || light == 0x10000 || light == 0x80000 || light == 0x100000;
}

// Light 128 gives 0, the four listed lights give 2 and every other light gives 1, so an unknown
// code isn't reported as an error.
int32_t StoreIndexForLight(uint32_t light) {
  if (light == 128) return 0;
  return IsListedLightType(light) ? 2 : 1;
}

// Tries the lights of the group in their order, each over the whole list, so the group's order
// outranks the list's. Returns 1 for a null list or raw pointer, and -1 when nothing fits or the
// image found has no pixels.
int32_t GetImageByLight(const TResultContainerList* list, uint32_t light, TRawImageContainer** raw, cv::Mat& image,
                        int32_t& resolution) {
  if (list == nullptr || raw == nullptr) return 1;
  if (list->List == nullptr) return -1;
  for (uint32_t member : rclhelp::getLightGroup(light)) {
    for (uint32_t i = 0; i < list->Count; ++i) {
      const TResultContainer& c = list->List[i];
      if (c.result_type != kResultRawImage || (c.light & kLightCodeMask) != (member & kLightCodeMask)) continue;
      // High-resolution images and containers without a buffer are passed over, and the search
      // goes on. The first one accepted ends it, even if its pixels turn out to be unusable.
      if (c.buffer == nullptr || (c.light & kHighResolutionBit) != 0) continue;
      auto* found = reinterpret_cast<TRawImageContainer*>(c.buffer);
      *raw = found;
      image = matViewOfRawImage(found);
      if (image.empty()) return -1;
      resolution = MeanResolution(found);
      return 0;
    }
  }
  return -1;
}

// Lights 6 and 24 fall back through their family, so 6 tries 6, 2, 4, 0x800000 and 32; any other
// light is tried alone. Unlike GetImageByLight, it takes high-resolution images too, and a match
// with a null buffer ends the search with -1.
int32_t GetImageCopyByLightFamily(const TResultContainerList* list, uint32_t light, TRawImageContainer** raw,
                                  cv::Mat& image) {
  if (list == nullptr || raw == nullptr) return 1;
  if (list->List == nullptr || list->Count == 0) return -1;
  std::vector<uint32_t> order;
  if (light == 6) order.assign(std::begin(kWhiteOrder), std::end(kWhiteOrder));
  else if (light == 24) order.assign(std::begin(kIrOrder), std::end(kIrOrder));
  else order.push_back(light);
  for (uint32_t wanted : order) {
    for (uint32_t i = 0; i < list->Count; ++i) {
      const TResultContainer& c = list->List[i];
      if (c.result_type != kResultRawImage || (c.light & kLightCodeMask) != (wanted & kLightCodeMask)) continue;
      auto* found = reinterpret_cast<TRawImageContainer*>(c.buffer);
      *raw = found;
      if (found == nullptr) return -1;
      return matCopyFromRawImage(found, image) == 0 && !image.empty() ? 0 : -1;
    }
  }
  return -1;
}

// Uses the first face of the first face detection result, measured against the first raw image
// with a non-zero size. The rectangle is already written when -1 reports that it doesn't lie on
// the page.
int32_t GetFaceRect(const TResultContainerList* list, cv::Rect& rect) {
  if (list == nullptr || list->List == nullptr || list->Count == 0) return -1;
  const TResultContainer* faces = nullptr;
  for (uint32_t i = 0; i < list->Count && faces == nullptr; ++i)
    if (list->List[i].result_type == kResultFaceDetection) faces = &list->List[i];
  if (faces == nullptr || faces->buffer == nullptr) return -1;
  const auto* result = reinterpret_cast<const TFaceDetectionResult*>(faces->buffer);
  if (result->Count <= 0 || result->Res == nullptr) return -1;
  const TRect r = result->Res[0].FaceRect;
  const int64_t width = static_cast<int64_t>(r.right) - r.left;
  const int64_t height = static_cast<int64_t>(r.bottom) - r.top;
  int64_t pageWidth = 0, pageHeight = 0;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kResultRawImage || c.buffer == nullptr) continue;
    const TRawImageContainer* raw = RawOf(c);
    if (raw->bmi == nullptr || raw->bmi->bmiHeader.biWidth == 0 || raw->bmi->bmiHeader.biHeight == 0) continue;
    // A bitmap header's height is negative for top-down rows, so only the magnitude counts.
    // Widening first keeps the absolute value of the smallest int32 defined.
    pageWidth = std::abs(static_cast<int64_t>(raw->bmi->bmiHeader.biWidth));
    pageHeight = std::abs(static_cast<int64_t>(raw->bmi->bmiHeader.biHeight));
    break;
  }
  // Turns the vertical axis over: on a page 1000 high, a face with top 200 and bottom 300 gets y
  // 700 and height 100. A bottom beyond the page gives y 0.
  const int64_t y = std::max<int64_t>(r.bottom, pageHeight) - r.bottom;
  auto fit = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  rect = cv::Rect(r.left, fit(y), fit(width), fit(height));
  // With no usable page image both page sizes are still 0, so this test fails for any face.
  const bool inside = r.left >= 0 && r.left + width <= pageWidth && y >= 0 && y + height <= pageHeight &&
                      width > 0 && height > 0;
  return inside ? 0 : -1;
}

// Cuts the same rectangle out of both images, each at its own resolution. A rectangle that misses
// an image leaves that slot unchanged, and the result is still 0.
int32_t SetResultImageCrops(const TRawImageContainer* sample, const TRawImageContainer* reference,
                            const cv::Rect* rect, TAuthenticityImageElement* element) {
  if (sample == nullptr || reference == nullptr || rect == nullptr || element == nullptr) return -1;
  ReplaceSlot(element->Image, CropOfRaw(sample, *rect), ResolutionPair(sample));
  ReplaceSlot(element->EtalonImage, CropOfRaw(reference, *rect), ResolutionPair(reference));
  return 0;
}

// The crop of the source goes into Image and the whole given matrix into EtalonImage, both marked
// with the source's resolution.
int32_t SetResultImageAndCrop(const cv::Mat& image, const TRawImageContainer* source, const cv::Rect& rect,
                              TAuthenticityImageElement* element) {
  if (image.empty() || source == nullptr || element == nullptr) return -1;
  const cv::Point resolution = ResolutionPair(source);
  ReplaceSlot(element->Image, CropOfRaw(source, rect), resolution);
  ReplaceSlot(element->EtalonImage, image, resolution);
  return 0;
}

int32_t SetResultImagePair(const cv::Mat& first, const cv::Mat& second, cv::Point resolution,
                           TAuthenticityImageElement* element) {
  return SetResultImagePairWithResolutions(first, resolution, second, resolution, element);
}

int32_t SetResultImagePairWithResolutions(const cv::Mat& first, cv::Point firstResolution, const cv::Mat& second,
                                          cv::Point secondResolution, TAuthenticityImageElement* element) {
  // Both matrices are tested before either slot is touched, so an empty one can't leave a new
  // image beside an old one. Note the order: the second goes into Image and the first into
  // EtalonImage.
  if (first.empty() || second.empty() || element == nullptr) return -1;
  ReplaceSlot(element->Image, second, secondResolution);
  ReplaceSlot(element->EtalonImage, first, firstResolution);
  return 0;
}

// False means only an empty image. When the encoder throws, the result is true with no bytes, so
// callers must look at the bytes as AttachImageJpegsToPack does. A quality of 0 stands for 75.
bool EncodeJpeg(const cv::Mat& image, std::vector<uint8_t>& bytes, int32_t quality) {
  if (image.empty()) return false;
  bytes.clear();
  const std::vector<int> params{cv::IMWRITE_JPEG_QUALITY, quality == 0 ? 75 : quality};
  try {
    cv::imencode(".jpg", image, bytes, params);
  } catch (const cv::Exception&) {
    // An image the encoder does not take (depth or channel count): no bytes.
    bytes.clear();
  }
  return true;
}

int32_t AttachImageJpegsToPack(PatternStore& store, const std::map<int32_t, cv::Mat>& images) {
  if (images.empty()) return 0;
  // The ids are gathered before the loop below adds records to the same store. Images whose id has
  // no key point or static record are skipped.
  std::vector<int32_t> ids;
  for (uint32_t i = 0; i < store.count && i < kPatternStoreSlots; ++i)
    if (store.slots[i].type == kRecordKeyPointJson || store.slots[i].type == kRecordStaticJson)
      ids.push_back(store.slots[i].id);
  for (const auto& [id, image] : images) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
    // Images without columns or 3000 and more pixels wide are left out without an error.
    if (image.cols < 1 || image.cols > 2999) continue;
    std::vector<uint8_t> bytes;
    EncodeJpeg(image, bytes, 75);
    // Stops at the first image that can't be encoded; templates added before it stay in the store.
    if (bytes.empty()) return -1;
    PatternStore::addBytes(store, kRecordTemplate, static_cast<int64_t>(bytes.size()), bytes.data(), id);
  }
  return 0;
}

}  // namespace patterns
