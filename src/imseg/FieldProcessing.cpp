/*
 * Prepares a text field for recognition and settles its reading afterwards. Preparation splits the
 * mask into alternatives, parses each into a variant and gathers languages, alphabet and symbol
 * flags in the field. Once the field's lines are filled, processing joins them into one record,
 * lays every variant over it, ranks those that fit and refines only the winner. Preparation has to
 * come first, since processing works on the variants and the alphabet it left in the field. Both
 * halves use the caller's symbol tables or, without them, the engine's.
 */
#include "imseg/FieldProcessing.h"

#include <algorithm>
#include <cstring>
#include <regex>

#include "common/log/function_scope.h"
#include "dochelpers/masks/field_mask.h"
#include "imseg/ImSegStatic.h"
#include "imseg/MaskLanguage.h"
#include "imseg/WordCase.h"

namespace imseg {

namespace {

// Tries the caller's tables, then those the engine points to, then the engine's own member, so
// there is a table to refer to in each case.
const SymbolsIndexMap& tablesOr(const SymbolsIndexMap* tables) {
  if (tables != nullptr) return *tables;
  const SymbolsIndexMap* engine = ImSegStatic::instance()->symbolInfo;
  return engine != nullptr ? *engine : ImSegStatic::instance()->tables;
}

// Empty parts are kept: "A||B" gives "A", "" and "B", and "A|" gives "A" and "". Only an empty
// text gives no parts, which makes the preparation fail.
std::vector<std::string> splitAlternatives(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find('|', start);
    out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

std::string collapseSpaces(const std::string& text) {
  std::string out;
  for (char c : text)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out.push_back(c);
  return out;
}

// Writes each space as a token of its own, so "A B" becomes "A{SPACE}B" before the notation is
// expanded.
std::string replaceSpaces(const std::string& text) {
  std::string out;
  for (char c : text) out += c == ' ' ? std::string("{SPACE}") : std::string(1, c);
  return out;
}

}  // namespace

LineRecord joinFieldLines(const std::vector<LineRecord>& lines) {
  LineRecord joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      SymbolRecord separator;
      // The separator counts to the line that follows it; its rectangle stays all zero.
      separator.lineIndex = static_cast<int32_t>(i);
      separator.candidates.push_back({'^', 0.95f, 0, 0, 0});
      joined.symbols.push_back(separator);
    }
    // Taken by value so that setting the line index leaves the caller's lines unchanged.
    for (SymbolRecord symbol : lines[i].symbols) {
      symbol.lineIndex = static_cast<int32_t>(i);
      joined.symbols.push_back(std::move(symbol));
    }
    // Exactly one entry per line, a default one if need be, so that a symbol's lineIndex also
    // finds its line's metrics.
    joined.metrics.push_back(lines[i].metrics.empty() ? LineMetrics{} : lines[i].metrics.front());
  }
  if (!lines.empty()) joined.lcid = lines.front().lcid;
  return joined;
}

int32_t prepareFieldMasks(TDocFieldDesc& description, Field& field, bool matchTextFieldMask) {
  return prepareFieldMasks(description, field, matchTextFieldMask, nullptr);
}

int32_t prepareFieldMasks(TDocFieldDesc& description, Field& field, bool matchTextFieldMask,
                          const SymbolsIndexMap* tablesIn) {
  const SymbolsIndexMap& tables = tablesOr(tablesIn);
  field.preparing = 1;
  // The field keeps this pointer, so the description must outlive the field's use of it.
  field.description = &description;
  field.variants.clear();
  // The mask is a fixed-size array; the bounded length also covers a mask that fills it without a
  // terminating zero.
  std::string mask(description.m_Mask, strnlen(description.m_Mask, sizeof description.m_Mask));
  // Added before the option parsing so that the parser sees it along with the mask's own options.
  addHardOption(mask, description.wFieldType, matchTextFieldMask);
  ParseMaskFunctionList(mask, field.info.options);
  field.maskText = mask;
  const std::vector<std::string> alternatives = splitAlternatives(mask);
  if (alternatives.empty()) return 1;
  field.maxLines = 0;
  bool allVariable = true;
  for (const std::string& alternative : alternatives) {
    const std::string collapsed = collapseSpaces(alternative);
    std::string normalised;
    std::vector<int32_t> positions;
    std::map<int32_t, std::string> numbered;
    ExpandMaskNotation(replaceSpaces(collapsed), normalised, positions, numbered);
    MaskVariant variant;
    if (variant.parse(normalised, description, positions, numbered) != 0) return 1;
    // A variant made of one sub-field whose definition contains spaces is replaced by the parse of
    // that definition, so its parts become elements of their own. The positions and numbered
    // tokens belong to the outer text and are therefore not passed on.
    if (variant.elements.size() == 1 && variant.elements[0].subField != nullptr) {
      const std::string definition = variant.elements[0].definition();
      if (definition.find(' ') != std::string::npos) {
        std::string expanded;
        std::vector<int32_t> none;
        std::map<int32_t, std::string> noTokens;
        ExpandMaskNotation(definition, expanded, none, noTokens);
        MaskVariant inner;
        if (inner.parse(expanded, description, {}, {}) != 0) return 1;
        variant = std::move(inner);
      }
    }
    // An alternative without elements is dropped rather than failing the field; the call fails
    // later only if no variant remains.
    if (variant.elements.empty()) continue;
    variant.buildSymbolSets(description, tables, matchTextFieldMask);
    for (MaskElement& e : variant.elements) {
      // Brings the description's language to the front where the element lists it, because the
      // first entry is the one gathered for the field just below. With the description's language
      // last in {9, 7, 5}, the swap gives {5, 7, 9}.
      const auto it = std::find(e.lcids.begin(), e.lcids.end(), static_cast<int32_t>(description.wLCID));
      if (it != e.lcids.end()) std::iter_swap(e.lcids.begin(), it);
      // Gathers the leading language of required elements once each, in order of appearance;
      // language 0 is passed over.
      if (e.required && !e.lcids.empty() && e.lcids.front() != 0 &&
          std::find(field.lcids.begin(), field.lcids.end(), e.lcids.front()) == field.lcids.end())
        field.lcids.push_back(e.lcids.front());
    }
    variant.text.assign(collapsed.begin(), collapsed.end());
    int32_t lines = 1;
    variant.computeLineCount(lines);
    variant.lineCount = lines;
    // A count of -1 wins and stays: variants with 2, -1 and 3 lines leave maxLines at -1, not 3.
    field.maxLines = (field.maxLines == -1 || lines == -1) ? -1 : std::max(field.maxLines, lines);
    if (variant.hasFixedNamedElement) allVariable = false;
    field.variants.push_back(std::move(variant));
  }
  // One variant with a fixed named element is enough to set this, whatever the other variants
  // hold.
  if (!allVariable) description.m_Font.m_LongSpace = 10;
  field.info.slashCount = 0;
  if (field.variants.size() == 1) {
    const MaskVariant& v = field.variants.front();
    const bool has106 = std::any_of(v.elements.begin(), v.elements.end(), [](const MaskElement& e) {
      return e.isToken && e.subField != nullptr && (e.subField->sfFieldType & 0xFFFF) == 106;
    });
    // Counts the elements that contain a slash, not the slashes: an element "//" adds one. The
    // count stays 0 when the field has several variants.
    if (has106)
      field.info.slashCount = static_cast<int32_t>(std::count_if(v.elements.begin(), v.elements.end(), [](const MaskElement& e) {
        return std::find(e.text.begin(), e.text.end(), '/') != e.text.end();
      }));
  }
  if (field.variants.empty()) return 1;
  // Keeps the language list non-empty, so its front can be read after a successful preparation.
  if (field.lcids.empty()) field.lcids.push_back(0);
  // The set merges the variants' symbols, so the field's alphabet comes out sorted and without
  // duplicates.
  std::set<int32_t> alphabet;
  for (const MaskVariant& v : field.variants) alphabet.insert(v.symbols.codes.begin(), v.symbols.codes.end());
  field.alphabet.codes.assign(alphabet.begin(), alphabet.end());
  field.symbolFlags = 0;
  field.symbolClasses = 0;
  // A plain assignment suffices as the flags were just zeroed; the loop below adds to this bit
  // without clearing it.
  if (alphabet.count(',') != 0) field.symbolFlags = 512;
  for (int32_t code : alphabet) {
    field.symbolClasses |= static_cast<uint32_t>(tables.unicodeInfo.primaryFlags(code));
    field.symbolFlags |= static_cast<uint32_t>(tables.unicodeInfo.secondaryFlags(code));
  }
  field.preparing = 0;
  return 0;
}

namespace {

// A variant with no required element passes, as nothing in it can be left unassigned.
bool requiredAssigned(const MaskVariant& v) {
  for (const MaskElement& e : v.elements)
    if (e.required && e.state == 0) return false;
  return true;
}

// Corrects letter case word by word in required WORD and STRING sub-fields, unless the sub-field's
// name contains "_NOSEM". The first language of the first element is used for all elements.
void correctWords(const SymbolsIndexMap& tables, MaskVariant& variant) {
  const int32_t lcid = (!variant.elements.empty() && !variant.elements[0].lcids.empty()) ? variant.elements[0].lcids[0] : 0;
  for (MaskElement& e : variant.elements) {
    if (!e.required || e.subField == nullptr) continue;
    const std::string name(e.subField->sfName, strnlen(e.subField->sfName, sizeof e.subField->sfName));
    const std::string definition = e.definition();
    if (name.find("_NOSEM") != std::string::npos) continue;
    if (definition.find("WORD") == std::string::npos && definition.find("STRING") == std::string::npos) continue;
    // The union of the classes the element may hold: it decides whether words are split and also
    // goes to the case correction.
    int32_t bits = 0;
    for (int32_t code : e.symbols.codes) bits |= tables.unicodeInfo.primaryFlags(code);
    const int32_t n = static_cast<int32_t>(e.results.size());
    for (const auto& [start, end] : e.wordSegments) {
      // Segment ends are inclusive, so the last valid end is n - 1; a segment outside the results
      // is skipped.
      if (start < 0 || start > end || end >= n) continue;
      std::vector<std::pair<int32_t, int32_t>> pieces;
      // Splits the segment at symbols of class 8 or 0, with d as the start of the open piece. If
      // the hyphen has such a class, "AB-CDEF" over 0 to 6 gives (0, 1) and (3, 6), leaving the
      // hyphen out. Brackets before the end do not split.
      if (bits & 8) {
        int32_t d = start;
        bool ended = false;
        for (int32_t j = start; j <= end && !ended; ++j) {
          const uint32_t code = e.results[j].ListOfCandidates[0].SymbolCode;
          const bool paren = code == '(' || code == ')';
          if (paren && j != end) continue;
          const int32_t cls = tables.unicodeInfo.primaryFlags(static_cast<int32_t>(code));
          if (!(j == end || ((cls == 8 || cls == 0) && j != 0))) continue;
          // The open piece is this one symbol: a separator directly after another, or a single
          // symbol left at the end.
          if (d == j) {
            pieces.emplace_back(j, j);
            d = j + 1;
          } else if (d == j - 1 && paren) {
            pieces.emplace_back(d, j);
          } else if (j == end) {
            pieces.emplace_back(d, j);
            ended = true;
          } else {
            pieces.emplace_back(d, j - 1);
            d = j + 1;
          }
        }
        // A walk that ended with the piece (d, end) has no tail left: adding
        // it again would correct the same word twice.
        if (!pieces.empty() && !ended && end - d > 1) pieces.emplace_back(d, end);
      }
      // Without class 8 in the alphabet nothing was split, and the segment is corrected as one
      // word.
      if (pieces.empty()) pieces.emplace_back(start, end);
      for (const auto& [a, b] : pieces) {
        int32_t mode = 0;
        correctWordCase(tables.unicodeInfo, e.results.data() + a, b - a + 1, lcid, bits, mode);
      }
    }
  }
}

}  // namespace

}  // namespace imseg

bool ImSeg::process(TDocFieldDesc& description, imseg::Field& field) {
  using namespace imseg;
  namespace lg = common::log;
  lg::function_scope scope("ImSeg::process", lg::level::Info);
  const SymbolsIndexMap& tablesRef = tablesOr(tables);
  // Cleared first, so that every return of true leaves -1 here.
  field.chosenVariant = -1;
  // The ranges found below index this joined text, separators included.
  const LineRecord text = joinFieldLines(field.lines);
  std::vector<size_t> fitting, clean;
  for (size_t v = 0; v < field.variants.size(); ++v) {
    MaskVariant& variant = field.variants[v];
    std::vector<std::pair<int32_t, int32_t>> ranges;
    bool found = false;
    variant.segment(text, 0, ranges, found);
    if (found)
      for (size_t k = 0; k < ranges.size() && k < variant.elements.size(); ++k) {
        variant.elements[k].state = 1;
        variant.elements[k].first = ranges[k].first;
        variant.elements[k].last = ranges[k].second;
      }
    if (!requiredAssigned(variant)) continue;
    // Must come before the ranking, which averages the probabilities in these results.
    text.fillSymbolResults(variant);
    fitting.push_back(v);
    std::set<int32_t> codes;
    variant.firstCandidateCodes(codes);
    const std::set<int32_t> allowed(variant.symbols.codes.begin(), variant.symbols.codes.end());
    // A variant is clean when each first candidate lies in its own alphabet; one with a foreign
    // symbol still counts as fitting.
    if (std::all_of(codes.begin(), codes.end(), [&](int32_t c) { return allowed.count(c) != 0; })) clean.push_back(v);
  }
  // No variant fits, so a general string variant takes the place of variant 0. Its symbol sets are
  // not built from a mask here, so it borrows the field's whole alphabet. The replacement stays in
  // the field even if the alignment then fails.
  if (fitting.empty()) {
    if (field.variants.empty()) return true;
    scope.log("STRINGS_DEF");
    MaskVariant fallback;
    if (fallback.parse("{STRINGS_DEF}", description, {}, {}) != 0 || fallback.elements.empty()) return true;
    fallback.symbols.codes = field.alphabet.codes;
    for (MaskElement& e : fallback.elements) e.symbols.codes = field.alphabet.codes;
    field.variants[0] = std::move(fallback);
    if (alignVariant(text, field.variants[0]) != 0) return true;
    fitting.push_back(0);
  }
  // Without a clean variant the first fitting one in mask order is taken, with no ranking.
  size_t chosen = fitting.front();
  if (!clean.empty()) {
    int32_t bestCount = 0, bestQuestionable = 0;
    double bestMean = 0;
    chosen = clean.front();
    for (size_t v : clean) {
      int32_t questionable = 0, total = 0;
      field.variants[v].countSymbols(questionable, total);
      double sum = 0;
      int32_t n = 0;
      for (const MaskElement& e : field.variants[v].elements)
        for (const TSymbolResult& r : e.results)
          if (r.CandidatesCount > 0) sum += r.ListOfCandidates[0].SymbolProbability, ++n;
      const double mean = n > 0 ? sum / n : 0.0;
      // More symbols win only without more questionable ones than the best so far; at equal counts
      // the higher mean wins. After 8 symbols, none questionable, mean 0.90, a variant with 10
      // symbols and one questionable loses, while one with 8 and mean 0.95 wins. If none passes,
      // the first clean variant stays chosen.
      if ((total > bestCount && questionable <= bestQuestionable) || (total == bestCount && mean > bestMean)) {
        chosen = v;
        bestCount = total;
        bestQuestionable = questionable;
        bestMean = mean;
      }
    }
  }
  field.chosenVariant = static_cast<int32_t>(chosen);
  MaskVariant& variant = field.variants[chosen];
  chooseElementLanguages(tablesRef, variant);
  variant.filterCandidates();
  // Enumerated sub-fields snap to their closest value only while the
  // request's matchTextFieldMask holds.
  if (ImSegStatic::instance()->matchTextFieldMask != 0)
    for (MaskElement& e : variant.elements)
      if (e.required && e.subField != nullptr && e.subField->sfEnumCount > 0 && !e.results.empty()) e.matchValueList();
  // Runs after the filtering and the value matching, so that the segments describe the final
  // results; correctWords then walks these segments.
  variant.buildWordSegments();
  correctWords(tablesRef, variant);
  return false;
}
