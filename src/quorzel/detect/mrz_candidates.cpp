#include "quorzel/detect/mrz_candidates.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace quorzel::detect {

namespace {

char Twin(char c, bool wantDigit) {
  if (wantDigit) {
    switch (c) {
      case 'O': return '0';
      case 'I': return '1';
      case 'S': return '5';
      case 'B': return '8';
      case 'T': return '1';
      default: return 0;
    }
  }
  switch (c) {
    case '0': return 'O';
    case '1': return 'I';
    case '5': return 'S';
    case '8': return 'B';
    default: return 0;
  }
}

}  // namespace

void SwapLetterDigitCandidate(TSymbolResult& symbol, bool wantDigit) {
  const uint32_t count = std::min<uint32_t>(symbol.CandidatesCount, 4);
  if (count < 2) return;
  const char twin = Twin(static_cast<char>(symbol.ListOfCandidates[0].SymbolCode & 0xFF), wantDigit);
  if (!twin) return;
  for (uint32_t k = 1; k < count; ++k) {
    if (static_cast<char>(symbol.ListOfCandidates[k].SymbolCode & 0xFF) != twin) continue;
    const int64_t first = symbol.ListOfCandidates[0].SymbolProbability;
    const int64_t other = symbol.ListOfCandidates[k].SymbolProbability;
    if (first - other <= 8) std::swap(symbol.ListOfCandidates[0], symbol.ListOfCandidates[k]);
    return;
  }
}

bool CopyCandidates(TCandidateList* destination, const TCandidateList* source) {
  if (!destination || !source) return false;
  destination->count = std::clamp(source->count, 0, 4);
  for (int i = 0; i < destination->count; ++i) destination->slots[i] = source->slots[i];
  return true;
}

bool MergeCandidates(TCandidateList* list, const TCandidateList* other, bool keepMaximum) {
  if (!list || !other) return false;
  mrz_compare::TSymbolCandidate work[8] = {};
  int n = 0;
  for (int i = 0; i < std::clamp(list->count, 0, 4); ++i) work[n++] = list->slots[i];
  for (int i = 0; i < std::clamp(other->count, 0, 4); ++i) {
    const auto& o = other->slots[i];
    int found = -1;
    for (int k = 0; k < n; ++k)
      if (work[k].code == o.code) {
        found = k;
        break;
      }
    if (found < 0) {
      work[n++] = o;
    } else if (keepMaximum) {
      work[found].probability = std::max(work[found].probability, o.probability);
    } else {
      work[found].probability = (work[found].probability + o.probability) / 2;
    }
  }
  int taken = 0;
  mrz_compare::TSymbolCandidate out[4] = {};
  while (taken < 4) {
    int best = -1;
    for (int k = 0; k < n; ++k)
      if (work[k].probability > 0 && (best < 0 || work[k].probability > work[best].probability)) best = k;
    if (best < 0) break;
    out[taken++] = work[best];
    work[best].probability = 0;
  }
  list->count = taken;
  std::copy(std::begin(out), std::end(out), list->slots);
  return true;
}

bool CopyWordSubField(mrz_compare::TOCR_WordSubField* destination, const mrz_compare::TOCR_WordSubField* source) {
  if (!destination || !source) return false;
  destination->wdRect = source->wdRect;
  destination->wdLetterCount = source->wdLetterCount;
  const uint32_t letters = std::min<uint32_t>(source->wdLetterCount, mrz_compare::kMaxWordLetters);
  std::copy_n(source->wdRecttLetter, letters, destination->wdRecttLetter);
  destination->wdSrcImage = source->wdSrcImage;
  destination->wdFontType = source->wdFontType;
  destination->wdFontHeight = source->wdFontHeight;
  std::copy(std::begin(source->wdFontStyle), std::end(source->wdFontStyle), destination->wdFontStyle);
  const auto& s = source->wdSubField;
  auto& d = destination->wdSubField;
  d.sfFieldType = s.sfFieldType;
  std::memcpy(d.sfName, s.sfName, sizeof(d.sfName));
  d.sfIsNumeric = s.sfIsNumeric;
  d.sfMinRange = s.sfMinRange;
  d.sfMaxRange = s.sfMaxRange;
  std::memcpy(d.sfMask, s.sfMask, sizeof(d.sfMask));
  d.sfAlphabet = s.sfAlphabet;
  d.sfReserved = s.sfReserved;
  d.sfEnumCount = 0;
  d.sfEnumList = nullptr;
  if (s.sfEnumCount > 0) {
    if (!s.sfEnumList) return false;
    auto* list = new (std::nothrow) char[s.sfEnumCount][256];
    if (!list) return false;
    std::memcpy(list, s.sfEnumList, static_cast<size_t>(s.sfEnumCount) * 256);
    d.sfEnumList = list;
    d.sfEnumCount = s.sfEnumCount;
  }
  return true;
}

void ReleaseWordSubField(mrz_compare::TOCR_WordSubField* record) {
  if (!record) return;
  delete[] record->wdSubField.sfEnumList;
  record->wdSubField.sfEnumList = nullptr;
  record->wdSubField.sfEnumCount = 0;
}

}  // namespace quorzel::detect
