// Seal and text data-group results: release, flat form, XML and log dump.
#include "RFIDSDKLib/results/rfid_data_groups.h"

#include <tinyxml2.h>

#include <cstring>
#include <string>
#include <vector>

#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/results/rfid_flat_parts.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"

namespace {

// The text and byte fields of a record, for release.
struct FieldRef {
  size_t offset;
  bool text;  // RFIDStringData, else RFIDBinaryData
};

constexpr FieldRef T(size_t offset) { return {offset, true}; }
constexpr FieldRef B(size_t offset) { return {offset, false}; }

std::vector<FieldRef> MrzFields() {
  return {T(offsetof(RFIDMrzData, DocumentType)), T(offsetof(RFIDMrzData, State)),
          T(offsetof(RFIDMrzData, Holder)),       T(offsetof(RFIDMrzData, DocumentNumber)),
          T(offsetof(RFIDMrzData, Nationality)),  T(offsetof(RFIDMrzData, Birthday)),
          T(offsetof(RFIDMrzData, Sex)),          T(offsetof(RFIDMrzData, ExpiryDate)),
          T(offsetof(RFIDMrzData, OptionalData))};
}

std::vector<FieldRef> PersonalFields(uint8_t nameCount) {
  std::vector<FieldRef> out;
  for (size_t i = 0; i < 11; ++i) out.push_back(T(offsetof(RFIDPersonalDetails, FullName) + i * sizeof(RFIDStringData)));
  out.push_back(B(offsetof(RFIDPersonalDetails, ProofOfCitizenship)));
  const uint32_t n = nameCount < RFIDPersonalDetails_MaxNames ? nameCount : RFIDPersonalDetails_MaxNames;
  for (size_t i = 0; i < n; ++i)
    out.push_back(T(offsetof(RFIDPersonalDetails, AdditionalNames) + i * sizeof(RFIDStringData)));
  return out;
}

std::vector<FieldRef> DocumentFields(uint8_t personCount) {
  std::vector<FieldRef> out{T(offsetof(RFIDDocumentDetails, Authority)),   T(offsetof(RFIDDocumentDetails, IssueDate)),
                            T(offsetof(RFIDDocumentDetails, Observation)), T(offsetof(RFIDDocumentDetails, Tax)),
                            B(offsetof(RFIDDocumentDetails, ImageFront)),  B(offsetof(RFIDDocumentDetails, ImageRear)),
                            T(offsetof(RFIDDocumentDetails, Personalization)),
                            T(offsetof(RFIDDocumentDetails, SerialNumber))};
  const uint32_t n = personCount < RFIDDocumentDetails_MaxPersons ? personCount : RFIDDocumentDetails_MaxPersons;
  for (size_t i = 0; i < n; ++i) out.push_back(T(offsetof(RFIDDocumentDetails, Persons) + i * sizeof(RFIDStringData)));
  return out;
}

std::vector<FieldRef> PersonFields() {
  return {T(offsetof(RFIDPersonToNotify, RecordDate)), T(offsetof(RFIDPersonToNotify, Name)),
          T(offsetof(RFIDPersonToNotify, Phone)), T(offsetof(RFIDPersonToNotify, Address))};
}

void FreeText(RFIDStringData* f) {
  delete[] f->Data;
  f->Data = nullptr;
  f->Length = 0;
}

void FreeFields(void* record, const std::vector<FieldRef>& fields) {
  auto* base = static_cast<uint8_t*>(record);
  for (const FieldRef& f : fields) {
    if (f.text) {
      auto* field = reinterpret_cast<RFIDStringData*>(base + f.offset);
      delete[] field->Data;
      std::memset(field, 0, sizeof *field);
    } else {
      RFIDBinaryData_Clear(reinterpret_cast<RFIDBinaryData*>(base + f.offset));
    }
  }
}

// The field's bytes as text, ending at the first zero byte.
std::string RawText(const RFIDStringData* field) {
  const char* data = field->Data;
  const uint32_t length = field->Length;
  if (data == nullptr || length == 0) return {};
  return std::string(data, strnlen(data, length));
}

std::string FixedText(const char* chars, size_t size) { return std::string(chars, strnlen(chars, size)); }

// A child set by name (reused when present).
void SetRaw(TTavrinXMLNode2& element, const char* name, const RFIDStringData* field) {
  element.SetChildText(name, RawText(field).c_str());
}
// A new child holding the raw text.
void AppendRaw(TTavrinXMLNode2& element, const char* name, const RFIDStringData* field) {
  TTavrinXMLNode2 child = element.AddChild(name, true);
  child.Element->SetText(RawText(field).c_str());
}
void Text(const TTavrinXMLNode2& element, const char* name, const RFIDStringData* field) {
  RFIDStringData_WriteXml(field, name, element.Element, false);
}
void Bytes(const TTavrinXMLNode2& element, const char* name, const RFIDBinaryData* field) {
  RFIDBinaryData_WriteXml(field, name, element.Element, false);
}

void WriteChain(TTavrinXMLNode2& element, const RFIDList* chain) {
  TTavrinXMLNode2 node = element.AddChild("CertificateChain", true);
  const uint32_t count = chain->Count;
  const uint64_t* items = chain->Items;
  for (uint32_t i = 0; items != nullptr && i < count; ++i) {
    const auto* cert = reinterpret_cast<const RFIDCertificateEx*>(static_cast<uintptr_t>(items[i]));
    if (cert != nullptr) RFIDCertificateEx_WriteXml(cert, node);
  }
}

void FreeChain(RFIDList* chain) {
  if (chain == nullptr) return;
  const uint32_t count = chain->Count;
  for (uint32_t i = 0; chain->Items != nullptr && i < count; ++i)
    RFIDCertificateEx_Free(reinterpret_cast<RFIDCertificateEx*>(static_cast<uintptr_t>(chain->Items[i])));
  RFIDList_Delete(chain);
}

std::string Indent() { return RFIDLog_IndentText(); }

void LogLine(const char* label, const std::string& value) {
  RFIDLog_Printf(0, nullptr, 0, "%s   %s:  %s", Indent().c_str(), label, value.c_str());
}
void LogHex(const char* label, uint8_t value) {
  RFIDLog_Printf(0, nullptr, 0, "%s   %s:  0x%02X", Indent().c_str(), label, value);
}
void LogData(const char* label, const RFIDBinaryData* field) {
  const uint8_t* data = field->Data;
  const uint32_t length = field->Length;
  RFIDLog_Printf(0, data, data != nullptr ? static_cast<int32_t>(length) : 0, "%s   %s:", Indent().c_str(), label);
}
void LogRule() {
  RFIDLog_Printf(0, nullptr, 0, "%s --------------------------------------------------------------", Indent().c_str());
}

}  // namespace

// --- Seals ---

void RFIDVisibleSeal_Clear(RFIDVisibleSeal* record) {
  if (record == nullptr) return;
  for (RFIDStringData* f : {&record->IssuingCountry, &record->Signer, &record->Certificate, &record->DocIssueDate,
                            &record->SignatureDate})
    FreeText(f);
  RFIDBinaryData_Clear(&record->Signature);
  RFIDBinaryData_Clear(&record->FullData);
  RFIDBinaryData_Clear(&record->ToSign);
  if (record->Features != nullptr) {
    for (uint32_t i = 0; i < record->FeatureCount; ++i) {
      RFIDSealFeature* feature = record->Features[i];
      if (feature == nullptr) continue;
      RFIDBinaryData_Clear(&feature->Data);
      delete feature;
    }
    delete[] record->Features;
  }
  RFIDList_Delete(record->Notifications);
  FreeChain(record->CertificateChain);
  std::memset(record, 0, sizeof *record);
}

void RFIDVisibleSealNC_Clear(RFIDVisibleSealNC* record) {
  if (record == nullptr) return;
  for (RFIDStringData* f : {&record->Type, &record->IssuingCountry, &record->Message, &record->SignatureAlg,
                            &record->FullData, &record->ToSign})
    FreeText(f);
  RFIDBinaryData_Clear(&record->Certificate);
  RFIDBinaryData_Clear(&record->Signature);
  RFIDList_Delete(record->Notifications);
  FreeChain(record->CertificateChain);
  std::memset(record, 0, sizeof *record);
  record->Signature.Status = RFID_Error_NotPerformed;
}

void RFIDSealFeature_WriteXml(const RFIDSealFeature* feature, const TTavrinXMLNode2& parent) {
  if (feature == nullptr || parent.IsEmpty()) return;
  TTavrinXMLNode2 node = TTavrinXMLNode2(parent).AddChild("Feature", true);
  node.SetChildInt("Type", feature->Type);
  Bytes(node, "Data", &feature->Data);
}

void RFIDVisibleSeal_WriteXml(const RFIDVisibleSeal* record, const TTavrinXMLNode2& element) {
  if (record == nullptr || element.IsEmpty()) return;
  TTavrinXMLNode2 e(element);
  e.SetChildInt("Type", record->Type);
  e.SetChildInt("Version", record->Version);
  SetRaw(e, "IssuingCountry", &record->IssuingCountry);
  SetRaw(e, "Signer", &record->Signer);
  SetRaw(e, "Certificate", &record->Certificate);
  SetRaw(e, "DocIssueDate", &record->DocIssueDate);
  SetRaw(e, "SignatureDate", &record->SignatureDate);
  e.SetChildInt("FeatureRef", record->FeatureRef);
  e.SetChildInt("DocType", record->DocType);
  RFIDSealFeature** features = record->Features;
  if (features != nullptr) {
    TTavrinXMLNode2 list = e.AddChild("DocFeatures", true);
    for (uint32_t i = 0; i < record->FeatureCount; ++i)
      if (features[i] != nullptr) RFIDSealFeature_WriteXml(features[i], list);
  }
  RFIDList* notifications = record->Notifications;
  if (notifications != nullptr) RFIDCodeList_WriteItems(notifications, e.AddChild("Notifications", true));
  RFIDList* chain = record->CertificateChain;
  if (chain != nullptr) WriteChain(e, chain);
  Bytes(e, "Signature", &record->Signature);
  Bytes(e, "FullData", &record->FullData);
  Bytes(e, "ToSign", &record->ToSign);
}

void RFIDVisibleSealNC_WriteXml(const RFIDVisibleSealNC* record, const TTavrinXMLNode2& element) {
  if (record == nullptr || element.IsEmpty()) return;
  TTavrinXMLNode2 e(element);
  SetRaw(e, "Type", &record->Type);
  e.SetChildInt("Version", record->Version);
  SetRaw(e, "IssuingCountry", &record->IssuingCountry);
  SetRaw(e, "Message", &record->Message);
  SetRaw(e, "SignatureAlg", &record->SignatureAlg);
  Bytes(e, "Certificate", &record->Certificate);
  Bytes(e, "Signature", &record->Signature);
  RFIDList* notifications = record->Notifications;
  if (notifications != nullptr) RFIDCodeList_WriteItems(notifications, e.AddChild("Notifications", true));
  RFIDList* chain = record->CertificateChain;
  if (chain != nullptr) WriteChain(e, chain);
  SetRaw(e, "FullData", &record->FullData);
  SetRaw(e, "ToSign", &record->ToSign);
}

void RFIDVisibleSeal_Dump(const RFIDVisibleSeal* record) {
  if (record == nullptr || !RFIDLog_IsOn()) return;
  LogData("FullData                   ", &record->FullData);
  LogRule();
  LogHex("Type                       ", record->Type);
  LogHex("Version                    ", record->Version);
  LogLine("Issuing Country            ", RawText(&record->IssuingCountry));
  LogLine("Signer Identifier          ", RawText(&record->Signer));
  LogLine("Certificate Reference      ", RawText(&record->Certificate));
  LogLine("Document Issue Date        ", RawText(&record->DocIssueDate));
  LogLine("Signature Creation Date    ", RawText(&record->SignatureDate));
  RFIDLog_Printf(0, nullptr, 0, "%s   Doc Feature Definition Ref :  0x%02X (%d)", Indent().c_str(), record->FeatureRef,
                 record->FeatureRef);
  LogHex("Document Type Category     ", record->DocType);
  RFIDSealFeature** features = record->Features;
  for (uint32_t i = 0; features != nullptr && i < record->FeatureCount; ++i) {
    const RFIDSealFeature* feature = features[i];
    if (feature == nullptr || feature->Data.Data == nullptr) continue;
    RFIDLog_Printf(0, nullptr, 0, "%s   ---  Feature #%u  -------------------------------------------",
                   Indent().c_str(), i + 1);
    RFIDLog_Printf(0, nullptr, 0, "%s      Type              :  0x%02X", Indent().c_str(), feature->Type);
    const uint8_t* data = feature->Data.Data;
    const uint32_t length = feature->Data.Length;
    RFIDLog_Printf(0, data, static_cast<int32_t>(length), "%s      Data              :", Indent().c_str());
  }
  LogRule();
  LogData("Signature                  ", &record->Signature);
}

void RFIDVisibleSealNC_Dump(const RFIDVisibleSealNC* record) {
  if (record == nullptr || !RFIDLog_IsOn()) return;
  const std::string full = RawText(&record->FullData);
  RFIDLog_Printf(0, reinterpret_cast<const uint8_t*>(full.data()), static_cast<int32_t>(full.size()),
                 "%s   FullData                   :", Indent().c_str());
  LogRule();
  LogLine("Type                       ", RawText(&record->Type));
  LogHex("Version                    ", record->Version);
  LogLine("Issuing Country            ", RawText(&record->IssuingCountry));
  LogLine("Message                    ", RawText(&record->Message));
  LogLine("Signature Algorithm        ", RawText(&record->SignatureAlg));
  LogRule();
  LogData("Certificate                ", &record->Certificate);
  LogData("Signature                  ", &record->Signature);
}

// --- Text data groups: XML ---

void RFIDComData_WriteXml(const RFIDComData* record, const TTavrinXMLNode2& element) {
  if (record == nullptr || element.IsEmpty()) return;
  TTavrinXMLNode2 e(element);
  e.SetChildText("LDSVersion", FixedText(record->LDSVersion, sizeof record->LDSVersion).c_str());
  e.SetChildText("UnicodeVersion", FixedText(record->UnicodeVersion, sizeof record->UnicodeVersion).c_str());
  const uint32_t count =
      record->DataGroupCount < RFIDComData_MaxTags ? record->DataGroupCount : RFIDComData_MaxTags;
  for (uint32_t i = 0; i < count; ++i) {
    TTavrinXMLNode2 group = e.AddChild("DataGroup", true);
    uint16_t time, size;
    std::memcpy(&time, &record->Times[i], sizeof time);
    std::memcpy(&size, &record->Sizes[i], sizeof size);
    group.SetAttribute("Time", static_cast<int32_t>(time));
    group.SetAttribute("Size", static_cast<int32_t>(size));
    group.SetAttribute("Tag", static_cast<int32_t>(record->Tags[i]));
  }
}

void RFIDMrzData_WriteXml(const RFIDMrzData* record, const TTavrinXMLNode2& element) {
  if (record == nullptr || element.IsEmpty()) return;
  TTavrinXMLNode2 e(element);
  e.SetChildInt("Type", record->Type);
  e.SetChildInt("DocumentID", record->DocumentID);
  AppendRaw(e, "DocumentType", &record->DocumentType);
  AppendRaw(e, "State", &record->State);
  AppendRaw(e, "Holder", &record->Holder);
  AppendRaw(e, "DocumentNumber", &record->DocumentNumber);
  e.SetChildInt("CheckDigitDocumentNumber", record->CheckDigitDocumentNumber);
  AppendRaw(e, "Nationality", &record->Nationality);
  AppendRaw(e, "Birthday", &record->Birthday);
  e.SetChildInt("CheckDigitBirthday", record->CheckDigitBirthday);
  AppendRaw(e, "Sex", &record->Sex);
  AppendRaw(e, "ExpiryDate", &record->ExpiryDate);
  e.SetChildInt("CheckDigitExpiryDate", record->CheckDigitExpiryDate);
  AppendRaw(e, "OptionalData", &record->OptionalData);
  e.SetChildInt("CheckDigitOptionalData", record->CheckDigitOptionalData);
  e.SetChildInt("CheckDigitComposite", record->CheckDigitComposite);
}

void RFIDPersonalDetails_WriteXml(const RFIDPersonalDetails* record, const TTavrinXMLNode2& element) {
  if (record == nullptr || element.IsEmpty()) return;
  TTavrinXMLNode2 e(element);
  e.SetChildInt("Type", record->Type);
  static const char* const kNames[11] = {"FullName",         "PersonalNumber", "Birthday",   "BirthdayPlace",
                                         "PermanentAddress", "Phone",          "Profession", "Title",
                                         "PersonalSummary",  "OtherID",        "CustodyInfo"};
  const RFIDStringData* texts = &record->FullName;
  for (size_t i = 0; i < 11; ++i) Text(e, kNames[i], texts + i);
  Bytes(e, "ProofOfCitizenship", &record->ProofOfCitizenship);
  const uint32_t count = record->AdditionalNameCount < RFIDPersonalDetails_MaxNames ? record->AdditionalNameCount
                                                                                     : RFIDPersonalDetails_MaxNames;
  if (count != 0) {
    TTavrinXMLNode2 names = e.AddChild("AdditionalNames", true);
    for (uint32_t i = 0; i < count; ++i) Text(names, "Name", &record->AdditionalNames[i]);
  }
}

void RFIDDocumentDetails_WriteXml(const RFIDDocumentDetails* record, const TTavrinXMLNode2& element) {
  if (record == nullptr || element.IsEmpty()) return;
  TTavrinXMLNode2 e(element);
  e.SetChildInt("Type", record->Type);
  Text(e, "Authority", &record->Authority);
  Text(e, "IssueDate", &record->IssueDate);
  Text(e, "Observation", &record->Observation);
  Text(e, "Tax", &record->Tax);
  Bytes(e, "ImageFront", &record->ImageFront);
  Bytes(e, "ImageRear", &record->ImageRear);
  Text(e, "Personalization", &record->Personalization);
  Text(e, "SerialNumber", &record->SerialNumber);
  const uint32_t count =
      record->PersonCount < RFIDDocumentDetails_MaxPersons ? record->PersonCount : RFIDDocumentDetails_MaxPersons;
  if (count != 0) {
    TTavrinXMLNode2 persons = e.AddChild("Persons", true);
    for (uint32_t i = 0; i < count; ++i) Text(persons, "Name", &record->Persons[i]);
  }
}

void RFIDContents_WriteXml(const RFIDDataGroupContents* record, const TTavrinXMLNode2& element) {
  if (record == nullptr || element.IsEmpty()) return;
  TTavrinXMLNode2 e(element);
  e.SetChildInt("Type", record->Type);
  Bytes(e, "Contents", &record->Contents);
}

void RFIDPersonToNotify_WriteXml(const RFIDPersonToNotify* record, const TTavrinXMLNode2& parent) {
  if (record == nullptr || parent.IsEmpty()) return;
  TTavrinXMLNode2 item = TTavrinXMLNode2(parent).AddChild("PersonItem", true);
  Text(item, "RecordDate", &record->RecordDate);
  Text(item, "Name", &record->Name);
  Text(item, "Phone", &record->Phone);
  Text(item, "Address", &record->Address);
}

void RFIDPersonList_WriteXml(const RFIDDataGroupList* record, const TTavrinXMLNode2& element) {
  if (record == nullptr || element.IsEmpty()) return;
  TTavrinXMLNode2 e(element);
  e.SetChildInt("Type", record->Type);
  void** items = record->Items;
  if (items == nullptr) return;
  TTavrinXMLNode2 persons = e.AddChild("Persons", true);
  for (uint32_t i = 0; i < record->ItemCount; ++i)
    if (items[i] != nullptr) RFIDPersonToNotify_WriteXml(static_cast<const RFIDPersonToNotify*>(items[i]), persons);
}

// --- Flat form ---

size_t RFIDMrzData_PackedSize(const RFIDMrzData* record) {
  return RFIDFlat::PackedSize(record, sizeof(RFIDMrzData), RFIDMrzData_Walk);
}
size_t RFIDPersonalDetails_PackedSize(const RFIDPersonalDetails* record) {
  return RFIDFlat::PackedSize(record, sizeof(RFIDPersonalDetails), RFIDPersonalDetails_Walk);
}
size_t RFIDDocumentDetails_PackedSize(const RFIDDocumentDetails* record) {
  return RFIDFlat::PackedSize(record, sizeof(RFIDDocumentDetails), RFIDDocumentDetails_Walk);
}
size_t RFIDPersonToNotify_PackedSize(const RFIDPersonToNotify* record) {
  return RFIDFlat::PackedSize(record, sizeof(RFIDPersonToNotify), RFIDPersonToNotify_Walk);
}

void RFIDMrzData_Pack(const RFIDMrzData* record, uint8_t** cursor) {
  RFIDFlat::PackRecord(record, sizeof(RFIDMrzData), cursor, RFIDMrzData_Walk);
}
void RFIDPersonalDetails_Pack(const RFIDPersonalDetails* record, uint8_t** cursor) {
  RFIDFlat::PackRecord(record, sizeof(RFIDPersonalDetails), cursor, RFIDPersonalDetails_Walk);
}
void RFIDDocumentDetails_Pack(const RFIDDocumentDetails* record, uint8_t** cursor) {
  RFIDFlat::PackRecord(record, sizeof(RFIDDocumentDetails), cursor, RFIDDocumentDetails_Walk);
}
void RFIDPersonToNotify_Pack(const RFIDPersonToNotify* record, uint8_t** cursor) {
  RFIDFlat::PackRecord(record, sizeof(RFIDPersonToNotify), cursor, RFIDPersonToNotify_Walk);
}

void RFIDPersonalDetails_Relink(RFIDPersonalDetails* record, uint8_t** cursor) {
  RFIDFlat::RelinkRecord(record, sizeof(RFIDPersonalDetails), cursor, RFIDPersonalDetails_Walk);
}

bool RFIDPersonalDetails_CheckFlat(const RFIDPersonalDetails* record, const uint8_t** cursor, uint64_t* remaining) {
  if (cursor == nullptr) return false;
  uint8_t* at = const_cast<uint8_t*>(*cursor);
  if (!RFIDFlat::CheckRecord(record, sizeof(RFIDPersonalDetails), &at, remaining, RFIDPersonalDetails_Walk))
    return false;
  *cursor = at;
  return true;
}

// --- Release ---

void RFIDPersonalDetails_Release(RFIDPersonalDetails* record) {
  if (record == nullptr) return;
  FreeFields(record, PersonalFields(RFIDPersonalDetails_MaxNames));
}
void RFIDDocumentDetails_Release(RFIDDocumentDetails* record) {
  if (record == nullptr) return;
  FreeFields(record, DocumentFields(RFIDDocumentDetails_MaxPersons));
}
void RFIDMrzData_Release(RFIDMrzData* record) {
  if (record != nullptr) FreeFields(record, MrzFields());
}
void RFIDPersonToNotify_Release(RFIDPersonToNotify* record) {
  if (record != nullptr) FreeFields(record, PersonFields());
}

void RFIDPersonList_Free(RFIDDataGroupList* list) {
  if (list == nullptr) return;
  if (list->Items != nullptr) {
    for (uint32_t i = 0; i < list->ItemCount; ++i) {
      auto* person = static_cast<RFIDPersonToNotify*>(list->Items[i]);
      if (person == nullptr) continue;
      RFIDPersonToNotify_Release(person);
      delete person;
    }
    delete[] list->Items;
  }
  std::memset(list, 0, sizeof *list);
}

void RFIDDataGroupContents_Release(RFIDDataGroupContents* record) {
  if (record != nullptr) RFIDBinaryData_Clear(&record->Contents);
}
