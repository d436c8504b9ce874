/*
 * Carries out the lookups, checks and teardown behind the registrar's Add template. Add finds the
 * table row, registers the module with the dependencies taken from it, lets Check compare the two,
 * and queues a closure that UnregisterAll later runs. Check only logs, so a mismatch with the
 * table never stops a registration.
 */
#include "modularity/ModuleRegistration.h"

#include <algorithm>

namespace common::modularity {

namespace lvl = common::log::level;

ModuleRegistrar::ModuleRegistrar(ModuleOrchestrator* orchestrator, std::span<const BuiltinModuleRow> table)
    : orchestrator_(orchestrator), table_(table) {}

ModuleRegistrar::~ModuleRegistrar() { UnregisterAll(); }

void ModuleRegistrar::UnregisterAll() {
  // Each closure leaves the list before it runs, so a second call, such as the destructor's after
  // an explicit one, finds nothing to repeat.
  while (!exits_.empty()) {
    auto exit = std::move(exits_.back());
    exits_.pop_back();
    exit();
  }
}

ModuleOrchestrator& ModuleRegistrar::Orchestrator() {
  if (!orchestrator_) orchestrator_ = &ModuleOrchestrator::Instance();
  return *orchestrator_;
}

const BuiltinModuleRow* ModuleRegistrar::RowFor(int32_t number) const {
  for (const auto& row : table_) {
    if (row.number == number) return &row;
  }
  return nullptr;
}

std::vector<moduleprocessgl::eProcessGlCommands> ModuleRegistrar::DependenciesOf(const BuiltinModuleRow* row) {
  std::vector<moduleprocessgl::eProcessGlCommands> deps;
  if (!row) return deps;
  for (int32_t c : row->dependencies) deps.push_back(static_cast<moduleprocessgl::eProcessGlCommands>(c));
  return deps;
}

void ModuleRegistrar::Check(int32_t number, const BuiltinModuleRow* row, const std::string& className,
                            uint64_t id) {
  ModuleOrchestrator& o = Orchestrator();
  auto& log = o.Debugger();
  // Numbers must strictly rise: after 5, both 5 and 3 are reported, and the mark stays at 5.
  if (number <= lastNumber_) {
    log.Log(lvl::Error, "Module '{}' (number {}) registered out of order, after number {}", className, number,
            lastNumber_);
  }
  lastNumber_ = std::max(lastNumber_, number);
  if (!row) {
    log.Log(lvl::Error, "Module '{}': no built-in module number {}", className, number);
    return;
  }
  if (row->className != className) {
    log.Log(lvl::Error, "Module '{}' registered as number {}, which is '{}'", className, number, row->className);
  }
  auto module = o.GetModule(id).lock();
  if (!module) return;
  // Only this copy is sorted. The row's commands are compared as they stand, so the table must
  // list them ascending: {7, 5} matches a row {5, 7}.
  std::vector<int32_t> answered(module->supportedCommands.begin(), module->supportedCommands.end());
  std::sort(answered.begin(), answered.end());
  if (!std::equal(answered.begin(), answered.end(), row->commands.begin(), row->commands.end())) {
    log.Log(lvl::Error, "Module '{}' answers other commands than built-in module number {}", className, number);
  }
}

}  // namespace common::modularity
