// Small text and value look-ups the lexical rules share.
#pragma once

#include <cctype>
#include <string>

#include "lex/LexData.h"

namespace Lex {

// The text without the ASCII characters that are neither letters nor digits
// at either end.
inline std::u16string trimToAlphanumerics(std::u16string text) {
  const auto trimmed = [](char16_t c) { return c < 128 && !std::isalnum(static_cast<unsigned char>(c)); };
  while (!text.empty() && trimmed(text.front())) text.erase(0, 1);
  while (!text.empty() && trimmed(text.back())) text.pop_back();
  return text;
}

// The entry's first value read from the visual zone, or null.
inline const LexFieldValue* firstVisual(const LexField* entry) {
  if (!entry) return nullptr;
  for (const LexFieldValue& value : entry->values)
    if (value.containerType == lexsource::kVisual) return &value;
  return nullptr;
}

}  // namespace Lex
