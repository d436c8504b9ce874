/*
 * Collects from a result list what the pattern element checks share: page images by light, the
 * portrait rectangle, the document id, the sample path and one common resolution. The image slots
 * borrow the list's buffers, so the list has to outlive their use. One pass fills the exact lights
 * and only notes the substitutes, which go into slots still empty after the pass, so an exact
 * light wins wherever it stands in the list.
 */
#include "authenticity/patterns/elements/UniquePattern.h"

#include <opencv2/core.hpp>
#include <cstring>

#include "authenticity/patterns/elements/ElementSupport.h"
#include "common/log/function_scope.h"
#include "platform/wintypes.h"
#include "results/records/candidate_records.h"
#include "results/records/graphic_records.h"

namespace patterns {

using namespace elements;

void CUniquePattern::clearSlots() {
  whiteImage = irImage = uvImage = transmittedImage = transmittedIrImage = axialImage = nullptr;
}

int32_t CUniquePattern::reset() {
  etalonImage.release();
  documentId = -1;
  teachMode = 0;
  portraitRect = cv::Rect();
  resolution = 0;
  clearSlots();
  return 0;
}

int32_t CUniquePattern::loadImages() { return 0; }

int32_t CUniquePattern::initialize(const TResultContainerList* list, common::log::function_scope& log) {
  log.log("CUniquePattern initialize  START");
  if (list == nullptr || list->List == nullptr || list->Count == 0) return -17002;
  const TRawImageContainer* whiteFallback = nullptr;
  const TRawImageContainer* irFallback = nullptr;
  const TRawImageContainer* axialFallback = nullptr;
  int32_t result = 0;
  // A mismatch of resolutions sets result, and the loop condition ends the pass, since the break
  // inside the switch leaves only the switch.
  for (uint32_t i = 0; i < list->Count && result == 0; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.buffer == nullptr) continue;
    switch (c.result_type) {
      case kTypeChosenCandidate:
        // The buffer is the candidate record whatever its length: the
        // record's own, 8 for one held by pointer, 0 from a host's JSON list.
        documentId = reinterpret_cast<const TOneCandidate*>(c.buffer)->ID;
        break;
      case kTypeSamplePath: {
        const auto* text = reinterpret_cast<const char*>(c.buffer);
        // A length of 0 means unknown here, so the text must then be terminated; otherwise the
        // scan stops at buf_length.
        samplePath.assign(text, c.buf_length != 0 ? strnlen(text, c.buf_length) : std::strlen(text));
        break;
      }
      case kTypeGraphics: {
        const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(c.buffer);
        if (info->pArrayFields == nullptr) break;
        for (uint32_t f = 0; f < info->nFields; ++f) {
          const TDocGraphicField& field = info->pArrayFields[f];
          // Only the first field of type 201 gives the portrait; its right and bottom edges turn
          // into sizes, so 100 to 400 gives a width of 300.
          if (field.FieldType != 201) continue;
          const TRect r = field.FieldRect;
          portraitRect = cv::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
          break;
        }
        break;
      }
      case kTypeRawImage: {
        // The top four bits are dropped before the light is compared.
        const uint32_t light = c.light & 0x0FFFFFFFu;
        if (light == 0) break;
        const auto* image = reinterpret_cast<const TRawImageContainer*>(c.buffer);
        const int32_t ppm = PpmX(image);
        if (resolution == 0) resolution = ppm;
        else if (ppm != resolution) {
          result = -17002;
          break;
        }
        switch (light) {
          case 6: whiteImage = image; break;
          case 24: irImage = image; break;
          case 128: uvImage = image; break;
          case 32: transmittedImage = image; break;
          case 64: transmittedIrImage = image; break;
          case 3072: axialImage = image; break;
          case 2:
          case 4:
          case 0x800000:
            // The first of these lights is kept, while for 512 the last one in the list wins.
            if (whiteFallback == nullptr) whiteFallback = image;
            break;
          case 8:
          case 16:
          case 0x1000000:
            if (irFallback == nullptr) irFallback = image;
            break;
          case 512: axialFallback = image; break;
          default: break;
        }
        break;
      }
      default: break;
    }
  }
  // The portrait is clipped to the page of the last substitute used, in the order white, IR,
  // axial. On a page 1000 wide, x 900 with width 300 shrinks to width 100. Without a substitute it
  // stays as read.
  const TRawImageContainer* lastFallback = nullptr;
  if (whiteImage == nullptr && whiteFallback != nullptr) lastFallback = whiteImage = whiteFallback;
  if (irImage == nullptr && irFallback != nullptr) lastFallback = irImage = irFallback;
  if (axialImage == nullptr && axialFallback != nullptr) lastFallback = axialImage = axialFallback;
  if (lastFallback != nullptr && portraitRect.width != 0) {
    const int32_t w = lastFallback->bmi != nullptr ? lastFallback->bmi->bmiHeader.biWidth : 0;
    // A top-down bitmap has a negative biHeight, hence the absolute value.
    const int32_t h = lastFallback->bmi != nullptr ? std::abs(lastFallback->bmi->bmiHeader.biHeight) : 0;
    if (portraitRect.height == 0 || h == 0) portraitRect = cv::Rect();
    else portraitRect &= cv::Rect(0, 0, w, h);
  }
  log.log("CUniquePattern initialize  FINISH");
  return result;
}

}  // namespace patterns
