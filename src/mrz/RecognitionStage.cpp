// The recognition stage of a candidate and the repair of its lines.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "mrz/BlobLines.h"
#include "mrz/MrzRecognizer.h"

namespace mrz_detector {

namespace {

// Up to 5 percent of the box may be taken already, so a slight touch with a neighbour does not
// block a place: a 20 by 30 box tolerates 30 marked pixels. The box must lie inside the mask, so
// callers clip it first.
bool isFree(const cv::Mat& mask, const cv::Rect& box) {
  if (box.empty()) return false;
  return cv::countNonZero(mask(box)) <= 0.05 * box.area();
}

// The value 255 claims a place and 0 gives it back. Parts outside the mask are cut off, so any box
// may be passed.
void markMask(cv::Mat& mask, const cv::Rect& box, uchar v) {
  const cv::Rect b = clipBox(box, mask.size());
  if (!b.empty()) mask(b).setTo(v);
}

// The box is packed as ((W * height + width) * H + y) * W + x. For W 100, H 50 and a 10 by 20 box
// at (3, 2) that is (2010 * 50 + 2) * 100 + 3 = 10050203. On large images the value wraps, so
// equal keys do not strictly prove equal boxes.
int32_t boxKey(const cv::Rect& b, int W, int H) {
  // 32-bit wrap-around arithmetic, done unsigned to stay defined.
  uint32_t k = static_cast<uint32_t>(W) * static_cast<uint32_t>(b.height) + static_cast<uint32_t>(b.width);
  k = k * static_cast<uint32_t>(H) + static_cast<uint32_t>(b.y);
  k = k * static_cast<uint32_t>(W) + static_cast<uint32_t>(b.x);
  return static_cast<int32_t>(k);
}

// An even count gives the upper of the two middle values: {1, 2, 3, 4} gives 3. The vector is
// taken by value because sorting would disturb the caller's order, and an empty one gives zero.
template <typename T>
T medianOf(std::vector<T> v) {
  if (v.empty()) return T{};
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Zero stands for a symbol without candidates, so callers test the code before looking it up in a
// string.
char bestCode(const RecognizedSymbol& s) { return s.candidates.empty() ? 0 : s.candidates[0].code; }

}  // namespace

// ---------------------------------------------------------------------------
// Missing, surplus and misplaced symbols

void fillMissingAcrossLines(const MrzRecognizer& r, const MrzCandidate& c, Lines& lines, cv::Mat& mask) {
  // A symbol in one line hints at one in the same column of the others. Each box is moved up and
  // down by the line distance, and free places are read there. This needs at least two lines.
  if (lines.size() < 2 || c.image.empty()) return;
  const int S = c.format.symbolsPerLine;
  bool complete = true;
  for (const auto& l : lines)
    if (static_cast<int>(l.size()) < S) complete = false;
  if (c.blobLines.size() >= 2 && !c.blobLines.front().empty() && !c.blobLines.back().empty()) {
    const auto& f = c.blobLines.front();
    const auto& b = c.blobLines.back();
    const size_t n = std::min(f.size(), b.size());
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += std::fabs(f[i]->x - b[i]->x);
    const double L = std::fabs(f.front()->x - f.back()->x);
    if (L > 0 && sum / L > 0.05) {
      if (complete) return;
    } else if (c.lineParams.size() >= 2 &&
               std::fabs(std::sin(c.lineParams.front().second - c.lineParams.back().second)) > 0.01 && complete) {
      // Lines more than about 0.6 degrees apart (sine above 0.01) drift away from a fixed vertical
      // step, so complete ones are not touched.
      return;
    }
  }
  double acc = 0;
  int cnt = 0;
  for (size_t j = 0; j + 1 < lines.size(); ++j) {
    const size_t m = std::min(lines[j].size(), lines[j + 1].size());
    for (size_t i = 0; i < m; ++i) {
      acc += std::abs(lines[j][i].box.y - lines[j + 1][i].box.y);
      ++cnt;
    }
  }
  // The step is the mean vertical distance of paired symbols in neighbouring lines, cut to whole
  // pixels. Zero would search the symbol's own place again, hence the return below.
  const int step = cnt ? static_cast<int>(acc / cnt) : 0;
  if (step <= 0) return;
  const int n = static_cast<int>(lines.size());
  bool appended = false;
  // The box is taken by value since the walk moves it, and since the symbol it came from may be
  // erased on the way.
  auto visit = [&](int j, size_t idx, int dir, cv::Rect box) {
    for (int u = 0; u < n - 1; ++u) {
      box.y += dir * step;
      if (dir > 0 && box.y + box.height > c.image.rows) return;
      if (dir < 0 && box.y < 0) return;
      const cv::Rect clipped = clipBox(box, c.image.size());
      // A place that is already taken needs no reading, and the walk goes on to the next line.
      if (!isFree(mask, clipped)) continue;
      RecognizedSymbol sym;
      cv::Mat img;
      extractSymbolAt(r, sym, clipped, c, img);
      const int target = j + dir * (u + 1);
      if (bestConfidenceOf(sym) > r.foundConfidence) {
        if (target >= 0 && target < n) {
          markMask(mask, sym.box, 255);
          lines[target].push_back(sym);
          appended = true;
        }
      } else if (idx < lines[j].size() && (idx == 0 || idx + 1 == lines[j].size())) {
        // Nothing readable opposite a symbol at either end of its line suggests that the symbol is
        // noise, so it is dropped and its place freed in the mask. Inner symbols are kept, as
        // removing one would tear a gap.
        markMask(mask, lines[j][idx].box, 0);
        lines[j].erase(lines[j].begin() + static_cast<long>(idx));
        if (idx >= lines[j].size()) return;
      }
    }
  };
  for (int j = 0; j < n; ++j) {
    for (size_t idx = 0; idx < lines[j].size(); ++idx) {
      visit(j, idx, +1, lines[j][idx].box);
      // The first visit may have erased the last symbol of the line, which leaves idx past the
      // end.
      if (idx >= lines[j].size()) break;
      visit(j, idx, -1, lines[j][idx].box);
    }
  }
  // Finds were added at the line ends, while the later steps take neighbours by index, so the
  // reading order is restored by right edge.
  if (appended)
    for (auto& l : lines)
      std::stable_sort(l.begin(), l.end(), [](const RecognizedSymbol& a, const RecognizedSymbol& b) {
        return a.box.x + a.box.width < b.box.x + b.box.width;
      });
}

// The offsets are tried in order and the first confident reading wins, not the best one, so
// callers list the likeliest offset first. A hit on a box seen before ends the search with false,
// even though out has been filled.
bool searchSymbolAtOffsets(const MrzRecognizer& r, std::unordered_set<int32_t>& seen, int startX, int startY,
                           const std::vector<int>& offsets, float shift, cv::Mat& mask, const MrzCandidate& c,
                           RecognizedSymbol& out) {
  const int w = static_cast<int>(std::lround(c.symbolWidth)), h = static_cast<int>(std::lround(c.symbolHeight));
  for (int off : offsets) {
    // The box takes the candidate's rounded symbol size rather than that of the neighbour it
    // starts from, so one badly cut neighbour does not spoil the search.
    const cv::Rect box = clipBox(cv::Rect(startX + static_cast<int>(shift + off), startY, w, h), c.image.size());
    if (box.empty() || !isFree(mask, box)) continue;
    RecognizedSymbol sym;
    cv::Mat img;
    extractSymbolAt(r, sym, box, c, img);
    if (bestConfidenceOf(sym) > r.foundConfidence) {
      markMask(mask, sym.box, 255);
      out = sym;
      return seen.insert(boxKey(sym.box, c.image.cols, c.image.rows)).second;
    }
  }
  return false;
}

void fillGapsInLines(const MrzRecognizer& r, const MrzCandidate& c, Lines& lines, cv::Mat& mask) {
  std::unordered_set<int32_t> seen;
  const int S = c.format.symbolsPerLine;
  for (auto& line : lines) {
    // A pitch needs at least one distance, hence two symbols.
    if (line.size() < 2) continue;
    std::vector<int> p;
    for (size_t k = 0; k + 1 < line.size(); ++k) p.push_back(std::abs(line[k].box.x - line[k + 1].box.x));
    std::sort(p.begin(), p.end());
    const size_t n = p.size();
    const float M = static_cast<float>(p[n / 2]);
    // Half the distance between the quartiles tells how uneven the pitch is. For 16, 18, 20, 20,
    // 21, 24, 24, 40 the median is 21 and the spread (24 - 20) / 2 = 2, which gives the offsets 0,
    // 1, -1. The outlying 40 has no effect.
    const float spread = (p[static_cast<size_t>(0.75 * n)] - p[static_cast<size_t>(0.25 * n)]) / 2.0f;
    std::vector<int> offsets{0};
    if (spread > 1)
      for (int k = 1; k < spread; ++k) {
        offsets.push_back(k);
        offsets.push_back(-k);
      }
    // A line grown to four times its layout's length is no MRZ line: the walk
    // stops there rather than fill the rest of a noisy area.
    for (size_t k = 0; k + 1 < line.size() && static_cast<int>(line.size()) < 4 * S + 8; ++k) {
      RecognizedSymbol found;
      // The place one pitch to the right of symbol k is tried. An inserted find becomes the next
      // start, so a gap several symbols wide fills step by step. Where a neighbour already stands,
      // the mask turns the search down.
      if (searchSymbolAtOffsets(r, seen, line[k].box.x, line[k].box.y, offsets, M, mask, c, found))
        line.insert(line.begin() + static_cast<long>(k) + 1, found);
    }
    const int missing = S - static_cast<int>(line.size());
    if (missing > 0) {
      const std::vector<int> zero{0};
      RecognizedSymbol before, after;
      const bool fb = searchSymbolAtOffsets(r, seen, line.front().box.x, line.front().box.y, zero, -M, mask, c, before);
      const bool fa = searchSymbolAtOffsets(r, seen, line.back().box.x, line.back().box.y, zero, M, mask, c, after);
      // With one symbol missing, both ends may offer a find, and the more confident one is taken,
      // the right one on a tie. With more missing, both are kept, at most one per end.
      if (missing == 1) {
        if (fb && (!fa || bestConfidenceOf(before) > bestConfidenceOf(after)))
          line.insert(line.begin(), before);
        else if (fa)
          line.push_back(after);
      } else {
        if (fb) line.insert(line.begin(), before);
        if (fa) line.push_back(after);
      }
    }
  }
}

// Symbols beyond the layout's length go in two rounds: first one of each heavily overlapping pair,
// then the least confident ones until the length fits.
void removeSurplusSymbols(const MrzRecognizer& r, const MrzCandidate& c, Lines& lines) {
  const int S = c.format.symbolsPerLine;
  if (S == 6 && c.format.lineCount == 1) return;
  if (lines.empty()) return;
  int surplus = 0;
  for (const auto& l : lines) surplus += std::max(0, static_cast<int>(l.size()) - S);
  // Too many extra symbols point to a wrong area or layout, so nothing is trimmed and the caller's
  // layout check fails. With 2 lines of 44 and a ratio of 0.1 the limit is 8.8, so 9 extra symbols
  // stay.
  if (c.format.lineCount * r.surplusRatio * S < surplus) return;
  for (auto& line : lines) {
    int n = static_cast<int>(line.size()) - S;
    if (n < 1) continue;
    size_t i = 0;
    while (n > 0 && i + 1 < line.size()) {
      const cv::Rect& a = line[i].box;
      const cv::Rect& b = line[i + 1].box;
      const cv::Rect inter = a & b;
      // The overlap must exceed a quarter of both areas together. Two boxes of 20 by 30 need more
      // than 300 common pixels, that is less than 10 pixels of sideways distance.
      if (inter.area() > 0.25 * (a.area() + b.area())) {
        if (bestConfidenceOf(line[i]) <= bestConfidenceOf(line[i + 1])) {
          // The index stays here, because the surviving right symbol moves into this slot and has
          // to be compared with its next neighbour.
          line.erase(line.begin() + static_cast<long>(i));
        } else {
          line.erase(line.begin() + static_cast<long>(i) + 1);
          ++i;
        }
        --n;
      } else {
        ++i;
      }
    }
    while (n > 0 && !line.empty()) {
      size_t worst = 0;
      for (size_t k = 1; k < line.size(); ++k)
        if (bestConfidenceOf(line[k]) < bestConfidenceOf(line[worst])) worst = k;
      line.erase(line.begin() + static_cast<long>(worst));
      --n;
    }
  }
}

// A symbol whose box is less high than this share of its line's characters
// holds only part of its character.
constexpr float kFragmentHeight = 0.7f;

// Symbols whose boxes do not fit their line are read again from a box worked out from their
// neighbours. The number of symbols does not change, so a layout that fitted still fits.
void reboxOutliers(const MrzRecognizer& r, const MrzCandidate& c, Lines& lines) {
  if (lines.empty()) return;
  struct Rebox {
    RecognizedSymbol* symbol;
    cv::Rect box;
    bool fragment;
  };
  // The entries point into the lines, so no symbol may be added or erased until the last loop has
  // run.
  std::vector<Rebox> work;
  size_t wl = 0, wi = 0;
  float weakest = FLT_MAX;
  bool anySymbol = false;
  for (size_t l = 0; l < lines.size(); ++l)
    for (size_t i = 0; i < lines[l].size(); ++i)
      if (bestConfidenceOf(lines[l][i]) < weakest) {
        weakest = bestConfidenceOf(lines[l][i]);
        wl = l;
        wi = i;
        anySymbol = true;
      }
  if (!anySymbol) return;
  // The statistics leave out the last symbol, as the loop runs over neighbouring pairs. A line of
  // one symbol therefore gives zeros.
  auto lineStats = [](const std::vector<RecognizedSymbol>& line, int& G, int& Hm, int& T) {
    std::vector<int> gaps, tops, heights;
    for (size_t k = 0; k + 1 < line.size(); ++k) {
      gaps.push_back(std::abs(line[k].box.x + line[k].box.width - line[k + 1].box.x));
      tops.push_back(line[k].box.y);
      heights.push_back(line[k].box.height);
    }
    G = medianOf(gaps);
    Hm = medianOf(heights);
    T = medianOf(tops);
  };
  // G and Hm come from the line of the weakest symbol and serve all lines below, whereas the top
  // is worked out for each line.
  int G = 0, Hm = 0, Tw = 0;
  lineStats(lines[wl], G, Hm, Tw);
  {
    auto& line = lines[wl];
    const RecognizedSymbol& s = line[wi];
    // The weakest symbol is read again only if it is weak in absolute terms, its best candidate
    // has at most twice the confidence of the second, and it has neighbours on both sides.
    if (weakest <= r.weakConfidence && s.candidates.size() >= 2 && s.candidates[0].confidence <= 2 * s.candidates[1].confidence &&
        wi > 0 && wi + 1 < line.size()) {
      const int left = line[wi - 1].box.x + line[wi - 1].box.width + G;
      // The box fills the room between the neighbours less one usual gap on each side. With a left
      // neighbour ending at 120, the right one starting at 150 and G 4, it runs from 124 and is 22
      // wide.
      const cv::Rect box(left, Tw, line[wi + 1].box.x - G - left, Hm);
      if (box.width > 0 && box.height > 0) work.push_back({&line[wi], box, false});
    }
  }
  for (auto& line : lines) {
    const size_t n = line.size();
    if (n < 2) continue;
    std::vector<double> tops, bottoms, lg(n), rg(n);
    std::vector<int> t;
    for (size_t k = 0; k < n; ++k) {
      tops.push_back(line[k].box.y);
      bottoms.push_back(line[k].box.y + line[k].box.height);
      t.push_back(line[k].box.y);
      if (k > 0) lg[k] = line[k - 1].box.x + line[k - 1].box.width - line[k].box.x;
      if (k + 1 < n) rg[k] = line[k].box.x + line[k].box.width - line[k + 1].box.x;
    }
    // The end symbols lack a neighbour on one side and borrow the adjacent value, since a zero
    // there could pass for an outlier.
    lg[0] = lg[1];
    rg[n - 1] = rg[n - 2];
    const int T = medianOf(t);
    // The top and the height of the line's characters, fillers aside (a
    // filler stands lower than a letter or a digit).
    std::vector<int> charTops, heights;
    for (const auto& s : line)
      if (!s.candidates.empty() && s.candidates[0].code != '<') {
        charTops.push_back(s.box.y);
        heights.push_back(s.box.height);
      }
    // In a line of nothing but fillers H is 0, so no symbol counts as a fragment there.
    const int H = heights.empty() ? 0 : medianOf(heights);
    const int charTop = charTops.empty() ? T : medianOf(charTops);
    std::vector<bool> flagged(n, false);
    // The four series are tested one by one, and an outlier in a single one is enough to flag the
    // symbol.
    for (const auto* list : {&tops, &bottoms, &lg, &rg}) {
      std::vector<std::vector<bool>> flags;
      flagOutliers(2.2, {*list}, true, flags);
      for (size_t k = 0; k < n; ++k)
        if (flags[0][k]) flagged[k] = true;
    }
    // The end symbols are left out because the new box is measured from both neighbours.
    for (size_t k = 1; k + 1 < n; ++k) {
      if (!flagged[k]) continue;
      const int left = line[k - 1].box.x + line[k - 1].box.width + G;
      // A fragment is read again from the box of the line's characters.
      const bool fragment = static_cast<float>(line[k].box.height) < kFragmentHeight * static_cast<float>(H);
      const cv::Rect box = fragment ? cv::Rect(left, charTop, line[k + 1].box.x - G - left, H)
                                    : cv::Rect(left, T, line[k + 1].box.x - G - left, Hm);
      if (box.width * box.height != 0) work.push_back({&line[k], box, fragment});
    }
  }
  // Reading comes after all boxes are collected, so no box is derived from a symbol that was
  // already changed.
  for (auto& [sym, box, fragment] : work) reclassifyAt(r, box, c, *sym, fragment);
}

// ---------------------------------------------------------------------------
// 0 against O

void computeHeightProfiles(MrzRecognizer& r, const MrzCandidate& c) {
  // Each symbol gets the height of its dark part at a series of grey levels. These profiles let
  // the shape of an unclear 0 or O be compared with sure letters and digits of the same area.
  if (c.image.empty()) return;
  double lo = 0, hi = 0;
  cv::minMaxLoc(c.image, &lo, &hi);
  // The levels cover the middle 40 percent of the grey range. For 20 to 220, b is 60 and the
  // levels run from 80 to 152 in steps of 8.
  const double b = 0.3 * (hi - lo);
  const int start = static_cast<int>(lo + b);
  const int end = static_cast<int>(hi - b);
  const int step = std::max(1, static_cast<int>(((hi - b) - (lo + b)) / 10));
  std::vector<int> levels;
  for (int h = start; h < end; h += step) levels.push_back(h);
  for (auto& line : r.result.lines)
    for (auto& s : line) {
      const int v = static_cast<int>(0.2 * s.box.width);
      const cv::Rect box = clipBox(cv::Rect(s.box.x - v, s.box.y - v, s.box.width + 2 * v, s.box.height + 2 * v),
                                   c.image.size());
      s.profile.clear();
      if (box.empty()) {
        // An empty box still gets 11 values, the length that the statistics and the scoring work
        // with.
        s.profile.assign(11, 0.0f);
        continue;
      }
      const cv::Mat roi = c.image(box);
      std::vector<int> rowMin;
      rowMinima(roi, rowMin);
      for (int H : levels) {
        int top = roi.rows - 1;
        for (int y = 0; y < roi.rows; ++y)
          if (rowMin[y] <= H) {
            top = y;
            break;
          }
        int bottom = 0;
        for (int y = roi.rows - 1; y >= 0; --y)
          if (rowMin[y] <= H) {
            bottom = y;
            break;
          }
        s.profile.push_back(static_cast<float>(bottom - top));
      }
      // The number of levels varies with the contrast: a range of 200 gives 10 and is padded with
      // a zero, a range of 45 gives 18 and is cut to 11.
      s.profile.resize(11, 0.0f);
    }
}

void profileLikelihoods(const RecognizedSymbol& s, const std::vector<RobustStats>& letters,
                        const std::vector<RobustStats>& digits, float& letterScore, float& digitScore) {
  auto score = [&](const std::vector<RobustStats>& st) {
    double sum = 0;
    for (size_t i = 0; i < 11; ++i) {
      const float x = i < s.profile.size() ? s.profile[i] : 0.0f;
      const RobustStats z = i < st.size() ? st[i] : RobustStats{};
      // With a spread, the term is a Gaussian log-likelihood, higher for a better match. Without
      // one the division is impossible, so an exact match with a non-zero mean counts 1 and
      // anything else 0.
      if (z.variance != 0)
        sum += z.logTerm - (x - z.mean) * (x - z.mean) / (2 * z.variance);
      else
        sum += (x == z.mean && z.mean != 0) ? 1.0 : 0.0;
    }
    return static_cast<float>(sum / 11);
  };
  letterScore = score(letters);
  digitScore = score(digits);
  // When both scores are far out, the profile fits neither group. Equal zeros make the difference
  // zero, so the caller does not decide by shape.
  if (std::fabs(letterScore) > 28.0f && std::fabs(digitScore) > 28.0f) letterScore = digitScore = 0;
}

void disambiguateZeroAndO(MrzRecognizer& r, const MrzCandidate& c) {
  // The profiles have to exist before the reference statistics are gathered from them.
  computeHeightProfiles(r, c);
  std::vector<std::vector<float>> lv(11), dv(11);
  for (const auto& line : r.result.lines)
    for (const auto& s : line) {
      const char ch = bestCode(s);
      const bool letter = ch && r.straightLetters.find(ch) != std::string::npos;
      const bool digit = ch && r.referenceDigits.find(ch) != std::string::npos;
      if (!letter && !digit) continue;
      for (size_t i = 0; i < 11 && i < s.profile.size(); ++i) (letter ? lv : dv)[i].push_back(s.profile[i]);
    }
  std::vector<RobustStats> ls(11), ds(11);
  for (size_t i = 0; i < 11; ++i) {
    robustMeanAndVariance(lv[i], ls[i]);
    robustMeanAndVariance(dv[i], ds[i]);
  }
  // Fillers give no hint (0), digits vote -1 and everything else votes 1.
  auto cls = [](char ch) { return ch == '<' ? 0 : (isDigit(ch) ? -1 : 1); };
  for (auto& line : r.result.lines)
    for (size_t k = 0; k < line.size(); ++k) {
      RecognizedSymbol& s = line[k];
      const char ch = bestCode(s);
      if (ch == '<' || (ch && (r.straightLetters.find(ch) != std::string::npos ||
                               r.referenceDigits.find(ch) != std::string::npos)))
        continue;
      int d = 0;
      if (line.size() == 1) {
        d = 0;
      } else if (k == 0) {
        d = cls(bestCode(line[1]));
      } else if (k + 1 == line.size()) {
        d = cls(bestCode(line[k - 1]));
      } else {
        // The right neighbour votes first, and the left one replaces it if the right one is a
        // filler. Between 'A' and '<' the vote is letter, between '7' and 'B' it is 0 because they
        // disagree.
        const int next = cls(bestCode(line[k + 1])), prev = cls(bestCode(line[k - 1]));
        d = next;
        if (next == 0 && prev != 0) d = prev;
        if (prev != 0 && next != 0 && prev != next) d = 0;
      }
      if (s.candidates.size() < 2) continue;
      const float gap = s.candidates[0].confidence - s.candidates[1].confidence;
      // A clear lead of the best candidate stands, whatever shape and neighbours say.
      if (gap > r.decisiveGap) continue;
      float f = 0, e = 0;
      profileLikelihoods(s, ls, ds, f, e);
      const float t = std::fabs(e - f);
      const bool looksLetter = e < f;
      bool letter = false;
      // For nearly equal candidates the shape decides if it is distinct, otherwise the neighbours
      // do. If those give no vote either, the reading stays.
      if (gap <= r.confidenceGap) {
        if (t > r.distanceGap) {
          letter = looksLetter;
        } else {
          if (d == 0) continue;
          letter = d == 1;
        }
      } else {
        if (t <= r.distanceGap) continue;
        if (ch == '<') continue;
        // With a moderate lead the reading is questioned only when the shape contradicts it, and
        // even then the neighbours have the final word.
        if ((isDigit(ch) && !looksLetter) || (!isDigit(ch) && looksLetter)) continue;
        if (d == 0) continue;
        letter = d == 1;
      }
      // Only the codes 0 and O are ever exchanged. The confidence and the remaining candidates
      // stay as they were.
      if (letter && ch == '0') s.candidates[0].code = 'O';
      if (!letter && ch == 'O') s.candidates[0].code = '0';
    }
}

// ---------------------------------------------------------------------------
// Recognition stage

int recognizeMrzArea(MrzRecognizer& r, MrzCandidate& c, bool update) {
  // The answer is 0 for a confident reading, 2 for a weak one, and 1 when the image, the layout or
  // the opening characters do not fit. With 2 the result is still filled in.
  r.result.reshape(c);
  if (c.image.empty()) return 1;
  cv::Mat mask = cv::Mat::zeros(c.image.size(), CV_8U);
  Lines lines;
  const std::vector<int32_t> none;
  for (size_t l = 0; l < c.blobLines.size(); ++l) {
    std::vector<RecognizedSymbol> out;
    for (size_t i = 0; i < c.blobLines[l].size(); ++i) {
      int32_t o = Upright;
      cv::Mat img;
      cv::Rect box;
      RecognizedSymbol sym;
      extractSymbol(r, c, l, i, o, none, img, box, sym);
      if (img.empty()) return 1;
      // Every place read is claimed at once, so the two filling steps below do not read the same
      // ink again.
      if (!sym.box.empty()) markMask(mask, sym.box, 255);
      out.push_back(std::move(sym));
    }
    lines.push_back(std::move(out));
  }
  fillMissingAcrossLines(r, c, lines, mask);
  fillGapsInLines(r, c, lines, mask);
  auto fits = [&] {
    if (static_cast<int>(lines.size()) != c.format.lineCount) return false;
    for (const auto& l : lines)
      if (static_cast<int>(l.size()) != c.format.symbolsPerLine) return false;
    return true;
  };
  if (!fits()) removeSurplusSymbols(r, c, lines);
  // The later steps rely on the exact layout, so an area that could be neither filled nor trimmed
  // to it is given up.
  if (!fits()) return 1;
  reboxOutliers(r, c, lines);
  r.result.lines = lines;
  disambiguateZeroAndO(r, c);
  // The flag also ends the recursion: refineRecognition calls this function again with update off,
  // so the geometry is not rebuilt and no further refinement starts.
  if (update) {
    const bool can = c.format.symbolsPerLine == 6 && c.format.lineCount == 1;
    if (!r.result.lines.empty() && !can) {
      c.rebuildBlobLines(r.result);
      c.buildSymbolPolygons();
      const auto& fl = c.blobLines.front();
      const auto& ll = c.blobLines.back();
      if (!fl.empty() && !ll.empty()) {
        // The outer corners are taken clockwise from the top left: the start and end of the first
        // line, then the end and start of the last.
        c.frame.mapPoints({fl.front()->points[0], fl.back()->points[1], ll.back()->points[2], ll.front()->points[3]},
                          c.tightPolygon);
      }
    }
    refineRecognition(r, c);
  }
  // Some formats can open with certain letters only, so another start means that the area was
  // matched to the wrong format. An empty text skips this test.
  const std::string text = r.result.toText();
  if (!text.empty()) {
    const char c0 = text[0], c1 = text.size() > 1 ? text[1] : 0, cL = text.back();
    bool pass = true;
    switch (c.format.formatId) {
      case 3:
        // For format 3 a start of "CS" or "CD" also needs a digit at the very end, where the
        // letter O is accepted too.
        pass = c0 == 'D' || c0 == 'V' || (c0 == 'C' && (c1 == 'S' || c1 == 'D') && (isDigit(cL) || cL == 'O'));
        break;
      case 5: pass = c0 == 'F'; break;
      case 6:
      case 7: pass = c0 == 'D'; break;
      default: break;
    }
    if (!pass) return 1;
  }
  // The weakest symbol decides, and a confidence equal to minScore still counts as weak.
  return r.result.minConfidence() > r.minScore ? 0 : 2;
}

// Each symbol is read again with its box turned by 2 degrees either way, and a strictly better
// reading is kept. The second angle has to beat the first if that one was taken.
void refineSingleLine30(MrzRecognizer& r, MrzCandidate& c) {
  if (r.result.lines.empty()) return;
  const std::vector<int32_t> none;
  for (auto& s : r.result.lines[0]) {
    const std::vector<cv::Point2f> corners = rectCorners(s.box);
    for (float deg : {-2.0f, 2.0f}) {
      int32_t o = Upright;
      Answers a;
      classifyRotatedContour(r, c.image, corners, deg * static_cast<float>(CV_PI) / 180.0f, none, o, a);
      if (!a.empty() && a[0].confidence > bestConfidenceOf(s)) {
        s.candidates = a;
        // The profile belonged to the replaced reading, so it is dropped with it.
        s.profile.clear();
      }
    }
  }
}

void refineRecognition(MrzRecognizer& r, MrzCandidate& c) {
  if (c.format.symbolsPerLine == 30 && c.format.lineCount == 1) {
    refineSingleLine30(r, c);
    return;
  }
  // The second pass overwrites r.result from its first step, so the present reading has to be
  // saved beforehand.
  const RecognitionResult copy = r.result;
  if (refineSymbolsByHomography(c)) {
    const int code = recognizeMrzArea(r, c, false);
    // The new reading stays only if the pass succeeded and its mean confidence is no lower; a tie
    // goes to the new one. Otherwise r.result is put back, while c is not restored.
    if (!(code == 0 && r.result.meanConfidence() >= copy.meanConfidence())) r.result = copy;
  }
}

}  // namespace mrz_detector
