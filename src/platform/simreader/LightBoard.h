// The light board of the simulated reader: the microcontroller that switches
// the lamps, indicator diodes, buzzer and filter and reports its firmware
// version and accumulators on two-byte commands. It answers at one device
// word (the standard or the alternative one) and, while it sits in its boot
// loader, only at the boot loader's word. Every transfer it sees is logged
// with the word it came to; transfers to a word where the board does not
// answer fail and are logged too.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/simreader/SimBoard.h"

namespace platform::simboard {

class LightBoard : public std::enable_shared_from_this<LightBoard> {
 public:
  struct Transfer {
    uint16_t word = 0;
    bool write = false;
    std::vector<uint8_t> bytes;  // written, or delivered by a read
    bool answered = false;
  };

  // `version`: minor in the low byte, major in the high byte.
  explicit LightBoard(uint16_t version = 0x2C10, uint16_t word = 0x0422);

  // (Made shared: the bus keeps the board alive.)
  // Puts the board's words (standard 0x0422, alternative 0x0C22, boot
  // loader 0x0423) on the bus.
  void Attach(Board& board);

  void SetWord(uint16_t word);      // where the application answers; 0: nowhere
  void SetInBootLoader(bool on);    // answers only at 0x0423 until started
  void SetVersion(uint16_t version);
  // Board type 0x30 sets the major version it reports when `obeysType`.
  void SetObeysBoardType(bool on);
  void SetAccumulator(int number, uint8_t state, uint8_t status);
  void SetPowerLimitFlag(uint8_t value);
  void SetBoardFlag(uint8_t value);
  // The version the board reports after a shut-down command (0x35); 0
  // keeps the version it has.
  void SetVersionAfterShutDown(uint16_t version);

  std::vector<Transfer> Log() const;
  void ClearLog();
  // Two-byte commands written to where the board answers, as (command, argument).
  std::vector<std::pair<uint8_t, uint8_t>> Commands() const;
  // Attempts (writes, answered or not) at a word.
  size_t WritesAt(uint16_t word) const;

  // What the board has switched.
  uint8_t WhiteGroup() const;
  uint8_t InfraredGroup() const;
  uint8_t Filter() const;
  uint8_t Charging() const;
  uint32_t Buzzes() const;
  uint8_t DiodeCommand(int diode) const;  // last command byte per diode (0 none)
  bool SwitchedOn() const;
  bool InBootLoader() const;
  uint32_t ShutDowns() const;

 private:
  class Port;
  bool Write(uint16_t word, const uint8_t* data, uint32_t length);
  uint32_t Read(uint16_t word, int32_t reg, uint8_t* out, uint32_t length);
  void Command(const uint8_t* data, uint32_t length);

  mutable std::mutex mutex_;
  uint16_t version_, word_;
  bool bootLoader_ = false, obeysType_ = true, on_ = false;
  uint8_t white_ = 0, infrared_ = 0, filter_ = 0, charging_ = 0;
  uint8_t accumState_[2] = {0, 0}, accumStatus_[2] = {0, 0};
  uint8_t powerLimit_ = 0, boardFlag_ = 0;
  uint8_t diode_[4] = {0, 0, 0, 0};
  uint32_t buzzes_ = 0;
  uint32_t shutDowns_ = 0;
  uint16_t afterShutDown_ = 0;
  std::vector<uint8_t> answer_;
  std::vector<Transfer> log_;
};

}  // namespace platform::simboard
