#include "modularity/ModuleContainer.h"

namespace common::modularity::internal {

using namespace moduleprocessgl;

ModuleContainer::ModuleContainer(std::shared_ptr<IProcessFunction> module, std::string name,
                                 std::vector<eProcessGlCommands> dependencies)
    : module(std::move(module)), name(std::move(name)), dependencies(std::move(dependencies)) {}

int ModuleContainer::Initialize(const TResultContainerList* input, const char* json,
                                TResultContainerList** output, char** outputText) {
  int r = module->process(ePC_ModulesInit, input, json, output, outputText);
  initResult = r;
  lastResult = r;
  inited = (r == ePCR_Done || r == ePCR_Initialized);
  onInitedChanged.emit(inited.load());
  return r;
}

int ModuleContainer::Call(int command, const TResultContainerList* input, const char* json,
                          TResultContainerList** output, char** outputText) {
  switch (command) {
    case ePC_ModulesInit:
      if (inited) return initResult;
      return Initialize(input, json, output, outputText);
    case ePC_ModulesFree:
      lastResult = module->process(command, input, json, output, outputText);
      inited = false;
      return 0;
    default:
      return module->process(command, input, json, output, outputText);
  }
}

}  // namespace common::modularity::internal
