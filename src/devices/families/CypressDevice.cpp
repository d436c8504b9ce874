#include "devices/families/CypressDevice.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/dll/library.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "devices/DeviceListRecords.h"
#include "platform/named_objects.h"
#include "results/text_values.h"

namespace lumtar {

namespace {

namespace lvl = common::log::level;
namespace rc = reader_control;

constexpr size_t kDeviceListSize = sizeof(reader_list::DeviceListRecord);
constexpr uint32_t kMinimumMemory = 0xDF00;

uint32_t Read32(const uint8_t* block, size_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, block + offset, 4);
  return v;
}

std::string ReadText(const uint8_t* block, size_t offset) {
  const char* text = reinterpret_cast<const char*>(block + offset);
  return std::string(text, strnlen(text, 256));
}

// The special command record: device path, sub-command, data size, data,
// result.
struct SpecialRecord {
  char path[256];
  uint32_t command;
  uint32_t size;
  void* data;
  int32_t* result;
};
static_assert(sizeof(SpecialRecord) == 280, "the special command takes a 280-byte record");

struct DocBoundsRecord {
  int32_t code;
  int32_t value;
  void* pointer;
};

struct CalibrationRequest {
  int32_t (*progress)(int32_t, int32_t);
  uint32_t count;
  int32_t* lights;
};


}  // namespace

void TCypressDevice::RemovalNotice(void* /*context*/, uint64_t handle) {
  if (TReaderHost* host = reader_hooks::Host()) host->DeviceRemovalNotice(handle);
}

// The own readers calibrate IR_Top and IR_Side as well as IR_Full: the main
// object's calibration shoots them right after IR_Full.
TCypressDevice::TCypressDevice() : TReaderDevice(reader_kind::kOwn) {
  driverVersion = 0;
  extraLightsMark = true;
}

TCypressDevice::~TCypressDevice() {
  if (deviceHandle != 0 || HasControlLibrary()) Disconnect(false);
}

int32_t TCypressDevice::Special(uint32_t command, void* data, uint32_t size) {
  SpecialRecord record{};
  std::strncpy(record.path, devicePath.c_str(), sizeof record.path - 1);
  int32_t result = 0;
  record.command = command;
  record.size = size;
  record.data = data;
  record.result = &result;
  return ExecuteControlCommand(rc::kSpecialCommand, &record);
}

bool TCypressDevice::EnumerateReaders(std::vector<std::unique_ptr<TReaderDevice>>& out, uint8_t logLevel) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TTavrinCypressDevice::EnumerateReaders");
  dll_helper::library library;
  library.set_file_name(Utf8ToWStr(kControlLibrary));
  const dll_helper::result_code loaded = library.load();
  if (loaded != dll_helper::result_code_value::all_good) {
    fs_.log(lvl::Error, "Failed to load control library! (error {})", static_cast<int32_t>(loaded.value()));
    return false;
  }
  ControlEntry control = nullptr;
  ControlDeviceEntry controlDevice = nullptr;
  dll_helper::symbols symbols;
  symbols.add(control, "RdrPassport").add(controlDevice, "RdrPassportDevice", true);
  if (symbols.bind(library) != dll_helper::result_code_value::all_good || !control) {
    fs_.log(lvl::Error, "Failed to resolve control library symbols! (error {})", 6);
    return false;
  }
  int32_t level = logLevel;
  control(rc::kSetLog, &level);
  fs_.log("enumerating Cypress FX2 devices...");
  std::vector<uint8_t> block(kDeviceListSize, 0);
  bool added = false;
  if (control(rc::kGetDevicesList, block.data()) == 0) {
    for (size_t i = 0; i < 50; ++i) {
      const std::string path = ReadText(block.data(), 200 + 256 * i);
      if (path.empty()) continue;
      auto reader = std::make_unique<TCypressDevice>();
      const uint8_t* guid = block.data() + 28200 + 16 * i;
      std::memcpy(reader->identityGuid, guid, 16);
      // Display order: the first three fields big-endian.
      const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
      for (int b = 0; b < 16; ++b) reader->deviceGuid[b] = guid[order[b]];
      fs_.log("Device GUID = {}", guidToString(reader->deviceGuid));
      reader->deviceType = Read32(block.data(), 4 * i);
      fs_.log("Device ID = {:X}", reader->deviceType);
      reader->lightMask = Read32(block.data(), 14200 + 4 * i);
      BuildLightList(reader->lightMask, reader->supportedLights);
      fs_.log("Device lights = {:#X}", reader->lightMask);
      reader->devicePath = path;
      reader->description = ReadText(block.data(), 15000 + 256 * i);
      reader->serialNumber = Read32(block.data(), 14800 + 4 * i);
      fs_.log("Device serial number = {:#8X}", reader->serialNumber);
      reader->deviceFlags = Read32(block.data(), 27800 + 4 * i);
      if (reader->deviceType == 0xD681110 || reader->deviceType == 0xD651110) reader->deviceFlags &= ~0x2000u;
      if (TReaderHost* host = reader_hooks::Host(); host && host->BarcodeScannerActive()) reader->deviceFlags |= 0x800000;
      reader->deviceTypeName = WStrToUtf8(DeviceModelName(reader->deviceType));
      // The special commands go through the enumeration's library.
      auto special = [&](uint32_t command, void* data, uint32_t size) {
        SpecialRecord record{};
        std::strncpy(record.path, path.c_str(), sizeof record.path - 1);
        int32_t result = 0;
        record.command = command;
        record.size = size;
        record.data = data;
        record.result = &result;
        return control(rc::kSpecialCommand, &record);
      };
      uint64_t hw = 0;
      if (special(16, &hw, 8) == 0) {
        reader->cameraHwNumber = hw;
        fs_.log("Device camera HW number = {:#8X}{:8X}", static_cast<uint32_t>(hw >> 32), static_cast<uint32_t>(hw));
      }
      char label[64] = {};
      if (special(17, label, 64) == 0) {
        reader->cameraLabel.assign(label, strnlen(label, sizeof label));
        fs_.log("Device camera label number = 0x{}", reader->cameraLabel);
        reader->cameraLabelValue = std::strtoull(reader->cameraLabel.c_str(), nullptr, 16);
        reader->labelNumber = reader->cameraLabel;
      }
      uint32_t modes = 0;
      for (size_t m = 0; m < 6; ++m) modes |= DeviceTypeToLightFlag(Read32(block.data(), 13000 + 24 * i + 4 * m));
      reader->videoModeMask = modes;
      if (reader->HasBatteryByModel()) reader->deviceFlags |= 0x1;
      reader->extraDeviceFlags = Read32(block.data(), 28000 + 4 * i);
      reader->memorySize = std::max(Read32(block.data(), 14600 + 4 * i), kMinimumMemory);
      reader->deviceNumber = reader->serialNumber;
      reader->logLevel = logLevel;
      out.push_back(std::move(reader));
      added = true;
    }
  }
  control(rc::kClose, nullptr);
  library.unload();
  fs_.log("end");
  return added;
}

bool TCypressDevice::Connect() {
  TAVRIN_FUNCTION_SCOPE_NAMED("TCypressDevice::Connect");
  TReaderHost* host = reader_hooks::Host();
  auto fail = [&]() {
    fs_.log("~~~~~ Failed to connect device.");
    Disconnect(false);
    return false;
  };
  fs_.log("~~~~~ CONNECTING Cypress FX device ");
  if (!ConnectBase()) return fail();
  if (!loadDll(kControlLibrary)) return fail();
  SetDeviceLog(host ? host->DeviceLogLevel() != 0 : DeviceLog());
  fs_.log("~~~~~ BuildLog()... Done");
  const int32_t divider = host ? host->FrequencyDivider() : 1;
  if (divider != frequencyDivider) {
    int32_t value = divider;
    if (ExecuteControlCommand(rc::kSetFrequencyDivider, &value) == 0) frequencyDivider = divider;
  }
  fs_.log("~~~~~ SetFrequencyDivider()... Done");
  SetCommonCallback();
  if (IsModelGroupAOrCPlain() && host) host->SetUseVideoDetection(true);
  if (HasVideoDetection()) {
    int32_t use = host && host->UseVideoDetection() ? 1 : 0;
    ExecuteControlCommand(rc::kUseFullFrameVideoSensor, &use);
  }
  fs_.log("~~~~~ Opening device... ");
  int32_t one = 1;
  ExecuteControlCommand(rc::kEnableNamedEvents, &one);
  int32_t level = logLevel;
  ExecuteControlCommand(rc::kSetLog, &level);
  const int32_t opened = ExecuteControlCommand(rc::kInit, const_cast<char*>(devicePath.c_str()));
  fs_.log("~~~~~ Opening device... {} ({:#08X})", opened < 0 ? "Failed" : "Done", static_cast<uint32_t>(opened));
  if (opened == rc::kDocumentOnReader) {
    for (uint32_t command : {1u, 2u, 2u, 1u}) Special(command, nullptr, 0);
    fs_.log(lvl::Warning, "~~~~~ Opening device failed: remove document");
    if (host) host->SetLastDeviceError(82);
    return fail();
  }
  if (opened == rc::kDriverTooOld) {
    if (host) host->SetLastDeviceError(69);
    return fail();
  }
  if (opened < 0) {
    if (host) host->SetLastDeviceError(27);
    return fail();
  }
  deviceHandle = opened;
  SetVideodetectionParams(false);
  if (uint32_t threadMode = 0; host && host->ThreadMode(threadMode)) SetThreadMode(threadMode);
  // The host hears of the device's removal through its event queue.
  removalNotice_ = platform::named::Objects().registerRemoval(static_cast<uint64_t>(deviceHandle),
                                                               &TCypressDevice::RemovalNotice, nullptr);
  fs_.log("~~~~~ Device removal notification... {}", removalNotice_ ? "Done" : "Failed");
  fs_.log("Device removal notification registered: {:#8X}", reinterpret_cast<uintptr_t>(removalNotice_));
  uint32_t capabilities = 0;
  int32_t res = ExecuteControlCommand(rc::kGetDeviceCapabilities, &capabilities);
  if (res == 0) {
    if (capabilities & 0x1000000) deviceFlags |= 0x8;
    if (capabilities & 0x100000) deviceFlags |= 0x10;
    if (capabilities & 0x200000) deviceFlags |= 0x20;
  }
  fs_.log("~~~~~ Getting ZedEzizezivEZ_GetDeviceCapabilities() = {:#08X} (res={:#08X})", capabilities,
          static_cast<uint32_t>(res));
  int32_t bayer = 0;
  res = ExecuteControlCommand(rc::kGetBayerType, &bayer);
  bayerPattern = res == 0 ? bayer : 0;
  fs_.log("~~~~~ Getting ZedEzizezivEZ_GetBayerType = {:#08X} (res={:#08X})", bayerPattern, static_cast<uint32_t>(res));
  const uint32_t led = 0x4040003;
  SetLED(&led);
  fs_.log("~~~~~ Setting SetLED()... Done");
  uint16_t version[2] = {0, 0};
  res = ExecuteControlCommand(rc::kGetDriverVersion, version);
  driverVersion = (static_cast<uint32_t>(version[0]) << 16) | version[1];
  fs_.log("~~~~~ Getting ZedEzizezivEZ_GetDriverVersion = {}.{} (res={:#08X})", version[0], version[1],
          static_cast<uint32_t>(res));
  uint32_t flip = 0;
  res = ExecuteControlCommand(rc::kGetFlipping, &flip);
  flipMode = flip;
  fs_.log("~~~~~ Getting ZedEzizezivEZ_GetFlippingType = {:#08X} (res={:#08X})", flipMode, static_cast<uint32_t>(res));
  if (deviceType == 0xD332115 && flipMode != 0) {
    flipMode = 0;
    fs_.log("~~~~~ Reset flip mode for ZOMA_DeviceType_FX_QWx2M");
  }
  uint32_t calibration = 0;
  res = ExecuteControlCommand(rc::kGetCalibrationVersion, &calibration);
  calibrationVersion = calibration;
  fs_.log("~~~~~ Getting ZedEzizezivEZ_GetCalibrationVersion = {:#08X} (res={:#08X})", calibrationVersion,
          static_cast<uint32_t>(res));
  if ((calibrationVersion & 0x81000000u) == 0x81000000u) calibrationFormat = true;
  currentImages.Clear();
  previousImages.Clear();
  connectedMark = true;
  // Threads that cannot be made fail the connection as any other step's
  // failure does, disconnected again.
  if (!StartReaderThreads()) return fail();
  fs_.log("~~~~~ CreateDocumentSensorThread()... Done");
  if (HasDeviceFlagBit3()) {
    const int32_t filter[2] = {0, 1};
    res = SetDeviceLightFilter(filter);
    fs_.log("~~~~~ Setting ZedEzizezivEZ_SetFilter (res={:#08X})", static_cast<uint32_t>(res));
  }
  topAndSideLights = (lightMask & 6) != 0;
  fs_.log("~~~~~ Cypress FX device CONNECTED");
  return true;
}

void TCypressDevice::Disconnect(bool unplugged) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TCypressDevice::Disconnect");
  if (removalNotice_) {
    fs_.log("Device removal notification {:#8X} - unregistering...", reinterpret_cast<uintptr_t>(removalNotice_));
    platform::named::Objects().unregisterRemoval(removalNotice_);
    removalNotice_ = nullptr;
    fs_.log("Device removal notification - unregistered");
  }
  // The reader threads stop before the reader closes, so that the
  // disconnect watcher does not take the closing for an unplugged reader.
  CloseReaderThreads();
  fs_.log("Calling ReaderControlFunc(ZedEzizezivEZ_Close, 0)...");
  ExecuteControlCommand(rc::kClose, nullptr);
  fs_.log("ReaderControlFunc(ZedEzizezivEZ_Close, 0) done.");
  DisconnectBase(unplugged);
  deviceHandle = 0;
  fs_.log("CypressDevice::Disconnect: unload all libraries...");
  UnloadControlLibrary();
  fs_.log("CypressDevice::Disconnect: unload all libraries - DONE.");
  fs_.log("~~~~~ Cypress FX device DISCONNECTED");
  flipMode = 0;
}

bool TCypressDevice::IsDocumentAvailable() {
  if (!connectedMark) return false;
  TAVRIN_FUNCTION_SCOPE_NAMED("TCypressDevice::IsDocumentAvailable");
  int32_t status = 0;
  const int32_t res = ExecuteControlCommand(rc::kGetStatus, &status);
  if (res != 0) fs_.log(lvl::Error, "error: {}", res);
  fs_.log("document available: {}", status != 0);
  return status != 0;
}

int32_t TCypressDevice::AcquireImages(int32_t keepPrevious, const std::vector<uint32_t>& lights, int32_t /*variant*/,
                                      int32_t /*flag*/) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TTavrinCypressDevice::AcquireImages");
  TReaderHost* host = reader_hooks::Host();
  if (host) host->ReaderBusy(1 != 0);
  fs_.log("PrepareScannedImagesList()...");
  int32_t result = PrepareScannedImagesList(lights, keepPrevious != 0);
  fs_.log("PrepareScannedImagesList() done");
  if (result != 0) {
    if (host) host->ReaderBusy(0 != 0);
    return result;
  }
  result = 54;
  fs_.log("GrabberFrameFX()...");
  TShotRequest* request =
      currentImages.BuildShotRequest(static_cast<uint32_t>(acquisitionMode), GetMaxResolutionMode(), deviceType,
                                     UsesAlternateUvMode(), calibrationFlag && (deviceFlags & 0x20000));
  fs_.log("GrabberFrameFX() done.");
  if (!request) {
    result = 0;
  } else {
    fs_.log("ZedEzizezivEZ_GetFrames - start");
    fs_.log("Scanning {} new lights...", request->count);
    // A shot that raised delivered no frames: it fails like a refused one,
    // and the busy signal still ends.
    int32_t answer = -1;
    try {
      answer = ExecuteControlCommand(rc::kGetFrames, request);
    } catch (const std::exception& e) {
      fs_.log(lvl::Error, "EXCEPTION!!!: {}", e.what());
    } catch (...) {
      fs_.log(lvl::Error, "UNKNOWN EXCEPTION!!!");
    }
    fs_.log("Scanning done: {}", answer);
    if (answer == rc::kScanAborted) {
      result = 21;
    } else if (answer < 0) {
      // A failed shot captured nothing: its records are not marked captured
      // and the answer is 54, as for every reader family, rather than a
      // success over frames that never arrived.
      result = 54;
    } else {
      // A colour camera's frames are still mosaics when the shot ends: they
      // are captured, and become ready only when the page's demosaic has
      // made their images, however early the shot finished.
      std::lock_guard<std::recursive_mutex> lock(currentImages.mutex);
      for (auto& record : currentImages.items) {
        if (!record || record->Hidden()) continue;
        const bool mosaic = bayerPattern != 0 && (record->flags & scanned::kDerived) == 0;
        record->flags |= mosaic ? (postShotState & ~scanned::kCanCrop) : postShotState;
      }
      result = 0;
    }
  }
  const int32_t page = host ? host->CurrentPage() : 0;
  for (auto& record : currentImages.items)
    if (record && record->page == -1) record->page = page;
  if (host) host->ReaderBusy(0 != 0);
  return result;
}

int32_t TCypressDevice::SetDeviceLightFilter(const int32_t* filter) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TTavrinCypressDevice::SetDeviceLightFilter");
  return ExecuteControlCommand(rc::kSetFilter, const_cast<int32_t*>(filter));
}

int32_t TCypressDevice::SetLED(const uint32_t* led) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TTavrinCypressDevice::SetLED");
  if (!led) return 54;
  fs_.log("----- LED {}, color = {}, frequency = {:#02X}", (*led >> 8) & 0xFF, *led & 0xFF, *led >> 16);
  uint32_t word = *led;
  return ExecuteControlCommand(rc::kSetIndLed, &word) < 0 ? 54 : 0;
}

int32_t TCypressDevice::Beep() {
  TAVRIN_FUNCTION_SCOPE_NAMED("TTavrinCypressDevice::Beep");
  return ExecuteControlCommand(rc::kPlaySound, nullptr) < 0 ? 54 : 0;
}

int32_t TCypressDevice::Calibration() {
  TAVRIN_FUNCTION_SCOPE_NAMED("TTavrinCypressDevice::Calibration");
  TReaderHost* host = reader_hooks::Host();
  if (host) host->ReaderBusy(1 != 0);
  std::vector<int32_t> lights(supportedLights.begin(), supportedLights.end());
  lastCalibrationTime = TickCount();
  CalibrationRequest request{&OwnReaderCalibrationProgress, static_cast<uint32_t>(lights.size()), lights.data()};
  fs_.log("~~~~~ DEVICE calibration - start");
  const int32_t answer = ExecuteControlCommand(rc::kCalibrate, &request);
  fs_.log("~~~~~ DEVICE calibration - end");
  if (host) host->ReaderBusy(0 != 0);
  int32_t filter[2] = {0, 1};
  ExecuteControlCommand(rc::kSetFilter, filter);
  return answer != 0 ? 54 : 0;
}

uint32_t TCypressDevice::GetMaxResolutionMode() const {
  for (uint32_t bit : {0x200u, 0x1000u, 0x100u, 0x8000u, 0x400u, 0x40u, 0x20000u, 0x4u, 0x2000u, 0x10000u, 0x2u,
                       0x800u, 0x10u, 0x4000u})
    if (videoModeMask & bit) return bit;
  return 1;
}

uint32_t TCypressDevice::GetMinResolutionMode() const {
  for (uint32_t bit : {0x4000u, 0x80u, 0x800u, 0x10u, 0x10000u})
    if (videoModeMask & bit) return bit;
  return 1;
}

int32_t TCypressDevice::EnableSensor(bool on) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TCypressDevice::EnableSensor");
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int32_t flag = on ? 1 : 0;
  const int32_t res = ExecuteControlCommand(rc::kControlSensor, &flag);
  fs_.log("enabled = {}, res = {:#08X}", on, static_cast<uint32_t>(res));
  return res;
}

int32_t TCypressDevice::ExecuteDocBoundsCommand(int32_t code, int32_t value, void* pointer) {
  DocBoundsRecord record{code, value, pointer};
  return ExecuteControlCommand(rc::kDocBoundsCommand, &record);
}

void TCypressDevice::SetVideodetectionParams(bool sensorOn) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TCypressDevice::SetVideodetectionParams");
  TReaderHost* host = reader_hooks::Host();
  const bool video = host && host->UseVideoDetection();
  fs_.log("Setup.UseVideoDetection: {}", video);
  fs_.log("Disabling sensor...");
  EnableSensor(false);
  fs_.log("Sensor disabled");
  ExecuteControlCommand(rc::kUnsupported50, nullptr);
  if (video) {
    const VideoDetectionOptions options = host->DetectionOptions();
    // A reader with the light filter keeps detect mode 0 whatever the
    // options; on the others the later option wins.
    int32_t mode = 0;
    if (!HasDeviceFlagBit3()) {
      if (options.lowSensibility) mode = 8;
      if (options.quickBoardingPass && !host->BarcodeScannerActive()) mode = 1;
      if (options.whiteVideo) mode = 9;
    }
    fs_.log("eBSP_SetDetectMode: {}", mode);
    ExecuteDocBoundsCommand(5, mode, nullptr);
    int32_t divider = options.divider > 0 ? options.divider : 2;
    if (jpegFrames) {
      const uint32_t maxMode = GetMaxResolutionMode();
      const int32_t highest = ResolutionModeWidth(maxMode, maxMode, deviceType);
      const int32_t current = AcquisitionWidth();
      divider = highest >= 3664 || current == 0 ? 2 : highest / current;
    }
    videoScale = divider;
    fs_.log("eBSP_SetVideodetectionFrameMode: {}", divider);
    ExecuteDocBoundsCommand(6, divider, nullptr);
    const int32_t difference = options.lowSensibility ? 0 : 1;
    fs_.log("eBSP_SetDifferencePic2CB: {}", difference);
    ExecuteDocBoundsCommand(17, difference, nullptr);
    const int32_t sensor = options.sensorInVideodetection && !options.quickBoardingPass && !jpegFrames ? 1 : 0;
    fs_.log("eBSP_SensorInVideoDetection: {}", sensor);
    ExecuteDocBoundsCommand(7, sensor, nullptr);
    const int32_t performance = options.highPerformance ? 1 : 0;
    fs_.log("eBSP_SetHighPerformanceVideodetection: {}", performance);
    ExecuteDocBoundsCommand(21, performance, nullptr);
  }
  float view[4] = {0, 0, 0, 0};
  if (host && host->DistortionFieldOfView(view)) {
    if (flipMode & 0x2) {  // FM_HORIZONTAL
      fs_.log("FExtraFlipMode & FM_HORIZONTAL true");
      const float top = view[1];
      view[1] = 1.0f - view[3];
      view[3] = 1.0f - top;
    }
    if (flipMode & 0x1) {  // FM_VERTICAL
      fs_.log("FExtraFlipMode & FM_VERTICAL true");
      const float left = view[0];
      view[0] = 1.0f - view[2];
      view[2] = 1.0f - left;
    }
    fs_.log("eBSP_SetFieldOfView");
    ExecuteDocBoundsCommand(19, 0, view);
    if (videoScale != 0) {
      const uint32_t maxMode = GetMaxResolutionMode();
      const auto mode = static_cast<uint32_t>(acquisitionMode);
      const int32_t width = AcquisitionWidth() / videoScale;
      const int32_t resolution =
          host->DistortionResolution(ResolutionModeWidth(mode, maxMode, deviceType),
                                     ResolutionModeHeight(mode, maxMode, deviceType));
      // Without a resolution from the model the ratio is sent as 0 rather
      // than as a division by zero.
      float ppm = resolution != 0 ? static_cast<float>(width) / static_cast<float>(resolution) : 0.0f;
      fs_.log("eBSP_SetDevicePPM");
      ExecuteDocBoundsCommand(20, resolution, &ppm);
    }
  } else {
    fs_.log(lvl::Warning, "DistortionCompensator not active or not calibrated. No field of view.");
  }
  fs_.log("Enabling sensor...");
  EnableSensor(sensorOn);
  fs_.log("Sensor enabled");
}

int32_t TCypressDevice::GetThreadMode(uint32_t* mode) { return ExecuteControlCommand(rc::kGetThreadMode, mode); }

int32_t TCypressDevice::SetThreadMode(uint32_t mode) {
  uint32_t value = mode;
  return ExecuteControlCommand(rc::kSetThreadMode, &value);
}

void TCypressDevice::ProtectNoise(bool on) {
  int32_t flag = on ? 1 : 0;
  ExecuteControlCommand(rc::kProtectNoise, &flag);
}

}  // namespace lumtar
