// Check digits of machine-readable zones and identity numbers.
#pragma once

#include <cstdint>
#include <string_view>

// The ICAO 9303 check digit: weights 7, 3, 1 repeating; digits count their
// value, letters their code minus 55 (A = 10 ... Z = 35; lower-case letters
// 42 ... 67), "<" counts 0. 0 to 9, or 10 when a character is outside that
// alphabet.
int32_t CalcMrzCheckDigit(std::string_view text);

// The check value of a Kuwaiti civil identity number: 11 - (weighted sum of
// the first eleven digits modulo 11), 1 to 11, compared by the caller with
// the twelfth digit. 10 for a text of 10 characters or fewer or one whose
// first eleven characters are not all digits.
int32_t KuwaitCivilIdCheckDigit(std::string_view text);
