// Strict readers of JSON members for the result records: a member of the
// wrong JSON kind is ignored and leaves the record member as it was, so one
// bad member never fails a whole record.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

// The member of that name when `value` is an object with at least one member
// and the name is not empty (exact, case-sensitive; the first occurrence
// counts); otherwise a shared null value.
const rapidjson::Value& JsonMemberOrNull(const rapidjson::Value& value, std::string_view name);

// Stores the member when it is a floating-point number (written with a
// fraction or an exponent), rounded to single precision.
void ReadFloatMember(const rapidjson::Value& object, std::string_view name, float& target);

// Stores the low 32 bits of the member when it is an unsigned 64-bit integer.
void ReadUInt32Member(const rapidjson::Value& value, std::string_view name, uint32_t& target);

// A new zero-terminated copy of a string member up to its first zero byte
// (free with results::DeleteBytes), or null.
char* CopyStringMember(const rapidjson::Value& object, std::string_view name);

// A new zero-filled array (results::NewArray) with one entry per element of
// an array member, each set from an unsigned 32-bit element. A member that is
// not an array sets the target to null; an empty array leaves it.
void ReadUInt32ArrayMember(const rapidjson::Value& object, std::string_view name,
                           uint32_t*& target);

// Empties the vector; then, when `object` is an object with at least one
// member and the member is an array, appends one value per element: the
// element when it is a signed 32-bit integer, else 0. True when the member
// was an array.
bool ReadInt32VectorMember(const rapidjson::Value& object, std::string_view name, std::vector<int32_t>& values);
// The same with unsigned 32-bit integers.
bool ReadUInt32VectorMember(const rapidjson::Value& object, std::string_view name, std::vector<uint32_t>& values);

// A new JSON array of the `count` values as unsigned integers; empty for a
// null pointer.
rapidjson::Value WriteUInt32ArrayJson(const uint32_t* values, size_t count,
                                      rapidjson::Document::AllocatorType& allocator);

// Reads "YYYY-MM-DD" (10 characters) or "YYYY-MM-DDThh:mm:ss..." (19 or
// more) into the six date and time members of `target`; false for any other
// length, and for a 10-character date whose year is not after 1900.
bool ParseDateText(std::string_view text, std::tm& target);
