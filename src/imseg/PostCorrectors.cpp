#include "imseg/PostCorrectors.h"

#include <algorithm>
#include <iterator>

#include "common/dates/DateUtils.h"
#include "imseg/LineContainers.h"

namespace imseg {

const std::vector<int32_t>& bankCardFieldIds() {
  static const std::vector<int32_t> ids{10000, 10001, 10003, 10002, 10004};
  return ids;
}

std::shared_ptr<IPostCorrector> createPostCorrector(const FieldProperties& properties) {
  if (properties.has(12))
    return std::make_shared<bankcard::BankCardNumberPostCorrector>(
        std::make_shared<BankCardNumberForbidDigitsCorrector>());
  if (properties.has(13)) return std::make_shared<bankcard::BankCardDatePostCorrector>(10, 9);
  if (properties.has(14)) return std::make_shared<bankcard::BankCardExtractNameStringPostCorrector>(0.001f);
  return std::make_shared<PostCorrectorNull>();
}

namespace bankcard {

void BankCardNumberPostCorrector::visit(RichTextLines& lines) {
  if (!corrector) return;
  for (CTCSequence& sequence : lines.lineSequences) corrector->apply(sequence);
}

const DigitPairConstraint& monthConstraint() {
  static const DigitPairConstraint constraint{{'0', {'1', '2', '3', '4', '5', '6', '7', '8', '9'}},
                                              {'1', {'0', '1', '2'}}};
  return constraint;
}

DigitPairConstraint yearConstraint(int32_t currentYear, int32_t yearsBack, int32_t yearsAhead) {
  DigitPairConstraint constraint;
  for (int32_t year = currentYear - yearsBack; year <= currentYear + yearsAhead; ++year) {
    const int32_t twoDigits = ((year % 100) + 100) % 100;
    constraint['0' + twoDigits / 10].push_back('0' + twoDigits % 10);
  }
  return constraint;
}

namespace {

std::vector<const CTCHypoth*> candidatesOf(const CTCHypoth& symbol) {
  std::vector<const CTCHypoth*> out{&symbol};
  for (const CTCHypoth& alternative : symbol.secondaryHypoth) out.push_back(&alternative);
  return out;
}

void takeAlternative(CTCHypoth& symbol, size_t index) {
  if (index == 0) return;
  CTCHypoth chosen = *std::next(symbol.secondaryHypoth.begin(), static_cast<std::ptrdiff_t>(index - 1));
  symbol = std::move(chosen);
  symbol.probability = 1.0f;
}

}  // namespace

void correctPair(CTCHypoth& first, CTCHypoth& second, const DigitPairConstraint& constraint) {
  const std::vector<const CTCHypoth*> a = candidatesOf(first);
  const std::vector<const CTCHypoth*> b = candidatesOf(second);
  size_t bestJ = 0, bestI = 0;
  float best = 0.0f;
  for (size_t j = 0; j < a.size(); ++j) {
    auto allowed = constraint.find(a[j]->symbol);
    const float f = allowed == constraint.end() ? 0.0f : a[j]->probability;
    for (size_t i = 0; i < b.size(); ++i) {
      const bool fits = allowed != constraint.end() &&
                        std::find(allowed->second.begin(), allowed->second.end(), b[i]->symbol) != allowed->second.end();
      const float score = f * (fits ? b[i]->probability : 0.0f);
      if (score > best) {
        best = score;
        bestJ = j;
        bestI = i;
      }
    }
  }
  takeAlternative(first, bestJ);
  takeAlternative(second, bestI);
}

void BankCardDatePostCorrector::visit(RichTextLines& lines) {
  if (lines.lineSequences.size() != 1 || lines.lineSequences[0].size() <= 4) {
    removeLinesIf(lines, [](const CTCSequence&) { return true; });
    return;
  }
  CTCSequence& sequence = lines.lineSequences[0];
  correctPair(sequence[0], sequence[1], monthConstraint());
  // The current year of the local calendar (the date rules' clock).
  const int32_t year = dateutils::Today().tm_year + 1900;
  const size_t n = sequence.size();
  correctPair(sequence[n - 2], sequence[n - 1], yearConstraint(year, yearsBack, yearsAhead));
}

void BankCardExtractNameStringPostCorrector::visit(RichTextLines& lines) {
  size_t longest = 0;
  for (const CTCSequence& sequence : lines.lineSequences) longest = std::max(longest, sequence.size());
  const float minimum = minMeanProbability;
  removeLinesIf(lines, [minimum](const CTCSequence& sequence) {
    // An empty line has no mean and always goes (the factory's minimum is
    // positive).
    if (sequence.empty()) return true;
    double sum = 0.0;
    for (const CTCHypoth& s : sequence) sum += s.probability;
    return sum / static_cast<double>(sequence.size()) < minimum;
  });
  bool kept = false;
  removeLinesIf(lines, [&kept, longest](const CTCSequence& sequence) {
    if (kept || sequence.size() != longest) return true;
    kept = true;
    return false;
  });
}

}  // namespace bankcard
}  // namespace imseg
