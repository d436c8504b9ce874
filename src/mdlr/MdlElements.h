// The data elements of the driving-licence name space "org.iso.18013.5.1":
// for each element its value kind and the text field type and mask it
// becomes, the element values in their six kinds and the driving
// privileges.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "codeconvertor/Cose.h"
#include "mdlr/MdlTime.h"

namespace mdlr {

using Bytes = std::vector<uint8_t>;
using codeconvertor::CborItem;

inline constexpr const char* kMdlNameSpace = "org.iso.18013.5.1";
inline constexpr const char* kMdlDocType = "org.iso.18013.5.1.mDL";

enum MdlValueKind : int32_t {
  kDrivingPrivileges = 0,
  kByteString = 1,
  kTextString = 2,
  kInteger = 3,
  kBoolean = 4,
  kFullDate = 5,
};

struct MdlElementDescription {
  std::optional<int32_t> fieldType;
  std::optional<std::string> mask;
  MdlValueKind kind = kTextString;
};

// The exact entry; else age_over_NN for an identifier containing
// "age_over_", biometric_template_xx for one containing
// "biometric_template_"; else nothing.
std::optional<MdlElementDescription> lookupElementDescription(const std::string& identifier);
// The graphic field type of "portrait" (201) and "signature_usual_mark"
// (204), else nothing.
std::optional<int32_t> lookupGraphicFieldType(const std::string& identifier);

struct DrivingPrivilegeCode {
  std::string code;
  std::string sign;   // empty when absent
  std::string value;  // empty when absent

  static DrivingPrivilegeCode fromCbor(const CborItem& item);
};

struct DrivingPrivilege {
  std::string vehicle_category_code;
  std::optional<Ticks> issue_date;
  std::optional<Ticks> expiry_date;
  std::vector<DrivingPrivilegeCode> codes;

  static DrivingPrivilege fromCbor(const CborItem& item);
};

// One of the six kinds, in the order of MdlValueKind.
using ElementValue = std::variant<std::vector<DrivingPrivilege>, Bytes, std::string, int32_t, bool, Ticks>;

// The value read as the kind: "Not an array" for privileges that are no
// array, the checked reads' errors for the others, "unsupported field type"
// for a kind outside the six.
ElementValue convertElementValue(const CborItem& value, int32_t kind);
std::vector<DrivingPrivilege> drivingPrivilegesFromCbor(const CborItem& value);

// Base64url with "=" padding.
std::string base64UrlPadded(const Bytes& bytes);
Bytes toBytes(const std::string& bytes);

void to_json(nlohmann::json& j, const DrivingPrivilegeCode& code);
void to_json(nlohmann::json& j, const DrivingPrivilege& privilege);
void elementValueToJson(nlohmann::json& j, const ElementValue& value);

}  // namespace mdlr
