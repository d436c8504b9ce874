#include "korvane/hw/bus/Temperature.h"

#include <chrono>
#include <thread>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using namespace hwdeviceqzt;

int32_t CCamTemperature::Initialize(korvane::hw::IReaderDevice* device) {
  if (!device) return kBadArgument;
  device_ = device;
  auto* usb = dynamic_cast<IUsbDevice*>(device->GetUsbDevice());
  if (!usb) {
    CiLog("CCamTemperature::Initialize: ERROR - USBDevice interface is NULL");
    return kNoInterface;
  }
  usb_ = usb;
  auto* i2c = dynamic_cast<hwdeviceqzt::II2C*>(device->GetI2C());
  if (!i2c) {
    CiLog("CCamTemperature::Initialize: ERROR - I2C interface is NULL");
    return kNoInterface;
  }
  i2c_ = i2c;
  lock_ = usb->GetLock();
  if (!lock_) return kNoDeviceLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint8_t present = 0;
  const int32_t r = i2c_->ReadReg(kDevice, 1, &present, 1);
  if (r != 0) return r;
  scale_ = 0.25f;
  const uint8_t configuration = kConfiguration;
  const int32_t w = i2c_->WriteReg(kDevice, 1, &configuration, 1);
  initialized_ = true;
  return w;
}

int32_t CCamTemperature::GetTemperatureValue(float* value) {
  CiLog("CCamTemperature::GetTemperatureValue: Start");
  if (!initialized_) return kProbeNotInitialized;
  if (!value) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint8_t trigger = kOneShot;
  i2c_->WriteReg(kDevice, 1, &trigger, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  uint8_t bytes[2] = {};
  const int32_t r = i2c_->ReadReg(kDevice, 0, bytes, 2);
  *value = static_cast<float>(static_cast<int8_t>(bytes[0])) + static_cast<float>(bytes[1] >> 6) * scale_;
  CiLog("CCamTemperature::GetTemperatureValue: END {:x}, value = {}", r, *value);
  return r;
}

}  // namespace ci
