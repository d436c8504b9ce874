// Chip result records that other subsystems read: counted lists, byte and
// text fields, and the result of a signature check. Shared with the chip
// library byte for byte, 4-byte packing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#pragma pack(push, 4)

// A counted list of 8-byte slots: pointers to records, or values such as
// notification codes (the code in the low 32 bits). Count 0 may come with a
// null array.
struct RFIDList {
  uint32_t Count;
  uint64_t* Items;
};

// A block of bytes.
struct RFIDBinaryData {
  uint32_t Type;
  uint32_t Status;
  uint32_t Length;
  uint8_t* Data;
};

// A text with its format name.
struct RFIDStringData {
  uint32_t Type;
  uint32_t Status;
  char Format[32];
  uint32_t Length;
  char* Data;
};

// An unsigned number.
struct RFIDIntegerData {
  uint32_t Type;
  uint32_t Status;
  uint32_t Value;
};

// A date and time.
struct RFIDDateTimeData {
  uint32_t Type;
  uint32_t Status;
  uint16_t Year;
  uint8_t Month;
  uint8_t Day;
  uint8_t Hour;
  uint8_t Minute;
  uint8_t Second;
  uint8_t Reserved;
  uint16_t Milliseconds;
};

// What the chip library answers to a signature check (one per thread).
struct RFIDSignatureCheckResult {
  RFIDBinaryData Signature;
  RFIDStringData Reserved;
  RFIDBinaryData DataToSign;
  RFIDBinaryData Certificate;
  RFIDList* Notifications;
  RFIDList* CertificateChain;
};

// One raw command to the card in the current chip reader (module command
// 12528): the caller sets Kind to 1 and the command bytes, allocating the
// record with room for CommandLength of them; the chip module sets the
// response pointer (readable until its next exchange), the status word and
// the response length.
struct TRFIDRawApdu {
  uint16_t Kind;
  const uint8_t* Response;
  uint16_t StatusWord;
  uint32_t ResponseLength;
  uint16_t CommandLength;
  uint8_t Command[1];
};

#pragma pack(pop)

static_assert(offsetof(TRFIDRawApdu, Response) == 4);
static_assert(offsetof(TRFIDRawApdu, StatusWord) == 12);
static_assert(offsetof(TRFIDRawApdu, ResponseLength) == 16);
static_assert(offsetof(TRFIDRawApdu, CommandLength) == 20);
static_assert(offsetof(TRFIDRawApdu, Command) == 22);
static_assert(sizeof(RFIDList) == 12);
static_assert(sizeof(RFIDBinaryData) == 20);
static_assert(std::is_standard_layout_v<RFIDBinaryData> && std::is_trivially_copyable_v<RFIDBinaryData>);
static_assert(offsetof(RFIDBinaryData, Status) == 4);
static_assert(offsetof(RFIDBinaryData, Length) == 8);
static_assert(offsetof(RFIDBinaryData, Data) == 12);
static_assert(sizeof(RFIDStringData) == 52);
static_assert(sizeof(RFIDSignatureCheckResult) == 128);
static_assert(sizeof(RFIDIntegerData) == 12);
static_assert(sizeof(RFIDDateTimeData) == 20);
static_assert(offsetof(RFIDDateTimeData, Milliseconds) == 16);
static_assert(offsetof(RFIDStringData, Data) == 44);
static_assert(offsetof(RFIDSignatureCheckResult, Reserved) == 20);
static_assert(offsetof(RFIDSignatureCheckResult, DataToSign) == 72);
static_assert(offsetof(RFIDSignatureCheckResult, Certificate) == 92);
static_assert(offsetof(RFIDSignatureCheckResult, Notifications) == 112);
static_assert(offsetof(RFIDSignatureCheckResult, CertificateChain) == 120);
