#include "devices/families/ThirdPartyDevice.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "common/dll/library_path_resolver.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "results/text_values.h"

namespace {

namespace lvl = common::log::level;
namespace rc = reader_control;

constexpr int32_t kSetVideoMode = 63;
constexpr int32_t kGetDpi = 123;
constexpr int32_t kNotSupported = -19630;

uint32_t Read32(const uint8_t* block, size_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, block + offset, 4);
  return v;
}

std::string ReadText(const uint8_t* block, size_t offset) {
  const char* text = reinterpret_cast<const char*>(block + offset);
  return std::string(text, strnlen(text, 256));
}

struct FrameSize {
  int32_t code;
  uint32_t width;
  uint32_t height;
};

constexpr FrameSize kFrameSizes[] = {
    {1, 2048, 1536}, {2, 1280, 1024}, {3, 1024, 768},   {6, 640, 480},    {7, 2592, 1944},  {9, 3488, 2616},
    {10, 1744, 1308}, {12, 1280, 960}, {13, 1536, 500},  {15, 512, 384},   {17, 2300, 1350}, {18, 2592, 1728},
    {19, 1296, 972},  {20, 1150, 675}, {21, 648, 486},   {22, 4384, 3288}, {23, 1920, 1080}, {24, 3664, 2744},
    {25, 1832, 1372}, {28, 916, 686},  {29, 1296, 968},  {38, 4896, 3680}, {39, 2448, 1840}, {40, 1224, 920},
    {49, 4200, 3120}, {50, 2100, 1560}, {51, 3360, 2496}, {53, 4176, 3120}, {54, 2088, 1560}};

}  // namespace

uint64_t ThirdPartyDevice::ModePixels(uint32_t mode) {
  const int32_t code = ResolutionModeFrameCode(mode, 0, 0);
  for (const FrameSize& f : kFrameSizes)
    if (f.code == code) return static_cast<uint64_t>(f.width) * f.height;
  return 0;
}

ThirdPartyDevice::ThirdPartyDevice(const std::string& library, const uint8_t* block, int32_t index,
                                   const std::string& folder)
    : TReaderDevice(reader_kind::kOwn), library_(library), folder_(folder) {
  sharedAccess = true;
  postShotState = 11;
  TAVRIN_FUNCTION_SCOPE_NAMED("ThirdPartyDevice::ctr");
  const auto i = static_cast<size_t>(index);
  deviceType = Read32(block, 4 * i);
  fs_.log("Device ID = {:X}", deviceType);
  const uint8_t* guid = block + 28200 + 16 * i;
  std::memcpy(identityGuid, guid, 16);
  const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int b = 0; b < 16; ++b) deviceGuid[b] = guid[order[b]];
  fs_.log("Device GUID = {}", guidToString(deviceGuid));
  lightMask = Read32(block, 14200 + 4 * i);
  BuildLightList(lightMask, supportedLights);
  devicePath = ReadText(block, 200 + 256 * i);
  description = ReadText(block, 15000 + 256 * i);
  serialNumber = Read32(block, 14800 + 4 * i);
  deviceNumber = serialNumber;
  cameraHwNumber = serialNumber;
  cameraLabel = std::to_string(serialNumber);
  deviceFlags = Read32(block, 27800 + 4 * i);
  extraDeviceFlags = Read32(block, 28000 + 4 * i);
  for (size_t m = 0; m < 6; ++m) {
    const uint32_t code = Read32(block, 13000 + 24 * i + 4 * m);
    if (code < 1 || code > 54) continue;
    const uint32_t bit = DeviceTypeToLightFlag(code);
    videoModeMask |= bit;
    modes_.emplace(ModePixels(bit), bit);  // a pixel count already held keeps its mode
  }
}

ThirdPartyDevice::~ThirdPartyDevice() {
  if (deviceHandle != 0 || HasControlLibrary()) Disconnect(false);
}

uint32_t ThirdPartyDevice::GetMaxResolutionMode() const { return modes_.empty() ? 0 : modes_.rbegin()->second; }
uint32_t ThirdPartyDevice::GetMinResolutionMode() const { return modes_.empty() ? 0 : modes_.begin()->second; }

int32_t ThirdPartyDevice::GetDPI(int32_t /*mode*/) const { return ResolutionAtWidth(0); }

int32_t ThirdPartyDevice::ResolutionAtWidth(int32_t /*width*/) const {
  uint8_t block[12] = {};
  auto* self = const_cast<ThirdPartyDevice*>(this);
  const int32_t answer = self->HasControlLibrary() ? self->ExecuteControlCommand(kGetDpi, block) : -1;
  if (answer == kNotSupported) return DeviceDpi(deviceType, 0);
  if (answer != 0) throw std::runtime_error("Cannot get DPI");
  uint16_t dpi = 0;
  std::memcpy(&dpi, block + 8, 2);
  return static_cast<int32_t>(static_cast<float>(dpi) * static_cast<float>(1000.0 / 25.4) + 0.5f);
}

bool ThirdPartyDevice::SetAcquisitionMode(int32_t mode) {
  if (!HasControlLibrary()) return false;
  const uint32_t max = GetMaxResolutionMode();
  int32_t frame = ResolutionModeFrameCode(static_cast<uint32_t>(mode), max, deviceType);
  const int32_t answer = ExecuteControlCommand(kSetVideoMode, &frame);
  if (answer != 0 && answer != kNotSupported) return false;
  if (mode == -1) return false;
  acquisitionMode = mode;
  resolutionPpm = ResolutionAtWidth(ResolutionModeWidth(static_cast<uint32_t>(mode), max, deviceType));
  return true;
}

bool ThirdPartyDevice::Connect() {
  TAVRIN_FUNCTION_SCOPE_NAMED("ThirdPartyDevice::Connect");
  try {
    // A library found in a folder of its own loads by its path there.
    std::string file = library_;
    if (!folder_.empty() && dll_helper::library_path_resolver::is_trusted_folder(folder_))
      file = (std::filesystem::path(folder_) /
              WStrToUtf8(dll_helper::library_path_resolver::platform_file_name(Utf8ToWStr(library_))))
                 .string();
    if (!loadDll(file)) throw std::runtime_error(library_ + " not loaded");
    SetCommonCallback();
    if (logLevel != 0) {
      int32_t level = logLevel;
      ExecuteControlCommand(rc::kSetLog, &level);
    }
    const int32_t opened = ExecuteControlCommand(rc::kInit, const_cast<char*>(description.c_str()));
    if (opened < 0) {
      if (TReaderHost* host = reader_hooks::Host()) host->SetLastDeviceError(27);
      throw std::runtime_error("ZedEzizezivEZ_Init failed");
    }
    deviceHandle = opened;
    if (!ConnectBase()) throw std::runtime_error("Cannot connect");
    const uint32_t led = 3;
    SetLED(&led);
    uint32_t flip = 0;
    ExecuteControlCommand(rc::kGetFlipping, &flip);
    flipMode = flip;
    currentImages.Clear();
    previousImages.Clear();
    connectedMark = true;
    if (!StartReaderThreads()) throw std::runtime_error("DocumentSensorThread not run");
    return true;
  } catch (const std::exception& e) {
    fs_.log(lvl::Error, "~~~~~ Failed to connect device: {}", e.what());
    Disconnect(false);
    return connectedMark;
  }
}

void ThirdPartyDevice::Disconnect(bool unplugged) {
  if (HasControlLibrary()) {
    TAVRIN_FUNCTION_SCOPE_NAMED("ThirdPartyDevice::Disconnect");
    fs_.log("Calling ReaderControlFunc(ZedEzizezivEZ_Close, 0)...");
    ExecuteControlCommand(rc::kClose, nullptr);
    fs_.log("ReaderControlFunc(ZedEzizezivEZ_Close, 0) done.");
    TReaderDevice::Disconnect(unplugged);
    deviceHandle = 0;
    fs_.log("~~~~~ Device DISCONNECTED");
    flipMode = 0;
  } else {
    TReaderDevice::Disconnect(unplugged);
  }
  connectedMark = false;
}

bool ThirdPartyDevice::IsDocumentAvailable() {
  TAVRIN_FUNCTION_SCOPE_NAMED("ThirdPartyDevice::IsDocumentAvailable");
  if (!connectedMark) return false;
  int32_t status = 0;
  ExecuteControlCommand(rc::kGetStatus, &status);
  return status == 1;
}

int32_t ThirdPartyDevice::SetLED(const uint32_t* led) {
  if (!led || (deviceFlags & 0xB2u) == 0) return 0;
  uint32_t word = *led;
  if ((deviceFlags & 0x10) != 0 || HasBatteryByModel()) word &= ~0xFF00u;
  TAVRIN_FUNCTION_SCOPE_NAMED("ThirdPartyDevice::SetLED");
  fs_.log("LED {}, color = {}, frequency = {:#02X}", (word >> 8) & 0xFF, word & 0xFF, word >> 16);
  ExecuteControlCommand(rc::kSetIndLed, &word);
  return 0;
}

int32_t ThirdPartyDevice::Beep() {
  ExecuteControlCommand(rc::kPlaySound, nullptr);
  return 0;
}

int32_t ThirdPartyDevice::EnableSensor(bool on) {
  int32_t flag = on ? 1 : 0;
  const int32_t answer = ExecuteControlCommand(rc::kControlSensor, &flag);
  TAVRIN_FUNCTION_SCOPE_NAMED("ThirdPartyDevice::EnableSensor");
  fs_.log("enabled = {}, res = {:#08X}", on, static_cast<uint32_t>(answer));
  return answer;
}

int32_t ThirdPartyDevice::AcquireImages(int32_t keepPrevious, const std::vector<uint32_t>& lights, int32_t,
                                        int32_t) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ThirdPartyDevice::AcquireImages");
  TReaderHost* host = reader_hooks::Host();
  if (host) host->ReaderBusy(true);
  int32_t result = connectedMark ? PrepareScannedImagesList(lights, keepPrevious != 0) : 0;
  if (result == 0) {
    TShotRequest* request = currentImages.BuildShotRequest(static_cast<uint32_t>(acquisitionMode),
                                                           GetMaxResolutionMode(), deviceType, UsesAlternateUvMode(),
                                                           calibrationFlag && (deviceFlags & 0x20000));
    if (request) {
      fs_.log("ZedEzizezivEZ_GetFrames - start");
      fs_.log("Scanning {} new lights...", request->count);
      const uint32_t frames = request->count;
      const int32_t answer = ExecuteControlCommand(rc::kGetFrames, request);
      fs_.log("Scanning {} new lights result {:X}", frames, static_cast<uint32_t>(answer));
      if (answer == rc::kScanAborted) {
        result = 21;
      } else if (answer < 0) {
        result = 54;
      } else {
        currentImages.SetStateBits(11);
      }
    }
  }
  const int32_t page = host ? host->CurrentPage() : 0;
  for (auto& record : currentImages.items)
    if (record && record->page == -1) record->page = page;
  if (host) host->ReaderBusy(false);
  return result;
}
