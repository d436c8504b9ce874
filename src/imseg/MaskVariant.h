// One alternative of a field mask parsed into elements (literal runs, line
// breaks and tokens), each with the symbols it may hold, its place in the
// recognised text and its per-symbol results.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "results/records/doc_info_records.h"
#include "results/records/visual_field_records.h"
#include "results/sub_fields.h"

namespace imseg {

struct SymbolsIndexMap;
struct LineRecord;

// A set of allowed symbols: code points in the order added (duplicates
// possible), the special symbols, and the symbols each language gave.
struct SymbolSet {
  std::vector<int32_t> codes;
  std::vector<uint16_t> special;
  std::map<int32_t, std::vector<uint16_t>> byLanguage;
};

struct MaskElement {
  int32_t state = 0;  // 0 unassigned, 1 assigned, 2 empty space next to an assigned one
  int32_t first = -1;
  int32_t last = -1;
  SymbolSet symbols;
  int32_t isToken = 0;
  const TOCR_VisualSubField* subField = nullptr;
  uint8_t required = 1;
  uint8_t separator = 0;
  uint8_t variableLength = 0;
  std::vector<char> text;
  std::vector<char> fixedSymbolText;  // "&" and the symbol of a fixed-symbol token
  std::vector<std::pair<int32_t, int32_t>> wordSegments;
  std::vector<TSymbolResult> results;
  uint16_t fieldType = 0;
  uint8_t fieldTypePlus = 0;
  int32_t tokenNumber = -1;
  int32_t languagesJoined = 0;
  std::vector<int32_t> lcids;

  std::string textString() const { return std::string(text.begin(), text.end()); }
  // Snaps the results to the closest value of the sub-field's value list;
  // true when the results were rewritten.
  bool matchValueList();
  // Rewrites the results to spell `value` by the edit script (0 keep,
  // 1 substitute, 2 insert, 3 delete).
  void applyEditScript(const std::u16string& value, const std::vector<int32_t>& script);
  // The sub-field's definition text, empty without a sub-field.
  std::string definition() const;
};

// True for an element whose text is exactly one space.
bool isSingleSpace(const MaskElement& element);

class MaskVariant {
 public:
  // Rebuilds the variant from one normalised alternative; 0, or 1 for a "{"
  // without "}" or a token that names no sub-field (the elements read before
  // stay). `positionMap` gives the numbered-token index of every character of
  // the text (-1 for none); `numberedTokens` is kept.
  int32_t parse(const std::string& maskText, const TDocFieldDesc& description, const std::vector<int32_t>& positionMap,
                const std::map<int32_t, std::string>& numberedTokens);
  // Binds element `index` to the first sub-field named `name`; 1 when the
  // index is out of range or no sub-field has the name.
  int32_t bindSubField(size_t index, const std::string& name);
  // 0 and the pattern of class letters, or 1 and an empty pattern when an
  // element has variable length.
  int32_t buildTypePattern(std::vector<char>& pattern) const;
  // The number of text lines described, -1 for any number.
  void computeLineCount(int32_t& out) const;
  // The word segments of every WORD, STRING and STRINGS element from the
  // first candidates of its results.
  void buildWordSegments();

  // Fills the symbols of every element (field alphabets) and appends them to
  // the variant's symbols.
  void buildSymbolSets(const TDocFieldDesc& description, const SymbolsIndexMap& symbolInfo, bool matchTextFieldMask);

  // Depth-first segmentation of the text over the elements; `found` is set
  // and `ranges` holds one (first, last) per element when every symbol found
  // its element. Failed (element, start, position) states are remembered, so
  // the search visits each of them once.
  void segment(const LineRecord& text, int32_t depth, std::vector<std::pair<int32_t, int32_t>>& ranges,
               bool& found) const;
  // True when a hypothesis of the symbol (at 0.05) is among the element's
  // accepted codes ("?" and its symbols, or its fixed symbol).
  bool symbolFits(size_t element, const LineRecord& text, size_t symbol) const;
  // Range assignment by element lengths.
  void assignRanges(const LineRecord& text, bool checkSymbols, bool skipVariable, bool edgeMode);
  // Removes every candidate outside the element's symbols (other than "?");
  // a result left with none keeps the code it read first in its first slot.
  void filterCandidates();
  // The first-candidate codes of every result of every non-separator element.
  void firstCandidateCodes(std::set<int32_t>& codes) const;
  // Total results and those that are questionable.
  void countSymbols(int32_t& questionable, int32_t& total) const;

  std::vector<MaskElement> elements;
  std::vector<char> text;
  std::map<int32_t, std::string> numberedTokens;
  uint8_t hasTypePattern = 0;
  uint8_t hasFixedNamedElement = 0;
  std::vector<char> typePattern;
  int32_t lineCount = 1;
  SymbolSet symbols;
};

// Appends the ten digits of a language: U+06F0.. for 1065, U+0660.. for
// the other Arabic-script languages, "0".."9" otherwise.
void appendDigits(std::vector<uint16_t>& symbols, int32_t lcid);

// Narrows every element with alternative languages (not joined with "+") to
// the language whose own symbols its results hold most often; the winner
// goes first in `lcids` and gives the element's codes.
void chooseElementLanguages(const SymbolsIndexMap& tables, MaskVariant& variant);

// Ranges by lengths (several elements: checking symbols and skipping
// variable ones; one element: edge mode), then the symbol results; 1 when a
// required element is left without a range, else 0.
int32_t alignVariant(const LineRecord& text, MaskVariant& variant);

}  // namespace imseg
