#include "quorzel/library_binding.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "common/dll/library_path_resolver.h"
#include "common/text/UtfConvert.h"
#include "quorzel/debug_log.h"
#include "quorzel/module_paths.h"

namespace quorzel {

namespace dravlik {
constinit OpaqueEntry DRAVLIK_Init = nullptr;
constinit OpaqueEntry DRAVLIK_SetParam = nullptr;
constinit OpaqueEntry DRAVLIK_ProcessFunc = nullptr;
constinit CallbackSetterEntry _SetNotifyFunction = nullptr;
constinit CallbackSetterEntry _SetLogFunction = nullptr;
constinit ProcessglEntry processgl = nullptr;
}  // namespace dravlik

namespace halvorex {
constinit OpaqueEntry ippPreprocImageRoi = nullptr;
constinit OpaqueEntry ippPreprocImageRoiStruct = nullptr;
constinit OpaqueEntry ippPreprocResizeImageRoiStructExt = nullptr;
constinit OpaqueEntry ippExecuteColorFiltrByText = nullptr;
constinit OpaqueEntry ImProc_UV_Validity_Of_MexCard = nullptr;
constinit OpaqueEntry _AUTH_Init = nullptr;
constinit OpaqueEntry _AUTH_ExchangeData = nullptr;
constinit OpaqueEntry _AUTH_ProcessCommand = nullptr;
constinit ProcessglEntry processgl = nullptr;
}  // namespace halvorex

namespace {

std::string PlatformFileName(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  std::string base(slash == std::string_view::npos ? name : name.substr(slash + 1));
  try {
    return WStrToUtf8(dll_helper::library_path_resolver::platform_file_name(Utf8ToWStr(base)));
  } catch (...) {
    return base;
  }
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A library is loaded from a folder only under the loader's folder rule; a
// bare name goes to the system's search, which never includes the current
// folder.
void* OpenLibrary(const std::string& path) {
  if (path.empty()) return nullptr;
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) {
    std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    if (!dll_helper::library_path_resolver::is_trusted_folder(folder)) return nullptr;
  }
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// A null handle resolves nothing (dlsym would search the whole process).
template <typename Fn>
Fn Resolve(LibraryHandle handle, const char* name) {
  return handle ? reinterpret_cast<Fn>(::dlsym(handle, name)) : nullptr;
}

}  // namespace

std::string LibraryLoadPath(std::string_view file_name) {
  const std::string file = PlatformFileName(file_name);
  if (file.empty()) return {};
  std::string folder = GetFileFolder(file);
  std::string path = folder.empty() ? std::string() : folder + file;
  if (path.empty() || !FileExists(path)) path = GetProductLibraryFullPath(file);
  return path;
}

bool LoadLibraryAndBind(LibraryHandle& handle, std::string_view file_name, BindProcedure bind) {
  FreeLibraryHandle(handle);
  std::string path;
  bool ok = false;
  try {
    path = LibraryLoadPath(file_name);
    handle = OpenLibrary(path);
    if (handle) {
      ok = bind && bind(handle);
      if (!ok) FreeLibraryHandle(handle);
    }
  } catch (...) {
    FreeLibraryHandle(handle);
    ok = false;
  }
  // The variables may still point into an instance freed above: a bind on
  // no library clears them, so that none outlives a failed load.
  if (!ok && bind) bind(nullptr);
  LogDebugMessageTimed((ok ? "Succesfull LoadLibrary " : "Error LoadLibrary ") + path);
  return ok;
}

void FreeLibraryHandle(LibraryHandle& handle) {
  if (!handle) return;
  ::dlclose(handle);
  handle = nullptr;
}

void UnloadLibrary(LibraryHandle& handle, UnbindProcedure unbind) {
  FreeLibraryHandle(handle);
  if (unbind) unbind();
}

bool BindDravlik(LibraryHandle handle) {
  using namespace dravlik;
  DRAVLIK_Init = Resolve<OpaqueEntry>(handle, "DRAVLIK_Init");
  DRAVLIK_SetParam = Resolve<OpaqueEntry>(handle, "DRAVLIK_SetParam");
  DRAVLIK_ProcessFunc = Resolve<OpaqueEntry>(handle, "DRAVLIK_ProcessFunc");
  _SetNotifyFunction = Resolve<CallbackSetterEntry>(handle, "_SetNotifyFunction");
  _SetLogFunction = Resolve<CallbackSetterEntry>(handle, "_SetLogFunction");
  processgl = Resolve<ProcessglEntry>(handle, "processgl");
  if (DRAVLIK_Init && DRAVLIK_ProcessFunc) return true;
  UnbindDravlik();
  return false;
}

void UnbindDravlik() {
  using namespace dravlik;
  DRAVLIK_Init = nullptr;
  DRAVLIK_SetParam = nullptr;
  DRAVLIK_ProcessFunc = nullptr;
  _SetNotifyFunction = nullptr;
  _SetLogFunction = nullptr;
  processgl = nullptr;
}

bool BindHalvorex(LibraryHandle handle) {
  using namespace halvorex;
  ippPreprocImageRoi = Resolve<OpaqueEntry>(handle, "ippPreprocImageRoi");
  ippPreprocImageRoiStruct = Resolve<OpaqueEntry>(handle, "ippPreprocImageRoiStruct");
  ippPreprocResizeImageRoiStructExt = Resolve<OpaqueEntry>(handle, "ippPreprocResizeImageRoiStructExt");
  ippExecuteColorFiltrByText = Resolve<OpaqueEntry>(handle, "ippExecuteColorFiltrByText");
  ImProc_UV_Validity_Of_MexCard = Resolve<OpaqueEntry>(handle, "ImProc_UV_Validity_Of_MexCard");
  _AUTH_Init = Resolve<OpaqueEntry>(handle, "_AUTH_Init");
  _AUTH_ExchangeData = Resolve<OpaqueEntry>(handle, "_AUTH_ExchangeData");
  _AUTH_ProcessCommand = Resolve<OpaqueEntry>(handle, "_AUTH_ProcessCommand");
  processgl = Resolve<ProcessglEntry>(handle, "processgl");
  if (ippPreprocImageRoi && ippPreprocImageRoiStruct && ippPreprocResizeImageRoiStructExt && _AUTH_Init &&
      _AUTH_ExchangeData && _AUTH_ProcessCommand)
    return true;
  UnbindHalvorex();
  return false;
}

void UnbindHalvorex() {
  using namespace halvorex;
  ippPreprocImageRoi = nullptr;
  ippPreprocImageRoiStruct = nullptr;
  ippPreprocResizeImageRoiStructExt = nullptr;
  ippExecuteColorFiltrByText = nullptr;
  ImProc_UV_Validity_Of_MexCard = nullptr;
  _AUTH_Init = nullptr;
  _AUTH_ExchangeData = nullptr;
  _AUTH_ProcessCommand = nullptr;
  processgl = nullptr;
}

}  // namespace quorzel
