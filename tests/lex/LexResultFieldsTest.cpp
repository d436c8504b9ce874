// The finishing steps of the merged field list: virtual and composite
// fields, full names split by the MRZ names, Latin CJK names, name parts and
// letter case.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "LexFixture.h"
#include "LexRunFixture.h"
#include "common/resources/ResourceStore.h"
#include "common/text/UtfConvert.h"
#include "lex/CLex.h"
#include "lex/LexResultFields.h"
#include "lex/LexSources.h"
#include "results/rcl_holder.h"

namespace {

using namespace Lex;
using namespace Lex::process::loadField;

using lextest::kMrz;
using lextest::kChip;
using lextest::kVisual;
using lextest::kBarcode;
using lextest::Containers;

// The shipped transliteration tables in the scratch data folder.
class ResultFields : public lextest::LexFixture {
 protected:
  void SetUp() override {
    LexFixture::SetUp();
    for (const char* name :
         {"IcaoConvert.json", "ChineseMapConvert.json", "JapaneseMapConvert.json", "KoreanMapConvert.json"})
      std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / name, root_ / name);
    common::resources::clearCaches();
    lextest::Configure(lex_.config(), R"({"SupportedContainerType": [3, 17, 18, 102], "FieldClass": {"1": "3|4|5"},
                                        "TransliterationRules": {"types": "8|9|25"}})");
    lex_.config().readSupportedContainerTypes();
  }
  void TearDown() override {
    common::resources::clearCaches();
    LexFixture::TearDown();
  }
  void Put(int32_t word, int32_t kind, const std::string& text, uint8_t status = 1, uint8_t inComparison = 1) {
    FieldSourceValues& r = lex_.data().mergedFields.FindOrAdd(static_cast<uint32_t>(word));
    r.SetValue(static_cast<uint32_t>(kind), text.data(), text.size());
    r.map.Matrix[mergedSlotOf(kind)] = status;
    r.sourceFlags[mergedSlotOf(kind)] = inComparison;
  }
  std::string Get(int32_t word, int32_t kind) {
    const FieldSourceValues* r = findMergedRecord(lex_.data(), word);
    return r ? r->GetValue(static_cast<uint32_t>(kind)) : std::string("<none>");
  }
  bool Has(int32_t word) { return findMergedRecord(lex_.data(), word) != nullptr; }

  CLex lex_;
  LexFieldList list_;
};

// ---------------------------------------------------------------- virtual

struct VirtualCase {
  const char* name;
  std::vector<std::pair<int32_t, std::string>> visual;  // word, text of the visual source
  std::string expected;                                 // visual text of 25, "<none>" when not made
};

TEST_F(ResultFields, FullNameMadeOfItsParts) {
  const VirtualCase cases[] = {
      {"surname and given names", {{8, "ERIKSSON"}, {9, "ANNA  MARIA"}}, "ERIKSSON ANNA MARIA"},
      {"surname only", {{8, "ERIKSSON"}}, "ERIKSSON"},
      {"given names only", {{9, "ANNA MARIA"}}, "ANNA MARIA"},
      {"other parts alone make nothing", {{129, "JR"}}, "<none>"},
      {"a name part with another part", {{8, "ERIKSSON"}, {129, "JR"}}, "ERIKSSON JR"},
  };
  for (const VirtualCase& c : cases) {
    SCOPED_TRACE(c.name);
    lex_.data().mergedFields.Entries().clear();
    lex_.virtualFields.clear();
    lex_.virtualFields[0][25] = {8, 9, 129};
    for (const auto& [word, text] : c.visual) Put(word, kVisual, text);
    EXPECT_EQ(createResultVirtualFields(lex_, list_), 0);
    EXPECT_EQ(Get(25, kVisual), c.expected);
  }
}

TEST_F(ResultFields, VirtualFieldsKeepWhatASourceHasAndFollowTheLcidTable) {
  lex_.virtualFields[0][25] = {8, 9};
  lex_.virtualFields[1049][26] = {8};
  Put(8, kMrz, "ERIKSSON");
  Put(9, kMrz, "ANNA");
  Put(8, kVisual, "ERIKSSON");
  Put(25, kVisual, "AS READ");
  Put(MakeFieldTypeWord(8, 1049), kVisual, "ЭРИКССОН");
  EXPECT_EQ(createResultVirtualFields(lex_, list_), 0);
  EXPECT_EQ(Get(25, kMrz), "ERIKSSON ANNA");
  EXPECT_EQ(Get(25, kVisual), "AS READ");
  // The LCID table applies to every LCID of the run, base definitions added.
  EXPECT_EQ(Get(26, kVisual), "ERIKSSON");
  EXPECT_EQ(Get(MakeFieldTypeWord(26, 1049), kVisual), "ЭРИКССОН");
  EXPECT_EQ(Get(MakeFieldTypeWord(25, 1049), kVisual), "ЭРИКССОН");
}

TEST_F(ResultFields, VirtualFieldRulesAndFailures) {
  EXPECT_EQ(createResultVirtualFields(lex_, list_), -1) << "empty table";
  lex_.virtualFields[1049][25] = {8, 9};
  Put(8, kMrz, "ERIKSSON");
  EXPECT_EQ(createResultVirtualFields(lex_, list_), -1) << "no base definitions";
  EXPECT_FALSE(Has(25));

  lex_.virtualFields.clear();
  lex_.virtualFields[0][25] = {8, 129};
  Put(129, kMrz, "JR");
  lex_.data().customRules["NO_ADD_FN"] = Json::Value(Json::arrayValue);
  EXPECT_EQ(createResultVirtualFields(lex_, list_), 0);
  EXPECT_EQ(Get(25, kMrz), "ERIKSSON");

  // A surname not in comparison keeps the full name out of it too.
  lex_.data().mergedFields.Entries().clear();
  Put(8, kBarcode, "ERIKSSON", 1, 0);
  EXPECT_EQ(createResultVirtualFields(lex_, list_), 0);
  EXPECT_EQ(findMergedRecord(lex_.data(), 25)->sourceFlags[mergedSlotOf(kBarcode)], 0);
}

// ---------------------------------------------------------------- composite

TEST(CompositeDefinitions, ParsedItemsAndParts) {
  const auto items = parseAssembledFields("[25:{8}, {9}],[26-1049:{10}@0:{1}],[27:],[2a:{1}],[25:{9}]");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items.at(25), "{8}, {9}");
  EXPECT_EQ(items.at(MakeFieldTypeWord(26, 1049)), "{10}");
  EXPECT_TRUE(parseAssembledFields("[").empty());

  struct Case {
    const char* definition;
    std::vector<std::pair<int32_t, std::string>> parts;
  };
  const Case cases[] = {
      {"{8}, {9}.", {{8, ", "}, {9, ""}}},
      {"before {8}-{9-1049} after", {{8, "-"}, {MakeFieldTypeWord(9, 1049), ""}}},
      {"{8} {9a}", {}},
      {"{8-x}", {}},
      {"no references", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseCompositeDefinition(c.definition), c.parts) << c.definition;
}

TEST_F(ResultFields, CompositeFieldsAssembledPerSource) {
  common::container::RclHolder holder;
  struct Case {
    const char* name;
    bool given;
    std::string expected;
  };
  for (const Case& c : {Case{"both names", true, "ERIKSSON, ANNA MARIA"}, Case{"surname alone", false, "ERIKSSON"}}) {
    SCOPED_TRACE(c.name);
    lex_.data().mergedFields.Entries().clear();
    lex_.data().compositeFields = parseAssembledFields("[25:{8}, {9}.]");
    Put(8, kMrz, "ERIKSSON");
    if (c.given) Put(9, kMrz, "ANNA MARIA");
    assembleCompositeFields(lex_, holder, list_);
    EXPECT_EQ(Get(25, kMrz), c.expected);
  }

  // A national-script definition also gives the Latin field.
  lex_.data().mergedFields.Entries().clear();
  lex_.data().compositeFields = parseAssembledFields("[25-1049:{8-1049} {9-1049}]");
  Put(MakeFieldTypeWord(8, 1049), kVisual, "ЖУКОВА");
  Put(MakeFieldTypeWord(9, 1049), kVisual, "ЮЛИЯ");
  assembleCompositeFields(lex_, holder, list_);
  EXPECT_EQ(Get(MakeFieldTypeWord(25, 1049), kVisual), "ЖУКОВА ЮЛИЯ");
  EXPECT_EQ(Get(25, kVisual), "ZHUKOVA IULIIA");

  // A target with a text of the source keeps it.
  lex_.data().mergedFields.Entries().clear();
  lex_.data().compositeFields = parseAssembledFields("[25:{8} {9}]");
  Put(8, kMrz, "ERIKSSON");
  Put(25, kMrz, "KEPT");
  assembleCompositeFields(lex_, holder, list_);
  EXPECT_EQ(Get(25, kMrz), "KEPT");
}

// The description's definitions are known before the virtual fields are
// built, so a target assembled by the description is not made a virtual one.
TEST_F(ResultFields, DescriptionDefinitionsTakePrecedenceOverVirtualFields) {
  const std::string description = R"({"document": {"dAssembledFields": "[25:{8}, {9}]"}})";
  Containers input;
  input.add(TResultContainer{68, 0, static_cast<uint32_t>(description.size()),
                             reinterpret_cast<uint8_t*>(const_cast<char*>(description.c_str())), 0, nullptr, 0, 0});
  common::container::RclHolder holder;
  holder.addReferencesFromList(input.list());
  Json::Value parameters;
  ASSERT_EQ(readDocumentParameters(holder, lex_.config(), lex_.data(), parameters), 0);
  lex_.virtualFields[0][25] = {8, 9};
  Put(8, kMrz, "ERIKSSON");
  Put(9, kMrz, "ANNA");
  EXPECT_EQ(createResultVirtualFields(lex_, list_), 0);
  assembleCompositeFields(lex_, holder, list_);
  EXPECT_EQ(Get(25, kMrz), "ERIKSSON, ANNA");
}

// ---------------------------------------------------------------- full names

struct SplitCase {
  const char* name;
  std::string mrzSurname;
  std::string mrzGiven;
  std::string visualFull;
  std::string surname;  // "<none>" when not split
  std::string given;
};

TEST_F(ResultFields, FullNamesSplitByTheMrzNames) {
  const SplitCase cases[] = {
      {"hyphenated surname first", "SMITH JONES", "ANNA", "Smith-Jones Anna", "Smith-Jones", "Anna"},
      {"given names first", "ERIKSSON", "ANNA MARIA", "ANNA MARIA ERIKSSON", "ERIKSSON", "ANNA MARIA"},
      {"surname sharing seven of ten letters", "ABCDEFGHIJ", "ANNA", "ABCDEFGXYZ ANNA", "<none>", "<none>"},
      {"surname sharing eight of ten letters", "ABCDEFGHIJ", "ANNA", "ABCDEFGHYZ ANNA", "ABCDEFGHYZ", "ANNA"},
      {"given names share no letter", "ERIKSSON", "QU", "ERIKSSON BOB", "<none>", "<none>"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    lex_.data().mergedFields.Entries().clear();
    Put(8, kMrz, c.mrzSurname);
    Put(9, kMrz, c.mrzGiven);
    Put(25, kVisual, c.visualFull, 1, 0);
    splitFullNames(lex_);
    const std::string surname = Get(8, kVisual);
    EXPECT_EQ(surname.empty() ? "<none>" : surname, c.surname);
    const std::string given = Get(9, kVisual);
    EXPECT_EQ(given.empty() ? "<none>" : given, c.given);
    if (c.surname != "<none>") {
      EXPECT_EQ(findMergedRecord(lex_.data(), 8)->sourceFlags[mergedSlotOf(kVisual)], 0);
      EXPECT_EQ(findMergedRecord(lex_.data(), 8)->map.Matrix[mergedSlotOf(kVisual)], 1);
    }
  }
}

TEST_F(ResultFields, SplitLeavesExistingNamesAndRightToLeftScripts) {
  Put(8, kMrz, "ERIKSSON");
  Put(9, kMrz, "ANNA");
  Put(25, kVisual, "ERIKSSON ANNA");
  Put(9, kVisual, "ANNE");
  Put(25, kBarcode, "ERIKSSON ANNA");
  const int32_t arabicFull = MakeFieldTypeWord(25, 1025);
  const int32_t russianFull = MakeFieldTypeWord(25, 1049);
  Put(arabicFull, kBarcode, "اريكسون انا");
  Put(russianFull, kBarcode, "ЭРИКССОН АННА");
  lex_.data().transliteratedLcids = {1025, 1049};
  splitFullNames(lex_);
  EXPECT_EQ(Get(9, kVisual), "ANNE");
  EXPECT_EQ(Get(8, kVisual), "");
  EXPECT_EQ(Get(8, kBarcode), "ERIKSSON");
  EXPECT_EQ(Get(9, kBarcode), "ANNA");
  EXPECT_FALSE(Has(MakeFieldTypeWord(8, 1025)));
  EXPECT_EQ(Get(MakeFieldTypeWord(8, 1049), kBarcode), "ЭРИКССОН");
  EXPECT_EQ(Get(MakeFieldTypeWord(9, 1049), kBarcode), "АННА");
}

// ---------------------------------------------------------------- finishing

TEST_F(ResultFields, MrzNamesSplitIntoNameParts) {
  struct Case {
    std::string surname, given, full;
    std::map<int32_t, std::string> parts;
  };
  const Case cases[] = {
      {"ERIKSSON", "ANNA MARIA", "", {{645, "ANNA"}, {647, "MARIA"}, {650, "ERIKSSON"}}},
      {"ERIKSSON", "", "", {{645, "ERIKSSON"}, {650, "ERIKSSON"}}},
      {"SIX", "ONE TWO THREE FOUR FIVE", "",
       {{645, "ONE"}, {647, "TWO"}, {648, "THREE"}, {649, "FOUR"}, {650, "SIX"}}},
      {"", "", "ANNA  ERIKSSON", {{645, "ANNA"}, {650, "ERIKSSON"}}},
      {"", "", "", {}},
  };
  for (const Case& c : cases) {
    lex_.data().mergedFields.Entries().clear();
    if (!c.surname.empty()) Put(8, kMrz, c.surname);
    if (!c.given.empty()) Put(9, kMrz, c.given);
    if (!c.full.empty()) Put(25, kMrz, c.full);
    splitNames(lex_);
    for (int32_t word : {645, 647, 648, 649, 650}) {
      const auto expected = c.parts.find(word);
      EXPECT_EQ(Get(word, kMrz), expected == c.parts.end() ? "<none>" : expected->second)
          << c.given << "/" << c.surname << " word " << word;
    }
  }
}

TEST_F(ResultFields, LetterCaseOfTheValues) {
  lextest::Configure(lex_.config(), R"({"FieldClass": {"1": "5"}})");
  lex_.data().convertCase = 2;
  Put(8, kMrz, "ERIKSSON");
  Put(2, kVisual, "12345");
  Put(7, kVisual, "12345A");
  Put(51, kMrz, "P<UTOERIKSSON");
  Put(5, kMrz, "12.AUG.1974");
  convertResultCase(lex_);
  EXPECT_EQ(Get(8, kMrz), "eriksson");
  EXPECT_EQ(Get(2, kVisual), "12345");
  EXPECT_EQ(Get(7, kVisual), "12345a");
  EXPECT_EQ(Get(51, kMrz), "P<UTOERIKSSON");
  EXPECT_EQ(Get(5, kMrz), "12.AUG.1974");
}

// The Latin syllables of the shipped maps against ICU's transliterators.
std::string Uconv(const std::string& transform, const std::string& text) {
  const std::string command = "printf '%s' '" + text + "' | /usr/bin/uconv -x '" + transform + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string Compact(std::string text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

TEST_F(ResultFields, CjkNamesGetLatinValues) {
  if (std::system("test -x /usr/bin/uconv") != 0) GTEST_SKIP() << "uconv (icu-devtools) is not installed";
  struct Case {
    int32_t lcid;
    const char* name;
    const char* transform;
  };
  const Case cases[] = {
      {1041, "ヤマダ", "Katakana-Latin"},
      {1041, "タナカ", "Katakana-Latin"},
      {2052, "王", "Han-Latin;Latin-ASCII"},
      {2052, "李明", "Han-Latin;Latin-ASCII"},
      {1042, "이", "Hangul-Latin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lex_.data().mergedFields.Entries().clear();
    Put(MakeFieldTypeWord(8, c.lcid), kVisual, c.name);
    transliterateNoICAO(lex_);
    EXPECT_EQ(Compact(Get(8, kVisual)), Compact(Uconv(c.transform, c.name)));
  }
  // A Latin surname from any source blocks the conversion.
  lex_.data().mergedFields.Entries().clear();
  Put(MakeFieldTypeWord(8, 1041), kVisual, "ヤマダ");
  Put(8, kMrz, "YAMADA");
  transliterateNoICAO(lex_);
  EXPECT_EQ(Get(8, kVisual), "");
}

}  // namespace
