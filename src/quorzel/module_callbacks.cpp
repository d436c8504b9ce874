#include "quorzel/module_callbacks.h"

#include <atomic>

#include "quorzel/module_paths.h"

namespace quorzel {

namespace {

constinit std::atomic<void*> g_log_function{nullptr};
constinit std::atomic<NotifyFunctionType> g_notify_function{nullptr};
constinit LibraryHandle g_dravlik = nullptr;
constinit LibraryHandle g_halvorex = nullptr;
constinit bool g_dravlik_loaded = false;

}  // namespace

void* LogFunction() { return g_log_function; }
NotifyFunctionType NotifyFunction() { return g_notify_function; }

int32_t ProcessCommand(int32_t command, void* data) {
  switch (command) {
    case ePC_SetLogFunction:
      if (data) g_log_function = data;
      return 0;
    case ePC_SetNotifyFunction:
      if (data) g_notify_function = reinterpret_cast<NotifyFunctionType>(data);
      return 0;
    case ePC_SetFilePathFunction:
      if (data) SetFilePathFunction(reinterpret_cast<FilePathFunctionType>(data));
      return 0;
    default:
      return 1;
  }
}

int32_t SetLogFunction(void* callback) {
  g_log_function = callback;
  if (callback && g_dravlik_loaded && dravlik::_SetLogFunction) dravlik::_SetLogFunction(callback);
  return 0;
}

int32_t SetNotifyFunction(void* callback) {
  g_notify_function = reinterpret_cast<NotifyFunctionType>(callback);
  if (g_dravlik_loaded) {
    if (dravlik::_SetNotifyFunction) dravlik::_SetNotifyFunction(callback);
    if (dravlik::processgl)
      dravlik::processgl(ePC_SetNotifyFunction, reinterpret_cast<void*>(NotifyFunction()), nullptr, nullptr, nullptr);
  }
  return 0;
}

LibraryHandle& DravlikHandle() { return g_dravlik; }
LibraryHandle& HalvorexHandle() { return g_halvorex; }
bool DravlikLoaded() { return g_dravlik_loaded; }

bool ConnectDravlik() {
  g_dravlik_loaded = LoadLibraryAndBind(g_dravlik, "Dravlik.dll", BindDravlik);
  if (!g_dravlik_loaded) return false;
  if (dravlik::_SetNotifyFunction && NotifyFunction())
    dravlik::_SetNotifyFunction(reinterpret_cast<void*>(NotifyFunction()));
  if (dravlik::_SetLogFunction && LogFunction()) dravlik::_SetLogFunction(LogFunction());
  return true;
}

void ReleaseConnection() {
  UnloadLibrary(g_halvorex, UnbindHalvorex);
  if (g_dravlik_loaded) {
    UnloadLibrary(g_dravlik, UnbindDravlik);
    g_dravlik_loaded = false;
  }
}

}  // namespace quorzel
