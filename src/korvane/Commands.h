// The reader commands of the reader library: codes, answers and the
// handlers built so far, with the library's switches.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "korvane/DeviceRecords.h"
#include "korvane/hw/ReaderHardware.h"

namespace korvane {

// Answers.
inline constexpr int32_t kUnsupported = -19618;
inline constexpr int32_t kDeviceFailed = -19619;
inline constexpr int32_t kNoDeviceConnected = -19621;
inline constexpr int32_t kDocumentDuringCalibration = static_cast<int32_t>(0x80000002u);
inline constexpr int32_t kChipVersionUnread = static_cast<int32_t>(0x80000005u);
inline constexpr int32_t kDriverTooOld = static_cast<int32_t>(0x81000000u);

// Device callback events raised here.
inline constexpr uint32_t KRVXCB_SENSOR = 1;
inline constexpr uint32_t KRVXCB_FVS = 2;
inline constexpr uint32_t KRVXCB_USBDEATTACH = 3;
inline constexpr uint32_t KRVXCB_USBATTACH = 4;
inline constexpr uint32_t KRVXCB_GETFRAMES = 5;
inline constexpr uint32_t KRVXCB_FVS_ALL = 6;

// The switches the entry points and the log command share.
struct LogSwitches {
  std::atomic<uint8_t> firstCallDone{0};
  std::atomic<uint8_t> registryLogging{0};
  std::atomic<uint8_t> logSwitch{0};
};
LogSwitches& Switches();

// Routes one command; lock mode 1 through the plain entry point.
int32_t ReaderCommandDispatcher(uint32_t command, void* parameter, uint8_t lockMode, uint64_t device);
// The first-call set-up of both entry points.
void FirstCallSetup();

int32_t RP_FX_SetLog(void* parameter);

// Opening and close.
std::shared_ptr<hw::IReaderDevice> OpenReaderDevice(const char* path, uint8_t openMode);
void CloseReaderDevice(std::shared_ptr<hw::IReaderDevice>& reader);
int32_t SetFrequencyDivider(const DevicePtr& record);
int32_t RP_FX_Init(const char* path, uint8_t eventNameMode);
int32_t RP_FX_SimpleInit(const char* path);
int32_t RP_FX_CheckSensorInit(const char* path);
int32_t RP_FX_Close(uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetId(void* output, uint8_t lockMode, uint64_t handle);
hw::IUsbObserver& GetUsbObserver();
bool UsbObserverRunning();
void StopUsbObserver();
void CallDeviceCallback(uint64_t device, uint32_t event);
// Callbacks cleared, every opened reader shut down, the device list freed.
void DetachCleanup();
// The clean-up of the library leaving the process: DetachCleanup the first
// time, nothing later (nor after EndCleanup).
void CleanUpOnce();
// From here on CleanUpOnce does nothing: the process's end has destroyed the
// records the clean-up uses.
void EndCleanup();

// Enumeration.
int32_t RP_FX_GetDevicesList(void* parameter, uint8_t mode);
int32_t RP_FX_GetDevicesListAll(void* parameter, uint8_t mode);
void FreeDeviceInfoList();
// Makes the device information list (empty) unless it is there already.
void MakeDeviceInfoList();

}  // namespace korvane
