// Entry points of the Imaging shared library: the command function, the
// module command interface answered by the imaging module, and what happens
// when the library is loaded and unloaded. The library carries its own
// logger and its own module host; a thread's imaging blocks are freed when
// the thread ends (the allocation registry's thread-exit hook).
#include <memory>

#include "common/config/TavrinConfig.h"
#include "common/export.h"
#include "common/files/FilePathCallback.h"
#include "common/log/logger.h"
#include "common/log/writers.h"
#include "common/text/UtfConvert.h"
#include "imaging/AllocationRegistry.h"
#include "imaging/ImagingCommands.h"
#include "imaging/ImagingModule.h"
#include "imaging/UpdateFolder.h"
#include "imaging/codecs/TiffImageCodec.h"

namespace {

using moduleprocessgl::eProcessGlCommands;

constexpr const char* kGlobalTag = "ModuleOrchestrtator";

// The library's one module and the framework commands it does not answer
// itself. This stands in for the module orchestrator of the module
// framework, which takes over when it is part of the library.
class ImagingModuleHost {
 public:
  static ImagingModuleHost& Instance() {
    static ImagingModuleHost host;
    return host;
  }

  // The six framework commands answer 0; the module's own commands go to the
  // module; every other command answers 1 (not handled).
  int Call(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
           char** outputText) {
    auto logger = common::log::get_logger();
    switch (command) {
      case moduleprocessgl::ePC_SetLogFunction:
        logger->log(kGlobalTag, common::log::level::Info, "Called global ePC_SetLogFunction");
        return 0;
      case moduleprocessgl::ePC_SetNotifyFunction:
        logger->log(kGlobalTag, common::log::level::Info, "Called global ePC_SetNotifyFunction");
        return 0;
      case moduleprocessgl::ePC_SetFilePathFunction:
        SetFilePathFunction(reinterpret_cast<FilePathFunction>(const_cast<TResultContainerList*>(input)));
        logger->log(kGlobalTag, common::log::level::Info, "Called global ePC_SetFilePathFunction");
        return 0;
      case moduleprocessgl::ePC_SetLogON:
        logger->set_explicitly(true);
        logger->log(kGlobalTag, common::log::level::Info, "Called global ePC_SetLogON");
        return 0;
      case moduleprocessgl::ePC_SetLogOFF:
        logger->log(kGlobalTag, common::log::level::Info, "Called global ePC_SetLogOFF");
        logger->set_explicitly(false);
        return 0;
      case moduleprocessgl::ePC_SetLogSession: {
        auto writer = common::log::get_buffered_writer();
        writer->enabled = true;
        logger->add_writer(writer);
        logger->log(kGlobalTag, common::log::level::Info, "Called global ePC_SetLogSession");
        return 0;
      }
      default:
        break;
    }
    if (!Supports(command)) return 1;
    try {
      return module_->process(command, input, json, output, outputText);
    } catch (const std::exception& e) {
      logger->log("Modularity", common::log::level::Error, "Exception on module '{}' with call {}: {}",
                  "imaging::Imaging", command, e.what());
      return 1;
    }
  }

  bool Supports(int command) const {
    for (eProcessGlCommands code : module_->supportedCommands) {
      if (code == command) return true;
    }
    return false;
  }

  static bool IsGlobal(int command) {
    return command == 200 || command == 201 || command == 202 || command == 203 || command == 204 || command == 207;
  }

 private:
  ImagingModuleHost() : module_(std::make_shared<imaging::Imaging>()) {}
  std::shared_ptr<imaging::Imaging> module_;
};

// Static initialisation: the module exists and libtiff writes nothing.
[[maybe_unused]] const bool g_initialised = [] {
  ImagingModuleHost::Instance();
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

TAVRIN_EXPORT int processgl(int command, const TResultContainerList* input, const char* json,
                            TResultContainerList** output, char** outputText) {
  if (command >= 12201 && command <= 12299) return 1;
  try {
    return ImagingModuleHost::Instance().Call(command, input, json, output, outputText);
  } catch (...) {
    return 1;
  }
}

TAVRIN_EXPORT bool isCommandSupported(int command) {
  return ImagingModuleHost::IsGlobal(command) || ImagingModuleHost::Instance().Supports(command);
}

TAVRIN_EXPORT int32_t _SetLogFunction(void*) { return 0; }

TAVRIN_EXPORT int32_t _SetNotifyFunction(void*) __attribute__((alias("_SetLogFunction")));
