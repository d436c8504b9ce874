// Session records of the chip reader.
#include "RFIDSDKLib/rfid_session.h"

#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/results/rfid_session_files.h"

namespace {
std::atomic<int32_t> gProfilerType{2};
std::atomic<TRFIDDataFileParser> gDataFileParser{nullptr};
}  // namespace

void TRFIDDataFile_SetParser(TRFIDDataFileParser parser) { gDataFileParser.store(parser); }

int32_t TRFIDDataFile::Parse(const uint8_t* bytes, size_t length, uint32_t flags) {
  if (const TRFIDDataFileParser parser = gDataFileParser.load()) return parser(this, bytes, length, flags);
  // Without the chip file library only the bytes are kept.
  RFIDBinaryData source{};
  source.Status = FileData.Status;
  source.Length = bytes != nullptr ? static_cast<uint32_t>(length) : 0;
  source.Data = const_cast<uint8_t*>(bytes);
  RFIDBinaryData_Assign(&FileData, &source);
  return 1;
}

TRFIDThread::TRFIDThread() = default;

TRFIDThread::~TRFIDThread() {
  StopNotifications();
  StopProgressThread();
  readerManager.reset();
  for (TRFIDApplication& application : applications) TRFIDApplication_Release(&application);
}

void TRFIDThread::StopProgressThread() {
  progressStop.store(true);
  if (progressThread.joinable() && progressThread.get_id() != std::this_thread::get_id()) progressThread.join();
}

RFIDAccessControlInfo::~RFIDAccessControlInfo() { delete Procedure; }

void TRFIDThread::SendUserNotification(uint32_t code, uint64_t value) {
  if (!live_.load()) return;
  const uint8_t loggingAllowed = code == 0x00011000u ? RFIDLogGate : 1;
  switch (code) {
    case 0x00010000u:
      if (scenarioCardLost) scenarioCardLost(static_cast<uint32_t>(value) == RFID_Error_PCSC_FailedSCard);
      [[fallthrough]];
    case 0x00011000u: {
      if (RFIDLog_IsOn()) {
        const uint32_t v = static_cast<uint32_t>(value);
        std::u16string name = RFIDUtils::CodeToName(v, 0);
        if (name == u"<Unknown>") name = RFIDUtils::CodeToName(v & 0xFFFF0000u, 0);
        RFIDLog_Printf(0, nullptr, 0, "%sSending User Notification:   %-50s\t(0x%08X)", RFIDLog_IndentText().c_str(),
                       RFIDUtils::ToUtf8String(name).c_str(), v);
      }
      errorNotificationCount.fetch_add(1);
      // The host's handling of a finding stays out of the chip log.
      if (code == 0x00011000u) RFIDLogGate = 0;
      break;
    }
    case 0x00010001u:
      cardPresent.store(value != 0 ? 1 : 0);
      break;
    case 0x00020010u:
      if (extLeSupport != nullptr) *extLeSupport = value != 0 ? 1u : RFID_Error_NotAvailable;
      break;
    case 0x00020020u:
      if (scenarioStep && scenarioStep(value)) return;
      break;
    default:
      break;
  }
  // Logging comes back after a finding even when the callback throws.
  struct Restore {
    bool active;
    uint8_t value;
    ~Restore() {
      if (active) RFIDLogGate = value;
    }
  } restore{code == 0x00011000u, loggingAllowed};
  if (callback_) callback_(code, value);
}

TRFIDApplication* TRFIDThread::CurrentApplication() {
  if (sessionRecord != nullptr) {
    const RFIDList* list = sessionRecord->Applications;
    const int32_t index = sessionRecord->CurrentApplication;
    if (list == nullptr || list->Items == nullptr || index < 0 || static_cast<uint32_t>(index) >= list->Count)
      return nullptr;
    return reinterpret_cast<TRFIDApplication*>(list->Items[index]);
  }
  if (currentApplication < 0 || static_cast<size_t>(currentApplication) >= applications.size()) return nullptr;
  return &applications[static_cast<size_t>(currentApplication)];
}

int32_t GetProfilerType() { return gProfilerType.load(); }

bool SetProfilerType(int32_t type) {
  if (type != 1 && type != 2) return false;
  gProfilerType.store(type);
  return true;
}
