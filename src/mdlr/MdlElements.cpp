// The data-element vocabulary, value conversion and driving privileges.
#include "mdlr/MdlElements.h"

#include <map>
#include <stdexcept>

#include "results/codecs/base64.h"

namespace mdlr {

namespace {

struct Entry {
  const char* identifier;
  int32_t fieldType;  // 0: none
  const char* mask;   // null: none
  MdlValueKind kind;
};

constexpr const char* kDateMask = "{YEAR}-{MONTH_DD}-{DAY_DD}";

constexpr Entry kVocabulary[] = {
    {"family_name", 8, "{TEXT}", kTextString},
    {"given_name", 9, "{TEXT}", kTextString},
    {"birth_date", 5, kDateMask, kFullDate},
    {"issue_date", 4, kDateMask, kFullDate},
    {"expiry_date", 3, kDateMask, kFullDate},
    {"issuing_country", 1, "{C}{C}", kTextString},
    {"issuing_authority", 24, "{STRINGS}", kTextString},
    {"document_number", 2, "{TEXT}", kTextString},
    {"portrait", 0, nullptr, kByteString},
    {"driving_privileges", 0, nullptr, kDrivingPrivileges},
    {"un_distinguishing_sign", 162, "{STRINGS}", kTextString},
    {"administrative_number", 333, "{TEXT}", kTextString},
    {"sex", 12, "{Sex_Code}", kInteger},
    {"height", 13, "{TEXT}", kInteger},
    {"weight", 14, "{TEXT}", kInteger},
    {"eye_colour", 15, "{WORD}", kTextString},
    {"hair_colour", 16, "{WORD}", kTextString},
    {"birth_place", 6, "{TEXT}", kTextString},
    {"resident_address", 17, "{TEXT}", kTextString},
    {"portrait_capture_date", 302, kDateMask, kFullDate},
    {"age_in_years", 185, "{WORD}", kInteger},
    {"age_birth_year", 667, "{WORD}", kInteger},
    {"age_over_NN", 700, "{D}{D}", kBoolean},
    {"issuing_jurisdiction", 1, "{C}{C}{C}", kTextString},
    {"nationality", 11, "{C}{C}", kTextString},
    {"resident_city", 77, "{TEXT}", kTextString},
    {"resident_state", 65, "{TEXT}", kTextString},
    {"resident_postal_code", 79, "{TEXT}", kTextString},
    {"resident_country", 256, "{TEXT}", kTextString},
    {"biometric_template_xx", 0, nullptr, kByteString},
    {"family_name_national_character", 112, "{TEXT}", kTextString},
    {"given_name_national_character", 113, "{TEXT}", kTextString},
    {"signature_usual_mark", 0, nullptr, kByteString},
};
static_assert(std::size(kVocabulary) == 33);

const std::map<std::string, MdlElementDescription>& Vocabulary() {
  static const std::map<std::string, MdlElementDescription> table = [] {
    std::map<std::string, MdlElementDescription> built;
    for (const Entry& e : kVocabulary) {
      MdlElementDescription d;
      if (e.fieldType != 0) d.fieldType = e.fieldType;
      if (e.mask != nullptr) d.mask = e.mask;
      d.kind = e.kind;
      built.emplace(e.identifier, d);
    }
    return built;
  }();
  return table;
}

std::optional<Ticks> OptionalDate(const CborItem& item, const char* key) {
  const CborItem value = item.member(key);
  if (!value) return std::nullopt;
  return parseTime(value.asText(), kDateFormat, currentTime()).ticks;
}

std::string OptionalText(const CborItem& item, const char* key) {
  const CborItem value = item.member(key);
  return value ? value.asText() : std::string();
}

}  // namespace

std::optional<MdlElementDescription> lookupElementDescription(const std::string& identifier) {
  const auto& table = Vocabulary();
  auto it = table.find(identifier);
  if (it == table.end() && identifier.find("age_over_") != std::string::npos) it = table.find("age_over_NN");
  if (it == table.end() && identifier.find("biometric_template_") != std::string::npos)
    it = table.find("biometric_template_xx");
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::optional<int32_t> lookupGraphicFieldType(const std::string& identifier) {
  static const std::map<std::string, int32_t> table = {{"portrait", 201}, {"signature_usual_mark", 204}};
  const auto it = table.find(identifier);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

DrivingPrivilegeCode DrivingPrivilegeCode::fromCbor(const CborItem& item) {
  DrivingPrivilegeCode code;
  code.code = item.get("code").asText();
  code.sign = OptionalText(item, "sign");
  code.value = OptionalText(item, "value");
  return code;
}

DrivingPrivilege DrivingPrivilege::fromCbor(const CborItem& item) {
  DrivingPrivilege privilege;
  privilege.vehicle_category_code = item.get("vehicle_category_code").asText();
  privilege.issue_date = OptionalDate(item, "issue_date");
  privilege.expiry_date = OptionalDate(item, "expiry_date");
  if (const CborItem codes = item.member("codes")) {
    if (!codes.isArray()) throw std::runtime_error("Not an array");
    for (const CborItem& code : codes.asArray()) privilege.codes.push_back(DrivingPrivilegeCode::fromCbor(code));
  }
  return privilege;
}

std::vector<DrivingPrivilege> drivingPrivilegesFromCbor(const CborItem& value) {
  if (!value.isArray()) throw std::runtime_error("Not an array");
  std::vector<DrivingPrivilege> privileges;
  for (const CborItem& element : value.asArray()) privileges.push_back(DrivingPrivilege::fromCbor(element));
  return privileges;
}

ElementValue convertElementValue(const CborItem& value, int32_t kind) {
  switch (kind) {
    case kDrivingPrivileges: return drivingPrivilegesFromCbor(value);
    case kByteString: return toBytes(value.asBytes());
    case kTextString: return value.asText();
    case kInteger: return static_cast<int32_t>(value.asInteger());
    case kBoolean: return value.asBool();
    case kFullDate: return parseTime(value.asText(), kDateTimeFormat, currentTime()).ticks;
    default: throw std::runtime_error("unsupported field type");
  }
}

std::string base64UrlPadded(const Bytes& bytes) {
  Base64Encoder encoder(bytes, 1);
  return encoder.Result();
}

Bytes toBytes(const std::string& bytes) { return Bytes(bytes.begin(), bytes.end()); }

void to_json(nlohmann::json& j, const DrivingPrivilegeCode& code) {
  j = nlohmann::json::object();
  j["code"] = code.code;
  if (!code.sign.empty()) j["sign"] = code.sign;
  if (!code.value.empty()) j["value"] = code.value;
}

void to_json(nlohmann::json& j, const DrivingPrivilege& privilege) {
  j = nlohmann::json::object();
  j["vehicle_category_code"] = privilege.vehicle_category_code;
  if (privilege.issue_date) j["issue_date"] = formatTime(*privilege.issue_date, kDateFormat);
  if (privilege.expiry_date) j["expiry_date"] = formatTime(*privilege.expiry_date, kDateFormat);
  if (!privilege.codes.empty()) j["codes"] = privilege.codes;
}

void elementValueToJson(nlohmann::json& j, const ElementValue& value) {
  switch (value.index()) {
    case kDrivingPrivileges: j = std::get<kDrivingPrivileges>(value); break;
    case kByteString: j = base64UrlPadded(std::get<kByteString>(value)); break;
    case kTextString: j = std::get<kTextString>(value); break;
    case kInteger: j = static_cast<uint32_t>(std::get<kInteger>(value)); break;
    case kBoolean: j = std::get<kBoolean>(value); break;
    case kFullDate: j = formatTime(std::get<kFullDate>(value), kDateFormat); break;
  }
}

}  // namespace mdlr
