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

// One access-control procedure of the session.
struct RFIDAccessControlInfo {
  uint32_t Type = 0;  // 1 BAC, 2 PACE, 3 CA, 4 TA, 5 AA, 6 RI
  uint32_t Status = 0;
  int32_t ActiveOptionIdx = -1;
  std::vector<uint64_t> Notifications;
};

// The password record handed to the procedures.
enum : uint32_t { pptMRZ = 1, pptCAN = 2, pptPIN = 3, pptPUK = 4, pptPIN_eSign = 5, pptSAI = 6, pptKeySeedHex = 7 };
struct RFIDAccessKey {
  uint32_t Type = 0;
  uint32_t Length = 0;
  std::string Text;  // MRZ lines joined without separators
};
struct RFIDAccessControlSelection;
class TRFIDApduChannel;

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
  std::vector<TRFIDApplication> applications;
  int32_t currentApplication = -1;
  int32_t currentFile = -1;
  // Set by chip authentication before the command whose answer is recorded;
  // cleared by the channel when it records it.
  int32_t pendingCaptureType = 0;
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
