// Edit distance and alignment path between two recognised texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imseg {

// Alignment operation codes: the first text is the query, the second the
// target.
enum AlignmentOperation : int32_t {
  kAlignMatch = 0,
  kAlignInsertion = 1,  // a unit of the first text missing from the second
  kAlignDeletion = 2,   // a unit of the second text missing from the first
  kAlignMismatch = 3,
};

// The global edit distance of the two texts, with one operation per
// alignment step in `operations`. With an empty text the length of the
// other is returned and `operations` is left as it was. Texts with more
// than 255 distinct units together are aligned by a unit-cost table over the
// 16-bit units themselves instead of edlib's one-byte alphabet.
int32_t alignTexts(const std::u16string& first, const std::u16string& second, std::vector<int32_t>& operations);

}  // namespace imseg
