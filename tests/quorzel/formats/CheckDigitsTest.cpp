#include <string>

#include <gtest/gtest.h>

#include "quorzel/formats/check_digits.h"
#include "quorzel/formats/mrz_formats.h"

namespace {

using namespace quorzel;

struct Vector {
  uint32_t algorithm;
  std::string text;
  std::string expected;
};

// ICAO Doc 9303 Part 3 examples, every check digit of the specimens, the
// public Luhn and Hong Kong identity-card examples and the edge cases.
const Vector kVectors[] = {
    {0, "520727", "3"},
    {0, "AB2134<<<", "5"},
    {0, "L898902C3", "6"},
    {0, "740812", "2"},
    {0, "120415", "9"},
    {0, "ZE184226B<<<<<", "1"},
    {0, "L898902C3674081221204159ZE184226B<<<<<1", "0"},  // TD3 composite
    {0, "D23145890", "7"},
    {0, "D231458907<<<<<<<<<<<<<<<74081221204159<<<<<<<<<<<", "6"},  // TD1 composite
    {0, "D23145890774081221204159<<<<<<<", "6"},                    // TD2 composite
    {0, "<<<<<<<<<", "0"},
    {0, "", "0"},
    {0, std::string(106, '1'), "0"},
    {0, std::string(105, '1'), std::to_string((35 * 7 + 35 * 3 + 35 * 1) % 10)},
    {0, "a<0", "0"},
    {1, "A123456", "3"},
    {1, "G123456", "A"},
    {1, "123456", "0"},
    {1, "AB1234567", "0"},
    {2, "123456789", "5"},
    {2, "1A3", "4"},
    {3, "12345678950123", "5"},
    {3, "12345678950000", "0"},
    {3, "12345678950367", "0"},
    {3, "1234567895A123", "0"},
    {3, "12345678940123", "0"},
    {4, "123456789", "7"},
    {4, "1A3", "4"},
    {5, "7992739871", "3"},
    {5, "", "0"},
    {6, "123456789", "3"},
    {6, "ABCDE123456789", "3"},
    {6, "1234567890", "0"},
    {7, "123456789012", "8"},
    {7, "000000000000", "0"},
    {7, "000000000001", "9"},
    {8, "12345678901", "1"},
    {8, "00000000000", "11"},
    {8, "0000000000", "0"},
    {9, "520727", "0"},
    {12, "520727", "0"},
};

TEST(CheckDigitAlgorithms, TableOfVectors) {
  for (const auto& v : kVectors) {
    TField_Options field;
    field.CheckSum_Algorithm = v.algorithm;
    EXPECT_EQ(field.Get_CheckSum(v.text), v.expected) << "algorithm " << v.algorithm << " text " << v.text;
  }
}

TEST(CheckDigitAlgorithms, RemainderTenIsWrittenOne) {
  // The last two weights are 7 and 9: find two last digits whose weighted
  // sum leaves 10.
  std::string hit;
  for (int d = 0; d <= 9 && hit.empty(); ++d)
    for (int e = 0; e <= 9 && hit.empty(); ++e) {
      std::string t = "0000000000" + std::to_string(d) + std::to_string(e);
      const int sum = d * 7 + e * 9;
      if (sum % 11 == 10) hit = t;
    }
  ASSERT_FALSE(hit.empty());
  EXPECT_EQ(CheckSumWeightedMod11Remainder(hit), "1");
}

TEST(CheckDigitAlgorithms, ValueFromLinesNeedsTheField) {
  TField_Options field;
  ASSERT_TRUE(field.InitParametres("Document Number", "Str 2{1,9}"));
  EXPECT_EQ(field.GetCheckSumValue("P<UTO", "L898902C36UTO", ""), "6");
  EXPECT_EQ(field.GetCheckSumValue("P<UTO", "", ""), "0");  // the parts lie outside the lines
}

}  // namespace
