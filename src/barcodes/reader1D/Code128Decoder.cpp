// Code 128: start fitting, width normalisation, the tolerant codeword builder
// with its symbol repairs, the code-set interpreter and the two decoders.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "barcodes/reader1D/Codewords_1D.h"
#include "barcodes/reader1D/Decoder1D.h"
#include "barcodes/reader1D/TextPlausibility.h"

namespace reader1D {
namespace {

constexpr int32_t kStartTemplates[5][6] = {
    {2, 1, 1, 4, 1, 2},  // Start A
    {2, 1, 1, 2, 1, 4},  // Start B
    {2, 1, 1, 2, 3, 2},  // Start C
    {1, 1, 1, 3, 3, 2},  // the stop's first six elements in reverse order
    {2, 1, 1, 1, 3, 3},  // the stop read backwards from its final bar
};
constexpr int32_t kStopSix[6] = {2, 3, 3, 1, 1, 1};

bool isCode128Pattern(uint64_t p) {
  return p == kCode128StopSix || Codewords_1D::contains(Codewords_1D::instance()->code128A, p);
}

int sadFrom(const int32_t* g, const int32_t* t) {
  int s = 0;
  for (int k = 0; k < 6; ++k) s += std::abs(g[k] - t[k]);
  return s;
}

void snapToStop(int32_t* g, int limit) {
  if (sadFrom(g, kStopSix) <= limit) std::copy(kStopSix, kStopSix + 6, g);
}

// Six module counts brought to eleven modules in place, as
// normaliseCode128Widths does, and their pattern key.
uint64_t normaliseSix(int32_t* w) {
  const auto count = [w](int32_t v) {
    int n = 0;
    for (int k = 0; k < 6; ++k) n += w[k] == v;
    return n;
  };
  int sum = 0;
  for (int k = 0; k < 6; ++k) sum += w[k];
  if (sum > 11 && count(4) == 1) {
    for (int k = 5; k >= 0 && sum > 11; --k) {
      if (w[k] == 4) {
        w[k] = 3;
        --sum;
      }
    }
  }
  if (sum < 11 && count(3) == 1) {
    for (int k = 5; k >= 0 && sum < 11; --k) {
      if (w[k] == 3) {
        w[k] = 4;
        ++sum;
      }
    }
  }
  uint64_t pattern = 0;
  for (int k = 0; k < 6; ++k) {
    // An element outside one hex digit can never form a key; keep it from
    // carrying into its neighbour.
    const uint64_t digit = (w[k] >= 0 && w[k] <= 15) ? static_cast<uint64_t>(w[k]) : 0xF;
    pattern = (pattern << 4) | digit;
  }
  return pattern;
}

// The key of six module counts, the counts themselves left alone (no heap
// copy: the decoder keys every group this way, often several times).
uint64_t packSix(const int32_t* g) {
  int32_t six[6];
  std::copy(g, g + 6, six);
  return normaliseSix(six);
}

bool endsWith(const Classes& w, std::initializer_list<int32_t> tail) {
  if (w.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), w.end() - static_cast<long>(tail.size()));
}

bool startsWith(const Classes& w, std::initializer_list<int32_t> head) {
  if (w.size() < head.size()) return false;
  return std::equal(head.begin(), head.end(), w.begin());
}

}  // namespace

int fitCode128Start(int32_t* six, int tolerance) {
  int best = -1, bestSum = 0;
  for (int t = 0; t < 5; ++t) {
    const int s = sadFrom(six, kStartTemplates[t]);
    if (best < 0 || s < bestSum) {
      best = t;
      bestSum = s;
    }
  }
  if (bestSum > tolerance) return 1;
  std::copy(kStartTemplates[best], kStartTemplates[best] + 6, six);
  return 0;
}

int normaliseCode128Widths(Classes& w, uint64_t& pattern) {
  if (w.size() != 6) return -1;
  pattern = normaliseSix(w.data());
  return 0;
}

bool looksReversedCode128(const Classes& w) {
  const size_t n = w.size();
  if (n < 7) return false;
  if (startsWith(w, {1, 1, 1, 3}) && w[n - 2] == 1) return w[n - 1] == 2;
  if (startsWith(w, {2, 1, 1, 1, 3})) return true;
  if (!endsWith(w, {1, 1, 2})) return false;
  if (w[n - 4] == 2 && w[0] == 1) return w[1] == 1 && w[2] == 1;
  return startsWith(w, {2, 1, 1, 1});
}

bool hasCode128Guards(const Classes& w) {
  const size_t n = w.size();
  if (n < 5) return false;
  if (startsWith(w, {2, 1, 1}) && w[n - 3] == 1 && w[n - 2] == 1 && (w[n - 1] == 1 || w[n - 1] == 2)) return true;
  if (endsWith(w, {3, 3, 1, 1, 1}) || endsWith(w, {3, 1, 1, 1, 2})) return true;
  if (n >= 7) return looksReversedCode128(w);
  return false;
}

int Decoder1D::buildCode128Codewords(Widths& R, Classes& Q, Codewords& out) const {
  out.clear();
  if (Q.size() < 30 || R.size() != Q.size()) return -1;
  const size_t n = R.size();
  int64_t M = 0;
  estimateModule(R, M);
  const size_t G = n - n % 6;

  // Correction pass.
  int64_t barMod = M, spaceMod = M;
  bool startCorrected = false;
  for (size_t j = 0; j + 6 <= G && Q.size() >= j + 6; j += 6) {
    if (j == 0) {
      if (fitCode128Start(&Q[0], 2) == 0) {
        uint64_t sums[2] = {0, 0};
        int64_t classes[2] = {0, 0};
        for (int k = 0; k < 6; ++k) {
          if (Q[k] == 1 || Q[k] == 2) {
            sums[k % 2] += R[k];
            classes[k % 2] += Q[k];
          }
        }
        barMod = classes[0] > 0 ? static_cast<int64_t>(sums[0] / classes[0]) : M;
        spaceMod = classes[1] > 0 ? static_cast<int64_t>(sums[1] / classes[1]) : M;
      } else {
        uint64_t sum = 0;
        for (int k = 0; k < 6; ++k) sum += R[k];
        const int64_t m = static_cast<int64_t>(sum / 11);
        int32_t g[6];
        for (int k = 0; k < 6; ++k) g[k] = quantiseWidth(R[k], m);
        if (fitCode128Start(g, 2) == 0) {
          std::copy(g, g + 6, Q.begin());
          M = m;
          barMod = spaceMod = m;
          startCorrected = true;
        }
      }
    }
    if (isCode128Pattern(packSix(&Q[j]))) continue;
    int32_t g[6];
    std::copy(Q.begin() + static_cast<long>(j), Q.begin() + static_cast<long>(j) + 6, g);
    if (j > 0 && !startCorrected) {
      for (int k = 0; k < 6; ++k) g[k] = quantiseWidth(R[j + k], k % 2 == 0 ? barMod : spaceMod);
    }
    if (j + 6 >= G) snapToStop(g, 2);
    if (isCode128Pattern(packSix(g))) std::copy(g, g + 6, Q.begin() + static_cast<long>(j));
  }

  // Guards and direction.
  {
    int32_t first[6];
    std::copy(Q.begin(), Q.begin() + 6, first);
    if (fitCode128Start(first, 2) != 0) {
      const size_t m = Q.size();
      const int32_t lastFour = Q[m - 4] + Q[m - 3] + Q[m - 2] + Q[m - 1];
      if (!(Q[m - 3] == 1 && Q[m - 2] == 1 && lastFour >= 5 && lastFour <= 7)) return -1;
    }
    if (looksReversedCode128(Q)) {
      std::reverse(R.begin(), R.end());
      std::reverse(Q.begin(), Q.end());
    }
  }

  // Symbol pass.
  int repaired = 0;
  for (size_t i = 0; i < G; i += 6) {
    if (!out.empty() && out.back() == kCode128StopSix) {
      Q.resize(i);
      break;
    }
    if (Q.size() < i + 6) break;
    const bool lastGroup = i + 6 >= G;
    int32_t g[6];
    std::copy(Q.begin() + static_cast<long>(i), Q.begin() + static_cast<long>(i) + 6, g);
    if (i == 0) fitCode128Start(g, 2);
    if (lastGroup) snapToStop(g, 2);
    uint64_t p = packSix(g);
    if (isCode128Pattern(p)) {
      out.push_back(p);
      continue;
    }
    // Repair from the group's own module.
    uint64_t rawSum = 0;
    for (int k = 0; k < 6; ++k) rawSum += R[i + k];
    const int64_t K = static_cast<int64_t>(rawSum / 11);
    for (int k = 0; k < 6; ++k) g[k] = quantiseWidth(R[i + k], K);
    if (lastGroup) snapToStop(g, 2);
    int S = 0;
    for (int k = 0; k < 6; ++k) S += g[k];
    p = packSix(g);
    // A re-quantised group that already packs to a symbol (the packing
    // narrows or widens its one 4 or 3) is taken before any module is moved,
    // whatever its sum: it is what the group's own module reads, and a moved
    // module is only a guess.
    bool kept = isCode128Pattern(p);
    double e[6];
    auto residuals = [&]() {
      for (int k = 0; k < 6; ++k) {
        e[k] = static_cast<double>(R[i + k]) - static_cast<double>(K) * static_cast<double>(g[k]);
      }
    };
    if (!kept && S == 11) {
      residuals();
      for (;;) {
        int pair = -1;
        double bestScore = -1.0;
        for (int k = 0; k < 5; ++k) {
          if ((e[k] > 0 && e[k + 1] < 0) || (e[k] < 0 && e[k + 1] > 0)) {
            const double score = std::fabs(e[k]) + std::fabs(e[k + 1]);
            if (score > bestScore) {
              bestScore = score;
              pair = k;
            }
          }
        }
        if (pair < 0) return -1;
        const int from = (e[pair] > 0 && e[pair + 1] < 0) ? pair + 1 : pair;
        const int to = from == pair ? pair + 1 : pair;
        --g[from];
        ++g[to];
        p = packSix(g);
        if (isCode128Pattern(p)) {
          kept = true;
          break;
        }
        ++g[from];
        --g[to];
        e[pair] = 0.0;
        e[pair + 1] = 0.0;
      }
    } else if (!kept) {
      // Elements already tried are marked and passed over, rather than given
      // an extreme residual, so that every element is tried once and the
      // search always ends.
      residuals();
      bool tried[6] = {false, false, false, false, false, false};
      const bool tooWide = S > 11;
      for (;;) {
        int pick = -1;
        for (int k = 0; k < 6; ++k) {
          if (tried[k]) continue;
          if (pick < 0 || (tooWide ? e[k] < e[pick] : e[k] > e[pick])) pick = k;
        }
        if (pick < 0) return -1;
        g[pick] += tooWide ? -1 : 1;
        p = packSix(g);
        if (isCode128Pattern(p)) {
          kept = true;
          break;
        }
        g[pick] -= tooWide ? -1 : 1;
        tried[pick] = true;
      }
    }
    std::copy(g, g + 6, Q.begin() + static_cast<long>(i));
    out.push_back(p);
    ++repaired;
  }

  const double v = static_cast<double>(out.size());
  if (out.size() < 6 || !hasCode128Guards(Q)) return -1;
  const double share = repaired / v;
  if (share > 0.4 || repaired > 5) return -1;
  if (strictMode && (share > 0.15 || repaired > 3)) return -1;
  return 0;
}

bool Decoder1D::matchCheckCharacter(int expected, int codeSet, const std::string& expectedName,
                                    const std::string& checkText, std::string& out) const {
  if (expected < code128ControlLow || expectedName.size() < 2 || codeSet == 2) return false;
  const std::string prefix = expectedName.substr(0, expectedName.size() - 1);
  if (!out.empty() && !prefix.empty()) {
    const size_t pos = out.find(prefix);
    if (pos != std::string::npos) {
      out.resize(pos);
      return true;
    }
  }
  if (expectedName == "HT") {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return true;
  }
  return expectedName == checkText;
}

int Decoder1D::interpretCode128(const Codewords& c, std::string& out) const {
  out.clear();
  const size_t n = c.size();
  if (n < 3) return -1;
  const auto tables = Codewords_1D::instance();
  auto value = [](uint64_t p) { return code128PatternIndex(p); };

  int set = 0;
  uint64_t sum = 0;
  bool haveStart = true;
  if (c[0] == 0x211412) {
    set = 0;
    sum = 103;
  } else if (c[0] == 0x211214) {
    set = 1;
    sum = 104;
  } else if (c[0] == 0x211232) {
    set = 2;
    sum = 105;
  } else {
    haveStart = false;
    uint64_t S = 0;
    for (size_t t = 0; t + 2 < n; ++t) {
      const int v = value(c[t]);
      if (v >= 0) S += (t + 1) * static_cast<uint64_t>(v);
    }
    const int K = value(c[n - 2]);
    int found = -1;
    for (int k = 0; k < 3 && found < 0; ++k) {
      if (K >= 0 && (S + 103 + k) % 103 == static_cast<uint64_t>(K)) found = k;
    }
    if (found < 0) return -1;
    set = found;
    switch (c[0] & 0xFF) {
      case 0x12: set = 0; break;
      case 0x14: set = 1; break;
      case 0x32: set = 2; break;
      default: break;
    }
    sum = 0;
  }

  std::string checkText;
  size_t functions = 0;
  // FNC 4 in set A or B is read, not only counted as a function character:
  // one alone adds 128 to the next data character (ISO 8859-1 above 127,
  // written into the text in UTF-8 as all 1D texts are), two in a row switch
  // that on for every character until the next pair, as the symbology
  // defines it. Dropping it would give the plain character in place of the
  // extended one, a wrong text for symbols that carry Latin-1 data. The
  // check character is read without it.
  bool extendOne = false, extendAll = false, lastExtended = false;
  char lastPlain = 0;
  for (size_t l = 1; l < n; ++l) {
    if (c[l] == kCode128StopSix) {
      const int p = value(c[l - 1]);
      if (out.size() < 2) break;
      if (set == 0 && p >= code128ControlLow) {
        checkText = tables->code128Text(c[l - 1], 0);
      } else if (set == 2) {
        checkText = out.substr(out.size() - 2);
        if (p < 99 || (p == 99 && checkText == "99")) out.resize(out.size() - 2);
      } else {
        checkText = lastExtended ? std::string(1, lastPlain) : out.substr(out.size() - 1);
        if (p <= code128ControlHigh) out.resize(out.size() - (lastExtended ? 2 : 1));
      }
      break;
    }
    const int v = value(c[l]);
    if (v >= 0) sum += static_cast<uint64_t>(v) * l;
    const std::string name = tables->code128Text(c[l], set);
    if (name.find("Start ") != std::string::npos) return -1;
    const bool function = (set == 0 && v >= code128ControlLow && v <= code128ControlHigh) ||
                          name.find("FNC") != std::string::npos;
    if (function) {
      ++functions;
      if (name == "HT") out += "   ";
      if (functions > n / 3) return -1;
      if (name == "FNC 4" && set != 2) {
        if (extendOne) {
          extendOne = false;
          extendAll = !extendAll;
        } else {
          extendOne = true;
        }
      }
      continue;
    }
    if (set == 0 && name == "CODE B") set = 1;
    else if (set == 0 && name == "CODE C") set = 2;
    else if (set == 1 && name == "CODE A") set = 0;
    else if (set == 1 && name == "CODE C") set = 2;
    else if (set == 2 && name == "CODE A") set = 0;
    else if (set == 2 && name == "CODE B") set = 1;
    else if (set != 2 && name.size() == 1 && extendOne != extendAll) {
      const unsigned extended = static_cast<unsigned char>(name[0]) + 128u;
      out += static_cast<char>(0xC0 | (extended >> 6));
      out += static_cast<char>(0x80 | (extended & 0x3F));
      extendOne = false;
      lastExtended = true;
      lastPlain = name[0];
      continue;
    } else {
      out += name;
      extendOne = false;
    }
    lastExtended = false;
  }

  if (c[n - 1] != kCode128StopSix) {
    const int w = value(c[n - 1]);
    if (w >= 0 && (sum - (n - 1) * static_cast<uint64_t>(w)) % 103 == static_cast<uint64_t>(w)) return 0;
  }
  if (haveStart) {
    const int K = value(c[n - 2]);
    const uint64_t x = (sum - (n - 2) * static_cast<uint64_t>(static_cast<int64_t>(K))) % 103;
    const std::string E = code128SymbolName(static_cast<int>(x), set);
    if (matchCheckCharacter(static_cast<int>(x), set, E, checkText, out)) return 0;
    if (K >= 0 && x == static_cast<uint64_t>(K) && !out.empty() && !isImplausibleText(out)) return 0;
    return -1;
  }
  uint64_t S = 103 + static_cast<uint64_t>(set);
  for (size_t t = 0; t + 2 < n; ++t) {
    const int v = value(c[t]);
    if (v >= 0) S += (t + 1) * static_cast<uint64_t>(v);
  }
  const int x = static_cast<int>(S % 103);
  const std::string E = code128SymbolName(x, set);
  if (E == checkText) {
    out = tables->code128Text(c[0], set) + out;
    return isImplausibleText(out) ? -1 : 0;
  }
  matchCheckCharacter(x, set, E, checkText, out);
  return 0;
}

int Decoder1D::decodeCode128(const Widths& raw, const Classes& quantised) {
  resetWorkingState(raw, quantised);
  if (quantWidths.size() > 6) fitCode128Start(&quantWidths[0], 2);
  workWidths = quantWidths;
  if (looksReversedCode128(quantWidths)) {
    std::reverse(rawWidths.begin(), rawWidths.end());
    std::reverse(workWidths.begin(), workWidths.end());
  }
  {
    long d = -1;
    if (endsWith(workWidths, {1, 1, 1, 2})) d = static_cast<long>(workWidths.size()) - 7;
    else if (endsWith(workWidths, {3, 1, 1, 1})) d = static_cast<long>(workWidths.size());
    if (d > 0 && d % 6 != 0) {
      const long cut = d % 6;
      workWidths.erase(workWidths.begin(), workWidths.begin() + cut);
      rawWidths.erase(rawWidths.begin(), rawWidths.begin() + cut);
    }
  }
  if (buildCode128Codewords(rawWidths, workWidths, codewords) == 0) {
    const int rc = interpretCode128(codewords, text);
    if (rc == -1 || text.empty()) ++errorCount;
    addCandidate(text, kCodeCode128);
    if (rc == 0 && errorCount == 0 && text.size() > 3) return 0;
  }
  errorCount = 0;
  workWidths = quantWidths;
  std::reverse(rawWidths.begin(), rawWidths.end());
  std::reverse(workWidths.begin(), workWidths.end());
  if (buildCode128Codewords(rawWidths, workWidths, codewords) != 0) {
    ++errorCount;
    std::reverse(rawWidths.begin(), rawWidths.end());
    std::reverse(workWidths.begin(), workWidths.end());
  }
  if (errorCount > 0) return 1;
  const int rc = interpretCode128(codewords, text);
  if (rc == -1 || text.size() <= 3) ++errorCount;
  addCandidate(text, kCodeCode128);
  if (candidates.size() >= kMaxCandidates) return 0;
  return (rc == 0 && errorCount == 0 && text.size() > 5) ? 0 : 1;
}

int Decoder1D::decodeCode128Grouped(const Widths& raw, const Classes& quantised) {
  resetWorkingState(raw, quantised);
  if (quantWidths.size() < 6 || rawWidths.size() != quantWidths.size()) return -1;
  int32_t tpl[6];
  std::copy(quantWidths.begin(), quantWidths.begin() + 6, tpl);
  if (fitCode128Start(tpl, 2) != 0) {
    uint64_t sum = 0;
    for (int k = 0; k < 6; ++k) sum += rawWidths[k];
    const int64_t m = static_cast<int64_t>(sum / 11);
    for (int k = 0; k < 6; ++k) tpl[k] = quantiseWidth(rawWidths[k], m);
    if (fitCode128Start(tpl, 1) != 0) return -1;
  }
  std::copy(tpl, tpl + 6, quantWidths.begin());
  bool reversed = false;
  size_t first = 0;
  if (tpl[0] == 1) {
    reversed = true;
  } else if (tpl[0] == 2 && tpl[3] == 1) {
    reversed = true;
    first = 1;
  }
  Widths groupedRaw;
  Classes groupedQuant;
  const size_t n = quantWidths.size();
  for (size_t k = first, index = 0; k + 6 <= n; k += 6, ++index) {
    Widths r(rawWidths.begin() + static_cast<long>(k), rawWidths.begin() + static_cast<long>(k) + 6);
    Classes q(quantWidths.begin() + static_cast<long>(k), quantWidths.begin() + static_cast<long>(k) + 6);
    if (reversed) {
      std::reverse(r.begin(), r.end());
      std::reverse(q.begin(), q.end());
      groupedRaw.insert(groupedRaw.begin(), r.begin(), r.end());
      groupedQuant.insert(groupedQuant.begin(), q.begin(), q.end());
    } else {
      groupedRaw.insert(groupedRaw.end(), r.begin(), r.end());
      groupedQuant.insert(groupedQuant.end(), q.begin(), q.end());
    }
    if (index > 0) {
      int32_t probe[6];
      std::copy(q.begin(), q.end(), probe);
      if (fitCode128Start(probe, 0) == 0) break;
    }
  }
  rawWidths = groupedRaw;
  workWidths = groupedQuant;
  if (buildCode128Codewords(rawWidths, workWidths, codewords) != 0) {
    ++errorCount;
    return -1;
  }
  const int rc = interpretCode128(codewords, text);
  if (rc == -1 || text.empty()) ++errorCount;
  addCandidate(text, kCodeCode128);
  if (rc == 0 && errorCount == 0 && text.size() > 3) return 0;
  ++errorCount;
  return -1;
}

}  // namespace reader1D
