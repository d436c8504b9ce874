// Support of the wrapper tests: stand-in modules registered with the module
// orchestrator that record what they are sent and answer with output lists
// they own until their next call, on top of an initialised main library.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/wrappers/ProcessingSwitches.h"
#include "modularity/ModuleOrchestrator.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"

namespace wraptest {

// One call a stand-in received.
struct Call {
  int command = 0;
  std::string json;
  bool hasJson = false;
  std::vector<uint32_t> inputTypes;
  const TResultContainerList* input = nullptr;
};

// A module answering the given commands. The handler fills `out` (owned by
// the module until its next call) and answers the result code.
class StandIn : public moduleprocessgl::IProcessFunction {
 public:
  using Handler = std::function<int(const Call& call, common::container::RclHolder& out)>;

  StandIn(std::vector<moduleprocessgl::eProcessGlCommands> commands, Handler handler)
      : IProcessFunction(std::move(commands)), handler(std::move(handler)) {}

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override {
    Call call;
    call.command = command;
    call.hasJson = json != nullptr;
    call.json = json ? json : "";
    call.input = input;
    const bool raw = std::find(rawInput.begin(), rawInput.end(), command) != rawInput.end();
    for (uint32_t i = 0; !raw && input && input->List && i < input->Count; ++i)
      call.inputTypes.push_back(input->List[i].result_type);
    {
      std::lock_guard<std::mutex> lock(mutex);
      calls.push_back(call);
    }
    // One output per command: a module's output stays valid until its next
    // call of the same command.
    std::unique_ptr<common::container::RclHolder>& slot = outputs[command];
    if (!slot) slot = std::make_unique<common::container::RclHolder>();
    common::container::RclHolder& out = *slot;
    out.clear();
    const int result = handler ? handler(call, out) : 0;
    if (output && out.list().Count > 0) *output = &out.list();
    if (outputText) *outputText = nullptr;
    return result;
  }

  std::vector<Call> CallsOf(int command) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Call> found;
    for (const Call& c : calls)
      if (c.command == command) found.push_back(c);
    return found;
  }
  std::vector<int> Commands() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<int> found;
    for (const Call& c : calls) found.push_back(c.command);
    return found;
  }

  Handler handler;
  // Commands whose input position carries a value or a callback, not a list.
  std::vector<int> rawInput{200, 202};
  std::map<int, std::unique_ptr<common::container::RclHolder>> outputs;
  std::mutex mutex;
  std::vector<Call> calls;
};

// An initialised library with stand-ins unregistered afterwards.
class WrapperTest : public apitest::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    lumtar::Switches().Reset();
  }
  void TearDown() override {
    auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
    for (uint64_t id : ids_) orchestrator.Unregister(id);
    ids_.clear();
    lumtar::Switches().Reset();
    ApiTest::TearDown();
  }

  std::shared_ptr<StandIn> AddStandIn(std::vector<int> commands, StandIn::Handler handler = {}) {
    std::vector<moduleprocessgl::eProcessGlCommands> list;
    for (int c : commands) list.push_back(static_cast<moduleprocessgl::eProcessGlCommands>(c));
    auto module = std::make_shared<StandIn>(std::move(list), std::move(handler));
    const uint64_t id = 0x7a6e0000 + counter_++;
    common::modularity::ModuleOrchestrator::Instance().Register(module, id, "WrapperStandIn", {});
    ids_.push_back(id);
    return module;
  }

  // Stores a copy of the container for its page and releases the builder's.
  void StoreAndRelease(TResultContainer c, bool force = false) {
    object->AddResult(&c, force);
    apitest::Release(c);
  }

  std::vector<uint64_t> ids_;
  uint64_t counter_ = 0;
};

// Starts the document location wrapper on the stand-ins a test registered
// (a module linked in, initialised by 514); false when it does not start.
inline bool StartStandInBounds() {
  lumtar::TDocBoundLocator& bounds = lumtar::Wrappers().bounds;
  bounds.SetStaticallyLinked(true);
  bounds.SetInitCommands({514});
  bounds.SetName("Bounds");
  return bounds.Init();
}

// A container record viewing a buffer the caller keeps.
inline TResultContainer View(uint32_t type, const void* buffer, uint32_t length, uint32_t page = 0,
                             uint32_t light = 0) {
  TResultContainer c{};
  c.result_type = type;
  c.light = light;
  c.buf_length = length;
  c.buffer = static_cast<uint8_t*>(const_cast<void*>(buffer));
  c.page_idx = page;
  return c;
}

inline std::vector<uint32_t> TypesOf(const TResultContainerList* list) {
  std::vector<uint32_t> types;
  for (uint32_t i = 0; list && list->List && i < list->Count; ++i) types.push_back(list->List[i].result_type);
  return types;
}

}  // namespace wraptest
