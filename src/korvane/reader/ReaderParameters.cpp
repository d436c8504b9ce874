// The parameter operations of the reader object: one memory record each,
// converted between its stored form and the caller's, with the record's
// blank rule; the pixel-width mode, the product identifier, the colour
// matrix of the chip and the second camera's address on the two-camera
// readers.
#include <cstdlib>
#include <cstring>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/reader/CamReaderDevice.h"

namespace ci {

using namespace hwdeviceqzt;

namespace {

// Joins n bytes with the most significant first: 12 34 gives 0x1234. More than 4 bytes would push
// the first ones out of the 32-bit result.
uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// Tells whether a record looks erased, which is a run of 0xFF bytes. With n = 0 it answers true.
bool AllBlank(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0xFF) return false;
  return true;
}

constexpr uint32_t kLscDataBytes = 512;
constexpr size_t kSpectrometerBytes = 32;

// Logs START, holds the lock and logs END with the result on the way out.
class Step {
 public:
  // The guard is declared before the name, so the lock is held before START is logged. The lock
  // pointer is dereferenced at once and must be set.
  Step(std::recursive_mutex* lock, const char* name) : guard_(*lock), name_(name) {
    CiLog("CCamReaderDevice::{}: START", name_);
  }
  // Returns its argument, so an operation can end with a single return; the END line is logged
  // while the lock is still held.
  int32_t End(int32_t r) const {
    CiLog("CCamReaderDevice::{}: END({})", name_, r);
    return r;
  }

 private:
  std::lock_guard<std::recursive_mutex> guard_;
  const char* name_;
};

// Logs a refused pointer without taking the lock; used before a Step is opened.
int32_t Invalid(const char* name) {
  CiLog("CCamReaderDevice::{}: Invalid parameter", name);
  return kBadArgument;
}

}  // namespace

// Gates the focus run and the device parameters 16 (write) and 17. An identifier of 0, which
// GetDevicePID gives when it got none, is not in the list.
bool IsAutofocusProductId(uint16_t pid) {
  for (const uint16_t p : {0xE222, 0xE231, 0xE238, 0xE2A3, 0xE322, 0xE331, 0xE338, 0xE3A3})
    if (p == pid) return true;
  return false;
}

// Both conditions must hold: a device type outside the list and a chip other than 0x5640. For
// example, type 30 is refused whatever its chip.
bool TenBitModeApplies(uint32_t deviceType, uint32_t chipVersion) {
  for (const uint32_t t : {22u, 30u, 32u, 34u, 45u, 46u, 53u, 54u, 57u, 58u, 62u, 84u})
    if (t == deviceType) return false;
  return chipVersion != 0x5640;
}

// Hands the bytes over exactly as stored, an erased record included; callers that want the blank
// rule use MemoryReadBlankAsZero or apply their own.
int32_t CCamReaderDevice::MemoryRead(const char* name, int32_t record, uint8_t* buffer, uint32_t length) {
  Step s(deviceLock_, name);
  return s.End(Memory().Read(record, buffer, length, 0));
}

int32_t CCamReaderDevice::MemoryReadBlankAsZero(const char* name, int32_t record, void* out, uint32_t length) {
  Step s(deviceLock_, name);
  uint8_t b[32];
  // The local buffer limits this helper to 32 bytes; longer records must go through MemoryRead.
  if (length > sizeof b) return s.End(kBadArgument);
  const int32_t r = Memory().Read(record, b, length, 0);
  if (r == 0) {
    // An erased record (all 0xFF) reads as zeros.
    if (AllBlank(b, length)) std::memset(b, 0, length);
    // The copy happens after a successful read, so the caller's variable keeps its old value on
    // failure.
    std::memcpy(out, b, length);
  }
  return s.End(r);
}

// Base of most write operations: a single memory write under the lock. The pointer is not checked
// here, so callers do that first.
int32_t CCamReaderDevice::MemoryWrite(const char* name, int32_t record, const uint8_t* data, uint32_t length) {
  Step s(deviceLock_, name);
  return s.End(Memory().Write(record, data, length, 0));
}

int32_t CCamReaderDevice::GetGUIDAndTime(uint8_t* guid, uint8_t* time) {
  if (!guid || !time) return kBadArgument;
  Step s(deviceLock_, "GetGUIDAndTime");
  // Read into a local block first, so neither output is changed when the read fails.
  uint8_t b[32];
  const int32_t r = Memory().Read(MR_GuidAndTime, b, 32, 0);
  if (r == 0) {
    std::memcpy(guid, b, 16);
    std::memcpy(time, b + 16, 16);
  }
  return s.End(r);
}

// Joins the two halves into one 32-byte write, in the layout GetGUIDAndTime splits again.
int32_t CCamReaderDevice::SetGUIDAndTime(const uint8_t* guid, const uint8_t* time) {
  if (!guid || !time) return kBadArgument;
  uint8_t b[32];
  std::memcpy(b, guid, 16);
  std::memcpy(b + 16, time, 16);
  return MemoryWrite("SetGUIDAndTime", MR_GuidAndTime, b, 32);
}

int32_t CCamReaderDevice::GetDeviceType(uint32_t* out) {
  if (!out) return kBadArgument;
  Step s(deviceLock_, "GetDeviceType");
  *out = 0;
  uint8_t b[2];
  const int32_t r = Memory().Read(MR_DeviceType, b, 2, 0);
  // Two bytes, most significant first. No blank rule applies, so an erased record is reported as
  // 0xFFFF.
  if (r == 0) *out = Be(b, 2);
  return s.End(r);
}

// Stores the low 16 bits; higher bits of the type are dropped.
int32_t CCamReaderDevice::SetDeviceType(uint32_t type) {
  const uint8_t b[2] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
  return MemoryWrite("SetDeviceType", MR_DeviceType, b, 2);
}

int32_t CCamReaderDevice::GDA(uint32_t* out) {
  if (!out) return kBadArgument;
  Step s(deviceLock_, "GDA");
  *out = 0;
  uint8_t b[4];
  const int32_t r = Memory().Read(MR_DeviceAbilities, b, 4, 0);
  if (r == 0) {
    // An erased record means no abilities. Otherwise the low 12 bits are masked out: a stored
    // 0x01000ABC is reported as 0x01000000.
    const uint32_t d = Be(b, 4);
    CiLog("CCamReaderDevice::GDA: d= {:08X}", d);
    *out = d == 0xFFFFFFFF ? 0 : d & ~0xFFFu;
  }
  return s.End(r);
}

int32_t CCamReaderDevice::SetDeviceAbilities(uint32_t abilities) {
  // Stores the full 32 bits, most significant byte first. The low 12 bits reach the memory, but
  // GDA does not report them.
  const uint8_t b[4] = {static_cast<uint8_t>(abilities >> 24), static_cast<uint8_t>(abilities >> 16),
                        static_cast<uint8_t>(abilities >> 8), static_cast<uint8_t>(abilities)};
  CiLog("CCamReaderDevice::SetDeviceAbilities: buf = {:02X} {:02X} {:02X} {:02X}", b[0], b[1], b[2], b[3]);
  return MemoryWrite("SetDeviceAbilities", MR_DeviceAbilities, b, 4);
}

int32_t CCamReaderDevice::RUD(uint8_t* out) {
  if (!out) return kBadArgument;
  // Cleared first, so a read that fails without writing leaves 16 zero bytes with the caller. An
  // erased record comes back as 0xFF bytes.
  std::memset(out, 0, 16);
  return MemoryRead("RUD", MR_UserData, out, 16);
}

int32_t CCamReaderDevice::WriteUserData(const uint8_t* data) {
  if (!data) return kBadArgument;
  return MemoryWrite("WriteUserData", MR_UserData, data, 16);
}

int32_t CCamReaderDevice::GetInstalledLights(uint32_t* out) {
  if (!out) return kBadArgument;
  Step s(deviceLock_, "GetInstalledLights");
  *out = 0;
  uint8_t b[2];
  const int32_t r = Memory().Read(MR_InstalledLights, b, 2, 0);
  // Big-endian 16-bit value without a blank rule: an erased record shows 0xFFFF, that is, sixteen
  // bits set.
  if (r == 0) {
    *out = Be(b, 2);
    CiLog("CCamReaderDevice::GetInstalledLights: Lights = {:08X}", *out);
  }
  return s.End(r);
}

int32_t CCamReaderDevice::SetInstalledLights(uint32_t lights) {
  CiLog("CCamReaderDevice::SetInstalledLights: lights= {:08X}", lights);
  // Only 16 bits are stored; lights above bit 15 are lost here.
  const uint8_t b[2] = {static_cast<uint8_t>(lights >> 8), static_cast<uint8_t>(lights)};
  return MemoryWrite("SetInstalledLights", MR_InstalledLights, b, 2);
}

// The 8 stored bytes become the number in the machine's own byte order, and an erased record gives
// 0.
int32_t CCamReaderDevice::ReadDeviceSerial(uint64_t* out) {
  if (!out) return Invalid("ReadDeviceSerial");
  return MemoryReadBlankAsZero("ReadDeviceSerial", MR_DeviceSerial, out, 8);
}

int32_t CCamReaderDevice::WriteDeviceSerial(const uint64_t* serial) {
  if (!serial) return Invalid("WriteDeviceSerial");
  uint8_t b[8];
  std::memcpy(b, serial, 8);
  return MemoryWrite("WriteDeviceSerial", MR_DeviceSerial, b, 8);
}

// Returns the 64-byte label serial. If that record is erased, it builds the text from the older
// 8-byte serial and stores it as the label, so this read may write to memory and later reads find
// the label directly.
int32_t CCamReaderDevice::ReadDeviceSerialNew(uint8_t* out) {
  if (!out) return Invalid("ReadDeviceSerialNew");
  Step s(deviceLock_, "ReadDeviceSerialNew");
  uint8_t label[64];
  int32_t r = Memory().Read(MR_LabelSerial, label, 64, 0);
  if (r != 0) return s.End(r);
  if (!AllBlank(label, 64)) {
    std::memcpy(out, label, 64);
    return s.End(0);
  }
  std::memset(out, 0, 64);
  uint8_t old[8];
  r = Memory().Read(MR_DeviceSerial, old, 8, 0);
  // No older serial either: the caller gets 64 zero bytes and the result of the read, and nothing
  // is written.
  if (r != 0 || AllBlank(old, 8)) return s.End(r);
  // The stored number is little-endian; the text starts at its most
  // significant non-zero byte.
  static constexpr char kHex[] = "0123456789ABCDEF";
  // At most 16 digits are produced, so the rest of the 64 bytes stays zero and ends the text.
  uint8_t text[64] = {};
  size_t n = 0;
  bool started = false;
  for (int i = 7; i >= 0; --i) {
    const uint8_t v = old[i];
    if (!started) {
      if (v == 0) continue;
      started = true;
      // The leading byte loses its zero digit, while later bytes keep theirs: stored EF CD 0B 09
      // 00 00 00 00 becomes 90BCDEF. A serial of 0 gives an empty text.
      if (v < 0x10) {
        text[n++] = static_cast<uint8_t>(kHex[v]);
        continue;
      }
    }
    text[n++] = static_cast<uint8_t>(kHex[v >> 4]);
    text[n++] = static_cast<uint8_t>(kHex[v & 15]);
  }
  std::memcpy(out, text, 64);
  // The caller already has the text at this point; a failed write is still reported as the result.
  return s.End(Memory().Write(MR_LabelSerial, text, 64, 0));
}

// Copies 64 bytes whatever the text's length, so the caller must supply a full block, padded after
// the terminator.
int32_t CCamReaderDevice::WriteDeviceSerialNew(const uint8_t* text) {
  if (!text) return Invalid("WriteDeviceSerialNew");
  return MemoryWrite("WriteDeviceSerialNew", MR_LabelSerial, text, 64);
}

int32_t CCamReaderDevice::ReadDeviceDisplayType(uint16_t* out) {
  if (!out) return Invalid("ReadDeviceDisplayType");
  Step s(deviceLock_, "ReadDeviceDisplayType");
  uint8_t b[2];
  const int32_t r = Memory().Read(MR_DisplayType, b, 2, 0);
  // Stored least significant byte first, unlike the device type: 34 12 reads as 0x1234. An erased
  // record gives 0.
  if (r == 0) *out = AllBlank(b, 2) ? 0 : static_cast<uint16_t>(b[0] | b[1] << 8);
  return s.End(r);
}

int32_t CCamReaderDevice::WriteDeviceDisplayType(const uint16_t* type) {
  if (!type) return Invalid("WriteDeviceDisplayType");
  const uint8_t b[2] = {static_cast<uint8_t>(*type), static_cast<uint8_t>(*type >> 8)};
  return MemoryWrite("WriteDeviceDisplayType", MR_DisplayType, b, 2);
}

// The caller's buffer must take 24 bytes; an uncalibrated, erased record arrives as zeros.
int32_t CCamReaderDevice::ReadTouchCalibrationData(uint8_t* out) {
  if (!out) return Invalid("ReadTouchCalibrationData");
  return MemoryReadBlankAsZero("ReadTouchCalibrationData", MR_TouchCalibration, out, 24);
}

int32_t CCamReaderDevice::WriteTouchCalibrationData(const uint8_t* data) {
  if (!data) return Invalid("WriteTouchCalibrationData");
  return MemoryWrite("WriteTouchCalibrationData", MR_TouchCalibration, data, 24);
}

// A 4-byte record in the machine's byte order, separate from the 16-bit big-endian one of
// GetInstalledLights; erased reads as 0.
int32_t CCamReaderDevice::ReadInstalledLightsRFS(uint32_t* out) {
  if (!out) return Invalid("ReadInstalledLightsRFS");
  return MemoryReadBlankAsZero("ReadInstalledLightsRFS", MR_InstalledLightsRFS, out, 4);
}

int32_t CCamReaderDevice::WriteInstalledLightsRFS(uint32_t lights) {
  uint8_t b[4];
  std::memcpy(b, &lights, 4);
  return MemoryWrite("WriteInstalledLightsRFS", MR_InstalledLightsRFS, b, 4);
}

int32_t CCamReaderDevice::ReadMagneticData(uint32_t* out) {
  if (!out) return Invalid("ReadMagneticData");
  Step s(deviceLock_, "ReadMagneticData");
  uint8_t b[4];
  const int32_t r = Memory().Read(MR_MagneticData, b, 4, 0);
  // No blank rule here: an erased record is passed on as 0xFFFFFFFF.
  if (r == 0) std::memcpy(out, b, 4);
  return s.End(r);
}

int32_t CCamReaderDevice::WriteMagneticData(uint32_t value) {
  uint8_t b[4];
  std::memcpy(b, &value, 4);
  return MemoryWrite("WriteMagneticData", MR_MagneticData, b, 4);
}

// Fills 1024 bytes of the caller's buffer, which has no length to check. Erased bytes arrive as
// 0xFF.
int32_t CCamReaderDevice::ReadSpecificData(uint8_t* out) {
  if (!out) return Invalid("ReadSpecificData");
  return MemoryRead("ReadSpecificData", MR_SpecificData, out, 1024);
}

int32_t CCamReaderDevice::WriteSpecificData(const uint8_t* data) {
  if (!data) return Invalid("WriteSpecificData");
  return MemoryWrite("WriteSpecificData", MR_SpecificData, data, 1024);
}

// Gives the raw 4 bytes that LscLength interprets as a header; an erased record is not translated.
int32_t CCamReaderDevice::ReadLSCStatus(uint32_t* out) {
  if (!out) return Invalid("ReadLSCStatus");
  Step s(deviceLock_, "ReadLSCStatus");
  uint8_t b[4];
  const int32_t r = Memory().Read(MR_LSCStatus, b, 4, 0);
  if (r == 0) std::memcpy(out, b, 4);
  return s.End(r);
}

// Must come before WriteLSCData, which takes the amount to write from this stored record and not
// from its caller.
int32_t CCamReaderDevice::WriteLSCStatus(const uint32_t* status) {
  if (!status) return Invalid("WriteLSCStatus");
  uint8_t b[4];
  std::memcpy(b, status, 4);
  return MemoryWrite("WriteLSCStatus", MR_LSCStatus, b, 4);
}

// Works out from the status record how many bytes of lens-shading data there are. First byte 1
// means a computed length, 2 the full 512 bytes, and other values, erased 0xFF included, give
// kNoLensShading. The callers hold the lock.
int32_t CCamReaderDevice::LscLength(uint8_t header[4], uint32_t* length, const char* name) {
  const int32_t r = Memory().Read(MR_LSCStatus, header, 4, 0);
  if (r != 0) return r;
  if (header[0] == 1) {
    // The count is little-endian in bytes 1 and 2. Flag 1 selects 3 units per item instead of 2,
    // and flag 2 adds half again. A count of 100 with both flags gives 300 + 150 = 450; a count of
    // 128 gives 384 + 192 = 576, which is over 512 and refused.
    const uint32_t count = static_cast<uint32_t>(header[1] | header[2] << 8);
    const uint32_t n = header[3] & 1 ? 3 * count : 2 * count;
    *length = header[3] & 2 ? n + n / 2 : n;
    if (*length > kLscDataBytes) {
      // The data record holds 512 bytes and the caller's buffer has no
      // length: a header asking for more is refused.
      CiLog("CCamReaderDevice::{}: ERROR - the header asks for {} bytes", name, *length);
      return kBadArgument;
    }
    return 0;
  }
  if (header[0] == 2) {
    *length = kLscDataBytes;
    return 0;
  }
  return kNoLensShading;
}

// The caller cannot learn the length from this call; a buffer of 512 bytes covers every length
// LscLength accepts.
int32_t CCamReaderDevice::ReadLSCData(uint8_t* out) {
  if (!out) return Invalid("ReadLSCData");
  Step s(deviceLock_, "ReadLSCData");
  uint8_t header[4];
  uint32_t length = 0;
  int32_t r = LscLength(header, &length, "ReadLSCData");
  if (r == kNoLensShading) CiLog("CCamReaderDevice::ReadLSCData: ERROR - LSC NOT Initialized({})", r);
  if (r != 0) return s.End(r);
  // A header of kind 1 with count 0 is valid and succeeds without touching the data record.
  return s.End(length ? Memory().Read(MR_LSCData, out, length, 0) : 0);
}

// Reads as many bytes from data as the stored status asks for, so the caller's block must match
// the status written before.
int32_t CCamReaderDevice::WriteLSCData(const uint8_t* data) {
  if (!data) return Invalid("WriteLSCData");
  Step s(deviceLock_, "WriteLSCData");
  uint8_t header[4];
  uint32_t length = 0;
  int32_t r = LscLength(header, &length, "WriteLSCData");
  if (r == kNoLensShading)
    CiLog("CCamReaderDevice::WriteLSCData: LSC NOT Initialized. Write LSC STATUS DATA!!!({})", r);
  if (r != 0) return s.End(r);
  return s.End(length ? Memory().Write(MR_LSCData, data, length, 0) : 0);
}

// Big-endian version number, with 0 for an erased record. On a failed read the output is left
// alone, which is why Calibrate and Set10Bits preset it to 0 and so take a failure as no special
// calibration.
int32_t CCamReaderDevice::ReadSpecialCalibrationVersion(uint32_t* out) {
  if (!out) return Invalid("ReadSpecialCalibrationVersion");
  Step s(deviceLock_, "ReadSpecialCalibrationVersion");
  uint8_t b[4];
  const int32_t r = Memory().Read(MR_SpecialCalibrationVersion, b, 4, 0);
  if (r == 0) {
    const uint32_t v = Be(b, 4);
    *out = v == 0xFFFFFFFF ? 0 : v;
  }
  return s.End(r);
}

int32_t CCamReaderDevice::ReadLensType(uint32_t* out) {
  if (!out) return Invalid("ReadLensType");
  Step s(deviceLock_, "ReadLensType");
  uint8_t b[4];
  const int32_t r = Memory().Read(MR_LensType, b, 4, 0);
  if (r == 0) std::memcpy(out, b, 4);
  if (*out == 0xFFFFFFFF) *out = 0;
  return s.End(r);
}

int32_t CCamReaderDevice::WriteLensType(const uint32_t* type) {
  if (!type) return Invalid("WriteLensType");
  uint8_t b[4];
  std::memcpy(b, type, 4);
  return MemoryWrite("WriteLensType", MR_LensType, b, 4);
}

int32_t CCamReaderDevice::ReadSpectrometerSN(char* out) {
  if (!out) return Invalid("ReadSpectrometerSN");
  Step s(deviceLock_, "ReadSpectrometerSN");
  uint8_t b[kSpectrometerBytes];
  const int32_t r = Memory().Read(MR_SpectrometerSN, b, kSpectrometerBytes, 0);
  if (r == 0) {
    if (AllBlank(b, kSpectrometerBytes)) {
      out[0] = '\0';
    } else {
      for (size_t i = 0; i < kSpectrometerBytes && b[i] != 0; ++i) out[i] = static_cast<char>(b[i]);
    }
  }
  return s.End(r);
}

int32_t CCamReaderDevice::WriteSpectrometerSN(const char* text) {
  if (!text) return kBadArgument;
  // The search stops after 32 bytes, so an unterminated text is not read beyond that and is
  // refused below.
  const size_t n = ::strnlen(text, kSpectrometerBytes);
  if (n >= kSpectrometerBytes) {
    // 31 characters and the terminator fit the record; a longer text would
    // be cut without a word.
    CiLog("CCamReaderDevice::WriteSpectrometerSN: ERROR - the text is longer than {} characters",
          kSpectrometerBytes - 1);
    return kBadArgument;
  }
  uint8_t b[kSpectrometerBytes];
  // Bytes after the terminator stay 0xFF: the text AB is stored as 41 42 00 and 29 bytes of 0xFF.
  // An empty text stores a 0 first, so the record no longer counts as erased.
  std::memset(b, 0xFF, sizeof b);
  std::memcpy(b, text, n);
  b[n] = 0;
  return MemoryWrite("WriteSpectrometerSN", MR_SpectrometerSN, b, kSpectrometerBytes);
}

int32_t CCamReaderDevice::ReadSpectrometerType(uint8_t* out) {
  if (!out) return Invalid("ReadSpectrometerType");
  Step s(deviceLock_, "ReadSpectrometerType");
  uint8_t b = 0;
  const int32_t r = Memory().Read(MR_SpectrometerType, &b, 1, 0);
  if (r == 0) *out = b;
  if (*out == 0xFF) *out = 0;
  return s.End(r);
}

int32_t CCamReaderDevice::WriteSpectrometerType(const uint8_t* type) {
  if (!type) return Invalid("WriteSpectrometerType");
  return MemoryWrite("WriteSpectrometerType", MR_SpectrometerType, type, 1);
}

int32_t CCamReaderDevice::WriteHighLevelSettings(const uint8_t* data, uint32_t length) {
  if (!data || length == 0) return kBadArgument;
  Step s(deviceLock_, "WriteHighLevelSettings");
  // The namespace is spelled out because inside the class the plain name finds this method and
  // hides the free function of the same name.
  return s.End(hwdeviceqzt::WriteHighLevelSettings(Memory(), data, length));
}

int32_t CCamReaderDevice::ReadHighLevelSettings(uint8_t* buffer, uint32_t length) {
  if (!buffer || length == 0) return kBadArgument;
  Step s(deviceLock_, "ReadHighLevelSettings");
  // Reading into a temporary keeps the caller's buffer unchanged if the read fails part way.
  std::vector<uint8_t> copy(length);
  const int32_t r = hwdeviceqzt::ReadHighLevelSettings(Memory(), copy.data(), length);
  if (r == 0) std::memcpy(buffer, copy.data(), length);
  return s.End(r);
}

int32_t CCamReaderDevice::ReadHighLevelSettingsStatus(uint8_t* time) {
  if (!time) return kBadArgument;
  Step s(deviceLock_, "ReadHighLevelSettingsStatus");
  uint8_t status = 0;
  SYSTEMTIME stamp{};
  int32_t r = ReadHighLevelStatus(Memory(), &status, &stamp);
  CiLog("CCamReaderDevice::ReadHighLevelSettings: buf({:x})", status);
  if (r != 0) return s.End(r);
  // A status byte other than 1 means there are no valid settings; the time output is then left
  // unwritten, as it is after a failed read.
  if (status != 1) return s.End(kHighLevelNotValid);
  PackTime(stamp, time);
  return s.End(0);
}

int32_t CCamReaderDevice::ClearHighLevelSettingsStatus() {
  Step s(deviceLock_, "ClearHighLevelSettingsStatus");
  return s.End(ClearHighLevelSettings(Memory()));
}

// Shared path to the selected chip's numbered commands. It takes no lock itself and needs a chip
// to have been selected.
int32_t CCamReaderDevice::ChipCommand(int32_t code, void* data) { return currentVideoChip_->ExecuteCommand(code, data); }

int32_t CCamReaderDevice::Set10Bits(uint8_t mode) {
  uint32_t special = 0;
  ReadSpecialCalibrationVersion(&special);
  // A reader with a special calibration is held at mode 0: a request for mode 1 is turned into 0
  // and then handled like any other request.
  if (special != 0) {
    CiLog("CCamReaderDevice::Set10Bits: Exit - Factory Calibrated");
    mode = 0;
  }
  if (!TenBitModeApplies(deviceType_, chipId1_)) {
    CiLog("CCamReaderDevice::Set10Bits: Exit - not used");
    return 0;
  }
  // Repeating the current mode is skipped, except on chip 0x50, which gets the command again each
  // time.
  if (mode == tenBitMode_ && chipId1_ != 0x50) {
    CiLog("CCamReaderDevice::Set10Bits: Exit - mode is the same");
    return 0;
  }
  std::lock_guard<std::recursive_mutex> guard(*deviceLock_);
  CiLog("CCamReaderDevice::Set10Bits: enter");
  int32_t r = 0;
  // Chips 0x50 and 0x265 switch the width by command. Chip 0x1621 is asked through command 15
  // whether it does so itself; itself stays 0 if the command fills in nothing, and a port line is
  // used then.
  bool chipSwitches = chipId1_ == 0x50 || chipId1_ == 0x265;
  if (chipId1_ == 0x1621) {
    uint8_t itself = 0;
    ChipCommand(15, &itself);
    chipSwitches = itself != 0;
  }
  if (chipSwitches) {
    uint8_t m = mode;
    r = ChipCommand(14, &m);
  } else if (isFX3_) {
    // The value and the mask name the same bit, so the other lines are left out of the change.
    // 0x4000000 is bit 26 and 0x08 is bit 3, the positions Get10Bits shifts down to read the mode.
    r = port_.Write(kPortGpio, mode ? 0x4000000u : 0u, 0x4000000u);
  } else {
    r = port_.Write(kPortA, mode ? 0x08u : 0u, 0x08u);
  }
  tenBitMode_ = mode;
  CiLog("CCamReaderDevice::Set10Bits: end({})", r);
  return r;
}

int32_t CCamReaderDevice::Get10Bits(uint32_t* bit) {
  if (!bit) return kBadArgument;
  if (!TenBitModeApplies(deviceType_, chipId1_)) {
    *bit = 0;
    CiLog("CCamReaderDevice::Get10Bits: Exit - not used");
    return 0;
  }
  Step s(deviceLock_, "Get10Bits");
  uint32_t value = 0;
  int32_t r = 0;
  if (isFX3_) {
    // The mode lives on line 26, the line Set10Bits drives and the port's
    // set-up makes an output; line 24 is a lamp line on some readers and
    // says nothing about the pixel width.
    r = port_.Read(kPortGpio, &value);
    *bit = value >> 26 & 1;
  } else {
    r = port_.Read(kPortA, &value);
    *bit = value >> 3 & 1;
  }
  return s.End(r);
}

uint16_t CCamReaderDevice::GetDevicePID() {
  std::lock_guard<std::recursive_mutex> guard(*deviceLock_);
  CiLog("CCamReaderDevice::GetDevicePID: Start");
  // Stays 0 if the device supplies no identifier, and 0 counts as a reader without a focus drive.
  uint16_t pid = 0;
  usbDevice_.GetParam(2, &pid);
  return pid;
}

// Asks the chip for the colour matrix of the light named in the request and stores a pointer to it
// in the same request. The block must reach past offset 44 by the size of a pointer.
int32_t CCamReaderDevice::ReadColorCorrectionMat(const ColorMatrixParam* param) {
  if (!param || !param->request) return Invalid("ReadColorCorrectionMat");
  uint8_t* request = param->request;
  uint32_t selector = 0, light = 0;
  std::memcpy(&selector, request + kColorRequestSelector, 4);
  std::memcpy(&light, request + kColorRequestLight, 4);
  // Selector 0 and the erased-looking 0xFFFFFFFF both choose variant 1; another value, such as 5,
  // chooses 2.
  const uint32_t variant = selector != 0 && selector != 0xFFFFFFFF ? 2 : 1;
  // The caller frees the matrix with free().
  auto* matrix = static_cast<uint8_t*>(std::calloc(48, 1));
  if (!matrix) return kFailure;
  // The query points at local variables, so it is valid just for the duration of the call below.
  ColorMatrixQuery query{light, matrix, param->flags, &variant};
  const int32_t r = currentVideoChip_->GetSpecificValues(&query);
  if (r == 0) {
    // Ownership passes to the caller here. Offset 44 is not a multiple of 8, so the pointer is
    // copied bytewise instead of assigned. On failure the field is not touched and the matrix is
    // freed.
    std::memcpy(request + kColorRequestMatrix, &matrix, sizeof matrix);
  } else {
    std::free(matrix);
  }
  CiLog("CCamReaderDevice::ReadColorCorrectionMat: END({})", r);
  return r;
}

// Gives one of the two cameras of a type 30 reader its own I2C address, so that both can be
// reached. Other types return 0 at once.
int32_t CCamReaderDevice::InitializeQP68() {
  if (deviceType_ != 30) return 0;
  Step s(deviceLock_, "InitializeQP68");
  int32_t r = port_.Write(kPortGpio, 0, 0x1);
  if (r != 0) return s.End(r);
  uint8_t byte = 0;
  // An answer at 0x073D means the address was changed earlier, so the change is skipped and just
  // the port lines are set.
  if (i2c_.ReadReg(0x073D, 0x3100, &byte, 1) == 0) {
    CiLog("CCamReaderDevice::InitializeQP68: already ok {:x}", byte);
    return s.End(port_.Write(kPortGpio, 1, 0x400001));
  }
  i2c_.ReadReg(0x073C, 0x3100, &byte, 1);
  CiLog("CCamReaderDevice::InitializeQP68: old address {:x}", byte);
  const uint8_t address = 0x7A;
  // Written through the old device word 0x073C; from then on the chip is expected at 0x073D. The
  // value 0x7A is 0x3D, the low byte of the new word, shifted left by one.
  r = i2c_.WriteReg(0x073C, 0x3100, &address, 1);
  if (r != 0) return s.End(r);
  // The variable still holds the value read from the old address. Clearing it keeps a failed read,
  // whose result is not checked, from passing the comparison below.
  byte = 0;
  i2c_.ReadReg(0x073D, 0x3100, &byte, 1);
  CiLog("CCamReaderDevice::InitializeQP68: new address {:x}", byte);
  if (byte != 0x7A) {
    CiLog("CCamReaderDevice::InitializeQP68: error in change address");
    return s.End(kFailure);
  }
  r = port_.Write(kPortGpio, 1, 0x400001);
  if (r != 0) return s.End(r);
  uint8_t id1[2] = {}, id2[2] = {};
  // These two reads serve the log; their failure does not change the result.
  i2c_.ReadReg(0x073C, 0x300A, id1, 2);
  i2c_.ReadReg(0x073D, 0x300A, id2, 2);
  CiLog("CCamReaderDevice::InitializeQP68: chipId = {:x} {:x}, chipId2 = {:x} {:x}", id1[0], id1[1], id2[0], id2[1]);
  return s.End(0);
}

}  // namespace ci
