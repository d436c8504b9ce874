// Positions, texts, masks and alphabets of a format field.
#include <algorithm>
#include <cstring>

#include "quorzel/formats/mrz_formats.h"

namespace quorzel {

namespace {

// Bounds the start of a field but not its end: column plus length may run past the line, so a
// caller that indexes symbols has to cut the length itself, as CutPosition does. Length 0 fails,
// which is how a field without parts ends up with no position.
bool PositionOk(int32_t line, int32_t column, int32_t length) {
  return length >= 1 && line >= 0 && line <= 2 && column >= 0 && column <= 44;
}

// Takes the first part on the first line that has one and ignores further parts. Part begins count
// from 1 and columns from 0, so begin 6 becomes column 5. Without parts the outputs stay
// untouched; both callers zero them first and let PositionOk decide.
bool FirstPart(const TField_Options& f, int32_t* line, int32_t* column, int32_t* length) {
  for (int l = 0; l < 3; ++l)
    if (f.CountPartsInStr[l] > 0) {
      *line = l;
      *column = f.PartsInStr[l][0].begin - 1;
      *length = f.PartsInStr[l][0].length;
      return true;
    }
  return false;
}

}  // namespace

bool TField_Options::GetFieldPos(int32_t* pIndxStr, int32_t* pIndxBegin, int32_t* pLength) const {
  *pIndxStr = *pIndxBegin = *pLength = 0;
  if (CheckDigit) {
    *pIndxStr = CheckDigitStr - 1;
    *pIndxBegin = CheckDigitPos - 1;
    *pLength = 1;
  } else {
    FirstPart(*this, pIndxStr, pIndxBegin, pLength);
  }
  return PositionOk(*pIndxStr, *pIndxBegin, *pLength);
}

// The parts of a check digit describe the text it is computed from, so this locates that text
// while GetFieldPos locates the digit itself.
bool TField_Options::GetFieldPosForCheckSum(int32_t* pIndxStr, int32_t* pIndxBegin, int32_t* pLength) const {
  *pIndxStr = *pIndxBegin = *pLength = 0;
  if (!CheckDigit) return false;
  FirstPart(*this, pIndxStr, pIndxBegin, pLength);
  return PositionOk(*pIndxStr, *pIndxBegin, *pLength);
}

std::string TField_Options::GetStringFieldByString(int32_t NumStr, const std::string& s) const {
  std::string out;
  if (s.empty() || NumStr < 1 || NumStr > 3) return out;
  const int32_t n = static_cast<int32_t>(s.size());
  for (int i = 0; i < CountPartsInStr[NumStr - 1]; ++i) {
    const TFieldPart& p = PartsInStr[NumStr - 1][i];
    // A part that starts beyond the text is skipped, so a short line yields shorter content
    // instead of an exception from substr.
    if (p.begin < 1 || p.length < 1 || p.begin > n) continue;
    // A part that overruns the line is cut: with 30 characters, begin 29 and length 5, min(5, 2)
    // takes 2.
    out += s.substr(static_cast<size_t>(p.begin - 1), static_cast<size_t>(std::min(p.length, n - p.begin + 1)));
  }
  return out;
}

bool TField_Options::GetFieldContentByStringsRes(std::string& str, const std::string& S1, const std::string& S2,
                                                 const std::string& S3) const {
  str = GetStringFieldByString(1, S1) + GetStringFieldByString(2, S2) + GetStringFieldByString(3, S3);
  return !str.empty();
}

std::string TField_Options::GetStringFieldAndMaskByString(int32_t NumStr, const std::string& resOCR,
                                                          const std::string& MaskString, std::string& Mask) const {
  Mask.clear();
  std::string out;
  // Both strings are cut at the shorter one, so the returned text and Mask have equal length and
  // their characters correspond one to one.
  const int32_t a = static_cast<int32_t>(std::min(resOCR.size(), MaskString.size()));
  if (a == 0 || NumStr < 1 || NumStr > 3) return out;
  for (int i = 0; i < CountPartsInStr[NumStr - 1]; ++i) {
    const TFieldPart& p = PartsInStr[NumStr - 1][i];
    if (p.begin < 1 || p.length < 1 || p.begin > a) continue;
    const auto from = static_cast<size_t>(p.begin - 1);
    const auto count = static_cast<size_t>(std::min(p.length, a - p.begin + 1));
    out += resOCR.substr(from, count);
    Mask += MaskString.substr(from, count);
  }
  return out;
}

// StrCont and StrMask are appended to, not cleared, so the caller must pass them empty. NumStr
// comes back counted from 0.
bool TField_Options::GetStringFieldContentAndMask50(std::string& StrCont, std::string& StrMask, int32_t& NumStr,
                                                    int32_t& Pos, int32_t& Len, const std::string& S1,
                                                    const std::string& S2, const std::string& S3,
                                                    const std::string& M1, const std::string& M2,
                                                    const std::string& M3) const {
  Len = 0;
  Pos = 0;
  // A check digit is placed on its own line even if the text it covers lies elsewhere; for other
  // fields -1 means that the first line giving any mask text will be taken.
  NumStr = CheckDigit ? CheckDigitStr - 1 : -1;
  const std::string* lines[3] = {&S1, &S2, &S3};
  const std::string* masks[3] = {&M1, &M2, &M3};
  for (int32_t l = 0; l < 3; ++l) {
    std::string mask;
    StrCont += GetStringFieldAndMaskByString(l + 1, *lines[l], *masks[l], mask);
    StrMask += mask;
    if (NumStr == -1 && !mask.empty()) NumStr = l;
  }
  const bool ok = !StrCont.empty() && StrCont.size() == StrMask.size();
  if (NumStr == -1) {
    NumStr = 0;
  } else if (NumStr >= 0 && NumStr <= 2 && CountPartsInStr[NumStr] == 1) {
    Pos = PartsInStr[NumStr][0].begin - 1;
    Len = PartsInStr[NumStr][0].length;
  }
  return ok;
}

std::string TField_Options::AlphabetText(int index) const {
  // The alphabet array may be filled to its last byte without a terminator, so the length is
  // bounded by the array size. The index is not checked and must be 0 to 3.
  const char* v = FAlphabet[static_cast<size_t>(index)].apValues;
  return std::string(v, strnlen(v, sizeof FAlphabet[0].apValues));
}

// Tests against the four alphabets together, without regard to which one the mask names at a
// position. An empty text passes.
bool TField_Options::GetValidSelfAlphabet(const std::string& resOCR) const {
  const std::string all = AlphabetText(0) + AlphabetText(1) + AlphabetText(2) + AlphabetText(3);
  for (char c : resOCR)
    if (c == '\0' || all.find(c) == std::string::npos) return false;
  return true;
}

// Treats the letter O and the digit 0 as interchangeable once the alphabets hold either of them.
bool TField_Options::GetValidSelfAlphabetSoft(const std::string& resOCR) const {
  std::string all = AlphabetText(0) + AlphabetText(1) + AlphabetText(2) + AlphabetText(3);
  const bool hasO = all.find('O') != std::string::npos, has0 = all.find('0') != std::string::npos;
  if (hasO && !has0) all += '0';
  if (has0 && !hasO) all += 'O';
  for (char c : resOCR)
    if (c == '\0' || all.find(c) == std::string::npos) return false;
  return true;
}

// Returns the number of the alphabet that holds the symbol. Mask 's' opens all four; another mask
// character admits just the alphabets whose apName equals it.
int32_t TField_Options::foGetSymbolInAlphabetsExt(char aSymbol, char aMask) const {
  if (aSymbol == '\0') return -1;
  for (int i = 0; i < 4; ++i) {
    if (aMask != 's' && FAlphabet[static_cast<size_t>(i)].apName != static_cast<unsigned char>(aMask)) continue;
    if (AlphabetText(i).find(aSymbol) != std::string::npos) return i;
  }
  return -1;
}

int32_t TField_Options::foGetSymbolInAlphabetsExt_Soft(char aSymbol, char aMask) const {
  std::string joined;
  for (int i = 0; i < 4; ++i)
    if (aMask == 's' || FAlphabet[static_cast<size_t>(i)].apName == static_cast<unsigned char>(aMask))
      joined += AlphabetText(i);
  // Unlike the strict variant, the result is a position in the joined text: alphabets giving "NOP"
  // become "NOP0O", and '0' returns 3. Compare it with -1 and do not use it as an alphabet number.
  if (joined.find('0') != std::string::npos || joined.find('O') != std::string::npos) joined += "0O";
  if (aSymbol == '\0') return -1;
  const size_t at = joined.find(aSymbol);
  return at == std::string::npos ? -1 : static_cast<int32_t>(at);
}

bool TField_Options::SymbolConfirmsToMaskAndAlphabet(const TSymbolResult* p_Symbol, int32_t SymbolIndx) const {
  if (!p_Symbol || p_Symbol->CandidatesCount == 0 || SymbolIndx < 0 ||
      SymbolIndx >= static_cast<int32_t>(MaskField.size()))
    return false;
  const char m = MaskField[static_cast<size_t>(SymbolIndx)];
  const uint32_t count = std::min<uint32_t>(p_Symbol->CandidatesCount, 4);
  const uint32_t first = p_Symbol->ListOfCandidates[0].SymbolProbability;
  for (uint32_t i = 0; i < count; ++i) {
    const TSymbolCandidate& c = p_Symbol->ListOfCandidates[i];
    // Candidates count while they stay within 5 of the first: after 90, an 86 is still tried, but
    // an 84 ends the search with false.
    if (static_cast<uint32_t>(first - c.SymbolProbability) > 5) return false;  // unsigned: a higher one stops too
    // A filler that is the sole candidate passes under an open mask even when no alphabet lists
    // it.
    if (count == 1 && c.SymbolCode == '<' && (m == 's' || m == 'S')) return true;
    if (foGetSymbolInAlphabetsExt_Soft(static_cast<char>(c.SymbolCode & 0xFF), m) != -1) return true;
  }
  return false;
}

}  // namespace quorzel
