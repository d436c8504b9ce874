// The lexical merge of one chip text-field container, summed up without the
// result model's types (the chip tests see the PC/SC ones).
#pragma once

#include <cstddef>
#include <string>

struct TResultContainer;

struct ChipMergeSummary {
  bool merged = false;          // run answered 0
  unsigned resultType = 0;      // of the container
  size_t sourceFields = 0;      // the container's own count
  size_t fields = 0;            // of the working list
  bool oneFieldPerWord = true;
  bool oneChipValuePerField = true;
  size_t fromDg1 = 0;
  bool dg1AreReferences = true;
  std::u16string surname;  // the surname, or the whole name when the chip gives only that
};

ChipMergeSummary MergeChipContainer(const TResultContainer* chip);
