// What the host program's report says about the reading of a page beyond the
// results: which reading modules ran, and why a module that did not could
// not start, from the library's start-failure lines.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace host {

// Watches this process's standard error for the library's start-failure
// lines ("Tavrin: module "NAME" could not start: REASON") while passing
// everything on unchanged: standard error becomes a pipe that a thread of
// its own reads and copies to the original stream.
class StartFailureWatch {
 public:
  StartFailureWatch() = default;
  ~StartFailureWatch();
  StartFailureWatch(const StartFailureWatch&) = delete;
  StartFailureWatch& operator=(const StartFailureWatch&) = delete;

  // False (and standard error left as it is) when the pipe cannot be made.
  bool Start();
  // Puts standard error back; every line written so far is passed on.
  void Stop();
  // The modules that could not start, with their reasons, as of every line
  // written before the call.
  std::map<std::string, std::string> Failures();

 private:
  void Pass();
  void Scan(const std::string& line);

  int original_ = -1;
  int readEnd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::string> failures_;
  uint64_t marksWritten_ = 0;
  uint64_t marksSeen_ = 0;
  std::condition_variable seen_;
};

// The reading modules that the processing mask asks for, each with whether
// it ran and, when it did not, why:
//   [{"name": "MRZ detector", "ran": false, "reason": "..."}, {"name": "MRZ reader", "ran": true}]
nlohmann::json ReadingModules(intptr_t mask, const std::map<std::string, std::string>& failures);

// Whether the reading of a page found anything (its "mrz" member).
bool FoundAnything(const nlohmann::json& page);

}  // namespace host
