// Device engagement, its retrieval option records and method lists.
#include "mdlr/MdlEngagement.h"

#include <json/json.h>

#include <stdexcept>

#include "common/log/function_scope.h"

namespace mdlr {

namespace {

int Base64UrlValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

ServerRetrievalOptions OptionsFromJson(const nlohmann::json& value) {
  ServerRetrievalOptions options;
  // operator[] on a value that is no array raises the library's type error.
  if (!value.is_array()) (void)value[0];
  if (value.size() < 3) throw std::invalid_argument("server retrieval options need three elements");
  options.version = value[0].get<uint32_t>();
  options.issuerURL = value[1].get<std::string>();
  options.token = value[2].get<std::string>();
  return options;
}

nlohmann::json OptionsToJson(const ServerRetrievalOptions& options) {
  return nlohmann::json{{"issuerURL", options.issuerURL}, {"token", options.token}, {"version", options.version}};
}

std::string OptionalText(const nlohmann::json& options, const char* key) {
  const auto it = options.find(key);
  if (it == options.end()) return {};
  return it->get<std::string>();
}

}  // namespace

Bytes decodeBase64Url(const std::string& text) {
  size_t length = text.size();
  if (length % 4 == 0 && length > 0 && text[length - 1] == '=') {
    --length;
    if (text[length - 1] == '=') --length;
  }
  if (length % 4 == 1) throw std::invalid_argument("not a base64url text");
  Bytes out;
  out.reserve(length * 3 / 4);
  uint32_t accumulator = 0;
  int bits = 0;
  for (size_t i = 0; i < length; ++i) {
    const int v = Base64UrlValue(text[i]);
    if (v < 0) throw std::invalid_argument("not a base64url text");
    accumulator = (accumulator << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(accumulator >> bits));
      accumulator &= (1u << bits) - 1;
    }
  }
  return out;
}

std::string encodeBase64UrlPadded(const Bytes& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(n >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    const uint32_t n = bytes[i] << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

ServerRetrievalMap serverRetrievalOptionsFromJson(const nlohmann::json& engagement) {
  ServerRetrievalMap map;
  if (!engagement.contains("3")) {
    // value() raises the library's type error for a value that is no object.
    (void)engagement.value("3", nlohmann::json());
    return map;
  }
  const nlohmann::json& methods = engagement.at("3");
  if (!methods.is_object()) return map;
  if (methods.contains("webApi")) map[ServerRetrievalMethod::WebApi] = OptionsFromJson(methods.at("webApi"));
  if (methods.contains("oidc")) map[ServerRetrievalMethod::Oidc] = OptionsFromJson(methods.at("oidc"));
  return map;
}

nlohmann::json serverRetrievalMethodsToJson(const ServerRetrievalMap& methods) {
  nlohmann::json value;
  const auto web = methods.find(ServerRetrievalMethod::WebApi);
  if (web != methods.end()) value["webApi"] = OptionsToJson(web->second);
  const auto oidc = methods.find(ServerRetrievalMethod::Oidc);
  if (oidc != methods.end()) value["oidc"] = OptionsToJson(oidc->second);
  return value;
}

nlohmann::json retrievalMethodHeadToJson(const DeviceRetrievalMethod& method) {
  return nlohmann::json{{"type", method.type}, {"version", method.version}};
}

nlohmann::json nfcRetrievalMethodToJson(const DeviceRetrievalMethodNFC& method) {
  nlohmann::json value = retrievalMethodHeadToJson(method);
  value["cmdMaxLength"] = method.cmdMaxLength;
  value["respMaxLength"] = method.respMaxLength;
  return value;
}

nlohmann::json bleRetrievalMethodToJson(const DeviceRetrievalMethodBLE& method) {
  nlohmann::json value = retrievalMethodHeadToJson(method);
  value["serverModeSupport"] = method.serverModeSupport;
  value["clientModeSupport"] = method.clientModeSupport;
  value["serverModeUUID"] = method.serverModeUUID;
  value["clientModeUUID"] = method.clientModeUUID;
  value["serverModeDeviceAddress"] = method.serverModeDeviceAddress;
  return value;
}

nlohmann::json securityToJson(int32_t cipherSuiteIdentifier, const Bytes& key) {
  return nlohmann::json{{"cipherSuiteID", cipherSuiteIdentifier}, {"key", nlohmann::json::binary(key)}};
}

DeviceRetrievalMethods deviceRetrievalMethodsFromJson(const nlohmann::json& value) {
  DeviceRetrievalMethods methods;
  if (value.is_null()) return methods;
  std::vector<const nlohmann::json*> elements;
  if (value.is_array() || value.is_object()) {
    for (const auto& element : value) elements.push_back(&element);
  } else {
    elements.push_back(&value);
  }
  for (const nlohmann::json* element : elements) {
    if (!element->is_array()) (void)(*element)[0];
    const int type = element->at(0).get<int>();
    const uint32_t version = element->at(1).get<uint32_t>();
    const nlohmann::json& options = element->at(2);
    if (type == 1) {
      auto nfc = std::make_unique<DeviceRetrievalMethodNFC>();
      nfc->type = 1;
      nfc->version = version;
      nfc->cmdMaxLength = options.at("0").get<uint32_t>();
      nfc->respMaxLength = options.at("1").get<uint32_t>();
      methods.push_back(std::move(nfc));
    } else if (type == 2) {
      auto ble = std::make_unique<DeviceRetrievalMethodBLE>();
      ble->type = 2;
      ble->version = version;
      ble->serverModeSupport = options.at("0").get<bool>();
      ble->clientModeSupport = options.at("1").get<bool>();
      ble->serverModeUUID = OptionalText(options, "10");
      ble->clientModeUUID = OptionalText(options, "11");
      ble->serverModeDeviceAddress = OptionalText(options, "20");
      if (ble->serverModeSupport && ble->serverModeUUID.empty())
        throw std::invalid_argument("mode support is declared but UUID for the mode is missing");
      if (!ble->serverModeSupport && !ble->clientModeSupport)
        throw std::invalid_argument("neither server nor client mode is supported for BLE");
      if (ble->clientModeSupport && ble->clientModeUUID.empty())
        throw std::invalid_argument("mode support is declared but UUID for the mode is missing");
      methods.push_back(std::move(ble));
    }
  }
  return methods;
}

void deviceRetrievalMethodsToJson(nlohmann::json& target, const DeviceRetrievalMethods& methods) {
  if (target.is_null()) target = nlohmann::json::array();
  for (const auto& method : methods) {
    if (!method) throw std::invalid_argument("to_json: DeviceRetrievalMethod was nullptr");
    if (method->type == 1) {
      target.emplace_back(nfcRetrievalMethodToJson(static_cast<const DeviceRetrievalMethodNFC&>(*method)));
    } else if (method->type == 2) {
      target.emplace_back(bleRetrievalMethodToJson(static_cast<const DeviceRetrievalMethodBLE&>(*method)));
    }
  }
}

void deviceEngagementFromJson(const nlohmann::json& value, DeviceEngagementData& data) {
  data.version = value.at("0").get<std::string>();
  const nlohmann::json& security = value.at("1");
  data.cipherSuiteIdentifier = security.at(0).get<int32_t>();
  data.eDeviceKey = decodeBase64Url(security.at(1).get<std::string>());
  if (value.contains("2")) data.deviceRetrievalMethods = deviceRetrievalMethodsFromJson(value.at("2"));
  data.serverRetrievalMethods = serverRetrievalOptionsFromJson(value);
}

DeviceEngagementData parseDeviceEngagement(const Bytes& bytes) {
  const CborItem item = CborItem::DecodeOrThrow(bytes.data(), bytes.size(), 1024);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  const std::string text = Json::writeString(builder, item.toJson());
  DeviceEngagementData data;
  deviceEngagementFromJson(nlohmann::json::parse(text), data);
  data.deviceEngagementBytes = bytes;
  return data;
}

nlohmann::json deviceEngagementToJson(const DeviceEngagementData& data) {
  nlohmann::json value = nlohmann::json::object();
  nlohmann::json methods;
  deviceRetrievalMethodsToJson(methods, data.deviceRetrievalMethods);
  value["deviceRetrievalMethods"] = methods;
  value["security"] = securityToJson(data.cipherSuiteIdentifier, data.eDeviceKey);
  value["serverRetrievalMethods"] = serverRetrievalMethodsToJson(data.serverRetrievalMethods);
  value["version"] = data.version;
  return value;
}

std::unique_ptr<DeviceEngagementData> DeviceEngagementQR::execute(const nlohmann::json& deviceEngagement) {
  const std::string text = deviceEngagement.at("dataQR").get<std::string>();
  if (text.empty()) throw std::invalid_argument("QR data is empty");
  if (text.size() <= 4 || text.compare(0, 5, "mdoc:") != 0) throw std::invalid_argument("URI in QR data is incorrect");
  if (text.size() == 5) throw std::invalid_argument("QR data only contains a URI");
  Bytes decoded;
  try {
    decoded = decodeBase64Url(text.substr(5));
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("could not decode QR data");
  }
  return std::make_unique<DeviceEngagementData>(parseDeviceEngagement(decoded));
}

std::unique_ptr<DeviceEngagementData> DeviceEngagementNFC::execute(const nlohmann::json&) {
  throw std::logic_error("device engagement via NFC is not available");
}

}  // namespace mdlr
