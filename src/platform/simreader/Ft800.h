// The touch-display controller of the simulated board: an FT800-series
// embedded video engine as the reader reaches it over I2C at device word
// 0x3621. A bulk write of three address bytes (high byte with 0x80 for a
// write) sets where the next register write or read of the controller goes;
// a register-less three-byte write is a host command. The model keeps the
// controller's memory (graphics memory from 0, the display list at
// 0x100000, the registers at 0x102400, the 4096-byte command ring at
// 0x108000), consumes the ring when the command write offset moves (or
// stalls, as a busy co-processor does), and decodes what it consumes and
// what is swapped in into readable lines ("COLOR_RGB 0,0,0", "TEXT 97,13,30,0
// Tavrin QR71", "VERTEX2II 9,5,0,0" ...). Touches are scripted; the touch
// calibration finishes with scripted coefficients or waits for a user who
// never taps.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/simreader/SimBoard.h"

namespace platform::simboard {

class Ft800 : public I2cChip {
 public:
  static constexpr uint16_t kWord = 0x3621;
  static constexpr uint32_t kRamCmd = 0x108000;
  static constexpr uint32_t kRingSize = 4096;

  Ft800();
  // Puts the controller at its device word and takes the board's bulk writes.
  static std::shared_ptr<Ft800> AddTo(Board& board);

  uint32_t Read(int32_t reg, uint8_t* out, uint32_t length) override;
  bool Write(int32_t reg, const uint8_t* data, uint32_t length) override;

  void SetPresent(bool on);          // absent: every transfer fails
  void SetId(uint8_t id);            // the identifier register (0x7C)
  void SetStalled(bool on);          // the co-processor takes nothing from the ring
  void SetUserTaps(bool on);         // the calibration completes (else it waits)
  void SetCalibrationResult(const uint32_t coefficients[6]);
  void Touch(uint16_t x, uint16_t y);  // one touch, read by one poll

  std::vector<uint8_t> HostCommands() const;
  uint32_t Register(uint32_t address) const;  // 32-bit little-endian at the address
  std::vector<uint8_t> Memory(uint32_t address, uint32_t length) const;
  uint32_t ReadOffset() const;
  uint32_t WriteOffset() const;
  // The lines of the display list shown by the last swap, and the number of swaps.
  std::vector<std::string> Shown() const;
  uint32_t Swaps() const;
  // Every line the co-processor decoded, in order.
  std::vector<std::string> Decoded() const;
  void ClearDecoded();
  // Pictures decoded by CMD_LOADIMAGE, as "address widthxheight".
  std::vector<std::string> Pictures() const;
  // Touch-coordinate reads, calibrations started.
  uint32_t TouchReads() const;
  uint32_t Calibrations() const;
  // Writes that started inside the ring and ran past its end; the longest write.
  uint32_t RingOverruns() const;
  uint32_t LongestWrite() const;
  // Appends each shown display list ("ft800 shown <n>: <line> | <line> ...")
  // and each decoded picture ("ft800 picture <address> <w>x<h>") to that
  // file (none by default), for a process that cannot call the model.
  void SetJournal(const std::string& file);
  // Words or bytes the co-processor could not make sense of.
  uint32_t Faults() const;

 private:
  class Bulk;
  void SetAddress(const uint8_t* data, uint32_t length);
  void Store(uint32_t address, const uint8_t* data, uint32_t length);
  uint32_t Word(uint32_t address) const;
  void PutWord(uint32_t address, uint32_t value);
  void Consume();
  void Parse();
  std::string DecodeList(uint32_t w) const;
  void SwapDisplayList();
  void JournalShown();
  std::string journal_;

  mutable std::mutex mutex_;
  std::vector<uint8_t> mem_;
  bool present_ = true, stalled_ = false, taps_ = true, waiting_ = false;
  uint32_t readAt_ = 0, writeAt_ = 0;
  std::vector<uint8_t> hostCommands_;
  std::deque<uint8_t> pending_;
  std::vector<std::string> list_, shown_, decoded_, pictures_;
  uint32_t swaps_ = 0, touchReads_ = 0, calibrations_ = 0, overruns_ = 0, longest_ = 0, faults_ = 0;
  uint32_t coefficients_[6] = {0x8000, 0, 0, 0, 0x8000, 0};
  std::deque<uint32_t> touches_;
};

}  // namespace platform::simboard
