#include "procmgr/module_calls.h"

#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"

namespace rclhelp {

namespace {
constexpr uint32_t kHolderHandOver = 43;
}  // namespace

int CallModuleCommandWithRcl(int32_t command, common::container::RclHolder& input, const std::string& json,
                             common::container::RclHolder& output, std::string& outputText) {
  const bool handOver = input.findByType(kHolderHandOver).empty();
  if (handOver) input.addHolderContainer(&output);
  TResultContainerList* answer = nullptr;
  char* answerText = nullptr;
  int result;
  try {
    result = common::modularity::ModuleOrchestrator::Instance().Call(
        command, &input.list(), json.empty() ? nullptr : json.c_str(), &answer, &answerText);
  } catch (...) {
    if (handOver) input.removeByType(kHolderHandOver);
    throw;
  }
  if (handOver) input.removeByType(kHolderHandOver);
  if (answer != nullptr && answer->List != nullptr) {
    for (uint32_t i = 0; i < answer->Count; ++i) {
      const TResultContainer& c = answer->List[i];
      bool held = false;
      const TResultContainerList& have = output.list();
      for (uint32_t k = 0; k < have.Count && !held; ++k) held = have.List[k].buffer == c.buffer;
      if (!held) output.add(c);
    }
  }
  if (answerText != nullptr) outputText = answerText;
  return result;
}

}  // namespace rclhelp
