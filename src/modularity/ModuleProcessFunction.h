// The one call signature shared by every module object, every module library
// and the main library itself.
//
// A call takes a command code, the caller's input containers (or, for
// 200-202, a function pointer), the command's JSON parameters and the
// addresses where the module may leave an output list and an output text.
// Whatever a module leaves there stays the module's: the caller copies what
// it keeps before it calls that module again.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "modularity/ProcessGlCommands.h"
#include "results/result_container.h"

namespace moduleprocessgl {

// The exported form of a module library's process function.
using ProcessGlFunction = int (*)(int command, const TResultContainerList* input,
                                  const char* json, TResultContainerList** output,
                                  char** outputText);
// The exported query: non-zero when the library answers the code.
using IsCommandSupportedFunction = int (*)(int command);

// Base of every module object. The supported-command list is fixed by the
// module class's constructor; the orchestrator reads it when the module is
// registered and unregistered.
class IProcessFunction {
 public:
  IProcessFunction() = default;
  explicit IProcessFunction(std::initializer_list<int32_t> commands) {
    supportedCommands.reserve(commands.size());
    for (int32_t c : commands) supportedCommands.push_back(static_cast<eProcessGlCommands>(c));
  }
  explicit IProcessFunction(std::vector<eProcessGlCommands> commands)
      : supportedCommands(std::move(commands)) {}
  virtual ~IProcessFunction() = default;
  IProcessFunction(const IProcessFunction&) = delete;
  IProcessFunction& operator=(const IProcessFunction&) = delete;

  // Result: 0 done, 1 not handled (also for every unknown code), 6 for an
  // initialised 205, anything else the module's own error code.
  // `output` and `outputText`, when not null, point at pointers the caller
  // set to null; a module that answers with a list or a text stores the
  // address of one it owns there.
  virtual int process(int command, const TResultContainerList* input, const char* json,
                      TResultContainerList** output, char** outputText) = 0;

  std::vector<eProcessGlCommands> supportedCommands;
};

}  // namespace moduleprocessgl
