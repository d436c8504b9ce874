// The lexical merge of one chip text-field container, summed up without the
// result model's types (the chip tests see the PC/SC ones).
#pragma once

#include <array>
#include <cstddef>
#include <map>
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

// A generated document's four sources compared by a 651 run: the chip
// container with the MRZ, barcode and printed values of the generator's
// truth file. `pairs` holds the six pair bytes of the types 2, 5, 8 and 9.
struct CrossCheckSummary {
  bool ran = false;
  std::map<unsigned, std::array<unsigned char, 6>> pairs;
};
CrossCheckSummary CrossCheckGeneratedDocument(const TResultContainer* chip, const std::string& truthPath);
