#include "common/files/PrivateFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "common/files/RequestFolders.h"
#include "platform/known_folders.h"

namespace common::files {

namespace fs = std::filesystem;

namespace {

std::string reason(const fs::path& path, const char* what) { return path.string() + ": " + what; }

std::string reasonErrno(const fs::path& path) { return path.string() + ": " + std::strerror(errno); }

bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool writeAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

fs::path privateDebugRoot() {
  std::string local;
  if (platform::known_folders::GetKnownFolderPath(platform::known_folders::FOLDERID_LocalAppData, local) !=
          platform::known_folders::S_OK ||
      local.empty())
    return {};
  return fs::path(local) / "Tavrin" / "Logs";
}

bool isPrivateFolder(const fs::path& folder, std::string& error) {
  struct stat st {};
  if (folder.empty()) {
    error = "no folder";
    return false;
  }
  if (::lstat(folder.c_str(), &st) != 0) {
    error = reasonErrno(folder);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    error = reason(folder, "a link");
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = reason(folder, "not a folder");
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = reason(folder, "owned by another user");
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = reason(folder, "writable by the group or others");
    return false;
  }
  return true;
}

bool makePrivateRoot(const fs::path& root, std::string& error) {
  if (root.empty() || !root.is_absolute()) {
    error = "no private root";
    return false;
  }
  // The parents are the user's own folders (a home reached through a link
  // is usual); only the missing ones are made, owner-only.
  std::vector<fs::path> missing;
  for (fs::path p = root.lexically_normal(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) break;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      error = reasonErrno(*it);
      return false;
    }
  return isPrivateFolder(root, error);
}

fs::path folderBelow(const fs::path& root, const std::string& name) {
  if (root.empty() || name.empty()) return {};
  const fs::path relative(name);
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return {};
  for (const fs::path& part : relative)
    if (part == "..") return {};
  return (root / relative).lexically_normal();
}

fs::path makeNamedPrivateFolder(const fs::path& root, const std::string& name, std::string& error) {
  const fs::path below = folderBelow(root, name);
  if (below.empty()) {
    error = "not a relative name below the private root";
    return {};
  }
  return makePrivateFolders(root, below, error);
}

fs::path makePrivateFolders(const fs::path& root, const fs::path& folder, std::string& error) {
  if (!isPrivateFolder(root, error)) return {};
  const fs::path relative = folder.lexically_normal().lexically_relative(root.lexically_normal());
  if (relative.empty()) {
    error = reason(folder, "not below the private root");
    return {};
  }
  fs::path current = root;
  for (const fs::path& part : relative) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      error = reason(folder, "not below the private root");
      return {};
    }
    current /= part;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
      error = reasonErrno(current);
      return {};
    }
    if (!isPrivateFolder(current, error)) return {};
  }
  // A part replaced by a link meanwhile must not lead the files elsewhere.
  std::error_code ec;
  const fs::path realRoot = fs::canonical(root, ec);
  const fs::path realFolder = ec ? fs::path() : fs::canonical(current, ec);
  if (ec || !pathWithin(realRoot, realFolder)) {
    error = reason(folder, "leaves the private root");
    return {};
  }
  return realFolder;
}

fs::path makeFreshPrivateFolder(const fs::path& root, const std::string& prefix, std::string& error) {
  if (!isPrivateFolder(root, error)) return {};
  if (prefix.find('/') != std::string::npos || prefix == "." || prefix == "..") {
    error = "a prefix with a folder part";
    return {};
  }
  std::string pattern = (root / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = reasonErrno(pattern);
    return {};
  }
  std::error_code ec;
  const fs::path real = fs::canonical(pattern, ec);
  if (ec) {
    error = reason(pattern, "cannot be resolved");
    return {};
  }
  return real;
}

bool writePrivateFile(const fs::path& folder, const std::string& name, std::string_view bytes, PrivateWrite how,
                      std::string& error) {
  if (!plainName(name)) {
    error = "not a plain file name: " + name;
    return false;
  }
  if (!isPrivateFolder(folder, error)) return false;
  const fs::path path = folder / name;
  if (how == PrivateWrite::Append) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
      fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
      struct stat st {};
      if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)) {
        ::close(fd);
        error = reason(path, "not a file of this user alone");
        return false;
      }
    }
    if (fd < 0) {
      error = reasonErrno(path);
      return false;
    }
    const bool written = writeAll(fd, bytes);
    if (::close(fd) != 0 || !written) {
      error = reasonErrno(path);
      return false;
    }
    return true;
  }
  std::string temp = (folder / ("." + name + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = reasonErrno(temp);
    return false;
  }
  bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes);
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    error = reasonErrno(path);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace common::files
