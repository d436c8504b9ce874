#include "api/RequestedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "common/config/TavrinConfig.h"
#include "common/files/ModuleFile.h"
#include "platform/registry.h"

namespace lumtar40 {

namespace {

// A file larger than this is not read into a result.
constexpr uint64_t kMaxFileBytes = 1ull << 30;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The parts of a slash-separated path; empty parts and "." dropped. False
// for a "..".
bool SplitParts(const std::string& path, std::vector<std::string>& parts) {
  parts.clear();
  size_t from = 0;
  while (from <= path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(from, slash - from);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    from = slash + 1;
  }
  return true;
}

// The folder without trailing slashes ("/" stays).
std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The settings registry's hive files and the folders that hold them (a
// saved hive is written there first under another name).
struct RegistryPlaces {
  std::vector<struct stat> files, folders;

  RegistryPlaces() {
    for (auto hive : {platform::registry::Hive::CurrentUser, platform::registry::Hive::LocalMachine}) {
      const std::string path = platform::registry::HiveFilePath(hive);
      struct stat st {};
      if (!path.empty() && ::stat(path.c_str(), &st) == 0) files.push_back(st);
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos && ::stat(slash == 0 ? "/" : path.substr(0, slash).c_str(), &st) == 0)
        folders.push_back(st);
    }
  }
  bool isFile(const struct stat& st) const {
    return std::any_of(files.begin(), files.end(), [&st](const struct stat& f) { return SameFile(f, st); });
  }
  bool isFolder(const struct stat& st) const {
    return std::any_of(folders.begin(), folders.end(), [&st](const struct stat& f) { return SameFile(f, st); });
  }
};

enum class Opened { File, Missing, Refused };

// Opens the file the parts name below the folder, one level at a time and
// never following a link. Missing when the folder, a folder on the way or
// the file does not exist; Refused, with the reason, for a link, a file on
// the way or the settings folder.
Opened OpenBelow(const std::string& folder, const std::vector<std::string>& parts, const RegistryPlaces& registry,
                 Descriptor& file, std::string& reason) {
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return Opened::Missing;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      if (errno == ENOENT) return Opened::Missing;
      reason = errno == ENOTDIR || errno == ELOOP ? "a link or a file on the way" : "a folder on the way cannot be opened";
      return Opened::Refused;
    }
    dir.reset(next);
  }
  struct stat st {};
  if (::fstat(dir.get(), &st) == 0 && registry.isFolder(st)) {
    reason = "the settings folder";
    return Opened::Refused;
  }
  // Not blocking on a FIFO: the type is checked once it is open.
  file.reset(::openat(dir.get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() >= 0) return Opened::File;
  if (errno == ENOENT) return Opened::Missing;
  reason = errno == ELOOP ? "a link" : "cannot be opened";
  return Opened::Refused;
}

bool ReadWhole(int fd, std::string& bytes, std::string& reason) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = "not a regular file";
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    reason = "larger than 1 GiB";
    return false;
  }
  bytes.clear();
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  while (bytes.size() <= kMaxFileBytes) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = "cannot be read";
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  if (bytes.size() > kMaxFileBytes) {
    reason = "larger than 1 GiB";
    return false;
  }
  if (bytes.empty()) reason = "empty";
  return !bytes.empty();
}

}  // namespace

std::vector<std::string> RequestReadableFolders() {
  std::vector<std::string> folders;
  for (const std::string& folder :
       {common::TavrinConfig::GetRegistryInstallationPath(), common::TavrinConfig::GetRegistryDataPath(),
        GetModuleFolderUtf8(GetThisModuleHandle())}) {
    std::string slashed = folder;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // The file system's root, or a folder named with "..", would open far
    // more than the installation.
    std::vector<std::string> parts;
    if (!slashed.empty() && slashed[0] == '/' && SplitParts(slashed, parts) && !parts.empty())
      folders.push_back(WithoutTrailingSlash(slashed));
  }
  return folders;
}

bool ReadRequestedFile(std::string requested, const std::vector<std::string>& folders, std::string& bytes,
                       std::string& reason) {
  std::replace(requested.begin(), requested.end(), '\\', '/');
  if (requested.empty() || requested.find('\0') != std::string::npos) {
    reason = "no file name";
    return false;
  }
  std::vector<std::string> parts;
  if (!SplitParts(requested, parts)) {
    reason = "a \"..\" in the name";
    return false;
  }
  if (parts.empty()) {
    reason = "no file name";
    return false;
  }
  const RegistryPlaces registry;
  const bool absolute = requested[0] == '/';
  reason = absolute ? "outside the installation's folders" : "no such file in the installation's folders";
  for (const std::string& folder : folders) {
    std::vector<std::string> below = parts;
    if (absolute) {
      // A full path names a file within this folder when the folder's parts
      // begin it.
      std::vector<std::string> folderParts;
      if (!SplitParts(folder, folderParts) || folderParts.size() >= parts.size() ||
          !std::equal(folderParts.begin(), folderParts.end(), parts.begin()))
        continue;
      below.assign(parts.begin() + static_cast<std::ptrdiff_t>(folderParts.size()), parts.end());
    }
    Descriptor file;
    const Opened opened = OpenBelow(folder, below, registry, file, reason);
    if (opened == Opened::Refused) return false;
    if (opened == Opened::Missing) {
      reason = "no such file in the installation's folders";
      continue;  // looked for in the next folder
    }
    struct stat st {};
    if (::fstat(file.get(), &st) == 0 && registry.isFile(st)) {
      reason = "a settings file";
      return false;
    }
    return ReadWhole(file.get(), bytes, reason);
  }
  return false;
}

}  // namespace lumtar40
