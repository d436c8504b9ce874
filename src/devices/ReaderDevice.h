// The base of every reader family: what the main object asks of a reader.
//
// A family overrides what its hardware offers; the base answers as a
// reader that offers nothing (no lights, no LED, no control commands), so
// that the main object's operations run against any reader without
// special cases.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "devices/ScannedImages.h"
#include "results/result_container.h"

// Reader kinds (families).
namespace reader_kind {
inline constexpr int32_t kOwn = 2;      // the own readers driven through Korvane
inline constexpr int32_t kVirtual = 3;  // images given by the host
}  // namespace reader_kind

// Feature flag bits of GetDeviceFlags.
namespace reader_feature {
inline constexpr uint32_t kDistortionCalibration = 0x100;
inline constexpr uint32_t kDisplay = 0x4000;
inline constexpr uint32_t kColourCompensation = 0x10000;
inline constexpr uint32_t kFaceService = 0x400000;
}  // namespace reader_feature

class TReaderDevice {
 public:
  explicit TReaderDevice(int32_t kind) : kind_(kind) {}
  virtual ~TReaderDevice() = default;
  TReaderDevice(const TReaderDevice&) = delete;
  TReaderDevice& operator=(const TReaderDevice&) = delete;

  int32_t Kind() const { return kind_; }

  // True when connected.
  virtual bool Connect() { return false; }
  virtual void Disconnect(bool /*unplugged*/) {}
  // The feature flag word.
  virtual uint32_t GetDeviceFlags() const { return 0; }
  // The power flags (0x4: the reader detects documents in video).
  virtual uint32_t GetPowerFlags() const { return 0; }
  // Applies an LED word; the reader's code.
  virtual int32_t SetLED(const uint32_t* /*led*/) { return -1; }
  // Switches the document sensor.
  virtual int32_t EnableSensor(bool /*on*/) { return -1; }
  // Sends a control code through the reader library's entry point; -1 when
  // no entry point is bound.
  virtual int32_t ExecuteControlCommand(int32_t /*code*/, void* /*parameter*/) { return -1; }
  virtual std::vector<uint32_t> GetSupportedLights() const { return {}; }
  // True when the reader refuses the wait-for-reading-complete option.
  virtual bool ReadingCompleteQuery() const { return true; }
  virtual void SetDeviceLog(bool on) { deviceLog_ = on; }
  bool DeviceLog() const { return deviceLog_; }
  // The device-information container, or null.
  virtual TResultContainer* DeviceInfoContainer() { return nullptr; }
  // Readers with a display start a new document on it; true when they did.
  virtual bool NewDocument() { return false; }
  virtual void SetVideodetectionParams(bool /*reload*/) {}
  // Document-location settings for readers that detect documents in video.
  virtual int32_t SetDocumentLocationSettings(int32_t /*settings*/, intptr_t /*output*/) { return -1; }
  virtual void SetThreadMode(uint32_t /*mode*/) {}
  // True while the reader's device handle is open.
  virtual bool IsDeviceOpen() const { return false; }
  virtual bool IsDocumentPresent() const { return false; }
  // Resolution of the current acquisition mode in pixels per metre.
  virtual int32_t ResolutionPpm() const { return 0; }
  // Empties both video frame buffers.
  virtual void ResetFrameBuffers() {}

  // Values the main object reads.
  intptr_t deviceHandle = 0;
  uint32_t deviceType = 0;
  uint32_t deviceNumber = 0;
  std::string deviceTypeName;
  std::string labelNumber;
  uint32_t optionWord = 0;
  int32_t bayerPattern = 0;
  bool selectionMark = false;
  bool companion = false;
  // Lights offered besides the supported ones.
  std::vector<uint32_t> extraLights;
  // (page of the main object, page as the reader numbers it).
  std::vector<std::pair<int32_t, int32_t>> pageTable;

  TScannedImagesList currentImages;
  TScannedImagesList previousImages;

 private:
  int32_t kind_;
  bool deviceLog_ = false;
};

// The reader that stands for images given by the host.
class TVirtualDevice : public TReaderDevice {
 public:
  TVirtualDevice() : TReaderDevice(reader_kind::kVirtual) {}
};
