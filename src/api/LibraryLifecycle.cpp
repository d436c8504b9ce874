#include "api/LibraryLifecycle.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "api/ApiCodes.h"
#include "api/LibraryOptions.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "api/ReferenceViewer.h"
#include "common/config/TavrinConfig.h"
#include "common/files/FilesystemUtils.h"
#include "common/log/function_scope.h"
#include "common/system/Environment.h"
#include "common/text/UtfConvert.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"
#include "modularity/StartupGlobals.h"

namespace lumtar40 {

namespace {

constexpr int kModulesFree = 206;

void AddFolderToPath(common::log::function_scope& fs_, const std::u16string& folder, const char* failure) {
  if (folder.empty()) return;
  if (!AppendToEnvironmentPath("PATH", folder)) fs_.log(common::log::level::Error, "{}", failure);
}

std::u16string ProductVersionText() {
  try {
    const ConfigCategory product =
        common::TavrinConfig::GetMakerCategories().GetCategory(common::TavrinConfig::ProductCategoryName());
    return Utf8ToWStr(product.GetStringValue("Version"));
  } catch (const std::exception&) {
    return {};
  }
}

void FreeWrapper(common::log::function_scope& fs_, const char* line, lumtar::TSDKProcessingClass& wrapper) {
  fs_.log("{}", line);
  wrapper.Free();
}

}  // namespace

bool OnLibraryLoad(const std::string& libraryPath) {
  LibraryState& state = State();
  state.libraryPath = libraryPath;
  // The orchestrator applies TAVRIN_LOG when it is made.
  common::modularity::ModuleOrchestrator::Instance();
  common::log::function_scope fs_("Lumtar40");
  auto logger = common::log::get_logger();
  if (!logger->enabled && !logger->explicitly_set && common::TavrinConfig::IsTavrinLoggingEnabled())
    logger->enabled = true;
  fs_.log("DLL_PROCESS_ATTACH");
  SetStartupOptions();
  ResetLibraryOptions();
  LibOptions().threadModeSet = false;
  SetStoredProcessParams({});

  const std::string appData = common::TavrinConfig::GetAppDataPath();
  const std::u16string updates = Utf8ToWStr(FilesystemUtils::AppendUpdatesFolder(appData));
  if (!appData.empty() && FilesystemUtils::DirExists(updates)) {
    fs_.log("add '{}' to PATH environment variable", WStrToUtf8(updates));
    AddFolderToPath(fs_, updates, "error when appending env variable 'PATH'");
  } else {
    fs_.log("Lumtar40: directory '{}' does not exist", WStrToUtf8(updates));
  }
  AddFolderToPath(fs_, Utf8ToWStr(common::TavrinConfig::GetRegistryInstallationPath()),
                  "error when appending env variable 'PATH' with installation path");

  if (appData.empty()) {
    fs_.log(common::log::level::Error, "GetAppDataPath() is empty");
    state.loadFailed = true;
    return false;
  }
  common::modularity::SetDataFoldersFromAppData(appData);
  state.archiveFolder = common::modularity::ArchDataFolder();
  state.calibrationFolder = common::modularity::CalibrationFolder();
  state.productVersion = ProductVersionText();
  return true;
}

void OnLibraryUnload(bool processEnding) {
  common::log::function_scope fs_("Lumtar40");
  fs_.log("DLL_PROCESS_DETACH - {}", processEnding ? "TERMINATION" : "unload");
  // When the process ends, the exit handlers have destroyed every object of
  // static storage made after the one that runs this (the libraries loaded
  // at connect, and what the commands made on first use), and Free reaches
  // many of them: the library is left as it stands, its memory goes with the
  // process and each reader library shuts its own readers down. Unloaded
  // while the process goes on, everything still stands and it is freed.
  if (processEnding) return;
  if (State().initialised) Free();
  State().initialised = false;
}

int32_t LibraryVersion() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::_LibraryVersion");
  std::unique_lock<std::recursive_mutex> lock(ApiMutex(), std::try_to_lock);
  if (!lock.owns_lock()) {
    fs_.log(common::log::level::Error, "failed - global lock BUSY");
    return err::Busy;
  }
  fs_.log("Version: {}.{} ({})", kVersionMajor, kVersionMinor, kLibraryVersion);
  return kLibraryVersion;
}

int32_t Initialize(const int32_t* modeCode, intptr_t windowParameter) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::_Initialize");
  LibraryState& state = State();
  state.lastInitResult = err::NoError;
  std::unique_lock<std::recursive_mutex> lock(ApiMutex(), std::try_to_lock);
  if (!lock.owns_lock()) {
    fs_.log(common::log::level::Error, "failed - global lock BUSY");
    state.lastInitResult = err::Busy;
  } else if (state.initialised) {
    state.lastInitResult = err::AlreadyDone;
  } else if (state.loadFailed) {
    fs_.log(common::log::level::Error, "the library could not determine its data folder");
    state.lastInitResult = err::Failed;
  } else {
    state.reducedCapability = modeCode && *modeCode == kReducedCapabilityMode;
    {
      std::lock_guard<std::mutex> images(state.hostImagesMutex);
      state.hostImages.clear();
    }
    Lumtar40* object = MainObject();
    if (!object) {
      ResetProcessingOptions();
      ResetLibraryOptions();
      // The crypto and TLS libraries are found by the system loader here;
      // nothing needs preloading.
      try {
        object = new Lumtar40();
      } catch (const std::exception& e) {
        fs_.log(common::log::level::Error, "can't create the main object: {}", e.what());
        object = nullptr;
      }
    }
    if (!object) {
      state.lastInitResult = err::Failed;
    } else if (!object->Initilize(windowParameter)) {
      state.lastInitResult = err::Failed;
      delete object;
      SetMainObject(nullptr);
    } else {
      SetMainObject(object);
      // The reference viewer is bound when it is installed.
      lumtar::FunctionalLibraries& w = lumtar::Wrappers();
      viewer::InitZelm_DLL();
      w.bounds.SetName("Bounds");
      w.mrzDetector.SetName("MRZDetector");
      w.distortion.SetName("Calibration");
      w.color.SetName("ColorCompensation");
      w.mrzReader.SetName("Quorzel");
      w.visualOcr.SetName("Plendar");
      w.faceLocator.SetName("FaceDetection");
      w.faceVerificator.SetName("FaceVerificator");
      w.blacklist.SetName("dbBlacklist");
      w.cino.SetName("CinoReader");
      state.initialised = true;
    }
  }
  if (lock.owns_lock()) lock.unlock();
  fs_.log("Last error code : {}", state.lastInitResult.load());
  return state.lastInitResult;
}

int32_t Free() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::_Free");
  LibraryState& state = State();
  state.cancel = 1;
  std::unique_lock<std::recursive_mutex> lock(ApiMutex(), std::defer_lock);
  while (!lock.try_lock()) std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
  if (!state.initialised) {
    fs_.log("not initialized");
    return err::NotInitialized;
  }
  Lumtar40* object = MainObject();
  if (object) {
    fs_.log("disconnecting device");
    object->DisconnectDevice(0);
    fs_.log("device disconnected");
  }
  state.resultCallback = nullptr;
  state.notificationCallback = nullptr;
  {
    std::lock_guard<std::mutex> images(state.hostImagesMutex);
    state.hostImages.clear();
  }
  lumtar::FunctionalLibraries& w = lumtar::Wrappers();
  fs_.log("freeing Zelm");
  viewer::FreeZelm_DLL();
  fs_.log("freeing distorsion compensator");
  if (w.distortion.IsActive()) w.distortion.DropCalibration();
  w.distortion.Free();
  FreeWrapper(fs_, "freeing color compensator", w.color);
  FreeWrapper(fs_, "freeing MRZ reader", w.mrzReader);
  FreeWrapper(fs_, "freeing visual OCR", w.visualOcr);
  FreeWrapper(fs_, "freeing face locator", w.faceLocator);
  FreeWrapper(fs_, "freeing own face verification", w.faceVerificator);
  FreeWrapper(fs_, "freeing blacklist checker", w.blacklist);
  FreeWrapper(fs_, "freeing CINO reader", w.cino);
  common::modularity::ModuleOrchestrator::Instance().Call(kModulesFree, nullptr, nullptr, nullptr, nullptr);
  state.lastInitResult = err::NoError;
  if (object) {
    fs_.log("deleting Lumtar40Impl");
    SetMainObject(nullptr);
    // Result queries run without the API lock: wait for those in flight.
    std::unique_lock<std::shared_mutex> lifetime(ObjectLifetimeMutex());
    delete object;
  }
  state.initialised = false;
  return err::NoError;
}

int32_t SetCallbackFunc(ResultCallback resultCallback, NotificationCallback notificationCallback) {
  std::lock_guard<std::recursive_mutex> lock(ApiMutex());
  State().resultCallback = resultCallback;
  State().notificationCallback = notificationCallback;
  TMRZReader& mrzReader = lumtar::Wrappers().mrzReader;
  if (mrzReader.setNotifyFunction) mrzReader.setNotifyFunction(reinterpret_cast<void*>(notificationCallback));
  return err::NoError;
}

}  // namespace lumtar40
