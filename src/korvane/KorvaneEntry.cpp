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

namespace {

// Made when the library is loaded, so that its destructor runs after those
// of every record the library makes later. When the process ends with the
// library loaded, the exit handlers run it before the library destructor
// below, which then must not touch the destroyed records (the stop at exit
// the first opened reader added has shut the readers down before they
// went); when the library is unloaded it runs after the library destructor.
struct LoadWatch {
  ~LoadWatch() { korvane::EndCleanup(); }
} loadWatch;

}  // namespace

// When the library is unloaded: callbacks cleared, every opened reader shut
// down, while the library's records still stand.
__attribute__((destructor)) static void KorvaneDetach() { korvane::CleanUpOnce(); }
