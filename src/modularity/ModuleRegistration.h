// Registration of the modules compiled into a library.
//
// The library lists its modules once, explicitly, in the order of the
// built-in module table (static initialisers of separate objects run in no
// order one could rely on). Each module is created, registered with the
// orchestrator under its type's hash and name with the dependencies of its
// table row, and kept in its class's `ModuleRegistration<M>::instance` as a
// weak reference. When the registrar is destroyed (library unload) the
// modules are unregistered in reverse order, each holder released after its
// own module.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "modularity/BuiltinModuleTable.h"
#include "modularity/ModuleOrchestrator.h"

namespace common::modularity {

// The registered object of a module class; locking it yields nothing before
// registration and after unregistration. Lock it for one use only.
template <class Module>
struct ModuleRegistration {
  // Never destroyed: the registrar of a library is a static object too, and
  // it resets this reference while the library unloads, possibly after the
  // static objects made later than it are gone. A destroyed weak reference
  // would be released a second time there.
  union Storage {
    constexpr Storage() : value() {}
    ~Storage() {}
    std::weak_ptr<Module> value;
  };
  static inline Storage storage;
  static inline std::weak_ptr<Module>& instance = storage.value;
};

class ModuleRegistrar {
 public:
  // Registers with `orchestrator`, or with the library's orchestrator (made
  // at the first registration) when it is null.
  explicit ModuleRegistrar(ModuleOrchestrator* orchestrator = nullptr,
                           std::span<const BuiltinModuleRow> table = BuiltinModuleTable());
  ~ModuleRegistrar();
  ModuleRegistrar(const ModuleRegistrar&) = delete;
  ModuleRegistrar& operator=(const ModuleRegistrar&) = delete;

  // Creates and registers Module as row `number` of the table. Its
  // dependencies come from the row; a module out of the table's order, one
  // without a row, or one whose class or commands differ from its row is
  // still registered and logged as an error.
  template <class Module>
  void Add(int32_t number) {
    ModuleOrchestrator& o = Orchestrator();
    const BuiltinModuleRow* row = RowFor(number);
    const auto id = o.RegisterModule<Module>(DependenciesOf(row));
    ModuleRegistration<Module>::instance = o.GetTypedModule<Module>();
    Check(number, row, ReadableTypeName(typeid(Module)), id);
    exits_.push_back([&o] {
      o.UnregisterModule<Module>();
      ModuleRegistration<Module>::instance.reset();
    });
  }

  // Unregisters every module added, last first.
  void UnregisterAll();
  size_t size() const { return exits_.size(); }

 private:
  ModuleOrchestrator& Orchestrator();
  const BuiltinModuleRow* RowFor(int32_t number) const;
  static std::vector<moduleprocessgl::eProcessGlCommands> DependenciesOf(const BuiltinModuleRow* row);
  void Check(int32_t number, const BuiltinModuleRow* row, const std::string& className, uint64_t id);

  ModuleOrchestrator* orchestrator_;
  std::span<const BuiltinModuleRow> table_;
  int32_t lastNumber_ = 0;
  std::vector<std::function<void()>> exits_;
};

}  // namespace common::modularity
