/*
 * Splits an MRZ name at its filler runs with plain text searches, and separately recognises names
 * whose filler run leads to a short tail; neither function keeps state.
 */
#include "quorzel/formats/name_parts.h"

namespace quorzel {

NameParts SplitNameParts(const std::string& text) {
  NameParts p;
  const size_t sep = text.find("<<");
  p.surname_length = static_cast<int32_t>(sep == std::string::npos ? text.size() : sep);
  p.raw_surname_length = p.surname_length;
  // Three or more fillers at the first separator mean no given names. For SMITH<<JOHN<PAUL<<<
  // given_start is 7 and given_length 9.
  if (sep != std::string::npos && sep != text.find("<<<") && sep + 2 < text.size()) {
    const size_t start = sep + 2;
    const size_t stop = text.find("<<<", start);
    size_t end;  // one past the last character of the given names
    if (stop != std::string::npos) {
      end = stop;
    } else {
      end = text.find_last_not_of('<');
      end = (end == std::string::npos || end < start) ? start : end + 1;
    }
    p.given_start = static_cast<int32_t>(start);
    p.given_length = static_cast<int32_t>(end - start);
  }
  // For <<<< both parts are empty, so the whole text counts as surname while raw_surname_length
  // stays 0.
  if (p.surname_length == 0 && p.given_length == 0) p.surname_length = static_cast<int32_t>(text.size());
  return p;
}

bool IsChineseNamePattern(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] != '<') ++i;
  size_t fillers = 0;
  while (i < text.size() && text[i] == '<') ++i, ++fillers;
  if (fillers <= 2) return false;
  const size_t tail = text.size() - i;
  if (tail < 2 || tail > 3) return false;
  for (; i < text.size(); ++i)
    if (text[i] == '<') return false;
  return true;
}

}  // namespace quorzel
