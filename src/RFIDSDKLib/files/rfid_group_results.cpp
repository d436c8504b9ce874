// Working records of the group parsers turned into the result records kept
// as the files' parsed content.
#include "RFIDSDKLib/files/rfid_group_results.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

void CopyBytes(RFIDBinaryData& out, uint32_t type, uint32_t status, const uint8_t* bytes, size_t length) {
  out.Type = type;
  out.Status = status;
  out.Length = static_cast<uint32_t>(length);
  out.Data = nullptr;
  if (length == 0) return;
  out.Data = new uint8_t[length];
  std::memcpy(out.Data, bytes, length);
}

void CopyBytes(RFIDBinaryData& out, const std::vector<uint8_t>& bytes) {
  CopyBytes(out, 0, 1, bytes.data(), bytes.size());
}

// A text without field type or format (an OID).
void CopyText(RFIDStringData& out, const std::string& text) {
  std::memset(&out, 0, sizeof out);
  out.Status = 1;
  if (text.empty()) return;
  out.Length = static_cast<uint32_t>(text.size());
  out.Data = new char[text.size() + 1];
  std::memcpy(out.Data, text.c_str(), text.size() + 1);
}

// The pointer array of a group list: `count` null entries.
void** NewItems(size_t count) { return count != 0 ? new void*[count]() : nullptr; }

uint8_t Count8(size_t count) { return static_cast<uint8_t>(std::min<size_t>(count, 255)); }

}  // namespace

void RFIDTextItem_ToStringData(const TRFIDTextItem& item, RFIDStringData& out) {
  std::memset(&out, 0, sizeof out);
  out.Type = item.fieldType;
  out.Status = item.flag;
  std::strncpy(out.Format, item.format.c_str(), sizeof out.Format - 1);
  if (!item.present || item.value.empty()) return;
  out.Length = static_cast<uint32_t>(item.value.size());
  out.Data = new char[item.value.size() + 1];
  std::memcpy(out.Data, item.value.data(), item.value.size());
  out.Data[item.value.size()] = '\0';
}

RFIDMrzData* RFIDMrzRecord_ToResult(const TRFIDMrzRecord& r) {
  auto* out = new RFIDMrzData{};
  out->Type = r.tag;
  out->DocumentID = r.format;
  RFIDTextItem_ToStringData(r.documentType, out->DocumentType);
  RFIDTextItem_ToStringData(r.issuingState, out->State);
  RFIDTextItem_ToStringData(r.holder, out->Holder);
  RFIDTextItem_ToStringData(r.documentNumber, out->DocumentNumber);
  out->CheckDigitDocumentNumber = static_cast<uint8_t>(r.documentNumberCheck);
  RFIDTextItem_ToStringData(r.nationality, out->Nationality);
  RFIDTextItem_ToStringData(r.dateOfBirth, out->Birthday);
  out->CheckDigitBirthday = static_cast<uint8_t>(r.dateOfBirthCheck);
  RFIDTextItem_ToStringData(r.sex, out->Sex);
  RFIDTextItem_ToStringData(r.dateOfExpiry, out->ExpiryDate);
  out->CheckDigitExpiryDate = static_cast<uint8_t>(r.dateOfExpiryCheck);
  RFIDTextItem_ToStringData(r.optionalData, out->OptionalData);
  out->CheckDigitOptionalData = static_cast<uint8_t>(r.optionalDataCheck);
  out->CheckDigitComposite = static_cast<uint8_t>(r.compositeCheck);
  return out;
}

RFIDComData* RFIDComRecord_ToResult(const TRFIDComRecord& r) {
  auto* out = new RFIDComData{};
  std::memcpy(out->LDSVersion, r.ldsVersion, sizeof out->LDSVersion);
  std::memcpy(out->UnicodeVersion, r.unicodeVersion, sizeof out->UnicodeVersion);
  out->DataGroupCount = std::min<uint8_t>(r.tagCount, RFIDComData_MaxTags);
  std::memcpy(out->Tags, r.tags, out->DataGroupCount);
  return out;
}

RFIDDataGroupContents* RFIDRawGroup_ToResult(const TRFIDRawGroup& r) {
  auto* out = new RFIDDataGroupContents{};
  out->Type = r.tag;
  CopyBytes(out->Contents, r.data);
  return out;
}

RFIDPersonalDetails* RFIDDG11Record_ToResult(const TRFIDDG11Record& r) {
  auto* out = new RFIDPersonalDetails{};
  out->Type = r.kind;
  const TRFIDTextItem* items[11] = {&r.fullName, &r.personalNumber, &r.dateOfBirth, &r.placeOfBirth,
                                    &r.address,  &r.telephone,      &r.profession,  &r.title,
                                    &r.summary,  &r.otherTDNumbers, &r.custody};
  RFIDStringData* texts = &out->FullName;
  for (size_t i = 0; i < 11; ++i) RFIDTextItem_ToStringData(*items[i], texts[i]);
  CopyBytes(out->ProofOfCitizenship, r.proofOfCitizenship);
  const size_t names = std::min<size_t>(r.otherNames.size(), RFIDPersonalDetails_MaxNames);
  out->AdditionalNameCount = static_cast<uint8_t>(names);
  for (size_t i = 0; i < names; ++i) RFIDTextItem_ToStringData(r.otherNames[i], out->AdditionalNames[i]);
  return out;
}

RFIDDocumentDetails* RFIDDG12Record_ToResult(const TRFIDDG12Record& r) {
  auto* out = new RFIDDocumentDetails{};
  out->Type = r.kind;
  RFIDTextItem_ToStringData(r.authority, out->Authority);
  RFIDTextItem_ToStringData(r.dateOfIssue, out->IssueDate);
  RFIDTextItem_ToStringData(r.observations, out->Observation);
  RFIDTextItem_ToStringData(r.tax, out->Tax);
  CopyBytes(out->ImageFront, r.front);
  CopyBytes(out->ImageRear, r.rear);
  RFIDTextItem_ToStringData(r.personalisationTime, out->Personalization);
  RFIDTextItem_ToStringData(r.personalisationSN, out->SerialNumber);
  const size_t persons = std::min<size_t>(r.otherPersons.size(), RFIDDocumentDetails_MaxPersons);
  out->PersonCount = static_cast<uint8_t>(persons);
  for (size_t i = 0; i < persons; ++i) RFIDTextItem_ToStringData(r.otherPersons[i], out->Persons[i]);
  return out;
}

RFIDDataGroupList* RFIDDG16Record_ToResult(const TRFIDDG16Record& r) {
  auto* out = new RFIDDataGroupList{};
  out->Type = r.kind;
  out->ItemCount = Count8(r.persons.size());
  out->Items = NewItems(out->ItemCount);
  for (size_t i = 0; i < out->ItemCount; ++i) {
    const TRFIDPersonToNotify& p = r.persons[i];
    auto* person = new RFIDPersonToNotify{};
    RFIDTextItem_ToStringData(p.dateOfRecord, person->RecordDate);
    RFIDTextItem_ToStringData(p.name, person->Name);
    RFIDTextItem_ToStringData(p.telephone, person->Phone);
    RFIDTextItem_ToStringData(p.address, person->Address);
    out->Items[i] = person;
  }
  return out;
}

RFIDDataGroupText* RFIDEIDTextRecord_ToResult(const TRFIDEIDTextRecord& r) {
  auto* out = new RFIDDataGroupText{};
  out->Type = r.kind;
  RFIDTextItem_ToStringData(r.item, out->Contents);
  return out;
}

RFIDPlaceData* RFIDEIDPlaceRecord_ToResult(const TRFIDEIDPlaceRecord& r) {
  auto* out = new RFIDPlaceData{};
  out->Type = r.kind;
  out->PlaceKind = r.placeKind;
  RFIDTextItem_ToStringData(r.street, out->Street);
  RFIDTextItem_ToStringData(r.city, out->City);
  RFIDTextItem_ToStringData(r.state, out->State);
  RFIDTextItem_ToStringData(r.country, out->Country);
  RFIDTextItem_ToStringData(r.zipcode, out->ZipCode);
  const TRFIDTextItem none;
  RFIDTextItem_ToStringData(r.placeKind == 1 ? r.freeText : none, out->FreetextPlace);
  RFIDTextItem_ToStringData(r.placeKind == 2 ? r.freeText : none, out->NoPlaceInfo);
  return out;
}

RFIDResidencePermitData* RFIDEIDPermitRecord_ToResult(const TRFIDEIDPermitRecord& r) {
  auto* out = new RFIDResidencePermitData{};
  out->Type = r.kind;
  out->Kind = r.permitKind;
  RFIDTextItem_ToStringData(r.text, out->Uncompressed);
  CopyBytes(out->Compressed, r.compressed);
  return out;
}

RFIDDataGroupList* RFIDEIDOptionalRecord_ToResult(const TRFIDEIDOptionalRecord& r) {
  auto* out = new RFIDDataGroupList{};
  out->Type = r.kind;
  out->ItemCount = Count8(r.entries.size());
  out->Items = NewItems(out->ItemCount);
  for (size_t i = 0; i < out->ItemCount; ++i) {
    const TRFIDEIDOptionalEntry& e = r.entries[i];
    auto* item = new RFIDOptionalDataItem{};
    CopyText(item->TypeID, e.oid);
    CopyBytes(item->Data, e.data);
    out->Items[i] = item;
  }
  return out;
}

RFIDeDLDemographicData* RFIDDLDG1Record_ToResult(const TRFIDDLDG1Record& r) {
  auto* out = new RFIDeDLDemographicData{};
  out->Type = r.kind;
  const TRFIDTextItem* items[14] = {&r.typeApproval, &r.surname,        &r.givenNames,  &r.dateOfBirth,
                                    &r.placeOfBirth, &r.nationality,    &r.sex,         &r.issuingCountry,
                                    &r.dateOfIssue,  &r.dateOfExpiry,   &r.authority,   &r.referenceNumber,
                                    &r.documentNumber, &r.address};
  RFIDStringData* texts = &out->TypeApprovalNumber;
  for (size_t i = 0; i < 14; ++i) RFIDTextItem_ToStringData(*items[i], texts[i]);
  out->VRCCount = Count8(r.categories.size());
  if (out->VRCCount != 0) out->VRCRecords = new RFIDBinaryData*[out->VRCCount]();
  for (size_t i = 0; i < out->VRCCount; ++i) {
    const TRFIDDLCategory& c = r.categories[i];
    auto* vrc = new RFIDBinaryData{};
    // The text with its terminating zero.
    CopyBytes(*vrc, c.fieldType, c.flag, reinterpret_cast<const uint8_t*>(c.text.c_str()), c.text.size() + 1);
    out->VRCRecords[i] = vrc;
  }
  return out;
}

RFIDeDLPersonalData* RFIDDLDG2Record_ToResult(const TRFIDDLDG2Record& r) {
  auto* out = new RFIDeDLPersonalData{};
  out->Type = r.kind;
  const TRFIDTextItem* items[7] = {&r.sex, &r.height, &r.weight, &r.eyes, &r.hair, &r.placeOfBirth, &r.address};
  RFIDStringData* texts = &out->Gender;
  for (size_t i = 0; i < 7; ++i) RFIDTextItem_ToStringData(*items[i], texts[i]);
  return out;
}

RFIDeDLIssuerData* RFIDDLDG3Record_ToResult(const TRFIDDLDG3Record& r) {
  auto* out = new RFIDeDLIssuerData{};
  out->Type = r.kind;
  const TRFIDTextItem* items[4] = {&r.administrativeNumber, &r.documentDiscriminator, &r.dataDiscriminator,
                                   &r.issuerId};
  RFIDStringData* texts = &out->AdministrativeNumber;
  for (size_t i = 0; i < 4; ++i) RFIDTextItem_ToStringData(*items[i], texts[i]);
  return out;
}
