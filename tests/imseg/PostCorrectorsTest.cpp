// Payment-card post-correctors: the factory, the card number, the validity
// date with its year window on the date rules' clock, and the holder-name
// line selection.
#include <gtest/gtest.h>

#include <typeinfo>

#include "common/dates/DateUtils.h"
#include "imseg/CtcTestSupport.h"
#include "imseg/PostCorrectors.h"

namespace {

using imseg::CTCHypoth;
using imseg::CTCSequence;
using imseg::RichTextLines;
using imseg_test::frames;
using imseg_test::symbolOf;
using imseg_test::textOf;

RichTextLines withSequences(const std::vector<CTCSequence>& sequences) {
  RichTextLines lines;
  lines.lineSequences = sequences;
  return lines;
}

// Fixes "today" of the date rules for one test.
struct ClockAt {
  explicit ClockAt(int year) {
    dateutils::setTodayClock([year] {
      std::tm t{};
      t.tm_year = year - 1900;
      t.tm_mon = 5;
      t.tm_mday = 15;
      return t;
    });
  }
  ~ClockAt() { dateutils::setTodayClock({}); }
};

TEST(PostCorrectors, FactoryByFieldProperty) {
  struct Case {
    std::vector<int32_t> properties;
    const std::type_info& type;
  } cases[] = {
      {{12}, typeid(imseg::bankcard::BankCardNumberPostCorrector)},
      {{13}, typeid(imseg::bankcard::BankCardDatePostCorrector)},
      {{14}, typeid(imseg::bankcard::BankCardExtractNameStringPostCorrector)},
      {{13, 12}, typeid(imseg::bankcard::BankCardNumberPostCorrector)},
      {{14, 13}, typeid(imseg::bankcard::BankCardDatePostCorrector)},
      {{15}, typeid(imseg::PostCorrectorNull)},
      {{}, typeid(imseg::PostCorrectorNull)},
  };
  for (const Case& c : cases) {
    imseg::FieldProperties properties;
    for (int32_t p : c.properties) properties.values[p] = "1";
    auto corrector = imseg::createPostCorrector(properties);
    ASSERT_TRUE(corrector);
    const imseg::IPostCorrector& made = *corrector;
    EXPECT_EQ(typeid(made), c.type);
  }
  EXPECT_EQ(imseg::bankCardFieldIds(), (std::vector<int32_t>{10000, 10001, 10003, 10002, 10004}));
  imseg::FieldProperties date;
  date.values[13] = "1";
  auto made = std::dynamic_pointer_cast<imseg::bankcard::BankCardDatePostCorrector>(imseg::createPostCorrector(date));
  EXPECT_EQ(made->yearsBack, 10);
  EXPECT_EQ(made->yearsAhead, 9);
}

TEST(PostCorrectors, CardNumber) {
  imseg::FieldProperties number;
  number.values[12] = "1";
  auto corrector = imseg::createPostCorrector(number);
  RichTextLines lines = withSequences({frames(u"0123"), frames(u"4012"), {}});
  corrector->visit(lines);
  ASSERT_EQ(lines.lineSequences.size(), 3u);
  EXPECT_TRUE(lines.lineSequences[0].empty()) << "a number starting with 0 is emptied";
  EXPECT_EQ(textOf(lines.lineSequences[1]), u"4012") << "a zero elsewhere stays";
}

// A symbol with alternatives (code, probability).
CTCHypoth sym(char16_t code, float p, std::vector<std::pair<char16_t, float>> alternatives = {}) {
  CTCHypoth s = symbolOf(code, 0, p);
  for (const auto& [c, q] : alternatives) s.secondaryHypoth.push_back(symbolOf(c, 0, q));
  return s;
}

TEST(PostCorrectors, ValidityDateWithinTheYearWindow) {
  struct Case {
    int year;
    std::vector<CTCSequence> lines;
    std::vector<std::u16string> out;
    const char* what;
  } cases[] = {
      {2026, {frames(u"12/30")}, {u"12/30"}, "12/30 in 2026 is kept"},
      {2026, {{sym('1', 0.9f), sym('9', 0.8f, {{'0', 0.3f}}), sym('/', 0.9f), sym('3', 0.9f), sym('0', 0.9f)}},
       {u"10/30"}, "month 19 with the alternative 0 becomes 10"},
      {2026, {frames(u"22/30")}, {u"22/30"}, "a first month digit 2 without alternatives stays"},
      {2026, {frames(u"12/15")}, {u"12/15"}, "year 15 scores nothing in 2026 and stays"},
      {2026, {{sym('1', 0.9f), sym('2', 0.9f), sym('/', 0.9f), sym('1', 0.9f, {{'2', 0.4f}}), sym('5', 0.9f)}},
       {u"12/25"}, "year 15 with an alternative that fits"},
      {2026, {{sym('1', 0.9f), sym('2', 0.9f), sym('/', 0.9f), sym('3', 0.9f), sym('6', 0.9f, {{'5', 0.2f}})}},
       {u"12/35"}, "2036 is out of the window of 2026"},
      {2027, {{sym('1', 0.9f), sym('2', 0.9f), sym('/', 0.9f), sym('3', 0.9f), sym('6', 0.9f, {{'5', 0.2f}})}},
       {u"12/36"}, "the window moves with the clock"},
      {2026, {frames(u"12/30"), frames(u"01/29")}, {}, "two lines end up empty"},
      {2026, {frames(u"1230")}, {}, "four symbols end up empty"},
  };
  for (const Case& c : cases) {
    ClockAt clock(c.year);
    RichTextLines lines = withSequences(c.lines);
    imseg::bankcard::BankCardDatePostCorrector().visit(lines);
    ASSERT_EQ(lines.lineSequences.size(), c.out.size()) << c.what;
    for (size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(textOf(lines.lineSequences[i]), c.out[i]) << c.what;
  }
  // The corrected digit takes probability 1.0 and its alternative's list.
  ClockAt clock(2026);
  CTCHypoth nine = sym('9', 0.8f, {{'0', 0.3f}});
  nine.secondaryHypoth.front().secondaryHypoth.push_back(symbolOf('8', 0, 0.1f));
  RichTextLines lines = withSequences({{sym('1', 0.9f), nine, sym('/', 0.9f), sym('3', 0.9f), sym('0', 0.9f)}});
  imseg::bankcard::BankCardDatePostCorrector().visit(lines);
  const CTCHypoth& ten = lines.lineSequences[0][1];
  EXPECT_EQ(ten.symbol, '0');
  EXPECT_FLOAT_EQ(ten.probability, 1.0f);
  ASSERT_EQ(ten.secondaryHypoth.size(), 1u);
  EXPECT_EQ(ten.secondaryHypoth.front().symbol, '8');
  EXPECT_FLOAT_EQ(lines.lineSequences[0][0].probability, 0.9f) << "the first digit was right";
}

TEST(PostCorrectors, YearWindowDigits) {
  const imseg::bankcard::DigitPairConstraint years = imseg::bankcard::yearConstraint(2026, 10, 9);
  EXPECT_EQ(years.at('1'), (std::vector<int64_t>{'6', '7', '8', '9'}));
  EXPECT_EQ(years.at('2'), (std::vector<int64_t>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  EXPECT_EQ(years.at('3'), (std::vector<int64_t>{'0', '1', '2', '3', '4', '5'}));
  EXPECT_EQ(years.count('0'), 0u);
  const auto across = imseg::bankcard::yearConstraint(2095, 10, 9);
  EXPECT_EQ(across.at('0'), (std::vector<int64_t>{'0', '1', '2', '3', '4'})) << "the century wraps";
}

TEST(PostCorrectors, HolderNameLine) {
  auto line = [](size_t n, float p) { return frames(std::u16string(n, u'A'), p); };
  CTCSequence marked = line(15, 0.9f);
  marked[0].symbol = 'B';
  struct Case {
    std::vector<CTCSequence> in;
    std::vector<size_t> lengths;
    const char* what;
  } cases[] = {
      {{line(12, 0.9f), marked, line(15, 0.9f)}, {15}, "only the first 15-symbol line stays"},
      {{line(12, 0.9f), line(15, 0.0005f)}, {}, "the longest dropped for its confidence: no line stays"},
      {{CTCSequence(), line(3, 0.9f)}, {3}, "an empty sequence is dropped"},
  };
  for (const Case& c : cases) {
    RichTextLines lines = withSequences(c.in);
    imseg::bankcard::BankCardExtractNameStringPostCorrector(0.001f).visit(lines);
    ASSERT_EQ(lines.lineSequences.size(), c.lengths.size()) << c.what;
    for (size_t i = 0; i < c.lengths.size(); ++i) EXPECT_EQ(lines.lineSequences[i].size(), c.lengths[i]) << c.what;
  }
  RichTextLines lines = withSequences({line(12, 0.9f), marked, line(15, 0.9f)});
  imseg::bankcard::BankCardExtractNameStringPostCorrector(0.001f).visit(lines);
  EXPECT_EQ(lines.lineSequences[0][0].symbol, 'B');
}

}  // namespace
