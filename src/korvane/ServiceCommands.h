// The identity, memory and service commands: the records they take and the
// two guard texts of the destructive ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane {

// Guard texts of the whole-memory erase (command 67) and of the USB
// re-enumeration (special command 31). They are an interlock against a
// command sent by mistake, not authentication: anyone who can send reader
// commands can send them. Compared exactly, length included (12
// characters, no terminator needed).
inline constexpr char kEraseGuardText[] = "ERASE-MEMORY";
inline constexpr char kRenumGuardText[] = "USB-RENUM-GO";
inline constexpr size_t kGuardTextLength = 12;
static_assert(sizeof(kEraseGuardText) == kGuardTextLength + 1);
static_assert(sizeof(kRenumGuardText) == kGuardTextLength + 1);

// Answers of these commands beyond those of Commands.h and Handlers.h.
inline constexpr int32_t kReaderConnected = -19617;
inline constexpr int32_t kCannotOpen = -19620;
inline constexpr int32_t kCannotInitialize = -19623;
inline constexpr int32_t kIdentityMismatch = -19625;
inline constexpr int32_t kNoGuid = -19627;
inline constexpr int32_t kForeignMemoryImage = static_cast<int32_t>(0x80000005u);

// Where a memory image holds the controller hardware number of its reader.
inline constexpr size_t kHardwareNumberOffset = 6940;
inline constexpr size_t kHardwareNumberOffsetNewer = 195846;

#pragma pack(push, 1)
// Parameter of commands 43, 67 and 76.
struct SpecialCommandRecord {
  char path[256];
  int32_t code;
  uint32_t dataSize;
  void* data;
  uint32_t* returnedLength;
};

// Parameter of command 71.
struct WriteRequest {
  int32_t recordSize;
  char path[256];
  uint8_t reserved0[41];
  uint8_t labelSerialSelected;
  char labelSerial[64];
  uint8_t reserved1[18];
  uint8_t magneticSelected;
  int32_t magneticData;
  uint8_t lightsSelected;
  uint8_t reserved2[2];
  int32_t lightSetCode;
  uint8_t reserved3[1028];
  uint8_t colourData[144];
  uint8_t colourSelected;
  uint8_t reserved4[7];
};

// Parameter of command 68.
struct IdentityChangeRecord {
  uint8_t guid[16];
  uint8_t userData[16];
  uint8_t month;
};

// Parameter of command 59.
struct CommonParamQuery {
  int32_t simpleDeviceType;
  int32_t query;
  int32_t answer1;
  int32_t answer2;
  int32_t lightSetCode;
  int32_t lightMask;
};
#pragma pack(pop)

// Parameter of command 86: the frame descriptor and a flag byte.
struct ColourMatrixRequest {
  uint8_t* descriptor;
  uint8_t flag;
};

static_assert(sizeof(SpecialCommandRecord) == 280);
static_assert(offsetof(SpecialCommandRecord, code) == 256);
static_assert(offsetof(SpecialCommandRecord, dataSize) == 260);
static_assert(offsetof(SpecialCommandRecord, data) == 264);
static_assert(offsetof(SpecialCommandRecord, returnedLength) == 272);
static_assert(sizeof(WriteRequest) == 1576);
static_assert(offsetof(WriteRequest, path) == 4);
static_assert(offsetof(WriteRequest, labelSerialSelected) == 301);
static_assert(offsetof(WriteRequest, labelSerial) == 302);
static_assert(offsetof(WriteRequest, magneticSelected) == 384);
static_assert(offsetof(WriteRequest, magneticData) == 385);
static_assert(offsetof(WriteRequest, lightsSelected) == 389);
static_assert(offsetof(WriteRequest, lightSetCode) == 392);
static_assert(offsetof(WriteRequest, colourData) == 1424);
static_assert(offsetof(WriteRequest, colourSelected) == 1568);
static_assert(offsetof(IdentityChangeRecord, userData) == 16);
static_assert(offsetof(IdentityChangeRecord, month) == 32);
static_assert(sizeof(CommonParamQuery) == 24);
static_assert(offsetof(CommonParamQuery, lightMask) == 20);
static_assert(offsetof(ColourMatrixRequest, flag) == 8);

// Frame descriptor offsets read and written by command 86.
inline constexpr size_t kDescriptorChannels = 4;
inline constexpr size_t kDescriptorChipValue = 16;
inline constexpr size_t kDescriptorMatrix = 44;
// The matrix block the caller receives; it frees it with std::free.
inline constexpr size_t kColourMatrixBytes = 48;

int32_t RP_FX_ChangeDevice(void* parameter);
int32_t RP_FX_Write2Device(void* parameter);
int32_t RP_FX_ExecuteSpecialCommand(void* parameter);
int32_t RP_FX_EraseWholeDevice(void* parameter);
int32_t RP_FX_RestoreMemoryDump(void* parameter);
int32_t RP_FX_ChangeGMUD(void* parameter);
int32_t RP_FX_GetCommonDeviceParam(void* parameter);
int32_t RP_FX_ReadColorCorrectionMat(void* parameter, uint8_t lockMode, uint64_t device);

// The installed-lights word of a record's light mask: bits 0-4 stay, bit 5
// gives bits 1 and 5, bit 11 bit 8, bit 12 bit 9.
uint32_t InstalledLightsFromMask(uint32_t lightMask);

}  // namespace korvane
