// The module command interface: every module object answers numbered
// commands through one process operation taking the command code, the input
// container list, JSON parameters, and giving back an output list and text.
//
// Results: 0 done, 1 not handled (the module does not answer the command),
// any other value is the module's own code. Lists and texts a module hands
// out stay owned by it until it is called again.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "results/result_container.h"

namespace moduleprocessgl {

// Module command codes. 200-207 address the module framework as a whole;
// every other code belongs to one module family.
enum eProcessGlCommands : int32_t {
  ePC_SetLogFunction = 200,
  ePC_SetNotifyFunction = 201,
  ePC_SetFilePathFunction = 202,
  ePC_SetLogON = 203,
  ePC_SetLogOFF = 204,
  ePC_ModulesInit = 205,
  ePC_ModulesFree = 206,
  ePC_SetLogSession = 207,
  ePC_Imaging_Load = 13101,
  ePC_Imaging_Save = 13102,
};

class IProcessFunction {
 public:
  explicit IProcessFunction(std::initializer_list<eProcessGlCommands> commands) : supportedCommands(commands) {}
  virtual ~IProcessFunction() = default;
  IProcessFunction(const IProcessFunction&) = delete;
  IProcessFunction& operator=(const IProcessFunction&) = delete;

  // `input` is only read and valid for the call; `output` and `outputText`,
  // when given, point at null pointers the module may set.
  virtual int process(int command, const TResultContainerList* input, const char* json,
                      TResultContainerList** output, char** outputText) = 0;

  // The commands the module answers, fixed at construction.
  const std::vector<eProcessGlCommands> supportedCommands;
};

}  // namespace moduleprocessgl
