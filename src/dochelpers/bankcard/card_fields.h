// The validity date and holder name regions of a bank card relative to its
// number line, and the card number variants that pass the Luhn check digit
// (ISO/IEC 7812).
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/types.hpp>

#include "dochelpers/bankcard/card_number_layout.h"
#include "results/records/visual_field_records.h"

// A field to recognise: its type, its blocks and the recogniser's language code.
struct BankCardFieldEntry {
  int32_t fieldType = 0;
  std::vector<TextBlock> blocks;
  int32_t lcid = 0;
};

// The validity date (494, language 10001) and the holder name (25, 10002)
// among the text blocks (sorted by y in place and possibly clipped). The
// number's block list is released at the end.
std::vector<BankCardFieldEntry> LocateBankCardFields(CardNumberResult& number,
                                                     std::vector<TextBlock>& blocks, bool monoside);
// True when the block (clipped in place) becomes the validity date: the
// first block tall enough (and, off 4-5-3 cards, with area left) while none
// was chosen.
bool IsValidThruCandidate(TextBlock& block, const TextBlock& best, const CardNumberResult& number,
                          const cv::Rect& below, int32_t ccType);
// The bounding rectangle of the topmost line of blocks wider than a fifth of
// the number; all zero when none is.
cv::Rect TopmostWideCluster(const std::vector<TextBlock>& blocks, const CardNumberResult& number);

namespace bankcard {
// The digit lists of the recognised line's candidate variants that pass the
// Luhn check: the first reading alone when it passes, else every variant
// that changes one symbol's candidate (breadth first, at most 10000
// explored), restricted to the allowed positions when that list is not empty.
std::vector<std::vector<int32_t>> GenerateLuhnVariants(const TStringResultSDK& line,
                                                       const std::vector<int32_t>& allowed);
// True when the last digit is the Luhn check digit of the others.
bool PassesLuhn(const std::vector<int32_t>& digits);
}  // namespace bankcard

// The variants one step from `variant` (one candidate index raised).
std::vector<std::vector<int32_t>> NextSymbolVariants(const TStringResultSDK& line,
                                                     const std::vector<int32_t>& variant,
                                                     std::vector<int32_t> allowed);
// The chosen candidates' codes minus '0', spaces (-2) left out.
std::vector<int32_t> VariantDigits(const TStringResultSDK& line, const std::vector<int32_t>& variant);
