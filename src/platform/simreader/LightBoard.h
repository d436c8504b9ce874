// The light board of the simulated reader: the microcontroller that switches
// the lamps, indicator diodes, buzzer and filter and reports its firmware
// version and accumulators on two-byte commands. Its optical document sensor
// answers the one-byte state request (07, then a two-byte read: the state
// byte and the enable byte) from a script of answers, one per request, and
// then from its steady answer; the sensor commands (shut down 35, switch on
// 36, calibrate 1B and 2F, sensing 40, antenna 3E, acknowledgements 3B and
// 42) are counted and their states kept. It answers at one device
// word (the standard or the alternative one) and, while it sits in its boot
// loader, only at the boot loader's word. Every transfer it sees is logged
// with the word it came to; transfers to a word where the board does not
// answer fail and are logged too.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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

  // The sensor's steady answer to the state request: the state byte (0x0D
  // document present, 0x00 none; other bytes are requests and faults) and
  // the enable byte (0: the sensor is disabled).
  void SetSensorState(uint8_t state, uint8_t enabled = 1);
  // Where the steady state byte comes from at each state request instead
  // (a placed or removed document outside the test's own process); null
  // goes back to the stored one.
  void SetSensorStateSource(std::function<uint8_t()> source);
  // Answers taken before the steady one, one per state request.
  void ScriptSensorStates(std::vector<std::pair<uint8_t, uint8_t>> answers);
  // Acknowledging a host request (3B for 0x3B, 42 for 0xFA) ends it: the
  // steady state byte goes back to 0x00.
  void SetRequestsEndOnAcknowledge(bool on);
  struct SensorCounts {
    uint32_t stateRequests = 0, shutDowns = 0, switchOns = 0, calibrations = 0, reflectionCalibrations = 0;
    uint32_t wifiAcknowledged = 0, powerOffAcknowledged = 0;
  };
  SensorCounts SensorCounters() const;
  // When each state request arrived.
  std::vector<std::chrono::steady_clock::time_point> StateRequestTimes() const;
  bool Sensing() const;      // after 40 01, until 40 00
  int Antenna() const;       // -1 never switched, else the last 3E argument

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
  std::pair<uint8_t, uint8_t> sensorState_{0x00, 0x01};
  std::vector<std::pair<uint8_t, uint8_t>> script_;
  std::function<uint8_t()> stateSource_;
  size_t scriptAt_ = 0;
  bool endOnAcknowledge_ = true;
  SensorCounts sensorCounts_;
  std::vector<std::chrono::steady_clock::time_point> stateTimes_;
  bool sensing_ = false;
  int antenna_ = -1;
  uint16_t afterShutDown_ = 0;
  std::vector<uint8_t> answer_;
  std::vector<Transfer> log_;
};

}  // namespace platform::simboard
