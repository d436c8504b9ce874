// The option block, the HARD rule and the tidying of mask texts, and the
// normalisation that collects a mask's language lists.
#include <gtest/gtest.h>

#include "dochelpers/masks/field_mask.h"
#include "imseg/MaskLanguage.h"
#include "imseg/MaskNormalization.h"

namespace {

using imseg::CTCSequence;
using imseg::MaskOptions;

// HARD maps to option 15, BCNUMBER to 12, and an option may also be given by its number. An
// argument may hold brackets of its own, so LEX(RUS_STAMP(2)) keeps RUS_STAMP(2) whole. An unknown
// name lands under key 0, a repeated key keeps the last argument (7(a),7(b) gives b), and a block
// without its closing @} is left in the mask as ordinary text.
TEST(MaskOptionBlock, ParsedIntoTheOptionMap) {
  struct Case {
    std::string mask;
    MaskOptions options;
    std::string rest;
  };
  const Case cases[] = {
      {"{_@HARD,BCNUMBER@}{D}", {{15, ""}, {12, ""}}, "{D}"},
      {"{_@ROTATETXT(19)@}{TEXT}", {{18, "19"}}, "{TEXT}"},
      {"{_@18(19)@}{TEXT}", {{18, "19"}}, "{TEXT}"},
      {"{_@LEX(RUS_STAMP(2))@}A", {{21, "RUS_STAMP(2)"}}, "A"},
      {"{_@NOSUCH@}A", {{0, ""}}, "A"},
      {"{_@7(a),7(b)@}A", {{7, "b"}}, "A"},
      {"{D}{D}", {}, "{D}{D}"},
      {"{_@HARD{D}", {}, "{_@HARD{D}"},
  };
  for (const Case& c : cases) {
    std::string mask = c.mask;
    // The stale entry shows that the parser replaces the map's content, even for a mask that has
    // no option block.
    std::map<int32_t, std::string> options{{99, "stale"}};
    ParseMaskFunctionList(mask, options);
    EXPECT_EQ(options, c.options) << c.mask;
    EXPECT_EQ(mask, c.rest) << c.mask;
  }
}

// A missing option and one without an argument both give an empty argument; optionCall tells them
// apart, with "" for the missing 12 and "15" for the bare 15. The output mask is the argument of
// option 7.
TEST(MaskOptionBlock, ArgumentsAndCalls) {
  const MaskOptions options{{18, "19"}, {15, ""}, {7, "{D}{D}"}};
  EXPECT_EQ(imseg::optionArgument(options, 18), "19");
  EXPECT_EQ(imseg::optionArgument(options, 12), "");
  EXPECT_EQ(imseg::optionCall(options, 18), "18(19)");
  EXPECT_EQ(imseg::optionCall(options, 15), "15");
  EXPECT_EQ(imseg::optionCall(options, 12), "");
  EXPECT_EQ(imseg::outputMaskOption(options), "{D}{D}");
  EXPECT_EQ(imseg::outputMaskOption({}), "");
}

TEST(MaskOptionBlock, InsertOptionAndHardRule) {
  struct Case {
    std::string mask;
    uint16_t fieldType;
    bool force;
    std::string hard;  // after addHardOption
  };
  // The HARD option joins an existing block after a comma, or gets a new block at the front. Once
  // a block exists, the word HARD in the text behind it also counts as present; without a block it
  // does not. A lone @} is no block. With force off, a plain {D} stays unchanged, while MEASURE,
  // TRASH, FOOT or INCHES in the text bring the option in.
  const Case cases[] = {
      {"{_@DNN@}{D}", 0, true, "{_@DNN,HARD@}{D}"},
      {"{D}", 0, true, "{_@HARD@}{D}"},
      {"{_@DNN@}HARD{D}", 0, true, "{_@DNN@}HARD{D}"},
      {"HARD{D}", 0, true, "{_@HARD@}HARD{D}"},
      {"{_@HARD@}{D}", 0, true, "{_@HARD@}{D}"},
      {"{D}", 0, false, "{D}"},
      {"{STRINGS}", 17, false, "{_@HARD@}{STRINGS}"},
      {"{D}{MEASURE}", 0, false, "{_@HARD@}{D}{MEASURE}"},
      {"{TRASH}", 0, false, "{_@HARD@}{TRASH}"},
      {"{D}FOOT", 0, false, "{_@HARD@}{D}FOOT"},
      {"{D}INCHES", 0, false, "{_@HARD@}{D}INCHES"},
      {"@}{D}", 0, true, "{_@HARD@}@}{D}"},
  };
  for (const Case& c : cases) {
    std::string mask = c.mask;
    imseg::addHardOption(mask, c.fieldType, c.force);
    EXPECT_EQ(mask, c.hard) << c.mask;
  }
  std::string mask = "{_@BC@}{D}";
  imseg::insertOption(mask, "SPARSE");
  EXPECT_EQ(mask, "{_@BC,SPARSE@}{D}");
}

TEST(MaskOptionBlock, NormaliseMaskText) {
  // One ^ goes from each end, so ^^A keeps its second one. Runs of {SPACE} shrink to one inside
  // the text and vanish at the edges.
  const std::pair<std::string, std::string> cases[] = {
      {"^{SPACE}{SPACE}A{SPACE}^", "A"},
      {"^^A", "^A"},
      {"^", ""},
      {"{SPACE}{SPACE}{SPACE}", ""},
      {"A{SPACE}{SPACE}{SPACE}B", "A{SPACE}B"},
      {"A^B", "A^B"},
  };
  for (const auto& [in, out] : cases) {
    std::vector<char> text(in.begin(), in.end());
    imseg::normaliseMaskText(text);
    std::vector<char> expected(out.begin(), out.end());
    // The result ends with a zero byte, so a mask reduced to nothing still holds one element.
    expected.push_back('\0');
    EXPECT_EQ(text, expected) << in;
  }
  // An empty vector is the exception and gets no terminator.
  std::vector<char> empty;
  imseg::normaliseMaskText(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(MaskNormalization, TextAndLanguageLists) {
  struct Case {
    std::u16string mask;
    std::u16string normalised;
    std::set<int64_t> lcids;
  };
  // Languages are split at both comma and plus, an empty piece counts as 0, and " 12x" reads as
  // 12. Only the first @...@ pair is cut: a@b@c@d@e loses @b@ and becomes ac@d@e. An & takes the
  // symbol after it and becomes W, while an & at the very end is dropped.
  const Case cases[] = {
      {u"{_@HARD,BCNAME@}{STRINGS}", u"{STRINGS}", {}},
      {u"{TEXT[1049,1058+1059]}", u"{TEXT}", {1049, 1058, 1059}},
      {u"{TEXT[]}", u"{TEXT}", {0}},
      {u"{TEXT[,1033]}", u"{TEXT}", {0, 1033}},
      {u"A&^B", u"AWB", {}},
      {u"{WORD\"TEXT\"}", u"{WORD}", {}},
      {u"a@b@c@d@e", u"ac@d@e", {}},
      {u"!{D}!{D}&", u"{D}{D}", {}},
      {u"{D[ 12x]}", u"{D}", {12}},
  };
  for (const Case& c : cases) {
    std::set<int64_t> lcids;
    EXPECT_EQ(imseg::normalizeMaskText(c.mask, lcids), c.normalised);
    EXPECT_EQ(lcids, c.lcids);
  }
  // The line breaks of a field matter unless its text holds STRINGS and
  // neither TEXT nor "^".
  std::set<int64_t> lcids;
  const std::u16string quoted = imseg::normalizeMaskText(u"{STRINGS\"TEXT\"}", lcids);
  EXPECT_EQ(quoted.find(u"TEXT"), std::u16string::npos);
}

TEST(MaskNormalization, Pieces) {
  using V = std::vector<std::u16string>;
  // Splitting gives one piece more than there are separators, so empty text still yields one empty
  // piece.
  EXPECT_EQ(imseg::splitWide(u"", u','), V{u""});
  EXPECT_EQ(imseg::splitWide(u",a,,b,", u','), (V{u"", u"a", u"", u"b", u""}));
  std::u16string text = u"aXbXX";
  // The replacement contains the searched text, so the search must go on behind what it inserted
  // or it would never end.
  imseg::replaceAllWide(text, u"X", u"XX");
  EXPECT_EQ(text, u"aXXbXXXX");
  std::u16string extracted = u"stale";
  std::u16string t = u"a]b[c";
  // The closing bracket comes before the opening one, so nothing is cut. The text stays as it was,
  // but the output is cleared of its old value.
  EXPECT_FALSE(imseg::extractDelimited(t, u'[', u']', extracted));
  EXPECT_EQ(t, u"a]b[c");
  EXPECT_TRUE(extracted.empty());
  t = u"x\"q\"y\"z";
  EXPECT_TRUE(imseg::extractDelimited(t, u'"', u'"', extracted));
  EXPECT_EQ(extracted, u"q");
  EXPECT_EQ(t, u"xy\"z");
}

TEST(MaskNormalization, VocabCorrectorPassesSequencesAndOwnsItsChain) {
  // The corrector takes ownership of this object, so the count is kept in an integer of the test
  // and reached by reference.
  struct Counting : imseg::ICorrector {
    explicit Counting(int& calls) : calls_(calls) {}
    void correct(CTCSequence& sequence) override {
      ++calls_;
      sequence.emplace_back();
    }
    int& calls_;
  };
  int calls = 0;
  imseg::VocabCorrector corrector({2, {5, 6}}, std::make_unique<Counting>(calls));
  CTCSequence sequence(1);
  sequence[0].symbol = 'A';
  corrector.apply(sequence);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(sequence.size(), 2u);
  EXPECT_EQ(sequence[0].symbol, 'A');
  EXPECT_EQ(corrector.m_vocabularies.ids, (std::vector<int32_t>{5, 6}));
}

}  // namespace
