/*
 * Turns a lock name into a file in a per-user folder and lets flock on that file carry the lock.
 * Holding is tied to an open descriptor: NamedLock keeps one until it is destroyed, while
 * NamedLockExists probes by trying to take the lock for a moment. The file stays behind after
 * release, so its presence alone says nothing.
 */
#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/known_folders.h"

namespace platform {

namespace {

// A lock name becomes one file name: path separators and other unsafe
// characters are replaced.
std::string FileNameOf(const std::string& name) {
  // Different names can meet in one file: "a/b" and "a.b" both become "a_b".
  std::string out;
  for (char c : name) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '{' || c == '}';
    out += safe ? c : '_';
  }
  return out.empty() ? std::string("_") : out;
}

std::string LockPath(const std::string& name) { return NamedLockFolder() + "/" + FileNameOf(name) + ".lock"; }

}  // namespace

std::string NamedLockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path folder = runtime && runtime[0] == '/'
                                     ? std::filesystem::path(runtime) / "Tavrin" / "locks"
                                     : std::filesystem::path(known_folders::TempFolder()) /
                                           ("Tavrin-" + std::to_string(::getuid())) / "locks";
  std::error_code ec;
  // The error code keeps a failure from throwing; without the folder, opening the lock file fails
  // and the lock reads as not held.
  std::filesystem::create_directories(folder, ec);
  ::chmod(folder.parent_path().c_str(), 0700);
  ::chmod(folder.c_str(), 0700);
  return folder.string();
}

bool NamedLockExists(const std::string& name) {
  const int fd = ::open(LockPath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  bool held = false;
  // A file of mode 0664 has the group write bit within 0022 and so reports as not held.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0022) == 0) {
    // Someone holds it when it cannot be taken now.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      held = errno == EWOULDBLOCK;
    } else {
      ::flock(fd, LOCK_UN);
    }
  }
  ::close(fd);
  return held;
}

NamedLock::NamedLock(const std::string& name) {
  const int fd = ::open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // The lock belongs to this one opening of the file, so a second NamedLock of the same name fails
  // even within one process. Nothing waits here; callers must ask Held().
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

NamedLock::~NamedLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
