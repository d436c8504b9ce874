/*
 * Checks how the debugger turns module events into log lines and how an environment variable
 * switches logging on. The first test goes through a real orchestrator, while the others call or
 * construct the debugger directly.
 */
#include "modularity/ModuleOrchestratorDebugger.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "modularity/FakeModule.h"
#include "modularity/ModuleOrchestrator.h"

namespace {

using common::modularity::ModuleOrchestrator;
using modtest::Contains;

TEST(ModuleOrchestratorDebugger, TurnsRegistrationsAndRemovalsIntoDebugLines) {
  modtest::LogCapture log;
  {
    // The inner scope destroys the orchestrator before the log is read, so the unloading line is
    // captured too.
    ModuleOrchestrator o;
    auto m = std::make_shared<modtest::FakeModule>(std::initializer_list<int32_t>{205, 13400},
                                                   modtest::Answer(0));
    o.Register(m, 0x1f2e, "graphics_lib::GraphicsProcess", {});
    o.Unregister(0x1f2e);
  }
  auto records = log.Take();
  std::vector<std::string> lines;
  for (auto& r : records) {
    EXPECT_EQ(r.tag, "Modularity");
    EXPECT_EQ(r.level, common::log::level::Debug);
    lines.push_back(r.message);
  }
  // Ids are printed in hexadecimal and commands in decimal. On removal the commands go first and
  // the module last.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Debugger loaded",
                       "Added 'graphics_lib::GraphicsProcess' (ID 1f2e)",
                       "Registrered 205 <- 'graphics_lib::GraphicsProcess' (ID 1f2e)",
                       "Registrered 13400 <- 'graphics_lib::GraphicsProcess' (ID 1f2e)",
                       "Unregistrered 205",
                       "Unregistrered 13400",
                       "Removed 'graphics_lib::GraphicsProcess' (ID 1f2e)",
                       "Debugger unloaded",
                   }));
}

TEST(ModuleOrchestratorDebugger, NamesUnknownIdsAndKeepsTheFirstName) {
  modtest::LogCapture log;
  auto debugger = std::make_shared<common::modularity::ModuleOrchestratorDebugger>(common::log::get_logger());
  // Drops the loading line, so that the removal below is the first line captured.
  log.Take();
  debugger->ModuleRemoved(0xdead);
  debugger->ModuleAdded(5, "First");
  // A second name for a known id is ignored.
  debugger->ModuleAdded(5, "Second");
  EXPECT_EQ(debugger->ModuleName(5), "First");
  EXPECT_EQ(debugger->ModuleName(6), "Unknown");
  auto lines = log.Messages();
  EXPECT_EQ(lines.front(), "Removed 'Unknown' (ID dead)");
}

TEST(ModuleOrchestratorDebugger, EnvironmentVariableSwitchesLoggingOnExplicitly) {
  modtest::LogCapture log;
  auto logger = common::log::get_logger();
  // LogCapture has switched logging on, so both flags are cleared to make the effect visible; its
  // destructor restores them.
  logger->enabled = false;
  logger->explicitly_set = false;
  {
    // Leaves both flags alone, provided TAVRIN_LOG is not set in the environment running the
    // tests.
    common::modularity::ModuleOrchestratorDebugger quiet(logger);
    EXPECT_FALSE(logger->enabled);
    EXPECT_FALSE(logger->explicitly_set);
  }
  ::setenv("TAVRIN_LOG", "", 1);  // any value, the empty one included
  {
    common::modularity::ModuleOrchestratorDebugger loud(logger);
    EXPECT_TRUE(logger->enabled);
    EXPECT_TRUE(logger->explicitly_set);
  }
  ::unsetenv("TAVRIN_LOG");
  EXPECT_TRUE(Contains(log.Messages(), "Debugger loaded"));
}

}  // namespace
