// The last stage of a field's recognition: post-correctors that enforce what
// a payment-card field may hold (card number, validity date, holder name),
// chosen from the field's properties.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "imseg/Correctors.h"
#include "imseg/TextLines.h"

namespace imseg {

class IPostCorrector : public ITextLinesVisitor {};

class PostCorrectorNull : public IPostCorrector {
 public:
  void visit(RichTextLines&) override {}
};

// The field ids of payment-card fields, for the engine.
const std::vector<int32_t>& bankCardFieldIds();

// Property 12 card number, 13 card date, 14 holder name; any other field
// gets the post-corrector that changes nothing.
std::shared_ptr<IPostCorrector> createPostCorrector(const FieldProperties& properties);

namespace bankcard {

// Every line through the held corrector chain.
class BankCardNumberPostCorrector : public IPostCorrector {
 public:
  explicit BankCardNumberPostCorrector(std::shared_ptr<ICorrector> corrector) : corrector(std::move(corrector)) {}
  void visit(RichTextLines& lines) override;
  std::shared_ptr<ICorrector> corrector;
};

// Allowed following digits by first digit (codes).
using DigitPairConstraint = std::map<int64_t, std::vector<int64_t>>;

// A validity date of one line: the first two symbols a month, the last two a
// year from `yearsBack` before to `yearsAhead` after the current local year.
class BankCardDatePostCorrector : public IPostCorrector {
 public:
  BankCardDatePostCorrector(int32_t yearsBack = 10, int32_t yearsAhead = 9)
      : yearsBack(yearsBack), yearsAhead(yearsAhead) {}
  void visit(RichTextLines& lines) override;
  int32_t yearsBack;
  int32_t yearsAhead;
};

// Keeps the first longest of the confident holder-name lines.
class BankCardExtractNameStringPostCorrector : public IPostCorrector {
 public:
  explicit BankCardExtractNameStringPostCorrector(float minMeanProbability = 0.001f)
      : minMeanProbability(minMeanProbability) {}
  void visit(RichTextLines& lines) override;
  float minMeanProbability;
};

const DigitPairConstraint& monthConstraint();
// The two-digit years of the window around `currentYear`.
DigitPairConstraint yearConstraint(int32_t currentYear, int32_t yearsBack, int32_t yearsAhead);
// Replaces the pair by the most probable combination of its candidates that
// the constraint allows (the replaced symbol gets probability 1).
void correctPair(CTCHypoth& first, CTCHypoth& second, const DigitPairConstraint& constraint);

}  // namespace bankcard
}  // namespace imseg
