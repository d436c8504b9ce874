// The text comparison in its five modes and the comparison of each field's
// sources in the merged field list.
#include <gtest/gtest.h>

#include <cstring>

#include "LexRunFixture.h"
#include "lex/LexSources.h"
#include "lex/run/LexCompare.h"

namespace {

using Lex::CheckerTextField;
using Lex::CompareMode;
using lextest::MakeField;

using lextest::kMrz;
using lextest::kChip;
using lextest::kVisual;
using lextest::kBarcode;

uint8_t Compare(const std::string& a, const std::string& b, CompareMode mode, bool fuzzy, bool strict,
                const LexDataMT& data, uint32_t type = 8) {
  uint8_t result = 0;
  EXPECT_TRUE(CheckerTextField::compareTexts(a, b, result, data, type, mode, fuzzy, strict));
  return result;
}

TEST(LexCompareTexts, Modes) {
  LexDataMT data;
  struct Case {
    const char* a;
    const char* b;
    CompareMode mode;
    bool fuzzy, strict;
    uint8_t result;
  };
  const CompareMode E = CompareMode::Exact, C = CompareMode::Compact, I = CompareMode::Contains,
                    N = CompareMode::Numeric, W = CompareMode::Words;
  const Case cases[] = {
      {"JOHN^PAUL", "JOHN  PAUL", E, false, false, 3},
      {"SMITHSONIANSTE", "SMITHSONIANSTEVENS", E, false, false, 4},
      {"12, MAIN ST.", "12 MAIN ST", C, false, false, 3},
      {"NEW YORK USA", "NEW YORK", C, false, false, 3},
      {"NEW YORK", "NEW JERSEY", C, false, false, 4},
      {"ABCDEF", "CDE", I, false, false, 3},
      {"ABC", "ABD", I, false, false, 4},
      {"170", "171", N, false, false, 3},
      {"170", "172", N, false, false, 4},
      {"170-180 CM", "175", N, false, false, 3},
      {"175", "170-180 CM", N, false, false, 3},
      {"170-180", "181", N, false, false, 4},
      {"J. SMITH", "JOHN SMITH", W, true, false, 3},
      {"J. SMITH", "JOHN SMITH", W, false, false, 4},
      {"JR", "JOHN RONALD", W, false, false, 3},
      {"ANNA MARIA", "ANNA", W, false, false, 3},
      {"ANNA MARIA", "ANNA", W, true, false, 3},
      {"ANNA MARIA", "ANNA", W, true, true, 4},
      {"ANNA", "ANNA MARIA", W, true, true, 3},
      {"ANNA", "ANNA MARIA", W, false, false, 3},
      {"-- ,,", "ANNA", W, true, false, 0},
      {"A1", "AB", W, true, false, 4},
      {"J", "JOHN", W, false, false, 3},
      {"O'BRIEN", "OBRIEN", W, false, false, 3},
      {"ERIKSSON<<ANNA", "ERIKSSON ANNA", W, false, false, 3},
      // A printed hyphen is the MRZ's filler between two surnames.
      {"KOWALSKA-KWIATKOWSKA", "KOWALSKA KWIATKOWSKA", W, true, true, 3},
      {"KOWALSKA-KWIATKOWSKA", "KOWALSKA KWIATKOWSKI", W, true, true, 4},
      {"MARIA", "ANNA", W, true, false, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Compare(c.a, c.b, c.mode, c.fuzzy, c.strict, data), c.result)
        << "'" << c.a << "' against '" << c.b << "' in mode " << static_cast<int>(c.mode) << (c.fuzzy ? " fuzzy" : "")
        << (c.strict ? " strict" : "");

  // Cut-off values of the types listed under "UNLIMITED".
  data.customRules = lextest::ParseJson(R"({"UNLIMITED": [8]})");
  EXPECT_EQ(Compare("SMITHSONIANSTE", "SMITHSONIANSTEVENS", E, false, false, data), 3);
  EXPECT_EQ(Compare("SMITHSONIANSTE", "SMITHSONIANSTEVENS", E, false, false, data, 9), 4);
  // A wider tolerance for the US measurement system.
  data.measureSystem = 1;
  EXPECT_EQ(Compare("170", "172", N, false, false, data), 3);
}

TEST(LexCompareTexts, WordListOperations) {
  EXPECT_TRUE(Lex::hasDottedWord({"J.", "SMITH"}));
  EXPECT_FALSE(Lex::hasDottedWord({"JOHN"}));
  EXPECT_TRUE(Lex::hasUndottedWord({"J.", ""}));
  EXPECT_FALSE(Lex::hasUndottedWord({}));
  EXPECT_FALSE(Lex::hasDottedWord({}));
  std::vector<std::string> dotted = {"ST.JEAN", "X."}, other = {"ST", "JEAN", "PAUL"};
  Lex::removeMatchedInitials(dotted, other);
  EXPECT_EQ(dotted, (std::vector<std::string>{"X."}));
  EXPECT_EQ(other, (std::vector<std::string>{"PAUL"}));
  EXPECT_TRUE(Lex::coversWithWords("ANNAMARIAJOHN", "MARIA", {"ANNA", "JOHN"}));
  EXPECT_FALSE(Lex::coversWithWords("ANNAMARIAJOHN", "MARIA", {"ANNA"}));
  EXPECT_FALSE(Lex::coversWithWords("ANNA", "MARIA", {"ANNA"}));
  EXPECT_EQ(Lex::splitCompareWords("A B|C:D;E$F/G<H#I,J\"K'L\\M-N=O"),
            (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O"}));
}

// One merged entry with the texts of its sources (null for none).
FieldSourceValues& AddEntry(LexDataMT& data, uint32_t type, const char* mrz, const char* chip, const char* visual,
                            const char* barcode) {
  FieldSourceValues& entry = data.mergedFields.FindOrAdd(type);
  const std::pair<uint32_t, const char*> texts[] = {{3, mrz}, {102, chip}, {17, visual}, {18, barcode}};
  for (const auto& [source, text] : texts)
    if (text) entry.SetValue(source, text, std::strlen(text));
  return entry;
}

class LexCompareFields : public ::testing::Test {
 protected:
  void SetUp() override { lextest::Configure(config, R"({"FieldClass": {"1": "3|4|5", "2": "79"}})"); }
  void compare() {
    CheckerTextField::compareFields(data.comparisonMode, config, data, virtualFields, list);
  }
  const TVerifiedFieldMap& map(size_t i) { return data.mergedFields.Entries()[i].map; }
  LexDataMT data;
  LexDataJson config;
  LexVirtualFieldTable virtualFields;
  LexFieldList list;
};

TEST_F(LexCompareFields, DocumentNumberRepair) {
  AddEntry(data, 2, "X0Y", nullptr, "XOY", nullptr);
  AddEntry(data, MakeFieldTypeWord(2, 1049), "X0Y", nullptr, "XOY", nullptr);
  compare();
  EXPECT_STREQ(map(0).Field_Visual, "X0Y");
  EXPECT_EQ(map(0).Matrix[5], 3);
  EXPECT_STREQ(map(1).Field_Visual, "XOY") << "a number in another language is not repaired";
  EXPECT_EQ(map(1).Matrix[5], 4);
}

TEST_F(LexCompareFields, ChipReferenceRepairsVisualAndMrz) {
  AddEntry(data, 2, "L8989O2C3", "L898902C3", "L8989O2C3", nullptr);
  compare();
  EXPECT_STREQ(map(0).Field_Visual, "L898902C3");
  EXPECT_STREQ(map(0).Field_MRZ, "L898902C3");
  EXPECT_EQ(map(0).Matrix[4], 3);
  EXPECT_EQ(map(0).Matrix[5], 3);
  EXPECT_EQ(map(0).Matrix[7], 3);
}

TEST_F(LexCompareFields, NumbersAndFlags) {
  struct Case {
    const char* mrz;
    const char* visual;
    int32_t measureSystem;
    uint8_t visualFlag, result;
  };
  const Case cases[] = {{"80", "81", 0, 1, 3}, {"80", "82", 0, 1, 4}, {"80", "82", 1, 1, 3}, {"80", "90", 0, 0, 0}};
  for (const Case& c : cases) {
    data.mergedFields = FieldSourceValuesList();
    data.measureSystem = c.measureSystem;
    AddEntry(data, 14, c.mrz, nullptr, c.visual, nullptr).sourceFlags[2] = c.visualFlag;
    compare();
    EXPECT_EQ(map(0).Matrix[5], c.result) << c.mrz << " " << c.visual << " " << c.measureSystem;
  }
}

TEST_F(LexCompareFields, PostalCodeCutBeforeTheZeros) {
  AddEntry(data, 79, nullptr, nullptr, "12345-0000", "12345");
  AddEntry(data, 79 | (1033u << 16), nullptr, nullptr, "12345 6789", "12345-6789");
  compare();
  EXPECT_EQ(map(0).Matrix[8], 3);
  EXPECT_EQ(map(1).Matrix[8], 3);
}

TEST_F(LexCompareFields, DoubtfulVisualValues) {
  struct Case {
    int32_t mode;
    bool visualKept;
    uint8_t pair;
    bool dependantKept;
  };
  const Case cases[] = {{0, false, 0, false}, {1, true, 0, true}, {2, true, 4, true}};
  virtualFields[0][25] = {8, 9};
  for (const Case& c : cases) {
    data.mergedFields = FieldSourceValuesList();
    data.comparisonMode = c.mode;
    data.lowProbabilityWords = {8};
    list.clear();
    list.push_back(MakeField(8, {{kVisual, "ERIKSS0N", "", {}, -1, nullptr, 0, 1}}));
    AddEntry(data, 8, "ERIKSSON", nullptr, "ERIKSS0N", nullptr);
    AddEntry(data, 25, "ERIKSSON ANNA", nullptr, "ERIKSS0N ANNA", nullptr);
    compare();
    EXPECT_EQ(map(0).Field_Visual != nullptr, c.visualKept) << "mode " << c.mode;
    EXPECT_EQ(map(0).Matrix[5], c.pair) << "mode " << c.mode;
    EXPECT_EQ(map(1).Field_Visual != nullptr, c.dependantKept) << "mode " << c.mode;
  }
}

TEST_F(LexCompareFields, AlternativeReadingReplacesADoubtfulValue) {
  data.comparisonMode = 0;
  data.lowProbabilityWords = {8};
  lextest::SourceFields sources;
  list.push_back(MakeField(8, {{kVisual, "ERIKSS0N", "", {}, -1, nullptr, 0, 1},
                               {kVisual, "ERIKSSON", "", {}, -1, sources.make(8, "ERIKSSON")}}));
  AddEntry(data, 8, "ERIKSSON", nullptr, "ERIKSS0N", nullptr);
  compare();
  EXPECT_STREQ(map(0).Field_Visual, "ERIKSSON");
  EXPECT_EQ(map(0).Matrix[5], 3);
}

TEST_F(LexCompareFields, SpecimenSources) {
  // Names agree across MRZ, chip, visual and barcode; a changed birth date
  // in the chip disagrees with the other three.
  AddEntry(data, 8, "ERIKSSON", "ERIKSSON", "ERIKSSON", "ERIKSSON");
  AddEntry(data, 9, "ANNA", "ANNA MARIA", "ANNA MARIA", "ANNA MARIA");
  AddEntry(data, 5, "740812", "750812", "740812", "740812");
  AddEntry(data, 51, std::string(30, 'C').replace(0, 2, "CD").c_str(), (std::string("CD") + std::string(28, 'C') + "XX").c_str(),
           nullptr, nullptr);
  compare();
  for (size_t i : {0u, 1u})
    for (int32_t pair = 4; pair < 10; ++pair) EXPECT_EQ(map(i).Matrix[pair], 3) << i << " pair " << pair;
  const uint8_t* birth = map(2).Matrix;
  EXPECT_EQ(birth[4], 4);
  EXPECT_EQ(birth[5], 3);
  EXPECT_EQ(birth[6], 3);
  EXPECT_EQ(birth[7], 4);
  EXPECT_EQ(birth[8], 3);
  EXPECT_EQ(birth[9], 4);
  EXPECT_EQ(map(3).Matrix[4], 3) << "MRZ lines of a 30-character first line within the chip's";
}

TEST_F(LexCompareFields, HelperAnswers) {
  LexVirtualFieldTable table;
  table[1049][25] = {8, 9};
  EXPECT_TRUE(CheckerTextField::isComparableForLcid(8, table));
  EXPECT_TRUE(CheckerTextField::isComparableForLcid(MakeFieldTypeWord(25, 1049), table));
  EXPECT_FALSE(CheckerTextField::isComparableForLcid(MakeFieldTypeWord(8, 1049), table));
  data.chipGroupValues[8] = u"ERIKSSON";
  EXPECT_TRUE(CheckerTextField::matchesRecordedText(8, "ERIKSSON", data));
  EXPECT_FALSE(CheckerTextField::matchesRecordedText(8, "ERIKSON", data));
  EXPECT_FALSE(CheckerTextField::matchesRecordedText(9, "ERIKSSON", data));
  EXPECT_FALSE(CheckerTextField::matchesRecordedText(8, nullptr, data));
  data.checkMrzNamesLength = true;
  EXPECT_FALSE(CheckerTextField::matchesRecordedText(8, "ERIKSSON", data));
  uint8_t result = 0;
  EXPECT_TRUE(CheckerTextField::compareWide(u"ANNA MARIA", u"ANNA", 1, 1, 9, result, config, data, true));
  EXPECT_EQ(result, 3);
  // Invalid UTF-8 compares as replacement characters, without an exception.
  result = 0;
  EXPECT_TRUE(CheckerTextField::comparePair("AB\xff", "AB\xfe", 1, 1, 8, CompareMode::Exact, result, config, data, 0,
                                            false, false));
  EXPECT_EQ(result, 3);
}

}  // namespace
