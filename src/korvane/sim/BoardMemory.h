// The memory of a simulated reader that has no board of its own: an I2C
// EEPROM (one or two 64 KiB halves) or an SPI flash on a private simulated
// board, reached through the memory objects the camera driver's readers
// use (hwdeviceqzt::CCamMemoryI2C / CCamMemorySPI over the controller and
// its I2C bus). The board's chips keep the bytes; each connection makes the
// controller and the memory object afresh, as a reader that was unplugged
// and plugged in again, so a RAM mapping under way is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/hw/bus/Memory.h"

namespace platform::simboard {
class Board;
}

namespace hwdeviceqzt {
class UsbDeviceCommon;
class CCamI2C;
}  // namespace hwdeviceqzt

namespace korvane::sim {

enum class MemoryKind { Eeprom, TwoHalfEeprom, Flash };

class BoardMemory {
 public:
  // A blank memory of that kind (erased to 0xFF); a flash of 512 KiB or,
  // with `flashBytes` 0x400000, 4 MiB.
  BoardMemory(MemoryKind kind, uint32_t flashBytes);
  ~BoardMemory();
  BoardMemory(const BoardMemory&) = delete;
  BoardMemory& operator=(const BoardMemory&) = delete;

  MemoryKind Kind() const { return kind_; }
  // The controller and the memory object over the board: 0, or the answer
  // of the step that failed (nothing stays connected then).
  int32_t Connect();
  void Disconnect();
  // Null while not connected.
  hwdeviceqzt::IMemory* Memory() { return memory_.get(); }
  // Bytes placed straight into the chips at an address of the memory dump
  // (as the reader left the factory); bytes past the dump are dropped.
  void Place(uint32_t address, const std::vector<uint8_t>& bytes);
  // Forgets the board's request log (it grows with every transfer).
  void ForgetRequests();
  const std::shared_ptr<platform::simboard::Board>& Board() const { return board_; }

 private:
  MemoryKind kind_;
  std::shared_ptr<platform::simboard::Board> board_;
  std::unique_ptr<hwdeviceqzt::UsbDeviceCommon> usb_;
  std::unique_ptr<hwdeviceqzt::CCamI2C> i2c_;
  std::unique_ptr<hwdeviceqzt::IMemory> memory_;
  std::vector<uint8_t>* halves_[2] = {nullptr, nullptr};
};

}  // namespace korvane::sim
