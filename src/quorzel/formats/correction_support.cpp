/*
 * Reorders the recognition candidates of a symbol so that the first, which stands for its
 * character, fits a check digit. A correction collects the accepted check characters, looks up the
 * computed one among them and hands the index to the exchange. The stored candidate indexes
 * describe the order at collection time, so the symbol must not be reordered in between.
 */
#include "quorzel/formats/correction_support.h"

#include <algorithm>
#include <utility>

#include "quorzel/formats/check_digits.h"
#include "quorzel/formats/format_text.h"

namespace quorzel {

AcceptedChecks AcceptedCheckCharacters(const TSymbolResult& symbol) {
  AcceptedChecks a;
  a.chars += FirstChar(symbol);
  a.source.push_back(0);
  const uint32_t count = std::min<uint32_t>(symbol.CandidatesCount, 4);
  const uint32_t first = symbol.ListOfCandidates[0].SymbolProbability;
  for (uint32_t k = 1; k < count; ++k) {
    const TSymbolCandidate& c = symbol.ListOfCandidates[k];
    const char ch = static_cast<char>(c.SymbolCode & 0xFF);
    if (!IsDigitChar(ch)) continue;
    if (c.SymbolProbability <= 85) break;
    // Testing for less than 3 first keeps the unsigned subtraction from wrapping. With a first of
    // 96, 93 is accepted and 92 ends the list.
    if (first < 3 || c.SymbolProbability < first - 3) break;
    a.chars += ch;
    a.source.push_back(k);
  }
  return a;
}

int32_t MatchAccepted(const AcceptedChecks& accepted, char c) {
  const size_t at = accepted.chars.find(c);
  return at == std::string::npos ? -1 : static_cast<int32_t>(at);
}

void CheckExchange(TSymbolResult& symbol, const AcceptedChecks& accepted, int32_t matched) {
  // Covers both no match (-1) and a match already in first place (0).
  if (matched <= 0 || static_cast<size_t>(matched) >= accepted.source.size()) return;
  std::swap(symbol.ListOfCandidates[0], symbol.ListOfCandidates[accepted.source[static_cast<size_t>(matched)]]);
}

void PromoteCharacter(TSymbolResult& symbol, char c) {
  const uint32_t count = std::min<uint32_t>(symbol.CandidatesCount, 4);
  for (uint32_t k = 1; k < count; ++k) {
    if (symbol.ListOfCandidates[k].SymbolCode != static_cast<unsigned char>(c)) continue;
    const TSymbolCandidate found = symbol.ListOfCandidates[k];
    // A shift, not a swap: promoting the third of a, b, c gives c, a, b.
    for (uint32_t j = k; j > 0; --j) symbol.ListOfCandidates[j] = symbol.ListOfCandidates[j - 1];
    symbol.ListOfCandidates[0] = found;
    return;
  }
  InsertCharacter(symbol, c);
}

void InsertCharacter(TSymbolResult& symbol, char c) {
  for (int j = 3; j > 0; --j) symbol.ListOfCandidates[j] = symbol.ListOfCandidates[j - 1];
  // Only the code is written, so the new character keeps the probability of the one it displaced.
  symbol.ListOfCandidates[0].SymbolCode = static_cast<unsigned char>(c);
}

char IcaoCheckChar(const std::string& text) { return static_cast<char>('0' + CheckSumICAO9303(text)); }

}  // namespace quorzel
