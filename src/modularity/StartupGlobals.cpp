/*
 * Keeps the process-wide state in function-local statics, so each object is built once, on first
 * use, whichever caller comes first. BuildStartupGlobals touches them one after another to fix
 * that order at load. The external JSON and the two folder paths each sit beside a mutex of their
 * own, and their getters return copies made under it. The folder paths start from the configured
 * application-data path and are replaced as a pair by SetDataFoldersFromAppData.
 */
#include "modularity/StartupGlobals.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include "common/config/TavrinConfig.h"
#include "common/files/FilesystemUtils.h"
#include "common/files/PathText.h"
#include "common/text/UtfConvert.h"
#include "modularity/ApiLock.h"
#include "modularity/EventQueue.h"
#include "procmgr/face/ExtPortrait.h"
#include "modularity/ReaderLibraryNames.h"

namespace common::modularity {

namespace {

struct ExternalJson {
  std::mutex mutex;
  Json::Value value;  // null
};

ExternalJson& External() {
  static ExternalJson json;
  return json;
}

struct DataFolders {
  // Without an application-data folder there is no calibration folder
  // either: "calibration" alone would name one below the working folder.
  DataFolders() {
    const std::string appData = common::TavrinConfig::GetAppDataPath();
    if (!appData.empty()) calibration = JoinPath(Utf8ToWStr(appData), u"calibration");
  }
  std::mutex mutex;
  std::u16string calibration;
  std::u16string archData;
};

DataFolders& Folders() {
  static DataFolders folders;
  return folders;
}

// The result ends in a slash, so a file name can be appended directly: "/data" and "ArchData" give
// "/data/ArchData/".
std::u16string FolderUnder(const std::string& appData, const char* name) {
  std::u16string folder = JoinPath(Utf8ToWStr(appData), Utf8ToWStr(name));
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder;
}

}  // namespace

// The number is taken once, from the thread that makes the first call, and callers on other
// threads get the same text. The load step must therefore be that first caller.
const std::string& LoadingThreadIdText() {
  static const std::string text = std::to_string(static_cast<long>(::syscall(SYS_gettid)));
  return text;
}

Json::Value GetExternalJson() {
  auto& e = External();
  std::lock_guard<std::mutex> lock(e.mutex);
  return e.value;
}

void SetExternalJson(Json::Value value) {
  auto& e = External();
  std::lock_guard<std::mutex> lock(e.mutex);
  e.value = std::move(value);
}

SerialOutputSettings& SerialPortOutputSettings() {
  static SerialOutputSettings settings;
  return settings;
}

std::u16string CalibrationFolder() {
  auto& f = Folders();
  std::lock_guard<std::mutex> lock(f.mutex);
  return f.calibration;
}

std::u16string ArchDataFolder() {
  auto& f = Folders();
  std::lock_guard<std::mutex> lock(f.mutex);
  return f.archData;
}

void SetDataFoldersFromAppData(const std::string& appDataFolder) {
  if (appDataFolder.empty()) return;
  std::u16string calibration = FolderUnder(appDataFolder, "Calibration");
  std::u16string archData = FolderUnder(appDataFolder, "ArchData");
  // The disk work comes before the lock, so readers of either path do not wait for it.
  if (!FilesystemUtils::DirExists(calibration)) FilesystemUtils::MkDir(calibration);
  if (!FilesystemUtils::DirExists(archData)) FilesystemUtils::MkDir(archData);
  auto& f = Folders();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.calibration = std::move(calibration);
  f.archData = std::move(archData);
}

void BuildStartupGlobals() {
  LoadingThreadIdText();
  ReaderLibraryNames();
  External();
  ReaderCallbackMutex();
  ApiMutex();
  Folders();
  SynchroEventQueue();
  StartupExtPortrait();
  SerialPortOutputSettings();
}

TExtPortrait& StartupExtPortrait() {
  static TExtPortrait client;
  return client;
}

}  // namespace common::modularity
