// Issuer prefixes of payment-card numbers.
#include "dochelpers/bankcard/card_brand.h"

#include <map>

std::string GetBankCardBrand(const std::u16string& cardNumber) {
  static const std::map<std::u16string, std::string> kTwoDigits = {
      {u"30", "Diners Club"},      {u"36", "Diners Club"},      {u"38", "Diners Club"},
      {u"31", "JCB International"}, {u"35", "JCB International"}, {u"34", "American Express"},
      {u"37", "American Express"},  {u"50", "Maestro"},           {u"56", "Maestro"},
      {u"57", "Maestro"},           {u"58", "Maestro"},           {u"63", "Maestro"},
      {u"67", "Maestro"},           {u"51", "Master Card"},       {u"52", "Master Card"},
      {u"53", "Master Card"},       {u"54", "Master Card"},       {u"55", "Master Card"},
      {u"60", "Discover"},          {u"62", "China UnionPay"}};
  static const std::map<char16_t, std::string> kOneDigit = {{u'2', "MIR"}, {u'4', "VISA"}, {u'7', "UEK"}};
  if (cardNumber.size() >= 2) {
    const auto two = kTwoDigits.find(cardNumber.substr(0, 2));
    if (two != kTwoDigits.end()) return two->second;
  }
  if (cardNumber.empty()) return {};
  const auto one = kOneDigit.find(cardNumber[0]);
  return one != kOneDigit.end() ? one->second : std::string();
}
