// The security-pattern module as the library registers it: row 36 of the
// built-in module table, reached through the orchestrator.
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "PatternsFixture.h"
#include "authenticity/patterns/PatternsTh.h"
#include "common/LogCapture.h"
#include "modularity/BuiltinModuleTable.h"
#include "modularity/ModuleOrchestrator.h"
#include "modularity/ModuleRegistration.h"

namespace {

using common::modularity::ModuleOrchestrator;
using common::modularity::ModuleRegistration;
using common::modularity::ModuleRegistrar;
using patterns_test::Record;

// The engine is made lazily, so the test can inspect the command list and the null engine first;
// the direct calls at the end then create it and read its status.
TEST(PatternsModule, CommandsInRegistrationOrder) {
  patterns::PatternsTh module;
  std::vector<int32_t> commands(module.supportedCommands.begin(), module.supportedCommands.end());
  ASSERT_EQ(commands.size(), 45u);
  EXPECT_EQ(std::vector<int32_t>(commands.begin(), commands.begin() + 4), (std::vector<int32_t>{205, 12209, 12205, 914}));
  EXPECT_EQ(commands.back(), 937);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 206), 0);
  // These four are missing from the list although process answers 938 below, so a caller going by
  // supportedCommands will not find them.
  for (int32_t c = 938; c <= 941; ++c) EXPECT_EQ(std::count(commands.begin(), commands.end(), c), 0) << c;
  // The commands are those of row 36 of the built-in module table.
  const auto* row = common::modularity::FindBuiltinModule("patterns::PatternsTh");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->number, 36);
  // The table row holds its commands in ascending order while the module keeps registration order,
  // so a sorted copy is compared and the order checked above stays untouched.
  std::vector<int32_t> sorted = commands;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, std::vector<int32_t>(row->commands.begin(), row->commands.end()));
  EXPECT_EQ(module.engine(), nullptr);  // made by the first command
  patterns::PatternDataRecord r = Record();
  // 938-941 reach the module only by a direct call.
  EXPECT_EQ(module.process(938, reinterpret_cast<const TResultContainerList*>(&r), nullptr, nullptr, nullptr), 1);
  ASSERT_NE(module.engine(), nullptr);
  EXPECT_EQ(module.process(933, reinterpret_cast<const TResultContainerList*>(&r), nullptr, nullptr, nullptr), 0);
  // The unary plus passes a temporary copy of the value, so the macro does not bind a reference to
  // the record's member.
  EXPECT_EQ(+r.value, 0);
}

class Registered : public ::testing::Test {
 protected:
  // The capture has to exist before Add runs, since the test looks for a message naming this
  // module among the lines logged during registration. The module is then fetched through lock(),
  // which yields null if registration kept no live instance.
  void SetUp() override {
    tavrin_test::LogCapture log;
    registrar_ = std::make_unique<ModuleRegistrar>();
    registrar_->Add<patterns::PatternsTh>(36);
    const auto lines = log.take();
    for (const auto& l : lines) EXPECT_EQ(l.message.find("Module 'patterns::PatternsTh'"), std::string::npos) << l.message;
    module_ = ModuleRegistration<patterns::PatternsTh>::instance.lock();
    ASSERT_NE(module_, nullptr);
  }
  // The fixture drops its own share of the module before the registrar goes, so it does not itself
  // keep the module alive beyond its registration.
  void TearDown() override {
    module_.reset();
    registrar_.reset();
  }
  static int Call(int command, patterns::PatternDataRecord* record) {
    // The module's commands take their record through the container-list parameter, hence the
    // cast; the pointer is passed on as it is.
    return ModuleOrchestrator::Instance().Call(command, reinterpret_cast<const TResultContainerList*>(record),
                                               nullptr, nullptr, nullptr);
  }
  std::unique_ptr<ModuleRegistrar> registrar_;
  std::shared_ptr<patterns::PatternsTh> module_;
};

TEST_F(Registered, StatusThroughTheOrchestratorAndResetOnANewDocument) {
  patterns::PatternDataRecord r = Record();
  ASSERT_EQ(Call(933, &r), 0);
  ASSERT_NE(module_->engine(), nullptr);
  module_->engine()->uvStatus = 3;
  module_->engine()->otherStatus = 4;
  ASSERT_EQ(Call(933, &r), 0);
  // The UV status sits in the upper 16 bits and the other status in the lower ones: 3 * 65536 + 4
  // = 196612.
  EXPECT_EQ(+r.value, 3 * 65536 + 4);
  // What the main object sends on a new document.
  EXPECT_EQ(ModuleOrchestrator::Instance().Call(12205, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(Call(933, &r), 0);
  EXPECT_EQ(+r.value, 0);
  // The reset reaches the dull-paper settings as well as the two status words: the first entry
  // reads -1 afterwards.
  EXPECT_EQ(+module_->engine()->uvDullPaper[0], -1);
}

}  // namespace
