// Entry points of the Imaging shared library: the command function, the
// module command interface answered by the imaging module, and what happens
// when the library is loaded and unloaded. The library carries its own
// logger and its own orchestrator, with the imaging module as its only
// module; a thread's imaging blocks are freed when the thread ends (the
// allocation registry's thread-exit hook).

#include "common/config/TavrinConfig.h"
#include "common/export.h"
#include "common/log/logger.h"
#include "common/text/UtfConvert.h"
#include "imaging/AllocationRegistry.h"
#include "imaging/DecodeLimits.h"
#include "imaging/ImagingCommands.h"
#include "imaging/ImagingModuleRegistration.h"
#include "modularity/ModuleOrchestrator.h"
#include "imaging/UpdateFolder.h"
#include "imaging/codecs/TiffImageCodec.h"

namespace {

// Static initialisation: the imaging module joins this library's own
// orchestrator, and libtiff writes nothing.
[[maybe_unused]] const bool g_initialised = [] {
  imaging::RegisterImagingModule();
  imaging::SilenceTiffMessages();
  return true;
}();

__attribute__((constructor)) void OnLoad() {
  imaging::ReleaseAllAllocations();
  try {
    common::log::get_logger()->set_if_not_explicit(common::TavrinConfig::IsTavrinLoggingEnabled());
    const std::string appData = common::TavrinConfig::GetAppDataPath();
    imaging::AddUpdateFolderToPath(Utf8ToWStr(appData));
  } catch (...) {
    // Settings that cannot be read leave logging and PATH as they were.
  }
}

__attribute__((destructor)) void OnUnload() { imaging::ReleaseAllAllocations(); }

}  // namespace

TAVRIN_EXPORT int32_t _ExecuteCommand(int32_t command, imaging::ImagingParamBlock* block) {
  return imaging::ExecuteCommand(command, block);
}

// What the codec said during the calling thread's last command: the reason
// of a failed decode, or a warning of one that succeeded ("" when nothing).
// Valid until the thread's next command.
TAVRIN_EXPORT const char* _LastCodecMessage() { return imaging::CodecMessage().c_str(); }

TAVRIN_EXPORT int processgl(int command, const TResultContainerList* input, const char* json,
                            TResultContainerList** output, char** outputText) {
  return common::modularity::LibraryProcessCommand(command, input, json, output, outputText);
}

TAVRIN_EXPORT bool isCommandSupported(int command) {
  return common::modularity::LibraryCommandSupported(command);
}

TAVRIN_EXPORT int32_t _SetLogFunction(void*) { return 0; }

TAVRIN_EXPORT int32_t _SetNotifyFunction(void*) __attribute__((alias("_SetLogFunction")));
