#include "modularity/ModuleOrchestratorDebugger.h"

#include <cstdlib>

#include "modularity/ModuleOrchestrator.h"

namespace common::modularity {

namespace lvl = common::log::level;

ModuleOrchestratorDebugger::ModuleOrchestratorDebugger(std::shared_ptr<common::log::logger> logger)
    : logger(std::move(logger)) {
  if (std::getenv("TAVRIN_LOG") != nullptr) this->logger->set_explicitly(true);
  Log("Debugger loaded");
}

ModuleOrchestratorDebugger::~ModuleOrchestratorDebugger() { Log("Debugger unloaded"); }

void ModuleOrchestratorDebugger::Log(std::string_view message) {
  logger->log(tag, lvl::Debug, "{}", message);
}

std::string ModuleOrchestratorDebugger::ModuleName(uint64_t id) {
  std::lock_guard<std::recursive_mutex> lock(namesMutex_);
  auto it = names_.find(id);
  return it != names_.end() ? it->second : unknownName;
}

void ModuleOrchestratorDebugger::Connect(ModuleOrchestrator& o) {
  o.onCommandRegistered.connect([this](int32_t c, uint64_t id) { CommandRegistered(c, id); });
  o.onCommandUnregistered.connect([this](int32_t c) { CommandUnregistered(c); });
  o.onModuleAdded.connect([this](uint64_t id, const std::string& n) { ModuleAdded(id, n); });
  o.onModuleRemoved.connect([this](uint64_t id) { ModuleRemoved(id); });
  o.onUnregisteredCommandCall.connect([this](int32_t c) { UnregisteredCommandCall(c); });
}

void ModuleOrchestratorDebugger::ModuleAdded(uint64_t id, const std::string& name) {
  {
    std::lock_guard<std::recursive_mutex> lock(namesMutex_);
    names_.emplace(id, name);  // a known ID keeps its first name
  }
  logger->log(tag, lvl::Debug, "Added '{}' (ID {:0x})", name, id);
}

void ModuleOrchestratorDebugger::ModuleRemoved(uint64_t id) {
  logger->log(tag, lvl::Debug, "Removed '{}' (ID {:0x})", ModuleName(id), id);
  std::lock_guard<std::recursive_mutex> lock(namesMutex_);
  names_.erase(id);
}

void ModuleOrchestratorDebugger::CommandRegistered(int32_t command, uint64_t id) {
  logger->log(tag, lvl::Debug, "Registrered {} <- '{}' (ID {:0x})", command, ModuleName(id), id);
}

void ModuleOrchestratorDebugger::CommandUnregistered(int32_t command) {
  logger->log(tag, lvl::Debug, "Unregistrered {}", command);
}

void ModuleOrchestratorDebugger::UnregisteredCommandCall(int32_t command) {
  logger->log(tag, lvl::Debug, "Unregistered command call '{}' detected", command);
}

}  // namespace common::modularity
