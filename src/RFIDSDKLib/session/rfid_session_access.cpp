// Session access record: reset, initialisation and the operation gate.
#include "RFIDSDKLib/session/rfid_session_access.h"

#include <openssl/crypto.h>

#include <cstring>

#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"

namespace {
constexpr uint32_t kNotPerformed = 0x83000000u;
constexpr uint32_t kNotInitialized = 0x80010005u;
constexpr uint32_t kTerminalUnsupported = 0x83000002u;
constexpr uint32_t kTerminalNotSet = 0x83000012u;
constexpr uint32_t kProcedureNotSet = 0x83000015u;
constexpr uint32_t kAccessKeyNotSet = 0x8300001Bu;
constexpr uint32_t kRequiresSM = 0x83000021u;
constexpr uint32_t kRequiresPACE = 0x83000022u;
constexpr uint32_t kRequiresCAKeys = 0x83000023u;
constexpr uint32_t kRequiresTA = 0x83000024u;
constexpr uint32_t kRequiresCA = 0x83000025u;
constexpr uint32_t kESignRequiresApp = 0x83000050u;
constexpr uint32_t kESignPINNotSet = 0x83000051u;
constexpr uint32_t kESignPINNotVerified = 0x83000052u;
constexpr int32_t kChipProperties = 703;
}  // namespace

void TRFIDSecretBytes::Assign(const uint8_t* data, size_t length) {
  Wipe();
  if (data != nullptr && length != 0) bytes_.assign(data, data + length);
}

void TRFIDSecretBytes::Wipe() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
  bytes_.shrink_to_fit();
}

void TRFID_Session_Access::Release() {
  RootFiles.clear();
  Applications.clear();
  AccessControls.clear();
  SecurityObjects.clear();
  Session_key.AccessKey.Wipe();
  Session_eSignPIN.PIN.Wipe();
  Session_terminal.AuthReq2Data.clear();
  DateOfExpiry.Value.clear();
  DateOfBirth.Value.clear();
  CommunityID.Value.clear();
}

void TRFID_Session_Access::Clear() {
  TRFIDLogScope scope(u"TRFID_Session_Access::Clear()");
  Release();
  const uint8_t preserved0 = Preserved[0];
  const uint8_t preserved1 = Preserved[1];
  const int32_t virtualMode = VirtualMode != 0 ? 1 : 0;
  SDKVersion = DriverVersion = FirmwareVersion = 0;
  RFControlMode = 0;
  CardProperties = ::CardProperties{};
  ExtLeSupport = TotalBytesSent = TotalBytesReceived = 0;
  ProcessTime = 0;
  Session_key.AccessType = Session_key.KeyType = Session_key.CheckFullKeyMatching = 0;
  Session_terminal.TermType = Session_terminal.AuthReq = Session_terminal.AuthReq2 = 0;
  Session_procedure = 0;
  Session_eSignPIN.AccessType = Session_eSignPIN.KeyType = Session_eSignPIN.eSignPIN_Index = 0;
  SessionFlags = AccessFlags = 0;
  hasLists_ = false;
  Preserved[0] = preserved0;
  Preserved[1] = preserved1;
  VirtualMode = virtualMode;
  CurrentApplicationIndex = -1;
  Status = kNotPerformed;
  DateOfExpiry.Status = DateOfBirth.Status = CommunityID.Status = kNotPerformed;
}

uint32_t TRFID_Session_Access::Init(TRFIDThread* session, uint32_t detectionMode) {
  TRFIDLogScope scope(u"TRFID_Session_Access::Init()");
  if (session == nullptr) return Status = kNotInitialized;
  RootFiles.clear();
  Applications.clear();
  AccessControls.clear();
  SecurityObjects.clear();
  hasLists_ = true;
  ExtLeSupport = kNotPerformed;
  if (VirtualMode != 0) return Status = 1;
  SDKVersion = 0x30006;
  RFControlMode = static_cast<int32_t>(detectionMode);

  TTavrinPCSCReader* reader = nullptr;
  if (session->readerManager)
    for (auto& r : session->readerManager->readers)
      if (r && r->card) {
        reader = r.get();
        break;
      }
  if (reader == nullptr) return Status = RFID_Error_PCSC_ReaderNotAvailable;

  if (reader->IsMakersReader()) {
    DriverVersion = reader->driverVersion;
    FirmwareVersion = static_cast<uint32_t>(reader->firmwareMajor) << 8 | reader->firmwareMinor;
    RFIDLog_Printf(0, nullptr, 0, "%sDevice Firmware version - %3d.%02d", RFIDLog_IndentText().c_str(),
                   reader->firmwareMajor, reader->firmwareMinor);
  }
  const ::CardProperties* block = nullptr;
  Status = reader->ReadPropertiesExt(&block);
  if (Status != 1) return Status;
  if (block == nullptr) return Status = RFID_Error_PCSC_CantConnectCard;
  CardProperties = *block;

  const uint8_t* block2 = nullptr;
  if (reader->ReadPropertiesExt2(&block2) == 1 && block2 != nullptr) {
    auto file = std::make_unique<TRFIDDataFile>(kChipProperties);
    file->Parse(block2, sizeof(reader->properties2), 0);
    file->status = RFID_Error_NotAvailable;
    RootFiles.push_back(std::move(file));
  }
  Session_terminal.TermType = 1;
  Session_terminal.AuthReq = 3;
  Session_procedure = 2;
  return Status;
}

int32_t TRFID_Session_Access::IndexOfApplication(int32_t kind) const {
  if (!hasLists_) return -1;
  for (size_t i = 0; i < Applications.size(); ++i)
    if (Applications[i] && Applications[i]->kind == kind) return static_cast<int32_t>(i);
  return -1;
}

int32_t TRFID_Session_Access::IndexOfRootFile(const uint8_t* id, size_t length) const {
  if (!hasLists_ || id == nullptr || length == 0) return -1;
  for (size_t i = 0; i < RootFiles.size(); ++i) {
    const TRFIDDataFile* f = RootFiles[i].get();
    if (f != nullptr && f->fileId.size() == length && std::memcmp(f->fileId.data(), id, length) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

uint32_t TRFID_Session_Access::CheckOperation(int32_t op) const {
  const uint8_t F = SessionFlags;
  const uint8_t A = AccessFlags;
  const uint32_t T = Session_terminal.TermType;
  if ((F & RFIDSession_ReadingCardAccess) != 0 || op == 1) return 1;
  if ((F & RFIDSession_TerminalSet) == 0) return kTerminalNotSet;
  if (CardProperties.Support_4 == 0 && CardProperties.RFID_Type != 0)
    return op == 30 || op == 33 ? 1 : RFID_Error_NotAvailable;
  if (op == 2) return 1;
  if ((F & RFIDSession_ProcedureSet) == 0) return kProcedureNotSet;
  if (op == 3) return 1;
  if ((F & RFIDSession_AccessKeySet) == 0) return kAccessKeyNotSet;
  if (op == 6 || op == 7 || op == 30 || op == 33) return 1;
  if (op == 17 || op == 19) return (A & RFIDAccess_SM_PACE) != 0 ? 1 : kRequiresSM;
  if (T == 4) return kTerminalUnsupported;
  if (op == 4 || op == 5 || op == 31) return 1;
  if (op == 32) return T == 3 ? kTerminalUnsupported : 1;
  if (op == 10 || op == 11 || op == 13 || op == 14 || op == 15) {
    if ((A & RFIDAccess_SM_PACE) == 0) return kRequiresPACE;
    if (op == 11) return 1;
    if ((A & RFIDAccess_CAKeys) == 0) return kRequiresCAKeys;
    if (op == 13) return 1;
    if ((A & RFIDAccess_TA) == 0) return kRequiresTA;
    if (op == 10) return 1;
    if ((A & RFIDAccess_CA) == 0) return kRequiresCA;
    return T == 2 ? 1 : kTerminalUnsupported;
  }
  if (op == 8 || op == 9 || op == 12) {
    if (T != 1) return kTerminalUnsupported;
    if ((A & (RFIDAccess_SM_PACE | RFIDAccess_SM_BAC)) == 0) return kRequiresSM;
    if (op == 8 || op == 9) return 1;
    return (A & RFIDAccess_CA) != 0 ? 1 : kRequiresCA;
  }
  if (T == 3) {
    const bool eSignSelected = CurrentApplicationIndex >= 0 &&
                               static_cast<size_t>(CurrentApplicationIndex) < Applications.size() &&
                               Applications[static_cast<size_t>(CurrentApplicationIndex)] &&
                               Applications[static_cast<size_t>(CurrentApplicationIndex)]->kind == 3;
    if (!eSignSelected) return kESignRequiresApp;
    if ((A & RFIDAccess_SM_PACE) == 0) return kRequiresSM;
    if ((A & RFIDAccess_TA) == 0) return kRequiresTA;
    if ((A & RFIDAccess_CA) == 0) return kRequiresCA;
    if (op == 23 || op == 24 || op == 26 || op == 27) return 1;
    if ((F & RFIDSession_eSignPINSet) == 0) return kESignPINNotSet;
    if (op == 22 || op == 25) return 1;
    if ((F & RFIDSession_eSignPINVerified) == 0) return kESignPINNotVerified;
    return op == 29 ? 1 : kTerminalUnsupported;
  }
  if (T == 2) {
    if (op == 18 || op == 20 || op == 21 || op == 28) {
      if ((A & RFIDAccess_SM_PACE) == 0) return kRequiresSM;
      if ((A & RFIDAccess_TA) == 0) return kRequiresTA;
      if ((A & RFIDAccess_CA) == 0) return kRequiresCA;
      return 1;
    }
    if (op == 16) {
      if ((A & (RFIDAccess_SM_PACE | RFIDAccess_SM_BAC)) == 0) return kRequiresSM;
      if ((A & RFIDAccess_TA) == 0) return kRequiresTA;
      if ((A & RFIDAccess_CA) == 0) return kRequiresCA;
      return 1;
    }
    return 1;
  }
  return kTerminalUnsupported;
}
