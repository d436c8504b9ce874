// Module calls with holders, against fake modules on the library's
// orchestrator: the hand-over holder, results returned twice, the input
// holder left as it was, and the commands counted as available.
#include <gtest/gtest.h>

#include <string>

#include "modularity/ModuleOrchestrator.h"
#include "procmgr/module_calls.h"
#include "results/rcl_holder.h"

namespace {

using common::container::RclHolder;

constexpr int kCommand = 19001;

class FakeHolderModule : public moduleprocessgl::IProcessFunction {
 public:
  FakeHolderModule() : IProcessFunction({static_cast<moduleprocessgl::eProcessGlCommands>(kCommand)}) {}
  int process(int, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** text) override {
    sawJson = json != nullptr;
    inputCount = input != nullptr ? input->Count : 0;
    TResultContainer result{};
    result.result_type = 64;
    result.buf_length = 1;
    result.buffer = &first;
    // A module that knows holders adds its result straight into the caller's.
    for (uint32_t i = 0; input != nullptr && i < input->Count; ++i)
      if (input->List[i].result_type == 43)
        reinterpret_cast<RclHolder*>(input->List[i].buffer)->add(result);
    produced.clear();
    produced.add(result);  // the same container again
    TResultContainer other = result;
    other.buffer = &second;  // same type, another buffer
    produced.add(other);
    if (output != nullptr) *output = &produced.list();
    if (text != nullptr) *text = answer;
    return 7;
  }
  bool sawJson = false;
  uint32_t inputCount = 0;
  uint8_t first = 1, second = 2;
  char answer[8] = "{\"a\":1}";
  RclHolder produced;
};

class ModuleCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    id_ = orchestrator_.RegisterModule<FakeHolderModule>();
    module = orchestrator_.GetTypedModule<FakeHolderModule>().lock();
  }
  void TearDown() override {
    module.reset();
    orchestrator_.Unregister(id_);
  }
  common::modularity::ModuleOrchestrator& orchestrator_ = common::modularity::ModuleOrchestrator::Instance();
  common::modularity::ModuleOrchestrator::ModuleId id_ = 0;
  std::shared_ptr<FakeHolderModule> module;
};

TEST_F(ModuleCalls, ContainerHandedOverAndReturnedLandsOnce) {
  RclHolder input, output;
  TResultContainer own{};
  own.result_type = 1;
  input.add(own);
  std::string text;
  EXPECT_EQ(rclhelp::CallModuleCommandWithRcl(kCommand, input, "", output, text), 7);
  EXPECT_FALSE(module->sawJson);  // an empty text reaches the module as null
  EXPECT_EQ(module->inputCount, 2u);  // with the hand-over container
  ASSERT_EQ(output.list().Count, 2u);
  EXPECT_EQ(+output.list().List[0].buffer, &module->first);
  EXPECT_EQ(+output.list().List[1].buffer, &module->second);
  EXPECT_EQ(text, "{\"a\":1}");
  ASSERT_EQ(input.list().Count, 1u);  // the caller's holder as it was
  EXPECT_EQ(input.list().List[0].result_type, 1u);

  // A caller's own hand-over container is kept and none is added.
  RclHolder elsewhere;
  input.addHolderContainer(&elsewhere);
  RclHolder output2;
  rclhelp::CallModuleCommandWithRcl(kCommand, input, "{}", output2, text);
  EXPECT_TRUE(module->sawJson);
  EXPECT_EQ(module->inputCount, 2u);
  EXPECT_EQ(elsewhere.list().Count, 1u);
  EXPECT_EQ(output2.list().Count, 2u);
  EXPECT_EQ(input.list().Count, 2u);
}

TEST(ModuleCommandAvailability, FrameworkCommandsAlwaysAnswered) {
  for (int32_t command : {200, 201, 202, 203, 204, 207})
    EXPECT_TRUE(common::modularity::isModuleCommandAvailable(command)) << command;
  EXPECT_FALSE(common::modularity::isModuleCommandAvailable(kCommand));
}

}  // namespace
