// The start-failure watch and the page's reading summary.
#include "ReadingReport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <regex>

namespace host {
namespace {

// A line that only the watch writes, to learn that the copier has read
// everything written before it.
constexpr const char kMark[] = "\x1btavrin-host-mark\n";
constexpr size_t kMarkLength = sizeof(kMark) - 1;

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

// The copier: every line from `in` goes to `out`; a start-failure line is
// also told to `news` as "F<module>\t<reason>\n", a mark as "M\n".
[[noreturn]] void Copy(int in, int out, int news) {
  static const std::regex kLine("Tavrin: module \"([^\"]+)\" could not start: ([^\n]*)");
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end + 1);
      pending.erase(0, end + 1);
      // The mark may end a line the library left unfinished.
      if (line.size() >= kMarkLength && line.compare(line.size() - kMarkLength, kMarkLength, kMark) == 0) {
        WriteAll(out, line.data(), line.size() - kMarkLength);
        WriteAll(news, "M\n", 2);
        continue;
      }
      WriteAll(out, line.data(), line.size());
      std::smatch match;
      if (std::regex_search(line, match, kLine)) {
        const std::string told = "F" + match[1].str() + "\t" + match[2].str() + "\n";
        WriteAll(news, told.data(), told.size());
      }
    }
  }
  if (!pending.empty()) WriteAll(out, pending.data(), pending.size());
  ::_exit(0);
}

}  // namespace

StartFailureWatch::~StartFailureWatch() { Stop(); }

bool StartFailureWatch::Start() {
  if (copier_ >= 0) return true;
  int lines[2];
  int news[2];
  if (::pipe2(lines, O_CLOEXEC) != 0) return false;
  if (::pipe2(news, O_CLOEXEC) != 0) {
    ::close(lines[0]);
    ::close(lines[1]);
    return false;
  }
  std::fflush(stderr);
  const int original = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const pid_t child = original < 0 ? -1 : ::fork();
  if (child == 0) {
    // The copier holds nothing of this process's but the pipes and the
    // original standard error.
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
    ::close(lines[1]);
    ::close(news[0]);
    Copy(lines[0], original, news[1]);
  }
  ::close(lines[0]);
  ::close(news[1]);
  if (child < 0 || ::dup2(lines[1], STDERR_FILENO) < 0) {
    if (child > 0) {
      ::close(lines[1]);
      ::waitpid(child, nullptr, 0);
    } else {
      ::close(lines[1]);
    }
    if (original >= 0) ::close(original);
    ::close(news[0]);
    return false;
  }
  ::close(lines[1]);
  original_ = original;
  news_ = news[0];
  copier_ = child;
  return true;
}

void StartFailureWatch::Stop() {
  if (copier_ < 0) return;
  std::fflush(stderr);
  // The copier reads to the end once standard error no longer is the pipe.
  ::dup2(original_, STDERR_FILENO);
  ::close(original_);
  ::close(news_);
  ::waitpid(copier_, nullptr, 0);
  original_ = news_ = copier_ = -1;
}

std::map<std::string, std::string> StartFailureWatch::Failures() {
  if (copier_ < 0) return failures_;
  std::fflush(stderr);
  WriteAll(STDERR_FILENO, kMark, kMarkLength);
  // Everything the copier tells up to its answer to the mark.
  for (;;) {
    size_t end;
    bool marked = false;
    while ((end = pending_.find('\n')) != std::string::npos) {
      const std::string told = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (told == "M") {
        marked = true;
        break;
      }
      const size_t tab = told.find('\t');
      if (told.size() > 1 && told[0] == 'F' && tab != std::string::npos)
        failures_.emplace(told.substr(1, tab - 1), told.substr(tab + 1));
    }
    if (marked) break;
    pollfd wait{news_, POLLIN, 0};
    if (::poll(&wait, 1, 5000) <= 0) break;
    char buffer[1024];
    const ssize_t n = ::read(news_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending_.append(buffer, static_cast<size_t>(n));
  }
  return failures_;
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
  if (mrz != page.end() && mrz->value("found", false)) return true;
  const auto barcodes = page.find("barcodes");
  if (barcodes == page.end() || !barcodes->is_object()) return false;
  const auto codes = barcodes->find("codes");
  return codes != barcodes->end() && codes->is_array() && !codes->empty();
}

}  // namespace host
