// eID, driving-licence and DTC results: XML and release.
#include "RFIDSDKLib/results/rfid_eid_records.h"

#include <tinyxml2.h>

#include <cstring>
#include <string>

#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"

namespace {

using Node = TTavrinXMLNode2;

void Text(const Node& e, const char* name, const RFIDStringData& field) {
  RFIDStringData_WriteXml(&field, name, e.Element, false);
}
// Set by name: the bytes up to the first zero, no attributes.
void Raw(Node& e, const char* name, const RFIDStringData& field) {
  const char* data = field.Data;
  const uint32_t length = field.Length;
  const std::string text = data == nullptr || length == 0 ? std::string() : std::string(data, strnlen(data, length));
  e.SetChildText(name, text.c_str());
}

void FreeTexts(RFIDStringData* first, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    delete[] first[i].Data;
    std::memset(&first[i], 0, sizeof first[i]);
  }
}

}  // namespace

void RFIDDataGroupText_WriteXml(const RFIDDataGroupText* r, const TTavrinXMLNode2& element) {
  if (r == nullptr || element.IsEmpty()) return;
  Node(element).SetChildInt("Type", r->Type);
  Text(element, "Contents", r->Contents);
}

void RFIDPlaceData_WriteXml(const RFIDPlaceData* r, const TTavrinXMLNode2& element) {
  if (r == nullptr || element.IsEmpty()) return;
  Node(element).SetChildInt("Type", r->Type);
  switch (r->PlaceKind) {
    case 0:
      Text(element, "Street", r->Street);
      Text(element, "City", r->City);
      Text(element, "State", r->State);
      Text(element, "Country", r->Country);
      Text(element, "ZipCode", r->ZipCode);
      break;
    case 1: Text(element, "FreetextPlace", r->FreetextPlace); break;
    case 2: Text(element, "NoPlaceInfo", r->NoPlaceInfo); break;
    default: break;
  }
}

void RFIDOptionalDataList_WriteXml(const RFIDDataGroupList* r, const TTavrinXMLNode2& element) {
  if (r == nullptr || element.IsEmpty()) return;
  Node e(element);
  e.SetChildInt("Type", r->Type);
  void** items = r->Items;
  if (items == nullptr) return;
  Node array = e.AddChild("DataArray", true);
  for (uint32_t i = 0; i < r->ItemCount; ++i) {
    const auto* item = static_cast<const RFIDOptionalDataItem*>(items[i]);
    if (item == nullptr) continue;
    Node node = array.AddChild("OptionalDataItem", true);
    Text(node, "TypeID", item->TypeID);
    RFIDBinaryData_WriteXml(&item->Data, "Data", node.Element, false);
  }
}

void RFIDResidencePermitData_WriteXml(const RFIDResidencePermitData* r, const TTavrinXMLNode2& element) {
  if (r == nullptr || element.IsEmpty()) return;
  Node(element).SetChildInt("Type", r->Type);
  if (r->Kind == 0) Text(element, "Uncompressed", r->Uncompressed);
  if (r->Kind == 1) RFIDBinaryData_WriteXml(&r->Compressed, "Compressed", element.Element, false);
}

void RFIDeDLDemographicData_WriteXml(const RFIDeDLDemographicData* r, const TTavrinXMLNode2& element) {
  if (r == nullptr || element.IsEmpty()) return;
  Node e(element);
  e.SetChildInt("Type", r->Type);
  static const char* const kNames[14] = {"TypeApprovalNumber", "Surname",        "GivenNames",       "DateOfBirth",
                                         "PlaceOfBirth",       "Nationality",    "Gender",           "IssuingCountry",
                                         "DateOfIssue",        "DateOfExpiry",   "IssuingAuthority", "AdminNumber",
                                         "DocumentNumber",     "Address"};
  const RFIDStringData* texts = &r->TypeApprovalNumber;
  for (size_t i = 0; i < 14; ++i) Raw(e, kNames[i], texts[i]);
  RFIDBinaryData** vrc = r->VRCRecords;
  if (vrc == nullptr) return;
  Node list = e.AddChild("VRCContents", true);
  for (uint32_t i = 0; i < r->VRCCount; ++i)
    if (vrc[i] != nullptr) RFIDBinaryData_WriteXml(vrc[i], "VRCRecord", list.Element, false);
}

void RFIDeDLPersonalData_WriteXml(const RFIDeDLPersonalData* r, const TTavrinXMLNode2& element) {
  if (r == nullptr || element.IsEmpty()) return;
  Node e(element);
  e.SetChildInt("Type", r->Type);
  static const char* const kNames[7] = {"Gender",    "Height",       "Weight",          "EyeColor",
                                        "HairColor", "PlaceOfBirth", "PlaceOfResidence"};
  const RFIDStringData* texts = &r->Gender;
  for (size_t i = 0; i < 7; ++i) Raw(e, kNames[i], texts[i]);
}

void RFIDeDLIssuerData_WriteXml(const RFIDeDLIssuerData* r, const TTavrinXMLNode2& element) {
  if (r == nullptr || element.IsEmpty()) return;
  Node e(element);
  e.SetChildInt("Type", r->Type);
  static const char* const kNames[4] = {"AdministrativeNumber", "DocumentDiscriminator", "DataDiscriminator",
                                        "ISO_ID_Number"};
  const RFIDStringData* texts = &r->AdministrativeNumber;
  for (size_t i = 0; i < 4; ++i) Raw(e, kNames[i], texts[i]);
}

void RFIDDTCInfo_WriteXml(const RFIDDTCInfo* r, const TTavrinXMLNode2& element) {
  if (r == nullptr || element.IsEmpty()) return;
  Node e(element);
  e.SetChildInt("Version", r->Version);
  Raw(e, "Identifier", r->Identifier);
  Raw(e, "DateOfExpiry", r->DateOfExpiry);
}

void RFIDDataGroupText_Release(RFIDDataGroupText* r) {
  if (r == nullptr) return;
  FreeTexts(&r->Contents, 1);
  std::memset(r, 0, sizeof *r);
}

void RFIDPlaceData_Release(RFIDPlaceData* r) {
  if (r == nullptr) return;
  FreeTexts(&r->Street, 7);
  std::memset(r, 0, sizeof *r);
}

void RFIDResidencePermitData_Release(RFIDResidencePermitData* r) {
  if (r == nullptr) return;
  FreeTexts(&r->Uncompressed, 1);
  RFIDBinaryData_Clear(&r->Compressed);
  std::memset(r, 0, sizeof *r);
}

void RFIDOptionalDataList_Release(RFIDDataGroupList* r) {
  if (r == nullptr) return;
  if (r->Items != nullptr) {
    for (uint32_t i = 0; i < r->ItemCount; ++i) {
      auto* item = static_cast<RFIDOptionalDataItem*>(r->Items[i]);
      if (item == nullptr) continue;
      delete[] item->TypeID.Data;
      delete[] item->Data.Data;
      std::memset(item, 0, sizeof *item);
      delete item;
    }
    delete[] r->Items;
  }
  std::memset(r, 0, sizeof *r);
}

void RFIDeDLDemographicData_Release(RFIDeDLDemographicData* r) {
  if (r == nullptr) return;
  FreeTexts(&r->TypeApprovalNumber, 14);
  if (r->VRCRecords != nullptr) {
    for (uint32_t i = 0; i < r->VRCCount; ++i) {
      RFIDBinaryData* vrc = r->VRCRecords[i];
      if (vrc == nullptr) continue;
      delete[] vrc->Data;
      delete vrc;
    }
    delete[] r->VRCRecords;
  }
  std::memset(r, 0, sizeof *r);
}

void RFIDeDLPersonalData_Release(RFIDeDLPersonalData* r) {
  if (r == nullptr) return;
  FreeTexts(&r->Gender, 7);
  std::memset(r, 0, sizeof *r);
}

void RFIDeDLIssuerData_Release(RFIDeDLIssuerData* r) {
  if (r == nullptr) return;
  FreeTexts(&r->AdministrativeNumber, 4);
  std::memset(r, 0, sizeof *r);
}

void RFIDDTCInfo_Release(RFIDDTCInfo* r) {
  if (r == nullptr) return;
  FreeTexts(&r->Identifier, 2);
  std::memset(r, 0, sizeof *r);
}

namespace {

template <typename Record>
void Delete(void* record, void (*release)(Record*)) {
  auto* r = static_cast<Record*>(record);
  release(r);
  delete r;
}

}  // namespace

bool RFIDDataGroupRecord_Free(uint32_t type, void* record) {
  switch (type) {
    case 1: Delete<RFIDMrzData>(record, RFIDMrzData_Release); return true;
    case 11: Delete<RFIDPersonalDetails>(record, RFIDPersonalDetails_Release); return true;
    case 12: Delete<RFIDDocumentDetails>(record, RFIDDocumentDetails_Release); return true;
    case 13: case 113: case 114: case 115: case 116: case 118: case 161:
      Delete<RFIDDataGroupContents>(record, RFIDDataGroupContents_Release);
      return true;
    case 16: Delete<RFIDDataGroupList>(record, RFIDPersonList_Free); return true;
    case 23: case 150: delete static_cast<RFIDComData*>(record); return true;
    case 101: case 102: case 103: case 104: case 105: case 106: case 107: case 108: case 110: case 111:
      Delete<RFIDDataGroupText>(record, RFIDDataGroupText_Release);
      return true;
    case 109: case 117: Delete<RFIDPlaceData>(record, RFIDPlaceData_Release); return true;
    case 112: case 121: Delete<RFIDDataGroupList>(record, RFIDOptionalDataList_Release); return true;
    case 119: case 120: Delete<RFIDResidencePermitData>(record, RFIDResidencePermitData_Release); return true;
    case 151: Delete<RFIDeDLDemographicData>(record, RFIDeDLDemographicData_Release); return true;
    case 152: Delete<RFIDeDLPersonalData>(record, RFIDeDLPersonalData_Release); return true;
    case 153: Delete<RFIDeDLIssuerData>(record, RFIDeDLIssuerData_Release); return true;
    case 704: Delete<RFIDDTCInfo>(record, RFIDDTCInfo_Release); return true;
    default: return false;
  }
}
