// Small text functions the payload conversion calls while reading payloads.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace codeconvertor {

// The text without its leading and trailing runs of one repeated character
// (the first and last characters always go); texts of one character stay.
std::string StripEdgeRuns(const std::string& text);
// "DD/MM/YYYY" of 1 January 2000 plus the hexadecimal day count; empty for
// "FFFF" or a date out of range.
std::string DecodeDayCountDate(const std::string& text);
// Every occurrence of the character replaced by the text.
std::string replaceCharacter(const std::string& text, char character, const std::string& replacement);
// Moves the texts that are not empty or only spaces forward, in order; the
// new end of the range (erase from it).
std::vector<std::string>::iterator removeBlankTexts(std::vector<std::string>::iterator first,
                                                    std::vector<std::string>::iterator last);
// The keys in the map's order.
template <typename Record>
std::vector<std::string> mapKeys(const std::map<std::string, Record>& map) {
  std::vector<std::string> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

}  // namespace codeconvertor
