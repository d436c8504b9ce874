// Reading and writing the DeviceResponse records.
#include "mdlr/MdlResponse.h"

#include <json/writer.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "EncryptionLib/Encryption/Cose.h"
#include "codeconvertor/CborWriter.h"

namespace mdlr {

namespace {

using codeconvertor::CborError;

int32_t Int32(const CborItem& item) { return static_cast<int32_t>(item.asInteger()); }

// A map key that holds an integer in decimal text.
int32_t IntegerKey(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || end == nullptr || *end != '\0' || errno != 0) throw CborError("Not an integer");
  return static_cast<int32_t>(value);
}

CborItem DecodeEmbedded(const std::string& bytes) { return CborItem::DecodeOrThrow(bytes); }

// The label 1 (alg) of an encoded protected header.
int32_t AlgOfProtectedHeader(const std::string& encoded) { return Int32(DecodeEmbedded(encoded).get("1")); }

Ticks RequiredTime(const CborItem& item, const char* key, bool& wellFormed) {
  const ParsedTime parsed = parseTime(item.get(key).asText(), kDateTimeFormat, currentTime());
  wellFormed = wellFormed && parsed.complete;
  return parsed.ticks;
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

}  // namespace

std::optional<IssuerSignedItem> IssuerSignedItem::fromCbor(const std::string& encoded) {
  const CborItem item = DecodeEmbedded(encoded);
  IssuerSignedItem result;
  result.digestID = Int32(item.get("digestID"));
  result.elementIdentifier = item.get("elementIdentifier").asText();
  const CborItem value = item.get("elementValue");
  const auto description = lookupElementDescription(result.elementIdentifier);
  if (!description) return std::nullopt;
  result.elementValue = convertElementValue(value, description->kind);
  result.itemBytes = toBytes(codeconvertor::WrapEncodedCbor(encoded));
  return result;
}

ValidityInfo ValidityInfo::fromCbor(const CborItem& item) {
  ValidityInfo info;
  info.signed_ = RequiredTime(item, "signed", info.wellFormed);
  info.validFrom = RequiredTime(item, "validFrom", info.wellFormed);
  info.validUntil = RequiredTime(item, "validUntil", info.wellFormed);
  if (const CborItem update = item.member("expectedUpdate"))
    info.expectedUpdate = parseTime(update.asText(), kDateTimeFormat, currentTime()).ticks;
  return info;
}

KeyAuthorizations KeyAuthorizations::fromCbor(const CborItem& item) {
  KeyAuthorizations authorizations;
  if (const CborItem spaces = item.member("nameSpaces")) authorizations.nameSpaces = spaces.asTextList();
  if (const CborItem elements = item.member("dataElements"))
    for (const auto& [space, list] : elements.asMap()) authorizations.dataElements[space] = list.asTextList();
  return authorizations;
}

DeviceKeyInfo DeviceKeyInfo::fromCbor(const CborItem& item) {
  DeviceKeyInfo info;
  const std::string text = Compact(item.get("deviceKey").toJson());
  info.deviceKey = EncryptionLib::COSE::JsonToPublicKey(nlohmann::json::parse(text));
  if (const CborItem authorizations = item.member("keyAuthorizations"))
    info.keyAuthorizations = KeyAuthorizations::fromCbor(authorizations);
  return info;
}

MobileSecurityObject MobileSecurityObject::fromCbor(const CborItem& item) {
  MobileSecurityObject mso;
  mso.version = item.get("version").asText();
  mso.digestAlgorithm = item.get("digestAlgorithm").asText();
  for (const auto& [space, digests] : item.get("valueDigests").asMap()) {
    auto& target = mso.valueDigests[space];
    for (const auto& [id, digest] : digests.asMap()) target[IntegerKey(id)] = toBytes(digest.asBytes());
  }
  mso.deviceKeyInfo = DeviceKeyInfo::fromCbor(item.get("deviceKeyInfo"));
  mso.docType = item.get("docType").asText();
  mso.validityInfo = ValidityInfo::fromCbor(item.get("validityInfo"));
  return mso;
}

IssuerAuth IssuerAuth::fromCbor(const CborItem& item) {
  IssuerAuth auth;
  const std::string header = item.at(0).asBytes();
  auth.protectedHeader = toBytes(header);
  auth.alg = AlgOfProtectedHeader(header);
  auth.x5chain = toBytes(item.at(1).get("33").asBytes());
  const std::string payload = item.at(2).asBytes();
  auth.payloadBytes = toBytes(payload);
  const CborItem wrapped = DecodeEmbedded(payload);
  auth.mso = MobileSecurityObject::fromCbor(DecodeEmbedded(wrapped.asBytes()));
  auth.signature = toBytes(item.at(3).asBytes());
  return auth;
}

IssuerSigned IssuerSigned::fromCbor(const CborItem& item) {
  IssuerSigned result;
  if (const CborItem spaces = item.member("nameSpaces")) {
    for (const auto& [space, items] : spaces.asMap()) {
      if (!items.isArray()) throw std::runtime_error("Not an array");
      auto& list = result.nameSpaces[space];
      for (const CborItem& element : items.asArray())
        if (auto read = IssuerSignedItem::fromCbor(element.asBytes())) list.push_back(std::move(*read));
    }
  }
  result.issuerAuth = IssuerAuth::fromCbor(item.get("issuerAuth"));
  return result;
}

DeviceMac DeviceMac::fromCbor(const CborItem& item) {
  DeviceMac mac;
  mac.alg = AlgOfProtectedHeader(item.at(0).asBytes());
  mac.mac = toBytes(item.at(3).asBytes());
  return mac;
}

DeviceSigned DeviceSigned::fromCbor(const CborItem& item) {
  DeviceSigned result;
  const std::string content = item.get("nameSpaces").asBytes();
  result.nameSpacesBytes = toBytes(codeconvertor::WrapEncodedCbor(content));
  for (const auto& [space, elements] : DecodeEmbedded(content).asMap()) {
    auto& target = result.nameSpaces[space];
    for (const auto& [identifier, value] : elements.asMap()) {
      const auto description = lookupElementDescription(identifier);
      if (description) target.emplace(identifier, convertElementValue(value, description->kind));
    }
  }
  const CborItem auth = item.get("deviceAuth");
  if (!auth.isMap()) throw CborError("Not an object");
  const CborItem mac = auth.member("deviceMac");
  if (!mac) throw std::runtime_error("deviceSignature is not supported yet!");
  result.deviceAuth = DeviceMac::fromCbor(mac);
  return result;
}

Document Document::fromCbor(const CborItem& item) {
  Document document;
  document.docType = item.get("docType").asText();
  document.issuerSigned = IssuerSigned::fromCbor(item.get("issuerSigned"));
  document.deviceSigned = DeviceSigned::fromCbor(item.get("deviceSigned"));
  if (const CborItem errors = item.member("errors"))
    for (const auto& [space, codes] : errors.asMap())
      for (const auto& [identifier, code] : codes.asMap()) document.errors[space][identifier] = Int32(code);
  return document;
}

DeviceResponse DeviceResponse::fromCbor(const CborItem& item) {
  DeviceResponse response;
  response.version = item.get("version").asText();
  if (const CborItem documents = item.member("documents")) {
    if (!documents.isArray()) throw std::runtime_error("Not an array");
    for (const CborItem& document : documents.asArray()) response.documents.push_back(Document::fromCbor(document));
  }
  // Devices send the errors as an array of one-entry maps (document type to
  // code); a single map of them is read as well. Any other shape fails with
  // the map conversion's error.
  if (const CborItem errors = item.member("documentErrors")) {
    const auto take = [&response](const CborItem& map) {
      for (const auto& [docType, code] : map.asMap()) response.documentErrors[docType] = Int32(code);
    };
    if (errors.isArray()) {
      for (const CborItem& entry : errors.asArray()) take(entry);
    } else {
      take(errors);
    }
  }
  response.status = static_cast<uint32_t>(item.get("status").asInteger());
  return response;
}

DeviceResponse DeviceResponse::fromBytes(const Bytes& bytes) {
  return fromCbor(CborItem::DecodeOrThrow(bytes.data(), bytes.size()));
}

void to_json(nlohmann::json& j, const IssuerSignedItem& item) {
  j = nlohmann::json::object();
  j["digestID"] = static_cast<uint32_t>(item.digestID);
  j["elementIdentifier"] = item.elementIdentifier;
  elementValueToJson(j["elementValue"], item.elementValue);
  j["verified"] = item.verified;
}

void to_json(nlohmann::json& j, const ValidityInfo& info) {
  j = nlohmann::json::object();
  j["signed"] = formatTime(info.signed_, kDateTimeFormat);
  j["validFrom"] = formatTime(info.validFrom, kDateTimeFormat);
  j["validUntil"] = formatTime(info.validUntil, kDateTimeFormat);
  if (info.expectedUpdate) j["expectedUpdate"] = formatTime(*info.expectedUpdate, kDateTimeFormat);
  j["verified"] = info.verified;
}

void to_json(nlohmann::json& j, const KeyAuthorizations& authorizations) {
  j = nullptr;
  if (!authorizations.nameSpaces.empty()) j["nameSpaces"] = authorizations.nameSpaces;
  if (!authorizations.dataElements.empty()) {
    nlohmann::json elements = nlohmann::json::object();
    for (const auto& [space, list] : authorizations.dataElements) elements[space] = list;
    j["dataElements"] = elements;
  }
}

void to_json(nlohmann::json& j, const DeviceKeyInfo& info) {
  j = nlohmann::json::object();
  j["deviceKey"] = EncryptionLib::COSE::PublicKeyToJson(info.deviceKey);
  if (info.keyAuthorizations) j["keyAuthorizations"] = *info.keyAuthorizations;
}

void to_json(nlohmann::json& j, const MobileSecurityObject& mso) {
  j = nlohmann::json::object();
  j["version"] = mso.version;
  j["digestAlgorithm"] = mso.digestAlgorithm;
  nlohmann::json digests = nlohmann::json::object();
  for (const auto& [space, byId] : mso.valueDigests) {
    nlohmann::json one = nlohmann::json::object();
    for (const auto& [id, digest] : byId) one[std::to_string(static_cast<uint32_t>(id))] = base64UrlPadded(digest);
    digests[space] = one;
  }
  j["valueDigests"] = digests;
  j["deviceKeyInfo"] = mso.deviceKeyInfo;
  j["docType"] = mso.docType;
  j["validityInfo"] = mso.validityInfo;
  j["docTypeVerified"] = mso.docTypeVerified;
}

void to_json(nlohmann::json& j, const IssuerAuth& auth) {
  j = nlohmann::json::object();
  j["alg"] = auth.alg;
  j["x5chain"] = base64UrlPadded(auth.x5chain);
  j["mso"] = auth.mso;
  j["signature"] = base64UrlPadded(auth.signature);
  j["signatureVerified"] = auth.signatureVerified;
}

void to_json(nlohmann::json& j, const IssuerSigned& signed_) {
  j = nlohmann::json::object();
  if (!signed_.nameSpaces.empty()) {
    nlohmann::json spaces = nlohmann::json::object();
    for (const auto& [space, items] : signed_.nameSpaces) spaces[space] = items;
    j["nameSpaces"] = spaces;
  }
  j["issuerAuth"] = signed_.issuerAuth;
  j["digestsVerified"] = signed_.digestsVerified;
}

void to_json(nlohmann::json& j, const DeviceMac& mac) {
  j = nlohmann::json::object();
  j["alg"] = mac.alg;
  j["mac"] = base64UrlPadded(mac.mac);
}

void to_json(nlohmann::json& j, const DeviceSigned& signed_) {
  j = nlohmann::json::object();
  nlohmann::json spaces = nlohmann::json::object();
  for (const auto& [space, elements] : signed_.nameSpaces) {
    nlohmann::json one;  // null for a name space without elements
    for (const auto& [identifier, value] : elements) elementValueToJson(one[identifier], value);
    spaces[space] = one;
  }
  j["nameSpaces"] = spaces;
  j["deviceAuth"] = nlohmann::json{{"deviceMac", signed_.deviceAuth}};
  j["verified"] = signed_.verified;
}

void to_json(nlohmann::json& j, const Document& document) {
  j = nlohmann::json::object();
  j["docType"] = document.docType;
  j["issuerSigned"] = document.issuerSigned;
  j["deviceSigned"] = document.deviceSigned;
  if (!document.errors.empty()) {
    nlohmann::json errors = nlohmann::json::object();
    for (const auto& [space, codes] : document.errors) {
      nlohmann::json one = nlohmann::json::object();
      for (const auto& [identifier, code] : codes) one[identifier] = code;
      errors[space] = one;
    }
    j["errors"] = errors;
  }
  j["verified"] = document.verified;
}

void to_json(nlohmann::json& j, const DeviceResponse& response) {
  j = nlohmann::json::object();
  j["version"] = response.version;
  if (!response.documents.empty()) j["documents"] = response.documents;
  if (!response.documentErrors.empty()) {
    nlohmann::json errors = nlohmann::json::object();
    for (const auto& [docType, code] : response.documentErrors) errors[docType] = code;
    j["documentErrors"] = errors;
  }
  j["status"] = response.status;
  j["verified"] = response.verified;
}

}  // namespace mdlr
