// Snapping a recognised element to the closest value of its enumeration: a
// weighted edit distance that forgives case and look-alike symbols, the
// choice of the closest value and the edit script that rewrites the
// element's results to spell it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imseg {

// Edit operations of a script.
enum EditOperation : int32_t { kEditKeep = 0, kEditSubstitute = 1, kEditInsert = 2, kEditDelete = 3 };

// True for the languages written in Arabic script.
bool isArabicScriptLcid(int32_t lcid);

// Lower case of one character (Unicode simple case mapping).
char16_t lowerCase(char16_t c);

// The weighted distance of `value` to `recognised`, or bound + 1 as soon as
// it is known to exceed `bound`.
uint32_t weightedEditDistance(const std::u16string& value, const std::u16string& recognised, uint32_t bound);
// 0 with the closest value, 1 when no value is close enough.
int32_t closestValue(const std::vector<std::u16string>& values, const std::u16string& recognised,
                     std::u16string& best);
// The unit-cost edit script from `recognised` to `value` in text order;
// empty when the texts are too far apart.
std::vector<int32_t> editScript(const std::u16string& recognised, const std::u16string& value);

}  // namespace imseg
