// Fixed corrections of particular scripts, applied to a field's recognised
// text before it is stored ("^" separates lines, a space words): Urdu letter
// forms, the Arabic teh marbuta, Korean jamo composition, two look-alike
// errors at the start of Latin names, and a Belarusian letter told apart by
// the Russian reading of the same field.
#pragma once

#include <string>

#include "results/records/visual_field_records.h"

namespace imseg {

// Kaf, heh, alef maksura and yeh become keheh, heh goal and Farsi yeh
// inside a word (never as its last letter).
std::u16string fixUrduLetterForms(const std::u16string& text);
// A teh marbuta the recogniser set apart is joined to the word it ends; one
// that opens a line is dropped.
std::u16string fixTehMarbuta(const std::u16string& text);
// Jamo composed into syllables; the text unchanged when nothing results.
std::u16string joinKoreanJamos(const std::u16string& text);
// At each word start: "la " stays, a small "l" becomes "I", "AI " and "Ai "
// become "Al ".
std::u16string fixLatinNameStart(const std::u16string& text);
// Every Belarusian (1059) field whose "ы"/"Ы" stands within two places of a
// "ь"/"Ь" in a Russian (1049) field of the same type reads "ьі"/"ЬІ" there.
void fixBelarusianByRussian(TDocVisualExtendedInfo& fields);

}  // namespace imseg
