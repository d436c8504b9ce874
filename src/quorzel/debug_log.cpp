#include "quorzel/debug_log.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>

#include <fmt/format.h>

#include "quorzel/module_paths.h"
#include "quorzel/registry_access.h"

namespace quorzel {

namespace {

std::string& ModuleFileNameStorage() {
  static std::string name;
  return name;
}

constinit std::atomic<bool> g_debug_log{false};
constinit std::atomic<bool> g_timed_log{false};

long ThreadId() { return ::syscall(SYS_gettid); }

std::string FileNameOnly(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void WriteLine(std::string line) {
  line += '\n';
  // One write per line, so that lines of several threads do not mix.
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace

void SetModuleFileName(std::string path) { ModuleFileNameStorage() = std::move(path); }
const std::string& ModuleFileName() { return ModuleFileNameStorage(); }

void SetDebugLogEnabled(bool on) { g_debug_log = on; }
bool DebugLogEnabled() { return g_debug_log; }
void SetTimedLogEnabled(bool on) { g_timed_log = on; }
bool TimedLogEnabled() { return g_timed_log; }

void ReadTimedLogSwitch() {
  SetTimedLogEnabled(RegReadInteger("Software\\Tavrin\\" + std::string(kProductName), "LogToDebugView") == 1);
}

uint64_t PrivateBytes() {
  // /proc/self/statm: size resident shared text lib data dt, in pages.
  std::ifstream statm("/proc/self/statm");
  uint64_t fields[6] = {};
  for (auto& f : fields)
    if (!(statm >> f)) return 0;
  long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? fields[5] * static_cast<uint64_t>(page) : 0;
}

std::string FormatDebugLine(std::string_view message) {
  const auto low = static_cast<int32_t>(static_cast<uint32_t>(PrivateBytes() & 0xFFFFFFFFu));
  return fmt::format("({}) {{{}}} {}: {}", ThreadId(), low, FileNameOnly(ModuleFileName()), message);
}

std::string FormatTimedLine(std::string_view message) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return fmt::format("({}) {} - {:02}:{:02}:{:02}.{:03}: {}", ThreadId(), GetModuleFileNameOnly(ThisModule()),
                     local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000, message);
}

void LogDebugMessage(std::string_view message) {
  if (!DebugLogEnabled()) return;
  try {
    WriteLine(FormatDebugLine(message));
  } catch (...) {
    // A line that cannot be built is dropped.
  }
}

void LogDebugMessageTimed(std::string_view message) {
  if (!TimedLogEnabled()) return;
  try {
    WriteLine(FormatTimedLine(message));
  } catch (...) {
  }
}

}  // namespace quorzel
