// The reading session's records that the chip transport and the parsers
// touch: the session object (one per process), its applications and chip
// files, the access-control records and the profiler setting.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RFIDSDKLib/results/rfid_session_records.h"

// Data-file types of the captured chip-authentication answers.
enum : int32_t {
  dftPostCA_Response = 710,
  dftPostCA_PublicKey = 711,
  dftPostCA_Info = 712,
  dftPostCA_DParams = 713,
  dftPostCA_Check_PK = 714,
  dftPostCA_Check_SK = 715,
};

// The chip files and applications of the session are the result records
// of the session tree (TRFIDDataFile, TRFIDApplication). TRFIDDataFile::Parse
// keeps captured chip-authentication answers (710-715) as they are; a type
// whose parser is not built answers RFID_Error_NotAvailable.

struct TASN_PACEInfo;
struct TASN_PACEDomainParameterInfo;
struct TASN_ChipAuthenticationInfo;
struct TASN_ChipAuthenticationPublicKeyInfo;
struct TASN_ChipAuthenticationDomainParameterInfo;
struct TASN_TerminalAuthenticationInfo;
struct TASN_RestrictedIdentificationInfo;
struct TASN_Certificate;

// One option of an access-control record, with references to the parsed
// SecurityInfos it was made from (owned by the parsed chip files).
struct RFID_AccessControl_Option {
  uint32_t Version = 0;
  std::string Scheme;  // protocol or algorithm OID text
  std::string CAR;     // terminal authentication
  const TASN_PACEInfo* PACEInfo = nullptr;
  const TASN_PACEDomainParameterInfo* PACEDomainParameters = nullptr;
  const TASN_ChipAuthenticationInfo* CAInfo = nullptr;
  const TASN_ChipAuthenticationPublicKeyInfo* CAPublicKey = nullptr;
  const TASN_ChipAuthenticationDomainParameterInfo* CADomainParameters = nullptr;
  const TASN_TerminalAuthenticationInfo* TAInfo = nullptr;
  const TASN_RestrictedIdentificationInfo* RIInfo = nullptr;
};

class TRFID_AccessControl_Base;

// One access-control procedure of the session.
struct RFIDAccessControlInfo {
  RFIDAccessControlInfo() = default;
  ~RFIDAccessControlInfo();
  RFIDAccessControlInfo(const RFIDAccessControlInfo&) = delete;
  RFIDAccessControlInfo& operator=(const RFIDAccessControlInfo&) = delete;

  uint32_t Type = 0;  // 1 BAC, 2 PACE, 3 CA, 4 TA, 5 AA, 6 RI
  uint32_t Status = 0;
  int32_t ActiveOptionIdx = -1;
  std::vector<uint64_t> Notifications;
  std::vector<RFID_AccessControl_Option> Options;
  // The record's procedure object (owned; made by the session on first use).
  TRFID_AccessControl_Base* Procedure = nullptr;
  // Terminal authentication: the data to sign ("Challenge") and its digest
  // ("HashValue"). Active authentication: the challenge and the signature.
  std::vector<uint8_t> Challenge;
  std::vector<uint8_t> HashValue;
  std::vector<uint8_t> Signature;
  // Restricted identification: the sector identifiers.
  struct SectorID {
    uint32_t Status = 0x83000000u;
    uint32_t Reserved = 0;
    std::vector<uint8_t> Data;
  } SectorID1, SectorID2;
};

// The option selection handed to Perform: the option index and a second
// word (PACE adds the terminal's CHAT only when it is 0).
struct RFIDAccessControlSelection {
  uint32_t OptionIndex = 0;
  uint32_t Flags = 0;
};

// The password record handed to the procedures.
enum : uint32_t { pptMRZ = 1, pptCAN = 2, pptPIN = 3, pptPUK = 4, pptPIN_eSign = 5, pptSAI = 6, pptKeySeedHex = 7 };
struct RFIDAccessKey {
  uint32_t Type = 0;
  uint32_t Length = 0;
  std::string Text;  // MRZ lines joined without separators
};
class TRFIDApduChannel;
class TEACCertificateStore;

enum : int32_t { aptStandard = 1, aptAdvanced = 2, aptGeneral = 3 };
enum : int32_t { tetInspectionSystem = 1, tetAuthenticationTerminal = 2, tetSignatureTerminal = 3 };

class TTavrinPSCSManager;

// The one chip reading session of the process. The transport and the file
// reading see the fields below; the chip interface (RFIDSDKLib/session)
// builds the object, drives it and delivers its notifications to the host.
class TRFIDThread {
 public:
  using NotificationCallback = std::function<void(uint32_t code, uint64_t value)>;

  TRFIDThread();
  // Stops the progress thread, destroys the reader manager and releases the
  // applications with their files.
  ~TRFIDThread();
  TRFIDThread(const TRFIDThread&) = delete;
  TRFIDThread& operator=(const TRFIDThread&) = delete;

  // The only way chip code notifies the host: interprets the codes the
  // session itself follows, logs errors and findings, then hands the
  // notification to the delivery callback.
  void SendUserNotification(uint32_t code, uint64_t value);
  void SetNotificationCallback(NotificationCallback callback) { callback_ = std::move(callback); }
  TRFIDApplication* CurrentApplication();
  // Stops every further notification (the object is being destroyed).
  void StopNotifications() { live_.store(false); }
  // Stops and joins the progress thread (never from that thread).
  void StopProgressThread();

  // --- Session steps (built by the chip interface, RFIDSDKLib/session) ---
  // Opens a session on the live session record (mode bits: 0x01
  // compatibility mode, 0x02 virtual session, 0x04 read EF.DIR); the cell
  // may hold a host block with EF.CardAccess and receives the session
  // handle whatever the outcome.
  uint32_t Session_Open(uint32_t mode, intptr_t* resultCell);
  // Selects an application (null: the master file) and makes it current.
  uint32_t Session_SelectApplication(const uint8_t* aid, uint32_t length);
  // Runs one access-control protocol of the open session.
  uint32_t Session_AccessControlProc(const struct TRFIDAccessControlRequest* request);
  // Reads one chip file (or takes the given bytes) into a data-file object
  // of the current application or of the root files.
  uint32_t Session_ReadFile(const struct TRFIDFileIdentifier* id, const uint8_t* data, uint32_t length,
                            struct TRFID_Session_Access* record);
  // Selects an elementary file for raw work, with secure messaging on
  // demand when the request allows it.
  uint32_t Session_SelectFile(const struct TRFIDFileSelectRequest* request);
  // Reads the MIFARE memory into the root files MIFARE_DATA and
  // MIFARE_VALIDITY; reads one data object of the reader's SAM (identifier:
  // 32-bit length 1..28, then the bytes) into a root file of type 800+.
  uint32_t Session_ReadMifare();
  uint32_t Session_ReadSAM(const uint8_t* identifier);
  // Passive authentication of the files: whether the current application's
  // security object holds a hash for the file, and the comparison of a read
  // file's digest with it (the file's PA status is set).
  uint32_t Session_PA_IsFileCheckAvailable(const struct TRFIDFileIdentifier* id);
  uint32_t Session_PA_CheckFile(struct TRFIDDataFile* file, struct TRFID_Session_Access* record);
  // Checks one signer info of a security object (request: security-object
  // and signer indexes, up to two user certificates).
  uint32_t Session_PA_CheckSO(const void* request, struct TRFID_Session_Access* record);
  // Parses certificate bytes from the caller or the host and registers them
  // in the PA certificate store as user-defined (origin 3): a CSCA or link
  // certificate is an anchor only under the UseExternalCSCA setting, any
  // other certificate still has to chain. Returns the parsed certificate
  // (the store keeps its own entry); null for no or unreadable bytes.
  std::unique_ptr<TASN_Certificate> LoadUserCertificate(const uint8_t* bytes, uint32_t length);
  // EF.CardAccess against DG14: their PACE entries must agree.
  void CheckPACEInfosConsistency();
  // Compares the countries of DG1, of the MRZ access key and of the signer
  // certificate chains.
  uint32_t Session_PA_GroupCrossCheck(struct TRFID_Session_Access* record);
  // Ends the session and publishes its result lists.
  uint32_t Session_Close(struct TRFID_Session_Access* record);
  // Writes the EF.SOD part of a compatibility-mode security summary from
  // the live record's first ePassport application.
  void FillSecurityObjectSummary(struct RFIDAuthenticationInfo* summary);

  std::vector<std::unique_ptr<RFIDAccessControlInfo>> accessControls;
  // The channel of the first reader that holds a card; null without one
  // (kept by the readers as they connect and release cards).
  TRFIDApduChannel* connectedChannel = nullptr;
  // Reader settings: detection mode (bit 0), operational baud-rate bit set,
  // and the chip-present flag (set from notification 0x00010001).
  uint32_t detectionMode = 0;
  uint32_t operationalBaudRate = 0;
  std::atomic<int32_t> cardPresent{0};
  int32_t procedureType = aptStandard;
  int32_t terminalType = tetInspectionSystem;
  // The rights the terminal asks for and, for an authentication terminal,
  // its special functions: the CHAT of the PACE set-up is encoded from them.
  uint32_t terminalRights = 0;
  uint8_t terminalSpecialFunctions = 0;
  // The session record whose applications the transport works in (the
  // live record of the chip interface); while it is set, CurrentApplication
  // is that record's current application. Without it, the applications
  // below (a bare session object of the transport alone).
  TRFID_Session_Access* sessionRecord = nullptr;
  std::vector<TRFIDApplication> applications;
  int32_t currentApplication = -1;
  int32_t currentFile = -1;
  // Set by chip authentication before the command whose answer is recorded;
  // cleared by the channel when it records it.
  int32_t pendingCaptureType = 0;
  // Set while a host-driven XML scenario runs: CA, TA, AA and RI then
  // exchange scenario steps (notification 0x00020020) with the host.
  bool scenarioRunning = false;
  // The EAC certificate store (not owned here).
  TEACCertificateStore* eacStore = nullptr;
  // Verified-data records filled by terminal authentication for an
  // authentication terminal: date of expiry, date of birth, community ID.
  struct VerifiedData {
    uint32_t status = 0x83000000u;
    std::vector<uint8_t> data;
  } dateOfExpiry, dateOfBirth, communityId;
  // 0 the data to sign, 1 its digest: what an on-line TA signature gets.
  int32_t onlineTAToSignDataType = 0;
  uint8_t useShortFileID = 0;
  uint32_t transferBufferSize = 0;
  // The processing amendments ("SkipCardAccess", "ImmDIsraelSOD", ...).
  std::vector<std::string> compatibilityModes;

  // --- Session object state ---
  // Notifications of codes 0x00010000 and 0x00011000 sent.
  std::atomic<int32_t> errorNotificationCount{0};
  // A chip file read is running; the progress thread reports only then.
  std::atomic<bool> reading{false};
  std::atomic<int32_t> progressTotal{1};
  std::atomic<int32_t> progressDone{0};
  std::atomic<bool> progressStop{false};
  std::thread progressThread;
  // Owned by a built session object; null in a bare one.
  std::unique_ptr<TTavrinPSCSManager> readerManager;
  std::vector<uint8_t> mifareMemory;
  // File identifier of EF.CVCA; back to 01 1C for every new document.
  uint8_t cvcaFileId[2] = {0x01, 0x1C};
  // Where notification 0x00020010 records the extended-length outcome (the
  // live session record's ExtLeSupport); null for none.
  uint32_t* extLeSupport = nullptr;
  // Told whether the card was lost (0x00010000); offered scenario requests
  // first (0x00020020: true when it answered and the host is not told).
  std::function<void(bool cardLost)> scenarioCardLost;
  std::function<bool(uint64_t request)> scenarioStep;

 private:
  NotificationCallback callback_;
  std::atomic<bool> live_{true};
};

// The certificate profiler type (1 or 2; 2 at load).
int32_t GetProfilerType();
// Accepts only 1 or 2; false otherwise.
bool SetProfilerType(int32_t type);
