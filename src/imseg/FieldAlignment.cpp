// Laying the recognised text of a field over the elements of a mask variant:
// the depth-first segmentation, the range assignment by lengths, the symbol
// results of every element, candidate filtering and the counts that the
// variant choice scores.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_set>

#include "common/text/UtfConvert.h"
#include "imseg/FieldModel.h"
#include "imseg/MaskVariant.h"

namespace imseg {

namespace {

constexpr int32_t kUnset = 2147483647;

bool hasCode(const SymbolSet& set, int32_t code) {
  return std::find(set.codes.begin(), set.codes.end(), code) != set.codes.end();
}

// The length limits of an element: fixed with a sub-field its range, fixed
// without one its text length; variable elements have none.
struct Limits {
  bool bounded = false;
  int32_t minimum = 0;
  int32_t maximum = 0;
};

Limits elementLimits(const MaskElement& element) {
  Limits limits;
  if (element.variableLength) return limits;
  limits.bounded = true;
  if (element.subField != nullptr) {
    limits.minimum = element.subField->sfMinRange;
    limits.maximum = element.subField->sfMaxRange;
  } else {
    limits.minimum = limits.maximum = static_cast<int32_t>(element.text.size());
  }
  return limits;
}

uint32_t percent(float probability) { return static_cast<uint32_t>(std::floor(probability * 100.0f + 0.5f)); }

// The code points of an element's text. The text comes from the field's
// mask in the document description: one that is not UTF-8 is a fault of the
// description, and the validating conversion raises it to the caller.
std::u16string elementText(const MaskElement& element) {
  return UncheckedUtf8ToWStr(std::string(element.text.begin(), element.text.end()));
}

struct SegmentSearch {
  const MaskVariant& variant;
  const LineRecord& text;
  int32_t n;
  std::vector<std::vector<uint8_t>> fits;  // per element, per symbol
  std::vector<Limits> limits;
  // States already searched without success: the search stays depth-first
  // and finds the same segmentation, but a state is not searched twice.
  std::unordered_set<uint64_t> failed;

  uint64_t stateKey(size_t k, int32_t p, int32_t depth) const {
    return (static_cast<uint64_t>(k) * static_cast<uint64_t>(n + 2) + static_cast<uint64_t>(p + 1)) *
               static_cast<uint64_t>(n + 2) +
           static_cast<uint64_t>(depth);
  }

  bool run(int32_t depth, std::vector<std::pair<int32_t, int32_t>>& ranges) {
    const size_t k = ranges.size();
    const int32_t p = ranges.empty() ? -1 : ranges.back().second;
    if (k >= variant.elements.size()) return false;
    const Limits& lim = limits[k];
    if (depth == n) {
      if (variant.elements.size() != k + 1) return false;
      const int32_t remaining = n - (p + 1);
      if (lim.bounded && variant.elements[k].subField != nullptr &&
          (remaining < lim.minimum || remaining > lim.maximum))
        return false;
      ranges.emplace_back(p + 1, n - 1);
      return true;
    }
    // Where an element has no length limits, what follows does not depend on
    // where it started.
    const uint64_t key = stateKey(k, lim.bounded ? p : -1, depth);
    if (failed.count(key) != 0) return false;
    const int32_t e = depth - p;
    const bool mayEnd = !lim.bounded || lim.minimum < e;
    const bool mayGrow = !lim.bounded || lim.maximum >= e;
    if (depth > 0 && mayEnd && k + 1 < variant.elements.size() && fits[k + 1][depth]) {
      ranges.emplace_back(p + 1, depth - 1);
      if (run(depth + 1, ranges)) return true;
      ranges.pop_back();
    }
    if (mayGrow && fits[k][depth]) {
      if (run(depth + 1, ranges)) return true;
    }
    failed.insert(key);
    return false;
  }
};

}  // namespace

bool MaskVariant::symbolFits(size_t element, const LineRecord& text, size_t symbol) const {
  if (element >= elements.size() || symbol >= text.symbols.size()) return false;
  const MaskElement& e = elements[element];
  std::vector<int32_t> accepted{'?'};
  if (e.fixedSymbolText.size() == 2 && e.fixedSymbolText[0] == '&')
    accepted.push_back(static_cast<unsigned char>(e.fixedSymbolText[1]));
  else
    accepted.insert(accepted.end(), e.symbols.codes.begin(), e.symbols.codes.end());
  for (int32_t code : hypothesisCodes(text.symbols[symbol], 0.05f))
    if (std::find(accepted.begin(), accepted.end(), code) != accepted.end()) return true;
  return false;
}

void MaskVariant::segment(const LineRecord& text, int32_t depth, std::vector<std::pair<int32_t, int32_t>>& ranges,
                          bool& found) const {
  if (elements.empty()) return;
  SegmentSearch search{*this, text, static_cast<int32_t>(text.symbols.size()), {}, {}, {}};
  search.fits.resize(elements.size());
  for (size_t k = 0; k < elements.size(); ++k) {
    search.limits.push_back(elementLimits(elements[k]));
    search.fits[k].resize(text.symbols.size());
    for (size_t s = 0; s < text.symbols.size(); ++s) search.fits[k][s] = symbolFits(k, text, s) ? 1 : 0;
  }
  if (search.run(depth, ranges)) found = true;
}

void MaskVariant::assignRanges(const LineRecord& text, bool checkSymbols, bool skipVariable, bool edgeMode) {
  const int32_t n = static_cast<int32_t>(text.symbols.size());
  const int32_t count = static_cast<int32_t>(elements.size());
  auto assigned = [&](int32_t i) { return i >= 0 && i < count && elements[i].state != 0; };
  for (;;) {
    for (int32_t i = 0; i < count; ++i) {
      MaskElement& e = elements[i];
      if (e.state != 0 || !isSingleSpace(e)) continue;
      int32_t first = 0;
      if (i == 0) {
        first = 0;
      } else if (assigned(i - 1)) {
        first = elements[i - 1].last + 1;
      } else if (i == count - 1) {
        first = count;
      } else if (assigned(i + 1)) {
        first = elements[i + 1].first;
      } else {
        continue;
      }
      e.state = 2;
      e.first = first;
      e.last = first - 1;
    }
    bool taken = false;
    for (int32_t i = 0; i < count && !taken; ++i) {
      MaskElement& e = elements[i];
      if (e.state != 0) continue;
      if (skipVariable && e.variableLength) continue;
      int32_t d = -1;
      if (!e.variableLength) {
        if (e.subField != nullptr)
          d = static_cast<int32_t>(e.definition().size());
        else
          d = static_cast<int32_t>(std::count_if(e.text.begin(), e.text.end(), [](char c) { return c != ' '; }));
        if (d == 0) continue;
      }
      bool gKnown = assigned(i - 1), hKnown = assigned(i + 1);
      int32_t g = gKnown ? elements[i - 1].last + 1 : 0;
      int32_t h = hKnown ? elements[i + 1].first - 1 : 0;
      if (edgeMode) {
        if (!gKnown && i == 0) g = 0, gKnown = true;
        if (!hKnown && i == count - 1) h = n - 1, hKnown = true;
      }
      if (gKnown && hKnown) {
        if (!e.variableLength && h - g + 1 != d) continue;
      } else if (gKnown && !e.variableLength) {
        h = g + d - 1;
        hKnown = true;
      } else if (hKnown && !e.variableLength) {
        g = h - d + 1;
        gKnown = true;
      }
      if (!gKnown || !hKnown || g < 0 || h >= n || (h < g && !e.separator)) continue;
      if (checkSymbols) {
        bool ok = true;
        for (int32_t s = g; s <= h && ok; ++s) {
          ok = false;
          for (int32_t code : hypothesisCodes(text.symbols[s], 0.8f))
            if (hasCode(e.symbols, code)) ok = true;
        }
        if (!ok) continue;
      }
      e.state = 1;
      e.first = g;
      e.last = h;
      taken = true;
    }
    if (!taken) break;
  }
}

int32_t alignVariant(const LineRecord& text, MaskVariant& variant) {
  if (!variant.elements.empty()) {
    if (variant.elements.size() > 1)
      variant.assignRanges(text, true, true, false);
    else
      variant.assignRanges(text, false, false, true);
    text.fillSymbolResults(variant);
  }
  for (const MaskElement& e : variant.elements)
    if (e.required && e.state == 0) return 1;
  return 0;
}

int32_t LineRecord::fillSymbolResults(MaskVariant& variant) const {
  const int32_t n = static_cast<int32_t>(symbols.size());
  for (MaskElement& e : variant.elements) {
    if (!e.required) continue;
    if (e.isToken && e.state == 2) continue;
    if (e.isToken && e.state == 1) {
      const int32_t f = e.first, l = e.last;
      // Results start empty: a variant filled again does not keep the
      // candidates of an earlier filling.
      e.results.assign(static_cast<size_t>(std::max(0, l - f + 1)), TSymbolResult{});
      for (int32_t i = 0; i < static_cast<int32_t>(e.results.size()); ++i) {
        const int32_t s = f + i;
        if (s < 0 || s >= n) return 1;
        const SymbolRecord& symbol = symbols[s];
        TSymbolResult& r = e.results[i];
        const RecordRect& rect = symbol.useAltRect ? symbol.altRect : symbol.rect;
        r.SymbolRect = {rect.left, rect.top, rect.right, rect.bottom};
        if (!metrics.empty() && symbol.lineIndex >= 0 && symbol.lineIndex < static_cast<int32_t>(metrics.size())) {
          const LineMetrics& m = metrics[symbol.lineIndex];
          const int32_t bottom = m.values[4] == kUnset ? m.baseLineBottom() : m.values[4];
          const int32_t top = m.values[2] == kUnset ? m.baseLineTop() : m.values[2];
          r.BaseLineBottom = static_cast<uint16_t>(bottom);
          r.BaseLineTop = static_cast<uint16_t>(top);
        }
        for (const Candidate& h : symbol.candidates) {
          if (r.CandidatesCount >= 4) break;
          if (!hasCode(e.symbols, h.code) && h.code != '^' && h.code != ' ') continue;
          TSymbolCandidate& c = r.ListOfCandidates[r.CandidatesCount++];
          c.SymbolCode = static_cast<uint16_t>(h.code);
          c.SymbolProbability = percent(h.probability);
          c.Class = static_cast<uint8_t>(h.classId);
          c.SubClass = static_cast<uint8_t>(h.subClass);
        }
        if (r.CandidatesCount == 0) {
          r.CandidatesCount = 1;
          r.ListOfCandidates[0] = {'?', 85, 0, 0, 0};
        }
      }
      continue;
    }
    const std::u16string chars = elementText(e);
    e.results.assign(chars.size(), TSymbolResult{});
    const int32_t f = e.first;
    for (size_t j = 0; j < chars.size(); ++j) {
      const char16_t c = chars[j];
      // An element without a range (start -1) reads no symbol, so only an
      // element with a range can run past the text.
      if (f != -1 && f + static_cast<int32_t>(j) >= n) return 1;
      TSymbolResult& r = e.results[j];
      r.CandidatesCount = 1;
      r.ListOfCandidates[0] = {c, 100, 0, 0, 0};
      if (c != u' ' && f != -1) {
        const SymbolRecord& symbol = symbols[f + j];
        int32_t probability = 0;
        if (!symbol.candidates.empty()) {
          probability = static_cast<int32_t>(percent(symbol.candidates.front().probability));
          if (symbol.candidates.front().code != c) probability -= 5;
        }
        r.ListOfCandidates[0].SymbolProbability = static_cast<uint32_t>(std::max(0, probability));
        r.SymbolRect = {symbol.rect.left, symbol.rect.top, symbol.rect.right, symbol.rect.bottom};
      }
    }
  }
  return 0;
}

void MaskVariant::filterCandidates() {
  for (MaskElement& e : elements)
    for (TSymbolResult& r : e.results) {
      // A removed candidate makes the later ones move up; the slots past the
      // count keep what they held. A result whose candidates are all removed
      // keeps the one it read first in its first slot, with no candidate
      // counted: a space or line break read first outside the element's
      // symbols (an element narrowed to one language's letters) thus still
      // reaches the value through the assembly, and one read only as a
      // later candidate does not.
      const TSymbolCandidate readFirst = r.ListOfCandidates[0];
      uint32_t count = std::min<uint32_t>(r.CandidatesCount, 4);
      for (uint32_t i = 0; i < count;) {
        const TSymbolCandidate& c = r.ListOfCandidates[i];
        if (c.SymbolCode == '?' || hasCode(e.symbols, static_cast<int32_t>(c.SymbolCode))) {
          ++i;
          continue;
        }
        for (uint32_t k = i; k + 1 < count; ++k) r.ListOfCandidates[k] = r.ListOfCandidates[k + 1];
        --count;
      }
      if (count == 0) r.ListOfCandidates[0] = readFirst;
      r.CandidatesCount = count;
    }
}

void MaskVariant::firstCandidateCodes(std::set<int32_t>& codes) const {
  for (const MaskElement& e : elements) {
    if (e.separator) continue;
    for (const TSymbolResult& r : e.results) codes.insert(static_cast<int32_t>(r.ListOfCandidates[0].SymbolCode));
  }
}

void MaskVariant::countSymbols(int32_t& questionable, int32_t& total) const {
  questionable = 0;
  total = 0;
  for (const MaskElement& e : elements) {
    total += static_cast<int32_t>(e.results.size());
    for (const TSymbolResult& r : e.results)
      if (r.CandidatesCount > 0 && r.ListOfCandidates[0].SymbolCode == '?') ++questionable;
    if (e.subField == nullptr || e.subField->sfEnumCount == 0) continue;
    std::u16string recognised;
    for (const TSymbolResult& r : e.results) recognised.push_back(static_cast<char16_t>(r.ListOfCandidates[0].SymbolCode));
    const std::vector<std::u16string> values = e.subField->EnumValues();
    if (std::find(values.begin(), values.end(), recognised) == values.end())
      questionable += static_cast<int32_t>(e.results.size());
  }
}

}  // namespace imseg
