/*
 * Scores a character against the reduced references in stages and leaves the surviving code,
 * sub-font and variant triples in the comparison object's candidate list. The character is first
 * scaled into the object's working image, which must happen before Search is built, since Search
 * prepares its correlation image from it. A scan of variant 0 ranks at most five codes; a clear
 * winner ends the search, otherwise the ranking is pruned where the best is good enough and Refine
 * tries further variants. Mask and scores live in the object, so edits to them outlast the call.
 */
#include "dravlik/candidate_search.h"

#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "common/log/logger.h"
#include "dravlik/character_prep.h"
#include "dravlik/compare_mrz.h"

namespace dravlik {

namespace {

constexpr int32_t kNoEntry = 300000;
// Also the distance ScoreDistance gives a score of 0. It is below the 300000 limit of RankedList,
// so a code that matched nothing can still take a free rank.
constexpr int32_t kUnmatched = 40000;
constexpr int32_t kSure = 11111;     // a score of 0.9
constexpr int32_t kClearGap = 1400;

struct Search {
  CCompareMRZ& o;
  // The working image against the reduced references, which share one size.
  CorrelationImage working{o.workingImage};

  const std::vector<cv::Mat>* Variants(int code, size_t subFont) const {
    const auto& subFonts = o.references.reduced[code];
    if (subFont >= subFonts.size() || subFonts[subFont].empty() || subFonts[subFont][0].empty()) return nullptr;
    return &subFonts[subFont];
  }

  // The scans stop at the first sub-font that fails this test, so sub-fonts after a gap are not
  // visited.
  bool Scanned(int code, size_t subFont) const { return subFont < o.subFontLimit && Variants(code, subFont); }

  // The distance is stored as well as returned, because Refine reads variant 0 back instead of
  // scoring it again. A score of 0.8 gives 12500.
  int32_t Distance(int code, size_t subFont, size_t variant) {
    const int32_t d = ScoreDistance(working.Score(o.references.reduced[code][subFont][variant]));
    o.references.scores[code][subFont][variant] = d;
    return d;
  }

  // Variant 0 of every sub-font within the limit; the smallest distance.
  int32_t ScanSubFonts(int code) {
    int32_t best = kUnmatched;
    for (size_t j = 0; Scanned(code, j); ++j) best = std::min(best, Distance(code, j, 0));
    return best;
  }

  // Removes entries from index `from` on and clears their mask: all of them for a negative maxGap,
  // else those too far behind the first. It walks backwards so that erasing does not shift entries
  // still to be checked. The list must not be empty.
  void Drop(RankedList<int>& r, size_t from, int32_t maxGap) {
    auto& e = r.entries();
    const int32_t d0 = e.front().distance;
    for (size_t i = e.size(); i-- > from;) {
      if (maxGap < 0 || e[i].distance - d0 > maxGap) {
        o.mask[e[i].value] = 0;
        e.erase(e.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }

  // Needs every ranked code to have been scanned in this search, as the stored variant 0 distances
  // choose its sub-fonts. Each code adds at most its three nearest pairs, so five codes give at
  // most 15 candidates.
  void Refine(const RankedList<int>& r) {
    const auto& codes = r.entries();
    for (size_t rank = 0; rank < codes.size(); ++rank) {
      const int code = codes[rank].value;
      RankedList<size_t> subFonts(rank < 2 ? 7 : 4);
      for (size_t j = 0; Scanned(code, j); ++j) subFonts.Place(j, o.references.scores[code][j][0]);
      struct Pair {
        int32_t subFont;
        int32_t variant;
      };
      RankedList<Pair> nearest(3);
      for (const auto& s : subFonts.entries()) {
        const size_t j = s.value;
        nearest.Place({static_cast<int32_t>(j), 0}, s.distance);
        const auto& variants = o.references.reduced[code][j];
        for (size_t v = 1; v < o.variantLimit && v < variants.size() && !variants[v].empty(); ++v)
          nearest.Place({static_cast<int32_t>(j), static_cast<int32_t>(v)}, Distance(code, j, v));
      }
      for (const auto& n : nearest.entries())
        o.candidates.push_back({code, n.value.subFont, n.value.variant, n.distance});
    }
  }
};

}  // namespace

int LocalProces::FastSearchMRZ2(CCompareMRZ& o, const cv::Mat& character) {
  // The one-pixel border is cut off below, so 3 by 3 is the smallest size that leaves a pixel.
  if (character.empty() || character.rows < 3 || character.cols < 3) return -3;
  if (o.workingImage.empty()) throw std::logic_error("the comparison library is not initialised");
  cv::Mat inner = character(cv::Rect(1, 1, character.cols - 2, character.rows - 2));
  cv::resize(inner, o.workingImage, o.workingImage.size(), 0, 0, cv::INTER_LINEAR);
  o.candidates.clear();
  Search s{o};
  RankedList<int> r(5);

  if (o.referenceMask['<']) {
    for (char p : {'<', 'K', 'X', 'C', '4'}) {
      if (!o.referenceMask[static_cast<uint8_t>(p)] || !o.references.HasReferences(p)) {
        common::log::get_logger()->log(kLogTag, common::log::level::Info,
                                       "LocalProces::FastSearchMRZ2 ASCII4MRZ_2[CurrSymbol].empty()");
        continue;
      }
      r.Place(p, s.ScanSubFonts(p));
      // Cleared so that the general scan, whose range includes all five of these codes, does not
      // rank this one twice.
      o.mask[static_cast<uint8_t>(p)] = 0;
      const auto& e = r.entries();
      if (p == '<' && (e.empty() || e.front().distance > kSure)) break;
      if (!e.empty() && e.front().value == '<' && e.front().distance < kSure) {
        const int32_t second = e.size() > 1 ? e[1].distance : kNoEntry;
        // Returns 0 with an empty candidate list. A missing second entry counts as 300000, so a
        // sole '<' below 11111 passes this test.
        if (second - e.front().distance > kClearGap) return 0;
      }
    }
  }

  int counted = 0;
  for (int c = '0'; c <= 'Z'; ++c) {
    if (!o.mask[c] || !o.references.HasReferences(c)) continue;
    ++counted;
    r.Place(c, s.ScanSubFonts(c));
  }
  // The ranking holds five codes, so beyond that some were pushed out and the mask is cut to the
  // ranked ones.
  if (counted > 5) {
    o.mask.fill(0);
    for (const auto& e : r.entries()) o.mask[e.value] = 1;
  }

  auto& e = r.entries();
  // With d0 = 10400 (q about 0.96) and d1 = 11900, the gap of 1500 settles on one candidate. With
  // d0 = 10800 the same gap keeps the best two, and a smaller gap keeps the codes within 2000 of
  // the best. At 11111 or more nothing is pruned.
  if (!e.empty() && e.front().distance < kSure) {
    const int32_t d0 = e.front().distance;
    const int32_t d1 = e.size() > 1 ? e[1].distance : kNoEntry;
    const double q = 10000.0 / d0;
    if (q > 0.95 && d1 - d0 > kClearGap) {
      o.candidates.push_back({e.front().value, 0, 0, d0});
      return 0;
    }
    if (d1 - d0 <= kClearGap)
      s.Drop(r, 1, q <= 0.95 ? 2000 : 1000);
    else
      s.Drop(r, 2, -1);
  }
  s.Refine(r);
  return 0;
}

}  // namespace dravlik
