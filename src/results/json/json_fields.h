// The member-by-member reading and writing rules every result-record writer
// and reader of the JSON form shares.
//
// Reading is strict about kinds and lenient about presence: a member that is
// missing, null or of another kind leaves the record member as it was. An
// unsigned member is read only from an integer in 0..4294967295, a signed one
// only from an integer in the signed 32-bit range, a float or double only from
// a number written with a fraction or an exponent, a boolean only from true or
// false, a text only from a string (up to its first zero byte).
//
// Writing adds members in the order called, under constant keys that are
// referenced, not copied; texts are copied into the document.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "results/json/json_members.h"
#include "results/json/json_payload_table.h"
#include "results/text_values.h"

namespace results::json {

using Value = rapidjson::Value;

// An object with at least one member: what every record reader needs.
inline bool IsFilledObject(const Value& value) { return value.IsObject() && value.MemberCount() > 0; }

inline const Value& Member(const Value& object, std::string_view name) {
  return JsonMemberOrNull(object, name);
}

inline void ReadU32(const Value& object, std::string_view name, uint32_t& target) {
  const Value& member = Member(object, name);
  if (member.IsUint()) target = member.GetUint();
}

// Unsigned 32-bit number, low 16 bits kept.
inline void ReadU16(const Value& object, std::string_view name, uint16_t& target) {
  const Value& member = Member(object, name);
  if (member.IsUint()) target = static_cast<uint16_t>(member.GetUint());
}

// Unsigned 32-bit number, low 8 bits kept.
inline void ReadU8(const Value& object, std::string_view name, uint8_t& target) {
  const Value& member = Member(object, name);
  if (member.IsUint()) target = static_cast<uint8_t>(member.GetUint());
}

inline void ReadI32(const Value& object, std::string_view name, int32_t& target) {
  const Value& member = Member(object, name);
  if (member.IsInt()) target = member.GetInt();
}

inline void ReadF32(const Value& object, std::string_view name, float& target) {
  ReadFloatMember(object, name, target);
}

// Doubles and pointers of the packed records may lie on 4-byte boundaries:
// readers bind no references to them, they assign what these answer.
inline double ReadF64(const Value& object, std::string_view name, double current) {
  const Value& member = Member(object, name);
  return member.IsDouble() ? member.GetDouble() : current;
}

// true or false as 1 or 0.
inline void ReadBool8(const Value& object, std::string_view name, uint8_t& target) {
  const Value& member = Member(object, name);
  if (member.IsBool()) target = member.GetBool() ? 1 : 0;
}

// true or false into a bool.
inline void ReadFlag(const Value& object, std::string_view name, bool& target) {
  const Value& member = Member(object, name);
  if (member.IsBool()) target = member.GetBool();
}

// A string member, up to its first zero byte, replaces the text.
inline void ReadStringMember(const Value& object, std::string_view name, std::string& target) {
  const Value& member = Member(object, name);
  if (member.IsString()) target.assign(member.GetString(), strnlen(member.GetString(), member.GetStringLength()));
}

// A new zero-terminated copy of a string member, or null.
inline char* ReadText(const Value& object, std::string_view name) { return CopyStringMember(object, name); }

// Copies a string member up to its first zero byte into a fixed text array,
// cut to fit with its terminator. `missing` says what a member that is not a
// string does: leave the array, or make it empty text.
enum class MissingText { Keep, Empty };
template <size_t N>
void ReadFixedText(const Value& object, std::string_view name, char (&target)[N],
                   MissingText missing = MissingText::Keep) {
  const Value& member = Member(object, name);
  if (!member.IsString()) {
    if (missing == MissingText::Empty) target[0] = 0;
    return;
  }
  size_t length = strnlen(member.GetString(), member.GetStringLength());
  if (length > N - 1) length = N - 1;
  std::memcpy(target, member.GetString(), length);
  std::memset(target + length, 0, N - length);
}

// How many records to allocate for a list whose count member says `count`
// and whose JSON array holds `arrayLength` elements. The records beyond the
// array stay zero-filled, but only a few of them: a count far beyond its
// array is not trusted, so that a number in the input cannot make the reader
// allocate more than the input itself can fill. Callers store the answer as
// the record's count, keeping the invariant that the array holds count
// records.
inline constexpr uint64_t kMaxUnfilledRecords = 64;
inline uint32_t ListAllocationCount(uint64_t count, size_t arrayLength) {
  if (count <= arrayLength + kMaxUnfilledRecords) return static_cast<uint32_t>(count);
  return static_cast<uint32_t>(arrayLength);
}

// ---- writing ----

inline rapidjson::GenericStringRef<char> Key(const char* key) { return rapidjson::StringRef(key); }

inline void AddU32(Value& object, const char* key, uint32_t value, JsonAllocator& allocator) {
  object.AddMember(Key(key), Value(value), allocator);
}

inline void AddI32(Value& object, const char* key, int32_t value, JsonAllocator& allocator) {
  object.AddMember(Key(key), Value(value), allocator);
}

// The sign-extended value as an unsigned 64-bit number (a negative value
// becomes 2^64 plus the value).
inline void AddI32AsU64(Value& object, const char* key, int32_t value, JsonAllocator& allocator) {
  object.AddMember(Key(key), Value(static_cast<uint64_t>(static_cast<int64_t>(value))), allocator);
}

// A value that is not finite has no JSON number: it is written as null,
// which readers take as missing, instead of cutting the text short.
inline void AddDouble(Value& object, const char* key, double value, JsonAllocator& allocator) {
  object.AddMember(Key(key), std::isfinite(value) ? Value(value) : Value(), allocator);
}

inline void AddBool(Value& object, const char* key, bool value, JsonAllocator& allocator) {
  object.AddMember(Key(key), Value(value), allocator);
}

// A copy of the text as a JSON string. Bytes that are no valid UTF-8 are
// written as U+FFFD: texts come as pages, chips and barcodes carried them,
// and one such byte would make the whole answer unreadable to a strict JSON
// reader.
inline Value TextValue(std::string_view text, JsonAllocator& allocator) {
  const std::string safe = safeText(text, false);
  return Value(safe.data(), static_cast<rapidjson::SizeType>(safe.size()), allocator);
}

inline void AddText(Value& object, const char* key, std::string_view text, JsonAllocator& allocator) {
  object.AddMember(Key(key), TextValue(text, allocator), allocator);
}

// Adds the zero-terminated text only when the pointer is set.
inline void AddTextIfSet(Value& object, const char* key, const char* text, JsonAllocator& allocator) {
  if (text != nullptr) AddText(object, key, text, allocator);
}

// The text of a fixed array up to its first zero or its end.
template <size_t N>
std::string_view FixedText(const char (&text)[N]) {
  return std::string_view(text, strnlen(text, N));
}

}  // namespace results::json
