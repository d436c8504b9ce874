// Fixed corrections of particular scripts, applied to a field's recognised
// text before it is stored ("^" separates lines, a space words): Urdu letter
// forms, the Arabic teh marbuta, Korean jamo composition, two look-alike
// errors at the start of Latin names, a Belarusian letter told apart by
// the Russian reading of the same field, and Latin words kept in one script.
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
// A word (a run between spaces, line breaks "^" and punctuation) is written
// in one script: in a word of the line holding a letter only the Latin
// script has and no Cyrillic or Greek letter without a Latin look-alike of
// its case, every Cyrillic and Greek look-alike becomes its Latin letter
// (the candidate of that letter moved first; without one, the first
// candidate's code is changed). Returns how many symbols changed.
int32_t takeLatinLookAlikesInLatinWords(TStringResultSDK& line);

}  // namespace imseg
