#include "modularity/ModuleOrchestrator.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/files/FilePathCallback.h"
#include "common/log/writers.h"
#include "modularity/FakeModule.h"

namespace {

using common::modularity::ModuleOrchestrator;
using modtest::Answer;
using modtest::Contains;
using modtest::FakeModule;

std::shared_ptr<FakeModule> Make(std::initializer_list<int32_t> commands, FakeModule::Handler h) {
  return std::make_shared<FakeModule>(commands, std::move(h));
}

TEST(ModuleOrchestrator, RegistersModulesUnderTheirCommandsInOrder) {
  std::vector<std::pair<int32_t, uint64_t>> registered;
  std::vector<uint64_t> added;
  ModuleOrchestrator o;  // after what its handlers write to
  o.onCommandRegistered.connect([&](int32_t c, uint64_t id) { registered.emplace_back(c, id); });
  o.onModuleAdded.connect([&](uint64_t id, const std::string&) { added.push_back(id); });

  auto a = Make({205, 900}, Answer(0));
  auto b = Make({900, 901}, Answer(0));
  EXPECT_TRUE(o.Register(a, 1, "A", {}));
  EXPECT_TRUE(o.Register(b, 2, "B", {}));

  EXPECT_EQ(added, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(registered, (std::vector<std::pair<int32_t, uint64_t>>{{205, 1}, {900, 1}, {900, 2}, {901, 2}}));
  EXPECT_EQ(o.GetModulesForCommand(900), (std::vector<uint64_t>{1, 2}));
  EXPECT_TRUE(o.IsRegistered(1));
  EXPECT_EQ(o.GetModule(2).lock(), b);
  EXPECT_TRUE(o.IsCommandAvailable(901));
  EXPECT_TRUE(o.IsCommandAvailable(207));
  EXPECT_FALSE(o.IsCommandAvailable(902));
}

TEST(ModuleOrchestrator, SecondRegistrationOfAnIdIsRefusedAndTheFirstStays) {
  ModuleOrchestrator o;
  auto first = Make({900}, Answer(0));
  auto second = Make({901}, Answer(0));
  second->destroyed = std::make_shared<bool>(false);
  auto destroyed = second->destroyed;
  EXPECT_TRUE(o.Register(first, 7, "First", {}));
  EXPECT_FALSE(o.Register(std::move(second), 7, "Second", {}));
  EXPECT_TRUE(*destroyed);
  EXPECT_EQ(o.GetModule(7).lock(), first);
  EXPECT_TRUE(o.GetModulesForCommand(901).empty());
}

TEST(ModuleOrchestrator, UnregisteringTheLastModuleOfACommandRemovesTheCommand) {
  modtest::LogCapture log;
  std::vector<int32_t> unregistered;
  ModuleOrchestrator o;
  o.onCommandUnregistered.connect([&](int32_t c) { unregistered.push_back(c); });
  auto a = Make({900, 901}, Answer(0));
  auto b = Make({900}, Answer(0));
  o.Register(a, 1, "A", {});
  o.Register(b, 2, "B", {});
  std::weak_ptr<FakeModule> weakA = a;
  a.reset();

  o.Unregister(1);
  EXPECT_EQ(unregistered, std::vector<int32_t>{901});
  EXPECT_TRUE(weakA.expired());  // the container held the only strong reference
  EXPECT_EQ(o.GetModulesForCommand(900), std::vector<uint64_t>{2});
  log.Take();
  EXPECT_EQ(o.Call(901, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(Contains(log.Messages(), "Command 901 not registered from any known modules"));
  o.Unregister(99);  // unknown: nothing
}

TEST(ModuleOrchestrator, CombinesTheAnswersOfSeveralModules) {
  struct Case {
    int first, second, expected;
  };
  for (Case c : {Case{1, 0, 0}, Case{1, 1, 1}, Case{5, 1, 5}, Case{0, 3, 0}}) {
    ModuleOrchestrator o;
    auto a = Make({900}, Answer(c.first));
    auto b = Make({900}, Answer(c.second));
    o.Register(a, 1, "A", {});
    o.Register(b, 2, "B", {});
    EXPECT_EQ(o.Call(900, nullptr, nullptr, nullptr, nullptr), c.expected) << c.first << "," << c.second;
    EXPECT_EQ(a->CallCount(900), 1);
    EXPECT_EQ(b->CallCount(900), 1);
  }
}

TEST(ModuleOrchestrator, PassesTheSameArgumentsAndKeepsTheLastStoredOutput) {
  ModuleOrchestrator o;
  static TResultContainerList listA{}, listB{};
  static char textB[] = "from B";
  TResultContainerList input{};
  const TResultContainerList* seenInput[2] = {};
  auto a = Make({900}, [&](int, const TResultContainerList* in, const char* json, TResultContainerList** out, char**) {
    seenInput[0] = in;
    EXPECT_STREQ(json, "{\"x\":1}");
    if (out) *out = &listA;
    return 0;
  });
  auto b = Make({900}, [&](int, const TResultContainerList* in, const char*, TResultContainerList** out, char** text) {
    seenInput[1] = in;
    EXPECT_EQ(*out, &listA);  // sees what the earlier module stored
    *out = &listB;
    *text = textB;
    return 1;
  });
  o.Register(a, 1, "A", {});
  o.Register(b, 2, "B", {});
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  EXPECT_EQ(o.Call(900, &input, "{\"x\":1}", &out, &text), 0);
  EXPECT_EQ(seenInput[0], &input);
  EXPECT_EQ(seenInput[1], &input);
  EXPECT_EQ(out, &listB);
  EXPECT_STREQ(text, "from B");
}

TEST(ModuleOrchestrator, AThrowingModuleIsLoggedCountedAsNotHandledAndTheNextIsStillCalled) {
  modtest::LogCapture log;
  ModuleOrchestrator o;
  auto thrower = Make({900}, [](int, auto, auto, auto, auto) -> int { throw std::runtime_error("broken table"); });
  auto next = Make({900}, Answer(1));
  o.Register(thrower, 1, "Thrower", {});
  o.Register(next, 2, "Next", {});
  EXPECT_EQ(o.Call(900, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(next->CallCount(900), 1);
  auto records = log.Take();
  bool found = false;
  for (auto& r : records) {
    if (r.message == "Exception on module 'Thrower' with call 900: broken table") {
      found = true;
      EXPECT_EQ(r.level, common::log::level::Error);
      EXPECT_EQ(r.tag, "Modularity");
    }
  }
  EXPECT_TRUE(found);
}

TEST(ModuleOrchestrator, UnknownCommandWarnsNotifiesAndAnswersOne) {
  modtest::LogCapture log;
  std::vector<std::pair<int32_t, int32_t>> called;
  ModuleOrchestrator o;
  o.onCommandCalled.connect([&](int32_t c, int32_t r) { called.emplace_back(c, r); });
  log.Take();
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  EXPECT_EQ(o.Call(777, nullptr, nullptr, &out, &text), 1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(text, nullptr);
  auto records = log.Take();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].message, "Command 777 not registered from any known modules");
  EXPECT_EQ(records[0].level, common::log::level::Warning);
  EXPECT_EQ(records[1].message, "Unregistered command call '777' detected");
  EXPECT_EQ(records[2].message, "Call 777, modules number: 0");
  EXPECT_EQ(called, (std::vector<std::pair<int32_t, int32_t>>{{777, 1}}));
}

TEST(ModuleOrchestrator, LogsTheModuleCountInHexadecimal) {
  modtest::LogCapture log;
  ModuleOrchestrator o;
  std::vector<std::shared_ptr<FakeModule>> modules;
  for (uint64_t id = 1; id <= 10; ++id) {
    modules.push_back(Make({900}, Answer(1)));
    o.Register(modules.back(), id, "M", {});
  }
  log.Take();
  o.Call(900, nullptr, nullptr, nullptr, nullptr);
  auto lines = log.Messages();
  EXPECT_TRUE(Contains(lines, "Call 900, modules number: a"));
  EXPECT_TRUE(Contains(lines, "Called command 900 in module 'M' with result 1 (0ms)"));
}

TEST(ModuleOrchestrator, FrameworkCommandsNeverReachAModule) {
  modtest::LogCapture log;
  ModuleOrchestrator o;
  auto listsAll = Make({200, 201, 202, 203, 204, 207}, Answer(9));
  o.Register(listsAll, 1, "All", {});
  auto logger = common::log::get_logger();

  logger->enabled = false;
  logger->explicitly_set = false;
  EXPECT_EQ(o.Call(203, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(logger->enabled);
  EXPECT_TRUE(logger->explicitly_set);

  EXPECT_EQ(o.Call(204, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(logger->enabled);
  logger->enabled = true;

  for (int c : {200, 201, 207}) EXPECT_EQ(o.Call(c, nullptr, nullptr, nullptr, nullptr), 0) << c;
  EXPECT_TRUE(listsAll->Calls().empty());
  EXPECT_EQ(o.CallGlobal(205, nullptr), 1);
  EXPECT_EQ(o.CallGlobal(206, nullptr), 1);

  auto records = log.Take();
  std::vector<std::string> global;
  for (auto& r : records) {
    if (r.tag == "ModuleOrchestrtator") global.push_back(r.message);
  }
  EXPECT_EQ(global, (std::vector<std::string>{"Called global ePC_SetLogON", "Called global ePC_SetLogOFF",
                                              "Called global ePC_SetLogFunction", "Called global ePC_SetNotifyFunction",
                                              "Called global ePC_SetLogSession"}));
  common::log::get_buffered_writer()->enabled = false;
  common::log::get_buffered_writer()->clear();
}

TEST(ModuleOrchestrator, SessionCommandSwitchesTheBufferedWriterOn) {
  modtest::LogCapture log;
  ModuleOrchestrator o;
  auto writer = common::log::get_buffered_writer();
  writer->clear();
  EXPECT_EQ(o.Call(207, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(o.Call(207, nullptr, nullptr, nullptr, nullptr), 0);  // added once
  EXPECT_TRUE(writer->enabled);
  common::log::get_logger()->log("SessionProbe", common::log::level::Info, "session line");
  std::string text;
  writer->get_text(text);
  size_t first = text.find("session line");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("session line", first + 1), std::string::npos);
  writer->enabled = false;
  writer->clear();
}

void TestPathFunction(const char* name, char* buffer) { std::snprintf(buffer, 1040, "/data/%s", name); }

TEST(ModuleOrchestrator, FilePathCommandStoresTheFunctionProcessWide) {
  modtest::LogCapture log;
  ModuleOrchestrator o;
  log.Take();
  auto fn = &TestPathFunction;
  EXPECT_EQ(o.Call(202, reinterpret_cast<const TResultContainerList*>(fn), nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(GetFilePathFunction(), fn);
  char buffer[kFilePathBufferSize] = {};
  GetFilePathFunction()("a.json", buffer);
  EXPECT_STREQ(buffer, "/data/a.json");
  auto records = log.Take();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0].tag, "tavrinconfig");
  EXPECT_EQ(records[0].message, fmt::format("setPathFunc = {}", reinterpret_cast<const void*>(fn)));
  EXPECT_EQ(records[0].message.rfind("setPathFunc = 0x", 0), 0u);
  o.CallGlobal(202, nullptr);
  EXPECT_EQ(GetFilePathFunction(), nullptr);
}

TEST(ModuleOrchestrator, ContainerAnswersStoredInitResultAndReleasesWhateverTheModuleSays) {
  auto m = Make({205, 206}, [](int c, auto, auto, auto, auto) { return c == 205 ? 6 : 9; });
  common::modularity::internal::ModuleContainer c(m, "M", {});
  std::vector<bool> changes;
  c.onInitedChanged.connect([&](bool v) { changes.push_back(v); });
  EXPECT_EQ(c.Call(205, nullptr, nullptr, nullptr, nullptr), 6);
  EXPECT_TRUE(c.inited);
  EXPECT_EQ(c.Call(205, nullptr, nullptr, nullptr, nullptr), 6);
  EXPECT_EQ(m->CallCount(205), 1);
  EXPECT_EQ(c.Call(206, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(c.inited);
  EXPECT_EQ(c.lastResult, 9);
  EXPECT_EQ(changes, std::vector<bool>{true});

  auto notHandled = Make({205}, Answer(1));
  common::modularity::internal::ModuleContainer n(notHandled, "N", {});
  EXPECT_EQ(n.Call(205, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_FALSE(n.inited);
  EXPECT_EQ(n.Call(205, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(notHandled->CallCount(205), 2);
}

TEST(ModuleOrchestrator, ReentrantCallFromInsideAModuleWorks) {
  ModuleOrchestrator o;
  auto inner = Make({901}, Answer(4));
  auto outer = Make({900}, [&o](int, auto, auto, auto, auto) { return o.Call(901, nullptr, nullptr, nullptr, nullptr); });
  o.Register(inner, 1, "Inner", {});
  o.Register(outer, 2, "Outer", {});
  EXPECT_EQ(o.Call(900, nullptr, nullptr, nullptr, nullptr), 4);
}

TEST(ModuleOrchestrator, UnknownContainerWarns) {
  modtest::LogCapture log;
  ModuleOrchestrator o;
  log.Take();
  EXPECT_TRUE(o.GetContainer(0xabc).expired());
  EXPECT_TRUE(Contains(log.Messages(), "Unknown module requested (ID abc)"));
}

TEST(ModuleOrchestrator, CallModuleCommandUsesTheLibraryOrchestrator) {
  auto& o = ModuleOrchestrator::Instance();
  EXPECT_EQ(&o, &ModuleOrchestrator::Instance());
  auto m = Make({31337}, Answer(12));
  o.Register(m, 0x31337, "Probe", {});
  o.Initializer().Remove(0x31337);
  EXPECT_EQ(common::modularity::CallModuleCommand(31337, nullptr, nullptr, nullptr, nullptr), 12);
  o.Unregister(0x31337);
  EXPECT_EQ(common::modularity::CallModuleCommand(31337, nullptr, nullptr, nullptr, nullptr), 1);
}

}  // namespace
