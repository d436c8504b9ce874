// The fields of a bank card read as one recognised text, and the card brand
// of a card number.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Field types of the bank-card fields.
inline constexpr int32_t kFieldSurnameAndGivenNames = 25;  // ft_Surname_And_Given_Names
inline constexpr int32_t kFieldBankCardNumber = 493;       // ft_BankCardNumber
inline constexpr int32_t kFieldBankCardValidThru = 494;    // ft_BankCardValidThru
inline constexpr int32_t kFieldCvv = 595;                  // ft_CVV

// Scans the lines of a recognised text (separated by "^") for the card
// number (15 or 16 digits, written in groups), the validity date ("MM/YY"),
// the verification value (3 digits) and the holder's name. Entries already in
// the map are kept, except that a name in capitals replaces one in mixed case.
void ParseBankCardText(const std::u16string& text, std::map<int32_t, std::u16string>& fields);

// The brand of a card number by its first two digits, else its first digit;
// empty when no prefix matches.
std::u16string CardBrandByNumber(const std::u16string& number);
