#include "modularity/ModuleRegistration.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "modularity/FakeModule.h"

namespace regtest {

// Default-constructible module classes, as the library's modules are.
template <int N>
class Numbered : public moduleprocessgl::IProcessFunction {
 public:
  Numbered() : IProcessFunction({205, 1000 + N}) { ++alive; }
  ~Numbered() override { --alive; }
  int process(int command, const TResultContainerList*, const char*, TResultContainerList**, char**) override {
    return command == 205 ? 0 : 1;
  }
  static inline int alive = 0;
};

class Alpha : public Numbered<1> {};
class Beta : public Numbered<2> {};
class Gamma : public Numbered<3> {};

}  // namespace regtest

namespace {

using common::modularity::BuiltinModuleRow;
using common::modularity::ModuleOrchestrator;
using common::modularity::ModuleRegistrar;
using common::modularity::ModuleRegistration;

constexpr int32_t kAlphaCommands[] = {205, 1001};
constexpr int32_t kBetaCommands[] = {205, 1002};
constexpr int32_t kGammaCommands[] = {205, 1003};
constexpr int32_t kGammaDeps[] = {1001};
constexpr BuiltinModuleRow kTable[] = {
    {1, "regtest::Alpha", 0, kAlphaCommands, {}},
    {2, "regtest::Beta", 0, kBetaCommands, {}},
    {3, "regtest::Gamma", 0, kGammaCommands, kGammaDeps},
};

TEST(ModuleRegistration, RegistersInListOrderAndUnregistersInReverse) {
  std::vector<std::string> events;
  std::map<uint64_t, std::string> names;
  ModuleOrchestrator o;
  o.onModuleAdded.connect([&](uint64_t id, const std::string& n) {
    names[id] = n;
    events.push_back("+" + n);
  });
  o.onModuleRemoved.connect([&](uint64_t id) { events.push_back("-" + names[id]); });
  {
    ModuleRegistrar registrar(&o, kTable);
    registrar.Add<regtest::Alpha>(1);
    registrar.Add<regtest::Beta>(2);
    registrar.Add<regtest::Gamma>(3);
    EXPECT_EQ(registrar.size(), 3u);

    auto alpha = ModuleRegistration<regtest::Alpha>::instance.lock();
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha.use_count(), 2);  // the container and this lock only
    EXPECT_TRUE(ModuleRegistration<regtest::Gamma>::instance.lock());
    auto gamma = o.GetContainer(typeid(regtest::Gamma).hash_code()).lock();
    ASSERT_TRUE(gamma);
    EXPECT_EQ(gamma->dependencies, std::vector<moduleprocessgl::eProcessGlCommands>{
                                       static_cast<moduleprocessgl::eProcessGlCommands>(1001)});
    EXPECT_EQ(o.GetModulesForCommand(205).size(), 3u);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"+regtest::Alpha", "+regtest::Beta", "+regtest::Gamma",
                                              "-regtest::Gamma", "-regtest::Beta", "-regtest::Alpha"}));
  EXPECT_FALSE(ModuleRegistration<regtest::Alpha>::instance.lock());
  EXPECT_FALSE(ModuleRegistration<regtest::Gamma>::instance.lock());
  EXPECT_EQ(regtest::Alpha::alive + regtest::Beta::alive + regtest::Gamma::alive, 0);
  EXPECT_TRUE(o.Initializer().Empty());
}

TEST(ModuleRegistration, LogsModulesThatDoNotMatchTheTable) {
  modtest::LogCapture log;
  ModuleOrchestrator o;
  ModuleRegistrar registrar(&o, kTable);
  registrar.Add<regtest::Beta>(2);
  registrar.Add<regtest::Alpha>(1);  // out of order
  registrar.Add<regtest::Gamma>(2);  // wrong row: other class and commands
  registrar.Add<regtest::Numbered<9>>(9);  // no row
  std::vector<std::string> errors;
  for (auto& r : log.Take()) {
    if (r.level == common::log::level::Error) errors.push_back(r.message);
  }
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "Module 'regtest::Alpha' (number 1) registered out of order, after number 2",
                        "Module 'regtest::Gamma' (number 2) registered out of order, after number 2",
                        "Module 'regtest::Gamma' registered as number 2, which is 'regtest::Beta'",
                        "Module 'regtest::Gamma' answers other commands than built-in module number 2",
                        "Module 'regtest::Numbered<9>': no built-in module number 9",
                    }));
  // Registered all the same.
  EXPECT_TRUE(o.IsRegistered(typeid(regtest::Numbered<9>).hash_code()));
}

TEST(ModuleRegistration, ASecondRegistrationOfAClassKeepsTheFirstObject) {
  ModuleOrchestrator o;
  auto id = o.RegisterModule<regtest::Alpha>();
  auto first = o.GetTypedModule<regtest::Alpha>().lock();
  EXPECT_EQ(regtest::Alpha::alive, 1);
  EXPECT_EQ(o.RegisterModule<regtest::Alpha>(), id);
  EXPECT_EQ(regtest::Alpha::alive, 1);  // the second object was destroyed at once
  EXPECT_EQ(o.GetTypedModule<regtest::Alpha>().lock(), first);
  first.reset();
  o.UnregisterModule<regtest::Alpha>();
  EXPECT_EQ(regtest::Alpha::alive, 0);
  o.UnregisterModule<regtest::Alpha>();  // no longer registered: nothing
}

TEST(ModuleRegistration, TypedLookUpChecksTheClass) {
  ModuleOrchestrator o;
  // A Beta object under Alpha's ID is not an Alpha.
  o.Register(std::make_shared<regtest::Beta>(), typeid(regtest::Alpha).hash_code(), "impostor", {});
  EXPECT_FALSE(o.GetTypedModule<regtest::Alpha>().lock());
  EXPECT_FALSE(o.GetTypedModule<regtest::Gamma>().lock());
  EXPECT_EQ(common::modularity::ReadableTypeName(typeid(regtest::Alpha)), "regtest::Alpha");
}

TEST(BuiltinModuleTable, HoldsTheModulesOfTheMainLibraryInOrder) {
  auto table = common::modularity::BuiltinModuleTable();
  ASSERT_EQ(table.size(), 49u);
  EXPECT_EQ(table.front().className, "graphics_lib::GraphicsProcess");
  EXPECT_EQ(table.back().className, "datatransfer::DataTransferProcess");
  std::set<std::string_view> names;
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].number, static_cast<int32_t>(i + 1));
    EXPECT_NE(std::find(table[i].commands.begin(), table[i].commands.end(), 205), table[i].commands.end());
    names.insert(table[i].className);
  }
  EXPECT_EQ(names.size(), 49u);

  auto imseg = common::modularity::FindBuiltinModule("imseg::ImsegMultiTh");
  ASSERT_NE(imseg, nullptr);
  EXPECT_EQ(imseg->number, 32);
  EXPECT_EQ(std::vector<int32_t>(imseg->dependencies.begin(), imseg->dependencies.end()), std::vector<int32_t>{13101});
  auto fast = common::modularity::FindBuiltinModule("rusdocfastprocess::Process");
  ASSERT_NE(fast, nullptr);
  EXPECT_EQ(std::vector<int32_t>(fast->dependencies.begin(), fast->dependencies.end()), std::vector<int32_t>{2700});
  auto rfid = common::modularity::FindBuiltinModule("CRFID");
  ASSERT_NE(rfid, nullptr);
  EXPECT_EQ(rfid->commands.front(), 203);
  EXPECT_EQ(common::modularity::FindBuiltinModule("NoSuchModule"), nullptr);

  size_t with206 = 0;
  for (auto& row : table) with206 += std::count(row.commands.begin(), row.commands.end(), 206);
  EXPECT_EQ(with206, 36u);
}

}  // namespace
