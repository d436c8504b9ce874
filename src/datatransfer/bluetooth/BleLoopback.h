// An in-process Bluetooth LE stack with one or more simulated peripherals:
// a peripheral collects the chunks written to its Client2Server
// characteristic and, when the last chunk of a message has arrived, sends
// the notifications its responder returns on Server2Client from a thread of
// its own, as a real stack would. Used by tests and the benchmark.
#pragma once

#include <mutex>
#include <thread>

#include "datatransfer/bluetooth/BleCentral.h"
#include "datatransfer/bluetooth/IDataTransferBluetooth.h"

namespace datatransfer::bluetooth {

class BleLoopbackPeripheral : public BlePeripheral {
 public:
  // The notification values answering one whole message.
  using Responder = std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t>& message)>;
  struct Write {
    std::string characteristic;
    std::vector<uint8_t> value;
  };

  BleLoopbackPeripheral(std::string identifier, std::vector<std::string> serviceUuids, PeripheralInfo gatt,
                        uint16_t mtu, Responder responder);
  ~BleLoopbackPeripheral() override;

  std::string Identifier() override { return identifier_; }
  std::vector<std::string> ServiceUuids() override { return serviceUuids_; }
  bool IsConnected() override;
  void Connect() override;
  void Disconnect() override;
  uint16_t Mtu() override { return mtu_; }
  // Throws std::runtime_error("not connected") or ("operation not
  // supported") for a characteristic of another service or one that does
  // not notify (State and Server2Client do).
  void Notify(const std::string& service, const std::string& characteristic, Handler handler) override;
  // Throws as Notify; State and Client2Server take writes.
  void WriteCommand(const std::string& service, const std::string& characteristic,
                    const std::vector<uint8_t>& value) override;

  // Every write so far, in order.
  std::vector<Write> Writes();
  // Sends notification values on a characteristic now, on a thread of its
  // own (as the device would at any time).
  void SendNotifications(const std::string& characteristic, std::vector<std::vector<uint8_t>> values);

 private:
  void Join();

  std::string identifier_;
  std::vector<std::string> serviceUuids_;
  PeripheralInfo gatt_;
  uint16_t mtu_;
  Responder responder_;
  std::mutex mutex_;
  bool connected_ = false;
  std::vector<std::pair<std::string, Handler>> handlers_;
  std::vector<Write> writes_;
  std::vector<uint8_t> message_;
  std::vector<std::thread> senders_;
};

class BleLoopbackCentral : public BleCentral {
 public:
  bool enabled = true;
  std::vector<BleAdapterInfo> adapters{{"loop0", "00:00:00:00:00:01"}};
  std::vector<std::shared_ptr<BlePeripheral>> peripherals;

  bool Enabled() override { return enabled; }
  std::vector<BleAdapterInfo> Adapters() override { return adapters; }
  // Does not wait: records the duration asked for.
  std::vector<std::shared_ptr<BlePeripheral>> Scan(const BleAdapterInfo& adapter, std::chrono::milliseconds duration,
                                                   const std::function<void()>& started,
                                                   const std::function<void()>& stopped) override;
  std::chrono::milliseconds lastScan{0};
  int scans = 0;
};

}  // namespace datatransfer::bluetooth
