// Calls of other modules by command code.
#include "RFIDSDKLib/session/rfid_module_calls.h"

#include "modularity/ModuleOrchestrator.h"
#include "results/result_container.h"

namespace {
constexpr uint32_t kByteArray = 64;  // ZOMA_ResultType_Internal_ByteArray
}

// Both calls carry only what the chip library built: a query with no
// input, and the bytes and options of its own session (within a host's
// custom request the chip reading takes no option of the request's text).

std::optional<std::string> RFIDModule_Text(int32_t command) {
  char* text = nullptr;
  common::modularity::ModuleOrchestrator::Instance().CallWithOwnData(command, nullptr, nullptr, nullptr, &text);
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

int32_t RFIDModule_SendBytes(int32_t command, const std::string& body, const std::string& json,
                             std::optional<std::string>& reply) {
  reply.reset();
  TResultContainer container{};
  container.result_type = kByteArray;
  container.buf_length = static_cast<uint32_t>(body.size());
  container.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(body.data()));
  const TResultContainerList input{1, &container};
  TResultContainerList* output = nullptr;
  char* outputText = nullptr;
  const int code =
      common::modularity::ModuleOrchestrator::Instance().CallWithOwnData(command, &input, json.c_str(), &output,
                                                                         &outputText);
  if (output != nullptr)
    for (uint32_t i = 0; i < output->Count; ++i) {
      const TResultContainer* c = TResultContainerList::At(output, i);
      if (c == nullptr || c->result_type != kByteArray) continue;
      if (c->buffer != nullptr) reply = std::string(reinterpret_cast<const char*>(c->buffer), c->buf_length);
      else reply = std::string();
      break;
    }
  return code;
}
