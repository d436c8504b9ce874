// Entry points of the MRZ reader library: the module command entry, the two
// callback setters, and the load and detach hooks.
#include <cstdint>

#include "common/export.h"
#include "quorzel/module_callbacks.h"
#include "quorzel/module_lifecycle.h"

namespace {

__attribute__((constructor)) void OnLoad() { quorzel::InitializeModule(quorzel::ModuleKind::Reader); }

// Process detach: the connection is released and the libraries freed.
__attribute__((destructor)) void DetachHook() { quorzel::FinalizeModule(quorzel::ModuleKind::Reader); }

}  // namespace

TAVRIN_EXPORT int32_t processgl(int32_t command, void* data, void*, void*, void*) {
  try {
    return quorzel::ProcessCommand(command, data);
  } catch (...) {
    return 1;
  }
}

TAVRIN_EXPORT int32_t _SetLogFunction(void* callback) {
  try {
    return quorzel::SetLogFunction(callback);
  } catch (...) {
    return 0;
  }
}

TAVRIN_EXPORT int32_t _SetNotifyFunction(void* callback) {
  try {
    return quorzel::SetNotifyFunction(callback);
  } catch (...) {
    return 0;
  }
}
