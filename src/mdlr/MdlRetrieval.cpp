// Retrieval methods.
#include "mdlr/MdlRetrieval.h"
#include "mdlr/MdlWebToken.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>

#include "common/log/function_scope.h"
#include "datatransfer/DataTransferProcess.h"
#include "datatransfer/bluetooth/IDataTransferBluetooth.h"
#include "modularity/ModuleRegistration.h"
#include "RFIDSDKLib/rfid_records.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/text_values.h"

namespace mdlr {

namespace lvl = common::log::level;

namespace {
// Carries a request to the holder's device over Bluetooth LE or NFC, or to the issuer's web
// service, and hands back the answer. Each execute first looks up its own kind of entry in the
// caller's methods and throws std::out_of_range when there is none. The device paths treat the
// message as opaque bytes: Bluetooth passes it on whole, while NFC cuts it into card commands and
// strips the framing from the reply. The web path works on JSON and keeps what document
// verification returns. Everything leaves through the modularity layer, and no call leaves state
// behind for the next.
constexpr int kCommandSendApdu = 12528;  // one raw command to the card
constexpr int kCommandHttpRequest = 12900;  // the data-transfer module's request
constexpr uint32_t kByteArrayType = 64;
// An answer of 64 MB at most (1024 bytes a round).
constexpr int kMaxGetResponses = 65536;
}  // namespace

// Takes the first BLE entry, lets its server mode flag choose the handler, and returns that
// handler's answer unchanged.
Bytes DeviceRetrievalBLE::execute(const DeviceRetrievalMethods& methods, const Bytes& message) {
  common::log::function_scope fs("DeviceRetrievalBLE::execute");
  // Null entries are skipped, and with several entries of type 2 the first one wins.
  const auto it = std::find_if(methods.begin(), methods.end(),
                               [](const std::unique_ptr<DeviceRetrievalMethod>& m) { return m && m->type == 2; });
  if (it == methods.end()) throw std::out_of_range("data retrieval via BLE is not supported by the mDL");
  // The cast has no runtime check. It relies on whoever fills the list giving type 2 to
  // DeviceRetrievalMethodBLE objects and to no other class.
  const auto& method = static_cast<const DeviceRetrievalMethodBLE&>(**it);
  // A device offering its peripheral server is reached as central client,
  // also when it declares the central client mode too: the reader has no
  // peripheral server role of its own, so choosing it for such a device would
  // only fail a retrieval that the device can serve.
  std::unique_ptr<BLEHandler> handler;
  if (method.serverModeSupport)
    handler = std::make_unique<BLEClient>();
  else
    handler = std::make_unique<BLEServer>();
  return handler->execute(method, message);
}

// Reached when the chosen entry has no serverModeSupport, so retrieval from such a device ends
// here before anything is sent.
Bytes BLEServer::execute(const DeviceRetrievalMethodBLE&, const Bytes&) {
  throw std::logic_error("BLEServer is not supported");
}

// Does one connect, send, disconnect cycle per message; the answer is whatever sendData returns.
Bytes BLEClient::execute(const DeviceRetrievalMethodBLE& method, const Bytes& message) {
  common::log::function_scope fs("BLEClient::execute");
  uint8_t uuid[16] = {};
  Bytes decoded;
  try {
    decoded = decodeBase64Url(method.serverModeUUID);
  } catch (const std::invalid_argument&) {
    // Text that does not decode is handled like text that is too short: uuid keeps its zeros and
    // the connection is still tried.
    decoded.clear();
  }
  if (decoded.size() >= 16) std::copy(decoded.begin(), decoded.begin() + 16, uuid);
  const std::string text = guidToString(uuid);
  fs.log(lvl::Info, "UUID to connect to is {}", text);
  const datatransfer::bluetooth::PeripheralInfo info{text, kBleStateUUID, kBleClient2ServerUUID,
                                                     kBleServer2ClientUUID};
  // The shared pointer must stay in scope until the exchange is over, because transport is a
  // reference obtained from the module.
  const std::shared_ptr<datatransfer::DataTransferProcess> module =
      common::modularity::ModuleRegistration<datatransfer::DataTransferProcess>::instance.lock();
  if (!module) throw std::runtime_error("no bluetooth implementation available");
  datatransfer::bluetooth::IDataTransferBluetooth& transport = module->Bluetooth();
  transport.connect(info);
  Bytes answer = transport.sendData(message);
  transport.disconnect();
  return answer;
}

// Sends one command through command 12528 and copies the status word and response data out of the
// record, which the call fills in place.
ApduAnswer transceiveApdu(const Bytes& command) {
  if (command.size() > 0xFFFF) throw std::logic_error("error while transferring data via NFC");
  // The command bytes follow the fixed fields in the same allocation. The vector starts zeroed, so
  // Response is null and ResponseLength is 0 until the call sets them.
  std::vector<uint8_t> storage(offsetof(TRFIDRawApdu, Command) + command.size() + 1);
  auto* record = reinterpret_cast<TRFIDRawApdu*>(storage.data());
  record->Kind = 1;
  // The cast loses nothing, since longer commands were refused above.
  record->CommandLength = static_cast<uint16_t>(command.size());
  std::copy(command.begin(), command.end(), storage.begin() + offsetof(TRFIDRawApdu, Command));
  // The record is not a TResultContainerList; the cast merely fits it to the parameter of Call.
  const int result = common::modularity::ModuleOrchestrator::Instance().Call(
      kCommandSendApdu, reinterpret_cast<const TResultContainerList*>(record), nullptr, nullptr, nullptr);
  // Success is 1 for this command, whereas the HTTP request further down reports it as 0.
  if (result != 1) throw std::logic_error("error while transferring data via NFC");
  ApduAnswer answer;
  answer.statusWord = record->StatusWord;
  if (record->Response != nullptr && record->ResponseLength > 0)
    answer.data.assign(record->Response, record->Response + record->ResponseLength);
  return answer;
}

// Builds all commands before sending any, so a bad length or an oversized message throws before
// the card is touched.
Bytes DeviceRetrievalNFC::execute(const DeviceRetrievalMethods& methods, const Bytes& message) {
  common::log::function_scope fs("DeviceRetrievalNFC::execute");
  const auto it = std::find_if(methods.begin(), methods.end(),
                               [](const std::unique_ptr<DeviceRetrievalMethod>& m) { return m && m->type == 1; });
  if (it == methods.end()) throw std::out_of_range("data retrieval via NFC is not supported by the mDL");
  const auto& method = static_cast<const DeviceRetrievalMethodNFC&>(**it);
  // Below 15 no message byte fits a command; above 265 the first chunk's
  // length no longer fits the one-byte Lc.
  if (method.cmdMaxLength <= 14 || method.cmdMaxLength > 265)
    throw std::invalid_argument("unsupported NFC command length");
  // The size has to fit the two length bytes written behind tag 53.
  if (message.size() > 0xFFFF) throw std::invalid_argument("message too long for NFC");
  fs.log(lvl::Info, "creating APDUs");
  std::vector<Bytes> commands{{0x00, 0xA4, 0x04, 0x0C, 0x07, 0xA0, 0x00, 0x00, 0x02, 0x48, 0x04, 0x00}};
  // With cmdMaxLength 255 a chunk is 241 bytes, so a 500-byte message travels as 241, 241 and 18.
  // At the upper limit of 265 the chunk is 251, and the first command's 4 header bytes bring Lc to
  // exactly 255.
  const size_t chunk = method.cmdMaxLength - 14;
  const uint8_t le = static_cast<uint8_t>(std::min<uint32_t>(method.respMaxLength, 255));
  size_t start = 0;
  // Testing at the end gives an empty message one ENVELOPE too, holding just the header 53 82 00
  // 00.
  do {
    const size_t end = std::min(message.size(), start + chunk);
    // The strict comparison makes a chunk that ends exactly at the message's end the last one, so
    // no empty command follows it.
    const bool more = start + chunk < message.size();
    Bytes data;
    // Only the first chunk carries the header, and its length covers the whole message: 500 bytes
    // give 53 82 01 F4.
    if (start == 0) data = {0x53, 0x82, static_cast<uint8_t>(message.size() >> 8), static_cast<uint8_t>(message.size())};
    data.insert(data.end(), message.begin() + static_cast<std::ptrdiff_t>(start),
                message.begin() + static_cast<std::ptrdiff_t>(end));
    // Class byte 0x10 marks a chained command with more to come. The last one has 0x00 and is the
    // only one to end in Le.
    Bytes command{static_cast<uint8_t>(more ? 0x10 : 0x00), 0xC3, 0x00, 0x00, static_cast<uint8_t>(data.size())};
    command.insert(command.end(), data.begin(), data.end());
    if (!more) command.push_back(le);
    commands.push_back(std::move(command));
    start = end;
  } while (start < message.size());

  fs.log(lvl::Info, "sending session establishment data");
  ApduAnswer last;
  // Order matters: SELECT comes first, then the chunks in sequence. Each answer replaces the one
  // before, so the final ENVELOPE's is what remains.
  for (const Bytes& command : commands) last = transceiveApdu(command);
  // The answer is the data object of tag 53: the last ENVELOPE's data (61 xx:
  // more follows; 90 00: all of it) and every GET RESPONSE's, less the tag
  // and BER length. The header is taken off the whole answer, so that a
  // first part shorter than the header does not leave header bytes behind.
  Bytes result;
  // Under any other status the result stays empty, the loop below does not run, and the caller
  // gets empty Bytes instead of an exception.
  const bool answered = (last.statusWord >> 8) == 0x61 || last.statusWord == 0x9000;
  if (answered) result = last.data;
  fs.log(lvl::Info, "receiving mDL response");
  uint16_t status = last.statusWord;
  for (int round = 0; (status >> 8) == 0x61; ++round) {
    if (round == kMaxGetResponses) throw std::runtime_error("could not receive the mDL response via NFC");
    // The low status byte tells how much is waiting: 61 20 asks for 32 bytes. 61 00 gives no exact
    // count, so the device's own maximum is requested.
    const uint32_t length = (status & 0xFF) != 0 ? (status & 0xFF) : method.respMaxLength;
    // The length goes out in the extended form, a zero byte and then two length bytes; 300 becomes
    // 00 01 2C.
    const ApduAnswer next = transceiveApdu(
        {0x00, 0xC0, 0x00, 0x00, 0x00, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    status = next.statusWord;
    result.insert(result.end(), next.data.begin(), next.data.end());
  }
  if (result.size() >= 2) {
    // A second byte below 0x80 is itself the length, so the header is 2 bytes. Otherwise its low
    // bits count the length bytes that follow: 0x82 gives 2 + 2 = 4. The min below keeps the erase
    // inside a shorter answer.
    const size_t header = result[1] < 0x80 ? 2 : 2 + static_cast<size_t>(result[1] - 0x80);
    result.erase(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(std::min(header, result.size())));
  } else {
    result.clear();
  }
  return result;
}

// Checks the options and requests, then chains createBody, sendRequest and composeResult; an
// exception from any of them reaches the caller.
std::string ServerRetrievalWebAPI::execute(const nlohmann::json& docRequests, const ServerRetrievalMap& methods) {
  common::log::function_scope fs("ServerRetrievalWebAPI::execute");
  if (methods.find(ServerRetrievalMethod::WebApi) == methods.end())
    throw std::out_of_range("invalid unordered_map<K, T> key");
  const ServerRetrievalOptions& options = methods.at(ServerRetrievalMethod::WebApi);
  if (!docRequests.is_array() || docRequests.empty()) throw std::invalid_argument("invalid docRequests");
  // No "ssl_verifypeer": the transport verifies the server's certificate.
  const nlohmann::json parameters{
      {"url", options.issuerURL}, {"method", "POST"}, {"http_headers", {"Content-Type: application/json"}}};
  const std::string body = createBody(options, docRequests);
  const nlohmann::json answer = sendRequest(body, parameters);
  return composeResult(answer).dump();
}

std::string ServerRetrievalWebAPI::createBody(const ServerRetrievalOptions& options, const nlohmann::json& docRequests) {
  common::log::function_scope fs("ServerRetrievalWebAPI::createBody");
  return nlohmann::json{{"version", "1.0"}, {"token", options.token}, {"docRequests", docRequests}}.dump();
}

// The body travels as a byte-array container and the parameters as JSON text beside it.
nlohmann::json ServerRetrievalWebAPI::sendRequest(const std::string& body, const nlohmann::json& parameters) {
  common::log::function_scope fs("ServerRetrievalWebAPI::sendRequest");
  TResultContainer request{};
  request.result_type = kByteArrayType;
  request.buf_length = static_cast<uint32_t>(body.size());
  // The container borrows the characters of body without copying, so body must stay alive and
  // unchanged until Call returns. The const_cast is there because buffer is a non-const pointer.
  request.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(body.data()));
  TResultContainerList input{1, &request};
  TResultContainerList* output = nullptr;
  char* outputText = nullptr;
  const std::string text = parameters.dump();
  const int result = common::modularity::ModuleOrchestrator::Instance().Call(kCommandHttpRequest, &input, text.c_str(),
                                                                             &output, &outputText);
  const TResultContainer* first = output != nullptr && output->Count > 0 ? &output->List[0] : nullptr;
  // Only the first container of the output is read, and it has to be a non-empty byte array.
  if (result != 0 || first == nullptr || first->result_type != kByteArrayType || first->buffer == nullptr ||
      first->buf_length == 0)
    throw std::runtime_error("could not get a valid response from the service");
  // Bytes that are not JSON raise nlohmann's parse_error here, not the runtime_error above.
  return nlohmann::json::parse(first->buffer, first->buffer + first->buf_length);
}

nlohmann::json ServerRetrievalWebAPI::composeResult(const nlohmann::json& answer) const {
  common::log::function_scope fs("ServerRetrievalWebAPI::composeResult");
  nlohmann::json result{{"version", answer.at("version")}, {"documents", nlohmann::json::array()}};
  // Every entry must be a JSON string. A missing "documents" or an entry of another type throws,
  // and the documents already collected are dropped with the result.
  for (const auto& document : answer.at("documents"))
    result["documents"].push_back(verifyDocumentToken(document.get<std::string>(), trustedIssuersFolder_));
  return result;
}

}  // namespace mdlr
