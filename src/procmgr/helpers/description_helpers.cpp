/*
 * Answers questions about a document from its JSON description and matches detected faces and
 * barcodes to the rectangles described there. Descriptions come from the caller, from the holder's
 * current document or from a lookup by document number, and most readers go through documentOf,
 * which yields the "document" object or null. Missing or unsuitable members become a per-function
 * default instead of an error. The geometric functions take size and resolution from the first
 * usable raw image, convert the described rectangles to pixels and compare areas of overlap.
 */
#include "procmgr/helpers/description_helpers.h"

#include <algorithm>
#include <cstdlib>

#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/text/StringUtils.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "procmgr/document_descriptions.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"
#include "results/records/candidate_records.h"

namespace rclhelp {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kChosenCandidate = 9;
constexpr float kBindThreshold = 0.65f;

// The returned pointer refers into the description, so callers keep the description in a named
// variable for as long as they use it. Because the result is a const object, reading an absent
// member with [] gives a JSON null and adds nothing.
const Json::Value* documentOf(const Json::Value& description) {
  if (!description.isObject() || !description.isMember("document")) return nullptr;
  const Json::Value& document = description["document"];
  return document.isObject() ? &document : nullptr;
}

// The fallback covers a missing member as well as an object that is not one, so array items can be
// passed without a prior type check.
int32_t intMember(const Json::Value& object, const char* name, int32_t fallback) {
  if (!object.isObject() || !object.isMember(name)) return fallback;
  const Json::Value& v = object[name];
  return jsonToInt32(v, fallback);
}

// A document number member (jsonToDocumentId).
int32_t idMember(const Json::Value& object, const char* name, int32_t fallback) {
  if (!object.isObject() || !object.isMember(name)) return fallback;
  return jsonToDocumentId(object[name], fallback);
}

void appendIds(const Json::Value& array, std::vector<int32_t>& out) {
  if (!array.isArray()) return;
  for (const Json::Value& v : array)
    if (v.isNumeric()) out.push_back(jsonToDocumentId(v));
}

Json::Value descriptionById(int32_t id) {
  Json::Value value;
  getDocumentDescriptionJsonById(id, value);
  return value;
}

struct SizedImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t ppm = 0;
};

// Takes the first raw image with a bitmap header and non-zero dimensions, and leaves everything 0
// when there is none. Its resolution may still be 0, which is why callers test ppm before
// converting.
SizedImage firstSizedImage(RclHolder& holder) {
  SizedImage image;
  for (TResultContainer* c : holder.findByType(kRawImage)) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw == nullptr || raw->bmi == nullptr) continue;
    const auto& header = raw->bmi->bmiHeader;
    if (header.biWidth != 0 && header.biHeight != 0) {
      image.width = header.biWidth;
      // A bitmap header uses the sign of the height for the row order; only the size is wanted
      // here.
      image.height = std::abs(header.biHeight);
      image.ppm = header.biXPelsPerMeter;
      break;
    }
  }
  return image;
}

// Gives four zeros when the member is absent or not a string. Callers that need a real rectangle
// test hasRelRect first.
TRect parseRelRect(const Json::Value& item) {
  int32_t q[4] = {0, 0, 0, 0};
  const Json::Value& text = item["relRect"];
  if (text.isString()) StringUtils::ParseIntQuad(text.asString(), q);
  return TRect{q[0], q[1], q[2], q[3]};
}

bool hasRelRect(const Json::Value& item) {
  return item.isObject() && item["relRect"].isString() && !item["relRect"].asString().empty();
}

// Expects top to be less than bottom in both rectangles; otherwise the height is not positive and
// the answer is 0. For 0,0,10,10 and 5,5,15,15 the shared part is 5 by 5, so 25. Rectangles that
// only touch give 0.
int64_t overlapArea(const TRect& a, const TRect& b) {
  const int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return (w <= 0 || h <= 0) ? 0 : w * h;
}

bool isPortraitType(int32_t type) { return type == 201 || type == 210 || type == 212; }

}  // namespace

std::pair<float, float> getDocSizeMM(const Json::Value& description) {
  const Json::Value* document = documentOf(description);
  if (document == nullptr || !(*document)["docSizeMM"].isObject()) return {0.f, 0.f};
  const Json::Value& size = (*document)["docSizeMM"];
  return {static_cast<float>(intMember(size, "w", 0)), static_cast<float>(intMember(size, "h", 0))};
}

int32_t getDType(const Json::Value& description) {
  const Json::Value* document = documentOf(description);
  return document == nullptr ? 0 : intMember(*document, "dType", 0);
}

int32_t getDAuthenticity(RclHolder& holder) {
  Json::Value description;
  getDocumentJson(holder, description);
  const Json::Value* document = documentOf(description);
  if (document == nullptr) return 0;
  // A bit set: one written as an unsigned number keeps its bits (bit 31
  // among them) in the signed answer, as the authenticity dispatcher reads
  // the same member.
  const Json::Value& mask = (*document)["dAuthenticity"];
  if (mask.isUInt()) return static_cast<int32_t>(mask.asUInt());
  return intMember(*document, "dAuthenticity", 0);
}

// Answers -1 when the description does not state the type, which keeps that case apart from a
// stated 0.
int32_t getPhotoEmbedType(const Json::Value& description) {
  const Json::Value* document = documentOf(description);
  if (document == nullptr || !(*document)["authenticity"].isObject()) return -1;
  return intMember((*document)["authenticity"], "photoEmbedType", -1);
}

bool getPhotoReplacementCheck(const Json::Value& description) {
  const Json::Value* document = documentOf(description);
  if (document == nullptr || !(*document)["authenticity"].isObject()) return false;
  const Json::Value& v = (*document)["authenticity"]["photoReplacementCheck"];
  // Accepts a JSON boolean or a number, where any number but 0 means true; other kinds count as
  // false.
  return v.isBool() ? v.asBool() : (v.isNumeric() && v.asDouble() != 0);
}

bool getHandwrittenOption(const std::string& descriptionText) {
  const Json::Value* document = nullptr;
  const Json::Value description = jsonFromStdString(descriptionText);
  document = documentOf(description);
  return document != nullptr && intMember(*document, "dHandwrittenOption", 0) != 0;
}

void getChildDocumentIds(const Json::Value& description, std::vector<int32_t>& ids) {
  ids.clear();
  if (const Json::Value* document = documentOf(description)) appendIds((*document)["childDocuments"], ids);
}

void getPairPages(int32_t id, std::vector<int32_t>& pages) {
  pages.clear();
  const Json::Value description = descriptionById(id);
  if (const Json::Value* document = documentOf(description)) appendIds((*document)["pairPage"], pages);
}

// True as soon as one document has a non-zero "dMRZ". The default speaks only for documents that
// lack the member or have no description; a stated 0 just moves on to the next one. An empty list
// gives false even when the default is true.
bool hasMrzByDescription(const std::vector<int32_t>& ids, bool byDefault) {
  for (int32_t id : ids) {
    const Json::Value description = descriptionById(id);
    const Json::Value* document = documentOf(description);
    if (document != nullptr && document->isMember("dMRZ")) {
      if (intMember(*document, "dMRZ", 0) != 0) return true;
    } else if (byDefault) {
      return true;
    }
  }
  return false;
}

void collectIssuedPeriods(const std::vector<int32_t>& ids, std::map<int32_t, std::pair<int32_t, int32_t>>& periods) {
  for (int32_t id : ids) {
    const Json::Value description = descriptionById(id);
    const Json::Value* document = documentOf(description);
    if (document == nullptr) continue;
    const int32_t from = intMember(*document, "dIssuedFrom", 0);
    const int32_t to = intMember(*document, "dIssuedTo", 0);
    // Zero means not stated and leaves the map alone, so earlier values survive and a document
    // without either bound gets no entry. A new document with only a start of 2005 is stored as
    // 2005, 0.
    if (from != 0) periods[id].first = from;
    if (to != 0) periods[id].second = to;
  }
}

// The exposure of the first chosen candidate wins when it is not 0; otherwise the document's
// description is asked. The factor is a quarter for each step below 6, so an exposure of 2 gives
// 1.0, 8 gives -0.5, and the default of 6 gives 0.
double getUvExposureFactor(RclHolder& holder) {
  const auto candidates = getChosenCandidates(&holder.list());
  if (!candidates.empty() && candidates.front()->UVExp != 0) return (6 - candidates.front()->UVExp) * 0.25;
  const Json::Value description = descriptionById(getFirstChosenDocumentId(holder));
  const Json::Value* document = documentOf(description);
  const int32_t exposure = document == nullptr ? 6 : intMember(*document, "dUVExp", 6);
  return (6 - exposure) * 0.25;
}

// The highest chip page among the chosen documents, or -1 when none states one. Numbers 0 and -1
// are skipped, and number 1 counts as page 0 without looking up a description.
int32_t getChipPage(RclHolder& holder) {
  int32_t page = -1;
  for (int32_t id : getChosenDocumentIds(holder)) {
    if (id == 0 || id == -1) continue;
    if (id == 1) {
      page = std::max(page, 0);
      continue;
    }
    const Json::Value description = descriptionById(id);
    const Json::Value* document = documentOf(description);
    if (document != nullptr && (*document)["chipPage"].isNumeric())
      page = std::max(page, jsonToInt32((*document)["chipPage"], page));
  }
  return page;
}

bool readAuthenticityDataFiles(RclHolder& holder, std::string& uv, std::string& au, std::string& ext,
                               common::log::function_scope& log) {
  Json::Value description;
  getDocumentJsonOrParse(holder, nullptr, description);
  const Json::Value* document = documentOf(description);
  // A page without a description answers as one whose "number" is 0 (true,
  // nothing read) rather than false: either way no file is read, and the
  // caller then logs the one "not found" instead of looking for three texts
  // of a document it cannot name.
  const int32_t number = document != nullptr ? idMember(*document, "number", 0) : 0;
  if (number == 0) {
    log.log("Document ID not found. Exit");
    return true;
  }
  const int32_t type = intMember(*document, "AuthSourceType", 0);
  const int32_t source = idMember(*document, "AuthSourceDocumentID", 0);
  // Each bit of the source type redirects some files to another document: bit 1 the .uv and .ext
  // texts, bit 2 the .au text. With number 123, source 45 and type 2, the names are auth/123.uv,
  // auth/45.au and auth/123.ext.
  const auto name = [&](int32_t bit, const char* extension) {
    return "auth/" + std::to_string((type & bit) != 0 ? source : number) + extension;
  };
  readConfigFileText(&holder.list(), name(1, ".uv"), uv);
  readConfigFileText(&holder.list(), name(2, ".au"), au);
  readConfigFileText(&holder.list(), name(1, ".ext"), ext);
  return false;
}

// Converts billionths of a metre to pixels at ppm pixels per metre, cutting off fractions. With a
// height, y is counted from the opposite edge: at 10000 ppm and height 1000, the values 10000000,
// 70000000, 40000000, 20000000 become left 100, top 300, right 400, bottom 800. The second value
// must therefore be the larger y for top to come out above bottom. Without a height the two y
// values are put in order instead.
TRect relRectToPixels(const int32_t rel[4], int32_t ppm, int32_t height) {
  const auto px = [ppm](int32_t v) { return static_cast<double>(v) * ppm / 1e9; };
  TRect r{};
  r.left = static_cast<int32_t>(px(rel[0]));
  r.right = static_cast<int32_t>(px(rel[2]));
  if (height != 0) {
    r.top = static_cast<int32_t>(height - px(rel[1]));
    r.bottom = static_cast<int32_t>(height - px(rel[3]));
  } else {
    r.top = static_cast<int32_t>(px(std::min(rel[1], rel[3])));
    r.bottom = static_cast<int32_t>(px(std::max(rel[1], rel[3])));
  }
  return r;
}

// Answers -1 when the description has no rectangle list or a portrait entry (201) lacks its
// rectangle, else 0. The 0 does not prove that an entry was found: without one the record is left
// as it was. The loop runs on after a hit, so a later portrait entry overwrites an earlier one.
int32_t getPortraitGraphicRect(const Json::Value& description, PortraitGraphicRect* record) {
  const Json::Value* document = documentOf(description);
  if (document == nullptr || record == nullptr || !(*document)["graphicRects"].isArray()) return -1;
  for (const Json::Value& item : (*document)["graphicRects"]) {
    if (intMember(item, "fieldType", 0) != 201) continue;
    if (!hasRelRect(item)) return -1;
    record->rect = parseRelRect(item);
    // Optional members are written only when numeric, so the record keeps the value it came with
    // for the others.
    if (item["lightType"].isNumeric()) record->lightType = jsonToInt32(item["lightType"]);
    record->fieldType = 201;
    if (item["orientation"].isNumeric()) record->orientation = jsonToInt32(item["orientation"]);
    if (item["layer"].isNumeric()) record->layer = jsonToInt32(item["layer"]);
  }
  return 0;
}

int32_t countPortraitGraphicRects(RclHolder& holder) {
  Json::Value description;
  getDocumentJsonOrParse(holder, nullptr, description);
  const Json::Value* document = documentOf(description);
  if (document == nullptr || !(*document)["graphicRects"].isArray()) return 0;
  int32_t count = 0;
  for (const Json::Value& item : (*document)["graphicRects"])
    if (isPortraitType(intMember(item, "fieldType", 0))) ++count;
  return count;
}

// Ties a detected face to the first described portrait rectangle that covers enough of it, and
// stores that rectangle and its number in the face. noMatch becomes true only for a null face or
// when the rectangles were examined and none fitted. When the test cannot be made, for lack of an
// image resolution or of described rectangles, it is false.
void matchPortraitToGraphicRect(RclHolder& holder, TFaceDetectionItem* face, bool& noMatch,
                                const Json::Value* description) {
  if (face == nullptr) {
    noMatch = true;
    return;
  }
  const TRect& matched = face->FieldRect;
  // A face that already carries a field rectangle or number keeps it, so repeated calls do not
  // rematch it.
  if (matched.left != 0 || matched.top != 0 || matched.right != 0 || matched.bottom != 0 ||
      face->GraphFieldNumber != 0 || holder.list().Count == 0) {
    noMatch = false;
    return;
  }
  const SizedImage image = firstSizedImage(holder);
  if (image.ppm == 0) {
    noMatch = false;
    return;
  }
  Json::Value own;
  if (description == nullptr) {
    getDocumentJsonOrParse(holder, nullptr, own);
    description = &own;
  }
  const Json::Value* document = documentOf(*description);
  if (document == nullptr || !(*document)["graphicRects"].isArray()) {
    noMatch = false;
    return;
  }
  const int32_t H = image.height;
  const TRect& f = face->FaceRect;
  // The face counts y from the opposite edge to the converted rectangles, so it is flipped before
  // the two are compared. With height 1000, a face from 300 to 600 becomes 400 to 700.
  const TRect mirrored{f.left, H - f.bottom, f.right, H - f.top};
  const int64_t faceArea = static_cast<int64_t>(f.right - f.left) * (f.bottom - f.top);
  for (const Json::Value& item : (*document)["graphicRects"]) {
    if (!isPortraitType(intMember(item, "fieldType", 0)) || !hasRelRect(item)) continue;
    const TRect rel = parseRelRect(item);
    const int32_t q[4] = {rel.left, rel.top, rel.right, rel.bottom};
    TRect area = relRectToPixels(q, image.ppm, H);
    applyBindOffsetToRectSigned(&holder.list(), area, intMember(item, "layer", 0), kBindThreshold, true);
    const int64_t areaSize = static_cast<int64_t>(area.right - area.left) * (area.bottom - area.top);
    // The rectangle must be at least as large as the face and cover more than half of it. For a
    // face of 100 by 100, an overlap of 60 by 90 gives 0.54 and passes, while exactly 0.5 does
    // not. Testing for a zero face area first keeps the division valid.
    if (faceArea == 0 || areaSize < faceArea ||
        static_cast<double>(overlapArea(mirrored, area)) / static_cast<double>(faceArea) <= 0.5)
      continue;
    face->FieldRect = area;
    // Flips the rectangle back into the face's own direction of y. With height 1000, an area from
    // 300 to 800 is stored as 200 to 700.
    if (H != 0) {
      face->FieldRect.top = H - area.bottom;
      face->FieldRect.bottom = H - area.top;
    }
    face->GraphFieldNumber = intMember(item, "number", 0);
    noMatch = false;
    return;
  }
  noMatch = true;
}

// Looks first for a described rectangle that covers more than 0.55 of the barcode's own area,
// then, for two barcode types only, for one with the matching code type. The given rectangle is
// compared without a flip, so it must count y the same way as the output of relRectToPixels. The
// answer is 0 when nothing fits.
int32_t findBarcodeRectNumber(RclHolder& holder, const TRect& rect, int32_t barcodeType) {
  const SizedImage image = firstSizedImage(holder);
  if (image.ppm == 0) return 0;
  Json::Value description;
  getDocumentJsonOrParse(holder, nullptr, description);
  const Json::Value* document = documentOf(description);
  if (document == nullptr || !(*document)["barcodeRects"].isArray()) return 0;
  const Json::Value& items = (*document)["barcodeRects"];
  const int64_t area = static_cast<int64_t>(rect.right - rect.left) * (rect.bottom - rect.top);
  for (const Json::Value& item : items) {
    if (!hasRelRect(item)) continue;
    const TRect rel = parseRelRect(item);
    const int32_t q[4] = {rel.left, rel.top, rel.right, rel.bottom};
    TRect pixels = relRectToPixels(q, image.ppm, image.height);
    applyBindOffsetToRectSigned(&holder.list(), pixels, intMember(item, "layer", 0), kBindThreshold, true);
    if (area != 0 && static_cast<double>(overlapArea(pixels, rect)) / static_cast<double>(area) > 0.55)
      return intMember(item, "number", 0);
  }
  // The fallback ignores position, so it also reaches entries without a rectangle; the first one
  // with the wanted code type is taken.
  const int32_t wanted = barcodeType == 14 ? 8192 : barcodeType == 15 ? 16384 : 0;
  if (wanted == 0) return 0;
  for (const Json::Value& item : items)
    if (intMember(item, "codeType", 0) == wanted) return intMember(item, "number", 0);
  return 0;
}

std::vector<int32_t> getPdf417Codecs(RclHolder& holder) {
  std::vector<int32_t> codecs;
  Json::Value description;
  getDocumentJsonOrParse(holder, nullptr, description);
  const Json::Value* document = documentOf(description);
  if (document == nullptr || !(*document)["barcodeRects"].isArray()) return codecs;
  for (const Json::Value& item : (*document)["barcodeRects"]) {
    const int32_t codec = intMember(item, "pdf417Codec", 0);
    // Entries without a codec are left out; the rest keep the order of the description, repeats
    // included.
    if (codec != 0) codecs.push_back(codec);
  }
  return codecs;
}

}  // namespace rclhelp
