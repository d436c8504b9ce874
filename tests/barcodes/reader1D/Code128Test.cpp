// Code 128: start fitting, normalisation, guard tests, the tolerant codeword
// builder and the code-set interpreter.
#include <gtest/gtest.h>

#include <algorithm>

#include "barcodes/reader1D/Codewords_1D.h"
#include "barcodes/reader1D/Decoder1D.h"

namespace reader1D {
namespace {

constexpr uint64_t kPatterns[] = {
    0x212222, 0x222122, 0x222221, 0x121223, 0x121322, 0x131222, 0x122213, 0x122312, 0x132212, 0x221213, 0x221312,
    0x231212, 0x112232, 0x122132, 0x122231, 0x113222, 0x123122, 0x123221, 0x223211, 0x221132, 0x221231, 0x213212,
    0x223112, 0x312131, 0x311222, 0x321122, 0x321221, 0x312212, 0x322112, 0x322211, 0x212123, 0x212321, 0x232121,
    0x111323, 0x131123, 0x131321, 0x112313, 0x132113, 0x132311, 0x211313, 0x231113, 0x231311, 0x112133, 0x112331};

uint64_t pattern(int value) {
  if (value < static_cast<int>(std::size(kPatterns))) return kPatterns[value];
  for (int combo = 0; combo < 4096; ++combo) {
    uint64_t p = 0;
    for (int k = 5; k >= 0; --k) p = (p << 4) | static_cast<uint64_t>(1 + ((combo >> (2 * k)) & 3));
    if (code128PatternIndex(p) == value) return p;
  }
  return 0;
}

// Codewords of a symbol: start, data values, check character, stop (six elements).
Codewords symbol(int startValue, const std::vector<int>& data) {
  Codewords c{pattern(startValue)};
  int sum = startValue;
  for (size_t i = 0; i < data.size(); ++i) {
    c.push_back(pattern(data[i]));
    sum += data[i] * static_cast<int>(i + 1);
  }
  c.push_back(pattern(sum % 103));
  c.push_back(kCode128StopSix);
  return c;
}

TEST(Code128Interpret, SetBTextWithCheckCharacter) {
  Decoder1D d;
  std::string text;
  const Codewords c = symbol(104, {33, 17, 34, 18, 35, 19});
  ASSERT_EQ(code128PatternIndex(c[7]), 16);  // 634 mod 103
  EXPECT_EQ(d.interpretCode128(c, text), 0);
  EXPECT_EQ(text, "A1B2C3");
  EXPECT_EQ(d.interpretCode128(symbol(104, {33, 34, 35}), text), -1);  // three letters are implausible
  EXPECT_EQ(d.interpretCode128(Codewords{pattern(104), kCode128StopSix}, text), -1);
}

// FNC 4 (100 in set B): one alone raises the next character by 128, two in
// a row raise every character up to the next pair; the characters above 127
// are written in UTF-8, and a raised check character is still checked.
TEST(Code128Interpret, Fnc4ExtendsCharactersOnceOrUntilThePairAgain) {
  struct Case {
    std::vector<int> data;
    std::string text;
  };
  const Case cases[] = {
      {{100, 83, 17, 18, 19, 20}, "\xc3\xb3" "1234"},                         // one: "s" + 128
      {{17, 100, 83, 18, 19, 20}, "1\xc3\xb3" "234"},
      {{100, 100, 83, 65, 100, 100, 17, 18, 19}, "\xc3\xb3\xc3\xa1" "123"},  // latched, then off
      {{100, 100, 17, 100, 18, 19, 20}, "\xc2\xb1" "2\xc2\xb3\xc2\xb4"},    // one inside a latch: plain
  };
  for (const Case& c : cases) {
    Decoder1D d;
    std::string text;
    EXPECT_EQ(d.interpretCode128(symbol(104, c.data), text), 0);
    EXPECT_EQ(text, c.text);
  }
}

TEST(Code128Interpret, SetCCheckValue99) {
  Decoder1D d;
  std::string text;
  // 105 + 1 + 2 x 48 = 202 = 99 mod 103: the check character reads "99".
  EXPECT_EQ(d.interpretCode128(symbol(105, {1, 48}), text), 0);
  EXPECT_EQ(text, "0148");
  EXPECT_EQ(d.interpretCode128(symbol(105, {12, 34, 56}), text), 0);
  EXPECT_EQ(text, "123456");
}

TEST(Code128Interpret, FunctionCharactersAndSetChanges) {
  Decoder1D d;
  std::string text;
  // Set A: HT (73) appends three spaces.
  d.interpretCode128(symbol(103, {33, 17, 73, 34, 18, 35, 19}), text);
  EXPECT_NE(text.find("A1   B2"), std::string::npos) << text;
  // More function characters than a third of the codewords.
  EXPECT_EQ(d.interpretCode128(symbol(103, {96, 96, 96}), text), -1);
  // Set B, CODE C, then digits.
  EXPECT_EQ(d.interpretCode128(symbol(104, {33, 34, 99, 12, 34}), text), 0);
  EXPECT_EQ(text, "AB1234");
  // A start character among the data.
  EXPECT_EQ(d.interpretCode128(symbol(104, {33, 103, 34, 17, 18}), text), -1);
}

TEST(Code128Interpret, LostStartCharacterRecoveredFromTheCheckSum) {
  Decoder1D d;
  std::string text;
  // No start: c[0] is data; the check sum fits code set B (k = 1).
  auto withoutStart = [](const std::vector<int>& data, int k) {
    Codewords c;
    int S = 0;
    for (size_t t = 0; t < data.size(); ++t) {
      c.push_back(pattern(data[t]));
      S += static_cast<int>(t + 1) * data[t];
    }
    c.push_back(pattern((S + 103 + k) % 103));
    c.push_back(kCode128StopSix);
    return c;
  };
  EXPECT_EQ(d.interpretCode128(withoutStart({33, 17, 34, 18, 35}, 1), text), 0);
  EXPECT_EQ(text, "A1B2C");
  // The first codeword ends like Start A (value 11 = 0x231212): read in set A,
  // where the check name differs and the first character is not put back.
  ASSERT_EQ(pattern(11) & 0xFF, 0x12u);
  EXPECT_EQ(d.interpretCode128(withoutStart({11, 17, 34, 18, 35}, 1), text), 0);
  EXPECT_EQ(text, "1B2C");
}

TEST(Code128Match, StartFitNormaliseAndGuards) {
  int32_t a[6] = {2, 1, 1, 4, 1, 3};
  EXPECT_EQ(fitCode128Start(a, 2), 0);
  EXPECT_EQ(std::vector<int32_t>(a, a + 6), (std::vector<int32_t>{2, 1, 1, 4, 1, 2}));
  int32_t flat[6] = {2, 2, 2, 2, 2, 2};
  EXPECT_EQ(fitCode128Start(flat, 2), 1);
  int32_t stop[6] = {1, 1, 1, 3, 3, 2};
  EXPECT_EQ(fitCode128Start(stop, 0), 0);

  uint64_t p = 0;
  Classes wide = {2, 1, 1, 4, 1, 3};
  ASSERT_EQ(normaliseCode128Widths(wide, p), 0);
  EXPECT_EQ(wide, (Classes{2, 1, 1, 3, 1, 3}));
  EXPECT_EQ(p, 0x211313u);
  Classes narrow = {2, 1, 1, 3, 1, 2};
  ASSERT_EQ(normaliseCode128Widths(narrow, p), 0);
  EXPECT_EQ(narrow, (Classes{2, 1, 1, 4, 1, 2}));
  Classes seven = {2, 1, 1, 4, 1, 2, 1};
  EXPECT_EQ(normaliseCode128Widths(seven, p), -1);

  EXPECT_TRUE(looksReversedCode128({2, 1, 1, 1, 3, 3, 2, 1, 1}));
  EXPECT_FALSE(looksReversedCode128({2, 1, 1, 1, 3, 3}));
  EXPECT_TRUE(hasCode128Guards({2, 1, 1, 2, 2, 2, 2, 3, 3, 1, 1, 1, 2}));
  EXPECT_TRUE(hasCode128Guards({1, 2, 2, 3, 3, 1, 1, 1}));
  EXPECT_FALSE(hasCode128Guards({2, 1, 1, 2}));
}

// Widths of a whole symbol (start, data, check, seven-element stop), one
// module = 100, with the pair of elements (k, k+1) of the listed symbols
// moved from (1, 3) or (3, 1) to (1.6, 2.4) or (2.4, 1.6) modules.
struct Line {
  Widths raw;
  Classes quantised;
};

Line lineWithDamage(const Codewords& codewords, const std::vector<size_t>& damaged) {
  Line line;
  for (size_t s = 0; s < codewords.size(); ++s) {
    std::vector<uint64_t> e;
    const uint64_t p = codewords[s] == kCode128StopSix ? kCode128Stop : codewords[s];
    for (uint64_t q = p; q != 0; q >>= 4) e.insert(e.begin(), (q & 0xF) * 100);
    if (std::find(damaged.begin(), damaged.end(), s) != damaged.end()) {
      for (size_t k = 0; k + 1 < 6; ++k) {
        if ((e[k] == 100 && e[k + 1] == 300) || (e[k] == 300 && e[k + 1] == 100)) {
          const bool up = e[k] == 100;
          e[k] = up ? 160 : 240;
          e[k + 1] = up ? 240 : 160;
          break;
        }
      }
    }
    line.raw.insert(line.raw.end(), e.begin(), e.end());
  }
  for (uint64_t w : line.raw) line.quantised.push_back(quantiseWidth(w, 100));
  return line;
}

TEST(Code128Match, RepairedSymbolsAreCountedAgainstTheLine) {
  // Values 33 (111323) and 35 (131321) both hold a narrow-wide pair.
  const Codewords eight = symbol(104, {33, 35, 17, 18, 19});
  ASSERT_EQ(eight.size(), 8u);
  Decoder1D d;
  {
    Line line = lineWithDamage(eight, {1, 2});
    ASSERT_EQ(code128PatternIndex(0x112223), -1);  // the damaged value 33 is no pattern
    Codewords out;
    ASSERT_EQ(d.buildCode128Codewords(line.raw, line.quantised, out), 0);
    EXPECT_EQ(out, eight);
    std::string text;
    EXPECT_EQ(d.interpretCode128(out, text), 0);
    EXPECT_EQ(text, "AC123");
  }
  d.strictMode = true;
  {
    Line line = lineWithDamage(eight, {1, 2});
    Codewords out;
    EXPECT_EQ(d.buildCode128Codewords(line.raw, line.quantised, out), -1);  // 2 of 8 is above 0.15
  }
  {
    const Codewords six = symbol(104, {33, 17, 18});
    Line line = lineWithDamage(six, {1});
    Codewords out;
    EXPECT_EQ(d.buildCode128Codewords(line.raw, line.quantised, out), -1);  // 1 of 6, about 0.17
    d.strictMode = false;
    line = lineWithDamage(six, {1});
    EXPECT_EQ(d.buildCode128Codewords(line.raw, line.quantised, out), 0);
  }
  Widths raw(29, 100);
  Classes q(29, 1);
  Codewords out;
  EXPECT_EQ(d.buildCode128Codewords(raw, q, out), -1);
}

TEST(Code128Decode, DamagedLineDecodesThroughTheDispatch) {
  const Codewords c = symbol(104, {33, 35, 17, 18, 19});
  Line line = lineWithDamage(c, {1, 2});
  Decoder1D d;
  nlohmann::json request = {{"codeType", 1}};
  ASSERT_EQ(d.decode(line.raw, request, false), 0);
  EXPECT_EQ(request["strResult"], "AC123");
  // Reversed as a scan from the stop end.
  std::reverse(line.raw.begin(), line.raw.end());
  Decoder1D e;
  nlohmann::json reversed = {{"codeType", 1}};
  ASSERT_EQ(e.decode(line.raw, reversed, false), 0);
  EXPECT_EQ(reversed["strResult"], "AC123");
}

}  // namespace
}  // namespace reader1D
