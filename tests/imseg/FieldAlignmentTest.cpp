// Recognised text laid over mask elements: segmentation, ranges by lengths,
// symbol results, candidate filtering and counts; the closest enumeration
// value and its edit script.
#include <gtest/gtest.h>

#include "common/text/UtfConvert.h"
#include "imseg/FieldModel.h"
#include "imseg/FieldValues.h"
#include "imseg/MaskVariant.h"

namespace {

using imseg::BidiSettings;
using imseg::LineRecord;
using imseg::MaskElement;
using imseg::MaskVariant;

// A text of one symbol per character, each with the one hypothesis (c, p).
LineRecord recognised(const std::u16string& chars, float probability = 0.97f) {
  // Symbol i gets the box from 10i to 10i + 10 and exactly one candidate, so a symbol's index in
  // the text is also its place in the line. Tests that need several candidates build their results
  // by hand instead.
  LineRecord line;
  int32_t x = 0;
  for (char16_t c : chars) {
    imseg::SymbolRecord s;
    s.rect = {x, 30, x + 10, 0};
    x += 10;
    s.candidates.push_back({c, probability, 0, 0, 0});
    line.symbols.push_back(s);
  }
  return line;
}

// Builds an element that accepts any one of the given symbols at each position. With variable
// false the length comes from the sub-field, where one is given: subField(2, 2) makes the element
// take exactly two symbols.
MaskElement alignmentToken(const std::u16string& symbols, bool variable, const TOCR_VisualSubField* sub = nullptr) {
  MaskElement e;
  e.isToken = 1;
  e.variableLength = variable ? 1 : 0;
  e.symbols.codes.assign(symbols.begin(), symbols.end());
  // Only the pointer is kept, so the sub-field must outlive the element. The tests hold it in a
  // local declared before the variant for this reason.
  e.subField = sub;
  const char name[] = "{X}";
  // The array holds four characters with its terminating zero; copying three leaves the zero out
  // of the element's text.
  e.text.assign(name, name + 3);
  return e;
}

// A literal allows just the characters it is spelled with, and only a text of exactly one space
// counts as a separator. Codes are taken straight from char, so the text has to be ASCII: where
// char is signed, a higher byte would turn negative.
MaskElement alignmentLiteral(const std::string& text) {
  MaskElement e;
  e.text.assign(text.begin(), text.end());
  for (char c : text) e.symbols.codes.push_back(c);
  e.separator = text == " " ? 1 : 0;
  return e;
}

TOCR_VisualSubField subField(int32_t minimum, int32_t maximum, const std::string& mask = "DD") {
  TOCR_VisualSubField s;
  s.sfMinRange = minimum;
  s.sfMaxRange = maximum;
  // The copy is cut to the size of the mask array and is always terminated, so an overlong mask
  // loses its end instead of writing past the field.
  std::snprintf(s.sfMask, sizeof s.sfMask, "%s", mask.c_str());
  return s;
}

// Neither set contains the question mark, so the cases below where a '?' fits or survives show a
// special treatment and not ordinary membership.
const std::u16string kDigits = u"0123456789";
const std::u16string kLetters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";

using Ranges = std::vector<std::pair<int32_t, int32_t>>;

// Ranges hold the first and last symbol index, both inclusive, one pair per element in order. For
// "12345" a fixed two and a variable element give 0..1 and 2..4. An element of length 0 gets last
// = first - 1, here 0..-1. A segmentation has to use up the whole text: "1A" fails over a lone
// digit element because nothing takes the A.
TEST(FieldAlignmentTest, DepthFirstSegmentation) {
  const TOCR_VisualSubField two = subField(2, 2);
  const TOCR_VisualSubField none = subField(0, 0);
  struct Case {
    const char* name;
    std::vector<MaskElement> elements;
    std::u16string text;
    bool found;
    Ranges ranges;
  };
  const std::vector<Case> cases = {
      {"fixed two then variable",
       {alignmentToken(kDigits, false, &two), alignmentToken(kDigits, true)},
       u"12345",
       true,
       {{0, 1}, {2, 4}}},
      {"closes as early as it can",
       {alignmentToken(kDigits, true), alignmentToken(kDigits, true)},
       u"12345",
       true,
       {{0, 0}, {1, 4}}},
      {"letters then digits",
       {alignmentToken(kLetters, true), alignmentToken(kDigits, true)},
       u"AB12",
       true,
       {{0, 1}, {2, 3}}},
      {"question mark fits any element",
       {alignmentToken(kLetters, true), alignmentToken(kDigits, true)},
       u"A?1",
       true,
       {{0, 0}, {1, 2}}},
      {"first symbol fits nothing", {alignmentToken(kDigits, true), alignmentToken(kLetters, true)}, u"A1", false, {}},
      {"too few elements", {alignmentToken(kDigits, true)}, u"1A", false, {}},
      {"empty text, one element of length 0", {alignmentToken(kDigits, false, &none)}, u"", true, {{0, -1}}},
  };
  for (const Case& c : cases) {
    MaskVariant v;
    v.elements = c.elements;
    const LineRecord text = recognised(c.text);
    Ranges ranges;
    bool found = false;
    v.segment(text, 0, ranges, found);
    EXPECT_EQ(found, c.found) << c.name;
    // Ranges are compared only after a success; what a failed search leaves in them is not part of
    // the contract tested here.
    if (c.found) EXPECT_EQ(ranges, c.ranges) << c.name;
  }
}

TEST(FieldAlignmentTest, SegmentationOfManyWordsOverLongTextEnds) {
  // Sixty variable elements over two hundred symbols of which none lets the
  // last element close: every state fails, each is visited once.
  MaskVariant v;
  // Sharing 200 letters among sixty elements can be done in astronomically many ways, so a search
  // that forgot its failures would not end in practice. Counting a state as an element and a
  // symbol position, there are at most 61 * 200 = 12200 of them.
  for (int i = 0; i < 60; ++i) v.elements.push_back(alignmentToken(kLetters, true));
  v.elements.push_back(alignmentToken(kDigits, false, nullptr));
  std::u16string text(200, u'A');
  const LineRecord line = recognised(text);
  Ranges ranges;
  bool found = false;
  v.segment(line, 0, ranges, found);
  EXPECT_FALSE(found);
  // The same elements over a text that ends in the digit segment as usual.
  text.back() = u'7';
  v.elements.back().text = {'D'};
  const LineRecord ending = recognised(text);
  // Emptied so that the size check below counts the ranges of the second search alone.
  ranges.clear();
  v.segment(ending, 0, ranges, found);
  ASSERT_TRUE(found);
  ASSERT_EQ(ranges.size(), 61u);
  EXPECT_EQ(ranges.back(), std::make_pair(199, 199));
  // Each element closes as early as it can: the first 59 take one letter each, symbols 0 to 58,
  // and the sixtieth has to take the remaining 140, symbols 59 to 198, before the digit at 199.
  EXPECT_EQ(ranges[59], std::make_pair(59, 198));
}

// The ranges are set by hand, so only the filling is tested. A literal reports its own code
// whatever was read, at a lower percentage if the symbol differs (92 instead of 97). A token
// reports the symbol read if it allows it, and otherwise '?' at 85, even where the recogniser gave
// 99. A probability of 0.955 becomes 96, where truncation would give 95.
TEST(FieldAlignmentTest, SymbolResultsOfTokensAndLiterals) {
  struct Case {
    const char* name;
    MaskElement element;
    std::u16string text;
    float probability;
    uint32_t code;
    uint32_t percent;
  };
  MaskElement literalA = alignmentLiteral("A");
  literalA.first = 0;
  literalA.last = 0;
  literalA.state = 1;
  MaskElement digits = alignmentToken(kDigits, true);
  digits.state = 1;
  digits.first = 0;
  digits.last = 0;
  const std::vector<Case> cases = {
      {"literal over the same symbol", literalA, u"A", 0.97f, 'A', 97},
      {"literal over another symbol", literalA, u"B", 0.97f, 'A', 92},
      {"token over an allowed symbol, half up", digits, u"7", 0.955f, '7', 96},
      {"token over a symbol outside it", digits, u"Q", 0.99f, '?', 85},
  };
  for (const Case& c : cases) {
    MaskVariant v;
    v.elements = {c.element};
    const LineRecord text = recognised(c.text, c.probability);
    EXPECT_EQ(text.fillSymbolResults(v), 0) << c.name;
    ASSERT_EQ(v.elements[0].results.size(), 1u) << c.name;
    EXPECT_EQ(v.elements[0].results[0].ListOfCandidates[0].SymbolCode, c.code) << c.name;
    EXPECT_EQ(v.elements[0].results[0].ListOfCandidates[0].SymbolProbability, c.percent) << c.name;
  }
}

// The second range ends at 5 but the last symbol of "1234" has index 3, so the call returns 1. The
// first element keeps its two results: after a nonzero return the variant may be partly filled.
TEST(FieldAlignmentTest, RangePastTextStopsFilling) {
  MaskVariant v;
  v.elements = {alignmentToken(kDigits, true), alignmentToken(kDigits, true)};
  v.elements[0].state = 1, v.elements[0].first = 0, v.elements[0].last = 1;
  v.elements[1].state = 1, v.elements[1].first = 2, v.elements[1].last = 5;
  const LineRecord text = recognised(u"1234");
  EXPECT_EQ(text.fillSymbolResults(v), 1);
  EXPECT_EQ(v.elements[0].results.size(), 2u);
}

TEST(FieldAlignmentTest, RangesByLengths) {
  const TOCR_VisualSubField two = subField(2, 2, "DD");
  MaskVariant v;
  v.elements = {alignmentToken(kDigits, false, &two), alignmentLiteral(" "), alignmentToken(kLetters, true)};
  const LineRecord text = recognised(u"12AB");
  // A nonzero return here means that not every element got its range. Even the fixed two-digit
  // element at the start stays at state 0.
  EXPECT_EQ(imseg::alignVariant(text, v), 1);  // the variable element is skipped
  EXPECT_EQ(v.elements[0].state, 0);

  // One element: edge mode takes the whole text.
  MaskVariant single;
  single.elements = {alignmentToken(kLetters, true)};
  EXPECT_EQ(imseg::alignVariant(recognised(u"ABC"), single), 0);
  EXPECT_EQ(single.elements[0].first, 0);
  EXPECT_EQ(single.elements[0].last, 2);
  EXPECT_EQ(single.elements[0].results.size(), 3u);

  // A space element next to an assigned one gets an empty range.
  MaskVariant spaced;
  spaced.elements = {alignmentToken(kDigits, false, &two), alignmentLiteral(" ")};
  spaced.elements[0].state = 1, spaced.elements[0].first = 0, spaced.elements[0].last = 1;
  spaced.assignRanges(recognised(u"12"), true, true, false);
  // State 2 marks the empty range of a space that has no symbol of its own in "12". It starts at
  // 2, just behind the digits, and ends at 1, so a loop from first to last does nothing.
  EXPECT_EQ(spaced.elements[1].state, 2);
  EXPECT_EQ(spaced.elements[1].first, 2);
  EXPECT_EQ(spaced.elements[1].last, 1);

  // Symbols below 0.8 do not pass the symbol check.
  MaskVariant weak;
  weak.elements = {alignmentToken(kDigits, false, &two), alignmentToken(kLetters, false, &two)};
  weak.elements[0].state = 1, weak.elements[0].first = 0, weak.elements[0].last = 1;
  weak.assignRanges(recognised(u"12AB", 0.5f), true, true, false);
  EXPECT_EQ(weak.elements[1].state, 0);
  // The same variant can be tried again because the refused attempt left the second element at
  // state 0 and the first one's range in place. The only change is the probability, 0.9 instead of
  // 0.5.
  weak.assignRanges(recognised(u"12AB", 0.9f), true, true, false);
  EXPECT_EQ(weak.elements[1].state, 1);
  EXPECT_EQ(weak.elements[1].first, 2);
  EXPECT_EQ(weak.elements[1].last, 3);
}

TEST(FieldAlignmentTest, FilteringAndCounts) {
  MaskVariant v;
  v.elements = {alignmentToken(kDigits, true)};
  TSymbolResult r{};
  r.CandidatesCount = 3;
  // 'O' has the highest probability but is no digit, so filtering drops it and '0' moves up to the
  // first slot. The '?' stays although the digits do not include it.
  r.ListOfCandidates[0] = {'O', 90, 0, 0, 0};
  r.ListOfCandidates[1] = {'0', 80, 0, 0, 0};
  r.ListOfCandidates[2] = {'?', 10, 0, 0, 0};
  TSymbolResult q{};
  q.CandidatesCount = 1;
  q.ListOfCandidates[0] = {'?', 85, 0, 0, 0};
  v.elements[0].results = {r, q};
  v.filterCandidates();
  EXPECT_EQ(v.elements[0].results[0].CandidatesCount, 2u);
  EXPECT_EQ(v.elements[0].results[0].ListOfCandidates[0].SymbolCode, uint32_t('0'));
  EXPECT_EQ(v.elements[0].results[0].ListOfCandidates[1].SymbolCode, uint32_t('?'));
  std::set<int32_t> codes;
  v.firstCandidateCodes(codes);
  EXPECT_EQ(codes, (std::set<int32_t>{'0', '?'}));
  int32_t questionable = 0, total = 0;
  v.countSymbols(questionable, total);
  EXPECT_EQ(total, 2);
  // Only the first candidate decides: the second result leads with '?' and counts, while the first
  // has '?' merely as its second candidate and does not.
  EXPECT_EQ(questionable, 1);

  // An element with a value list its text misses counts every result.
  TOCR_VisualSubField months = subField(3, 3, "WORD");
  months.SetEnumValues({"JAN", "FEB"});
  MaskVariant e;
  e.elements = {alignmentToken(kLetters, false, &months)};
  for (char16_t c : std::u16string(u"JUN")) {
    TSymbolResult s{};
    s.CandidatesCount = 1;
    s.ListOfCandidates[0] = {c, 90, 0, 0, 0};
    e.elements[0].results.push_back(s);
  }
  // Every letter of "JUN" is allowed and read at 90, yet all three count as questionable because
  // the word is not in the list. The count is set afresh by each call: it held 1 before and
  // becomes 3, not 4.
  e.countSymbols(questionable, total);
  EXPECT_EQ(questionable, 3);
}

// A result whose candidates are all outside the element's symbols keeps the
// code it read first in its first slot (with no candidate counted), so that
// a space or line break read first still reaches the value and one read
// only as a later candidate does not.
TEST(FieldAlignmentTest, AResultFilteredEmptyKeepsItsFirstCode) {
  const struct {
    std::u16string candidates;
    char16_t first;
  } rows[] = {{u" ", u' '}, {u" x", u' '}, {u"^x", u'^'}, {u"x ", u'x'}, {u"xy", u'x'}};
  for (const auto& row : rows) {
    SCOPED_TRACE(UncheckedWStrToUtf8(row.candidates));
    MaskVariant v;
    v.elements = {alignmentToken(kDigits, true)};
    TSymbolResult r{};
    r.CandidatesCount = static_cast<uint32_t>(row.candidates.size());
    // All candidates get the same probability, so their order alone decides which code remains.
    // For " x" the space stays in the first slot; for "x " it is the x, and the space is lost.
    for (size_t i = 0; i < row.candidates.size(); ++i) r.ListOfCandidates[i] = {row.candidates[i], 90, 0, 0, 0};
    v.elements[0].results = {r};
    v.filterCandidates();
    EXPECT_EQ(v.elements[0].results[0].CandidatesCount, 0u);
    EXPECT_EQ(v.elements[0].results[0].ListOfCandidates[0].SymbolCode, uint32_t(row.first));
  }
}

// A result of 0 means a value was close enough and stands in best; 1 means none was. For the text
// "ABCD" the values "ABXD" and "ABCDE" are equally far, but the second agrees in four positions
// and the first in three, so the second wins. "ABXD" and "ABCX" agree in three each, and list
// order decides.
TEST(FieldValuesTest, ClosestValueBounds) {
  struct Case {
    const char* name;
    std::vector<std::u16string> values;
    std::u16string text;
    int32_t result;
    std::u16string best;
  };
  const std::vector<Case> cases = {
      {"exact", {u"ABCD", u"WXYZ"}, u"WXYZ", 0, u"WXYZ"},
      {"case difference", {u"ABCD"}, u"ABcD", 0, u"ABCD"},
      {"look-alike digit", {u"ABOD"}, u"AB0D", 0, u"ABOD"},
      {"one wrong symbol", {u"ABCD"}, u"ABXD", 0, u"ABCD"},
      {"missing symbol", {u"ABCD"}, u"ABD", 0, u"ABCD"},
      {"two wrong symbols", {u"ABCD"}, u"AXYD", 1, u""},
      {"tie goes to more equal positions", {u"ABXD", u"ABCDE"}, u"ABCD", 0, u"ABCDE"},
      {"tie with equal counts keeps the first", {u"ABXD", u"ABCX"}, u"ABCD", 0, u"ABXD"},
  };
  for (const Case& c : cases) {
    std::u16string best;
    EXPECT_EQ(imseg::closestValue(c.values, c.text, best), c.result) << c.name;
    if (c.result == 0) EXPECT_EQ(best, c.best) << c.name;
  }
}

// A case difference costs 1, the look-alike pair O and 0 costs 2 and a missing symbol 4. Distances
// over the bound are all reported as bound + 1: "A" lacks three symbols of "ABCD", which would be
// 12, and comes back as 9 for a bound of 8.
TEST(FieldValuesTest, WeightedDistanceCosts) {
  struct Case {
    std::u16string value, text;
    uint32_t bound, distance;
  };
  const std::vector<Case> cases = {
      {u"ABCD", u"ABCD", 8, 0}, {u"ABCD", u"abCD", 8, 2}, {u"O", u"0", 8, 2},
      {u"ABCD", u"ABC", 8, 4},  {u"ABCD", u"A", 8, 9},    {u"ABCD", u"WXYZ", 8, 9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(imseg::weightedEditDistance(c.value, c.text, c.bound), c.distance)
        << UncheckedWStrToUtf8(c.value) << " " << UncheckedWStrToUtf8(c.text);
}

TEST(FieldValuesTest, EditScriptsAndTheirApplication) {
  using imseg::kEditDelete;
  using imseg::kEditInsert;
  using imseg::kEditKeep;
  using imseg::kEditSubstitute;
  struct Case {
    std::u16string text, value;
    std::vector<int32_t> script;
  };
  // A script has one step per symbol kept, substituted, deleted from the text or inserted from the
  // value. "ABCCD" therefore needs five steps to reach the four symbols of "ABCD", with the second
  // C deleted. An empty script means the two are too far apart: two substitutions in ten symbols
  // still give a script, three do not.
  const std::vector<Case> cases = {
      {u"ABXD", u"ABCD", {kEditKeep, kEditKeep, kEditSubstitute, kEditKeep}},
      {u"ABCCD", u"ABCD", {kEditKeep, kEditKeep, kEditKeep, kEditDelete, kEditKeep}},
      {u"BCD", u"ABCD", {kEditInsert, kEditKeep, kEditKeep, kEditKeep}},
      {u"ABCDEFGHIJ", u"ABCDEFGHXY", {kEditKeep, kEditKeep, kEditKeep, kEditKeep, kEditKeep, kEditKeep, kEditKeep,
                                      kEditKeep, kEditSubstitute, kEditSubstitute}},
      {u"ABCDEFGHIJ", u"ABCDEFGXYZ", {}},
  };
  // The text comes first here and the value second, while weightedEditDistance takes the value
  // first. Both are plain strings, so the compiler does not notice a swap, which would turn
  // inserts into deletes.
  for (const Case& c : cases) EXPECT_EQ(imseg::editScript(c.text, c.value), c.script) << UncheckedWStrToUtf8(c.text);

  // An extra symbol loses its result; an inserted first symbol copies the
  // first result moved right by its width.
  MaskElement e = alignmentToken(kLetters, true);
  for (size_t i = 0; i < 3; ++i) {
    TSymbolResult s{};
    s.SymbolRect = {static_cast<int32_t>(10 * i), 30, static_cast<int32_t>(10 * i + 10), 0};
    s.CandidatesCount = 1;
    s.ListOfCandidates[0] = {u"BCD"[i], 90, 0, 0, 0};
    e.results.push_back(s);
  }
  e.applyEditScript(u"ABCD", imseg::editScript(u"BCD", u"ABCD"));
  ASSERT_EQ(e.results.size(), 4u);
  EXPECT_EQ(e.results[0].ListOfCandidates[0].SymbolCode, uint32_t('A'));
  EXPECT_EQ(e.results[0].ListOfCandidates[0].SymbolProbability, 100u);
  // The box of B runs from 0 to 10, so the inserted A gets 10 to 20. B itself does not move, and
  // the boxes are then no longer in the order of the text.
  EXPECT_EQ(e.results[0].SymbolRect.left, 10);
  EXPECT_EQ(e.results[0].SymbolRect.right, 20);
  EXPECT_EQ(e.results[1].ListOfCandidates[0].SymbolCode, uint32_t('B'));
  EXPECT_EQ(e.results[1].SymbolRect.left, 0);
  // The script has to start from what the results spell now, "ABCD" after the insertion, because
  // its steps are applied to them one by one.
  e.applyEditScript(u"ABD", imseg::editScript(u"ABCD", u"ABD"));
  ASSERT_EQ(e.results.size(), 3u);
  EXPECT_EQ(e.results[2].ListOfCandidates[0].SymbolCode, uint32_t('D'));
  // Deleting C removes its result only; D keeps the box it was read in and the gap is not closed.
  EXPECT_EQ(e.results[2].SymbolRect.left, 20);
}

TEST(FieldValuesTest, MatchingAnElementToItsValueList) {
  TOCR_VisualSubField months = subField(3, 3, "WORD");
  months.SetEnumValues({"JAN", "FEB", "MAR"});
  MaskElement e = alignmentToken(kLetters, false, &months);
  for (char16_t c : std::u16string(u"FEE")) {
    TSymbolResult s{};
    s.CandidatesCount = 1;
    s.ListOfCandidates[0] = {c, 90, 0, 0, 0};
    e.results.push_back(s);
  }
  // True means that the results were changed: "FEE" is one symbol away from "FEB", so the last E
  // becomes B. False covers both a text that already is a value and an element without a list, so
  // it does not signal a mismatch by itself.
  EXPECT_TRUE(e.matchValueList());
  EXPECT_EQ(e.results[2].ListOfCandidates[0].SymbolCode, uint32_t('B'));
  EXPECT_FALSE(e.matchValueList());  // already a value
  MaskElement plain = alignmentToken(kLetters, true);
  EXPECT_FALSE(plain.matchValueList());
}

}  // namespace

#include <fstream>

#include <json/json.h>
#include <unicode/normalizer2.h>
#include <unicode/ubidi.h>
#include <unicode/unistr.h>

#include "imseg/ImSegStatic.h"
#include "imseg/JamoTools.h"

namespace {

// Gives the text in the order it is seen from left to right. The first strong character sets the
// paragraph direction, so Hebrew text is reversed while a number inside it keeps its digit order:
// the 12 at the end of a value moves to the left edge and still reads 12.
std::u16string icuVisual(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), UBIDI_DEFAULT_LTR,
                nullptr, &status);
  std::u16string out(text.size() + 8, u'\0');
  const int32_t length = ubidi_writeReordered(bidi, reinterpret_cast<UChar*>(out.data()),
                                              static_cast<int32_t>(out.size()), UBIDI_DO_MIRRORING, &status);
  ubidi_close(bidi);
  // The ICU calls do nothing once the status holds an error, so one check at the end covers both.
  // A failure gives an empty string, which the caller's assertion on shown catches.
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  return out;
}

std::u16string icuNfd(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance, so it must not be deleted.
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::UnicodeString in(reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
  const icu::UnicodeString out = nfd->normalize(in, status);
  return std::u16string(reinterpret_cast<const char16_t*>(out.getBuffer()), static_cast<size_t>(out.length()));
}

// Reads the first slot whatever the candidate count is, and keeps one UTF-16 unit per result.
std::u16string spelled(const MaskElement& e) {
  std::u16string text;
  for (const TSymbolResult& r : e.results) text.push_back(static_cast<char16_t>(r.ListOfCandidates[0].SymbolCode));
  return text;
}

// The engine's Bidi settings for one test, restored afterwards.
struct BidiSettingsScope {
  // The copy is taken when the scope object is created, so it has to be declared before the
  // settings are changed. The destructor also runs when a failed ASSERT leaves the test early, and
  // later tests see the old settings.
  BidiSettings saved = ImSegStatic::instance()->bidiSettings;
  ~BidiSettingsScope() { ImSegStatic::instance()->bidiSettings = saved; }
};

TEST(FieldValuesTest, ValuesInTheOrderTheyStandOnTheImage) {
  BidiSettingsScope scope;
  {
    std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/DNNBCT.json");
    Json::Value document;
    in >> document;
    ImSegStatic::instance()->bidiSettings.initialize(document);
    ASSERT_TRUE(ImSegStatic::instance()->bidiSettings.ready);
  }
  struct Case {
    int32_t lcid;
    std::vector<std::string> values;
    std::u16string (*shown)(const std::u16string&);
  };
  // Static, so that the lambda below can use it without a capture; only a lambda without captures
  // converts to the function pointer in Case.
  static const ImSegLib::jamotools jamo;
  const auto hangul = [](const std::u16string& v) { return jamo.normalizeToCompactJamo(icuNfd(v)); };
  const std::vector<Case> cases = {
      {1037, {"ירושלים", "תל אביב 12"}, icuVisual},
      {1042, {"서울특별시", "부산"}, +hangul},
  };
  for (const Case& c : cases) {
    TOCR_VisualSubField list = subField(0, 0, "WORD");
    list.SetEnumValues(c.values);
    for (const std::u16string& value : list.EnumValues()) {
      const std::u16string shown = c.shown(value);
      ASSERT_FALSE(shown.empty());
      std::u16string recognised = shown;
      // One wrong symbol in the middle keeps the text close to its value: of the seven letters of
      // the first Hebrew value the fourth is replaced.
      recognised[recognised.size() / 2] = u'?';
      MaskElement e = alignmentToken(kLetters, true, &list);
      // The language tells the matching how the values stand on the image, reversed for Hebrew
      // (1037) and split into jamo for Korean (1042). The element's own symbols are Latin letters
      // and do not prevent a match.
      e.lcids = {c.lcid};
      for (char16_t ch : recognised) {
        TSymbolResult s{};
        s.CandidatesCount = 1;
        s.ListOfCandidates[0] = {ch, 90, 0, 0, 0};
        e.results.push_back(s);
      }
      EXPECT_TRUE(e.matchValueList()) << c.lcid;
      // The corrected results have to spell the value as shown on the image, not as stored in the
      // list, so that each symbol still belongs to the box it was read in.
      EXPECT_EQ(spelled(e), shown) << c.lcid;
    }
  }
}

}  // namespace
