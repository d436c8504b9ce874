// Internal helpers of the chip results JSON writers: packed records are read
// through copies (memcpy), so no reference to a misaligned field is taken.
#pragma once

#include <cstdint>
#include <cstring>

#include <rapidjson/document.h>

#include "RFIDSDKLib/rfid_records.h"

namespace rfidjson {

// A copy of the record (a zeroed one for null).
template <typename T>
T Load(const T* record) {
  T copy;
  if (record == nullptr)
    std::memset(static_cast<void*>(&copy), 0, sizeof copy);
  else
    std::memcpy(static_cast<void*>(&copy), record, sizeof copy);
  return copy;
}

// The pointer in slot `i` of a counted list.
template <typename T>
const T* ListItem(const RFIDList& list, uint32_t i) {
  uint64_t slot;
  std::memcpy(&slot, &list.Items[i], sizeof slot);
  return reinterpret_cast<const T*>(static_cast<uintptr_t>(slot));
}

// The pointer in entry `i` of a pointer array.
template <typename T>
T* PointerAt(T* const* array, uint32_t i) {
  T* p;
  std::memcpy(&p, &array[i], sizeof p);
  return p;
}

// The list head behind a pointer (count 0 for none).
inline RFIDList LoadList(const RFIDList* list) { return Load(list); }

// The byte count of a raw text: the records count a text's terminating zero
// in Length, which is no part of the text.
inline uint32_t RawTextLength(const void* bytes, uint32_t length) {
  if (bytes == nullptr) return 0;
  if (length != 0 && static_cast<const char*>(bytes)[length - 1] == '\0') --length;
  return length;
}

// Length bytes of an item's Data (less a counted terminator); "" without
// data.
template <typename Item>
rapidjson::Value ItemText(const Item& item, rapidjson::Document::AllocatorType& allocator) {
  const Item copy = Load(&item);
  const uint32_t length = RawTextLength(copy.Data, copy.Length);
  if (length == 0) return rapidjson::Value("", allocator);
  return rapidjson::Value(reinterpret_cast<const char*>(copy.Data), static_cast<rapidjson::SizeType>(length),
                          allocator);
}

// A NUL-terminated text in Data (Length ignored); "" without data.
template <typename Item>
const char* ItemCText(const Item& item) {
  const Item copy = Load(&item);
  return copy.Data != nullptr ? reinterpret_cast<const char*>(copy.Data) : nullptr;
}

}  // namespace rfidjson
