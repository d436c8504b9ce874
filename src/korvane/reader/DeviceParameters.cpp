// The numbered device parameters of the reader object and its calibration
// runs: white balance and exposure over cameras, video modes and lights,
// the chip's fast calibration and settings restore, and the focus table of
// the readers with a focus drive.
#include <chrono>
#include <cstring>
#include <thread>

#include "korvane/CameraTables.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/reader/CamReaderDevice.h"

namespace ci {

using namespace hwdeviceqzt;

namespace {

// Blocks the calling thread for the given number of milliseconds; the calibration run uses it
// after a progress callback and after switching a light off.
void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads a value of type T from the untyped parameter block by copying bytes, so the caller's
// pointer needs no particular alignment. The block must hold at least sizeof(T) readable bytes,
// and T must be a type that may be copied bytewise.
template <typename T>
T Get(const void* data) {
  T v;
  std::memcpy(&v, data, sizeof v);
  return v;
}

// Light modes that the calibration run measures with parameter 11 set to 0 and, on readers with
// the filter ability, with the filter switched in. The other modes get 1 and the filter out.
bool EightBitLight(uint32_t m) { return m == 2 || m == 8 || m == 9 || m == 10 || m == 25 || m == 26; }

}  // namespace

// Cameras other than 1 get the second set of lamps. On type 30 the masks for lights 1 and 2 are
// the union of the two narrower groups: camera 1 gets 0x20 | 0x02 = 0x22, camera 2 gets 0x10 |
// 0x01 = 0x11. Light 24 with camera 2 gives 0x01, and a light not listed gives 0xFF.
uint8_t CalibrationLightMask(uint32_t deviceType, uint32_t light, uint32_t camera) {
  if (deviceType != 30) return 0xFF;
  const bool first = camera == 1;
  switch (light) {
    case 23:
    case 25:
    case 3:
    case 30: return first ? 0x20 : 0x10;
    case 24:
    case 26: return first ? 0x02 : 0x01;
    case 1:
    case 2: return first ? 0x22 : 0x11;
    default: return 0xFF;
  }
}

// Checks the code range and the pointer before locking, then holds the reader's lock for the whole
// operation. The operations behind ReadDispatch lock again, which works because the mutex is
// recursive. What data must point to, and how many bytes it must hold, depends on the code.
int32_t CCamReaderDevice::ReadDeviceParam(int32_t code, void* data) {
  if (!data || code < 1 || code > 39) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*deviceLock_);
  CiLog("CCamReaderDevice::ReadDeviceParam , devParameter - ({:x}): START", code);
  // A dispatcher branch may clear this flag to keep the END line out of the log; the result is
  // returned either way.
  bool endLine = true;
  const int32_t r = ReadDispatch(code, data, &endLine);
  if (endLine) CiLog("CCamReaderDevice::ReadDeviceParam: END({})", r);
  return r;
}

// Same frame as ReadDeviceParam: range check, lock, dispatch, log. Calibrate also comes through
// here to set parameter 11, so the checks in the dispatcher apply to that call as well.
int32_t CCamReaderDevice::WriteDeviceParam(int32_t code, const void* data) {
  if (!data || code < 1 || code > 39) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*deviceLock_);
  CiLog("CCamReaderDevice::WriteDeviceParam , devParameter - ({:x}): START", code);
  bool endLine = true;
  const int32_t r = WriteDispatch(code, data, &endLine);
  if (endLine) CiLog("CCamReaderDevice::WriteDeviceParam: END({})", r);
  return r;
}

// Expects the caller to hold the lock and to have rejected null data; it checks neither itself.
// Codes without a readable parameter end in kBadArgument.
int32_t CCamReaderDevice::ReadDispatch(int32_t code, void* data, bool* endLine) {
  auto* b = static_cast<uint8_t*>(data);
  switch (code) {
    case 1: {
      if (guidCached_) {
        std::memcpy(b, cachedGuid_, 16);
        std::memcpy(b + 16, cachedTime_, 16);
        return 0;
      }
      const int32_t r = GetGUIDAndTime(b, b + 16);
      // The block is 32 bytes: 16 of identifier, then 16 of time. The flag is set after a
      // successful read alone, so a failed read is tried again in memory at the next request.
      if (r == 0) {
        std::memcpy(cachedGuid_, b, 16);
        std::memcpy(cachedTime_, b + 16, 16);
        guidCached_ = 1;
      }
      return r;
    }
    case 2: {
      // Here data is an input record holding a pointer and a length; the settings are written to
      // the buffer it points to, not to data itself.
      const auto rec = Get<HighLevelRecord>(data);
      return ReadHighLevelSettings(rec.data, rec.length);
    }
    case 3: return ReadHighLevelSettingsStatus(b);
    case 4: return GetDeviceType(static_cast<uint32_t*>(data));
    case 5: return GDA(static_cast<uint32_t*>(data));
    case 8: return RUD(b);
    case 10: return GetInstalledLights(static_cast<uint32_t*>(data));
    case 11: {
      if (!TenBitModeApplies(deviceType_, chipId1_)) return 0;
      uint32_t bit = 0;
      const int32_t r = Get10Bits(&bit);
      // The answer is a 4-byte 0 or 1, written even when Get10Bits reports an error; the error
      // still reaches the caller through the result.
      const uint32_t v = bit == 1 ? 1 : 0;
      std::memcpy(data, &v, 4);
      return r;
    }
    case 15: return ReadDeviceSerial(static_cast<uint64_t*>(data));
    case 16: return 0;
    case 17:
      // Focus parameters exist for the listed product identifiers; other readers get kFailure,
      // without the END line in the log.
      if (!IsAutofocusProductId(GetDevicePID())) {
        *endLine = false;
        return kFailure;
      }
      return ChipCommand(5, data);
    case 18: return ReadDeviceSerialNew(b);
    case 20: return ReadDeviceDisplayType(static_cast<uint16_t*>(data));
    case 22: return ReadTouchCalibrationData(b);
    case 24: return ReadInstalledLightsRFS(static_cast<uint32_t*>(data));
    case 25: return ReadMagneticData(static_cast<uint32_t*>(data));
    case 27: {
      // The value is set to 0 first, so a source that fails without writing leaves 0 degrees in
      // the caller's float. An initialized temperature sensor is preferred, and the chip is asked
      // otherwise.
      float degrees = 0;
      std::memcpy(data, &degrees, 4);
      if (temperature_.IsInitialized()) return temperature_.GetTemperatureValue(static_cast<float*>(data));
      return ChipCommand(21, data);
    }
    case 28: return ReadSpecificData(b);
    // Data is an input record here too; the matrix comes back through the request block the record
    // points to.
    case 29: return ReadColorCorrectionMat(static_cast<const ColorMatrixParam*>(data));
    case 33: return ReadLSCStatus(static_cast<uint32_t*>(data));
    case 34: return ReadLSCData(b);
    case 35: return ReadSpecialCalibrationVersion(static_cast<uint32_t*>(data));
    case 36: return ChipCommand(20, data);
    case 37: return ReadLensType(static_cast<uint32_t*>(data));
    case 38: return ReadSpectrometerSN(static_cast<char*>(data));
    case 39: return ReadSpectrometerType(b);
    default:  // 6, 7, 9, 12, 13, 14, 19, 21, 23, 26, 30, 31, 32
      return kBadArgument;
  }
}

// Counterpart of ReadDispatch, under the same preconditions. Several codes answer 0 without doing
// anything when the reader lacks the feature or the first byte is not the expected one, so 0 does
// not prove that something was written.
int32_t CCamReaderDevice::WriteDispatch(int32_t code, const void* data, bool* endLine) {
  const auto* b = static_cast<const uint8_t*>(data);
  switch (code) {
    case 1: return SetGUIDAndTime(b, b + 16);
    case 2: {
      const auto rec = Get<HighLevelRecord>(data);
      return WriteHighLevelSettings(rec.data, rec.length);
    }
    case 3:
    // Both codes clear the high-level settings status, and the first byte must be exactly 1 for
    // that; other values are ignored with result 0.
    case 21: return b[0] == 1 ? ClearHighLevelSettingsStatus() : 0;
    case 4: return SetDeviceType(Get<uint32_t>(data));
    case 5: return SetDeviceAbilities(Get<uint32_t>(data));
    case 8: {
      // Second acquisition by the same thread, after the one in WriteDeviceParam; the recursive
      // mutex allows it.
      std::lock_guard<std::recursive_mutex> again(*deviceLock_);
      CiLog("CCamReaderDevice::WriteUserData: START");
      const int32_t r = Memory().Write(MR_UserData, b, 16, 0);
      CiLog("CCamReaderDevice::WriteUserData: END({})", r);
      return r;
    }
    case 10: return SetInstalledLights(Get<uint32_t>(data));
    case 11:
      // Just the lowest bit of the byte counts: 3 asks for mode 1, and 2 asks for mode 0.
      if (korvane::SupportsBitWindowSelection(deviceType_, chipId1_, chipId2_)) return Set10Bits(b[0] & 1);
      return 0;
    case 12: return b[0] == 1 ? currentVideoChip_->ClearSettings() : 0;
    case 15: return WriteDeviceSerial(static_cast<const uint64_t*>(data));
    case 16:
      // Unlike code 17 below, which answers kFailure, this write is quietly accepted with 0 on a
      // reader without a focus drive.
      if (!IsAutofocusProductId(GetDevicePID())) return 0;
      return ChipCommand(3, const_cast<void*>(data));
    case 17:
      if (!IsAutofocusProductId(GetDevicePID())) {
        *endLine = false;
        return kFailure;
      }
      return ChipCommand(4, const_cast<void*>(data));
    case 18: return WriteDeviceSerialNew(b);
    case 20: return WriteDeviceDisplayType(static_cast<const uint16_t*>(data));
    case 22: return WriteTouchCalibrationData(b);
    case 24: return WriteInstalledLightsRFS(Get<uint32_t>(data));
    case 25: return WriteMagneticData(Get<uint32_t>(data));
    case 26:
      // The first byte is the command: 0x11 starts the memory's RAM mapping, 0x22 finishes it, and
      // other values do nothing.
      if (b[0] == 0x11) return Memory().StartRamMapping();
      if (b[0] == 0x22) return Memory().FinishRamMapping();
      return 0;
    case 27:
    case 29: return 0;
    case 28: return WriteSpecificData(b);
    case 33: return WriteLSCStatus(static_cast<const uint32_t*>(data));
    case 34: return WriteLSCData(b);
    case 36: return ChipCommand(19, const_cast<void*>(data));
    case 37: return WriteLensType(static_cast<const uint32_t*>(data));
    case 38: return WriteSpectrometerSN(static_cast<const char*>(data));
    case 39: return WriteSpectrometerType(b);
    default:  // 6, 7, 9, 13, 14, 19, 23, 30, 31, 32, 35
      return kBadArgument;
  }
}

// Passes the request to the selected light controller. Without a controller it answers kFailure,
// which the calibration run treats as a light to skip.
int32_t CCamReaderDevice::SetLight(int32_t mode, uint8_t mask) {
  return currentLight_ ? currentLight_->SetLight(mode, mask, true) : kFailure;
}

class CCamReaderDevice::FrameThreadPause {
 public:
  // Code 12 asks whether the frame thread may run, code 11 sets it.
  FrameThreadPause(CCamReaderDevice& reader, bool wanted) : reader_(reader) {
    int32_t state = 0;
    // The pause is recorded only if it was wanted, the query succeeded and the thread was allowed.
    // A thread already stopped is therefore left stopped at the end, and a nested pause finds
    // state 0 and does not restart the thread early.
    if (wanted && reader_.ChipCommand(12, &state) == 0 && state == 1) {
      int32_t off = 0;
      reader_.ChipCommand(11, &off);
      paused_ = true;
    }
  }
  ~FrameThreadPause() {
    if (!paused_) return;
    int32_t run = 1;
    reader_.ChipCommand(11, &run);
  }
  // A copy would carry the paused flag too, and the first of the two to be destroyed would allow
  // the thread while the run still goes on.
  FrameThreadPause(const FrameThreadPause&) = delete;
  FrameThreadPause& operator=(const FrameThreadPause&) = delete;

 private:
  CCamReaderDevice& reader_;
  bool paused_ = false;
};

int32_t CCamReaderDevice::Calibrate(const korvane::hw::CALIBRATION_CONFIG& request) { return Calibrate(&request); }

// Walks cameras, then video modes, then lights, letting the chip calibrate each combination that
// is not skipped, and finally saves the settings and restores a working mode. It does not hold the
// reader's lock across the run; the operations it calls lock for themselves where they need to.
int32_t CCamReaderDevice::Calibrate(const korvane::hw::CALIBRATION_CONFIG* request) {
  uint32_t special = 0;
  // The result is ignored on purpose of the preset 0: a failed read leaves special at 0 and the
  // run goes ahead. A non-zero version ends the run with 0 before anything is changed.
  ReadSpecialCalibrationVersion(&special);
  if (special != 0) {
    CiLog("CCamReaderDevice::Calibrate: Camera is Calibrated with Specific calibration");
    return 0;
  }
  // Refused before the chip's settings are cleared, so a request made while the sensor runs does
  // not touch the calibration.
  if (currentSensor_ && currentSensor_->IsRunning()) return kSensorRunning;
  if (!request) {
    CiLog("CCamReaderDevice::Calibrate: Incorrect parameter");
    return kBadArgument;
  }
  // The chip state switched off for the run is switched on again however
  // the run ends, a failed run included: a reader left with its frame
  // thread stopped would deliver no frames until it is opened again.
  const FrameThreadPause pause(*this, true);
  CiLog("CCamReaderDevice::Calibrate: START");
  int32_t r = currentVideoChip_->ClearSettings();
  if (r != 0) return r;
  // Video modes beyond the fourth and lights beyond the 32nd are ignored. The camera count is not
  // cut, but the number is passed to the chip as one byte.
  const uint32_t V = request->nVideoModeCount > 4 ? 4 : request->nVideoModeCount;
  const uint32_t L = request->nLightModeCount > 32 ? 32 : request->nLightModeCount;
  const uint32_t C = request->nCameras;
  for (uint32_t c = 1; c <= C; ++c) {
    uint8_t camera = static_cast<uint8_t>(c);
    // Command 1 selects the camera, counted from 1; the lights and the chip steps below then refer
    // to it.
    ChipCommand(1, &camera);
    CiLog("CCamReaderDevice::Calibrate: ------------------------------- Camera #= {} --------------------------", c);
    for (uint32_t i = 0; i < V; ++i) {
      const uint32_t v = request->nVideoMode[i];
      CiLog("CCamReaderDevice::Calibrate: ------------------------------- Video mode = {} --------------------------",
            v);
      for (uint32_t j = 0; j < L; ++j) {
        const uint32_t m = request->nLightModes[j];
        if (m == 17) continue;
        // The pixel width is set before the light and the measurement: light 2 gives 0, light 1
        // gives 1. Going through WriteDeviceParam means a reader without the mode simply ignores
        // it.
        const uint8_t width = EightBitLight(m) ? 0 : 1;
        WriteDeviceParam(11, &width);
        if (deviceAbilities_ & 0x1000000) {
          if (EightBitLight(m)) {
            CiLog("CCamReaderDevice::Calibrate: Set filter ON");
            SetLight(LM_FILTER, 1);
          } else {
            CiLog("CCamReaderDevice::Calibrate: Set filter OFF");
            SetLight(LM_FILTER, 0);
          }
        }
        CiLog("CCamReaderDevice::Calibrate: Set light mode = {:#X}", m);
        const uint8_t mask = CalibrationLightMask(deviceType_, m, c);
        // A light that cannot be switched on is skipped, not treated as a failure of the run. No
        // progress is reported for it, and the chip calibrates nothing for this combination.
        if (SetLight(static_cast<int32_t>(m), mask) != 0) continue;
        if (request->pCallback) {
          // Position in the nested loops as a percentage. With 1 camera, 2 video modes and 4
          // lights, the second light of the second mode gives (2 * 0 + 1) * 4 + 1 + 1 = 6 of 8
          // steps, so 75. Skipped lights count in the total, so the number can jump.
          const double done = 100.0 * ((static_cast<double>(V) * (c - 1) + i) * L + j + 1) /
                              (static_cast<double>(C) * L * V);
          request->pCallback(static_cast<int32_t>(done), static_cast<int32_t>(L));
          Pause(10);
        }
        CiLog("CCamReaderDevice::Calibrate: Calibrate...");
        struct {
          uint32_t light, video, camera;
        } step{m, v, c};
        const int32_t chip = currentVideoChip_->CalibrateV(&step);
        CiLog("CCamReaderDevice::Calibrate: Turn off light");
        // The light goes off before the chip's result is looked at, so a failed step does not
        // leave it burning.
        const int32_t off = SetLight(LM_OFF, 0xFF);
        // The bitwise OR is non-zero if either call failed. With one failure it is that code; with
        // two it is a mixture of both and not a code to compare against.
        if (off != 0 || chip != 0) return off | chip;
        Pause(10);
      }
    }
  }
  // A run that calibrated nothing (no camera, no video mode, or only
  // skipped lights) leaves the chip's table empty, and the chip refuses to
  // save an empty table (-2): the run answers that refusal and restores
  // nothing, so a host hears that no calibration was made.
  r = currentVideoChip_->SaveSettingsV();
  if (r != 0) return r;
  // Reached after a successful save, so the request held at least one video mode and the first
  // entry exists.
  r = currentVideoChip_->RestoreSettings(static_cast<int32_t>(request->nVideoMode[0]), 1, 6, 1);
  SetLight(LM_OFF, 0xFF);
  CiLog("CCamReaderDevice::Calibrate: END({})", r);
  return r;
}

// The chip works on a private copy of 40 bytes, so nothing it writes there reaches the caller. A
// null record stands for 40 zero bytes; any other must have 40 readable bytes.
int32_t CCamReaderDevice::FastCalibrate(const uint8_t* record) {
  std::lock_guard<std::recursive_mutex> guard(*deviceLock_);
  CiLog("CCamReaderDevice::FastCalibrate START");
  uint8_t copy[40] = {};
  if (record) std::memcpy(copy, record, sizeof copy);
  const int32_t r = currentVideoChip_->FastCalibrateV(copy);
  CiLog("CCamReaderDevice::FastCalibrate: END({})", r);
  return r;
}

int32_t CCamReaderDevice::RestoreSettings(uint32_t videoMode, uint32_t lightMode, uint32_t gain, uint8_t flag) {
  std::lock_guard<std::recursive_mutex> guard(*deviceLock_);
  CiLog("CCamReaderDevice::RestoreSettings START");
  const int32_t r = currentVideoChip_->RestoreSettings(static_cast<int32_t>(videoMode), static_cast<int32_t>(lightMode),
                                                       static_cast<int32_t>(gain), flag);
  CiLog("CCamReaderDevice::RestoreSettings: END({})", r);
  return r;
}

// Builds a table of four focus entries, either from the stored table with the caller's changes or
// by measuring, writes it back and has the chip load its settings. Measuring depends on the lamps
// in the installed-lights record.
int32_t CCamReaderDevice::CalibrateReaderFocus(bool fromTable, uint8_t count, const uint8_t* entries) {
  if (!IsAutofocusProductId(GetDevicePID())) return kBadArgument;
  // The reader's lock is the chip's, and the run holds it throughout: a
  // frame thread serving the sweep would wait on it for every grab. The
  // thread found allowed is paused before the lock is taken (pausing waits
  // for its grab in progress, which needs the lock) and the sweep reads its
  // own frames; the thread is allowed again however the run ends.
  const FrameThreadPause pause(*this, !fromTable);
  std::lock_guard<std::recursive_mutex> guard(*deviceLock_);
  CiLog("CCamReaderDevice::CalibrateReaderFocus START");
  struct Entry {
    uint8_t light = 0xFF, camera = 0xFF;
    uint16_t value = 0xFFFF;
  } table[4];
  uint8_t block[40];
  // The record is 40 bytes but the four entries fill 16; the remaining 24 are written as 0xFF.
  std::memset(block, 0xFF, sizeof block);
  uint32_t lights = 0;
  // Read in both modes, so a failure here ends the run before the stored table is rewritten.
  int32_t r = ReadDeviceParam(10, &lights);
  if (r != 0) return r;
  if (fromTable) {
    uint8_t stored[40];
    // If the read fails without writing, the entries stay at 0xFF, the look of an erased record.
    std::memset(stored, 0xFF, sizeof stored);
    Memory().Read(MR_FocusTable, stored, 40, 0);
    for (int k = 0; k < 4; ++k) {
      table[k].light = stored[4 * k];
      table[k].camera = stored[4 * k + 1];
      table[k].value = static_cast<uint16_t>(stored[4 * k + 2] << 8 | stored[4 * k + 3]);
    }
    // Changes the value of entries whose light and camera are already in the table; a pair not
    // found is dropped. With null entries the stored values are written back unchanged.
    for (uint32_t e = 0; entries && e < count; ++e) {
      const uint8_t* p = entries + 4 * e;
      for (auto& t : table)
        if (t.camera == p[1] && t.light == p[0]) {
          // The caller's value is little-endian while the stored one is big-endian: 0x0123 arrives
          // as 23 01 and is kept as 01 23.
          t.value = static_cast<uint16_t>(p[2] | p[3] << 8);
          break;
        }
    }
  } else {
    auto measure = [&](Entry& e, uint8_t light, uint8_t camera) {
      uint16_t value = 0;
      currentVideoChip_->CalibrateFocus(&value);
      e = {light, camera, value};
    };
    uint8_t camera = 1;
    ChipCommand(1, &camera);
    SetLight(LM_WHITE, 0x22);
    measure(table[0], 1, 1);
    // If neither lamp of mask 0x22 is installed, the infrared entry takes the value measured under
    // white light, so the table still has an entry for light 2.
    if (lights & 0x22) {
      SetLight(LM_IR, 0x22);
      measure(table[1], 2, 1);
    } else {
      table[1] = {2, 1, table[0].value};
    }
    // Type 30 has a second camera, lit by mask 0x11. On other types entries 2 and 3 keep 0xFF.
    if (deviceType_ == 30) {
      camera = 2;
      ChipCommand(1, &camera);
      SetLight(LM_WHITE, 0x11);
      measure(table[2], 1, 2);
      SetLight(LM_IR, 0x11);
      measure(table[3], 2, 2);
    }
  }
  SetLight(LM_OFF, 0xFF);
  for (int k = 0; k < 4; ++k) {
    block[4 * k] = table[k].light;
    block[4 * k + 1] = table[k].camera;
    block[4 * k + 2] = static_cast<uint8_t>(table[k].value >> 8);
    block[4 * k + 3] = static_cast<uint8_t>(table[k].value);
  }
  Memory().Write(MR_FocusTable, block, 40, 0);
  // Comes after the write, so that a load which reads the focus table finds the new one.
  r = currentVideoChip_->LoadSettings(nullptr);
  CiLog("CCamReaderDevice::CalibrateReaderFocus: END({})", r);
  return r;
}

}  // namespace ci
