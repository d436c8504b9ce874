// Code 39, Code 93 and Code 11: guard fits, packers, interpreters, the
// tolerant Code 39 symbol matcher and the three decoders.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "barcodes/reader1D/Codewords_1D.h"
#include "barcodes/reader1D/Decoder1D.h"
#include "barcodes/reader1D/TextPlausibility.h"
#include "common/text/StringUtils.h"

namespace reader1D {
namespace {

// The start/stop character of Code 39 has nine elements. Each template holds the first eight met
// when entering it, 2 being wide: read normally, or from its far side. The two differ in four
// places, so no pattern can be within one element of both.
constexpr int32_t kCode39Forward[8] = {1, 2, 1, 1, 2, 1, 2, 1};
constexpr int32_t kCode39Backward[8] = {1, 1, 2, 1, 2, 1, 1, 2};
// These two are mirror images that differ in only two places. A pattern such as 1 2 2 2 1 is
// therefore one element away from both, and the tie rule of bestTemplate makes it forward.
constexpr int32_t kCode11Forward[5] = {1, 1, 2, 2, 1};
constexpr int32_t kCode11Backward[5] = {1, 2, 2, 1, 1};

// Packs one element per four bits, the first element highest, so 1 2 1 becomes 0x121. Elements
// above clampAbove are stored as wideValue; passing INT32_MAX keeps real widths, as Code 93 needs.
// At most sixteen elements fit in the result.
uint64_t packDigits(const int32_t* w, size_t count, int32_t clampAbove, int32_t wideValue) {
  uint64_t p = 0;
  for (size_t k = 0; k < count; ++k) {
    int32_t v = w[k] > clampAbove ? wideValue : w[k];
    // A value outside 0 to 15 becomes 0xF so that it cannot spill into the digits of its
    // neighbours.
    const uint64_t digit = (v >= 0 && v <= 15) ? static_cast<uint64_t>(v) : 0xF;
    p = (p << 4) | digit;
  }
  return p;
}

int differences(const int32_t* a, const int32_t* b, size_t count) {
  int d = 0;
  for (size_t k = 0; k < count; ++k) d += a[k] != b[k];
  return d;
}

// Best of two templates: 0 forward, 1 backward, -1 none; ties go to the first.
int bestTemplate(const int32_t* w, const int32_t* fwd, const int32_t* bwd, size_t count, int limit, int& diff) {
  const int df = differences(w, fwd, count);
  const int db = differences(w, bwd, count);
  const int best = db < df ? 1 : 0;
  diff = std::min(df, db);
  // The limit is exclusive. diff is set even when no template is close enough, and callers compare
  // it afterwards.
  return diff < limit ? best : -1;
}

size_t countDigits(const std::string& s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return StringUtils::IsDigitChar(c); }));
}

}  // namespace

// ---------------------------------------------------------------- Code 39

bool fitCode39Guards(const Widths& raw, Classes& q, bool& reversed) {
  const size_t n = raw.size();
  if (n < 9 || q.size() < 9 || q.size() != n) return false;
  const auto [mn, mx] = std::minmax_element(raw.begin(), raw.begin() + 8);
  const double m = static_cast<double>(*mn), M = static_cast<double>(*mx);
  // The lower of the two limits wins. With a narrowest element of 4 and a widest of 10, the
  // midpoint is 7 but 1.5 times the narrowest is 6, so 6 is used.
  const double t = std::min((m + M) / 2.0, 1.5 * m);

  int diff2 = 0;
  const int best2 = bestTemplate(&q[0], kCode39Forward, kCode39Backward, 8, 6, diff2);
  if (best2 >= 0 && diff2 <= 1) {
    std::copy_n(best2 == 0 ? kCode39Forward : kCode39Backward, 8, q.begin());
    reversed = best2 == 1;
    return true;
  }
  bool success = false;
  int32_t cls[8];
  for (int k = 0; k < 8; ++k) cls[k] = static_cast<double>(raw[k]) > t ? 2 : 1;
  {
    const int df = differences(cls, kCode39Forward, 8);
    const int db = differences(cls, kCode39Backward, 8);
    const int best = db < df ? 1 : 0;
    const int diff = std::min(df, db);
    if (diff < diff2 && diff <= 1) {
      std::copy_n(best == 0 ? kCode39Forward : kCode39Backward, 8, q.begin());
      reversed = best == 1;
      success = true;
    }
  }
  // The far guard is read from the outside inwards, still with the threshold taken from the first
  // eight elements. Seen this way, a normally placed symbol shows the backward template, so a
  // forward match here means the line runs in reverse.
  for (int k = 0; k < 8; ++k) cls[k] = static_cast<double>(raw[n - 1 - k]) > t ? 2 : 1;
  int diff4 = 0;
  const int best4 = bestTemplate(cls, kCode39Forward, kCode39Backward, 8, 9, diff4);
  if (best4 >= 0 && diff4 <= 1) {
    const int32_t* tpl = best4 == 0 ? kCode39Forward : kCode39Backward;
    for (int k = 0; k < 8; ++k) q[n - 1 - k] = tpl[k];
    if (best4 == 0) reversed = true;
    return true;
  }
  return success;
}

// A character takes nine elements plus a gap, except the last, which has no gap. With 29 elements
// the loop packs those at 0 and 10, and the remaining nine at 20 form the third codeword.
int packCode39(const Classes& quantised, Codewords& out) {
  out.clear();
  const size_t n = quantised.size();
  if (n < 10) return -1;
  size_t k = 0;
  for (; k + 10 <= n; k += 10) out.push_back(packDigits(&quantised[k], 9, 1, 2));
  if (n - k >= 9) out.push_back(packDigits(&quantised[k], 9, 1, 2));
  return 0;
}

// The first codeword is skipped without a check. The last one may be data, because
// matchCode39Symbols adds no stop, or it may be the stop left by packCode39. With two codewords or
// fewer, out keeps its old content.
int interpretCode39(const Codewords& c, std::string& out) {
  const size_t n = c.size();
  if (n <= 2) return 1;
  out.clear();
  const auto tables = Codewords_1D::instance();
  bool endedEarly = false;
  for (size_t i = 1; i + 1 < n; ++i) {
    if (c[i] == kCode39StartStop) {
      endedEarly = true;
      break;
    }
    if (!Codewords_1D::contains(tables->code39, c[i])) return 1;
    out += tables->code39Text(c[i]);
  }
  if (!endedEarly) {
    const uint64_t last = c[n - 1];
    if (Codewords_1D::contains(tables->code39, last)) {
      // A last codeword missing from the table is accepted if it resembles the stop. The shift
      // drops the ninth element and the mask drops the first, so only elements two to eight must
      // agree.
      out += tables->code39Text(last);
    } else if (((last >> 4) & 0xFFFFFFF) != ((kCode39StartStop >> 4) & 0xFFFFFFF)) {
      return 1;
    }
  }
  if (isImplausibleText(out)) return 1;
  // A plus sign followed by a capital stands for the lowercase letter, so A+B+B becomes Abb: the
  // inner loop replaces both pairs at once. Any other plus sign stays in the text. This runs after
  // the plausibility test, which therefore sees the unshifted text.
  for (size_t pos = out.find('+'); pos != std::string::npos; pos = out.find('+', pos)) {
    if (pos + 1 < out.size() && out[pos + 1] >= 'A' && out[pos + 1] <= 'Z') {
      const std::string pair = out.substr(pos, 2);
      const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(out[pos + 1])));
      for (size_t at = out.find(pair); at != std::string::npos; at = out.find(pair, at)) {
        out.replace(at, 2, 1, lower);
      }
    } else {
      ++pos;
    }
  }
  return out.empty() ? -1 : 0;
}

// Reads ten elements at a time in forward order, so the caller must already have turned the widths
// round. The start is assumed rather than read, and the final character is not visited. Doubtful
// characters add to the cost K, which decides at the end whether the reading stands; one that
// cannot be repaired ends the reading at once.
int Decoder1D::matchCode39Symbols(const Widths& R, Classes& classes, Codewords& out) const {
  const size_t n = R.size();
  if (n <= 9) return -1;
  out.assign(1, kCode39StartStop);
  classes.assign({1, 2, 1, 1, 2, 1, 2, 1, 1, 1});
  const auto tables = Codewords_1D::instance();
  auto valid = [&](const int32_t* cls) { return Codewords_1D::contains(tables->code39, packDigits(cls, 9, 2, 2)); };

  const int64_t m = static_cast<int64_t>(*std::min_element(R.begin(), R.begin() + 10));
  // For 49 elements this gives 4, so the loop visits characters 1 to 3. The block ending at 10 * C
  // - 1 stays inside R.
  const size_t C = (n - 1) / 10;
  double K = 0.0;
  for (size_t j = 1; j < C; ++j) {
    const uint64_t* w = &R[10 * j];
    int32_t cls[10];
    auto classify = [&](double threshold) {
      for (int k = 0; k < 10; ++k) cls[k] = static_cast<double>(w[k]) > threshold ? 2 : 1;
    };
    auto accept = [&]() {
      out.push_back(packDigits(cls, 9, 2, 2));
      classes.insert(classes.end(), cls, cls + 10);
    };
    // The first try uses the narrowest of the first ten elements as the module. If that is 3 the
    // threshold is 5.01, so a width of 5 is narrow and 6 is wide.
    classify(1.67 * static_cast<double>(m));
    if (valid(cls)) {
      accept();
      continue;
    }
    uint64_t sum = 0;
    for (int k = 0; k < 9; ++k) sum += w[k];
    // Six narrow and three wide elements make twelve modules when wide is twice narrow, so a
    // twelfth of the character's width is its own module. It is only worth a second try if it lies
    // more than 5 % from m.
    const int64_t u = static_cast<int64_t>(sum / 12);
    if (std::llabs(u - m) > static_cast<int64_t>(0.05 * static_cast<double>(m))) {
      classify(1.67 * static_cast<double>(u));
      if (valid(cls)) {
        K += 0.34;
        accept();
        continue;
      }
    }
    K += 1.0;
    int modules = 0;
    for (int k = 0; k < 9; ++k) modules += cls[k];
    bool repaired = false;
    // Twelve modules mean the number of wide elements is right, so the fault must be in their
    // placement. One module is moved between neighbours whose residuals have opposite signs,
    // starting with the largest combined residual.
    if (modules == 12) {
      double e[9];
      for (int k = 0; k < 9; ++k) e[k] = static_cast<double>(w[k]) - static_cast<double>(u) * cls[k];
      for (;;) {
        int pair = -1;
        double bestScore = -1.0;
        for (int k = 0; k < 8; ++k) {
          if ((e[k] > 0 && e[k + 1] < 0) || (e[k] < 0 && e[k + 1] > 0)) {
            const double score = std::fabs(e[k]) + std::fabs(e[k + 1]);
            if (score > bestScore) {
              bestScore = score;
              pair = k;
            }
          }
        }
        if (pair < 0) return -1;
        int32_t trial[10];
        std::copy(cls, cls + 10, trial);
        // The module leaves the element that is too thin for its class. With u = 10, a wide
        // element of 17 has residual -3 and a narrow neighbour of 16 has +6, so classes 2 1 become
        // 1 2.
        const int from = (e[pair] > 0 && e[pair + 1] < 0) ? pair + 1 : pair;
        const int to = from == pair ? pair + 1 : pair;
        --trial[from];
        ++trial[to];
        for (int k = 0; k < 9; ++k) trial[k] = std::min(trial[k], 2);
        if (valid(trial)) {
          std::copy(trial, trial + 10, cls);
          repaired = true;
          break;
        }
        // Zeroed residuals fail the strict sign tests, so this pair cannot be picked again and the
        // loop must end.
        e[pair] = 0.0;
        e[pair + 1] = 0.0;
      }
    } else {
      // Narrow elements get the residual R - u, wide ones R - 2u.
      double e[9];
      bool tried[9] = {};
      for (int k = 0; k < 9; ++k) e[k] = static_cast<double>(w[k]) - static_cast<double>(u) * cls[k];
      // With more than twelve modules, the element thinnest for its class loses one; with fewer,
      // the one widest for its class gains one. Each trial starts again from cls, so only a single
      // element is ever changed, and the search stops after nine tries.
      const bool tooMany = modules > 12;
      for (;;) {
        int pick = -1;
        for (int k = 0; k < 9; ++k) {
          if (tried[k]) continue;
          if (pick < 0 || (tooMany ? e[k] < e[pick] : e[k] > e[pick])) pick = k;
        }
        if (pick < 0) return -1;
        int32_t trial[10];
        std::copy(cls, cls + 10, trial);
        trial[pick] += tooMany ? -1 : 1;
        for (int k = 0; k < 9; ++k) trial[k] = std::min(trial[k], 2);
        if (valid(trial)) {
          std::copy(trial, trial + 10, cls);
          repaired = true;
          break;
        }
        tried[pick] = true;
      }
    }
    if (repaired) accept();
  }
  // The count includes the assumed start. A repaired character costs 1 and a rescaled one 0.34.
  // With five codewords, one repair and two rescalings cost 1.68 and pass, while two repairs reach
  // 2 and fail. Readings of eleven or more codewords may cost up to just under half their length,
  // unless digits are preferred.
  const double v = static_cast<double>(out.size());
  if (!preferDigits && out.size() >= 11 && K < 0.5 * v) return 0;
  if (K < std::floor(v / 2.0) && K < 2.0) return 0;
  return -1;
}

// Reads the line by two independent routes, fixed patterns and tolerant matching, and counts the
// failures of each in P and M to choose the text. A result of 1 does not mean that nothing was
// added: a candidate may be stored although errors were counted.
int Decoder1D::decodeCode39(const Widths& raw, const Classes& quantised) {
  resetWorkingState(raw, quantised);
  bool reversed = false;
  if (!fitCode39Guards(rawWidths, quantWidths, reversed)) {
    if (rawWidths.size() < 10 || quantWidths.size() != rawWidths.size()) return 1;
    // When the given classes lead to no guard, all elements are classified anew around the
    // midpoint of the first eight, and the fit gets one more try.
    const auto [mn, mx] = std::minmax_element(rawWidths.begin(), rawWidths.begin() + 8);
    const uint64_t threshold = (*mn + *mx) / 2;
    for (size_t i = 0; i < rawWidths.size(); ++i) quantWidths[i] = rawWidths[i] > threshold ? 2 : 1;
    if (!fitCode39Guards(rawWidths, quantWidths, reversed)) return 1;
  }
  if (reversed) std::reverse(quantWidths.begin(), quantWidths.end());

  // Pattern route.
  std::string textA;
  int P = 0;
  bool okA = false;
  if (packCode39(quantWidths, codewords) != 0) {
    P = 1;
  } else {
    okA = interpretCode39(codewords, textA) == 0;
  }
  if (!okA) {
    // The guards may have misjudged the direction, so the same classes are tried the other way
    // round.
    std::reverse(quantWidths.begin(), quantWidths.end());
    if (packCode39(quantWidths, codewords) != 0) {
      P += 1;
    } else {
      // A symbol without a trailing gap leaves a remainder of 9, so a text found in this direction
      // still carries a point and gives way to a matching route that had no failure.
      if (quantWidths.size() % 10 > 2) P += 1;
      if (interpretCode39(codewords, textA) != 0) P += 1;
    }
  }

  // Matching route.
  if (reversed) std::reverse(rawWidths.begin(), rawWidths.end());
  std::string textB;
  int M = 0;
  if (matchCode39Symbols(rawWidths, moduleWidths, codewords) != 0) M = 1;
  if (interpretCode39(codewords, textB) != 0) M += 1;

  bool haveText = true;
  if (P > 0 && M == 0) {
    text = textB;
  } else if (P == 0 && M > 0) {
    text = textA;
  } else if (P == M) {
    // With equal counts the longer text wins, and the matching route on equal length. If both
    // routes failed equally, the text is kept but the error makes the final result 1.
    text = textA.size() > textB.size() ? textA : textB;
    if (P > 0) ++errorCount;
  } else {
    text.clear();
    haveText = false;
  }
  if (!haveText || text.size() <= 3) {
    ++errorCount;
    return 1;
  }
  const double L = static_cast<double>(text.size());
  const size_t D = countDigits(text);
  const size_t U = static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }));
  // Texts with few digits are held back. Ten characters with three digits fall below 3.5 and are
  // refused, unless they meet one of the two letter shapes below; five digits are enough at any
  // length.
  if (D < 5 && static_cast<double>(D) < std::max(0.35 * L, 2.0)) {
    if (preferDigits) return 1;
    if (!((U == 7 && text.size() == 7) || (U == 4 && text.size() == 6))) return 1;
  }
  addCandidate(text, kCodeCode39);
  return (candidates.size() < kMaxCandidates && errorCount == 0) ? 0 : 1;
}

// ---------------------------------------------------------------- Code 93

namespace {

// The value (0-46) of a Code 93 character from its text in the table: the
// 43 plain characters in the standard's order, then the four shifts.
int code93Value(const std::string& t) {
  static const std::string kPlain = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
  if (t.size() != 1) return -1;
  // The cast matters where char is signed: the byte would then be negative and match none of these
  // labels.
  switch (static_cast<unsigned char>(t[0])) {
    case 0xC4: return 43;
    case 0xCF: return 44;
    case 0xD6: return 45;
    case 0xC3: return 46;
    default: break;
  }
  const size_t at = kPlain.find(t[0]);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

// Weighted sum modulo 47 of the first `count` values, weights 1.. from the
// right, restarting after `maxWeight`.
int code93CheckValue(const std::vector<int>& values, size_t count, int maxWeight) {
  int sum = 0, weight = 1;
  // For the values 10, 11, 12 the sum is 12 * 1 + 11 * 2 + 10 * 3 = 64, which gives 17.
  for (size_t i = count; i-- > 0;) {
    sum += values[i] * weight;
    if (++weight > maxWeight) weight = 1;
  }
  return sum % 47;
}

// Packs one six-element character, correcting a ten- or eight-module
// character by its widest element; 0 when it is not a Code 93 character.
uint64_t code93Character(const int32_t* widths) {
  const auto tables = Codewords_1D::instance();
  int32_t g[6];
  std::copy_n(widths, 6, g);
  uint64_t p = packDigits(g, 6, INT32_MAX, 0);
  if (Codewords_1D::contains(tables->code93, p)) return p;
  int sum = 0;
  for (int32_t v : g) sum += v;
  int32_t* largest = std::max_element(g, g + 6);
  // A Code 93 character spans nine modules. Being one off is blamed on the widest element, the
  // first of them if several are equal: 1 1 1 5 1 1 sums to 10 and becomes 1 1 1 4 1 1. Any other
  // sum is left alone and yields 0.
  if (sum == 10) --*largest;
  else if (sum == 8) ++*largest;
  p = packDigits(g, 6, INT32_MAX, 0);
  return Codewords_1D::contains(tables->code93, p) ? p : 0;
}

}  // namespace

// Returns 0 on success, -1 or 1 when the line cannot be read as a whole, and 2 when every
// character was read but the check failed. decodeCode93 depends on that difference.
int buildCode93Codewords(const Classes& w, Codewords& out) {
  const size_t n = w.size();
  if (n < 7) return -1;
  out.clear();
  // Every character has six elements and the stop is followed by one closing bar, so a whole
  // symbol leaves no remainder here. The error is only reported after the loop, so out still
  // receives the characters that can be read.
  bool error = (n - 7) % 6 != 0;
  if (packDigits(&w[0], 6, INT32_MAX, 0) != kCode93StartStop) return 1;
  if (n < 13) return 1;
  // Start, stop and closing bar take 13 elements. With 37 elements h is 4: two data characters,
  // then C and K. At least three are required, which also keeps the subtraction of 2 below from
  // wrapping.
  const size_t h = (n - 13) / 6;
  if (h < 3) return 1;
  const auto tables = Codewords_1D::instance();
  // Characters 1..h: the data, then the two check characters C and K, which
  // the text leaves out but which must agree with it.
  std::vector<int> values;
  for (size_t i = 1; i <= h; ++i) {
    const uint64_t p = code93Character(&w[6 * i]);
    if (p != 0 && i + 2 <= h) out.push_back(p);
    if (p == 0) {
      error = true;
      values.push_back(-1);
    } else {
      values.push_back(code93Value(tables->code93.at(p)));
    }
  }
  if (error) return 1;
  const size_t data = values.size() - 2;
  // C covers the data with weights up to 20; K covers the data and C with weights up to 15, hence
  // data + 1.
  if (std::find(values.begin(), values.end(), -1) != values.end() ||
      code93CheckValue(values, data, 20) != values[data] || code93CheckValue(values, data + 1, 15) != values[data + 1])
    return 2;
  return 0;
}

int interpretCode93(const Codewords& c, std::string& out) {
  // An empty input counts as success and leaves out as it was, so the caller must have cleared it.
  if (c.empty()) return 0;
  out.clear();
  const auto tables = Codewords_1D::instance();
  for (uint64_t p : c) {
    auto it = tables->code93.find(p);
    // An unknown codeword ends the text; what was read before it is kept.
    if (it == tables->code93.end()) break;
    out += it->second;
  }
  return out.empty() ? -1 : 0;
}

// If the given classes fail, including on their check characters, the widths are quantised again
// with an estimated module before the line is judged. Partial readings can still become
// candidates, but the counted error then makes the result 1 unless the candidate list is full.
int Decoder1D::decodeCode93(const Widths& raw, const Classes& quantised) {
  resetWorkingState(raw, quantised);
  int built = buildCode93Codewords(quantWidths, codewords);
  if (built != 0) {
    int64_t module = 10000;
    estimateModule(rawWidths, module);
    if (module != 0) {
      if (barModule == 0) barModule = module;
      quantWidths.resize(rawWidths.size());
      for (size_t i = 0; i < rawWidths.size(); ++i) quantWidths[i] = quantiseWidth(rawWidths[i], module);
      built = buildCode93Codewords(quantWidths, codewords);
      if (built != 0) ++errorCount;
    } else {
      ++errorCount;
    }
  }
  // Every character read but the check characters disagree: a misread, never
  // a candidate.
  if (built == 2) return 1;
  const int rc = interpretCode93(codewords, text);
  if (rc == -1 || rawWidths.size() < 7 || (rawWidths.size() - 7) % 6 != 0) ++errorCount;
  addCandidate(text, kCodeCode93);
  if (candidates.size() >= kMaxCandidates) return 0;
  return (rc == 0 && errorCount == 0) ? 0 : 1;
}

// ---------------------------------------------------------------- Code 11

bool fitCode11Guards(const Widths& raw, Classes& q) {
  const size_t n = raw.size();
  if (n < 15 || q.size() < 15 || q.size() != n) return false;
  // The product is cut to a whole number: a narrowest element of 3 gives 4, so 4 is still narrow
  // and 5 is wide.
  const uint64_t t = static_cast<uint64_t>(1.5 * static_cast<double>(*std::min_element(raw.begin(), raw.begin() + 10)));
  bool result = false;
  int32_t cls[5];
  for (int k = 0; k < 5; ++k) cls[k] = raw[k] > t ? 2 : 1;
  int diff = 0;
  int best = bestTemplate(cls, kCode11Forward, kCode11Backward, 5, 3, diff);
  if (best >= 0 && diff <= 1) {
    std::copy_n(best == 0 ? kCode11Forward : kCode11Backward, 5, q.begin());
    result = true;
  }
  for (int k = 0; k < 5; ++k) cls[k] = raw[n - 1 - k] > t ? 2 : 1;
  best = bestTemplate(cls, kCode11Forward, kCode11Backward, 5, 3, diff);
  if (best >= 0 && diff <= 1) {
    const int32_t* tpl = best == 0 ? kCode11Forward : kCode11Backward;
    for (int k = 0; k < 5; ++k) q[n - 1 - k] = tpl[k];
    result = true;
  }
  return result;
}

int packCode11(const Classes& quantised, Codewords& out) {
  const size_t n = quantised.size();
  if (n < 15) return -1;
  out.clear();
  const size_t most = n / 6 + 1;
  // Five elements and a gap make six, and the last character needs no gap: 17 elements give
  // codewords at 0, 6 and 12.
  for (size_t k = 0; k + 5 <= n && out.size() < most; k += 6) out.push_back(packDigits(&quantised[k], 5, 2, 2));
  return 0;
}

int interpretCode11(const Codewords& c, std::string& out) {
  out.clear();
  const size_t n = c.size();
  if (n < 3) return 1;
  const auto tables = Codewords_1D::instance();
  for (size_t i = 1; i + 1 < n; ++i) {
    if (c[i] == kCode11StartStop) return 1;  // the start/stop ended the reading before the last codeword
    if (!Codewords_1D::contains(tables->code11, c[i])) return 1;
    out += tables->code11.at(c[i]);
  }
  if (isImplausibleText(out)) return 1;
  // A text of 4 to 10 characters between two start/stop codewords is accepted without its check
  // characters. Other lengths, or a missing frame, must pass them. On failure out may hold a
  // partial text.
  const bool framed = c[0] == kCode11StartStop && c[n - 1] == kCode11StartStop;
  if (framed && out.size() >= 4 && out.size() <= 10) return 0;
  if (out.size() > 3 && checkCode11CheckCharacters(out, c[n - 1] == kCode11StartStop) == 0) return 0;
  return -1;
}

int Decoder1D::decodeCode11(const Widths& raw, const Classes& quantised) {
  // The widest element is not compared with the narrowest before the fit: a
  // line is refused only by the guard fit and the reading below.
  Classes fitted = quantised;
  // The fit works on a copy, so a refused line returns before the working state is touched.
  if (!fitCode11Guards(raw, fitted)) return 1;
  resetWorkingState(raw, fitted);
  workWidths = quantWidths;
  // A forward start begins narrow, narrow, wide; anything else is taken as running backwards and
  // turned round.
  if (!(workWidths.size() >= 3 && workWidths[0] == 1 && workWidths[1] == 1 && workWidths[2] > 1)) {
    std::reverse(workWidths.begin(), workWidths.end());
  }
  // Works on the current workWidths each time, so the steps below change those and call it again.
  auto attempt = [&]() {
    if (packCode11(workWidths, codewords) != 0) return false;
    return interpretCode11(codewords, text) == 0;
  };
  bool ok = attempt();
  if (!ok) {
    const double t = 1.5 * static_cast<double>(*std::min_element(rawWidths.begin(), rawWidths.begin() + 5));
    workWidths.resize(rawWidths.size());
    // The second try drops the fitted classes and splits the raw widths in scan order at 1.5 times
    // the narrowest of the first five.
    for (size_t i = 0; i < rawWidths.size(); ++i) workWidths[i] = static_cast<double>(rawWidths[i]) < t ? 1 : 2;
    ok = attempt();
    const size_t n = quantised.size();
    // The line is turned only if the caller's classes end in wide, narrow, narrow, which is a
    // forward start seen from the far end.
    if (!ok && n >= 3 && quantised[n - 3] > 1 && quantised[n - 2] == 1 && quantised[n - 1] == 1) {
      std::reverse(workWidths.begin(), workWidths.end());
      ok = attempt();
    }
  }
  // A failed attempt can leave part of a text behind; clearing it sends the failure through the
  // length test below.
  if (!ok) text.clear();
  if (text.size() <= 3) {
    ++errorCount;
    return 1;
  }
  const size_t D = countDigits(text);
  const size_t half = static_cast<size_t>(0.5 * static_cast<double>(text.size()));
  // At least three digits are needed, and no less than half the length rounded down: nine
  // characters need four.
  if (!(D >= 3 && D >= std::max<size_t>(half, 3))) return 1;
  addCandidate(text, kCodeCode11);
  return (candidates.size() < kMaxCandidates && errorCount == 0) ? 0 : 1;
}

}  // namespace reader1D
