// The personal-number rules against an independent implementation: numbers
// python3-stdnum accepts are verified, the same numbers with one altered
// check character are rejected, and the birth dates and sexes the rules
// derive are the ones stdnum reads from the numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "LexRunFixture.h"
#include "LexSubFields.h"
#include "lex/LexSources.h"
#include "lex/rules/LexPersonalNumbers.h"

namespace {

using lextest::MakeField;
using lextest::Text;

using lextest::kVisual;

Json::Value OracleFixtures() {
  std::ifstream in(std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "lex/personal_numbers.json");
  std::stringstream text;
  text << in.rdbuf();
  return lextest::ParseJson(text.str());
}

int64_t OracleDayOf(const std::string& iso) {
  return Lex::gregorianDayNumber(std::stoi(iso.substr(0, 4)), std::stoi(iso.substr(5, 2)), std::stoi(iso.substr(8, 2)));
}

class LexPersonalNumberOracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
};

TEST_F(LexPersonalNumberOracle, VerdictsDatesAndSexes) {
  lextest::FixedToday today(2026, 6, 1);
  const Json::Value fixtures = OracleFixtures();
  ASSERT_TRUE(fixtures.isObject());
  // The verdict on an altered check character where it is not 10.
  const std::map<std::string, int32_t> alteredStatus = {{"CHECK_DIGIT_CHE", 12}, {"CHECK_LTU_NMB", 12}};
  // The document number of the citizen card is a field of its own.
  const std::map<std::string, int32_t> wordOf = {{"CHECK_PRT_DN", 2}};
  // Rules that derive the holder's sex from the number.
  const std::set<std::string> derivesSex = {"CHECK_PESEL", "CHECK_SVN_PN", "CHECK_MKD_PN", "CHECK_EST_PN",
                                            "CHECK_ZAF_PN"};
  std::set<std::string> rulesSeen;
  for (const std::string& key : fixtures.getMemberNames()) {
    const std::string rule = key.substr(0, key.find(' '));
    const int32_t word = wordOf.count(rule) ? wordOf.at(rule) : 7;
    ASSERT_GT(fixtures[key].size(), 0u) << key;
    rulesSeen.insert(rule);
    for (const Json::Value& entry : fixtures[key])
      for (const bool auth : {true, false}) {
        const std::string number = entry[0].asString();
        const bool valid = entry[1].asBool();
        const std::string born = entry[2].asString(), sex = entry[3].asString();
        LexDataMT data;
        data.isProcessAuth = auth;
        data.dateFormat = "yyyy-mm-dd";
        Json::Value table(Json::objectValue);
        table[rule].append(word);
        data.customRules = table;
        LexFieldList list;
        list.push_back(MakeField(word, {{kVisual, number, "{TEXT}", {rule}}}));
        Lex::applyCheckRules(list, data, Json::Value());
        int32_t expected = valid ? 1 : alteredStatus.count(rule) ? alteredStatus.at(rule) : 10;
        // Outside authenticity runs only the Chilean check digit is checked;
        // dates and sexes are still derived.
        if (!auth && rule != "CHECK_CHL_PN") expected = 0;
        EXPECT_EQ(list[0].values[0].status, expected) << key << " " << number << (auth ? "" : " outside authenticity");
        EXPECT_EQ(Text(list[0].values[0]), number) << "the number's text is kept";
        if (!born.empty()) {
          const LexField* births = list.find(5);
          ASSERT_NE(births, nullptr) << key << " " << number;
          ASSERT_EQ(births->values.size(), 1u) << key << " " << number;
          EXPECT_EQ(births->values[0].date, OracleDayOf(born)) << key << " " << number;
          EXPECT_EQ(births->values[0].containerType, kVisual);
        }
        if (!sex.empty() && derivesSex.count(rule)) {
          const LexField* sexes = list.find(12);
          ASSERT_NE(sexes, nullptr) << key << " " << number;
          ASSERT_EQ(sexes->values.size(), 1u) << key << " " << number;
          EXPECT_EQ(Text(sexes->values[0]), sex) << key << " " << number;
        }
      }
  }
  EXPECT_TRUE(rulesSeen.count("CHECK_PESEL") && rulesSeen.count("CHECK_FIN_PN") && rulesSeen.count("CHECK_ESP_PN"));
}

}  // namespace
