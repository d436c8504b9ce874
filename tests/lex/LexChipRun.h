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

// One lexical run over a chip session's text container together with a
// second chip container holding a Chinese-script given name of LCID 0.
struct ChipSessionSummary {
  bool merged = false;
  std::u16string rawIssuer;  // the session's own issuer text
  std::u16string issuer;     // the issuer value of the run
  size_t issuerValues = 0;
  std::u16string validFrom, validTo;  // texts of the dated values
  long long validFromDay = -1, validToDay = -1;
  bool datesHaveNoSource = true;
  size_t fromDg1 = 0;
  bool dg1AreReferences = true;
  bool chineseDropped = false;  // no given-name value of that container
};

// `today` as year, month, day; the run's date format "dd.mm.yyyy".
ChipSessionSummary MergeChipSession(const TResultContainer* chip, int year, int month, int day);
