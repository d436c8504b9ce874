#include "procmgr/helpers/geometry_helpers.h"

#include <algorithm>
#include <cstdlib>

#include "modularity/ModuleOrchestrator.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "procmgr/document_descriptions.h"
#include "procmgr/helpers/description_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/position_helpers.h"
#include "results/rcl_holder.h"
#include "results/records/graphic_records.h"
#include "results/records/mrz_quality_records.h"

namespace rclhelp {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kBarCodes = 5;
constexpr uint32_t kGraphics = 6;
constexpr uint32_t kMrzQuality = 7;
constexpr int32_t kTwoPageDocument = 643060834;
constexpr int32_t kProcMgrTimeout = 12214;

const Json::Value& documentOf(const Json::Value& d) {
  if (d.isObject() && d["document"].isObject()) return d["document"];
  return Json::Value::nullSingleton();
}

int32_t intOf(const Json::Value& object, const char* name, int32_t fallback) {
  if (!object.isObject()) return fallback;
  return jsonToInt32(object[name], fallback);
}

bool placesPortrait(const Json::Value& document) {
  if (!document.isObject() || !document["graphicRects"].isArray()) return false;
  for (const Json::Value& item : document["graphicRects"])
    if (intOf(item, "fieldType", 0) == 201 && item["relRect"].isString() && !item["relRect"].asString().empty())
      return true;
  return false;
}

int32_t portraitPage(RclHolder& holder) {
  for (TResultContainer* c : holder.findByType(kGraphics)) {
    const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(c->buffer);
    for (uint32_t i = 0; info != nullptr && info->pArrayFields != nullptr && i < info->nFields; ++i)
      if (info->pArrayFields[i].FieldType == 201) return static_cast<int32_t>(c->page_idx);
  }
  return -1;
}

}  // namespace

float getDocFormatAspectRatio(int32_t format) {
  const float h = getDocFormatHeightMM(format);
  return h == 0 ? 0.f : getDocFormatWidthMM(format) / h;
}

bool isProcMgrFinished() {
  if (!common::modularity::isModuleCommandAvailable(kProcMgrTimeout)) return false;
  return common::modularity::CallModuleCommand(kProcMgrTimeout, nullptr, nullptr, nullptr, nullptr) != 0;
}

void updateRawImageResolution(RclHolder& holder) {
  for (const auto& page : common::container::splitRclByPagesOfList(holder)) {
    const int32_t id = getFirstChosenDocumentId(*page);
    if (id == 0) continue;
    TRawImageContainer* sized = nullptr;
    for (TResultContainer* c : page->findByType(kRawImage)) {
      auto* raw = reinterpret_cast<TRawImageContainer*>(c->buffer);
      if (raw != nullptr && raw->bmi != nullptr && raw->bmi->bmiHeader.biWidth != 0 &&
          raw->bmi->bmiHeader.biHeight != 0) {
        sized = raw;
        break;
      }
    }
    if (sized == nullptr || sized->bmi->bmiHeader.biXPelsPerMeter != 0) continue;
    Json::Value description;
    getDocumentDescriptionJsonById(id, description);
    const auto [w, h] = getDocSizeMM(description);
    if (w == 0 || h == 0) return;
    const int32_t longer = std::max(sized->bmi->bmiHeader.biWidth, std::abs(sized->bmi->bmiHeader.biHeight));
    const auto r = static_cast<int32_t>(longer * 1000.0 / std::max(w, h));
    for (TResultContainer* c : page->findByType(kRawImage)) {
      auto* raw = reinterpret_cast<TRawImageContainer*>(c->buffer);
      if (raw == nullptr || raw->bmi == nullptr) continue;
      raw->bmi->bmiHeader.biXPelsPerMeter = r;
      raw->bmi->bmiHeader.biYPelsPerMeter = r;
    }
  }
}

bool hasBarcodeRectCodeType16(const Json::Value& description) {
  const Json::Value& document = documentOf(description);
  if (!document.isObject() || !document["barcodeRects"].isArray()) return false;
  for (const Json::Value& item : document["barcodeRects"])
    if (intOf(item, "codeType", 0) == 16) return true;
  return false;
}

std::vector<int32_t> getMultipageAnimationImages(RclHolder& holder, bool morePages, bool barcodeAndLocate,
                                                 bool locate) {
  if (holder.list().Count == 0) return {};
  const auto candidates = getChosenCandidates(&holder.list());
  if (!candidates.empty() && candidates.front()->ID == kTwoPageDocument && morePages) return {9, 10};
  Json::Value description;
  getDocumentJsonOrParse(holder, nullptr, description);
  const Json::Value& document = documentOf(description);
  if (!document.isObject()) {
    const auto positions = getDocumentPositions(holder);
    const int32_t format = positions.empty() ? 3 : positions.front()->docFormat;
    if (!morePages) return {format == 2 ? 1 : 3};
    if (format == 2) return {2};
    if (locate) return {3, 5};
    const auto quality = holder.findByType(kMrzQuality);
    const int32_t page = portraitPage(holder);
    const bool barcode = holder.hasType(kBarCodes);
    if (!quality.empty()) {
      if (quality.front()->buffer == nullptr) return {};
      const auto* q = reinterpret_cast<const TDocMRZTestQuality*>(quality.front()->buffer);
      if (q->StrCount > 2 || page == -1) return {barcode ? 8 : 6, 3};
      return {4, 5};
    }
    if (page == -1) return {barcode ? 7 : 5, 3};
    if (!barcodeAndLocate) return {3, 6};
    if (!barcode) return {3, 7};
    return {7, 3};
  }
  if (intOf(document, "dFormat", 3) == 2) return {morePages ? 2 : 1};
  const bool portrait = placesPortrait(document);
  const bool mrz = intOf(document, "dMRZ", 0) != 0;
  const bool code16 = intOf(document, "dBarcode", 0) != 0 && hasBarcodeRectCodeType16(description);
  const int32_t first = portrait ? (mrz ? 4 : 3) : 5 + (mrz ? 1 : 0) + (code16 ? 2 : 0);
  if (!morePages) return {first};
  std::vector<int32_t> children;
  getChildDocumentIds(description, children);
  if (children.empty()) return {first, (first == 3 || first == 4) ? 5 : 3};
  bool childMrz = false, childCode16 = false;
  for (int32_t id : children) {
    Json::Value child;
    getDocumentDescriptionJsonById(id, child);
    childMrz |= intOf(documentOf(child), "dMRZ", 0) != 0;
    if (!childCode16 && hasBarcodeRectCodeType16(child)) childCode16 = true;
  }
  const int32_t second = portrait ? 5 + (childMrz ? 1 : 0) + (childCode16 ? 2 : 0) : (childMrz ? 4 : 3);
  return {first, second};
}

}  // namespace rclhelp
