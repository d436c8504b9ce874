// The Bluetooth LE transport in the central role of the mdoc peripheral
// server mode: find the holder's device by its service UUID, subscribe to
// State and Server2Client, write the message in chunks to Client2Server and
// collect the answer from Server2Client notifications.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "datatransfer/bluetooth/BleCentral.h"
#include "datatransfer/bluetooth/IDataTransferBluetooth.h"

namespace datatransfer::bluetooth {

class DataTransferSimpleBLE : public IDataTransferBluetooth {
 public:
  using Sleep = std::function<void(std::chrono::milliseconds)>;
  static constexpr std::chrono::milliseconds kScanTime{5000};
  static constexpr std::chrono::milliseconds kPollStep{100};
  static constexpr int kPolls = 100;

  // `sleep` waits between polls for the answer (the thread's sleep unless
  // given).
  explicit DataTransferSimpleBLE(std::shared_ptr<BleCentral> central, Sleep sleep = {});
  ~DataTransferSimpleBLE() override;

  void connect(const PeripheralInfo& info) override;
  void disconnect() override;
  const std::vector<uint8_t>& sendData(const std::vector<uint8_t>& message) override;

  bool responseComplete();

 private:
  void findPeripheral();
  void onState(const std::vector<uint8_t>& value);
  void onServer2Client(const std::vector<uint8_t>& value);

  std::shared_ptr<BleCentral> central_;
  Sleep sleep_;
  std::shared_ptr<BlePeripheral> peripheral_;
  PeripheralInfo info_;
  // One lock for the handlers (stack threads) and sendData (caller).
  std::mutex mutex_;
  bool complete_ = false;
  // Set while sendData waits: chunks arriving after it returned (the wait
  // ran out) are dropped, so that the response it handed out stays as it was.
  bool receiving_ = false;
  std::vector<uint8_t> response_;
};

}  // namespace datatransfer::bluetooth
