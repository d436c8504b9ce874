// Raw file selection, MIFARE memory and SAM data objects of a session.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/results/rfid_access_control_records.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_requests.h"
#include "RFIDSDKLib/session/rfid_sam_fields.h"

namespace {

constexpr uint32_t kMutualAuthFailure = 0x86000102u;
constexpr uint32_t kMifareData = 300;
constexpr uint32_t kMifareValidity = 301;
// The largest MIFARE memory the session reads (a 4K card).
constexpr uint32_t kMifareMemoryCap = 4096;

TRFIDApduChannel* Channel(TRFIDThread& session) {
  return session.readerManager ? session.readerManager->ConnectedChannel() : nullptr;
}

struct Timer {
  int64_t start = RFIDUtils::PerformanceCounter();
  uint32_t Ms() const { return static_cast<uint32_t>(RFIDUtils::ElapsedMs(start, RFIDUtils::PerformanceCounter())); }
};

// The gate of the MIFARE and SAM reads.
uint32_t ReadGate(TRFID_Session_Access& r) {
  uint32_t gate = 1;
  if ((r.SessionFlags & RFIDSession_ReadingCardAccess) == 0) {
    const bool mifareOnly = r.CardProperties.RFID_Type != 0 && r.CardProperties.Support_4 == 0;
    if ((r.SessionFlags & RFIDSession_TerminalSet) == 0)
      gate = RFID_Error_Session_TerminalType_NotSet;
    else if (!mifareOnly && (r.SessionFlags & RFIDSession_ProcedureSet) == 0)
      gate = RFID_Error_Session_ProcedureType_NotSet;
    else if (!mifareOnly && (r.SessionFlags & RFIDSession_AccessKeySet) == 0)
      gate = RFID_Error_Session_AccessKey_NotSet;
  }
  return r.Status = gate;
}

TRFIDDataFile* RootFile(TRFID_Session_Access& r, const uint8_t* id, uint32_t length) {
  const int32_t index = r.IndexOfRootFile(id, length);
  return index < 0 ? nullptr : reinterpret_cast<TRFIDDataFile*>(r.RootFiles->Items[index]);
}

// Refills the root file with the identifier, or makes and appends it.
void StoreRootFile(TRFID_Session_Access& r, const uint8_t* id, uint32_t idLength, uint32_t type,
                   const uint8_t* bytes, uint32_t count, uint32_t status, uint32_t readMs) {
  TRFIDDataFile* file = RootFile(r, id, idLength);
  if (file != nullptr) {
    file->ReadingStatus = status;
    file->Parse(bytes, count, 0);
  } else {
    const TRFIDFileIdentifier fileId{id, idLength, 0, 0, 0};
    file = (new TRFIDDataFile)->Create(&fileId, type, nullptr, bytes, count, status, 0);
    RFIDList_Add(r.RootFiles, file);
  }
  file->ReadingTime = readMs;
  file->PA_Status = RFID_Error_NotAvailable;
}

}  // namespace

// The 40 sector keys of a MIFARE read from the key mode and table.
void RFIDMifareKeyBuffer(uint32_t mode, const uint8_t table[480], uint8_t keys[240]) {
  std::memset(keys, 0xFF, 240);
  if (mode == 2)
    for (int i = 0; i < 40; ++i) std::memcpy(keys + 6 * i, table, 6);
  else if (mode == 3)
    std::memcpy(keys, table, 240);
}

uint32_t TRFIDThread::Session_SelectFile(const TRFIDFileSelectRequest* request) {
  TRFIDLogScope scope(u"TRFIDThread::Session_SelectFile()");
  TRFID_Session_Access& r = RFIDChip().liveRecord;
  if (r.VirtualMode != 0) return RFID_Error_NotAvailable;
  TRFIDApduChannel* channel = Channel(*this);
  if (channel == nullptr || RFIDCurrentReader() == nullptr) return RFID_Error_PCSC_CardIsNotConnected;
  if (request == nullptr) return r.Status = RFID_Error_InvalidParameter;
  TRFIDFileSelectRequest req;
  std::memcpy(&req, request, sizeof req);
  const bool smBefore = channel->smActive != 0;
  bool triedPace = false;
  for (;;) {
    uint8_t sfi = 0, sfiFlag = 0;
    r.Status = channel->SelectFile(req.Id, req.IdLength, req.Mode, &sfi, &sfiFlag);
    if (r.Status == 1 && req.Id != nullptr && req.IdLength > 1 && req.Id[0] == '?' && req.Id[1] == 0)
      r.CurrentApplication = -1;
    if (r.Status != RFID_LAYER6_SECURITY_MANAGER || smBefore || req.SMOnDemand == 0 || channel->smActive != 0) break;
    if (RFIDLog_IsOn()) {
      RFIDLog_Printf(0, nullptr, 0, "%s", "");
      RFIDLog_Printf(0, nullptr, 0, "%sData retrieving will require Secure Messaging session\n",
                     RFIDLog_IndentText().c_str());
    }
    SendUserNotification(0x0001000Fu, 1);
    TRFIDAccessControlInfo* pace = nullptr;
    for (uint32_t i = 0; r.AccessControls != nullptr && i < r.AccessControls->Count; ++i) {
      auto* info = reinterpret_cast<TRFIDAccessControlInfo*>(r.AccessControls->Items[i]);
      if (info != nullptr && info->Type == acptPACE) pace = info;
    }
    uint32_t rc;
    if (!triedPace && pace != nullptr && pace->Status == 1) {
      triedPace = true;
      const RFIDAccessControlSelection option{pace->ActiveOptionIdx, 0};
      const TRFIDAccessControlRequest paceRequest{acptPACE, &option};
      rc = Session_AccessControlProc(&paceRequest);
      if (rc != 1) {
        const TRFIDAccessControlRequest bac{acptBAC, nullptr};
        rc = Session_AccessControlProc(&bac);
      }
    } else {
      const TRFIDAccessControlRequest bac{acptBAC, nullptr};
      rc = Session_AccessControlProc(&bac);
    }
    if (rc != 1) {
      SendUserNotification(0x0001400Fu, 0);
      r.Status = rc;
      break;
    }
    SendUserNotification(0x0001400Fu, 1);
  }
  if (r.Status == kMutualAuthFailure) r.Status = RFID_LAYER6_SECURITY_MANAGER;
  return r.Status;
}

uint32_t TRFIDThread::Session_ReadMifare() {
  TRFID_Session_Access& r = RFIDChip().liveRecord;
  if (r.VirtualMode != 0) return r.Status = RFID_Error_NotAvailable;
  const uint32_t gate = ReadGate(r);
  if (gate != 1) return gate;
  TTavrinPCSCReader* reader = RFIDCurrentReader();
  TRFIDApduChannel* channel = Channel(*this);
  if (reader == nullptr || reader->card == nullptr || channel == nullptr)
    return r.Status = RFID_Error_PCSC_CardIsNotConnected;
  const Timer overall;
  SendUserNotification(0x0001000Au, 0);
  uint8_t keys[240];
  const RFIDChipSettings& settings = RFIDChip().settings;
  RFIDMifareKeyBuffer(settings.mifareKeyMode, settings.mifareKeyTable, keys);
  RFIDMifareMemory memory;
  memory.memorySize = std::min(r.CardProperties.MifareMemory, kMifareMemoryCap);
  const Timer read;
  reading.store(true);
  r.Status = channel->ReadMifareMemory(keys, &memory);
  reading.store(false);
  OPENSSL_cleanse(keys, sizeof keys);
  const uint32_t readMs = read.Ms();
  if (r.Status == 1 && r.RootFiles != nullptr) {
    // The session's memory block: validity (256), data length, data.
    mifareMemory.assign(memory.memorySize + 261, 0);
    std::memcpy(mifareMemory.data(), memory.valid, 256);
    std::memcpy(mifareMemory.data() + 256, &memory.memorySize, 4);
    std::memcpy(mifareMemory.data() + 260, memory.data.data(), std::min<size_t>(memory.data.size(), memory.memorySize));
    uint32_t count = 0;
    const TRFIDFileDescriptor* rows = RFID_FileDescriptorTable(&count);
    const TRFIDFileDescriptor* dataRow = nullptr;
    const TRFIDFileDescriptor* validityRow = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      if (rows[i].FileType == kMifareData && dataRow == nullptr) dataRow = &rows[i];
      if (rows[i].FileType == kMifareValidity && validityRow == nullptr) validityRow = &rows[i];
    }
    const uint8_t dataId = 0x1F, validityId = 0x1E;
    StoreRootFile(r, &dataId, 1, dataRow != nullptr ? kMifareData : 1000, mifareMemory.data() + 260,
                  memory.memorySize, r.Status, readMs);
    StoreRootFile(r, &validityId, 1, validityRow != nullptr ? kMifareValidity : 1000, mifareMemory.data(), 256,
                  r.Status, readMs);
  }
  r.ProcessTime += overall.Ms();
  SendUserNotification(0x0001000Au, 1);
  return r.Status;
}

uint32_t TRFIDThread::Session_ReadSAM(const uint8_t* identifier) {
  TRFID_Session_Access& r = RFIDChip().liveRecord;
  if (r.VirtualMode != 0) return RFID_Error_NotAvailable;
  uint32_t length = 0;
  if (identifier != nullptr) std::memcpy(&length, identifier, sizeof length);
  if (identifier == nullptr || length < 1 || length > 28) return RFID_Error_InvalidParameter;
  const uint8_t* id = identifier + sizeof length;
  TTavrinPCSCReader* reader = RFIDCurrentReader();
  TRFIDApduChannel* channel = Channel(*this);
  if (reader == nullptr || reader->card == nullptr || channel == nullptr) return RFID_Error_PCSC_CardIsNotConnected;
  if (!reader->IsMakersReader() || !reader->hasProperties2 || (reader->properties2[81] & 2) == 0)
    return RFID_Error_NotAvailable;
  const uint32_t gate = ReadGate(r);
  if (gate != 1) return gate;
  const Timer overall;
  SendUserNotification(0x0001000Cu, 0);
  std::vector<uint8_t> buffer(4096);
  uint32_t size = static_cast<uint32_t>(buffer.size());
  const Timer read;
  reading.store(true);
  r.Status = channel->SendSAMCommand(id, length, buffer.data(), &size);
  reading.store(false);
  const uint32_t readMs = read.Ms();
  if (r.Status == 1 && r.RootFiles != nullptr) {
    size = std::min<uint32_t>(size, static_cast<uint32_t>(buffer.size()));
    uint32_t samFiles = 0;
    for (uint32_t i = 0; i < r.RootFiles->Count; ++i) {
      const auto* file = reinterpret_cast<const TRFIDDataFile*>(r.RootFiles->Items[i]);
      if (file != nullptr && file->Type >= 800 && file->Type <= 832) ++samFiles;
    }
    StoreRootFile(r, id, length, 800 + samFiles, buffer.data(), size, r.Status, readMs);
    // The object 30 01 carries the reader's text and image fields as a
    // container list. A refilled file was emptied by its new parse, so the
    // fields are decoded again from the new bytes: the file shows the fields
    // of the bytes it holds, each once.
    if (RFIDSam_IsFieldsObject(id, length)) {
      if (TRFIDDataFile* file = RootFile(r, id, length)) RFIDSam_AddFields(*file, buffer.data(), size);
    }
  }
  r.ProcessTime += overall.Ms();
  SendUserNotification(0x0001000Cu, 1);
  return r.Status;
}
