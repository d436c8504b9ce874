// The reader hardware as the reader library's commands see it: a reader
// object owning its USB device, camera chip driver, light controller,
// document sensor, firmware, I2C interface, memory and display, the USB
// device observer, and the listing of the camera driver's devices. The
// commands reach every piece through these interfaces only; the objects come
// from one factory (HardwareFactory.h). Each operation answers 0 on success
// and a non-zero (as a rule negative) code on failure unless it says
// otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ci {
class IPort;
}

namespace korvane::hw {

// Answers shared by the hardware objects.
inline constexpr int32_t kBadArgument = -2;
inline constexpr int32_t kNotAvailable = -15;
inline constexpr int32_t kDocumentInReader = -20;
inline constexpr int32_t kDriverTooOld = -14;
inline constexpr int32_t kNoSuchHardware = -30;
inline constexpr int32_t kNoDeviceSet = -35;

// The device-interface class of the camera driver.
inline constexpr const char* kCameraInterfaceClass = "6a986b4e-3afb-4c5c-8bad-b89c7d64cad4";
// The second class the USB observer watches.
inline constexpr const char* kSecondInterfaceClass = "5fffee90-963c-4f8e-ab16-e486b88949ff";

// The reader's USB device.
class UsbDeviceCommon {
 public:
  virtual ~UsbDeviceCommon() = default;
  // Opens the device file for the path; open mode 1 lets the device
  // re-initialise its USB interface later, 0 does not.
  virtual int32_t Open(const char* path, uint8_t openMode) = 0;
  virtual int32_t Close() = 0;
  // Information items: 1 driver version (8 bytes), 2 product identifier
  // (16-bit), 6 connection code (one byte), 11 JPEG capability (one byte);
  // kinds 1 to 13, -2 for another kind or a null record.
  virtual int32_t GetInfo(int32_t kind, void* record) = 0;
  // The open device's handle value; all ones when it is not open.
  virtual uint64_t GetHandle() const = 0;
  // True for the product identifiers of the newer family, 0xE200 to 0xE3FF.
  virtual bool IsNewerFamily() const = 0;
  // The device lock, shared with the light controller.
  virtual std::recursive_mutex& DeviceLock() = 0;
  // A vendor request; 0x133 makes the reader re-enumerate on the bus.
  virtual int32_t VendorRequest(uint16_t request) = 0;
};

// The camera chip driver.
class IVideoChip {
 public:
  virtual ~IVideoChip() = default;
  // The chip identifier and, when asked for, the second chip's.
  virtual int32_t GetVersion(uint32_t* chipId, uint32_t* secondChipId) = 0;
  virtual int32_t SetVideoMode(int32_t mode) = 0;
  virtual int32_t GetVideoMode() = 0;
  virtual int32_t GetRawFrame(uint8_t* buffer, uint32_t size) = 0;
  virtual int32_t RestoreSettings(int32_t videoMode, int32_t lightMode, int32_t gain, int32_t camera) = 0;
  virtual int32_t ExecuteCommand(int32_t code, void* record) = 0;
  virtual int32_t SetProtectNoise(bool on) = 0;
};

// A light controller.
class II2C;
class ILight {
 public:
  virtual ~ILight() = default;
  // Mode 0 with level 255 switches every light off.
  virtual int32_t SetLight(int32_t lightMode, uint8_t levelOrMask, bool apply) = 0;
  // The controller's version; read from the board when stored as 0 or when
  // `fromBoard` is set.
  virtual int32_t GetVersion(uint16_t* version, bool fromBoard) = 0;
  // Codes 2 power state, 3 sound flag, 4 signal, 5 indicator diode, 9 and 10
  // switches, 11 read an indicator diode, 15 action-indicator speed.
  virtual int32_t ExecuteCommand(int32_t code, void* record) = 0;
  virtual void SetLock(std::recursive_mutex* lock) = 0;
  virtual void SetAuxHandle(II2C* i2c) = 0;
};

// The record of light command 5.
struct IndicatorDiode {
  uint32_t colour;
  uint8_t diode;
  uint8_t frequency;
};

// A document-presence sensor.
class ISensor {
 public:
  virtual ~ISensor() = default;
  virtual int32_t RunSensor() = 0;
  virtual int32_t StopSensor() = 0;
  virtual bool IsRunning() = 0;
  virtual int32_t GetState(int32_t* state) = 0;
  virtual int32_t GetAuxState(int32_t* state) = 0;
  // The sensor's general command entry; -2 for a null record.
  virtual int32_t SwitchRFID(int32_t code, void* record) = 0;
  // Restarts the sensor's timer (the camera tells it of each good frame);
  // nothing for a sensor without one.
  virtual int32_t ReloadTimer() { return 0; }
};

// The reader's controller firmware.
class IFirmware {
 public:
  virtual ~IFirmware() = default;
  virtual int32_t GetVersion(uint32_t* version) = 0;
  virtual int32_t GetAvailableMemory(uint32_t* bytes) = 0;
  // 6 or 8 bytes; `length` in: the buffer's size, out: the bytes written.
  virtual int32_t GetHardwareNumber(uint8_t* buffer, uint32_t* length) = 0;
  virtual int32_t LoadProductId(uint16_t pid) = 0;
};

class II2C {
 public:
  virtual ~II2C() = default;
  // Writes, then reads at the address; -2 for an empty write.
  virtual int32_t ExecuteCommand(uint16_t address, const uint8_t* write, uint32_t writeCount, uint8_t* read,
                                 uint32_t readLength) = 0;
};

class IMemory {
 public:
  virtual ~IMemory() = default;
  virtual int32_t EraseTotalMemory() = 0;
  // With a null buffer stores the memory's size; otherwise the size must
  // match exactly (-2).
  virtual int32_t ReadImage(uint8_t* buffer, uint32_t* size) = 0;
  virtual int32_t WriteImage(const uint8_t* buffer, uint32_t size) = 0;
  virtual int32_t StartRamMapping() = 0;
  virtual int32_t FinishRamMapping() = 0;
};

// The reader's display; each operation answers -44 while it is off.
class IDisplay {
 public:
  virtual ~IDisplay() = default;
  virtual int32_t RunTouchThread() = 0;
  virtual int32_t StopTouchThread() = 0;
  virtual int32_t ClrAll() = 0;
  virtual int32_t AddScreen(const uint8_t* jpeg, uint32_t length, int32_t flag) = 0;
  virtual int32_t GetScreenSize(int32_t* width, int32_t* height) = 0;
  virtual int32_t TouchCalibration() = 0;
  virtual int32_t SetFirstActiveScreen() = 0;
  virtual int32_t ChangeStatusString(int32_t status) = 0;
};

// What `Initialize` is asked to bring up.
struct InitializeRequest {
  bool lights = false;
  bool sensor = false;
  bool videoSensor = false;
  bool onlyEnumerate = false;
  // 1: the sensors signal the plain reader event; 0: the reader's own.
  uint8_t plainEventName = 0;
};

// The progress callback of a calibration: the progress in percent and the
// number of light modes calibrated.
using CalibrationProgress = int32_t (*)(int32_t percent, int32_t lightModeCount);

// What the reader object calibrates (built zero-filled).
struct CALIBRATION_CONFIG {
  uint32_t nVideoMode[4];
  uint32_t nVideoModeCount;
  uint32_t nLightModes[32];
  uint32_t nLightModeCount;
  CalibrationProgress pCallback;
  uint8_t nCameras;
};

// The reader object; it builds its own hardware objects.
class IReaderDevice {
 public:
  virtual ~IReaderDevice() = default;
  virtual UsbDeviceCommon* GetUsbDevice() = 0;
  virtual IFirmware* GetFirmware() = 0;
  // With `stored` false only when the reader has the object after
  // initialisation; with true the stored object in any case.
  virtual ILight* GetLightController(bool stored) = 0;
  // The same controller under its other name.
  ILight* GetLight(bool stored) { return GetLightController(stored); }
  virtual ISensor* GetSensor(bool stored) = 0;
  virtual II2C* GetI2C() = 0;
  virtual IVideoChip* GetVideoChip() = 0;
  virtual IMemory* GetMemory() = 0;
  virtual IDisplay* GetDisplay() = 0;
  // 1 when the sensors signal the plain reader event, 0 for the reader's
  // own; readers without their own event answer 1.
  virtual int32_t GetPlainEventName(uint8_t* out) {
    if (!out) return kBadArgument;
    *out = 1;
    return 0;
  }
  // The controller's ports (null where the reader object has none).
  virtual ci::IPort* GetPort() { return nullptr; }
  // 0; -20 document in the reader during sensor calibration; -15 or -14 the
  // camera driver is too old; other negative codes for other failures.
  virtual int32_t Initialize(const InitializeRequest& request) = 0;
  virtual int32_t UnInitialize() = 0;
  virtual int32_t SetLog(uint8_t on) = 0;
  // One device parameter (1 to 39); -2 for a null record or a number out
  // of range.
  virtual int32_t ReadDeviceParam(int32_t number, void* output) = 0;
  virtual int32_t WriteDeviceParam(int32_t number, const void* input) = 0;
  // Writes 1 and answers 0.
  virtual int32_t GetInterfaceKind(uint32_t* kind) = 0;
  // Measures and stores the calibration data of the configuration, calling
  // its progress callback before each step.
  virtual int32_t Calibrate(const CALIBRATION_CONFIG& config) = 0;
  // The focus calibration of the readers with a focus drive.
  virtual int32_t CalibrateReaderFocus(int32_t a, int32_t b, int32_t c) = 0;
};

// The record of device parameter 19 (controller hardware number).
struct HardwareNumberRequest {
  uint32_t* length;
  uint8_t* buffer;
};

// One listed device of the camera driver.
struct DriverDeviceList {
  char paths[50][256];
  char descriptions[50][256];
  uint16_t vendorIds[50];
  uint16_t productIds[50];
};
static_assert(sizeof(DriverDeviceList) == 25800);
static_assert(offsetof(DriverDeviceList, descriptions) == 12800);
static_assert(offsetof(DriverDeviceList, vendorIds) == 25600);
static_assert(offsetof(DriverDeviceList, productIds) == 25700);

// What the USB observer reports.
struct UsbDeviceInfo {
  uint64_t deviceHandle = 0;
  std::string path;
};

// Watches device arrival and removal on a thread of its own.
class IUsbObserver {
 public:
  using Listener = std::function<void(const UsbDeviceInfo&)>;
  virtual ~IUsbObserver() = default;
  virtual void AddArrivalListener(Listener listener) = 0;
  virtual void AddRemovalListener(Listener listener) = 0;
  virtual int32_t RegisterInterfaceClass(const std::string& guid) = 0;
  // Reports the removal of that device handle.
  virtual int32_t WatchHandle(uint64_t handle) = 0;
  virtual void Stop() = 0;
};

}  // namespace korvane::hw
