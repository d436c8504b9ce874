// The in-process Bluetooth LE stack.
#include "datatransfer/bluetooth/BleLoopback.h"

#include <stdexcept>

namespace datatransfer::bluetooth {

// Plays the device's side of the transfer in memory: chunks written by the client are joined into
// a message, the responder answers it, and the answer goes to the subscribed handlers from a new
// thread. A client must connect before it subscribes or writes. One mutex guards the connection
// flag, handlers, recorded writes, partial message and sender threads, and is released before
// foreign code (responder or handler) runs. Disconnecting and destruction wait for the senders.
// The central hands out a preset list of such peripherals.
BleLoopbackPeripheral::BleLoopbackPeripheral(std::string identifier, std::vector<std::string> serviceUuids,
                                             PeripheralInfo gatt, uint16_t mtu, Responder responder)
    : identifier_(std::move(identifier)),
      serviceUuids_(std::move(serviceUuids)),
      gatt_(std::move(gatt)),
      mtu_(mtu),
      responder_(std::move(responder)) {}

BleLoopbackPeripheral::~BleLoopbackPeripheral() { Join(); }

// The threads are moved out under the lock but joined without it, since a running handler may call
// back into this object and need the mutex. A handler must not get here itself, for instance
// through Disconnect: a thread cannot join itself.
void BleLoopbackPeripheral::Join() {
  std::vector<std::thread> senders;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    senders.swap(senders_);
  }
  for (std::thread& t : senders) t.join();
}

bool BleLoopbackPeripheral::IsConnected() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}

void BleLoopbackPeripheral::Connect() {
  std::lock_guard<std::mutex> lock(mutex_);
  connected_ = true;
}

void BleLoopbackPeripheral::Disconnect() {
  // Joining first lets notifications already under way reach their handlers before these are
  // dropped.
  Join();
  std::lock_guard<std::mutex> lock(mutex_);
  connected_ = false;
  handlers_.clear();
  // A half-received message must not run into the first one of the next connection; the recorded
  // writes are kept.
  message_.clear();
}

void BleLoopbackPeripheral::Notify(const std::string& service, const std::string& characteristic, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!connected_) throw std::runtime_error("not connected");
  if (service != gatt_.serviceUUID || (characteristic != gatt_.stateUUID && characteristic != gatt_.server2ClientUUID))
    throw std::runtime_error("operation not supported");
  handlers_.emplace_back(characteristic, std::move(handler));
}

void BleLoopbackPeripheral::WriteCommand(const std::string& service, const std::string& characteristic,
                                         const std::vector<uint8_t>& value) {
  std::vector<uint8_t> message;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_) throw std::runtime_error("not connected");
    if (service != gatt_.serviceUUID || (characteristic != gatt_.stateUUID && characteristic != gatt_.client2ServerUUID))
      throw std::runtime_error("operation not supported");
    writes_.push_back({characteristic, value});
    // State writes and empty values are recorded but add nothing to the message.
    if (characteristic != gatt_.client2ServerUUID || value.empty()) return;
    // The first byte is a marker, not data: 0x00 ends the message, other values mean more follows.
    // Writing {01 AA} and then {00 BB} gives the message AA BB.
    message_.insert(message_.end(), value.begin() + 1, value.end());
    if (value[0] != 0x00) return;
    // The swap also leaves message_ empty for the next message.
    message.swap(message_);
  }
  // Runs after the lock is released, because SendNotifications takes the same non-recursive mutex.
  // The responder runs on the writer's thread.
  if (responder_) SendNotifications(gatt_.server2ClientUUID, responder_(message));
}

void BleLoopbackPeripheral::SendNotifications(const std::string& characteristic,
                                              std::vector<std::vector<uint8_t>> values) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The handlers are copied so that the thread can call them without the lock; one subscribed
  // later does not get these values.
  std::vector<Handler> handlers;
  for (const auto& [c, h] : handlers_)
    if (c == characteristic) handlers.push_back(h);
  senders_.emplace_back([handlers = std::move(handlers), values = std::move(values)] {
    for (const auto& v : values)
      for (const Handler& h : handlers) h(v);
  });
}

std::vector<BleLoopbackPeripheral::Write> BleLoopbackPeripheral::Writes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

// Both callbacks run before the return and the adapter is ignored. Repeated scans give the same
// peripheral objects, with their connection state and writes.
std::vector<std::shared_ptr<BlePeripheral>> BleLoopbackCentral::Scan(const BleAdapterInfo&,
                                                                     std::chrono::milliseconds duration,
                                                                     const std::function<void()>& started,
                                                                     const std::function<void()>& stopped) {
  ++scans;
  lastScan = duration;
  if (started) started();
  if (stopped) stopped();
  return peripherals;
}

}  // namespace datatransfer::bluetooth
