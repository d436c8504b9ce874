// A fake module on the library's orchestrator that answers its commands with
// canned containers, for the tests of the processing steps. Each command
// answers from a queue (the last answer repeats); every call is recorded
// with its parameter text and the records of its input list.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modularity/ModuleOrchestrator.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"

namespace tavrin_test {

class CannedModule : public moduleprocessgl::IProcessFunction {
 public:
  struct Answer {
    int code = 0;
    // Null: no output list.
    std::shared_ptr<common::container::RclHolder> output;
    std::optional<std::string> text;
    // Runs on the input before the answer is given (a module that changes
    // its input in place).
    std::function<void(const TResultContainerList*)> onCall;
  };
  struct Call {
    int command = 0;
    bool jsonGiven = false;
    std::string json;
    std::vector<TResultContainer> input;
  };

  explicit CannedModule(const std::vector<int>& commands) : IProcessFunction(toCommands(commands)) {}

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override {
    Call call;
    call.command = command;
    call.jsonGiven = json != nullptr;
    if (json != nullptr) call.json = json;
    for (uint32_t i = 0; input != nullptr && input->List != nullptr && i < input->Count; ++i)
      call.input.push_back(input->List[i]);
    calls.push_back(call);
    if (output != nullptr) *output = nullptr;
    if (outputText != nullptr) *outputText = nullptr;
    Answer answer;
    const auto responder = responders_.find(command);
    if (responder != responders_.end()) {
      answer = responder->second(input, call.json);
    } else {
      auto it = answers_.find(command);
      if (it == answers_.end() || it->second.empty()) return 0;
      answer = it->second.front();
      if (it->second.size() > 1) it->second.pop_front();
    }
    if (answer.onCall) answer.onCall(input);
    if (answer.output && output != nullptr) *output = &answer.output->list();
    if (answer.text && outputText != nullptr) {
      text_ = *answer.text;
      *outputText = text_.data();
    }
    last_ = answer;
    return answer.code;
  }

  // Queues an answer for the command.
  Answer& answer(int command, int code, std::shared_ptr<common::container::RclHolder> output = nullptr) {
    Answer a;
    a.code = code;
    a.output = std::move(output);
    answers_[command].push_back(a);
    return answers_[command].back();
  }
  void clearAnswers(int command) { answers_.erase(command); }
  // Answers the command by the function of its input and parameter text.
  using Responder = std::function<Answer(const TResultContainerList*, const std::string&)>;
  void respondWith(int command, Responder responder) { responders_[command] = std::move(responder); }

  std::vector<Call> callsOf(int command) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.command == command) out.push_back(c);
    return out;
  }
  std::vector<int> commands() const {
    std::vector<int> out;
    for (const Call& c : calls) out.push_back(c.command);
    return out;
  }

  std::vector<Call> calls;

 private:
  static std::vector<moduleprocessgl::eProcessGlCommands> toCommands(const std::vector<int>& commands) {
    std::vector<moduleprocessgl::eProcessGlCommands> out;
    for (int command : commands) out.push_back(static_cast<moduleprocessgl::eProcessGlCommands>(command));
    return out;
  }

  std::map<int, std::deque<Answer>> answers_;
  std::map<int, Responder> responders_;
  Answer last_;
  std::string text_;
};

// Registers a canned module for the scope of a test, each under its own ID.
class ScopedCannedModule {
 public:
  explicit ScopedCannedModule(const std::vector<int>& commands)
      : module(std::make_shared<CannedModule>(commands)), id_(nextId()) {
    common::modularity::ModuleOrchestrator::Instance().Register(module, id_, "CannedModule", {});
  }
  ~ScopedCannedModule() { common::modularity::ModuleOrchestrator::Instance().Unregister(id_); }
  ScopedCannedModule(const ScopedCannedModule&) = delete;
  ScopedCannedModule& operator=(const ScopedCannedModule&) = delete;

  CannedModule* operator->() { return module.get(); }
  std::shared_ptr<CannedModule> module;

 private:
  static uint64_t nextId() {
    static std::atomic<uint64_t> id{0x7E58000000000000ull};
    return ++id;
  }
  uint64_t id_;
};

}  // namespace tavrin_test
