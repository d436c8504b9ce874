// Work after a DTC group is read: the DTC information file and the chip
// files embedded in DG17.
#include "RFIDSDKLib/session/rfid_dtc_post_read.h"

#include <cstring>
#include <string>

#include "RFIDSDKLib/asn_dtc.h"
#include "RFIDSDKLib/asn_node_helpers.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_eid_records.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_session.h"
#include "RFIDSDKLib/rfid_utils.h"

namespace {

constexpr uint32_t kDtcInfo = 704;
constexpr uint32_t kDtcDg17 = 57;
constexpr uint32_t kDtcDg22 = 62;
constexpr uint32_t kPassport = 1;
constexpr uint32_t kApplicationChanged = 0x00070000u;
constexpr uint32_t kPassportApplication = 0x00070001u;

const uint8_t kPassportAid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};

template <typename T>
T* Item(const RFIDList* list, uint32_t index) {
  return list != nullptr && list->Items != nullptr && index < list->Count ? reinterpret_cast<T*>(list->Items[index])
                                                                          : nullptr;
}

// The session's DTC information file: found among the root files, or made
// there with an empty record whose two texts have status 1.
RFIDDTCInfo* InfoRecord(TRFID_Session_Access& r) {
  if (r.RootFiles == nullptr) return nullptr;
  TRFIDDataFile* file = nullptr;
  for (uint32_t i = 0; file == nullptr && i < r.RootFiles->Count; ++i)
    if (auto* f = Item<TRFIDDataFile>(r.RootFiles, i); f != nullptr && f->Type == kDtcInfo) file = f;
  if (file == nullptr) {
    file = (new TRFIDDataFile)->Create(nullptr, kDtcInfo, nullptr, nullptr, 0, RFID_Error_NotAvailable, 0);
    file->PA_Status = RFID_Error_NotAvailable;
    const uint32_t before = r.RootFiles->Count;
    RFIDList_Add(r.RootFiles, file);
    if (r.RootFiles->Count != before + 1) {
      TRFIDDataFile::Release(file);
      return nullptr;
    }
  }
  if (file->ParsedData == nullptr) {
    auto* info = new RFIDDTCInfo{};
    info->Identifier.Status = 1;
    info->DateOfExpiry.Status = 1;
    file->ParsedData = info;
  }
  return static_cast<RFIDDTCInfo*>(file->ParsedData);
}

// The decoded text as UTF-8, kept with its terminating zero.
void SetText(RFIDStringData& field, const ASN_DER_ValuePtr& value) {
  const std::string text = value ? RFIDUtils::ToUtf8String(value->ToWString()) : std::string();
  delete[] field.Data;
  field.Data = new char[text.size() + 1];
  std::memcpy(field.Data, text.c_str(), text.size() + 1);
  field.Length = static_cast<uint32_t>(text.size() + 1);
}

uint32_t CurrentApplicationType(const TRFID_Session_Access& r) {
  if (r.CurrentApplication < 0) return 0;
  const auto* application = Item<TRFIDApplication>(r.Applications, static_cast<uint32_t>(r.CurrentApplication));
  return application != nullptr ? application->Type : 0;
}

// The position of the session's ePassport application, appended when the
// session has none; -1 when the list cannot take it.
int32_t PassportApplication(TRFID_Session_Access& r) {
  for (uint32_t i = 0; i < r.Applications->Count; ++i)
    if (auto* a = Item<TRFIDApplication>(r.Applications, i); a != nullptr && a->Type == kPassport)
      return static_cast<int32_t>(i);
  const TRFIDApplicationId aid{sizeof kPassportAid, kPassportAid};
  auto* application = TRFIDApplication_Create(new TRFIDApplication{}, &aid);
  const uint32_t before = r.Applications->Count;
  RFIDList_Add(r.Applications, application);
  if (r.Applications->Count != before + 1) {
    TRFIDApplication_Release(application);
    delete application;
    return -1;
  }
  return static_cast<int32_t>(before);
}

}  // namespace

void RFIDFillDtcInfo(TRFID_Session_Access& r, const TRFIDDataFile* file) {
  if (file == nullptr || file->ParsedData == nullptr) return;
  if (file->Type == kDtcDg17) {
    const auto* content = static_cast<const TASN_DTCContentInfo*>(file->ParsedData);
    if (!content->version) return;
    if (RFIDDTCInfo* info = InfoRecord(r)) info->Version = static_cast<int32_t>(content->version->GetInt32());
  } else if (file->Type == kDtcDg22) {
    const auto* identity = static_cast<const TASN_DTCSecurityInfo*>(file->ParsedData);
    if (!identity->dtcId && !identity->dtcDoE) return;
    if (RFIDDTCInfo* info = InfoRecord(r)) {
      SetText(info->Identifier, identity->dtcId);
      SetText(info->DateOfExpiry, identity->dtcDoE);
    }
  }
}

void RFIDReadDtcEmbeddedFiles(TRFIDThread& session, TRFID_Session_Access& r, const TRFIDDataFile* dg17) {
  const auto* content =
      dg17 != nullptr && dg17->Type == kDtcDg17 ? static_cast<const TASN_DTCContentInfo*>(dg17->ParsedData) : nullptr;
  if (content == nullptr || r.Applications == nullptr) return;
  for (const auto& entry : content->dgContents) {
    if (!entry || entry->status != 1 || entry->tree == nullptr || entry->value == nullptr || entry->valueLength == 0 ||
        entry->valueLength > 0xFFFFFFFFu)
      continue;
    // The entry's tag number names the data group: 0 EF.SOD, 1-16 DG1-DG16.
    const uint32_t number = rfid_asn::TagNo(entry->tree);
    if (number > 16) continue;
    const TRFIDByteString* fileId = RFIDUtils::PassportFileID(static_cast<int32_t>(number));
    const TRFIDFileDescriptor* row = fileId != nullptr ? RFID_FindFileDescriptor(fileId, kPassport) : nullptr;
    if (row == nullptr) continue;
    const auto length = static_cast<uint32_t>(entry->valueLength);
    // The file type travels in the selection mode, which is what a session
    // of files the host holds goes by.
    const TRFIDFileIdentifier id{fileId->Data, fileId->Length, static_cast<int32_t>(row->FileType), 0, length};
    session.Session_ReadFile(&id, entry->value, length, &r);

    const int32_t passport = PassportApplication(r);
    if (passport < 0) continue;
    const int32_t previous = r.CurrentApplication;
    r.CurrentApplication = passport;
    session.SendUserNotification(kPassportApplication, 2);
    session.Session_ReadFile(&id, entry->value, length, &r);
    r.CurrentApplication = previous;
    session.SendUserNotification(kApplicationChanged + CurrentApplicationType(r), 2);
  }
}
