/*
 * Creates folders and writes files with owner-only permissions, refusing a symbolic link as the
 * final name and reporting every failure as false.
 */
#include "authenticity/holo/PrivateFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace holo {

bool makePrivateFolder(const std::filesystem::path& folder) {
  const std::string name = folder.string();
  if (name.empty()) return false;
  if (::mkdir(name.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat describes a link itself, where stat would describe its target and hide the link from the
  // test below.
  if (::lstat(name.c_str(), &info) != 0) return false;
  if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) return false;
  if ((info.st_mode & 0777) != 0700 && ::chmod(name.c_str(), 0700) != 0) return false;
  return true;
}

bool writePrivateFile(const std::filesystem::path& file, const void* data, size_t size) {
  const std::string name = file.string();
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The mode given to open applies only to a newly created file; this also tightens an existing
  // one before data is written.
  bool ok = ::fchmod(fd, 0600) == 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t written = 0;
  while (ok && written < size) {
    const ssize_t n = ::write(fd, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else written += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace holo
