// Whole-page reference images of a taught document type: the etalon show
// image (the UV page at 4000 pixels per metre with the portrait blurred) and
// the shape etalons (the UV page and the pages under the extended lights at
// 8000), kept in the engine and stored as JPEG records of their stores.
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/common/LightImages.h"
#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/PatternImages.h"

namespace patterns {
namespace {

struct EtalonKind {
  int32_t kind;
  uint32_t light;
  int32_t store;
  int32_t quality;
};

constexpr EtalonKind kEtalonKinds[] = {
    {kRecordEtalonShow, 128, kStoreUv, 50},   {kRecordShapeEtalon, 128, kStoreUv, 75},
    {12, 0x10000, kStoreExtended, 75},        {13, 0x80000, kStoreExtended, 75},
    {14, 0x100000, kStoreExtended, 75},       {15, 0x100, kStoreExtended, 75},
};

const EtalonKind* FindKind(int32_t kind) {
  for (const EtalonKind& k : kEtalonKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

cv::Mat Grey(const cv::Mat& image) {
  if (image.channels() != 3) return image;
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

// The number of pixels in which two images of one size differ; -1 when
// their sizes or channel counts differ.
int64_t DifferingPixels(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.dims != b.dims || a.channels() != b.channels()) return -1;
  cv::Mat differ;
  cv::compare(Grey(a), Grey(b), differ, cv::CMP_NE);
  return cv::countNonZero(differ);
}

// The portrait of the page blurred beyond recognition in place: shrunk to a
// twentieth, box-blurred and blown up again.
void BlurPortrait(const TResultContainerList* input, cv::Mat& page) {
  cv::Rect rect;
  bool topDown = true;
  if (GetFaceRect(input, rect) != 0) {
    rect = cv::Rect();
    if (GetGraphicFieldRect(input, rect) != 0) return;
    // The graphic field counts rows from the lower edge and is turned here;
    // the face rectangle comes top-down already and is not turned again.
    topDown = false;
  }
  if (rect.width <= 0 || rect.height <= 0) return;
  if (rect.height > rect.width) rect.height /= 2;
  if (!topDown) rect.y = std::max(page.rows, rect.y + rect.height) - rect.height - rect.y;
  rect &= cv::Rect(0, 0, page.cols, page.rows);
  if (rect.width < 20 || rect.height < 20) return;
  cv::Mat roi = page(rect);
  cv::Mat small;
  cv::resize(roi, small, cv::Size(roi.cols / 20, roi.rows / 20), 0, 0, cv::INTER_LINEAR);
  if (small.empty()) return;
  cv::blur(small, small, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT);
  cv::Mat back;
  cv::resize(small, back, roi.size(), 0, 0, cv::INTER_LINEAR);
  back.copyTo(roi);
}

int32_t RoundAway(float v) { return static_cast<int32_t>(std::round(v)); }

}  // namespace

int32_t CPatterns::saveEtalonImage(const TResultContainerList* input, int32_t kind, int32_t target) {
  if (input == nullptr) return kPatternsMissingInput;
  const EtalonKind* k = FindKind(kind);
  if (k == nullptr) return kPatternsMissingInput;
  TRawImageContainer* raw = nullptr;
  cv::Mat page;
  int32_t r = 0;
  if (GetImageByLight(input, k->light, &raw, page, r) != 0 || page.empty()) return kPatternsMissingInput;
  if (r < (target == 4000 ? 4000 : 6000)) return kPatternsMissingInput;

  if (kind == kRecordShapeEtalon) previousShapeSample = page.clone();
  if (kind == kRecordEtalonShow) {
    BlurPortrait(input, page);
    if (!previousShapeSample.empty()) {
      const int64_t differing = DifferingPixels(previousShapeSample, page);
      previousShapeSample.release();
      // The very page just saved as the shape etalon: nothing new to show.
      if (differing == 0) return kPatternsOk;
    }
  }

  const float f = static_cast<float>(target) / static_cast<float>(r);
  const int32_t width = 4 * RoundAway(static_cast<float>(page.cols) * f * 0.25f);
  const int32_t height = 4 * RoundAway(static_cast<float>(page.rows) * f * 0.25f);
  if (width <= 0 || height <= 0) return kPatternsMaskStepFailed;
  cv::Mat scaled;
  cv::resize(page, scaled, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  if (scaled.empty()) return kPatternsMaskStepFailed;

  if (kind == kRecordEtalonShow && !shapeEtalonImage.empty()) {
    // Both in millimetres: the show image at 4 pixels, the shape etalon at 8.
    const double dx = std::fabs(width * 0.25 - shapeEtalonImage.cols * 0.125);
    const double dy = std::fabs(height * 0.25 - shapeEtalonImage.rows * 0.125);
    if (std::max(dx, dy) > 10.0) return kPatternsMissingInput;
  }

  // A full store without a record of the kind has no room for it: refused
  // before anything is changed, so no record is lost on the way.
  PatternStore& store = storeAt(k->store);
  int32_t existing = -1;
  for (uint32_t i = 0; i < store.count && existing < 0; ++i)
    if (store.slots[i].type == kind) existing = static_cast<int32_t>(i);
  if (existing < 0 && store.count >= kPatternStoreSlots) return kPatternsFailed;

  // The image is kept only once its JPEG exists: a failed encoding leaves
  // the kept image and the store as they were, like every other refusal,
  // so the engine never shows an etalon its store does not hold.
  std::vector<uint8_t> jpeg;
  if (!EncodeJpeg(scaled, jpeg, k->quality) || jpeg.empty()) return kPatternsEncodingFailed;
  if (kind == kRecordEtalonShow) etalonShowImage = scaled;
  else if (kind == kRecordShapeEtalon) shapeEtalonImage = scaled;
  else extendedShapeImages[static_cast<size_t>(kind - 12)] = scaled;

  if (existing >= 0) PatternStore::remove(store, static_cast<uint32_t>(existing));
  if (PatternStore::addBytes(store, kind, static_cast<int64_t>(jpeg.size()), jpeg.data(), 99) != 0)
    return kPatternsFailed;
  stampAt(k->store) = newStamp();
  referencesChanged = true;
  return kPatternsOk;
}

int32_t CPatterns::saveShapeEtalons(const TResultContainerList* input) {
  const int32_t result = saveEtalonImage(input, kRecordShapeEtalon, 8000);
  if (result != kPatternsOk) return result;
  for (int32_t kind = kRecordExtendedFirst; kind <= kRecordExtendedLast; ++kind) saveEtalonImage(input, kind, 8000);
  return kPatternsOk;
}

}  // namespace patterns
