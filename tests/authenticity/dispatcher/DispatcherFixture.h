// Fixtures of the authenticity dispatcher tests: a private orchestrator with
// fake check modules that record their commands and answer authenticity,
// portrait-comparison or fingerprint-comparison containers (one may throw,
// one may be slow), page images and document descriptions.
#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "authenticity/dispatcher/CAuthenticityLib.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"
#include "results/result_container.h"

namespace authtest {

using common::container::RclHolder;

// Commands seen by every fake of one test, in the order they arrived.
struct CallLog {
  std::mutex mutex;
  std::vector<int> commands;
  void add(int command) {
    std::lock_guard<std::mutex> lock(mutex);
    commands.push_back(command);
  }
  std::vector<int> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(commands);
  }
};

// What a fake answers for one of its commands: a container of `resultType`
// with one check of `checkType` whose one element has `elementResult`.
struct Answer {
  int32_t command;
  uint32_t checkType;
  uint16_t elementResult = 1;
  uint32_t resultType = 20;
};

// An owned container of the result type holding one check of one element.
inline void addCheckContainer(RclHolder& holder, uint32_t resultType, uint32_t checkType, uint16_t elementResult,
                              uint32_t page = 0) {
  // The largest element record, zeroed: every kind starts with its result.
  alignas(8) unsigned char element[sizeof(TAuthenticityOCRSecurityTextElement)] = {};
  std::memcpy(element, &elementResult, sizeof elementResult);
  TAuthenticityCheckResult check{static_cast<int32_t>(checkType), elementResult, 0, nullptr};
  check.Reserve(1);
  check.List[0] = element;
  check.Count = 1;
  TAuthenticityCheckList list{0, nullptr};
  list.Add(&check);
  TResultContainer c{};
  c.result_type = resultType;
  c.buf_length = sizeof list;
  c.buffer = reinterpret_cast<uint8_t*>(&list);
  c.page_idx = page;
  holder.addCopy(c);
  list.Clear();
  check.Clear();
}

class FakeCheck : public moduleprocessgl::IProcessFunction {
 public:
  FakeCheck(std::vector<int32_t> commands, std::vector<Answer> answers, CallLog& log)
      : IProcessFunction(toCommands(commands)), answers_(std::move(answers)), log_(log) {}
  int process(int command, const TResultContainerList* input, const char*, TResultContainerList** output,
              char**) override {
    log_.add(command);
    if (throws) throw std::runtime_error("check module broke");
    if (delay.count()) std::this_thread::sleep_for(delay);
    if (onCall) onCall(command, input);
    std::lock_guard<std::mutex> lock(mutex_);
    RclHolder& out = outputs_.emplace_back();
    for (const Answer& a : answers_)
      if (a.command == command) addCheckContainer(out, a.resultType, a.checkType, a.elementResult);
    if (unknownResult) {
      // A result of a type nobody can copy: the dispatcher's copy throws.
      TResultContainer c{};
      c.result_type = 9999;
      c.buf_length = 1;
      c.buffer = &byte_;
      out.add(c);
    }
    if (out.list().Count == 0) return 0;
    if (output) *output = &out.list();
    return 0;
  }
  // Declares the commands callable with data read from a JSON text.
  void declareCallable(const std::vector<int32_t>& commands) {
    for (int32_t c : commands) DeclareCallable({c});
  }
  bool throws = false;
  bool unknownResult = false;
  std::chrono::milliseconds delay{0};
  std::function<void(int, const TResultContainerList*)> onCall;

 private:
  static std::vector<moduleprocessgl::eProcessGlCommands> toCommands(const std::vector<int32_t>& c) {
    std::vector<moduleprocessgl::eProcessGlCommands> out;
    for (int32_t v : c) out.push_back(static_cast<moduleprocessgl::eProcessGlCommands>(v));
    return out;
  }
  std::vector<Answer> answers_;
  CallLog& log_;
  std::mutex mutex_;
  std::list<RclHolder> outputs_;  // every answer stays valid for the test
  uint8_t byte_ = 0;
};

// A page image header with pixels of one value per row.
struct PageImage {
  PageImage(int32_t width, int32_t height, int32_t pixelsPerMetre, uint32_t light, uint32_t page = 0) {
    header.resize(sizeof(BITMAPINFOHEADER) + 256 * 4);
    auto* bmi = reinterpret_cast<BITMAPINFO*>(header.data());
    bmi->bmiHeader.biSize = 40;
    bmi->bmiHeader.biWidth = width;
    bmi->bmiHeader.biHeight = height;
    bmi->bmiHeader.biPlanes = 1;
    bmi->bmiHeader.biBitCount = 8;
    bmi->bmiHeader.biXPelsPerMeter = pixelsPerMetre;
    bmi->bmiHeader.biYPelsPerMeter = pixelsPerMetre;
    stride = (width + 3) / 4 * 4;
    bmi->bmiHeader.biSizeImage = static_cast<uint32_t>(stride * height);
    pixels.assign(static_cast<size_t>(stride) * height, 0);
    image.bmi = bmi;
    image.bits = pixels.data();
    container.result_type = 1;
    container.light = light;
    container.buf_length = sizeof image;
    container.buffer = reinterpret_cast<uint8_t*>(&image);
    container.page_idx = page;
  }
  std::vector<uint8_t> header;
  std::vector<uint8_t> pixels;
  int32_t stride = 0;
  TRawImageContainer image{};
  TResultContainer container{};
};

// A document description container (63) over a JSON value the test keeps.
inline TResultContainer descriptionContainer(const Json::Value& description, uint32_t page = 0) {
  TResultContainer c{};
  c.result_type = 63;
  c.buf_length = sizeof(Json::Value);
  c.buffer = reinterpret_cast<uint8_t*>(const_cast<Json::Value*>(&description));
  c.page_idx = page;
  return c;
}

// A description asking for the checks of `mask`.
inline Json::Value describedDocument(uint64_t mask, int64_t number = 1000) {
  Json::Value d;
  d["document"]["number"] = static_cast<Json::Int64>(number);
  d["document"]["dAuthenticity"] = static_cast<Json::UInt64>(mask);
  return d;
}

// Every check module of the table on a private orchestrator: each answers
// its processing command with one authenticity check of its type (element
// passed), and records every command it receives.
class DispatcherFixture : public ::testing::Test {
 protected:
  void SetUp() override { lib = std::make_unique<CAuthenticityLib>(orchestrator); }
  void TearDown() override {
    lib.reset();
    orchestrator.UnregisterAll();
  }
  FakeCheck& addModule(const std::string& name, std::vector<int32_t> commands, std::vector<Answer> answers) {
    auto module = std::make_shared<FakeCheck>(std::move(commands), std::move(answers), log);
    FakeCheck& ref = *module;
    EXPECT_TRUE(orchestrator.Register(std::move(module), nextId++, name.c_str(), {}));
    return ref;
  }
  // One fake per check index answering the index's commands with a check
  // of the index's type; the reset and parameter commands are answered too.
  void addAllCheckModules() {
    for (const authenticity::CheckIndexEntry& e : authenticity::checkIndexTable()) {
      if (e.commands.empty()) continue;
      std::vector<Answer> answers;
      // Of the two security-text commands only the second delivers.
      answers.push_back({e.commands.back(), e.type});
      modules.push_back(&addModule(e.name, e.commands, answers));
    }
    std::vector<int32_t> broadcasts = authenticity::resetCommands();
    for (int32_t c : authenticity::parameterCommands()) broadcasts.push_back(c);
    addModule("broadcasts", broadcasts, {});
  }
  // The check types of every check of the given result type, in output
  // order, with their results.
  static std::vector<std::pair<uint32_t, int32_t>> checks(const TResultContainerList* list, uint32_t resultType = 20) {
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (uint32_t i = 0; list && i < list->Count; ++i) {
      if (list->List[i].result_type != resultType) continue;
      const auto* l = reinterpret_cast<const TAuthenticityCheckList*>(list->List[i].buffer);
      for (int32_t k = 0; l && k < l->Count; ++k)
        out.emplace_back(static_cast<uint32_t>(l->List[k]->Type), l->List[k]->Result);
    }
    return out;
  }
  // The processing commands (those of the check table) in the log.
  std::vector<int> processingCommands() {
    std::vector<int> out;
    for (int c : log.take())
      for (const authenticity::CheckIndexEntry& e : authenticity::checkIndexTable())
        for (int32_t command : e.commands)
          if (command == c) out.push_back(c);
    return out;
  }

  common::modularity::ModuleOrchestrator orchestrator;
  std::unique_ptr<CAuthenticityLib> lib;
  CallLog log;
  std::vector<FakeCheck*> modules;
  uint64_t nextId = 1;
};

}  // namespace authtest
