// The lexical module as row 18 of the built-in module table, driven through
// an orchestrator.
#include "LexFixture.h"
#include "common/LogCapture.h"
#include "modularity/ModuleRegistration.h"

namespace {

using common::modularity::ModuleOrchestrator;
using common::modularity::ModuleRegistrar;

class LexRegistration : public lextest::LexFixture {};

TEST_F(LexRegistration, RowEighteenWithoutMismatch) {
  tavrin_test::LogCapture log;
  ModuleOrchestrator orchestrator;
  ModuleRegistrar registrar(&orchestrator);
  registrar.Add<CLex>(18);
  size_t errors = 0;
  for (const auto& line : log.take()) errors += line.level == common::log::level::Error;
  EXPECT_EQ(errors, 0u) << "the class, its commands and its place match row 18";

  lextest::TextFields mrz(3, 0, {{5, "740812", ""}});
  lextest::Containers input;
  input.add(mrz.container());
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  EXPECT_EQ(orchestrator.Call(653, nullptr, lextest::kConfiguration, nullptr, nullptr), 0);
  EXPECT_EQ(orchestrator.Call(650, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(orchestrator.Call(651, input.list(), nullptr, &out, &text), lextest::kRunAnswer);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->List[0].result_type, 15u);
  EXPECT_EQ(orchestrator.Call(206, nullptr, nullptr, nullptr, nullptr), 0);
  out = nullptr;
  EXPECT_EQ(orchestrator.Call(651, input.list(), nullptr, &out, &text), -18100);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
