#include "common/files/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

bool ReadFileToString(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0) return false;
  out.resize(static_cast<size_t>(size));
  in.read(out.data(), static_cast<std::streamsize>(size));
  return !in.fail() && !in.bad();
}

bool WriteFileCreatingDirectories(const std::filesystem::path& path, const void* data, size_t size) {
  namespace fs = std::filesystem;
  fs::path parent = path.parent_path();
  if (!parent.empty()) {
    if (!fs::exists(parent)) {
      fs::create_directories(parent);
    } else if (!fs::is_directory(parent)) {
      return false;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  if (size > 0) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return out.good();
}

bool SetFileLastWriteTime(const SlashPath& path, int64_t seconds) {
  std::string p = path.ToString();
  struct stat st {};
  if (p.empty() || ::stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (seconds == 0) return true;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, p.c_str(), times, 0) == 0;
}

bool GetFileTimes(const SlashPath& path, int64_t& creation, int64_t& access, int64_t& write) {
  std::string p = path.ToString();
  if (p.empty()) return false;
  struct statx sx {};
  if (::statx(AT_FDCWD, p.c_str(), 0, STATX_ATIME | STATX_MTIME | STATX_BTIME, &sx) != 0) return false;
  if ((sx.stx_mask & (STATX_ATIME | STATX_MTIME)) != (STATX_ATIME | STATX_MTIME)) return false;
  access = sx.stx_atime.tv_sec;
  write = sx.stx_mtime.tv_sec;
  creation = (sx.stx_mask & STATX_BTIME) ? static_cast<int64_t>(sx.stx_btime.tv_sec) : write;
  return true;
}
