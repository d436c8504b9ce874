// Operations on the flat chip result records.
#include "RFIDSDKLib/rfid_record_ops.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <string>

#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"
#include "results/record_memory.h"
#include "results/records/visual_field_records.h"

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

void RFIDChipRecord_Release(TDocVisualExtendedField* record) {
  if (record == nullptr) return;
  record->Clear();
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->Validity = 1;
}

TDocVisualExtendedField* RFIDChipRecord_Copy(TDocVisualExtendedField* target, const TDocVisualExtendedField* source) {
  if (target == nullptr || target == source) return target;
  RFIDChipRecord_Release(target);
  if (source == nullptr) return target;
  std::memcpy(static_cast<void*>(target), source, sizeof *target);
  target->Buf_Text = nullptr;
  target->FieldMask = nullptr;
  target->StringsResult = nullptr;
  if (source->Buf_Text != nullptr && source->Buf_Length > 0)
    target->Buf_Text = results::NewText(std::string_view(source->Buf_Text, static_cast<size_t>(source->Buf_Length)));
  else
    target->Buf_Length = 0;
  target->FieldMask = results::NewText(source->FieldMask);
  if (source->StringsResult == nullptr || source->StringsCount <= 0) {
    target->StringsCount = 0;
    return target;
  }
  const auto lines = static_cast<size_t>(source->StringsCount);
  target->StringsResult = results::NewArray<TStringResultSDK>(lines);
  for (size_t i = 0; i < lines; ++i) {
    const TStringResultSDK& from = source->StringsResult[i];
    TStringResultSDK& to = target->StringsResult[i];
    to = from;
    to.StringResult = nullptr;
    if (from.StringResult != nullptr && from.SymbolsCount != 0) {
      to.StringResult = results::NewArray<TSymbolResult>(from.SymbolsCount);
      std::memcpy(static_cast<void*>(to.StringResult), from.StringResult, from.SymbolsCount * sizeof(TSymbolResult));
    }
  }
  return target;
}

TDocVisualExtendedField* RFIDRecordArray_Append(TDocVisualExtendedInfo* array, const TDocVisualExtendedField* record) {
  if (array == nullptr || record == nullptr) return nullptr;
  TDocVisualExtendedField* old = array->pArrayFields;
  const uint32_t count = old != nullptr ? array->nFields : 0;
  TDocVisualExtendedField* grown = results::NewArray<TDocVisualExtendedField>(static_cast<size_t>(count) + 1);
  if (count != 0) std::memcpy(static_cast<void*>(grown), old, count * sizeof(TDocVisualExtendedField));
  // The record may be one of the array's own: copy it before the old block
  // goes.
  TDocVisualExtendedField* added = &grown[count];
  RFIDChipRecord_Copy(added, record);
  added->Validity = 1;
  // Records allocated beyond those in use own nothing the new array took.
  for (size_t i = count; i < results::ArrayCount(old); ++i) old[i].Clear();
  results::DeleteArray(old);
  array->pArrayFields = grown;
  array->nFields = count + 1;
  array->nCapacity = count + 1;
  return added;
}

void RFIDRecordArray_Free(TDocVisualExtendedInfo* array) {
  if (array == nullptr) return;
  array->Clear();
}
