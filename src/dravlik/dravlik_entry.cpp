// Entry points of the comparison library. The comparison object is created
// and registered with the library's own module framework when the library
// loads; the exports reach it through the library's weak reference.
#include "common/export.h"
#include "dravlik/exports.h"
#include "modularity/ModuleOrchestrator.h"

namespace {

[[maybe_unused]] const bool g_registered = [] {
  dravlik::RegisterComparisonObject();
  return true;
}();

// The reference goes when the library unloads, so that nothing of the object
// stays allocated after the module framework released it.
__attribute__((destructor)) void OnUnload() { dravlik::LibraryObject().reset(); }

}  // namespace

TAVRIN_EXPORT int32_t DRAVLIK_Init() { return dravlik::ExportInit(dravlik::LibraryObject()); }

TAVRIN_EXPORT int32_t DRAVLIK_SetParam(int32_t code, void* value) {
  return dravlik::ExportSetParam(dravlik::LibraryObject(), code, value);
}

TAVRIN_EXPORT int32_t DRAVLIK_GetParam(int32_t code, void* value) {
  return dravlik::ExportGetParam(dravlik::LibraryObject(), code, value);
}

TAVRIN_EXPORT int32_t DRAVLIK_ProcessFunc(int32_t function, void* input, void* output) {
  return dravlik::ExportProcessFunc(dravlik::LibraryObject(), function, input, output);
}

TAVRIN_EXPORT int processgl(int command, const TResultContainerList* input, const char* json,
                            TResultContainerList** output, char** outputText) {
  return common::modularity::LibraryProcessCommand(command, input, json, output, outputText);
}

TAVRIN_EXPORT bool isCommandSupported(int command) {
  return common::modularity::LibraryCommandSupported(command);
}

TAVRIN_EXPORT int32_t _SetLogFunction(void*) { return 0; }

TAVRIN_EXPORT int32_t _SetNotifyFunction(void*) __attribute__((alias("_SetLogFunction")));
