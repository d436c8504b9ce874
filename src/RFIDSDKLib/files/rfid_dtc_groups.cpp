// The data groups of the DTC application: the content information (DG17),
// the data-group hash list (DG18) and the DTC identity (DG22).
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

void AddTextField(TRFIDDataFile* file, uint32_t fieldType, const std::string& text, const char* mask) {
  TDocVisualExtendedField* field = RFIDFiles_AppendTextField(file);
  field->FieldType = fieldType;
  const std::string name = RFIDFiles_FieldTypeName(fieldType);
  std::strncpy(field->FieldName, name.c_str(), sizeof field->FieldName - 1);
  field->Buf_Text = results::NewText(std::string_view(text));
  field->Buf_Length = static_cast<int32_t>(text.size() + 1);
  if (mask != nullptr) field->FieldMask = results::NewText(std::string_view(mask));
  field->Origin.OriginDG = static_cast<int32_t>(file->Type);
  field->InComparison = 1;
}

std::string ValueText(const ASN_DER_ValuePtr& v) {
  if (!v || v->value == nullptr || v->valueLength == 0) return {};
  std::string s(reinterpret_cast<const char*>(v->value), v->valueLength);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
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

void* TRFIDDataFile::ParseDTCIdentity(ASN_DER_Buffer* buffer) {
  auto* identity = new TASN_DTCSecurityInfo();
  identity->InitFromNode(FirstChild(buffer), false);
  identity->Parse();
  MergeCodes(this, *identity);
  identity->Dump();
  if (identity->status == 1) {
    AddTextField(this, 338, ValueText(identity->dtcId), nullptr);                // ft_DTC_ID
    AddTextField(this, 339, ValueText(identity->dtcDoE), "YYYYMMDD");           // ft_DTC_DateOfExpiry
  }
  return identity;
}
