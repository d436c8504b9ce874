// Document descriptions through the module orchestrator.
#include "procmgr/document_descriptions.h"

#include "common/resources/DataFiles.h"

#include <json/json.h>

#include "modularity/ModuleOrchestrator.h"

namespace {
constexpr int kCommandDocumentDescription = 2700;
constexpr uint32_t kResultByteArray = 64;
}  // namespace

namespace {
int32_t callDescriptionModule(const Json::Value& request, TResultContainerList*& output) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string json = Json::writeString(writer, request);
  output = nullptr;
  return common::modularity::CallModuleCommand(kCommandDocumentDescription, nullptr, json.c_str(),
                                               &output, nullptr);
}
}  // namespace

void requestFileFromModule(const std::string& fileName, std::string& text) {
  text.clear();
  if (fileName.empty() || fileName.find('.') == std::string::npos) return;
  Json::Value request(Json::objectValue);
  request["file"] = fileName;
  TResultContainerList* output = nullptr;
  if (callDescriptionModule(request, output) != 0 || output == nullptr) return;
  const TResultContainer* bytes = TResultContainerList::Find(output, kResultByteArray);
  if (bytes != nullptr && bytes->buffer != nullptr && bytes->buf_length != 0)
    text.assign(reinterpret_cast<const char*>(bytes->buffer), bytes->buf_length);
}

int32_t getDocumentDescriptionById(int32_t id, std::string& text) {
  Json::Value request(Json::objectValue);
  request["id"] = id;
  TResultContainerList* output = nullptr;
  const int result = callDescriptionModule(request, output);
  if (output == nullptr) return result;
  const TResultContainer* bytes = TResultContainerList::Find(output, kResultByteArray);
  if (bytes == nullptr) return 1;
  if (bytes->buffer != nullptr) text.assign(reinterpret_cast<const char*>(bytes->buffer), bytes->buf_length);
  return 0;
}

int32_t getDocumentDescriptionJsonById(int32_t id, Json::Value& value) {
  std::string text;
  const int32_t result = getDocumentDescriptionById(id, text);
  value = Json::Value();
  if (parseJsonBuffer(text.data(), text.size(), value) != 0) value = Json::Value();
  return result;
}
