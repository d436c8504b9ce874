// The holder device's engagement (ISO/IEC 18013-5 DeviceEngagement): its
// security member, device and server retrieval methods with their JSON
// forms, read from a QR text or over NFC, and kept verbatim for the session
// transcript.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "mdlr/MdlElements.h"

namespace mdlr {

// Server retrieval methods and their options.
enum class ServerRetrievalMethod : int32_t { WebApi = 0, Oidc = 1 };

struct ServerRetrievalOptions {
  uint32_t version = 0;
  std::string issuerURL;
  std::string token;
};

using ServerRetrievalMap = std::unordered_map<ServerRetrievalMethod, ServerRetrievalOptions>;

struct DeviceRetrievalMethod {
  virtual ~DeviceRetrievalMethod() = default;
  int32_t type = 0;
  uint32_t version = 0;
};

struct DeviceRetrievalMethodNFC : DeviceRetrievalMethod {
  uint32_t cmdMaxLength = 0;
  uint32_t respMaxLength = 0;
};

struct DeviceRetrievalMethodBLE : DeviceRetrievalMethod {
  bool serverModeSupport = false;
  bool clientModeSupport = false;
  std::string serverModeUUID;  // base64url text of the UUID bytes
  std::string clientModeUUID;
  std::string serverModeDeviceAddress;
};

using DeviceRetrievalMethods = std::vector<std::unique_ptr<DeviceRetrievalMethod>>;

struct DeviceEngagementData {
  DeviceEngagementData() = default;
  DeviceEngagementData(DeviceEngagementData&&) = default;
  DeviceEngagementData& operator=(DeviceEngagementData&&) = default;
  DeviceEngagementData(const DeviceEngagementData&) = delete;
  DeviceEngagementData& operator=(const DeviceEngagementData&) = delete;

  std::string version;
  int32_t cipherSuiteIdentifier = 0;
  Bytes eDeviceKey;  // the COSE_Key encoding inside EDeviceKeyBytes
  DeviceRetrievalMethods deviceRetrievalMethods;
  ServerRetrievalMap serverRetrievalMethods;
  Bytes deviceEngagementBytes;  // as received
  Bytes handoverBytes;          // empty for a QR engagement
};

// Retrieval option records.
ServerRetrievalMap serverRetrievalOptionsFromJson(const nlohmann::json& engagement);
nlohmann::json serverRetrievalMethodsToJson(const ServerRetrievalMap& methods);
nlohmann::json nfcRetrievalMethodToJson(const DeviceRetrievalMethodNFC& method);
nlohmann::json securityToJson(int32_t cipherSuiteIdentifier, const Bytes& key);

// Device retrieval method list.
DeviceRetrievalMethods deviceRetrievalMethodsFromJson(const nlohmann::json& value);
void deviceRetrievalMethodsToJson(nlohmann::json& target, const DeviceRetrievalMethods& methods);
nlohmann::json retrievalMethodHeadToJson(const DeviceRetrievalMethod& method);
nlohmann::json bleRetrievalMethodToJson(const DeviceRetrievalMethodBLE& method);

// Strict base64url: A-Z a-z 0-9 - _, "=" only as the last one or two
// characters of a text whose length is a multiple of four. Throws
// std::invalid_argument on anything else.
Bytes decodeBase64Url(const std::string& text);
std::string encodeBase64UrlPadded(const Bytes& bytes);

DeviceEngagementData parseDeviceEngagement(const Bytes& bytes);
void deviceEngagementFromJson(const nlohmann::json& value, DeviceEngagementData& data);
nlohmann::json deviceEngagementToJson(const DeviceEngagementData& data);

class DeviceEngagement {
 public:
  virtual std::unique_ptr<DeviceEngagementData> execute(const nlohmann::json& deviceEngagement) = 0;
  virtual ~DeviceEngagement() = default;
};

class DeviceEngagementQR : public DeviceEngagement {
 public:
  std::unique_ptr<DeviceEngagementData> execute(const nlohmann::json& deviceEngagement) override;
};

// One command APDU through the chip module (command 12528): the response
// data and status word. Throws std::logic_error "error while transferring
// data via NFC" when the chip module does not exchange it.
struct ApduAnswer {
  Bytes data;
  uint16_t statusWord = 0;
};
ApduAnswer transceiveApdu(const Bytes& command);

// One NDEF record of a message: type, identifier and payload.
struct NdefRecord {
  uint8_t tnf = 0;
  Bytes type;
  Bytes id;
  Bytes payload;
};
// The records of an NDEF message, each length checked against the message;
// throws std::invalid_argument on a record running past it.
std::vector<NdefRecord> walkNdefMessage(const Bytes& message);
// The Handover element of an NFC engagement: [Handover Select message, null].
Bytes encodeNfcHandover(const Bytes& handoverSelect);
// The engagement of a static handover's NDEF message: the DeviceEngagement
// record's payload, then the NFC and Bluetooth LE carrier records' methods
// after the engagement's own ones.
DeviceEngagementData engagementFromHandover(const Bytes& message);

// Engagement over NFC through the chip module: the NFC Forum Type 4 Tag's
// NDEF file read by its length, in chunks of the capability container's
// MLe.
class DeviceEngagementNFC : public DeviceEngagement {
 public:
  std::unique_ptr<DeviceEngagementData> execute(const nlohmann::json& deviceEngagement) override;
};

}  // namespace mdlr
