// Session access record: reset, initialisation and the operation gate.
#include "RFIDSDKLib/session/rfid_session_access.h"

#include <cstring>

#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"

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
constexpr uint32_t kChipProperties = 703;
}  // namespace

void RFIDCardProperties_FromReader(TRFIDCardProperties* target, const CardProperties& block) {
  if (target == nullptr) return;
  TRFIDCardProperties card{};
  card.RFID_Type = block.RFID_Type;
  card.Baudrate1 = block.Baudrate1;
  card.Baudrate2 = block.Baudrate2;
  card.Support_4 = block.Support_4;
  card.ChipType_A = block.ChipType_A;
  card.Support_Mifare = block.Support_Mifare;
  card.MifareMemory = block.MifareMemory;
  card.UIDLength = block.UIDLength;
  std::memcpy(card.UID, block.UID, sizeof card.UID);
  uint16_t atqA;
  std::memcpy(&atqA, block.ATQ_A, sizeof atqA);  // the two bytes as the reader gives them
  card.ATQ_A = atqA;
  card.SAK = block.SAK;
  std::memcpy(card.ATQ_B, block.ATQ_B, sizeof card.ATQ_B);
  card.BitRateS = block.BitRateS;
  card.BitRateR = block.BitRateR;
  card.ATRLength = block.ATRLength;
  std::memcpy(card.ATR, block.ATR, sizeof card.ATR);
  std::memcpy(static_cast<void*>(target), &card, sizeof card);
}

uint32_t TRFID_Session_Access::Init(TRFIDThread* session, uint32_t detectionMode) {
  TRFIDLogScope scope(u"TRFID_Session_Access::Init()");
  if (session == nullptr) return Status = kNotInitialized;
  TRFID_Session_Access_FreeLists(this);
  RootFiles = RFIDList_New();
  Applications = RFIDList_New();
  AccessControls = RFIDList_New();
  SecurityObjects = RFIDList_New();
  ExtLeSupport = kNotPerformed;
  // A virtual session touches no reader and leaves the version and the
  // detection mode unset: the command that opens it on host data sets the
  // version itself.
  if (VirtualMode != 0) return Status = 1;
  SDKVersion = 0x30006;
  RFControlMode = detectionMode;

  TTavrinPCSCReader* reader = nullptr;
  if (session->readerManager)
    for (auto& r : session->readerManager->readers)
      if (r && r->card) {
        reader = r.get();
        break;
      }
  if (reader == nullptr) return Status = RFID_Error_PCSC_ReaderNotAvailable;

  if (reader->IsMakersReader()) {
    const uint32_t driver = reader->driverVersion;
    std::memcpy(DriverVersion, &driver, sizeof DriverVersion);
    FirmwareVersion = static_cast<uint32_t>(reader->firmwareMajor) << 8 | reader->firmwareMinor;
    RFIDLog_Printf(0, nullptr, 0, "%sDevice Firmware version - %3d.%02d", RFIDLog_IndentText().c_str(),
                   reader->firmwareMajor, reader->firmwareMinor);
  }
  const ::CardProperties* block = nullptr;
  Status = reader->ReadPropertiesExt(&block);
  if (Status != 1) return Status;
  if (block == nullptr) return Status = RFID_Error_PCSC_CantConnectCard;
  RFIDCardProperties_FromReader(&CardProperties, *block);

  const uint8_t* block2 = nullptr;
  if (reader->ReadPropertiesExt2(&block2) == 1 && block2 != nullptr) {
    TRFIDDataFile* file = TRFIDDataFile_New(kChipProperties, nullptr);
    file->Parse(block2, sizeof(reader->properties2), 0);
    file->ReadingStatus = RFID_Error_NotAvailable;
    // The block is kept as the card's ISO 14443 parameters record.
    if (file->ParsedData == nullptr) {
      auto* properties = new TRFIDCardProperties2{};
      std::memcpy(static_cast<void*>(properties), block2, kRFIDCardProperties2Size);
      file->ParsedData = properties;
    }
    const uint32_t before = RootFiles->Count;
    RFIDList_Add(RootFiles, file);
    if (RootFiles->Count == before) TRFIDDataFile_Free(file);  // the list could not grow
  }
  Session_terminal.TermType = 1;
  Session_terminal.AuthReq = 3;
  Session_procedure = 2;
  return Status;
}

int32_t TRFID_Session_Access::IndexOfApplication(int32_t type) const {
  const RFIDList* list = Applications;
  if (list == nullptr || list->Items == nullptr) return -1;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const auto* application = reinterpret_cast<const TRFIDApplication*>(list->Items[i]);
    if (application != nullptr && application->Type == static_cast<uint32_t>(type)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TRFID_Session_Access::IndexOfRootFile(const uint8_t* id, size_t length) const {
  const RFIDList* list = RootFiles;
  if (list == nullptr || list->Items == nullptr || id == nullptr || length == 0) return -1;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const auto* file = reinterpret_cast<const TRFIDDataFile*>(list->Items[i]);
    if (file == nullptr || file->FileID.Data == nullptr) continue;
    if (file->FileID.Length == length && std::memcmp(file->FileID.Data, id, length) == 0)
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
    const RFIDList* list = Applications;
    const int32_t current = CurrentApplication;
    const TRFIDApplication* application =
        list != nullptr && list->Items != nullptr && current >= 0 && static_cast<uint32_t>(current) < list->Count
            ? reinterpret_cast<const TRFIDApplication*>(list->Items[current])
            : nullptr;
    const bool eSignSelected = application != nullptr && application->Type == 3;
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
