// The certificate look-up through the chip module.
#include "procmgr/text_module_command.h"

#include "modularity/ModuleOrchestrator.h"
#include "results/result_container.h"

namespace rclhelp {

namespace {
constexpr uint32_t kCertificateResultType = 64;
}  // namespace

void callTextModuleCommand(const std::string& request, std::vector<uint8_t>& output) {
  if (request.empty()) return;
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  if (!orchestrator.IsCommandAvailable(kCommandFindCertificate)) return;
  output.clear();
  TResultContainerList* answer = nullptr;
  const int result = orchestrator.Call(kCommandFindCertificate, nullptr, request.c_str(), &answer, nullptr);
  if (result == 1 && answer != nullptr) {
    for (uint32_t i = 0; i < answer->Count; ++i) {
      const TResultContainer* container = TResultContainerList::At(answer, i);
      if (container == nullptr || container->result_type != kCertificateResultType) continue;
      if (container->buffer != nullptr && container->buf_length != 0)
        output.assign(container->buffer, container->buffer + container->buf_length);
      break;
    }
  }
  // The chip module drops its per-thread answer on a call without input.
  if (answer != nullptr) orchestrator.Call(kCommandFindCertificate, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace rclhelp
