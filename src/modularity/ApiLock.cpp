#include "modularity/ApiLock.h"

namespace common::modularity {

std::recursive_mutex& ApiMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

std::recursive_mutex& ReaderCallbackMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

ApiLockGuard::ApiLockGuard(Mode mode) {
  if (mode == Mode::Wait) {
    ApiMutex().lock();
    owns_ = true;
  } else {
    owns_ = ApiMutex().try_lock();
  }
}

ApiLockGuard::~ApiLockGuard() {
  if (owns_) ApiMutex().unlock();
}

}  // namespace common::modularity
