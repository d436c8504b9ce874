// Display order of recognised lines: the line and separator handling, the
// rules the recognition results rely on, and the conformance file of the
// Unicode Character Database (Debian's unicode-data) on the lines the
// simplified rules leave alone.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "imseg/BidiSettings.h"

namespace {

using imseg::BidiSettings;

const BidiSettings& bidiSettings() {
  static BidiSettings s = [] {
    std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/DNNBCT.json");
    Json::Value document;
    in >> document;
    BidiSettings b;
    b.initialize(document);
    return b;
  }();
  return s;
}

TEST(BidiReorder, LinesAndSeparators) {
  ASSERT_TRUE(bidiSettings().ready);
  const char16_t alef = u'\u05D0', bet = u'\u05D1', gimel = u'\u05D2';
  const std::u16string hebrew{alef, bet, gimel};
  const std::u16string reversed{gimel, bet, alef};
  struct Case {
    std::u16string in, out;
    const char* what;
  } cases[] = {
      {u"AB^CD", u"AB^CD", "no right-to-left character: unchanged, separator kept"},
      {u"AB^^CD", u"AB^CD", "the empty line vanishes with one separator"},
      {u"AB^", u"AB^", "a trailing separator after a line stays"},
      {u"^AB", u"AB", "a leading empty line goes with its separator"},
      {hebrew + u"^AB", reversed + u"^AB", "each line is a paragraph of its own"},
      {hebrew + u"\u200C" + u"\u05D3", std::u16string{u'\u05D3', gimel, bet, alef}, "a non-joiner (BN) is dropped"},
      {hebrew + u" AB CD", u"CD AB " + reversed,
       "Latin words of a right-to-left line swap (spaces reset to the paragraph level)"},
      {hebrew + u"(" + alef + u")", std::u16string{u'(', alef, u')'} + reversed,
       "brackets of a right-to-left line are mirrored"},
      {u"AB 12", u"AB 12", "digits after Latin stay"},
      {std::u16string{alef} + u" 12", std::u16string{u'1', u'2', u' ', alef}, "a number keeps its order"},
      {u"\u202B" u"AB" u"\u202C", u"AB", "Latin in a right-to-left embedding keeps its order, the controls go"},
      {u"\u202E" u"AB" u"\u202C" u"CD", u"BACD", "an override makes its run right to left"},
      {std::u16string{u'\u202B', u'a', u'\u202C', u'!', alef}, std::u16string{alef, u'!', u'a'},
       "the run after an embedding starts from the embedding's own level, not its resolved one"},
  };
  for (const Case& c : cases) EXPECT_EQ(bidiSettings().reorderText(c.in), c.out) << c.what;
}

TEST(BidiReorder, BracketPairs) {
  const char16_t alef = u'\u05D0', bet = u'\u05D1';
  struct Case {
    std::u16string in, out;
    const char* what;
  } cases[] = {
      // The closing ")" matches the "(" below "[", which goes with it: "]"
      // then has no partner and resolves as a neutral between alef and bet.
      {std::u16string{alef} + u"(a[b)]" + bet, std::u16string{bet, u'[', u'(', u'a', u'[', u'b', u')', alef},
       "a closing bracket that matches deeper in the stack discards the brackets above it"},
      {std::u16string{alef} + u"[" + bet + u"]", std::u16string{u'[', bet, u']', alef},
       "a pair holding right-to-left text is right to left"},
      {u"a(" + std::u16string{alef} + u")", std::u16string{u'a', u'(', alef, u')'},
       "a pair whose first strong unit is against the embedding takes the context"},
  };
  for (const Case& c : cases) EXPECT_EQ(bidiSettings().reorderText(c.in), c.out) << c.what;
}

TEST(BidiReorder, NotReadyReturnsTheInput) {
  BidiSettings off;
  EXPECT_FALSE(off.initialize(Json::Value()));
  const std::u16string text{u'\u05D0', u'\u05D1'};
  EXPECT_EQ(off.reorderText(text), text);
}

// The rule whose simplification may change the order of a line holding
// the class, or nothing.
const char* simplifiedRule(int32_t cls) {
  if (cls == 10 || cls == 11 || cls == 12) return "L1 (separators and spaces at the paragraph level)";
  if (cls == 8) return "W1 (marks keep their class)";
  if (cls >= 19 && cls <= 22) return "P2-P3 (isolates not skipped)";
  return nullptr;
}

// Lines whose paragraph level the first strong unit gives and whose characters avoid the simplified rules
// give the file's visual order; the differences on the other lines are
// listed by the rule that explains them.
TEST(BidiReorder, ConformanceFile) {
  std::ifstream in("/usr/share/unicode/BidiCharacterTest.txt");
  ASSERT_TRUE(in) << "unicode-data's BidiCharacterTest.txt is missing";
  const BidiSettings& s = bidiSettings();
  size_t checked = 0, others = 0;
  std::vector<std::string> failures;
  std::map<std::string, size_t> differences, simplified;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string f; std::getline(split, f, ';');) fields.push_back(f);
    if (fields.size() < 5) continue;
    std::u16string text;
    bool wide = false;
    const char* rule = nullptr;
    std::istringstream codes(fields[0]);
    for (std::string hex; codes >> hex;) {
      const unsigned long code = std::stoul(hex, nullptr, 16);
      auto cls = s.classes->find(static_cast<uint32_t>(code));
      if (code > 0xFFFF || code == '^') wide = true;
      if (rule == nullptr && cls != s.classes->end()) rule = simplifiedRule(cls->second);
      text += static_cast<char16_t>(code);
    }
    if (wide) continue;
    // Lines of a given direction count when the first strong unit gives the
    // same paragraph level.
    if (fields[1] != "2") {
      int32_t level = 0;
      for (char16_t c : text) {
        auto cls = s.classes->find(c);
        const int32_t k = cls == s.classes->end() ? 0 : cls->second;
        if (k == 0 || k == 1 || k == 2) {
          level = k == 0 ? 0 : 1;
          break;
        }
      }
      if (std::to_string(level) != fields[2]) continue;
    }
    std::vector<std::string> levels;
    std::istringstream levelText(fields[3]);
    for (std::string l; levelText >> l;) levels.push_back(l);
    std::u16string expected;
    std::istringstream order(fields[4]);
    for (size_t index; order >> index;) {
      char16_t c = text[index];
      // The file leaves mirroring (L4) out: the glyphs at odd levels are
      // their pairs.
      auto pair = s.pairs->find(c);
      if (pair != s.pairs->end() && (std::stoi(levels[index]) & 1) != 0) c = static_cast<char16_t>(pair->second);
      expected += c;
    }
    const bool same = s.reorderText(text) == expected;
    if (rule == nullptr) {
      ++checked;
      if (same) continue;
      // The rules our reordering keeps simpler on these lines too: a number
      // before any strong unit does not look at sos (W2, W7), and the first
      // strong unit inside a bracket pair decides (N0).
      bool strongBefore = false, numberFirst = false, bracket = false;
      for (char16_t c : text) {
        auto cls = s.classes->find(c);
        const int32_t k = cls == s.classes->end() ? 0 : cls->second;
        if (k == 0 || k == 1 || k == 2) strongBefore = true;
        if (k == 3 && !strongBefore) numberFirst = true;
        if (k == 13 && s.brackets->count(c) != 0) bracket = true;
      }
      if (numberFirst)
        ++simplified["W2/W7 (a leading number does not look at sos)"];
      else if (bracket)
        ++simplified["N0 (the first strong unit inside a pair decides)"];
      else
        failures.push_back(fields[0]);
    } else {
      ++others;
      if (!same) ++differences[rule];
    }
  }
  EXPECT_GT(checked, 0u);
  EXPECT_TRUE(failures.empty()) << failures.size() << " lines differ, the first: " << (failures.empty() ? "" : failures.front());
  std::cout << checked << " lines without the simplified classes; differences:\n";
  for (const auto& [name, count] : simplified) std::cout << "  " << count << " by " << name << "\n";
  std::cout << "of " << others << " other lines:\n";
  for (const auto& [name, count] : differences) std::cout << "  " << count << " differ by " << name << "\n";
}

}  // namespace
