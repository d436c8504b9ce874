#include "imseg/MaskFitting.h"

#include <gtest/gtest.h>

#include "CtcTestSupport.h"

namespace {

using imseg::ConstraintList;
using imseg::MaskToken;
using imseg::SymbolConstraint;
using imseg_test::frames;

// Variants written as token texts; a token "D" is one digit, "L" one
// capital letter, "STRINGS" any symbols (kind 3), each with a no-space flag
// when written with a trailing "!".
class FakeField : public imseg::FieldMaskSource {
 public:
  explicit FakeField(std::vector<std::vector<std::string>> variants) : m_variants(std::move(variants)) {}
  size_t variantCount() const override { return m_variants.size(); }
  std::vector<MaskToken> parseVariant(size_t v) const override {
    std::vector<MaskToken> tokens;
    for (std::string text : m_variants[v]) {
      MaskToken token;
      token.noSpace = text.size() > 1 && text.back() == '!';
      if (token.noSpace) text.pop_back();
      token.text = text;
      if (text == "D") for (int c = '0'; c <= '9'; ++c) token.symbols.insert(c);
      if (text == "L") for (int c = 'A'; c <= 'Z'; ++c) token.symbols.insert(c);
      tokens.push_back(token);
    }
    return tokens;
  }
  std::set<int64_t> symbolSet() const override { return {'0', '1', 'A', 'B', ' '}; }
  std::vector<int32_t> alphabet() const override { return {'0', '1', 'A', 'B', ' '}; }
  imseg::FieldProperties properties() const override { return m_properties; }
  std::u16string normalizeMask(const std::u16string& mask, const std::set<int64_t>&) const override { return mask; }
  ConstraintList tokenConstraints(const MaskToken& token, const std::set<int64_t>& symbols,
                                         const std::set<int64_t>& fieldSymbols) const override {
    if (token.text == " ") return {imseg::spaceConstraint()};
    std::set<uint64_t> allowed;
    for (int64_t s : symbols) {
      if (fieldSymbols.count(s)) allowed.insert(static_cast<uint64_t>(s));
    }
    return {SymbolConstraint(std::move(allowed), {}, token.text == "STRINGS" ? 3 : 0, -1)};
  }
  void mergeStringsLine(imseg::FieldRecognitionSetup& setup,
                        const std::vector<ConstraintList>& alternatives) const override {
    setup.lineData.push_back({static_cast<int32_t>(alternatives.size())});
  }

  std::vector<std::vector<std::string>> m_variants;
  imseg::FieldProperties m_properties;
};

std::vector<std::string> lineTexts(const std::vector<imseg::MaskTokenLine>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::string text;
    for (const auto& token : line) text += token.text;
    out.push_back(text);
  }
  return out;
}

TEST(MaskFitting, LinesOfAVariantAgainstTheLineCount) {
  struct Case {
    std::vector<std::string> variant;
    size_t lines;
    std::vector<std::string> expected;
  } cases[] = {
      {{"D", "D", "^", "STRINGS"}, 3, {"DD", "STRINGS", "STRINGS"}},
      {{"D", "^", "STRINGS", "^", "L"}, 4, {"D", "STRINGS", "STRINGS", "L"}},
      {{"D", "^", "L", "^", "D"}, 2, {}},
      {{"D", "^", "L"}, 3, {}},  // no "STRINGS" line to repeat
      {{"D", "\x9F", "L", "\x94"}, 1, {"DL"}},
      {{"^", "D"}, 2, {"", "D"}},
      {{"STRINGS"}, 2, {"STRINGS", "STRINGS"}},
  };
  for (const Case& c : cases) {
    FakeField field({c.variant});
    EXPECT_EQ(lineTexts(imseg::splitMaskIntoLines(field, 0, c.lines)), c.expected) << c.variant.size() << c.lines;
  }
  // Two variants, one fitting: the lines carry it alone; two fitting: both.
  FakeField two({{"D", "^", "L", "^", "D"}, {"L", "^", "D"}, {"D", "D", "^", "L"}});
  const auto fitted = imseg::fitMaskVariantsToLines(two, 2);
  ASSERT_EQ(fitted.size(), 2u);
  EXPECT_EQ(lineTexts(fitted[0]), (std::vector<std::string>{"L", "DD"}));
  EXPECT_EQ(lineTexts(fitted[1]), (std::vector<std::string>{"D", "L"}));
  EXPECT_TRUE(imseg::fitMaskVariantsToLines(FakeField({{"D", "^", "L", "^", "D"}}), 2).empty());
}

TEST(MaskFitting, SetupMasksSpacesAndFlags) {
  FakeField field({{"L!", " ", "D!", "^", "D"}, {"D", "^", "L"}});
  imseg::FieldRecognitionSetup setup = imseg::buildFieldRecognitionSetup(field, "{L} {D}^{D}", 2, true);
  EXPECT_FALSE(setup.stringsOnly);
  ASSERT_EQ(setup.lineMasks.size(), 2u);
  ASSERT_EQ(setup.lineConstraints[0].size(), 2u);
  const auto& first = setup.lineConstraints[0][0];
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].forbidden, (std::set<uint64_t>{32}));  // no-space token: anything but a space
  EXPECT_EQ(first[0].kind, 1);
  EXPECT_TRUE(imseg::sameConstraint(first[1], imseg::spaceConstraint()));
  EXPECT_EQ(setup.allowedSymbols, field.symbolSet());
  EXPECT_EQ(setup.maskText, "{L} {D}^{D}");
  // The no-space tokens became runs: line 0 gets no position-by-position test.
  EXPECT_FALSE(setup.lineMasks[0]->isConstrained());
  EXPECT_TRUE(setup.lineMasks[1]->isConstrained());

  // Spaces kept (the field has property 15): the no-space tokens stay as
  // they are, and line 0 takes "L D", "LD" or "D".
  setup = imseg::buildFieldRecognitionSetup(field, "{L} {D}^{D}", 2, false);
  EXPECT_TRUE(setup.lineConstraints[0][0][0].forbidden.empty());
  EXPECT_TRUE(setup.lineMasks[0]->isComplete(frames(u"A 1")));
  EXPECT_TRUE(setup.lineMasks[0]->isComplete(frames(u"B0")));
  EXPECT_FALSE(setup.lineMasks[0]->isComplete(frames(u"Z 1")));
  EXPECT_TRUE(setup.lineMasks[0]->isComplete(frames(u"0")));
  EXPECT_FALSE(setup.lineMasks[0]->isComplete(frames(u"A")));

  // Three lines fit no variant: no masks.
  EXPECT_TRUE(imseg::buildFieldRecognitionSetup(field, "x", 3, true).lineMasks.empty());

  FakeField strings({{"STRINGS"}});
  strings.m_properties.values[21] = "A,RUS_STAMP";
  setup = imseg::buildFieldRecognitionSetup(strings, "{STRINGS}", 3, true);
  EXPECT_TRUE(setup.stringsOnly);
  EXPECT_TRUE(setup.rusStamp);
  EXPECT_TRUE(setup.lineMasks.empty());
  EXPECT_EQ(setup.lineData.size(), 3u);  // every line went to the growing line
  EXPECT_FALSE(imseg::buildFieldRecognitionSetup(strings, "{STRINGS}^{TEXT}", 1, true).stringsOnly);
}

TEST(MaskFitting, ForbidSpacesKeepsTheSpaceAndOtherKinds) {
  ConstraintList list{SymbolConstraint({'1'}, {}, 0, -1), imseg::spaceConstraint(),
                             SymbolConstraint({}, {}, 3, -1), SymbolConstraint({'x'}, {}, 2, -1)};
  imseg::forbidSpaces(list);
  EXPECT_EQ(list[0].forbidden, (std::set<uint64_t>{32}));
  EXPECT_TRUE(list[0].allowed.empty());
  EXPECT_TRUE(imseg::sameConstraint(list[1], imseg::spaceConstraint()));
  EXPECT_EQ(list[2].kind, 1);
  EXPECT_EQ(list[3].kind, 2);
}

}  // namespace
