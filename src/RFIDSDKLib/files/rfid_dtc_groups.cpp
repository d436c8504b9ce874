// The data groups of the DTC application: the content information (DG17)
// and the data-group hash list (DG18).
#include <cstdio>
#include <cstring>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_dtc.h"
#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "RFIDSDKLib/rfid_log.h"
#include "dochelpers/der/der_buffer.h"
#include "results/record_memory.h"

namespace {

constexpr uint32_t kNtfDtcContentInfoVersion = 0x90000300u;
constexpr int32_t kErrDGHashesIncorrect = static_cast<int32_t>(0x80000016u);

const ASN_DER_Node* FirstChild(const ASN_DER_Buffer* buffer) {
  const ASN_DER_Node* root = buffer->tree;
  return root != nullptr && root->childCount != 0 ? &root->children[0] : nullptr;
}

void MergeCodes(TRFIDDataFile* file, const ASN_DER_Buffer& record) {
  if (record.status != 1) RFIDFiles_AddError(file, static_cast<uint32_t>(record.status), false);
  for (uint32_t i = 0; i < record.notificationCount; ++i) RFIDFiles_AddFinding(file, record.notifications[i], true);
}

}  // namespace

void* TRFIDDataFile::ParseDTCContentInfo(ASN_DER_Buffer* buffer) {
  auto* info = new TASN_DTCContentInfo();
  info->InitFromNode(FirstChild(buffer), false);
  info->Parse();
  const bool hasVersion = info->version != nullptr && info->version->status == 1;
  if (hasVersion && info->version->GetInt32() != 1) info->AddNotification(kNtfDtcContentInfoVersion, false);
  MergeCodes(this, *info);
  info->Dump();
  if (hasVersion) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(info->version->GetInt32()));
    TDocVisualExtendedField* field = RFIDFiles_AppendTextField(this);
    field->FieldType = 337;  // ft_DTC_Version
    const std::string name = RFIDFiles_FieldTypeName(337);
    std::strncpy(field->FieldName, name.c_str(), sizeof field->FieldName - 1);
    field->Buf_Text = results::NewText(text);
    field->Buf_Length = static_cast<int32_t>(std::strlen(text) + 1);
    field->Origin.OriginDG = static_cast<int32_t>(Type);
    field->InComparison = 1;
  }
  return info;
}

void* TRFIDDataFile::ParseDTCHashList(ASN_DER_Buffer* buffer) {
  auto* list = new TASN_DataGroupHashList();
  list->InitFromNode(FirstChild(buffer), false);
  list->Parse();
  if (list->status != 1 || list->entries.size() < 2 || list->entries.size() > 31) list->status = kErrDGHashesIncorrect;
  MergeCodes(this, *list);
  if (list->status == 1 && !list->entries.empty())
    list->Dump();
  else if (RFIDLog_IsOn())
    RFIDLog_Printf(0, nullptr, 0, "%s\t     Data Group hashes:  (incorrect data)", RFIDLog_IndentText().c_str());
  return list;
}
