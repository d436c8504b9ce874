// A fake module answering a chosen set of commands on the library's
// orchestrator, for tests of the processing steps and the scenario logic.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "modularity/ModuleOrchestrator.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"

namespace tavrin_test {

class FakeStepModule : public moduleprocessgl::IProcessFunction {
 public:
  explicit FakeStepModule(const std::vector<int>& commands) : IProcessFunction(toCommands(commands)) {}

  int process(int command, const TResultContainerList*, const char* json, TResultContainerList** output,
              char**) override {
    ++calls_[command];
    jsonGiven_ = json != nullptr;
    if (produce_ && output != nullptr) {
      produced_.clear();
      TResultContainer result{};
      result.result_type = 64;
      result.buf_length = 1;
      result.buffer = &byte_;
      produced_.add(result);
      *output = &produced_.list();
    }
    const auto it = answers_.find(command);
    return it == answers_.end() ? 0 : it->second;
  }

  void setAnswer(int command, int answer) { answers_[command] = answer; }
  void produceOne(bool on) { produce_ = on; }
  int calls(int command) const {
    const auto it = calls_.find(command);
    return it == calls_.end() ? 0 : it->second;
  }
  bool lastJsonWasGiven() const { return jsonGiven_; }

 private:
  static std::vector<moduleprocessgl::eProcessGlCommands> toCommands(const std::vector<int>& commands) {
    std::vector<moduleprocessgl::eProcessGlCommands> out;
    for (int command : commands) out.push_back(static_cast<moduleprocessgl::eProcessGlCommands>(command));
    return out;
  }

  std::map<int, int> answers_;
  std::map<int, int> calls_;
  bool jsonGiven_ = false;
  bool produce_ = false;
  uint8_t byte_ = 7;
  common::container::RclHolder produced_;
};

// Registers a fake module for the scope of a test; each under its own ID.
class ScopedFakeModule {
 public:
  explicit ScopedFakeModule(const std::vector<int>& commands)
      : fake(std::make_shared<FakeStepModule>(commands)), id_(nextId()) {
    common::modularity::ModuleOrchestrator::Instance().Register(fake, id_, "FakeStepModule", {});
  }
  ~ScopedFakeModule() { reset(); }
  ScopedFakeModule(const ScopedFakeModule&) = delete;
  ScopedFakeModule& operator=(const ScopedFakeModule&) = delete;

  // Unregisters the module before the end of the scope.
  void reset() {
    if (registered_) common::modularity::ModuleOrchestrator::Instance().Unregister(id_);
    registered_ = false;
  }

  std::shared_ptr<FakeStepModule> fake;

 private:
  static uint64_t nextId() {
    static std::atomic<uint64_t> id{0x7E57000000000000ull};
    return ++id;
  }
  uint64_t id_;
  bool registered_ = true;
};

}  // namespace tavrin_test
