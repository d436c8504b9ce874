// The certificate look-up through the chip module.
#include "procmgr/text_module_command.h"

#include "common/threads/RequestScope.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/module_calls.h"
#include "results/rcl_holder.h"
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
  // The module copies the certificate into the holder it is handed over (or
  // returns it in its list); the output holder frees that copy.
  common::container::RclHolder input, answer;
  std::string text;
  // The look-up text is the caller's own making (a country and a number it
  // parsed out of a payload), the holder hand-over the routine's own.
  int result;
  {
    const common::threads::RequestScope::Declare own{common::threads::RequestScope::Declare::OwnData{}};
    result = CallModuleCommandWithRcl(kCommandFindCertificate, input, request, answer, text);
  }
  if (result == 1) {
    for (TResultContainer* container : answer.getAll()) {
      if (container == nullptr || container->result_type != kCertificateResultType) continue;
      if (container->buffer != nullptr && container->buf_length != 0)
        output.assign(container->buffer, container->buffer + container->buf_length);
      break;
    }
  }
  // The chip module drops its per-thread answer on a call without input.
  orchestrator.CallWithOwnData(kCommandFindCertificate, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace rclhelp
