#include "imseg/FieldMasks.h"

#include <gtest/gtest.h>

#include "CtcTestSupport.h"
#include "ImsegTestSupport.h"
#include "imseg/Correctors.h"
#include "imseg/Ensemble.h"
#include "imseg/MaskFitting.h"
#include "modularity/CharacterTables.h"

namespace {

using imseg::CTCSequence;
using imseg::ConstraintList;
using imseg::MaskElement;
using imseg::RichTextLines;
using imseg::SymbolConstraint;
using imseg_test::frames;
using imseg_test::textOf;

SymbolConstraint maskOnly(std::set<uint64_t> allowed) { return SymbolConstraint(std::move(allowed), {}, 0, -1); }
SymbolConstraint except(std::set<uint64_t> forbidden) { return SymbolConstraint({}, std::move(forbidden), 0, -1); }
std::set<uint64_t> maskDigits() { return {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}; }

TEST(FieldMaskConstrained, AnswersAfterEachFedPrefix) {
  struct Case {
    const char* what;
    ConstraintList constraints;
    std::u16string fed;
    bool violated;
    int64_t next;
    bool allowed;
  } cases[] = {
      {"no constraints, empty prefix", {}, u"", false, 'A', false},
      {"no constraints, the blank", {}, u"", false, imseg::kNullSymbol, true},
      {"no constraints, any symbol", {}, u"A", true, imseg::kNullSymbol, false},
      {"longer than the mask though every position matches", {maskOnly({'A'})}, u"AB", true, 'A', false},
      {"the next position decides", {maskOnly({'A'}), maskOnly(maskDigits())}, u"A", false, '7', true},
      {"the next position refuses", {maskOnly({'A'}), maskOnly(maskDigits())}, u"A", false, 'x', false},
      {"past the last position", {maskOnly({'A'})}, u"A", false, 'A', false},
      {"the blank past the last position", {maskOnly({'A'})}, u"A", false, imseg::kNullSymbol, true},
      {"a broken position", {maskOnly({'A'}), maskOnly({'B'})}, u"C", true, 'B', false},
      {"repeats merge and blanks drop", {maskOnly({'A'}), maskOnly({'B'})}, u"AA__", false, 'B', true},
      {"runs of spaces shrink to one", {maskOnly({'1'}), maskOnly({' '}), maskOnly({'2'})}, u"1_ _ ", false, '2', true},
      {"both sets empty allow everything", {SymbolConstraint({}, {}, 0, -1)}, u"", false, 0x4E00, true},
      {"allowed ignores forbidden", {SymbolConstraint({'x'}, {'x'}, 0, -1)}, u"", false, 'x', true},
      {"forbidden alone", {except({'x'})}, u"", false, 'x', false},
  };
  for (const Case& c : cases) {
    imseg::FieldMaskConstrained mask(c.constraints);
    mask.setSequence(frames(c.fed));
    EXPECT_EQ(mask.violated, c.violated) << c.what;
    EXPECT_EQ(mask.isSymbolAllowed(c.next), c.allowed) << c.what;
  }
}

TEST(FieldMaskConstrained, CompletenessAndRecoveryFromAViolation) {
  imseg::FieldMaskConstrained empty({});
  EXPECT_TRUE(empty.isComplete({}));
  EXPECT_FALSE(empty.isComplete(frames(u"A")));

  imseg::FieldMaskConstrained mask({maskOnly({'A'}), maskOnly(maskDigits())});
  EXPECT_FALSE(mask.isComplete(frames(u"AB")));
  EXPECT_TRUE(mask.violated);
  mask.setSequence(frames(u"A"));  // a shorter valid prefix
  EXPECT_FALSE(mask.violated);
  EXPECT_TRUE(mask.isSymbolAllowed('3'));
  EXPECT_TRUE(mask.isComplete(frames(u"A_33")));
  EXPECT_EQ(textOf(mask.sequence), u"A3");
  EXPECT_FALSE(mask.isComplete(frames(u"A")));
  EXPECT_EQ(mask.level(), 3u);
  EXPECT_TRUE(mask.isStrict());

  imseg::FieldMaskArbitrarySymbols arbitrary;
  EXPECT_FALSE(arbitrary.isConstrained());
  EXPECT_TRUE(arbitrary.isComplete(frames(u"anything")));
  EXPECT_EQ(arbitrary.level(), 1u);
}

TEST(SymbolConstraint, SpaceConstraintBySetsOnly) {
  struct Case {
    SymbolConstraint c;
    bool space;
  } cases[] = {
      {SymbolConstraint({' '}, {}, 0, -1), true},
      {SymbolConstraint({' '}, {}, 3, 1049), true},  // kind and language are not compared
      {SymbolConstraint({' ', '-'}, {}, 0, -1), false},
      {SymbolConstraint({' '}, {'x'}, 0, -1), false},
      {SymbolConstraint({}, {' '}, 0, -1), false},
      {SymbolConstraint({}, {}, 0, -1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.c.isSpace(), c.space);
}

// Records the order in which a chain's correctors run.
class Recorder : public imseg::ICorrector {
 public:
  Recorder(char name, std::string& log, std::unique_ptr<ICorrector> next = nullptr)
      : ICorrector(std::move(next)), m_name(name), m_log(log) {}
  void correct(CTCSequence&) override { m_log += m_name; }

 private:
  char m_name;
  std::string& m_log;
};

TEST(Correctors, ChainRunsFromItsLastMemberAndTheLanguageLinkPassesThrough) {
  std::string log;
  Recorder head('a', log, std::make_unique<imseg::LingvoCorrector>(1049, std::make_unique<Recorder>('c', log)));
  CTCSequence sequence = frames(u"AB");
  head.apply(sequence);
  EXPECT_EQ(log, "ca");
  EXPECT_EQ(textOf(sequence), u"AB");
}

TEST(SymbolClasses, ConfusableCounterpartsAndLookAlikes) {
  EXPECT_EQ(imseg::confusableCounterparts('0'), (std::set<uint64_t>{'O', 'o', 0x041E, 0x043E}));
  EXPECT_EQ(imseg::confusableCounterparts(0x043E), (std::set<uint64_t>{'0'}));
  EXPECT_EQ(imseg::confusableCounterparts('I'), (std::set<uint64_t>{'1'}));
  EXPECT_EQ(imseg::confusableCounterparts('1'), (std::set<uint64_t>{'i', 'I'}));
  EXPECT_FALSE(imseg::confusableCounterparts('A'));
  EXPECT_FALSE(imseg::confusableCounterparts(0x10041));

  struct Case {
    uint64_t a, b;
    bool alike;
  } cases[] = {
      {'n', 0x043F, true}, {0x018F, 0x04D8, true}, {'A', 0x0391, true}, {'O', '0', true},
      {'A', 'B', false},   {'Q', 'Q', false},      {'A', 'A', true},    {'o', 'O', false},
      {0x10041, 0x10041, false},
  };
  for (const Case& c : cases) EXPECT_EQ(imseg::areLookAlikes(c.a, c.b), c.alike) << std::hex << c.a << " " << c.b;
}

MaskElement maskLiteral(const std::string& text) {
  MaskElement e;
  e.text.assign(text.begin(), text.end());
  return e;
}

MaskElement maskToken(const std::string& name, std::vector<int32_t> lcids = {}, bool joined = false) {
  MaskElement e = maskLiteral(name);
  e.isToken = 1;
  e.lcids = std::move(lcids);
  e.languagesJoined = joined ? 1 : 0;
  return e;
}

imseg::NamedClassIndex namedClasses() {
  imseg::NamedClassIndex index;
  auto add = [&index](const std::u16string& name, int32_t lcid, const std::u16string& definition) {
    SubFieldInfo info;
    info.lcid = lcid;
    info.mask = definition;
    index[name] = info;
  };
  add(u"TXT", 1049, u"TEXT");
  add(u"WRD", 1058, u"WORD");
  add(u"FOUR", 1033, u"DDDD");
  add(u"EMPTY", 7, u"");
  return index;
}

TEST(MaskConstraints, ElementsGiveTheirConstraints) {
  const std::vector<int64_t> symbols{'A', 'B', 'B'};
  const std::set<uint64_t> ab{'A', 'B'};
  std::set<uint64_t> abSeparators = ab;
  for (char16_t s : std::u16string(u" *\"/(),-.:;\u00AB\u00BB^")) abSeparators.insert(s);
  const auto& classes = common::modularity::MaskSymbolClasses();
  const SymbolConstraint trash({imseg::kTrashSymbol}, {}, 2, -1);
  const SymbolConstraint space({' '}, {}, 0, -1);
  struct Case {
    const char* what;
    MaskElement element;
    ConstraintList expected;
  } cases[] = {
      {"trash", maskLiteral("TRASH"), {trash}},
      {"trash as a token", maskToken("TRASH"), {trash}},
      {"space", maskLiteral("SPACE"), {space}},
      {"space as a token", maskToken("SPACE"), {space}},
      {"digits, hyphen, fixed symbol, not a digit",
       maskLiteral("D-&5C"),
       {classes.at(u'D'), classes.at(u'-'), SymbolConstraint(std::set<uint64_t>(ab), {}, 0, -1), classes.at(u'C')}},
      {"a plain letter", maskLiteral("A"), {maskOnly({'A'})}},
      {"word characters and separators",
       maskLiteral("W ./"),
       {classes.at(u'W'), space, maskOnly({'.'}), maskOnly({'/'})}},
      {"empty text", maskLiteral(""), {}},
      {"a text run", maskToken("TXT", {1049}), {SymbolConstraint(std::set<uint64_t>(abSeparators), {}, 1, 1049)}},
      {"a word run", maskToken("WRD", {1058}), {SymbolConstraint(std::set<uint64_t>(ab), {}, 1, 1058)}},
      {"a fixed pattern", maskToken("FOUR", {1033}),
       ConstraintList(4, SymbolConstraint(std::set<uint64_t>(ab), {}, 0, 1033))},
      {"an empty pattern", maskToken("EMPTY", {1}), {}},
      {"an unknown name", maskToken("NOPE", {1}), {}},
  };
  const imseg::NamedClassIndex index = namedClasses();
  for (const Case& c : cases) {
    std::set<int64_t> languages;
    const ConstraintList got = imseg::elementConstraints(c.element, symbols, languages, index);
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].allowed, c.expected[k].allowed) << c.what << " " << k;
      EXPECT_EQ(got[k].forbidden, c.expected[k].forbidden) << c.what << " " << k;
      EXPECT_EQ(got[k].kind, c.expected[k].kind) << c.what << " " << k;
      EXPECT_EQ(got[k].lcid, c.expected[k].lcid) << c.what << " " << k;
    }
  }
}

TEST(MaskConstraints, LanguageOfANamedClass) {
  struct Case {
    std::vector<int32_t> lcids;
    bool joined;
    int32_t expected;
  } cases[] = {
      {{1049}, false, 1049}, {{1049}, true, 1049}, {{1049, 1058}, true, -1}, {{1049, 1058}, false, 1049}, {{}, false, 0},
  };
  const imseg::NamedClassIndex index = namedClasses();
  for (const Case& c : cases) {
    std::set<int64_t> languages{5};
    const ConstraintList got = imseg::elementConstraints(maskToken("WRD", c.lcids, c.joined), {'a'}, languages, index);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].lcid, c.expected) << c.lcids.size() << c.joined;
    EXPECT_EQ(languages, (std::set<int64_t>{5, 1058}));  // the class's own language joins the set
  }
  std::set<int64_t> untouched;
  imseg::elementConstraints(maskToken("NOPE", {1049}), {'a'}, untouched, index);
  EXPECT_TRUE(untouched.empty());
}

TEST(MaskConstraints, TheProjectsSubFieldTable) {
  imseg_test::loadSubFields();
  std::set<int64_t> languages;
  const ConstraintList word = imseg::elementConstraints(maskToken("WORD", {1049}), {'a', 'b'}, languages);
  ASSERT_EQ(word.size(), 1u);
  EXPECT_EQ(word[0].kind, 1);
  EXPECT_EQ(word[0].lcid, 1049);
  EXPECT_EQ(word[0].allowed, (std::set<uint64_t>{'a', 'b'}));
  const ConstraintList text = imseg::elementConstraints(maskToken("TEXT", {1049}), {'a'}, languages);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].allowed.size(), 1u + 14u);
  EXPECT_EQ(languages, (std::set<int64_t>{0}));
}

TEST(MaskConstraints, LineMasksOverAlternatives) {
  const SymbolConstraint space({' '}, {}, 0, -1);
  // Without spaces: one constrained mask.
  auto plain = imseg::makeAlternativeMask({maskOnly({'A'}), maskOnly(maskDigits())});
  ASSERT_NE(dynamic_cast<imseg::FieldMaskConstrained*>(plain.get()), nullptr);
  // With a space: the mask with or without it.
  auto spaced = imseg::makeAlternativeMask({maskOnly({'A'}), space, maskOnly(maskDigits())});
  ASSERT_NE(dynamic_cast<imseg::FieldMaskLogicalOr*>(spaced.get()), nullptr);
  EXPECT_TRUE(spaced->isComplete(frames(u"A 1")));
  EXPECT_TRUE(spaced->isComplete(frames(u"A1")));
  EXPECT_FALSE(spaced->isComplete(frames(u"A")));

  struct Case {
    const char* what;
    std::vector<ConstraintList> alternatives;
    bool constrained;
    std::vector<std::u16string> complete;
    std::vector<std::u16string> incomplete;
  } cases[] = {
      {"no alternative", {}, false, {u"x"}, {}},
      {"a run", {{maskOnly({'A'}), SymbolConstraint({}, {}, 1, -1)}}, false, {u"x"}, {}},
      {"a trash run", {{maskOnly({'A'})}, {SymbolConstraint({imseg::kTrashSymbol}, {}, 2, -1)}}, false, {u"x"}, {}},
      {"optional trash stays positional", {{maskOnly({'A'}), SymbolConstraint({}, {}, 3, -1)}}, true, {u"AB"}, {u"A"}},
      {"three alternatives", {{maskOnly({'A'})}, {maskOnly({'B'}), maskOnly({'C'})}, {maskOnly(maskDigits())}}, true,
       {u"A", u"BC", u"7"}, {u"B", u"AC", u"x"}},
  };
  for (const Case& c : cases) {
    auto mask = imseg::makeLineMask(c.alternatives);
    ASSERT_NE(mask, nullptr) << c.what;
    EXPECT_EQ(mask->isConstrained(), c.constrained) << c.what;
    for (const auto& text : c.complete) EXPECT_TRUE(mask->isComplete(frames(text))) << c.what;
    for (const auto& text : c.incomplete) EXPECT_FALSE(mask->isComplete(frames(text))) << c.what;
  }
  // The left-nested chain: its level is the largest of its members'.
  EXPECT_EQ(imseg::makeLineMask({{maskOnly({'A'})}, {maskOnly({'B'})}})->level(), 3u);
}

TEST(MaskConstraints, JoinedLinesOfALineBreakFreeMask) {
  const std::vector<ConstraintList> line1{{maskOnly({'A'})}, {maskOnly({'Z'})}};
  const std::vector<ConstraintList> line2{{maskOnly({'B'})}};
  const std::vector<ConstraintList> line3{{maskOnly({'C'}), maskOnly({'D'})}};
  for (bool stamp : {false, true}) {
    imseg::FieldRecognitionSetup setup;
    setup.rusStamp = stamp;
    setup.addJoinedLine(line1);
    setup.addJoinedLine(line2);
    setup.addJoinedLine(line3);
    ASSERT_EQ(setup.lineConstraints.size(), 1u);
    ASSERT_EQ(setup.lineConstraints[0].size(), 2u);  // the first line's alternatives
    EXPECT_EQ(setup.lineConstraints[0][0].size(), stamp ? 1u : 4u) << stamp;
    EXPECT_EQ(setup.lineConstraints[0][1].size(), 1u);
    EXPECT_EQ(setup.lineMasks.size(), stamp ? 1u : 3u);
    if (!stamp) EXPECT_EQ(*setup.lineConstraints[0][0][3].allowed.begin(), uint64_t{'D'});
  }
  // A line without alternatives adds no position.
  imseg::FieldRecognitionSetup setup;
  setup.addJoinedLine(line1);
  setup.addJoinedLine({});
  EXPECT_EQ(setup.lineConstraints[0][0].size(), 1u);
  EXPECT_EQ(setup.lineMasks.size(), 2u);
  EXPECT_FALSE(setup.lineMasks[1]->isConstrained());
}

// A recogniser that marks the lines it sees with its number.
class Marker : public imseg::ITextLinesVisitor {
 public:
  explicit Marker(int64_t id) : m_id(id) {}
  void visit(RichTextLines& lines) override {
    lines.lineSequences.push_back(frames(std::u16string(1, char16_t('0' + m_id))));
  }

 private:
  int64_t m_id;
};

TEST(Ensemble, RecognisersTakeTheVariantsInTurn) {
  struct Case {
    size_t recognisers;
    size_t variants;
    std::u16string expected;  // per result, the recogniser that saw it
  } cases[] = {
      {2, 5, u"01010"}, {2, 0, u"01"}, {3, 2, u"01"}, {1, 3, u"000"}, {0, 3, u""}, {0, 0, u""},
  };
  for (const Case& c : cases) {
    imseg::Ensemble ensemble;
    for (size_t r = 0; r < c.recognisers; ++r) ensemble.m_recognizers.push_back(std::make_shared<Marker>(r));
    RichTextLines lines;
    lines.lineSequences.push_back(frames(u"x"));
    for (size_t v = 0; v < c.variants; ++v) lines.ensembleVariants.emplace_back();
    lines.ensembleResults.emplace_back();  // stale results are replaced
    ensemble.visit(lines);
    std::u16string seen;
    for (const auto& result : lines.ensembleResults) seen += textOf(result.lineSequences.back());
    EXPECT_EQ(seen, c.expected) << c.recognisers << " " << c.variants;
    EXPECT_EQ(lines.lineSequences.size(), 1u);
    EXPECT_EQ(lines.ensembleVariants.size(), c.variants);
  }
}

}  // namespace
