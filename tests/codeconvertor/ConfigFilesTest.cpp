// "CodeConvertor.json" and "ADLParameter.ini" readers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "codeconvertor/ConfigFiles.h"
#include "common/resources/ResourceStore.h"

using namespace codeconvertor;

namespace {

// The settings text mixes well-formed and malformed entries in one go. Parse still returns 0,
// because a bad entry is dropped on its own and does not fail the file.
TEST(CodeConvertorSettings, SectionsEntriesAndSpecialMembers) {
  CodeConvertorSettings s;
  const std::string text = R"({
    "Main": {"ADLFieldCheck": "1", "Standards": "AUT|NOPE|MRZ"},
    "AUT": {"8": "1|0|{TEXT}", "12": "0||", "5": "1|1|D", "9": "1|0", "x7": "1|0|A|B"},
    "MRZ": {},
    "CodeLists": {"12": [1, 2, 3], "13": []},
    "CodePairs": {"1A": "3|4", "zz": "1", "1B": "7", "1C": "70000"},
    "Airports": {"YUL": "Montreal"},
    "Airlines": {"AC": "Air Canada"},
    "ParserSettings": {"host": ""}
  })";
  ASSERT_EQ(s.Parse(text), 0);
  EXPECT_EQ(s.adlFieldCheck, 1);
  ASSERT_EQ(s.fieldTables.size(), 2u);  // "NOPE" names no section
  EXPECT_EQ(s.fieldTables[0].name, "AUT");
  EXPECT_EQ(s.fieldTables[1].name, "MRZ");
  const FieldTable* aut = s.findFieldTable("AUT");
  ASSERT_NE(aut, nullptr);
  // An entry counts when its text splits at "|" into exactly three parts. Empty parts count too,
  // so "12" with "0||" stays beside "8" and "5".
  ASSERT_EQ(aut->entries.size(), 3u);  // "9" has two parts, "x7" four
  const FieldTableEntry* removed = aut->find(12);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->keep, 0);
  EXPECT_EQ(removed->mask, "");
  EXPECT_EQ(aut->find(5)->repeatMask, 1);
  EXPECT_EQ(aut->find(8)->mask, "{TEXT}");
  EXPECT_EQ(s.findFieldTable("NOPE"), nullptr);
  // Section names are matched with case, so "aut" finds nothing although "AUT" exists.
  EXPECT_EQ(s.findFieldTable("aut"), nullptr);
  EXPECT_EQ(s.codeLists.at(12), (std::vector<int32_t>{1, 2, 3}));
  // An empty list leaves no key at all, so at(13) would throw where count(13) gives 0.
  EXPECT_EQ(s.codeLists.count(13), 0u);
  const auto& pairs = s.codePairs.at(kCodePairsMember);
  // The member name is read as hexadecimal and the two numbers are packed into one value, the
  // first in the low 16 bits: "3|4" gives 4 * 65536 + 3 = 262147. "zz" is no hexadecimal number
  // and is dropped, which leaves three pairs.
  EXPECT_EQ(pairs.at(0x1A), (4 << 16) | 3);
  EXPECT_EQ(pairs.at(0x1B), 7);
  EXPECT_EQ(pairs.at(0x1C), 70000);  // one number is kept whole
  EXPECT_EQ(pairs.size(), 3u);
  // Airports and airlines do not stay in the settings object. Parse writes them to the
  // process-wide store, which outlives this test.
  auto& store = common::resources::instance();
  EXPECT_EQ(store.airports.at("YUL"), "Montreal");
  EXPECT_EQ(store.airlines.at("AC"), "Air Canada");
  EXPECT_TRUE(s.sections.count("ParserSettings"));
  // Reading again starts from nothing: a file without the two look-up tables
  // leaves none behind.
  ASSERT_EQ(s.Parse(R"({"Main": {"Standards": "MRZ"}, "MRZ": {}})"), 0);
  EXPECT_TRUE(store.airports.empty());
  EXPECT_TRUE(store.airlines.empty());
}

TEST(CodeConvertorSettings, MissingMainOrStandards) {
  CodeConvertorSettings s;
  // 255 stands for each content failure here: no "Main", no "Standards" in it, or text that is not
  // JSON.
  EXPECT_EQ(s.Parse(R"({"AUT": {}})"), 255);
  EXPECT_EQ(s.Parse(R"({"Main": {"ADLFieldCheck": "1"}})"), 255);
  EXPECT_EQ(s.Parse("not json"), 255);
  // This fills one table first, so that the empty result below proves the clearing.
  ASSERT_EQ(s.Parse(R"({"Main": {"Standards": "A"}, "A": {}})"), 0);
  EXPECT_EQ(s.fieldTables.size(), 1u);
  // "Standards" has to be present but may be empty; that is a success with no tables.
  EXPECT_EQ(s.Parse(R"({"Main": {"Standards": ""}})"), 0);
  EXPECT_TRUE(s.fieldTables.empty());  // cleared first
  // A file that cannot be opened gives -1, which keeps it apart from the 255 for bad content.
  EXPECT_EQ(s.ReadFile("/nonexistent/CodeConvertor.json"), -1);
}

TEST(CodeConvertorSettings, ProjectFileHasEveryParserAndAdl) {
  CodeConvertorSettings s;
  ASSERT_EQ(s.ReadFile(std::string(TAVRIN_DATA_DIR) + "/CodeConvertor.json"), 0);
  ASSERT_NE(s.findFieldTable("MRZ"), nullptr);
  ASSERT_NE(s.findFieldTable("ADL"), nullptr);
  // A section without entries still yields a table, so callers get a non-null pointer with nothing
  // in it.
  EXPECT_TRUE(s.findFieldTable("MRZ")->entries.empty());
}

TEST(AdlParameters, LinesCommentsAndRequirements) {
  AdlParameters adl;
  const std::string text =
      "; comment\r\n<required>\r\n[2013\r\nDCA 20 V 6 ANS extra\r\nDCB 22 V 12\r\nDCD\t21\tV\t5\tANS\r\n"
      "// comment\r\n\r\n<optional>\r\nDAZ  16  V  12  A\r\n[2016]\r\nDBC 12 F 1 N\r\n<other>\r\nDAY 15 F 3 A\r\n";
  ASSERT_EQ(adl.Parse(text), 0);
  // Only DCA and DAZ survive in the first standard. DCB has four fields instead of five, and DCD
  // is separated by tabs, which do not split a line. The sixth word after DCA is ignored.
  ASSERT_EQ(adl.standards.size(), 2u);
  EXPECT_EQ(adl.standards[0].name, "2013");  // no "]": the rest of the line
  ASSERT_EQ(adl.standards[0].elements.size(), 2u);
  const AdlElement& dca = adl.standards[0].elements[0];
  EXPECT_EQ(dca.id, "DCA");
  EXPECT_EQ(dca.fieldType, 20);
  EXPECT_EQ(dca.lengthKind, 'V');
  EXPECT_EQ(dca.length, 6);
  EXPECT_EQ(dca.classes, "ANS");
  EXPECT_EQ(dca.requirement, 'R');
  EXPECT_EQ(adl.standards[0].elements[1].requirement, 'O');
  ASSERT_EQ(adl.standards[1].elements.size(), 2u);
  EXPECT_EQ(adl.standards[1].elements[0].requirement, 'O');  // carried over
  EXPECT_EQ(adl.standards[1].elements[1].requirement, 'O');  // "<other>" leaves it
  EXPECT_NE(adl.find("2016"), nullptr);
  EXPECT_EQ(adl.find("2020"), nullptr);

  AdlParameters early;
  // An element ahead of the first "[...]" line has no standard to belong to. Reading fails with 1
  // and keeps nothing, even though "[2013]" follows. A "<required>" line may come first, as above.
  EXPECT_EQ(early.Parse("<required>\nDCA 20 V 6 ANS\n[2013]\n"), 1);
  EXPECT_TRUE(early.standards.empty());
  EXPECT_EQ(early.ReadFile("/nonexistent/ADLParameter.ini"), -1);
}

TEST(AdlParameters, ElementCheck) {
  // The initialiser order differs from the file's: requirement and classes come before length kind
  // and length. Kind 'F' is an exact length, so the four letters of "BROW" fail against 3.
  AdlElement letters{"DAY", 15, 'O', "A", 'F', 3};
  EXPECT_TRUE(letters.accepts("BRO"));
  EXPECT_FALSE(letters.accepts("BR0"));
  EXPECT_FALSE(letters.accepts("BROW"));
  AdlElement text{"DAG", 76, 'R', "AN", 'V', 35};
  // A space passes under "AN" while "-" does not. Kind 'V' makes 35 an upper limit, so 36 letters
  // fail.
  EXPECT_TRUE(text.accepts("AB 1"));
  EXPECT_FALSE(text.accepts("AB-1"));
  EXPECT_FALSE(text.accepts(std::string(36, 'A')));
  AdlElement special{"DAQ", 2, 'R', "S", 'X', 0};
  // With kind 'X' and length 0 these six characters still pass, so the length is not checked. They
  // sit at the edges of the digit and capital ranges, and "`" is the first code after "_".
  EXPECT_TRUE(special.accepts("-/:@[_"));
  EXPECT_FALSE(special.accepts("`"));
}

// The element lines of the example of Annex D of the AAMVA DL/ID Card Design
// Standard (2013 edition) against the project's "ADLParameter.ini".
TEST(AdlParameters, AnnexDExamplePassesTheProjectFile) {
  AdlParameters adl;
  ASSERT_EQ(adl.ReadFile(std::string(TAVRIN_DATA_DIR) + "/ADLParameter.ini"), 0);
  const AdlStandard* standard = adl.find("2013");
  ASSERT_NE(standard, nullptr);
  const char* lines[] = {"DCAD",          "DCBNONE",        "DCDNONE",        "DBA08312013",     "DCSPUBLIC",
                         "DACJOHN",       "DADQUINCY",      "DBD08312013",    "DBB08311977",     "DBC1",
                         "DAYBRO",        "DAU069 in",      "DAG789 E OAK ST", "DAIANYTOWN",     "DAJCA",
                         "DAK902230000  ", "DAQF987654321",  "DCFDOCDISCRIM",  "DCGUSA",          "DDEN",
                         "DDFN",          "DDGN"};
  for (const std::string line : lines) {
    // A line is a three-character id followed directly by its value, so "DCAD" is "D" for DCA.
    // Trailing spaces belong to the value, as in the DAK line.
    const std::string id = line.substr(0, 3);
    const AdlElement* element = nullptr;
    for (const auto& e : standard->elements)
      if (e.id == id) element = &e;
    // This has to be an ASSERT, since the next lines dereference the pointer.
    ASSERT_NE(element, nullptr) << id;
    EXPECT_EQ(element->requirement, 'R') << id;
    EXPECT_TRUE(element->accepts(line.substr(3))) << line;
  }
}

TEST(AdlParameters, PublishedLookUp) {
  // The published parameters are shared by the whole process, so the test clears them at its start
  // and again at its end.
  PublishAdlParameters(nullptr);
  EXPECT_EQ(FindAdlStandard("2013"), nullptr);
  auto adl = std::make_shared<AdlParameters>();
  adl->Parse("[2013]\nDCA 20 V 6 ANS\n");
  PublishAdlParameters(adl);
  ASSERT_NE(FindAdlStandard("2013"), nullptr);
  // Names are compared whole; a prefix of "2013" finds nothing.
  EXPECT_EQ(FindAdlStandard("201"), nullptr);
  PublishAdlParameters(nullptr);
}

}  // namespace
