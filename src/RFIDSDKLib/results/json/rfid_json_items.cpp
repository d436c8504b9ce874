// Value forms and item writers of the chip results JSON, EF.COM, DG1 and the
// authentication summary.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "RFIDSDKLib/results/json/rfid_json.h"
#include "RFIDSDKLib/results/json/rfid_json_util.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "results/json/json_bytes.h"

using rapidjson::Value;

// --- Value forms ---

Value RFIDJson_Widened(int32_t value) {
  return Value(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

Value RFIDJson_HexText(const uint8_t* bytes, uint32_t length, RFIDJsonAllocator& allocator) {
  if (bytes == nullptr || length == 0) return Value("", allocator);
  const std::u16string wide = RFIDUtils::BytesToHexText(bytes, length);
  const std::string narrow = RFIDUtils::NarrowString(wide.data(), wide.data() + wide.size());
  return Value(narrow.data(), static_cast<rapidjson::SizeType>(narrow.size()), allocator);
}

Value RFIDJson_RawText(const void* bytes, uint32_t length, RFIDJsonAllocator& allocator) {
  length = rfidjson::RawTextLength(bytes, length);
  if (length == 0) return Value("", allocator);
  return Value(static_cast<const char*>(bytes), static_cast<rapidjson::SizeType>(length), allocator);
}

Value RFIDJson_Text(const char* text, RFIDJsonAllocator& allocator) {
  if (text == nullptr) return Value("", allocator);
  return Value(text, static_cast<rapidjson::SizeType>(std::strlen(text)), allocator);
}

Value RFIDJson_OidText(const char* oid, RFIDJsonAllocator& allocator) {
  if (oid == nullptr) return Value("", allocator);
  const std::u16string wide = RFIDUtils::OidDisplayText(oid);
  const std::string narrow = RFIDUtils::NarrowString(wide.data(), wide.data() + wide.size());
  return Value(narrow.data(), static_cast<rapidjson::SizeType>(narrow.size()), allocator);
}

Value RFIDJson_Base64(const uint8_t* bytes, uint32_t length, RFIDJsonAllocator& allocator) {
  return BytesToJsonBase64(bytes, length, allocator);
}

Value RFIDJson_Notifications(const RFIDList* list, RFIDJsonAllocator& allocator) {
  Value array(rapidjson::kArrayType);
  if (list == nullptr || list->Items == nullptr) return array;
  for (uint32_t i = 0; i < list->Count; ++i) {
    uint64_t code;
    std::memcpy(&code, &list->Items[i], sizeof code);
    array.PushBack(Value(static_cast<int64_t>(code)), allocator);
  }
  return array;
}

// --- Items ---

void RFIDJson_WriteTextItem(const RFIDStringData* item, Value& target, RFIDJsonAllocator& allocator, bool dataOnly) {
  target.SetObject();
  if (item == nullptr) return;
  const RFIDStringData copy = rfidjson::Load(item);
  if (!dataOnly) {
    const size_t formatLength = strnlen(copy.Format, sizeof copy.Format);
    if (formatLength != 0)
      target.AddMember("Format", Value(copy.Format, static_cast<rapidjson::SizeType>(formatLength), allocator),
                       allocator);
    target.AddMember("Status", Value(copy.Status), allocator);
    target.AddMember("Type", RFIDJson_Widened(static_cast<int32_t>(copy.Type)), allocator);
  }
  if (copy.Data != nullptr) {
    // Up to the first zero, and never past Length when the item has one (a
    // record loaded from a session block is host data).
    const size_t length = copy.Length != 0 ? strnlen(copy.Data, copy.Length) : std::strlen(copy.Data);
    target.AddMember("Data", Value(copy.Data, static_cast<rapidjson::SizeType>(length), allocator), allocator);
  }
}

void RFIDJson_WriteBinaryData(const RFIDBinaryData* item, Value& target, RFIDJsonAllocator& allocator,
                              bool valueOnly) {
  const RFIDBinaryData copy = rfidjson::Load(item);
  Value data = RFIDJson_Base64(copy.Data, copy.Length, allocator);
  if (valueOnly) {
    target = data;
    return;
  }
  target.SetObject();
  target.AddMember("Length", Value(copy.Length), allocator);
  target.AddMember("Status", Value(copy.Status), allocator);
  target.AddMember("Type", RFIDJson_Widened(static_cast<int32_t>(copy.Type)), allocator);
  target.AddMember("Data", data, allocator);
}

namespace {

void ItemHead(const RFIDIntegerData& item, Value& target, RFIDJsonAllocator& allocator) {
  target.AddMember("Status", Value(item.Status), allocator);
  target.AddMember("Type", RFIDJson_Widened(static_cast<int32_t>(item.Type)), allocator);
}

}  // namespace

void RFIDJson_WriteByteItem(const RFIDIntegerData* item, Value& target, RFIDJsonAllocator& allocator) {
  if (item == nullptr) return;
  if (!target.IsObject()) target.SetObject();
  const RFIDIntegerData copy = rfidjson::Load(item);
  ItemHead(copy, target, allocator);
  target.AddMember("Data", Value(static_cast<unsigned>(copy.Value & 0xFFu)), allocator);
}

void RFIDJson_WriteIntegerItem(const RFIDIntegerData* item, Value& target, RFIDJsonAllocator& allocator) {
  if (item == nullptr) return;
  if (!target.IsObject()) target.SetObject();
  const RFIDIntegerData copy = rfidjson::Load(item);
  ItemHead(copy, target, allocator);
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%d", static_cast<int>(copy.Value & 0xFFFFu));
  target.AddMember("Data", Value(text, static_cast<rapidjson::SizeType>(n), allocator), allocator);
}

void RFIDJson_WriteCodeItem(const RFIDIntegerData* item, Value& target, RFIDJsonAllocator& allocator) {
  if (item == nullptr) return;
  if (!target.IsObject()) target.SetObject();
  const RFIDIntegerData copy = rfidjson::Load(item);
  ItemHead(copy, target, allocator);
  target.AddMember("Data", Value(copy.Value), allocator);
}

void RFIDJson_AddByteItem(const RFIDIntegerData* item, Value& object, const char* name,
                          RFIDJsonAllocator& allocator) {
  RFIDJson_AddStructMember(item, object, name, allocator, RFIDJson_WriteByteItem);
}

void RFIDJson_AddIntegerItem(const RFIDIntegerData* item, Value& object, const char* name,
                             RFIDJsonAllocator& allocator) {
  RFIDJson_AddStructMember(item, object, name, allocator, RFIDJson_WriteIntegerItem);
}

// --- EF.COM and DG1 ---

void RFIDJson_WriteCOM(const RFIDComData* com, Value& object, RFIDJsonAllocator& allocator) {
  if (com == nullptr) return;
  const RFIDComData c = rfidjson::Load(com);
  object.AddMember("LDSVersion", Value(c.LDSVersion, static_cast<rapidjson::SizeType>(strnlen(c.LDSVersion, 4)),
                                       allocator),
                   allocator);
  object.AddMember("UnicodeVersion",
                   Value(c.UnicodeVersion, static_cast<rapidjson::SizeType>(strnlen(c.UnicodeVersion, 6)), allocator),
                   allocator);
  Value groups(rapidjson::kArrayType);
  const uint32_t count = c.DataGroupCount < RFIDComData_MaxTags ? c.DataGroupCount : RFIDComData_MaxTags;
  for (uint32_t i = 0; i < count; ++i) {
    Value entry(rapidjson::kObjectType);
    entry.AddMember("Tag", Value(static_cast<unsigned>(c.Tags[i])), allocator);
    entry.AddMember("Size", Value(static_cast<unsigned>(c.Sizes[i])), allocator);
    entry.AddMember("Time", Value(static_cast<unsigned>(c.Times[i])), allocator);
    groups.PushBack(entry, allocator);
  }
  object.AddMember("DataGroups", groups, allocator);
}

namespace {

using rfidjson::ItemText;

Value Byte(uint8_t value) { return Value(static_cast<unsigned>(value)); }

}  // namespace

void RFIDJson_WriteDG1(const RFIDMrzData* dg1, Value& object, RFIDJsonAllocator& allocator) {
  if (dg1 == nullptr) return;
  object.AddMember("Type", Byte(dg1->Type), allocator);
  object.AddMember("DocumentID", Byte(dg1->DocumentID), allocator);
  object.AddMember("DocumentType", ItemText(dg1->DocumentType, allocator), allocator);
  object.AddMember("State", ItemText(dg1->State, allocator), allocator);
  object.AddMember("Holder", ItemText(dg1->Holder, allocator), allocator);
  object.AddMember("DocumentNumber", ItemText(dg1->DocumentNumber, allocator), allocator);
  object.AddMember("CheckDigitDocumentNumber", Byte(dg1->CheckDigitDocumentNumber), allocator);
  object.AddMember("Nationality", ItemText(dg1->Nationality, allocator), allocator);
  object.AddMember("Birthday", ItemText(dg1->Birthday, allocator), allocator);
  object.AddMember("CheckDigitBirthday", Byte(dg1->CheckDigitBirthday), allocator);
  object.AddMember("Sex", ItemText(dg1->Sex, allocator), allocator);
  object.AddMember("ExpiryDate", ItemText(dg1->ExpiryDate, allocator), allocator);
  object.AddMember("CheckDigitExpiryDate", Byte(dg1->CheckDigitExpiryDate), allocator);
  object.AddMember("OptionalData", ItemText(dg1->OptionalData, allocator), allocator);
  object.AddMember("CheckDigitOptionalData", Byte(dg1->CheckDigitOptionalData), allocator);
  object.AddMember("CheckDigitComposite", Byte(dg1->CheckDigitComposite), allocator);
}

// --- Authentication summary ---

namespace {

Value CodeObjects(const char* name, const uint32_t* codes, uint32_t count, RFIDJsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  for (uint32_t i = 0; codes != nullptr && i < count; ++i) {
    uint32_t code;
    std::memcpy(&code, &codes[i], sizeof code);
    Value entry(rapidjson::kObjectType);
    entry.AddMember("Value", Value(code), allocator);
    object.AddMember(rapidjson::StringRef(name), entry, allocator);
  }
  return object;
}

}  // namespace

void RFIDJson_WriteAuthenticationInfo(const RFIDAuthenticationInfo* info, Value& object,
                                      RFIDJsonAllocator& allocator) {
  if (info == nullptr) return;
  const RFIDAuthenticationInfo a = rfidjson::Load(info);
  object.AddMember("SODErrorStatus", Value(static_cast<uint32_t>(a.SODErrorStatus)), allocator);
  object.AddMember("SODNotifications",
                   CodeObjects("SODNotification", a.SODNotifications, a.SODNotificationCount, allocator), allocator);
  object.AddMember("Version", Value(static_cast<uint32_t>(a.Version)), allocator);
  object.AddMember("SO_DigestAlgorithm", ItemText(a.SO_DigestAlgorithm, allocator), allocator);
  object.AddMember("SO_ID", ItemText(a.SO_ID, allocator), allocator);
  Value digests(rapidjson::kObjectType);
  for (uint32_t i = 0; a.Digests != nullptr && i < a.DigestCount; ++i) {
    RFIDDataGroupDigest d;
    std::memcpy(&d, &a.Digests[i], sizeof d);
    Value entry(rapidjson::kObjectType);
    entry.AddMember("DigestCheckResult", Value(static_cast<uint32_t>(d.Result)), allocator);
    entry.AddMember("DataGroup", Value(static_cast<uint32_t>(d.DataGroup)), allocator);
    digests.AddMember("DataGroupDigest", entry, allocator);
  }
  object.AddMember("DataGroupDigests", digests, allocator);
  Value signers(rapidjson::kObjectType);
  for (uint32_t i = 0; a.SignerInfos != nullptr && i < a.SignerInfoCount; ++i) {
    RFIDAuthSignerInfo* s;
    std::memcpy(&s, &a.SignerInfos[i], sizeof s);
    RFIDJson_WriteSignerInfoSummary(s, signers, allocator);
  }
  object.AddMember("SignerInfos", signers, allocator);
  object.AddMember("AA_KeyAlgorithm", ItemText(a.AA_KeyAlgorithm, allocator), allocator);
  object.AddMember("AA_Status", Value(static_cast<uint32_t>(a.AA_Status)), allocator);
  object.AddMember("CA_Scheme", ItemText(a.CA_Scheme, allocator), allocator);
  object.AddMember("CA_KeyAlgorithm", ItemText(a.CA_KeyAlgorithm, allocator), allocator);
  object.AddMember("CA_Status", Value(static_cast<uint32_t>(a.CA_Status)), allocator);
  object.AddMember("TA_Scheme", ItemText(a.TA_Scheme, allocator), allocator);
  object.AddMember("TA_Status", Value(static_cast<uint32_t>(a.TA_Status)), allocator);
}

void RFIDJson_WriteSignerInfoSummary(const RFIDAuthSignerInfo* signerInfo, Value& object,
                                     RFIDJsonAllocator& allocator) {
  if (signerInfo == nullptr) return;
  const RFIDAuthSignerInfo s = rfidjson::Load(signerInfo);
  Value info(rapidjson::kObjectType);
  info.AddMember("ErrorStatus", Value(static_cast<uint32_t>(s.ErrorStatus)), allocator);
  if (s.Notifications != nullptr)
    info.AddMember("Notifications", CodeObjects("Notification", s.Notifications, s.NotificationCount, allocator),
                   allocator);
  if (s.Certificate != nullptr) RFIDJson_WriteCertificateSummary(s.Certificate, info, allocator);
  info.AddMember("Version", Value(static_cast<uint32_t>(s.Version)), allocator);
  info.AddMember("DigestAlgorithm", ItemText(s.DigestAlgorithm, allocator), allocator);
  info.AddMember("SignatureAlgorithm", ItemText(s.SignatureAlgorithm, allocator), allocator);
  object.AddMember("SignerInfo", info, allocator);
}

void RFIDJson_WriteCertificateSummary(const RFIDAuthCertificate* certificate, Value& object,
                                      RFIDJsonAllocator& allocator) {
  if (certificate == nullptr) return;
  Value c(rapidjson::kObjectType);
  c.AddMember("SignatureAlgorithm", ItemText(certificate->SignatureAlgorithm, allocator), allocator);
  c.AddMember("Issuer", ItemText(certificate->Issuer, allocator), allocator);
  c.AddMember("Subject", ItemText(certificate->Subject, allocator), allocator);
  c.AddMember("ValidFrom", ItemText(certificate->ValidFrom, allocator), allocator);
  c.AddMember("ValidTo", ItemText(certificate->ValidTo, allocator), allocator);
  object.AddMember("Certificate", c, allocator);
}
