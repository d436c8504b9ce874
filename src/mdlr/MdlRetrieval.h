// The retrieval methods: the reader's SessionEstablishment to the holder's
// device over Bluetooth LE (or NFC) and its SessionData answer back, or the
// document requests to the issuer's web service.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "mdlr/MdlEngagement.h"

namespace mdlr {

// Service characteristics of the mdoc peripheral server mode.
inline constexpr const char* kBleStateUUID = "00000001-a123-48ce-896b-4c76973373e6";
inline constexpr const char* kBleClient2ServerUUID = "00000002-a123-48ce-896b-4c76973373e6";
inline constexpr const char* kBleServer2ClientUUID = "00000003-a123-48ce-896b-4c76973373e6";

class DeviceRetrieval {
 public:
  virtual Bytes execute(const DeviceRetrievalMethods& methods, const Bytes& message) = 0;
  virtual ~DeviceRetrieval() = default;
};

class BLEHandler {
 public:
  virtual ~BLEHandler() = default;
  virtual Bytes execute(const DeviceRetrievalMethodBLE& method, const Bytes& message) = 0;
};

// The reader as central client of the device's peripheral server, through
// the data-transfer module's Bluetooth transport.
class BLEClient : public BLEHandler {
 public:
  Bytes execute(const DeviceRetrievalMethodBLE& method, const Bytes& message) override;
};

// The reader as peripheral server: not supported.
class BLEServer : public BLEHandler {
 public:
  Bytes execute(const DeviceRetrievalMethodBLE& method, const Bytes& message) override;
};

class DeviceRetrievalBLE : public DeviceRetrieval {
 public:
  Bytes execute(const DeviceRetrievalMethods& methods, const Bytes& message) override;
};

// Retrieval over NFC: SELECT of the mdoc application, the message in
// ENVELOPE commands (tag 53 data object), the answer by GET RESPONSE.
class DeviceRetrievalNFC : public DeviceRetrieval {
 public:
  Bytes execute(const DeviceRetrievalMethods& methods, const Bytes& message) override;
};

class ServerRetrieval {
 public:
  virtual std::string execute(const nlohmann::json& docRequests, const ServerRetrievalMap& methods) = 0;
  virtual ~ServerRetrieval() = default;
};

// Retrieval from the issuer's web service: the document requests posted to
// the method's "issuerURL" with its token through the data-transfer module
// (command 12900; the server's certificate is verified), and the signed
// documents of the answer, each verified against the trusted issuing
// authorities of `trustedIssuersFolder` before its payload is kept.
class ServerRetrievalWebAPI : public ServerRetrieval {
 public:
  explicit ServerRetrievalWebAPI(std::string trustedIssuersFolder = {})
      : trustedIssuersFolder_(std::move(trustedIssuersFolder)) {}
  std::string execute(const nlohmann::json& docRequests, const ServerRetrievalMap& methods) override;

  // {"version": "1.0", "token", "docRequests"} as compact JSON text.
  static std::string createBody(const ServerRetrievalOptions& options, const nlohmann::json& docRequests);
  // The answer's JSON; throws std::runtime_error "could not get a valid
  // response from the service" without one.
  static nlohmann::json sendRequest(const std::string& body, const nlohmann::json& parameters);
  // {"version", "documents": the verified payloads}.
  nlohmann::json composeResult(const nlohmann::json& answer) const;

 private:
  std::string trustedIssuersFolder_;
};

}  // namespace mdlr
