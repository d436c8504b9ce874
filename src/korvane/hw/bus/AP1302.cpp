/*
 * Turns register reads and writes into I2C transfers with the high byte first, and builds the
 * firmware download, the sensor pass-through and the settings on top of them. Setup has to run
 * first, because the transfers return kBadArgument while no bus is bound. CoProcessorInit then
 * resets the chip, loads the firmware and writes the starting registers. The setters update their
 * remembered values only after their transfers succeed, so a failed change is not mistaken for one
 * the chip holds. Results are combined with OR: nonzero means some step failed, but the number
 * need not be one step's code (1 | -2 gives -1).
 */
#include "korvane/hw/bus/AP1302.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/usb/FirmwareStore.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using hwdeviceqzt::CiLog;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The bus word for the two reset writes in CoProcessorInit; the other co-processor registers are
// reached through device_.
constexpr uint16_t kResetDevice = 0x0507;
// Start of the address range that receives the firmware. Each block after the first starts here
// again, so the image position is never part of the address.
constexpr uint16_t kWindow = 0x8000;
constexpr uint32_t kBlock = 8192;

// Rows are id, lower, upper, fallback. The ids have gaps (67, 71 and 72 are absent), so a row
// cannot be indexed by id minus 61: index 6 holds id 68. Keep kParameterRows equal to the number
// of rows, since a larger count would add all-zero rows.
constexpr AP1302::ParameterRange kRanges[AP1302::kParameterRows] = {
    {61, 0, 1, 0},     {62, 0, 31, 16},  {63, 0, 31, 16},  {64, 0, 31, 16},       {65, 0, 31, 16},  {66, 0, 31, 16},
    {68, 0, 1, 0},     {69, 0, 65535, 0}, {70, 0, 65535, 0}, {73, 0, 255, 0},     {74, 2800, 15000, 6000},
    {75, 0, 1, 1},     {76, 0, 16, 0},    {77, 0, 100, 20},  {78, 0, 100, 100},   {79, 0, 511, 0},  {80, 0, 3, 0},
};

}  // namespace

AP1302::AP1302() = default;

// Setup only binds the object to the bus. The remembered register values
// (control byte, sensor mode, output size set, the flag states) describe the
// chip, not the binding: a repeated driver bring-up calls Setup again but
// leaves a running firmware in place, so the registers still hold what was
// last written. Clearing them here would make the setters skip writes the
// chip needs (a remembered sensor mode 0 against a chip left in mode 2 skips
// the switch back to 0) instead of only repeating ones it already holds.
int32_t AP1302::Setup(hwdeviceqzt::II2C* i2c, uint16_t sensorDevice, bool sensorDirect, uint16_t actuatorDevice) {
  if (!i2c) return 1;
  i2c_ = i2c;
  sensor_ = sensorDevice;
  direct_ = sensorDirect;
  actuator_ = actuatorDevice;
  // This replaces any word given earlier through SetDevice, so a caller that needs its own word
  // has to set it after Setup.
  device_ = sensorDirect ? 0x853C : 0x073C;
  // Parameters() points at this copy, which is all zeros until the first Setup and is restored to
  // the defaults by each later one.
  std::memcpy(table_, kRanges, sizeof table_);
  rows_ = kParameterRows;
  return 0;
}

// Sends count words in one transfer, each with its high byte first: 0x0265 goes out as 02 65. A
// null pointer is refused even when count is 0.
int32_t AP1302::WriteRegICP(uint16_t reg, const uint16_t* values, uint32_t count) {
  if (!i2c_ || !values) return hwdeviceqzt::kBadArgument;
  // The mutex has to be recursive: PassWrite, PassRead and the advanced register methods already
  // hold it when they get here, and a plain mutex would deadlock.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  CiLog("AP1302::WriteRegICP: addr = {:#04x}, pBuf = {:#04x}, length = {}", reg, count ? values[0] : 0, count);
  std::vector<uint8_t> bytes(2 * static_cast<size_t>(count));
  for (uint32_t i = 0; i < count; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(values[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(values[i]);
  }
  return i2c_->WriteReg(device_, reg, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The same transfer with four bytes per value, highest first: 0x00290014 goes out as 00 29 00 14.
int32_t AP1302::WriteRegICP32(uint16_t reg, const uint32_t* values, uint32_t count) {
  if (!i2c_ || !values) return hwdeviceqzt::kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  CiLog("AP1302::WriteRegICP: addr = {:#04x}, pBuf = {:#04x}, length = {}", reg, count ? values[0] : 0, count);
  std::vector<uint8_t> bytes(4 * static_cast<size_t>(count));
  for (uint32_t i = 0; i < count; ++i)
    for (int k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<uint8_t>(values[i] >> (24 - 8 * k));
  return i2c_->WriteReg(device_, reg, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

int32_t AP1302::ReadRegICP(uint16_t reg, uint16_t* values, uint32_t count) {
  if (!i2c_ || !values) return hwdeviceqzt::kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<uint8_t> bytes(2 * static_cast<size_t>(count));
  const int32_t r = i2c_->ReadReg(device_, reg, bytes.data(), static_cast<uint32_t>(bytes.size()));
  // The decoding runs whatever ReadReg returned, so the caller's values are overwritten on a
  // failed read too. Only the return value tells whether they mean anything.
  for (uint32_t i = 0; i < count; ++i) values[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  CiLog("AP1302::ReadRegICP: addr = {:#04x}, pBuf = {:#04x}, length = {}", reg, count ? values[0] : 0, count);
  return r;
}

int32_t AP1302::ReadRegICP32(uint16_t reg, uint32_t* values, uint32_t count) {
  if (!i2c_ || !values) return hwdeviceqzt::kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<uint8_t> bytes(4 * static_cast<size_t>(count));
  const int32_t r = i2c_->ReadReg(device_, reg, bytes.data(), static_cast<uint32_t>(bytes.size()));
  for (uint32_t i = 0; i < count; ++i) {
    values[i] = 0;
    for (int k = 0; k < 4; ++k) values[i] = values[i] << 8 | bytes[4 * i + k];
  }
  CiLog("AP1302::ReadRegICP: addr = {:#04x}, pBuf = {:#04x}, length = {}", reg, count ? values[0] : 0, count);
  return r;
}

// The target is fixed at 0x00290014 and the caller supplies just the data. The lock covers both
// transfers, so no other thread can put a different address into 0xF038 between them.
int32_t AP1302::WriteRegICPAdv(uint32_t value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Write32(0xF038, 0x00290014) | Write32(0xE000, value);
}

// 0xF038 takes the address and 0xE000 gives the data. Both belong to one access, hence the lock
// around the pair.
int32_t AP1302::ReadRegICPAdv(uint32_t address, uint32_t* value) {
  if (!value) return hwdeviceqzt::kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Write32(0xF038, address) | ReadRegICP32(0xE000, value, 1);
}

// Sleeps before each read, so even a register that is ready costs 2 ms, and a timeout takes at
// least 4 seconds. The expected value must lie inside the mask or it can never match. The lock is
// taken per read only, so other threads can use the bus between polls unless the caller holds it.
int32_t AP1302::WaitRegister(uint16_t reg, uint16_t expected, uint16_t mask) {
  for (int i = 0; i < 2000; ++i) {
    Pause(2);
    uint16_t value = 0;
    const int32_t r = ReadRegICP(reg, &value, 1);
    // The result is r and not a plain 0, because a failed read also leaves a number in value that
    // may happen to match. The failure still reaches the caller this way.
    if ((value & mask) == expected) return r;
    if (r != 0) return 1;
  }
  return 1;
}

// Writes one sensor register through the co-processor. The low three bits of 0x60AC must be clear
// before the request is filled in, and clear again before it counts as done. The lock is held
// throughout because all pass-through requests share these registers.
int32_t AP1302::PassWrite(uint16_t sensorDevice, uint16_t reg, uint16_t value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  int32_t r = WaitRegister(0x60AC, 0, 0x0007);
  r |= Write32(0x60A8, 2);
  r |= Write32(0x60A0, value);
  // The device goes in from bit 17 and the register in bits 0-15. Device 0x10 becomes 0x190, so
  // with register 0x3000 the word is 0x03203000.
  r |= Write32(0x60A4, (static_cast<uint32_t>(sensorDevice | 0x180) << 17) | reg);
  r |= Write16(0x60AC, 0x0301);
  r |= WaitRegister(0x60AC, 0, 0x0007);
  return r;
}

// The read counterpart of PassWrite. The caller builds the address word, because the sensor's has
// 0x180 added to the device and the actuator's does not.
int32_t AP1302::PassRead(uint32_t addressWord, uint16_t* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  int32_t r = WaitRegister(0x60AC, 0, 0x0007);
  r |= Write32(0x60A8, 2);
  // A read puts the address word where PassWrite puts its data; the result is fetched from 0x60A4
  // after the second wait.
  r |= Write32(0x60A0, addressWord);
  r |= Write32(0x60A4, 0x000060A4);
  r |= Write16(0x60AC, 0x0032);
  r |= WaitRegister(0x60AC, 0, 0x0007);
  r |= ReadRegICP(0x60A4, value, 1);
  return r;
}

int32_t AP1302::WriteRegSensor(uint16_t sensorDevice, uint16_t reg, const uint16_t* values, uint32_t count) {
  if (!i2c_ || !values) return hwdeviceqzt::kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  CiLog("AP1302::WriteRegSensor: addr = {:#04x}, pBuf = {:#04x}, length = {}", reg, count ? values[0] : 0, count);
  // A directly wired sensor is addressed on the bus under its own device word, in one transfer.
  // Otherwise each value costs a full PassWrite with its two waits.
  if (direct_) {
    std::vector<uint8_t> bytes(2 * static_cast<size_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
      bytes[2 * i] = static_cast<uint8_t>(values[i] >> 8);
      bytes[2 * i + 1] = static_cast<uint8_t>(values[i]);
    }
    return i2c_->WriteReg(sensorDevice, reg, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  int32_t r = 0;
  for (uint32_t i = 0; i < count; ++i) r |= PassWrite(sensorDevice, reg, values[i]);
  return r;
}

int32_t AP1302::ReadRegSensor(uint16_t sensorDevice, uint16_t reg, uint16_t* values, uint32_t count) {
  if (!i2c_ || !values) return hwdeviceqzt::kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  int32_t r = 0;
  if (direct_) {
    std::vector<uint8_t> bytes(2 * static_cast<size_t>(count));
    r = i2c_->ReadReg(sensorDevice, reg, bytes.data(), static_cast<uint32_t>(bytes.size()));
    for (uint32_t i = 0; i < count; ++i) values[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  } else {
    for (uint32_t i = 0; i < count; ++i)
      r |= PassRead((static_cast<uint32_t>(sensorDevice | 0x180) << 17) | reg, &values[i]);
  }
  CiLog("AP1302::ReadRegSensor: addr = {:#04x}, pBuf = {:#04x}, length = {}", reg, count ? values[0] : 0, count);
  return r;
}

// The command is fixed at 2, whatever the first argument is, and the access goes through the
// co-processor even when the sensor is wired directly. The data byte is the high half of the word
// read: 0x5A00 gives 0x5A.
int32_t AP1302::ReadRegAct(uint8_t, uint8_t* value) {
  if (!value) return hwdeviceqzt::kBadArgument;
  uint16_t word = 0;
  const int32_t r = PassRead((static_cast<uint32_t>(actuator_) << 17) | 2, &word);
  *value = static_cast<uint8_t>(word >> 8);
  CiLog("AP1302::ReadRegAct: cmd = {:#02x}, data = {:#02x}", 2, *value);
  return r;
}

// SetControlByte and SetSensorMode do their read-modify-write between this and Commit.
int32_t AP1302::Open() { return Write16(0x1184, 1); }

// Success needs 0x1184 to read back as 0 in all sixteen bits; if it stays nonzero through the
// polls, the calling setter fails and remembers nothing.
int32_t AP1302::Commit() { return Write16(0x1184, 0x000B) | WaitRegister(0x1184, 0, 0xFFFF); }

int32_t AP1302::SetControlByte(uint8_t value) {
  // The remembered byte starts at 0x8A, so asking a new object for 0x8A sends nothing.
  if (value == controlByte_) return 0;
  int32_t r = Open();
  uint16_t word = 0;
  r |= ReadRegICP(0x2012, &word, 1);
  // The high byte belongs to other settings and is kept: 0x1234 with value 0x81 becomes 0x1281.
  word = static_cast<uint16_t>((word & 0xFF00) | value);
  r |= Write16(0x2012, word);
  r |= Commit();
  if (r == 0) controlByte_ = value;
  return r;
}

// Accepts modes 0 to 5 and replaces just the low four bits of 0x2014, so 0x0123 with mode 2
// becomes 0x0122. An unchanged mode causes no bus traffic.
int32_t AP1302::SetSensorMode(uint32_t mode) {
  if (mode > 5) return hwdeviceqzt::kBadArgument;
  if (mode == sensorMode_) return 0;
  int32_t r = Open();
  uint16_t word = 0;
  r |= ReadRegICP(0x2014, &word, 1);
  word = static_cast<uint16_t>((word & 0xFFF0) | mode);
  r |= Write16(0x2014, word);
  r |= Commit();
  if (r == 0) sensorMode_ = mode;
  return r;
}

// Width and height go out as two words in one write starting at 0x2000. Nothing is remembered
// here, so repeated calls write again; the once-only rule is in InitOutputSizeBySensor.
int32_t AP1302::SetOutputSize(uint16_t width, uint16_t height) {
  const uint16_t size[2] = {width, height};
  return Open() | WriteRegICP(0x2000, size, 2) | Commit();
}

// Picks the full output size from the id in sensor register 0x3000, for example 4212 x 3120 for
// 0x0153. After a success it does nothing until ClearOutputSize is called.
int32_t AP1302::InitOutputSizeBySensor() {
  if (outputSizeSet_) return 0;
  int32_t r = SetControlByte(0x81);
  uint16_t id = 0;
  r |= ReadRegSensor(sensor_, 0x3000, &id, 1);
  if (id == 0x0050)
    r |= SetOutputSize(4908, 3684);
  else if (id == 0x0153)
    r |= SetOutputSize(4212, 3120);
  else if (id == 0x1457)
    r |= SetOutputSize(2592, 1944);
  // The flag says that no step failed, not that a size was written: an id other than the three
  // above sets it too. After a failure it stays false and the next call tries again.
  if (r == 0) outputSizeSet_ = true;
  return r;
}

// Replaces the low four bits of 0x5058 and keeps the rest. It writes on each call, with no
// comparison against the remembered value and no Open or Commit.
int32_t AP1302::SetMode5058(uint32_t value) {
  uint16_t word = 0;
  int32_t r = ReadRegICP(0x5058, &word, 1);
  r |= Write16(0x5058, static_cast<uint16_t>((word & 0xFFF0) | (value & 0x0F)));
  if (r == 0) mode5058_ = value;
  return r;
}

int32_t AP1302::ClearFlag2010() {
  uint16_t word = 0;
  int32_t r = ReadRegICP(0x2010, &word, 1);
  // Clears bit 4 alone: 0x0011 becomes 0x0001.
  r |= Write16(0x2010, static_cast<uint16_t>(word & ~0x0010));
  if (r == 0) flag2010_ = 0;
  return r;
}

int32_t AP1302::SetFlags52CA() {
  uint16_t word = 0;
  int32_t r = ReadRegICP(0x52CA, &word, 1);
  // The two masks together cover the low six bits, so these end up as 0x32 whatever was there,
  // while the upper ten are kept: 0xFFFF becomes 0xFFF2.
  r |= Write16(0x52CA, static_cast<uint16_t>((word & ~0x000D) | 0x0032));
  if (r == 0) state52CA_ = 2;
  return r;
}

int32_t AP1302::ClearFlags5440() {
  uint16_t word = 0;
  int32_t r = ReadRegICP(0x5440, &word, 1);
  r |= Write16(0x5440, static_cast<uint16_t>(word & ~0x0003));
  if (r == 0) state5440_ = 0;
  return r;
}

// Sends the chip a table of registers, at the address the chip itself reports in 0x1176. Each
// entry becomes two words, 0xB000 plus the byte count and then the register: 0x00086004 gives
// 0xB008, 0x6004.
int32_t AP1302::WriteRegisterList(const uint32_t* entries, uint32_t count) {
  if (!entries && count) return hwdeviceqzt::kBadArgument;
  std::vector<uint16_t> table;
  uint32_t length = 10;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t bytes = (entries[i] >> 16) & 0xFF;
    table.push_back(static_cast<uint16_t>(0xB000 | bytes));
    table.push_back(static_cast<uint16_t>(entries[i]));
    // The length starts at 10 and grows by 4 plus the byte count per entry. The six entries from
    // CoProcessorInit carry 20 bytes, so 10 + 24 + 20 = 54.
    length += 4 + bytes;
  }
  // Two zero words end the table; an empty list still sends them.
  table.push_back(0);
  table.push_back(0);
  uint16_t address = 0;
  int32_t r = ReadRegICP(0x1176, &address, 1);
  r |= WriteRegICP(address, table.data(), static_cast<uint32_t>(table.size()));
  // Like the setters' remembered values, the length is that of the last
  // list the co-processor took.
  if (r == 0) listLength_ = length;
  return r;
}

// Fills a 17-point table with a straight line from 0 to 1024 in steps of 64. Point 3 is 192 and
// goes to 0x6080; point 16 is 1024 and goes to 0x609A. The first failed write stops the loop and
// leaves the earlier points written.
int32_t AP1302::SetFocusRange() {
  const int32_t lower = 0, upper = 1024;
  CiLog("AP1302::SetFocusRange: Range MIN = {0} (h{0:04X}), MAX = {1} (h{1:04X})", lower, upper);
  for (uint16_t i = 0; i <= 16; ++i) {
    const float point = static_cast<float>(upper - lower) * 0.0625f * static_cast<float>(i) + static_cast<float>(lower);
    const uint16_t value = static_cast<uint16_t>(static_cast<int32_t>(point));
    CiLog("AP1302::SetFocusRange: LUT[{0}] = {1} (h{1:04X})", i, value);
    const int32_t r = Write16(static_cast<uint16_t>(0x607A + 2 * i), value);
    if (r != 0) return r;
  }
  return 0;
}

// The operator | does not short-circuit, so all six writes are attempted and a failure in any of
// them shows in the result.
int32_t AP1302::LoadAdvancedSettings() {
  return Write32(0xF038, 0x00840000) | Write32(0xE008, 0x0E055313) | Write32(0xE00C, 0x00453718) |
         Write32(0xE010, 0x00180027) | Write32(0xE014, 0x00411217) | Write32(0xE018, 0x1400002A);
}

// Relies on the checks in CoProcessorInit: with length under 8 KiB or bootLength over it, the
// unsigned subtractions here would wrap around.
int32_t AP1302::Download(const uint8_t* bytes, uint32_t length, uint32_t bootLength, int32_t before) {
  // The words go out high byte first, which keeps the image's byte order;
  // an odd tail byte is padded with 0. The blocks past the first 8 KiB go
  // out only while no step so far, the reset and its waits included
  // (`before`), has failed.
  auto send = [&](uint16_t at, uint32_t from, uint32_t n) {
    std::vector<uint16_t> words((n + 1) / 2);
    for (uint32_t i = 0; i < n; ++i) {
      const uint16_t b = bytes[from + i];
      words[i / 2] = static_cast<uint16_t>(words[i / 2] | (i % 2 == 0 ? b << 8 : b));
    }
    return WriteRegICP(at, words.data(), static_cast<uint32_t>(words.size()));
  };
  // The first 8 KiB go out in two parts with the write to 0x6002 between them. For the built-in
  // image that is 884 bytes at 0x8000, then 7308 bytes at 0x8374.
  int32_t r = send(kWindow, 0, bootLength);
  r |= Write16(0x6002, 2);
  Pause(2);
  r |= send(static_cast<uint16_t>(kWindow + bootLength), bootLength, kBlock - bootLength);
  uint32_t at = kBlock;
  // The built-in image has 55964 bytes left here: six whole blocks, then a tail of 6812. An image
  // that is an exact multiple of 8 KiB has no tail.
  while ((before | r) == 0 && length - at >= kBlock) {
    r |= send(kWindow, at, kBlock);
    at += kBlock;
  }
  if ((before | r) == 0 && at < length) r |= send(kWindow, at, length - at);
  return r;
}

int32_t AP1302::CoProcessorInit(const CoProcessorImage* image) {
  if (!i2c_) return hwdeviceqzt::kBadArgument;
  std::vector<uint8_t> builtIn;
  const uint8_t* bytes = nullptr;
  uint32_t length = 0, bootLength = 0;
  if (!image) {
    uint16_t state = 0;
    const int32_t r = ReadRegICP(0x6002, &state, 1);
    // A finished download leaves 0xFFFF in 0x6002, so this value means the firmware is running.
    // Just the built-in image takes this shortcut; a caller's own image is always loaded after a
    // reset.
    if (state == 0xFFFF) {
      CiLog("AP1302::CoProcessorInit: already initialized");
      return r;
    }
    const int32_t loaded = hwdeviceqzt::LoadFirmwareImage(kAp1302Image, builtIn);
    // The size must match exactly because the boot length used below belongs to an image of that
    // size.
    if (loaded != 0 || builtIn.size() != kAp1302ImageBytes) {
      CiLog("AP1302::CoProcessorInit: ERROR - the built-in image is not installed or does not match ({})", loaded);
      return hwdeviceqzt::kFailure;
    }
    bytes = builtIn.data();
    length = kAp1302ImageBytes;
    bootLength = kAp1302BootLength;
  } else {
    bytes = image->data;
    length = image->length;
    bootLength = image->bootLength;
  }
  // The download's layout needs the first 8 KiB whole, the boot part inside it.
  if (!bytes || length < kAp1302MinimumImage || bootLength > kBlock || bootLength > length) {
    CiLog("AP1302::CoProcessorInit: ERROR - image of {} bytes with boot length {} refused", length, bootLength);
    return hwdeviceqzt::kBadArgument;
  }
  const uint8_t hold[2] = {0x00, 0x00}, run[2] = {0x00, 0x02};
  // Reset uses a different device word, so it calls the bus directly instead of going through
  // WriteRegICP, which would address device_.
  int32_t r = i2c_->WriteReg(kResetDevice, 0x0014, hold, 2);
  Pause(100);
  r |= i2c_->WriteReg(kResetDevice, 0x0014, run, 2);
  Pause(500);
  // The chip must answer with its id and show 0 in 0x6002 before the download. A failure does not
  // return here: it is passed to Download in r, which then holds back the blocks past the first 8
  // KiB.
  r |= WaitRegister(0x0000, kAp1302ChipId, 0xFFFF);
  r |= WaitRegister(0x6002, 0, 0xFFFF);
  r |= Download(bytes, length, bootLength, r);
  // Marks the download as finished; the check at the top of a later call looks for this value.
  r |= Write16(0x6002, 0xFFFF);
  r |= WaitRegister(0x6002, 0xFFFF, 0xFFFF);
  uint32_t ignored = 0;
  // The value read is dropped, but a failed transfer still counts in the result.
  r |= ReadRegICPAdv(0x002A00A0, &ignored);
  if (!image) r |= Write16(0x1184, 1) | Write16(0x2012, 0x0081) | Write16(0x1184, 3);
  r |= LoadAdvancedSettings();
  r |= Write16(0x6132, 0x4700);
  uint32_t v = 0;
  r |= ReadRegICPAdv(0x00290014, &v);
  // Completes a read-modify-write of 0x00290014, the address WriteRegICPAdv is fixed to. The upper
  // half is kept: 0x12345678 becomes 0x12340233.
  r |= WriteRegICPAdv((v & 0xFFFF0000u) | 0x0233);
  r |= Write16(0x53B4, 0);
  const uint32_t list[6] = {0x00022000, 0x00022002, 0x00020002, 0x00020006, 0x00086004, 0x000401B0};
  r |= WriteRegisterList(list, 6);
  CiLog("AP1302::CoProcessorInit: END, res = {:x}", r);
  return r;
}

}  // namespace ci
