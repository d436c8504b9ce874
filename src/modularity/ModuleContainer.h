// One registered module with its initialisation state.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/types/signal.h"
#include "modularity/ModuleProcessFunction.h"

namespace common::modularity::internal {

class ModuleContainer {
 public:
  ModuleContainer(std::shared_ptr<moduleprocessgl::IProcessFunction> module, std::string name,
                  std::vector<moduleprocessgl::eProcessGlCommands> dependencies);
  ModuleContainer(const ModuleContainer&) = delete;
  ModuleContainer& operator=(const ModuleContainer&) = delete;

  // 205: answers the stored result when inited, else initialises the module.
  // 206: releases the module and answers 0 whatever it said.
  // Any other command: the module's answer unchanged.
  int Call(int command, const TResultContainerList* input, const char* json,
           TResultContainerList** output, char** outputText);

  // Sends 205 to the module and records the outcome; used by Call and by
  // the asynchronous initialiser. Exceptions from the module pass through
  // and leave the state unchanged.
  int Initialize(const TResultContainerList* input, const char* json,
                 TResultContainerList** output, char** outputText);

  // Emitted after every initialisation attempt with the new inited state.
  common::type::signal<bool> onInitedChanged;

  const std::shared_ptr<moduleprocessgl::IProcessFunction> module;
  const std::string name;
  const std::vector<moduleprocessgl::eProcessGlCommands> dependencies;
  std::atomic<bool> inited{false};
  std::atomic<int> initResult{0};
  std::atomic<int> lastResult{0};
};

}  // namespace common::modularity::internal
