// Symbol sequences for the decoding and corrector tests: a sequence written
// as text, one frame per character, "_" standing for the blank.
#pragma once

#include <string>

#include "imseg/TextLines.h"

namespace imseg_test {

inline imseg::CTCHypoth symbolOf(int64_t code, uint64_t column, float probability = 0.9f, uint64_t label = 0) {
  imseg::CTCHypoth s;
  s.symbol = code;
  s.character = static_cast<char16_t>(code & 0xFFFF);
  s.column = column;
  s.probability = probability;
  s.label = label;
  return s;
}

// One symbol per character at consecutive frames; the class is the code
// point ("_" is the blank, class 1000).
inline imseg::CTCSequence frames(const std::u16string& text, float probability = 0.9f) {
  imseg::CTCSequence out;
  for (size_t k = 0; k < text.size(); ++k) {
    const int64_t code = text[k] == u'_' ? imseg::kNullSymbol : text[k];
    out.push_back(symbolOf(code, k, probability, text[k] == u'_' ? 1000 : text[k]));
  }
  return out;
}

// The text of a sequence, blanks as "_".
inline std::u16string textOf(const imseg::CTCSequence& sequence) {
  std::u16string out;
  for (const auto& s : sequence) out += s.symbol == imseg::kNullSymbol ? u'_' : static_cast<char16_t>(s.symbol);
  return out;
}

inline std::string utf8(const std::u16string& text) { return std::string(text.begin(), text.end()); }

}  // namespace imseg_test
