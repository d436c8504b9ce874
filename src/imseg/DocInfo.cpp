/*
 * Finds the description a page's text fields are read with and brings its rectangles into pixels.
 * getDocInfo tries a description in the result list, then the document object of the request's
 * JSON, then a chosen candidate with a bank-card identifier. Whatever it settles on is reached
 * through info.description, so the later steps don't care about the source. Geometry comes before
 * binding because setPixelGeometry overwrites m_Region, and the identifier checks stand between
 * them, so a rejected page is never bound.
 */
#include "imseg/DocInfo.h"

#include <cmath>
#include <utility>

#include <json/reader.h>

#include "common/log/function_scope.h"
#include "dochelpers/fields/field_description.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/container_helpers.h"
#include "results/rcl_holder.h"
#include "results/result_container.h"

namespace imseg {

namespace {

namespace lg = common::log;

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kChosenDocumentTypeCandidate = 9;
constexpr uint32_t kBindResult = 70;
constexpr uint32_t kTextDocInfo = 81;
constexpr int32_t kNoDescription = -3001;
constexpr int32_t kBindCommand = 1301;

// Accepts 643060834 and 643060835 with one comparison: a smaller identifier wraps around in the
// unsigned subtraction, 643060833 giving 4294967295, and fails the test.
bool isBankCardId(uint32_t id) { return id - 643060834u < 2u; }

// Passes over null entries and those without a buffer, so callers may use the buffer of a non-null
// result unchecked. The container still belongs to the list.
TResultContainer* firstWithBuffer(common::container::RclHolder& holder, uint32_t type) {
  for (TResultContainer* c : holder.findByType(type))
    if (c != nullptr && c->buffer != nullptr) return c;
  return nullptr;
}

}  // namespace

namespace description {

// Parsed on the first call and kept until the program ends, so the reference stays valid. Callers
// that need to change the document must copy it, as getDocInfo does.
const Json::Value& bankCardDocument() {
  static const Json::Value document = [] {
    const char* text = R"({
      "number": 643060834, "caption": "Common", "country": "_BankCard", "isoCodes": ["!BC"],
      "dType": 12, "dFormat": 0, "dOCRSTY": 15, "dOCRSTX": 15, "childDocuments": [595030122],
      "textRects": [{
        "number": 1, "lightType": 6, "layer": -1, "relRect": "1092583,53529214,84465086,412863",
        "colorType": 1, "fieldType": 50, "inComparison": 0, "lcid": 10003, "useDNN": true,
        "mask": "{_@BC@}{STRINGS}", "h": 4326816, "alphabet": {"68": "68", "83": "/-\\"}
      }]
    })";
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    reader->parse(text, text + std::strlen(text), &value, &errors);
    return value;
  }();
  return document;
}

void setPixelGeometry(CDocInfo& description, int32_t width, int32_t height, int32_t pixelsPerMetre) {
  if (description.m_pFields == nullptr || description.m_nFields <= 0) return;
  // For identifier 1 the first field takes the area of the whole image and needs no resolution;
  // its text height is 0.3 of the image's, 300 for 1000 rows. Other fields stay as they are.
  if (description.m_DocID == 1) {
    TDocFieldDesc& field = description.m_pFields[0];
    field.m_Region = {0, 0, width, height - 1};
    field.m_Font.m_HeightAbs = static_cast<int32_t>(0.3 * height);
    return;
  }
  // Without a resolution the relative sizes can't be scaled, so the pixel regions keep their
  // earlier values.
  if (pixelsPerMetre == 0 || height <= 0) return;
  const double r = pixelsPerMetre;
  for (int32_t i = 0; i < description.m_nFields; ++i) {
    TDocFieldDesc& field = description.m_pFields[i];
    field.m_Region.left = static_cast<int32_t>(r * field.m_RelRegion.left);
    // Relative heights count upwards from the bottom edge, image rows downwards, hence the
    // subtraction. With 8000 pixels per metre and height 600, a top of 0.0625 is 500 pixels up and
    // lands on row 100; a bottom of 0.03125 lands on row 350.
    field.m_Region.top = height - static_cast<int32_t>(r * field.m_RelRegion.top);
    field.m_Region.right = static_cast<int32_t>(r * field.m_RelRegion.right);
    field.m_Region.bottom = height - static_cast<int32_t>(r * field.m_RelRegion.bottom);
    field.m_Font.m_HeightAbs = static_cast<int32_t>(r * field.m_Font.m_HeightRel);
  }
}

int32_t getDocInfo(common::container::RclHolder& holder, const std::string& parameters, DocInfoHolder& info,
                   int32_t seriesDocumentId, const ImSegStatic::FieldFilters& filters, bool checkRequiredTextFields) {
  lg::function_scope scope("imseg::description::getDocInfo", lg::level::Info);
  if (TResultContainer* c = firstWithBuffer(holder, kTextDocInfo)) {
    // This description is the input's own buffer, not a copy: the geometry and binding below write
    // into it, and it must outlive `info`. On this path the JSON and the map of text rectangles
    // are not filled.
    info.description = reinterpret_cast<CDocInfo*>(c->buffer);
  } else {
    rclhelp::getDocumentJsonOrParse(holder, parameters.empty() ? nullptr : parameters.c_str(), info.documentJson);
    if (info.documentJson.isNull() || (info.documentJson.isObject() && info.documentJson.empty()))
      return kNoDescription;
    info.owned = std::make_shared<CDocInfo>();
    Json::Value document;
    uint32_t candidateId = 0;
    if (info.documentJson.isObject() && info.documentJson.isMember("document")) {
      // The const view matters: operator[] on a mutable Json::Value would insert a null member for
      // a missing key.
      document = std::as_const(info.documentJson)["document"];
      if (document.isObject() && std::as_const(document)["country"].isString() &&
          std::as_const(document)["country"].asString() == "_BankCard")
        document = bankCardDocument();
    } else if (TResultContainer* c = firstWithBuffer(holder, kChosenDocumentTypeCandidate)) {
      // The buffer is the candidate record whatever its length (8 for one
      // held by pointer, 0 from a host's JSON list): its identifier at 8.
      std::memcpy(&candidateId, c->buffer + 8, sizeof candidateId);
      // With another candidate `document` stays null, and no fields are parsed.
      if (isBankCardId(candidateId)) document = bankCardDocument();
    }
    if (document.isObject()) {
      TextFieldFilter filter;
      filter.docID = filters.numberFilter;
      filter.statusMask = filters.statusFilter;
      filter.wantMLI = filters.withMLI != 0;
      filter.wantUvSecurity = filters.securityFields != 0;
      // A parse error is only logged; the steps after it go on with whatever was read into the
      // description.
      try {
        ParseFieldTextRects(document, *info.owned, &filter, checkRequiredTextFields);
      } catch (const std::exception& e) {
        scope.log(lg::level::Warning, "doc info: description does not read: {}", e.what());
      }
      // The built-in document carries the number 643060834, so a candidate 643060835 has to put
      // its own identifier back.
      if (candidateId != 0) info.owned->m_DocID = static_cast<int32_t>(candidateId);
      // An element whose "number" is no integer has no number to be found
      // by: it is left out rather than ending the page.
      for (const Json::Value& rect : std::as_const(document)["textRects"]) {
        if (!rect.isObject()) continue;
        const Json::Value& number = rect["number"];
        // Of two elements with the same number the later one wins. An unsigned 4294967295 is filed
        // under -1, and an element without a number under 0.
        if (number.isInt())
          info.textRectsByNumber[number.asInt()] = rect;
        else if (number.isUInt())  // a large number keeps its bits, as the description's own
          info.textRectsByNumber[static_cast<int32_t>(number.asUInt())] = rect;
        else if (number.isNull())
          info.textRectsByNumber[0] = rect;
      }
    }
    info.description = info.owned.get();
  }
  CDocInfo& description = *info.description;
  for (TResultContainer* c : holder.findByType(kRawImage)) {
    if (c == nullptr || c->buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw->bmi == nullptr) continue;
    // A bitmap height may be negative, which marks rows stored top down; only its size counts
    // here.
    const int32_t width = raw->bmi->bmiHeader.biWidth, height = std::abs(raw->bmi->bmiHeader.biHeight);
    if (width == 0 || height == 0) continue;
    setPixelGeometry(description, width, height, raw->bmi->bmiHeader.biXPelsPerMeter);
    break;
  }
  info.documentId = description.m_DocID;
  // The JSON's own number is consulted only when the description carries no identifier.
  if (info.documentId == 0 && info.documentJson.isObject() && std::as_const(info.documentJson)["document"].isObject()) {
    const Json::Value& number = std::as_const(info.documentJson)["document"]["number"];
    if (number.isInt()) info.documentId = number.asInt();
    else if (number.isUInt()) info.documentId = static_cast<int32_t>(number.asUInt());
  }
  if (info.documentId == 0) return kNoDescription;
  // A seriesDocumentId of 0 sets no condition; otherwise the page must have the same identifier as
  // the series.
  if (seriesDocumentId != 0 && seriesDocumentId != info.documentId) {
    scope.log("Change docID in one series!");
    return kNoDescription;
  }
  scope.log("doc info: field count = {}", description.m_nFields);
  // The result is not passed on: when binding fails, the fields stay unmoved and the page is still
  // read.
  Base::updateDocInfoWithBind(holder, parameters, description);
  return 0;
}

}  // namespace description

int32_t Base::updateDocInfoWithBind(common::container::RclHolder& holder, const std::string& parameters,
                                    CDocInfo& description) {
  lg::function_scope scope("imseg::Base::updateDocInfoWithBind", lg::level::Info);
  // A binding result already in the list is applied directly, which saves the call to the binding
  // command.
  if (TResultContainer* c = firstWithBuffer(holder, kBindResult)) {
    description.ApplyBindOffsets(reinterpret_cast<const BindLayerOffsetList*>(c->buffer));
    return 0;
  }
  TResultContainerList* output = nullptr;
  const int result = common::modularity::ModuleOrchestrator::Instance().Call(
      kBindCommand, &holder.list(), parameters.empty() ? nullptr : parameters.c_str(), &output, nullptr);
  // Both 0 and 1 count as success, but only together with an output list.
  if ((result != 0 && result != 1) || output == nullptr) {
    scope.log(lg::level::Warning, "doc info: error in bind part");
    return 1;
  }
  for (uint32_t i = 0; i < output->Count; ++i) {
    TResultContainer& c = output->List[i];
    if (c.result_type != kBindResult || c.buffer == nullptr) continue;
    description.ApplyBindOffsets(reinterpret_cast<const BindLayerOffsetList*>(c.buffer));
    // Added to the page's results so that later steps can find the binding there. The loop then
    // stops, as a second result would move the fields twice.
    holder.add(c);
    break;
  }
  return 0;
}

}  // namespace imseg
