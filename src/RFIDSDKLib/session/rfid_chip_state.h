// The process-wide state behind the chip interface: the initialised flag,
// the callbacks and their flags, the session object with its two session
// records, the text result buffer and the settings of the command set.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RFIDSDKLib/cv_certificate.h"
#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/results/rfid_authentication_info.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/pki/tcc_soap_proxy.h"
#include "RFIDSDKLib/rfid_session.h"
#include "RFIDSDKLib/session/rfid_com_record.h"
#include "RFIDSDKLib/session/rfid_interface.h"
#include "RFIDSDKLib/session/rfid_session_access.h"

// The settings of the command set. The first group goes back to its
// defaults with RFID_Free; the flags, the profiler type and the PKD folders
// keep their values for the life of the process.
struct RFIDChipSettings {
  uint32_t mifareKeyMode = 1;
  uint8_t mifareKeyTable[480] = {};
  uint32_t operationalBaudRate = 127;
  uint32_t transferBufferSize = 231;
  uint32_t graphicsCompressionRatio = 100;
  uint32_t checkResultHeight = 0;
  uint32_t dataProcessingLevel = 0;
  uint32_t onlineTADataType = 0;
  bool useShortFileID = false;
  bool driverLog = false;
  bool useExternalDS = false;
  bool useExternalCSCA = false;
  bool trustedPKD = false;
  bool loadCRLFromRemote = false;
  uint32_t connectionMode = 3;
  std::string passivePKD;
  std::string eacPKD;
  int32_t pkdUpdateCount[2] = {0, 0};
};

// The parameters of the online reprocessing service (keys are wiped).
struct RFIDReprocessingParams {
  std::string transID;
  std::string serviceURL;
  std::string serverPublicKey;
  std::string clientPrivateKey;
  std::string clientPublicKey;
  int32_t timeoutConnection = 60000;
  std::vector<std::string> httpHeaders;
  ~RFIDReprocessingParams();
};

// The per-document results the session hands out besides its file tree:
// the binary result list (result items of the binary data container) and
// the records of the last seal check. Emptied by every new document.
struct RFIDSessionResults {
  RFIDVisibleSeal seal{};
  RFIDVisibleSealNC sealNC{};
  std::vector<TDocBinaryField> binaryData;
  TDocBinaryInfo binaryInfo{};
  std::vector<TDocBinaryField> rawData;
  TDocBinaryInfo rawInfo{};
  // Text, graphic and original-image field records gathered at close, kept
  // as the host's packed records one after another (copies of the files'
  // records; the values they point to stay with the files).
  struct FieldList {
    std::vector<uint8_t> records;
    uint32_t count = 0;
#pragma pack(push, 4)
    struct Head {
      uint32_t count;
      uint8_t* records;
    } head{};
#pragma pack(pop)
  } text, graphics, originals;
  std::vector<uint8_t> dtcVc;
  // The security summary of a compatibility-mode session (result item 302),
  // refilled by each close and released with the chip state.
  struct SecuritySummary {
    RFIDAuthenticationInfo record{};
    SecuritySummary() = default;
    SecuritySummary(const SecuritySummary&) = delete;
    SecuritySummary& operator=(const SecuritySummary&) = delete;
    ~SecuritySummary() { RFIDAuthenticationInfo_Release(&record); }
  } securitySummary;
  // The EF.COM records handed out in the binary data list, made at close
  // from the parsed EF.COM with each group's size and reading time, and the
  // user-defined file totals behind them.
  std::vector<std::unique_ptr<RFIDSessionComRecord>> comRecords;
};

struct RFIDChipState {
  RFIDChipState() {
    liveRecord.Clear();
    virtualRecord.Clear();
  }
  std::recursive_mutex mutex;
  std::atomic<bool> initialised{false};
  std::atomic<int32_t> detectionMode{0};
  std::atomic<RFIDNotificationCallback> callback{nullptr};
  std::atomic<RFIDNotificationContextCallback> contextCallback{nullptr};
  std::atomic<void*> context{nullptr};
  std::atomic<int32_t> inCallback{0};
  std::atomic<bool> deviceListChanging{false};
  std::unique_ptr<TRFIDThread> session;
  // The passive-authentication store: made by RFID_Initialize, freed by
  // RFID_Free.
  std::unique_ptr<TPACertificateStore> paStore;
  // The terminal-authentication store, made and freed with the PA store;
  // the session object points at it.
  std::unique_ptr<TEACCertificateStore> eacStore;
  // The EAC PKI web-service client: empty after RFID_Initialize, set up by
  // RFID_Command_Set_TCC_Params, deleted by RFID_Free.
  std::unique_ptr<TCCSoapProxy> tcc;
  TRFID_Session_Access liveRecord{};
  TRFID_Session_Access virtualRecord{};
  std::string textResult;
  std::u16string wideTextResult;
  std::string accessText;  // wiped when replaced
  bool fullMrzMatching = false;
  const void* userDefinedFiles = nullptr;
  int32_t parsedCustomDataType = 1;
  bool parsedCustomFlag = true;
  RFIDChipSettings settings;
  RFIDSessionResults results;
};

RFIDChipState& RFIDChip();

// Replaces the process-wide reprocessing parameters (null: none).
void RFIDReprocessingParams_Set(std::unique_ptr<RFIDReprocessingParams> params);
const RFIDReprocessingParams* RFIDReprocessingParams_Get();

// The 53 PA-sensitive notification codes set by RFID_Initialize.
const std::vector<uint32_t>& RFIDDefaultSensitiveCodes();

// The current reader: the first reader of the manager's list with an open
// connection, or null.
class TTavrinPCSCReader;
struct TRFIDRawCommand;
TTavrinPCSCReader* RFIDCurrentReader();

// The passive-authentication store with the current settings copied into
// its options (null before RFID_Initialize).
TPACertificateStore* RFIDPAStore();
// Makes the store, wires its notifications and downloads, and rebuilds it
// from the PA folder with its log files.
void RFIDPAStore_Create();
// Rebuilds the store from the current PA folder with its log files.
void RFIDPAStore_Rebuild();
// Removes what the last document brought, then frees both stores.
void RFIDPAStore_Free();
// The store's download of a revocation list named by a certificate: at most
// 32 MiB within 30 s, through the data-transfer module or over libcurl (web
// addresses only, redirects included). False for no data.
bool RFIDPAStore_DownloadCrl(const std::string& address, std::vector<uint8_t>& data);
// Rebuilds the terminal-authentication store from the EAC folder with its
// log file "RFID EAC Store.log".
void RFIDEACStore_Rebuild();

// The session object's operations of the chip interface.
namespace rfidsession {
// Builds the reader manager, the logs of construction and the stores.
void Build(TRFIDThread& session);
// Everything before destruction: cancel, stop the progress thread, clear
// the results, destroy the reader manager and clear both records.
void Teardown(TRFIDThread& session);
// Clears every per-document result.
void StartNewDocument(TRFIDThread& session);
// Appends a result item {kind, size, data} to the binary result list and
// points the binary data container (104) at the list.
void AddBinaryResult(uint32_t kind, const void* data, uint32_t size);
// Starts the progress thread unless it runs.
void StartProgressThread(TRFIDThread& session);
// The percentage the progress thread reports for `done` of `total` steps
// with the current file at `filePercent`.
int32_t ProgressPercent(int32_t total, int32_t done, uint32_t filePercent);
uint32_t CancelReading(TRFIDThread& session);
uint32_t SendData(TRFIDThread& session, TRFIDRawCommand* raw);
uint32_t ReadProperty(TRFIDThread& session, void* result);
uint32_t ReadPropertiesExt(TRFIDThread& session, void* result, bool second);
}  // namespace rfidsession

#include "RFIDSDKLib/session/rfid_containers.h"

// The 40 six-byte sector keys of a MIFARE read: all 0xFF (mode 1), the
// table's first key for every sector (mode 2) or the table's first 240
// bytes (mode 3).
void RFIDMifareKeyBuffer(uint32_t mode, const uint8_t table[480], uint8_t keys[240]);

// Runs a command that passed the requirement check.
uint32_t RFIDRunCommand(uint32_t command, intptr_t parameter, intptr_t result);
