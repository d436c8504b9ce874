// Authenticity parameters and the document filter.
#include "procmgr/scenario/AuthParams.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "common/log/function_scope.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "results/rcl_holder.h"
#include "results/result_types.h"

namespace {

// Turns an authenticity request into one bit mask and decides whether the document in a result
// holder is subject to the checks. normalizeAuthParams builds the mask from the names in kChecks,
// trims it by scenario and writes it back into the same JSON object. checkAuthParamFilter reads
// the document JSON and the container list, then tests identifier, format, category and country in
// that order and returns at the first decision. The JSON helpers answer a missing or mistyped
// member with a default or a non-match, and no state is kept between calls.
struct AuthCheck {
  const char* name;
  bool byDefault;
  uint64_t bit;
};

constexpr AuthCheck kChecks[] = {
    {"checkUVLuminiscence", true, 0x1},         {"checkIRB900", true, 0x2},
    {"checkImagePatterns", true, 0x4},          {"checkAxial", true, 0x8},
    {"checkFibers", true, 0x10},                {"checkIRVisibility", true, 0x20},
    {"checkSecurityText", true, 0x40},          {"checkIPI", true, 0x80},
    {"checkPhotoEmbedding", true, 0x200},       {"checkPhotoArea", true, 0x2000},
    {"checkPhotoComparison", true, 0x8000},     {"checkBarcodeFormat", true, 0x10000},
    {"checkKinegram", false, 0x20000},          {"checkLetterScreen", false, 0x40000},
    {"checkFingerprintComparison", false, 0x100000}, {"checkLiveness", true, 0x200000},
    {"checkExtOCR", true, 0x400000},            {"checkExtMRZ", true, 0x800000},
    {"checkEncryptedIPI", false, 0x1000000},    {"checkStatusOnly", false, 0x80000000},
};

// Bits that survive when the scenario is not FullAuth: 0x8000, 0x10000, 0x80000 and 0x200000.
// kChecks has no entry for 0x80000, so that bit can only come from a numeric "processAuth" mask,
// not from names.
constexpr uint64_t kOutsideFullAuth = 0x298000;

// Numbers count as true when non-zero. Any other type, such as the string "false", gives the
// default instead of an error. The object test comes first because JsonCpp does not allow a member
// lookup on an array or a scalar.
bool boolOf(const Json::Value& object, const char* key, bool byDefault) {
  if (!object.isObject() || !object.isMember(key)) return byDefault;
  const Json::Value& value = object[key];
  if (value.isBool()) return value.asBool();
  if (value.isNumeric()) return value.asDouble() != 0.0;
  return byDefault;
}

bool arrayHasInt(const Json::Value& array, int64_t wanted) {
  for (const Json::Value& element : array) {
    if (element.isIntegral() && element.asInt64() == wanted) return true;
  }
  return false;
}

// Whether the array names the document: identifiers compared by their 32
// bits, as the database writes a number above the signed range unsigned
// (3069557249) and the candidates carry it signed (-1225410047).
bool arrayHasDocument(const Json::Value& array, int64_t id) {
  for (const Json::Value& element : array) {
    // isInt or isUInt admits only numbers that fit 32 bits, so a larger number is skipped instead
    // of being cut down to a chance match by the casts.
    if ((element.isInt() || element.isUInt()) &&
        static_cast<uint32_t>(element.asInt64()) == static_cast<uint32_t>(id))
      return true;
  }
  return false;
}

bool arrayHasString(const Json::Value& array, const std::string& wanted) {
  for (const Json::Value& element : array) {
    if (element.isString() && element.asString() == wanted) return true;
  }
  return false;
}

int64_t intOf(const Json::Value& object, const char* key, int64_t byDefault) {
  if (!object.isObject() || !object.isMember(key) || !object[key].isIntegral()) return byDefault;
  return object[key].asInt64();
}

}  // namespace

void normalizeAuthParams(Json::Value& p) {
  if (!p.isObject()) return;
  const std::string scenario =
      p.isMember("scenario") && std::as_const(p)["scenario"].isString() ? std::as_const(p)["scenario"].asString() : "";
  const bool fullAuth = scenario == "FullAuth";
  // FullAuth writes "checkAuth" out as a real boolean, on unless the request turns it off. It
  // therefore already exists when the last line of this function looks for it.
  if (fullAuth) p["checkAuth"] = boolOf(p, "checkAuth", true);
  // Authentication that is switched off wins over any mask or names: the mask becomes 0 and
  // "authParams" is not read.
  if (!boolOf(p, "checkAuth", true)) {
    p["processAuth"] = 0;
    return;
  }
  uint64_t mask = 0;
  if (p.isMember("processAuth") && std::as_const(p)["processAuth"].isUInt64())
    mask = std::as_const(p)["processAuth"].asUInt64();
  // Names take precedence over a numeric mask, which is dropped as soon as "authParams" exists.
  // With neither member present, an empty object stands in for the names, so each check falls back
  // to its default.
  if (p.isMember("authParams") || !p.isMember("processAuth")) {
    mask = 0;
    const Json::Value& names =
        p.isMember("authParams") ? std::as_const(p)["authParams"] : Json::Value(Json::objectValue);
    for (const AuthCheck& check : kChecks) {
      if (boolOf(names, check.name, check.byDefault)) mask |= check.bit;
    }
  }
  // With neither names nor mask given, the defaults add up to 0xE1A2FF. FullAuth keeps that value,
  // while another scenario keeps 0xE1A2FF & 0x298000 = 0x218000.
  if (!fullAuth) mask &= kOutsideFullAuth;
  p["processAuth"] = Json::Value::UInt64(mask);
  // An absent "checkAuth" follows the trimmed mask, so this has to come after the trimming: a
  // request naming only checks outside kOutsideFullAuth, with the defaults inside it turned off,
  // ends with 0 and false. An explicit value is left as it was given.
  if (!p.isMember("checkAuth")) p["checkAuth"] = mask != 0;
}

// The four groups run one after the other, and a group runs only if the filter has one of its two
// members. A group whose document value cannot be found ends the whole test with true, so the
// groups after it are not examined.
bool checkAuthParamFilter(common::container::RclHolder& holder, const Json::Value& f) {
  TAVRIN_FUNCTION_SCOPE_NAMED("checkAuthParamFilter");
  Json::Value d;
  rclhelp::getDocumentJsonOrParse(holder, nullptr, d);
  if (d.empty()) {
    fs_.log("Doc descriotion not found");
    return true;
  }
  const Json::Value document = d.isObject() && d.isMember("document") ? std::as_const(d)["document"] : Json::Value();
  const auto has = [&](const char* key) { return f.isObject() && f.isMember(key); };
  // Gives a pointer into the caller's filter, or null when the member is absent or is no array. A
  // mistyped list therefore filters nothing, although its presence still makes the group look up
  // the document value.
  const auto arrayOf = [&](const char* key) -> const Json::Value* {
    return has(key) && f[key].isArray() ? &f[key] : nullptr;
  };

  if (has("docIDs") || has("excludeDocIDs")) {
    int64_t id = rclhelp::getChosenDocumentId(&holder.list());
    // The identifier chosen in the containers goes before the "number" of the document JSON; 0
    // means unknown in both.
    if (id == 0) id = intOf(document, "number", 0);
    if (id == 0) {
      fs_.log("DocID not found");
      return true;
    }
    // An allowed list that is present but empty matches no document, so it rejects each identified
    // one. An empty excluded list rejects none.
    if (const Json::Value* allowed = arrayOf("docIDs"); allowed && !arrayHasDocument(*allowed, id)) {
      fs_.log("Disabled by allowed docIDs");
      return false;
    }
    if (const Json::Value* excluded = arrayOf("excludeDocIDs"); excluded && arrayHasDocument(*excluded, id)) {
      fs_.log("Disabled by excluded docIDs");
      return false;
    }
  }
  if (has("docFormats") || has("excludeDocFormats")) {
    // Unknown is -1 here, not 0 as for the identifier, because 0 is a valid format. A record
    // holding -1 also falls through to "dFormat".
    int64_t format = -1;
    // The format record carries its code in place of a buffer address (a
    // null address is format 0); it is never dereferenced.
    const TResultContainer* record = TResultContainerList::Find(&holder.list(), results::rt::Internal_DocFormat);
    if (record != nullptr) format = static_cast<int32_t>(reinterpret_cast<intptr_t>(record->buffer));
    if (format == -1) format = intOf(document, "dFormat", -1);
    if (format == -1) {
      fs_.log("Doc format not found");
      return true;
    }
    if (const Json::Value* allowed = arrayOf("docFormats"); allowed && !arrayHasInt(*allowed, format)) {
      fs_.log("Disabled by allowed docFormats");
      return false;
    }
    if (const Json::Value* excluded = arrayOf("excludeDocFormats"); excluded && arrayHasInt(*excluded, format)) {
      fs_.log("Disabled by excluded docFormats");
      return false;
    }
  }
  if (has("docCategories") || has("excludeDocCategories")) {
    const int64_t category = intOf(document, "dType", 0);
    if (!document.isObject() || category == 0) {
      fs_.log("Doc category not found");
      return true;
    }
    if (const Json::Value* allowed = arrayOf("docCategories"); allowed && !arrayHasInt(*allowed, category)) {
      fs_.log("Disabled by allowed docCategories");
      return false;
    }
    if (const Json::Value* excluded = arrayOf("excludeDocCategories");
        excluded && arrayHasInt(*excluded, category)) {
      fs_.log("Disabled by excluded docCategories");
      return false;
    }
  }
  if (has("docCountries") || has("excludeDocCountries")) {
    std::string country;
    // Only the first ISO code is compared, as an exact, case-sensitive string. The emptiness test
    // must precede the access to element 0.
    if (document.isObject() && document.isMember("isoCodes") && document["isoCodes"].isArray() &&
        !document["isoCodes"].empty() && document["isoCodes"][0].isString()) {
      country = document["isoCodes"][0].asString();
    }
    if (country.empty()) {
      fs_.log("CountryCode not found");
      return true;
    }
    if (const Json::Value* allowed = arrayOf("docCountries"); allowed && !arrayHasString(*allowed, country)) {
      fs_.log("Disabled by allowed docCountries");
      return false;
    }
    if (const Json::Value* excluded = arrayOf("excludeDocCountries");
        excluded && arrayHasString(*excluded, country)) {
      fs_.log("Disabled by excluded DocCountries");
      return false;
    }
    return true;
  }
  return true;
}
