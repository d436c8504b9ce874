#include "platform/clipboard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/known_folders.h"

namespace platform::clipboard {

namespace {

namespace fs = std::filesystem;

std::mutex g_mutex;
int g_lockFd = -1;

fs::path FolderPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return fs::path(runtime) / "Tavrin" / "clipboard";
  return fs::path(known_folders::TempFolder()) / ("Tavrin-" + std::to_string(::getuid())) / "clipboard";
}

// A real folder of this user (no link), so that nobody else can read or
// plant what the clipboard holds.
bool OwnFolder(const fs::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

bool MakeFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!OwnFolder(folder) || !OwnFolder(folder.parent_path())) return false;
  ::chmod(folder.c_str(), 0700);
  ::chmod(folder.parent_path().c_str(), 0700);
  return true;
}

fs::path FormatFile(const fs::path& folder, uint32_t format) { return folder / ("format-" + std::to_string(format)); }

}  // namespace

std::string Folder() { return FolderPath().string(); }

bool Open() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_lockFd >= 0) return false;
  const fs::path folder = FolderPath();
  if (!MakeFolder(folder)) return false;
  int fd = ::open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  g_lockFd = fd;
  return true;
}

bool Empty() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_lockFd < 0) return false;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(FolderPath(), ec)) {
    if (entry.path().filename().string().rfind("format-", 0) == 0) fs::remove(entry.path(), ec);
  }
  return true;
}

bool SetData(uint32_t format, const void* data, size_t size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_lockFd < 0 || (size != 0 && data == nullptr)) return false;
  const fs::path target = FormatFile(FolderPath(), format);
  fs::path temporary = target;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(temporary, target, ec);
  return !ec;
}

bool Close() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_lockFd < 0) return false;
  ::flock(g_lockFd, LOCK_UN);
  ::close(g_lockFd);
  g_lockFd = -1;
  return true;
}

std::optional<std::vector<uint8_t>> GetData(uint32_t format) {
  std::ifstream in(FormatFile(FolderPath(), format), std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes;
}

}  // namespace platform::clipboard
