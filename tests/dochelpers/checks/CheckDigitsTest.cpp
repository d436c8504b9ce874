// Check digits on the specimen machine-readable zones of ICAO Doc 9303
// (Part 4 passport, Part 5 TD1 card, Part 6 TD2 card): every check digit
// printed in the specimens is recomputed from its field.
#include <string>

#include <gtest/gtest.h>

#include "dochelpers/checks/check_digits.h"

namespace {

int Digit(const std::string& line, size_t at) { return line[at] - '0'; }

}  // namespace

TEST(MrzCheckDigit, Td3PassportSpecimen) {
  const std::string line2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
  ASSERT_EQ(line2.size(), 44u);
  EXPECT_EQ(CalcMrzCheckDigit(line2.substr(0, 9)), 6);  // document number L898902C3
  EXPECT_EQ(CalcMrzCheckDigit(line2.substr(0, 9)), Digit(line2, 9));
  EXPECT_EQ(CalcMrzCheckDigit(line2.substr(13, 6)), Digit(line2, 19));  // birth
  EXPECT_EQ(CalcMrzCheckDigit(line2.substr(21, 6)), Digit(line2, 27));  // expiry
  EXPECT_EQ(CalcMrzCheckDigit(line2.substr(28, 14)), Digit(line2, 42));  // personal number
  const std::string composite = line2.substr(0, 10) + line2.substr(13, 7) + line2.substr(21, 22);
  EXPECT_EQ(CalcMrzCheckDigit(composite), Digit(line2, 43));
}

TEST(MrzCheckDigit, Td1AndTd2CardSpecimens) {
  const std::string td1Line1 = "I<UTOD231458907<<<<<<<<<<<<<<<";
  const std::string td1Line2 = "7408122F1204159UTO<<<<<<<<<<<6";
  EXPECT_EQ(CalcMrzCheckDigit(td1Line1.substr(5, 9)), Digit(td1Line1, 14));
  EXPECT_EQ(CalcMrzCheckDigit(td1Line2.substr(0, 6)), Digit(td1Line2, 6));
  EXPECT_EQ(CalcMrzCheckDigit(td1Line2.substr(8, 6)), Digit(td1Line2, 14));
  const std::string td1Composite = td1Line1.substr(5, 25) + td1Line2.substr(0, 7) +
                                   td1Line2.substr(8, 7) + td1Line2.substr(18, 11);
  EXPECT_EQ(CalcMrzCheckDigit(td1Composite), Digit(td1Line2, 29));

  const std::string td2Line2 = "D231458907UTO7408122F1204159<<<<<<<6";
  EXPECT_EQ(CalcMrzCheckDigit(td2Line2.substr(0, 9)), Digit(td2Line2, 9));
  EXPECT_EQ(CalcMrzCheckDigit(td2Line2.substr(13, 6)), Digit(td2Line2, 19));
  EXPECT_EQ(CalcMrzCheckDigit(td2Line2.substr(21, 6)), Digit(td2Line2, 27));
  const std::string td2Composite = td2Line2.substr(0, 10) + td2Line2.substr(13, 7) + td2Line2.substr(21, 14);
  EXPECT_EQ(CalcMrzCheckDigit(td2Composite), Digit(td2Line2, 35));
}

TEST(MrzCheckDigit, AlphabetEdges) {
  EXPECT_EQ(CalcMrzCheckDigit(""), 0);
  EXPECT_EQ(CalcMrzCheckDigit("L898 02C3"), 10);  // a blank is outside the alphabet
  EXPECT_EQ(CalcMrzCheckDigit("<<<"), 0);
  EXPECT_EQ(CalcMrzCheckDigit("Z"), 35 * 7 % 10);
  EXPECT_EQ(CalcMrzCheckDigit("a"), 42 * 7 % 10);  // lower case counts 42 and up
}

TEST(KuwaitCivilId, WeightsAndRejects) {
  // 2 1 6 3 7 9 10 5 8 4 2 applied to 1 0 0 0 0 0 0 0 0 0 0: sum 2 -> 9.
  EXPECT_EQ(KuwaitCivilIdCheckDigit("100000000000"), 9);
  // A weighted sum that is a multiple of 11 gives 11: weights 6 and 5.
  EXPECT_EQ(KuwaitCivilIdCheckDigit("00100001000"), 11);
  EXPECT_EQ(KuwaitCivilIdCheckDigit("2870105123"), 10);   // ten characters
  EXPECT_EQ(KuwaitCivilIdCheckDigit("28701A512345"), 10);
}
