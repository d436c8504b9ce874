/*
 * Binds one functional module, either the in-process orchestrator or a library file, and passes
 * numbered commands to it through a single function pointer. SetName resolves the file and settles
 * whether the module is available, Init chooses the pointer and runs Activate, and Process
 * forwards commands until Free ends the session. Activate also hands the module two callbacks, one
 * reporting the reader state and one resolving file paths, so these must be plain functions that
 * need no wrapper object.
 */
#include "mainproc/wrappers/SDKProcessingClass.h"

#include <algorithm>
#include <cstring>

#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "common/dll/library_path_resolver.h"
#include "common/files/FilesystemUtils.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "devices/ReaderDevice.h"
#include "modularity/ModuleOrchestrator.h"

namespace lumtar {

namespace {

constexpr int kQueryReaderConnected = 200;
constexpr int kResolveModuleFilePath = 202;
constexpr int kModulesInit = 205;
constexpr int kModulesFree = 206;

// The file name of the library "<name>.dll" on this system, the folder part
// of the name kept.
std::string LibraryFileName(const std::string& name) {
  // Only the part after the last slash goes through the platform naming: "a/Lex" splits into "a/"
  // and "Lex", and the folder is put back in front of the result.
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  try {
    return folder + WStrToUtf8(dll_helper::library_path_resolver::platform_file_name(Utf8ToWStr(base + ".dll")));
  } catch (const std::exception&) {
    return folder + base + ".dll";
  }
}

// A shared library's file name ("libX.so", "libX.so.1"): code, which the
// application-data and update folders never give.
bool IsLibraryFileName(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // The size test keeps a bare ".so" from counting as a library name. "libX.so.1" passes through
  // the ".so." search, while "x.sox" passes neither test.
  return (base.size() > 3 && base.compare(base.size() - 3, 3, ".so") == 0) || base.find(".so.") != std::string::npos;
}

}  // namespace

void QueryReaderConnected(void* /*context*/, int32_t* connected) {
  if (!connected) return;
  Lumtar40* object = lumtar40::MainObject();
  // With no main object or no current reader the answer is 1; 0 needs a selected reader whose
  // device handle is zero.
  const TReaderDevice* reader = object ? object->CurrentReader() : nullptr;
  *connected = (reader == nullptr || reader->deviceHandle != 0) ? 1 : 0;
}

void ResolveModuleFilePath(const char* name, char* buffer, size_t length) {
  if (!buffer || length == 0) return;
  buffer[0] = '\0';
  if (!name) return;
  // The path keeps this system's '/' separators: the libraries open it as
  // given, and a '\\' would not name a folder here.
  const std::string path =
      IsLibraryFileName(name) ? FilesystemUtils::GetLibraryPath(name) : FilesystemUtils::GetPath(name, true, true);
  // One byte is kept for the terminator, so a 1024-byte buffer takes at most 1023 bytes of path.
  const size_t n = std::min(path.size(), length - 1);
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
}

void ResolveModuleFilePathCallback(const char* name, char* buffer) {
  ResolveModuleFilePath(name, buffer, kModuleFilePathBufferSize);
}

TSDKProcessingClass::~TSDKProcessingClass() {
  // Virtual calls made in a base destructor reach the base versions, so an override of Free or
  // ForgetState does not run from here. A derived class with more to release must do so in its own
  // destructor.
  Free(true);
  library_.unload();
}

bool TSDKProcessingClass::IsAvailable() const {
  if (staticallyLinked_) return true;
  try {
    return FilesystemUtils::FileExists(Utf8ToWStr(filePath_));
  } catch (const std::exception&) {
    return false;
  }
}

void TSDKProcessingClass::SetName(const std::string& name) {
  // Freeing comes before the new name is taken, so the free commands still reach the module bound
  // under the old one.
  Free(true);
  name_ = name;
  const std::string fileName = LibraryFileName(name);
  filePath_ = FilesystemUtils::GetLibraryPath(fileName);
  if (filePath_.empty()) filePath_ = fileName;
  // IsAvailable reads the statically-linked flag, so SetStaticallyLinked has to be called before
  // SetName. Init relies on this stored answer and does not look for the file again.
  available_ = IsAvailable();
}

bool TSDKProcessingClass::Init() {
  common::log::function_scope fs_("TSDKProcessingClass::Init");
  if (!available_) {
    fs_.log(common::log::level::Error, "{} not available", name_);
    return false;
  }
  if (active_) {
    fs_.log("{} already active", name_);
    return true;
  }
  if (staticallyLinked_) {
    fs_.log("{} is statically linked", name_);
    processFunction_ = &common::modularity::CallModuleCommand;
    // In process, one refused command leaves the wrapper inactive. The library-file path below
    // ignores the result of Activate and counts as active once the export is found.
    active_ = Activate() == 0;
    return active_;
  }
  std::u16string path;
  try {
    path = Utf8ToWStr(filePath_);
  } catch (const std::exception&) {
    path.clear();
  }
  // A changed path releases the old library first; an unchanged one keeps the library object as it
  // is.
  if (path != library_.file_name()) {
    library_.unload();
    library_.set_file_name(path);
  }
  if (library_.load().good()) {
    const auto [code, address] = library_.get_symbol("processgl");
    if (code.good()) processFunction_ = reinterpret_cast<ProcessFunction>(address);
  }
  if (processFunction_) {
    fs_.log("{} loaded", name_);
    Activate();
    active_ = true;
    return true;
  }
  fs_.log("{} not loaded", name_);
  return active_;
}

int32_t TSDKProcessingClass::Activate() {
  if (!processFunction_) return 1;
  int32_t result = 0;
  // A statically linked module stops at the first refusal; a library file
  // decides itself what to do with the later commands.
  auto send = [this, &result](uint32_t command, const void* input, const char* json) {
    result = processFunction_(static_cast<int>(command), static_cast<const TResultContainerList*>(input), json,
                              nullptr, nullptr);
    return !(staticallyLinked_ && result != 0);
  };
  // The callback's address travels in the argument that otherwise carries the input list, so the
  // module has to read that pointer as a function for this command and the next.
  if (!send(kQueryReaderConnected, reinterpret_cast<const void*>(&QueryReaderConnected), nullptr)) return result;
  if (!send(kResolveModuleFilePath, reinterpret_cast<const void*>(&ResolveModuleFilePathCallback), nullptr))
    return result;
  for (const auto& [command, parameters] : parameterCommands_)
    if (!send(command, nullptr, parameters.c_str())) return result;
  // The text stays in a named local because the raw pointer taken from it is used by the commands
  // sent below.
  const std::string stored = lumtar40::StoredProcessParams();
  const char* json = stored.empty() ? nullptr : stored.c_str();
  for (uint32_t command : initCommands_)
    if (!send(command, nullptr, json)) return result;
  if (initCommands_.empty() && !staticallyLinked_) send(kModulesInit, nullptr, json);
  return result;
}

bool TSDKProcessingClass::PlainInit() {
  if (active_) return true;
  // The base Init: wrappers whose own Init is this one must not recurse.
  if (!TSDKProcessingClass::Init()) Free(true);
  return active_;
}

void TSDKProcessingClass::Free(bool unload) {
  if (!unload || !active_) return;
  // The flag drops before the free commands go out, so a nested Free returns at once. The function
  // pointer is still bound here, which lets those commands through.
  active_ = false;
  ForgetState();
  for (uint32_t command : freeCommands_) Process(static_cast<int>(command), nullptr, nullptr, nullptr, nullptr);
  if (staticallyLinked_) return;
  if (freeCommands_.empty()) Process(kModulesFree, nullptr, nullptr, nullptr, nullptr);
  processFunction_ = nullptr;
  library_.unload();
}

int TSDKProcessingClass::Process(int command, const TResultContainerList* input, const char* json,
                                 TResultContainerList** output, char** outputText) {
  if (!processFunction_) return 1;
  return processFunction_(command, input, json, output, outputText);
}

int TSDKProcessingClass::ProcessValue(int command, intptr_t value) {
  return Process(command, reinterpret_cast<const TResultContainerList*>(value), nullptr, nullptr, nullptr);
}

}  // namespace lumtar
