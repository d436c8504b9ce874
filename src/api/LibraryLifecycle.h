// What happens when the main library is loaded and unloaded, and the
// exported calls that create, free and configure the main object.
#pragma once

#include <cstdint>
#include <string>

#include "api/LibraryState.h"

namespace lumtar40 {

// The load step: PATH, the data folders, the product version. False when the
// application-data folder cannot be determined; the library then refuses to
// initialise. `libraryPath` is the file the library was loaded from.
bool OnLibraryLoad(const std::string& libraryPath);
// The unload step: frees an initialised library.
void OnLibraryUnload(bool processEnding);

int32_t LibraryVersion();
int32_t Initialize(const int32_t* modeCode, intptr_t windowParameter);
int32_t Free();
int32_t SetCallbackFunc(ResultCallback resultCallback, NotificationCallback notificationCallback);

}  // namespace lumtar40
