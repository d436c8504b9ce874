#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../formats/MrzTestSupport.h"
#include "quorzel/reader/correction.h"
#include "quorzel/reader/module_options.h"

using namespace quorzel;
using namespace qztest;

namespace {

class CorrectionByFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadMRZDescriptionsFrom(ShippedIni()));
    saved_ = Options();
  }
  void TearDown() override {
    Options() = saved_;
    FreeMRZDescriptions();
  }
  TMRZ_Options* Format(const std::string& name) {
    for (NamedFormat& nf : ListMRZDescriptions)
      if (nf.name == name) return nf.format.get();
    return nullptr;
  }
  ModuleOptions saved_;
  FixedToday today_{2010, 1, 1};
};

std::string Line(const TDocVisualExtendedField& f, int l) {
  std::string s;
  for (uint32_t k = 0; k < f.StringsResult[l].SymbolsCount; ++k)
    s += static_cast<char>(f.StringsResult[l].StringResult[k].ListOfCandidates[0].SymbolCode);
  return s;
}

TEST_F(CorrectionByFormat, FillersAfterThreeInANameAndArguments) {
  TMRZ_Options* td3 = Format("ID3_ICAO");
  ASSERT_NE(td3, nullptr);
  Options().Conflict_Symbols_Correction = false;
  // A weak letter after three fillers of the names becomes a filler; a
  // sure one of full height stays.
  std::string l1 = kTd3Line1;
  l1[30] = 'K';
  MrzRecord weak({l1, kTd3Line2});
  weak.At(0, 30).ListOfCandidates[0].SymbolProbability = 80;
  ASSERT_EQ(CorrectErrorsByFormat(nullptr, 0, IppiSize{}, 20, &weak.field, td3), 0);
  EXPECT_EQ(Line(weak.field, 0), kTd3Line1);
  MrzRecord sure({l1, kTd3Line2});
  ASSERT_EQ(CorrectErrorsByFormat(nullptr, 0, IppiSize{}, 20, &sure.field, td3), 0);
  EXPECT_EQ(Line(sure.field, 0)[30], 'K');
  EXPECT_EQ(CorrectErrorsByFormat(nullptr, 0, IppiSize{}, 20, nullptr, td3), -5000);
  EXPECT_EQ(CorrectErrorsByFormat(nullptr, 0, IppiSize{}, 20, &sure.field, nullptr), -5000);
}

// Symbol heights outside the histograms (0..89) are left out, never
// written past them.
TEST_F(CorrectionByFormat, HeightsOutsideTheHistogramsAreLeftOut) {
  TMRZ_Options* td3 = Format("ID3_ICAO");
  ASSERT_NE(td3, nullptr);
  Options().Conflict_Symbols_Correction = false;
  MrzRecord mrz({kTd3Line1, kTd3Line2});
  for (int l = 0; l < 2; ++l)
    for (int k = 0; k < 44; ++k) {
      TRect& r = mrz.At(l, k).SymbolRect;
      r.bottom = r.top + (k % 2 ? 400 : -50);
    }
  ASSERT_EQ(CorrectErrorsByFormat(nullptr, 0, IppiSize{}, 20, &mrz.field, td3), 0);
  EXPECT_EQ(Line(mrz.field, 1), kTd3Line2);
}

TEST(HistogramMean, MeanOfTheBins) {
  std::vector<int32_t> bins(90, 0);
  int32_t mean = -1;
  float f = -1;
  EXPECT_EQ(HistogramBinMean(bins.data(), 0, 89, &mean, &f), -1);
  EXPECT_EQ(mean, 0);
  bins[30] = 1, bins[31] = 1;
  ASSERT_EQ(HistogramBinMean(bins.data(), 0, 89, &mean, &f), 0);
  EXPECT_FLOAT_EQ(f, 30.5f);
  EXPECT_EQ(mean, 30);  // half to even
}

TEST(ConflictCouples, WeakReferencesChangeNothing) {
  MrzRecord mrz({"O0O0"});
  mrz.At(0, 1).CandidatesCount = 2;
  mrz.At(0, 1).ListOfCandidates[1].SymbolCode = 'O';
  mrz.At(0, 1).ListOfCandidates[1].SymbolProbability = 90;
  std::vector<uint8_t> image(200 * 200, 200);
  const int32_t rect[4] = {10, 100, 20, 120};
  EXPECT_EQ(
      CorrectConflictCouple(image.data(), 200, IppiSize{200, 200}, &mrz.field, '0', 0.87f, rect, 'O', 0.80f, rect), 0);
  EXPECT_EQ(Line(mrz.field, 0), "O0O0");
  EXPECT_EQ(mrz.At(0, 1).ListOfCandidates[0].SymbolProbability, 95u);
  EXPECT_EQ(mrz.At(0, 1).ListOfCandidates[0].Reserved, 0);
}

TEST(ConflictCouples, ReferencesKeepTheWidestMargin) {
  ModuleOptions saved = Options();
  Options().ConflictCoupleCount = 1;
  Options().ConflictCouples[0] = ConflictCouple{};
  Options().ConflictCouples[0].FirstChar = '0';
  Options().ConflictCouples[0].SecondChar = 'O';
  EXPECT_EQ(ResetConflictCouples(), 1);
  TSymbolResult a = MakeSymbol('0', 0, 0, 95);
  a.CandidatesCount = 2;
  a.ListOfCandidates[1].SymbolCode = 'O';
  a.ListOfCandidates[1].SymbolProbability = 90;
  TSymbolResult b = MakeSymbol('0', 0, 5, 93);  // margin 93: wider
  CollectConflictReferences(a);
  CollectConflictReferences(b);
  const ConflictCouple& c = Options().ConflictCouples[0];
  EXPECT_FLOAT_EQ(c.FirstProb, 0.93f);
  EXPECT_FLOAT_EQ(c.FirstMargin, 0.93f);
  EXPECT_EQ(c.FirstRect[0], b.SymbolRect.left);
  EXPECT_EQ(c.SecondProb, 0.0f);
  Options() = saved;
}

}  // namespace

// After the corrections no MRZ line holds a character outside A-Z, 0-9 and
// the filler: an unread mark or a stray code gives way to the first
// candidate that is an MRZ character, at most as sure as the mark; without
// one the position reads as the filler.
TEST(UnreadSymbols, EveryLineEndsInMrzCharacters) {
  struct Case {
    const char* what;
    std::vector<std::pair<char, uint32_t>> candidates;
    char code;
    uint32_t probability;
    uint32_t count;
  };
  const Case cases[] = {
      {"a read letter stays", {{'M', 71}, {'N', 60}}, 'M', 71, 2},
      {"the mark gives way to the letter behind it", {{'?', 50}, {'M', 71}, {'N', 60}}, 'M', 50, 2},
      {"a weaker letter keeps its own probability", {{'?', 50}, {'E', 30}}, 'E', 30, 1},
      {"stray codes drop out", {{'?', 50}, {'*', 40}, {'8', 45}}, '8', 45, 1},
      {"no candidate at all reads as the filler", {{'?', 0}}, '<', 0, 1},
      {"an empty list reads as the filler", {}, '<', 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MrzRecord record({kTd3Line1, kTd3Line2});
    TSymbolResult& s = record.At(0, 5);
    s.CandidatesCount = static_cast<uint32_t>(c.candidates.size());
    for (size_t k = 0; k < c.candidates.size(); ++k) {
      s.ListOfCandidates[k].SymbolCode = static_cast<uint8_t>(c.candidates[k].first);
      s.ListOfCandidates[k].SymbolProbability = c.candidates[k].second;
    }
    const bool readAlready = !c.candidates.empty() && c.candidates[0].first == c.code;
    EXPECT_EQ(ResolveUnreadSymbols(&record.field), readAlready ? 0 : 1);
    EXPECT_EQ(static_cast<char>(s.ListOfCandidates[0].SymbolCode), c.code);
    EXPECT_EQ(s.ListOfCandidates[0].SymbolProbability, c.probability);
    EXPECT_EQ(s.CandidatesCount, c.count);
    // The rest of the lines is untouched.
    std::string l1 = kTd3Line1;
    l1[5] = c.code;
    EXPECT_EQ(Line(record.field, 0), l1);
    EXPECT_EQ(Line(record.field, 1), kTd3Line2);
  }
  EXPECT_EQ(ResolveUnreadSymbols(nullptr), -5000);
}
