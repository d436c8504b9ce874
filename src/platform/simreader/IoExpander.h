// An 8-line I2C I/O expander of the MCP23008 kind on the simulated board:
// eleven byte registers (direction 0x00, input polarity 0x01, interrupt
// enable 0x02, compare value 0x03, interrupt control 0x04, configuration
// 0x05, pull-ups 0x06, interrupt flags 0x07, interrupt capture 0x08, port
// 0x09, output latch 0x0A). A write names the register in its first byte;
// further bytes go to the following registers unless the configuration's
// sequential-operation bit (0x20) is set. Writing the port writes the latch;
// lines set as outputs drive their lamps from the latch, lines set as inputs
// read the levels the test puts on them (pulled high where the pull-up is set).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/simreader/SimBoard.h"

namespace platform::simboard {

class IoExpander : public I2cChip {
 public:
  enum Register : uint8_t {
    kIodir = 0x00, kIpol = 0x01, kGpinten = 0x02, kDefval = 0x03, kIntcon = 0x04, kIocon = 0x05,
    kGppu = 0x06, kIntf = 0x07, kIntcap = 0x08, kGpio = 0x09, kOlat = 0x0A,
  };

  IoExpander();
  // Puts the expander on the board's bus at its 7-bit address (0x20 to 0x27).
  static std::shared_ptr<IoExpander> AddTo(Board& board, uint8_t address = 0x20);

  uint32_t Read(int32_t reg, uint8_t* out, uint32_t length) override;
  bool Write(int32_t reg, const uint8_t* data, uint32_t length) override;

  void SetPresent(bool on);           // an absent expander answers nothing
  void SetInputs(uint8_t levels);     // levels outside on the input lines
  uint8_t RegisterValue(uint8_t reg) const;
  // The lines driven high: latch bits of the lines set as outputs.
  uint8_t Lamps() const;
  // Whether every line is an output.
  bool AllOutputs() const;
  // Register writes in order, as (register, value).
  std::vector<std::pair<uint8_t, uint8_t>> Writes() const;
  void ClearLog();

 private:
  uint8_t PortLevels() const;

  mutable std::mutex mutex_;
  uint8_t regs_[11] = {};
  uint8_t pointer_ = 0;
  uint8_t inputs_ = 0;
  bool present_ = true;
  std::vector<std::pair<uint8_t, uint8_t>> writes_;
};

}  // namespace platform::simboard
