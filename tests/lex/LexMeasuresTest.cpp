// Height and weight conversion.
#include <gtest/gtest.h>

#include "LexSubFields.h"
#include "lex/rules/LexMeasures.h"

namespace {

// In the rows measureSystem 0 asks for centimetres or kilograms and 1 for feet and inches or
// pounds. The validity is compared with the status of the value, not of the entry.
struct MeasureCase {
  std::string mask;
  std::u16string text;
  int32_t measureSystem;
  std::u16string expected;
  int32_t validity;
};

// Type 13 is the height type; the weight test overwrites it with 14. A row that expects 5
// therefore shows that the conversion left the value alone.
LexFieldTableEntry entryOf(const std::u16string& text, const std::string& mask) {
  LexFieldTableEntry entry;
  entry.fieldType = 13;
  LexFieldValue value;
  value.text = text;
  value.mask = mask;
  value.status = 5;  // reset to 0 by a conversion that starts
  entry.values.push_back(value);
  return entry;
}

// The sub-field table is shared by the whole suite and loaded once, so a test that replaces it has
// to load the rule sub-fields again before it ends.
class LexMeasures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
};

// Centimetres from inches are cut, not rounded: "70" is 70 inches, 177.8 cm, and gives 177. The
// other way 180 cm is 70.87 inches and becomes 71, which is 5 ft 11 in. "511" is split into 5 and
// 11, while "5-13" is refused with 11 and keeps its text. A height of 350 cm is still converted,
// but with status 12.
TEST_F(LexMeasures, Heights) {
  const MeasureCase cases[] = {
      {"{WORD_D}", u"tall", 0, u"tall", 5},
      {"{TEXT}", u"tall", 1, u"tall", 5},
      {"{FOOTS}{INCHES}", u"511", 1, u"5 ft 11 in", 0},
      {"{FOOTS}{INCHES}", u"511", 0, u"180 cm", 0},
      {"{FOOTS}{INCHES}", u"5'11\"", 1, u"5 ft 11 in", 0},
      {"{FOOTS}{INCHES}", u"6FT", 1, u"6FT", 11},
      {"{FOOTS}{INCHES}", u"5ft 7in", 1, u"5 ft 7 in", 0},
      {"{FOOTS}{INCHES}", u"5-13", 1, u"5-13", 11},
      {"{FOOTS}{INCHES}", u"5-09", 0, u"175 cm", 0},
      {"{FOOTS}{INCHES}", u"70", 1, u"5 ft 10 in", 0},
      {"{FOOTS}{INCHES}", u"70", 0, u"177 cm", 0},
      {"{FOOTS}{INCHES}", u"68 IN", 1, u"5 ft 8 in", 0},
      {"{FOOTS}{INCHES}", u"5 10", 1, u"5 ft 10 in", 0},
      {"{CMS}", u"180", 0, u"180 cm", 0},
      {"{CMS}", u"180", 1, u"5 ft 11 in", 0},
      {"{CMS}", u"180CM", 0, u"180 cm", 0},
      {"{CMS}", u"180 ", 0, u"180 cm", 0},
      {"{METRE}", u"1,80", 0, u"180 cm", 0},
      {"{METRE}", u"1.80", 0, u"180 cm", 0},
      {"{METRE}", u"180.5", 0, u"180 cm", 0},
      {"{METRE}", u"350", 0, u"350 cm", 12},
      {"{METRE}", u"350", 1, u"11 ft 6 in", 12},
      {"STRING", u"abc", 0, u"ABC", 11},
      {"{DAY}", u"1", 0, u"1", 11},
  };
  for (const MeasureCase& c : cases) {
    // The conversion writes into the entry, so each row gets a fresh one.
    LexFieldTableEntry entry = entryOf(c.text, c.mask);
    LexDataMT run;
    run.measureSystem = c.measureSystem;
    Lex::convertHeight(entry, run, LexDataJson{});
    const std::string label = c.mask + " " + std::to_string(c.measureSystem);
    EXPECT_EQ(entry.values[0].text, c.expected) << label;
    EXPECT_EQ(entry.values[0].status, c.validity) << label;
  }
}

// With no mask on the value and no source field to take one from, the failure is set on the entry
// as well as on the value.
TEST_F(LexMeasures, HeightWithoutMaskMarksTheEntry) {
  LexFieldTableEntry entry = entryOf(u"180", "");
  LexDataMT run;
  Lex::convertHeight(entry, run, LexDataJson{});
  EXPECT_EQ(entry.values[0].status, 11);
  EXPECT_EQ(entry.status, 11);
}

TEST_F(LexMeasures, HeightFromTheSourceField) {
  TDocVisualExtendedField field{};
  field.SetValue("1,75", 0, 13);
  field.SetFieldMask("{METRE}");
  LexFieldTableEntry entry;
  // The value has no text and no mask of its own, so both come from the source field. The comma
  // counts as a decimal separator: 1,75 metres gives 175 cm.
  entry.values.emplace_back();
  entry.values[0].sourceField = &field;
  LexDataMT run;
  Lex::convertHeight(entry, run, LexDataJson{});
  EXPECT_EQ(entry.values[0].text, u"175 cm");
  // The entry still points at this field, so it is cleared only after the last use of the value.
  field.Clear();
}

// The source field's buffer is another library's text: an invalid UTF-8
// sequence in it reads as U+FFFD, and the field is still converted.
TEST_F(LexMeasures, SourceTextWithAnInvalidSequence) {
  TDocVisualExtendedField field{};
  // The byte C3 opens a two-byte UTF-8 sequence, but a space cannot continue one. The byte alone
  // becomes U+FFFD and the space after it survives.
  field.SetValue("180\xC3 ", 0, 13);
  field.SetFieldMask("{CMS}");
  LexFieldTableEntry entry;
  entry.values.emplace_back();
  entry.values[0].sourceField = &field;
  EXPECT_EQ(Lex::valueOrSourceText(entry.values[0]), u"180\uFFFD ");
  LexDataMT run;
  EXPECT_NO_THROW(Lex::convertHeight(entry, run, LexDataJson{}));
  // Only a non-empty text is required here; the exact wording for a damaged value is left open.
  EXPECT_FALSE(entry.values[0].text.empty());
  field.Clear();
}

// The allowed texts are stored under the field type as a string key and separated by bars. The
// comparison works on the upper-cased text: "tall" is found as TALL and gets 0, while "huge" is
// upper-cased too but gets 11.
TEST_F(LexMeasures, UnknownTokenFallsBackToTheAllowedTexts) {
  LexDataJson config;
  config.root["AllowedHeightsValues"]["13"] = "TALL|SHORT";
  for (const auto& [text, validity] : {std::pair{u"tall", 0}, std::pair{u"huge", 11}}) {
    LexFieldTableEntry entry = entryOf(text, "{NO_SUCH_TOKEN}");
    LexDataMT run;
    Lex::convertHeight(entry, run, config);
    EXPECT_EQ(entry.values[0].status, validity);
    // The bound text is a plain pointer, so it is compared through a u16string to compare
    // characters instead of addresses.
    EXPECT_EQ(entry.values[0].text, text == std::u16string(u"tall") ? u"TALL" : u"HUGE");
  }
}

TEST_F(LexMeasures, FeetAndInchesBySubFields) {
  {
    // The lock covers the reset, the parsing and the completion as one change of the shared table.
    // The inner block releases it before the conversions start.
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
    ASSERT_EQ(parseJsonTextToValue(R"({"subfields": [
      {"caption": "HFT", "fieldType": 1, "mask": "D", "alphabet": {"68": true}},
      {"caption": "HIN", "fieldType": 2, "mask": "DD", "alphabet": {"68": true}},
      {"caption": "ANYIN", "fieldType": 2, "mask": "CC", "alphabet": {"67": true}}
    ]})"), 0);
    SubFieldsTable::Complete();
  }
  struct Case {
    std::string mask;
    std::u16string text;
    std::u16string expected;
    int32_t validity;
  };
  // Field type 1 supplies the feet and type 2 the inches, whatever the caption and the separator
  // are. "6'02" gives 2 inches without the leading zero. ANYIN accepts "AB", which is no number,
  // so the row ends with 11 and the text stays.
  const Case cases[] = {
      {"{HFT}-{HIN}", u"5-11", u"5 ft 11 in", 0},
      {"{HFT}'{HIN}", u"6'02", u"6 ft 2 in", 0},
      {"{HFT}{ANYIN}", u"5AB", u"5AB", 11},
      {"{HIN}", u"x", u"X", 11},
  };
  for (const Case& c : cases) {
    LexFieldTableEntry entry = entryOf(c.text, c.mask);
    LexDataMT run;
    run.measureSystem = 1;
    Lex::convertHeight(entry, run, LexDataJson{});
    EXPECT_EQ(entry.values[0].text, c.expected) << c.mask;
    EXPECT_EQ(entry.values[0].status, c.validity) << c.mask;
  }
  // Puts back the table that the other tests of the suite rely on.
  lextest::LoadRuleSubFields();
}

// A single digit is a code for a weight range: 3 gives 59-73 kg. Pounds to kilograms are rounded,
// as 180 lbs is 81.6 kg and gives 82, but 82 kg is 180.8 lbs and gives 180. A fraction is dropped
// before the conversion: 72.5 kg counts as 72 and gives 158 lbs. Unlike heights, a text that
// cannot be converted still ends with status 0.
TEST_F(LexMeasures, Weights) {
  const MeasureCase cases[] = {
      {"{D}", u"9", 0, u"> 145 kg", 0},
      {"{D}", u"9", 1, u"> 321 lbs", 0},
      {"{POUNDS}", u"0", 1, u"0-70 lbs", 0},
      {"{POUNDS}", u"0", 0, u"0-32 kg", 0},
      {"{D}", u"3", 0, u"59-73 kg", 0},
      {"{D}", u"8", 1, u"281-320 lbs", 0},
      {"{POUNDS}", u"180", 1, u"180 lbs", 0},
      {"{POUNDS}", u"180", 0, u"82 kg", 0},
      {"{KGS}", u"82", 1, u"180 lbs", 0},
      {"{KGS}", u"82", 0, u"82 kg", 0},
      {"{KGS}", u"72.5", 0, u"72 kg", 0},
      {"{KGS}", u"72.5", 1, u"158 lbs", 0},
      {"{KGS}", u"72.150", 0, u"73 kg", 0},
      {"{KGS}", u"70 kg", 0, u"70 kg", 0},
      {"{KGS}", u"60-70", 1, u"132-154 lbs", 0},
      {"{TEXT}", u"180", 0, u"180", 0},
      {"{TEXT}", u"180 lbs", 0, u"180 LBS", 0},
      {"{WORD}", u"180 LBS", 1, u"180 lbs", 0},
      {"{POUNDS}", u"180 LB", 1, u"180 lbs", 0},
      {"{POUNDS}", u"about 180", 0, u"ABOUT 180", 0},
      {"{WORD}", u"180", 0, u"180", 0},
      {"{POUNDS}", u"150-160-170", 0, u"150-160-170", 0},
  };
  for (const MeasureCase& c : cases) {
    LexFieldTableEntry entry = entryOf(c.text, c.mask);
    entry.fieldType = 14;
    LexDataMT run;
    run.measureSystem = c.measureSystem;
    Lex::convertWeight(entry, run);
    const std::string label = c.mask + " " + std::to_string(c.measureSystem);
    EXPECT_EQ(entry.values[0].text, c.expected) << label;
    EXPECT_EQ(entry.values[0].status, c.validity) << label;
  }
  // As with heights, a missing mask marks both the value and its entry with 11.
  LexFieldTableEntry entry = entryOf(u"180", "");
  LexDataMT run;
  Lex::convertWeight(entry, run);
  EXPECT_EQ(entry.values[0].status, 11);
  EXPECT_EQ(entry.status, 11);
}

}  // namespace
