// Named locks of the current user, standing in for the system's named
// mutexes: a lock file in the user's runtime folder ($XDG_RUNTIME_DIR/Tavrin/
// locks, else a private folder under the temporary folder), held with flock.
// The lock "exists" while some process of the user holds it; the system
// frees it when that process ends. Files that another user owns, or that
// others may write, never count, so no other user can set a lock.
#pragma once

#include <string>

namespace platform {

// The folder of the named locks (created, private to the user).
std::string NamedLockFolder();

// True when a process of this user holds the lock of that name.
bool NamedLockExists(const std::string& name);

// Holds the lock of a name for its lifetime.
class NamedLock {
 public:
  explicit NamedLock(const std::string& name);
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
