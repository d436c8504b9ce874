// The text-recognition wrapper against a stand-in recognition module: the
// required-fields container narrows the fields the module is asked for.
#include "mainproc/wrappers/MemberWrappers.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/Lumtar40.h"
#include "common/LogCapture.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"

namespace {

using Lines = std::vector<std::string>;

// Stands in for the recognition module by recording instead of recognising. Each call is kept as
// one string, the command number followed by a space and the JSON, and success is returned without
// any output. Since it registers for both 302 and 309, the test can tell from the recorded command
// whether the wrapper applied the field filter.
class RecognitionModule : public moduleprocessgl::IProcessFunction {
 public:
  RecognitionModule()
      : moduleprocessgl::IProcessFunction({static_cast<moduleprocessgl::eProcessGlCommands>(302),
                                           static_cast<moduleprocessgl::eProcessGlCommands>(309)}) {}
  int process(int command, const TResultContainerList*, const char* json, TResultContainerList**, char**) override {
    // Calls are appended under the lock, so the record stays whole if the wrapper calls from
    // several threads. A null JSON leaves the bare number without a trailing space.
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(std::to_string(command) + (json ? std::string(" ") + json : std::string()));
    return 0;
  }
  std::mutex mutex;
  Lines calls;
};

class ImSeggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module = std::make_shared<RecognitionModule>();
    common::modularity::ModuleOrchestrator::Instance().Register(module, kModuleId, "RecognitionStandIn", {});
  }
  // The orchestrator is a shared instance, so a module left registered under this id would still
  // answer in later tests.
  void TearDown() override { common::modularity::ModuleOrchestrator::Instance().Unregister(kModuleId); }
  static constexpr uint64_t kModuleId = 0x5c00302;
  std::shared_ptr<RecognitionModule> module;
};

// A required-fields container of its full size gives the filter; a shorter
// one is not read past its end: no filter, one error line.
TEST_F(ImSeggerTest, RequiredFieldsNarrowTheRecognitionOnlyWhenWhole) {
  int32_t types[2] = {25, 3};
  TRequiredOcrFields fields{2, types};
  struct Case {
    const char* name;
    uint32_t length;
    bool filtered;
  };
  // A length of 4 cannot hold both the count and the pointer to the types, although the record
  // behind it is complete in both cases.
  for (const Case& c : {Case{"whole", sizeof fields, true}, Case{"short", 4, false}}) {
    SCOPED_TRACE(c.name);
    module->calls.clear();
    common::container::RclHolder input;
    TResultContainerList::Add(input, 77, &fields, c.length, 0);
    tavrin_test::LogCapture log;
    lumtar::TImSegger segger;
    TResultContainerList* output = nullptr;
    segger.Process(&input.list(), &output, "{}");
    // Recognition has to run in both cases, and front() below needs at least one recorded call.
    ASSERT_FALSE(module->calls.empty());
    // rfind with position 0 matches only at the very start, so this asks whether the first call
    // was command 309 with JSON. The short container must lead to some other first call.
    EXPECT_EQ(module->calls.front().rfind("309 ", 0) == 0, c.filtered) << module->calls.front();
    if (c.filtered) EXPECT_NE(module->calls.front().find("25"), std::string::npos);
    EXPECT_EQ(log.count("required fields of 4 bytes"), c.filtered ? 0u : 1u);
  }
}

}  // namespace
