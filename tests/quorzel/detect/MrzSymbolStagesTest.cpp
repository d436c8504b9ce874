// The symbol statistics, cell grid, format decision and bounds of the
// symbol detection on hand-made lines.
#include <gtest/gtest.h>

#include <vector>

#include "MrzDetectTestSupport.h"
#include "quorzel/detect/mrz_driver.h"
#include "quorzel/detect/mrz_symbols.h"

namespace quorzel::detect {
namespace {

// A line of n boxes of the given width at the given pitch from x0.
TMRZ_String EvenLine(int n, int x0, int width, double pitch, int top = 10, int bottom = 37) {
  TMRZ_String l{};
  l.SymbolCount = n;
  l.Rect = TRectI{0, top, 1000, bottom};
  for (int i = 0; i < n; ++i) {
    const int left = x0 + static_cast<int>(i * pitch);
    l.Symbols[i] = TRectI{left, top, left + width, bottom};
  }
  return l;
}

TEST(MrzSymbolStatistics, ModesMeansAndEmptyLines) {
  TMRZ_String l = EvenLine(30, 20, 15, 25);
  int32_t wM = -1, gM = -1, pM = -1;
  float wA = -1, gA = -1, pA = -1;
  EXPECT_TRUE(GetStringSymbolStatistics(l, 27, &wM, &gM, &pM, &wA, &gA, &pA));
  EXPECT_EQ(wM, 15);
  EXPECT_EQ(gM, 10);
  EXPECT_EQ(pM, 25);
  // Bins count from 1: every mean lies one above the plain average.
  EXPECT_FLOAT_EQ(wA, 16.f);
  EXPECT_FLOAT_EQ(pA, 26.f);
  TMRZ_String empty{};
  EXPECT_FALSE(GetStringSymbolStatistics(empty, 27, &wM, nullptr, nullptr, &wA, nullptr, nullptr));
  EXPECT_EQ(wM, 15) << "nothing written";
  TMRZ_String thin = EvenLine(5, 20, 2, 25);
  EXPECT_FALSE(GetStringSymbolStatistics(thin, 27, &wM, nullptr, nullptr, &wA, nullptr, nullptr));
  EXPECT_EQ(wM, 18);
  EXPECT_FLOAT_EQ(wA, 18.f);
}

TEST(MrzCellGrid, NoGridClearsCellsAndWideGridsAreBounded) {
  TMRZ_Strings s{};
  s.Count = 1;
  s.Strings[0] = EvenLine(30, 20, 15, 25);
  s.Strings[0].PitchScore = 5.0;
  s.Strings[0].CellCount = 17;
  s.Strings[0].SymbolCells[3] = TSymbolCell{9, 9};
  EXPECT_EQ(StatisticByImpulses(IppiSize{800, 60}, s), 0);
  EXPECT_EQ(s.HasCellGrid, 0);
  EXPECT_EQ(s.Strings[0].SymbolCells[3].cell, 0);
  EXPECT_EQ(s.Strings[0].CellCount, 17);

  s.Strings[0].PitchScore = 0.2;
  s.Strings[0].Pitch = 25.0;
  s.Strings[0].Phase = 20;
  s.Strings[0].SymbolWidth = 15;
  EXPECT_EQ(StatisticByImpulses(IppiSize{800, 60}, s), 0);
  EXPECT_EQ(s.HasCellGrid, 1);
  EXPECT_EQ(s.Strings[0].CellTotal, 32);  // Round(800 / 25 - 0.5), half to even
  EXPECT_EQ(s.Strings[0].CellCount, 30);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(s.Strings[0].SymbolCells[i].cell, i) << i;

  // 2000 columns at a pitch of 10 would need 199 cells: 64 are laid.
  s.Strings[0].Pitch = 10.0;
  EXPECT_EQ(StatisticByImpulses(IppiSize{2000, 60}, s), ippStsSizeErr);
  EXPECT_EQ(s.Strings[0].CellTotal, kMaxMrzSymbols);
}

TEST(MrzFormatBySymbolCounts, Table) {
  struct Case {
    std::vector<int> counts;
    bool chosen;
    int format, perLine, lines, firstCount;
  } cases[] = {
      {{30, 30, 30}, true, 0, 30, 3, 30}, {{5, 44, 44}, true, 2, 44, 2, 44}, {{36, 36, 9}, true, 1, 36, 2, 36},
      {{44, 43}, true, 2, 44, 2, 44},     {{36, 35}, true, 1, 36, 2, 36},     {{40}, false, 7, -1, 1, 40},
  };
  for (const auto& c : cases) {
    TMRZ_Strings s{};
    s.Format = 7;
    s.Count = static_cast<int>(c.counts.size());
    for (int i = 0; i < s.Count; ++i) s.Strings[i].SymbolCount = c.counts[i];
    LineProfiles()[1][0] = 11.0;
    int32_t perLine = -1;
    EXPECT_EQ(DetectMRZFormatBySymbolCounts(s, &perLine), c.chosen);
    EXPECT_EQ(s.Format, c.format);
    EXPECT_EQ(perLine, c.perLine);
    EXPECT_EQ(s.Count, c.lines);
    EXPECT_EQ(s.Strings[0].SymbolCount, c.firstCount);
  }
  // The dropped first line takes its profile slot with it.
  TMRZ_Strings s{};
  s.Count = 3;
  s.Strings[0].SymbolCount = 5, s.Strings[1].SymbolCount = 44, s.Strings[2].SymbolCount = 44;
  LineProfiles()[1][0] = 42.0;
  int32_t perLine = 0;
  ASSERT_TRUE(DetectMRZFormatBySymbolCounts(s, &perLine));
  EXPECT_EQ(LineProfiles()[0][0], 42.0);
}

TEST(MrzStringsIsText, FewLinesAreNeverTextAndOddCountsAre) {
  TMRZ_Strings s{};
  s.Count = 2;
  s.Strings[0].SymbolCount = 3, s.Strings[1].SymbolCount = 4;
  EXPECT_FALSE(StringsIsText(2, 44, 44, 27, s));
  s.Count = 3;
  s.Strings[2].SymbolCount = 5;
  EXPECT_TRUE(StringsIsText(2, 44, 44, 27, s));
  for (int i = 0; i < 3; ++i) s.Strings[i].SymbolCount = 44, s.Strings[i].SymbolHeight = 27;
  EXPECT_FALSE(StringsIsText(2, 44, 44, 27, s));
  // Symbols far smaller than the nominal height, all alike: not MRZ text.
  for (int i = 0; i < 3; ++i) s.Strings[i].SymbolHeight = 12;
  EXPECT_TRUE(StringsIsText(2, 44, 44, 27, s));
}

TEST(MrzSymbolSegmentation, RefusesLinesWiderThanItsProfile) {
  MRZ_REQUIRE_PRIMITIVES();
  const int W = 2100, H = 40;
  std::vector<uint8_t> img(static_cast<size_t>(W) * H, 0);
  std::vector<double> profile(kProfileLength, -1.0);
  TMRZ_String line{};
  line.Rect = TRectI{0, 5, 2050, 35};
  EXPECT_EQ(DetectSimbolsInMRZString(img.data(), W, IppiSize{W, H}, 2, 27, profile.data(), line), ippStsSizeErr);
  EXPECT_EQ(line.SymbolCount, 0);
  EXPECT_EQ(profile[0], -1.0);
}

TEST(MrzSymbolDriver, TwoLineHintWithOneLineDetectsNothing) {
  MRZ_REQUIRE_PRIMITIVES();
  std::vector<uint8_t> img(static_cast<size_t>(400) * 60, 0);
  TMRZ_Strings s{};
  s.Count = 1;
  s.Format = 5;
  s.Strings[0] = EvenLine(36, 20, 15, 25);
  int32_t perLine = -3;
  EXPECT_EQ(DetectSimbolsInMRZImage(img.data(), 400, img.data(), 400, IppiSize{400, 60}, nullptr, 1, 27, &perLine, s),
            0);
  EXPECT_EQ(s.Count, 1);
  EXPECT_EQ(s.Format, 5);
  EXPECT_EQ(perLine, -3);
  EXPECT_EQ(s.Strings[0].SymbolCount, 36);
}

TEST(MrzSymbolDriver, RemoveSymbolsMovesCellsAndThresholds) {
  TMRZ_String l = EvenLine(6, 0, 10, 20);
  for (int i = 0; i < 6; ++i) l.SymbolCells[i] = TSymbolCell{i, i}, l.Thresholds[i] = static_cast<uint8_t>(i);
  RemoveSymbols(l, 1, 2);
  EXPECT_EQ(l.SymbolCount, 4);
  EXPECT_EQ(l.Symbols[1].left, 60);
  EXPECT_EQ(l.SymbolCells[1].cell, 3);
  EXPECT_EQ(l.Thresholds[3], 5);
  RemoveSymbols(l, 3, 9);  // past the end: only what exists goes
  EXPECT_EQ(l.SymbolCount, 3);
}

}  // namespace
}  // namespace quorzel::detect
