// The data groups of the DTC application: the content information (DG17),
// the data-group hash list (DG18), the DTC identity (DG22) and the DTC
// signer info over the signed attributes (DG24).
#include <cstdio>
#include <cstring>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_dtc.h"
#include "RFIDSDKLib/asn_node_helpers.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "RFIDSDKLib/rfid_log.h"
#include "dochelpers/der/der_buffer.h"
#include "results/record_memory.h"

namespace {

constexpr uint32_t kNtfDtcContentInfoVersion = 0x90000300u;
constexpr int32_t kErrDGHashesIncorrect = static_cast<int32_t>(0x80000016u);
constexpr uint32_t kNtfSigningTimeMissing = 0x9000011Bu;
constexpr uint32_t kNtfSigningTimeData = 0x9000011Cu;
constexpr uint32_t kNtfSigningTimeValue = 0x9000011Du;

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

// The one value of the attribute's SET; null for another shape.
const ASN_DER_Node* SingleValue(const TASN_Attribute* attribute) {
  if (attribute == nullptr || attribute->values == nullptr) return nullptr;
  const ASN_DER_Node* set = attribute->values->tree;
  if (set == nullptr || set->status != 1 || ASN_DER_Node_GetType(set) != 16 || set->childCount != 1) return nullptr;
  return &set->children[0];
}

// The signingTime attribute must be there, hold one UTCTime or
// GeneralizedTime, and that time must be coded without findings.
void CheckSigningTime(TASN_DTCSignerInfo& signer) {
  const TASN_Attribute* attribute =
      signer.signedAttributes != nullptr ? signer.signedAttributes->Find("1.2.840.113549.1.9.5") : nullptr;
  if (attribute == nullptr) {
    signer.AddNotification(kNtfSigningTimeMissing, false);
    return;
  }
  const ASN_DER_Node* time = SingleValue(attribute);
  // UTCTime (28) or GeneralizedTime (29) in the value-type enumeration.
  const uint16_t type = time != nullptr ? ASN_DER_Node_GetType(time) : 0;
  if (type != 28 && type != 29) {
    signer.AddNotification(kNtfSigningTimeData, false);
    return;
  }
  ASN_DER_Value value;
  value.InitFromNode(time, false);
  value.DecodeString(false);  // the time's characters as the value
  TASN_CheckTimeCoding(&value);
  if (value.notificationCount != 0) signer.AddNotification(kNtfSigningTimeValue, false);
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
  // The identifier and the date of expiry come first in the record: each
  // one read is a field, even when a later element (the security infos,
  // the public key) spoils the record's status.
  if (rfid_asn::Good(identity->dtcId)) AddTextField(this, 338, ValueText(identity->dtcId), nullptr);  // ft_DTC_ID
  if (rfid_asn::Good(identity->dtcDoE))
    AddTextField(this, 339, ValueText(identity->dtcDoE), "YYYYMMDD");  // ft_DTC_DateOfExpiry
  return identity;
}

void* TRFIDDataFile::ParseDTCSignedAttributes(ASN_DER_Buffer* buffer) {
  auto* signer = new TASN_DTCSignerInfo();
  signer->Init(FirstChild(buffer), false);
  CheckSigningTime(*signer);
  MergeCodes(this, *signer);
  // The signer certificate inside is a record of its own: its status and
  // findings are the file's too.
  if (signer->certificate != nullptr) MergeCodes(this, *signer->certificate);
  signer->Dump();
  return signer;
}
