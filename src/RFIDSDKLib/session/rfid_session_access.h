// The state of one chip reading session as the host sees it, its reset and
// initialisation when a session opens, and the gate that decides whether a
// session operation may run in the current state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/rfid_session.h"

// Bytes that hold a secret: wiped when replaced or freed.
class TRFIDSecretBytes {
 public:
  TRFIDSecretBytes() = default;
  ~TRFIDSecretBytes() { Wipe(); }
  TRFIDSecretBytes(const TRFIDSecretBytes&) = delete;
  TRFIDSecretBytes& operator=(const TRFIDSecretBytes&) = delete;
  void Assign(const uint8_t* data, size_t length);
  void Wipe();
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  size_t Length() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

struct TRFIDSessionKey {
  uint32_t AccessType = 0;
  uint32_t KeyType = 0;
  TRFIDSecretBytes AccessKey;
  uint32_t CheckFullKeyMatching = 0;
};

struct TRFIDSessionTerminal {
  uint32_t TermType = 0;  // 1 inspection system, 2 authentication, 3 signature, 4 unauthenticated
  uint32_t AuthReq = 0;
  uint32_t AuthReq2 = 0;
  std::vector<uint8_t> AuthReq2Data;
};

struct TRFIDSessionESignPIN {
  uint32_t AccessType = 0;
  uint32_t KeyType = 0;
  TRFIDSecretBytes PIN;
  uint32_t eSignPIN_Index = 0;
};

struct TRFIDVerifiedItem {
  uint32_t Status = 0x83000000u;
  std::vector<uint8_t> Value;
};

// Session flags.
enum : uint8_t {
  RFIDSession_ReadingCardAccess = 0x02,
  RFIDSession_Open = 0x04,
  RFIDSession_TerminalSet = 0x08,
  RFIDSession_ProcedureSet = 0x10,
  RFIDSession_AccessKeySet = 0x20,
  RFIDSession_eSignPINSet = 0x40,
  RFIDSession_eSignPINVerified = 0x80,
};
// Access flags.
enum : uint8_t {
  RFIDAccess_SM_BAC = 0x01,
  RFIDAccess_SM_PACE = 0x02,
  RFIDAccess_TA = 0x04,
  RFIDAccess_CAKeys = 0x08,
  RFIDAccess_CA = 0x10,
};

class TRFID_Session_Access {
 public:
  TRFID_Session_Access() { Clear(); }
  ~TRFID_Session_Access() { Release(); }
  TRFID_Session_Access(const TRFID_Session_Access&) = delete;
  TRFID_Session_Access& operator=(const TRFID_Session_Access&) = delete;

  // Releases everything the record owns and resets it; keeps VirtualMode
  // (as 0 or 1) and the two preserved bytes.
  void Clear();
  // Prepares the record of a session being opened on the first reader that
  // holds a connected card; stores the result in Status and returns it.
  uint32_t Init(TRFIDThread* session, uint32_t detectionMode);
  int32_t IndexOfApplication(int32_t kind) const;
  int32_t IndexOfRootFile(const uint8_t* id, size_t length) const;
  // 1 when the operation may run now, else the code that says why not.
  uint32_t CheckOperation(int32_t operation) const;
  bool HasLists() const { return hasLists_; }

  int32_t VirtualMode = 0;
  uint32_t SDKVersion = 0;
  uint32_t DriverVersion = 0;
  uint32_t FirmwareVersion = 0;
  int32_t RFControlMode = 0;
  ::CardProperties CardProperties;
  uint32_t ExtLeSupport = 0;
  uint32_t TotalBytesSent = 0;
  uint32_t TotalBytesReceived = 0;
  int32_t ProcessTime = 0;
  TRFIDSessionKey Session_key;
  TRFIDSessionTerminal Session_terminal;
  uint32_t Session_procedure = 0;
  TRFIDSessionESignPIN Session_eSignPIN;
  TRFIDVerifiedItem DateOfExpiry;
  TRFIDVerifiedItem DateOfBirth;
  TRFIDVerifiedItem CommunityID;
  std::vector<std::unique_ptr<TRFIDDataFile>> RootFiles;
  std::vector<std::unique_ptr<TRFIDApplication>> Applications;
  int32_t CurrentApplicationIndex = -1;
  std::vector<std::unique_ptr<RFIDAccessControlInfo>> AccessControls;
  // Security-object result records; each entry carries its own deleter.
  std::vector<std::shared_ptr<void>> SecurityObjects;
  uint32_t Status = 0x83000000u;
  uint8_t SessionFlags = 0;
  uint8_t AccessFlags = 0;
  uint8_t Preserved[2] = {0, 0};

 private:
  void Release();
  bool hasLists_ = false;
};
