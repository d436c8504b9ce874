// Filler and space handling and the name splits.
#include <gtest/gtest.h>

#include "MrzErrorCorrectorLib/TextOperations.h"

using namespace mrz_error_corrector;

namespace {

using Pair = std::pair<std::string, std::string>;

TEST(TextOperationsTest, SpacesAndFillers) {
  EXPECT_EQ(trimSpaces("  AB  ", false), "  AB");
  EXPECT_EQ(trimSpaces("   ", false), "");
  EXPECT_EQ(trimSpaces("  AB  ", true), "AB");
  EXPECT_EQ(collapseSpaces(" A   B  C "), "A B C");
  // One pass turns AAAB into AAB; the replacement repeats until nothing changes.
  EXPECT_EQ(replaceUntilStable("AAAB", "AA", "A"), "AB");
  EXPECT_EQ(splitAt("A$$B", '$'), (std::vector<std::string>{"A", "", "B"}));
  EXPECT_EQ(splitAt("", '$'), (std::vector<std::string>{""}));
  EXPECT_EQ(removeFillers("A<B<<"), "AB");
}

TEST(TextOperationsTest, NameTexts) {
  // Three fillers shrink to two spaces, whereas four stay four.
  EXPECT_EQ(formatNameText("SMITH<<<JOHN"), "SMITH  JOHN");
  EXPECT_EQ(formatNameText("SMITH<<JOHN<<<<"), "SMITH  JOHN");
  EXPECT_EQ(formatNameText("SMITH<<<<JOHN"), "SMITH    JOHN");
  EXPECT_EQ(splitSurnameAndGivenNames("SMITH<<JOHN<PAUL"), (Pair{"SMITH", "JOHN PAUL"}));
  EXPECT_EQ(splitSurnameAndGivenNames("SMITH<<<<JOHN"), (Pair{"SMITH", "JOHN"}));
  // A single filler only separates words within a name. It takes at least two to divide the
  // surname from the given names, so here the second part is empty.
  EXPECT_EQ(splitSurnameAndGivenNames("SMITH<JOHN"), (Pair{"SMITH JOHN", ""}));
  EXPECT_EQ(splitAtFirstSpace("SMITH<JOHN<PAUL"), (Pair{"SMITH", "JOHN PAUL"}));
  EXPECT_EQ(splitAtFirstSpace("SMITH"), (Pair{"SMITH", ""}));
  // A text too short to be a visa number comes back unchanged.
  EXPECT_EQ(russianVisaNumberText("AB"), "AB");
}

}  // namespace
