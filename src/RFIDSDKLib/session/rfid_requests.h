// Records the host passes with the session set-up commands (4-byte packing,
// shared byte for byte with the host).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#pragma pack(push, 4)

// Parameter of RFID_Command_Session_SetAccessKey.
struct TRFIDAccessKeyRequest {
  uint32_t AccessType;  // 1 BAC, 2 PACE
  uint32_t KeyType;     // 1 MRZ, 2 CAN, 3 PIN, 4 PUK, 5 eSign PIN, 6 SAI, 7 MRZ-derived
  uint32_t CheckFullKeyMatching;  // for an eSign PIN (key type 5): its reference index
  uint32_t Reserved;
  uint32_t KeyLength;
  const uint8_t* Key;
};

// Parameter of RFID_Command_Session_SetTerminalType.
struct TRFIDTerminalTypeRequest {
  uint32_t TermType;
  uint32_t AuthReq;
  uint32_t AuthReq2;
  uint32_t Reserved[2];
  uint32_t CertificateLength;
  const uint8_t* Certificate;
  const char* CertificateFile;
};

// A block of host bytes: the seal of RFID_Command_CheckVDSData, the
// EF.CardAccess content given to RFID_Command_Session_Open.
struct TRFIDHostDataBlock {
  const uint8_t* Data;
  uint32_t Length;
};

// Parameter of RFID_Command_Session_SelectFile.
struct TRFIDFileSelectRequest {
  const uint8_t* Id;
  uint32_t IdLength;
  int32_t Mode;
  uint32_t SMOnDemand;
};

// Parameter of RFID_Command_Session_AccessControlProc: the procedure type
// and its options (required for PACE, CA and TA; for TA an RFIDTAParams
// block, for RI an RFIDRIParams block, both flat records of the host's).
struct TRFIDAccessControlRequest {
  uint32_t Type;
  const void* Options;
};

// The parameter of RFID_Command_ParseRawData: the chip files the host holds,
// each one whole as it was read.
struct TRFIDRawFile {
  const uint8_t* bytes;
  uint32_t length;
};
struct TRFIDRawFileList {
  uint32_t count;
  const TRFIDRawFile* files;
};

#pragma pack(pop)

// The blocks of bytes are 12 bytes long, the length after the address, as
// the host and the chip module hand them over; the library reads exactly
// that.
static_assert(sizeof(TRFIDRawFile) == 12 && offsetof(TRFIDRawFile, length) == 8);
static_assert(sizeof(TRFIDHostDataBlock) == 12 && offsetof(TRFIDHostDataBlock, Length) == 8);

// The other records, as the host lays them out.
static_assert(sizeof(TRFIDAccessKeyRequest) == 28 && offsetof(TRFIDAccessKeyRequest, Key) == 20);
static_assert(sizeof(TRFIDTerminalTypeRequest) == 40 && offsetof(TRFIDTerminalTypeRequest, CertificateLength) == 20 &&
              offsetof(TRFIDTerminalTypeRequest, Certificate) == 24 &&
              offsetof(TRFIDTerminalTypeRequest, CertificateFile) == 32);
static_assert(sizeof(TRFIDFileSelectRequest) == 20 && offsetof(TRFIDFileSelectRequest, IdLength) == 8 &&
              offsetof(TRFIDFileSelectRequest, SMOnDemand) == 16);
static_assert(sizeof(TRFIDAccessControlRequest) == 12 && offsetof(TRFIDAccessControlRequest, Options) == 4);
static_assert(sizeof(TRFIDRawFileList) == 12 && offsetof(TRFIDRawFileList, files) == 4);
// Flat records: standard layout and trivially copied, every one of them.
template <typename... Records>
constexpr bool kFlatRecords = ((std::is_standard_layout_v<Records> && std::is_trivially_copyable_v<Records>) && ...);
static_assert(kFlatRecords<TRFIDAccessControlRequest, TRFIDAccessKeyRequest, TRFIDTerminalTypeRequest,
                           TRFIDFileSelectRequest, TRFIDRawFileList, TRFIDRawFile, TRFIDHostDataBlock>);
