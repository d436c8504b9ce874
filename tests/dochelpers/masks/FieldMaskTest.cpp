/*
 * Checks how field masks such as "{NUM3}-{LETTERS}" are split into pieces, turned into regular
 * expressions, cached, expanded into per-character tokens and stripped of their function block.
 * The early tests take the building steps one by one; the CompileMask tests then run whole masks
 * against the loaded subfield table. That table is state shared by the suite, so a test that
 * replaces it has to load the usual one again before it ends. Several tests compare addresses as
 * well as contents, because callers hold references into the cache.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "dochelpers/SubFieldsFixture.h"
#include "dochelpers/masks/field_mask.h"

namespace {

class FieldMaskTest : public ::testing::Test {
 protected:
  // Runs once for the suite, not before each test, so changes to the table carry over into later
  // tests.
  static void SetUpTestSuite() { testfields::loadSubFields(); }
};

// Compared with the generated regex text character by character, so an equivalent class such as
// [0-9] would not match.
const std::string kDigits = "[0123456789]";
const std::string kCapitals = "[ABCDEFGHIJKLMNOPQRSTUVWXYZ]";

TEST_F(FieldMaskTest, SplitPieces) {
  std::vector<std::string> pieces;
  std::vector<int32_t> kinds;
  // Literals get kind 0 and brace tokens -1. The empty "{}" still yields a piece, while the empty
  // stretch between "{}" and "{Y}" yields none.
  EXPECT_FALSE(SplitMaskPieces("ab{X}c{}{Y}d", pieces, kinds));
  EXPECT_EQ(pieces, (std::vector<std::string>{"ab", "X", "c", "", "Y", "d"}));
  EXPECT_EQ(kinds, (std::vector<int32_t>{0, -1, 0, -1, -1, 0}));
  pieces.clear();
  kinds.clear();
  // True reports the unclosed brace. The literal "c" just before it is lost together with "Y".
  EXPECT_TRUE(SplitMaskPieces("ab{X}c{Y", pieces, kinds));
  EXPECT_EQ(pieces, (std::vector<std::string>{"ab", "X"}));
  pieces.clear();
  kinds.clear();
  EXPECT_FALSE(SplitMaskPieces("", pieces, kinds));
  EXPECT_TRUE(pieces.empty());
}

TEST_F(FieldMaskTest, LiteralPatterns) {
  EXPECT_EQ(MaskLiteralToPattern("N", true), " *N *");
  // Blanks and underscores both become " *", and a run of them collapses into one, as "__" shows
  // below. The flag adds " *" at both ends.
  EXPECT_EQ(MaskLiteralToPattern("a b_", false), "a *b *");
  EXPECT_EQ(MaskLiteralToPattern("a&&b", false), "ab");
  EXPECT_EQ(MaskLiteralToPattern("", true), " *");
  EXPECT_EQ(MaskLiteralToPattern("__", false), " *");
}

TEST_F(FieldMaskTest, SubfieldRegex) {
  TAlphabets alphabet{};
  // Parts are found by character code (68 is D), not by position: D sits behind the unfilled
  // Parts[1].
  alphabet.Parts[2].apName = 68;
  std::strcpy(alphabet.Parts[2].apValues, "0-9");
  alphabet.Parts[0].apName = 77;  // M
  std::strcpy(alphabet.Parts[0].apValues, "0-9");
  std::string out;
  // A count covers a run of one mask letter, so DD and MM stay two groups although their classes
  // are equal.
  EXPECT_FALSE(SubfieldPatternToRegex("DDMM", alphabet, out));
  EXPECT_EQ(out, "[0-9]{2}[0-9]{2}");
  // X has no class: true reports the early stop, and out keeps what was built before it, here
  // without the last D.
  EXPECT_TRUE(SubfieldPatternToRegex("DDXD", alphabet, out));
  EXPECT_EQ(out, "[0-9]{2}");
  EXPECT_TRUE(SubfieldPatternToRegex("D D", alphabet, out));
  EXPECT_EQ(out, "[0-9]{1}");
}

TEST_F(FieldMaskTest, CompilesTokensAndLiterals) {
  const CompiledMask& text = CompileMask("{TEXT}");
  ASSERT_EQ(text.names.size(), 1u);
  // TEXT compiles to an empty pattern text but keeps its table index, so an empty name does not
  // mean a failed mask.
  EXPECT_EQ(text.names[0], "");
  EXPECT_EQ(text.subFieldIndexes[0], testfields::indexOf("TEXT"));

  const CompiledMask& m = CompileMask("  {NUM3}-{LETTERS} ");
  ASSERT_EQ(m.names.size(), 3u);
  EXPECT_EQ(m.names[0], kDigits + "{3}");
  EXPECT_EQ(m.names[1], " *- *");
  // The blank of "CCC DD" has no class: the pattern stops there.
  EXPECT_EQ(m.names[2], kCapitals + "{3}");
  EXPECT_EQ(m.subFieldIndexes, (std::vector<int32_t>{testfields::indexOf("NUM3"), -1, testfields::indexOf("LETTERS")}));
  EXPECT_TRUE(std::regex_match("123", m.patterns[0]));
  EXPECT_FALSE(std::regex_match("12a", m.patterns[0]));
  EXPECT_TRUE(std::regex_match(" -  ", m.patterns[1]));

  // Values of a list, the longest first; nothing is escaped.
  EXPECT_EQ(CompileMask("{AB_ENUM}").names[0], "abc|ab|a");
  EXPECT_EQ(CompileMask("{A_AB}").names[0], "ab|a");
  EXPECT_EQ(CompileMask("{MONTH_NAME}").names[0], "MARCH|FEB|JAN");
  // That one caption uses its mask and alphabet even with values (the
  // table's completion made the alphabet from the values' characters).
  EXPECT_EQ(CompileMask("{YEAR_ARABIC_LD}").names[0], "[124]{4}");
}

TEST_F(FieldMaskTest, ReloadedTableCompilesAfresh) {
  const CompiledMask& before = CompileMask("{NUM3}");
  const int32_t oldIndex = testfields::indexOf("NUM3");
  ASSERT_EQ(before.subFieldIndexes, (std::vector<int32_t>{oldIndex}));
  {
    // Held from Reset to Complete, so a thread taking the same mutex cannot meet a half-built
    // table.
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
    // X comes first to put NUM3 at index 1, and its mask has two letters, so a stale cache entry
    // would show in both the index and the pattern.
    ASSERT_EQ(LoadSubFieldsFromJsonText(R"({"subfields": [{"caption": "X", "mask": "D", "alphabet": {"68": "x"}},
        {"caption": "NUM3", "mask": "DD", "alphabet": {"68": "x"}}]})"), 0);
    SubFieldsTable::Complete();
  }
  const CompiledMask& after = CompileMask("{NUM3}");
  EXPECT_EQ(after.subFieldIndexes, (std::vector<int32_t>{1}));
  EXPECT_EQ(after.names, (std::vector<std::string>{kDigits + "{2}"}));
  // What was handed out before the reload stays as it was.
  EXPECT_EQ(before.subFieldIndexes, (std::vector<int32_t>{oldIndex}));
  EXPECT_EQ(before.names, (std::vector<std::string>{kDigits + "{3}"}));
  // Later tests rely on the suite's table, which is not loaded again for them.
  testfields::loadSubFields();
  EXPECT_EQ(CompileMask("{NUM3}").subFieldIndexes, (std::vector<int32_t>{oldIndex}));
}

TEST_F(FieldMaskTest, SpaceTokenRemovesEdgeBlanks) {
  // One {SPACE} changes the literals of the whole mask: x loses the " *" on both sides that it has
  // without the token.
  const CompiledMask& with = CompileMask("{NUM3}{SPACE}x");
  ASSERT_EQ(with.names.size(), 3u);
  EXPECT_EQ(with.names[1], " ");
  EXPECT_EQ(with.names[2], "x");
  const CompiledMask& without = CompileMask("{NUM3}x");
  ASSERT_EQ(without.names.size(), 2u);
  EXPECT_EQ(without.names[1], " *x *");
}

TEST_F(FieldMaskTest, FailuresAndCache) {
  // One unknown caption empties the whole result, including the part for the valid NUM3.
  const CompiledMask& missing = CompileMask("{NUM3}{MISSING}");
  EXPECT_TRUE(missing.names.empty());
  EXPECT_TRUE(missing.patterns.empty());
  EXPECT_TRUE(missing.subFieldIndexes.empty());
  EXPECT_TRUE(CompileMask("").names.empty());
  // An unclosed brace: what came before still compiles.
  const CompiledMask& open = CompileMask("{NUM3}/{NUM3");
  EXPECT_EQ(open.names.size(), 1u);

  const CompiledMask& first = CompileMask("{NUM3}.{NUM3}");
  EXPECT_EQ(&first, &CompileMask("{NUM3}.{NUM3}"));
  // A malformed regex reaches the caller, every time.
  EXPECT_THROW(CompileMask("{NUM3}(x"), std::regex_error);
  // The second call shows that a failed compile leaves no entry behind for later callers.
  EXPECT_THROW(CompileMask("{NUM3}(x"), std::regex_error);
}

TEST_F(FieldMaskTest, CacheFromManyThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start and indexed by thread, so no two threads write the same set and
  // no lock is needed.
  std::vector<std::set<const CompiledMask*>> seen(8);
  for (size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < 200; ++i) {
        seen[t].insert(&CompileMask("{NUM3}:" + std::to_string(i % 20)));
        seen[t].insert(&CompileMask("{TEXT}"));
      }
    });
  for (auto& th : threads) th.join();
  // Equal sets of addresses mean that racing threads got the same single entry per mask: 20
  // numbered masks and {TEXT} make 21.
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(seen[0].size(), 21u);
}

TEST_F(FieldMaskTest, ExpandTokens) {
  EXPECT_EQ(ExpandSubfieldToken("NUM3"), "{D}{D}{D}");
  // A suffix in brackets or quotes is repeated on every expanded letter.
  EXPECT_EQ(ExpandSubfieldToken("NUM3[1]"), "{D[1]}{D[1]}{D[1]}");
  EXPECT_EQ(ExpandSubfieldToken("NUM3\"x\""), "{D\"x\"}{D\"x\"}{D\"x\"}");
  EXPECT_EQ(ExpandSubfieldToken("LETTERS"), "{C}{C}{C}{ }{D}{D}");
  EXPECT_EQ(ExpandSubfieldToken("DAY_PART"), "{DAY_PART}");
  EXPECT_EQ(ExpandSubfieldToken("TEXT"), "{TEXT}");
  EXPECT_EQ(ExpandSubfieldToken("MONTH_NAME"), "{MONTH_NAME}");
  EXPECT_EQ(ExpandSubfieldToken("AB_ENUM"), "{AB_ENUM}");
  EXPECT_EQ(ExpandSubfieldToken("ONE"), "{ONE}");
  EXPECT_EQ(ExpandSubfieldToken("unknown"), "{unknown}");
  EXPECT_EQ(ExpandSubfieldToken("{x"), "{x");
}

TEST_F(FieldMaskTest, ExpandNotation) {
  std::string expanded = "stale";
  std::vector<int32_t> numbers;
  std::map<int32_t, std::string> tokens;
  EXPECT_EQ(ExpandMaskNotation("&9", expanded, numbers, tokens), 0);
  EXPECT_EQ(expanded, "{&9}");
  // One number per character of the expanded text, braces included: "{&9}" has four.
  EXPECT_EQ(numbers, std::vector<int32_t>(4, -1));

  numbers.clear();
  ExpandMaskNotation("A-{NUM3}{TEXT}{NUM3[2]}cWx", expanded, numbers, tokens);
  EXPECT_EQ(expanded, "{A}-{D}{D}{D}{TEXT}{D[2]}{D[2]}{D[2]}{b}{W}x");
  // Built by stretches: "{A}" 3, "-" 1, the first NUM3 9 zeros, "{TEXT}" 6, the second NUM3 3 x 6
  // = 18 ones, "{b}{W}x" 7, together 44. {TEXT} is not expanded and so gets no token number.
  std::vector<int32_t> expected(3, -1);
  expected.push_back(-1);
  expected.insert(expected.end(), 9, 0);
  expected.insert(expected.end(), 6, -1);
  expected.insert(expected.end(), 18, 1);
  expected.insert(expected.end(), 7, -1);
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(tokens, (std::map<int32_t, std::string>{{0, "{NUM3}"}, {1, "{NUM3[2]}"}}));
  EXPECT_EQ(numbers.size(), expanded.size());

  // A brace without its closing partner: the token stops before the last character.
  numbers.clear();
  ExpandMaskNotation("{NUM3x", expanded, numbers, tokens);
  EXPECT_EQ(expanded, "{D}{D}{D}");
  numbers.clear();
  ExpandMaskNotation("&", expanded, numbers, tokens);
  EXPECT_EQ(expanded, "&");
}

TEST_F(FieldMaskTest, MaskFunctionBlock) {
  // The old entry must vanish: the map is replaced, and it is emptied even when the mask has no
  // block.
  std::map<int32_t, std::string> functions = {{99, "old"}};
  std::string mask = "{_@LEX(5),BC@}{STRINGS}";
  EXPECT_EQ(ParseMaskFunctionList(mask, functions), 0);
  EXPECT_EQ(mask, "{STRINGS}");
  EXPECT_EQ(functions, (std::map<int32_t, std::string>{{21, "5"}, {17, ""}}));

  mask = "{STRINGS}";
  ParseMaskFunctionList(mask, functions);
  EXPECT_EQ(mask, "{STRINGS}");
  EXPECT_TRUE(functions.empty());

  // The list is split at every comma, even inside parentheses: "12(x" gives 12 with "x", and "y)"
  // gives key 0 with no argument.
  mask = "x{_@12(x,y)@}";
  ParseMaskFunctionList(mask, functions);
  EXPECT_EQ(mask, "x");
  EXPECT_EQ(functions, (std::map<int32_t, std::string>{{12, "x"}, {0, ""}}));

  mask = "{_@CBR(a(b)c),CBR(d)@}";
  ParseMaskFunctionList(mask, functions);
  // Both calls share key 9, and the later argument remains.
  EXPECT_EQ(functions, (std::map<int32_t, std::string>{{9, "d"}}));

  // Markers in the wrong order are no block.
  mask = "@}{_@LEX";
  ParseMaskFunctionList(mask, functions);
  EXPECT_EQ(mask, "@}{_@LEX");
  EXPECT_TRUE(functions.empty());
}

TEST_F(FieldMaskTest, DateParserUsesTheCompiledMask) {
  // Equal addresses show that the date parser shares the cache entry and does not hold a copy.
  EXPECT_EQ(&dateutils::GetMaskTokenTable("{NUM3}.{NUM3}"), &CompileMask("{NUM3}.{NUM3}"));
}

}  // namespace
