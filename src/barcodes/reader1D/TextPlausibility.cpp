/*
 * Rejects a decoded string whose characters look like a misread. One pass returns true at the
 * first disqualifying character and otherwise gathers counts of marks, spaces and letter cases
 * plus bracket positions. The ratio and balance tests after the loop need those totals complete,
 * so they come last.
 */
#include "barcodes/reader1D/TextPlausibility.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace reader1D {
namespace {

constexpr std::string_view kPunctuation = "/.`,_%$=:'+|?@&#;!*^\\";
constexpr std::string_view kOpening = "[<('{'";
constexpr std::string_view kClosing = "]>)'}'";

bool isPunctuation(char c) { return kPunctuation.find(c) != std::string_view::npos; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

bool isImplausibleText(const std::string& text) {
  const long length = static_cast<long>(text.size());
  if (length <= 3 || text[0] == '-') return true;
  const bool looksLikeAddress = text.find("www") != std::string::npos ||
                                text.find("WWW") != std::string::npos ||
                                text.find("http") != std::string::npos;
  // Truncated to a whole number and at least 3: length 10 gives 3, length 20 gives 7.
  const long runLimit = static_cast<long>(std::max(0.35 * static_cast<double>(length), 3.0));

  long punctuation = 0, spaces = 0, upper = 0, lower = 0, run = 0;
  bool opened = false, closed = false;
  long lastOpen = -1, lastClose = -1;
  for (long i = 0; i < length; ++i) {
    const char c = text[i];
    const bool hasNext = i + 1 < length;
    const char next = hasNext ? text[i + 1] : '\0';
    if (isPunctuation(c)) {
      punctuation += 1;
      // An adjacent pair scores at least 4, so it alone exceeds the limit of 2 tested after the
      // loop.
      if (hasNext && isPunctuation(next)) punctuation += 2;
      if (i == 0 && c != '*') return true;
      if (i == length - 1 && c != '*' && c != '/') return true;
      if (c == '`' && isDigit(next)) return true;
      if (c == '_' && (i < 3 || i > length - 2)) return true;
      if (!looksLikeAddress && (c == ',' || c == '.') && hasNext && next != ' ') return true;
      continue;
    }
    if (c == ' ') {
      ++spaces;
      continue;
    }
    if (kOpening.find(c) != std::string_view::npos) {
      opened = true;
      lastOpen = i;
    }
    if (kClosing.find(c) != std::string_view::npos) {
      closed = true;
      lastClose = i;
    }
    if (isUpper(c) || isLower(c)) {
      if (isUpper(c)) ++upper; else ++lower;
      if (i == 0) {
        // A run grows while neighbouring letters are equal or one code apart, so "AAAA" and "ABCD"
        // both reach 3 and are rejected. The letter w restarts it, which lets "www" through.
        run = 0;
      } else if (std::abs(static_cast<int>(static_cast<unsigned char>(text[i - 1])) -
                          static_cast<int>(static_cast<unsigned char>(c))) >= 2 ||
                 c == 'w' || c == 'W') {
        run = 0;
      } else {
        ++run;
      }
      if (run >= runLimit) return true;
    }
  }
  const double len = static_cast<double>(length);
  // Two separate marks pass only from length 10 on, since 2 must not exceed a fifth of the length.
  if (punctuation > 2 || static_cast<double>(punctuation) > 0.2 * len) return true;
  if (spaces > std::max(length / 4, 2L)) return true;
  const double share = static_cast<double>(spaces + punctuation) / len;
  if (share >= 0.5 || (length < 10 && share >= 0.25)) return true;
  if (opened != closed) return true;
  // Compares just the last bracket of each kind, whatever their shapes: "a)b(" fails, "(a]"
  // passes.
  if (opened && closed && lastOpen > lastClose) return true;
  if ((lower == 1 || lower == 2) && upper > lower) return true;
  return false;
}

}  // namespace reader1D
