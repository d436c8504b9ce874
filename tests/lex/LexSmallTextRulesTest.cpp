// Code expansion and small text rules.
#include <gtest/gtest.h>

#include "common/text/UtfConvert.h"
#include "lex/rules/LexSmallTextRules.h"

namespace {

// Runs the small text rules on hand-built tables: United States code expansion, removal of a
// trailing "LE", and two corrections that take one source's text from another. valueOf makes a
// value with its text, source type and rule names, and the tests pass a table or a single entry to
// the rule, which changes the text in place. Some rules depend on the rule name in the value, on
// the field type listed in customRules, or on both, so the tests set these up together.
LexFieldValue valueOf(const std::u16string& text, int32_t kind, std::vector<std::string> rules = {}) {
  LexFieldValue value;
  value.text = text;
  value.containerType = kind;
  value.rules = std::move(rules);
  return value;
}

// Configuration and document data for one expansion. The state code "CA" from isoCodes selects the
// code groups, and the name "California" is what the caption begins with before the document kind.
// With withAll false just the "Driver" group exists, which forces the choice by document kind.
struct UsRun {
  LexDataJson config;
  LexDataMT data;
  UsRun(const std::vector<std::string>& captions, bool withAll) {
    auto& groups = config.usCodes[279]["CA"];
    if (withAll) groups["All"] = {{"B", "Corrective lenses"}, {"C", "Mechanical aid"}, {"1", "Daylight only"}};
    groups["Driver"] = {{"B", "Lenses (driver)"}};
    data.isoCodes[{"USA"}] = {"CA", "California"};
    data.documentCaptions["United States"] = captions;
  }
};

TEST(LexSmallTextRules, UsCodes) {
  // A text is expanded as a whole or not at all: in "BX" the unknown X also keeps B from being
  // expanded. Codes may stand together or be parted by one comma or one blank, but "B, C" with
  // both stays as it is. Lower-case "bc" matches nothing, since the lookup respects case.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"B", u"B - Corrective lenses"},
      {u"BC", u"B - Corrective lenses, C - Mechanical aid"},
      {u"B,C", u"B - Corrective lenses, C - Mechanical aid"},
      {u"B C", u"B - Corrective lenses, C - Mechanical aid"},
      {u"B1", u"B - Corrective lenses, 1 - Daylight only"},
      {u"B, C", u"B, C"},
      {u"none", u"none"},
      {u"A-1", u"A-1"},
      {u"BX", u"BX"},
      {u"bc", u"bc"},
  };
  for (const auto& [text, expected] : cases) {
    UsRun run({"California Driver License"}, true);
    LexFieldTable table;
    table.emplace_back().fieldType = 279;
    table[0].values.push_back(valueOf(text, 17));
    Lex::expandUsCodes(table, run.data, run.config);
    EXPECT_EQ(table[0].values[0].text, expected) << UncheckedWStrToUtf8(text);
  }
  // Without "All" the group the document kind begins with.
  for (const auto& [caption, expected] : {std::pair{"California Driver License", u"B - Lenses (driver)"},
                                          std::pair{"California Commercial Driver License", u"B"}}) {
    UsRun run({caption}, false);
    LexFieldTable table;
    table.emplace_back().fieldType = 279;
    table[0].values.push_back(valueOf(u"B", 17));
    Lex::expandUsCodes(table, run.data, run.config);
    EXPECT_EQ(table[0].values[0].text, expected) << caption;
  }
  // No document of the United States: nothing.
  UsRun run({"California Driver License"}, true);
  // The captions still name the United States, so it is the ISO code that decides here.
  run.data.isoCodes.clear();
  run.data.isoCodes[{"CAN"}] = {"ON", "Ontario"};
  LexFieldTable table;
  table.emplace_back().fieldType = 279;
  table[0].values.push_back(valueOf(u"B", 17));
  Lex::expandUsCodes(table, run.data, run.config);
  EXPECT_EQ(table[0].values[0].text, u"B");
}

TEST(LexSmallTextRules, TrailingLe) {
  // The ending goes in either case of letters. It stays when nothing would be left before it ("
  // LE"), when the text merely ends in a longer word ("LE LEE"), and when " LE" also occurs
  // earlier ("A LE B LE").
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"BROWN LE", u"BROWN"}, {u"Brown le", u"Brown"}, {u" LE", u" LE"}, {u"LE LEE", u"LE LEE"},
      {u"A LE B LE", u"A LE B LE"}};
  for (const auto& [text, expected] : cases) {
    LexDataMT data;
    data.customRules["REMOVE_LE"].append(15);
    LexFieldTable table;
    table.emplace_back().fieldType = 15;
    table[0].values.push_back(valueOf(text, 17, {"REMOVE_LE"}));
    // The same text without the rule name shows that listing field type 15 in customRules is not
    // enough; the value must carry the rule too.
    table[0].values.push_back(valueOf(text, 3));
    Lex::removeTrailingLe(table, data);
    EXPECT_EQ(table[0].values[0].text, expected) << UncheckedWStrToUtf8(text);
    EXPECT_EQ(table[0].values[1].text, text) << "a value without the rule";
  }
}

TEST(LexSmallTextRules, LiechtensteinChipMrz) {
  LexFieldTableEntry entry;
  entry.fieldType = 51;
  // The two lines differ in the last but one character alone, "0" on the chip against "<" in
  // print, and the chip value takes over the printed form.
  entry.values.push_back(valueOf(u"P<LIE...<<<<<04", 102, {"DIFF_LIE_MRZ"}));
  entry.values.push_back(valueOf(u"P<LIE...<<<<<<4", 3));
  Lex::applyDiffLieMrz(entry);
  EXPECT_EQ(entry.values[0].text, u"P<LIE...<<<<<<4");
  // A printed line differing elsewhere leaves the chip line alone.
  entry.values[0].text = u"P<LIE...<<<<<04";
  entry.values[1].text = u"P<LIE..X<<<<<<4";
  Lex::applyDiffLieMrz(entry);
  EXPECT_EQ(entry.values[0].text, u"P<LIE...<<<<<04");
  // Without the rule on the chip value nothing happens.
  entry.values[0].rules.clear();
  entry.values[1].text = u"P<LIE...<<<<<<4";
  Lex::applyDiffLieMrz(entry);
  EXPECT_EQ(entry.values[0].text, u"P<LIE...<<<<<04");
}

TEST(LexSmallTextRules, LeadingZeroForALetter) {
  LexDataMT data;
  data.customRules["COMP_ARG_NUMBER"].append(2);
  LexFieldTableEntry entry;
  entry.fieldType = 2;
  entry.values.push_back(valueOf(u"0123456", 17, {"COMP_ARG_NUMBER"}));
  entry.values.push_back(valueOf(u"O123456", 3));
  entry.values.push_back(valueOf(u"D123456", 102));
  // This value equals the first one exactly but brings no letter, so it must not undo the "D"
  // found before it. "X12345" begins with a letter but is one character shorter and does not count
  // either.
  entry.values.push_back(valueOf(u"0123456", 18));
  entry.values.push_back(valueOf(u"X12345", 18));
  Lex::compareArgNumber(entry, data);
  EXPECT_EQ(entry.values[0].text, u"D123456") << "the last equal value wins";
  // The copy is taken after the rule ran, hence the text is reset below. Field type 8 is not in
  // the rule's list, so the value keeps its zero although it still carries the rule name.
  LexFieldTableEntry unlisted = entry;
  unlisted.fieldType = 8;
  unlisted.values[0].text = u"0123456";
  Lex::compareArgNumber(unlisted, data);
  EXPECT_EQ(unlisted.values[0].text, u"0123456");
}

}  // namespace
