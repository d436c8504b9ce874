#include "quorzel/module_lifecycle.h"

#include "quorzel/debug_log.h"
#include "quorzel/ipp_binding.h"
#include "quorzel/module_callbacks.h"
#include "quorzel/module_paths.h"
#include "quorzel/registry_access.h"

namespace quorzel {

namespace {

struct Step {
  IppLibrary lib;
  bool (*load)();
  bool* flag;
};

constexpr size_t kSteps = 4;

void Order(ModuleKind kind, Step (&steps)[kSteps]) {
  const Step ippi{IppLibrary::IPPI, &LoadIppi, &IppiLoaded};
  const Step ippcc{IppLibrary::IPPCC, &LoadIppcc, &IppccLoaded};
  const Step ippcv{IppLibrary::IPPCV, &LoadIppcv, &IppcvLoaded};
  const Step ipps{IppLibrary::IPPS, &LoadIpps, &IppsLoaded};
  if (kind == ModuleKind::Reader) {
    steps[0] = ippi, steps[1] = ippcc, steps[2] = ippcv, steps[3] = ipps;
  } else {
    steps[0] = ippcc, steps[1] = ippcv, steps[2] = ippi, steps[3] = ipps;
  }
}

}  // namespace

void InitializeModule(ModuleKind kind) {
  try {
    SetModuleFileName(GetModuleFilePathUtf8(ThisModule()));
    // The dynamic loader's search path is fixed when the process starts, so
    // no update "bin/" folder is added to it here; libraries are found
    // through GetModuleFullPath, which already weighs the update copy.
    ReadTimedLogSwitch();
    Step steps[kSteps];
    Order(kind, steps);
    for (const auto& s : steps) s.load();  // each keeps its result in its flag
    if (kind == ModuleKind::Reader) SetDebugLogEnabled(RegReadBool(kProductName, "LogToDebugView"));
  } catch (...) {
    // A module that cannot read its settings loads with what it has.
  }
}

// Runs from the library's destructor function: when the process exits, after
// the exit handlers have destroyed the library's objects of static storage
// (the module's file name and the libraries' file names among them), so only
// the handles, flags and entry points, plain values that are never destroyed,
// are touched; the names go with their own destructors.
void FinalizeModule(ModuleKind kind) {
  try {
    if (kind == ModuleKind::Reader) ReleaseConnection();
    Step steps[kSteps];
    Order(kind, steps);
    for (size_t i = kSteps; i-- > 0;) UnloadIppLibrary(steps[i].lib);
  } catch (...) {
  }
}

}  // namespace quorzel
