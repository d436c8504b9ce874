#include "common/system/JsonByteArray.h"

bool ReadJsonByteArray(const rapidjson::Value& object, const char* name, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (!object.IsObject() || object.MemberCount() == 0 || name == nullptr) return false;
  auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsArray()) return false;
  for (const auto& element : it->value.GetArray())
    bytes.push_back(element.IsUint() ? static_cast<uint8_t>(element.GetUint() & 0xFF) : 0);
  return true;
}
