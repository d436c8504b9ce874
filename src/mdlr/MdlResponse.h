// The DeviceResponse of a driving-licence retrieval (ISO/IEC 18013-5) as
// records: each is read from its decoded CBOR item (fromCbor, throwing on
// malformed input) and written as JSON (to_json, keys sorted by the JSON
// library, bytes as padded base64url, times in UTC). Verification flags are
// false after reading; the checks of MdlVerification.cpp set them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "EncryptionLib/Encryption/EncryptionKeys.h"
#include "mdlr/MdlElements.h"

namespace mdlr {

struct IssuerSignedItem {
  int32_t digestID = 0;
  std::string elementIdentifier;
  ElementValue elementValue;
  Bytes itemBytes;  // tag 24 over the received item bytes: what the digest covers
  bool verified = false;

  // From the content of one IssuerSignedItemBytes; nothing for an element
  // the vocabulary does not know.
  static std::optional<IssuerSignedItem> fromCbor(const std::string& encoded);
};

struct ValidityInfo {
  Ticks signed_ = 0;
  Ticks validFrom = 0;
  Ticks validUntil = 0;
  std::optional<Ticks> expectedUpdate;
  // False when one of the three required texts did not read as a whole
  // date and time: such a validity never verifies.
  bool wellFormed = true;
  bool verified = false;

  static ValidityInfo fromCbor(const CborItem& item);
};

struct KeyAuthorizations {
  std::vector<std::string> nameSpaces;
  std::unordered_map<std::string, std::vector<std::string>> dataElements;

  static KeyAuthorizations fromCbor(const CborItem& item);
};

struct DeviceKeyInfo {
  EncryptionLib::EncryptionKey<0> deviceKey;
  std::optional<KeyAuthorizations> keyAuthorizations;

  static DeviceKeyInfo fromCbor(const CborItem& item);
};

struct MobileSecurityObject {
  std::string version;
  std::string digestAlgorithm;
  std::unordered_map<std::string, std::unordered_map<int32_t, Bytes>> valueDigests;
  DeviceKeyInfo deviceKeyInfo;
  std::string docType;
  ValidityInfo validityInfo;
  bool docTypeVerified = false;

  static MobileSecurityObject fromCbor(const CborItem& item);
};

struct IssuerAuth {
  int32_t alg = 0;
  Bytes protectedHeader;
  Bytes x5chain;
  MobileSecurityObject mso;
  Bytes payloadBytes;
  Bytes signature;
  bool signatureVerified = false;

  static IssuerAuth fromCbor(const CborItem& item);
  // Sets signatureVerified, docTypeVerified and the validity flag; true
  // when all three hold.
  bool verify(const std::string& docType);
};

struct IssuerSigned {
  std::unordered_map<std::string, std::vector<IssuerSignedItem>> nameSpaces;
  IssuerAuth issuerAuth;
  bool digestsVerified = false;

  static IssuerSigned fromCbor(const CborItem& item);
  // Sets the item flags and digestsVerified, then runs IssuerAuth::verify;
  // true when both hold.
  bool verify(const std::string& docType);
};

struct DeviceMac {
  int32_t alg = 0;
  Bytes mac;

  static DeviceMac fromCbor(const CborItem& item);
};

struct DeviceSigned {
  std::unordered_map<std::string, std::unordered_map<std::string, ElementValue>> nameSpaces;
  Bytes nameSpacesBytes;  // tag 24 over the received DeviceNameSpaces bytes
  DeviceMac deviceAuth;
  bool verified = false;

  static DeviceSigned fromCbor(const CborItem& item);
};

struct Document {
  std::string docType;
  IssuerSigned issuerSigned;
  DeviceSigned deviceSigned;
  std::unordered_map<std::string, std::unordered_map<std::string, int32_t>> errors;
  bool verified = false;

  static Document fromCbor(const CborItem& item);
};

struct DeviceResponse {
  std::string version;
  std::vector<Document> documents;
  std::unordered_map<std::string, int32_t> documentErrors;
  uint32_t status = 0;
  bool verified = false;

  static DeviceResponse fromCbor(const CborItem& item);
  // Decodes the bytes (nesting at most 1024) and reads them.
  static DeviceResponse fromBytes(const Bytes& bytes);
};

void to_json(nlohmann::json& j, const IssuerSignedItem& item);
void to_json(nlohmann::json& j, const ValidityInfo& info);
void to_json(nlohmann::json& j, const KeyAuthorizations& authorizations);
void to_json(nlohmann::json& j, const DeviceKeyInfo& info);
void to_json(nlohmann::json& j, const MobileSecurityObject& mso);
void to_json(nlohmann::json& j, const IssuerAuth& auth);
void to_json(nlohmann::json& j, const IssuerSigned& signed_);
void to_json(nlohmann::json& j, const DeviceMac& mac);
void to_json(nlohmann::json& j, const DeviceSigned& signed_);
void to_json(nlohmann::json& j, const Document& document);
void to_json(nlohmann::json& j, const DeviceResponse& response);

}  // namespace mdlr

namespace mdlr {

// The checks of a read response in their order: per document the issuer
// data and the device MAC (both always run), then the response's flag
// (true with at least one document, all verified).
void verifyDeviceResponse(DeviceResponse& response, const Bytes& sessionTranscript,
                          const EncryptionLib::EncryptionKey<1>& readerPrivateKey);

}  // namespace mdlr
