// What every reader command handler does alike: its START, "parameters OK"
// and END lines, the order in which it tests its parameter, its device and
// the device's reader object, and the pause of the document sensor around
// an operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "korvane/Commands.h"
#include "korvane/DeviceRecords.h"
#include "korvane/KorvaneLog.h"

namespace korvane {

enum class Order {
  // The parameter is tested before the device lookup.
  ParameterFirst,
  // The device (and its reader object when needed) first, then the parameter.
  DeviceFirst,
};

class Handler {
 public:
  explicit Handler(const char* name) : name_(name) { Log("{}: START", name_); }

  // 0, or the answer the handler returns at once: -19618 for a null
  // parameter or an unknown device, -19621 when the reader object is needed
  // and absent.
  int32_t Resolve(Order order, const void* parameter, uint8_t lockMode, uint64_t handle, bool needReader) {
    if (order == Order::ParameterFirst && !parameter) return kUnsupported;
    record = FindReaderDevice(lockMode, handle);
    if (!record) return kUnsupported;
    reader = record->Reader();
    if (needReader && !reader) return kNoDeviceConnected;
    if (!parameter) return kUnsupported;
    return 0;
  }
  void ParametersOk() const { Log("{}: parameters OK", name_); }
  int32_t End(int32_t result) const {
    Log("{}: END", name_);
    return result;
  }
  const char* Name() const { return name_; }

  DevicePtr record;
  std::shared_ptr<hw::IReaderDevice> reader;

 private:
  const char* name_;
};

// Runs `operation` with the document sensor stopped when it was running.
// -19619 when the sensor cannot be stopped (the operation does not run) or
// cannot be run again afterwards; otherwise 0 (the operation's own result
// is the caller's).
template <typename Operation>
int32_t WithSensorPaused(hw::IReaderDevice& reader, const std::string& prefix, Operation operation) {
  hw::ISensor* sensor = reader.GetSensor(false);
  bool paused = false;
  if (!sensor) {
    Log("{}: sensor wasn't initialized", prefix);
  } else if (sensor->IsRunning()) {
    Log("{}: Stop document sensor", prefix);
    if (sensor->StopSensor() != 0) {
      Log("{}: ERROR - Could not stop sensor", prefix);
      return kDeviceFailed;
    }
    paused = true;
  }
  operation();
  if (paused && !sensor->IsRunning()) {
    Log("{}: Run document sensor", prefix);
    if (sensor->RunSensor() != 0) {
      Log("{}: ERROR - Could not run sensor", prefix);
      return kDeviceFailed;
    }
  }
  return 0;
}

}  // namespace korvane
