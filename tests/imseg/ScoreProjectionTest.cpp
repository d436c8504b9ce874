// The projection of network scores onto a field's alphabet.
#include <gtest/gtest.h>

#include "imseg/CtcDecoding.h"

namespace {

std::set<int64_t> digitSet() {
  std::set<int64_t> out;
  for (int64_t c = '0'; c <= '9'; ++c) out.insert(c);
  return out;
}

// Column c of every row holds 10 * c + row: each column is told apart.
cv::Mat numberedMat(int rows, int cols) {
  cv::Mat m(rows, cols, CV_32FC1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) m.at<float>(r, c) = static_cast<float>(10 * c + r);
  return m;
}

TEST(ScoreProjection, ClassFormsFromTheAlphabet) {
  struct Case {
    std::vector<int32_t> charset;
    std::set<int64_t> allowed;
    std::vector<std::vector<int64_t>> forms;
  } cases[] = {
      {{'O', 'o', 'Q'}, digitSet(), {{'0'}, {-1}, {-1}}},
      {{'A'}, {0x0410}, {{0x0410}}},
      {{'A'}, {'A', 0x0410}, {{'A', 0x0410}}},
      {{'0', 0x041E}, {'0', 'O', 0x041E}, {{'0', 'O', 0x041E}, {0x041E, 'O', '0'}}},
      {{}, digitSet(), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(imseg::buildClassCodes(c.charset, c.allowed), c.forms);
}

TEST(ScoreProjection, CounterpartClassesInCodeThenClassOrder) {
  const std::vector<std::vector<int64_t>> forms{{'0'}, {'1'}, {-1}, {'0', 'O'}, {'i', 'I'}};
  EXPECT_EQ(imseg::counterpartClasses(forms, 'o'), (std::vector<size_t>{0, 3}));
  EXPECT_EQ(imseg::counterpartClasses(forms, '0'), (std::vector<size_t>{3}));  // "O" only; "o" stands nowhere
  EXPECT_EQ(imseg::counterpartClasses(forms, '1'), (std::vector<size_t>{4, 4}));  // "I" then "i", same class
  EXPECT_TRUE(imseg::counterpartClasses(forms, 'Q').empty());
  EXPECT_TRUE(imseg::counterpartClasses(forms, -1).empty());
}

TEST(ScoreProjection, DisallowedClassesFeedTheirCounterpartsAndAreSuppressed) {
  struct Case {
    const char* what;
    std::vector<int32_t> charset;
    std::set<int64_t> allowed;
    int cols;  // with the blank
    // Per column, the column of the numbered matrix it ends as: -1 the
    // matrix minimum, else the column whose values it holds (the maximum
    // taken is the larger column, as columns grow with their index).
    std::vector<int> expected;
  } cases[] = {
      // "o" has no form in a digits alphabet: "0", "O", U+039F and U+041E
      // (which stand for "0") take its scores; "Q" is only suppressed.
      {"digits and the letter o", {'0', 'O', 'o', 0x039F, 0x041E, 'Q', '1'}, digitSet(), 8, {2, 2, -1, 3, 4, -1, 6, 7}},
      {"Cyrillic A for Latin A", {'A'}, {0x0410}, 2, {0, 1}},
      {"two letters feed one digit, by maximum in column order", {'0', 'o', 0x043E}, digitSet(), 4, {2, -1, -1, 3}},
      {"a single column is the blank", {}, digitSet(), 1, {0}},
      {"columns past the charset stay", {'o', '0'}, digitSet(), 5, {-1, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    const auto forms = imseg::buildClassCodes(c.charset, c.allowed);
    const cv::Mat original = numberedMat(3, c.cols);
    cv::Mat m = original.clone();
    imseg::restrictScores(forms, m, c.charset);
    ASSERT_EQ(m.cols, c.cols) << c.what;
    for (int col = 0; col < c.cols; ++col) {
      for (int r = 0; r < m.rows; ++r) {
        const float want = c.expected[static_cast<size_t>(col)] < 0 ? 0.0f
                                                                     : original.at<float>(r, c.expected[static_cast<size_t>(col)]);
        EXPECT_FLOAT_EQ(m.at<float>(r, col), want) << c.what << " column " << col << " row " << r;
      }
    }
  }
}

TEST(ScoreProjection, LowScoresOfTheDisallowedClassStillCount) {
  // Digits alphabet, classes "0", "o" and the blank: where "o" scores higher
  // than "0" the maximum is taken, elsewhere "0" keeps its own.
  const std::vector<int32_t> charset{'0', 'o'};
  cv::Mat m = (cv::Mat_<float>(2, 3) << 1.0f, 4.0f, -3.0f, 5.0f, 2.0f, 0.0f);
  imseg::restrictScores(imseg::buildClassCodes(charset, digitSet()), m, charset);
  EXPECT_FLOAT_EQ(m.at<float>(0, 0), 4.0f);
  EXPECT_FLOAT_EQ(m.at<float>(1, 0), 5.0f);
  EXPECT_FLOAT_EQ(m.at<float>(0, 1), -3.0f);
  EXPECT_FLOAT_EQ(m.at<float>(1, 1), -3.0f);
  EXPECT_FLOAT_EQ(m.at<float>(0, 2), -3.0f);
}

}  // namespace
