// Mask text normalisation before the mask information of a field is built:
// the option block, "!" marks, "&" escapes and quoted parts are stripped and
// the language lists in square brackets are collected. Also the vocabulary
// corrector of the line corrector chain.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imseg/TextLines.h"

namespace imseg {

// True when an `open` character and a later `close` character exist: the
// text between them goes to `extracted` and the part from `open` to `close`
// is cut out. Otherwise `extracted` is empty and the text unchanged.
bool extractDelimited(std::u16string& text, char16_t open, char16_t close, std::u16string& extracted);
// Replaces every occurrence of `from` (not empty) by `to`, searching on after
// each inserted text.
void replaceAllWide(std::u16string& text, const std::u16string& from, const std::u16string& to);
// The pieces between separators, empty ones included.
std::vector<std::u16string> splitWide(const std::u16string& text, char16_t separator);
// Cuts out every "[...]" list, adding its numbers (split at "," and "+",
// each read as a decimal integer, 0 when it has no digits) to the set, then
// every quoted part.
void collectLcidLists(std::u16string& text, std::set<int64_t>& lcids);
// The normalised copy of a mask text; its language lists go to the set.
std::u16string normalizeMaskText(const std::u16string& mask, std::set<int64_t>& lcids);

// The field's vocabulary record (a count and the vocabulary numbers); the
// sequences pass unchanged.
struct VocabularyRecord {
  int32_t count = 0;
  std::vector<int32_t> ids;
};

class VocabCorrector : public ICorrector {
 public:
  VocabCorrector(const VocabularyRecord& vocabularies, std::unique_ptr<ICorrector> next)
      : ICorrector(std::move(next)), m_vocabularies(vocabularies) {}
  void correct(CTCSequence&) override {}

  VocabularyRecord m_vocabularies;
};

}  // namespace imseg
