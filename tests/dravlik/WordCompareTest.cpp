// Function 8051: masks, alphabets, enumerations and number ranges, the
// letter limit, the private image copy and the result log.
#include <gtest/gtest.h>

#include <cstring>

#include "common/LogCapture.h"
#include "dravlik/DravlikTestSupport.h"
#include "dravlik/compare_mrz.h"
#include "dravlik/word_compare.h"

namespace {

using namespace dravlik;
using namespace dravlik_test;
using mrz_compare::TWordCandidates;

class WordCompare : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { line_ = new RenderedLine(LoadRendered("td3_line2_300")); }
  static void TearDownTestSuite() {
    delete line_;
    line_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(object_.Init(ReferenceFileBytes()), 0);
    bitmap_ = std::make_unique<Bitmap>(line_->image);
  }
  // The first n letters of "L898902C36UTO7408122F1204159ZE184226B<<<<<10".
  mrz_compare::TOCR_WordSubField Word(size_t n, const std::string& mask) {
    return MakeWord(*bitmap_, std::vector<TRect>(line_->boxes.begin(), line_->boxes.begin() + n), mask);
  }
  static std::string Allowed(const CodeMask& mask) {
    std::string s;
    for (int c = 0; c < 128; ++c)
      if (mask[c]) s += static_cast<char>(c);
    return s;
  }

  static RenderedLine* line_;
  CCompareMRZ object_;
  std::unique_ptr<Bitmap> bitmap_;
};

RenderedLine* WordCompare::line_ = nullptr;

TEST_F(WordCompare, ADigitMaskComparesAgainstTheDigitsAndTheColon) {
  // Letters 3..8 of the line are "902C36": the C reads as a digit.
  auto word = MakeWord(*bitmap_, {line_->boxes[1], line_->boxes[2], line_->boxes[3], line_->boxes[4],
                                  line_->boxes[5], line_->boxes[6]},
                       "DDDDDD");
  TWordCandidates out{};
  ASSERT_EQ(CompareWord(object_, &word, &out), 0);
  EXPECT_EQ(Text(out), "898902");
  EXPECT_EQ(Allowed(object_.referenceMask), "0123456789:");
  for (int i = 0; i < out.count; ++i)
    for (const auto& slot : out.letters[i].slots)
      if (slot.code) EXPECT_TRUE((slot.code >= '0' && slot.code <= '9') || slot.code == ':');
}

TEST_F(WordCompare, AnAmpersandSkipsALetterAndTheMaskIsCompacted) {
  auto word = Word(4, "CC&XC");
  TWordCandidates out{};
  ASSERT_EQ(CompareWord(object_, &word, &out), 0);
  EXPECT_STREQ(word.wdSubField.sfMask, "CC&C");
  ASSERT_EQ(out.count, 4);
  EXPECT_EQ(out.letters[2].count, 1);
  EXPECT_EQ(out.letters[2].slots[0].code, '@');
  EXPECT_FLOAT_EQ(out.letters[2].slots[0].probability, 1.0f);
  EXPECT_EQ(out.letters[2].slots[1].code, 0);
  EXPECT_EQ(out.letters[0].slots[0].code, 'L');
}

TEST_F(WordCompare, LetterCountsFollowTheMaskOrTheWord) {
  struct Case {
    std::string mask;
    size_t letters;
    int32_t count;
  };
  for (const Case& c : {Case{"CCC", 5, 3}, Case{"STRING", 10, 10}, Case{"DDDDDDDDDD", 4, 4}}) {
    auto word = Word(c.letters, c.mask);
    TWordCandidates out{};
    ASSERT_EQ(CompareWord(object_, &word, &out), 0) << c.mask;
    EXPECT_EQ(out.count, c.count) << c.mask;
    for (int i = c.count; i < mrz_compare::kMaxWordLetters; ++i) EXPECT_EQ(out.letters[i].count, 0);
  }
  // In STRING mode every letter may be any character of the four parts.
  auto word = Word(10, "STRING");
  TWordCandidates out{};
  ASSERT_EQ(CompareWord(object_, &word, &out), 0);
  EXPECT_EQ(Text(out), "L898902C36");
  EXPECT_EQ(Allowed(object_.referenceMask), "0123456789:<ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

TEST_F(WordCompare, EnumerationsGiveOneAlphabetPerPosition) {
  char entries[2][256] = {"ABC", "ABD"};
  std::vector<std::string> alphabets;
  ASSERT_TRUE(AlphabetsFromEnumeration(entries, 2, 3, alphabets));
  EXPECT_EQ(alphabets, (std::vector<std::string>{"A", "B", "CD"}));
  ASSERT_TRUE(AlphabetsFromEnumeration(entries, 2, 2, alphabets));
  EXPECT_EQ(alphabets, (std::vector<std::string>{"A", "B"}));
  char cyrillic[1][256] = {"\xC0\xA8z"};
  ASSERT_TRUE(AlphabetsFromEnumeration(cyrillic, 1, 3, alphabets));
  EXPECT_EQ(alphabets, (std::vector<std::string>{"", "", "z"}));

  char filler[2][256] = {"ABC", "AB<"};
  auto word = Word(3, "CCC");
  word.wdSubField.sfEnumCount = 2;
  word.wdSubField.sfEnumList = filler;
  TWordCandidates out{};
  out.count = 77;
  EXPECT_EQ(CompareWord(object_, &word, &out), -8802);
  EXPECT_EQ(out.count, 77) << "the output is not written after a failure";

  // "L89": the first two positions allow only 'L' and '8' (and ':'), the
  // third '9' or 'B'.
  char values[2][256] = {"L89", "L8B"};
  word.wdSubField.sfEnumList = values;
  ASSERT_EQ(CompareWord(object_, &word, &out), 0);
  EXPECT_EQ(Text(out), "L89");
  EXPECT_EQ(Allowed(object_.referenceMask), "9B");
}

TEST_F(WordCompare, NumericFieldsNeedARange) {
  auto word = Word(3, "DDD");
  word.wdSubField.sfIsNumeric = 1;
  word.wdSubField.sfMinRange = 1;
  word.wdSubField.sfMaxRange = 1;
  TWordCandidates out{};
  EXPECT_EQ(CompareWord(object_, &word, &out), -8801);
  word.wdSubField.sfMaxRange = 31;
  ASSERT_EQ(CompareWord(object_, &word, &out), 0);
  EXPECT_EQ(Text(out), "L89");
  EXPECT_EQ(Allowed(object_.referenceMask), "0123456789:<ABCDEFGHIJKLMNOPQRSTUVWXYZ")
      << "every letter falls back to the field's alphabets";
}

TEST_F(WordCompare, MoreThanSixtyFourLettersFail) {
  tavrin_test::LogCapture log;
  std::vector<TRect> boxes;
  for (int i = 0; i < 65; ++i) boxes.push_back(line_->boxes[i % line_->boxes.size()]);
  auto word = MakeWord(*bitmap_, boxes, "STRING");
  TWordCandidates out{};
  out.count = 5;
  EXPECT_EQ(CompareWord(object_, &word, &out), -3);
  EXPECT_EQ(out.count, 5);
  EXPECT_EQ(log.count("exit with error: -3"), 1u);
}

TEST_F(WordCompare, BadRecordsAreRefused) {
  TWordCandidates out{};
  struct Case {
    const char* name;
    void (*spoil)(mrz_compare::TOCR_WordSubField&);
  };
  const Case cases[] = {
      {"no image", [](mrz_compare::TOCR_WordSubField& w) { w.wdSrcImage = nullptr; }},
      {"flat word", [](mrz_compare::TOCR_WordSubField& w) { w.wdRect.bottom = w.wdRect.top + 1; }},
      {"narrow word", [](mrz_compare::TOCR_WordSubField& w) { w.wdRect.right = w.wdRect.left; }},
      {"no letters", [](mrz_compare::TOCR_WordSubField& w) { w.wdLetterCount = 0; }},
      {"empty mask", [](mrz_compare::TOCR_WordSubField& w) { w.wdSubField.sfMask[0] = 0; }},
  };
  for (const Case& c : cases) {
    auto word = Word(3, "CCC");
    c.spoil(word);
    EXPECT_EQ(CompareWord(object_, &word, &out), kErrNullPointer) << c.name;
  }
  TRawImageContainer headerless{};
  auto word = Word(3, "CCC");
  word.wdSrcImage = &headerless;
  EXPECT_EQ(CompareWord(object_, &word, &out), kErrNullPointer);
}

TEST_F(WordCompare, ALetterThatCannotBeComparedReadsAQuestionMark) {
  auto word = Word(3, "CDD");
  word.wdRecttLetter[1].right = word.wdRecttLetter[1].left;  // no width
  TWordCandidates out{};
  ASSERT_EQ(CompareWord(object_, &word, &out), 0);
  EXPECT_EQ(Text(out), "L?9");
  EXPECT_FLOAT_EQ(out.letters[1].slots[0].probability, 0.95f);
}

TEST_F(WordCompare, TheCallersPixelsAreNeverChanged) {
  const cv::Mat before = bitmap_->Pixels().clone();
  auto word = Word(line_->boxes.size(), std::string(line_->boxes.size(), 'X'));
  TWordCandidates out{};
  ASSERT_EQ(CompareWord(object_, &word, &out), 0);
  EXPECT_EQ(Text(out), line_->text);
  EXPECT_EQ(cv::countNonZero(bitmap_->Pixels() != before), 0);
}

TEST_F(WordCompare, ALetterOutsideTheImageRaisesAnException) {
  auto word = Word(2, "CC");
  word.wdRecttLetter[1] = {-20, -20, line_->image.cols + 20, line_->image.rows + 20};
  TWordCandidates out{};
  EXPECT_ANY_THROW(CompareWord(object_, &word, &out));
}

TEST(MaskCompaction, StaysWithinTheMaskCharacters) {
  char mask[256];
  std::memset(mask, 'C', sizeof(mask));
  mask[100] = '&';
  mask[255] = '&';  // no terminator, an ampersand in the last place
  CompactMask(mask);
  EXPECT_EQ(BoundedLength(mask), 255u);
  EXPECT_EQ(mask[100], '&');
  EXPECT_EQ(mask[101], 'C');
  EXPECT_EQ(mask[254], '&');
  EXPECT_EQ(mask[255], 0);

  char full[256];
  std::memset(full, 'D', sizeof(full));
  CompactMask(full);
  EXPECT_EQ(BoundedLength(full), 256u);
}

// The result log: two lines after a successful call, none while the result
// log is switched off or personal data is kept out of the log.
TEST_F(WordCompare, TheResultLinesFollowTheSwitches) {
  tavrin_test::LogCapture log;
  auto logger = common::log::get_logger();
  auto word = Word(3, "CDD");
  TWordCandidates out{};
  ASSERT_EQ(CompareWord(object_, &word, &out), 0);
  EXPECT_EQ(log.count("result: L89"), 1u);
  ASSERT_EQ(CompareWord(object_, &word, &out), 0);
  EXPECT_EQ(log.count("result with prob: L(99)8(99)9(99)"), 1u);

  auto one = Word(1, "C");
  ASSERT_EQ(CompareWord(object_, &one, &out), 0);
  auto lines = log.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "result with prob: L(99)");
  EXPECT_EQ(lines[0].tag, "Dravlik.dll");
  EXPECT_EQ(lines[0].level, common::log::level::Info);

  uint8_t on = 1;
  ASSERT_EQ(object_.SetParam(kParamResultLog, &on), 0);
  ASSERT_EQ(CompareWord(object_, &word, &out), 0);
  EXPECT_EQ(log.count("result"), 0u);
  uint8_t off = 0;
  ASSERT_EQ(object_.SetParam(kParamResultLog, &off), 0);

  logger->depersonalize = true;
  ASSERT_EQ(CompareWord(object_, &word, &out), 0);
  logger->depersonalize = false;
  EXPECT_EQ(log.count("result"), 0u) << "the MRZ text stays out of a depersonalised log";
  EXPECT_EQ(Text(out), "L89");
}

}  // namespace
