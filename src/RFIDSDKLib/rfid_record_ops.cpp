// Operations on the flat chip result records.
#include "RFIDSDKLib/rfid_record_ops.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <string>

#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"

bool RFIDCodeList_Add(RFIDList* list, uint64_t code, bool keepDuplicates) {
  if (list == nullptr) return false;
  const int32_t index = RFIDValueList_Add(list, &code, keepDuplicates);
  return index >= 0 && static_cast<uint32_t>(index) + 1 == list->Count && list->Items[index] == code;
}

void RFIDCodeList_Free(RFIDList* list) {
  if (list == nullptr) return;
  std::free(list->Items);
  list->Items = nullptr;
  list->Count = 0;
}

void RFIDBinaryData_WriteXml(const RFIDBinaryData* record, const char* name, tinyxml2::XMLElement* parent,
                             bool dataOnly) {
  if (record == nullptr || parent == nullptr || name == nullptr || name[0] == '\0') return;
  tinyxml2::XMLElement* element = parent->GetDocument()->NewElement(name);
  parent->InsertEndChild(element);
  const uint8_t* data = record->Data;
  const uint32_t length = record->Length;
  element->SetText(RFIDUtils::Base64Encode(data, data != nullptr ? length : 0).c_str());
  if (dataOnly) return;
  TTavrinXMLNode2::SetAttributeInt64(element, "Length", length);
  TTavrinXMLNode2::SetAttributeInt64(element, "Status", record->Status);
  TTavrinXMLNode2::SetAttributeInt64(element, "Type", record->Type);
}
