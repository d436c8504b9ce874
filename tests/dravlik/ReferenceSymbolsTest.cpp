// Loading "OCRBEXT.dat": hand-made files for the layout rules, and the
// shipped, generated file checked against the same layout.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "dravlik/reference_symbols.h"
#include "dravlik/DravlikTestSupport.h"

namespace {

using dravlik::LoadReferenceSymbols;
using dravlik::ReferenceTables;

struct Rec {
  uint8_t code, subFont, variant;
  uint8_t fill;  // grey level of the image; column x of row 0 gets x
};

constexpr int32_t kCountRecords = INT32_MIN;

std::string MakeFile(const std::vector<Rec>& recs, int32_t count = kCountRecords, size_t trailing = 0) {
  std::string bytes(4, '\0');
  const int32_t n = count == kCountRecords ? static_cast<int32_t>(recs.size()) : count;
  std::memcpy(bytes.data(), &n, 4);
  for (const Rec& r : recs) {
    std::string rec(dravlik::kRecordSize, static_cast<char>(r.fill));
    rec[0] = static_cast<char>(r.code);
    rec[1] = static_cast<char>(r.subFont);
    rec[2] = static_cast<char>(r.variant);
    for (int x = 0; x < dravlik::kRecordColumns; ++x) rec[4 + x] = static_cast<char>(x);
    bytes += rec;
  }
  return bytes + std::string(trailing, '\x7f');
}

TEST(ReferenceSymbols, MalformedCountsFailAndLeaveTheTablesAlone) {
  ReferenceTables t;
  ASSERT_EQ(LoadReferenceSymbols(MakeFile({{'7', 0, 0, 200}}), t), 0);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"count 0", MakeFile({{'1', 0, 0, 9}}, 0)},
      {"negative count", MakeFile({{'1', 0, 0, 9}}, -3)},
      {"fewer records than counted", MakeFile({{'1', 0, 0, 9}}, 2)},
      {"shorter than the count field", std::string("\x01\x00", 2)},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_EQ(LoadReferenceSymbols(bytes, t), -1) << name;
    EXPECT_TRUE(t.full['1'].empty()) << name;
    EXPECT_EQ(t.full['7'].size(), 2u) << name;
  }
}

TEST(ReferenceSymbols, OneRecordGivesOneSubFontWithAnEmptyLastVariant) {
  ReferenceTables t;
  ASSERT_EQ(LoadReferenceSymbols(MakeFile({{'0', 0, 0, 100}}, kCountRecords, 17), t), 0);  // trailing bytes ignored
  ASSERT_EQ(t.full['0'].size(), 2u);
  EXPECT_TRUE(t.full['0'][1].empty());
  ASSERT_EQ(t.full['0'][0].size(), 2u);
  EXPECT_TRUE(t.full['0'][0][1].empty());
  EXPECT_TRUE(t.reduced['0'][0][1].empty());
  EXPECT_EQ(t.scores['0'][0], (std::vector<int32_t>{0, 0}));
  const cv::Mat& full = t.full['0'][0][0];
  ASSERT_EQ(full.cols, 22);
  ASSERT_EQ(full.rows, 35);
  // The full reference is the image without its two rightmost columns.
  for (int x = 0; x < 22; ++x) EXPECT_EQ(full.at<uint8_t>(0, x), x);
  EXPECT_EQ(full.at<uint8_t>(34, 21), 100);
  EXPECT_EQ(t.reduced['0'][0][0].size(), cv::Size(11, 17));
  EXPECT_TRUE(t.HasReferences('0'));
  EXPECT_FALSE(t.HasReferences('1'));
}

TEST(ReferenceSymbols, SkippedRecordsTouchNothing) {
  ReferenceTables t;
  // Code 0, a code above 90, and indices beyond the counted sizes.
  ASSERT_EQ(LoadReferenceSymbols(MakeFile({{0, 0, 0, 1},
                                           {'A', 0, 0, 10},
                                           {'A', 0, 1, 11},
                                           {'A', 1, 0, 12},
                                           {'a', 0, 0, 13},
                                           {'A', 5, 0, 14},
                                           {'A', 0, 7, 15},
                                           {0, 3, 3, 16}}),
                                 t),
            0);
  for (int c = 0; c <= dravlik::kMaxReferenceCode; ++c)
    if (c != 'A') EXPECT_TRUE(t.full[c].empty()) << c;
  // Three variant-0 records of 'A' (sub-fonts 0, 1 and 5) give four entries;
  // sub-font 5 lies beyond them and is skipped.
  ASSERT_EQ(t.full['A'].size(), 4u);
  ASSERT_EQ(t.full['A'][0].size(), 4u);  // variants 1 and 7 counted: 2 + 2
  EXPECT_EQ(t.full['A'][0][0].at<uint8_t>(5, 5), 10);
  EXPECT_EQ(t.full['A'][0][1].at<uint8_t>(5, 5), 11);
  EXPECT_TRUE(t.full['A'][0][2].empty());
  EXPECT_TRUE(t.full['A'][0][3].empty());  // variant 7 did not fit
  EXPECT_EQ(t.full['A'][1][0].at<uint8_t>(5, 5), 12);
  EXPECT_TRUE(t.full['A'][2].empty());
  EXPECT_TRUE(t.full['A'][3].empty());
}

TEST(ReferenceSymbols, ReloadingKeepsListSizesAndReplacesImages) {
  ReferenceTables t;
  ASSERT_EQ(LoadReferenceSymbols(MakeFile({{'5', 0, 0, 40}, {'5', 0, 1, 41}}), t), 0);
  ASSERT_EQ(LoadReferenceSymbols(MakeFile({{'5', 0, 0, 90}}), t), 0);
  ASSERT_EQ(t.full['5'][0].size(), 3u);
  EXPECT_EQ(t.full['5'][0][0].at<uint8_t>(3, 3), 90);
}

// The generated file: its count matches its size, it holds the 37 MRZ
// characters, every sub-font has variant 0 and numbers without gaps, and the
// two unused columns are white.
TEST(ShippedReferenceFile, FollowsTheLayout) {
  const std::string bytes = dravlik_test::ReferenceFileBytes();
  ASSERT_GT(bytes.size(), 4u);
  int32_t n = 0;
  std::memcpy(&n, bytes.data(), 4);
  ASSERT_GT(n, 0);
  EXPECT_EQ(bytes.size(), 4 + dravlik::kRecordSize * static_cast<size_t>(n));
  std::map<int, std::map<int, std::set<int>>> seen;
  for (int32_t i = 0; i < n; ++i) {
    const auto* r = reinterpret_cast<const uint8_t*>(bytes.data()) + 4 + i * dravlik::kRecordSize;
    EXPECT_EQ(r[3], 0);
    EXPECT_TRUE(seen[r[0]][r[1]].insert(r[2]).second) << "duplicate record " << i;
    for (int y = 0; y < dravlik::kRecordRows; ++y) {
      EXPECT_EQ(r[4 + y * 24 + 22], 255);
      EXPECT_EQ(r[4 + y * 24 + 23], 255);
    }
  }
  std::string codes;
  for (const auto& [code, subFonts] : seen) {
    codes += static_cast<char>(code);
    int expectSub = 0;
    for (const auto& [sub, variants] : subFonts) {
      EXPECT_EQ(sub, expectSub++) << static_cast<char>(code);
      int expectVar = 0;
      for (int v : variants) EXPECT_EQ(v, expectVar++) << static_cast<char>(code) << " sub-font " << sub;
    }
  }
  EXPECT_EQ(codes, "0123456789<ABCDEFGHIJKLMNOPQRSTUVWXYZ");

  ReferenceTables t;
  ASSERT_EQ(LoadReferenceSymbols(bytes, t), 0);
  for (char c : codes) {
    ASSERT_EQ(t.full[c].size(), seen[c].size() + 1) << c;
    EXPECT_GT(t.full[c].size(), 2u) << c << " has sub-fonts from several faces";
    EXPECT_GT(t.full[c][0].size(), 3u) << c << " has variants";
  }
}

}  // namespace
