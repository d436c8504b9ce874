// Passive authentication of single files: the hash list of the security
// object against the digest of a read file.
#include <cstring>
#include <string>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_records.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_post_read.h"

namespace {

constexpr uint32_t kTerminalUnsupported = 0x83000002u;
constexpr uint32_t kHashCheckFailed = 0x83000031u;  // RFID_Error_Session_PA_HashCheckFailed

// The gate of the passive-authentication steps: the set-up must be complete
// and the terminal may not be a signature or unauthenticated terminal.
uint32_t Gate(TRFID_Session_Access& r, bool refuseSignatureTerminal = true) {
  if (r.VirtualMode != 0) return 1;
  uint32_t gate = 1;
  if ((r.SessionFlags & RFIDSession_ReadingCardAccess) != 0)
    gate = 1;
  else if ((r.SessionFlags & RFIDSession_TerminalSet) == 0)
    gate = RFID_Error_Session_TerminalType_NotSet;
  else if (r.CardProperties.RFID_Type != 0 && r.CardProperties.Support_4 == 0)
    gate = RFID_Error_NotAvailable;
  else if ((r.SessionFlags & RFIDSession_ProcedureSet) == 0)
    gate = RFID_Error_Session_ProcedureType_NotSet;
  else if ((r.SessionFlags & RFIDSession_AccessKeySet) == 0)
    gate = RFID_Error_Session_AccessKey_NotSet;
  else if ((refuseSignatureTerminal && r.Session_terminal.TermType == 3) || r.Session_terminal.TermType == 4)
    gate = kTerminalUnsupported;
  return r.Status = gate;
}

TRFIDApplication* ApplicationAt(const TRFID_Session_Access& r, int32_t index) {
  const RFIDList* list = r.Applications;
  if (list == nullptr || list->Items == nullptr || index < 0 || static_cast<uint32_t>(index) >= list->Count)
    return nullptr;
  return reinterpret_cast<TRFIDApplication*>(list->Items[index]);
}

TRFIDDataFile* FileOfType(const TRFIDApplication* application, uint32_t type) {
  const RFIDList* files = application != nullptr ? application->Files : nullptr;
  for (uint32_t i = 0; files != nullptr && files->Items != nullptr && i < files->Count; ++i) {
    auto* file = reinterpret_cast<TRFIDDataFile*>(files->Items[i]);
    if (file != nullptr && file->Type == type) return file;
  }
  return nullptr;
}

// The hash list and algorithm of the application's security object, and the
// data-group number of the file row. Documents with an LDS security object
// (ePassport EF.SOD, eDL EF.SOD) are served; the eID (its eIDSecurityInfo in
// EF.ChipSecurity or EF.CardSecurity) and the eDTC (DG18 with DG24) keep
// their hashes in structures the chip file parsing does not yet reduce to a
// hash list, so they have none here.
struct HashSource {
  const TASN_DataGroupHashList* list = nullptr;
  const char* algorithm = nullptr;
  int32_t number = 0;
  bool knownApplication = false;
};

HashSource SourceFor(const TRFIDApplication* application, const TRFIDFileDescriptor* row) {
  HashSource source;
  if (application == nullptr) return source;
  const uint32_t kind = application->Type;
  if (kind != 1 && kind != 2 && kind != 4 && kind != 8) return source;
  source.knownApplication = true;
  if (row != nullptr)
    source.number = kind == 1 || kind == 8 ? RFIDUtils::DataGroupFromTag(row->Tag, kind)
                                           : static_cast<int32_t>(row->ShortFileId);
  if (kind != 1 && kind != 4) return source;
  const TRFIDDataFile* sod = FileOfType(application, kind == 1 ? 21 : 165);
  const auto* signedData = sod != nullptr ? static_cast<const TASN_SignedData*>(sod->ParsedData) : nullptr;
  const TASN_LDSSecurityObject* lds = signedData != nullptr ? signedData->ldsSecurityObject.get() : nullptr;
  if (lds == nullptr) return source;
  source.list = lds->dataGroupHashes.get();
  source.algorithm = lds->hashAlgorithm ? lds->hashAlgorithm->algorithm : nullptr;
  return source;
}

const TASN_DataGroupHash* EntryFor(const HashSource& source) {
  if (source.list == nullptr || source.algorithm == nullptr) return nullptr;
  for (const auto& entry : source.list->entries)
    if (entry && entry->number && static_cast<int32_t>(entry->number->GetInt32()) == source.number) return entry.get();
  return nullptr;
}

uint32_t CurrentApplicationType(const TRFID_Session_Access& r) {
  const TRFIDApplication* application = ApplicationAt(r, r.CurrentApplication);
  return application != nullptr ? application->Type : 0;
}

const TRFIDFileDescriptor* ChipFileDescriptorOfType(uint32_t applicationType, uint32_t type) {
  uint32_t count = 0;
  const TRFIDFileDescriptor* rows = RFID_FileDescriptorTable(&count);
  for (uint32_t i = 0; i < count; ++i)
    if (rows[i].ApplicationType == applicationType && rows[i].FileType == type) return &rows[i];
  return nullptr;
}

// Narrows the bytes to the value of their outer TLV; leaves them whole when
// the header does not fit.
void TlvValue(const uint8_t*& data, size_t& length) {
  size_t p = 1;
  if (length < 2) return;
  if ((data[0] & 0x1F) == 0x1F)
    while (p < length && (data[p++] & 0x80) != 0) {
    }
  if (p >= length) return;
  size_t len = data[p++];
  if (len & 0x80) {
    const size_t count = len & 0x7F;
    if (count == 0 || count > 4 || p + count > length) return;
    len = 0;
    for (size_t i = 0; i < count; ++i) len = len << 8 | data[p++];
  }
  if (len > length - p) return;
  data += p;
  length = len;
}

struct Timer {
  int64_t start = RFIDUtils::PerformanceCounter();
  uint32_t Ms() const { return static_cast<uint32_t>(RFIDUtils::ElapsedMs(start, RFIDUtils::PerformanceCounter())); }
};

}  // namespace

uint32_t TRFIDThread::Session_PA_IsFileCheckAvailable(const TRFIDFileIdentifier* id) {
  TRFIDLogScope scope(u"TRFIDThread::Session_PA_IsFileCheckAvailable()");
  TRFID_Session_Access& r = RFIDChip().liveRecord;
  const uint32_t gate = Gate(r);
  if (gate != 1) return gate;
  if (id == nullptr) return r.Status = RFID_Error_InvalidParameter;
  if (r.Applications == nullptr) return RFID_Error_Failed;
  TRFIDApplication* application = ApplicationAt(r, r.CurrentApplication);
  if (application == nullptr || application->Files == nullptr) return RFID_Error_NotAvailable;
  const TRFIDFileDescriptor* row = RFID_FindFileDescriptorByFID(id->Id, id->IdLength, application->Type);
  const HashSource source = SourceFor(application, row);
  if (!source.knownApplication) return RFID_Error_NotAvailable;
  if (EntryFor(source) != nullptr) return 1;
  if (row != nullptr) {
    const int32_t index = application->IndexOfFile(id->Id, id->IdLength);
    if (index >= 0)
      reinterpret_cast<TRFIDDataFile*>(application->Files->Items[index])->PA_Status = RFID_Error_NotAvailable;
  }
  return RFID_Error_NotAvailable;
}

uint32_t TRFIDThread::Session_PA_CheckFile(TRFIDDataFile* file, TRFID_Session_Access* record) {
  TRFIDLogScope scope(u"TRFIDThread::Session_PA_CheckFile()");
  TRFID_Session_Access& r = record != nullptr ? *record : RFIDChip().liveRecord;
  const uint32_t gate = Gate(r);
  if (gate != 1) return gate;
  if (file == nullptr) return r.Status = RFID_Error_InvalidParameter;
  if (r.Applications == nullptr) return RFID_Error_Failed;
  const Timer timer;
  TRFIDApplication* application = file->Application;
  uint32_t result = RFID_Error_NotAvailable;
  file->PA_Status = RFID_Error_NotAvailable;
  if (application != nullptr && file->FileData.Data != nullptr && file->FileData.Length != 0) {
    const uint32_t kind = application->Type;
    const TRFIDFileDescriptor* row =
        kind == 2 || kind == 4 ? ChipFileDescriptorOfType(kind, file->Type)
                               : RFID_FindFileDescriptorByFID(file->FileID.Data, file->FileID.Length, kind);
    const HashSource source = SourceFor(application, row);
    const TASN_DataGroupHash* entry = EntryFor(source);
    const std::string indent = RFIDLog_IndentText();
    if (entry != nullptr) {
      const uint8_t* data = file->FileData.Data;
      size_t length = file->FileData.Length;
      if (file->Type == 62 || file->Type == 63) TlvValue(data, length);  // the outer TLV's value
      uint8_t digest[64];
      uint32_t size = sizeof digest;
      const EVP_MD* method = RFIDUtils::DigestByOid(source.algorithm);
      bool valid = false;
      if (method != nullptr) {
        RFIDUtils::ComputeDigest(method, data, length, digest, &size);
        valid = entry->hash && entry->hash->value != nullptr && entry->hash->valueLength == size &&
                std::memcmp(entry->hash->value, digest, size) == 0;
      }
      file->PA_Status = valid ? 1 : RFID_Error_Failed;
      result = valid ? 1 : kHashCheckFailed;
      RFIDLog_Printf(0, nullptr, 0, "%sPassive Authentication - checking DG%d hash... %s\n", indent.c_str(),
                     source.number, valid ? "VALID" : "FAILED");
    } else if (source.number > 0) {
      RFIDLog_Printf(0, nullptr, 0, "%sPassive Authentication - checking DG%d hash... %s\n", indent.c_str(),
                     source.number, "FAILED (Not Available)");
    }
  }
  r.Status = result;
  r.ProcessTime += timer.Ms();
  SendUserNotification(0x00070000u + (application != nullptr ? application->Type : 0), 2);
  SendUserNotification(0x000B0000u + file->Type, file->PA_Status);
  SendUserNotification(0x00070000u + CurrentApplicationType(r), 2);
  return result;
}

uint32_t TRFIDThread::Session_PA_GroupCrossCheck(TRFID_Session_Access* record) {
  TRFIDLogScope scope(u"TRFIDThread::Session_PA_GroupCrossCheck()");
  TRFID_Session_Access& r = record != nullptr ? *record : RFIDChip().liveRecord;
  return RFIDGroupCrossCheck(r);
}

namespace {

#pragma pack(push, 1)
struct PACheckRequest {
  uint32_t securityObject;
  uint32_t signerInfo;
  uint8_t reserved1[8];
  uint32_t firstLength;
  const uint8_t* first;
  uint8_t reserved2[8];
  uint32_t secondLength;
  const uint8_t* second;
};
#pragma pack(pop)
static_assert(sizeof(PACheckRequest) == 48);

}  // namespace

uint32_t TRFIDThread::Session_PA_CheckSO(const void* request, TRFID_Session_Access* record) {
  TRFIDLogScope scope(u"TRFIDThread::Session_PA_CheckSO()");
  TRFID_Session_Access& r = record != nullptr ? *record : RFIDChip().liveRecord;
  // The signature check is open to every terminal but the unauthenticated one.
  const uint32_t gate = Gate(r, false);
  if (gate != 1) return gate;
  if (request == nullptr) return RFID_Error_InvalidParameter;
  PACheckRequest req;
  std::memcpy(&req, request, sizeof req);
  const RFIDList* objects = r.SecurityObjects;
  const auto* object = objects != nullptr && objects->Items != nullptr && req.securityObject < objects->Count
                           ? reinterpret_cast<const TRFIDSecurityObject*>(objects->Items[req.securityObject])
                           : nullptr;
  if (object == nullptr || object->SignerInfos == nullptr || req.signerInfo >= object->SignerInfos->Count)
    return r.Status = RFID_Error_InvalidParameter;
  if (r.Applications == nullptr) return RFID_Error_Failed;
  // The signer's chain is built and verified by the passive-authentication
  // certificate store, which this library does not have yet.
  return r.Status = RFID_Error_NotAvailable;
}

void TRFIDThread::CheckPACEInfosConsistency() { RFIDCheckPACEInfosConsistency(RFIDChip().liveRecord); }
