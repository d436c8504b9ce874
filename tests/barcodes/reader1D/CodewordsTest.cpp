// Symbology tables, Code 128 names and the plausibility check of decoded texts.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "barcodes/reader1D/Codewords_1D.h"
#include "barcodes/reader1D/TextPlausibility.h"

namespace reader1D {
namespace {

// Checks the symbology tables, the Code 128 names and the text plausibility rule against fixed
// expectations. Table keys hold one element width per hex digit, so elements() peels digits from
// the low end and inserts each at the front, giving widths in printed order: 0x3211 becomes 3, 2,
// 1, 1. sum() and count() then turn such a list into module totals and wide-element counts for the
// shape test. The table tests share the object from Codewords_1D::instance(), which the thread
// test requests from eight threads at once. The plausibility test needs no table.
std::vector<int> elements(uint64_t pattern) {
  std::vector<int> out;
  for (; pattern != 0; pattern >>= 4) out.insert(out.begin(), static_cast<int>(pattern & 0xF));
  return out;
}

int sum(const std::vector<int>& v) {
  int s = 0;
  for (int x : v) s += x;
  return s;
}

int count(const std::vector<int>& v, int value) { return static_cast<int>(std::count(v.begin(), v.end(), value)); }

// A map keeps one entry per key, so two characters typed with the same pattern would show up here
// as a short count. The 107 Code 128 entries are values 0 to 102, three starts and the stop; the
// 48 of Code 93 are 47 values plus the start/stop pattern.
TEST(Codewords1D, TablesHoldEveryCharacterOfTheirSymbology) {
  const auto t = Codewords_1D::instance();
  EXPECT_EQ(t->code39.size(), 43u);
  EXPECT_EQ(t->code93.size(), 48u);
  EXPECT_EQ(t->code128A.size(), 107u);
  EXPECT_EQ(t->code128B.size(), 107u);
  EXPECT_EQ(t->code128C.size(), 107u);
  EXPECT_EQ(t->codabar.size(), 20u);
  EXPECT_EQ(t->eanOdd.size(), 10u);
  EXPECT_EQ(t->eanEven.size(), 10u);
  EXPECT_EQ(t->eanRight.size(), 10u);
  EXPECT_EQ(t->eanFirstDigit.size(), 10u);
  EXPECT_EQ(t->twoOfFiveInterleaved.size(), 10u);
  EXPECT_EQ(t->twoOfFiveMatrix.size(), 10u);
  EXPECT_EQ(t->twoOfFiveStandard.size(), 10u);
  EXPECT_EQ(t->code11.size(), 12u);
}

TEST(Codewords1D, EveryKeyHasTheShapeOfItsSymbology) {
  const auto t = Codewords_1D::instance();
  for (const auto& [key, text] : t->code39) {
    const auto e = elements(key);
    EXPECT_EQ(e.size(), 9u) << std::hex << key;
    EXPECT_EQ(count(e, 2), 3) << std::hex << key;  // three wide elements of nine
  }
  for (const auto& [key, text] : t->code93) {
    EXPECT_EQ(elements(key).size(), 6u) << std::hex << key;
    EXPECT_EQ(sum(elements(key)), 9) << std::hex << key;  // nine modules
  }
  for (const auto& [key, text] : t->code128A) {
    const auto e = elements(key);
    // The stop has seven elements and 13 modules (2+3+3+1+1+1+2), so the six-element and 11-module
    // rules below would fail on it.
    if (key == kCode128Stop) continue;
    EXPECT_EQ(e.size(), 6u) << std::hex << key;
    EXPECT_EQ(sum(e), 11) << std::hex << key;
    EXPECT_EQ((e[0] + e[2] + e[4]) % 2, 0) << std::hex << key;  // even bar modules
  }
  for (const auto* table : {&t->eanOdd, &t->eanEven}) {
    for (const auto& [key, text] : *table) EXPECT_EQ(sum(elements(key)), 7) << std::hex << key;
  }
  // Wide elements are written as 5 in this table, not as 2 like those of Code 39, so the count
  // looks for fives.
  for (const auto& [key, text] : t->twoOfFiveMatrix) {
    EXPECT_EQ(count(elements(key), 5), 2) << std::hex << key;
  }
  for (const auto& [key, text] : t->codabar) EXPECT_EQ(elements(key).size(), 7u) << std::hex << key;
  for (const auto& [key, text] : t->code11) EXPECT_EQ(elements(key).size(), 5u) << std::hex << key;
  // Right-hand EAN digits have the same widths as the odd left-hand ones with bars and spaces
  // swapped; widths carry no colour, so the tables must be equal.
  EXPECT_EQ(t->eanOdd, t->eanRight);
  EXPECT_EQ(Codewords_1D::lookup(t->codabar, 0x1121212), "+");
  EXPECT_EQ(Codewords_1D::lookup(t->code11, kCode11StartStop), "START");
}

TEST(Codewords1D, Code128PatternsAndNames) {
  // The first six elements of the stop are not a pattern by themselves; index 106 needs the
  // seventh element, the final 2.
  EXPECT_EQ(code128PatternIndex(0x233111), -1);
  EXPECT_EQ(code128PatternIndex(0x2331112), 106);
  EXPECT_EQ(code128PatternIndex(0x211214), 104);
  EXPECT_EQ(code128PatternIndex(0x212222), 0);
  struct NameCase {
    int value, set;
    const char* name;
  };
  // Sets 0, 1 and 2 are A, B and C, and one value reads differently in each: 99 is "CODE C" in A
  // but the digits "99" in C. In B a printable value is its ASCII code less 32, so 2 gives the
  // quote (34). Start values, negative values and unknown sets have no name.
  const NameCase cases[] = {
      {103, 0, ""},  {5, 3, ""},        {-1, 1, ""},       {2, 1, "\""},      {99, 2, "99"},    {99, 0, "CODE C"},
      {0, 2, "00"},  {95, 1, "DEL"},    {64, 0, "NUL"},    {95, 0, "US"},     {73, 0, "HT"},    {102, 1, "FNC 1"},
      {101, 0, "FNC 4"}, {100, 1, "FNC 4"}, {101, 1, "CODE A"}, {100, 2, "CODE B"}, {98, 0, "SHIFT"}, {94, 1, "~"},
  };
  for (const auto& c : cases) EXPECT_EQ(code128SymbolName(c.value, c.set), c.name) << c.value << "/" << c.set;
  const auto t = Codewords_1D::instance();
  // Start characters get their text from the table, although code128SymbolName gives none for 103.
  EXPECT_EQ(t->code128Text(0x211412, 1), "Start A");
  EXPECT_EQ(t->code128Text(0x212222, 2), "00");
  EXPECT_EQ(t->code128Text(0x212222, 5), "");
  EXPECT_EQ(t->code128Text(0x233111, 1), "");
}

TEST(Codewords1D, LookupsOfTheOtherTables) {
  const auto t = Codewords_1D::instance();
  EXPECT_EQ(t->code39Text(0x121121211), "");  // "*" is tested by value
  EXPECT_EQ(t->code39Text(0x211211112), "1");
  EXPECT_EQ(t->code39Text(0x111212121), "%");
  // Starts outside both valid sets, so the checks pass only if eanDigitSet really writes it. The
  // second key, 0x1123, is 0x3211 mirrored, which is how an even-set digit relates to its odd one.
  int set = -1;
  EXPECT_TRUE(t->eanDigitSet(0x3211, set));
  EXPECT_EQ(set, 0);
  EXPECT_TRUE(t->eanDigitSet(0x1123, set));
  EXPECT_EQ(set, 1);
  EXPECT_FALSE(t->eanDigitSet(0x1111, set));
  ASSERT_TRUE(Codewords_1D::contains(t->code93, kCode93StartStop));
  EXPECT_EQ(Codewords_1D::lookup(t->code93, kCode93StartStop), "");
  // The Code 93 shift characters have no printable form, so each is held as a single byte above
  // 127, which is not valid UTF-8 by itself.
  EXPECT_EQ(Codewords_1D::lookup(t->code93, 0x121221), "\xC4");  // value 43
  EXPECT_EQ(Codewords_1D::lookup(t->code93, 0x122211), "\xC3");  // value 46
  // The key is the odd/even pattern of the six left-hand digits, one bit each with the leftmost
  // highest and 1 for odd: 63 is 111111, and 37 is 100101, odd-even-even-odd-even-odd.
  EXPECT_EQ(Codewords_1D::lookup(t->eanFirstDigit, 63), "0");
  EXPECT_EQ(Codewords_1D::lookup(t->eanFirstDigit, 37), "9");
}

TEST(Codewords1D, InstanceIsCreatedOnceAcrossThreads) {
  std::vector<const Codewords_1D*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of a vector sized beforehand, so no lock is needed; i is
  // captured by value because the loop goes on changing it.
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      seen[i] = Codewords_1D::instance().get();
      code128SymbolName(1, 1);
    });
  }
  // Joining must come before the comparison, which reads the slots the threads wrote.
  for (auto& th : threads) th.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(TextPlausibility, RefusesTextsByTheirShape) {
  struct Case {
    const char* text;
    bool refused;
  };
  // Many cases are near pairs that differ in one property, such as length, position or order:
  // "/12345" is refused but "12345/" passes, and "12)34(" is refused although its brackets balance
  // in number.
  const Case cases[] = {
      {"123", true},          {"-123456", true},     {"123456", false},     {"12345+", true},
      {"*123456789*", false}, {"*123*", true},       {"AB.CD12", true},     {"www.AB.CD12", false},
      {"AAAAB12", true},      {"12(34", true},       {"12)34(", true},      {"12(34)", false},
      {"ABCx12", true},       {"Abcd12", false},     {"/12345", true},      {"12345/", false},
      {"12`3456", true},      {"1_23456", true},     {"123_456", false},    {"1234 5 6 7", true},
      {"12345, 678", false},  {"1,2345678", true},   {"12??34567", true},   {"ABWWWW12", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isImplausibleText(c.text), c.refused) << c.text;
}

}  // namespace
}  // namespace reader1D
