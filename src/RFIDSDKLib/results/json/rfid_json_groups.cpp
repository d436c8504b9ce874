// JSON of the image, record, personal, document, eID and driving-licence
// data groups.
#include "RFIDSDKLib/results/json/rfid_json.h"
#include "RFIDSDKLib/results/json/rfid_json_util.h"

using rapidjson::Value;
using rfidjson::ItemText;
using rfidjson::Load;
using rfidjson::PointerAt;

namespace {

Value TextItem(const RFIDStringData& item, RFIDJsonAllocator& allocator) {
  Value v;
  const RFIDStringData copy = Load(&item);
  RFIDJson_WriteTextItem(&copy, v, allocator, false);
  return v;
}

Value BinaryItem(const RFIDBinaryData* item, RFIDJsonAllocator& allocator) {
  if (item == nullptr) return Value();
  Value v;
  const RFIDBinaryData copy = Load(item);
  RFIDJson_WriteBinaryData(&copy, v, allocator, false);
  return v;
}

void AddType(Value& object, uint8_t type, RFIDJsonAllocator& allocator) {
  object.AddMember("Type", Value(static_cast<unsigned>(type)), allocator);
}

// One member `name` per entry of the list's items (the binary item, or null).
Value BinaryEntries(const RFIDDataGroupList& g, const char* name, RFIDJsonAllocator& allocator) {
  Value o(rapidjson::kObjectType);
  for (uint32_t i = 0; g.Items != nullptr && i < g.ItemCount; ++i)
    o.AddMember(rapidjson::StringRef(name), BinaryItem(static_cast<const RFIDBinaryData*>(PointerAt(g.Items, i)), allocator),
                allocator);
  return o;
}

}  // namespace

void RFIDJson_WriteImageGroup(const RFIDDataGroupList* group, Value& object, RFIDJsonAllocator& allocator) {
  if (group == nullptr) return;
  const RFIDDataGroupList g = Load(group);
  AddType(object, g.Type, allocator);
  object.AddMember("Images", BinaryEntries(g, "ImageRecord", allocator), allocator);
}

void RFIDJson_WriteContentsGroup(const RFIDDataGroupList* group, Value& object, RFIDJsonAllocator& allocator) {
  if (group == nullptr) return;
  const RFIDDataGroupList g = Load(group);
  AddType(object, g.Type, allocator);
  if (g.Items != nullptr) object.AddMember("Contents", BinaryEntries(g, "Record", allocator), allocator);
}

void RFIDJson_WriteDG11(const RFIDPersonalDetails* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDPersonalDetails& r = *record;
  AddType(object, r.Type, allocator);
  object.AddMember("FullName", TextItem(r.FullName, allocator), allocator);
  object.AddMember("PersonalNumber", TextItem(r.PersonalNumber, allocator), allocator);
  object.AddMember("Birthday", TextItem(r.Birthday, allocator), allocator);
  object.AddMember("BirthdayPlace", TextItem(r.BirthdayPlace, allocator), allocator);
  object.AddMember("PermanentAddress", TextItem(r.PermanentAddress, allocator), allocator);
  object.AddMember("Phone", TextItem(r.Phone, allocator), allocator);
  object.AddMember("Profession", TextItem(r.Profession, allocator), allocator);
  object.AddMember("Title", TextItem(r.Title, allocator), allocator);
  object.AddMember("PersonalSummary", TextItem(r.PersonalSummary, allocator), allocator);
  object.AddMember("OtherID", TextItem(r.OtherID, allocator), allocator);
  object.AddMember("CustodyInfo", TextItem(r.CustodyInfo, allocator), allocator);
  const RFIDBinaryData proof = Load(&r.ProofOfCitizenship);
  object.AddMember("ProofOfCitizenship", BinaryItem(&proof, allocator), allocator);
  // The count indexes a fixed array: clamped (a record loaded from a
  // session block is host data).
  const uint32_t count =
      r.AdditionalNameCount < RFIDPersonalDetails_MaxNames ? r.AdditionalNameCount : RFIDPersonalDetails_MaxNames;
  if (r.AdditionalNameCount != 0) {
    Value names(rapidjson::kObjectType);
    for (uint32_t i = 0; i < count; ++i) names.AddMember("Name", TextItem(r.AdditionalNames[i], allocator), allocator);
    object.AddMember("AdditionalNames", names, allocator);
  }
}

void RFIDJson_WriteDG12(const RFIDDocumentDetails* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDDocumentDetails& r = *record;
  AddType(object, r.Type, allocator);
  object.AddMember("Authority", TextItem(r.Authority, allocator), allocator);
  object.AddMember("IssueDate", TextItem(r.IssueDate, allocator), allocator);
  object.AddMember("Observation", TextItem(r.Observation, allocator), allocator);
  object.AddMember("Tax", TextItem(r.Tax, allocator), allocator);
  const RFIDBinaryData front = Load(&r.ImageFront);
  const RFIDBinaryData rear = Load(&r.ImageRear);
  object.AddMember("ImageFront", BinaryItem(&front, allocator), allocator);
  object.AddMember("ImageRear", BinaryItem(&rear, allocator), allocator);
  object.AddMember("Personalization", TextItem(r.Personalization, allocator), allocator);
  object.AddMember("SerialNumber", TextItem(r.SerialNumber, allocator), allocator);
  const uint32_t count = r.PersonCount < RFIDDocumentDetails_MaxPersons ? r.PersonCount : RFIDDocumentDetails_MaxPersons;
  if (r.PersonCount != 0) {
    Value persons(rapidjson::kObjectType);
    for (uint32_t i = 0; i < count; ++i) persons.AddMember("Name", TextItem(r.Persons[i], allocator), allocator);
    object.AddMember("Persons", persons, allocator);
  }
}

void RFIDJson_WriteBinaryGroup(const RFIDDataGroupContents* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  AddType(object, record->Type, allocator);
  const RFIDBinaryData contents = Load(&record->Contents);
  object.AddMember("Contents", BinaryItem(&contents, allocator), allocator);
}

void RFIDJson_WritePersonItem(const RFIDPersonToNotify* person, Value& object, RFIDJsonAllocator& allocator) {
  if (person == nullptr) return;
  Value o(rapidjson::kObjectType);
  o.AddMember("RecordDate", TextItem(person->RecordDate, allocator), allocator);
  o.AddMember("Name", TextItem(person->Name, allocator), allocator);
  o.AddMember("Phone", TextItem(person->Phone, allocator), allocator);
  o.AddMember("Address", TextItem(person->Address, allocator), allocator);
  object.AddMember("PersonItem", o, allocator);
}

void RFIDJson_WriteTextGroup(const RFIDDataGroupText* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  AddType(object, record->Type, allocator);
  object.AddMember("Contents", TextItem(record->Contents, allocator), allocator);
}

void RFIDJson_WritePlaceGroup(const RFIDPlaceData* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  AddType(object, record->Type, allocator);
  switch (record->PlaceKind) {
    case 0:
      object.AddMember("Street", TextItem(record->Street, allocator), allocator);
      object.AddMember("City", TextItem(record->City, allocator), allocator);
      object.AddMember("State", TextItem(record->State, allocator), allocator);
      object.AddMember("Country", TextItem(record->Country, allocator), allocator);
      object.AddMember("ZipCode", TextItem(record->ZipCode, allocator), allocator);
      break;
    case 1: object.AddMember("FreetextPlace", TextItem(record->FreetextPlace, allocator), allocator); break;
    case 2: object.AddMember("NoPlaceInfo", TextItem(record->NoPlaceInfo, allocator), allocator); break;
    default: break;
  }
}

void RFIDJson_WriteOptionalDataGroup(const RFIDDataGroupList* group, Value& object, RFIDJsonAllocator& allocator) {
  if (group == nullptr) return;
  const RFIDDataGroupList g = Load(group);
  AddType(object, g.Type, allocator);
  if (g.Items == nullptr) return;
  Value items(rapidjson::kObjectType);
  for (uint32_t i = 0; i < g.ItemCount; ++i) {
    const auto* item = static_cast<const RFIDOptionalDataItem*>(PointerAt(g.Items, i));
    if (item == nullptr) continue;
    Value entry(rapidjson::kObjectType);
    entry.AddMember("TypeID", TextItem(item->TypeID, allocator), allocator);
    const RFIDBinaryData data = Load(&item->Data);
    entry.AddMember("Data", BinaryItem(&data, allocator), allocator);
    items.AddMember("OptionalDataItem", entry, allocator);
  }
  object.AddMember("DataArray", items, allocator);
}

void RFIDJson_WriteCompressibleTextGroup(const RFIDResidencePermitData* record, Value& object,
                                         RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  AddType(object, record->Type, allocator);
  if (record->Kind == 0) {
    object.AddMember("Uncompressed", TextItem(record->Uncompressed, allocator), allocator);
  } else if (record->Kind == 1) {
    const RFIDBinaryData compressed = Load(&record->Compressed);
    object.AddMember("Compressed", BinaryItem(&compressed, allocator), allocator);
  }
}

void RFIDJson_WriteDLDG1(const RFIDeDLDemographicData* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDeDLDemographicData& r = *record;
  AddType(object, r.Type, allocator);
  object.AddMember("TypeApprovalNumber", ItemText(r.TypeApprovalNumber, allocator), allocator);
  object.AddMember("Surname", ItemText(r.Surname, allocator), allocator);
  object.AddMember("GivenNames", ItemText(r.GivenNames, allocator), allocator);
  object.AddMember("DateOfBirth", ItemText(r.DateOfBirth, allocator), allocator);
  object.AddMember("PlaceOfBirth", ItemText(r.PlaceOfBirth, allocator), allocator);
  object.AddMember("Nationality", ItemText(r.Nationality, allocator), allocator);
  object.AddMember("Gender", ItemText(r.Gender, allocator), allocator);
  object.AddMember("IssuingCountry", ItemText(r.IssuingCountry, allocator), allocator);
  object.AddMember("DateOfIssue", ItemText(r.DateOfIssue, allocator), allocator);
  object.AddMember("DateOfExpiry", ItemText(r.DateOfExpiry, allocator), allocator);
  object.AddMember("IssuingAuthority", ItemText(r.IssuingAuthority, allocator), allocator);
  object.AddMember("AdminNumber", ItemText(r.AdminNumber, allocator), allocator);
  object.AddMember("DocumentNumber", ItemText(r.DocumentNumber, allocator), allocator);
  object.AddMember("Address", ItemText(r.Address, allocator), allocator);
  RFIDBinaryData** records;
  std::memcpy(&records, &r.VRCRecords, sizeof records);
  if (records == nullptr) return;
  Value contents(rapidjson::kObjectType);
  for (uint32_t i = 0; i < r.VRCCount; ++i) {
    const RFIDBinaryData* entry = PointerAt(records, i);
    if (entry != nullptr) contents.AddMember("VRCRecord", BinaryItem(entry, allocator), allocator);
  }
  object.AddMember("VRCContents", contents, allocator);
}

void RFIDJson_WriteDLDG2(const RFIDeDLPersonalData* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDeDLPersonalData& r = *record;
  AddType(object, r.Type, allocator);
  object.AddMember("Gender", ItemText(r.Gender, allocator), allocator);
  object.AddMember("Height", ItemText(r.Height, allocator), allocator);
  object.AddMember("Weight", ItemText(r.Weight, allocator), allocator);
  object.AddMember("EyeColor", ItemText(r.EyeColor, allocator), allocator);
  object.AddMember("HairColor", ItemText(r.HairColor, allocator), allocator);
  object.AddMember("PlaceOfBirth", ItemText(r.PlaceOfBirth, allocator), allocator);
  object.AddMember("PlaceOfResidence", ItemText(r.PlaceOfResidence, allocator), allocator);
}

void RFIDJson_WriteDLDG3(const RFIDeDLIssuerData* record, Value& object, RFIDJsonAllocator& allocator) {
  if (record == nullptr) return;
  const RFIDeDLIssuerData& r = *record;
  AddType(object, r.Type, allocator);
  object.AddMember("AdministrativeNumber", ItemText(r.AdministrativeNumber, allocator), allocator);
  object.AddMember("DocumentDiscriminator", ItemText(r.DocumentDiscriminator, allocator), allocator);
  object.AddMember("DataDiscriminator", ItemText(r.DataDiscriminator, allocator), allocator);
  object.AddMember("ISO_ID_Number", ItemText(r.ISO_ID_Number, allocator), allocator);
}
