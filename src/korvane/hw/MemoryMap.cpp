/*
 * Turns a record number into an address in the EEPROM or flash, and runs the high-level settings
 * protocol as a sequence of record accesses. The mapping is a table lookup, with extra arithmetic
 * for the records whose place depends on the device type, the offset or a header in the caller's
 * buffer. The settings functions share no state in this code: the stored status byte decides
 * whether the data and its time stamp count. Writing clears that byte before touching the data,
 * and both readers check it first.
 */
#include "korvane/hw/MemoryMap.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include "korvane/hw/bus/Memory.h"

namespace hwdeviceqzt {

namespace {

constexpr int32_t kBad = -2;
constexpr int32_t kNotKept = -1;
constexpr uint32_t kNone = 0xFFFFFFFF;

struct Row {
  uint32_t eeprom;  // kNone: not kept
  uint32_t flash;   // kNone: not a record
};

// By record number 1 to 35 (records 5, 9, 12 and 13 are computed).
constexpr Row kRows[36] = {
    {kNone, kNone},        // 0
    {0x1FF2, 0x2FFFC},     // 1 device type
    {0x1FD0, 0x2FFDC},     // 2 GUID and time
    {0x1BEC, 0x2FFD8},     // 3 abilities
    {kNone, kNone},        // 4
    {0x1FF0, 0x2FFFE},     // 5 installed lights
    {kNone, kNone},        // 6
    {0x1FF4, 0x30000},     // 7 high-level status
    {0x1BF0, 0x30001},     // 8 high-level time
    {0x2000, 0x30500},     // 9 high-level data
    {0x1BC0, 0x2FD28},     // 10 user data
    {kNone, kNone},        // 11
    {0x1C00, 0x30100},     // 12 block table
    {0, 0},                // 13 whole memory
    {kNone, kNone},        // 14
    {kNone, kNone},        // 15
    {0x1BA4, 0x2FFB4},     // 16 device serial
    {0x1B7C, 0x2FF8C},     // 17 focus table
    {kNone, 0x2FF88},      // 18 lens-shading status
    {kNone, 0x2FD88},      // 19 lens-shading data
    {0x1B3C, 0x2FD48},     // 20 label serial
    {0x1B3A, 0x2FD26},     // 21 display type
    {0x1B22, 0x2FD0E},     // 22 touch calibration
    {kNone, kNone},        // 23
    {0x1B18, 0x2FD02},     // 24 second light mask
    {0x1B14, 0x2FCFE},     // 25 magnetic data
    {kNone, 0x2F8FE},      // 26 specific data
    {kNone, 0x2F8CE},      // 27
    {kNone, 0x2F8CD},      // 28
    {kNone, 0x2F8B9},      // 29
    {kNone, 0x2F8B8},      // 30
    {kNone, 0x2F8B4},      // 31 special calibration version
    {kNone, 0x2ECB4},      // 32 special calibration data
    {kNone, 0x2ECB0},      // 33 lens type
    {kNone, 0x2EC90},      // 34 spectrometer serial
    {kNone, 0x2EC8F},      // 35 spectrometer type
};

}  // namespace

int32_t MapRecord(MemoryKind kind, int32_t record, const uint8_t* buffer, uint32_t length, uint32_t offset, bool write,
                  uint32_t deviceType, MappedRecord* out) {
  if (!out || !buffer || record < kFirstRecord || record > kLastRecord) return kBad;
  const bool eeprom = kind == MemoryKind::Eeprom;
  const Row& row = kRows[record];
  const uint32_t base = eeprom ? row.eeprom : row.flash;
  // Must come before the switch, because the sentinel would otherwise enter the address
  // arithmetic. The EEPROM also answers -1 for unassigned numbers such as 4, where the flash
  // answers -2.
  if (base == kNone) return eeprom ? kNotKept : kBad;
  // Filled locally and copied out at the end, so a refused request leaves the caller's result
  // untouched.
  MappedRecord m;
  m.length = length;
  switch (record) {
    case MR_InstalledLights:
      m.address = eeprom && deviceType == 11 ? 0x1FF6 : base;
      break;
    case MR_HighLevelData: {
      // Added in 64 bits so that a large offset is refused instead of wrapping: 0x2000 +
      // 0xFFFFF000 would become 0x1000 in 32 bits.
      const uint64_t at = static_cast<uint64_t>(base) + offset;
      // The flash takes a 16-bit page number; the EEPROM's limits are the
      // memory's (its record-9 transfer rules).
      if (!eeprom && at > 0xFFFFFF) return kBad;
      if (eeprom && at > 0xFFFFFFFFull) return kBad;
      m.address = static_cast<uint32_t>(at);
      break;
    }
    case MR_BlockTable: {
      // Keeps the subtraction of the header below from wrapping; a length of exactly 4 passes and
      // maps to an empty payload.
      if (write && length < 4) return kBad;
      // The header is taken from the caller's buffer for reads too, so its first four bytes must
      // be filled in before either kind of access. For the EEPROM, index 3 and unit 64 give 0x1C00
      // + 192 = 0x1CC0; a write of length 68 then moves 64 bytes, starting at byte 4 of the
      // buffer.
      const uint32_t index = buffer[0], unit = buffer[1];
      const uint32_t headerLength = static_cast<uint32_t>(buffer[2] << 8 | buffer[3]);
      const uint64_t start = static_cast<uint64_t>(base) + index * unit;
      const uint32_t transfer = write ? length - 4 : length;
      const uint64_t limit = eeprom ? kEepromBlockTableEnd : kFlashBlockTableEnd;
      // Both the header's length and the bytes actually moved stay inside.
      if (start + headerLength > limit || start + transfer > limit) return kBad;
      m.address = static_cast<uint32_t>(start);
      m.length = transfer;
      m.payloadOffset = write ? 4 : 0;
      break;
    }
    default:
      m.address = base;
      break;
  }
  *out = m;
  return 0;
}

SYSTEMTIME UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Derived from the same clock reading as the calendar fields, so both describe one instant.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  SYSTEMTIME s{};
  // The C calendar counts years from 1900 and months from 0, whereas the record holds the full
  // year and months from 1.
  s.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
  s.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
  s.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  s.wDay = static_cast<uint16_t>(tm.tm_mday);
  s.wHour = static_cast<uint16_t>(tm.tm_hour);
  s.wMinute = static_cast<uint16_t>(tm.tm_min);
  s.wSecond = static_cast<uint16_t>(tm.tm_sec);
  s.wMilliseconds = static_cast<uint16_t>(ms);
  return s;
}

void PackTime(const SYSTEMTIME& time, uint8_t out[16]) {
  const uint16_t fields[8] = {time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
                              time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
  for (int i = 0; i < 8; ++i) {
    // Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
    out[2 * i] = static_cast<uint8_t>(fields[i]);
    out[2 * i + 1] = static_cast<uint8_t>(fields[i] >> 8);
  }
}

SYSTEMTIME UnpackTime(const uint8_t in[16]) {
  uint16_t f[8];
  for (int i = 0; i < 8; ++i) f[i] = static_cast<uint16_t>(in[2 * i] | in[2 * i + 1] << 8);
  return SYSTEMTIME{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
}

int32_t WriteHighLevelSettings(IMemory& memory, const uint8_t* data, uint32_t length) {
  if (!data) return kBad;
  uint8_t status = 0;
  // Invalidates the old data first, so a write that fails midway leaves a status that readers
  // refuse.
  int32_t r = memory.Write(MR_HighLevelStatus, &status, 1, 0);
  if (r != 0) return r;
  r = memory.Write(MR_HighLevelData, data, length, 0);
  if (r != 0) return r;
  status = 1;
  r = memory.Write(MR_HighLevelStatus, &status, 1, 0);
  if (r != 0) return r;
  // The time stamp is the moment the data became valid, taken after the
  // data and the status were stored.
  uint8_t stamp[16];
  PackTime(UtcNow(), stamp);
  // A failure here is returned although the status is already 1, so the new data stays readable.
  return memory.Write(MR_HighLevelTime, stamp, 16, 0);
}

int32_t ReadHighLevelSettings(IMemory& memory, uint8_t* buffer, uint32_t length) {
  if (!buffer) return kBad;
  uint8_t status = 0;
  const int32_t r = memory.Read(MR_HighLevelStatus, &status, 1, 0);
  if (r != 0) return r;
  // The buffer is left unfilled in this case. The protocol stores no length, so the caller has to
  // know how many bytes were written.
  if (status != 1) return kHighLevelNotValid;
  return memory.Read(MR_HighLevelData, buffer, length, 0);
}

int32_t ReadHighLevelStatus(IMemory& memory, uint8_t* status, SYSTEMTIME* time) {
  if (!status || !time) return kBad;
  *time = SYSTEMTIME{};
  int32_t r = memory.Read(MR_HighLevelStatus, status, 1, 0);
  // A status other than 1 still answers 0 when the read succeeded; the caller tells the cases
  // apart by the status, and the time stays zero.
  if (r != 0 || *status != 1) return r;
  uint8_t stamp[16];
  r = memory.Read(MR_HighLevelTime, stamp, 16, 0);
  if (r == 0) *time = UnpackTime(stamp);
  return r;
}

int32_t ClearHighLevelSettings(IMemory& memory) {
  const uint8_t status = 0;
  // Cleared before the time, so if the second write fails the settings already count as invalid.
  const int32_t r = memory.Write(MR_HighLevelStatus, &status, 1, 0);
  if (r != 0) return r;
  uint8_t blank[16];
  std::memset(blank, 0xFF, sizeof blank);
  return memory.Write(MR_HighLevelTime, blank, 16, 0);
}

}  // namespace hwdeviceqzt
