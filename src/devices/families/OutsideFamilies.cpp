#include "devices/families/OutsideFamilies.h"

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "common/dll/library.h"
#include "common/dll/library_path_resolver.h"
#include "common/images/device_image_correction.h"
#include "common/log/function_scope.h"
#include "common/system/Environment.h"
#include "common/text/UtfConvert.h"
#include "platform/named_objects.h"
#include "results/rcl_holder.h"
#include "results/text_values.h"

namespace {

namespace lvl = common::log::level;
namespace rc = reader_control;
using outside::CalibrationRule;
using outside::Conversion;
using outside::FamilyTraits;
using outside::LedRule;
using outside::ListForm;
using outside::ModeOrder;
using outside::ModeRule;

constexpr int32_t kGetDevicesListShort = 11;
constexpr int32_t kGetSdkCapabilities = 28;
constexpr uint32_t kMinimumMemory = 0xDF00;
constexpr uint32_t kConnectLed = 0x04040003;
constexpr int32_t kFailed = 54;
constexpr int32_t kInvalidParameter = 12;
constexpr int32_t kFixedWidth = 1880;
constexpr int32_t kFixedHeight = 1180;
constexpr int32_t kFixedResolution = 21653;

uint32_t Read32(const uint8_t* block, size_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, block + offset, 4);
  return v;
}

std::string ReadText(const uint8_t* block, size_t offset) {
  const char* text = reinterpret_cast<const char*>(block + offset);
  return std::string(text, strnlen(text, 256));
}

bool IsInfraredFrame(uint32_t light) { return light == 8 || light == 16 || light == 24 || light == 0x1000000; }

// The family descriptions, in the order of the table of differences.
const FamilyTraits kDesko{"TDeskoDevice", "Kintrop", ListForm::Full, ModeRule::AllCodes, ModeOrder::Desko,
                          "DESKO_FP_HOME", true, true, 11, true, true, true, false, true, LedRule::DeskoCompare,
                          true, CalibrationRule::Base, Conversion::None, "enumerating Desko devices...", nullptr,
                          "~~~~~ CONNECTING Desko FX device ", "~~~~~ Desko FX device CONNECTED",
                          "~~~~~ Failed to connect device.", "~~~~~ Desko FX device DISCONNECTED",
    true, "enabled = {}, res = {:#08X}"};
const FamilyTraits kDeskoIcon{"TDeskoIconDevice", "Gaspor", ListForm::Full, ModeRule::AllCodes, ModeOrder::Desko,
                              "DESKO_DESKOSCAN_HOME", true, true, 11, true, true, true, false, true, LedRule::Desko,
                              true, CalibrationRule::Base, Conversion::StateOnly,
                              "enumerating Desko Icon devices...", nullptr, "~~~~~ CONNECTING Desko Icon device ",
                              "~~~~~ Desko FX device CONNECTED", "~~~~~ Failed to connect device.",
                              "~~~~~ Desko FX device DISCONNECTED",
    true, "enabled = {}, res = {:#08X}"};
const FamilyTraits kArh{"TARHDevice", "Tulvane", ListForm::Short, ModeRule::AllCodes, ModeOrder::Arh, nullptr, false,
                        true, 11, true, true, true, false, true, LedRule::Desko, true, CalibrationRule::Base,
                        Conversion::StateOnly, "enumerating ARH devices...",
                        "Enumerating ARH devices failed: DLL {} not found or symbols not resolved",
                        "~~~~~ CONNECTING ARH FX device ", "~~~~~ ARH FX device CONNECTED",
                        "~~~~~ Failed to connect device.", "~~~~~ ARH FX device DISCONNECTED",
    false, "enabled = {}, res = {:#08X}"};
const FamilyTraits kBk{"BKDevice", "Pomarel", ListForm::Short, ModeRule::Codes17And20, ModeOrder::Fixed, nullptr,
                       false, false, 11, false, false, true, true, false, LedRule::None, false,
                       CalibrationRule::Command, Conversion::Rotation, "Enumerating BK devices...",
                       "Enumerating BK devices failed: DLL {} not found or symbols not resolved",
                       "~~~~~ CONNECTING Bisys Korea device ", "~~~~~ Bisys Korea device CONNECTED",
                       "~~~~~ Failed to connect Bisys Korea device.", "~~~~~ Bisys Korea device DISCONNECTED",
    false, "enabled = {}, res = {:#08X}"};
const FamilyTraits kQrxx{"RQRxxDevice", "Sulverd", ListForm::Short, ModeRule::Codes17And20, ModeOrder::Fixed,
                         nullptr, false, false, 11, false, false, false, true, false, LedRule::FlagOnly, true,
                         CalibrationRule::Command, Conversion::Rotation, "Enumerating QRxx devices...",
                         "Enumerating QRxx devices failed: DLL {} not found on symbols not resolved",
                         "~~~~~ CONNECTING QRxx device ", "~~~~~ QRxx device CONNECTED",
                         "~~~~~ Failed to connect QRxx device.", "~~~~~ QRxx device DISCONNECTED",
    false, "------ ZedEzizezivEZ_ControlSensor:  enabled={} - res={:#08X}"};
const FamilyTraits kM500{"TESM500Device", "Bevrand", ListForm::Full, ModeRule::AllCodes, ModeOrder::Fixed, nullptr,
                         false, true, 27, true, false, false, true, false, LedRule::FlagOnly, true,
                         CalibrationRule::Command, Conversion::FixedSize, "Enumerating M500 devices...",
                         "Enumerating M500 devices failed: DLL {} not found or symbols not resolved",
                         "~~~~~ CONNECTING e-seek M500 device ", "~~~~~ e-seek M500 device CONNECTED",
                         "~~~~~ Failed to connect e-seek M500 device.", "~~~~~ e-seek m500 device DISCONNECTED",
    false, "ZedEzizezivEZ_ControlSensor: enabled = {} - res = {:#08X}"};
const FamilyTraits kM600{"TESM600Device", "Yarrel", ListForm::Full, ModeRule::AllCodes, ModeOrder::Desko, nullptr,
                         false, true, 11, true, true, true, false, true, LedRule::NullRefused, true,
                         CalibrationRule::Base, Conversion::None, "enumerating eSeek M600 devices...",
                         "failed: DLL '{}' not found", "~~~~~ CONNECTING eSeek M600 device ",
                         "~~~~~ eSeek M600 device CONNECTED\n", "~~~~~ Failed to connect device.\n",
                         "~~~~~ eSeek M600 device DISCONNECTED\n\n",
    true, "enabled = {}, res = {:#08X}"};
const FamilyTraits kTwain{"TTwainDevice", "Onsbury", ListForm::Short, ModeRule::FirstCode, ModeOrder::Twain, nullptr,
                          false, true, 11, false, true, true, false, true, LedRule::Desko, true,
                          CalibrationRule::Base, Conversion::Grey, "enumerating TWAIN devices...",
                          "Enumerating TWAIN devices failed: DLL {} not found or symbols not resolved",
                          "~~~~~ CONNECTING TWAIN FX device ", "~~~~~ TWAIN FX device CONNECTED",
                          "~~~~~ Failed to connect device.", "~~~~~ TWAIN FX device DISCONNECTED",
    false, "enabled = {} - res={:#08X}"};
const FamilyTraits k3M{"T3MDevice", "Dulcett", ListForm::Full, ModeRule::AllCodes, ModeOrder::Desko, nullptr, false,
                       true, 23, true, true, true, false, true, LedRule::AlwaysZero, true, CalibrationRule::ThreeM,
                       Conversion::ThreeM, "enumerating Thales/Gemalto/3M devices...",
                       "failed: '{}' not found or symbols not resolved", "~~~~~ CONNECTING 3M FX device",
                       "~~~~~ 3M FX device CONNECTED", "~~~~~ Failed to connect device.",
                       "~~~~~ 3M FX device DISCONNECTED",
    true, "enabled = {}; res = {:#08X}"};


struct CalibrationRequest {
  int32_t (*progress)(int32_t);
  uint32_t count;
  int32_t* lights;
};

void RemovalNotice(void* /*context*/, uint64_t handle) {
  if (TReaderHost* host = reader_hooks::Host()) host->DeviceRemovalNotice(handle);
}

std::string Scope(const FamilyTraits& traits, const char* operation) {
  return std::string(traits.className) + "::" + operation;
}

}  // namespace

TOutsideFamilyDevice::TOutsideFamilyDevice(const FamilyTraits& traits)
    : TReaderDevice(reader_kind::kOwn), traits_(traits) {
  sharedAccess = traits.sharedAccess;
  postShotState = traits.shotState;
}

TOutsideFamilyDevice::~TOutsideFamilyDevice() {
  if (deviceHandle != 0 || HasControlLibrary()) Disconnect(false);
}

std::string TOutsideFamilyDevice::LibraryFile(const FamilyTraits& traits) {
  if (!traits.homeVariable) return traits.library;
  const std::string home = WStrToUtf8(GetEnvironmentStringOrEmpty(traits.homeVariable));
  if (home.empty()) return traits.library;
  const std::string folder = (std::filesystem::path(home) / "SDK/bin" / "x64/").string();
  // The library's own dependencies are looked up through PATH by its
  // vendor's code; the library itself loads by its explicit path.
  if (!AppendToEnvironmentPath("PATH", Utf8ToWStr(folder)))
    common::log::get_logger()->log(Scope(traits, "EnumerateReaders").c_str(), lvl::Error,
                                   "error when appending env variable 'PATH' with {}", folder);
  const std::string file =
      folder + WStrToUtf8(dll_helper::library_path_resolver::platform_file_name(Utf8ToWStr(traits.library)));
  std::error_code ec;
  if (dll_helper::library_path_resolver::is_trusted_folder(folder) && std::filesystem::is_regular_file(file, ec))
    return file;
  return traits.library;
}

std::vector<std::unique_ptr<TReaderDevice>> TOutsideFamilyDevice::Enumerate(
    const FamilyTraits& traits, uint8_t logSwitch, std::unique_ptr<TOutsideFamilyDevice> (*make)()) {
  const std::string scope = Scope(traits, "EnumerateReaders");
  common::log::function_scope fs_(scope.c_str());
  std::vector<std::unique_ptr<TReaderDevice>> found;
  const bool full = traits.form == ListForm::Full;
  // Some listings announce themselves before the library is loaded, the
  // others once it answered the log switch.
  const bool announceFirst = traits.announceFirst;
  if (announceFirst) fs_.log("{}", traits.enumerating);
  // KMP_DUPLICATE_LIB_OK is deliberately left as the process has it: setting
  // it would let a second OpenMP runtime load into the process, which that
  // runtime itself documents as unsafe (crashes or wrong results). A vendor
  // library that needs it is started with it by the host application.
  dll_helper::library library;
  library.set_file_name(Utf8ToWStr(LibraryFile(traits)));
  if (traits.pinned) library.set_load_flags(dll_helper::kLoadPinned);
  auto fail = [&](const char* what, dll_helper::result_code code) {
    if (traits.enumerationFailed)
      fs_.log(lvl::Error, "{}", fmt::format(fmt::runtime(traits.enumerationFailed), traits.library));
    else
      fs_.log(lvl::Error, "{} library '{}' failed: {}", what, traits.library, dll_helper::to_string(code));
    return std::vector<std::unique_ptr<TReaderDevice>>{};
  };
  const dll_helper::result_code loaded = library.load();
  if (loaded != dll_helper::result_code_value::all_good) return fail("load", loaded);
  auto [code, symbol] = library.get_symbol("RdrPassport");
  auto control = reinterpret_cast<ControlEntry>(symbol);
  if (!control) return fail("resolve", code);
  int32_t level = logSwitch;
  control(rc::kSetLog, &level);
  if (!announceFirst) fs_.log("{}", traits.enumerating);
  std::vector<uint8_t> block(full ? 29000 : 28200, 0);
  const int32_t answer = control(full ? rc::kGetDevicesList : kGetDevicesListShort, block.data());
  if (answer == 0 || answer == rc::kDocumentOnReader) {
    for (size_t i = 0; i < 50; ++i) {
      const std::string path = ReadText(block.data(), 200 + 256 * i);
      if (path.empty()) continue;
      std::unique_ptr<TOutsideFamilyDevice> reader = make();
      reader->deviceType = Read32(block.data(), 4 * i);
      fs_.log("Device ID = {:X}", reader->deviceType);
      if (full) {
        const uint8_t* guid = block.data() + 28200 + 16 * i;
        std::memcpy(reader->identityGuid, guid, 16);
        const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
        for (int b = 0; b < 16; ++b) reader->deviceGuid[b] = guid[order[b]];
        fs_.log("Device GUID = {}", guidToString(reader->deviceGuid));
        reader->extraDeviceFlags = Read32(block.data(), 28000 + 4 * i);
        if (std::strcmp(traits.className, "T3MDevice") != 0) reader->cameraLabel = path;
      }
      reader->lightMask = Read32(block.data(), 14200 + 4 * i);
      BuildLightList(reader->lightMask, reader->supportedLights);
      reader->devicePath = path;
      reader->description = ReadText(block.data(), 15000 + 256 * i);
      reader->serialNumber = Read32(block.data(), 14800 + 4 * i);
      if (std::strcmp(traits.className, "RQRxxDevice") == 0) fs_.log("Device SN = {:X}", reader->serialNumber);
      reader->deviceNumber = reader->serialNumber;
      reader->deviceFlags = Read32(block.data(), 27800 + 4 * i);
      uint32_t modes = 0;
      for (size_t m = 0; m < 6; ++m) {
        const uint32_t camera = Read32(block.data(), 13000 + 24 * i + 4 * m);
        switch (traits.modes) {
          case ModeRule::AllCodes:
            modes |= DeviceTypeToLightFlag(camera);
            break;
          case ModeRule::Codes17And20:
            if (camera == 17) modes |= 0x10000000;
            if (camera == 20) modes |= 0x20000000;
            break;
          case ModeRule::FirstCode:
            if (m == 0) modes = camera == 17 ? 0x10000000 : 0x20000000;
            break;
        }
      }
      reader->videoModeMask = modes;
      reader->memorySize = std::max(Read32(block.data(), 14600 + 4 * i), kMinimumMemory);
      reader->logLevel = logSwitch;
      found.push_back(std::move(reader));
    }
  }
  library.unload();
  return found;
}

bool TOutsideFamilyDevice::Connect() {
  const std::string scope =
      std::strcmp(traits_.className, "TTwainDevice") == 0 ? "TTTwainDevice::Connect" : Scope(traits_, "Connect");
  common::log::function_scope fs_(scope.c_str());
  TReaderHost* host = reader_hooks::Host();
  auto fail = [&]() {
    fs_.log(lvl::Error, "{}", traits_.failed);
    Disconnect(false);
    return false;
  };
  fs_.log("{}", traits_.connecting);
  if (!ConnectBase()) return fail();
  if (!loadDll(LibraryFile(traits_))) return fail();
  SetDeviceLog(host ? host->DeviceLogLevel() != 0 : DeviceLog());
  if (traits_.callback) SetCommonCallback();
  if (traits_.divider) {
    const int32_t divider = host ? host->FrequencyDivider() : 1;
    if (divider != frequencyDivider) {
      int32_t value = divider;
      if (ExecuteControlCommand(rc::kSetFrequencyDivider, &value) == 0) frequencyDivider = divider;
    }
  }
  const int32_t opened = ExecuteControlCommand(rc::kInit, const_cast<char*>(devicePath.c_str()));
  if (std::strcmp(traits_.className, "TARHDevice") == 0)
    fs_.log("~~~~~ Opening device... {} ({:08X})", opened < 0 ? "Failed" : "Done", static_cast<uint32_t>(opened));
  else
    fs_.log("~~~~~ Opening device... {} ({:#08X})", opened < 0 ? "Failed" : "Done", static_cast<uint32_t>(opened));
  if (opened < 0) {
    const int32_t error = opened == rc::kDocumentOnReader ? 82 : opened == rc::kDriverTooOld ? 69 : 27;
    if (host) host->SetLastDeviceError(error);
    return fail();
  }
  deviceHandle = opened;
  uint32_t capabilities = 0;
  int32_t capabilitiesAnswer = -1;
  if (traits_.calibration == CalibrationRule::ThreeM) {
    capabilitiesAnswer = ExecuteControlCommand(kGetSdkCapabilities, &capabilities);
    fs_.log("~~~~~ Getting ZedEzizezivEZ_GetSDKCapabilities = {:#08X} (res={:#08X})", capabilities,
            static_cast<uint32_t>(capabilitiesAnswer));
  }
  if (traits_.led != LedRule::None) {
    const uint32_t led = kConnectLed;
    SetLED(&led);
  }
  uint16_t version[2] = {0, 0};
  ExecuteControlCommand(rc::kGetDriverVersion, version);
  if (traits_.keepDriverVersion) driverVersion = (static_cast<uint32_t>(version[0]) << 16) | version[1];
  uint32_t flip = 0;
  ExecuteControlCommand(rc::kGetFlipping, &flip);
  flipMode = flip;
  if (traits_.calibration == CalibrationRule::ThreeM)
    glareCompensation = capabilitiesAnswer >= 0 && (capabilities & 0x40000) != 0;
  currentImages.Clear();
  previousImages.Clear();
  connectedMark = true;
  // Threads that cannot be made fail the connection as any other step's
  // failure does, disconnected again.
  if (!StartReaderThreads()) return fail();
  if (traits_.removalNotice) {
    removalNotice_ =
        platform::named::Objects().registerRemoval(static_cast<uint64_t>(deviceHandle), &RemovalNotice, nullptr);
    fs_.log("~~~~~ Device removal notification... {}", removalNotice_ ? "Done" : "Failed");
    fs_.log("Device removal notification registered: {:#8X}", reinterpret_cast<uintptr_t>(removalNotice_));
  }
  if (traits_.conversion == Conversion::FixedSize) resolutionPpm = kFixedResolution;
  fs_.log("{}", traits_.connected);
  return true;
}

void TOutsideFamilyDevice::Disconnect(bool unplugged) {
  const bool bk = std::strcmp(traits_.className, "BKDevice") == 0;
  // Without a bound library there is nothing to close, but the base part
  // still runs: it gives back the cross-process lock that the BK and QRxx
  // readers take before loading their library, so that a connection that
  // failed there leaves the reader free to be connected again.
  if (!HasControlLibrary() && !bk) {
    TReaderDevice::Disconnect(unplugged);
    return;
  }
  const std::string scope = Scope(traits_, "Disconnect");
  common::log::function_scope fs_(scope.c_str());
  if (!HasControlLibrary()) {
    fs_.log(lvl::Warning, "control library symbols not resolved");
    TReaderDevice::Disconnect(unplugged);
    return;
  }
  if (traits_.removalNotice) {
    int32_t off = 0;
    ExecuteControlCommand(rc::kControlSensor, &off);
  }
  fs_.log("Calling ReaderControlFunc(ZedEzizezivEZ_Close, 0)...");
  ExecuteControlCommand(rc::kClose, nullptr);
  fs_.log("ReaderControlFunc(ZedEzizezivEZ_Close, 0) done.");
  DisconnectBase(unplugged);
  deviceHandle = 0;
  fs_.log("{}", traits_.disconnected);
  flipMode = 0;
  if (removalNotice_) {
    fs_.log("Device removal notification {:#8X} - unregistering...", reinterpret_cast<uintptr_t>(removalNotice_));
    platform::named::Objects().unregisterRemoval(removalNotice_);
    removalNotice_ = nullptr;
    fs_.log("Device removal notification - unregistered");
  }
}

bool TOutsideFamilyDevice::IsDocumentAvailable() {
  if (!connectedMark) return false;
  const std::string scope = Scope(traits_, "IsDocumentAvailable");
  common::log::function_scope fs_(scope.c_str());
  int32_t status = 0;
  const int32_t answer = ExecuteControlCommand(rc::kGetStatus, &status);
  if (traits_.calibration == CalibrationRule::ThreeM) {
    const bool present = status != 0 && answer == 0;
    fs_.log("status: {}", present);
    return present;
  }
  if (answer != 0) {
    if (traits_.led == LedRule::NullRefused) {
      fs_.log(lvl::Error, "TESM600Device::AnalyzeReaderStatus() error {}", answer);
      return status != 0;
    }
    fs_.log(lvl::Error, "{} {}", traits_.led == LedRule::None ? "error" : "error:", answer);
  }
  if (traits_.led != LedRule::NullRefused)
    fs_.log("{}: {}", traits_.led == LedRule::None ? "document availble" : "document available", status != 0);
  return status != 0;
}

int32_t TOutsideFamilyDevice::EnableSensor(bool on) {
  int32_t flag = on ? 1 : 0;
  const int32_t answer = ExecuteControlCommand(rc::kControlSensor, &flag);
  const std::string scope = Scope(traits_, "EnableSensor");
  common::log::function_scope fs_(scope.c_str());
  fs_.log("{}", fmt::format(fmt::runtime(traits_.sensorLog), on, static_cast<uint32_t>(answer)));
  return answer;
}

int32_t TOutsideFamilyDevice::SetLED(const uint32_t* led) {
  if (traits_.led == LedRule::None) return 0;
  if (!led) return traits_.led == LedRule::NullRefused ? kInvalidParameter : kFailed;
  uint32_t word = *led;
  const bool force = traits_.led == LedRule::AlwaysZero || (deviceFlags & 0x10) != 0 ||
                     (traits_.led != LedRule::FlagOnly && HasBatteryByModel());
  if (force) word &= ~0xFF00u;
  const std::string scope = Scope(traits_, "SetLED");
  common::log::function_scope fs_(scope.c_str());
  fs_.log("LED {}, color = {}, frequency = {:#02X}", (word >> 8) & 0xFF, word & 0xFF, word >> 16);
  if (traits_.led == LedRule::DeskoCompare && word == lastLed) return 0;
  lastLed = word;
  const int32_t answer = ExecuteControlCommand(rc::kSetIndLed, &word);
  return answer < 0 ? kFailed : 0;
}

int32_t TOutsideFamilyDevice::Beep() {
  if (!traits_.beep) return 0;
  return ExecuteControlCommand(rc::kPlaySound, nullptr) < 0 ? kFailed : 0;
}

int32_t TOutsideFamilyDevice::Calibration() {
  switch (traits_.calibration) {
    case CalibrationRule::Base:
      return TReaderDevice::Calibration();
    case CalibrationRule::Command:
      lastCalibrationTime = TickCount();
      return ExecuteControlCommand(rc::kCalibrate, nullptr);
    case CalibrationRule::ThreeM:
      break;
  }
  common::log::function_scope fs_("T3MDevice::Calibration");
  TReaderHost* host = reader_hooks::Host();
  if (host) host->ReaderBusy(true);
  std::vector<int32_t> lightCodes(supportedLights.begin(), supportedLights.end());
  CalibrationRequest request{&CalibrationProgressCallback, static_cast<uint32_t>(lightCodes.size()), lightCodes.data()};
  fs_.log("~~~~~ DEVICE calibration - start");
  lastCalibrationTime = TickCount();
  const int32_t answer = ExecuteControlCommand(rc::kCalibrate, &request);
  fs_.log("~~~~~ DEVICE calibration - end");
  fs_.log("result: {}", answer);
  if (host) host->ReaderBusy(false);
  return answer != 0 ? kFailed : 0;
}

int32_t TOutsideFamilyDevice::GetBatteryStatus() {
  return traits_.lightAndBattery ? TReaderDevice::GetBatteryStatus() : 0;
}

int32_t TOutsideFamilyDevice::TurnLightOn(uint32_t lightMask) {
  return traits_.lightAndBattery ? TReaderDevice::TurnLightOn(lightMask) : 0;
}

namespace {

// The first mode of `order` the mask holds, else `fallback`.
uint32_t FirstModeOf(uint32_t mask, std::initializer_list<uint32_t> order, uint32_t fallback) {
  for (uint32_t bit : order)
    if (mask & bit) return bit;
  return fallback;
}

}  // namespace

uint32_t TOutsideFamilyDevice::GetMaxResolutionMode() const {
  const uint32_t mask = videoModeMask;
  auto first = [mask](std::initializer_list<uint32_t> order, uint32_t fallback) {
    return FirstModeOf(mask, order, fallback);
  };
  switch (traits_.order) {
    case ModeOrder::Desko:
      return first({0x40, 0x400, 0x4, 0x2, 0x10, 0x80}, 1);
    case ModeOrder::Arh:
      return first({0x40, 0x400, 0x4, 0x2, 0x10}, 1);
    case ModeOrder::Fixed:
      return (mask & 0x10000000) ? 0x10000000 : 0x20000000;
    case ModeOrder::Twain:
      return 0x10000000;
  }
  return 1;
}

uint32_t TOutsideFamilyDevice::GetMinResolutionMode() const {
  const uint32_t mask = videoModeMask;
  auto first = [mask](std::initializer_list<uint32_t> order, uint32_t fallback) {
    return FirstModeOf(mask, order, fallback);
  };
  switch (traits_.order) {
    case ModeOrder::Desko:
      return first({0x1, 0x80, 0x10, 0x2, 0x4, 0x400}, 0x40);
    case ModeOrder::Arh:
      return first({0x1, 0x10, 0x2, 0x4, 0x400}, 0x40);
    case ModeOrder::Fixed:
      return 0x20000000;
    case ModeOrder::Twain:
      return 0x10000000;
  }
  return 0x40;
}

bool TOutsideFamilyDevice::IsDeviceOpen() const { return traits_.removalNotice || deviceHandle != 0; }

void TOutsideFamilyDevice::SetVideodetectionParams(bool /*sensorOn*/) {
  if (std::strcmp(traits_.className, "TDeskoDevice") != 0) return;
  common::log::function_scope fs_("TDeskoDevice::SetVideodetectionParams");
  TReaderHost* host = reader_hooks::Host();
  const VideoDetectionOptions options = host ? host->DetectionOptions() : VideoDetectionOptions{};
  const int32_t mode = options.whiteVideo ? 9 : options.quickBoardingPass ? 1 : options.lowSensibility ? 8 : 0;
  fs_.log("eBSP_SetDetectMode: {}", mode);
  struct {
    int32_t code;
    int32_t value;
    void* pointer;
  } record{5, mode, nullptr};
  ExecuteControlCommand(rc::kDocBoundsCommand, &record);
}

int32_t TOutsideFamilyDevice::StoreCalibrationData(int32_t kind, const TScannedImagesList* shots, int32_t index,
                                                   const uint8_t* bytes, size_t length) {
  if (traits_.calibration == CalibrationRule::ThreeM) return 1;
  return TReaderDevice::StoreCalibrationData(kind, shots, index, bytes, length);
}

bool TOutsideFamilyDevice::LoadCalibrationData(int32_t kind, void* destination, int32_t* count, int32_t index) {
  if (traits_.calibration == CalibrationRule::ThreeM) return true;
  return TReaderDevice::LoadCalibrationData(kind, destination, count, index);
}

bool TOutsideFamilyDevice::SupportsOffFrames() const {
  return traits_.calibration != CalibrationRule::ThreeM && TReaderDevice::SupportsOffFrames();
}

int32_t TOutsideFamilyDevice::AcquireImages(int32_t keepPrevious, const std::vector<uint32_t>& lights,
                                            int32_t /*variant*/, int32_t /*flag*/) {
  const std::string scope = Scope(traits_, "AcquireImages");
  common::log::function_scope fs_(scope.c_str());
  const bool qrxx = std::strcmp(traits_.className, "RQRxxDevice") == 0;
  const bool m600 = std::strcmp(traits_.className, "TESM600Device") == 0;
  if (qrxx) fs_.log("~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ RQRxxDevice::AcquireImages() - start");
  TReaderHost* host = reader_hooks::Host();
  if (host) host->ReaderBusy(true);
  const bool always = traits_.conversion == Conversion::Rotation || traits_.conversion == Conversion::FixedSize ||
                      traits_.conversion == Conversion::Grey || traits_.conversion == Conversion::ThreeM;
  int32_t result = 0;
  if (always || connectedMark) result = PrepareScannedImagesList(lights, keepPrevious != 0);
  bool shotFailed = false;
  if (result == 0) {
    TShotRequest* request = currentImages.BuildShotRequest(static_cast<uint32_t>(acquisitionMode),
                                                           GetMaxResolutionMode(), deviceType, UsesAlternateUvMode(),
                                                           calibrationFlag && (deviceFlags & 0x20000));
    const bool unbound = !HasControlLibrary();
    if (request && unbound && (traits_.conversion == Conversion::Grey || traits_.conversion == Conversion::ThreeM)) {
      result = kFailed;
      shotFailed = true;
    } else if (request) {
      if (qrxx)
        fs_.log("~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ RQRxxDevice::AcquireImages() - ZedEzizezivEZ_GetFrames - start");
      else if (m600)
        fs_.log("~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ TESM600Device::AcquireImages() - ZedEzizezivEZ_GetFrames - start");
      else
        fs_.log("ZedEzizezivEZ_GetFrames - start");
      fs_.log("Scanning {} new lights...", request->count);
      const uint32_t frames = request->count;
      // A shot that raises counts as aborted in every family, not only in
      // those whose vendor libraries are known to raise: the busy signal
      // still ends and the caller hears of the failure.
      int32_t answer = -1;
      try {
        answer = ExecuteControlCommand(rc::kGetFrames, request);
      } catch (...) {
        answer = rc::kScanAborted;
      }
      if (traits_.conversion == Conversion::None || traits_.conversion == Conversion::StateOnly) {
        if (std::strcmp(traits_.className, "TARHDevice") == 0)
          fs_.log("Scanning {} new lights result {:#X}.", frames, static_cast<uint32_t>(answer));
        else if (m600)
          fs_.log("Scanning {} new lights result {:X}.", frames, static_cast<uint32_t>(answer));
        else
          fs_.log("Scanning {} new lights result {:X}", frames, static_cast<uint32_t>(answer));
      }
      if (answer == rc::kScanAborted) {
        result = 21;
        shotFailed = true;
      } else if (answer < 0) {
        result = kFailed;
        shotFailed = true;
      } else {
        result = 0;
        switch (traits_.conversion) {
          case Conversion::None:
            break;
          case Conversion::StateOnly:
            currentImages.SetStateBits(traits_.shotState);
            break;
          case Conversion::Rotation:
            currentImages.SetStateBits(traits_.shotState);
            ConvertByRotation();
            break;
          case Conversion::FixedSize:
            currentImages.SetStateBits(traits_.shotState);
            ConvertToFixedSize();
            break;
          case Conversion::Grey:
            currentImages.SetStateBits(traits_.shotState);
            ConvertToGrey();
            break;
          case Conversion::ThreeM:
            CompleteResolutionAndCorrect();
            break;
        }
      }
      if (traits_.conversion == Conversion::ThreeM) fs_.log("result: {}", result);
    }
  }
  if (!(m600 && shotFailed)) {
    const int32_t page = host ? host->CurrentPage() : 0;
    for (auto& record : currentImages.items)
      if (record && record->page == -1) record->page = page;
  }
  if (host) host->ReaderBusy(false);
  if (qrxx) fs_.log("~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ RQRxxDevice::AcquireImages() - end");
  return result;
}

void TOutsideFamilyDevice::ConvertByRotation() {
  const bool bk = std::strcmp(traits_.className, "BKDevice") == 0;
  common::log::function_scope fs_(Scope(traits_, "AcquireImages").c_str());
  for (auto& record : currentImages.items) {
    if (!record) continue;
    TDib& dib = record->image;
    if (dib.header) dib.SetResolution(resolutionPpm, resolutionPpm);
    if (!record->HasPixels()) continue;
    const bool portrait = dib.Height() > dib.Width();
    int32_t turn = 0;
    bool mirror = false;
    if (bk) {
      if (portrait) {
        turn = record->page == 1 ? 2700 : 900;
        mirror = IsInfraredFrame(record->light);
      } else if (record->page == 1) {
        turn = 1800;
      }
    } else {
      if (portrait) turn = record->page == 0 ? 2700 : 900;
      mirror = record->page == 1;
    }
    if (turn != 0) {
      TDib turned;
      const bool quarter = turn == 900 || turn == 2700;
      if (turned.Create(quarter ? dib.Height() : dib.Width(), quarter ? dib.Width() : dib.Height(), dib.BitCount()) ==
          S_OK) {
        fs_.log("---------------------- Rotating [{:#08X}] {}∞--- start", record->light, turn / 10);
        // A depth the turn does not take leaves the frame as it came rather
        // than blank.
        if (RotateDibData(dib.header, turned.header, dib.bits, turned.bits, turn)) {
          turned.SetResolution(dib.Header().biXPelsPerMeter, dib.Header().biYPelsPerMeter);
          dib.Assign(&turned);
        }
        fs_.log("---------------------- Rotating ---------------------- end");
      }
    }
    if (mirror) {
      fs_.log("---------------------- Mirroring [{:#08X}] {}∞--- start", record->light, 1);
      FlipDibData(dib.header, dib.bits, 1);
      fs_.log("---------------------- Mirroring ---------------------- end");
    }
    if (bk && record->light == 0x800000 && (record->page == 0 || record->page == 1))
      ShiftDibBits(dib.header, &dib.bits, record->page == 0 ? shiftPage0 : shiftPage1);
    const int32_t width = bk ? dib.Width() * 99 / 100 : static_cast<int32_t>(dib.Width() * 0.967);
    ResizeImage(&dib, width, dib.Height());
    dib.Header().biXPelsPerMeter = dib.Header().biYPelsPerMeter;
  }
}

void TOutsideFamilyDevice::ConvertToFixedSize() {
  for (auto& record : currentImages.items) {
    if (!record || !record->image.header) continue;
    record->image.SetResolution(resolutionPpm, resolutionPpm);
    if (!record->HasPixels() || record->image.Width() == kFixedWidth) continue;
    ResizeImage(&record->image, kFixedWidth, kFixedHeight);
    record->image.SetResolution(kFixedResolution, kFixedResolution);
  }
}

void TOutsideFamilyDevice::ConvertToGrey() {
  common::log::function_scope fs_("TTwainDevice::AcquireImages");
  for (auto& record : currentImages.items) {
    if (!record || !record->image.header) continue;
    TDib& dib = record->image;
    dib.stride = (static_cast<int64_t>(dib.BitCount()) * dib.Width() + 31) / 32 * 4;
    if (dib.BitCount() >= 8 || !dib.bits) continue;
    fs_.log("Making grayscale from {}-bpp", dib.BitCount());
    TDib grey;
    if (grey.Create(dib.Width(), std::abs(dib.Height()), 8) != S_OK || !grey.bits) continue;
    if (!ConvertDibToGray(dib.header, dib.bits, grey.header, grey.bits)) continue;
    grey.SetResolution(dib.Header().biXPelsPerMeter, dib.Header().biYPelsPerMeter);
    dib.Assign(&grey);
    fs_.log("Making grayscale finished");
  }
}

void TOutsideFamilyDevice::CompleteResolutionAndCorrect() {
  for (auto& record : currentImages.items) {
    if (!record || !record->image.header) continue;
    BITMAPINFOHEADER& h = record->image.Header();
    if (h.biXPelsPerMeter == 0) h.biXPelsPerMeter = resolutionPpm;
    if (h.biYPelsPerMeter == 0) h.biYPelsPerMeter = resolutionPpm;
  }
  TResultContainerPointersList images{0, nullptr, 0};
  currentImages.AddToResults(images);
  common::container::RclHolder holder;
  for (uint32_t i = 0; i < images.Count; ++i) holder.add(*images.List[i]);
  using common::images::DeviceImageCorrection;
  if ((deviceFlags & 0x20000) == 0 && deviceType == 0x10000002 && !DeviceImageCorrection::Check(&holder.list())) {
    DeviceImageCorrection::SubtractBackground(&holder.list());
    DeviceImageCorrection::BalanceChannels(&holder.list());
  }
  currentImages.SetStateBits(traits_.shotState);
  holder.clear();
  images.Clear();
}

// ---- the nine families -----------------------------------------------------------

#define TAVRIN_OUTSIDE_FAMILY_BODY(Name, traits)                                                        \
  Name::Name() : TOutsideFamilyDevice(traits) {}                                                          \
  const outside::FamilyTraits& Name::FamilyTraits() { return traits; }                                    \
  std::vector<std::unique_ptr<TReaderDevice>> Name::EnumerateReaders(uint8_t logSwitch) {                 \
    return Enumerate(traits, logSwitch,                                                                   \
                     []() -> std::unique_ptr<TOutsideFamilyDevice> { return std::make_unique<Name>(); }); \
  }
TAVRIN_OUTSIDE_FAMILY_BODY(TDeskoDevice, kDesko)
TAVRIN_OUTSIDE_FAMILY_BODY(TDeskoIconDevice, kDeskoIcon)
TAVRIN_OUTSIDE_FAMILY_BODY(TARHDevice, kArh)
TAVRIN_OUTSIDE_FAMILY_BODY(BKDevice, kBk)
TAVRIN_OUTSIDE_FAMILY_BODY(RQRxxDevice, kQrxx)
TAVRIN_OUTSIDE_FAMILY_BODY(T3MDevice, k3M)
namespace lumtar {
TAVRIN_OUTSIDE_FAMILY_BODY(TESM500Device, kM500)
TAVRIN_OUTSIDE_FAMILY_BODY(TESM600Device, kM600)
TAVRIN_OUTSIDE_FAMILY_BODY(TTwainDevice, kTwain)
}  // namespace lumtar
#undef TAVRIN_OUTSIDE_FAMILY_BODY
