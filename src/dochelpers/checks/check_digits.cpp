// MRZ and civil identity number check digits.
#include "dochelpers/checks/check_digits.h"

int32_t CalcMrzCheckDigit(std::string_view text) {
  static constexpr int32_t kWeights[3] = {7, 3, 1};
  int32_t sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    int32_t value = 0;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      value = c - 55;
    } else if (c != '<') {
      return 10;
    }
    sum += value * kWeights[i % 3];
  }
  return sum % 10;
}

int32_t KuwaitCivilIdCheckDigit(std::string_view text) {
  static constexpr int32_t kWeights[11] = {2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  if (text.size() <= 10) return 10;
  int32_t sum = 0;
  for (size_t i = 0; i < 11; ++i) {
    if (text[i] < '0' || text[i] > '9') return 10;
    sum += (text[i] - '0') * kWeights[i];
  }
  return 11 - sum % 11;
}
