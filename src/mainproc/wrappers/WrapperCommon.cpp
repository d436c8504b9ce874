#include "mainproc/wrappers/WrapperCommon.h"

#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "devices/ReaderDevice.h"
#include "mainproc/wrappers/ProcessingSwitches.h"

namespace lumtar {

ProcessingSwitches& Switches() {
  static ProcessingSwitches switches;
  return switches;
}

TReaderDevice* CurrentReaderOrNull() {
  Lumtar40* object = lumtar40::MainObject();
  return object ? object->CurrentReader() : nullptr;
}

bool CurrentReaderIsVariant333() {
  const TReaderDevice* reader = CurrentReaderOrNull();
  return reader && reader->IsModelGroupF();
}

bool CurrentReaderIsType(uint32_t deviceType) {
  const TReaderDevice* reader = CurrentReaderOrNull();
  return reader && reader->deviceType == deviceType;
}

}  // namespace lumtar

namespace lumtar::wrap {

TResultContainer* FirstOfType(const TResultContainerList* list, uint32_t type) {
  if (!list || !list->List) return nullptr;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i].result_type == type) return &list->List[i];
  return nullptr;
}

TResultContainer* LastOfType(const TResultContainerList* list, uint32_t type) {
  if (!list || !list->List) return nullptr;
  TResultContainer* found = nullptr;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i].result_type == type) found = &list->List[i];
  return found;
}

Lumtar40* Main() { return lumtar40::MainObject(); }

int32_t CurrentPage() {
  Lumtar40* object = Main();
  return object ? object->CurrentPage() : -1;
}

TResultContainer* StoredOnPage(uint32_t type) {
  Lumtar40* object = Main();
  return object ? object->FindResultByTypeAndPage(type, object->CurrentPage()) : nullptr;
}

void ReplaceOnPage(const TResultContainer& record) {
  Lumtar40* object = Main();
  if (!object) return;
  object->RemoveResultsOfTypeAndPage(record.result_type, object->CurrentPage());
  object->AddResult(&record, true);
}

TResultContainer MakeRecord(uint32_t type, const void* buffer, uint32_t length, int32_t page, uint32_t light) {
  TResultContainer c{};
  c.result_type = type;
  c.light = light;
  c.buf_length = length;
  c.buffer = static_cast<uint8_t*>(const_cast<void*>(buffer));
  c.page_idx = static_cast<uint32_t>(page);
  return c;
}

int32_t ValueInPlace(const TResultContainer* container) {
  return container ? static_cast<int32_t>(reinterpret_cast<uintptr_t>(container->buffer)) : 0;
}

void SetValueInPlace(TResultContainer& container, int32_t value) {
  container.buffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
}

void Deliver(const TResultContainer* container, int32_t* postAction, int32_t* parameter) {
  Lumtar40* object = Main();
  if (object && container) object->ResultReceivingFunction(container, postAction, parameter);
}

const char* StoredParamsOrNull(std::string& holder) {
  holder = lumtar40::StoredProcessParams();
  return holder.empty() ? nullptr : holder.c_str();
}

}  // namespace lumtar::wrap
