// The central layer over BlueZ on the system D-Bus: org.bluez.Adapter1
// (Powered, discovery), Device1 (UUIDs, Connect, Disconnect) and
// GattCharacteristic1 (StartNotify with PropertiesChanged on the bus's own
// thread, WriteValue of type "command", MTU). The bus is reached on first
// use; without one Bluetooth counts as off.
#pragma once

#include <mutex>

#include "datatransfer/bluetooth/BleCentral.h"

namespace sdbus {
class IConnection;
}

namespace datatransfer::bluetooth {

class BleCentralBluez : public BleCentral {
 public:
  using Sleep = std::function<void(std::chrono::milliseconds)>;
  // `sleep` is the wait while discovery runs (the thread's sleep unless
  // given).
  explicit BleCentralBluez(Sleep sleep = {});
  ~BleCentralBluez() override;

  bool Enabled() override;
  std::vector<BleAdapterInfo> Adapters() override;
  std::vector<std::shared_ptr<BlePeripheral>> Scan(const BleAdapterInfo& adapter, std::chrono::milliseconds duration,
                                                   const std::function<void()>& started,
                                                   const std::function<void()>& stopped) override;

 private:
  std::shared_ptr<sdbus::IConnection> Bus();

  Sleep sleep_;
  std::mutex mutex_;
  std::shared_ptr<sdbus::IConnection> bus_;
};

}  // namespace datatransfer::bluetooth
