// The start-failure watch and the page's reading summary.
#include "ReadingReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <regex>

namespace host {
namespace {

// A line that only the watch writes, to learn that it has read everything
// written before it.
constexpr const char kMark[] = "\x1btavrin-host-mark\n";

// The modules behind the processing mask's reading bits.
struct ReadingModule {
  intptr_t bits;
  const char* name;
};
constexpr ReadingModule kReadingModules[] = {
    {0x40, "MRZ detector"},  // MRZ reading
    {0x400, "MRZ reader"},   // through the MRZ reader module
};

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

StartFailureWatch::~StartFailureWatch() { Stop(); }

bool StartFailureWatch::Start() {
  if (original_ >= 0) return true;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  std::fflush(stderr);
  original_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (original_ < 0 || ::dup2(ends[1], STDERR_FILENO) < 0) {
    if (original_ >= 0) ::close(original_);
    original_ = -1;
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  ::close(ends[1]);
  readEnd_ = ends[0];
  thread_ = std::thread(&StartFailureWatch::Pass, this);
  return true;
}

void StartFailureWatch::Stop() {
  if (original_ < 0) return;
  std::fflush(stderr);
  // The pipe ends when its last write end, standard error, is replaced.
  ::dup2(original_, STDERR_FILENO);
  if (thread_.joinable()) thread_.join();
  ::close(readEnd_);
  ::close(original_);
  readEnd_ = original_ = -1;
}

std::map<std::string, std::string> StartFailureWatch::Failures() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (original_ >= 0 && thread_.joinable()) {
    std::fflush(stderr);
    const uint64_t mark = ++marksWritten_;
    lock.unlock();
    WriteAll(STDERR_FILENO, kMark, sizeof(kMark) - 1);
    lock.lock();
    seen_.wait_for(lock, std::chrono::seconds(5), [&] { return marksSeen_ >= mark; });
  }
  return failures_;
}

void StartFailureWatch::Pass() {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(readEnd_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end + 1);
      pending.erase(0, end + 1);
      if (line == kMark) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++marksSeen_;
        seen_.notify_all();
        continue;
      }
      WriteAll(original_, line.data(), line.size());
      Scan(line);
    }
  }
  if (!pending.empty()) WriteAll(original_, pending.data(), pending.size());
  std::lock_guard<std::mutex> lock(mutex_);
  marksSeen_ = marksWritten_;
  seen_.notify_all();
}

void StartFailureWatch::Scan(const std::string& line) {
  static const std::regex kLine("Tavrin: module \"([^\"]+)\" could not start: ([^\n]*)");
  std::smatch match;
  if (!std::regex_search(line, match, kLine)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.emplace(match[1].str(), match[2].str());
}

nlohmann::json ReadingModules(intptr_t mask, const std::map<std::string, std::string>& failures) {
  nlohmann::json modules = nlohmann::json::array();
  for (const ReadingModule& m : kReadingModules) {
    if ((mask & m.bits) == 0) continue;
    const auto failed = failures.find(m.name);
    if (failed == failures.end())
      modules.push_back({{"name", m.name}, {"ran", true}});
    else
      modules.push_back({{"name", m.name}, {"ran", false}, {"reason", failed->second}});
  }
  return modules;
}

bool FoundAnything(const nlohmann::json& page) {
  const auto mrz = page.find("mrz");
  return mrz != page.end() && mrz->value("found", false);
}

}  // namespace host
