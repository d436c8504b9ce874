// Start-failure lines of the modules, once per process and module.
#include "common/log/start_failure.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "common/log/logger.h"

namespace common::log {
namespace {

std::mutex g_mutex;

// An object of the library itself: hosts unload and load the libraries
// again, and a set left on the heap would be lost with each unload.
std::set<std::string>& Reported() {
  static std::set<std::string> reported;
  return reported;
}

}  // namespace

std::string start_failure_line(std::string_view module, std::string_view reason) {
  std::string line = "Tavrin: module \"";
  line.append(module);
  line += "\" could not start: ";
  line.append(reason);
  // One line: a reason never breaks it.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

bool report_start_failure(std::string_view module, std::string_view reason) {
  const std::string line = start_failure_line(module, reason);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!Reported().emplace(module).second) return false;
  // With logging on, the logger's own writer puts the line on standard
  // error; otherwise it is written here.
  auto logger = get_logger();
  if (logger->accepts(level::Error)) {
    logger->log("start", level::Error, "{}", line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
  return true;
}

}  // namespace common::log
