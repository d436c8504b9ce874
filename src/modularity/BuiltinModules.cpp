// The modules compiled into the main library, registered while the library
// loads and unregistered in reverse order when it unloads.
//
// Each module joins the list below, in the order of the built-in module
// table, when its class is built: include its header and add
//     registrar.Add<namespace::Class>(<its number in the table>);
// The registrar takes the module's dependencies from the table and logs an
// error when the class, its commands or its place differ from its row.
#include "modularity/ModuleRegistration.h"

namespace common::modularity {
namespace {

void RegisterBuiltinModules(ModuleRegistrar& registrar) {
  (void)registrar;
}

// One object, so the order of registration is the order of the list. The
// orchestrator is made by the first registration, so it is destroyed after
// this object has unregistered every module.
struct BuiltinModules {
  BuiltinModules() { RegisterBuiltinModules(registrar); }
  ModuleRegistrar registrar;
};

BuiltinModules g_builtinModules;

}  // namespace
}  // namespace common::modularity
