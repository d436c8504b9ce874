// The parts of an MRZ name: surname before the first "<<", given names
// after it.
#pragma once

#include <cstdint>
#include <string>

namespace quorzel {

struct NameParts {
  int32_t surname_start = 0;
  int32_t surname_length = 0;      // the whole text when neither part was found
  int32_t raw_surname_length = 0;  // before that fallback
  int32_t given_start = 0;
  int32_t given_length = 0;        // 0: no given names
};

NameParts SplitNameParts(const std::string& text);

// Optional non-filler characters, more than two "<", then two or three
// non-filler characters that end the text.
bool IsChineseNamePattern(const std::string& text);

}  // namespace quorzel
