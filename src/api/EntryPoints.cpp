// The exported C functions of the main library and what happens when it is
// loaded and unloaded. No exception leaves an exported function.
#include <cstdint>
#include <exception>
#include <string>

#include "api/ApiCodes.h"
#include "api/Dispatcher.h"
#include "api/LibraryLifecycle.h"
#include "api/ReferenceViewer.h"
#include "api/ResultQueries.h"
#include "common/export.h"
#include "common/files/ModuleFile.h"
#include "common/log/logger.h"

namespace {

bool g_processEnding = false;
bool g_unloaded = false;

void Unload(bool processEnding) {
  if (g_unloaded) return;
  g_unloaded = true;
  try {
    lumtar40::OnLibraryUnload(processEnding);
  } catch (...) {
  }
}

// Tells the library's destructor function whether the process is ending. It
// is made at load, registered for this library alone (with the library's own
// handle): when the process exits it runs before the library's destructor and
// before the objects made before it (the logger among them) are destroyed, but
// after those made later, so the unload does no more than log a line through
// the live logger (see OnLibraryUnload). When the library is unloaded it runs
// after the library's destructor, which has done the work. Nothing of the
// library is left to run after it was unloaded.
struct ProcessEndWatch {
  ~ProcessEndWatch() {
    g_processEnding = true;
    Unload(true);
  }
};

void WatchProcessEndFromLoad() { static ProcessEndWatch watch; }

void LogEscape(const char* function) {
  common::log::get_logger()->log(function, common::log::level::Error, "unexpected exception");
}

__attribute__((constructor)) void OnLoad() {
  try {
    lumtar40::OnLibraryLoad(GetModuleFilePathUtf8(GetThisModuleHandle()));
  } catch (...) {
    lumtar40::State().loadFailed = true;
  }
  try {
    WatchProcessEndFromLoad();
  } catch (...) {
  }
}

__attribute__((destructor)) void OnUnload() { Unload(g_processEnding); }

}  // namespace

TAVRIN_EXPORT int32_t _LibraryVersion() {
  try {
    return lumtar40::LibraryVersion();
  } catch (...) {
    LogEscape("Lumtar40::_LibraryVersion");
    return lumtar40::err::Failed;
  }
}

TAVRIN_EXPORT int32_t _Initialize(const int32_t* modeCode, intptr_t windowParameter) {
  try {
    return lumtar40::Initialize(modeCode, windowParameter);
  } catch (...) {
    LogEscape("Lumtar40::_Initialize");
    return lumtar40::err::Failed;
  }
}

TAVRIN_EXPORT int32_t _Free() {
  try {
    return lumtar40::Free();
  } catch (...) {
    LogEscape("Lumtar40::_Free");
    return lumtar40::err::Failed;
  }
}

TAVRIN_EXPORT int32_t _SetCallbackFunc(lumtar40::ResultCallback resultCallback,
                                       lumtar40::NotificationCallback notificationCallback) {
  try {
    return lumtar40::SetCallbackFunc(resultCallback, notificationCallback);
  } catch (...) {
    LogEscape("Lumtar40::_SetCallbackFunc");
    return lumtar40::err::Failed;
  }
}

TAVRIN_EXPORT int32_t _ExecuteCommand(int32_t command, intptr_t parameter, intptr_t output) {
  try {
    return lumtar40::ExecuteCommand(command, parameter, output);
  } catch (...) {
    LogEscape("Lumtar40::_ExecuteCommand");
    return lumtar40::err::Failed;
  }
}

TAVRIN_EXPORT TResultContainer* _CheckResult(int32_t resultType, int32_t index, int32_t output, int64_t param) {
  try {
    return lumtar40::CheckResult(resultType, index, output, param);
  } catch (...) {
    LogEscape("Lumtar40::_CheckResult");
    return nullptr;
  }
}

TAVRIN_EXPORT int32_t _CheckResultFromList(TResultContainer* container, int32_t output, int64_t param) {
  try {
    return lumtar40::CheckResultFromList(container, output, param);
  } catch (...) {
    LogEscape("Lumtar40::_CheckResultFromList");
    return lumtar40::status::Invalid;
  }
}

TAVRIN_EXPORT int32_t _ResultTypeAvailable(int32_t resultType) {
  try {
    return lumtar40::ResultTypeAvailable(resultType);
  } catch (...) {
    LogEscape("Lumtar40::_ResultTypeAvailable");
    return 0;
  }
}

TAVRIN_EXPORT int32_t _AllocRawImageContainer(TRawImageContainer** container, int32_t width, int32_t height,
                                              int32_t bitsPerPixel, int32_t pixelsPerMeter) {
  try {
    return lumtar40::AllocRawImageContainer(container, width, height, bitsPerPixel, pixelsPerMeter);
  } catch (...) {
    LogEscape("Lumtar40::_AllocRawImageContainer");
    return lumtar40::err::NotEnoughMemory;
  }
}

TAVRIN_EXPORT int32_t _FreeRawImageContainer(TRawImageContainer* container) {
  try {
    return lumtar40::FreeRawImageContainer(container);
  } catch (...) {
    LogEscape("Lumtar40::_FreeRawImageContainer");
    return lumtar40::err::Failed;
  }
}

TAVRIN_EXPORT int32_t _SetLogFunction(void*) { return 0; }

TAVRIN_EXPORT int32_t _SetNotifyFunction(void*) __attribute__((alias("_SetLogFunction")));

// The reference viewer; none takes the API lock.
TAVRIN_EXPORT int32_t _ZelmUser_Connect(intptr_t host) {
  try {
    return lumtar40::viewer::Connect(host);
  } catch (...) {
    LogEscape("Lumtar40::_ZelmUser_Connect");
    return lumtar40::err::Failed;
  }
}

TAVRIN_EXPORT int32_t _ZelmUser_Disconnect() {
  try {
    return lumtar40::viewer::Disconnect();
  } catch (...) {
    LogEscape("Lumtar40::_ZelmUser_Disconnect");
    return lumtar40::err::Failed;
  }
}

TAVRIN_EXPORT int32_t _ZelmUser_UpdateWindow(int32_t width, int32_t height, int32_t show, intptr_t panel) {
  try {
    return lumtar40::viewer::UpdateWindow(width, height, show, panel);
  } catch (...) {
    LogEscape("Lumtar40::_ZelmUser_UpdateWindow");
    return lumtar40::err::Failed;
  }
}

TAVRIN_EXPORT int32_t _ZelmUser_UpdatePanel(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  try {
    return lumtar40::viewer::UpdatePanel(a, b, c, d);
  } catch (...) {
    LogEscape("Lumtar40::_ZelmUser_UpdatePanel");
    return lumtar40::err::Failed;
  }
}

TAVRIN_EXPORT int32_t _ZelmUser_SelectDocument(const char* country, const char* documentCode, int32_t value) {
  try {
    return lumtar40::viewer::SelectDocument(country, documentCode, value);
  } catch (...) {
    LogEscape("Lumtar40::_ZelmUser_SelectDocument");
    return lumtar40::err::NotAvailable;
  }
}

TAVRIN_EXPORT int32_t _ZelmUser_SelectDocument2(const void* selection) {
  try {
    return lumtar40::viewer::SelectDocument2(selection);
  } catch (...) {
    LogEscape("Lumtar40::_ZelmUser_SelectDocument2");
    return lumtar40::err::NotAvailable;
  }
}
