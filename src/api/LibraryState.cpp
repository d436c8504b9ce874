/*
 * Hands out single process-wide instances; the API lock is the modularity layer's own mutex, not a
 * second one.
 */
#include "api/LibraryState.h"

#include "modularity/ApiLock.h"

namespace lumtar40 {

namespace {
std::atomic<Lumtar40*> g_mainObject{nullptr};
}

LibraryState& State() {
  static LibraryState state;
  return state;
}

Lumtar40* MainObject() { return g_mainObject.load(); }

// Replaces the pointer only; the previous object is not deleted.
void SetMainObject(Lumtar40* object) { g_mainObject.store(object); }

std::recursive_mutex& ApiMutex() { return common::modularity::ApiMutex(); }

std::shared_mutex& ObjectLifetimeMutex() {
  static std::shared_mutex mutex;
  return mutex;
}

}  // namespace lumtar40
