// The section readers of "Lex.json".
#include <gtest/gtest.h>

#include "common/resources/DataFiles.h"
#include "lex/LexDataJson.h"

namespace {

// Checks that the section readers turn JSON text into the right configuration tables, on small
// inline sections. Parse fails the test unless parseJsonBuffer returns 0, and Config puts the
// parsed value into the root of a fresh LexDataJson. A test then calls one or more readers on that
// object and inspects the tables they filled; the readers in the Lex namespace take the parsed
// value as an argument. Much of the input is malformed on purpose, so the expectations also fix
// which entries are dropped, which read as 0 and which throw.
Json::Value Parse(const std::string& text) {
  Json::Value root;
  EXPECT_EQ(parseJsonBuffer(text.data(), text.size(), root), 0) << text;
  return root;
}

// Sets the root alone. The tables stay empty until the test calls the matching reader.
LexDataJson Config(const std::string& text) {
  LexDataJson config;
  config.root = Parse(text);
  return config;
}

TEST(LexSections, FieldClasses) {
  // Field type 8 is named three times: in class 1, again there as "8a", and in class 2. The result
  // must be one entry with class 1, so a later mention neither overwrites nor adds.
  LexDataJson config = Config(R"({"FieldClass": {"1": "8|9|25|8a", "2": "8|7", "x1": "5", "3": ""}})");
  config.readFieldClasses();
  EXPECT_EQ(config.fieldClasses.get(8), 1) << "first class wins";
  EXPECT_EQ(config.fieldClasses.get(9), 1);
  EXPECT_EQ(config.fieldClasses.get(25), 1);
  EXPECT_EQ(config.fieldClasses.get(7), 2);
  EXPECT_EQ(config.fieldClasses.get(5), 0) << "member x1 ignored";
  EXPECT_EQ(config.fieldClasses.count(8), 1u);
  EXPECT_EQ(config.fieldClasses.get(0), 3) << "an empty part passes and reads 0";
  // A lookup of an absent key gives 0, which is why 0 for field type 5 above means that it has no
  // class.
  LexIntMap empty;
  EXPECT_EQ(empty.get(8), 0);
  // A root that is an array instead of an object leaves the table empty without an error.
  config = Config(R"([1, 2])");
  config.readFieldClasses();
  EXPECT_TRUE(config.fieldClasses.empty());
}

TEST(LexSections, VirtualFields) {
  LexVirtualFieldTable table;
  // The name before the underscore is the field type and the number after it the LCID, with LCID 0
  // when there is none. So "25" and "25_" claim the same slot, and "abc" ends up as field type 0.
  // The part "x" is dropped from "8|x|9" and does not become 0.
  Lex::readVirtualFieldsInfo(Parse(R"({"VirtualFieldsInfo": {"25": "8|9", "25_1049": "8|x|9", "25_": "5",
                                        "abc": "1", "26_1049": "11"}})"),
                             table);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0][25], (std::vector<int32_t>{8, 9})) << "25 read before 25_, which then loses";
  EXPECT_EQ(table[0][0], (std::vector<int32_t>{1}));
  EXPECT_EQ(table[1049][25], (std::vector<int32_t>{8, 9}));
  EXPECT_EQ(table[1049][26], (std::vector<int32_t>{11}));
}

TEST(LexSections, FieldRelations) {
  // A relation is stored under its left field as an operator code and the right field: "<" is 0,
  // "<=" is 1, "=" is 2 and ">" is 4. Thus "5 <= 4" becomes {5, 1, 4}. Member "d" with two blanks
  // and member "f" with a letter for a number yield nothing.
  const auto relations = Lex::readFieldRelations(Parse(
      R"({"FieldRelations": {"a": "4 < 3", "b": "5 <= 4", "c": "4 = 3", "d": "3  > 4", "e": "5 > 3", "f": "x < 3"}})"));
  std::vector<std::tuple<int32_t, int32_t, int32_t>> got;
  for (const auto& [first, rest] : relations) got.emplace_back(first, rest.first, rest.second);
  const std::vector<std::tuple<int32_t, int32_t, int32_t>> expected = {{4, 0, 3}, {4, 2, 3}, {5, 1, 4}, {5, 4, 3}};
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(Lex::readFieldRelations(Parse("{}")).empty());
}

TEST(LexSections, ContainerTypes) {
  // A plain string where an array belongs is ignored, so the supported set stays empty. The
  // repeated 3 in the other list collapses because the result is a set.
  LexDataJson config = Config(R"({"SupportedContainerType": "3", "AllSupportedContainerTypes": [102, 3, 3]})");
  config.readSupportedContainerTypes();
  EXPECT_TRUE(config.supportedContainerTypes.empty());
  EXPECT_EQ(config.allSupportedContainerTypes, (std::set<int32_t>{3, 102}));
  config = Config(R"({"SupportedContainerType": ["MRZ"]})");
  EXPECT_ANY_THROW(config.readSupportedContainerTypes()) << "a non-numeric element is a type error";
  // The merge reads the containers of the supported types as text-field
  // lists: a type whose containers hold bytes or another record is left out.
  config = Config(R"({"SupportedContainerType": [1, 3, 17, 18, 26, 64, 102, 15]})");
  config.readSupportedContainerTypes();
  // Of the eight types listed, 1, 15 and 64 are the ones left out.
  EXPECT_EQ(config.supportedContainerTypes, (std::set<int32_t>{3, 17, 18, 26, 102}));
}

TEST(LexSections, ChipAndExclusionTables) {
  LexDataJson config = Config(R"({
    "rfidNoComparison": {"CHN": [], "DEU": [1, 2], "FRA": "x"},
    "excludeLcidsRules": {"1049x": [8], "": [1], "7": []},
    "customExtensionDOE": {"UTO": {"years": "5", "months": 6}, "X": {}},
    "rfidAdditionalFieldsLcid": {"P": [{"UTO": {"1": [8, 9]}}, {"UTO": {"1": [10]}}], "Q": []},
    "USCodes": {"1": {"a": {"b": {"c": "d"}}, "e": {}}}})");
  config.readRfidNoComparison();
  config.readExcludeLcidsRules();
  config.readCustomExtensionDOE();
  config.readRfidAdditionalFieldsLcid();
  config.readUSCodes();
  // An empty array ("CHN") and a value that is no array ("FRA") leave no key behind, so finding a
  // country in the table means that it has numbers.
  EXPECT_EQ(config.rfidNoComparison.size(), 1u);
  EXPECT_EQ(config.rfidNoComparison["DEU"], (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(config.excludeLcidsRules.size(), 1u);
  // The key "1049x" is read by its leading digits. The empty key and the key with an empty list
  // are dropped.
  EXPECT_EQ(config.excludeLcidsRules[1049], (std::vector<int32_t>{8}));
  ASSERT_EQ(config.customExtensionDOE.size(), 1u);
  // The pairs follow the sorted member names of the JSON object, so "months" comes before "years"
  // although the text has them the other way round. The number 6 is stored as text.
  EXPECT_EQ(config.customExtensionDOE["UTO"],
            (std::vector<std::pair<std::string, std::string>>{{"months", "6"}, {"years", "5"}}));
  ASSERT_EQ(config.rfidAdditionalFieldsLcid.size(), 1u);
  // Two array elements name the same country and field type, and their lists are joined in array
  // order: [8, 9] and then [10].
  EXPECT_EQ(config.rfidAdditionalFieldsLcid["P"]["UTO"][1], (std::vector<int32_t>{8, 9, 10}));
  EXPECT_EQ(config.usCodes[1]["a"]["b"]["c"], "d");
  // The group "e" holds no codes and is not created.
  EXPECT_EQ(config.usCodes[1].count("e"), 0u);
}

TEST(LexSections, TransliterationAndOptionalGroups) {
  LexDataJson config = Config(R"({
    "customTransliterationRules": [{"docs": {"12": 0, "7": 0}, "symbols": {"Ä": "AE", "Öx": "OE"}},
                                   {"docs": {"12": 0, "7": 0}, "symbols": {"Ä": "A"}},
                                   {"docs": {}, "symbols": {"Ü": "UE"}}],
    "rfidOptioalGroupDataParsing": [{"UTO": {"1": [{"8": 1}, {"9": -1}], "2": [{"9": -1}], "3": [{}]}}]})");
  config.readCustomTransliterationRules();
  // The second rule names the same documents as the first, so both share one table entry; the
  // third names none and is dropped.
  ASSERT_EQ(config.customTransliteration.size(), 1u);
  const auto& symbols = config.customTransliteration.at({12, 7});
  // The first rule's spelling stays when a later rule for the same documents repeats the symbol.
  // The name "Öx" counts by its first character alone.
  EXPECT_EQ(symbols.at(u'Ä'), u"AE");
  EXPECT_EQ(symbols.at(u'Ö'), u"OE");
  Lex::readRfidOptionalGroupDataParsing(config);
  ASSERT_EQ(config.rfidOptionalGroups["UTO"].size(), 1u) << "groups without a pair are not kept";
  // A pair is stored with the JSON value first and the member name second, so {"8": 1} becomes (1,
  // 8). The member with -1 is skipped, which leaves group 2 without a pair, just like group 3 with
  // its empty object.
  EXPECT_EQ(config.rfidOptionalGroups["UTO"][1], (std::vector<std::pair<int32_t, int32_t>>{{1, 8}}));
  config = Config(R"({"customTransliterationRules": [{"docs": {"1": 0}, "symbols": {"": "x"}}]})");
  EXPECT_ANY_THROW(config.readCustomTransliterationRules()) << "an empty symbol name is an error";
}

TEST(LexSections, GenericReaders) {
  const Json::Value root = Parse(R"({"StopList": {"013": "A|B|", "14": "C"},
      "TransliterationRules": {"types": "8|9|x"}, "categoryAUS": {"C": "10,20,30", "R": "1,2", "L": "1,a,3"},
      "EyesColor": {"BLUE": "BLU"}})");
  // The member "013" answers field type 13, so names are matched as numbers and not as text. The
  // closing bar of "A|B|" yields a last, empty word.
  EXPECT_EQ(Lex::readFieldTypeWords(root, "StopList", 13), (std::vector<std::u16string>{u"A", u"B", u""}));
  EXPECT_TRUE(Lex::readFieldTypeWords(root, "StopList", 15).empty());
  // Here a part that is no number reads as 0, unlike in the virtual field lists, where it is
  // dropped.
  EXPECT_EQ(Lex::readIntList(root, "TransliterationRules", "types"), (std::vector<int32_t>{8, 9, 0}));
  EXPECT_TRUE(Lex::readIntList(root, "TransliterationRules", "lcids").empty());
  const auto triples = Lex::readNamedTriples(root, "categoryAUS");
  ASSERT_EQ(triples.size(), 1u);
  // The first number moves to the end of the tuple: "10,20,30" gives (20, 30, 10). "R" with two
  // numbers and "L" with a letter are left out.
  EXPECT_EQ(triples.at("C"), std::make_tuple(20, 30, 10));
  EXPECT_EQ(Lex::getSectionText(root, "EyesColor", "BLUE"), "BLU");
  EXPECT_EQ(Lex::getSectionText(root, "EyesColor", "GRN"), "");
  // A root that is not an object answers with empty text and does not throw.
  EXPECT_EQ(Lex::getSectionText(Json::Value(5), "EyesColor", "BLUE"), "");
}

TEST(LexSections, ClearEmptiesEveryTable) {
  LexDataJson config = Config(R"({"FieldClass": {"1": "8"}, "SupportedContainerType": [3],
                                  "rfidNoComparison": {"DEU": [1]}})");
  config.readFieldClasses();
  config.readSupportedContainerTypes();
  config.readRfidNoComparison();
  // Filled by hand because none of the readers called here touches this table.
  config.russiaRegionsNames["77"] = u"x";
  config.clear();
  EXPECT_TRUE(config.root.isNull());
  EXPECT_TRUE(config.fieldClasses.empty());
  EXPECT_TRUE(config.supportedContainerTypes.empty());
  EXPECT_TRUE(config.rfidNoComparison.empty());
  EXPECT_TRUE(config.russiaRegionsNames.empty());
}

}  // namespace
