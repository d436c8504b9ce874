// Text operations of the MRZ corrector.
#include "MrzErrorCorrectorLib/TextOperations.h"

#include "face/CountriesUtils.h"

namespace mrz_error_corrector {
namespace {

std::string fillersToSpaces(const std::string& text) {
  std::string s = text;
  for (char& c : s)
    if (c == '<') c = ' ';
  return s;
}

// Replaces the first occurrence of the pattern by '$' and splits there.
std::vector<std::string> splitAtFirst(const std::string& s, const std::string& pattern) {
  std::string marked = s;
  const auto at = marked.find(pattern);
  // Only the first match is marked, but splitAt cuts at each '$', so a '$' already in the text
  // yields an extra part and goodSplit then refuses the result.
  if (at != std::string::npos) marked.replace(at, pattern.size(), "$");
  return splitAt(marked, '$');
}

bool goodSplit(const std::vector<std::string>& parts) {
  // A leading space in the second part means the gap was wider than the pattern that was split on.
  return parts.size() == 2 && !parts[1].empty() && parts[1][0] != ' ';
}

}  // namespace

bool isKnownCountryCode(const std::string& text) {
  return text.size() == 3 && countriesUtils_lib::CheckCountryCode(text, true) == 0;
}

std::string removeFillers(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '<') out.push_back(c);
  return out;
}

std::string trimSpaces(const std::string& text, bool trimLeading) {
  const auto last = text.find_last_not_of(' ');
  if (last == std::string::npos) return {};
  // The early return for blank text guarantees that a non-space character is found here.
  const size_t first = trimLeading ? text.find_first_not_of(' ') : 0;
  return text.substr(first, last + 1 - first);
}

std::string replaceUntilStable(std::string text, const std::string& pattern, const std::string& replacement) {
  if (pattern.empty()) return text;
  for (;;) {
    const auto at = text.find(pattern);
    if (at == std::string::npos) return text;
    // The search restarts at the beginning, so matches formed by a replacement are found too: four
    // spaces shrink to three, two, then one in collapseSpaces. The replacement must not contain
    // the pattern, or the loop would not end.
    text.replace(at, pattern.size(), replacement);
  }
}

std::string collapseSpaces(const std::string& text) { return replaceUntilStable(trimSpaces(text, true), "  ", " "); }

std::vector<std::string> splitAt(const std::string& text, char separator) {
  // Starting with one part makes n separators give n + 1 parts, and empty text give one empty
  // part.
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back().push_back(c);
  }
  return parts;
}

std::string formatNameText(const std::string& text) {
  const std::string s = trimSpaces(fillersToSpaces(text), true);
  if (s.empty()) return s;
  if (goodSplit(splitAtFirst(s, "  "))) return s;
  // "SMITH<<<JOHN" fails the two-space split because " JOHN" starts with a space, passes this one,
  // and comes back with a two-space gap.
  if (goodSplit(splitAtFirst(s, "   "))) {
    std::string out = s;
    out.replace(out.find("   "), 3, "  ");
    return out;
  }
  return s;
}

std::pair<std::string, std::string> splitSurnameAndGivenNames(const std::string& text) {
  std::string s = trimSpaces(fillersToSpaces(text), true);
  auto parts = splitAtFirst(s, "  ");
  if (parts.size() == 2 && !parts[1].empty() && parts[1][0] == ' ') parts = splitAtFirst(s, "   ");
  if (goodSplit(parts)) return {collapseSpaces(parts[0]), collapseSpaces(parts[1])};
  // Squeezing handles gaps of four or more, which fail both attempts above: "A<<<<B" ends as "A"
  // and "B". Without a usable gap the whole text is returned as the first member.
  s = replaceUntilStable(s, "   ", "  ");
  parts = splitAtFirst(s, "  ");
  if (goodSplit(parts)) return {collapseSpaces(parts[0]), collapseSpaces(parts[1])};
  return {s, {}};
}

std::pair<std::string, std::string> splitAtFirstSpace(const std::string& text) {
  const std::string s = collapseSpaces(fillersToSpaces(text));
  // Runs are already single spaces here, so "A B C" splits into "A" and "B C".
  const auto parts = splitAtFirst(s, " ");
  if (parts.size() == 2 && !parts[1].empty()) return {collapseSpaces(parts[0]), collapseSpaces(parts[1])};
  return {s, {}};
}

std::string russianVisaNumberText(const std::string& text) {
  if (text.size() <= 2) return text;
  // Only the first three characters are converted; shorter texts have returned unchanged above.
  return countriesUtils_lib::convertRussianVisaPrefix(text.substr(0, 3)) + text.substr(3);
}

}  // namespace mrz_error_corrector
