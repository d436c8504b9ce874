#include "imseg/MaskAligner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "CtcTestSupport.h"

namespace {

using imseg::CTCHypoth;
using imseg::CTCSequence;
using imseg::ConstraintList;
using imseg::DumpContext;
using imseg::RichTextLines;
using imseg::SymbolConstraint;
using imseg::Seq2MaskAligner;
using imseg::Seq2MaskAlignerLineBreaksDoesNotMatter;
using imseg_test::symbolOf;

SymbolConstraint alignerOnly(std::set<uint64_t> allowed, int32_t kind = 0) {
  return SymbolConstraint(std::move(allowed), {}, kind, -1);
}

// Symbols at the given columns (0 for none), probability 0.9.
CTCSequence alignerLine(const std::u16string& text, std::vector<uint64_t> columns = {}) {
  CTCSequence out;
  for (size_t k = 0; k < text.size(); ++k) {
    const uint64_t column = k < columns.size() ? columns[k] : 10 + 4 * k;
    out.push_back(symbolOf(text[k], column, 0.9f, text[k]));
  }
  return out;
}

std::u16string alignerCodes(const CTCSequence& sequence) {
  std::u16string out;
  for (const CTCHypoth& s : sequence) out += static_cast<char16_t>(s.symbol);
  return out;
}

std::vector<uint64_t> columnsOf(const CTCSequence& sequence) {
  std::vector<uint64_t> out;
  for (const CTCHypoth& s : sequence) out.push_back(s.column);
  return out;
}

CTCHypoth placeholder(char16_t code) {
  CTCHypoth p = imseg::alignmentPlaceholder(alignerOnly({code}));
  return p;
}

TEST(MaskAligner, ExpandedMasks) {
  const SymbolConstraint run = alignerOnly({'a'}, 1), trash = alignerOnly({}, 2), one = alignerOnly({'b'}),
                         optional = alignerOnly({}, 3);
  struct Case {
    size_t symbols;
    std::vector<SymbolConstraint> alternative;
    std::vector<int32_t> kinds;
  } cases[] = {
      {1, {run}, {0}},
      {1, {trash}, {3}},
      {3, {run, one}, {1, 1, 0, 0}},
      {3, {trash, optional}, {2, 2, 3, 3}},
      {0, {run, trash}, {0, 3}},
      {2, {}, {}},
  };
  for (const Case& c : cases) {
    const CTCSequence sequence(c.symbols, symbolOf('x', 1));
    std::vector<int32_t> kinds;
    for (const auto& e : Seq2MaskAligner::expandMask(sequence, c.alternative)) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, c.kinds) << c.symbols;
  }
}

TEST(MaskAligner, PlaceholderColumns) {
  const CTCHypoth filler = symbolOf('?', 0, 1.0f, UINT64_MAX);  // made elsewhere, not by the alignment
  struct Case {
    const char* what;
    CTCSequence sequence;
    std::vector<uint64_t> columns;
  } cases[] = {
      {"a trailing placeholder takes the average step", {symbolOf('A', 10), symbolOf('B', 14), symbolOf('C', 18), placeholder('D')},
       {10, 14, 18, 22}},
      {"between two positioned symbols", {symbolOf('A', 10), placeholder('B'), symbolOf('C', 18)}, {10, 14, 18}},
      {"a run filled from left to right", {symbolOf('A', 10), placeholder('B'), placeholder('C'), symbolOf('D', 16)},
       {10, 12, 14, 16}},
      {"no two neighbouring positioned symbols", {symbolOf('A', 10), placeholder('B')}, {10, 10}},
      {"the first symbol is never moved", {placeholder('A'), symbolOf('B', 10), symbolOf('C', 20)}, {0, 10, 20}},
      {"a filler that is not a placeholder keeps column 0", {symbolOf('A', 10), filler, symbolOf('C', 18)}, {10, 0, 18}},
      {"a single symbol", {placeholder('A')}, {0}},
  };
  for (Case& c : cases) {
    Seq2MaskAligner::correctXOnMap(c.sequence);
    EXPECT_EQ(columnsOf(c.sequence), c.columns) << c.what;
  }
  // Only placeholders with no class and column 0 are placed.
  CTCHypoth labelled = placeholder('B');
  labelled.label = 3;
  CTCHypoth placed = placeholder('B');
  placed.column = 7;
  CTCSequence kept{symbolOf('A', 10), labelled, placed, symbolOf('C', 20)};
  Seq2MaskAligner::correctXOnMap(kept);
  EXPECT_EQ(columnsOf(kept), (std::vector<uint64_t>{10, 0, 7, 20}));
}

TEST(MaskAligner, CheapestAlternativePerLine) {
  const std::set<uint64_t> digits{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const std::vector<ConstraintList> numberOrCode = {{alignerOnly({'1'}), alignerOnly({'2'}), alignerOnly({'3'})},
                                                           {alignerOnly({'A'}), alignerOnly(digits, 1)}};
  imseg::FieldRecognitionSetup info;
  // Lines past these three take the default alternatives, left empty.
  info.lineConstraints = {numberOrCode, numberOrCode, {{alignerOnly({'X'}), alignerOnly({}, 2)}}};
  std::vector<CTCSequence> lines = {alignerLine(u"13", {10, 18}),
                                    alignerLine(u"A12", {10, 14, 18}),
                                    alignerLine(u"X%%", {10, 14, 18}),
                                    alignerLine(u"Q", {10}),
                                    {}};
  Seq2MaskAligner aligner(info);
  aligner.process(lines);
  // Both alternatives cost one skipped position; the first wins, and its
  // placeholder stands between its neighbours on the map.
  EXPECT_EQ(alignerCodes(lines[0]), u"123");
  EXPECT_TRUE(lines[0][1].placeholder);
  EXPECT_EQ(columnsOf(lines[0]), (std::vector<uint64_t>{10, 14, 18}));
  EXPECT_EQ(alignerCodes(lines[1]), u"A12");
  EXPECT_EQ(alignerCodes(lines[2]), u"X");  // the trash goes
  EXPECT_EQ(alignerCodes(lines[3]), u"Q");  // no alternatives: the line stays
  EXPECT_TRUE(lines[4].empty());
  EXPECT_EQ(aligner.maskInfo().lineConstraints.size(), 3u);  // the aligner's own copy
}

TEST(MaskAligner, EqualCostsKeepTheFirstAlternative) {
  imseg::FieldRecognitionSetup info;
  info.lineConstraints = {{{alignerOnly({'A', 'B'})}, {alignerOnly({'B'})}}};
  std::vector<CTCSequence> lines = {alignerLine(u"C")};  // refused by both at the same cost
  Seq2MaskAligner(info).process(lines);
  EXPECT_EQ(alignerCodes(lines[0]), u"?");  // the first alternative's placeholder, not "B"
}

TEST(MaskAligner, LineBreaksThatDoNotMatter) {
  using Split = Seq2MaskAlignerLineBreaksDoesNotMatter;
  const auto united = Split::uniteSeqs({alignerLine(u"AB"), {}, alignerLine(u"C")});
  ASSERT_EQ(united.size(), 1u);
  EXPECT_EQ(alignerCodes(united[0]), u"ABC");

  struct Case {
    const char* what;
    std::u16string aligned;
    std::vector<std::u16string> input;
    std::vector<std::u16string> expected;
  } cases[] = {
      {"a symbol put in front", u"XABC", {u"AB", u"C"}, {u"XAB", u"C"}},
      {"a symbol put after the last is lost", u"ABZ", {u"A", u"B"}, {u"A", u"B"}},
      {"a dropped symbol", u"AC", {u"AB", u"C"}, {u"A", u"C"}},
      {"a substitution", u"AQC", {u"AB", u"C"}, {u"AQ", u"C"}},
      {"an empty input line stays", u"ABC", {u"AB", u"", u"C"}, {u"AB", u"", u"C"}},
      {"nothing aligned", u"", {u"AB", u"C"}, {u"", u""}},
      {"no input", u"ABC", {u"", u""}, {u"", u""}},
  };
  for (const Case& c : cases) {
    std::vector<CTCSequence> input;
    for (const auto& text : c.input) input.push_back(alignerLine(text));
    const auto out = Split::splitSeqs(alignerLine(c.aligned), input);
    std::vector<std::u16string> texts;
    for (const auto& s : out) texts.push_back(alignerCodes(s));
    EXPECT_EQ(texts, c.expected) << c.what;
  }

  // Through the stage: line 0's alternatives apply to the whole text.
  imseg::FieldRecognitionSetup info;
  info.lineConstraints = {{{alignerOnly({'X'}), alignerOnly({'A'}), alignerOnly({'B'}), alignerOnly({'C'})}}};
  std::vector<CTCSequence> lines = {alignerLine(u"AB", {10, 14}), alignerLine(u"C", {18})};
  Split(info).process(lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(alignerCodes(lines[0]), u"XAB");
  EXPECT_EQ(alignerCodes(lines[1]), u"C");
  EXPECT_TRUE(lines[0][0].placeholder);
}

TEST(MaskAligner, EdgeSymbolsAndFalseSpaces) {
  struct EdgeCase {
    std::vector<uint64_t> columns;
    std::vector<float> probabilities;
    std::u16string out;
  } edges[] = {
      {{0, 100, 103, 106}, {0.5f, 0.9f, 0.9f, 0.9f}, u"ABCD"},  // four symbols stay
      {{0, 100, 103, 106, 109, 300}, {0.95f, 0.9f, 0.9f, 0.9f, 0.9f, 0.95f}, u"BCDE"},  // both ends far off
      {{80, 100, 103, 106, 109, 130}, {0.5f, 0.9f, 0.9f, 0.9f, 0.9f, 0.5f}, u"BCDE"},  // improbable and far
      {{80, 100, 103, 106, 109, 130}, {0.95f, 0.9f, 0.9f, 0.9f, 0.9f, 0.95f}, u"ABCDEF"},  // probable, not too far
  };
  for (const EdgeCase& c : edges) {
    CTCSequence s;
    for (size_t k = 0; k < c.columns.size(); ++k) s.push_back(symbolOf(u'A' + k, c.columns[k], c.probabilities[k], k));
    imseg::DeleteFalseSymbolsAtEdges(6.0f, 0.9f, 12.0f).apply(s);
    EXPECT_EQ(alignerCodes(s), c.out);
  }

  // Armenian: two close network spaces in a row both go (the position is
  // tested again); edge spaces stay.
  CTCSequence s = {symbolOf(' ', 0, 0.9f, 7), symbolOf('A', 10, 0.9f, 1), symbolOf(' ', 11, 0.9f, 7),
                   symbolOf(' ', 12, 0.9f, 7), symbolOf('B', 13, 0.9f, 2), symbolOf('C', 40, 0.9f, 3),
                   symbolOf(' ', 50, 0.9f, 7)};
  CTCSequence other = s;
  imseg::DeleteFalseSpaces(1067, 0.46f).apply(s);
  EXPECT_EQ(alignerCodes(s), u" ABC ");
  imseg::DeleteFalseSpaces(1049, 0.46f).apply(other);
  EXPECT_EQ(alignerCodes(other), u" A  BC ");
  for (int32_t lcid : {1067, 1049, 0}) {
    CTCSequence lone = {symbolOf(' ', 3, 0.9f, 7)};
    imseg::DeleteFalseSpaces(lcid, 0.46f).apply(lone);
    EXPECT_TRUE(lone.empty()) << lcid;
  }
}

}  // namespace

namespace {

TEST(MaskAligner, BadInputGivesThePartsAnswerOrNothing) {
  // Empty sequences, no alternatives, alternatives without positions.
  imseg::FieldRecognitionSetup info;
  info.lineConstraints = {{}, {{}}, {{alignerOnly({'A'})}}};
  std::vector<CTCSequence> lines = {alignerLine(u"AB"), alignerLine(u"AB"), {}};
  Seq2MaskAligner(info).process(lines);
  EXPECT_EQ(alignerCodes(lines[0]), u"AB");  // no alternative: kept
  EXPECT_TRUE(lines[1].empty());      // an alternative of no position takes nothing
  EXPECT_TRUE(lines[2].empty());
  std::vector<CTCSequence> none;
  Seq2MaskAligner(info).process(none);
  Seq2MaskAlignerLineBreaksDoesNotMatter(info).process(none);
  EXPECT_TRUE(none.empty());
  std::vector<CTCSequence> emptyLines(2);
  Seq2MaskAlignerLineBreaksDoesNotMatter(info).process(emptyLines);
  EXPECT_EQ(emptyLines.size(), 2u);

  // A 2,000-symbol line against 16 alternatives, two of them with runs.
  const std::set<uint64_t> letters{'A', 'B', 'C', 'D', 'E'};
  imseg::FieldRecognitionSetup big;
  big.lineConstraints.resize(1);
  for (size_t k = 0; k < 16; ++k) {
    ConstraintList alternative(40, SymbolConstraint(std::set<uint64_t>(letters), {}, 0, -1));
    if (k % 8 == 7)
      alternative = {alignerOnly({'A'}), SymbolConstraint(std::set<uint64_t>(letters), {}, 1, -1), alignerOnly({}, 2)};
    big.lineConstraints[0].push_back(std::move(alternative));
  }
  std::u16string text;
  for (size_t k = 0; k < 2000; ++k) text += static_cast<char16_t>(k % 7 == 3 ? u'7' : u'A' + k % 5);
  std::vector<CTCSequence> long_ = {alignerLine(text)};
  Seq2MaskAligner(big).process(long_);
  // The run alternative keeps every letter and drops the digits as trash
  // or gaps; a 40-position one could keep only 40.
  ASSERT_FALSE(long_[0].empty());
  EXPECT_GT(long_[0].size(), 1000u);
  for (const CTCHypoth& s : long_[0]) EXPECT_TRUE(letters.count(static_cast<uint64_t>(s.symbol)) || s.symbol == 0x2020);
}

}  // namespace

namespace {

TEST(MaskAligner, VisitAlignsTheLinesAndDumpsThem) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("imseg-aligner-" + std::to_string(::getpid()));
  fs::create_directories(root / "full");
  fs::create_directories(root / "basic");
  imseg::FieldRecognitionSetup info;
  info.lineConstraints = {{{alignerOnly({'1'}), alignerOnly({'2'})}}, {{alignerOnly({'3'})}}};
  RichTextLines lines;
  lines.lineSequences = {alignerLine(u"1"), alignerLine(u"3")};
  const std::string full = (root / "full").string(), basic = (root / "basic").string();
  lines.lineContexts = {DumpContext(std::u16string(full.begin(), full.end()), 2),
                        DumpContext(std::u16string(basic.begin(), basic.end()), 1)};
  Seq2MaskAligner(info).visit(lines);
  EXPECT_EQ(alignerCodes(lines.lineSequences[0]), u"12");
  EXPECT_TRUE(fs::exists(root / "full" / "seq3_afterAlignment.txt"));
  EXPECT_TRUE(fs::exists(root / "full" / "outputText.txt"));
  EXPECT_FALSE(fs::exists(root / "basic" / "seq3_afterAlignment.txt"));
  EXPECT_TRUE(fs::exists(root / "basic" / "outputText.txt"));
  fs::remove_all(root);
}

}  // namespace
