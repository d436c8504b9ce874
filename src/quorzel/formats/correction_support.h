// Shared steps of the corrections by check digit: the characters a check
// symbol may stand for, promoting a character among a symbol's candidates
// and the exchange that puts the matched check character first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorzel/mrz_records.h"

namespace quorzel {

struct AcceptedChecks {
  std::string chars;            // first candidate, then close digit candidates
  std::vector<uint32_t> source;  // the candidate index each character came from
};

// The first candidate's character, then the digit candidates (in order) of
// probability above 85 and not below the first's minus 3; non-digits are
// passed over, the first digit that fails ends the list.
AcceptedChecks AcceptedCheckCharacters(const TSymbolResult& symbol);
// The index in `accepted` of the first character equal to `c`, or -1.
int32_t MatchAccepted(const AcceptedChecks& accepted, char c);
// Swaps the check symbol's first candidate with the candidate that gave the
// matched character (nothing for the first accepted character).
void CheckExchange(TSymbolResult& symbol, const AcceptedChecks& accepted, int32_t matched);
// Moves the first later candidate with the character to the front (the
// ones before it move down); without one, shifts candidates down and writes
// the character into the first. The count is unchanged.
void PromoteCharacter(TSymbolResult& symbol, char c);
// Candidates move down one place (the fourth is lost) and the first takes
// the character.
void InsertCharacter(TSymbolResult& symbol, char c);
// The ICAO check value of a text as its digit character.
char IcaoCheckChar(const std::string& text);

}  // namespace quorzel
