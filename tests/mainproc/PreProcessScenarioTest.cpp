// The pre-process scenarios: the MRZ test, the reordering of "moveBack"
// scenarios, "stopOnSuccess", and the hand-written "preProcessScenario.json".
#include <fstream>
#include <sstream>

#include "api/ApiTestSupport.h"
#include "mainproc/PageList.h"

namespace {

using apitest::ApiTest;

TPreProcessScenarioStep Step(const std::string& name, bool uncropped, const std::string& mrz, bool present,
                             bool moveBack = false, bool stop = false) {
  TPreProcessScenarioStep s;
  s.docName = name;
  s.docIDs = name;  // the identity used when a scenario moves
  s.uncropped = uncropped;
  s.docMrz = mrz;
  s.mrzPresent = present;
  s.moveBack = moveBack;
  s.stopOnSuccess = stop;
  return s;
}

class PreProcessScenarioTest : public ApiTest {
 protected:
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& s : object->PreProcessScenarios()) names.push_back(s.docName);
    return names;
  }
  bool Run(bool uncropped, const std::string& mrz, int32_t& stop) {
    lumtar::PageList list;
    uint8_t white = 0;
    return object->ProcessScenario(uncropped, stop, list, white, mrz);
  }
};

TEST_F(PreProcessScenarioTest, TheMrzTest) {
  struct Case {
    std::string docMrz;
    bool present;
    std::string mrz;
    bool match;
  };
  const Case cases[] = {
      {"", false, "", true},
      {"", false, "P<UTO", false},
      {"", true, "P<UTO", true},
      {"", true, "", false},
      {"P<", false, "P<UTO", true},
      {"I<", false, "P<UTO", false},
      // Another beginning, but an MRZ was read and one is asked for.
      {"I<", true, "P<UTO", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.docMrz + "/" + c.mrz);
    object->PreProcessScenarios() = {Step("one", true, c.docMrz, c.present)};
    object->PreProcessScenarios()[0].docIDs.clear();
    int32_t stop = 0;
    EXPECT_EQ(Run(true, c.mrz, stop), c.match);
  }
}

TEST_F(PreProcessScenarioTest, UncroppedScenariosOnlyOnTheUncroppedPreShot) {
  object->PreProcessScenarios() = {Step("cropped", false, "", false)};
  object->PreProcessScenarios()[0].docIDs.clear();
  int32_t stop = 0;
  EXPECT_FALSE(Run(true, "", stop));
  EXPECT_TRUE(Run(false, "", stop));
}

TEST_F(PreProcessScenarioTest, StopOnSuccessAndMovingScenarios) {
  // Scenario names double as their identities; only "d" matches the MRZ.
  object->PreProcessScenarios() = {Step("a", true, "X", false), Step("b", true, "Y", false),
                                   Step("c", true, "Z", false), Step("d", true, "P", false, true, true)};
  // The scenarios that miss are told apart by their keys (their MRZ test
  // fails before the key is looked at); "d" has none.
  object->PreProcessScenarios()[3].docIDs = "";
  int32_t stop = 0;
  // Without a document type key, a match at index 3 moves to the front.
  EXPECT_TRUE(Run(true, "P<UTO", stop));
  EXPECT_EQ(stop, 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"d", "a", "b", "c"}));
}

TEST_F(PreProcessScenarioTest, AMissAtTheFrontGoesToTheBack) {
  object->PreProcessScenarios() = {Step("miss", true, "X", false, true), Step("hit", true, "P", false)};
  object->PreProcessScenarios()[1].docIDs.clear();
  int32_t stop = 0;
  EXPECT_TRUE(Run(true, "P<UTO", stop));
  EXPECT_EQ(stop, 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"hit", "miss"}));
}

TEST_F(PreProcessScenarioTest, ScenariosThatAllMissEndTheWalk) {
  object->PreProcessScenarios() = {Step("a", true, "X", false, true), Step("b", true, "Y", false, true)};
  int32_t stop = 0;
  EXPECT_FALSE(Run(true, "P<UTO", stop));
  EXPECT_EQ(object->PreProcessScenarios().size(), 2u);
}

TEST_F(PreProcessScenarioTest, TheShippedScenarioFileLoads) {
  std::ifstream in(std::string(TAVRIN_SOURCE_DIR) + "/data/preProcessScenario.json");
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_FALSE(text.str().empty());
  ASSERT_EQ(object->SetExternalJson(text.str().c_str()), 0);
  const auto& scenarios = object->PreProcessScenarios();
  ASSERT_EQ(scenarios.size(), 3u);
  EXPECT_EQ(scenarios[0].docName, "Boarding pass");
  EXPECT_TRUE(scenarios[0].stopOnSuccess);
  EXPECT_EQ(scenarios[0].successResults, (std::vector<uint32_t>{18}));
  EXPECT_EQ(scenarios[1].docMrz, "P");
  EXPECT_TRUE(scenarios[1].mrzPresent);
  EXPECT_FALSE(scenarios[2].uncropped);
  EXPECT_EQ(scenarios[2].lightsOptional, (std::vector<uint32_t>{6, 128}));
}

}  // namespace
