// The Bluetooth LE transport's interface: one request and its answer
// between the reader (central) and a holder's device (peripheral server).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datatransfer::bluetooth {

// What connect needs: UUIDs as lower-case 8-4-4-4-12 text.
struct PeripheralInfo {
  std::string serviceUUID;        // advertised by the holder's device
  std::string stateUUID;          // the State characteristic
  std::string client2ServerUUID;  // reader to device
  std::string server2ClientUUID;  // device to reader
};

class IDataTransferBluetooth {
 public:
  virtual ~IDataTransferBluetooth() = default;
  // Finds, connects and subscribes; throws std::runtime_error on failure.
  virtual void connect(const PeripheralInfo& info) = 0;
  // Ends the connection when there is one and drops the peripheral.
  virtual void disconnect() = 0;
  // Sends one message and waits at most 10 s for the answer; the bytes
  // received so far, valid until the next sendData or connect.
  virtual const std::vector<uint8_t>& sendData(const std::vector<uint8_t>& message) = 0;
};

}  // namespace datatransfer::bluetooth
