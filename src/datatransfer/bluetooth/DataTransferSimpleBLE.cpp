// The Bluetooth LE transport.
#include "datatransfer/bluetooth/DataTransferSimpleBLE.h"

#include <fmt/chrono.h>

#include <stdexcept>
#include <thread>

#include "common/log/function_scope.h"
#include "common/text/StringUtils.h"

namespace datatransfer::bluetooth {

namespace lvl = common::log::level;

// Carries one request and its answer over Bluetooth LE, with each message cut into chunks that
// start with a marker byte: 0x01 when more follow, 0x00 on the last. The caller connects first,
// which scans, picks a device by service UUID and subscribes, and then sends. Sending writes the
// chunks and polls until the notification handler, running on a thread of the stack, has seen the
// last answer chunk. The response bytes and the two flags beside them are shared between these
// threads under one mutex.
std::vector<std::vector<uint8_t>> SplitIntoChunks(const std::vector<uint8_t>& message, uint16_t mtu) {
  // An MTU of 4 or less leaves no room for data, and the loop below could not advance.
  if (mtu <= 4) throw std::runtime_error("MTU too small");
  // Three bytes go to the ATT write header and one to the marker. An MTU of 23 leaves 19, so a
  // message of 40 bytes becomes chunks of 19, 19 and 2 data bytes marked 01, 01 and 00.
  const size_t payload = mtu - 4u;
  std::vector<std::vector<uint8_t>> chunks;
  // An empty message gives no chunk at all, not a single one with just the marker.
  for (size_t at = 0; at < message.size(); at += payload) {
    const size_t n = std::min(payload, message.size() - at);
    std::vector<uint8_t> chunk;
    chunk.reserve(n + 1);
    chunk.push_back(at + n < message.size() ? 0x01 : 0x00);
    chunk.insert(chunk.end(), message.begin() + static_cast<std::ptrdiff_t>(at),
                 message.begin() + static_cast<std::ptrdiff_t>(at + n));
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

DataTransferSimpleBLE::DataTransferSimpleBLE(std::shared_ptr<BleCentral> central, Sleep sleep)
    : central_(std::move(central)), sleep_(std::move(sleep)) {
  if (!sleep_) sleep_ = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

// The handlers point at this object: the connection ends (and with it the
// subscriptions) before it goes.
DataTransferSimpleBLE::~DataTransferSimpleBLE() {
  // An exception leaving a destructor would end the program.
  try {
    if (peripheral_ && peripheral_->IsConnected()) peripheral_->Disconnect();
  } catch (const std::exception&) {
    // The stack's own failure; nothing to do while going away.
  }
}

// Uses the first adapter and the first device, in scan order, that lists the service UUID;
// peripheral_ is set on a match. Each way of finding nothing throws with its own text.
void DataTransferSimpleBLE::findPeripheral() {
  common::log::function_scope fs("DataTransferSimpleBLE::findPeripheral");
  common::log::function_scope_guard guard(fs);
  if (!central_->Enabled()) throw std::runtime_error("Bluetooth is not enabled");
  const std::vector<BleAdapterInfo> adapters = central_->Adapters();
  if (adapters.empty()) throw std::runtime_error("No Bluetooth adapters found");
  const BleAdapterInfo& adapter = adapters.front();
  fs.log(lvl::Info, "Adapter identifier: {}", adapter.identifier);
  fs.log(lvl::Info, "Adapter address: {}", adapter.address);
  // The callbacks borrow fs, so a central must not keep them after Scan returns.
  const auto found = central_->Scan(
      adapter, kScanTime, [&fs] { fs.log(lvl::Info, "BLE scan started"); },
      [&fs] { fs.log(lvl::Info, "BLE scan stopped"); });
  for (const auto& peripheral : found) {
    for (const std::string& uuid : peripheral->ServiceUuids()) {
      if (uuid != info_.serviceUUID) continue;  // exact text: case counts
      fs.log(lvl::Info, "peripheral found: {}", peripheral->Identifier());
      peripheral_ = peripheral;
      return;
    }
  }
  throw std::runtime_error("Peripheral is not found!");
}

// The order is fixed: the device must be found before it can be connected, and connected before it
// takes subscriptions. Failures of the stack pass through to the caller.
void DataTransferSimpleBLE::connect(const PeripheralInfo& info) {
  common::log::function_scope fs("DataTransferSimpleBLE::connect");
  common::log::function_scope_guard guard(fs);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops the answer of an earlier exchange, which also ends the validity of the reference
    // sendData returned for it.
    complete_ = false;
    response_.clear();
  }
  info_ = info;
  findPeripheral();
  if (!peripheral_) throw std::runtime_error("could not connect to peripheral");
  fs.log(lvl::Info, "connecting to {}", peripheral_->Identifier());
  peripheral_->Connect();
  fs.log(lvl::Info, "connected: {}", peripheral_->IsConnected());
  fs.log(lvl::Info, "subscribing to 'State' characteristic");
  peripheral_->Notify(info_.serviceUUID, info_.stateUUID, [this](const std::vector<uint8_t>& v) { onState(v); });
  fs.log(lvl::Info, "subscribing to 'Server2Client' characteristic");
  peripheral_->Notify(info_.serviceUUID, info_.server2ClientUUID,
                      [this](const std::vector<uint8_t>& v) { onServer2Client(v); });
}

// State values are logged and have no effect on the exchange.
void DataTransferSimpleBLE::onState(const std::vector<uint8_t>& value) {
  common::log::function_scope fs("'State' notification");
  common::log::function_scope_guard guard(fs);
  fs.log(lvl::Info, "{} bytes received: {}", value.size(), StringUtils::BytesToHex(value));
}

void DataTransferSimpleBLE::onServer2Client(const std::vector<uint8_t>& value) {
  common::log::function_scope fs("'Server2Client' notification");
  common::log::function_scope_guard guard(fs);
  fs.log(lvl::Info, "{} bytes received, decoded data: {}", value.size(), StringUtils::BytesToHex(value));
  // An empty value has no marker byte to read.
  if (value.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!receiving_) {
    fs.log(lvl::Info, "no answer is awaited: the chunk is dropped");
    return;
  }
  // The marker is left out of the response: {01 A1} followed by {00 B2} gives A1 B2, and only the
  // second sets complete_.
  response_.insert(response_.end(), value.begin() + 1, value.end());
  if (value[0] == 0x00) complete_ = true;
}

// Stays true after sendData has returned, until the next sendData or connect, so a caller can tell
// a full answer from a partial one.
bool DataTransferSimpleBLE::responseComplete() {
  std::lock_guard<std::mutex> lock(mutex_);
  return complete_;
}

// A wait that runs out is not an error: what has arrived so far is returned, possibly nothing. The
// reference is to response_ itself, not a copy.
const std::vector<uint8_t>& DataTransferSimpleBLE::sendData(const std::vector<uint8_t>& message) {
  common::log::function_scope fs("DataTransferSimpleBLE::sendData");
  common::log::function_scope_guard guard(fs);
  if (!peripheral_) throw std::runtime_error("not connected to peripheral");
  {
    // Receiving is switched on before the first write, because the answer comes on another thread
    // and may start before the last write returns.
    std::lock_guard<std::mutex> lock(mutex_);
    response_.clear();
    complete_ = false;
    receiving_ = true;
  }
  const uint16_t mtu = peripheral_->Mtu();
  fs.log(lvl::Info, "MTU is {} bytes", mtu);
  const auto chunks = SplitIntoChunks(message, mtu);
  fs.log(lvl::Info, "signaling to the peripheral that we're ready for transaction");
  // This write to State has to come before the chunks: it announces the transaction.
  peripheral_->WriteCommand(info_.serviceUUID, info_.stateUUID, {0x01});
  for (const auto& chunk : chunks) {
    fs.log(lvl::Info, "sending data via Client2Server: {}", StringUtils::BytesToHex(chunk));
    peripheral_->WriteCommand(info_.serviceUUID, info_.client2ServerUUID, chunk);
  }
  fs.log(lvl::Info, "waiting...");
  std::chrono::milliseconds waited{0};
  // 100 polls of 100 ms make the 10 s limit. The check comes before the sleep, so an answer that
  // is already complete costs no wait.
  for (int i = 0; i < kPolls; ++i) {
    if (responseComplete()) {
      fs.log(lvl::Info, "full response has been received");
      break;
    }
    // The lock is not held while sleeping, otherwise the handler could not add its chunks.
    sleep_(kPollStep);
    waited += kPollStep;
    fs.log(lvl::Info, "{} passed", waited);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Cleared under the lock the handler takes, so no later chunk can change response_ while the
  // caller reads it.
  receiving_ = false;
  return response_;
}

// The peripheral is dropped whether or not it was still connected, so sendData throws until the
// next connect.
void DataTransferSimpleBLE::disconnect() {
  common::log::function_scope fs("DataTransferSimpleBLE::disconnect");
  common::log::function_scope_guard guard(fs);
  if (peripheral_ && peripheral_->IsConnected()) {
    fs.log(lvl::Info, "device is connected; disconnecting...");
    peripheral_->Disconnect();
  } else {
    fs.log(lvl::Info, "device is not connected");
  }
  peripheral_.reset();
}

}  // namespace datatransfer::bluetooth
