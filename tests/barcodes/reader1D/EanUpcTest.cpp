// EAN/UPC: digit reading with and without corrections, UPC-E number system
// and check digit from the digits' parity, EAN-13 first digit and check digits.
#include <gtest/gtest.h>

#include <algorithm>

#include "barcodes/reader1D/Codewords_1D.h"
#include "barcodes/reader1D/Decoder1D.h"

namespace reader1D {
namespace {

constexpr uint64_t kOdd[10] = {0x3211, 0x2221, 0x2122, 0x1411, 0x1132, 0x1231, 0x1114, 0x1312, 0x1213, 0x3112};
constexpr uint64_t kEven[10] = {0x1123, 0x1222, 0x2212, 0x1141, 0x2311, 0x1321, 0x4111, 0x2131, 0x3121, 0x2113};

// UPC-E codewords of six digits with a parity word (bit 5 the first, 1 odd).
Codewords upcE(const std::string& six, unsigned parity) {
  Codewords c;
  for (size_t i = 0; i < 6; ++i) {
    const int d = six[i] - '0';
    c.push_back((parity >> (5 - i)) & 1 ? kOdd[d] : kEven[d]);
  }
  return c;
}

void appendModules(uint64_t p, Classes& out) {
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<int32_t>((p >> (4 * k)) & 0xF));
}

TEST(EanUpcInterpret, UpcENumberSystemAndCheckFromParity) {
  std::string text;
  // 123456 with number system 0 and check digit 5: E O O E E O.
  EXPECT_EQ(interpretEanUpc(upcE("123456", 0b011001), text), 0);
  EXPECT_EQ(text, "01234565");
  // Number system 1 uses the complement: 11234500006 has check digit 2, whose
  // number-system-0 parity E E O O E O is complemented to O O E E O E.
  EXPECT_EQ(interpretEanUpc(upcE("123456", 0b110010), text), 0);
  EXPECT_EQ(text, "11234562");
  // A last digit 0-4 expands differently: 123450 stands for 01200000345,
  // check digit 5 (the seven printed digits alone would give 3).
  EXPECT_EQ(interpretEanUpc(upcE("123450", 0b011001), text), 0);
  EXPECT_EQ(text, "01234505");
  EXPECT_EQ(interpretEanUpc(upcE("123450", 0b001110), text), -1);  // parity of check 3
  // A misread digit that keeps its parity is caught by the check digit.
  EXPECT_EQ(interpretEanUpc(upcE("124456", 0b011001), text), -1);
  // A parity word of neither number system (all odd) is refused.
  EXPECT_EQ(interpretEanUpc(upcE("123456", 0b111111), text), -1);
  // Six equal digits are refused.
  EXPECT_EQ(interpretEanUpc(upcE("555555", 0b011001), text), -1);
}

TEST(EanUpcInterpret, Ean13FirstDigitAndCheckDigits) {
  std::string text;
  // 4006381333931: first digit 4 -> parity word 44 (O E O O E E).
  const std::string digits = "006381333931";
  Codewords c;
  for (size_t i = 0; i < 12; ++i) {
    const int d = digits[i] - '0';
    c.push_back(i < 6 && !((44u >> (5 - i)) & 1) ? kEven[d] : kOdd[d]);
  }
  EXPECT_EQ(interpretEanUpc(c, text), 0);
  EXPECT_EQ(text, "4006381333931");
  c[11] = kOdd[2];  // wrong check digit
  EXPECT_EQ(interpretEanUpc(c, text), -1);
  // All odd (63): UPC-A, twelve digits.
  Codewords upca;
  for (char ch : std::string("036000291452")) upca.push_back(kOdd[ch - '0']);
  EXPECT_EQ(interpretEanUpc(upca, text), 0);
  EXPECT_EQ(text, "036000291452");
  EXPECT_EQ(interpretEanUpc(Codewords(5, kOdd[1]), text), -1);
}

// EAN-13 widths at 100 per module for the digits of 4006381333931.
Widths ean13Raw() {
  const std::string digits = "006381333931";
  Classes m{1, 1, 1};
  for (size_t i = 0; i < 12; ++i) {
    if (i == 6) m.insert(m.end(), {1, 1, 1, 1, 1});
    const int d = digits[i] - '0';
    appendModules(i < 6 && !((44u >> (5 - i)) & 1) ? kEven[d] : kOdd[d], m);
  }
  m.insert(m.end(), {1, 1, 1});
  Widths raw;
  for (int32_t v : m) raw.push_back(static_cast<uint64_t>(v) * 100);
  return raw;
}

TEST(EanUpcRead, CorrectedDigitsAreLimited) {
  Decoder1D d;
  Classes mw;
  Codewords out;
  int32_t type = 0;
  Widths clean = ean13Raw();
  ASSERT_EQ(clean.size(), 59u);
  ASSERT_EQ(d.readEanDigitsCorrected(clean, mw, out, type), 0);
  EXPECT_EQ(type, kCodeEan13);
  EXPECT_EQ(out.size(), 12u);

  // Digit 6 of the right half (1114 at 100 per module) printed 120, 120, 120,
  // 290: both quantisations give 1113 (six modules); widening the element with
  // the largest residual gives 2113, one correction.
  auto damage = [](Widths w, size_t digit) {
    const size_t at = 8 + 4 * digit;
    w[at] = 120;
    w[at + 1] = 120;
    w[at + 2] = 120;
    w[at + 3] = 290;
    return w;
  };
  const std::string digits = "006381333931";
  ASSERT_EQ(digits[6], '3');
  Widths oneRepair = ean13Raw();
  // Put a right-hand 6 (1114) at digit 7 first, then damage it.
  const size_t at = 8 + 4 * 7;
  oneRepair[at] = 100;
  oneRepair[at + 1] = 100;
  oneRepair[at + 2] = 100;
  oneRepair[at + 3] = 400;
  oneRepair = damage(oneRepair, 7);
  ASSERT_EQ(d.readEanDigitsCorrected(oneRepair, mw, out, type), 0);
  ASSERT_EQ(out.size(), 12u);
  EXPECT_EQ(out[7], 0x2113u);
  d.strictMode = true;
  Widths strict = oneRepair;
  EXPECT_EQ(d.readEanDigitsCorrected(strict, mw, out, type), -1);
  d.strictMode = false;
  // A second repaired digit fails the line.
  Widths twoRepairs = oneRepair;
  const size_t at2 = 8 + 4 * 9;
  twoRepairs[at2] = 100;
  twoRepairs[at2 + 1] = 100;
  twoRepairs[at2 + 2] = 100;
  twoRepairs[at2 + 3] = 400;
  twoRepairs = damage(twoRepairs, 9);
  EXPECT_EQ(d.readEanDigitsCorrected(twoRepairs, mw, out, type), -1);
  // Any repaired digit fails an EAN-8 line: 55123457 with its last right-hand
  // digit printed as a damaged 6.
  Classes m8{1, 1, 1};
  const std::string eight = "55123457";
  for (size_t i = 0; i < 8; ++i) {
    if (i == 4) m8.insert(m8.end(), {1, 1, 1, 1, 1});
    appendModules(kOdd[eight[i] - '0'], m8);
  }
  m8.insert(m8.end(), {1, 1, 1});
  Widths ean8;
  for (int32_t v : m8) ean8.push_back(static_cast<uint64_t>(v) * 100);
  ASSERT_EQ(ean8.size(), 43u);
  ASSERT_EQ(d.readEanDigitsCorrected(ean8, mw, out, type), 0);
  EXPECT_EQ(type, kCodeEan8);
  Widths damaged8 = damage(ean8, 7);
  EXPECT_EQ(d.readEanDigitsCorrected(damaged8, mw, out, type), -1);
  Widths tooShort(3, 100);
  EXPECT_EQ(d.readEanDigitsCorrected(tooShort, mw, out, type), -1);
}

TEST(EanUpcRead, LayoutsByWidthCount) {
  Codewords out;
  int32_t type = 0;
  EXPECT_EQ(readEanDigits(Classes(3, 1), out, type), -1);
  // A count that fits no layout reads nothing.
  EXPECT_EQ(readEanDigits(Classes(38, 1), out, type), 0);
  EXPECT_TRUE(out.empty());
  // UPC-E: six digits between the guards.
  Classes upc{1, 1, 1};
  for (uint64_t p : upcE("123456", 0b011001)) appendModules(p, upc);
  upc.insert(upc.end(), {1, 1, 1, 1, 1, 1});
  ASSERT_EQ(upc.size(), 33u);
  ASSERT_EQ(readEanDigits(upc, out, type), 0);
  EXPECT_EQ(type, kCodeUpcE);
  EXPECT_EQ(out.size(), 6u);
  // Registered as UPC-E with the text of the parity table.
  Widths raw;
  for (int32_t v : upc) raw.push_back(static_cast<uint64_t>(v) * 100);
  Decoder1D d;
  EXPECT_EQ(d.decodeEanUpc(raw, upc), 0);
  ASSERT_EQ(d.candidates.size(), 1u);
  EXPECT_EQ(d.candidates[0].text, "01234565");
  EXPECT_EQ(d.candidates[0].codeType, kCodeUpcE);
  // Read from the right end after turning the line round.
  Classes back = upc;
  std::reverse(back.begin(), back.end());
  Widths rawBack(raw.rbegin(), raw.rend());
  Decoder1D e;
  EXPECT_EQ(e.decodeEanUpc(rawBack, back), 0);
  ASSERT_EQ(e.candidates.size(), 1u);
  EXPECT_EQ(e.candidates[0].text, "01234565");
}

}  // namespace
}  // namespace reader1D
