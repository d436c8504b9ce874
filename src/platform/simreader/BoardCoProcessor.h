// The AP1302 image co-processor of the simulated board (I2C address 0x3C,
// its reset line at 0x07) with the sensor behind it: 16-bit big-endian
// registers at byte addresses, the boot handshake in register 0x6002, the
// update bracket in 0x1184, the 8 KiB download window at 0x8000 (every
// transfer into it is logged), the advanced registers behind 0xF038/0xE000,
// and the pass-through registers 0x60A0-0x60AC to the sensor's register
// file (and the focus actuator's).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/simreader/SimBoard.h"

namespace platform::simboard {

class Ap1302 : public I2cChip {
 public:
  // `sensor` holds the sensor's 16-bit registers (high byte first), as a
  // chip of the bus would.
  explicit Ap1302(std::shared_ptr<RegisterChip> sensor, std::shared_ptr<RegisterChip> actuator = nullptr);

  uint32_t Read(int32_t reg, uint8_t* out, uint32_t length) override;
  bool Write(int32_t reg, const uint8_t* data, uint32_t length) override;

  // The reset line (register 0x0014 of the chip at 0x07): 0 holds the
  // co-processor in reset, 2 releases it.
  void Reset(bool hold);

  // One run of bytes into the download window, or a marker of another
  // write in between (0x6002 handshake values are logged as such).
  struct Transfer {
    uint16_t address = 0;
    uint32_t bytes = 0;
    uint16_t handshake = 0;  // for a write to 0x6002
    bool window = false;
  };
  std::vector<Transfer> Downloads() const;
  std::vector<uint8_t> Downloaded() const;  // the window's bytes in order
  uint16_t Word(uint16_t reg) const;
  uint32_t Advanced(uint32_t address) const;
  void SetWord(uint16_t reg, uint16_t value);
  // Bracket commits seen (writes of 0x000B to 0x1184).
  uint32_t Commits() const;
  uint32_t Resets() const;
  bool Running() const;

 private:
  uint16_t WordLocked(uint16_t reg) const;
  void PutWord(uint16_t reg, uint16_t value);
  uint32_t Word32(uint16_t reg) const;
  void AfterWrite(uint16_t reg, uint32_t length);

  mutable std::mutex mutex_;
  std::vector<uint8_t> bytes_;
  std::map<uint32_t, uint32_t> advanced_;
  std::shared_ptr<RegisterChip> sensor_, actuator_;
  std::vector<Transfer> downloads_;
  std::vector<uint8_t> downloaded_;
  uint32_t commits_ = 0, resets_ = 0;
  bool inReset_ = false;
  bool running_ = false;
  uint32_t at_ = 0;
};

// The reset line's chip at 0x07.
class Ap1302ResetLine : public I2cChip {
 public:
  explicit Ap1302ResetLine(std::shared_ptr<Ap1302> chip) : chip_(std::move(chip)) {}
  uint32_t Read(int32_t, uint8_t* out, uint32_t length) override;
  bool Write(int32_t reg, const uint8_t* data, uint32_t length) override;

 private:
  std::shared_ptr<Ap1302> chip_;
};

// Puts the co-processor and its reset line on the board.
std::shared_ptr<Ap1302> AddCoProcessor(Board& board, std::shared_ptr<RegisterChip> sensor,
                                       std::shared_ptr<RegisterChip> actuator = nullptr);

}  // namespace platform::simboard
