// The reader commands beyond opening and enumeration: frame acquisition,
// the query and control commands, callback registration, the settings and
// user data, and calibration, with the process-wide values they share.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "devices/ShotRequest.h"
#include "korvane/DeviceRecords.h"

namespace korvane {

// Answers of these handlers beyond those of Commands.h.
inline constexpr int32_t kDeviceJpegMode = -19616;
inline constexpr int32_t kMultipleReaders = -19622;
inline constexpr int32_t kNoHardware = -19626;
inline constexpr int32_t kNoReaderObject = -19628;
inline constexpr int32_t kCalibrationFailed = -19629;
inline constexpr int32_t kNoDisplayOrFocus = -19630;
inline constexpr int32_t kFrameFailed = -19632;
inline constexpr int32_t kSettingsInvalid = -19633;
inline constexpr int32_t kCalibrationNotPossible = -19640;

// The frame request of command 7: the host's shot request, one definition
// for both sides.
using GRABERFRAME_FX = TShotRequest;
inline constexpr uint32_t kFrameRequestSize = 144;
inline constexpr uint32_t kMaxFrames = 50;

// Values shared by the frame, control and calibration commands.
struct ProcessFlags {
  // 0 normal; 1 command 7 does nothing; 2 every frame from the test store;
  // 3 single exposures from the test store.
  std::atomic<int32_t> testInterfaceMode{0};
  std::atomic<uint8_t> displayCalibratingShown{0};
  std::atomic<uint8_t> displayScanningShown{0};
};
ProcessFlags& Flags();

// Frames read from the test-data files, searched in insertion order.
struct TestFrame {
  std::vector<uint8_t> bytes;
  int32_t lightCode = 0;
  int32_t videoMode = 0;
  bool jpeg = false;
};
class TestFrameStore {
 public:
  void Clear();
  void Add(TestFrame frame);
  size_t Size() const;
  // Copies the first matching frame that fits; false when none does.
  bool Find(uint8_t* buffer, uint32_t capacity, int32_t videoMode, int32_t lightCode, bool jpeg) const;

 private:
  mutable std::mutex mutex_;
  std::vector<TestFrame> frames_;
};
TestFrameStore& TestFrames();
bool FindTestFrame(uint8_t* buffer, uint32_t capacity, int32_t videoMode, int32_t lightCode, bool jpeg);
// Replaces the store with the test-data files of the mode and JPEG flag.
void LoadTestFrames(int32_t videoMode, bool jpeg);

// The flip type of a record's frames (command 30's rule).
int32_t FlipTypeOf(uint32_t deviceType, uint32_t chip, uint32_t chip2, uint16_t lightVersion);
int32_t BayerTypeOf(uint32_t deviceType, uint32_t chip, uint32_t chip2);
int32_t AccumulatorCount(uint32_t deviceType);

// The indicator record of commands 8 and 70.
struct IndicatorLedRecord {
  uint16_t word0;  // high byte indicator number, low byte colour
  uint16_t word1;  // frequency: one 4-bit half in each byte
};
// The display command record of command 60.
struct DisplayCommandRecord {
  uint32_t command;
  uint32_t length;
  uint8_t* data;
  uint32_t* outputSize;
};
static_assert(sizeof(DisplayCommandRecord) == 24);
// The high-level settings descriptor of commands 13 and 14.
struct SettingsBlockDescriptor {
  uint8_t* data;
  uint32_t length;
  uint32_t pad;
};
static_assert(sizeof(SettingsBlockDescriptor) == 16);

// Query and control.
int32_t RP_FX_SetIndLed(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetIndLed(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_SetSound(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_PlaySound(uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetStateUPS(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetAccumStatus(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetAccumNumber(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetSerialNumber(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetDeviceCapabilities(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetBayerType(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetFlipping(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetStatus(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetLidStatus(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_SetLight(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_SetFilter(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetFrequencyDivider(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_SetFrequencyDivider(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_ProtectNoise(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetDriverVersion(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetDocumentPosition(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_DocBoundsExecCommand(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_UseFullFrameVideoSensor(void* p);
int32_t RP_FX_ControlSensor(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_ReadingComplete(uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetCalibrationVersion(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetWhiteIRFocusCoeff(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_JPEGControl(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_DisplayCommand(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_SetVideoMode(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_SetThreadMode(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetThreadMode(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_TestInterface(void* p, uint8_t lockMode, uint64_t handle);

// Frames.
int32_t RP_FX_GetFrames(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_GetFramesNEW(GRABERFRAME_FX* request, const DevicePtr& record);

// Callbacks and named events.
int32_t RP_FX_RegisterForCB(void* p);
int32_t RP_FX_EnableNamedEvents(void* p);

// Settings and user data.
int32_t RP_FX_WriteHighLevelSettings(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_ReadHighLevelSettings(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_ReadHighLevelSettingsStatus(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_WriteUserData(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_ReadUserData(void* p, uint8_t lockMode, uint64_t handle);

// Calibration.
int32_t RP_FX_Calibrate(void* p, uint8_t lockMode, uint64_t handle);
int32_t RP_FX_PreCalibration(void* p);
int32_t RP_FX_FocusCalibration();

}  // namespace korvane
