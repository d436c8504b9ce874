// Fixed character, script and language tables: digit alphabets, language sets
// by Windows language identifier (LCID), letters that look alike across Latin,
// Greek and Cyrillic, text punctuation, the symbol classes of field masks and
// the numeric values of Hebrew letters.
//
// Characters are UTF-16 code units. Every table is built once at load and is
// read-only afterwards; readers need no lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "imseg/SymbolConstraint.h"

namespace common::modularity {

using CodeUnitSet = std::set<char16_t>;
using DigitAlphabet = std::array<char16_t, 10>;

// U+0030..U+0039, U+0660..U+0669 and U+06F0..U+06F9, as lists and as sets.
const DigitAlphabet& AsciiDigits();
const DigitAlphabet& ArabicIndicDigits();
const DigitAlphabet& PersianDigits();
const CodeUnitSet& ArabicIndicDigitSet();
const CodeUnitSet& PersianDigitSet();
// The digits a language writes: Persian for 1065, Arabic-Indic for every other
// Arabic-script LCID, ASCII for the rest.
const DigitAlphabet& GetDigitAlphabetForLcid(int32_t lcid);

// Language sets by LCID; the text decoding picks its per-script settings with
// them.
const std::set<int32_t>& DevanagariLcids();
const std::set<int32_t>& BengaliLcids();
const std::set<int32_t>& ArabicScriptLcids();
const std::set<int32_t>& ArabicLcidSubsetNine();

// The look-alike groups in their fixed order, and the set of all members.
const std::vector<std::vector<char16_t>>& LookAlikeGroups();
const CodeUnitSet& LookAlikeSymbols();
// Zero-based position of the group holding `c`, from a hash map built on first
// use; nothing when `c` is in no group.
std::optional<std::size_t> FindLookAlikeGroup(char16_t c);

// Letters that pass for a digit: {O, o, Cyrillic O, o} with {0}; {i, I} with
// {1}.
struct DigitLookAlikePair {
  CodeUnitSet letters;
  CodeUnitSet digits;
};
const std::vector<DigitLookAlikePair>& DigitLookAlikes();
// Walks the pairs in order: the digit set when `c` is one of a pair's letters,
// the letter set when it is the pair's digit; null otherwise.
const CodeUnitSet* GetDigitLookAlikes(char16_t c);

// Separators of recognised text lines.
const CodeUnitSet& TextPunctuation();

// Symbol classes of field masks by mask letter: "D" digit, "C" not a digit,
// " " blank, "W" word character, "." full stop, "/" slash, "-" hyphen. Each
// has kind 0 and LCID -1.
const std::map<char16_t, imseg::SymbolConstraint>& MaskSymbolClasses();
// The blank and word-character classes, read directly by the recognition
// engine and its sequence alignment.
const imseg::SymbolConstraint& BlankSymbolClass();
const imseg::SymbolConstraint& WordCharacterSymbolClass();

// The numeric value of each of the 27 Hebrew letters U+05D0..U+05EA; final
// forms count as their ordinary forms. The Hebrew date rules of the lexical
// analysis count with it.
const std::map<char16_t, int64_t>& HebrewLetterValues();

}  // namespace common::modularity
