// Our Bluetooth LE central layer: what the transport needs of a Bluetooth
// stack (adapters, a timed scan, peripherals with their services, GATT
// notifications and writes without response). Implemented over BlueZ on
// D-Bus and by an in-process loopback peripheral.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace datatransfer::bluetooth {

struct BleAdapterInfo {
  std::string identifier;  // e.g. "hci0"
  std::string address;     // e.g. "00:11:22:33:44:55"
};

class BlePeripheral {
 public:
  using Handler = std::function<void(const std::vector<uint8_t>& value)>;
  virtual ~BlePeripheral() = default;
  virtual std::string Identifier() = 0;
  // The advertised or resolved service UUIDs, as the stack reports them.
  virtual std::vector<std::string> ServiceUuids() = 0;
  virtual bool IsConnected() = 0;
  virtual void Connect() = 0;
  virtual void Disconnect() = 0;
  // The connection's ATT MTU.
  virtual uint16_t Mtu() = 0;
  // Subscribes to notifications of (service, characteristic); the handler
  // runs on the stack's thread.
  virtual void Notify(const std::string& service, const std::string& characteristic, Handler handler) = 0;
  // Writes without response ("write command").
  virtual void WriteCommand(const std::string& service, const std::string& characteristic,
                            const std::vector<uint8_t>& value) = 0;
};

class BleCentral {
 public:
  virtual ~BleCentral() = default;
  // Whether Bluetooth is on (a powered adapter).
  virtual bool Enabled() = 0;
  virtual std::vector<BleAdapterInfo> Adapters() = 0;
  // Scans on the adapter for the duration (blocking), calling `started` and
  // `stopped`; the peripherals seen, in the order the stack lists them.
  virtual std::vector<std::shared_ptr<BlePeripheral>> Scan(const BleAdapterInfo& adapter,
                                                           std::chrono::milliseconds duration,
                                                           const std::function<void()>& started,
                                                           const std::function<void()>& stopped) = 0;
};

// The chunks of a message for a connection's MTU (ISO/IEC 18013-5): a flag
// byte, 0x01 when more chunks follow and 0x00 on the last, then at most
// MTU - 4 bytes of the message. An empty message has no chunk. Throws
// std::runtime_error("MTU too small") for an MTU of 4 or less.
std::vector<std::vector<uint8_t>> SplitIntoChunks(const std::vector<uint8_t>& message, uint16_t mtu);

}  // namespace datatransfer::bluetooth
