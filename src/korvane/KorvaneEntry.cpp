// The reader library's exported entry points.
#include <cstdint>

#include "common/export.h"
#include "korvane/Commands.h"

TAVRIN_EXPORT int32_t RdrPassport(uint32_t command, void* parameter) {
  korvane::FirstCallSetup();
  return korvane::ReaderCommandDispatcher(command, parameter, 1, 0);
}

TAVRIN_EXPORT int32_t RdrPassportDevice(uint32_t command, void* parameter, uint64_t device) {
  korvane::FirstCallSetup();
  return korvane::ReaderCommandDispatcher(command, parameter, 0, device);
}

// Two names of one function that does nothing.
TAVRIN_EXPORT int32_t _SetLogFunction(void*, void*) { return 0; }
TAVRIN_EXPORT int32_t _SetNotifyFunction(void*, void*) __attribute__((alias("_SetLogFunction")));

// When the library leaves the process: callbacks cleared, every opened
// reader shut down.
__attribute__((destructor)) static void KorvaneDetach() { korvane::DetachCleanup(); }
