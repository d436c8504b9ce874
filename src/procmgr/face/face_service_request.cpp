// The face-service request.
#include "procmgr/face/face_service_request.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "common/dates/DateUtils.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/system/SystemInfo.h"
#include "platform/guid.h"
#include "procmgr/container_helpers.h"
#include "procmgr/face/face_service_helpers.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/json_utils.h"
#include "results/codecs/base64.h"
#include "results/rcl_holder.h"
#include "results/records/device_info_records.h"
#include "results/records/verified_field_records.h"
#include "results/text_values.h"

namespace rclhelp {
namespace {

// Collects portraits, person and device data and depth data from a result holder and writes them
// as JSON texts or as one binary block. The constructor does all the gathering: metadata first,
// because the images take their ages from it, then one pass over the containers. The Generate
// methods and packRequestImages only read what was gathered, so setSearch has to run before a
// search request is generated. Collected images keep pointers into the holder's containers, which
// must therefore outlive the request.
constexpr uint32_t kGraphics = 6;
constexpr uint32_t kLexicalAnalyze = 15;
constexpr uint32_t kBarcodeImages = 19;
constexpr uint32_t kDeviceInfo = 31;
constexpr uint32_t kLivePortrait = 32;
constexpr uint32_t kExtPortrait = 35;
constexpr uint32_t kProcessParams = 51;
constexpr uint32_t kByteArray = 64;
constexpr uint32_t kChipImages = 103;
constexpr int32_t kFieldPortrait = 201;
constexpr int32_t kFieldBarcode = 205;
constexpr int32_t kFieldSecondPortrait = 210;

std::string base64Of(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return {};
  Base64Encoder encoder(bytes.data(), bytes.size());
  return encoder.Result();
}

std::string compactText(const Json::Value& value) {
  std::string text;
  jsonToString(value, text, true);
  return text;
}

bool isEmptyJson(const Json::Value& value) {
  return value.isNull() || ((value.isObject() || value.isArray()) && value.empty());
}

// Accepts an optional sign followed by digits only. "-5" gives -5, while "12a", a lone sign and a
// number too large for int all give 0, so a caller cannot tell a bad text from a real zero.
int32_t decimalOf(const std::string& text) {
  if (text.empty()) return 0;
  size_t i = 0;
  if (text[0] == '-' || text[0] == '+') i = 1;
  if (i >= text.size()) return 0;
  for (size_t k = i; k < text.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return 0;
  try {
    return std::stoi(text);
  } catch (...) {
    return 0;
  }
}

// Relies on the year being the first four characters of the date: "2031-05-01" gives 2031, and a
// text that starts otherwise gives 0.
int32_t yearOf(const std::string& date) { return decimalOf(date.substr(0, 4)); }

// The order of the list is the priority: chip data first, then MRZ, barcode and the visual zone.
// Only a null pointer moves on to the next source; an empty text ends the lookup.
const char* firstValue(const TVerifiedFieldMap& field) {
  for (const char* value : {field.Field_RFID, field.Field_MRZ, field.Field_Barcode, field.Field_Visual})
    if (value != nullptr) return value;
  return nullptr;
}

// A slot is a four-byte length, lowest byte first, then one flip byte, then the JPEG. A length of
// 300 is written as 2C 01 00 00; a null image becomes five zero bytes.
void writeSlot(std::vector<uint8_t>& block, const FaceRequestImage* image) {
  const uint32_t length = image != nullptr ? static_cast<uint32_t>(image->jpeg.size()) : 0;
  for (int shift = 0; shift < 32; shift += 8) block.push_back(static_cast<uint8_t>(length >> shift));
  block.push_back(image != nullptr && image->flip ? 1 : 0);
  if (image != nullptr) block.insert(block.end(), image->jpeg.begin(), image->jpeg.end());
}

// A kind without an image still gets an empty slot. The slots carry no kind number, so a reader
// can tell them apart by position only, and the order of the kinds is part of the format.
void writeGroup(std::vector<uint8_t>& block, const FaceServiceRequest& request, std::initializer_list<int32_t> kinds) {
  for (int32_t kind : kinds) {
    bool any = false;
    for (const FaceRequestImage& image : request.images) {
      if (image.kind != kind) continue;
      writeSlot(block, &image);
      any = true;
    }
    if (!any) writeSlot(block, nullptr);
  }
}

}  // namespace

// When a field type occurs more than once, the last non-empty value wins. Ages go in as numbers,
// with 0 for a text that is not a plain number.
Json::Value buildFaceRequestMetadata(RclHolder& holder) {
  Json::Value metadata(Json::objectValue);
  const std::vector<TResultContainer*> lexical = holder.findByType(kLexicalAnalyze);
  if (!lexical.empty() && lexical.front()->buffer != nullptr) {
    const auto* list = reinterpret_cast<const TListVerifiedFields*>(lexical.front()->buffer);
    std::string expiry, birth;
    for (uint32_t i = 0; i < list->Count && list->pFieldMaps != nullptr; ++i) {
      const TVerifiedFieldMap& field = list->pFieldMaps[i];
      const char* value = firstValue(field);
      if (value == nullptr || value[0] == '\0') continue;
      switch (field.FieldType) {
        case 26: metadata["nationality"] = value; break;
        case 12: metadata["sex"] = value; break;
        case 185: metadata["age"] = decimalOf(value); break;
        case 522: metadata["ageAtIssue"] = decimalOf(value); break;
        case 3:
          if (list->pDateFormat != nullptr) expiry = dateutils::ReformatDate(value, list->pDateFormat, false);
          break;
        case 5:
          if (list->pDateFormat != nullptr) birth = dateutils::ReformatDate(value, list->pDateFormat, false);
          break;
        default: break;
      }
    }
    // Only the years are subtracted, months and days are ignored: an expiry in 2031 and a birth in
    // 1990 give 41. Without both dates the member is left out.
    if (!expiry.empty() && !birth.empty()) metadata["ageAtExpiry"] = yearOf(expiry) - yearOf(birth);
  }
  // The first device record with a buffer is used; the break at the end of the body ignores later
  // ones.
  for (TResultContainer* c : holder.findByType(kDeviceInfo)) {
    if (c->buffer == nullptr) continue;
    const auto* device = reinterpret_cast<const TDeviceInfo*>(c->buffer);
    const std::string serial = device->LabelSerialNumberStr != nullptr ? device->LabelSerialNumberStr : "";
    const std::string guid = platform::GuidCanonicalText(device->CameraGuid);
    metadata["serial"] = serial;
    metadata["guid"] = guid;
    if (device->DeviceType == 0xFFFFFFFFu || isDeviceTypeInFixedSet(device->DeviceType)) {
      metadata["container"] = serial;
    } else {
      std::string upper = guid;
      std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
      // In the 8-4-4-4-12 form of a GUID, index 23 is the last hyphen, so the 36 characters become
      // 35 with the final two groups joined. The size check keeps erase from throwing on a shorter
      // text.
      if (upper.size() > 23) upper.erase(23, 1);
      metadata["container"] = upper;
    }
    break;
  }
  // The container found here only shows that parameters exist; their content is read through
  // getProcessParams from the whole holder, so one pass is enough.
  for (TResultContainer* c : holder.findByType(kProcessParams)) {
    if (c->buffer == nullptr) continue;
    const Json::Value params = getProcessParams(holder, nullptr);
    const Json::Value& tag = params.isObject() ? params["tag"] : Json::Value::nullSingleton();
    if (tag.isString() && !tag.asString().empty()) metadata["tag"] = tag.asString();
    break;
  }
  metadata["computerName"] = GetComputerNameUtf8();
  return metadata;
}

// The null returned for an image without bytes is what the comparison request tests to skip it, as
// happens with the live placeholder.
Json::Value faceRequestImageJson(const FaceRequestImage& image) {
  if (image.jpeg.empty()) return Json::Value();
  Json::Value object(Json::objectValue);
  object["format"] = ".JPG";
  object["type"] = image.kind;
  object["data"] = base64Of(image.jpeg);
  object["use_flip"] = image.flip ? 1 : 0;
  object["age"] = image.age;
  return object;
}

FaceServiceRequest::FaceServiceRequest(RclHolder& holder, bool withSecondPortraitField) {
  metadata = buildFaceRequestMetadata(holder);
  int32_t age = 0, ageAtIssue = 0;
  if (holder.list().Count > 0) {
    // The const view matters: operator[] on a non-const Json::Value would insert a null member for
    // a missing key, and that null would then be sent with the metadata.
    const Json::Value& a = std::as_const(metadata)["age"];
    const Json::Value& i = std::as_const(metadata)["ageAtIssue"];
    age = a.isInt() ? a.asInt() : 0;
    ageAtIssue = i.isInt() ? i.asInt() : 0;
  }
  // Container order matters, since addPortraitImage keeps the first image of a kind. Document,
  // chip and barcode portraits get the age at issue, the live one the current age and the external
  // one 0. A null buffer is passed on as null graphics, which addPortraitImage accepts.
  for (TResultContainer* c : holder.getAll()) {
    const auto* graphics = reinterpret_cast<const TDocGraphicsInfo*>(c->buffer);
    switch (c->result_type) {
      case kGraphics:
        addPortraitImage(graphics, kFieldPortrait, kFaceKindDocument, ageAtIssue, holder, 0);
        if (withSecondPortraitField) {
          // The second field is looked up in a holder limited to this container's page, so that
          // the description read for it belongs to the same page as the graphics.
          RclHolder page;
          page.addReferencesOfPage(&holder.list(), c->page_idx);
          addPortraitImage(graphics, kFieldSecondPortrait, kFaceKindSecondField, ageAtIssue, page, c->page_idx);
        }
        break;
      case kBarcodeImages:
        addPortraitImage(graphics, kFieldPortrait, kFaceKindBarcode, ageAtIssue, holder, c->page_idx);
        break;
      case kLivePortrait:
        addPortraitImage(graphics, kFieldPortrait, kFaceKindLive, age, holder, 0);
        break;
      case kExtPortrait:
        addPortraitImage(graphics, kFieldPortrait, kFaceKindExternal, 0, holder, 0);
        break;
      case kChipImages:
        addPortraitImage(graphics, kFieldPortrait, kFaceKindChip, ageAtIssue, holder, 0);
        break;
      // The bytes are taken with their stored length, as they need not end in a zero. The depth
      // data stands either at the top level or in the first entry of "images"; a later container
      // with depth data replaces an earlier one, and a missing scale leaves the value already set.
      case kByteArray: {
        if (c->buffer == nullptr || c->buf_length == 0) break;
        const Json::Value depth =
            jsonFromStdString(std::string(reinterpret_cast<const char*>(c->buffer), c->buf_length));
        if (!depth.isObject()) break;
        if (depth["dataDepth"].isString()) {
          depthData = depth["dataDepth"].asString();
          if (depth["depthScale"].isNumeric()) depthScale = depth["depthScale"].asDouble();
        } else if (depth["images"].isArray() && !depth["images"].empty()) {
          const Json::Value& first = depth["images"][0];
          if (first.isObject() && first["dataDepth"].isString()) depthData = first["dataDepth"].asString();
          if (first.isObject() && first["depthScale"].isNumeric()) depthScale = first["depthScale"].asDouble();
        }
        break;
      }
      default: break;
    }
  }
}

FaceServiceRequest::~FaceServiceRequest() { clear(); }

// Puts the gathered data back to its starting values but leaves settings, with the block key and
// the reserved tags, as they are.
void FaceServiceRequest::clear() {
  for (FaceRequestImage& image : images) std::vector<uint8_t>().swap(image.jpeg);
  images.clear();
  metadata = Json::Value();
  depthData.clear();
  depthScale = 0.001;
  isChild = false;
}

// The pointer refers into the images vector, so adding an image or calling clear makes it invalid.
const FaceRequestImage* FaceServiceRequest::imageOfKind(int32_t kind) const {
  for (const FaceRequestImage& image : images)
    if (image.kind == kind) return &image;
  return nullptr;
}

// Kinds other than the second field and the barcode take the first field of the type that has
// pixels. Those two also need the page's description to hold a matching rectangle with
// comparePortrait set to true. The image is stored even when its JPEG came out empty, so true does
// not promise bytes to send.
bool FaceServiceRequest::addPortraitImage(const TDocGraphicsInfo* graphics, int32_t fieldType, int32_t kind,
                                          int32_t age, RclHolder& holder, uint32_t page) {
  // One image per kind: this keeps the first one found, and it also means that a live placeholder
  // is not replaced by a later live container.
  if (imageOfKind(kind) != nullptr) return true;
  RclHolder pageHolder(holder.findByPage(page));
  Json::Value description;
  getDocumentJson(pageHolder, description);
  const bool noDescription = isEmptyJson(description);
  if (noDescription && fieldType != kFieldPortrait) return false;
  const TDocGraphicField* taken = nullptr;
  for (uint32_t i = 0; graphics != nullptr && i < graphics->nFields && graphics->pArrayFields != nullptr && !taken;
       ++i) {
    const TDocGraphicField& field = graphics->pArrayFields[i];
    if (field.FieldType != fieldType || field.image.bmi == nullptr || field.image.bits == nullptr) continue;
    if (kind != kFaceKindSecondField && kind != kFaceKindBarcode) {
      taken = &field;
      break;
    }
    if (noDescription) continue;
    const Json::Value& document =
        description.isObject() ? std::as_const(description)["document"] : Json::Value::nullSingleton();
    const Json::Value& rects = document.isObject() ? document["graphicRects"] : Json::Value::nullSingleton();
    for (const Json::Value& rect : rects.isArray() ? rects : Json::Value(Json::arrayValue)) {
      if (!rect.isObject() || !rect["fieldType"].isInt()) continue;
      const int32_t type = rect["fieldType"].asInt();
      // A barcode portrait may be described by its own field type or by the barcode field: for a
      // 201 graphic, a rectangle of type 201 or 205 matches.
      const bool typeMatches = type == field.FieldType || (kind == kFaceKindBarcode && type == kFieldBarcode);
      if (typeMatches && rect["comparePortrait"].isBool() && rect["comparePortrait"].asBool()) {
        taken = &field;
        break;
      }
    }
  }
  if (taken != nullptr) {
    images.push_back({age, false, encodeFaceImageJpeg(taken->image), &taken->image, kind});
    return true;
  }
  // The placeholder records that a live capture was there without a usable picture. It is never
  // sent in the comparison request, but it counts in images.size() and lets the response code
  // report diagnose 154 for it.
  if (kind == kFaceKindLive) {
    images.push_back({age, false, {}, nullptr, kFaceKindLive});
    return true;
  }
  return false;
}

// Builds the request from metadata, tag, search settings and images. Metadata alone is not worth
// sending, so the text is empty when no image has JPEG bytes.
std::string FaceServiceRequest::GeneratePortraitComparisonRequest(bool searchMode) const {
  Json::Value request;
  if (!metadata.isNull()) {
    request["metadata"] = metadata;
    const Json::Value& tagValue = metadata.isObject() ? metadata["tag"] : Json::Value::nullSingleton();
    const std::string tag = tagValue.isString() ? tagValue.asString() : std::string();
    if (!tag.empty()) {
      common::log::function_scope scope("GeneratePortraitComparisonRequest");
      scope.log("tag: {}", tag);
      const auto& reserved = settings.reservedTags;
      // A reserved tag is held back only at the top level; it still travels inside the copied
      // metadata.
      if (std::find(reserved.begin(), reserved.end(), tag) == reserved.end()) request["tag"] = tagValue;
    }
    if (searchMode && metadata.isObject() && !isEmptyJson(metadata["search"])) {
      const Json::Value& search = metadata["search"];
      request["search"] = search;
      // Either spelling of the group list is accepted and sent as groupIds; when both are arrays,
      // groupIds wins.
      if (search.isObject() && search["groupIds"].isArray())
        request["groupIds"] = search["groupIds"];
      else if (search.isObject() && search["group_ids"].isArray())
        request["groupIds"] = search["group_ids"];
    }
  }
  for (const FaceRequestImage& image : images) {
    Json::Value object = faceRequestImageJson(image);
    if (object.isNull()) continue;
    // A search expects the picture under "content" instead of "data", so the member is copied
    // first and removed afterwards.
    if (searchMode) {
      object["content"] = std::as_const(object)["data"];
      object.removeMember("data");
    }
    request["images"].append(object);
  }
  if (!request.isObject() || !request.isMember("images") || std::as_const(request)["images"].empty()) return {};
  // A search with a single picture sends it as the object "image" instead of a one-element array;
  // two or more stay in "images".
  if (searchMode && std::as_const(request)["images"].size() == 1) {
    request["image"] = std::as_const(request)["images"][0];
    request.removeMember("images");
  }
  return compactText(request);
}

std::string FaceServiceRequest::GeneratePortraitDetectRequest() const {
  Json::Value request;
  if (!metadata.isNull()) {
    request["metadata"] = metadata;
    request["tag"] = metadata.isObject() ? metadata["tag"] : Json::Value();
  }
  for (const FaceRequestImage& image : images) {
    if (image.kind != kFaceKindDocument) continue;
    const std::string data = base64Of(image.jpeg);
    if (data.empty()) continue;
    request["image"] = data;
    // All faces are asked for, because ParsePortraitDetectResponse needs at least two of them to
    // produce a live portrait.
    request["processParam"]["onlyCentralFace"] = false;
    Json::Value config(Json::arrayValue);
    for (const char* name : {"Age", "Emotion", "Sex"}) {
      Json::Value entry;
      entry["name"] = name;
      config.append(entry);
    }
    request["processParam"]["attributes"]["config"] = config;
    break;
  }
  // "image" is set only for a document portrait with bytes, so this test turns a request holding
  // nothing but metadata into an empty text.
  return request.isObject() && std::as_const(request)["image"].isString() ? compactText(request) : std::string();
}

// Each live image is paired with the same depth data and scale; a live placeholder gives an empty
// dataScene.
std::string FaceServiceRequest::GenerateDepthRequest() const {
  if (depthData.empty()) return {};
  Json::Value request;
  for (const FaceRequestImage& image : images) {
    if (image.kind != kFaceKindLive) continue;
    Json::Value entry;
    entry["dataDepth"] = depthData;
    entry["dataScene"] = base64Of(image.jpeg);
    entry["depthScale"] = depthScale;
    request["images"].append(entry);
  }
  return compactText(request);
}

void FaceServiceRequest::setSearch(const std::string& text) {
  Json::Value search;
  parseJsonBuffer(text.data(), text.size(), search);
  if (!search.isObject()) search = Json::Value(Json::objectValue);
  if (!metadata.isObject()) metadata = Json::Value(Json::objectValue);
  metadata["search"] = search;
  // Set even when the search settings are empty: ParsePortraitComparisonResponse adds the database
  // check record only when this flag is true.
  metadata["returnDescriptor"] = true;
}

// The order is document, chip, live, then the metadata as length and text, then external, second
// field and barcode. Null metadata leaves its section out entirely. A request with just a 300-byte
// document JPEG and null metadata gives 305 bytes plus five empty slots of 5, which is 330.
std::vector<uint8_t> packRequestImages(const FaceServiceRequest& request, const Json::Value& metadata) {
  std::vector<uint8_t> block;
  if (request.images.empty()) return block;
  writeGroup(block, request, {kFaceKindDocument, kFaceKindChip, kFaceKindLive});
  if (!metadata.isNull()) {
    const std::string text = compactText(metadata);
    const auto length = static_cast<uint32_t>(text.size());
    for (int shift = 0; shift < 32; shift += 8) block.push_back(static_cast<uint8_t>(length >> shift));
    block.insert(block.end(), text.begin(), text.end());
  }
  writeGroup(block, request, {kFaceKindExternal, kFaceKindSecondField, kFaceKindBarcode});
  // The key repeats from the start of the unreversed block, so with eight characters byte 8 uses
  // key[0] again. The reversal comes last; a reader has to reverse the block before applying the
  // key. An empty key skips the XOR.
  const std::string& key = request.settings.blockKey;
  if (!key.empty())
    for (size_t i = 0; i < block.size(); ++i) block[i] ^= static_cast<uint8_t>(key[i % key.size()]);
  std::reverse(block.begin(), block.end());
  return block;
}

}  // namespace rclhelp
