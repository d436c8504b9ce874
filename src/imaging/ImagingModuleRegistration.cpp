#include "imaging/ImagingModuleRegistration.h"

#include "imaging/ImagingModule.h"
#include "modularity/ModuleOrchestrator.h"

namespace imaging {

namespace {
std::weak_ptr<Imaging> g_module;
}

void RegisterImagingModule() {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.RegisterModule<Imaging>({});
  g_module = orchestrator.GetTypedModule<Imaging>();
}

std::shared_ptr<Imaging> GetRegisteredImagingModule() { return g_module.lock(); }

}  // namespace imaging
