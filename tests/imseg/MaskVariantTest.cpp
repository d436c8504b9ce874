// Mask alternatives parsed into elements, their derived values, and the
// symbol sets of the elements (field alphabets).
#include <gtest/gtest.h>

#include "common/text/UtfConvert.h"
#include "imseg/MaskNormalization.h"
#include "imseg/MaskLanguage.h"
#include "imseg/MaskVariant.h"
#include "imseg/ImsegTestSupport.h"

namespace {

using imseg::MaskElement;
using imseg::MaskVariant;

std::string variantText(const std::vector<char>& chars) { return std::string(chars.begin(), chars.end()); }
std::vector<int32_t> variantCodes(const std::u16string& s) { return std::vector<int32_t>(s.begin(), s.end()); }

// The sub-fields cover three situations: an alias of WORD with a language of its own, a two-digit
// token with its own alphabet, and a caption that itself contains square brackets.
class MaskVariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    imseg_test::loadSubFields(R"([
      {"caption": "RU_WORD", "mask": "WORD", "lcid": 1049},
      {"caption": "NUM_ARABIC", "mask": "DD", "alphabet": {"67": "67"}},
      {"caption": "T[ab]", "mask": "D"}
    ])");
  }
  // The check on the result does not end the test, so after an expected failure the caller still
  // gets the elements read up to that point.
  MaskVariant parsed(const std::string& mask, int32_t expected = 0) {
    MaskVariant v;
    EXPECT_EQ(v.parse(mask, desc_, {}, {}), expected) << mask;
    return v;
  }
  // Type 7 and language 1033 are what an element falls back to when its token names neither.
  TDocFieldDesc desc_ = imseg_test::description(7, 1033);
};

TEST_F(MaskVariantTest, ElementsOfAnAlternative) {
  struct Element {
    std::string text;
    int32_t isToken;
    uint8_t required;
    uint8_t separator;
  };
  struct Case {
    std::string mask;
    std::vector<Element> elements;
    int32_t lineCount;
  };
  // An exclamation mark makes no element; it ends the literal run before it and marks the next
  // element as not required. A literal run is one element with repeated spaces merged, while ^
  // stands alone as a separator. The line count is one plus the number of ^, so AB^CD gives 2, but
  // STRINGS makes it -1, as its number of lines is open.
  const Case cases[] = {
      {"!{D}", {{"D", 1, 0, 0}}, 1},
      {"A!B", {{"A", 0, 1, 0}, {"B", 0, 0, 0}}, 1},
      {"AB  CD", {{"AB CD", 0, 1, 0}}, 1},
      {" ", {{" ", 0, 1, 1}}, 1},
      {"AB^CD", {{"AB", 0, 1, 0}, {"^", 0, 1, 1}, {"CD", 0, 1, 0}}, 2},
      {"{D}{D}.{D}", {{"D", 1, 1, 0}, {"D", 1, 1, 0}, {".", 0, 1, 0}, {"D", 1, 1, 0}}, 1},
      {"{TEXT}^{STRINGS}", {{"TEXT", 1, 1, 0}, {"^", 0, 1, 1}, {"STRINGS", 1, 1, 0}}, -1},
      {"", {}, 1},
  };
  for (const Case& c : cases) {
    MaskVariant v = parsed(c.mask);
    ASSERT_EQ(v.elements.size(), c.elements.size()) << c.mask;
    for (size_t i = 0; i < c.elements.size(); ++i) {
      const MaskElement& e = v.elements[i];
      EXPECT_EQ(variantText(e.text), c.elements[i].text) << c.mask << " " << i;
      EXPECT_EQ(e.isToken, c.elements[i].isToken) << c.mask << " " << i;
      EXPECT_EQ(e.required, c.elements[i].required) << c.mask << " " << i;
      EXPECT_EQ(e.separator, c.elements[i].separator) << c.mask << " " << i;
      // Parsing leaves these two at their starting values.
      EXPECT_EQ(e.state, 0);
      EXPECT_EQ(e.first, -1);
    }
    EXPECT_EQ(v.lineCount, c.lineCount) << c.mask;
  }
}

TEST_F(MaskVariantTest, TokenSuffixes) {
  struct Case {
    std::string mask;
    std::string name;
    std::string fixed;
    std::vector<int32_t> lcids;
    int32_t joined;
    uint16_t fieldType;
    uint8_t plus;
  };
  // A digit after & makes the element a D and another symbol a C, with the & text kept as the
  // fixed symbol. A plus between languages sets the joined flag, a comma does not. Quotes hold a
  // field type on either side of the name, a plus after the number sets its own flag, and empty
  // quotes keep type 7. Languages in brackets win over the sub-field's own: RU_WORD has 1049,
  // RU_WORD[1058] has 1058. T[ab] is a known caption as a whole, so its brackets are not read as a
  // language list.
  const Case cases[] = {
      {"{&5}", "D", "&5", {1033}, 0, 7, 0},
      {"{&x}", "C", "&x", {1033}, 0, 7, 0},
      {"{TEXT[0+1049]}", "TEXT", "", {0, 1049}, 1, 7, 0},
      {"{TEXT[1049,1058]}", "TEXT", "", {1049, 1058}, 0, 7, 0},
      {"{WORD\"25+\"}", "WORD", "", {1033}, 0, 25, 1},
      {"{\"25\"WORD[1049]}", "WORD", "", {1049}, 0, 25, 0},
      {"{WORD\"\"}", "WORD", "", {1033}, 0, 7, 0},
      {"{RU_WORD}", "RU_WORD", "", {1049}, 0, 7, 0},
      {"{RU_WORD[1058]}", "RU_WORD", "", {1058}, 0, 7, 0},
      {"{T[ab]}", "T[ab]", "", {1033}, 0, 7, 0},
  };
  for (const Case& c : cases) {
    MaskVariant v = parsed(c.mask);
    ASSERT_EQ(v.elements.size(), 1u) << c.mask;
    const MaskElement& e = v.elements[0];
    EXPECT_EQ(variantText(e.text), c.name) << c.mask;
    EXPECT_EQ(variantText(e.fixedSymbolText), c.fixed) << c.mask;
    EXPECT_EQ(e.lcids, c.lcids) << c.mask;
    EXPECT_EQ(e.languagesJoined, c.joined) << c.mask;
    EXPECT_EQ(e.fieldType, c.fieldType) << c.mask;
    EXPECT_EQ(e.fieldTypePlus, c.plus) << c.mask;
    EXPECT_NE(e.subField, nullptr) << c.mask;
  }
}

// Parsing stops at the first bad token but does not roll back. In A{NOSUCH}{D} the literal and the
// unknown token remain, which makes two, and {D} is never reached. An unclosed {D adds nothing, so
// {D}{D keeps one.
TEST_F(MaskVariantTest, FailuresKeepWhatWasRead) {
  const std::pair<std::string, size_t> cases[] = {
      {"{D}{D", 1}, {"A{NOSUCH}{D}", 2}, {"{TEXT[1a]}", 1}, {"{&}", 1}};
  for (const auto& [mask, kept] : cases) {
    MaskVariant v = parsed(mask, 1);
    EXPECT_EQ(v.elements.size(), kept) << mask;
  }
  MaskVariant v = parsed("{D}");
  // Index 1 is past the end of a one-element mask and is reported as a failure rather than
  // accessed.
  EXPECT_EQ(v.bindSubField(1, "D"), 1);
  EXPECT_EQ(v.bindSubField(0, "NOSUCH"), 1);
  // Binding again replaces the sub-field, and the derived values follow: the former D now has
  // variable length.
  EXPECT_EQ(v.bindSubField(0, "WORD"), 0);
  EXPECT_EQ(v.elements[0].variableLength, 1);
}

TEST_F(MaskVariantTest, MasksFromOutside) {
  struct Case {
    std::string mask;
    int32_t result;
    size_t elements;
  };
  // These masks are malformed or oversized, and the parser must end with a definite result on
  // each. A literal run of 300 characters remains one element, 300 exclamation marks add none, and
  // broken UTF-8 around a token is kept as literal text. The last mask is built with an explicit
  // length, since a plain literal would already be cut at its zero byte; parsing stops there and
  // yields one element.
  const Case cases[] = {
      {"{TEXT", 1, 0},
      {"}}{D}{{D}", 1, 3},
      {"{UNKNOWN_TOKEN}", 1, 1},
      {std::string(300, 'D'), 0, 1},
      {"{D}" + std::string(300, '!') + "{D}", 0, 2},
      {"\xFF\xC3{D}\xE2\x82", 0, 3},
      {std::string("{D}\0{D}", 7), 0, 1},
  };
  for (const Case& c : cases) {
    MaskVariant v = parsed(c.mask, c.result);
    EXPECT_EQ(v.elements.size(), c.elements) << c.mask;
    std::set<int64_t> lcids;
    // The result is not compared: the wide-text path only has to get through the same input
    // without throwing.
    imseg::normalizeMaskText(Utf8ToWStr(c.mask), lcids);
    std::vector<char> text(c.mask.begin(), c.mask.end());
    imseg::normaliseMaskText(text);
    EXPECT_EQ(text.back(), '\0');
  }
}

TEST_F(MaskVariantTest, TypePatternAndNumberedTokens) {
  // A digit or digit token gives D, and MONTH_DD gives two. The dot, slash and space give S, while
  // the letter in "12 A" adds nothing. WORD has no fixed length, so that mask has no pattern at
  // all: the call returns 1 and the output is empty.
  const std::pair<std::string, std::string> cases[] = {
      {"{D}{D}.{D}", "DDSD"}, {"12 A", "DDS"}, {"{MONTH_DD}/{YEAR_DD}", "DDSDD"}, {"{D}{WORD}", ""}};
  for (const auto& [mask, pattern] : cases) {
    MaskVariant v = parsed(mask);
    // The old content must disappear on failure as well as on success.
    std::vector<char> built{'x'};
    EXPECT_EQ(v.buildTypePattern(built), pattern.empty() ? 1 : 0) << mask;
    EXPECT_EQ(variantText(built), pattern) << mask;
    EXPECT_EQ(v.hasTypePattern, pattern.empty() ? 0 : 1) << mask;
  }
  EXPECT_EQ(parsed("{D}").hasFixedNamedElement, 1);
  EXPECT_EQ(parsed("{WORD}").hasFixedNamedElement, 0);

  MaskVariant v;
  // There is one entry for each byte of A{WORD}, seven in all. The four letters of WORD, at 2 to
  // 5, carry token 4; the literal and both braces carry -1.
  const std::vector<int32_t> positions{-1, -1, 4, 4, 4, 4, -1};
  const std::map<int32_t, std::string> tokens{{4, "{DATE}"}};
  ASSERT_EQ(v.parse("A{WORD}", desc_, positions, tokens), 0);
  EXPECT_EQ(v.elements[0].tokenNumber, -1);
  EXPECT_EQ(v.elements[1].tokenNumber, 4);
  EXPECT_EQ(v.numberedTokens, tokens);
}

TEST_F(MaskVariantTest, WordSegments) {
  struct Case {
    std::string mask;
    std::u16string firstCandidates;
    std::vector<std::pair<int32_t, int32_t>> segments;
  };
  // Segments are pairs of first and last result index, both inclusive. In "AB CD" the space at 2
  // belongs to neither word, giving 0-1 and 3-4. Punctuation stays with its word, so "A, B" gives
  // 0-1 and 3-3. A ^ closes its segment and is counted in it: AB^CD gives 0-2 and 3-4. A WORD
  // element is one segment, whatever spaces were read in it.
  const Case cases[] = {
      {"{STRING}", u"AB CD", {{0, 1}, {3, 4}}},
      {"{STRING}", u"A, B", {{0, 1}, {3, 3}}},
      {"{STRINGS}", u"AB^CD", {{0, 2}, {3, 4}}},
      {"{STRING}", u"A !B", {{0, 0}, {2, 3}}},
      {"{WORD}", u"AB CD", {{0, 4}}},
      {"{D}", u"1", {}},
  };
  for (const Case& c : cases) {
    MaskVariant v = parsed(c.mask);
    // Each character becomes the first candidate of one result, so segment indices equal positions
    // in this text.
    for (char16_t ch : c.firstCandidates) {
      TSymbolResult r{};
      r.ListOfCandidates[0].SymbolCode = ch;
      v.elements[0].results.push_back(r);
    }
    // This leftover segment shows both outcomes: word-like elements must replace it, others must
    // leave it alone.
    v.elements[0].wordSegments = {{9, 9}};
    v.buildWordSegments();
    if (c.segments.empty()) {
      EXPECT_EQ(v.elements[0].wordSegments.size(), 1u) << "not a word-like element: untouched";
    } else {
      EXPECT_EQ(v.elements[0].wordSegments, c.segments) << c.mask;
    }
  }
}

// Language 1049 holds a capital, a small letter and a digit; 1058 a letter
// of its own and the shared capital.
const char* const kUnicodes = R"({"default": [8, 0], "1040": [1, 0], "1072": [2, 0], "53": [4, 0],
                                  "1111": [2, 0], "1169": [2, 0]})";
const char* const kLcids = R"({"1049": [1040, 1072, 53, 1111], "1058": [1040, 1169], "1065": [1588]})";

TEST_F(MaskVariantTest, SymbolSetsOfElements) {
  const imseg::SymbolsIndexMap t = imseg_test::tables(kUnicodes, kLcids);
  struct Case {
    std::string mask;
    std::string alphabet;  // of the description
    bool match;
    std::vector<int32_t> codes;
  };
  const std::vector<int32_t> digits = variantCodes(u"0123456789");
  // Appends without removing duplicates, because the expected lists are compared in order and may
  // hold a symbol twice.
  auto join = [](std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // With an alphabet in the description, WORD takes just the matching letters, STRING puts a space
  // in front, and STRINGS a space and ^. Key 68 yields the language's own 5 and then the ten
  // digits, so 5 occurs twice. Key 83 contributes the characters of its text. With matching off,
  // the element gets far more: C receives all the symbols of 1049 and the digits, and MONTH_DD
  // also gets Latin letters. A literal such as "AB A" lists each letter once and leaves the space
  // out.
  const Case cases[] = {
      {"AB A", "null", true, variantCodes(u"AB")},
      {"{WORD[1049]}", R"({"67": "x"})", true, {1040}},
      {"{STRING[1049]}", R"({"67": "x"})", true, {32, 1040}},
      {"{STRINGS[1049]}", R"({"67": "x"})", true, {32, '^', 1040}},
      {"{TEXT[1049]}", R"({"68": "x"})", true, join({32, '5'}, digits)},
      {"{TEXT[1049]}", R"({"83": "*"})", true, {32, '*'}},
      {"{D[1065]}", "null", true, variantCodes(u"\u06F0\u06F1\u06F2\u06F3\u06F4\u06F5\u06F6\u06F7\u06F8\u06F9")},
      {"{D[1025]}", "null", true, variantCodes(u"\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669")},
      {"{NUM_ARABIC[1025]}", "null", true,
       variantCodes(u"\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669")},
      {"{C[1049]}", "null", true, {1040}},
      {"{C[1049]}", "null", false, join({1040, 1072, '5', 1111}, digits)},
      {"{MONTH_DD}", "null", true, digits},
      {"{MONTH_DD}", "null", false,
       join(join(digits, variantCodes(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")), digits)},
      {"{SPACE}", "null", true, {32}},
  };
  for (const Case& c : cases) {
    // The alphabet is part of the description, so the description is rebuilt before the mask is
    // parsed and its sets are built.
    desc_ = imseg_test::description(7, 1033, c.alphabet);
    MaskVariant v = parsed(c.mask);
    v.buildSymbolSets(desc_, t, c.match);
    ASSERT_FALSE(v.elements.empty());
    EXPECT_EQ(v.elements[0].symbols.codes, c.codes) << c.mask << " " << c.alphabet;
    // Each mask here has a single element, so the set of the whole variant must equal that
    // element's set.
    EXPECT_EQ(v.symbols.codes, c.codes) << c.mask;
  }
}

TEST_F(MaskVariantTest, OneLanguagePerElement) {
  const imseg::SymbolsIndexMap t = imseg_test::tables(kUnicodes, kLcids);
  struct Case {
    std::string mask;
    std::u16string results;
    std::vector<int32_t> lcids;
    std::vector<int32_t> codes;
  };
  // Results vote for the languages that hold them. U+0457 is 1111, only in 1049, and U+0491 is
  // 1169, only in 1058. One vote each is a tie and the mask's order stands; two against one moves
  // 1058 to the front and leaves only its symbols. The shared capital U+0410 speaks for both, so
  // it decides nothing. Languages joined with a plus are not narrowed, whatever was read.
  const Case cases[] = {
      {"{WORD[1049,1058]}", u"\u0457\u0491", {1049, 1058}, {1072, 1111}},
      {"{WORD[1049,1058]}", u"\u0491\u0491\u0457", {1058, 1049}, {1169}},
      {"{WORD[1049,1058]}", u"\u0410\u0410", {1049, 1058}, {1072, 1111}},
      {"{WORD[1049+1058]}", u"\u0491\u0491", {1049, 1058}, {1072, 1111, 1169}},
  };
  for (const Case& c : cases) {
    desc_ = imseg_test::description(7, 1033, R"({"99": "x"})");
    MaskVariant v = parsed(c.mask);
    v.buildSymbolSets(desc_, t, true);
    for (char16_t ch : c.results) {
      TSymbolResult r{};
      r.ListOfCandidates[0].SymbolCode = ch;
      v.elements[0].results.push_back(r);
    }
    imseg::chooseElementLanguages(t, v);
    EXPECT_EQ(v.elements[0].lcids, c.lcids) << c.mask;
    EXPECT_EQ(v.elements[0].symbols.codes, c.codes) << c.mask;
  }
}

TEST(FieldAlphabet, LanguageDigits) {
  const std::pair<int32_t, char16_t> cases[] = {{1065, 0x06F0}, {1025, 0x0660}, {2137, 0x0660}, {1049, '0'}, {0, '0'}};
  for (const auto& [lcid, zero] : cases) {
    // The digits are appended: the 7 stays at index 0, the language's zero follows at 1 and its
    // nine at 10, eleven values in all.
    std::vector<uint16_t> digits{7};
    imseg::appendDigits(digits, lcid);
    ASSERT_EQ(digits.size(), 11u);
    EXPECT_EQ(digits[1], zero) << lcid;
    EXPECT_EQ(digits[10], zero + 9) << lcid;
  }
}

}  // namespace
