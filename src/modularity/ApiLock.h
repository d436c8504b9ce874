// The two locks of the main library shared by all threads: the API lock,
// taken by the exported functions and the device disconnection, and the lock
// of the common reader callback. Both are recursive, so a call made from
// within a callback on the thread that holds the lock enters.
#pragma once

#include <mutex>

namespace common::modularity {

// The answer of an exported call that finds the API lock held by another
// thread (ZOMA_Error_Busy).
inline constexpr int kApiBusy = 14;

std::recursive_mutex& ApiMutex();
std::recursive_mutex& ReaderCallbackMutex();

// Holds the API lock for one exported call. Try: the lock is taken only when
// free or held by this thread; check owns() and answer kApiBusy when not.
// Wait: blocks until the lock is free.
class ApiLockGuard {
 public:
  enum class Mode { Try, Wait };
  explicit ApiLockGuard(Mode mode = Mode::Try);
  ~ApiLockGuard();
  ApiLockGuard(const ApiLockGuard&) = delete;
  ApiLockGuard& operator=(const ApiLockGuard&) = delete;

  bool owns() const { return owns_; }

 private:
  bool owns_;
};

}  // namespace common::modularity
