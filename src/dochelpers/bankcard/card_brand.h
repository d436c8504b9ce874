// The payment-card brand of a card number, by its issuer prefix.
#pragma once

#include <string>

// The brand by the first two digits, else by the first digit ("4" VISA,
// "51".."55" Master Card, ...); empty for a prefix of no known brand.
std::string GetBankCardBrand(const std::u16string& cardNumber);
