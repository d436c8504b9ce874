// The session object's operations behind the chip interface: building and
// tearing it down, clearing a document's results, the progress thread and
// the reader access commands.
#include <chrono>
#include <cstring>
#include <exception>

#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/cv_certificate.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "common/threads/ThreadName.h"

namespace {

TRFIDApduChannel* OpenChannel(TRFIDThread& session) {
  return session.readerManager ? session.readerManager->ConnectedChannel() : nullptr;
}

}  // namespace

bool RFIDChip_IsInitialised() { return RFIDChip().initialised.load(); }

uint32_t RFIDChip_CompressionRatio() { return RFIDChip().settings.graphicsCompressionRatio; }

uint32_t RFIDChip_CheckResultHeight() { return RFIDChip().settings.checkResultHeight; }

void RFIDChip_Notify(uint32_t code, uint64_t value) {
  RFIDChipState& chip = RFIDChip();
  if (chip.session) chip.session->SendUserNotification(code, value);
}

namespace rfidsession {

void Build(TRFIDThread& session) {
  RFIDChipState& chip = RFIDChip();
  session.errorNotificationCount.store(0);
  session.progressTotal.store(1);
  session.progressDone.store(0);
  chip.parsedCustomDataType = 1;
  chip.parsedCustomFlag = true;
  // The records and the host's access settings live in the process-wide
  // state but belong to the session object: a new object starts from
  // nothing. Clear keeps the virtual mode and the mode bytes of the last
  // opening (a record parsed from host data would stay virtual through
  // RFID_Free and RFID_Initialize), so they are reset here; the host's list
  // of user-defined files may have been freed with the old object.
  for (TRFID_Session_Access* record : {&chip.liveRecord, &chip.virtualRecord}) {
    record->Clear();
    record->VirtualMode = 0;
    record->Preserved[0] = record->Preserved[1] = 0;
  }
  chip.fullMrzMatching = false;
  chip.userDefinedFiles = nullptr;
  session.sessionRecord = &chip.liveRecord;
  // The commands run under the chip mutex: the watcher changes the reader
  // lists only while it holds it.
  session.readerManager = std::make_unique<TTavrinPSCSManager>(&session, &chip.mutex);
  session.readerManager->shareMode = chip.settings.connectionMode;
  if (RFIDLogger != nullptr) {
    std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
    const std::u16string path = RFIDLogger->logFolder + u"Pellamy Init.log";
    RFIDUtils::DeleteFileIfExists(path);
    RFIDLogger->WriteSectionToFile(static_cast<uint32_t>(RFIDLogger->currentSection), path, u"");
    RFIDLogger->NewSection();
  }
  RFIDResultContainers_Reset();
}

void Teardown(TRFIDThread& session) {
  TRFIDLogScope scope(u"TRFIDThread::~TRFIDThread()");
  CancelReading(session);
  session.StopProgressThread();
  StartNewDocument(session);
  // No scenario thread outlives its command (the scenario commands own and
  // destroy theirs), so there is none to destroy here.
  {
    TRFIDLogScope managerScope(u"TTavrinPSCSManager::~TTavrinPSCSManager()");
    session.readerManager.reset();
  }
  session.StopNotifications();
  RFIDChipState& chip = RFIDChip();
  chip.liveRecord.Clear();
  chip.virtualRecord.Clear();
}

void StartNewDocument(TRFIDThread& session) {
  TRFIDLogScope scope(u"StartNewDocument()");
  RFIDChipState& chip = RFIDChip();
  RFIDResultContainers_Reset();
  if (TPACertificateStore* store = RFIDChip().paStore.get()) {
    store->RemoveByOrigin(coUserDefined);
    store->RemoveByOrigin(coSecurityObject);
  }
  RFIDVisibleSeal_Clear(&chip.results.seal);
  RFIDVisibleSealNC_Clear(&chip.results.sealNC);
  RFIDAuthenticationInfo_Release(&chip.results.securitySummary.record);
  chip.results.comRecords.clear();
  chip.results.binaryData.clear();
  chip.results.binaryInfo = TDocBinaryInfo{};
  chip.results.rawData.clear();
  chip.results.rawInfo = TDocBinaryInfo{};
  for (auto* list : {&chip.results.text, &chip.results.graphics, &chip.results.originals}) *list = {};
  chip.results.dtcVc.clear();
  if (TEACCertificateStore* eac = RFIDChip().eacStore.get()) eac->RemoveSessionCertificates();
  session.mifareMemory.clear();
  session.mifareMemory.shrink_to_fit();
  session.progressTotal.store(1);
  session.progressDone.store(0);
  session.reading.store(false);
  chip.liveRecord.Clear();
  if (TRFIDApduChannel* channel = OpenChannel(session)) {
    TRFIDLogScope smScope(u"PCSC --- Activating Security Messaging session...");
    channel->progress.store(0);
    channel->ResetSecureMessaging();
    channel->largestShortChunk = 231;
    chip.liveRecord.ExtLeSupport = channel->ExtendedLengthSupport();
  }
  session.cvcaFileId[0] = 0x01;
  session.cvcaFileId[1] = 0x1C;
}

void AddBinaryResult(uint32_t kind, const void* data, uint32_t size) {
  RFIDSessionResults& results = RFIDChip().results;
  TDocBinaryField item{};
  item.FieldType = kind;
  item.Buf_Length = size;
  item.Buffer = static_cast<uint8_t*>(const_cast<void*>(data));
  results.binaryData.push_back(item);
  results.binaryInfo.nFields = static_cast<uint32_t>(results.binaryData.size());
  results.binaryInfo.pArrayFields = results.binaryData.data();
  RFIDResultContainer_SetData(1, &results.binaryInfo, sizeof(TDocBinaryInfo));
}

int32_t ProgressPercent(int32_t total, int32_t done, uint32_t filePercent) {
  if (total == 0) return 0;
  const double share = 100.0 / total;
  const float value = static_cast<float>(filePercent / 100.0 * share + done * share + 0.5);
  return static_cast<int32_t>(value);
}

void StartProgressThread(TRFIDThread& session) {
  if (session.progressThread.joinable()) return;
  session.progressStop.store(false);
  session.progressThread = std::thread([&session] {
    common::threads::NameThisThread("tv-chip-prog");
    // An exception thrown by the host's callback ends the thread, logged,
    // as it ends the card-status thread; uncaught it would end the process.
    try {
      while (!session.progressStop.load()) {
        const auto wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        const int32_t total = session.progressTotal.load();
        // The channel is not held past the look-up: the reader may go with a
        // refresh once the command that reads ends.
        uint32_t percent = 0;
        if (session.reading.load() && total != 0 && session.readerManager &&
            session.readerManager->ConnectedChannelProgress(percent))
          session.SendUserNotification(
              0x0001000Bu, static_cast<uint64_t>(ProgressPercent(total, session.progressDone.load(), percent)));
        std::this_thread::sleep_until(wake);
      }
    } catch (const std::exception& e) {
      RFIDLog_Printf(1, nullptr, 0, "Progress thread exception caught: %s", e.what());
    } catch (...) {
      RFIDLog_Printf(1, nullptr, 0, "Progress thread unknown exception caught!");
    }
  });
}

uint32_t CancelReading(TRFIDThread& session) {
  TRFIDApduChannel* channel = OpenChannel(session);
  if (channel == nullptr) return RFID_Error_PCSC_ReaderNotAvailable;
  channel->cancel.store(1);
  return 1;
}

uint32_t SendData(TRFIDThread& session, TRFIDRawCommand* raw) {
  TRFIDLogScope scope(u"SendData()");
  if (!session.readerManager) return RFID_Error_NotAvailable;
  TTavrinPCSCReader* reader = RFIDCurrentReader();
  if (reader == nullptr) return RFID_Error_NotAvailable;
  if (raw == nullptr) return RFID_Error_InvalidParameter;
  uint16_t statusWord = 0;
  if (reader->card) return reader->card->TransmitRaw(raw, &statusWord);
  return reader->EscapeRaw(raw, &statusWord);
}

uint32_t ReadProperty(TRFIDThread& /*session*/, void* result) {
  TRFIDLogScope scope(u"ReadProperty()");
  if (result == nullptr) return RFID_Error_InvalidParameter;
  TTavrinPCSCReader* reader = RFIDCurrentReader();
  if (reader == nullptr) return RFID_Error_PCSC_ReaderNotAvailable;
  TRFIDLogScope inner(u"TTavrinPCSCReader::ReadProperty()");
  if (!reader->card && !reader->ConnectCard()) return RFID_Error_PCSC_CantConnectCard;
  std::memcpy(result, &reader->properties, sizeof(CardProperties));
  return 1;
}

uint32_t ReadPropertiesExt(TRFIDThread& /*session*/, void* result, bool second) {
  TRFIDLogScope scope(second ? u"ReadPropertiesExt2()" : u"ReadPropertiesExt()");
  if (result == nullptr) return RFID_Error_InvalidParameter;
  TTavrinPCSCReader* reader = RFIDCurrentReader();
  if (reader == nullptr) return RFID_Error_PCSC_ReaderNotAvailable;
  if (second) {
    const uint8_t* block = nullptr;
    const uint32_t rc = reader->ReadPropertiesExt2(&block);
    if (rc == 1 && block != nullptr) std::memcpy(result, block, sizeof(reader->properties2));
    return rc;
  }
  const CardProperties* block = nullptr;
  const uint32_t rc = reader->ReadPropertiesExt(&block);
  if (rc == 1 && block != nullptr) std::memcpy(result, block, sizeof(CardProperties));
  return rc;
}

}  // namespace rfidsession
