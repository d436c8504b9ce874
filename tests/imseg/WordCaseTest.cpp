/*
 * Runs the word correction passes of imseg over hand-made recognition results and checks which
 * candidate ends up first for each symbol. A case lists code and probability pairs per symbol;
 * wordOf turns them into the TSymbolResult array that the passes edit in place, and firsts reads
 * the leading codes back as a string to compare. One symbol table supplies the class bits that
 * tell capitals, small letters and digits apart. The later tests call the digit, Russian and
 * per-symbol steps directly, so a failure there points at one step.
 */
#include "imseg/WordCase.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Classes: Latin and Cyrillic capitals 1, small letters 2, digits 4, a few
// other symbols 8.
imseg::SymbolsInfoByUnicode symbolTable() {
  // Codes outside the ranges below get no entry, so a case that uses another symbol must add its
  // class here first.
  imseg::SymbolsInfoByUnicode table;
  auto set = [&table](char32_t from, char32_t to, int32_t cls) {
    // Both ends are included: 'A' to 'Z' makes 26 entries, and a single symbol is entered by
    // giving its code twice.
    for (char32_t c = from; c <= to; ++c) table.masks[static_cast<int32_t>(c)] = {cls, 0};
  };
  set('A', 'Z', 1);
  set('a', 'z', 2);
  set(0xDF, 0xDF, 2);
  set('0', '9', 4);
  set(0x0410, 0x042F, 1);
  set(0x0401, 0x0401, 1);
  set(0x0430, 0x044F, 2);
  set('-', '-', 8);
  set('.', '.', 8);
  set('!', '!', 8);
  return table;
}

using Candidates = std::vector<std::pair<char16_t, uint32_t>>;

std::vector<TSymbolResult> wordOf(const std::vector<Candidates>& symbols) {
  std::vector<TSymbolResult> out(symbols.size());
  for (size_t i = 0; i < symbols.size(); ++i) {
    // Zeroing makes a symbol without candidates read as code 0, which the cases with empty lists
    // expect.
    std::memset(&out[i], 0, sizeof out[i]);
    // Cases list four candidates at most: the loop below stores no more than that, while the count
    // takes the list's full length.
    out[i].CandidatesCount = static_cast<uint32_t>(symbols[i].size());
    for (size_t k = 0; k < symbols[i].size() && k < 4; ++k) {
      out[i].ListOfCandidates[k].SymbolCode = symbols[i][k].first;
      out[i].ListOfCandidates[k].SymbolProbability = symbols[i][k].second;
      out[i].ListOfCandidates[k].Class = static_cast<uint8_t>(k + 1);  // travels with its candidate
    }
  }
  return out;
}

// Reads slot 0 without looking at the count, so an empty symbol adds a NUL character and the
// string keeps one character per symbol.
std::u16string firsts(const std::vector<TSymbolResult>& w) {
  std::u16string out;
  for (const auto& s : w) out += static_cast<char16_t>(s.ListOfCandidates[0].SymbolCode);
  return out;
}

// Every letter clear: its only candidate.
std::vector<Candidates> plainCandidates(const std::u16string& text) {
  std::vector<Candidates> out;
  for (char16_t c : text) out.push_back({{c, 90}});
  return out;
}

// Closeness of the candidates matters as much as the neighbours: e at 60 gives way to E at 58
// among clear capitals, while e at 80 stays ahead of E at 20.
TEST(WordCase, WordsCorrected) {
  struct Case {
    const char* what;
    std::vector<Candidates> symbols;
    int32_t lcid;
    // Uses the values of the table's classes: 7 admits capitals, small letters and digits, 3
    // letters only, 4 digits only.
    int32_t bits;
    std::u16string out;
    // Expected output argument: 0 for bits 7, 1 for bits 3 or 1, 2 for bits 4.
    int32_t mode;
  } cases[] = {
      {"O beside a digit becomes 0", {{{'O', 60}, {'0', 50}}, {{'5', 90}}}, 1033, 7, u"05", 0},
      {"the digit first, then O", {{{'7', 90}}, {{'O', 60}, {'Q', 55}, {'0', 50}}}, 1033, 7, u"70", 0},
      {"a letter pair is left", {{{'O', 60}, {'0', 50}}, {{'K', 90}}}, 1033, 7, u"OK", 0},
      {"digits only", {{{'O', 60}, {'0', 50}}, {{'5', 90}}}, 1033, 4, u"O5", 2},
      {"a small letter among clear capitals",
       {{{'P', 90}}, {{'e', 60}, {'E', 58}}, {{'T', 90}}, {{'R', 90}}, {{'O', 90}}, {{'V', 90}}},
       1033, 3, u"PETROV", 1},
      {"a capital I among clear small letters reads l",
       {{{'m', 90}}, {{'a', 90}}, {{'r', 90}}, {{'I', 50}, {'l', 48}}, {{'a', 90}}},
       1033, 3, u"marla", 1},
      {"a clearly better first candidate stays",
       {{{'P', 90}}, {{'e', 80}, {'E', 20}}, {{'T', 90}}, {{'R', 90}}},
       1033, 3, u"PeTR", 1},
      {"capitals after a non-letter are word starts", plainCandidates(u"Jean-Paul"), 1033, 3, u"Jean-Paul", 1},
      {"sharp s keeps its place",
       {{{'S', 90}}, {{'T', 90}}, {{'R', 90}}, {{0xDF, 60}, {'B', 59}}, {{'E', 90}}},
       1031, 3, u"STR\u00DFE", 1},
      {"no candidates anywhere", {{}, {}, {}}, 1033, 3, std::u16string(3, u'\0'), 1},
      {"case pass needs both letter bits",
       {{{'P', 90}}, {{'e', 60}, {'E', 58}}, {{'T', 90}}},
       1033, 1, u"PeT", 1},
  };
  const imseg::SymbolsInfoByUnicode table = symbolTable();
  for (const Case& c : cases) {
    std::vector<TSymbolResult> w = wordOf(c.symbols);
    // No case expects -1, so a call that leaves the mode unset fails.
    int32_t mode = -1;
    imseg::correctWordCase(table, w.data(), static_cast<int32_t>(w.size()), c.lcid, c.bits, mode);
    EXPECT_EQ(firsts(w), c.out) << c.what;
    EXPECT_EQ(mode, c.mode) << c.what;
  }
}

TEST(WordCase, MovingACandidateSwapsItWhole) {
  const imseg::SymbolsInfoByUnicode table = symbolTable();
  std::vector<TSymbolResult> w = wordOf({{{'O', 60}, {'Q', 55}, {'0', 50}}, {{'5', 90}}});
  // wordOf numbered Class by original slot, so Class 3 in front and Class 1 in slot 2 show two
  // whole records trading places. Moving 0 forward and shifting the rest down would have left O in
  // slot 1.
  imseg::preferDigitCandidates(table, w.data(), 2);
  EXPECT_EQ(w[0].ListOfCandidates[0].SymbolCode, uint32_t{'0'});
  EXPECT_EQ(w[0].ListOfCandidates[0].SymbolProbability, 50u);
  EXPECT_EQ(w[0].ListOfCandidates[0].Class, 3);
  EXPECT_EQ(w[0].ListOfCandidates[2].SymbolCode, uint32_t{'O'});
  EXPECT_EQ(w[0].ListOfCandidates[2].Class, 1);
  // A much likelier other symbol is kept; "!" is never replaced.
  std::vector<TSymbolResult> other = wordOf({{{'-', 90}, {'1', 80}}, {{'!', 60}, {'1', 59}}, {{'.', 60}, {'7', 58}}});
  // The hyphen leads its digit by 10 and stays; the full stop leads by 2 and gives way to 7; the
  // exclamation mark stays even with a lead of 1.
  imseg::preferDigitCandidates(table, other.data(), 3);
  EXPECT_EQ(firsts(other), u"-!7");
}

TEST(WordCase, RussianRules) {
  const char16_t HARD = 0x042A, SOFT = 0x042C, hard = 0x044A, soft = 0x044C;
  const char16_t SHORT_I = 0x0419, I = 0x0418, short_i = 0x0439, i = 0x0438;
  const char16_t A = 0x0410, B = 0x0411, K = 0x041A;
  struct Case {
    const char* what;
    std::vector<Candidates> symbols;
    int32_t lcid;
    std::u16string out;
  } cases[] = {
      {"hard sign with a soft sign 3 below", {{{B, 90}}, {{A, 90}}, {{HARD, 60}, {SOFT, 57}}}, 1049, {B, A, SOFT}},
      {"hard sign with a soft sign 5 below", {{{B, 90}}, {{A, 90}}, {{HARD, 60}, {SOFT, 55}}}, 1049, {B, A, HARD}},
      {"small signs, before a full stop", {{{B, 90}}, {{hard, 60}, {soft, 58}}, {{'.', 90}}}, 1049, {B, soft, '.'}},
      {"short I after a consonant", {{{B, 90}}, {{SHORT_I, 60}, {I, 58}}, {{K, 90}}}, 1049, {B, I, K}},
      {"short I after A", {{{A, 90}}, {{SHORT_I, 60}, {I, 58}}, {{K, 90}}}, 1049, {A, SHORT_I, K}},
      {"short I first", {{{SHORT_I, 60}, {I, 58}}, {{K, 90}}}, 1049, {SHORT_I, K}},
      {"small short i", {{{B, 90}}, {{short_i, 60}, {i, 56}}, {{K, 90}}}, 1049, {B, i, K}},
      {"one rule per word",
       {{{B, 90}}, {{SHORT_I, 60}, {I, 58}}, {{HARD, 60}, {SOFT, 57}}},
       1049, {B, SHORT_I, SOFT}},
      {"not a Cyrillic code page", {{{B, 90}}, {{A, 90}}, {{HARD, 60}, {SOFT, 57}}}, 1033, {B, A, HARD}},
      {"no candidate for the first symbol", {{}, {{HARD, 60}, {SOFT, 57}}}, 1049, {0, HARD}},
  };
  const imseg::SymbolsInfoByUnicode table = symbolTable();
  for (const Case& c : cases) {
    std::vector<TSymbolResult> w = wordOf(c.symbols);
    imseg::applyRussianRules(table, w.data(), static_cast<int32_t>(w.size()), c.lcid);
    EXPECT_EQ(firsts(w), c.out) << c.what;
  }
}

TEST(WordCase, DecisionsPerSymbol) {
  const imseg::SymbolsInfoByUnicode table = symbolTable();
  // The walk stops at the symbol without candidates.
  std::vector<TSymbolResult> w = wordOf({{{'A', 90}}, {{'b', 60}, {'B', 59}}, {}, {{'c', 90}}});
  const imseg::WordCaseDecision d = imseg::decideWordCase(table, w.data(), 4);
  EXPECT_EQ(d.walked, 2u);
  EXPECT_EQ(d.firstCase[0], imseg::kCapitalCase);
  EXPECT_EQ(d.firstCase[1], imseg::kSmallCase);
  // At 60 against 59 the second symbol stays undecided in this interrupted walk; the same pair in
  // the complete two-letter word below comes out small.
  EXPECT_EQ(d.decided[1], imseg::kUndecidedCase);
  // Two letters, undecided: positions from 1 take their first candidate's
  // case.
  std::vector<TSymbolResult> two = wordOf({{{'A', 90}}, {{'b', 60}, {'B', 59}}});
  const imseg::WordCaseDecision d2 = imseg::decideWordCase(table, two.data(), 2);
  EXPECT_EQ(d2.decided[1], imseg::kSmallCase);
  // A digit is no letter.
  std::vector<TSymbolResult> digit = wordOf({{{'4', 90}}, {{'x', 90}}});
  EXPECT_EQ(imseg::decideWordCase(table, digit.data(), 2).decided[0], imseg::kNotALetter);
}

}  // namespace
