// Fake modules and a log capture for the module framework tests.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/log/CaptureWriter.h"
#include "common/log/logger.h"
#include "modularity/ModuleProcessFunction.h"

namespace modtest {

// A module whose answers are given by a callable; it records every call.
class FakeModule : public moduleprocessgl::IProcessFunction {
 public:
  using Handler = std::function<int(int command, const TResultContainerList*, const char*,
                                    TResultContainerList**, char**)>;

  FakeModule(std::initializer_list<int32_t> commands, Handler handler)
      : IProcessFunction(commands), handler(std::move(handler)) {}
  ~FakeModule() override {
    if (destroyed) *destroyed = true;
  }

  int process(int command, const TResultContainerList* input, const char* json,
              TResultContainerList** output, char** outputText) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      calls.push_back(command);
    }
    return handler(command, input, json, output, outputText);
  }

  // Declares a command whose pointers carry something else than lists.
  void Declare(int32_t command, moduleprocessgl::CommandData input, moduleprocessgl::CommandData output) {
    DeclareData(command, input, output);
  }
  // Declares commands callable with what a caller read from a JSON text.
  void Callable(std::initializer_list<int32_t> commands) { DeclareCallable(commands); }
  // Declares how a caller whose only success is 0 reads the module's codes.
  void Success(std::initializer_list<int32_t> commands, std::initializer_list<int> results) {
    DeclareSuccess(commands, results);
  }
  void SuccessWithOutput(std::initializer_list<int32_t> commands, std::initializer_list<int> results) {
    DeclareSuccessWithOutput(commands, results);
  }
  void GoingOn(std::initializer_list<int32_t> commands, std::initializer_list<int> results) {
    DeclareGoingOn(commands, results);
  }

  std::vector<int> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
  int CallCount(int command) {
    auto c = Calls();
    return static_cast<int>(std::count(c.begin(), c.end(), command));
  }

  Handler handler;
  std::shared_ptr<bool> destroyed;
  std::mutex mutex;
  std::vector<int> calls;
};

// A handler answering `value` to every command.
inline FakeModule::Handler Answer(int value) {
  return [value](int, const TResultContainerList*, const char*, TResultContainerList**, char**) {
    return value;
  };
}

// Captures the library logger's lines for one test: logging on at Debug.
class LogCapture {
 public:
  LogCapture() {
    static std::shared_ptr<testlog::CaptureWriter> writer = [] {
      auto w = std::make_shared<testlog::CaptureWriter>();
      w->level = common::log::level::Debug;
      common::log::get_logger()->add_writer(w);
      return w;
    }();
    writer_ = writer;
    writer_->take();
    auto logger = common::log::get_logger();
    savedEnabled_ = logger->enabled;
    savedExplicit_ = logger->explicitly_set;
    savedThreshold_ = logger->threshold;
    logger->enabled = true;
    logger->threshold = common::log::level::Debug;
  }
  ~LogCapture() {
    auto logger = common::log::get_logger();
    logger->enabled = savedEnabled_;
    logger->explicitly_set = savedExplicit_;
    logger->threshold = savedThreshold_;
  }

  std::vector<testlog::Captured> Take() { return writer_->take(); }
  // Messages only, in order.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (auto& r : Take()) out.push_back(r.message);
    return out;
  }

 private:
  std::shared_ptr<testlog::CaptureWriter> writer_;
  bool savedEnabled_ = false;
  bool savedExplicit_ = false;
  int32_t savedThreshold_ = 0;
};

inline bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

inline size_t IndexOf(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<size_t>(std::find(lines.begin(), lines.end(), text) - lines.begin());
}

}  // namespace modtest
