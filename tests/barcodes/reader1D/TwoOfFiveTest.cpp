// Two-of-five family and Codabar: guard tests, builders, interpreters and
// decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "barcodes/reader1D/Codewords_1D.h"
#include "barcodes/reader1D/Decoder1D.h"

namespace reader1D {
namespace {

constexpr uint64_t kDigits[10] = {0x11551, 0x51115, 0x15115, 0x55111, 0x11515,
                                  0x51511, 0x15511, 0x11155, 0x51151, 0x15151};

int32_t element(uint64_t p, int k) { return static_cast<int32_t>((p >> (4 * (4 - k))) & 0xF); }

TEST(TwoOfFiveGuards, InterleavedAndMatrix) {
  EXPECT_TRUE(interleavedGuardTest({1, 1, 1, 1, 5, 5, 1, 1, 5}));
  EXPECT_TRUE(interleavedGuardTest({5, 5, 1, 1, 5, 1, 1}));
  EXPECT_FALSE(interleavedGuardTest({1, 1, 1}));
  EXPECT_TRUE(interleavedReversedGuardTest({1, 1, 5, 1, 5, 5, 1}));
  EXPECT_FALSE(interleavedReversedGuardTest({1, 1, 1}));
  EXPECT_TRUE(matrixGuardTest({4, 1, 1, 1, 1, 1, 3, 1}));
  EXPECT_TRUE(matrixGuardTest({1, 3, 1, 2, 1, 1, 1, 1}));
  EXPECT_FALSE(matrixGuardTest({1, 1, 1, 1}));
  // The start branch of the alternative test needs a fourth width of 0.
  EXPECT_FALSE(matrixGuardTestAlt({2, 1, 2, 1, 1, 1, 1}));
  EXPECT_TRUE(matrixGuardTestAlt({2, 1, 2, 0, 1, 1, 1}));
  EXPECT_TRUE(matrixGuardTestAlt({1, 1, 1, 1, 1, 2, 2}));
}

TEST(TwoOfFivePack, InterleavedPairAndMatrixStop) {
  // Start, the pair 12 (1 in the bars, 2 in the spaces), stop.
  Classes w{1, 1, 1, 1};
  for (int k = 0; k < 5; ++k) {
    w.push_back(element(kDigits[1], k));
    w.push_back(element(kDigits[2], k));
  }
  w.insert(w.end(), {5, 1, 1});
  Codewords out;
  ASSERT_EQ(packInterleaved2of5(w, out), 0);
  EXPECT_EQ(out, (Codewords{kDigits[1], kDigits[2]}));
  Classes shortList(7, 1);
  EXPECT_EQ(packInterleaved2of5(shortList, out), 1);

  std::string text;
  EXPECT_EQ(interpretMatrix2of5({kDigits[1], 0x51111, kDigits[2]}, text), 0);
  EXPECT_EQ(text, "1");
  EXPECT_EQ(interpretMatrix2of5({kDigits[1], kDigits[2], 0x51111}, text), -1);
  EXPECT_EQ(interpretMatrix2of5ByRank({0x11155, 0x55111}, text), 0);
  EXPECT_EQ(text, "10");
  EXPECT_EQ(interpretInterleaved2of5({kDigits[1], kDigits[2], kDigits[3], kDigits[4], kDigits[5]}, text), 0);
  EXPECT_EQ(text, "12345");
  EXPECT_EQ(interpretInterleaved2of5({kDigits[1], kDigits[2], kDigits[3], kDigits[4]}, text), -1);
  Classes tiny(4, 1);
  EXPECT_EQ(packMatrix2of5(tiny, out), -1);
  Classes three(3, 1);
  EXPECT_EQ(packStandard2of5(three, out), -1);
}

// Standard two of five: start bars W W N, a digit in the five bars of each ten
// elements, stop bars W N W.
Classes standardLine(const std::string& digits) {
  Classes w{5, 1, 5, 1, 1, 1};
  for (char c : digits) {
    for (int k = 0; k < 5; ++k) w.insert(w.end(), {element(kDigits[c - '0'], k), 1});
  }
  w.insert(w.end(), {5, 1, 1, 1, 5});
  return w;
}

TEST(TwoOfFiveDecode, StandardCountRule) {
  Decoder1D d;
  Classes w = standardLine("12");
  ASSERT_EQ(w.size(), 31u);
  d.decodeStandard2of5(w);
  EXPECT_EQ(d.codewords, (Codewords{kDigits[1], kDigits[2]}));
  EXPECT_TRUE(d.candidates.empty());  // two digits: too short a text to register
  Decoder1D e;
  EXPECT_EQ(e.decodeStandard2of5(standardLine("123456")), 0);
  ASSERT_EQ(e.candidates.size(), 1u);
  EXPECT_EQ(e.candidates[0].text, "123456");
  Decoder1D f;
  Classes longer = standardLine("12");
  longer.insert(longer.begin() + 6, 1);
  EXPECT_EQ(f.decodeStandard2of5(longer), 1);
  EXPECT_TRUE(f.codewords.empty());  // refused before any reading
}

// Matrix two of five: start 411111, five elements and a gap per digit, stop 41111.
Widths matrixRaw(const std::string& digits) {
  Classes q{4, 1, 1, 1, 1, 1};
  for (char c : digits) {
    for (int k = 0; k < 5; ++k) q.push_back(element(kDigits[c - '0'], k) == 5 ? 3 : 1);
    q.push_back(1);
  }
  q.insert(q.end(), {4, 1, 1, 1, 1});
  Widths raw;
  for (int32_t v : q) raw.push_back(static_cast<uint64_t>(v) * 100);
  return raw;
}

TEST(TwoOfFiveDecode, MatrixCountRule) {
  Widths raw = matrixRaw("123");
  ASSERT_EQ(raw.size(), 29u);
  Classes q;
  Decoder1D d;
  ASSERT_EQ(d.quantiseElementWidths(raw, q), 1);
  d.decodeMatrix2of5(raw, q);
  EXPECT_EQ(d.text, "123");
  EXPECT_EQ(d.errorCount, 0);
  raw.push_back(100);
  q.push_back(1);
  Decoder1D e;
  e.decodeMatrix2of5(raw, q);
  EXPECT_EQ(e.errorCount, 1);
}

TEST(TwoOfFiveDecode, InterleavedRefusals) {
  Decoder1D d;
  EXPECT_EQ(d.decodeInterleaved2of5(Widths(23, 100), Classes(23, 1)), -1);
  Widths raw(30, 100);
  raw[0] = 50;    // bar threshold (50 + 500) / 2: wide bars of 300 and 500
  raw[4] = 300;
  raw[6] = 500;
  raw[5] = 300;   // a wide space
  EXPECT_EQ(d.decodeInterleaved2of5(raw, Classes(30, 1)), -1);
}

// IATA: start 1111, five bars with narrow spaces per digit, stop 511. With
// `spread`, the space after each wide bar measures that much wider.
Widths iataRaw(const std::string& digits, uint64_t spread = 0) {
  Widths raw{100, 100, 100, 100};
  for (char c : digits) {
    for (int k = 0; k < 5; ++k) {
      const bool wide = element(kDigits[c - '0'], k) == 5;
      raw.insert(raw.end(), {wide ? 300u : 100u, wide ? 100u + spread : 100u});
    }
  }
  raw.insert(raw.end(), {300, 100 + spread, 100});
  return raw;
}

// The spaces of an IATA line are all narrow; those beside its wide bars
// measuring a little wider (two in every character) do not make it an
// interleaved line whose spaces spell digits.
TEST(TwoOfFiveDecode, IataLineIsNoInterleavedText) {
  const Widths raw = iataRaw("12345678", 10);
  Classes q;
  for (uint64_t w : raw) q.push_back(w > 150 ? 3 : 1);
  Decoder1D itf;
  EXPECT_EQ(itf.decodeInterleaved2of5(raw, q), -1);
  EXPECT_TRUE(itf.candidates.empty());
  Decoder1D iata;
  EXPECT_EQ(iata.decodeIata2of5(raw, q), 0);
  ASSERT_EQ(iata.candidates.size(), 1u);
  EXPECT_EQ(iata.candidates[0].text, "12345678");
}

TEST(TwoOfFiveDecode, IataCheckDigitAndStartWidths) {
  auto decodeIata = [](const Widths& raw, Decoder1D& d) {
    Classes q;
    for (uint64_t w : raw) q.push_back(w > 150 ? 3 : 1);
    return d.decodeIata2of5(raw, q);
  };
  Decoder1D eight;
  EXPECT_EQ(decodeIata(iataRaw("12345670"), eight), 0);  // no check digit needed
  ASSERT_EQ(eight.candidates.size(), 1u);
  Decoder1D good;
  EXPECT_EQ(decodeIata(iataRaw("1234567895"), good), 0);  // 3,1,3,... weights give 5
  ASSERT_EQ(good.candidates.size(), 1u);
  Decoder1D bad;
  EXPECT_EQ(decodeIata(iataRaw("1234567894"), bad), 1);
  EXPECT_TRUE(bad.candidates.empty());
  // Start widths more than a factor of two apart.
  Widths uneven = iataRaw("12345670");
  uneven[1] = 40;
  Classes q;
  Codewords out;
  EXPECT_EQ(packIata2of5(q, uneven, out), 1);
}

// An interleaved line (digit pairs in bars and spaces) has the IATA start and
// stop and a fitting width count, and its bars alone spell every other digit:
// its wide spaces keep it from being read as an IATA text.
TEST(TwoOfFiveDecode, InterleavedLineIsNoIataText) {
  const std::string digits = "12345678901231";
  Widths raw{100, 100, 100, 100};
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    for (int k = 0; k < 5; ++k) {
      raw.push_back(element(kDigits[digits[i] - '0'], k) == 5 ? 300u : 100u);
      raw.push_back(element(kDigits[digits[i + 1] - '0'], k) == 5 ? 300u : 100u);
    }
  raw.insert(raw.end(), {300, 100, 100});
  ASSERT_EQ((raw.size() - 7) % 10, 0u);
  Classes q;
  for (uint64_t w : raw) q.push_back(w > 150 ? 3 : 1);
  Decoder1D itf;
  EXPECT_EQ(itf.decodeInterleaved2of5(raw, q), 0);
  ASSERT_EQ(itf.candidates.size(), 1u);
  EXPECT_EQ(itf.candidates[0].text, digits);
  Decoder1D iata;
  EXPECT_EQ(iata.decodeIata2of5(raw, q), 1);
  EXPECT_TRUE(iata.candidates.empty());
}

TEST(Codabar, StartStopLettersAndDigitVariety) {
  const auto t = Codewords_1D::instance();
  auto line = [&](const std::string& text) {
    Widths raw;
    for (size_t i = 0; i < text.size(); ++i) {
      if (i > 0) raw.push_back(100);
      uint64_t key = 0;
      for (const auto& [k, v] : t->codabar) {
        if (v == std::string(1, text[i])) key = k;
      }
      for (int e = 6; e >= 0; --e) raw.push_back(((key >> (4 * e)) & 0xF) == 2 ? 200 : 100);
    }
    return raw;
  };
  auto classes = [](const Widths& raw) {
    Classes q;
    for (uint64_t w : raw) q.push_back(w > 150 ? 2 : 1);
    return q;
  };
  Decoder1D d;
  const Widths good = line("a12345b");
  EXPECT_EQ(d.decodeCodabar(good, classes(good)), 0);
  ASSERT_EQ(d.candidates.size(), 1u);
  EXPECT_EQ(d.candidates[0].text, "12345");
  Decoder1D e;
  const Widths same = line("a111111b");
  EXPECT_EQ(e.decodeCodabar(same, classes(same)), 1);
  EXPECT_EQ(e.errorCount, 1);
  EXPECT_TRUE(e.candidates.empty());
  // Read from the other end after a failed forward reading.
  Widths back = good;
  std::reverse(back.begin(), back.end());
  Decoder1D f;
  EXPECT_EQ(f.decodeCodabar(back, classes(back)), 0);
  ASSERT_EQ(f.candidates.size(), 1u);
  EXPECT_EQ(f.candidates[0].text, "12345");
  // Ink spread: bars 1.2 / 1.9 of a module and spaces 0.5 / 1.4, or spaces
  // 0.7 / 0.95 (wide only 1.36 times narrow). Classes on one shared scale
  // (narrow bars called wide) read nothing; the bars and spaces are classed
  // again apart.
  for (const auto [narrowSpace, wideSpace] : {std::pair{50, 140}, std::pair{70, 95}}) {
    Widths spread = good;
    Classes shared;
    for (size_t i = 0; i < spread.size(); ++i) {
      const bool wide = spread[i] > 150, bar = i % 2 == 0;
      spread[i] = static_cast<uint64_t>(bar ? (wide ? 190 : 120) : (wide ? wideSpace : narrowSpace));
      shared.push_back(spread[i] > 100 ? 2 : 1);
    }
    Decoder1D g;
    EXPECT_EQ(g.decodeCodabar(spread, shared), 0) << wideSpace;
    ASSERT_EQ(g.candidates.size(), 1u) << wideSpace;
    EXPECT_EQ(g.candidates[0].text, "12345");
  }
  Codewords out;
  Classes seven(7, 1);
  EXPECT_EQ(packCodabar(seven, out), -1);
  std::string text = "kept";
  EXPECT_EQ(interpretCodabar({}, text), 0);
  EXPECT_EQ(text, "kept");
}

}  // namespace
}  // namespace reader1D
