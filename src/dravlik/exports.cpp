#include "dravlik/exports.h"

#include "common/config/TavrinConfig.h"
#include "modularity/ModuleOrchestrator.h"

namespace dravlik {

std::weak_ptr<CCompareMRZ>& LibraryObject() {
  // Never destroyed: exports may still be called while static objects of
  // the library are being destroyed. The library resets it when it unloads.
  union Storage {
    constexpr Storage() : value() {}
    ~Storage() {}
    std::weak_ptr<CCompareMRZ> value;
  };
  static Storage storage;
  return storage.value;
}

void RegisterComparisonObject() {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.RegisterModule<CCompareMRZ>({});
  LibraryObject() = orchestrator.GetTypedModule<CCompareMRZ>();
}

int32_t MapInternalCode(int code) {
  if (code == 0 || code <= -1000) return code;
  return kErrFailed;
}

int32_t ExportInit(const std::weak_ptr<CCompareMRZ>& reference) {
  const auto object = reference.lock();
  if (!object) return kErrNoObjectAtInit;
  common::log::apply_debug_view_setting();
  // A failure while the references load (an image that cannot be made) is
  // answered as a failed initialisation rather than left to the caller.
  try {
    return MapInternalCode(object->InitFromDataFile());
  } catch (...) {
    return MapInternalCode(-1);
  }
}

int32_t ExportSetParam(const std::weak_ptr<CCompareMRZ>& reference, int32_t code, void* value) {
  const auto object = reference.lock();
  if (!object) return kErrNoObject;
  return MapInternalCode(object->SetParam(code, value));
}

int32_t ExportGetParam(const std::weak_ptr<CCompareMRZ>& reference, int32_t, void* value) {
  const auto object = reference.lock();
  if (!object) return kErrNoObject;
  if (value == nullptr) return kErrNullPointer;
  return kErrUnknownCode;
}

int32_t ExportProcessFunc(const std::weak_ptr<CCompareMRZ>& reference, int32_t function, void* input, void* output) {
  const auto object = reference.lock();
  if (!object) return kErrNoObject;
  if (input == nullptr || output == nullptr) return kErrNullPointer;
  try {
    return MapInternalCode(object->ProcessFunc(function, input, output));
  } catch (...) {
    return kErrException;
  }
}

}  // namespace dravlik
