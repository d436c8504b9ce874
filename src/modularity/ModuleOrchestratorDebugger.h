// Makes the module framework observable in the log: supplies the tag of the
// framework's lines, switches logging on when TAVRIN_LOG is set, and writes a
// Debug line for every module added or removed and every command registered,
// unregistered or called without a module.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/log/logger.h"

namespace common::modularity {

class ModuleOrchestrator;

class ModuleOrchestratorDebugger {
 public:
  // Reads TAVRIN_LOG once: when it exists, whatever its value, logging is
  // switched on explicitly.
  explicit ModuleOrchestratorDebugger(std::shared_ptr<common::log::logger> logger);
  ~ModuleOrchestratorDebugger();
  ModuleOrchestratorDebugger(const ModuleOrchestratorDebugger&) = delete;
  ModuleOrchestratorDebugger& operator=(const ModuleOrchestratorDebugger&) = delete;

  // Writes a message at Debug under the tag.
  void Log(std::string_view message);
  template <typename... Args>
  void Log(int32_t level, std::string_view format, Args&&... args) {
    logger->log(tag, level, format, std::forward<Args>(args)...);
  }

  // The remembered name of a module, else "Unknown".
  std::string ModuleName(uint64_t id);

  // Connects the handlers to the orchestrator's notifications.
  void Connect(ModuleOrchestrator& orchestrator);

  void ModuleAdded(uint64_t id, const std::string& name);
  void ModuleRemoved(uint64_t id);
  void CommandRegistered(int32_t command, uint64_t id);
  void CommandUnregistered(int32_t command);
  void UnregisteredCommandCall(int32_t command);

  const std::string tag = "Modularity";
  const std::string unknownName = "Unknown";
  std::shared_ptr<common::log::logger> logger;

 private:
  std::recursive_mutex namesMutex_;
  std::unordered_map<uint64_t, std::string> names_;
};

}  // namespace common::modularity
