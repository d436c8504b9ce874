/*
 * Sends short commands to the camera bridge over USB, identifies the sensor over I2C, and moves a
 * settings table and a calibration block between device memory and members. Initialize comes
 * first: it fetches the interfaces and the device lock, without which the device operations return
 * kBadArgument. The lock is recursive and held for a whole exchange, so methods can call one
 * another without another thread's commands coming between. LoadSettings fills the rows that the
 * Find methods search and SaveSettingsV writes back. The calibration version decides whether
 * ClearSettings may erase them, so it should be loaded before that call.
 */
#include "korvane/chips/VideoChip.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/bus/AP1302.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using namespace hwdeviceqzt;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Builds the value from its bytes, high byte first, whatever the host's byte order: 0x56, 0x40
// gives 0x5640. PutBe16 is the inverse, and the table's load and save rely on the pair.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

constexpr uint32_t kEntryBytes = 16;
constexpr uint32_t kPageEntries = 20;

}  // namespace

int32_t CCamVideoChip::Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) {
  if (!device) return kBadArgument;
  reader_ = device;
  usb_ = dynamic_cast<IUsbDevice*>(device->GetUsbDevice());
  if (!usb_) return kNoInterface;
  i2c_ = dynamic_cast<hwdeviceqzt::II2C*>(device->GetI2C());
  if (!i2c_) return kNoInterface;
  lock_ = usb_->GetLock();
  if (!lock_) return kNoDeviceLock;
  // Memory is optional: a null result does not fail the call, and the settings and calibration
  // methods check for it themselves.
  memory_ = dynamic_cast<hwdeviceqzt::IMemory*>(device->GetMemory());
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // A record must hold at least 11 bytes; without one, initFlag_ keeps its value.
  if (record) initFlag_ = record[10];
  return 0;
}

// Common path of the commands without a reply. The name serves only the log, and the status goes
// back unchanged.
int32_t CCamVideoChip::Send(const uint8_t* command, uint32_t length, const char* name) {
  if (!usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const int32_t r = usb_->SendCommand(command, length, nullptr, 0);
  CiLog("CCamVideoChip::{}: END, nRes = {:x}", name, r);
  return r;
}

int32_t CCamVideoChip::StartFifo() {
  const uint8_t c[1] = {0x18};
  return Send(c, 1, "StartFifo");
}

int32_t CCamVideoChip::StopFifo() {
  const uint8_t c[1] = {0x19};
  return Send(c, 1, "StopFifo");
}

int32_t CCamVideoChip::AbortRead() {
  const uint8_t c[2] = {0x1A, 0x00};
  return Send(c, 2, "AbortRead");
}

int32_t CCamVideoChip::DisableInterrupts() {
  const uint8_t c[1] = {0x1E};
  return Send(c, 1, "Disable interrupts");
}

int32_t CCamVideoChip::ReInitialize() {
  const uint8_t c[1] = {0x26};
  return Send(c, 1, "ReInitialize");
}

int32_t CCamVideoChip::EOFCommand(bool on) {
  if (!usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint8_t c[2] = {0x2B, static_cast<uint8_t>(on ? 1 : 0)};
  const int32_t r = usb_->SendCommand(c, 2, nullptr, 0);
  CiLog("CCamVideoChip::EOFCommand: value = {}, nRes = {:x}", on ? 1 : 0, r);
  return r;
}

// Values travel low byte first. A write sends the value and then the mask, so 0x10 with mask 0x10
// goes out as 10 00 00 00 10 00 00 00. A read ignores the mask and overwrites *value even when the
// command fails, so the status must be checked before the value is used.
int32_t CCamVideoChip::RWPortFX3(uint32_t* value, bool read, uint32_t mask) {
  if (!value) return kBadArgument;
  if (!usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint8_t c[2] = {0x20, static_cast<uint8_t>(read ? 1 : 0)};
  int32_t r;
  if (read) {
    uint8_t bytes[4] = {};
    r = usb_->SendCommand(c, 2, bytes, 4);
    *value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  } else {
    uint8_t bytes[8];
    for (int i = 0; i < 4; ++i) {
      bytes[i] = static_cast<uint8_t>(*value >> (8 * i));
      bytes[4 + i] = static_cast<uint8_t>(mask >> (8 * i));
    }
    r = usb_->SendCommand(c, 2, bytes, 8);
  }
  CiLog("CCamVideoChip::RWPortFX3: END, res = {:x}", r);
  return r;
}

int32_t CCamVideoChip::RWDirPortFX3(uint32_t value, uint32_t mask) {
  if (!usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint8_t c[2] = {0x21, 0};
  uint8_t bytes[8];
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    bytes[4 + i] = static_cast<uint8_t>(mask >> (8 * i));
  }
  const int32_t r = usb_->SendCommand(c, 2, bytes, 8);
  CiLog("CCamVideoChip::RWDirPortFX3: END, res = {:x}", r);
  return r;
}

int32_t CCamVideoChip::GetVersion(uint32_t* version, uint32_t* sensorId) {
  if (!version) return kBadArgument;
  if (!usb_ || !i2c_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("CCamVideoChip::GetVersion: Start");
  if (usb_->IsFx3()) {
    uint32_t port = 0;
    RWPortFX3(&port, true, 0);
    // If the line reads low, its direction is set first and then its level is driven high. The 100
    // ms pause follows in either case, before the first I2C probe.
    if ((port & 0x10) == 0) {
      RWDirPortFX3(0x10, 0x10);
      uint32_t high = 0x10;
      RWPortFX3(&high, false, 0x10);
    }
    Pause(100);
    CiLog("CCamVideoChip::GetVersion: ISP reset");
  }
  *version = 0;
  int32_t r = kFailure;
  // Addresses are tried in table order and the first that answers ends the search. The low byte of
  // the selector decides which register holds the identity. If none answers, *version stays 0 and
  // the last probe's status is returned.
  for (const uint16_t selector : kProbeAddresses) {
    uint8_t bytes[2] = {};
    const uint16_t low = selector & 0xFF;
    if (low == 0x3C) {
      r = i2c_->ReadReg(selector, 0x300A, bytes, 2);
      // A chip that answers at this address without being a 0x5640 is asked again at register 0,
      // where its own identity is taken from.
      if (r == 0 && Be16(bytes) != 0x5640) r = i2c_->ReadReg(selector, 0x0000, bytes, 2);
    } else if (low == 0x10 || low == 0x37 || low == 0x36) {
      r = i2c_->ReadReg(selector, 0x3000, bytes, 2);
    } else {
      r = i2c_->ReadReg(selector, 0x0000, bytes, 2);
    }
    if (r == 0) {
      *version = Be16(bytes);
      break;
    }
  }
  if (r != 0) return r;
  // Without a nonzero version, *sensorId is left untouched, so the caller should set it
  // beforehand.
  if (sensorId && *version != 0) {
    *sensorId = 0;
    if (*version == 0x5640) {
      uint8_t bytes[2] = {};
      if (i2c_->ReadReg(0x073D, 0x300A, bytes, 2) == 0) *sensorId = Be16(bytes);
    } else if (*version == kAp1302ChipId) {
      CiLog("CCamVideoChip::GetVersion: first chip ISP, check sensor ID");
      AP1302 coProcessor;
      coProcessor.Setup(i2c_, 0, false, 12);
      r = coProcessor.CoProcessorInit(nullptr);
      Pause(100);
      // Tries up to three sensor addresses behind the co-processor until one gives a nonzero
      // identity. r is reused, so on this path the result is the status of the last sensor read,
      // while *version is already set.
      for (int i = 0; i < 3 && *sensorId == 0; ++i) {
        uint16_t id = 0;
        r = coProcessor.ReadRegSensor(kSensorAddresses[i] & 0xFF, 0, &id, 1);
        *sensorId = id;
        Pause(100);
      }
    }
  }
  return r;
}

int32_t CCamVideoChip::LoadSettings() {
  if (!memory_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("CCamVideoChip::LoadSettings: START");
  settingsCount_ = 0;
  // All three pages (60 entries), the capacity of the table that calibration
  // saves, not only the first 40: a table saved full loads back whole.
  bool ended = false;
  for (uint32_t page = 0; page < kSettingsRows / kPageEntries && !ended; ++page) {
    // The buffer carries the request out and the rows back. Its head names the first entry, the
    // entry size and the byte count, high byte first: 20 entries of 16 bytes are 320, or 0x0140.
    // The third page starts at entry 40. The 0xFF fill makes entries that the read does not reach
    // look like the end of the table.
    std::vector<uint8_t> buffer(kPageEntries * kEntryBytes, 0xFF);
    buffer[0] = static_cast<uint8_t>(page * kPageEntries);
    buffer[1] = kEntryBytes;
    buffer[2] = 0x01;
    buffer[3] = 0x40;
    const int32_t r = memory_->Read(MR_BlockTable, buffer.data(), static_cast<uint32_t>(buffer.size()), 0);
    // Rows from earlier pages stay loaded and counted when a later page fails.
    if (r != 0) return r;
    for (uint32_t e = 0; e < kPageEntries; ++e) {
      const uint8_t* p = buffer.data() + e * kEntryBytes;
      // A first byte of 0xFF ends the table, so 0xFF cannot serve as a stored video mode. A table
      // erased by ClearSettings loads as zero rows.
      if (p[0] == 0xFF) {
        ended = true;
        break;
      }
      SettingsRow& row = settings_[page * kPageEntries + e];
      row.videoMode = p[0];
      row.lightMode = p[1];
      row.exposure = Be16(p + 2);
      row.gain = Be16(p + 4);
      row.blue = Be16(p + 6);
      row.red = Be16(p + 8);
      row.greenBlue = Be16(p + 10);
      row.greenRed = Be16(p + 12);
      row.level = Be16(p + 14);
      ++settingsCount_;
    }
  }
  CiLog("CCamVideoChip::LoadSettings: END({})", 0);
  return 0;
}

int32_t CCamVideoChip::SaveSettingsV() {
  // An empty table is refused rather than written; erasing is left to ClearSettings.
  if (settingsCount_ == 0) return kBadArgument;
  if (!memory_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("CCamVideoChip::SaveSettingsV: START");
  // The length counts the rows without the four-byte head: 3 rows give 48, sent as 0x00, 0x30.
  const uint32_t length = static_cast<uint32_t>(settingsCount_) * kEntryBytes;
  std::vector<uint8_t> buffer(length + 4);
  buffer[0] = 0x00;
  buffer[1] = kEntryBytes;
  buffer[2] = static_cast<uint8_t>(length >> 8);
  buffer[3] = static_cast<uint8_t>(length);
  for (uint64_t i = 0; i < settingsCount_; ++i) {
    const SettingsRow& row = settings_[i];
    uint8_t* p = buffer.data() + 4 + i * kEntryBytes;
    // The offsets must match those in LoadSettings. Both modes shrink to one byte here, so values
    // above 255 would not come back.
    p[0] = static_cast<uint8_t>(row.videoMode);
    p[1] = static_cast<uint8_t>(row.lightMode);
    PutBe16(p + 2, row.exposure);
    PutBe16(p + 4, row.gain);
    PutBe16(p + 6, row.blue);
    PutBe16(p + 8, row.red);
    PutBe16(p + 10, row.greenBlue);
    PutBe16(p + 12, row.greenRed);
    PutBe16(p + 14, row.level);
  }
  const int32_t r = memory_->Write(MR_BlockTable, buffer.data(), static_cast<uint32_t>(buffer.size()), 0);
  CiLog("CCamVideoChip::SaveSettingsV: END({})", r);
  return r;
}

int32_t CCamVideoChip::ClearSettings() {
  // A loaded manufacturer calibration protects the table. The call then returns 0 although nothing
  // was erased, so success does not prove an empty table.
  if (specificVersion_ != 0) {
    CiLog("CCamVideoChip::ClearSettingsV: SKIP, calibrated by manufacturer");
    return 0;
  }
  if (!memory_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("CCamVideoChip::ClearSettings: START");
  const uint8_t zero = 0;
  // The status byte is cleared first, and the table is touched only if that worked. The row count
  // falls to 0 only after the table write succeeds.
  int32_t r = memory_->Write(MR_HighLevelStatus, &zero, 1, 0);
  if (r == 0) {
    std::memset(static_cast<void*>(settings_), 0xFF, sizeof settings_);
    std::vector<uint8_t> buffer(kSettingsRows * kEntryBytes + 4, 0xFF);
    buffer[0] = 0x00;
    buffer[1] = kEntryBytes;
    // 0x03C0 is 960, the 60 rows of 16 bytes; these two bytes must change together with
    // kSettingsRows.
    buffer[2] = 0x03;
    buffer[3] = 0xC0;
    r = memory_->Write(MR_BlockTable, buffer.data(), static_cast<uint32_t>(buffer.size()), 0);
    if (r == 0) settingsCount_ = 0;
  }
  CiLog("CCamVideoChip::ClearSettings: END({})", r);
  return r;
}

int32_t CCamVideoChip::LoadSpecificCalibration() {
  if (!memory_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint8_t version[4];
  std::memset(version, 0xFF, sizeof version);
  int32_t r = memory_->Read(MR_SpecialCalibrationVersion, version, 4, 0);
  specificVersion_ = static_cast<uint32_t>(version[0]) << 24 | version[1] << 16 | version[2] << 8 | version[3];
  // Zero, as ClearSecificCalibration writes it, and all ones, the fill set before the read, both
  // mean that there is no calibration. Version and data then become zero, and the result is still
  // 0 if the read itself worked.
  if (specificVersion_ == 0 || specificVersion_ == 0xFFFFFFFF || r != 0) {
    specificVersion_ = 0;
    std::memset(specificData_, 0, sizeof specificData_);
  } else {
    r |= memory_->Read(MR_SpecialCalibrationData, specificData_, kSpecificDataBytes, 0);
    CiLog("CCamVideoChip::LoadSpecificCalibration: version {}", specificVersion_);
  }
  CiLog("CCamVideoChip::LoadSpecificCalibration: END({})", r);
  return r;
}

int32_t CCamVideoChip::ClearSecificCalibration() {
  if (!memory_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("CCamVideoChip::ClearSecificCalibration: START");
  // Version 0 also lifts the protection that ClearSettings checks.
  specificVersion_ = 0;
  std::memset(specificData_, 0xFF, sizeof specificData_);
  memory_->StartRamMapping();
  // A zero version is what the load takes for no calibration. Neither write returns early on
  // failure, so the mapping is finished on every path once started.
  const uint8_t zeros[4] = {};
  int32_t r = memory_->Write(MR_SpecialCalibrationVersion, zeros, 4, 0);
  r |= memory_->Write(MR_SpecialCalibrationData, specificData_, kSpecificDataBytes, 0);
  // On the flash the two writes reach the chip only at the finish, so its
  // failure is the writes' failure and is reported with them.
  r |= memory_->FinishRamMapping();
  CiLog("CCamVideoChip::ClearSecificCalibration: END({})", r);
  return r;
}

int32_t CCamVideoChip::SaveSpecificCalibration() {
  if (!memory_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("CCamVideoChip::SaveSpecificCalibration: START");
  memory_->StartRamMapping();
  // Written high byte first, as the load expects. The members are stored as they stand, and a
  // version of 0 would be read back as no calibration.
  const uint8_t version[4] = {static_cast<uint8_t>(specificVersion_ >> 24), static_cast<uint8_t>(specificVersion_ >> 16),
                              static_cast<uint8_t>(specificVersion_ >> 8), static_cast<uint8_t>(specificVersion_)};
  int32_t r = memory_->Write(MR_SpecialCalibrationVersion, version, 4, 0);
  r |= memory_->Write(MR_SpecialCalibrationData, specificData_, kSpecificDataBytes, 0);
  // As in the clear: the finish is where the flash stores the two writes.
  r |= memory_->FinishRamMapping();
  CiLog("CCamVideoChip::SaveSpecificCalibration: END({})", r);
  return r;
}

bool CCamVideoChip::FindSettingsRow(uint32_t videoMode, uint32_t lightKind, uint32_t* index,
                                    const uint16_t* level) const {
  if (!index) return false;
  // Several light kinds share one stored row: 4 and 18 use 18, 7 uses 1, 10 uses 2 and 13 uses 4.
  // The mapping is applied once, so kind 13 finds row 4 and is not sent on to 18. To reach row 4
  // by its own number, FindStoredRow must be called directly.
  uint32_t light = lightKind;
  if (lightKind == 4 || lightKind == 18)
    light = 18;
  else if (lightKind == 7)
    light = 1;
  else if (lightKind == 10)
    light = 2;
  else if (lightKind == 13)
    light = 4;
  return FindStoredRow(videoMode, light, index, level);
}

bool CCamVideoChip::FindStoredRow(uint32_t videoMode, uint32_t light, uint32_t* index, const uint16_t* level) const {
  if (!index) return false;
  // The first match wins, and a null level accepts any level. On a miss *index is left as it was,
  // so only the return value tells whether it is valid.
  for (uint64_t i = 0; i < settingsCount_ && i < kSettingsRows; ++i) {
    const SettingsRow& row = settings_[i];
    if (row.videoMode == videoMode && row.lightMode == light && (!level || row.level == *level)) {
      *index = static_cast<uint32_t>(i);
      return true;
    }
  }
  return false;
}

int32_t CCamVideoChip::GetReadyFlag(uint8_t* flag) {
  if (!flag) return kBadArgument;
  *flag = 1;
  return 0;
}

int32_t CCamVideoChip::GetFrameBuffer(uint8_t** buffer, uint32_t size) {
  if (!buffer || size == 0) return kBadArgument;
  // The chip object owns the buffer. The same size returns the same memory with its contents kept;
  // another size zeroes it and may move it, so pointers from earlier calls must be dropped.
  if (frameBuffer_.size() != size) frameBuffer_.assign(size, 0);
  *buffer = frameBuffer_.data();
  return 0;
}

int32_t CCamVideoChip::BindFullVideoSensor(void*, void** shared) {
  // Reports success but hands back null, so the caller must test the pointer, not the status.
  if (shared) *shared = nullptr;
  return 0;
}

}  // namespace ci
