// EAN-13, UPC-A, EAN-8 and UPC-E: digit reading (plain and corrected from the
// measured widths), number interpretation with check digits, and the decoder.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "barcodes/reader1D/Codewords_1D.h"
#include "barcodes/reader1D/Decoder1D.h"

namespace reader1D {
namespace {

constexpr size_t kUpcEMin = 33, kUpcEMax = 36;

uint64_t packFour(const int32_t* w) {
  uint64_t p = 0;
  for (int k = 0; k < 4; ++k) {
    const uint64_t digit = (w[k] >= 0 && w[k] <= 15) ? static_cast<uint64_t>(w[k]) : 0xF;
    p = (p << 4) | digit;
  }
  return p;
}

bool isDigitPattern(uint64_t p) {
  int set = 0;
  return Codewords_1D::instance()->eanDigitSet(p, set);
}

// The four widths of a digit quantised with the digit's own module (its
// seven modules' share of the summed widths); returns that module.
double quantiseDigitByOwnModule(const uint64_t* raw, int32_t* q) {
  const uint64_t sum = raw[0] + raw[1] + raw[2] + raw[3];
  const double d = static_cast<double>(sum / 7);
  for (int k = 0; k < 4; ++k) {
    const double r = static_cast<double>(raw[k]);
    q[k] = r < 1.33 * d ? 1 : r < 2.5 * d ? 2 : r < 3.33 * d ? 3 : 4;
  }
  return d;
}

struct Layout {
  size_t digits = 0;
  size_t left = 0;
  int32_t codeType = 0;
};

// EAN-13 or EAN-8 by the number of widths; no digits for any other count.
Layout layoutFor(size_t n) {
  if (n >= 56) return {12, 6, kCodeEan13};
  if (n >= 40 && n <= 55) return {8, 4, kCodeEan8};
  return {};
}

size_t digitIndex(const Layout& layout, size_t i) { return i < layout.left ? 3 + 4 * i : 8 + 4 * i; }

// Digits of the UPC-E layout, read while a width follows the pattern.
void readUpcE(const Classes& w, Codewords& out) {
  for (size_t i = 3; i + 4 < w.size(); i += 4) {
    const uint64_t p = packFour(&w[i]);
    if (!isDigitPattern(p)) break;
    out.push_back(p);
  }
}

// Eight digits in the EAN-8 layout, stopping at the first unknown pattern.
void readEightDigits(const Classes& w, Codewords& out) {
  out.clear();
  const Layout eight{8, 4, kCodeEan8};
  for (size_t i = 0; i < 8; ++i) {
    const size_t at = digitIndex(eight, i);
    if (at + 4 > w.size()) break;
    const uint64_t p = packFour(&w[at]);
    if (!isDigitPattern(p)) break;
    out.push_back(p);
  }
}

// Number system and check digit of a UPC-E symbol from the parity of its six
// digits (1 odd, bit 5 the first digit): number system 0 uses the table as it
// stands, number system 1 its complement.
bool upcEParity(unsigned parity, int& numberSystem, int& checkDigit) {
  static constexpr std::array<const char*, 10> kEvenOdd = {"EEEOOO", "EEOEOO", "EEOOEO", "EEOOOE", "EOEEOO",
                                                           "EOOEEO", "EOOOEE", "EOEOEO", "EOEOOE", "EOOEOE"};
  for (int d = 0; d < 10; ++d) {
    unsigned word = 0;
    for (int k = 0; k < 6; ++k) word = (word << 1) | (kEvenOdd[d][k] == 'O' ? 1u : 0u);
    if (word == parity) {
      numberSystem = 0;
      checkDigit = d;
      return true;
    }
    if ((~word & 63u) == parity) {
      numberSystem = 1;
      checkDigit = d;
      return true;
    }
  }
  return false;
}


int checkDigitFor(const std::string& digits, int firstWeight) {
  int sum = 0, weight = firstWeight;
  for (char c : digits) {
    sum += (c - '0') * weight;
    weight = weight == 3 ? 1 : 3;
  }
  return (10 - sum % 10) % 10;
}

}  // namespace

std::string expandUpcE(const std::string& eight) {
  const std::string d = eight.substr(1, 6);
  std::string body;
  switch (d[5]) {
    case '0': case '1': case '2': body = d.substr(0, 2) + d[5] + "0000" + d.substr(2, 3); break;
    case '3': body = d.substr(0, 3) + "00000" + d.substr(3, 2); break;
    case '4': body = d.substr(0, 4) + "00000" + d[4]; break;
    default: body = d.substr(0, 5) + "0000" + d[5]; break;
  }
  return eight.substr(0, 1) + body;
}

int readEanDigits(const Classes& w, Codewords& out, int32_t& codeType) {
  const size_t n = w.size();
  if (n < 4) return -1;
  out.clear();
  if (n >= kUpcEMin && n <= kUpcEMax) {
    readUpcE(w, out);
    codeType = out.size() == 6 ? kCodeUpcE : kCodeUpcA;
    return 0;
  }
  const Layout layout = layoutFor(n);
  if (layout.digits == 0) return 0;
  codeType = layout.codeType;
  for (size_t i = 0; i < layout.digits; ++i) {
    const size_t at = digitIndex(layout, i);
    if (at + 4 > n) break;
    const uint64_t p = packFour(&w[at]);
    if (!isDigitPattern(p)) break;
    out.push_back(p);
  }
  if (out.size() < layout.digits && n >= 52) {
    readEightDigits(w, out);
    codeType = kCodeEan13;
    return out.size() == 8 ? 0 : 1;
  }
  return out.size() == layout.digits ? 0 : 1;
}

int Decoder1D::readEanDigitsCorrected(Widths& R, Classes& mw, Codewords& out, int32_t& codeType) const {
  out.clear();
  mw.clear();
  int64_t m = 0;
  if (estimateModule(R, m) != 0) return -1;
  if (!R.empty() && R[0] > static_cast<uint64_t>(5 * m)) R.erase(R.begin());
  for (uint64_t r : R) mw.push_back(quantiseWidth(r, m));
  const size_t n = mw.size();
  if (n < 4) return -1;
  if (n >= kUpcEMin && n <= kUpcEMax) {
    // UPC-E lines are short: with few narrow elements the line module is the
    // smallest width, so each digit is also tried against its own module
    // (no correction is counted for that, as for the other layouts).
    for (size_t i = 3; i + 4 < n; i += 4) {
      uint64_t p = packFour(&mw[i]);
      if (!isDigitPattern(p)) {
        int32_t q[4];
        quantiseDigitByOwnModule(&R[i], q);
        p = packFour(q);
        if (!isDigitPattern(p)) break;
      }
      out.push_back(p);
    }
    return out.size() == 6 ? 0 : 1;
  }
  const Layout layout = layoutFor(n);
  int corrections = 0;
  if (layout.digits != 0) {
    codeType = layout.codeType;
    for (size_t i = 0; i < layout.digits; ++i) {
      const size_t at = digitIndex(layout, i);
      if (at + 4 > n) break;
      uint64_t p = packFour(&mw[at]);
      if (isDigitPattern(p)) {
        out.push_back(p);
        continue;
      }
      int32_t q[4];
      const double d = quantiseDigitByOwnModule(&R[at], q);
      p = packFour(q);
      if (isDigitPattern(p)) {
        out.push_back(p);
        continue;
      }
      const int S = q[0] + q[1] + q[2] + q[3];
      double e[4];
      for (int k = 0; k < 4; ++k) e[k] = static_cast<double>(R[at + k]) - q[k] * d;
      bool tried[4] = {false, false, false, false};
      bool taken = false;
      for (;;) {
        int pick = -1;
        for (int k = 0; k < 4; ++k) {
          if (tried[k]) continue;
          if (pick < 0 || (S < 7 ? e[k] > e[pick] : e[k] < e[pick])) pick = k;
        }
        if (pick < 0) break;
        q[pick] += S < 7 ? 1 : -1;
        p = packFour(q);
        if (isDigitPattern(p)) {
          taken = true;
          break;
        }
        q[pick] -= S < 7 ? 1 : -1;
        tried[pick] = true;
      }
      if (taken) {
        out.push_back(p);
        ++corrections;
        continue;
      }
      if (S < 7 || S != 7) break;  // every element tried: stop reading the line
      // S = 7: the digit is skipped and reading goes on.
    }
  }
  if (corrections > 1) return -1;
  if (corrections > 0 && (layout.codeType == kCodeEan8 || strictMode)) return -1;
  if (layout.digits != 0 && out.size() == layout.digits) return 0;
  if (n >= 52) {
    readEightDigits(mw, out);
    codeType = kCodeEan13;
    return out.size() == 8 ? 0 : 1;
  }
  return 1;
}

int interpretEanUpc(const Codewords& c, std::string& out) {
  const size_t k = c.size();
  if (k < 6) return -1;
  out.clear();
  const auto tables = Codewords_1D::instance();
  const size_t p = (k == 12 || k == 6) ? 6 : 4;
  unsigned parity = 0;
  bool stoppedEarly = false;
  for (size_t i = 0; i < k; ++i) {
    auto odd = tables->eanOdd.find(c[i]);
    if (odd != tables->eanOdd.end()) {
      out += odd->second;
      if (i < 6 && p == 6) parity |= 1u << (5 - i);
      continue;
    }
    if (i >= p) {
      stoppedEarly = true;
      break;
    }
    auto even = tables->eanEven.find(c[i]);
    if (even == tables->eanEven.end()) {
      stoppedEarly = true;
      break;
    }
    out += even->second;
  }
  if (k == 6 && out.size() == 6) {
    // UPC-E: the number system and the check digit are carried by the parity
    // of the six digits; a pattern that fits neither number system is refused.
    if (std::all_of(out.begin(), out.end(), [&](char ch) { return ch == out[0]; })) return -1;
    int numberSystem = 0, check = 0;
    if (!upcEParity(parity, numberSystem, check)) return -1;
    out = std::string(1, static_cast<char>('0' + numberSystem)) + out + static_cast<char>('0' + check);
    return checkDigitFor(expandUpcE(out), 3) == check ? 0 : -1;
  }
  if (p == 6 && out.size() > 8) {
    auto first = tables->eanFirstDigit.find(parity);
    if (first == tables->eanFirstDigit.end()) return -1;
    if (first->second != "0") out = first->second + out;
  }
  if (stoppedEarly) return -1;
  int firstWeight;
  switch (out.size()) {
    case 13: firstWeight = 1; break;
    case 12: case 8: case 7: firstWeight = 3; break;
    default: return -1;
  }
  const int expected = checkDigitFor(out.substr(0, out.size() - 1), firstWeight);
  return (out.back() - '0') == expected ? 0 : -1;
}

int Decoder1D::decodeEanUpc(const Widths& raw, const Classes& quantised) {
  resetWorkingState(raw, quantised);
  const size_t n = quantWidths.size();
  if (n < 3) return 1;
  const bool guardFirst = quantWidths[0] == 1 && quantWidths[1] == 1 && quantWidths[2] == 1;
  const bool guardLast = quantWidths[n - 1] == 1 && quantWidths[n - 2] == 1 && quantWidths[n - 3] == 1;
  if (!guardFirst && !guardLast) return 1;
  workWidths = quantWidths;
  int32_t codeType = 0;
  int interpreted = -1;
  auto mismatch = [&]() {
    const long diff = static_cast<long>(codewords.size()) - static_cast<long>(text.size());
    return std::labs(diff) > 2;
  };

  if (readEanDigits(workWidths, codewords, codeType) != 0) ++errorCount;
  interpreted = interpretEanUpc(codewords, text);
  if (interpreted == -1 || text.empty()) ++errorCount;

  bool done = errorCount == 0;
  if (!done && workWidths.size() >= 4 && workWidths[0] == 1 && workWidths[1] == 1 && workWidths[2] == 1) {
    std::reverse(workWidths.begin(), workWidths.end());
    errorCount = 0;
    if (readEanDigits(workWidths, codewords, codeType) != 0) ++errorCount;
    interpreted = interpretEanUpc(codewords, text);
    if (interpreted == -1 || text.empty() || mismatch()) ++errorCount;
    if (errorCount > 0) std::reverse(workWidths.begin(), workWidths.end());
    done = errorCount == 0;
  }
  auto corrected = [&]() {
    errorCount = 0;
    if (readEanDigitsCorrected(rawWidths, moduleWidths, codewords, codeType) != 0) ++errorCount;
    interpreted = interpretEanUpc(codewords, text);
    if (interpreted == -1 || text.empty() || mismatch()) ++errorCount;
  };
  if (!done) {
    corrected();
    if (errorCount > 0) {
      std::reverse(rawWidths.begin(), rawWidths.end());
      corrected();
    }
  }

  int32_t type = codeType;
  const size_t length = text.size();
  if (length >= 1 && length <= 5) {
    text.clear();
  } else if (length == 6 || length == 12) {
    type = kCodeUpcA;
  } else if (length == 8) {
    // Eight characters are EAN-8, unless they came from the six digits of a
    // UPC-E symbol (number system, six digits, check digit).
    type = codewords.size() == 6 ? kCodeUpcE : kCodeEan8;
  }
  const int registered = addCandidate(text, type);
  if (candidates.size() >= kMaxCandidates) return 0;
  return (interpreted == 0 && errorCount == 0 && registered == 0) ? 0 : 1;
}

}  // namespace reader1D
