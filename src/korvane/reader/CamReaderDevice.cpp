#include "korvane/reader/CamReaderDevice.h"

#include <cstring>

#include "korvane/LibrarySettings.h"
#include "korvane/hw/HwLog.h"

namespace ci {

using namespace hwdeviceqzt;

namespace {

bool In(std::initializer_list<uint32_t> values, uint32_t v) {
  for (const uint32_t x : values)
    if (x == v) return true;
  return false;
}

constexpr uint32_t kFilterFitted = 0x1000000;
constexpr uint32_t kDisplayFitted = 0x2000000;
constexpr uint32_t kSensorOnGpio = 0x4000000;

}  // namespace

CCamReaderDevice::CCamReaderDevice() {
  currentVideoChip_ = &baseChip_;
  currentLight_ = &baseLight_;
  currentSensor_ = &baseSensor_;
  currentMemory_ = &memoryI2C_;
  currentPort_ = &port_;
  deviceLock_ = usbDevice_.GetLock();
}

CCamReaderDevice::~CCamReaderDevice() {
  baseSensor_.EndPolling();
  sensorFullVideo_.EndThread();
}

korvane::hw::ILight* CCamReaderDevice::GetLightController(bool force) {
  return lightsEnabled_ != 0 || force ? currentLight_ : nullptr;
}

korvane::hw::ISensor* CCamReaderDevice::GetSensor(bool force) {
  return sensorEnabled_ != 0 || force ? currentSensor_ : nullptr;
}

korvane::hw::II2C* CCamReaderDevice::GetI2C() {
  if (deviceType_ == 20 && oakActive_ == 1 && !korvane::ReadCameraI2CSetting()) return &oakI2C_;
  return &i2c_;
}

korvane::hw::IDisplay* CCamReaderDevice::GetDisplay() { return displayPresent_ == 1 ? &display_ : nullptr; }

int32_t CCamReaderDevice::GetInterfaceKind(uint32_t* out) {
  if (!out) return korvane::hw::kBadArgument;
  *out = 1;
  return 0;
}

int32_t CCamReaderDevice::GetPlainEventName(uint8_t* out) {
  if (!out) return korvane::hw::kBadArgument;
  *out = plainEventName_;
  return 0;
}

int32_t CCamReaderDevice::SetLog(uint8_t enable) {
  CiLog("CCamReaderDevice::SetLog: START, {}", enable);
  hwdeviceqzt::SetLog(enable != 0);
  CiLog("CCamReaderDevice::SetLog: END({})", 0);
  return 0;
}

void CCamReaderDevice::SelectVideoChip() {
  switch (chipId1_) {
    case 0x1621: currentVideoChip_ = &chipMT9T001_; return;
    case 0x1801: currentVideoChip_ = &chipMT9P031_; return;
    case 0x2C01: currentVideoChip_ = &chipMT9J003_; return;
    case 0x2E00:
    case 0x2E01: currentVideoChip_ = &chipMT9F002_; return;
    case 0x5640: currentVideoChip_ = &chipOV5640_; return;
    case 0x0050: currentVideoChip_ = &chipAR1820HS_; return;
    case 0x0265:
      if (chipId2_ == 0x0153)
        currentVideoChip_ = deviceType_ == 53 ? static_cast<IVideoChip*>(&chipAR1335_2_) : &chipAR1335_;
      else
        currentVideoChip_ = &chipAR0522_;
      return;
    default: currentVideoChip_ = &baseChip_; return;
  }
}

int32_t CCamReaderDevice::SelectLightAndSensor(bool full) {
  const bool ruleF = full && (In({0x1621, 0x1801, 0x2C01, 0x5640, 0x0050}, chipId1_) ||
                              (chipId1_ == 0x0265 && (chipId2_ == 0x0153 || chipId2_ == 0x1457)));
  const uint32_t t = deviceType_;
  if (In({5, 23, 32, 67}, t)) {
    currentLight_ = &lightQK64_;
    if (!In({0x1621, 0x1801, 0x5640}, chipId1_)) return kFailure;
    if ((t == 32 || t == 67) && !full && (deviceAbilities_ & kSensorOnGpio))
      currentSensor_ = &sensorGPIO_;
    else
      currentSensor_ = &sensorFullVideo_;
    return 0;
  }
  if (t == 12) {
    currentLight_ = &lightVD64_;
    currentSensor_ = &sensorVD64_;
  } else if (t == 2) {
    currentLight_ = &baseLight_;
    currentSensor_ = full ? static_cast<ISensor*>(&sensorFullVideo_) : &sensorQKx8M_;
  } else if (t == 20) {
    currentLight_ = &lightQR61_;
    currentSensor_ = &baseSensor_;
  } else if (t == 30) {
    currentLight_ = &baseLight_;
    currentSensor_ = &sensorQP68_;
  } else if (t == 58) {
    currentLight_ = &baseLight_;
    currentSensor_ = nullptr;
  } else if (t == 21) {
    currentLight_ = chipId1_ == 0x5640 ? static_cast<ILight*>(&lightCombo_) : &baseLight_;
    currentSensor_ = ruleF ? static_cast<ISensor*>(&sensorFullVideo_) : &baseSensor_;
  } else if (In({34, 57, 68}, t)) {
    currentLight_ = &baseLight_;
    currentSensor_ = ruleF || !(deviceAbilities_ & kSensorOnGpio) ? static_cast<ISensor*>(&sensorFullVideo_)
                                                                  : &baseSensor_;
  } else {
    // 1, 11, 16, 17, 53, 54, 56, 84 and every other type.
    currentLight_ = &baseLight_;
    currentSensor_ = ruleF && In({1, 11, 16, 17, 53, 54, 56, 84}, t) ? static_cast<ISensor*>(&sensorFullVideo_)
                                                                     : &baseSensor_;
  }
  return 0;
}

int32_t CCamReaderDevice::Initialize(const korvane::hw::InitializeRequest& request) {
  const int32_t lights = request.lights ? 1 : 0;
  const int32_t sensor = request.sensor ? 1 : 0;
  const bool full = request.videoSensor;
  const bool onlyEnumerate = request.onlyEnumerate;
  const bool pure = lights == 0 && sensor == 0 && !full && onlyEnumerate;

  guidCached_ = 0;
  std::lock_guard<std::recursive_mutex> guard(*deviceLock_);
  CiLog("CCamReaderDevice::Initialize: START");
  lightsEnabled_ = 0;
  sensorEnabled_ = 0;
  isFX3_ = usbDevice_.IsFx3() ? 1 : 0;

  CiLog("CCamReaderDevice::Initialize: Init I2C");
  int32_t r = i2c_.Initialize(&usbDevice_);
  if (r != 0) return r;

  CiLog("CCamReaderDevice::Initialize: Init Memory");
  currentMemory_ = isFX3_ ? static_cast<IMemory*>(&memorySPI_) : &memoryI2C_;
  currentMemory_->Initialize(&usbDevice_, &i2c_);

  CiLog("CCamReaderDevice::Initialize: Init firmware");
  currentFirmware_ = isFX3_ ? static_cast<hwdeviceqzt::IFirmware*>(&firmwareFX3_) : &firmware_;
  r = currentFirmware_->Initialize(this);
  if (r != 0) return r;

  CiLog("CCamReaderDevice::Initialize: Get firmware version");
  uint32_t version = 0;
  r = currentFirmware_->GetVersion(&version);
  if (r != 0) return r;
  const uint32_t high = (version >> 8) & 0xFF;
  CiLog("CCamReaderDevice::Initialize: Firmware version = {}.{}", high, version & 0xFF);
  const uint8_t featureFlag = high == 0x33 && (version & 0xFFFF) >= 0x330A ? 1 : 0;

  uint32_t type = 0;
  if (GetDeviceType(&type) == 0) {
    deviceType_ = type;
    CiLog("CCamReaderDevice::Initialize: Device type = {:#X}", deviceType_);
  } else {
    CiLog("CCamReaderDevice::Initialize: ERROR - Could not get Device Type");
  }

  if (!onlyEnumerate || lights != 0 || sensor != 0) {
    CiLog("CCamReaderDevice::Initialize: Init port");
    const uint32_t portRecord[2] = {version, deviceType_};
    r = port_.Initialize(&usbDevice_, portRecord);
    if (r != 0) return r;
    temperature_.Initialize(this);
  }

  r = GDA(&deviceAbilities_);
  if (r != 0) return r;
  const uint8_t filterFitted = deviceAbilities_ & kFilterFitted ? 1 : 0;

  CiLog("CCamReaderDevice::Initialize: Init videochip");
  CiLog("CCamReaderDevice::Initialize: Only Enumerate = {}", onlyEnumerate ? 1 : 0);
  std::memcpy(chipRecord_, &deviceType_, 4);
  std::memcpy(chipRecord_ + 4, &deviceAbilities_, 4);
  chipRecord_[8] = 0;
  chipRecord_[9] = onlyEnumerate ? 1 : 0;
  chipRecord_[10] = featureFlag;
  currentVideoChip_ = &baseChip_;
  r = baseChip_.Initialize(this, chipRecord_);
  if (r != 0) return r;

  if (deviceType_ == 30 && !onlyEnumerate) {
    r = InitializeQP68();
    if (r != 0) return r;
  }

  if (!pure) {
    baseChip_.GetVersion(&chipId1_, &chipId2_);
    CiLog("CCamReaderDevice::Initialize: Videochip1 version = {:#X}, Videochip2 version = {:#X}", chipId1_, chipId2_);
  }

  if (deviceType_ == 20 && !korvane::ReadCameraI2CSetting()) {
    r = oakI2C_.Initialize(&usbDevice_);
    if (r == 0) {
      CiLog("CCamReaderDevice::Initialize: InitiALIZEd Oak device");
      oakActive_ = 1;
    } else if (r == kBridgeMissing) {
      CiLog("CCamReaderDevice::Initialize: Could not initiALIZE Oak device nRes={}, Next use simple I2C interface", r);
      oakActive_ = 0;
      r = 0;
    } else {
      return r;
    }
  }

  if (!onlyEnumerate) SelectVideoChip();

  if (!pure) {
    r = SelectLightAndSensor(full);
    if (r != 0) return r;
  }

  plainEventName_ = request.plainEventName;
  sensorEnabled_ = deviceType_ == 58 ? 0 : sensor;
  lightsEnabled_ = lights;
  fullInit_ = onlyEnumerate ? 0 : 1;
  chipFlag_ = currentVideoChip_->GetLightInitFlag() ? 1 : 0;

  if (lightsEnabled_) {
    CiLog("CCamReaderDevice::Initialize: Init Ligth system");
    LightInitInfo info;
    info.deviceType = deviceType_;
    info.deviceAbilities = deviceAbilities_;
    info.chipFlag = chipFlag_;
    info.filterFitted = filterFitted;
    info.noSensor = sensorEnabled_ == 0 || full ? 1 : 0;
    r = currentLight_->Initialize(this, &info);
    if (r != 0) return r;
  }

  if (!onlyEnumerate) {
    uint8_t divider = 0;
    if (oakActive_) divider = 1;
    uint8_t amd = 0, nonEhci = 0;
    usbDevice_.GetParam(10, &amd);
    usbDevice_.GetParam(5, &nonEhci);
    if (amd == 1 && chipId1_ == 0x1621 && nonEhci == 0) divider = 1;
    int32_t setting = 0;
    korvane::ReadFrequencyDividerSetting(&setting);
    if (setting != 0) divider = static_cast<uint8_t>(setting & 0xFF);
    chipRecord_[8] = divider;
    r = currentVideoChip_->Initialize(this, chipRecord_);
    if (r != 0) return r;
    const uint8_t eightBit = 0;
    r = WriteDeviceParam(11, &eightBit);
    if (r != 0) return r;
  }

  if (sensorEnabled_) {
    CiLog("CCamReaderDevice::Initialize: Init sensor");
    r = currentSensor_->Initialize(this, true);
    if (r != 0) return r;
  }

  if ((deviceAbilities_ & kDisplayFitted) && !onlyEnumerate) {
    uint16_t displayType = 0;
    ReadDeviceDisplayType(&displayType);
    displayType_ = displayType;
    if (display_.Initialize(this, displayType_) == 0) displayPresent_ = 1;
  }

  CiLog("CCamReaderDevice::Initialize: END({})", r);
  return r;
}

int32_t CCamReaderDevice::UnInitialize() {
  CiLog("CCamReaderDevice::UnInitialize: START");
  int32_t r = 0;
  if (sensorEnabled_ && currentSensor_) r = currentSensor_->Uninitialize();
  if (lightsEnabled_) r = currentLight_->ExecuteCommand(LEC_RELEASE, nullptr);
  if (displayPresent_) r = display_.Uninitialize();
  currentVideoChip_->Uninitialize();
  if (fullInit_) {
    const int32_t alt = 0;
    usbDevice_.SetParam(12, &alt);
  }
  CiLog("CCamReaderDevice::UnInitialize: END({})", r);
  return r;
}

const char* CCamReaderDevice::VideoChipName() const {
  const IVideoChip* c = currentVideoChip_;
  if (c == &chipMT9T001_) return "MT9T001";
  if (c == &chipMT9P031_) return "MT9P031";
  if (c == &chipMT9J003_) return "MT9J003";
  if (c == &chipMT9F002_) return "MT9F002";
  if (c == &chipOV5640_) return "OV5640_2";
  if (c == &chipAR1820HS_) return "AR1820HS";
  if (c == &chipAR1335_) return "AR1335";
  if (c == &chipAR1335_2_) return "AR1335_2";
  if (c == &chipAR0522_) return "AR0522";
  return "base";
}

const char* CCamReaderDevice::LightName() const {
  const ILight* l = currentLight_;
  if (l == &lightQK64_) return "QK64";
  if (l == &lightVD64_) return "VD64";
  if (l == &lightQR61_) return "QR61";
  if (l == &lightCombo_) return "Combo";
  return "base";
}

const char* CCamReaderDevice::SensorName() const {
  const ISensor* s = currentSensor_;
  if (!s) return "none";
  if (s == &sensorFullVideo_) return "FullVideo";
  if (s == &sensorVD64_) return "VD64";
  if (s == &sensorQKx8M_) return "QKx8M";
  if (s == &sensorQP68_) return "QP68";
  if (s == &sensorGPIO_) return "GPIO";
  return "base";
}

}  // namespace ci
