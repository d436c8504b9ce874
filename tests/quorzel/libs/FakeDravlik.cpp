// A comparison library for the loader and entry-point tests: it counts the
// calls it receives. FAKE_NO_SETPARAM and FAKE_NO_PROCESSFUNC leave one
// export out; FAKE_INIT_FAILS makes the initialisation fail.
#include <cstdint>
#include <cstring>

#include "common/export.h"

namespace {
int g_notify_calls = 0;
int g_log_calls = 0;
int g_processgl_201 = 0;
void* g_last_log = nullptr;
void* g_last_notify = nullptr;
}  // namespace

#ifdef FAKE_INIT_FAILS
TAVRIN_EXPORT int32_t DRAVLIK_Init() { return 7; }
#else
TAVRIN_EXPORT int32_t DRAVLIK_Init() { return 0; }
#endif
#ifndef FAKE_NO_SETPARAM
TAVRIN_EXPORT int32_t DRAVLIK_SetParam() { return 0; }
#endif
#ifndef FAKE_NO_PROCESSFUNC
TAVRIN_EXPORT int32_t DRAVLIK_ProcessFunc() { return 0; }
#endif
TAVRIN_EXPORT int32_t _SetNotifyFunction(void* callback) {
  ++g_notify_calls;
  g_last_notify = callback;
  return 0;
}
TAVRIN_EXPORT int32_t _SetLogFunction(void* callback) {
  ++g_log_calls;
  g_last_log = callback;
  return 0;
}
TAVRIN_EXPORT int32_t processgl(int32_t command, void* data, void*, void*, void*) {
  if (command == 201) {
    ++g_processgl_201;
    g_last_notify = data;
  }
  return 0;
}

// What the tests read back.
TAVRIN_EXPORT int fake_count(const char* what) {
  if (std::strcmp(what, "notify") == 0) return g_notify_calls;
  if (std::strcmp(what, "log") == 0) return g_log_calls;
  if (std::strcmp(what, "processgl201") == 0) return g_processgl_201;
  return -1;
}
TAVRIN_EXPORT void* fake_last(const char* what) { return std::strcmp(what, "log") == 0 ? g_last_log : g_last_notify; }
