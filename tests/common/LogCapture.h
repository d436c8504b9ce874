// Captures what the library's logger writes during a test: logging on at
// Debug level while the object lives, off again afterwards.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "common/log/CaptureWriter.h"
#include "common/log/logger.h"

namespace tavrin_test {

class LogCapture {
 public:
  LogCapture() {
    capture_->level = common::log::level::Debug;
    auto lg = common::log::get_logger();
    lg->add_writer(capture_);
    lg->enabled = true;
    lg->threshold = common::log::level::Debug;
  }
  ~LogCapture() {
    auto lg = common::log::get_logger();
    lg->enabled = false;
    lg->threshold = common::log::level::Info;
  }
  std::vector<testlog::Captured> take() { return capture_->take(); }
  // Number of captured lines (taken) whose message contains `text`.
  size_t count(const std::string& text) {
    auto lines = take();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const testlog::Captured& c) {
      return c.message.find(text) != std::string::npos;
    }));
  }

 private:
  std::shared_ptr<testlog::CaptureWriter> capture_ = std::make_shared<testlog::CaptureWriter>();
};

}  // namespace tavrin_test
