// A still page through the default scenario manager with a canned MRZ
// detector and document locator: the page's MRZ is read on the whole page
// before its document is located, the location gets the MRZ detector's
// record, and the MRZ stays read whatever the crop holds. A page whose whole
// picture yields no MRZ is read again on the crop, as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CannedModule.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/defaultmgr/ProcMgrDefault.h"
#include "procmgr/steps/StepFixtures.h"

namespace {

using common::modularity::ModuleOrchestrator;
using namespace step_fixtures;
using tavrin_test::CannedModule;
using tavrin_test::ScopedCannedModule;

constexpr int kMrzRead = 2403;
// The location of a still image.
constexpr int kLocate = 511;

class MrzBeforeLocation : public ::testing::Test {
 protected:
  void SetUp() override { ModuleOrchestrator::Instance().RegisterModule<procmgrdefault::ProcMgrDefault>(); }
  void TearDown() override { ModuleOrchestrator::Instance().UnregisterModule<procmgrdefault::ProcMgrDefault>(); }

  // The manager's answer to one still page: the result types handed back.
  std::vector<uint32_t> ProcessStillPage(const std::string& scenario) {
    auto& o = ModuleOrchestrator::Instance();
    o.Call(12205, nullptr, nullptr, nullptr, nullptr);
    RclHolder input;
    addImage(input, 1000, 700, 0);
    // The flags the processing manager derives from the scenario.
    const std::string json = R"({"processParam":{"mrz":true,"locate":true,"scenario":")" + scenario + R"("}})";
    TResultContainerList* output = nullptr;
    char* text = nullptr;
    o.Call(12204, &input.list(), json.c_str(), &output, &text);
    std::vector<uint32_t> types;
    for (uint32_t i = 0; output != nullptr && i < output->Count; ++i) types.push_back(output->List[i].result_type);
    return types;
  }
};

// The detector's answer: the MRZ text and its detector record.
Holder mrzAnswer() {
  Holder out = holder();
  addTexts(*out, 3, {{51, "P<UTOERIKSSON<<ANNA<MARIA", "", TRect{100, 500, 700, 560}}}, 0);
  addMrzDetector(*out, 2, {100, 490, 900, 490, 900, 570, 100, 570}, 0);
  return out;
}

// The locator's answer: one document position.
Holder positionAnswer() {
  Holder out = holder();
  addRecord(*out, 85, position(900, 600, {50, 650}, {950, 650}, {950, 50}, {50, 50}), 0);
  return out;
}

bool holdsType(const CannedModule::Call& call, uint32_t type) {
  return std::any_of(call.input.begin(), call.input.end(),
                     [type](const TResultContainer& c) { return c.result_type == type; });
}

TEST_F(MrzBeforeLocation, TheWholePageIsReadFirstAndTheLocationGetsItsMrz) {
  struct Case {
    const char* name;
    int wholePageCode;  // the detector's answer on the whole page
    int mrzReads;       // reads of the MRZ in all
    bool locationGetsMrz;
  } cases[] = {
      {"MRZ on the whole page", 8, 1, true},
      {"no MRZ on the whole page: the crop is read", 5, 2, false},
  };
  for (const Case& c : cases) {
    for (const char* scenario : {"MrzAndLocate", "LocateVisual_And_MrzOrOcr"}) {
      // The MRZ detector's commands and the document locator's (514 tells
      // the locator step that location is there); the steps see them at the
      // manager's initialisation.
      ScopedCannedModule module({2400, kMrzRead, 2406, 514, kLocate, 523, 519, 524});
      ASSERT_EQ(ModuleOrchestrator::Instance().Call(12203, nullptr, nullptr, nullptr, nullptr), 0);
      module->answer(kMrzRead, c.wholePageCode, c.wholePageCode == 8 ? mrzAnswer() : nullptr);
      module->answer(kMrzRead, 8, mrzAnswer());
      module->answer(kLocate, 0, positionAnswer());
      const std::vector<uint32_t> types = ProcessStillPage(scenario);

      const std::vector<int> commands = module->commands();
      const auto firstRead = std::find(commands.begin(), commands.end(), kMrzRead);
      const auto location = std::find(commands.begin(), commands.end(), kLocate);
      ASSERT_NE(location, commands.end()) << c.name << ", " << scenario;
      EXPECT_LT(firstRead - commands.begin(), location - commands.begin()) << c.name << ", " << scenario;
      EXPECT_EQ(module->callsOf(kMrzRead).size(), size_t(c.mrzReads)) << c.name << ", " << scenario;
      const CannedModule::Call locate = module->callsOf(kLocate).front();
      EXPECT_EQ(holdsType(locate, 87), c.locationGetsMrz) << c.name << ", " << scenario;
      // The MRZ is the page's own, not one of another frame.
      EXPECT_EQ(locate.json.find("MrzFromOtherFrame"), std::string::npos) << c.name << ", " << scenario;
      // The whole picture is read unturned and unpositioned.
      EXPECT_FALSE(holdsType(module->callsOf(kMrzRead).front(), 85)) << c.name << ", " << scenario;
      EXPECT_NE(std::find(types.begin(), types.end(), 3u), types.end()) << c.name << ", " << scenario;
    }
  }
}

TEST_F(MrzBeforeLocation, ScenariosContentWithEitherLocateFirst) {
  // MRZ or location: the MRZ read first would end the scenario before the
  // location; the page is located first and its MRZ read beside, as before.
  ScopedCannedModule module({2400, kMrzRead, 2406, 514, kLocate, 523, 519, 524});
  ASSERT_EQ(ModuleOrchestrator::Instance().Call(12203, nullptr, nullptr, nullptr, nullptr), 0);
  module->answer(kMrzRead, 8, mrzAnswer());
  module->answer(kLocate, 0, positionAnswer());
  ProcessStillPage("MrzOrLocate");
  const std::vector<int> commands = module->commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front(), kLocate);
  EXPECT_FALSE(holdsType(module->callsOf(kLocate).front(), 87));
}

TEST_F(MrzBeforeLocation, APageWithAPositionIsNotReadBeforehand) {
  // A page handed over with its document's position needs no location: its
  // MRZ is read once, in the document.
  ScopedCannedModule module({2400, kMrzRead, 2406, 514, kLocate, 523, 519, 524});
  auto& o = ModuleOrchestrator::Instance();
  ASSERT_EQ(o.Call(12203, nullptr, nullptr, nullptr, nullptr), 0);
  o.Call(12205, nullptr, nullptr, nullptr, nullptr);
  module->answer(kMrzRead, 8, mrzAnswer());
  RclHolder input;
  addImage(input, 1000, 700, 0);
  addRecord(input, 85, position(900, 600, {50, 650}, {950, 650}, {950, 50}, {50, 50}), 0);
  TResultContainerList* output = nullptr;
  char* text = nullptr;
  o.Call(12204, &input.list(), R"({"processParam":{"scenario":"FullProcess"}})", &output, &text);
  EXPECT_TRUE(module->callsOf(kLocate).empty());
  ASSERT_EQ(module->callsOf(kMrzRead).size(), 1u);
  EXPECT_TRUE(holdsType(module->callsOf(kMrzRead).front(), 85));
}

}  // namespace
