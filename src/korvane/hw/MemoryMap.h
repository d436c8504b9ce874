// The record map of the reader's non-volatile memory: where each numbered
// record (1 to 35) lives in the I2C EEPROM of the FX2 readers and in the SPI
// flash of the FX3 readers, the block table's 4-byte header, and the
// high-level settings protocol over records 7, 8 and 9.
#pragma once

#include <cstdint>

namespace hwdeviceqzt {

class IMemory;

enum MemoryRecord : int32_t {
  MR_DeviceType = 1,
  MR_GuidAndTime = 2,
  MR_DeviceAbilities = 3,
  MR_InstalledLights = 5,
  MR_HighLevelStatus = 7,
  MR_HighLevelTime = 8,
  MR_HighLevelData = 9,
  MR_UserData = 10,
  MR_BlockTable = 12,
  MR_WholeMemory = 13,
  MR_DeviceSerial = 16,
  MR_FocusTable = 17,
  MR_LSCStatus = 18,
  MR_LSCData = 19,
  MR_LabelSerial = 20,
  MR_DisplayType = 21,
  MR_TouchCalibration = 22,
  MR_InstalledLightsRFS = 24,
  MR_MagneticData = 25,
  MR_SpecificData = 26,
  MR_SpecialCalibrationVersion = 31,
  MR_SpecialCalibrationData = 32,
  MR_LensType = 33,
  MR_SpectrometerSN = 34,
  MR_SpectrometerType = 35,
};

inline constexpr int32_t kFirstRecord = 1;
inline constexpr int32_t kLastRecord = 35;
// The answer of a high-level read while the data is not marked valid.
inline constexpr int32_t kHighLevelNotValid = -21;

// The block table: its area and the video-chip settings table inside it.
inline constexpr uint32_t kEepromBlockTable = 0x1C00;
inline constexpr uint32_t kEepromBlockTableEnd = 0x1FD0;
inline constexpr uint32_t kFlashBlockTable = 0x30100;
inline constexpr uint32_t kFlashBlockTableEnd = 0x304FF;
inline constexpr uint32_t kSettingsEntryBytes = 16;
inline constexpr uint32_t kSettingsEntries = 60;
inline constexpr uint32_t kEepromHighLevelData = 0x2000;
inline constexpr uint32_t kFlashHighLevelData = 0x30500;

enum class MemoryKind { Eeprom, Flash };

// Where one access goes. For a block-table write the payload starts after
// the header and `length` is the passed length minus 4.
struct MappedRecord {
  uint32_t address = 0;
  uint32_t length = 0;
  uint32_t payloadOffset = 0;  // into the caller's buffer
};

// Maps (record, buffer, length, offset) to an address: -2 for a record
// outside 1..35, a null buffer, a block-table header beyond its area (or a
// write shorter than its header), or a flash address past 24 bits; -1 for
// records the EEPROM does not keep (18, 19, 26-35). `deviceType` is needed
// for record 5 of the EEPROM (type 11 keeps it at 0x1FF6).
int32_t MapRecord(MemoryKind kind, int32_t record, const uint8_t* buffer, uint32_t length, uint32_t offset,
                  bool write, uint32_t deviceType, MappedRecord* out);

// A time stamp as the records keep it: eight little-endian 16-bit fields.
struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);

// The current UTC time.
SYSTEMTIME UtcNow();
// The 16 stored bytes of a time stamp and back.
void PackTime(const SYSTEMTIME& time, uint8_t out[16]);
SYSTEMTIME UnpackTime(const uint8_t in[16]);

// The high-level settings (the caller holds the reader's lock):
// write: status 0, the data at record 9 offset 0, status 1, the UTC time;
// the first failing step ends it with its result.
int32_t WriteHighLevelSettings(IMemory& memory, const uint8_t* data, uint32_t length);
// -21 unless the status is 1; then `length` bytes of record 9.
int32_t ReadHighLevelSettings(IMemory& memory, uint8_t* buffer, uint32_t length);
// The status byte and, when it is 1, the time of the write (else zeros).
int32_t ReadHighLevelStatus(IMemory& memory, uint8_t* status, SYSTEMTIME* time);
// Status 0 and a blank time; the data stays.
int32_t ClearHighLevelSettings(IMemory& memory);

}  // namespace hwdeviceqzt
