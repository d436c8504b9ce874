// Text operations of the MRZ corrector: character classes, the country-code
// test, filler and space handling and the name splits.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mrz_error_corrector {

bool isMrzLetter(char c);
bool isMrzDigit(char c);
// Three characters that the country tables know (non-standard MRZ codes
// allowed).
bool isKnownCountryCode(const std::string& text);

std::string removeFillers(const std::string& text);
std::string trimSpaces(const std::string& text, bool trimLeading);
// Replaces the first occurrence until the text no longer changes.
std::string replaceUntilStable(std::string text, const std::string& pattern, const std::string& replacement);
std::string collapseSpaces(const std::string& text);
std::vector<std::string> splitAt(const std::string& text, char separator);

std::string formatNameText(const std::string& text);
std::pair<std::string, std::string> splitSurnameAndGivenNames(const std::string& text);
std::pair<std::string, std::string> splitAtFirstSpace(const std::string& text);
std::string russianVisaNumberText(const std::string& text);

}  // namespace mrz_error_corrector
