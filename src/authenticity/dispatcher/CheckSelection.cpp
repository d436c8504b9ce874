// Which authenticity checks a page asks for: the request's mask or the
// processing parameters, the document description's list of checks, the
// per-document exclusions and filters, and whether the holder's age and sex
// are to be checked against the portrait.
#include <cstdio>
#include <string>

#include "authenticity/dispatcher/CAuthenticityLib.h"
#include "common/log/function_scope.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/description_helpers.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/scenario/AuthParams.h"
#include "results/text_values.h"

using common::container::RclHolder;

namespace {

constexpr uint32_t kDocumentJson = 63;
constexpr uint64_t kAllOnes = ~0ull;

// False, 0 and an empty string count as content; only null and an empty object or array do not. A
// "dAuthenticity" of 0 therefore still counts as a list of checks.
bool hasContent(const Json::Value& v) { return !v.isNull() && !((v.isObject() || v.isArray()) && v.empty()); }

// Lookups can be chained without checks, because a missing key or a non-object gives the shared
// null value. The reference otherwise points into `v`, so `v` must outlive it.
const Json::Value& member(const Json::Value& v, const char* key) {
  static const Json::Value null;
  return v.isObject() && v.isMember(key) ? v[key] : null;
}

// Only a real JSON boolean counts: a 1 or the text "true" gives the fallback.
bool boolOr(const Json::Value& object, const char* key, bool fallback) {
  const Json::Value& v = member(object, key);
  return v.isBool() ? v.asBool() : fallback;
}

// An explicit mask: unsigned 64-bit, else a 32-bit integer read as unsigned,
// else all ones.
uint64_t maskValue(const Json::Value& v) {
  if (v.isUInt64()) return v.asUInt64();
  // Reached by negative numbers, since the others pass the unsigned test. -1 becomes 0xFFFFFFFF,
  // which checkInputParams then reads as a request for all checks.
  if (v.isInt()) return static_cast<uint32_t>(v.asInt());
  return kAllOnes;
}

}  // namespace

namespace authenticity {

uint64_t applyExcludeAuthChecks(uint64_t mask, const Json::Value& description, const Json::Value& params) {
  // Identifiers are compared by their 32 bits: the database writes a
  // number above the signed range unsigned (3069557249), a request may name
  // it so or signed (-1225410047), as the candidates carry it.
  const Json::Value& number = member(member(description, "document"), "number");
  const uint32_t documentId = number.isInt() ? static_cast<uint32_t>(number.asInt())
                              : number.isUInt() ? number.asUInt()
                                                : 0;
  const Json::Value& config = member(member(params, "processParam"), "config");
  if (!config.isArray()) return mask;
  const uint64_t original = mask;
  for (const Json::Value& entry : config) {
    const Json::Value& exclude = member(entry, "excludeAuthChecks");
    // An entry whose mask is missing, negative or not a number is passed over, even if it names
    // the document.
    if (!exclude.isUInt64()) continue;
    std::vector<uint32_t> ids;
    const Json::Value& docIds = member(entry, "docID");
    if (docIds.isArray())
      for (const Json::Value& id : docIds)
        if (id.isInt() || id.isUInt()) ids.push_back(id.isInt() ? static_cast<uint32_t>(id.asInt()) : id.asUInt());
    const Json::Value& uuids = member(entry, "docUUID");
    if (uuids.isArray()) {
      for (const Json::Value& text : uuids) {
        if (!text.isString()) continue;
        uint8_t guid[16];
        guidFromString(text.asString(), guid);
        // The last four bytes, highest first, form the number: a UUID ending in 00000929 names
        // document 0x929, that is 2345.
        const uint32_t id = (uint32_t{guid[12]} << 24) | (uint32_t{guid[13]} << 16) | (uint32_t{guid[14]} << 8) |
                            uint32_t{guid[15]};
        ids.push_back(id);
      }
    }
    bool named = false;
    for (uint32_t id : ids) named = named || id == documentId;
    if (!named) continue;
    // With a mask of 0x203 and an exclusion of 0x600, only 0x200 is common to both, and 0x003
    // remains.
    mask &= ~(exclude.asUInt64() & original);
    // The search ends at the first entry that really removes something. An entry that names the
    // document but clears no requested bit lets the later ones have their turn.
    if (mask != original) break;
  }
  return mask;
}

// The three flags gather over all descriptions of the holder, so the birth date may come from one
// and the issue date from another. The age check needs both dates, hence the joint first value.
std::pair<bool, bool> hasAgeAndGenderFields(RclHolder& document) {
  bool birth = false, issue = false, sex = false;
  for (TResultContainer* c : document.findByType(kDocumentJson)) {
    if (c->buffer == nullptr) continue;
    const auto& description = *reinterpret_cast<const Json::Value*>(c->buffer);
    const Json::Value& rects = rclhelp::jsonValueByPath(description, "document|textRects");
    if (!rects.isArray() || rects.empty()) continue;
    for (const Json::Value& rect : rects) {
      const Json::Value& type = member(rect, "fieldType");
      const int32_t fieldType = type.isInt() ? type.asInt() : 0;
      birth = birth || fieldType == 5;
      issue = issue || fieldType == 4;
      sex = sex || fieldType == 12;
    }
  }
  return {birth && issue, sex};
}

}  // namespace authenticity

// The steps narrow one mask: request, exclusions, description list, known types, device limit. The
// age and sex flags are derived from the mask as it stands before the device limit. The results go
// into the working record and members, so each call replaces the mask of the page before.
int CAuthenticityLib::checkInputParams(RclHolder& page, const Json::Value& params, RclHolder& document,
                                       common::log::function_scope& fs) {
  using namespace authenticity;
  fs.log("Check input params");
  Json::Value description;
  rclhelp::getDocumentJsonOrParse(page, nullptr, description);
  const bool described = hasContent(description);
  CAuthenticityData& d = data();
  d.requestedMask = 0;
  uint64_t descriptionList = kAllOnes;
  uint64_t request = kAllChecks;
  const bool haveParams = hasContent(params);
  const Json::Value& processParam = member(params, "processParam");
  if (haveParams) {
    // An explicit "authChecks" takes precedence: "checkAuth" and "processAuth" are then not looked
    // at. Without it, a missing "processAuth" requests nothing.
    if (params.isObject() && params.isMember("authChecks")) {
      request = maskValue(params["authChecks"]);
    } else {
      if (params.isObject() && params.isMember("processParam") && !boolOr(processParam, "checkAuth", true)) {
        fs.log("All authenticity checks disabled by checkAuth param");
        return 0;
      }
      const Json::Value& processAuth = member(processParam, "processAuth");
      request = processAuth.isUInt64() ? processAuth.asUInt64() : 0;
    }
    request = applyExcludeAuthChecks(request, description, params);
    fs.log("authChecksFromParams: {}", request);
    // This comes after the exclusions on purpose of order: 0xFFFFFFFF less an excluded 0x200 is
    // 0xFFFFFDFF, which is no longer "everything" and stays as it is.
    if (request == kAllOnes || request == 0xFFFFFFFFull) request = kAllChecks;
  }
  // The flag is only cleared here, so the choice of one thread outlasts this page.
  if (severalThreads_ && haveParams && params.isObject() && params.isMember("processParam") &&
      boolOr(processParam, "authOneThreadProcessing", false))
    severalThreads_ = 0;

  if (!described) {
    // Without a description there is no list to intersect with, so just these four types can be
    // selected, each only if requested and known.
    for (uint64_t type : {kTypeUvLuminescence, kTypeIrB900, kTypeBarcodeFormat, kTypeLiveness})
      if (request & type) d.requestedMask |= type & knownTypes_;
    if (request > kAllChecks) d.requestedMask |= knownTypes_ & kStatusOnlyBits;
    return 0;
  }
  fs.log("Json description found");
  const Json::Value& doc = member(description, "document");
  // A description that lists no checks leaves the mask at 0, and processDocument then skips the
  // page.
  if (!hasContent(doc) || !hasContent(member(doc, "dAuthenticity"))) return 0;
  descriptionList = maskValue(doc["dAuthenticity"]);
  fs.log("authChecksListFromDesc: {}", descriptionList);
  // A check must be both requested and listed, except that requested status-only bits need no
  // listing. Without such bits, a request of 0x203 against a list of 0x201 gives 0x201.
  uint64_t selection = request & (descriptionList | (request & kStatusOnlyBits));
  if (request & kTypeLiveness) selection |= kTypeLiveness;
  // Unlike liveness, which must at least be requested, this type is added even when neither the
  // request nor the description has it. The switch is read from the top level of the parameters.
  if (haveParams && boolOr(params, "photoReplaceForceRun", false)) selection |= kTypePhotoEmbedType;
  d.requestedMask = selection & knownTypes_;
  checkAge_ = 0;
  checkGender_ = 0;

  if (params.isObject() && params.isMember("processParam")) {
    // The description can turn on the age and sex checks only while the photo embedding check is
    // selected and the page has a portrait area.
    if ((d.requestedMask & kTypePhotoEmbedType) && rclhelp::countPortraitGraphicRects(page) > 0 &&
        doc.isMember("authenticity")) {
      const Json::Value& auth = doc["authenticity"];
      checkAge_ = boolOr(auth, "checkAgeByPortrait", false);
      checkGender_ = boolOr(auth, "checkGenderByPortrait", false);
    }
    const Json::Value& authParams = member(processParam, "authParams");
    const bool hasAuthParams = processParam.isObject() && processParam.isMember("authParams");
    // "authParams" can only switch off what the description switched on; a missing key changes
    // nothing.
    if (checkAge_ && hasAuthParams) checkAge_ = boolOr(authParams, "checkAge", true);
    if (checkGender_ && hasAuthParams) checkGender_ = boolOr(authParams, "checkGender", true);
    if (d.requestedMask & kTypePhotoEmbedType) {
      // The force switches come after "authParams" and so override it: "checkAge" false with
      // "forceAgeCheck" true ends with the age check on.
      if (!checkAge_) checkAge_ = boolOr(processParam, "forceAgeCheck", false);
      if (!checkGender_) checkGender_ = boolOr(processParam, "forceGenderCheck", false);
    }
    if ((checkAge_ || checkGender_) && !boolOr(processParam, "useFaceApi", false)) {
      checkAge_ = 0;
      checkGender_ = 0;
      fs.log("FaceAPI unavaible. Check age and gender by face disabled");
    }
    if (checkAge_ || checkGender_) {
      // The fields are looked up in the whole document, not just this page, as the dates may be
      // described on another one.
      const auto [dates, sex] = hasAgeAndGenderFields(document);
      if (!dates) {
        checkAge_ = 0;
        fs.log("Date of birth or Date of issue not found. Check age by face disabled");
      }
      if (!sex) {
        checkGender_ = 0;
        fs.log("Date of birth or Date of issue not found. Check gender by face disabled");
      }
    }
  } else {
    fs.log("FaceAPI unavaible. Check age and gender by face disabled");
  }

  // The limit applies by default, also when there is no "processParam" at all.
  if (boolOr(processParam, "limitAuthToDeviceImages", true) && !rclhelp::hasValidDeviceType(page))
    d.requestedMask &= ~(knownTypes_ & (kTypeExtMrz | kTypeExtOcr));
  return 0;
}

void CAuthenticityLib::checkAuthFilters(RclHolder& page, const Json::Value& authParams) {
  TAVRIN_FUNCTION_SCOPE_NAMED("AuthenticityLib::checkAuthFilters");
  CAuthenticityData& d = data();
  for (const auto& [name, type] : authenticity::filterNameTable()) {
    // The mask has 64 bits and the table's types 32, so they are widened the same way as in
    // knownTypesMask to make the bits agree.
    const uint64_t wide = authenticity::signExtendType(type);
    if ((wide & d.requestedMask) == 0) continue;
    const std::string key = name + "Filter";
    // The key for "checkIPI" is "checkIPIFilter". A check without a filter stays selected.
    if (!authParams.isObject() || !authParams.isMember(key)) continue;
    if (checkAuthParamFilter(page, authParams[key])) {
      fs_.log("check {} approved by fulter", name);
    } else {
      fs_.log("check {} disabled by {}", static_cast<int32_t>(type), key);
      d.requestedMask &= ~(wide & knownTypes_);
    }
  }
}
