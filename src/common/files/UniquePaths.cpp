#include <sys/random.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <random>

#include <fmt/format.h>

#include "common/files/FileUtils.h"

namespace {

// True when anything, a dangling link included, holds the name.
bool PathTaken(const SlashPath& path) {
  struct stat st {};
  std::string s = path.ToString();
  return !s.empty() && ::lstat(s.c_str(), &st) == 0;
}

}  // namespace

std::string MakeTimestampText() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&t, &local);
  char buffer[256];
  size_t n = std::strftime(buffer, sizeof(buffer), "%Y.%m.%d-%H.%M.%S", &local);
  auto ticks = duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(now.time_since_epoch()).count();
  return fmt::format("{}.{}", std::string(buffer, n), ticks % 10000000);
}

SlashPath MakeUniqueTimestampPath(const SlashPath& folder) { return MakeUniquePath(folder, MakeTimestampText()); }

SlashPath MakeUniquePath(const SlashPath& folder, const std::string& name) {
  SlashPath candidate = SlashPath::Join(folder, name);
  for (uint64_t n = 0; PathTaken(candidate); ++n) candidate = SlashPath(fmt::format("{}.{}", candidate.ToString(), n));
  return candidate;
}

SlashPath MakeGuidPath(const SlashPath& folder) {
  uint8_t b[16];
  if (::getrandom(b, sizeof(b), 0) != static_cast<ssize_t>(sizeof(b))) {
    std::random_device rd;
    for (auto& x : b) x = static_cast<uint8_t>(rd());
  }
  // A random (version 4, RFC 4122 variant) GUID, bytes in text order.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  std::string text = fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}", b[0],
      b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return SlashPath::Join(folder, text);
}
