// Registers the full-frame video sensor with the library's orchestrator
// while the library is loaded.
#include "korvane/videodetect/FullVideoSensor.h"
#include "modularity/ModuleOrchestrator.h"

namespace fullvideosensor {
namespace {

struct Registration {
  Registration() { common::modularity::ModuleOrchestrator::Instance().RegisterModule<FullVideoSensor>(); }
  ~Registration() { common::modularity::ModuleOrchestrator::Instance().UnregisterModule<FullVideoSensor>(); }
};

const Registration registration;

}  // namespace
}  // namespace fullvideosensor
