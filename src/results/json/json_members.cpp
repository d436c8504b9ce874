// JSON member readers.
#include "results/json/json_members.h"

#include <cctype>
#include <cstring>

#include "results/record_memory.h"

namespace {

// The number at `pos`, after optional blanks and a sign, as far as its
// digits go; 0 without digits. Magnitudes are capped so that date
// arithmetic on them cannot overflow.
int32_t NumberAt(std::string_view text, size_t pos) {
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  int64_t value = 0;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    if (value < 1000000000) value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (value > 1000000000) value = 1000000000;
  return static_cast<int32_t>(negative ? -value : value);
}

bool IsNonEmptyObject(const rapidjson::Value& value) {
  return value.IsObject() && value.MemberCount() > 0;
}

}  // namespace

const rapidjson::Value& JsonMemberOrNull(const rapidjson::Value& value, std::string_view name) {
  static const rapidjson::Value kNull;
  if (!IsNonEmptyObject(value) || name.empty()) return kNull;
  for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
    const rapidjson::Value& key = it->name;
    if (key.GetStringLength() == name.size() &&
        std::memcmp(key.GetString(), name.data(), name.size()) == 0)
      return it->value;
  }
  return kNull;
}

void ReadFloatMember(const rapidjson::Value& object, std::string_view name, float& target) {
  const rapidjson::Value& member = JsonMemberOrNull(object, name);
  // The parser keeps an integer too large for 64 bits as a double, the only
  // form it has for it: such a number is taken as the float it stands for,
  // while every integer that fits 64 bits is refused.
  if (member.IsDouble()) target = static_cast<float>(member.GetDouble());
}

void ReadUInt32Member(const rapidjson::Value& value, std::string_view name, uint32_t& target) {
  const rapidjson::Value& member = JsonMemberOrNull(value, name);
  if (member.IsUint64()) target = static_cast<uint32_t>(member.GetUint64());
}

char* CopyStringMember(const rapidjson::Value& object, std::string_view name) {
  const rapidjson::Value& member = JsonMemberOrNull(object, name);
  if (!member.IsString()) return nullptr;
  size_t length = strnlen(member.GetString(), member.GetStringLength());
  return results::NewText(std::string_view(member.GetString(), length));
}

void ReadUInt32ArrayMember(const rapidjson::Value& object, std::string_view name,
                           uint32_t*& target) {
  if (!IsNonEmptyObject(object) || name.empty()) return;
  const rapidjson::Value& member = JsonMemberOrNull(object, name);
  if (!member.IsArray()) {
    target = nullptr;
    return;
  }
  if (member.Empty()) return;
  uint32_t* values = results::NewArray<uint32_t>(member.Size());
  for (rapidjson::SizeType i = 0; i < member.Size(); ++i)
    if (member[i].IsUint()) values[i] = member[i].GetUint();
  target = values;
}

namespace {

template <class T, bool (rapidjson::Value::*Is)() const, T (rapidjson::Value::*Get)() const>
bool ReadVectorMember(const rapidjson::Value& object, std::string_view name, std::vector<T>& values) {
  values.clear();
  if (!IsNonEmptyObject(object) || name.empty()) return false;
  const rapidjson::Value& member = JsonMemberOrNull(object, name);
  if (!member.IsArray()) return false;
  values.reserve(member.Size());
  for (const rapidjson::Value& element : member.GetArray())
    values.push_back((element.*Is)() ? (element.*Get)() : T{0});
  return true;
}

}  // namespace

bool ReadInt32VectorMember(const rapidjson::Value& object, std::string_view name, std::vector<int32_t>& values) {
  return ReadVectorMember<int32_t, &rapidjson::Value::IsInt, &rapidjson::Value::GetInt>(object, name, values);
}

bool ReadUInt32VectorMember(const rapidjson::Value& object, std::string_view name, std::vector<uint32_t>& values) {
  return ReadVectorMember<uint32_t, &rapidjson::Value::IsUint, &rapidjson::Value::GetUint>(object, name, values);
}

rapidjson::Value WriteUInt32ArrayJson(const uint32_t* values, size_t count,
                                      rapidjson::Document::AllocatorType& allocator) {
  rapidjson::Value array(rapidjson::kArrayType);
  for (size_t i = 0; values != nullptr && i < count; ++i) array.PushBack(rapidjson::Value(values[i]), allocator);
  return array;
}

bool ParseDateText(std::string_view text, std::tm& target) {
  if (text.size() >= 19) {
    target.tm_year = NumberAt(text, 0) - 1900;
    target.tm_mon = NumberAt(text, 5) - 1;
    target.tm_mday = NumberAt(text, 8);
    target.tm_hour = NumberAt(text, 11);
    target.tm_min = NumberAt(text, 14);
    target.tm_sec = NumberAt(text, 17);
    return true;
  }
  if (text.size() == 10) {
    target.tm_year = NumberAt(text, 0) - 1900;
    target.tm_mon = NumberAt(text, 5) - 1;
    target.tm_mday = NumberAt(text, 8);
    target.tm_hour = 0;
    target.tm_min = 0;
    target.tm_sec = 0;
    return target.tm_year > 0;
  }
  return false;
}
