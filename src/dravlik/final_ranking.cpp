// The last step of comparing one character: normalise it, search the
// candidates, score them against the full-size references and write up to
// four codes with their probabilities; a clear winner is reported at 0.99.
#include <array>
#include <cstring>

#include "dravlik/candidate_search.h"
#include "dravlik/character_prep.h"
#include "dravlik/compare_mrz.h"
#include "dravlik/final_ranking.h"

namespace dravlik {

namespace {
constexpr float kSure = 0.99f;
}

int RankCharacter(CCompareMRZ& o, cv::Mat& character, mrz_compare::TSymbolCandidates& out) {
  if (character.empty() || character.rows == 0 || character.cols == 0) return -3;
  int result = NormaliseCharacter(character);
  if (result != 0) return result;
  std::memset(&out, 0, sizeof(out));
  result = LocalProces::FastSearchMRZ2(o, character);
  if (result != 0) return result;

  const auto& list = o.candidates;
  if (list.empty()) {
    out.count = 1;
    out.slots[0] = {kSure, static_cast<uint8_t>('<'), {}};
    return 0;
  }
  if (list.size() == 1) {
    out.count = 1;
    out.slots[0] = {kSure, static_cast<uint8_t>(list.front().code), {}};
    return 0;
  }

  std::array<double, 128> best{};
  CorrelationImage scored(character);
  for (const Candidate& c : list) {
    if (c.code < 0 || c.code > kMaxReferenceCode) continue;
    const auto& subFonts = o.references.full[c.code];
    if (static_cast<size_t>(c.subFont) >= subFonts.size()) continue;
    const auto& variants = subFonts[c.subFont];
    if (static_cast<size_t>(c.variant) >= variants.size()) continue;
    const double s = scored.Score(variants[c.variant]);
    if (s > best[c.code]) best[c.code] = s;
  }

  std::array<int, 4> chosen{};
  int count = 0;
  std::array<bool, 128> taken{};
  for (; count < 4; ++count) {
    int pick = -1;
    for (int c = 32; c <= 127; ++c)
      if (!taken[c] && best[c] > 0 && (pick < 0 || best[c] > best[pick])) pick = c;
    if (pick < 0) break;
    taken[pick] = true;
    chosen[count] = pick;
  }
  if (count == 0) return 0;
  out.count = count;
  for (int k = 0; k < count; ++k) out.slots[k] = {static_cast<float>(best[chosen[k]]), static_cast<uint8_t>(chosen[k]), {}};
  if (count == 1) {
    out.slots[0].probability = kSure;
  } else {
    const float p0 = out.slots[0].probability;
    const float gap = p0 - out.slots[1].probability;
    if ((p0 > 0.9f && gap > 0.12f) || (p0 > 0.94f && gap > 0.1f)) {
      out.slots[0].probability = kSure;
      out.count = 1;
    }
  }
  return 0;
}

}  // namespace dravlik
