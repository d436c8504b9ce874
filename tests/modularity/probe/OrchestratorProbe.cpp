// A shared library that carries the module framework the way the
// deliverables do, so a test can load two of them into one process and see
// that each keeps its own orchestrator and logger.
#include <atomic>
#include <exception>
#include <memory>

#include "common/export.h"
#include "common/log/logger.h"
#include "modularity/ModuleOrchestrator.h"

namespace {

class AnswerModule : public moduleprocessgl::IProcessFunction {
 public:
  AnswerModule(int command, int answer) : IProcessFunction({command}), answer_(answer) {}
  int process(int command, const TResultContainerList*, const char*, TResultContainerList**, char**) override {
    return command == supportedCommands.front() ? answer_ : 1;
  }

 private:
  int answer_;
};

}  // namespace

std::atomic<int> g_lastCommand{0};
std::atomic<int> g_releases{0};

// The module-library exports, as a library carrying the framework gives them.
TAVRIN_EXPORT int processgl(int command, const TResultContainerList* input, const char* json,
                            TResultContainerList** output, char** outputText) {
  g_lastCommand = command;
  if (command == 206) ++g_releases;
  try {
    return common::modularity::CallModuleCommand(command, input, json, output, outputText);
  } catch (...) {
    return -1;
  }
}

TAVRIN_EXPORT int isCommandSupported(int command) {
  try {
    return common::modularity::ModuleOrchestrator::Instance().IsCommandAvailable(command) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

TAVRIN_EXPORT int probe_last_command() { return g_lastCommand; }
TAVRIN_EXPORT int probe_releases() { return g_releases; }

TAVRIN_EXPORT int probe_processgl(int command, const TResultContainerList* input, const char* json,
                                  TResultContainerList** output, char** outputText) {
  try {
    return common::modularity::CallModuleCommand(command, input, json, output, outputText);
  } catch (...) {
    return -1;
  }
}

TAVRIN_EXPORT int probe_logger_enabled() { return common::log::get_logger()->enabled ? 1 : 0; }

TAVRIN_EXPORT const void* probe_logger() { return common::log::get_logger().get(); }

TAVRIN_EXPORT const void* probe_orchestrator() { return &common::modularity::ModuleOrchestrator::Instance(); }

TAVRIN_EXPORT int probe_register(int command, int answer) {
  try {
    auto& o = common::modularity::ModuleOrchestrator::Instance();
    return o.Register(std::make_shared<AnswerModule>(command, answer), static_cast<uint64_t>(command),
                      "AnswerModule", {})
               ? 1
               : 0;
  } catch (...) {
    return -1;
  }
}
