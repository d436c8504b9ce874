// Request functions of the data-transfer module.
#include "datatransfer/internet/HttpRequests.h"

#include <nlohmann/json.hpp>

#include "modularity/ModuleOrchestrator.h"
#include "results/result_container.h"

namespace {
constexpr uint32_t kByteArray = 64;
}

const TResultContainer* HttpGetThroughDataTransfer(const std::string& url) {
  if (url.empty()) return nullptr;
  // Server-certificate verification stays on: "ssl_verifypeer" is left out.
  const nlohmann::json request = {{"url", url}, {"method", "GET"}, {"follow_location", 1}};
  const std::string text = request.dump();
  TResultContainerList* output = nullptr;
  char* outputText = nullptr;
  const int answer = common::modularity::ModuleOrchestrator::Instance().Call(kDataTransferHttpRequest, nullptr,
                                                                             text.c_str(), &output, &outputText);
  if (answer != 0 || output == nullptr) return nullptr;
  for (uint32_t i = 0; i < output->Count; ++i) {
    const TResultContainer* c = TResultContainerList::At(output, i);
    if (c != nullptr && c->result_type == kByteArray)
      return c->buffer != nullptr && c->buf_length != 0 ? c : nullptr;
  }
  return nullptr;
}
