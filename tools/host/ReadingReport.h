// What the host program's report says about the reading of a page beyond the
// results: which reading modules ran, and why a module that did not could
// not start, from the library's start-failure lines.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace host {

// Watches this process's standard error for the library's start-failure
// lines ("Tavrin: module "NAME" could not start: REASON") while passing
// everything on unchanged: standard error becomes a pipe that a child process
// reads and copies to the original stream, telling this process of every
// start-failure line through a second pipe. Being a process of its own, the
// copier passes on all that was written even when this process dies (a
// sanitizer's report, say). Start it before loading the library, while the
// process has one thread.
class StartFailureWatch {
 public:
  StartFailureWatch() = default;
  ~StartFailureWatch();
  StartFailureWatch(const StartFailureWatch&) = delete;
  StartFailureWatch& operator=(const StartFailureWatch&) = delete;

  // False (and standard error left as it is) when the pipes or the copier
  // cannot be made.
  bool Start();
  // Puts standard error back and waits for the copier to pass on the rest.
  void Stop();
  // The modules that could not start, with their reasons, as of every line
  // written before the call.
  std::map<std::string, std::string> Failures();

 private:
  int original_ = -1;
  int news_ = -1;  // the copier's reports
  int copier_ = -1;
  std::string pending_;
  std::map<std::string, std::string> failures_;
};

// The reading modules that the processing mask asks for, each with whether
// it ran and, when it did not, why:
//   [{"name": "MRZ detector", "ran": false, "reason": "..."}, {"name": "MRZ reader", "ran": true}]
nlohmann::json ReadingModules(intptr_t mask, const std::map<std::string, std::string>& failures);

// Whether the reading of a page found anything: its MRZ ("mrz") or a
// barcode ("barcodes").
bool FoundAnything(const nlohmann::json& page);

}  // namespace host
