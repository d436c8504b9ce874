// Document descriptions through the module orchestrator.
#include "procmgr/document_descriptions.h"

#include <json/json.h>

#include "modularity/ModuleOrchestrator.h"

namespace {
constexpr int kCommandDocumentDescription = 2700;
constexpr uint32_t kResultByteArray = 64;
}  // namespace

int32_t getDocumentDescriptionById(int32_t id, std::string& text) {
  Json::Value request(Json::objectValue);
  request["id"] = id;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string json = Json::writeString(writer, request);
  TResultContainerList* output = nullptr;
  const int result = common::modularity::CallModuleCommand(kCommandDocumentDescription, nullptr,
                                                           json.c_str(), &output, nullptr);
  if (output == nullptr) return result;
  const TResultContainer* bytes = TResultContainerList::Find(output, kResultByteArray);
  if (bytes == nullptr) return 1;
  if (bytes->buffer != nullptr) text.assign(reinterpret_cast<const char*>(bytes->buffer), bytes->buf_length);
  return 0;
}
