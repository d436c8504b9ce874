// What every document-presence sensor of the reader shares: the sensor
// interface with the slots the reader object calls, the sensor states, the
// command codes of the sensor's command entry, the holder of the host's
// state callback and the requests a reader can raise to its host.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "korvane/hw/ReaderHardware.h"

namespace ci {

// Failures of a sensor's set-up: a reader interface it needs is missing;
// the reader's USB device has no lock.
inline constexpr int32_t kSensorNoInterface = -32;
inline constexpr int32_t kSensorNoLock = -11;

// The states a sensor reports (`GetState` and the state callback's value).
enum SensorState : int32_t {
  SS_NO_DOCUMENT = 0,
  SS_DOCUMENT = 1,
  SS_MOVING = 2,
  SS_INSIDE = 4,
  SS_READER_CLOSED = 5,
  SS_READER_OPEN = 6,
};

// The codes of the sensor's command entry (`ExecuteCommand`); a sensor acts
// on the ones it knows and answers 0 for the others. Null data answers -2.
enum SensorCommand : int32_t {
  SEN_INDICATOR_OFF = 1,
  SEN_DOC_POSITION = 2,
  SEN_DOC_BOUNDS = 4,
  SEN_CALIBRATE_REFLECTION = 5,
  SEN_MOTOR_6 = 6,
  SEN_MOTOR_7 = 7,
  SEN_SET_TIMER = 8,
  SEN_GET_TIMER = 9,
  SEN_SET_SENSORSTATE_CB = 10,
  SEN_SET_VIDEOSENS_CB2 = 11,
  SEN_SET_VIDEOSENS_CB_ALL = 12,
  SEN_USES_VIDEO = 13,
  SC_SWITCH_RFID = 18,
};

// Event codes of the host callback.
inline constexpr uint32_t KRVXCB_SENSOR = 1;
inline constexpr uint32_t KRVXCB_FVS = 2;
inline constexpr uint32_t KRVXCB_FVS_ALL = 6;

// The host's callback: (device handle, event code, value, pointer).
using SensorCallback = void (*)(uint64_t device, uint32_t event, int32_t value, void* data);
// The record command 10 hands over: its first (only) member is the
// function, which the host may clear or change at any time.
using SensorCallbackHolder = std::atomic<SensorCallback>;

// Requests the sensor controller of some readers raises for the computer.
enum class HostRequest : uint8_t {
  RestoreWiFi = 0x3B,
  PowerOff = 0xFA,
};
// Asked on the polling thread with the reader's lock held; answers whether
// the host takes the request on (only then is it acknowledged to the
// reader). It must not call back into the reader.
using HostRequestHandler = std::function<bool(HostRequest)>;

class ISensor : public korvane::hw::ISensor {
 public:
  // With `prepare` the sensor also makes its event and polling thread.
  virtual int32_t Initialize(korvane::hw::IReaderDevice* device, bool prepare) = 0;
  virtual int32_t Uninitialize() = 0;
  virtual int32_t ReloadTimer() = 0;
  // The command entry under its own name (the command interface calls it
  // `SwitchRFID`).
  int32_t ExecuteCommand(int32_t code, void* data) { return SwitchRFID(code, data); }
};

}  // namespace ci
