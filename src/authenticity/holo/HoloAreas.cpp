// The element list of a document: hologram zones from the description's
// graphic rectangles, OVI, laser-image and dynamic-print zones from its
// security rectangles, as pixel rectangles of the current page image.
#include <algorithm>

#include <json/value.h>

#include "authenticity/holo/HoloInternal.h"
#include "authenticity/holo/HoloPhoto.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Rectangles.h"
#include "procmgr/container_helpers.h"
#include "procmgr/document_descriptions.h"
#include "procmgr/json_utils.h"

using common::container::RclHolder;
using nlohmann::json;
using namespace holo;

namespace {

// The entry's "relRect" in pixels of an image of `size` at `resolution`,
// moved by the binding offset of its layer; false without a usable relRect.
bool entryRect(const json& entry, const TResultContainerList* list, cv::Size size, int32_t resolution,
               HoloRect& out) {
  // The entry's string is wrapped again as a jsoncpp object because GetFieldRectFromRelRect takes
  // that library's type, while the description itself is read with nlohmann.
  const json& rel = member(entry, "relRect");
  if (!rel.is_string()) return false;
  Json::Value field(Json::objectValue);
  field["relRect"] = rel.get<std::string>();
  cv::Rect r;
  if (GetFieldRectFromRelRect(field, size, resolution, r) != 0) return false;
  // The rectangle is unpacked because the binding offset is applied to separate integers in place.
  // An entry without "layer" counts as layer 0.
  int32_t x = r.x, y = r.y, w = r.width, h = r.height;
  rclhelp::applyBindOffsetToRect(list, x, y, w, h, toInt32(member(entry, "layer"), 0), 0.65f);
  out = HoloRect{x, y, w, h};
  return true;
}

// Malformed text gives null instead of an exception: the last parse argument turns throwing off,
// and the discarded marker is replaced by null, which fails the callers' object tests.
json parseDescription(const std::string& text) {
  json value = json::parse(text, nullptr, false);
  return value.is_discarded() ? json() : value;
}

}  // namespace

// Fills m_elementRects and m_elementKinds, both keyed by element number, and returns 0, or -1 when
// the description gives nothing to work with. It runs on the white frame and again on the hologram
// frames, so entries of the same number are overwritten and values collected between frames must
// not be replaced here.
int32_t CHoloPhoto::loadDocLivenessRects(RclHolder& holder) {
  common::log::function_scope fs("HoloPhoto:loadDocLivenessRects");
  Json::Value descriptionValue;
  rclhelp::getDocumentJson(holder, descriptionValue);
  if (descriptionValue.isNull()) return -1;
  const json description = parseDescription(rclhelp::jsonToCompactString(descriptionValue));
  const json& document = member(description, "document");
  if (!document.is_object()) return -1;
  fs.log("Description loaded for {} - {}", stringMember(document, "country"), stringMember(document, "caption"));

  const json& auth = member(document, "dAuthenticity");
  if (auth.is_null()) return -1;
  // A "dAuthenticity" that is not an integer counts as no bits set, so it passes only under forced
  // package capture. A null one has already ended the load, even with forced capture.
  const uint64_t bits = auth.is_number_integer() ? auth.get<uint64_t>() : 0;
  if ((bits & (kHologramsCheck | kLivenessCheck)) == 0 && !packageForceCapture()) return -1;

  // These are copies, because securityRects may be replaced below by the list of another document.
  json graphicRects = member(document, "graphicRects");
  json securityRects = member(document, "securityRects");
  m_authSourceDocId = toDocumentId(member(document, "AuthSourceDocumentID"), 0);
  // The other document's list is used only when its id is set and "AuthSourceType" has the bit 4:
  // a type of 5 passes, a type of 3 does not. If that description is empty or has no
  // "securityRects", the document's own list stays in use.
  if (m_authSourceDocId != 0 && (intMember(document, "AuthSourceType") & 4) != 0) {
    std::string text;
    getDocumentDescriptionById(m_authSourceDocId, text);
    if (!text.empty()) {
      const json source = parseDescription(text);
      const json& sourceDocument = member(source, "document");
      if (sourceDocument.contains("securityRects")) {
        securityRects = sourceDocument["securityRects"];
        fs.log("get security rects from {} - {}", stringMember(sourceDocument, "country"),
               stringMember(sourceDocument, "caption"));
      }
    }
  } else if (m_authSourceDocId == 0) {
    fs.log("get security rects from {} - {}", stringMember(document, "country"), stringMember(document, "caption"));
  }
  // loadHoloModel reads this id as its second choice, so it must be set before the graphic
  // rectangles are walked.
  m_holoSourceDocId = toDocumentId(member(document, "HoloSourceDocumentID"), 0);
  if (m_holoSourceDocId != 0) fs.log("use hologram model from doc: {}", m_holoSourceDocId);

  const bool noGraphics = !graphicRects.is_array() || graphicRects.empty();
  const bool noSecurity = !securityRects.is_array() || securityRects.empty();
  if (noGraphics && noSecurity) {
    fs.log("Graphic rects and Security Rects are empty");
    return -1;
  }

  // The first raw image with a usable size sets the scale for the rectangles. A bitmap height may
  // be negative, which marks top-down rows, hence the absolute value. Without such an image the
  // size stays 0 by 0.
  cv::Size size(0, 0);
  for (TResultContainer* c : holder.findByType(kRawImage)) {
    if (c->buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw->bmi == nullptr) continue;
    const int32_t w = raw->bmi->bmiHeader.biWidth;
    const int32_t h = std::abs(raw->bmi->bmiHeader.biHeight);
    if (w > 0 && h > 0) {
      size = cv::Size(w, h);
      break;
    }
  }
  // Absent parameters differ from a flag that is off: without parameters the OVI, laser-image and
  // dynamic-print branches run, with parameters each needs its own flag.
  const bool hasParams = !m_livenessParams.is_null() && !m_livenessParams.empty();
  if (hasParams && !livenessFlag("checkHolo")) fs.log("Holograms check disabled by params");
  // Cleared first because the loop below can only set it.
  m_comparePortrait = false;
  const TResultContainerList* list = &holder.list();

  if (graphicRects.is_array()) {
    for (const json& entry : graphicRects) {
      const int64_t fieldType = intMember(entry, "fieldType", 0);
      // The portrait flags are taken before the hologram filter, so they are set even when no
      // hologram check is wanted.
      if (fieldType == 201) m_hasPortraitField = true;
      if (fieldType == 210 && boolMember(entry, "forLiveness") && boolMember(entry, "comparePortrait"))
        m_comparePortrait = true;
      const bool taken = checkHologram_ || livenessFlag("checkHolo");
      if (!taken || fieldType != 209 || !entry.contains("relRect") || !entry.contains("number")) continue;
      HoloRect rect;
      if (!entryRect(entry, list, size, m_imageResolution, rect)) continue;
      const bool pattern = entry.contains("checkHoloPattern");
      if (pattern) {
        // A pattern zone grows by a quarter of its size on each side: 100 by 40 at (50, 30)
        // becomes 150 by 60 at (25, 20).
        const int32_t w = rect.width;
        const int32_t h = rect.height;
        HoloRect wide{std::max(0, rect.x - w / 4), std::max(0, rect.y - h / 4), w + w / 2, h + h / 2};
        // A widened zone that reaches the right or bottom edge is shifted back with its size kept.
        // In an image 160 wide, x = 25 with width 150 moves to x = 10. If the zone is larger than
        // the image the origin turns negative, and the intersection below trims it.
        if (wide.x + wide.width >= size.width) wide.x = size.width - wide.width;
        if (wide.y + wide.height >= size.height) wide.y = size.height - wide.height;
        rect = wide;
      }
      const cv::Rect clipped = cv::Rect(rect.x, rect.y, rect.width, rect.height) & cv::Rect(0, 0, size.width, size.height);
      rect = clipped.width > 0 && clipped.height > 0 ? HoloRect{clipped.x, clipped.y, clipped.width, clipped.height}
                                                     : HoloRect{};
      // The width is cut to a multiple of 4, so 150 becomes 148.
      rect.width -= rect.width % 4;
      // Portrait hologram entries stop here and get neither a rectangle nor a kind.
      if (entry.contains("checkHoloPortrait")) continue;
      const int32_t number = toInt32(entry["number"], 0);
      // The rectangle is stored before a kind is known; an entry with none of the keys tested
      // below has a rectangle but no kind.
      m_elementRects[number] = rect;
      if (pattern) {
        // The kind depends on whether a network can be made ready for this document; otherwise the
        // zone falls back to the colour check but keeps its widened rectangle.
        loadHoloModel();
        if (checkers_->detectorReady()) {
          fs.log("object # {} is holo for check shape", number);
          m_elementKinds[number] = LivenessElementKind::HoloShape;
        } else {
          fs.log("Model for holo not found. Switch object # {} to color check", number);
          m_elementKinds[number] = LivenessElementKind::HoloColorChange;
        }
      }
      // Order matters when an entry has several keys: the colour check replaces a shape kind, and
      // the floating test below replaces both.
      if (entry.contains("checkHoloColorChange")) {
        fs.log("object # {} is holo for color check", number);
        m_elementKinds[number] = LivenessElementKind::HoloColorChange;
      }
      if (entry.contains("checkFloatingHolo")) {
        fs.log("object # {} is floating holo", number);
        m_elementKinds[number] = LivenessElementKind::FloatingHolo;
      }
    }
  }

  bool mliTaken = false;
  if ((checkLiveness_ || (!m_makeDataForPackage.is_null() && !m_makeDataForPackage.empty())) &&
      securityRects.is_array()) {
    for (const json& entry : securityRects) {
      if (!entry.contains("relRect") || !entry.contains("number") || intMember(entry, "elementType", -1) != 0) continue;
      // Security elements share the maps with the graphic ones, so their numbers are shifted by
      // 10: entry 3 becomes element 13.
      const int32_t number = toInt32(entry["number"], 0) + 10;
      const int64_t elementClass = intMember(entry, "elementClass", -1);
      const int64_t filter = intMember(entry, "filter", -1);
      HoloRect rect;
      // The pair of class and filter chooses the kind: 1 and 10 for OVI, 4 and 17 for laser
      // images, 4 and 16 for dynamic prints. Other pairs are passed over.
      if (elementClass == 1 && filter == 10) {
        if (hasParams && !livenessFlag("checkOVI")) {
          fs.log("OVI elements check disabled by params");
          continue;
        }
        if (!entryRect(entry, list, size, m_imageResolution, rect)) continue;
        m_elementRects[number] = rect;
        m_elementKinds[number] =
            entry.contains("lowSaturatedObj") ? LivenessElementKind::OviLowSaturated : LivenessElementKind::Ovi;
        fs.log("object # {} is OVI element", number);
      } else if (elementClass == 4 && filter == 17) {
        if (hasParams && !livenessFlag("checkMLI")) {
          fs.log("MLI elements check disabled by params");
          continue;
        }
        // A laser image with neither portrait nor text is left out.
        if (!boolMember(entry, "hasPortrait") && !boolMember(entry, "hasText")) continue;
        if (!entryRect(entry, list, size, m_imageResolution, rect)) continue;
        m_elementRects[number] = rect;
        m_elementKinds[number] = LivenessElementKind::Mli;
        // The entry is kept from the first load only. checkWhiteImg writes frame counters into it,
        // and a later load would wipe them.
        if (m_elementParams.count(number) == 0) m_elementParams[number] = entry;
        fs.log("object # {} is MLI element", number);
        mliTaken = true;
      } else if (elementClass == 4 && filter == 16) {
        if (hasParams && !livenessFlag("checkDynaprint")) {
          fs.log("Dynaprints elements check disabled by params");
          continue;
        }
        // References are loaded once and then reused: first under the document's own id, then
        // under the source document's. If neither gives any, the element is not listed.
        if (!checkers_->hasDynaprintReferences()) {
          checkers_->loadDynaprintReferences(m_docId, list, entry);
          if (!checkers_->hasDynaprintReferences()) checkers_->loadDynaprintReferences(m_authSourceDocId, list, entry);
          if (!checkers_->hasDynaprintReferences()) {
            fs.log("dynaprint etalons not found");
            continue;
          }
          fs.log("dynaprint etalons loaded");
        }
        if (!entryRect(entry, list, size, m_imageResolution, rect)) continue;
        fs.log("object # {} is dynaprint element", number);
        m_elementRects[number] = rect;
        m_elementKinds[number] = LivenessElementKind::Dynaprint;
        if (m_elementParams.count(number) == 0) m_elementParams[number] = entry;
      }
    }
  }
  // The expected texts are read only when a laser image was taken and none are known yet.
  if (mliTaken && checkers_->mliExpectedTexts.empty()) checkers_->loadMliTextFields(list, description);
  if (mliTaken)
    for (const auto& [number, text] : checkers_->mliExpectedTexts) fs.log("etalon Str for field {}: {}", number, text);
  fs.log("Total objects count: {}", m_elementKinds.size());
  return 0;
}

void CHoloPhoto::loadHoloModel() {
  const int32_t ids[4] = {m_docId, m_holoSourceDocId, m_docId, m_holoSourceDocId};
  const char* extensions[4] = {".zip", ".zip", ".onnx", ".onnx"};
  for (int k = 0; k < 4; ++k) {
    if (ids[k] == 0) continue;
    const std::string path = "holo/" + std::to_string(ids[k]) + extensions[k];
    if (checkers_->initDetector(path, ids[k]) && checkers_->detectorReady()) return;
  }
}
