#include "imseg/FieldValues.h"

#include <algorithm>
#include <cstdlib>
#include <locale>

#include "imseg/FieldMasks.h"
#include "imseg/ImSegStatic.h"
#include "imseg/JamoTools.h"
#include "imseg/MaskVariant.h"

namespace imseg {

bool isArabicScriptLcid(int32_t lcid) {
  switch (lcid) {
    case 1025: case 1056: case 1065: case 1123: case 2049: case 2137:
    case 3073: case 4096: case 4097: case 5121: case 6145:
      return true;
    default:
      return lcid >= 7169 && lcid <= 16385 && (lcid - 1) % 1024 == 0;
  }
}

char16_t lowerCase(char16_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
  static const std::locale locale = [] {
    try {
      return std::locale("C.UTF-8");
    } catch (...) {
      return std::locale::classic();
    }
  }();
  return static_cast<char16_t>(std::use_facet<std::ctype<wchar_t>>(locale).tolower(static_cast<wchar_t>(c)));
}

namespace {

uint32_t pairCost(char16_t valueChar, char16_t textChar) {
  if (valueChar == textChar) return 0;
  if (lowerCase(valueChar) == lowerCase(textChar)) return 1;
  if (areLookAlikes(valueChar, textChar)) return 2;
  const auto counterparts = confusableCounterparts(valueChar);
  if (counterparts && counterparts->count(textChar) != 0) return 2;
  return 4;
}

size_t matchCount(const std::u16string& a, const std::u16string& b) {
  size_t count = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (lowerCase(a[i]) == lowerCase(b[i])) ++count;
  return count;
}

}  // namespace

uint32_t weightedEditDistance(const std::u16string& value, const std::u16string& recognised, uint32_t bound) {
  const size_t m = value.size(), n = recognised.size();
  const uint64_t lengthGap = 4ull * (m > n ? m - n : n - m);
  if (static_cast<uint64_t>(bound) < lengthGap) return bound + 1;
  std::vector<uint32_t> previous(n + 1), current(n + 1);
  for (size_t i = 0; i <= n; ++i) previous[i] = static_cast<uint32_t>(4 * i);
  for (size_t j = 0; j < m; ++j) {
    current[0] = static_cast<uint32_t>(4 * (j + 1));
    uint32_t smallest = current[0];
    for (size_t i = 1; i <= n; ++i) {
      current[i] = std::min({previous[i] + 4, current[i - 1] + 4, previous[i - 1] + pairCost(value[j], recognised[i - 1])});
      smallest = std::min(smallest, current[i]);
    }
    if (smallest > bound) return bound + 1;
    std::swap(previous, current);
  }
  return previous[n];
}

int32_t closestValue(const std::vector<std::u16string>& values, const std::u16string& recognised,
                     std::u16string& best) {
  const uint32_t a = static_cast<uint32_t>(recognised.size() * 20 / 100);
  const uint32_t b = a < 2 ? 4 : 4 * a;
  uint32_t d = b + 1;
  best.clear();
  size_t bestMatches = 0;
  for (const std::u16string& value : values) {
    const uint32_t e = weightedEditDistance(value, recognised, d - 1);
    if (e < d) {
      best = value;
      bestMatches = matchCount(value, recognised);
      d = e;
      if (e == 0) break;
    } else if (e == d && d <= b) {
      const size_t matches = matchCount(value, recognised);
      if (matches > bestMatches) {
        best = value;
        bestMatches = matches;
      }
    }
  }
  return d > b ? 1 : 0;
}

std::vector<int32_t> editScript(const std::u16string& recognised, const std::u16string& value) {
  size_t n = recognised.size(), m = value.size();
  size_t a = n * 20 / 100;
  if (a < 2) a = 1;
  if ((n > m ? n - m : m - n) > a) return {};
  std::vector<std::vector<uint32_t>> table(n + 1, std::vector<uint32_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) table[i][0] = static_cast<uint32_t>(i);
  for (size_t j = 0; j <= m; ++j) table[0][j] = static_cast<uint32_t>(j);
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j)
      table[i][j] = std::min({table[i - 1][j] + 1, table[i][j - 1] + 1,
                              table[i - 1][j - 1] + (recognised[i - 1] == value[j - 1] ? 0u : 1u)});
  if (table[n][m] > a) return {};
  std::vector<int32_t> script;
  while (n > 0 || m > 0) {
    if (n > 0 && table[n][m] == table[n - 1][m] + 1) {
      script.push_back(kEditDelete);
      --n;
    } else if (m > 0 && table[n][m] == table[n][m - 1] + 1) {
      script.push_back(kEditInsert);
      --m;
    } else {
      script.push_back(value[m - 1] == recognised[n - 1] ? kEditKeep : kEditSubstitute);
      --n;
      --m;
    }
  }
  std::reverse(script.begin(), script.end());
  return script;
}

void MaskElement::applyEditScript(const std::u16string& value, const std::vector<int32_t>& script) {
  std::vector<TSymbolResult> out;
  size_t old = 0, next = 0;
  for (int32_t op : script) {
    if (op == kEditKeep || op == kEditSubstitute) {
      if (old >= results.size() || next >= value.size()) break;
      TSymbolResult r = results[old++];
      r.ListOfCandidates[0] = {value[next++], 100, 0, 0, 0};
      if (r.CandidatesCount == 0) r.CandidatesCount = 1;
      out.push_back(r);
    } else if (op == kEditInsert) {
      if (next >= value.size() || (out.empty() && results.empty())) break;
      TSymbolResult r = out.empty() ? results.front() : out.back();
      r.ListOfCandidates[0] = {value[next++], 100, 0, 0, 0};
      if (r.CandidatesCount == 0) r.CandidatesCount = 1;
      const int32_t w = std::max(1, r.SymbolRect.right - r.SymbolRect.left);
      const int32_t left = r.SymbolRect.left + w, right = r.SymbolRect.right + w;
      if (left >= 0 && right >= 0 && right > left) {
        r.SymbolRect.left = left;
        r.SymbolRect.right = right;
      } else {
        r.SymbolRect = {0, 0, 0, 0};
      }
      out.push_back(r);
    } else if (op == kEditDelete) {
      ++old;
    }
  }
  results = std::move(out);
}

bool MaskElement::matchValueList() {
  if (subField == nullptr || subField->sfEnumCount == 0) return false;
  std::vector<std::u16string> values = subField->EnumValues();
  const int32_t lcid = lcids.empty() ? 0 : lcids.front();
  if (isArabicScriptLcid(lcid) || lcid == 1037) {
    const BidiSettings& bidi = ImSegStatic::instance()->bidiSettings;
    for (std::u16string& value : values) value = bidi.reorderText(value);
  } else if (lcid == 1042) {
    static const ImSegLib::jamotools jamo;
    for (std::u16string& value : values) {
      std::u16string split = jamo.splitSyllables(value);
      if (!split.empty()) value = split;
    }
  }
  std::u16string recognised;
  for (const TSymbolResult& r : results) recognised.push_back(static_cast<char16_t>(r.ListOfCandidates[0].SymbolCode));
  std::u16string best;
  if (closestValue(values, recognised, best) != 0) return false;
  if (best == recognised) return false;
  const std::vector<int32_t> script = editScript(recognised, best);
  if (script.empty()) return false;
  applyEditScript(best, script);
  return true;
}

}  // namespace imseg
