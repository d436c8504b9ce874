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
  if (!dataOnly) {
    // Numbers are written as signed 32-bit values, like every chip result field.
    element->SetAttribute("Length", static_cast<int>(static_cast<int32_t>(length)));
    element->SetAttribute("Status", static_cast<int>(static_cast<int32_t>(record->Status)));
    element->SetAttribute("Type", static_cast<int>(static_cast<int32_t>(record->Type)));
  }
  if (data == nullptr || length == 0) return;  // no value: attributes only
  tinyxml2::XMLText* text = element->GetDocument()->NewText(RFIDUtils::Base64Encode(data, length).c_str());
  text->SetCData(true);
  element->InsertEndChild(text);
}
