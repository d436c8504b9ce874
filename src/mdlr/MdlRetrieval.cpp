// Retrieval methods.
#include "mdlr/MdlRetrieval.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "common/log/function_scope.h"
#include "datatransfer/DataTransferProcess.h"
#include "datatransfer/bluetooth/IDataTransferBluetooth.h"
#include "modularity/ModuleRegistration.h"
#include "results/text_values.h"

namespace mdlr {

namespace lvl = common::log::level;

Bytes DeviceRetrievalBLE::execute(const DeviceRetrievalMethods& methods, const Bytes& message) {
  common::log::function_scope fs("DeviceRetrievalBLE::execute");
  const auto it = std::find_if(methods.begin(), methods.end(),
                               [](const std::unique_ptr<DeviceRetrievalMethod>& m) { return m && m->type == 2; });
  if (it == methods.end()) throw std::out_of_range("data retrieval via BLE is not supported by the mDL");
  const auto& method = static_cast<const DeviceRetrievalMethodBLE&>(**it);
  // A device offering its peripheral server is reached as central client,
  // also when it declares the central client mode too.
  std::unique_ptr<BLEHandler> handler;
  if (method.serverModeSupport)
    handler = std::make_unique<BLEClient>();
  else
    handler = std::make_unique<BLEServer>();
  return handler->execute(method, message);
}

Bytes BLEServer::execute(const DeviceRetrievalMethodBLE&, const Bytes&) {
  throw std::logic_error("BLEServer is not supported");
}

Bytes BLEClient::execute(const DeviceRetrievalMethodBLE& method, const Bytes& message) {
  common::log::function_scope fs("BLEClient::execute");
  uint8_t uuid[16] = {};
  Bytes decoded;
  try {
    decoded = decodeBase64Url(method.serverModeUUID);
  } catch (const std::invalid_argument&) {
    decoded.clear();
  }
  if (decoded.size() >= 16) std::copy(decoded.begin(), decoded.begin() + 16, uuid);
  const std::string text = guidToString(uuid);
  fs.log(lvl::Info, "UUID to connect to is {}", text);
  const datatransfer::bluetooth::PeripheralInfo info{text, kBleStateUUID, kBleClient2ServerUUID,
                                                     kBleServer2ClientUUID};
  const std::shared_ptr<datatransfer::DataTransferProcess> module =
      common::modularity::ModuleRegistration<datatransfer::DataTransferProcess>::instance.lock();
  if (!module) throw std::runtime_error("no bluetooth implementation available");
  datatransfer::bluetooth::IDataTransferBluetooth& transport = module->Bluetooth();
  transport.connect(info);
  Bytes answer = transport.sendData(message);
  transport.disconnect();
  return answer;
}

Bytes DeviceRetrievalNFC::execute(const DeviceRetrievalMethods& methods, const Bytes&) {
  common::log::function_scope fs("DeviceRetrievalNFC::execute");
  const auto it = std::find_if(methods.begin(), methods.end(),
                               [](const std::unique_ptr<DeviceRetrievalMethod>& m) { return m && m->type == 1; });
  if (it == methods.end()) throw std::out_of_range("data retrieval via NFC is not supported by the mDL");
  throw std::logic_error("data retrieval via NFC is not available");
}

std::string ServerRetrievalWebAPI::execute(const nlohmann::json& docRequests, const ServerRetrievalMap& methods) {
  common::log::function_scope fs("ServerRetrievalWebAPI::execute");
  if (methods.find(ServerRetrievalMethod::WebApi) == methods.end())
    throw std::out_of_range("invalid unordered_map<K, T> key");
  if (!docRequests.is_array() || docRequests.empty()) throw std::invalid_argument("invalid docRequests");
  throw std::logic_error("data retrieval via the web service is not available");
}

}  // namespace mdlr
