// The unique-pattern driver of the engine: each element of the description
// goes to the check of its kind; the filled result elements are gathered
// into the pattern check result, the ghost photo into the photo check.
#include <algorithm>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/common/LightImages.h"
#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/CellGrid.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/elements/ColorStrip.h"
#include "authenticity/patterns/elements/ElementSupport.h"
#include "authenticity/patterns/elements/FluorescentPattern.h"
#include "authenticity/patterns/elements/GhostPhotoUV.h"
#include "authenticity/patterns/elements/IRInvisiblePattern.h"
#include "authenticity/patterns/elements/LinedPattern.h"
#include "authenticity/patterns/elements/Microtext.h"
#include "authenticity/patterns/elements/PhotoChecks.h"
#include "authenticity/patterns/elements/TextLuminiscence.h"
#include "authenticity/patterns/elements/TransPattern.h"
#include "authenticity/patterns/elements/VariablePattern.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/RawImages.h"
#include "procmgr/container_queries.h"
#include "results/rcl_holder.h"

namespace patterns {

using namespace elements;

namespace {

// Upper bound of elementCount: the next free slot is elements[elementCount], so indexes run from 0
// to 15.
constexpr int32_t kMaxSlots = 16;
constexpr int32_t kCrossCorrDocument = 0x54C0AF6B;
constexpr int32_t kListedDocuments[] = {0x45CF1BD7, 0x519E209D, static_cast<int32_t>(0x80E1BC09), 0x2A4D44F3,
                                        static_cast<int32_t>(0x8BB137A8), static_cast<int32_t>(0xB7D4B9FB),
                                        0x1C0BE851};

// Appends the element to the check's pointer list; a failed growth leaves it unlisted.
void AppendToCheck(TAuthenticityCheckResult& check, TAuthenticityImageElement* element) {
  if (check.Reserve(check.Count + 1) != 0 || check.List == nullptr) return;
  check.List[check.Count] = element;
  ++check.Count;
}

// Takes the first raw image with a buffer whose masked light equals the one asked for, with no
// substitute lights. The pointer is borrowed from the list.
const TRawImageContainer* FirstRawOfLight(const TResultContainerList* list, uint32_t light) {
  for (TResultContainer* c : rclhelp::findContainersInList(list, kTypeRawImage))
    if ((c->light & 0x0FFFFFFFu) == light && c->buffer != nullptr)
      return reinterpret_cast<const TRawImageContainer*>(c->buffer);
  return nullptr;
}

// The taught reference of the element into the element object; false when
// the description has none for the id.
bool TakeEtalon(const std::map<int32_t, cv::Mat>& templates, int32_t id, CUniquePattern& element) {
  const auto found = templates.find(id);
  if (found == templates.end()) return false;
  // The clone lets a check change its reference without touching the taught one. An empty entry
  // still counts as found and leaves etalonImage untouched; CheckVariablePattern then answers
  // -17002.
  if (!found->second.empty()) element.etalonImage = found->second.clone();
  return true;
}

}  // namespace

// Returns -1 for a null list or an empty description, otherwise 0 even when elements fail, because
// a failed element is merely left out of the result. elementCount is not reset here, so new
// elements follow those already filled.
int32_t CPatterns::checkUniquePatterns(const TResultContainerList* input, bool teach) {
  common::log::function_scope log("Patterns: Unique patterns");
  if (input == nullptr || description.empty()) return -1;
  {
    // The holder is needed only to find the ids; the first one is copied out before the block
    // ends, and 0 stands for no chosen document.
    common::container::RclHolder holder;
    holder.addReferencesFromList(input);
    const std::vector<int32_t> ids = rclhelp::getChosenDocumentIds(holder);
    chosenDocumentId = ids.empty() ? 0 : ids.front();
  }
  log.log("Check Unique Patterns  START");
  // These pointers borrow from the input list and are filled on demand, so those of an earlier
  // call must go before this list is worked on.
  uvImageRef = irImageRef = whiteImageRef = nullptr;
  // With safeMode on, the elements and the photo checks run only if the settings are an object
  // with "Patterns_unique" true.
  if (safeMode) {
    const bool unique = safeModeSettings.isObject() && JsonBool(safeModeSettings, "Patterns_unique", false);
    if (!unique) return 0;
  }
  int32_t coloredTextResolution = 0;

  for (auto& [id, desc] : description) {
    const int32_t mode = JsonInt(desc, "mode");
    // Entry 99 is no element of its own; it carries the halo switch read in runPhotoChecks. Once
    // the slots are full, the remaining entries are passed over.
    if (id == 99 || mode == 2 || mode == 10 || elementCount >= kMaxSlots) continue;
    if (!JsonHas(desc, "light")) continue;
    const int32_t light = JsonInt(desc, "light");
    // Elements of light 128 are passed over when wholePageLumFound is already set.
    if ((light == 128 && wholePageLumFound) || mode == 4 || mode >= 15) continue;

    TAuthenticityImageElement& slot = elements[static_cast<size_t>(elementCount)];
    // Every element starts on a prepared slot: not done until its check says otherwise.
    FreeAuthenticityElementData(slot);
    // The branches below are not exclusive: the transmitted check goes by light and the others by
    // mode, so a mode 8 element of light 32 runs both on the same slot, the second only if the
    // first succeeded. An element that matches no branch keeps ok and is listed with its prepared
    // slot.
    bool ok = true;
    const int32_t teachFlag = teach ? 1 : 0;

    if (ok && mode == 8) {
      log.log("Patterns_IRObjectAbsence  START");
      CIRInvisiblePattern element;
      element.initialize(input, log);
      element.teachMode = teachFlag;
      ok = TakeEtalon(templateImages, id, element) && element.IRInvisiblePattern(desc, slot) == 0;
      if (ok) log.log("Patterns_IRObjectAbsence  FINISH");
    }
    if (ok && mode == 7) {
      log.log("Patterns_LinedObject  START");
      CLinedPattern element;
      element.initialize(input, log);
      element.teachMode = teachFlag;
      ok = TakeEtalon(templateImages, id, element) && element.LinedPattern(desc, slot, log) == 0;
      if (ok) log.log("Patterns_LinedObject  FINISH");
    }
    if (ok && mode == 11) {
      log.log("Patterns_GhostPhotoUV  START");
      CGhostPhotoUV element;
      element.initialize(input, log);
      element.teachMode = teachFlag;
      // The photo check has one slot: a later ghost-photo element refills it
      // instead of listing the same slot twice.
      if (photoCheck.Count == 0) FreeAuthenticityElementData(photoElement);
      // The ghost photo is checked without a taught reference and writes to photoElement, not to
      // the slot of this round.
      ok = element.GhostPhotoUV(desc, photoElement, log) == 0;
      if (ok) {
        if (photoCheck.Count == 0) AppendToCheck(photoCheck, &photoElement);
        photoCheck.UpdateResult();
        log.log("Patterns_GhostPhotoUV  FINISH");
      }
    }
    // Light alone selects this branch, whatever the mode.
    if (ok && (light == 32 || light == 64)) {
      log.log("ZOMA_Light_Transmitted  START");
      CTransPattern element;
      element.initialize(input, log);
      element.teachMode = teachFlag;
      ok = TakeEtalon(templateImages, id, element) && element.CheckTransPattern(desc, slot, log) == 0;
      if (ok) log.log("ZOMA_Light_Transmitted  FINISH");
    }
    if (ok && mode == 3) {
      log.log("Patterns_VariableObject  START");
      ok = runVariableElement(input, id, desc, slot, teachFlag, log) == 0;
      if (ok) log.log("Patterns_VariableObject  FINISH");
    }
    if (ok && mode == 6) {
      log.log("Patterns_ColoredText  START");
      ok = runColoredTextElement(input, desc, slot, teach, coloredTextResolution, log) == 0;
    }
    if (ok && mode == 13) {
      log.log("Check microtext START");
      CMicrotext element;
      element.teachMode = teachFlag;
      // Here the result of initialize decides too, and the && chain keeps the later steps from
      // running on a half-filled element.
      ok = element.initialize(input, desc, log) == 0 && TakeEtalon(templateImages, id, element) &&
           element.CheckMicrotext(desc, slot) == 0;
      if (ok) log.log("Check microtext FINISH");
    }
    if (ok && mode == 14) {
      log.log("Check fluorescent object START");
      CFluorescentPattern element;
      element.teachMode = teachFlag;
      // The two images are looked up directly instead of through initialize, so substitute lights
      // are not accepted. The uvImage slot holds the kLightWhiteUv image for this check, and the
      // resolution comes from the white one.
      element.uvImage = FirstRawOfLight(input, kLightWhiteUv);
      if (element.uvImage == nullptr) {
        log.log("FluorescentPattern::initialize: Image White + UV not found");
        ok = false;
      }
      if (ok) {
        element.whiteImage = FirstRawOfLight(input, kLightWhite);
        if (element.whiteImage == nullptr) {
          log.log("FluorescentPattern::initialize: White image not found");
          ok = false;
        } else {
          element.resolution = PpmX(element.whiteImage);
        }
      }
      ok = ok && TakeEtalon(templateImages, id, element) && element.CheckFluorescentPattern(input, desc, slot) == 0;
      if (ok) log.log("Check fluorescent object FINISH");
    }
    if (ok && mode == 12) {
      log.log("Check color stripe  START");
      ColorStrip element;
      element.initialize(input, log);
      element.teachMode = teachFlag;
      cv::Rect area;
      mmRectToImageRect(ReadRectFromJson(desc, "rect"), 8000, shapeEtalonImage.size(), area);
      // The stripe is a view into shapeEtalonImage, not a copy. Without a reference page or with
      // an empty area the check gets an empty matrix.
      const cv::Mat stripe = shapeEtalonImage.empty() || area.empty() ? cv::Mat() : shapeEtalonImage(area);
      ok = element.CheckColorStrip(desc, stripe, getPatternLayerShift(desc), slot, log) == 0;
      if (ok) log.log("Check color stripe  FINISH");
    }
    // A failed element does not advance elementCount, so the next one frees and reuses the same
    // slot.
    if (!ok) continue;

    if (teach) {
      // Only elements that passed their check stamp a status, and the light picks which of the
      // three it is.
      const uint16_t stamp = newStamp();
      if (light == 128) uvStatus = stamp;
      else if (IsListedLightType(static_cast<uint32_t>(light))) extendedStatus = stamp;
      else otherStatus = stamp;
    }
    // A ghost photo is already listed in photoCheck, so its slot stays free for the next element.
    if (mode != 11) {
      // An id set by the check is kept; otherwise the description's id is cut to 16 bits.
      if (slot.ElementID == 0) slot.ElementID = static_cast<uint16_t>(id);
      // The list stores the slot's address, so elements must not move while patternCheck refers to
      // it.
      AppendToCheck(patternCheck, &slot);
      ++elementCount;
    }
  }
  runPhotoChecks(input, log);
  return 0;
}

// Prepares the input of CheckVariablePattern: the reference, the crop of the page image and the
// photo. The crop goes in at the scale of the reference page, the photo at that of the page image.
int32_t CPatterns::runVariableElement(const TResultContainerList* input, int32_t id, Json::Value& desc,
                                      TAuthenticityImageElement& slot, int32_t teachFlag,
                                      common::log::function_scope& log) {
  CVariablePattern element;
  // The return is not tested: images read before a resolution mismatch stay, and a missing one
  // ends in -17002 below.
  element.initialize(input, log);
  element.teachMode = teachFlag;
  cv::Rect area;
  mmRectToImageRect(ReadRectFromJson(desc, "rect"), 8000, shapeEtalonImage.size(), area);
  // The taught reference comes first, then a cut from the reference page; with neither the element
  // ends in -17006.
  if (templateImages.count(id) != 0) {
    TakeEtalon(templateImages, id, element);
  } else if ((shapeEtalonOut.bits != nullptr || !shapeEtalonImage.empty()) && !area.empty()) {
    CropMat(shapeEtalonImage, element.etalonImage, area);
  } else {
    return -17006;
  }
  const int32_t light = JsonInt(desc, "light");
  // Only lights 128 and 3072 have an image here; for others raw stays null and the result is
  // -17002.
  const TRawImageContainer* raw = light == 128 ? element.uvImage : light == 3072 ? element.axialImage : nullptr;
  cv::Mat hi;
  if (raw == nullptr || matCopyFromRawImage(raw, hi) != 0 || hi.empty()) return -17002;
  const auto res = static_cast<float>(element.resolution);
  if (res <= 0) return -17023;
  // The margin c is 2.5 mm in page pixels, and s leads from the reference page at 8000 pixels per
  // metre to the page image. At a resolution of 20000 c is 50 and s is 2.5.
  const auto c = static_cast<int32_t>(res / 1000.0f * 2.5f);
  const float s = res / 8000.0f;
  const cv::Point shift = getPatternLayerShift(desc);
  // The row is reckoned from the lower edge, so page and reference are aligned at the bottom even
  // when their heights differ. With s 2.5, c 50 and no shift, an area at x 400 and 200 wide
  // becomes x 950 and 600 wide.
  cv::Rect e(static_cast<int32_t>(area.x * s - c) + shift.x,
             static_cast<int32_t>(hi.rows - (shapeEtalonImage.rows - area.y) * s - c) - shift.y,
             static_cast<int32_t>(area.width * s + 2 * c), static_cast<int32_t>(area.height * s + 2 * c));
  cv::Mat crop;
  CropMat(hi, crop, e);

  cv::Rect p;
  const bool listed = std::find(std::begin(kListedDocuments), std::end(kListedDocuments), element.documentId) !=
                      std::end(kListedDocuments);
  element.listedDocument = listed;
  cv::Rect face;
  bool fromGraphics = false;
  // A listed document skips the face lookup and relies on the graphic field; for others the field
  // is used when no face is found.
  if (!listed && GetFaceRect(input, face) == 0) {
    p = face;
  } else if (GetGraphicFieldRect(input, p) == 0) {
    fromGraphics = true;
  }
  cv::Mat photo;
  if (p.width != 0 && p.height != 0) {
    // The face lookup answers top-down already; the graphic field counts rows from the lower edge.
    if (fromGraphics) p.y = FlipY(p.y, p.height, hi.rows);
    CropMat(hi, photo, p);
    const cv::Rect both = e & p;
    // More than a quarter of the window must lie on the photo. For a window of 200 by 100 the
    // limit is 5000 pixels, so an overlap of 60 by 100 counts, and the crop shrinks to the
    // overlap.
    if (both.area() > e.width * e.height / 4.0) {
      element.photoOverlap = true;
      e.height = both.height;
      CropMat(hi, crop, both);
    }
  }
  // The listed test above used the id read by initialize, so this assignment has to come after it.
  element.documentId = chosenDocumentId;
  if (!crop.empty()) {
    // Brings the crop back to the reference scale: at s 2.5 a crop 600 wide becomes 240. A side
    // that would round down to 0 leaves the crop as it is.
    const cv::Size base(static_cast<int32_t>(crop.cols / s), static_cast<int32_t>(crop.rows / s));
    if (base.width > 0 && base.height > 0) cv::resize(crop, crop, base, 0, 0, cv::INTER_LINEAR);
  }
  const int32_t result = element.CheckVariablePattern(crop, photo, desc, slot, log);
  // The check derives the area from the description's rectangle, which knows nothing of the layer
  // shift, so the shift is added afterwards.
  if (result == 0) {
    slot.Area.left += shift.x;
    slot.Area.right += shift.x;
    slot.Area.top += shift.y;
    slot.Area.bottom += shift.y;
  }
  return result;
}

// Runs the text fields of the visual record through the colour check and stores the image pair in
// the slot. It ends in -17002 without a UV image, a resolution or a text record.
int32_t CPatterns::runColoredTextElement(const TResultContainerList* input, Json::Value& desc,
                                         TAuthenticityImageElement& slot, bool teach, int32_t& cachedResolution,
                                         common::log::function_scope& log) {
  log.log("Patterns_ColoredText getImage START");
  cv::Mat uv;
  int32_t res = 0;
  // An image found by an earlier element is reused as a view; header and bits are both required
  // for that.
  if (uvImageRef != nullptr && uvImageRef->bmi != nullptr && uvImageRef->bits != nullptr) {
    uv = matViewOfRawImage(uvImageRef);
    // A later coloured-text element keeps the resolution of the cached image.
    res = cachedResolution;
  } else if (GetImageByLight(input, kLightUv, &uvImageRef, uv, res) != 0) {
    uv.release();
    res = 0;
  }
  cachedResolution = res;
  log.log("Patterns_ColoredText getImage FINISH");
  if (uv.empty() || res == 0) return -17002;
  // The checker is handed the elements filled so far; the current slot lies just behind them, at
  // index elementCount.
  CTextLuminiscence checker(uv, res / 1000.0, elements.data(), elementCount);
  cv::Mat page;
  if (!shapeEtalonImage.empty()) {
    cv::Rect area;
    mmRectToImageRect(ReadRectFromJson(desc, "rect"), 8000, shapeEtalonImage.size(), area);
    CropMat(shapeEtalonImage, page, area);
    log.log("Patterns_ColoredText  FINISH");
  }
  const TDocVisualExtendedInfo* info = nullptr;
  // The first record with a buffer is used, later ones are ignored.
  for (TResultContainer* c : rclhelp::findContainersInList(input, kTypeVisualExtended))
    if (c->buffer != nullptr) {
      info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
      break;
    }
  if (info == nullptr) return -17002;
  // A record without a field array checks nothing and is still no failure.
  for (uint32_t i = 0; info->pArrayFields != nullptr && i < info->nFields; ++i)
    checker.CheckTextFieldColor(&info->pArrayFields[i], desc, teach, log);
  const cv::Rect r(slot.Area.left, slot.Area.top, slot.Area.right - slot.Area.left, slot.Area.bottom - slot.Area.top);
  // uvWorkImage, when present, takes precedence over the raw UV image as the source of the result
  // crop.
  if (!uvWorkImage.empty()) {
    cv::Mat crop;
    CropMat(uvWorkImage, crop, r);
    SetResultImagePair(page, crop, PpmPair(uvImageRef), &slot);
  } else {
    SetResultImageAndCrop(page, uvImageRef, r, &slot);
  }
  return 0;
}

// Runs after the element loop and appends up to two more elements, correlation first and halo
// second, each only if a slot is left and its check returns 0.
void CPatterns::runPhotoChecks(const TResultContainerList* input, common::log::function_scope& log) {
  (void)log;
  // For kCrossCorrDocument the halo check stays closed unless the correlation was tried, which
  // takes a missing UV image and both white and IR. For other documents it is open from the start.
  bool halo = true;
  if (chosenDocumentId == kCrossCorrDocument) {
    halo = false;
    if (elementCount < kMaxSlots) {
      cv::Mat scratch;
      // Only the pointer is wanted here; the matrix copy lands in scratch and is not read.
      if (uvImageRef == nullptr) GetImageCopyByLightFamily(input, kLightUv, &uvImageRef, scratch);
      if (uvImageRef == nullptr) {
        if (whiteImageRef == nullptr) GetImageCopyByLightFamily(input, kLightWhite, &whiteImageRef, scratch);
        if (irImageRef == nullptr) GetImageCopyByLightFamily(input, kLightIr, &irImageRef, scratch);
        if (whiteImageRef != nullptr && irImageRef != nullptr) {
          TAuthenticityImageElement& slot = elements[static_cast<size_t>(elementCount)];
          FreeAuthenticityElementData(slot);
          CPhotoCrossCorr element(whiteImageRef, irImageRef);
          // On failure the slot is not counted, and the halo check below may free and take it.
          if (element.check(input, slot) == 0) {
            AppendToCheck(patternCheck, &slot);
            ++elementCount;
          }
          halo = true;
        }
      }
    }
  }
  // The limit is tested again because the correlation may have taken the last slot.
  if (!halo || elementCount >= kMaxSlots) return;
  const auto blank = description.find(99);
  // The halo check is off unless entry 99 exists and switches it on.
  if (blank == description.end() || !JsonBool(blank->second, "checkPhotoHalo", false)) return;
  cv::Mat uv, white, ir, scratch;
  if (uvImageRef == nullptr) GetImageCopyByLightFamily(input, kLightUv, &uvImageRef, scratch);
  if (whiteImageRef == nullptr) GetImageCopyByLightFamily(input, kLightWhite, &whiteImageRef, scratch);
  if (irImageRef == nullptr) GetImageCopyByLightFamily(input, kLightIr, &irImageRef, scratch);
  // All three lights are needed; if one is missing, no element is listed and no error is reported.
  if (uvImageRef == nullptr || whiteImageRef == nullptr || irImageRef == nullptr) return;
  // Cached images count as much as fetched ones: all three become matrices.
  matCopyFromRawImage(uvImageRef, uv);
  matCopyFromRawImage(whiteImageRef, white);
  matCopyFromRawImage(irImageRef, ir);
  // The constructor takes IR before white and UV, unlike the order of the fetches above, and the
  // resolution is that of the UV image.
  CPhotoHalo element(ir, white, uv, PpmX(uvImageRef));
  TAuthenticityImageElement& slot = elements[static_cast<size_t>(elementCount)];
  FreeAuthenticityElementData(slot);
  if (element.check(input, slot) == 0) {
    // Ties the result to description entry 99, where the check was switched on.
    slot.ElementID = 99;
    AppendToCheck(patternCheck, &slot);
    ++elementCount;
  }
}

}  // namespace patterns
