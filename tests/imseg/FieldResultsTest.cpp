// Field preparation, the choice of a variant after recognition, the result
// fields assembled from it and the helpers around them.
#include <gtest/gtest.h>

#include <cstring>

#include "common/text/UtfConvert.h"
#include "imseg/FieldAssembly.h"
#include "imseg/FieldProcessing.h"
#include "imseg/ImsegTestSupport.h"

namespace {

using imseg::Field;
using imseg::LineRecord;
using imseg::MaskElement;
using imseg::MaskVariant;

// Lines of one symbol per character with the one hypothesis (c, p).
LineRecord resultLine(const std::u16string& chars, float probability = 0.97f) {
  LineRecord record;
  int32_t x = 0;
  // Symbols stand side by side, 10 px apart: "AB" gives boxes from 0 to 10 and from 10 to 20.
  for (char16_t c : chars) {
    imseg::SymbolRecord s;
    s.rect = {x, 30, x + 10, 0};
    x += 10;
    s.candidates.push_back({c, probability, 0, 0, 0});
    record.symbols.push_back(s);
  }
  return record;
}

// Probability is a whole percentage here, unlike the fraction in the line records above: 97
// against 0.97.
TSymbolResult resultSymbol(char16_t c, uint32_t percent = 97) {
  TSymbolResult r{};
  r.CandidatesCount = 1;
  r.ListOfCandidates[0] = {c, percent, 0, 0, 0};
  r.SymbolRect = {0, 10, 10, 0};
  return r;
}

// A field type of 0 means the element names no type of its own, and its value then goes out under
// the type of the field description, 8 in this fixture.
MaskElement resultElement(const std::u16string& chars, uint16_t fieldType = 0, uint32_t percent = 97) {
  MaskElement e;
  e.isToken = 1;
  const std::string text = "TEXT";
  e.text.assign(text.begin(), text.end());
  e.fieldType = fieldType;
  for (char16_t c : chars) e.results.push_back(resultSymbol(c, percent));
  return e;
}

// The sub-fields, tables and description are set up again before each test, so a test may change
// desc_ or tables_ freely. The assembly checks rely on the type 8 and the left edge 10 given here.
class FieldResultsTest : public ::testing::Test {
 protected:
  // Sub-fields are loaded before any mask is parsed, since the masks below name MONTH3 and
  // TWO_WORDS and can only be resolved from these definitions.
  void SetUp() override {
    imseg_test::loadSubFields(R"([{"caption": "MONTH3", "mask": "WORD", "enum": "JAN|FEB|MAR"},
                                  {"caption": "TWO_WORDS", "mask": "{WORD} {WORD}"}])");
    tables_ = imseg_test::tables(R"({"default": [0, 0]})", R"({"1033": [65,66,67]})");
    desc_ = imseg_test::description(8, 0);
    std::snprintf(desc_.m_pName, sizeof desc_.m_pName, "%s", "Surname");
    desc_.m_Region = {10, 100, 200, 60};
  }
  void setMask(const std::string& mask) { std::snprintf(desc_.m_Mask, sizeof desc_.m_Mask, "%s", mask.c_str()); }
  // Writes the mask into the shared description first, so desc_ holds the mask of the latest call
  // when a test prepares several fields.
  int32_t prepare(Field& field, const std::string& mask) {
    setMask(mask);
    return imseg::prepareFieldMasks(desc_, field, true, &tables_);
  }
  imseg::SymbolsIndexMap tables_;
  TDocFieldDesc desc_{};
  ImSegStatic::FieldFilters filters_;
};

// Clearing in the destructor frees the fields even when a failed ASSERT leaves the test early. A
// missing mask reads as an empty string, so comparisons never touch a null pointer.
struct ResultList {
  TDocVisualExtendedInfo info{};
  ~ResultList() { info.Clear(); }
  std::string value(uint32_t i) const { return info.pArrayFields[i].GetValue().c_str(); }
  std::string mask(uint32_t i) const { return info.pArrayFields[i].FieldMask ? info.pArrayFields[i].FieldMask : ""; }
};

TEST_F(FieldResultsTest, PreparationOfMasks) {
  struct Case {
    std::string mask;
    int32_t result;
    size_t variants;
  };
  // A bar at the end adds no empty variant, so "{TEXT}|" counts one. Literal text before a token
  // is accepted, while an empty mask and an unclosed brace are refused with 1.
  const std::vector<Case> cases = {
      {"{TEXT}|{WORD}", 0, 2}, {"{TEXT}|", 0, 1}, {"", 1, 0}, {"{TEXT", 1, 0}, {"AB {WORD}", 0, 1},
  };
  for (const Case& c : cases) {
    Field field;
    EXPECT_EQ(prepare(field, c.mask), c.result) << c.mask;
    EXPECT_EQ(field.preparing, c.result) << c.mask;
    // After a refused mask only the return code and its copy in the field are checked; the
    // variants, languages and alphabet are looked at for accepted masks.
    if (c.result == 0) {
      EXPECT_EQ(field.variants.size(), c.variants) << c.mask;
      EXPECT_EQ(field.lcids, std::vector<int32_t>{0}) << c.mask;
      EXPECT_TRUE(std::is_sorted(field.alphabet.codes.begin(), field.alphabet.codes.end())) << c.mask;
    }
  }
  Field comma;
  ASSERT_EQ(prepare(comma, "AB,{WORD}"), 0);
  // The comma in the literal part is what raises bit 512 of the symbol flags.
  EXPECT_NE(comma.symbolFlags & 512u, 0u);
  // A single token whose definition holds a space is read from that definition.
  Field expanded;
  ASSERT_EQ(prepare(expanded, "{TWO_WORDS}"), 0);
  ASSERT_EQ(expanded.variants.size(), 1u);
  // At least three elements are expected: a word, the space and a word. One element would mean
  // that the token had been kept whole.
  EXPECT_GE(expanded.variants[0].elements.size(), 3u);
}

TEST_F(FieldResultsTest, ChoiceFallsBackToFreeText) {
  Field field;
  ASSERT_EQ(prepare(field, "{MONTH3}"), 0);
  // Digits fit no month word: the free-text parse replaces variant 0.
  field.lines = {resultLine(u"1234")};
  ImSeg processor;
  processor.tables = &tables_;
  // False is the good outcome: a variant was chosen. The second half of the test shows the
  // opposite, where a field without variants gives true and the choice stays at -1.
  EXPECT_FALSE(processor.process(desc_, field));
  EXPECT_EQ(field.chosenVariant, 0);
  EXPECT_EQ(field.variants[0].elements.front().definition(), "STRINGS");

  Field empty;
  ASSERT_EQ(prepare(empty, "{MONTH3}"), 0);
  empty.variants.clear();
  EXPECT_TRUE(processor.process(desc_, empty));
  EXPECT_EQ(empty.chosenVariant, -1);
}

// The request's matchTextFieldMask decides whether an enumerated value is
// snapped to the closest one listed.
TEST_F(FieldResultsTest, ChosenVariantIsSnappedToItsValue) {
  // "FEE" is one letter away from the listed "FEB". With the switch at 1 the value becomes FEB,
  // and with 0 the text stays as it was read.
  const struct {
    uint8_t match;
    std::u16string text;
  } cases[] = {{1, u"FEB"}, {0, u"FEE"}};
  ImSegStatic& engine = *ImSegStatic::instance();
  for (const auto& c : cases) {
    Field field;
    ASSERT_EQ(prepare(field, "{MONTH3}"), 0);
    field.lines = {resultLine(u"FEE")};
    ImSeg processor;
    processor.tables = &tables_;
    engine.matchTextFieldMask = c.match;
    ASSERT_FALSE(processor.process(desc_, field));
    // The switch sits in the process-wide engine, so it returns to 1 before the text is compared;
    // a 0 left behind would change the results of later tests.
    engine.matchTextFieldMask = 1;
    std::u16string text;
    for (const TSymbolResult& r : field.variants[0].elements[0].results)
      text.push_back(static_cast<char16_t>(r.ListOfCandidates[0].SymbolCode));
    EXPECT_EQ(text, c.text) << int(c.match);
  }
}

TEST_F(FieldResultsTest, AssemblyGroupsAndValues) {
  struct Case {
    const char* name;
    std::vector<MaskElement> elements;
    bool confidentOnly;
    std::vector<std::string> values;
    std::vector<uint16_t> types;
  };
  // A literal space, not a token: it stands between two values and must appear in neither of them.
  MaskElement space;
  space.text = {' '};
  space.results = {resultSymbol(' ')};
  MaskElement spacePlus = resultElement(u"X", 9);
  spacePlus.fieldTypePlus = 1;
  std::vector<MaskElement> ninetyFour;
  {
    // Nine symbols at 95 and one at 94 give (9 * 95 + 94) / 10 = 94.9. The case guards against
    // rounding the mean up to 95, which would keep the field.
    MaskElement e = resultElement(u"ABCDEFGHI", 0, 95);
    e.results.push_back(resultSymbol(u'J', 94));
    ninetyFour.push_back(e);
  }
  // With the plus flag an element counts twice: "X" goes out alone under the field's type 8 and is
  // also appended to the "AB" of type 9, giving "ABX". In the trimming cases "^" is the line
  // break: outer separators go and a double space shrinks to one, yet "A^ " keeps its break while
  // "A ^" loses it.
  const std::vector<Case> cases = {
      {"two quoted types", {resultElement(u"ANNA", 8), space, resultElement(u"MARIA", 9)}, false,
       {"ANNA", "MARIA"}, {8, 9}},
      {"an own token", {resultElement(u"ANNA"), space, resultElement(u"MARIA", 9)}, false, {"ANNA", "MARIA"}, {8, 9}},
      {"plus joins the own type", {resultElement(u"AB", 9), spacePlus}, false, {"X", "ABX"}, {8, 9}},
      {"separators trimmed", {resultElement(u"^A  B ^")}, false, {"A B"}, {8}},
      {"line break kept before a space", {resultElement(u"A^ ")}, false, {"A^"}, {8}},
      {"trailing space after a line break", {resultElement(u"A ^")}, false, {"A"}, {8}},
      {"mean 94.9 dropped", ninetyFour, true, {}, {}},
      {"mean 95 kept", {resultElement(u"ABCDEFGHIJ", 0, 95)}, true, {"ABCDEFGHIJ"}, {8}},
  };
  for (const Case& c : cases) {
    Field field;
    MaskVariant v;
    v.elements = c.elements;
    ResultList out;
    const int32_t result =
        imseg::assembleFieldResults(field, v, desc_, out.info, filters_, 0, 100, 1.0f, c.confidentOnly);
    // When nothing passes, the call returns 1 and adds no field, so an empty list of expected
    // values stands for both.
    EXPECT_EQ(result, c.values.empty() ? 1 : 0) << c.name;
    ASSERT_EQ(out.info.nFields, c.values.size()) << c.name;
    for (uint32_t i = 0; i < out.info.nFields; ++i) {
      EXPECT_EQ(out.value(i), c.values[i]) << c.name;
      EXPECT_EQ(out.info.pArrayFields[i].wFieldType, c.types[i]) << c.name;
      // The rectangle comes from the region in the description, whose left edge is 10, and not
      // from the symbols, which start at 0.
      EXPECT_EQ(out.info.pArrayFields[i].FieldRect.left, 10) << c.name;
    }
  }
}

TEST_F(FieldResultsTest, AssemblyMasksAndTargets) {
  Field field;
  MaskVariant v;
  v.elements = {resultElement(u"A?B")};
  ResultList out;
  ASSERT_EQ(imseg::assembleFieldResults(field, v, desc_, out.info, filters_, 0, 100, 1.0f, false), 0);
  // The question mark among the symbols gives the general mask here, whereas the plain "24"
  // further down keeps its {TEXT}.
  EXPECT_EQ(out.mask(0), "{STRINGS_DEF}");

  // An output-mask option replaces the whole mask.
  field.info.options[7] = "{DATE}";
  field.info.options[19] = "";
  v.elements = {resultElement(u"AB")};
  ASSERT_EQ(imseg::assembleFieldResults(field, v, desc_, out.info, filters_, 0, 100, 1.0f, false), 0);
  // Results pile up in the same list from call to call, hence index 1 here and index 2 for the
  // next assembly. Option 19 is set too but leaves no trace, because the output mask wins.
  EXPECT_EQ(out.mask(1), "{DATE}");

  // Options re-emitted into the mask go to the front of its block, even
  // when the mask text itself holds their numbers.
  field.info.options.clear();
  field.info.options[19] = "";
  field.info.options[20] = "";
  field.info.options[22] = "RUS";
  MaskElement year;
  year.text = {'2', '0'};
  year.results = {resultSymbol(u'2'), resultSymbol(u'0')};
  v.elements = {year, resultElement(u"24")};
  ASSERT_EQ(imseg::assembleFieldResults(field, v, desc_, out.info, filters_, 0, 100, 1.0f, false), 0);
  // The options come out from the highest number down, and option 22 is written as 21 with its
  // value in brackets. The literal "20" of the year follows the block, so a plain text search for
  // option 20 could mistake one for the other.
  EXPECT_EQ(out.mask(2), "{_@21(RUS),20,19@}20{TEXT}");

  // The combined group overwrites the first field; with no field it is dropped.
  field.info.options.clear();
  v.elements = {resultElement(u"ZZ")};
  // The 8 in place of the usual 0 asks for the combined group. The list already holds three
  // fields, and the first of them takes the new value.
  ASSERT_EQ(imseg::assembleFieldResults(field, v, desc_, out.info, filters_, 8, 100, 1.0f, false), 0);
  EXPECT_EQ(out.value(0), "ZZ");
  ResultList none;
  EXPECT_EQ(imseg::assembleFieldResults(field, v, desc_, none.info, filters_, 8, 100, 1.0f, false), 1);

  // With the merge flag a field of the same key, light and number is
  // rewritten in place.
  TDocFieldDesc merged = desc_;
  merged.m_Font.m_emptyFieldToResult = 1;
  merged.m_lightType = 6;
  merged.docID = 4;
  ResultList existing;
  TDocVisualExtendedField* previous = existing.info.AddField();
  // These three values form the key of the merge: the type, the light in Reserved3 and the
  // document number in Reserved2. They match the description above, so "NEW" lands in this field
  // and the count stays 1.
  previous->FieldType = 8;
  previous->Reserved3 = 6;
  previous->Reserved2 = 4;
  v.elements = {resultElement(u"NEW")};
  ASSERT_EQ(imseg::assembleFieldResults(field, v, merged, existing.info, filters_, 0, 100, 1.0f, false), 0);
  ASSERT_EQ(existing.info.nFields, 1u);
  EXPECT_EQ(existing.value(0), "NEW");
  // One differing part of the key is enough to prevent the merge: number 5 against 4 adds a second
  // field.
  merged.docID = 5;
  ASSERT_EQ(imseg::assembleFieldResults(field, v, merged, existing.info, filters_, 0, 100, 1.0f, false), 0);
  EXPECT_EQ(existing.info.nFields, 2u);

  // A numbered token met twice in one group appears once in the mask.
  MaskVariant numbered;
  numbered.numberedTokens[0] = "{DD}";
  // Both elements carry token number 0, so a mask built element by element would read "{DD}{DD}".
  numbered.elements = {resultElement(u"1"), resultElement(u"2")};
  for (MaskElement& e : numbered.elements) e.tokenNumber = 0;
  ResultList masks;
  ASSERT_EQ(imseg::assembleFieldResults(field, numbered, desc_, masks.info, filters_, 0, 100, 1.0f, false), 0);
  EXPECT_EQ(masks.mask(0), "{DD}");
}

TEST_F(FieldResultsTest, MixedLanguageElementWithoutItsListKeepsCandidates) {
  Field field;
  MaskVariant v;
  MaskElement e = resultElement(u"AB");
  e.lcids = {1033, 1049};
  e.languagesJoined = 1;
  e.symbols.byLanguage[1049] = {u'А', u'В'};  // the run language 1033 has no list
  v.elements = {e};
  ResultList out;
  EXPECT_NO_THROW(imseg::assembleFieldResults(field, v, desc_, out.info, filters_, 0, 100, 1.0f, false));
  // The element itself is read after the assembly: with no symbol list to filter by, its first
  // candidate must survive instead of being thrown out.
  EXPECT_EQ(v.elements[0].results[0].ListOfCandidates[0].SymbolCode, uint32_t('A'));
}

TEST(FieldResultHelpersTest, TrashRunsKeysAndStrings) {
  using imseg::HypothesisList;
  // The code 0x2020 marks a trash symbol. A letter or an empty list ends a run, so the three at
  // the start and the two at the end shrink to one each, and the empty list itself stays.
  const HypothesisList trash{{0x2020}}, letter{{'A'}}, nothing{};
  std::vector<std::vector<HypothesisList>> lines = {{trash, trash, trash, letter, nothing, trash, trash}};
  imseg::reduceTrashRuns(lines);
  EXPECT_EQ(lines[0], (std::vector<HypothesisList>{trash, letter, nothing, trash}));

  MaskVariant v;
  // The key holds the type in the low 16 bits and the language above them: type 9 with 1049 gives
  // 9 + 1049 * 65536 = 68747273. The second element of type 8 adds no duplicate, and the optional
  // element and the SPACE token add no key.
  MaskElement a = resultElement(u"A", 8), b = resultElement(u"B", 9), c = resultElement(u"C", 8);
  b.lcids = {1049};
  MaskElement optional = resultElement(u"D", 7);
  optional.required = 0;
  MaskElement space = resultElement(u" ", 5);
  space.text = {'S', 'P', 'A', 'C', 'E'};
  v.elements = {a, b, c, optional, space};
  EXPECT_EQ(imseg::collectElementKeys(v), (std::vector<uint32_t>{8, 9u | (1049u << 16)}));

  struct JoinCase {
    std::vector<std::string> strings;
    std::string joined;
  };
  for (const JoinCase& c : std::vector<JoinCase>{{{}, ""}, {{"a"}, "a"}, {{"a", "b", "c"}, "a,b,c"}})
    EXPECT_EQ(imseg::joinStrings(c.strings, ","), c.joined);
}

TEST(FieldResultHelpersTest, LayerOrderAndFlags) {
  std::vector<imseg::Layer> layers(4);
  // Layers 1 and 3 carry option 10 and go first, in their given order. Layer 2 follows, and layer
  // 0 with its small key 5 comes last.
  const int32_t keys[] = {5, 100, 101, 102};
  for (size_t i = 0; i < 4; ++i) {
    layers[i].key = keys[i];
    layers[i].fields.resize(1);
  }
  layers[1].fields[0].info.options[10] = "";
  layers[3].fields[0].info.options[10] = "";
  // Only this list of indices is rearranged; the layers stay where they are, so the indices keep
  // pointing at the right ones.
  std::vector<int64_t> order = {0, 1, 2, 3};
  imseg::orderLayers(layers, order);
  EXPECT_EQ(order, (std::vector<int64_t>{1, 3, 2, 0}));

  ResultList out;
  out.info.AddField()->FieldType = 8;
  TDocVisualExtendedField* second = out.info.AddField();
  second->FieldType = 9;
  second->SetValueBuffer("X", 1);
  // Starts with both bits set to show that a mark of 0 clears them, not merely that it sets
  // nothing. The first field goes the other way, from nothing to 0x80 | 8.
  second->Validity = 0x80 | 8;
  imseg::markResultFlags(out.info, {{8u, 1}, {9u, 0}});
  EXPECT_EQ(out.info.pArrayFields[0].Validity, 0x80 | 8);
  EXPECT_EQ(out.info.pArrayFields[1].Validity, 0);
}

TEST(FieldResultHelpersTest, BankCardTextSplit) {
  ResultList out;
  TDocVisualExtendedField* source = out.info.AddField();
  // Type and language share one number: 50 in the low half and 10003 in the high half. The split
  // looks for this exact combination.
  source->FieldType = 50u | (10003u << 16);
  const std::string text = "4111 1111 1111 1111^12/29^JOHN SMITH";
  source->SetValueBuffer(text.data(), static_cast<int32_t>(text.size()));
  // Fewer symbols than the value has bytes: the copy stays within them.
  source->ResizeStrings(1);
  // The value has 36 bytes but only five symbol records, so copying one symbol per byte would read
  // past the end of the array.
  source->StringsResult[0].ResizeSymbols(5);
  ASSERT_EQ(imseg::splitBankCardText(out.info, {}), 0);
  ASSERT_GT(out.info.nFields, 0u);
  for (uint32_t i = 0; i < out.info.nFields; ++i) {
    const TDocVisualExtendedField& f = out.info.pArrayFields[i];
    // The combined field must be gone from the list once its parts have been added.
    EXPECT_NE(f.FieldType, 50u | (10003u << 16));
    EXPECT_STREQ(f.FieldMask, "{TEXT}");
    // A part may come without strings, so the count is tested before the first string is read.
    if (f.StringsCount > 0) EXPECT_LE(f.StringsResult[0].SymbolsCount, 5u);
  }

  ResultList filtered;
  TDocVisualExtendedField* card = filtered.info.AddField();
  card->FieldType = 50u | (10003u << 16);
  card->SetValueBuffer(text.data(), static_cast<int32_t>(text.size()));
  // No part has the type 99999, so the filter drops them all. The source is removed as well and
  // the call still returns 0, leaving an empty list.
  ASSERT_EQ(imseg::splitBankCardText(filtered.info, {99999}), 0);
  EXPECT_EQ(filtered.info.nFields, 0u);

  ResultList empty;
  empty.info.AddField()->FieldType = 50u | (10003u << 16);
  imseg::splitBankCardText(empty.info, {});
  // Without a value there is nothing to split, and the source field stays in the list.
  EXPECT_EQ(empty.info.nFields, 1u);
}

TEST(FieldResultHelpersTest, GlareOverThreePercent) {
  TDocFieldDesc field{};
  field.m_Region = {0, 0, 100, 100};
  TDocInfo document{};
  document.m_nFields = 1;
  document.m_pFields = &field;
  struct Case {
    // The limit is strict: 30 * 10 = 300 px is exactly 3 % and does not count, while 31 * 10 = 310
    // px does.
    TRect glare;
    bool covered;
  };
  // The piece (0, 0)-(100, 100) grows by nothing (margin 0): 3 % is 300 px.
  const std::vector<Case> cases = {{{0, 0, 30, 10}, false}, {{0, 0, 31, 10}, true}, {{200, 200, 300, 300}, false}};
  for (const Case& c : cases) {
    ResultList out;
    TDocVisualExtendedField* r = out.info.AddField();
    r->FieldType = 8;
    r->FieldRect = field.m_Region;
    r->ResizeStrings(1);
    r->StringsResult[0].ResizeSymbols(2);
    // Two boxes of 50 by 100 side by side make up the whole piece, so the glare is measured
    // against 10000 px.
    r->StringsResult[0].StringResult[0].SymbolRect = {0, 0, 50, 100};
    r->StringsResult[0].StringResult[1].SymbolRect = {50, 0, 100, 100};
    r->StringsResult[0].StringResult[0].ListOfCandidates[0].SymbolCode = 'A';
    r->StringsResult[0].StringResult[1].ListOfCandidates[0].SymbolCode = 'B';
    const auto map = imseg::findGlareFields(document, {c.glare}, out.info, 0.0f);
    // Reading with at() also requires an entry for a field without glare: an absent key would
    // throw instead of passing as false.
    EXPECT_EQ(map.at(8), c.covered) << c.glare.right;
  }
}

// Two results of one type, one under glare: the type is marked whichever
// comes first.
TEST(FieldResultHelpersTest, GlareMarkOfARepeatedTypeStays) {
  TDocFieldDesc fields[2]{};
  fields[0].m_Region = {0, 0, 100, 100};
  fields[1].m_Region = {200, 0, 300, 100};
  TDocInfo document{};
  document.m_nFields = 2;
  document.m_pFields = fields;
  const TRect glare{0, 0, 100, 100};  // over the first field only
  for (bool coveredFirst : {true, false}) {
    SCOPED_TRACE(coveredFirst);
    ResultList out;
    for (int k = 0; k < 2; ++k) {
      // Index k runs 0, 1 in the first pass and 1, 0 in the second, so the covered field is added
      // first once and last once. Plain assignment to the map would lose the mark in the first
      // pass.
      const TDocFieldDesc& d = fields[coveredFirst ? k : 1 - k];
      TDocVisualExtendedField* r = out.info.AddField();
      r->FieldType = 50;
      r->FieldRect = d.m_Region;
      r->ResizeStrings(1);
      r->StringsResult[0].ResizeSymbols(1);
      // Both results have the same symbol box, so only the field rectangle tells them apart.
      r->StringsResult[0].StringResult[0].SymbolRect = {0, 0, 100, 100};
      r->StringsResult[0].StringResult[0].ListOfCandidates[0].SymbolCode = 'A';
    }
    const auto map = imseg::findGlareFields(document, {glare}, out.info, 0.0f);
    // Both results share type 50, so they must fold into one entry.
    ASSERT_EQ(map.size(), 1u);
    EXPECT_TRUE(map.at(50));
  }
}

}  // namespace

namespace {

TEST(FieldResultHelpersTest, KeysOfAFieldAndItsEmptyResult) {
  Field field;
  MaskVariant v;
  MaskElement joined = resultElement(u"A", 8);
  // Joined languages are represented by the first in the list, 1049, whereas the alternatives of
  // type 9 give one key per language. The optional element gives none.
  joined.lcids = {1049, 1033};
  joined.languagesJoined = 1;
  MaskElement alternatives = resultElement(u"B", 9);
  alternatives.lcids = {1058, 1049};
  MaskElement optional = resultElement(u"C", 7);
  optional.lcids = {1};
  optional.required = 0;
  v.elements = {joined, alternatives, optional};
  field.variants = {v};
  std::set<std::pair<uint16_t, int32_t>> keys;
  field.collectTypeLcidKeys(keys);
  EXPECT_EQ(keys, (std::set<std::pair<uint16_t, int32_t>>{{8, 1049}, {9, 1049}, {9, 1058}}));

  TDocFieldDesc d = imseg_test::description(25, 1033);
  d.m_Region = {1, 2, 3, 4};
  d.docID = 77;
  // The field keeps only a pointer, so the description has to live until the empty result has been
  // written.
  field.description = &d;
  ResultList out;
  imseg::addEmptyFieldResult(field, 6, out.info);
  ASSERT_EQ(out.info.nFields, 1u);
  const TDocVisualExtendedField& r = out.info.pArrayFields[0];
  EXPECT_STREQ(r.FieldMask, "{STRINGS_DEF}");
  EXPECT_EQ(r.wFieldType, 25);
  EXPECT_EQ(r.wLCID, 1033);
  // The light and the document number are stored in the same two places that the merge test above
  // compares, so an empty result can later be found and filled by its key.
  EXPECT_EQ(r.Reserved3, 6u);
  EXPECT_EQ(r.Reserved2, 77u);
  EXPECT_EQ(r.FieldRect.right, 3);
  // The result is empty in its value only: the name, type, language and region are still filled
  // in.
  EXPECT_EQ(r.Buf_Length, 0);
  EXPECT_GT(std::strlen(r.FieldName), 0u);
}

TEST_F(FieldResultsTest, OptionalElementsFitWithoutSegmentation) {
  Field field;
  MaskVariant v;
  MaskElement letters;
  letters.isToken = 1;
  letters.variableLength = 1;
  letters.required = 0;
  // The symbols are limited to A to Z, so neither digit of "12" fits. As the only element is
  // optional, the variant still matches with nothing in it, and processing succeeds.
  for (char16_t c = u'A'; c <= u'Z'; ++c) letters.symbols.codes.push_back(c);
  v.elements = {letters};
  v.symbols = letters.symbols;
  field.variants = {v};
  field.lines = {resultLine(u"12")};
  ImSeg processor;
  processor.tables = &tables_;
  EXPECT_FALSE(processor.process(desc_, field));
  EXPECT_EQ(field.chosenVariant, 0);
}

TEST_F(FieldResultsTest, EqualVariantsKeepTheFirst) {
  Field field;
  // "ABC" fits both masks equally well, so the order in the mask decides; a comparison that let a
  // later equal variant win would give 1.
  ASSERT_EQ(prepare(field, "{WORD}|{TEXT}"), 0);
  ASSERT_EQ(field.variants.size(), 2u);
  field.lines = {resultLine(u"ABC")};
  ImSeg processor;
  processor.tables = &tables_;
  ASSERT_FALSE(processor.process(desc_, field));
  EXPECT_EQ(field.chosenVariant, 0);
}

// An element that lists alternative languages is narrowed to the language
// its text shows; its value keeps the spaces between its words (outside that
// language's letters), and an element without letters of its own languages
// (an enumeration) keeps its symbols.
TEST_F(FieldResultsTest, AlternativeLanguagesKeepTheValue) {
  // The space belongs to neither language's list, which is the point of the first case: narrowing
  // to 1033 must not filter it out of "AB CD".
  tables_ = imseg_test::tables(R"({"65": [1, 0], "66": [1, 0], "67": [1, 0], "68": [1, 0], "1040": [1, 0]})",
                               R"({"1033": [65, 66, 67, 68], "1049": [1040]})");
  desc_ = imseg_test::description(8, 0, R"({"67": "67"})");
  const struct {
    const char* mask;
    std::u16string text;
    const char* value;
  } cases[] = {{"{STRING[1033,1049]}", u"AB CD", "AB CD"}, {"{MONTH3[1033,1049]}", u"FEB", "FEB"}};
  for (const auto& c : cases) {
    Field field;
    ASSERT_EQ(prepare(field, c.mask), 0) << c.mask;
    field.lines = {resultLine(c.text)};
    ImSeg processor;
    processor.tables = &tables_;
    ASSERT_FALSE(processor.process(desc_, field)) << c.mask;
    ASSERT_EQ(field.chosenVariant, 0) << c.mask;
    // Narrowing happens during processing, so it is checked before the assembly that builds the
    // value from the narrowed element.
    EXPECT_EQ(field.variants[0].elements[0].lcids.front(), 1033) << c.mask;
    ResultList out;
    ASSERT_EQ(imseg::assembleFieldResults(field, field.variants[0], desc_, out.info, filters_, 0, 100, 1.0f, false), 0)
        << c.mask;
    ASSERT_EQ(out.info.nFields, 1u) << c.mask;
    EXPECT_EQ(out.value(0), c.value) << c.mask;
  }
}

}  // namespace
