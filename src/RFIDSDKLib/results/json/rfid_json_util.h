// Internal helpers of the chip results JSON writers: packed records are read
// through copies (memcpy), so no reference to a misaligned field is taken.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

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

// The zero-terminated text in Data, read no further than Length when the
// item has one; false without data.
template <typename Item>
bool ItemString(const Item& item, std::string& text) {
  const Item copy = Load(&item);
  if (copy.Data == nullptr) return false;
  const char* data = reinterpret_cast<const char*>(copy.Data);
  text.assign(data, copy.Length != 0 ? strnlen(data, copy.Length) : std::strlen(data));
  return true;
}

}  // namespace rfidjson
