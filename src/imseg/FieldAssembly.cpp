#include "imseg/FieldAssembly.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>

#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "dochelpers/bankcard/card_text.h"
#include "dochelpers/fields/field_filters.h"
#include "imseg/FieldValues.h"
#include "imseg/MaskLanguage.h"
#include "imseg/ScriptFixes.h"
#include "modularity/CharacterTables.h"
#include "results/field_type_names.h"
#include "results/result_operations.h"

namespace imseg {

namespace tables = common::modularity;

namespace {

// Owns the buffers of a result field built on the stack.
struct ScratchField {
  TDocVisualExtendedField field{};
  ~ScratchField() { field.Clear(); }
};

bool isResultSeparator(char16_t c) {
  static const std::u16string kSeparators = u" *\"/(),-.:;\u00AB\u00BB^";
  return kSeparators.find(c) != std::u16string::npos;
}

std::string fixedString(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

std::set<int32_t> alphabetOf(int32_t lcid) {
  std::vector<int32_t> alphabet;
  const SymbolsIndexMap* tables = ImSegStatic::instance()->symbolInfo;
  if (tables != nullptr) tables->info.getAlphabet(lcid, alphabet);
  return std::set<int32_t>(alphabet.begin(), alphabet.end());
}

// Whether `d` tells language f apart from the element's other languages.
bool distinctive(char16_t d, int32_t f, const std::map<int32_t, std::set<int32_t>>& alphabets) {
  if (tables::LookAlikeSymbols().count(d) == 0) return true;
  const auto group = tables::FindLookAlikeGroup(d);
  if (!group) return true;
  const std::vector<char16_t>& members = tables::LookAlikeGroups()[*group];
  const std::set<int32_t>& own = alphabets.at(f);
  if (std::all_of(members.begin(), members.end(), [&](char16_t m) { return own.count(m) != 0; })) return true;
  for (const auto& [lcid, alphabet] : alphabets) {
    if (lcid == f) continue;
    for (char16_t m : members)
      if (alphabet.count(m) != 0) return false;
  }
  return true;
}

// The candidate order of an element of two languages joined by "+": in each
// run of one language, look-alike first candidates are exchanged for that
// language's member of the group. False (nothing changed) when a run
// language has no symbol list in the element.
bool chooseMixedLanguageCandidates(MaskElement& element) {
  const int32_t first = element.lcids[0];
  std::map<int32_t, std::set<int32_t>> alphabets;
  for (const auto& [lcid, codes] : element.symbols.byLanguage) alphabets[lcid] = alphabetOf(lcid);
  if (alphabets.empty()) return false;
  std::vector<std::pair<std::pair<size_t, size_t>, int32_t>> runs;
  const size_t count = element.results.size();
  size_t start = 0;
  int32_t language = first;
  bool decided = false;
  for (size_t i = 0; i < count; ++i) {
    const TSymbolResult& r = element.results[i];
    if (r.CandidatesCount == 0) continue;
    const char16_t d = static_cast<char16_t>(r.ListOfCandidates[0].SymbolCode);
    const bool separator = isResultSeparator(d);
    if (separator || i + 1 == count) {
      const size_t end = separator ? i : i + 1;
      const bool known = std::any_of(runs.begin(), runs.end(), [&](const auto& run) {
        return run.first.first == start && run.first.second == end;
      });
      if (!known) runs.push_back({{start, end}, language});
      start = i + 1;
      language = first;
      decided = false;
      continue;
    }
    if (decided) continue;
    int32_t f = alphabets.begin()->first;
    for (const auto& [lcid, codes] : element.symbols.byLanguage)
      if (std::find(codes.begin(), codes.end(), d) != codes.end()) {
        f = lcid;
        break;
      }
    if (distinctive(d, f, alphabets)) {
      language = f;
      decided = true;
    }
  }
  for (const auto& run : runs)
    if (element.symbols.byLanguage.count(run.second) == 0) return false;
  std::sort(runs.begin(), runs.end());
  std::vector<int32_t> chosen(count, -1);
  for (const auto& run : runs) {
    const std::vector<uint16_t>& list = element.symbols.byLanguage.at(run.second);
    const std::set<int32_t> s(list.begin(), list.end());
    for (size_t i = run.first.first; i < run.first.second && i < count; ++i) {
      TSymbolResult& r = element.results[i];
      if (r.CandidatesCount == 0) continue;
      const char16_t u = static_cast<char16_t>(r.ListOfCandidates[0].SymbolCode);
      if ((u >= '0' && u <= '9') || tables::LookAlikeSymbols().count(u) == 0) continue;
      const auto group = tables::FindLookAlikeGroup(u);
      if (!group) continue;
      const std::vector<char16_t>& members = tables::LookAlikeGroups()[*group];
      std::set<int32_t> inter;
      for (char16_t m : members)
        if (s.count(m) != 0) inter.insert(m);
      if (inter.empty() || inter.size() >= members.size()) continue;
      const int32_t k = *inter.begin();
      if (k == u) continue;
      for (uint32_t c = 0; c < std::min<uint32_t>(r.CandidatesCount, 4); ++c)
        if (static_cast<int32_t>(r.ListOfCandidates[c].SymbolCode) == k) {
          chosen[i] = static_cast<int32_t>(c);
          break;
        }
    }
  }
  for (size_t i = 0; i < count; ++i)
    if (chosen[i] > 0) std::swap(element.results[i].ListOfCandidates[0], element.results[i].ListOfCandidates[chosen[i]]);
  return true;
}

char16_t convertCase(char16_t c, bool upper, int32_t lcid) {
  return upper ? StringUtils::ToUpperForLcid(c, lcid) : lowerCase(c);
}

void applyOutputCase(TDocVisualExtendedField& r, uint16_t outputCase) {
  if (outputCase < 1 || outputCase > 3) return;
  for (int32_t s = 0; s < r.StringsCount; ++s) {
    TStringResultSDK& line = r.StringsResult[s];
    bool startOfWord = true;
    for (uint32_t i = 0; i < line.SymbolsCount; ++i) {
      TSymbolResult& symbol = line.StringResult[i];
      const bool upper = outputCase == 1 || (outputCase == 3 && startOfWord);
      for (uint32_t c = 0; c < std::min<uint32_t>(symbol.CandidatesCount, 4); ++c) {
        TSymbolCandidate& candidate = symbol.ListOfCandidates[c];
        if (candidate.SymbolCode <= 0xFFFF)
          candidate.SymbolCode = convertCase(static_cast<char16_t>(candidate.SymbolCode), upper, r.wLCID);
      }
      const uint32_t code = symbol.ListOfCandidates[0].SymbolCode;
      startOfWord = code == ' ' || code == '^';
    }
  }
}

struct Group {
  uint32_t key = 0;
  std::vector<size_t> elements;
};

}  // namespace

int32_t assembleFieldResults(const Field& field, MaskVariant& variant, TDocFieldDesc& description,
                             TDocVisualExtendedInfo& results, const ImSegStatic::FieldFilters& filter,
                             int32_t combinedType, int32_t imageHeight, float scale, bool confidentOnly) {
  description.wLCID = description.m_Font.m_LCID;
  const bool combined = combinedType != 0 && std::abs(combinedType) == description.wFieldType;
  const uint32_t ownKey = description.wFieldType | (static_cast<uint32_t>(description.wLCID) << 16);
  Group combinedGroup{ownKey, {}};
  std::vector<Group> groups{{ownKey, {}}};
  bool ownNeeded = false;
  for (size_t i = 0; i < variant.elements.size(); ++i) {
    MaskElement& e = variant.elements[i];
    if (combined) combinedGroup.elements.push_back(i);
    if (!e.required) continue;
    if (e.fieldType == 0) e.fieldType = description.wFieldType;
    if (e.lcids.empty()) e.lcids.push_back(description.wLCID);
    const uint32_t key = e.fieldType | (static_cast<uint32_t>(e.lcids.front()) << 16);
    size_t g = 0;
    while (g < groups.size() && groups[g].key != key) ++g;
    if (g == groups.size()) groups.push_back({key, {}});
    groups[g].elements.push_back(i);
    if (e.fieldTypePlus && g != 0) groups[0].elements.push_back(i);
    if (e.fieldTypePlus || (g == 0 && e.isToken)) ownNeeded = true;
  }
  if (!ownNeeded) groups.erase(groups.begin());
  std::vector<Group> ordered;
  if (combined && !(ownNeeded && groups.front().elements == combinedGroup.elements)) ordered.push_back(combinedGroup);
  ordered.insert(ordered.end(), groups.begin(), groups.end());
  const bool combinedFirst = combined;

  const std::string caption = fixedString(description.m_pName, sizeof description.m_pName);
  int32_t written = 0;
  for (size_t gi = 0; gi < ordered.size(); ++gi) {
    const Group& group = ordered[gi];
    ScratchField scratch;
    TDocVisualExtendedField& r = scratch.field;
    r.FieldType = group.key;
    const std::string name = caption.empty() ? Get_FieldName_ByFieldType(group.key & 0xFFFF) : caption;
    std::snprintf(r.FieldName, sizeof r.FieldName, "%s", name.c_str());
    r.InComparison = description.InComparison;
    r.Reserved3 = description.m_lightType;
    r.Reserved2 = static_cast<uint32_t>(description.docID);

    std::string maskText;
    std::vector<std::string> pieces;
    std::set<int32_t> usedNumbers;
    std::vector<TSymbolResult> selected;
    for (size_t index : group.elements) {
      MaskElement& e = variant.elements[index];
      std::string piece;
      if (e.isToken && e.tokenNumber == -1) {
        piece = "{" + (e.fixedSymbolText.empty() ? e.textString()
                                                 : std::string(e.fixedSymbolText.begin(), e.fixedSymbolText.end())) +
                "}";
      } else if (e.isToken) {
        if (usedNumbers.insert(e.tokenNumber).second) {
          const auto it = variant.numberedTokens.find(e.tokenNumber);
          if (it != variant.numberedTokens.end()) piece = it->second;
        }
      } else {
        piece = e.textString();
      }
      maskText += piece;
      pieces.push_back(piece);
      if (e.lcids.size() == 2 && e.languagesJoined == 1) chooseMixedLanguageCandidates(e);
      const bool spaceElement = isSingleSpace(e);
      for (TSymbolResult& result : e.results) {
        if (result.CandidatesCount == 0 && result.ListOfCandidates[0].SymbolCode == ' ') result.CandidatesCount = 1;
        const uint32_t c = result.ListOfCandidates[0].SymbolCode;
        if (result.CandidatesCount == 0 && !spaceElement && c != '^') continue;
        if (c == '!' || c < 32) continue;
        if ((c == '^' || c == ' ') && selected.empty()) continue;
        if (c == ' ' && selected.back().ListOfCandidates[0].SymbolCode == ' ') continue;
        selected.push_back(result);
      }
    }
    if (!selected.empty() && selected.back().ListOfCandidates[0].SymbolCode == '^') selected.pop_back();
    while (!selected.empty() && selected.back().ListOfCandidates[0].SymbolCode == ' ') selected.pop_back();
    if (selected.empty()) continue;
    r.ResizeStrings(1);
    r.StringsResult[0].ResizeSymbols(static_cast<uint32_t>(selected.size()));
    for (size_t i = 0; i < selected.size(); ++i) {
      TSymbolResult s = selected[i];
      s.SymbolRect.top = imageHeight - s.SymbolRect.top;
      s.SymbolRect.bottom = imageHeight - s.SymbolRect.bottom;
      r.StringsResult[0].StringResult[i] = s;
    }
    if (isArabicScriptLcid(r.wLCID) && field.info.options.count(kOptionReverseMask) != 0) {
      maskText.clear();
      for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) maskText += *it;
    }
    std::vector<char> normalised(maskText.begin(), maskText.end());
    normaliseMaskText(normalised);
    maskText = std::string(normalised.data(), strnlen(normalised.data(), normalised.size()));
    // Options are merged at the front of the block whatever the mask text
    // holds: a literal such as "20" in the mask must not hide option 20.
    if ((group.key & 0xFFFF) == description.wFieldType)
      for (int32_t option : {kOptionParseMask, kOptionDontExclude, kOptionLex})
        if (field.info.options.count(option) != 0) MergeTextWithMarker(optionCall(field.info.options, option), maskText);
    const std::string lexAll = optionArgument(field.info.options, kOptionLexAll);
    if (!lexAll.empty()) MergeTextWithMarker("21(" + lexAll + ")", maskText);
    const std::string outputMask = optionArgument(field.info.options, kOptionOutputMask);
    if (!outputMask.empty()) maskText = outputMask;
    r.SetFieldMask(maskText.c_str());
    applyOutputCase(r, description.postProcessing);
    // A value compared with the MRZ, in no language of its own, keeps the
    // MRZ's script in the words whose letters show it.
    if (r.InComparison != 0 && r.wLCID == 0)
      for (int32_t s = 0; s < r.StringsCount; ++s) takeLatinLookAlikesInLatinWords(r.StringsResult[s]);

    std::u16string text = r.SymbolsToText();
    const int32_t lcid = r.wLCID;
    if (isArabicScriptLcid(lcid) || lcid == 1037) {
      text = ImSegStatic::instance()->bidiSettings.reorderText(text);
      if (lcid == 1065 || lcid == 1123 || lcid == 2137 || lcid == 1056) text = fixUrduLetterForms(text);
      if (isArabicScriptLcid(lcid)) text = fixTehMarbuta(text);
    }
    if (lcid == 1042) text = joinKoreanJamos(text);
    const uint16_t type = r.wFieldType;
    if (type == 8 || type == 9 || type == 25) text = fixLatinNameStart(text);
    if (field.info.options.count(kOptionRemoveLastNonLetter) != 0 && !text.empty() && isResultSeparator(text.back()))
      text.pop_back();
    std::string value;
    try {
      value = WStrToUtf8(text);
    } catch (const std::runtime_error&) {
      continue;  // a broken surrogate: nothing sound to report for this group
    }
    r.SetValueBuffer(value.data(), static_cast<int32_t>(value.size()));
    if (value.find('?') != std::string::npos) r.SetFieldMask("{STRINGS_DEF}");
    const std::string onMatch = optionArgument(field.info.options, kOptionReturnOnMatch);
    if (!onMatch.empty() && onMatch != value) continue;
    if (!PassesFieldFilters(filter.fieldTypesFilter, filter.lcidFilter, filter.lcidIgnoreFilter,
                            {{static_cast<int32_t>(r.wFieldType), static_cast<int32_t>(r.wLCID)}}))
      continue;
    if (confidentOnly) {
      double sum = 0;
      int32_t n = 0;
      for (uint32_t i = 0; i < r.StringsResult[0].SymbolsCount; ++i) {
        const TSymbolCandidate& c = r.StringsResult[0].StringResult[i].ListOfCandidates[0];
        if (c.SymbolCode == 0) continue;
        sum += c.SymbolProbability;
        ++n;
      }
      if (n == 0 || sum / n < 95.0) continue;
    }
    TDocVisualExtendedField* target = nullptr;
    if (description.m_Font.m_emptyFieldToResult) {
      for (uint32_t i = 0; i < results.nFields && target == nullptr; ++i) {
        TDocVisualExtendedField& f = results.pArrayFields[i];
        if (f.FieldType != r.FieldType) continue;
        if (f.Reserved3 == r.Reserved3 && f.Reserved2 == r.Reserved2) target = &f;
        break;
      }
    }
    if (target == nullptr) {
      if (combinedFirst && gi == 0)
        target = results.nFields > 0 ? &results.pArrayFields[0] : nullptr;
      else
        target = results.AddField();
    }
    if (target == nullptr) continue;
    target->Clear();
    target->CopyFrom(&r);
    target->FieldRect = description.m_Region;
    for (int32_t s = 0; s < target->StringsCount; ++s)
      for (uint32_t i = 0; i < target->StringsResult[s].SymbolsCount; ++i) {
        TRect& rect = target->StringsResult[s].StringResult[i].SymbolRect;
        rect.left = static_cast<int32_t>(rect.left / scale);
        rect.top = static_cast<int32_t>(rect.top / scale);
        rect.right = static_cast<int32_t>(rect.right / scale);
        rect.bottom = static_cast<int32_t>(rect.bottom / scale);
      }
    ++written;
  }
  return written > 0 ? 0 : 1;
}

std::vector<uint32_t> collectElementKeys(const MaskVariant& variant) {
  std::vector<uint32_t> keys;
  for (const MaskElement& e : variant.elements) {
    if (!e.required || e.fieldType == 0 || e.textString() == "SPACE") continue;
    const uint32_t key = e.fieldType | (static_cast<uint32_t>(e.lcids.empty() ? 0 : e.lcids.front()) << 16);
    if (key != 0 && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

void reduceTrashRuns(std::vector<std::vector<HypothesisList>>& lines) {
  // A symbol without hypotheses is no filler: it stays, and nothing is read
  // past its end.
  auto isTrash = [](const HypothesisList& symbol) {
    return !symbol.empty() && !symbol.front().empty() && symbol.front().front() == 0x2020;
  };
  for (std::vector<HypothesisList>& line : lines) {
    std::vector<HypothesisList> kept;
    for (HypothesisList& symbol : line) {
      if (!kept.empty() && isTrash(kept.back()) && isTrash(symbol)) continue;
      kept.push_back(std::move(symbol));
    }
    line = std::move(kept);
  }
}

void markResultFlags(TDocVisualExtendedInfo& results, const std::map<uint32_t, int32_t>& marked) {
  for (uint32_t i = 0; i < results.nFields; ++i) {
    TDocVisualExtendedField& f = results.pArrayFields[i];
    const auto it = marked.find(f.FieldType);
    if (it != marked.end() && it->second != 0)
      f.Validity |= 0x80;
    else
      f.Validity &= ~0x80;
    if (f.Buf_Length == 0)
      f.Validity |= 8;
    else
      f.Validity &= ~8;
  }
}

std::string joinStrings(const std::vector<std::string>& strings, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < strings.size(); ++i) {
    out += strings[i];
    if (i + 1 < strings.size()) out += separator;
  }
  return out;
}

void orderLayers(const std::vector<Layer>& layers, std::vector<int64_t>& order) {
  size_t frv = 0, other = 0;
  for (size_t i = 0; i < layers.size() && i < order.size(); ++i) {
    if (layers[i].key <= 99) continue;
    bool isFrv = false;
    for (const Field& f : layers[i].fields)
      if (f.info.options.count(kOptionFrv) != 0) isFrv = true;
    const size_t target = isFrv ? frv : frv + other;
    const int64_t entry = order[i];
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(target), entry);
    (isFrv ? frv : other) += 1;
  }
}

std::map<uint32_t, bool> findGlareFields(const TDocInfo& document, const std::vector<TRect>& glare,
                                         const TDocVisualExtendedInfo& results, float margin) {
  std::map<uint32_t, bool> map;
  for (uint32_t fi = 0; fi < results.nFields; ++fi) {
    const TDocVisualExtendedField& result = results.pArrayFields[fi];
    // A key enters once: a later field of the same type does not clear a
    // glare mark an earlier one set.
    map.emplace(result.FieldType, false);
    const TDocFieldDesc* desc = nullptr;
    for (int32_t d = 0; d < document.m_nFields && desc == nullptr; ++d) {
      const TRect& r = document.m_pFields[d].m_Region;
      if (r.left == result.FieldRect.left && r.top == result.FieldRect.top && r.right == result.FieldRect.right &&
          r.bottom == result.FieldRect.bottom)
        desc = &document.m_pFields[d];
    }
    if (desc == nullptr) continue;
    const int32_t rotation = static_cast<int32_t>((desc->m_ProcParams.Orientation + 1.0f) / 90.0f) * 90;
    const int32_t W = result.FieldRect.right - result.FieldRect.left;
    const int32_t H = std::abs(result.FieldRect.bottom - result.FieldRect.top);
    std::vector<TRect> pieces;
    for (int32_t s = 0; s < result.StringsCount; ++s) {
      const TStringResultSDK& line = result.StringsResult[s];
      size_t start = 0;
      for (size_t i = 0; i <= line.SymbolsCount; ++i) {
        const bool cut = i == line.SymbolsCount || (i > 0 && line.StringResult[i].ListOfCandidates[0].SymbolCode == '^');
        if (!cut) continue;
        if (i > start) {
          const TRect& a = line.StringResult[start].SymbolRect;
          const TRect& b = line.StringResult[i - 1].SymbolRect;
          pieces.push_back({a.left, a.top, b.right, b.bottom});
        }
        start = i + 1;
      }
    }
    bool covered = false;
    for (TRect p : pieces) {
      const int32_t l = p.left, t = p.top, rr = p.right, b = p.bottom;
      if (rotation == 90) p = {t, H - rr, b, H - l};
      else if (rotation == 180) p = {W - rr, H - b, W - l, H - t};
      else if (rotation == 270) p = {W - b, l, W - t, rr};
      p.left += result.FieldRect.left, p.right += result.FieldRect.left;
      p.top += result.FieldRect.top, p.bottom += result.FieldRect.top;
      const int32_t x0 = std::min(p.left, p.right), x1 = std::max(p.left, p.right);
      const int32_t y0 = std::min(p.top, p.bottom), y1 = std::max(p.top, p.bottom);
      int64_t gx0 = x0, gx1 = x1, gy0 = y0, gy1 = y1;
      if (margin > 0 && margin < 1) {
        const int32_t m = static_cast<int32_t>(margin * std::min(x1 - x0, y1 - y0));
        gx0 = std::max<int64_t>(0, x0 - m), gy0 = std::max<int64_t>(0, y0 - m), gx1 = x1 + m, gy1 = y1 + m;
      }
      int64_t overlap = 0;
      for (const TRect& g : glare) {
        const int64_t ox = std::min<int64_t>(gx1, std::max(g.left, g.right)) - std::max<int64_t>(gx0, std::min(g.left, g.right));
        const int64_t oy = std::min<int64_t>(gy1, std::max(g.top, g.bottom)) - std::max<int64_t>(gy0, std::min(g.top, g.bottom));
        if (ox > 0 && oy > 0) overlap += ox * oy;
      }
      if (static_cast<double>(overlap) > 0.03 * static_cast<double>((gx1 - gx0) * (gy1 - gy0))) covered = true;
    }
    if (covered) map[result.FieldType] = true;
  }
  return map;
}

void addEmptyFieldResult(const Field& field, uint32_t light, TDocVisualExtendedInfo& results) {
  if (field.description == nullptr) return;
  const TDocFieldDesc& d = *field.description;
  TDocVisualExtendedField* r = results.AddField();
  if (r == nullptr) return;
  r->SetFieldMask("{STRINGS_DEF}");
  setFieldTypeAndName(*r, d.wFieldType | (static_cast<uint32_t>(d.wLCID) << 16), fixedString(d.m_pName, sizeof d.m_pName));
  r->Reserved3 = light;
  r->FieldRect = d.m_Region;
  r->Reserved2 = static_cast<uint32_t>(d.docID);
}

int32_t splitBankCardText(TDocVisualExtendedInfo& results, const std::vector<int32_t>& fieldTypes) {
  const uint32_t sourceKey = 50u | (10003u << 16);
  int32_t sourceIndex = -1;
  for (uint32_t i = 0; i < results.nFields; ++i)
    if (results.pArrayFields[i].FieldType == sourceKey) {
      sourceIndex = static_cast<int32_t>(i);
      break;
    }
  if (sourceIndex < 0) return 0;
  const std::string sourceValue = fixedString(results.pArrayFields[sourceIndex].Buf_Text ? results.pArrayFields[sourceIndex].Buf_Text : "",
                                              static_cast<size_t>(std::max(0, results.pArrayFields[sourceIndex].Buf_Length)));
  if (sourceValue.empty()) return 0;
  std::map<int32_t, std::u16string> parsed;
  ParseBankCardText(Utf8ToWStr(sourceValue), parsed);
  for (const auto& [key, text] : parsed) {
    const int32_t type = key & 0xFFFF;
    if (!fieldTypes.empty() && std::find(fieldTypes.begin(), fieldTypes.end(), type) == fieldTypes.end()) continue;
    const std::string value = UncheckedWStrToUtf8(text);
    TDocVisualExtendedField* r = results.AddField();  // may move the array
    if (r == nullptr) continue;
    const TDocVisualExtendedField& source = results.pArrayFields[sourceIndex];
    r->SetFieldMask("{TEXT}");
    setFieldTypeAndName(*r, static_cast<uint32_t>(key), "");
    r->Reserved3 = source.Reserved3;
    r->SetValueBuffer(value.data(), static_cast<int32_t>(value.size()));
    const size_t at = value.empty() ? std::string::npos : sourceValue.find(value);
    if (at != std::string::npos && source.StringsCount > 0) {
      const TStringResultSDK& from = source.StringsResult[0];
      // Only the symbols that the source holds are copied.
      const size_t available = at < from.SymbolsCount ? std::min(value.size(), from.SymbolsCount - at) : 0;
      r->ResizeStrings(1);
      r->StringsResult[0].ResizeSymbols(static_cast<uint32_t>(available));
      for (size_t i = 0; i < available; ++i) r->StringsResult[0].StringResult[i] = from.StringResult[at + i];
    }
  }
  results.RemoveField(sourceIndex);
  return 0;
}

}  // namespace imseg
