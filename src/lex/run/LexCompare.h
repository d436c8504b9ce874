// The comparison of a field's values across its sources (MRZ, chip, visual
// zone, barcode) and the text comparison in its five modes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace Lex {

enum class CompareMode : int32_t { Exact = 0, Compact = 1, Contains = 2, Numeric = 3, Words = 4 };

// Pair results of a comparison matrix.
inline constexpr uint8_t kPairNotCompared = 0;
inline constexpr uint8_t kPairAgree = 3;
inline constexpr uint8_t kPairDisagree = 4;

// Word-list operations of the Words mode.
bool hasDottedWord(const std::vector<std::string>& words);
bool hasUndottedWord(const std::vector<std::string>& words);
// Each dotted word of `dotted` equal (without its full stops) to two adjacent
// words of `other` joined is removed with them.
void removeMatchedInitials(std::vector<std::string>& dotted, std::vector<std::string>& other);
// True when `text` holds `part` and cutting it and then each word (at its
// first occurrence) leaves nothing.
bool coversWithWords(const std::string& text, const std::string& part, const std::vector<std::string>& words);
// The words of a text cut at the separators of the Words mode.
std::vector<std::string> splitCompareWords(const std::string& text);

class CheckerTextField {
 public:
  // Compares every entry of the run's merged list source by source and
  // fills its matrix; repairs O/0 confusions of document numbers, retries
  // doubtful visual values and drops those that stay in disagreement.
  static int32_t compareFields(int32_t comparisonMode, const LexDataJson& config, LexDataMT& data,
                               const LexVirtualFieldTable& virtualFields, LexFieldList& list);
  // Upper-cases both texts for the LCID and compares them; a missing text
  // gives 0 for the pair.
  static bool comparePair(const char* a, const char* b, uint8_t flagA, uint8_t flagB, uint32_t fieldType,
                          CompareMode mode, uint8_t& result, const LexDataJson& config, const LexDataMT& data,
                          int32_t lcid, bool fuzzy, bool strict);
  // Chooses the mode by field type, flags and class and compares.
  static bool compareValues(std::string a, std::string b, uint8_t flagA, uint8_t flagB, uint32_t fieldType,
                            CompareMode mode, uint8_t& result, const LexDataJson& config, const LexDataMT& data,
                            bool fuzzy, bool strict);
  // The first sure visual value of the field compared with the reference;
  // its text, or empty when the field has none.
  static std::string compareWithAlternative(LexFieldList& list, uint32_t fieldType, const std::string& reference,
                                            uint8_t referenceFlag, int32_t lcid, CompareMode mode, uint8_t& result,
                                            const LexDataJson& config, const LexDataMT& data, bool fuzzy);
  static bool isComparableForLcid(uint32_t fieldType, const LexVirtualFieldTable& virtualFields);
  // The visual values of the virtual fields made of the dropped field's type.
  static void dropDependentVisualValues(uint32_t fieldType, LexVirtualFieldTable virtualFields,
                                        std::vector<FieldSourceValues>& entries);
  // True when the chip text is the data-group text recorded for the type.
  static bool matchesRecordedText(uint32_t fieldType, const char* chipText, const LexDataMT& data);
  // Two wide texts compared in mode Words (not strict).
  static bool compareWide(const std::u16string& a, const std::u16string& b, uint8_t flagA, uint8_t flagB,
                          uint32_t fieldType, uint8_t& result, const LexDataJson& config, const LexDataMT& data,
                          bool fuzzy);
  // The text comparison; writes 3 (agree), 4 (disagree) or 0 (nothing to
  // compare). Always true.
  static bool compareTexts(std::string a, std::string b, uint8_t& result, const LexDataMT& data,
                           uint32_t fieldType, CompareMode mode, bool fuzzy, bool strict);
};

}  // namespace Lex
