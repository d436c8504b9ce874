// Measures time across runs: the total of earlier runs plus, while running,
// the time since the last start, in whole milliseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class Stopwatch {
 public:
  explicit Stopwatch(std::string name) : name_(std::move(name)) { Start(); }

  // Starts (or resumes) a run; the total is kept.
  void Start() {
    running_ = true;
    start_ns_ = Now();
  }
  uint64_t ElapsedMs() const {
    if (!running_) return total_ms_;
    double seconds = static_cast<double>(Now() - start_ns_) / 1e9;
    return total_ms_ + static_cast<uint64_t>(seconds * 1000.0);
  }
  void Stop() {
    total_ms_ = ElapsedMs();
    running_ = false;
  }
  void Reset() {
    total_ms_ = 0;
    running_ = false;
  }
  bool running() const { return running_; }
  const std::string& name() const { return name_; }

 private:
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  std::string name_;
  bool running_ = false;
  int64_t start_ns_ = 0;
  uint64_t total_ms_ = 0;
};
