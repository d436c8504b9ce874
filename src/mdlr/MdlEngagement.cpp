// Device engagement, its retrieval option records and method lists.
#include "mdlr/MdlEngagement.h"

#include <json/json.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "codeconvertor/CborWriter.h"
#include "common/log/function_scope.h"

namespace mdlr {

namespace lvl = common::log::level;

namespace {

// An integer member of a decoded engagement; a floating-point number (which
// may lie outside the type's range) is refused like a value of the wrong type.
template <typename T>
T IntegerOf(const nlohmann::json& value) {
  if (value.is_number_float()) throw std::invalid_argument("an integer was expected in the engagement");
  return value.get<T>();
}

}  // namespace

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
  options.version = IntegerOf<uint32_t>(value[0]);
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
    const int type = IntegerOf<int>(element->at(0));
    const uint32_t version = IntegerOf<uint32_t>(element->at(1));
    const nlohmann::json& options = element->at(2);
    if (type == 1) {
      auto nfc = std::make_unique<DeviceRetrievalMethodNFC>();
      nfc->type = 1;
      nfc->version = version;
      nfc->cmdMaxLength = IntegerOf<uint32_t>(options.at("0"));
      nfc->respMaxLength = IntegerOf<uint32_t>(options.at("1"));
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
  data.cipherSuiteIdentifier = IntegerOf<int32_t>(security.at(0));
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

std::vector<NdefRecord> walkNdefMessage(const Bytes& message) {
  std::vector<NdefRecord> records;
  size_t at = 0;
  const auto need = [&](size_t n) {
    if (n > message.size() - at) throw std::invalid_argument("NDEF record runs past the message");
  };
  while (at < message.size()) {
    need(2);
    const uint8_t header = message[at];
    const size_t typeLength = message[at + 1];
    at += 2;
    size_t payloadLength = 0;
    if (header & 0x10) {
      need(1);
      payloadLength = message[at++];
    } else {
      need(4);
      payloadLength = (size_t{message[at]} << 24) | (size_t{message[at + 1]} << 16) | (size_t{message[at + 2]} << 8) |
                      message[at + 3];
      at += 4;
    }
    size_t idLength = 0;
    if (header & 0x08) {
      need(1);
      idLength = message[at++];
    }
    NdefRecord record;
    record.tnf = header & 0x07;
    const auto take = [&](size_t n, Bytes& out) {
      need(n);
      out.assign(message.begin() + static_cast<std::ptrdiff_t>(at), message.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
    };
    take(typeLength, record.type);
    take(idLength, record.id);
    take(payloadLength, record.payload);
    records.push_back(std::move(record));
    if (header & 0x40) break;  // message end
  }
  return records;
}

Bytes encodeNfcHandover(const Bytes& handoverSelect) {
  codeconvertor::CborWriter writer;
  writer.array(2).bytes(handoverSelect).null();
  const std::string& encoded = writer.str();
  return Bytes(encoded.begin(), encoded.end());
}

namespace {

bool Is(const Bytes& bytes, std::string_view text) {
  return bytes.size() == text.size() && std::equal(bytes.begin(), bytes.end(), text.begin());
}

std::unique_ptr<DeviceRetrievalMethodNFC> NfcCarrier(const Bytes& payload) {
  // version, then two length-prefixed numbers each led by a type byte.
  size_t at = 1;
  const auto number = [&]() -> uint32_t {
    if (at >= payload.size()) throw std::invalid_argument("could not perform device engagement via NFC");
    const size_t length = payload[at];
    if (length < 2 || length > 5 || length > payload.size() - at - 1)
      throw std::invalid_argument("could not perform device engagement via NFC");
    uint32_t value = 0;
    for (size_t i = at + 2; i < at + 1 + length; ++i) value = (value << 8) | payload[i];
    at += 1 + length;
    return value;
  };
  if (payload.empty()) throw std::invalid_argument("could not perform device engagement via NFC");
  auto method = std::make_unique<DeviceRetrievalMethodNFC>();
  method->type = 1;
  method->version = payload[0];
  method->cmdMaxLength = number();
  method->respMaxLength = number();
  return method;
}

// The OOB payload is walked as AD structures (length, type, data): the LE
// role (type 1C) and the 128-bit service UUID (type 06 or 07) are taken
// wherever they sit, not at fixed offsets that hold only when the role
// comes first and the UUID second.
std::unique_ptr<DeviceRetrievalMethodBLE> BleCarrier(const Bytes& payload) {
  int role = -1;
  Bytes uuid;
  for (size_t at = 0; at < payload.size();) {
    const size_t length = payload[at];
    if (length == 0) break;
    if (length > payload.size() - at - 1) throw std::invalid_argument("could not perform device engagement via NFC");
    const uint8_t type = payload[at + 1];
    const auto data = payload.begin() + static_cast<std::ptrdiff_t>(at + 2);
    const size_t size = length - 1;
    if (type == 0x1C && size == 1) role = *data;
    if ((type == 0x06 || type == 0x07) && size >= 16) uuid.assign(std::make_reverse_iterator(data + 16), std::make_reverse_iterator(data));
    at += 1 + length;
  }
  if (role < 0 || role > 3) throw std::invalid_argument("could not perform device engagement via NFC");
  auto method = std::make_unique<DeviceRetrievalMethodBLE>();
  method->type = 2;
  method->version = 1;
  method->serverModeSupport = role == 0 || role >= 2;
  method->clientModeSupport = role >= 1;
  // The service UUID may be left to the DeviceEngagement's own method.
  const std::string text = uuid.empty() ? std::string() : encodeBase64UrlPadded(uuid);
  if (method->serverModeSupport) method->serverModeUUID = text;
  if (method->clientModeSupport) method->clientModeUUID = text;
  return method;
}

}  // namespace

DeviceEngagementData engagementFromHandover(const Bytes& message) {
  std::vector<NdefRecord> records;
  try {
    records = walkNdefMessage(message);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("could not perform device engagement via NFC");
  }
  const NdefRecord* engagement = nullptr;
  const NdefRecord* nfc = nullptr;
  const NdefRecord* ble = nullptr;
  for (const NdefRecord& record : records) {
    if (Is(record.type, "iso.org:18013:deviceengagement") && Is(record.id, "mdoc") && !engagement) engagement = &record;
    if (Is(record.type, "iso.org:18013:nfc") && Is(record.id, "nfc") && !nfc) nfc = &record;
    if (Is(record.type, "application/vnd.bluetooth.le.oob") && !ble) ble = &record;
  }
  if (engagement == nullptr) throw std::invalid_argument("could not perform device engagement via NFC");
  DeviceEngagementData data = parseDeviceEngagement(engagement->payload);
  data.handoverBytes = encodeNfcHandover(message);
  if (nfc != nullptr) data.deviceRetrievalMethods.push_back(NfcCarrier(nfc->payload));
  if (ble != nullptr) data.deviceRetrievalMethods.push_back(BleCarrier(ble->payload));
  return data;
}

// The NDEF file is read as far as its length word says, in pieces the
// capability container allows, every answer's status word checked; the
// Handover Select message is then walked record by record, so the
// DeviceEngagement is exactly its record's payload and the handover holds
// the message itself, not whatever follows it in a fixed 252-byte read.
std::unique_ptr<DeviceEngagementData> DeviceEngagementNFC::execute(const nlohmann::json&) {
  common::log::function_scope fs("DeviceEngagementNFC::execute");
  const auto fail = [] { throw std::invalid_argument("could not perform device engagement via NFC"); };
  const auto exchange = [&](const Bytes& command) {
    const ApduAnswer answer = transceiveApdu(command);
    if (answer.statusWord != 0x9000) fail();
    return answer.data;
  };
  fs.log(lvl::Info, "reading data from chip");
  exchange({0x00, 0xA4, 0x04, 0x00, 0x07, 0xD2, 0x76, 0x00, 0x00, 0x85, 0x01, 0x01});
  exchange({0x00, 0xA4, 0x00, 0x0C, 0x02, 0xE1, 0x03});
  const Bytes cc = exchange({0x00, 0xB0, 0x00, 0x00, 0x0F});
  if (cc.size() < 15) fail();
  const size_t mle = std::min<size_t>((size_t{cc[3]} << 8) | cc[4], 255);
  const size_t fileSize = (size_t{cc[11]} << 8) | cc[12];
  if (mle == 0 || cc[7] != 0x04 || cc[9] != 0xE1 || cc[10] != 0x04) fail();
  exchange({0x00, 0xA4, 0x00, 0x0C, 0x02, 0xE1, 0x04});
  const Bytes nlenBytes = exchange({0x00, 0xB0, 0x00, 0x00, 0x02});
  if (nlenBytes.size() != 2) fail();
  const size_t nlen = (size_t{nlenBytes[0]} << 8) | nlenBytes[1];
  if (nlen == 0 || nlen + 2 > fileSize || nlen + 2 > 0x7FFF) fail();
  Bytes message;
  for (size_t offset = 2; offset < nlen + 2;) {
    const size_t count = std::min(mle, nlen + 2 - offset);
    const Bytes part = exchange({0x00, 0xB0, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset),
                                 static_cast<uint8_t>(count)});
    if (part.size() != count) fail();
    message.insert(message.end(), part.begin(), part.end());
    offset += count;
  }
  fs.log(lvl::Info, "parsing Select Record");
  return std::make_unique<DeviceEngagementData>(engagementFromHandover(message));
}

}  // namespace mdlr
