// Code 39, Code 93 and Code 11: guard fits, symbol matching, interpreters and
// the decoders' content rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "barcodes/reader1D/Codewords_1D.h"
#include "barcodes/reader1D/Decoder1D.h"

namespace reader1D {
namespace {

uint64_t keyOf(const PatternTable& table, const std::string& text) {
  for (const auto& [key, value] : table) {
    if (value == text) return key;
  }
  ADD_FAILURE() << "no key for " << text;
  return 0;
}

void appendElements(uint64_t pattern, int digits, uint64_t narrow, uint64_t wide, Widths& out) {
  for (int k = digits - 1; k >= 0; --k) out.push_back(((pattern >> (4 * k)) & 0xF) == 1 ? narrow : wide);
}

// A Code 39 line: "*", the characters, "*", narrow gaps; narrow 100, wide 200.
Widths code39Line(const std::string& text, uint64_t narrow = 100, uint64_t wide = 200) {
  const auto t = Codewords_1D::instance();
  Widths w;
  std::vector<uint64_t> chars{kCode39StartStop};
  for (char c : text) chars.push_back(keyOf(t->code39, std::string(1, c)));
  chars.push_back(kCode39StartStop);
  for (size_t i = 0; i < chars.size(); ++i) {
    if (i > 0) w.push_back(narrow);
    appendElements(chars[i], 9, narrow, wide, w);
  }
  return w;
}

Classes classesOf(const Widths& w, uint64_t narrow = 100) {
  Classes c;
  for (uint64_t x : w) c.push_back(x > narrow + narrow / 2 ? 2 : 1);
  return c;
}

TEST(Code39, GuardFitCorrectsOneElement) {
  const Widths raw = code39Line("123456");
  Classes q = classesOf(raw);
  q[1] = 1;  // one element of "*" misread
  bool reversed = true;
  ASSERT_TRUE(fitCode39Guards(raw, q, reversed));
  EXPECT_FALSE(reversed);
  EXPECT_EQ(Classes(q.begin(), q.begin() + 8), (Classes{1, 2, 1, 1, 2, 1, 2, 1}));
  // Two differences: the raw widths decide.
  Classes two = classesOf(raw);
  two[1] = 1;
  two[4] = 1;
  ASSERT_TRUE(fitCode39Guards(raw, two, reversed));
  EXPECT_EQ(Classes(two.begin(), two.begin() + 8), (Classes{1, 2, 1, 1, 2, 1, 2, 1}));
  // A reversed line is recognised as such.
  Widths back = raw;
  std::reverse(back.begin(), back.end());
  Classes qb = classesOf(back);
  ASSERT_TRUE(fitCode39Guards(back, qb, reversed));
  EXPECT_TRUE(reversed);
  Classes shortQ(8, 1);
  EXPECT_FALSE(fitCode39Guards(Widths(8, 100), shortQ, reversed));
}

TEST(Code39, SymbolMatching) {
  Decoder1D d;
  Classes classes;
  Codewords out;
  EXPECT_EQ(d.matchCode39Symbols(Widths(9, 100), classes, out), -1);
  const Widths clean = code39Line("123456");
  ASSERT_EQ(d.matchCode39Symbols(clean, classes, out), 0);
  EXPECT_EQ(out.size(), 7u);
  EXPECT_EQ(classes.size(), 70u);
  std::string text;
  EXPECT_EQ(interpretCode39(out, text), 0);  // the stop is not read: the last data character ends
  EXPECT_EQ(text, "123456");
  // A character printed with a module 80 per cent larger than the start's is
  // classified against its own module.
  Widths big = clean;
  for (size_t k = 20; k < 29; ++k) big[k] = big[k] * 9 / 5;
  ASSERT_EQ(d.matchCode39Symbols(big, classes, out), 0);
  EXPECT_EQ(out[2], keyOf(Codewords_1D::instance()->code39, "2"));
}

TEST(Code39, InterpreterAndFullAsciiPairs) {
  const auto t = Codewords_1D::instance();
  auto codewords = [&](const std::string& s) {
    Codewords c{kCode39StartStop};
    for (char ch : s) c.push_back(keyOf(t->code39, std::string(1, ch)));
    c.push_back(kCode39StartStop);
    return c;
  };
  std::string text;
  EXPECT_EQ(interpretCode39(codewords("1234+A5678"), text), 0);
  EXPECT_EQ(text, "1234a5678");
  EXPECT_EQ(interpretCode39(codewords("12345678+"), text), 1);  // implausible ending
  EXPECT_EQ(interpretCode39(Codewords{kCode39StartStop, kCode39StartStop}, text), 1);
  Codewords bad = codewords("123456");
  bad[3] = 0x111111111;
  EXPECT_EQ(interpretCode39(bad, text), 1);
}

TEST(Code39, DigitRuleAndPreference) {
  const Widths line = code39Line("AXBYCZD");
  {
    Decoder1D d;
    Classes q;
    d.quantiseElementWidths(line, q);
    EXPECT_EQ(d.decodeCode39(line, q), 1);
    EXPECT_TRUE(d.candidates.empty());
  }
  {
    Decoder1D d;
    d.preferDigits = false;
    Classes q;
    d.quantiseElementWidths(line, q);
    EXPECT_EQ(d.decodeCode39(line, q), 0);
    ASSERT_EQ(d.candidates.size(), 1u);
    EXPECT_EQ(d.candidates[0].text, "AXBYCZD");
  }
}

// Code 93 quantised widths: start, data, the check characters C and K (or
// the given ones), stop, bar.
const std::string kCode93Chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

std::string code93Checks(const std::string& data) {
  auto check = [](const std::string& text, int maxWeight) {
    int sum = 0, weight = 1;
    for (size_t i = text.size(); i-- > 0;) {
      sum += static_cast<int>(kCode93Chars.find(text[i])) * weight;
      if (++weight > maxWeight) weight = 1;
    }
    return kCode93Chars[static_cast<size_t>(sum % 47)];
  };
  const char c = check(data, 20);
  return std::string{c, check(data + c, 15)};
}

Classes code93Line(const std::string& data, const std::string& checks = "") {
  const auto t = Codewords_1D::instance();
  Classes q;
  auto add = [&](uint64_t p) {
    for (int k = 5; k >= 0; --k) q.push_back(static_cast<int32_t>((p >> (4 * k)) & 0xF));
  };
  add(kCode93StartStop);
  for (char c : data + (checks.empty() ? code93Checks(data) : checks)) add(keyOf(t->code93, std::string(1, c)));
  add(kCode93StartStop);
  q.push_back(1);
  return q;
}

// The standard's worked example: "TEST93" carries the check characters "+6".
TEST(Code93, CheckCharactersOfTheWorkedExample) { EXPECT_EQ(code93Checks("TEST93"), "+6"); }

// A line whose characters all read but whose check characters disagree is a
// misread: no text, no candidate.
TEST(Code93, DisagreeingCheckCharactersGiveNoCandidate) {
  Codewords out;
  EXPECT_EQ(buildCode93Codewords(code93Line("ABC12345"), out), 0);
  const std::string good = code93Checks("ABC12345");
  for (const std::string& checks : {std::string{good[0], good[1] == 'Z' ? 'Y' : 'Z'},
                                    std::string{good[0] == '0' ? '1' : '0', good[1]}}) {
    Classes q = code93Line("ABC12345", checks);
    EXPECT_EQ(buildCode93Codewords(q, out), 2) << checks;
    Widths raw;
    for (int32_t c : q) raw.push_back(static_cast<uint64_t>(c) * 100);
    Decoder1D d;
    EXPECT_EQ(d.decodeCode93(raw, q), 1);
    EXPECT_TRUE(d.candidates.empty()) << checks;
  }
}

TEST(Code93, CharacterWidthCorrection) {
  Codewords out;
  Classes q = code93Line("A1B2");
  ASSERT_EQ(buildCode93Codewords(q, out), 0);
  std::string text;
  EXPECT_EQ(interpretCode93(out, text), 0);
  EXPECT_EQ(text, "A1B2");
  // "A" is 211113: ten modules with its widest element one wider.
  Classes ten = q;
  ten[6 + 5] += 1;
  ASSERT_EQ(buildCode93Codewords(ten, out), 0);
  EXPECT_EQ(out[0], 0x211113u);
  Classes eleven = q;
  eleven[6 + 5] += 2;
  EXPECT_EQ(buildCode93Codewords(eleven, out), 1);
  Classes noStart = q;
  noStart[4] = 3;
  EXPECT_EQ(buildCode93Codewords(noStart, out), 1);
  EXPECT_EQ(buildCode93Codewords(Classes(6, 1), out), -1);
}

TEST(Code93, OddWidthCountIsRegisteredWithAnError) {
  Classes q = code93Line("ABC12345");
  q.push_back(1);  // 6k + 2 widths
  Widths raw;
  for (int32_t c : q) raw.push_back(static_cast<uint64_t>(c) * 100);
  Decoder1D d;
  EXPECT_EQ(d.decodeCode93(raw, q), 1);
  ASSERT_EQ(d.candidates.size(), 1u);
  EXPECT_EQ(d.candidates[0].text, "ABC12345");
  // Both builds note the count, and the interpretation counts it again.
  EXPECT_EQ(d.candidates[0].errorCount, 2);
}

// Code 11 line: start, characters, stop, narrow gaps; narrow 100, wide 200.
Widths code11Line(const std::string& text) {
  const auto t = Codewords_1D::instance();
  Widths w;
  std::vector<uint64_t> chars{kCode11StartStop};
  for (char c : text) chars.push_back(keyOf(t->code11, std::string(1, c)));
  chars.push_back(kCode11StartStop);
  for (size_t i = 0; i < chars.size(); ++i) {
    if (i > 0) w.push_back(100);
    appendElements(chars[i], 5, 100, 200, w);
  }
  return w;
}

TEST(Code11, FramedShortTextNeedsNoCheckAndDigitRule) {
  {
    Decoder1D d;
    const Widths line = code11Line("12-34");
    EXPECT_EQ(d.decodeCode11(line, classesOf(line)), 0);
    ASSERT_EQ(d.candidates.size(), 1u);
    EXPECT_EQ(d.candidates[0].text, "12-34");
    EXPECT_EQ(d.candidates[0].codeType, kCodeCode11);
  }
  {
    Decoder1D e;
    const Widths two = code11Line("1--2-");
    EXPECT_EQ(e.decodeCode11(two, classesOf(two)), 1);  // two digits: never registered
    EXPECT_TRUE(e.candidates.empty());
  }
  const auto t = Codewords_1D::instance();
  Codewords c{kCode11StartStop, keyOf(t->code11, "1"), kCode11StartStop, keyOf(t->code11, "2"), kCode11StartStop};
  std::string text;
  EXPECT_EQ(interpretCode11(c, text), 1);  // stop before the last codeword
  EXPECT_EQ(packCode11(Classes(14, 1), c), -1);
}

}  // namespace
}  // namespace reader1D
