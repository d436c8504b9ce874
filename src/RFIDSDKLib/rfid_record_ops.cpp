// Operations on the flat chip result records.
#include "RFIDSDKLib/rfid_record_ops.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <string>

#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"

bool RFIDCodeList_Add(RFIDList* list, uint64_t code, bool keepDuplicates) {
  if (list == nullptr) return false;
  if (!keepDuplicates && list->Items != nullptr) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list->Count; ++i)
      if (list->Items[i] != code) list->Items[kept++] = list->Items[i];
    list->Count = kept;
  }
  if (list->Count % 4 == 0) {
    const size_t capacity = static_cast<size_t>(list->Count) + 4;
    auto* grown = static_cast<uint64_t*>(std::realloc(list->Items, capacity * sizeof(uint64_t)));
    if (grown == nullptr) return false;
    list->Items = grown;
  }
  list->Items[list->Count++] = code;
  return true;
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
