// A writer that keeps what it receives, for logger tests.
#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/log/writers.h"

namespace testlog {

struct Captured {
  int32_t level;
  std::string tag;
  std::string message;
};

class CaptureWriter : public common::log::writer::base {
 public:
  void set_formatter(std::unique_ptr<common::log::base_formatter>) override {}
  void write(const common::log::record& rec) override {
    std::lock_guard<std::mutex> lock(mu);
    // Thrown before anything is stored, so a failed write leaves no record. The guard releases the
    // mutex on the way out.
    if (throw_on_write) throw std::runtime_error("writer failed");
    // Copied into strings, so the records stay valid after the call.
    records.push_back({rec.level, std::string(rec.tag), std::string(rec.message)});
  }
  void flush() override {
    std::lock_guard<std::mutex> lock(mu);
    ++flushes;
  }
  // Copies and clears under one lock, so each call returns just the records since the last. The
  // flush count is not reset.
  std::vector<Captured> take() {
    std::lock_guard<std::mutex> lock(mu);
    auto out = records;
    records.clear();
    return out;
  }

  std::mutex mu;
  std::vector<Captured> records;
  int flushes = 0;
  bool throw_on_write = false;
};

}  // namespace testlog
