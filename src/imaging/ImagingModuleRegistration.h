// Registration of the imaging module with a library's orchestrator.
#pragma once

#include <memory>

namespace imaging {

class Imaging;

// Creates the imaging module and registers it with this library's
// orchestrator (no dependencies); a second call registers nothing new.
void RegisterImagingModule();
// The registered module, empty when it is absent or of another type.
std::shared_ptr<Imaging> GetRegisteredImagingModule();

}  // namespace imaging
