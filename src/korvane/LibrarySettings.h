// The small services of the reader library: the reader driver's registry
// values, the named objects through which readers are shared between
// processes, the power settings of capture, debug images and test data.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace korvane {

inline constexpr const char16_t* kDriverKey = u"SYSTEM\\CurrentControlSet\\Services\\QztCamera";
inline constexpr const char16_t* kOlderDriverKey = u"SYSTEM\\CurrentControlSet\\Services\\TavrinReader";

// Registry values of the local-machine hive; absent values and failed reads
// count as 0.
bool ReadLoggingSetting();
void ReadFrequencyDividerSetting(int32_t* divider);
bool ReadCameraI2CSetting();
// Stores the value only when it lies in 5 to 60.
void ReadWatchDogTimerTimeout(uint32_t* seconds);
uint32_t ReadSaveOutputsSetting();

// The product settings: "CPUPowerState" equal to 1, and the "AppData" folder.
bool ReadCpuPowerStateSetting();
std::string ReadAppDataSetting();
// The product setting "TestInterface" equal to 1: the test interface that
// replaces camera frames by test-data files is off unless it is set.
bool ReadTestInterfaceSetting();

// Values the opening command reads for the frame acquisition.
struct CaptureSettings {
  std::atomic<uint32_t> saveOutputs{0};
  std::atomic<uint8_t> cpuPowerState{0};
};
CaptureSettings& Capture();

// The reader's document event.
struct PassportEvent {
  void* handle = nullptr;
  uint8_t valid = 0;
};
// `guid` as the device stores it, or null for the plain name.
void CreatePassportEvent(PassportEvent& event, const uint8_t* guid);
void ClosePassportEvent(PassportEvent& event);
// The event name for a stored GUID (null: the plain name).
std::string PassportEventName(const uint8_t* guid);

// "Global\TAVRIN_SDK_" followed by the GUID in registry form.
std::string ReaderSemaphoreName(const uint8_t guid[16]);
// 0 when this call took the reader's semaphore, -1 when some process holds
// it already or it cannot be made.
int32_t AcquireReaderSemaphore(const uint8_t guid[16]);
// Releases the first semaphore this library took for the GUID.
void ReleaseReaderSemaphore(const uint8_t guid[16]);
// Number of semaphores this library holds.
size_t HeldReaderSemaphores();

bool IsOsVersionAtLeast(int minor);
void SetPowerOptions(uint8_t flag);
// 0 locks the processor's power states for capture, 1 releases them.
void SetProcessorPowerLock(uint8_t flag);

// The folder of debug images and test data: "AppData", or, when it is empty,
// a folder private to the user (created with mode 0700). Empty when that
// folder cannot be made safely.
std::string DebugFolder();

// Debug images are written only while "SaveOutputs" is set.
void SaveBitmapFile(const uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                    const std::string& subFolder, const std::string& name);
void SaveJpegFile(const uint8_t* bytes, uint32_t length, const std::string& subFolder, const std::string& name);
// Reads "<mode>_<light>.t1" (".t2" with the JPEG flag) into the buffer when
// it fits and answers true; otherwise nothing changes and it answers false.
bool ReadTestDataFile(uint8_t* buffer, uint32_t* capacity, int32_t lightCode, int32_t videoMode, bool jpeg);

}  // namespace korvane
