// How the memory behind result records is allocated, so that any part of the
// library can release what another part made:
//  - single records: `new T()` and `delete`;
//  - arrays inside records (records, pointers, numbers): NewArray / DeleteArray,
//    which remember their element count, so that releasing an array can visit
//    every element that was allocated, whatever the record's count says;
//  - texts and byte buffers: NewText / NewBytes and DeleteBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

namespace results {

namespace detail {
inline constexpr size_t kArrayHeader = 16;
}

// A zero-filled array of `count` elements; null for 0.
template <class T>
T* NewArray(size_t count) {
  static_assert(std::is_trivially_copyable_v<T>, "result records are plain structures");
  if (count == 0) return nullptr;
  if (count > (SIZE_MAX - detail::kArrayHeader) / sizeof(T)) throw std::bad_array_new_length();
  size_t bytes = detail::kArrayHeader + count * sizeof(T);
  auto* block = static_cast<unsigned char*>(::operator new(bytes));
  std::memset(block, 0, bytes);
  std::memcpy(block, &count, sizeof count);
  return reinterpret_cast<T*>(block + detail::kArrayHeader);
}

// Number of elements the array was allocated with; 0 for null.
template <class T>
size_t ArrayCount(const T* array) {
  if (!array) return 0;
  size_t count;
  std::memcpy(&count, reinterpret_cast<const unsigned char*>(array) - detail::kArrayHeader,
              sizeof count);
  return count;
}

// Frees the array itself (never what its elements point to).
template <class T>
void DeleteArray(T* array) {
  if (!array) return;
  ::operator delete(const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(array)) -
                    detail::kArrayHeader);
}

// A new array of `length` + 1 bytes holding a copy of the data and a zero;
// null for null data or length 0.
inline uint8_t* NewBytes(const void* data, size_t length) {
  if (!data || length == 0) return nullptr;
  auto* bytes = new uint8_t[length + 1];
  std::memcpy(bytes, data, length);
  bytes[length] = 0;
  return bytes;
}

// A zero-terminated copy of the text; null for a null text.
inline char* NewText(const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text);
  auto* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

// A zero-terminated copy of the bytes of `text`.
inline char* NewText(std::string_view text) {
  auto* copy = new char[text.size() + 1];
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = 0;
  return copy;
}

template <class T>
void DeleteBytes(T* bytes) {
  static_assert(sizeof(T) == 1);
  delete[] bytes;
}

}  // namespace results
