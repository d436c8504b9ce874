/*
 * Loads the IPP libraries at run time and fills one function pointer per IPP function. The list in
 * ipp_functions.inc is expanded once to define the pointers and once to build the table that
 * binds, clears and counts them. A load finds the configuration file, reads the library's file
 * name from it, and hands the library's bind function to LoadLibraryAndBind. Handles, flags and
 * names are shared through one state record per library, without any locking here, so callers must
 * not load and unload concurrently.
 */
#include "quorzel/ipp_binding.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/ini_file.h"
#include "quorzel/debug_log.h"
#include "quorzel/module_paths.h"

namespace quorzel::ipp {
#define IPP_FN(LIB, RET, NAME, PARAMS, ARGS) RET(*NAME) PARAMS = nullptr;
#include "platform/imageprim/ipp_functions.inc"
}  // namespace quorzel::ipp

namespace quorzel {

// constinit fixes these values before any code runs, so a load made during start-up cannot be
// overwritten by a later initialisation.
constinit bool IppiLoaded = false;
constinit bool IppccLoaded = false;
constinit bool IppcvLoaded = false;
constinit bool IppsLoaded = false;
// Created on first call, which makes the name usable however early a load runs.
std::string& IppiDllName() {
  static std::string name;
  return name;
}
std::string& IppccDllName() {
  static std::string name;
  return name;
}
std::string& IppcvDllName() {
  static std::string name;
  return name;
}
std::string& IppsDllName() {
  static std::string name;
  return name;
}

namespace {

// Each pointer has its own function type, so the table reaches it through two small functions that
// hide that type behind void*.
struct Entry {
  IppLibrary lib;
  const char* name;
  void (*set)(void*);
  bool (*is_set)();
};

// Every function in binding order.
constinit const Entry kEntries[] = {
#define IPP_FN(LIB, RET, NAME, PARAMS, ARGS)                                              \
  {IppLibrary::LIB, #NAME, [](void* p) { ipp::NAME = reinterpret_cast<decltype(ipp::NAME)>(p); }, \
   [] { return ipp::NAME != nullptr; }},
#include "platform/imageprim/ipp_functions.inc"
};

struct LibraryState {
  const char* key;
  const char* default_name;
  const char* word;  // in the error line
  LibraryHandle handle = nullptr;
  bool* loaded;
  std::string& (*dll_name)();
  BindProcedure bind;
};

// The order must follow the enumerators of IppLibrary, because State uses the enumerator as the
// index.
constinit LibraryState g_states[] = {
    {"IPPI_NAME_DLL", "ippi-7.0.dll", "IPPI_DLL", nullptr, &IppiLoaded, &IppiDllName, &BindIppi},
    {"IPPCC_NAME_DLL", "ippcc-7.0.dll", "IPPCC_DLL", nullptr, &IppccLoaded, &IppccDllName, &BindIppcc},
    {"IPPCV_NAME_DLL", "ippcv-7.0.dll", "IPPCV_DLL", nullptr, &IppcvLoaded, &IppcvDllName, &BindIppcv},
    {"IPPS_NAME_DLL", "ipps-7.0.dll", "IPPS_DLL", nullptr, &IppsLoaded, &IppsDllName, &BindIpps},
};

LibraryState& State(IppLibrary lib) { return g_states[static_cast<int>(lib)]; }

void Unbind(IppLibrary lib) {
  for (const auto& e : kEntries)
    if (e.lib == lib) e.set(nullptr);
}

bool Bind(IppLibrary lib, LibraryHandle handle) {
  for (const auto& e : kEntries) {
    if (e.lib != lib) continue;
    // A null handle counts as a missing function, so binding fails at the library's first entry.
    void* address = handle ? ::dlsym(handle, e.name) : nullptr;
    if (!address) {
      // Clears the pointers set earlier in this loop too, so that no half-bound library remains.
      // The handle is not freed here.
      Unbind(lib);
      return false;
    }
    e.set(address);
  }
  return true;
}

// A configuration file counts only with a folder: a bare name would be
// looked up in the current folder.
bool ConfigFileExists(const std::string& path) {
  // Requiring a regular file means that a folder of the same name does not count.
  struct stat st {};
  return path.find('/') != std::string::npos && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void Unload(IppLibrary lib) {
  LibraryState& state = State(lib);
  // The loaded flag is left alone here; UnloadIppLibrary clears it and LoadIppLibrary overwrites
  // it.
  UnloadLibrary(state.handle, nullptr);
  Unbind(lib);
}

}  // namespace

namespace {

bool LoadAndBind(LibraryState& state, IppLibrary lib, const std::string& folder) {
  try {
    // No separator is added, so folder must end with a slash. An empty folder leaves a bare name,
    // which ConfigFileExists rejects, and the product path is tried next.
    std::string path = folder + kIppConfigFile;
    LogDebugMessageTimed("Load " + path);
    if (!ConfigFileExists(path)) {
      path = GetProductModuleFullPath(kIppConfigFile);
      LogDebugMessageTimed("Load " + path);
    }
    if (!ConfigFileExists(path)) {
      // Found nowhere, the file has no path: the message names the file.
      LogDebugMessageTimed("Error Load " + (path.empty() ? std::string(kIppConfigFile) : path) + "! ... Cant load " +
                           state.word);
      return false;
    }
    platform::IniFile ini(path);
    // The name is stored before the load is tried, so it can still be read after a failure.
    state.dll_name() = ini.ReadString(kIppConfigSection, state.key, state.default_name);
    return LoadLibraryAndBind(state.handle, state.dll_name(), state.bind);
  } catch (...) {
    // An exception ends as an ordinary false, after the handle and pointers have been cleared.
    Unload(lib);
    return false;
  }
}

}  // namespace

bool LoadIppLibrary(IppLibrary lib, const std::string& folder) {
  // The flag is set from the outcome either way, so a failed load also resets a flag left true by
  // an earlier one.
  LibraryState& state = State(lib);
  *state.loaded = LoadAndBind(state, lib, folder);
  return *state.loaded;
}

bool LoadIppi() { return LoadIppLibrary(IppLibrary::IPPI, GetModulePath(ThisModule())); }
bool LoadIppcc() { return LoadIppLibrary(IppLibrary::IPPCC, GetModulePath(ThisModule())); }
bool LoadIppcv() { return LoadIppLibrary(IppLibrary::IPPCV, GetModulePath(ThisModule())); }
bool LoadIpps() { return LoadIppLibrary(IppLibrary::IPPS, GetModulePath(ThisModule())); }

// These wrappers give each library a function that takes only a handle, the form stored in
// g_states and passed on as the bind callback.
bool BindIppi(LibraryHandle handle) { return Bind(IppLibrary::IPPI, handle); }
bool BindIppcc(LibraryHandle handle) { return Bind(IppLibrary::IPPCC, handle); }
bool BindIppcv(LibraryHandle handle) { return Bind(IppLibrary::IPPCV, handle); }
bool BindIpps(LibraryHandle handle) { return Bind(IppLibrary::IPPS, handle); }
void UnbindIppi() { Unbind(IppLibrary::IPPI); }
void UnbindIppcc() { Unbind(IppLibrary::IPPCC); }
void UnbindIppcv() { Unbind(IppLibrary::IPPCV); }
void UnbindIpps() { Unbind(IppLibrary::IPPS); }
void UnloadIppi() { Unload(IppLibrary::IPPI); }
void UnloadIppcc() { Unload(IppLibrary::IPPCC); }
void UnloadIppcv() { Unload(IppLibrary::IPPCV); }
void UnloadIpps() { Unload(IppLibrary::IPPS); }

void UnloadIppLibrary(IppLibrary lib) {
  Unload(lib);
  *State(lib).loaded = false;
}

void FinalizeIppLibrary(IppLibrary lib) {
  // Unlike the unload alone, this also touches a std::string, so it must run before static objects
  // are destroyed.
  UnloadIppLibrary(lib);
  State(lib).dll_name().clear();
}

size_t IppFunctionCount(IppLibrary lib) {
  size_t n = 0;
  for (const auto& e : kEntries) n += e.lib == lib;
  return n;
}

size_t IppBoundCount(IppLibrary lib) {
  size_t n = 0;
  // Each match adds 1. After a bind the count equals IppFunctionCount or is 0, since a failed bind
  // clears the whole list.
  for (const auto& e : kEntries) n += e.lib == lib && e.is_set();
  return n;
}

}  // namespace quorzel
