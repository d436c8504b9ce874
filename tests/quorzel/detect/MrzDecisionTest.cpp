// The format decision, the first line filters and the final checks of the
// symbol detection on hand-made lines.
#include <gtest/gtest.h>

#include <vector>

#include "quorzel/detect/mrz_driver.h"
#include "quorzel/detect/mrz_stages.h"
#include "quorzel/detect/mrz_symbols.h"

namespace quorzel::detect {
namespace {

constexpr int kH = 27;

// A line of n symbols at a pitch of 25 whose band starts at buffer row y.
TMRZ_String Line(int n, int y, int x0 = 30) {
  TMRZ_String l{};
  l.SymbolCount = n;
  l.CellCount = n;
  l.Rect = TRectI{10, y, 1190, y + kH + 4};
  for (int i = 0; i < n; ++i) l.Symbols[i] = TRectI{x0 + 25 * i, y + 2, x0 + 25 * i + 15, y + 2 + kH};
  l.Pitch = 25;
  l.SymbolWidth = 15;
  l.SymbolHeight = kH;
  l.Height = kH;
  l.CentreLeft = l.CentreRight = y + 2 + kH / 2;
  l.Pair.LeftCentre = static_cast<float>(y + kH / 2);
  return l;
}

TMRZ_Strings Lines(const std::vector<int>& counts, int format = 0) {
  TMRZ_Strings s{};
  s.Format = format;
  s.Count = static_cast<int>(counts.size());
  for (int i = 0; i < s.Count; ++i) s.Strings[i] = Line(counts[i], 20 + 45 * i);
  return s;
}

std::vector<int> Counts(const TMRZ_Strings& s) {
  std::vector<int> c;
  for (int i = 0; i < s.Count; ++i) c.push_back(s.Strings[i].SymbolCount);
  return c;
}

TEST(MrzFormatDecision, Table) {
  struct Case {
    int hint, formatIn;
    std::vector<int> counts;
    int format, perLine;
    std::vector<int> left;
  } cases[] = {
      {1000, 0, {35, 37}, 1, 36, {35, 37}},
      {1000, 0, {40, 40}, 2, 44, {40, 40}},
      {1000, 0, {30, 30, 30}, 0, 30, {30, 30, 30}},
      {1, 31, {36, 36, 10}, 1, 36, {36, 36}},
      {0, 0, {44, 30, 30, 30}, 0, 30, {30, 30, 30}},
      // The short third line of four goes together with the line after it.
      {1, 0, {36, 36, 25, 36}, 1, 36, {36, 36}},
      // Three lines marked by the line detection: 17 / 3 is not above 11 / 2,
      // so the reading is an ID-1 one, and the lines far from 30 go.
      {1, 31, {36, 25, 36}, 0, 30, {25}},
  };
  for (const auto& c : cases) {
    TMRZ_Strings s = Lines(c.counts, c.formatIn);
    int32_t perLine = -1;
    DetectionState st;
    st.H = kH;
    st.size = IppiSize{1200, 300};
    st.symbolsPerLine = &perLine;
    EXPECT_TRUE(DecideFormatAndFilter(c.hint, st, s));
    EXPECT_EQ(s.Format, c.format) << c.counts.size() << " lines from " << c.counts[0];
    EXPECT_EQ(perLine, c.perLine) << c.counts[0];
    EXPECT_EQ(Counts(s), c.left) << c.counts[0];
  }
}

TEST(MrzFormatDecision, OrdinaryTextIsDropped) {
  // Three lines of about 36 symbols of a third of the nominal height.
  TMRZ_Strings s = Lines({36, 36, 36});
  for (int i = 0; i < 3; ++i) s.Strings[i].SymbolHeight = 9;
  DetectionState st;
  st.H = kH;
  st.size = IppiSize{1200, 300};
  EXPECT_FALSE(DecideFormatAndFilter(1, st, s));
  EXPECT_EQ(s.Count, 0);
}

class MrzFinalChecks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SetWorkingResolution(251), 0); }
  DetectionState State(int L) {
    DetectionState st;
    st.H = kH, st.N = st.R = 30, st.L = L;
    st.size = IppiSize{1200, 300};
    return st;
  }
};

TEST_F(MrzFinalChecks, ThreeLinesComeTopFirstWithTheirProfiles) {
  TMRZ_Strings s = Lines({30, 30, 30});
  for (int i = 0; i < 3; ++i) LineProfiles()[i][0] = i;
  FinalChecks(nullptr, 0, State(3), s);
  ASSERT_EQ(s.Count, 3);
  EXPECT_EQ(s.Strings[0].Rect.top, 20 + 90);
  EXPECT_EQ(s.Strings[2].Rect.top, 20);
  EXPECT_EQ(LineProfiles()[0][0], 2.0);
  EXPECT_EQ(LineProfiles()[2][0], 0.0);
}

TEST_F(MrzFinalChecks, ShortLinesFarLinesAndHighSingleLinesEmptyTheList) {
  TMRZ_Strings s = Lines({30, 19});
  FinalChecks(nullptr, 0, State(2), s);
  EXPECT_EQ(s.Count, 0);

  TMRZ_Strings apart = Lines({30, 30});
  for (int k = 0; k < 30; ++k) apart.Strings[1].Symbols[k].left += 60, apart.Strings[1].Symbols[k].right += 60;
  FinalChecks(nullptr, 0, State(2), apart);
  EXPECT_EQ(apart.Count, 0);

  TMRZ_Strings far = Lines({30, 30});
  far.Strings[1] = Line(30, 200);  // 200 - 51 rows apart: beyond 8 mm at 251 dpi
  FinalChecks(nullptr, 0, State(2), far);
  EXPECT_EQ(far.Count, 1);

  TMRZ_Strings high{};
  high.Count = 1;
  high.Strings[0] = Line(30, 200);
  FinalChecks(nullptr, 0, State(1), high);
  EXPECT_EQ(high.Count, 0);
}

TEST(MrzLineRemoval, ASingleLineWithAWideHoleGoes) {
  TMRZ_Strings s = Lines({30});
  for (int k = 15; k < 30; ++k) s.Strings[0].Symbols[k].left += 90, s.Strings[0].Symbols[k].right += 90;
  DetectionState st;
  st.H = kH, st.N = st.R = 30, st.L = 1, st.F = 0;
  st.size = IppiSize{1200, 300};
  RemoveNonMrzLines(st, s);
  EXPECT_EQ(s.Count, 0);
}

TEST(MrzSymbolCleanUp, SurplusStartBoxesBeforeABreakGo) {
  TMRZ_Strings s{};
  s.Count = 1;
  s.Strings[0] = Line(46, 20);
  TMRZ_String& l = s.Strings[0];
  l.PitchScore = 5.0;  // no usable grid
  for (int k = 2; k < 46; ++k) l.Symbols[k].left += 30, l.Symbols[k].right += 30;
  DetectionState st;
  st.H = kH, st.N = st.R = 44, st.L = 2, st.F = 2;
  st.size = IppiSize{1400, 300};
  CleanUpSymbols(st, s);
  EXPECT_EQ(l.SymbolCount, 44);
  EXPECT_EQ(l.Symbols[0].left, 30 + 50 + 30);
}

// A line one box longer than the nominal count whose surplus box at either
// end lies below the line's centre: that box goes, at the right end as at
// the left one.
TEST(MrzSymbolCleanUp, OneOffCentreSurplusBoxGoesAtEitherEnd) {
  for (const bool atRight : {false, true}) {
    SCOPED_TRACE(atRight ? "right end" : "left end");
    TMRZ_Strings s{};
    s.Count = 1;
    s.Strings[0] = Line(31, 20);
    TMRZ_String& l = s.Strings[0];
    l.PitchScore = 0.5;  // a usable grid: every box has its own cell
    for (int k = 0; k < 31; ++k) l.SymbolCells[k] = TSymbolCell{k, k};
    l.CellCount = 31;
    const int off = atRight ? 30 : 0;
    const int keptLeft = atRight ? l.Symbols[0].left : l.Symbols[1].left;
    const int keptRight = atRight ? l.Symbols[29].right : l.Symbols[30].right;
    l.Symbols[off].top = 20 + 2 + kH + 2;  // wholly below the centre row
    l.Symbols[off].bottom = l.Symbols[off].top + 10;
    DetectionState st;
    st.H = kH, st.N = st.R = 30, st.L = 1, st.F = 0;
    st.size = IppiSize{1200, 300};
    CleanUpSymbols(st, s);
    EXPECT_EQ(l.SymbolCount, 30);
    EXPECT_EQ(l.CellCount, 30);
    EXPECT_EQ(l.Symbols[0].left, keptLeft);
    EXPECT_EQ(l.Symbols[29].right, keptRight);
  }
}

}  // namespace
}  // namespace quorzel::detect
