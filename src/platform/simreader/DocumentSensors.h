// The document-sensor hardware of the simulated board: the stripe target
// inside the reader as the camera sees it, the card-motor controller on the
// I2C bus and the optical signal on the FX3 GPIO word.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/simreader/SimBoard.h"

namespace platform::simboard {

// The target of three bright stripes on a dark ground, drawn from its
// description (not from the sensors' stored templates, and with its own
// grain), and a document that hides it. Frames: XGA (1024 x 768) with the
// target's 256 x 64 area at (x, y); the 256 x 64 window the chip crops at
// a full-resolution origin (twice the XGA coordinates); the 1536 x 500 frame
// with the wide layout's 256 x 128 area at (x, y).
class StripeTarget {
 public:
  enum class Layout { Window, Wide };
  StripeTarget(Layout layout, int x, int y);

  void SetDocument(bool on);
  bool Document() const;
  // Fills `out` for the frame of that size (786,432, 16,384 or 768,000
  // bytes); `windowX`, `windowY`: the chip's window origin. False for
  // another size.
  bool Render(uint32_t size, int windowX, int windowY, uint8_t* out) const;
  uint32_t Frames() const;

 private:
  uint8_t Pixel(int x, int y) const;  // in the frame's own coordinates

  mutable std::mutex mutex_;
  Layout layout_;
  int x_, y_;
  bool document_ = false;
  mutable uint32_t frames_ = 0;
};

// The card-motor controller at device word 0x0422: the state query (07)
// answers the state bytes (a script first, then the steady pair); the motor
// query (32) answers {0, motor position}; the motor command (12 s) moves the
// motor, which confirms at once, after some queries, or never; the counter
// (37, reset by 38 00), the timeout (3A, set by 39 hi lo) and the antenna
// (3E b); every write is logged.
class Qp68Controller : public I2cChip {
 public:
  enum class Motor { Prompt, Late, Never };

  uint32_t Read(int32_t reg, uint8_t* out, uint32_t length) override;
  bool Write(int32_t reg, const uint8_t* data, uint32_t length) override;

  void SetState(uint8_t b0, uint8_t b1);
  void ScriptStates(std::vector<std::pair<uint8_t, uint8_t>> answers);
  // The motor position the motor query reports now.
  void SetMotorPosition(uint8_t position);
  // Late: the position changes after `queries` motor queries.
  void SetMotor(Motor motor, uint32_t queries = 0);
  void SetCounter(uint16_t counter);
  void SetFailing(bool on);

  std::vector<std::vector<uint8_t>> Writes() const;
  void ClearWrites();
  uint32_t StateQueries() const;
  uint32_t MotorQueries() const;
  uint16_t Timeout() const;
  uint16_t Counter() const;
  int Antenna() const;

 private:
  mutable std::mutex mutex_;
  std::pair<uint8_t, uint8_t> state_{0, 0};
  std::vector<std::pair<uint8_t, uint8_t>> script_;
  size_t scriptAt_ = 0;
  uint8_t position_ = 0, target_ = 0;
  Motor motor_ = Motor::Prompt;
  uint32_t lateQueries_ = 0, queriesSinceMove_ = 0;
  uint16_t counter_ = 0, timeout_ = 0;
  int antenna_ = -1;
  bool failing_ = false;
  uint8_t last_ = 0;
  uint32_t stateQueries_ = 0, motorQueries_ = 0;
  std::vector<std::vector<uint8_t>> writes_;
};

// The optical signal on the FX3 GPIO word: bit 7 reads clear while the
// light path is covered; each strobe (line 0 set with the read) takes the
// next scripted reading, then the steady one.
class GpioOpticalSignal {
 public:
  void SetCovered(bool covered);
  void ScriptReadings(std::vector<bool> covered);
  // The word a strobe reads; `others`: the word's other lines.
  uint32_t Strobe(uint32_t others = 0);
  uint32_t Strobes() const;

 private:
  mutable std::mutex mutex_;
  bool covered_ = false;
  std::vector<bool> script_;
  size_t at_ = 0;
  uint32_t strobes_ = 0;
};

}  // namespace platform::simboard
