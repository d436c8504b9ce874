// The light-board controller's sensor vocabulary the document sensors
// share: its command bytes, the state bytes its state request answers, the
// watchdog timer commands and the indicator colours.
#pragma once

#include <cstdint>

namespace ci::controller {

// Commands.
inline constexpr uint8_t kStateRequest = 0x07;
inline constexpr uint8_t kShutDown = 0x35;
inline constexpr uint8_t kSwitchOn = 0x36;
inline constexpr uint8_t kCalibrateSens = 0x1B;
inline constexpr uint8_t kCalibrateReflection = 0x2F;
inline constexpr uint8_t kSense = 0x40;
inline constexpr uint8_t kLightsOff = 0x00;
inline constexpr uint8_t kRfid = 0x3E;
inline constexpr uint8_t kRestoreWiFiOk = 0x3B;
inline constexpr uint8_t kShutDownPcPower = 0x42;

// State bytes of the state request.
inline constexpr uint8_t kDocumentByte = 0x0D;
inline constexpr uint8_t kNotCalibratedByte = 0xFE;
inline constexpr uint8_t kRecalibrateByte = 0x36;

// Watchdog: reader command 0x2E with (timer command, seconds).
inline constexpr uint8_t kTimerCommand = 0x2E;
inline constexpr uint8_t kTimerStop = 0, kTimerStart = 1, kTimerReload = 2;
inline constexpr uint32_t kDefaultTimeout = 60;

// Indicator colours of the diode command.
inline constexpr uint32_t kColourDocument = 1, kColourFree = 2, kColourIdle = 3;

}  // namespace ci::controller
