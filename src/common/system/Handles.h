// Closing system handles held by device and event holders. On this platform
// a handle is a file descriptor and -1 stands for no handle.
#pragma once

#include <unistd.h>

using SystemHandle = int;
inline constexpr SystemHandle kNoHandle = -1;

// Closes a handle that is set and marks the variable as holding none.
inline void CloseHandleAndClear(SystemHandle& handle) {
  if (handle != kNoHandle) {
    ::close(handle);
    handle = kNoHandle;
  }
}
