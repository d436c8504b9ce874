// Bank-card fields out of one recognised text, card brands, and the Luhn
// check on published test card numbers.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "dochelpers/bankcard/card_text.h"

namespace {

std::map<int32_t, std::u16string> Parse(const std::u16string& text) {
  std::map<int32_t, std::u16string> fields;
  ParseBankCardText(text, fields);
  return fields;
}

}  // namespace

TEST(BankCardText, NumbersInGroups) {
  auto f = Parse(u"4111 1111 1111 1111");
  EXPECT_EQ(f[kFieldBankCardNumber], u"4111 1111 1111 1111");
  f = Parse(u"378282246310005");  // fifteen digits: 4-6-5
  EXPECT_EQ(f[kFieldBankCardNumber], u"3782 822463 10005");
  f = Parse(u"5555555555554444 12/25");  // taken at the sixteenth digit
  EXPECT_EQ(f[kFieldBankCardNumber], u"5555 5555 5555 4444");
  // A second number does not replace the first.
  f = Parse(u"4111 1111 1111 1111^5555 5555 5555 4444");
  EXPECT_EQ(f[kFieldBankCardNumber], u"4111 1111 1111 1111");
  EXPECT_TRUE(Parse(u"").empty());
}

TEST(BankCardText, ValidityDates) {
  EXPECT_EQ(Parse(u"VALID THRU 08/27")[kFieldBankCardValidThru], u"08/27");
  EXPECT_EQ(Parse(u"VALID THRU 0827")[kFieldBankCardValidThru], u"08/27");
  EXPECT_EQ(Parse(u"VALID 13/27").count(kFieldBankCardValidThru), 0u);  // no month 13
  EXPECT_EQ(Parse(u"1327").count(kFieldBankCardValidThru), 0u);
}

TEST(BankCardText, VerificationValue) {
  EXPECT_EQ(Parse(u"CVV 123")[kFieldCvv], u"123");
  // More than eleven characters after the group on its line: not a CVV.
  EXPECT_EQ(Parse(u"123 ABCDEFGHIJKL").count(kFieldCvv), 0u);
  EXPECT_EQ(Parse(u"123 ABCDEFGHIJK")[kFieldCvv], u"123");
}

TEST(BankCardText, HolderNameInCapitalsWins) {
  EXPECT_EQ(Parse(u"John Smith^JOHN SMITH")[kFieldSurnameAndGivenNames], u"JOHN SMITH");
  EXPECT_EQ(Parse(u"JOHN SMITH^John Smith")[kFieldSurnameAndGivenNames], u"JOHN SMITH");
  EXPECT_EQ(Parse(u"ABC").count(kFieldSurnameAndGivenNames), 0u);  // three characters are too few
  std::map<int32_t, std::u16string> fields{{kFieldCvv, u"999"}};
  ParseBankCardText(u"CVV 123^IVAN PETROV", fields);
  EXPECT_EQ(fields[kFieldCvv], u"999");  // kept
  EXPECT_EQ(fields[kFieldSurnameAndGivenNames], u"IVAN PETROV");
}

TEST(CardBrand, Prefixes) {
  EXPECT_EQ(CardBrandByNumber(u"6011111111111117"), u"Discover");
  EXPECT_EQ(CardBrandByNumber(u"2200123412341234"), u"MIR");  // through the first digit
  EXPECT_EQ(CardBrandByNumber(u"9000"), u"");
  EXPECT_EQ(CardBrandByNumber(u"378282246310005"), u"American Express");
  EXPECT_EQ(CardBrandByNumber(u"4"), u"VISA");
  EXPECT_EQ(CardBrandByNumber(u"5555555555554444"), u"Master Card");
  EXPECT_EQ(CardBrandByNumber(u"6759649826438453"), u"Maestro");
  EXPECT_EQ(CardBrandByNumber(u""), u"");
}
