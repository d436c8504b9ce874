// Translation tables of the regional rules.
#include "LexFixture.h"

namespace {

// Loads the regional translation tables from a file written into the test's data folder and checks
// their shape and when the file is looked for. The first test reads one section of each kind into
// a bare configuration. The second works on the configuration inside a CLex, because a processing
// run is what allows a new look at a missing file.
class LexTranslate : public lextest::LexFixture {};

TEST_F(LexTranslate, TablesFromTheFile) {
  WriteData("LexTranslate.json", R"({
    "Place of Issue Belarus": {"a": "MINSK|MN|x", "b": "MINSK CITY|MN", "c": "ALONE"},
    "RussiaRegionsNames": {"77": "MOSCOW"},
    "RussiaAuthorityException": {"770": "A|B"},
    "Place of Birth Belarus": {"country": "BY", "city": "MINSK|BREST"},
    "Russia Stamp": {"dates": "D", "flat": "F"}})");
  LexDataJson config;
  Lex::loadTranslateTables(config);
  EXPECT_EQ(config.placeOfIssueBelarus.size(), 1u);
  // The second part is the key and the first the value, so "MINSK|MN|x" maps MN to MINSK. "ALONE"
  // has no second part and adds nothing.
  EXPECT_EQ(config.placeOfIssueBelarus.at(u"MN"), u"MINSK") << "the first entry of a second part stays";
  EXPECT_EQ(config.russiaRegionsNames.at("77"), u"MOSCOW");
  EXPECT_EQ(config.russiaAuthorityException.at("770"), (std::vector<std::u16string>{u"A", u"B"}));
  // The country comes before the cities, although "city" sorts before "country" in the JSON
  // object.
  EXPECT_EQ(config.placeOfBirthBelarusAll, (std::vector<std::u16string>{u"BY", u"MINSK", u"BREST"}));
  EXPECT_EQ(config.russiaStampAll, (std::vector<std::u16string>{u"D", u"F"}));
  EXPECT_TRUE(config.russiaAuthorityNames.empty());
}

// A missing file is looked for once per run, not at every use of an empty
// table.
TEST_F(LexTranslate, MissingFileIsReadOncePerRun) {
  CLex lex;
  ASSERT_EQ(Initialise(lex), 0);
  LexDataJson& config = lex.config();
  Lex::loadTranslateTables(config);
  EXPECT_TRUE(config.russiaRegionsNames.empty());
  // The file appears after the first look, so a table that stays empty proves that the miss was
  // remembered.
  WriteData("LexTranslate.json", R"({"RussiaRegionsNames": {"77": "MOSCOW"}})");
  Lex::loadTranslateTables(config);
  EXPECT_TRUE(config.russiaRegionsNames.empty()) << "not again in the same run";
  lextest::TextFields mrz(3, 0, {{5, "740812", ""}});
  lextest::Containers input;
  input.add(mrz.container());
  TResultContainerList* out = nullptr;
  ASSERT_EQ(lex.process(651, input.list(), nullptr, &out, nullptr), lextest::kRunAnswer);
  Lex::loadTranslateTables(config);
  EXPECT_EQ(config.russiaRegionsNames.size(), 1u) << "the next run looks again";
}

}  // namespace
