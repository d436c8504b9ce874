// Display order of recognised lines by the Unicode Bidirectional Algorithm
// over 16-bit code units. The recognition results rely on a few
// simplifications of the published algorithm; each lives in a function of its
// own named after the rule it departs from:
//   - paragraphLevelP2P3: the first strong unit decides, isolates are not
//     skipped;
//   - nonspacingMarksW1: a mark inside a sequence keeps its class (and so
//     its embedding level) instead of taking the class of the unit before;
//   - bracketPairsN0: the first strong unit inside a pair decides, brackets
//     take that unit's class as it stands;
//   - whitespaceResetL1: every separator, space and isolate gets the
//     paragraph level wherever it stands, so Latin words of a right-to-left
//     line swap places.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "imseg/BidiSettings.h"

namespace imseg {
namespace {

// The settings' class table stores these numbers as plain integers that are copied straight into
// Unit::cls, so renumbering an entry here breaks the match with the loaded data.
enum Cls : int32_t {
  L = 0, R = 1, AL = 2, EN = 3, AN = 4, ES = 5, ET = 6, CS = 7, NSM = 8, BN = 9, B = 10, S = 11, WS = 12,
  ON = 13, LRE = 14, LRO = 15, RLE = 16, RLO = 17, PDF = 18, LRI = 19, RLI = 20, FSI = 21, PDI = 22, NEUTRAL = 23
};

// The rules overwrite cls step by step, while original keeps the table's class for X9, X10, N0 and
// L1, which must still recognise a control, mark or space after its cls has changed.
struct Unit {
  char16_t code = 0;
  int32_t cls = L;
  int32_t original = L;
  int32_t level = 0;
  int32_t explicitLevel = 0;  // the level after X1-X9, before any implicit rule
  bool hasPair = false;
  char16_t paired = 0;
  int32_t bracket = 2;  // 0 open, 1 close, 2 none
};

bool isIsolateInitiator(int32_t c) { return c == LRI || c == RLI || c == FSI; }
// AL is left out because W3 has turned it into R before N0 and N1 ask.
bool isStrongOrNumber(int32_t c) { return c == L || c == R || c == EN || c == AN; }
// Numbers count as right to left here, as N0 and N1 require when they look for context.
int32_t directionOf(int32_t c) { return c == L ? L : R; }
bool isNeutral(int32_t c) {
  return c == CS || c == B || c == S || c == WS || c == ON || c == LRI || c == RLI || c == FSI || c == PDI ||
         c == NEUTRAL;
}

// Holds one line and rewrites its units in place, so an object serves for a single run(). It keeps
// a reference to the settings, which must outlive it.
class Paragraph {
 public:
  Paragraph(const BidiSettings& settings, std::vector<Unit> units) : s_(settings), u_(std::move(units)) {}

  std::u16string run() {
    level_ = paragraphLevelP2P3();
    explicitLevels();
    // X9: the embedding controls and boundary neutrals leave the text.
    std::vector<Unit> kept;
    // The controls have to stay until explicitLevels() has read them. After this step, indexes
    // into u_ stay valid to the end, and neighbouring indexes mean neighbouring units of the
    // remaining text.
    for (const Unit& x : u_)
      if (!(x.original == BN || x.original == LRE || x.original == LRO || x.original == RLE ||
            x.original == RLO || x.original == PDF))
        kept.push_back(x);
    u_ = std::move(kept);
    for (Unit& x : u_) x.explicitLevel = x.level;
    for (const std::vector<size_t>& sequence : isolatingRunSequences()) resolveSequence(sequence);
    whitespaceResetL1();
    std::vector<size_t> order(u_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    reorderL2(order);
    std::u16string out;
    for (size_t i : order) {
      const Unit& x = u_[i];
      // A unit on an odd level is read right to left, so an opening bracket there is written as
      // its mirrored partner.
      out += (x.hasPair && (x.level & 1) != 0) ? x.paired : x.code;  // L4
    }
    return out;
  }

 private:
  // P2-P3 (simplified): the first unit of class L, R or AL decides; isolates
  // are not skipped.
  int32_t paragraphLevelP2P3() const {
    // Digits do not decide: a line with a number followed by a Hebrew letter gets level 1.
    for (const Unit& x : u_) {
      if (x.cls == L) return 0;
      if (x.cls == R || x.cls == AL) return 1;
    }
    return 0;
  }

  // One open embedding, override or isolate. The isolate flag keeps a PDF from closing an isolate.
  struct Entry {
    int32_t level;
    int32_t override;  // 0 none, 1 left to right, -1 right to left
    bool isolate;
  };

  void applyOverride(Unit& x, const Entry& top) {
    x.level = top.level;
    if (top.override == 1) x.cls = L;
    if (top.override == -1) x.cls = R;
  }

  // X1-X8.
  void explicitLevels() {
    // The bottom entry carries the paragraph level. The PDF and PDI cases leave it in place, and a
    // paragraph separator clears it with the rest.
    std::vector<Entry> stack{{level_, 0, false}};
    int32_t overflowIsolates = 0, overflowEmbeddings = 0, validIsolates = 0;
    for (size_t i = 0; i < u_.size(); ++i) {
      Unit& x = u_[i];
      if (stack.empty()) break;  // after a paragraph separator
      // A copy, not a reference, since the cases below push to, pop from or clear the stack.
      const Entry top = stack.back();
      switch (x.cls) {
        case BN:
          break;
        case B:
          x.level = level_;
          stack.clear();
          overflowIsolates = overflowEmbeddings = validIsolates = 0;
          break;
        case LRE:
        case LRO:
        case RLE:
        case RLO: {
          const bool odd = x.cls == RLE || x.cls == RLO;
          // The next higher odd level for right to left, the next higher even one for left to
          // right: from level 0 they give 1 and 2, from level 1 they give 3 and 2.
          const int32_t next = odd ? ((top.level + 1) | 1) : ((top.level + 2) & ~1);
          // With maxDepth 125 the deepest odd level is 125 and the deepest even level 124.
          const int32_t limit = odd ? s_.maxDepth : s_.maxDepth - 1;
          if (next <= limit && overflowIsolates == 0 && overflowEmbeddings == 0) {
            stack.push_back({next, x.cls == LRO ? 1 : (x.cls == RLO ? -1 : 0), false});
          } else if (overflowIsolates == 0) {
            // Counted so that the PDF belonging to this refused embedding does not close an outer
            // one that was accepted. Inside a refused isolate nothing is counted, as PDF is
            // ignored there too.
            ++overflowEmbeddings;
          }
          break;
        }
        case PDF:
          if (overflowIsolates == 0) {
            if (overflowEmbeddings > 0)
              --overflowEmbeddings;
            else if (stack.size() >= 2 && !stack.back().isolate)
              stack.pop_back();
          }
          break;
        case LRI:
        case RLI:
        case FSI: {
          bool rtl = x.cls == RLI;
          // The first L, R or AL that follows picks the direction, and with none it is left to
          // right. Later units have not been overridden yet, so their table classes are read.
          if (x.cls == FSI) {
            for (size_t k = i + 1; k < u_.size(); ++k) {
              const int32_t c = u_[k].cls;
              if (c == L) break;
              if (c == R || c == AL) {
                rtl = true;
                break;
              }
            }
          }
          // The initiator itself stays on the outer level, which lets X10 join the text on both
          // sides of the isolate. An override may replace x.cls here, so the direction had to be
          // read before.
          applyOverride(x, top);
          const int32_t next = rtl ? ((top.level + 1) | 1) : ((top.level + 2) & ~1);
          const int32_t limit = rtl ? s_.maxDepth : s_.maxDepth - 1;
          if (next <= limit && overflowIsolates == 0 && overflowEmbeddings == 0) {
            ++validIsolates;
            // Override 0 keeps an override outside the isolate from reaching the text inside it.
            stack.push_back({next, 0, true});
          } else {
            ++overflowIsolates;
          }
          break;
        }
        case PDI:
          if (overflowIsolates > 0) {
            --overflowIsolates;
          } else if (validIsolates > 0) {
            // Closing an isolate also ends the embeddings left open inside it, both the refused
            // ones and those on the stack. The isolate's own entry goes last.
            overflowEmbeddings = 0;
            while (stack.size() > 1 && !stack.back().isolate) stack.pop_back();
            if (stack.size() > 1) stack.pop_back();
            --validIsolates;
          }
          // Reads the stack again, since top was taken before the pops: the PDI gets the level
          // outside the isolate, like its initiator.
          applyOverride(x, stack.back());
          break;
        default:
          applyOverride(x, top);
      }
    }
  }

  // X10: level runs joined across isolates.
  std::vector<std::vector<size_t>> isolatingRunSequences() const {
    std::vector<std::vector<size_t>> runs;
    // A run is a longest stretch of units on one level.
    for (size_t i = 0; i < u_.size(); ++i) {
      if (i == 0 || u_[i].level != u_[i - 1].level) runs.emplace_back();
      runs.back().push_back(i);
    }
    std::vector<std::vector<size_t>> sequences;
    for (const std::vector<size_t>& run : runs) {
      bool joined = false;
      // For a, LRI, b, PDI, c on levels 0 0 2 0 0 the runs are {0,1}, {2} and {3,4}. The last
      // starts with PDI and joins the first, which ends in LRI, so the sequences are {0,1,3,4} and
      // {2}, and a and c see each other as neighbours.
      if (u_[run.front()].original == PDI) {
        for (std::vector<size_t>& sequence : sequences) {
          if (u_[sequence.front()].level == u_[run.front()].level &&
              isIsolateInitiator(u_[sequence.back()].original)) {
            sequence.insert(sequence.end(), run.begin(), run.end());
            joined = true;
            break;
          }
        }
      }
      if (!joined) sequences.push_back(run);
    }
    return sequences;
  }

  // W1 (simplified): a mark at the start takes sos, after an isolate
  // control it becomes ON; any other mark keeps class NSM.
  void nonspacingMarksW1(const std::vector<size_t>& q, int32_t sos) {
    for (size_t k = 0; k < q.size(); ++k) {
      Unit& x = u_[q[k]];
      if (x.cls != NSM) continue;
      if (k == 0) {
        x.cls = sos;
      } else {
        const int32_t before = u_[q[k - 1]].cls;
        if (isIsolateInitiator(before) || before == PDI) x.cls = ON;
      }
    }
  }

  // The order of the steps matters: W2 must still tell AL from R before W3 merges them, and W4 and
  // W5 must claim separators and terminators for numbers before W6 makes the rest neutral.
  void weakTypes(const std::vector<size_t>& q) {
    // -1 means that no strong unit has been met; numbers before the first one keep class EN.
    int32_t strong = -1;
    for (size_t i : q) {  // W2
      Unit& x = u_[i];
      if (x.cls == L || x.cls == R || x.cls == AL) strong = x.cls;
      if (x.cls == EN && strong == AL) x.cls = AN;
    }
    for (size_t i : q)  // W3
      if (u_[i].cls == AL) u_[i].cls = R;
    // Just a single separator between two numbers of the same kind joins them: in 1,2 the comma
    // becomes EN, in 1,,2 neither comma does. The bounds leave out the first and last unit, which
    // lack a neighbour.
    for (size_t k = 1; k + 1 < q.size(); ++k) {  // W4
      const int32_t before = u_[q[k - 1]].cls, after = u_[q[k + 1]].cls;
      Unit& x = u_[q[k]];
      if (x.cls == ES && before == EN && after == EN) x.cls = EN;
      if (x.cls == CS && before == EN && after == EN) x.cls = EN;
      if (x.cls == CS && before == AN && after == AN) x.cls = AN;
    }
    for (size_t k = 0; k < q.size();) {  // W5
      if (u_[q[k]].cls != ET) {
        ++k;
        continue;
      }
      // The run of terminators is taken as a whole, so a number at either end turns all of it into
      // EN, as with two currency signs before a 5.
      size_t end = k;
      while (end < q.size() && u_[q[end]].cls == ET) ++end;
      const bool number = (k > 0 && u_[q[k - 1]].cls == EN) || (end < q.size() && u_[q[end]].cls == EN);
      if (number)
        for (size_t j = k; j < end; ++j) u_[q[j]].cls = EN;
      k = end;
    }
    for (size_t i : q)  // W6
      if (u_[i].cls == ES || u_[i].cls == ET || u_[i].cls == CS) u_[i].cls = ON;
    strong = -1;
    // A number after Latin text becomes L and so moves together with that text.
    for (size_t i : q) {  // W7
      Unit& x = u_[i];
      if (x.cls == L || x.cls == R) strong = x.cls;
      if (x.cls == EN && strong == L) x.cls = L;
    }
  }

  // N0 (simplified): the first strong unit inside a pair decides.
  void bracketPairsN0(const std::vector<size_t>& q, int32_t sos, int32_t embedding) {
    struct Open {
      char16_t paired;
      size_t at;
    };
    std::vector<Open> stack;
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t k = 0; k < q.size(); ++k) {
      const Unit& x = u_[q[k]];
      // A bracket whose class an override has changed is no longer ON and takes no part in
      // pairing.
      if (x.cls != ON || x.bracket == 2) continue;
      if (x.bracket == 0) {
        // A full stack ends the search, but the pairs found up to here are still resolved.
        if (stack.size() >= static_cast<size_t>(s_.maxBracketStack)) break;
        stack.push_back({x.paired, k});
        continue;
      }
      for (size_t d = stack.size(); d-- > 0;) {
        if (stack[d].paired != x.code) continue;
        pairs.emplace_back(stack[d].at, k);
        // Drops the matched opener and the unclosed ones above it: in ( [ ) the round brackets
        // pair and the square one stays an ordinary neutral.
        stack.resize(d);
        break;
      }
    }
    // Order of opening, so an outer pair is settled before the pairs inside it and can serve them
    // as context.
    std::sort(pairs.begin(), pairs.end());
    for (const auto& [open, close] : pairs) {
      int32_t inside = -1;
      for (size_t k = open + 1; k < close && inside < 0; ++k)
        if (isStrongOrNumber(u_[q[k]].cls)) inside = u_[q[k]].cls;
      // A pair without strong units or numbers inside stays ON and is left to N1 and N2.
      if (inside < 0) continue;
      int32_t cls = inside;
      // When the content runs against the embedding, the nearest strong unit before the pair
      // decides, or sos if there is none. In a left-to-right line, a(R) finds the a and both
      // brackets become L. When it agrees, the class itself is kept: (12) on level 1 gives EN
      // brackets, which rise to level 2 with the digits and are not mirrored.
      if (directionOf(inside) != embedding) {
        cls = sos;
        for (size_t k = open; k-- > 0;)
          if (isStrongOrNumber(u_[q[k]].cls)) {
            cls = directionOf(u_[q[k]].cls);
            break;
          }
      }
      u_[q[open]].cls = cls;
      u_[q[close]].cls = cls;
      for (size_t k = close + 1; k < q.size() && u_[q[k]].original == NSM && u_[q[k]].cls == NSM; ++k)
        u_[q[k]].cls = cls;
    }
  }

  void neutralTypes(const std::vector<size_t>& q, int32_t sos, int32_t eos, int32_t embedding) {
    std::vector<bool> open(q.size(), false);
    for (size_t k = 0; k < q.size(); ++k) {  // N1
      // A mark still of class NSM is neither neutral nor strong, so it is passed over here and
      // does not stop the searches below.
      if (!isNeutral(u_[q[k]].cls)) continue;
      int32_t before = sos, after = eos;
      for (size_t j = k; j-- > 0;)
        if (isStrongOrNumber(u_[q[j]].cls)) {
          before = directionOf(u_[q[j]].cls);
          break;
        }
      for (size_t j = k + 1; j < q.size(); ++j)
        if (isStrongOrNumber(u_[q[j]].cls)) {
          after = directionOf(u_[q[j]].cls);
          break;
        }
      // Equal directions on both sides win at once. The remaining neutrals wait for N2, which
      // gives them the embedding direction.
      if (before == after)
        u_[q[k]].cls = before;
      else
        open[k] = true;
    }
    for (size_t k = 0; k < q.size(); ++k)  // N2
      if (open[k]) u_[q[k]].cls = embedding;
  }

  // sos and eos come from the explicit levels of the neighbours: a sequence
  // resolved earlier has already raised its own levels by I1-I2.
  void resolveSequence(const std::vector<size_t>& q) {
    // The units of a sequence share one explicit level, so the first one speaks for all. The
    // neighbours are looked up in the text, not in q.
    const int32_t level = u_[q.front()].explicitLevel;
    const int32_t before = q.front() == 0 ? level_ : u_[q.front() - 1].explicitLevel;
    const bool endsParagraph = q.back() + 1 >= u_.size();
    const int32_t after =
        endsParagraph || isIsolateInitiator(u_[q.back()].original) ? level_ : u_[q.back() + 1].explicitLevel;
    // The higher of the two levels at a border sets the direction: between level 0 and level 1 it
    // is R.
    const int32_t sos = (std::max(level, before) & 1) != 0 ? R : L;
    const int32_t eos = (std::max(u_[q.back()].explicitLevel, after) & 1) != 0 ? R : L;
    const int32_t embedding = (level & 1) != 0 ? R : L;
    nonspacingMarksW1(q, sos);
    weakTypes(q);
    bracketPairsN0(q, sos, embedding);
    neutralTypes(q, sos, eos, embedding);
    for (size_t i : q) {  // I1-I2
      Unit& x = u_[i];
      // On an even level R rises by 1 and a number by 2; on an odd level L and numbers rise by 1.
      // Digits thus end on an even level and keep their reading order.
      if ((x.level & 1) == 0) {
        if (x.cls == R) x.level += 1;
        if (x.cls == AN || x.cls == EN) x.level += 2;
      } else if (x.cls == L || x.cls == EN || x.cls == AN) {
        x.level += 1;
      }
    }
  }

  // L1 (simplified): separators, spaces and isolate controls take the
  // paragraph level wherever they stand.
  void whitespaceResetL1() {
    // Must follow the last resolveSequence(), whose levels it overwrites. In a right-to-left line,
    // ab cd has levels 2 2 1 2 2 after this and is shown as cd ab.
    for (Unit& x : u_) {
      const int32_t c = x.original;
      if (c == B || c == S || c == WS || c == LRI || c == RLI || c == FSI || c == PDI) x.level = level_;
    }
  }

  void reorderL2(std::vector<size_t>& order) const {
    int32_t highest = 0;
    for (const Unit& x : u_) highest = std::max(highest, x.level);
    // Reverses nested stretches from the highest level down. Levels 1 1 1 2 2, two Hebrew letters,
    // a space and 12, go from order 0 1 2 3 4 to 0 1 2 4 3 and then to 3 4 2 1 0, so the digits
    // come first and still read 12.
    for (int32_t level = highest; level >= 1; --level) {
      for (size_t k = 0; k < order.size();) {
        if (u_[order[k]].level < level) {
          ++k;
          continue;
        }
        size_t end = k;
        while (end < order.size() && u_[order[end]].level >= level) ++end;
        std::reverse(order.begin() + static_cast<std::ptrdiff_t>(k), order.begin() + static_cast<std::ptrdiff_t>(end));
        k = end;
      }
    }
  }

  const BidiSettings& s_;
  std::vector<Unit> u_;
  int32_t level_ = 0;
};

}  // namespace

// Each line gets a Paragraph and therefore a direction of its own; the separators never reach the
// algorithm.
std::u16string BidiSettings::reorderText(const std::u16string& text) const {
  if (!ready || !classes || !pairs || !brackets) return text;
  std::vector<std::u16string> parts{std::u16string()};
  for (char16_t c : text) {
    if (c == u'^')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  std::u16string out;
  for (size_t p = 0; p < parts.size(); ++p) {
    if (parts[p].empty()) continue;
    std::vector<Unit> units;
    units.reserve(parts[p].size());
    for (char16_t c : parts[p]) {
      Unit x;
      x.code = c;
      auto cls = classes->find(c);
      // A code without an entry in the class table counts as a left-to-right letter.
      x.cls = x.original = cls == classes->end() ? L : cls->second;
      auto pair = pairs->find(c);
      if (pair != pairs->end()) {
        x.hasPair = true;
        x.paired = static_cast<char16_t>(pair->second);
      }
      auto bracket = brackets->find(c);
      if (bracket != brackets->end()) x.bracket = bracket->second;
      units.push_back(x);
    }
    const std::u16string line = Paragraph(*this, std::move(units)).run();
    out += line;
    // The separator follows a line that produced output, so a line made up entirely of removed
    // controls vanishes like an empty one: a^^b gives a^b.
    if (!line.empty() && p + 1 < parts.size()) out += u'^';
  }
  return out;
}

}  // namespace imseg
