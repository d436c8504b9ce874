// Two-of-five family and Codabar: guard tests, builders, interpreters and the
// five decoders that chain them (standard, matrix in two readings,
// interleaved, IATA, Codabar).
#include <algorithm>
#include <cstdlib>

#include "barcodes/reader1D/Codewords_1D.h"
#include "barcodes/reader1D/Decoder1D.h"
#include "common/text/StringUtils.h"

namespace reader1D {
namespace {

// The narrowest wide element of a two-width kind (bars or spaces) is at
// least this many times its widest narrow one.
constexpr double kTwoWidthsApart = 1.25;

// Largest width above 3 and more than a tenth of the widths above 2.
bool wideScale(const Classes& w) {
  if (w.empty()) return false;
  const int32_t largest = *std::max_element(w.begin(), w.end());
  const long above2 = std::count_if(w.begin(), w.end(), [](int32_t v) { return v > 2; });
  return largest > 3 && static_cast<double>(above2) > 0.1 * static_cast<double>(w.size());
}

bool startsWith(const Classes& w, std::initializer_list<int32_t> head) {
  return w.size() >= head.size() && std::equal(head.begin(), head.end(), w.begin());
}

bool endsWith(const Classes& w, std::initializer_list<int32_t> tail) {
  return w.size() >= tail.size() && std::equal(tail.begin(), tail.end(), w.end() - static_cast<long>(tail.size()));
}

void convertTwoOfFive(Classes& w, bool allowWideScale) {
  const bool wide = allowWideScale && wideScale(w);
  for (int32_t& v : w) {
    if (wide) v = v < 3 ? 1 : 5;
    else v = v > 1 ? 5 : 1;
  }
}

uint64_t packAt(const Classes& w, size_t start, size_t count, size_t step) {
  uint64_t p = 0;
  for (size_t k = 0; k < count; ++k) {
    const int32_t v = w[start + k * step];
    const uint64_t digit = (v >= 0 && v <= 15) ? static_cast<uint64_t>(v) : 0xF;
    p = (p << 4) | digit;
  }
  return p;
}

// Narrow (1) and wide (2) classes from the measured widths, the bars and the
// spaces each split on their own at the largest step between their sorted
// widths: ink spread widens every bar and narrows every space, so one scale
// for both can call a narrow bar as wide as a wide space. A kind whose widths
// show no step of 1.25 or more is taken as all narrow. False for too few
// widths.
bool splitNarrowWide(const Widths& raw, Classes& out) {
  if (raw.size() < 8) return false;
  out.assign(raw.size(), 1);
  for (size_t parity = 0; parity < 2; ++parity) {
    std::vector<uint64_t> kind;
    for (size_t i = parity; i < raw.size(); i += 2) kind.push_back(raw[i]);
    std::sort(kind.begin(), kind.end());
    double bestRatio = 0, threshold = 0;
    for (size_t i = 0; i + 1 < kind.size(); ++i) {
      const double lo = static_cast<double>(std::max<uint64_t>(kind[i], 1)), hi = static_cast<double>(kind[i + 1]);
      if (hi / lo > bestRatio) bestRatio = hi / lo, threshold = 0.5 * (lo + hi);
    }
    if (bestRatio < 1.25) continue;
    for (size_t i = parity; i < raw.size(); i += 2)
      if (static_cast<double>(raw[i]) > threshold) out[i] = 2;
  }
  return true;
}

}  // namespace

bool matrixGuardTest(const Classes& w) {
  const size_t n = w.size();
  if (n <= 4) return false;
  if (w[0] > 1 && w[1] == 1 && w[2] == 1 && w[3] == 1 && w[4] == 1) return true;
  if (w[n - 5] > 1 && endsWith(w, {1, 1, 1, 1})) return true;
  if (wideScale(w)) {
    auto small = [](int32_t v) { return v <= 2; };
    if (w[0] > 2 && std::all_of(w.begin() + 1, w.begin() + 5, small)) return true;
    if (w[n - 5] > 2 && std::all_of(w.end() - 4, w.end(), small)) return true;
  }
  return false;
}

bool matrixGuardTestAlt(const Classes& w) {
  const size_t n = w.size();
  if (n <= 4) return false;
  // The start condition asks for a fourth width of 0, which quantised widths
  // never have; the end condition decides in practice. Tested again in the
  // wide scale with the same result.
  return (w[0] > 1 && w[1] == 1 && w[2] > 1 && w[3] == 0) || (w[n - 3] == 1 && w[n - 2] > 1 && w[n - 1] > 1);
}

bool interleavedReversedGuardTest(const Classes& w) {
  const size_t n = w.size();
  if (n <= 3) return false;
  if (endsWith(w, {1, 1, 1, 1})) return true;
  if (w[0] == 1 && w[1] == 1 && w[2] > 1) return true;
  if (wideScale(w)) {
    if (std::all_of(w.end() - 4, w.end(), [](int32_t v) { return v <= 2; })) return true;
    if (w[0] <= 2 && w[1] <= 2 && w[2] > 2) return true;
  }
  return false;
}

bool interleavedGuardTest(const Classes& w) {
  const size_t n = w.size();
  if (n < 4) return false;
  if (startsWith(w, {1, 1, 1, 1})) return true;
  if (w[n - 3] >= 2 && w[n - 2] == 1 && w[n - 1] == 1) return true;
  if (wideScale(w)) {
    if (std::all_of(w.begin(), w.begin() + 4, [](int32_t v) { return v <= 2; })) return true;
    if (w[n - 3] > 2 && w[n - 2] <= 2 && w[n - 1] <= 2) return true;
  }
  return interleavedReversedGuardTest(w);
}

int packInterleaved2of5(Classes& w, Codewords& out) {
  convertTwoOfFive(w, true);
  out.clear();
  const size_t n = w.size();
  if (n <= 7) return 1;
  if (startsWith(w, {1, 1, 1, 1})) {
    for (size_t k = 0; 14 + 10 * k < n; ++k) {
      const size_t g = 4 + 10 * k;
      out.push_back(packAt(w, g, 5, 2));
      out.push_back(packAt(w, g + 1, 5, 2));
    }
  } else if (n >= 13) {
    for (size_t k = 0; k < (n - 3) / 10 && n >= 13 + 10 * k; ++k) {
      const size_t g = n - 13 - 10 * k;
      const uint64_t a = packAt(w, g + 1, 5, 2);
      const uint64_t b = packAt(w, g, 5, 2);
      out.insert(out.begin(), a);
      out.insert(out.begin(), b);
    }
  }
  return 0;
}

int packMatrix2of5(Classes& w, Codewords& out) {
  const size_t n = w.size();
  if (n < 5) return -1;
  convertTwoOfFive(w, true);
  out.clear();
  if (w[0] > 1 && w[1] == 1 && w[2] == 1 && w[3] == 1 && w[4] == 1) {
    if (n >= 13) {
      for (size_t k = 0; k == 0 || 12 + 6 * k < n; ++k) {
        if (6 + 6 * k + 5 > n) break;
        out.push_back(packAt(w, 6 + 6 * k, 5, 1));
      }
    }
  } else if (w[0] > 1 && w[1] == 1 && w[2] > 1 && w[3] == 1) {
    for (size_t k = 0; 10 + 6 * k < n; ++k) out.push_back(packAt(w, 4 + 6 * k, 5, 1));
  } else if (n > 10) {
    const size_t count = (n - 5) / 6;
    for (size_t k = 0; k < count && n >= 11 + 6 * k; ++k) out.push_back(packAt(w, n - 11 - 6 * k, 5, 1));
  }
  return 0;
}

int packStandard2of5(Classes& w, Codewords& out) {
  const size_t n = w.size();
  if (n < 4) return -1;
  for (int32_t& v : w) v = v > 1 ? 5 : 1;
  out.clear();
  if (n >= 5 && w[0] > 1 && w[2] > 1 && w[4] == 1) {
    for (size_t k = 0; 15 + 10 * k < n; ++k) out.push_back(packAt(w, 6 + 10 * k, 5, 2));
  } else if (n >= 15) {
    const size_t count = (n - 5) / 10;
    for (size_t k = 0; k < count && n >= 15 + 10 * k; ++k) out.push_back(packAt(w, n - 15 - 10 * k, 5, 2));
  }
  return 0;
}

int packIata2of5(Classes& q, const Widths& m, Codewords& out) {
  out.clear();
  const size_t n = m.size();
  if (n < 8 || n % 10 < 4) return 1;
  const uint64_t M = *std::max_element(m.begin(), m.end());
  q.resize(n);
  for (size_t i = 0; i < n; ++i) q[i] = m[i] > M / 2 ? 5 : 1;
  if (!(q[0] == 1 && q[1] == 1)) return 0;
  auto alike = [&](size_t from) {
    const auto [lo, hi] = std::minmax_element(m.begin() + static_cast<long>(from), m.begin() + static_cast<long>(from) + 4);
    return *hi > 0 && static_cast<double>(*lo) / static_cast<double>(*hi) > 0.5;
  };
  const bool endMatches = q[n - 3] != 1 && q[n - 2] == 1 && q[n - 1] == 1;
  if (q[2] == 1 && q[3] == 1 && endMatches) {
    if (!alike(0)) return 1;
    if (n >= 15) {
      for (size_t k = 0; k == 0 || 14 + 10 * k < n; ++k) out.push_back(packAt(q, 4 + 10 * k, 5, 2));
    }
    return 0;
  }
  if (q[2] == 1) return 0;
  if (!endsWith(q, {1, 1, 1, 1})) return 0;
  if (!alike(n - 4)) return 1;
  if (n > 13) {
    for (long start = static_cast<long>(n) - 14; start >= 0; start -= 10) {
      Classes group(q.begin() + start, q.begin() + start + 10);
      std::reverse(group.begin(), group.end());
      out.push_back(packAt(group, 0, 5, 2));
    }
  }
  return 0;
}

int packCodabar(Classes& w, Codewords& out) {
  const size_t n = w.size();
  if (n < 8) return -1;
  if (*std::max_element(w.begin(), w.end()) > 3) {
    const long above2 = std::count_if(w.begin(), w.end(), [](int32_t v) { return v > 2; });
    for (int32_t& v : w) {
      if (v > 2) v = 2;
      else if (static_cast<double>(above2) > 0.1 * static_cast<double>(n)) v = 1;
    }
  }
  const auto tables = Codewords_1D::instance();
  out.clear();
  bool allKeys = true;
  for (size_t s = 0; s + 7 <= n; s += 8) {
    const uint64_t p = packAt(w, s, 7, 1);
    if (!Codewords_1D::contains(tables->codabar, p)) {
      allKeys = false;
      break;
    }
    out.push_back(p);
  }
  if (allKeys) return out.empty() ? 1 : 0;
  out.clear();
  for (long s = static_cast<long>(n) - 8; s >= 0; s -= 8) {
    const uint64_t p = packAt(w, static_cast<size_t>(s), 7, 1);
    if (!Codewords_1D::contains(tables->codabar, p)) break;
    out.insert(out.begin(), p);
  }
  return out.empty() ? 1 : 0;
}

int interpretInterleaved2of5(const Codewords& c, std::string& out) {
  if (c.size() < 3) return -1;
  out.clear();
  const auto& table = Codewords_1D::instance()->twoOfFiveInterleaved;
  for (uint64_t p : c) {
    auto it = table.find(p);
    if (it == table.end()) return -1;
    out += it->second;
  }
  return out.size() > 4 ? 0 : -1;
}

namespace {

int interpretMatrix(const Codewords& c, std::string& out, bool byRank) {
  if (c.size() < 2) return -1;
  out.clear();
  const auto& table = Codewords_1D::instance()->twoOfFiveMatrix;
  for (size_t i = 0; i < c.size(); ++i) {
    auto it = table.find(c[i]);
    if (it == table.end()) return (i + 1 < c.size() && c[i] == 0x51111) ? 0 : -1;
    if (byRank) {
      const long rank = std::distance(table.begin(), it);
      out += rank == 9 ? '0' : static_cast<char>('1' + rank);
    } else {
      out += it->second;
    }
  }
  return out.empty() ? -1 : 0;
}

}  // namespace

int interpretMatrix2of5(const Codewords& c, std::string& out) { return interpretMatrix(c, out, false); }
int interpretMatrix2of5ByRank(const Codewords& c, std::string& out) { return interpretMatrix(c, out, true); }

int interpretStandard2of5(const Codewords& c, std::string& out) {
  if (c.size() < 2) return -1;
  out.clear();
  const auto& table = Codewords_1D::instance()->twoOfFiveStandard;
  for (size_t i = 0; i < c.size(); ++i) {
    auto it = table.find(c[i]);
    if (it == table.end()) return (i + 1 < c.size() && (c[i] & 0x55500) == 0x51500) ? 0 : -1;
    out += it->second;
  }
  if (out.size() < 4 || out.size() + 1 < c.size()) return -1;
  return 0;
}

int interpretCodabar(const Codewords& c, std::string& out) {
  if (c.empty()) return 0;
  out.clear();
  const auto& table = Codewords_1D::instance()->codabar;
  for (uint64_t p : c) {
    auto it = table.find(p);
    if (it == table.end()) break;
    out += it->second;
  }
  return (out.empty() || out.size() < c.size()) ? -1 : 0;
}

int Decoder1D::decodeStandard2of5(const Classes& w) {
  const size_t n = w.size();
  if (n < 11 || !(w[0] > 1 && w[2] > 1 && w[4] == 1) || !(w[n - 1] > 1 && w[n - 3] == 1 && w[n - 5] > 1) ||
      (n - 11) % 10 != 0) {
    return 1;
  }
  resetWorkingState(Widths(), w);
  workWidths = w;
  if (packStandard2of5(workWidths, codewords) != 0) ++errorCount;
  const int rc = interpretStandard2of5(codewords, text);
  if (rc == -1) ++errorCount;
  const int registered = addCandidate(text, kCodeStandard2of5);
  if (candidates.size() >= kMaxCandidates) return 0;
  return (rc == 0 && errorCount == 0 && registered == 0) ? 0 : 1;
}

int Decoder1D::decodeMatrix2of5(const Widths& raw, const Classes& quantised) {
  resetWorkingState(raw, quantised);
  const size_t n = raw.size();
  Classes converted = quantWidths;
  if (packMatrix2of5(converted, codewords) != 0) ++errorCount;
  const int a = interpretMatrix2of5(codewords, text);
  if (!matrixGuardTest(quantised) || n < 11 || (n - 11) % 6 != 0 || a == -1) ++errorCount;
  const int registered = addCandidate(text, kCodeMatrix2of5);
  if (candidates.size() > 15) return 0;
  return (a == 0 && errorCount == 0 && registered == 0) ? 0 : 1;
}

int Decoder1D::decodeMatrix2of5ByRank(const Widths& raw, const Classes& quantised) {
  resetWorkingState(raw, quantised);
  const size_t n = raw.size();
  Classes converted = quantWidths;
  if (packMatrix2of5(converted, codewords) != 0) ++errorCount;
  const int a = interpretMatrix2of5ByRank(codewords, text);
  if (!matrixGuardTestAlt(quantised) || n < 7 || (n - 7) % 6 != 0 || a == -1) ++errorCount;
  const int registered = addCandidate(text, kCodeMatrix2of5);
  if (candidates.size() > 15) return 0;
  return (a == 0 && errorCount == 0 && registered == 0) ? 0 : 1;
}

int Decoder1D::decodeInterleaved2of5(const Widths& raw, const Classes& quantised) {
  resetWorkingState(raw, quantised);
  const size_t n = raw.size();
  if (n < 24) return -1;
  // Bars and spaces classified each against its own threshold.
  uint64_t lo[2] = {UINT64_MAX, UINT64_MAX}, hi[2] = {0, 0};
  for (size_t i = 0; i < n; ++i) {
    lo[i % 2] = std::min(lo[i % 2], raw[i]);
    hi[i % 2] = std::max(hi[i % 2], raw[i]);
  }
  const uint64_t threshold[2] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2};
  uint64_t wideLo[2] = {UINT64_MAX, UINT64_MAX}, wideHi[2] = {0, 0}, narrowHi[2] = {0, 0};
  workWidths.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const bool wide = raw[i] > threshold[i % 2];
    workWidths[i] = wide ? 5 : 1;
    if (wide) {
      wideLo[i % 2] = std::min(wideLo[i % 2], raw[i]);
      wideHi[i % 2] = std::max(wideHi[i % 2], raw[i]);
    } else {
      narrowHi[i % 2] = std::max(narrowHi[i % 2], raw[i]);
    }
  }
  if (wideHi[0] > 0 && wideHi[1] > 0) {
    for (int k = 0; k < 2; ++k) {
      if (static_cast<double>(wideHi[k]) > 1.5 * static_cast<double>(wideLo[k])) return -1;
      // The threshold halfway between the narrowest and the widest splits
      // any kind in two, also one of a single width (the spaces of an IATA
      // line, the wider ones beside its wide bars): its "wide" elements
      // would read as digits that are not printed. A wide element of the
      // code is at least twice as wide as a narrow one; a kind whose wide
      // and narrow elements lie closer than a quarter apart is not two
      // widths, and the line is not interleaved.
      if (static_cast<double>(wideLo[k]) < kTwoWidthsApart * static_cast<double>(narrowHi[k])) return -1;
    }
  }
  int D = 0;
  if (interleavedReversedGuardTest(workWidths)) {
    std::reverse(workWidths.begin(), workWidths.end());
    if (packInterleaved2of5(workWidths, codewords) != 0) ++errorCount;
    D = interpretInterleaved2of5(codewords, text);
  } else {
    if (packInterleaved2of5(workWidths, codewords) != 0) ++errorCount;
    D = codewords.empty() ? 0 : interpretInterleaved2of5(codewords, text);
  }
  if (!interleavedGuardTest(quantised) || D == -1) ++errorCount;
  const int E = addCandidate(text, kCodeItf);
  return (candidates.size() < kMaxCandidates && (D != 0 || errorCount != 0 || E != 0)) ? 1 : 0;
}

int Decoder1D::decodeIata2of5(const Widths& raw, const Classes& quantised) {
  resetWorkingState(raw, quantised);
  const size_t n = raw.size();
  if (packIata2of5(workWidths, rawWidths, codewords) != 0) ++errorCount;
  const int r = interpretInterleaved2of5(codewords, text);
  if (!interleavedGuardTest(quantised) || n < 7 || (n - 7) % 10 != 0 || r == -1) ++errorCount;
  // Every space of an IATA line is narrow; a measured line of a small module
  // shows a few of them wide, but an interleaved line read by its bars alone
  // (every other digit) has two wide spaces in each character. More than a
  // quarter of the spaces wide: another two-width code, never an IATA text.
  size_t spaces = 0, wideSpaces = 0;
  for (size_t i = 1; i < workWidths.size(); i += 2, ++spaces) wideSpaces += workWidths[i] != 1;
  if (4 * wideSpaces > spaces) ++errorCount;
  if (codewords.size() < 2) return 1;
  const bool long9 = text.size() >= 9;
  if (long9 && !startsWith(workWidths, {1, 1, 1, 1})) return 1;
  if (errorCount > 0 || text.empty()) return 1;
  if (long9) {
    int sum = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) sum += (text[i] - '0') * (i % 2 == 0 ? 3 : 1);
    if (text.back() - '0' != (10 - sum % 10) % 10) return 1;
  }
  addCandidate(text, kCodeIata2of5);
  return (candidates.size() > 15 || r == 0) ? 0 : 1;
}

int Decoder1D::decodeCodabar(const Widths& raw, const Classes& quantised) {
  resetWorkingState(raw, quantised);
  const size_t n = raw.size();
  int a = 0;
  auto attempt = [&]() {
    if (packCodabar(quantWidths, codewords) != 0) ++errorCount;
    a = interpretCodabar(codewords, text);
    const size_t L = text.size();
    if (a == -1 || n + 1 < L || (n - L + 1) % 7 != 0) ++errorCount;
  };
  attempt();
  if (errorCount > 0) {
    errorCount = 0;
    std::reverse(quantWidths.begin(), quantWidths.end());
    attempt();
  }
  // A line whose shared classes give no clean reading is classed again with
  // its bars and spaces apart, both ways.
  if (errorCount > 0 && splitNarrowWide(raw, quantWidths)) {
    errorCount = 0;
    attempt();
    if (errorCount > 0) {
      errorCount = 0;
      std::reverse(quantWidths.begin(), quantWidths.end());
      attempt();
    }
  }
  // Strip the start and stop letters; the character that moves into a
  // removed letter's place is not examined.
  bool seenStart = false, seenStop = false;
  bool digitSeen[10] = {};
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'a' && c <= 'd') {
      if (!seenStart) {
        seenStart = true;
        text.erase(0, i + 1);
        if (!text.empty() && text[0] == 'd') text[0] = '1';
        continue;
      }
      seenStop = true;
      text.resize(i);
      break;
    }
    if (StringUtils::IsDigitChar(c)) digitSeen[c - '0'] = true;
  }
  const size_t distinct = static_cast<size_t>(std::count(digitSeen, digitSeen + 10, true));
  if (distinct < 3 && distinct < text.size() / 3) {
    errorCount = 1;
    return 1;
  }
  if ((seenStart && seenStop) || text.size() > 9) addCandidate(text, kCodeCodabar);
  else errorCount = 1;
  return (candidates.size() < kMaxCandidates && (a != 0 || errorCount != 0)) ? 1 : 0;
}

}  // namespace reader1D
