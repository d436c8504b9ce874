#include "imseg/BankCardLuhn.h"

#include <algorithm>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "dochelpers/bankcard/card_fields.h"

namespace ImSegDNN::bankcard {
namespace {

namespace lg = common::log;

const TStringResultSDK* firstString(const TDocVisualExtendedField& field) {
  return field.StringsCount > 0 && field.StringsResult != nullptr ? &field.StringsResult[0] : nullptr;
}

uint32_t bestCode(const TSymbolResult& symbol) {
  return symbol.CandidatesCount > 0 ? symbol.ListOfCandidates[0].SymbolCode : 0;
}

void writeDigits(TDocVisualExtendedField& field, const std::vector<int32_t>& digits) {
  TStringResultSDK* line = field.StringsCount > 0 ? &field.StringsResult[0] : nullptr;
  if (line == nullptr || line->StringResult == nullptr) return;
  size_t next = 0;
  for (uint32_t i = 0; i < line->SymbolsCount && next < digits.size(); ++i) {
    TSymbolResult& symbol = line->StringResult[i];
    if (bestCode(symbol) == 32) continue;
    if (symbol.CandidatesCount == 0) symbol.CandidatesCount = 1;
    symbol.ListOfCandidates[0].SymbolCode = static_cast<uint32_t>('0' + digits[next++]);
  }
  field.UpdateValueFromSymbols();
}

}  // namespace

std::shared_ptr<TDocVisualExtendedField> Luhn(const std::vector<std::shared_ptr<TDocVisualExtendedField>>& variants,
                                             int32_t mode) {
  lg::function_scope scope("ImSegDNN::bankcard::Luhn", lg::level::Info);
  lg::function_scope_guard guard(scope);
  scope.log("variants count = {}", variants.size());
  if (variants.empty()) return nullptr;
  const TStringResultSDK* reference = nullptr;
  for (const auto& v : variants) {
    const TStringResultSDK* s = v ? firstString(*v) : nullptr;
    if (s != nullptr && s->SymbolsCount >= 15) {
      reference = s;
      break;
    }
  }
  if (reference == nullptr) return nullptr;
  const uint32_t b = reference->SymbolsCount;
  scope.log("matchedPositions count = {}", b);
  std::vector<bool> matched(b, false);
  if (variants.size() >= 2) {
    for (size_t i = 0; i < variants.size(); ++i) {
      const TStringResultSDK* a = variants[i] ? firstString(*variants[i]) : nullptr;
      if (a == nullptr || a->StringResult == nullptr) continue;
      for (size_t j = i + 1; j < variants.size(); ++j) {
        const TStringResultSDK* c = variants[j] ? firstString(*variants[j]) : nullptr;
        if (c == nullptr || c->StringResult == nullptr) continue;
        const uint32_t n = std::min({a->SymbolsCount, c->SymbolsCount, b});
        for (uint32_t k = 0; k < n; ++k)
          if (bestCode(a->StringResult[k]) == bestCode(c->StringResult[k])) matched[k] = true;
      }
    }
  }
  std::vector<int32_t> free;
  for (uint32_t k = 0; k < b; ++k)
    if (!matched[k]) free.push_back(static_cast<int32_t>(k));
  scope.log("indexes {}", free.size());
  std::vector<std::vector<int32_t>> seen;
  for (size_t i = 0; i < variants.size(); ++i) {
    const TStringResultSDK* s = variants[i] ? firstString(*variants[i]) : nullptr;
    if (s == nullptr) continue;
    scope.log("p_variants {}", variants[i]->StringsCount);
    // Positions past this string's end do not apply to it.
    std::vector<int32_t> positions;
    for (int32_t k : free)
      if (static_cast<uint32_t>(k) < s->SymbolsCount) positions.push_back(k);
    // No free position reaches this string (or the variants agree on every
    // position): nothing may change. The generator reads an empty list as
    // "every position", so it gets one that names none.
    if (positions.empty()) positions.push_back(-1);
    const std::vector<std::vector<int32_t>> generated = ::bankcard::GenerateLuhnVariants(*s, positions);
    scope.log("{} variants received {}", i, generated.size());
    for (const auto& g : generated) {
      if (std::find(seen.begin(), seen.end(), g) == seen.end()) continue;
      writeDigits(*variants[i], g);
      // The number is personal data: debug level only, never while the
      // logger removes personal data.
      if (!common::log::get_logger()->depersonalize.load())
        scope.log(lg::level::Debug, "result {}", variants[i]->Buf_Text != nullptr ? variants[i]->Buf_Text : "");
      return variants[i];
    }
    seen.insert(seen.end(), generated.begin(), generated.end());
  }
  if (mode == kSeries || seen.empty()) {
    scope.log("generate nullptr");
    return nullptr;
  }
  writeDigits(*variants.front(), seen.front());
  return variants.front();
}

}  // namespace ImSegDNN::bankcard
