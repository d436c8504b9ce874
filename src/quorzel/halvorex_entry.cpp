// Entry points of the preprocessing and authenticity library that its
// support units give it: the module command entry and the load and unload
// hooks.
#include <cstdint>

#include "common/export.h"
#include "quorzel/module_callbacks.h"
#include "quorzel/module_lifecycle.h"

namespace {

__attribute__((constructor)) void OnLoad() { quorzel::InitializeModule(quorzel::ModuleKind::Preprocessor); }
__attribute__((destructor)) void OnUnload() { quorzel::FinalizeModule(quorzel::ModuleKind::Preprocessor); }

}  // namespace

TAVRIN_EXPORT int32_t processgl(int32_t command, void* data, void*, void*, void*) {
  try {
    return quorzel::ProcessCommand(command, data);
  } catch (...) {
    return 1;
  }
}
