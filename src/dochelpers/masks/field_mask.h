// Field masks of document descriptions.
//
// A mask is literal text and tokens in braces ("{TEXT[0+1049]}",
// "{_@BC@}{STRINGS}"). Tokens are captions of the sub-field table, whose
// entries give each token a mask of class letters, a list of values or an
// alphabet. This file compiles masks into regex pieces (cached per mask
// text), expands them into the per-symbol brace notation of text recognition,
// and reads the mask-function block "{_@ ... @}".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/dates/MaskDateParser.h"

struct TAlphabets;

// A compiled mask, one entry per piece in mask order: the regex pattern text
// (`names`), the compiled ECMAScript regex (`patterns`) and the index of the
// piece's sub-field entry, -1 for a literal (`subFieldIndexes`). Empty lists
// mean the mask could not be compiled or was empty.
using CompiledMask = dateutils::MaskTokenTable;

// The compiled form of a mask, from a process-wide cache guarded by a mutex.
// A mask that compiles is compiled once per load of the sub-field table (a
// reloaded table compiles it afresh) and its entry never changes or moves;
// one that does not (a token missing from the sub-field table, an empty mask)
// gives a shared empty result and is compiled again on the next call. The
// sub-field table must be loaded before. Regex errors propagate.
const CompiledMask& CompileMask(const std::string& mask);

// Splits a mask into literal texts (kind 0) and the texts inside braces (kind
// -1), appending to both lists. Returns true when a "{" has no closing "}"
// (the rest is not split), false otherwise.
bool SplitMaskPieces(const std::string& text, std::vector<std::string>& pieces, std::vector<int32_t>& kinds);

// Regex pattern of a literal piece: blanks and "_" become " *" (any number of
// spaces) before the next character, "&" is dropped, every other character is
// kept as it is. With `edge` the pattern also allows spaces at both ends.
std::string MaskLiteralToPattern(const std::string& literal, bool edge);

// Regex of a sub-field entry's mask of class letters: each run of one letter
// repeated t times becomes "[<allowed characters>]{t}". Returns true (with
// the pattern built so far) when a letter has no alphabet part.
bool SubfieldPatternToRegex(const std::string& mask, const TAlphabets& alphabet, std::string& out);

// The brace notation of one token (no braces): one braced symbol per position
// of the entry's mask, each carrying the token's suffix (from the first '"' or
// '['); the token in braces when it names a date part, free text, a list of
// values or a mask of fewer than two letters; the token unchanged when it is
// unknown and already starts with "{".
std::string ExpandSubfieldToken(const std::string& token);

// Expands a mask into the per-symbol brace notation; `tokenNumbers` gets one
// entry per output character (the number of the expanded token it came from,
// -1 for none), `tokenTexts` the brace text of each expanded token. Returns 0.
int32_t ExpandMaskNotation(const std::string& mask, std::string& expanded, std::vector<int32_t>& tokenNumbers,
                           std::map<int32_t, std::string>& tokenTexts);

// Reads the mask-function block "{_@name(argument),...@}" into `functions`
// (cleared first; id = the name as a decimal number, else its function code)
// and removes the block from the mask. Returns 0.
int32_t ParseMaskFunctionList(std::string& mask, std::map<int32_t, std::string>& functions);

namespace dateutils {
// The compiled mask the date parser works on (CompileMask).
const MaskTokenTable& GetMaskTokenTable(const std::string& mask);
}  // namespace dateutils
