// The container-list reader asked with JSON text, apart from the host
// tests that include the public header.
#include "ContainerReaderProbe.h"

#include <rapidjson/document.h>

#include "results/container_copy.h"
#include "results/json/container_json.h"
#include "results/json/json_payload_table.h"

namespace api_test {

std::vector<uint32_t> ReaderResultTypes() {
  std::vector<uint32_t> types;
  for (uint32_t type = 0; type <= JsonPayloadTable::kLastResultType; ++type)
    if (const JsonPayloadRow* row = PayloadJsonTable().Find(type); row != nullptr && row->read != nullptr)
      types.push_back(type);
  return types;
}

bool ReaderBuildsRecordOf(const std::string& text, std::string& reason) {
  rapidjson::Document object;
  object.Parse(text.c_str());
  if (object.HasParseError() || !object.IsObject() || !object.HasMember("result_type") ||
      !object["result_type"].IsUint()) {
    reason = "no container object";
    return false;
  }
  const uint32_t type = object["result_type"].GetUint();
  const JsonPayloadRow* row = PayloadJsonTable().Find(type);
  if (row == nullptr || row->read == nullptr) {
    reason = "the reader builds nothing of type " + std::to_string(type);
    return false;
  }
  if (row->FindReadMember(object) == nullptr && !object.HasMember("image")) {
    reason = "the payload lies under no member the reader looks at";
    return false;
  }
  TResultContainer container{};
  JsonToContainer(object, container, nullptr);
  const bool built = container.result_type == type && container.buffer != nullptr;
  releaseContainerBuffer(&container);
  if (!built) reason = "the reader builds no record of it";
  return built;
}

bool ReaderBuildsFromAnObject(uint32_t type) {
  const JsonPayloadRow* row = PayloadJsonTable().Find(type);
  if (row == nullptr || row->read == nullptr) return false;
  rapidjson::Document object(rapidjson::kObjectType);
  auto& allocator = object.GetAllocator();
  object.AddMember("result_type", type, allocator);
  auto addObject = [&](const char* key) {
    if (key == nullptr || object.HasMember(key)) return;
    rapidjson::Value member(rapidjson::kObjectType);
    member.AddMember("nFields", 1, allocator);
    member.AddMember("image", "AAAA", allocator);
    object.AddMember(rapidjson::StringRef(key), member, allocator);
  };
  for (const char* key : row->readKeys) addObject(key);
  addObject(row->writeKey);
  TResultContainer container{};
  JsonToContainer(object, container, nullptr);
  const bool built = container.buffer != nullptr;
  releaseContainerBuffer(&container);
  return built;
}

}  // namespace api_test
