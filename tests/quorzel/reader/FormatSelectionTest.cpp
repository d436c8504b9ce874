// Choice of the MRZ format for recognised lines and the shaping of the
// lines to it.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../formats/MrzTestSupport.h"
#include "ReaderTestSupport.h"
#include "quorzel/reader/format_selection.h"

namespace {

using namespace qztest;

// ICAO Doc 9303 visa specimens (MRV-A and MRV-B).
const std::string kMrvALine1 = "V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
const std::string kMrvALine2 = "L8988901C4XXX4009078F96121096ZE184226B<<<<<<";
const std::string kMrvBLine1 = "V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<";
const std::string kMrvBLine2 = "L8988901C4XXX4009078F9612109<<<<<<<<";

class FormatSelection : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadMRZDescriptionsFrom(ShippedIni())); }
  void TearDown() override { FreeMRZDescriptions(); }
  void Load(const std::string& text) {
    FreeMRZDescriptions();
    ini_ = std::make_unique<IniFixture>(text);
    ASSERT_TRUE(LoadMRZDescriptionsFrom(ini_->path()));
  }
  // Runs the selection on the lines; answers the selected name or "-".
  std::string Select(const std::vector<std::string>& lines, int32_t* result = nullptr) {
    list_ = std::make_unique<RecordList>();
    list_->info.pArrayFields = static_cast<TDocVisualExtendedField*>(AllocRecordMemory(sizeof(TDocVisualExtendedField)));
    list_->info.nFields = list_->info.nCapacity = 1;
    FillMrzRecord(list_->info.pArrayFields[0], lines);
    return Run(result);
  }
  std::string Run(int32_t* result = nullptr) {
    int32_t index = 99;
    const int32_t r = GetFormatMRZbyStrings(&list_->info, &ListMRZDescriptions, &index);
    if (result) *result = r;
    if (r != 0) {
      EXPECT_EQ(index, -1);
      return "-";
    }
    EXPECT_EQ(Mrz().FontLayerNumber, index);
    return ListMRZDescriptions[static_cast<size_t>(index)].format->MRZ_Name;
  }
  TDocVisualExtendedField& Mrz() { return list_->info.pArrayFields[0]; }
  std::unique_ptr<IniFixture> ini_;
  std::unique_ptr<RecordList> list_;
};

TEST_F(FormatSelection, IcaoSpecimens) {
  struct Case {
    std::vector<std::string> lines;
    const char* name;
  } cases[] = {
      {{kTd3Line1, kTd3Line2}, "ID3_ICAO"},
      {{kTd1Line1, kTd1Line2, kTd1Line3}, "ID1_ICAO"},
      {{kTd2Line1, kTd2Line2}, "ID2_ICAO"},
      {{kMrvALine1, kMrvALine2}, "ID3_ICAO_VISA"},
      {{kMrvBLine1, kMrvBLine2}, "ID2_ICAO_VISA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Select(c.lines), c.name) << c.lines[0];
    EXPECT_EQ(Mrz().Reserved2, static_cast<uint32_t>(FormatNamed(c.name)->diDocType));
  }
}

TEST_F(FormatSelection, MissingInput) {
  int32_t index = 7;
  EXPECT_EQ(GetFormatMRZbyStrings(nullptr, &ListMRZDescriptions, &index), -5001);
  EXPECT_EQ(index, -1);
  RecordList empty;
  index = 7;
  EXPECT_EQ(GetFormatMRZbyStrings(&empty.info, &ListMRZDescriptions, &index), -5001);
  EXPECT_EQ(index, -1);
  std::vector<NamedFormat> none;
  Select({kTd3Line1, kTd3Line2});
  EXPECT_EQ(GetFormatMRZbyStrings(&list_->info, &none, &index), -5001);
}

TEST_F(FormatSelection, ThisMarkerInTheFirstFivePositionsStops) {
  std::string line1 = kTd3Line1;
  line1.replace(2, 5, "THIS<");
  int32_t result = 0;
  EXPECT_EQ(Select({line1, kTd3Line2}, &result), "-");
  EXPECT_EQ(result, -5000);
  EXPECT_EQ(LineText(&Mrz(), 0), line1);

  line1 = kTd3Line1;
  line1.replace(5, 5, "THIS<");
  EXPECT_EQ(Select({line1, kTd3Line2}), "ID3_ICAO");
}

TEST_F(FormatSelection, LongTwoLineMrzFallsBackToThePassportFormat) {
  const std::string long1 = kTd3Line1 + "<<<<<", long2 = kTd3Line2 + "<<<<<";
  EXPECT_EQ(Select({long1, long2}), "ID3_ICAO");
  EXPECT_EQ(LineText(&Mrz(), 0), kTd3Line1);  // cut to 44
  int32_t result = 0;
  EXPECT_EQ(Select({long1, kTd3Line2}, &result), "-");
  EXPECT_EQ(result, -5000);
}

TEST_F(FormatSelection, ShortLinesArePaddedWithQuestionMarks) {
  EXPECT_EQ(Select({kTd3Line1.substr(0, 42), kTd3Line2.substr(0, 42)}), "ID3_ICAO");
  for (int l = 0; l < 2; ++l) {
    ASSERT_EQ(Mrz().StringsResult[l].SymbolsCount, 44u);
    const TSymbolResult* s = Mrz().StringsResult[l].StringResult;
    const int32_t width = s[0].SymbolRect.right - s[0].SymbolRect.left;
    for (int k = 42; k < 44; ++k) {
      EXPECT_EQ(s[k].CandidatesCount, 1u);
      EXPECT_EQ(s[k].ListOfCandidates[0].SymbolCode, static_cast<uint32_t>('?'));
      EXPECT_EQ(s[k].ListOfCandidates[0].SymbolProbability, 50u);
      EXPECT_EQ(s[k].SymbolRect.left, s[k - 1].SymbolRect.right + 2);
      EXPECT_EQ(s[k].SymbolRect.right - s[k].SymbolRect.left, width);
    }
  }
}

TEST_F(FormatSelection, JunkBeforeTheFirstLineIsTrimmed) {
  const std::string junk1 = "KX" + kTd3Line1;
  list_ = std::make_unique<RecordList>();
  list_->info.pArrayFields = static_cast<TDocVisualExtendedField*>(AllocRecordMemory(sizeof(TDocVisualExtendedField)));
  list_->info.nFields = list_->info.nCapacity = 1;
  FillMrzRecord(Mrz(), {junk1, "<" + kTd3Line2});
  // Line 2 starts one symbol left of the real start of line 1.
  for (uint32_t k = 0; k < Mrz().StringsResult[1].SymbolsCount; ++k) {
    Mrz().StringsResult[1].StringResult[k].SymbolRect.left += 12;
    Mrz().StringsResult[1].StringResult[k].SymbolRect.right += 12;
  }
  EXPECT_EQ(Run(), "ID3_ICAO");
  EXPECT_EQ(LineText(&Mrz(), 0), kTd3Line1);
  EXPECT_EQ(LineText(&Mrz(), 1), kTd3Line2);
}

TEST_F(FormatSelection, EqualScoresPreferTheLaterExceptTheVisaFormat) {
  Load(RenamedCopies("ID3_ICAO", {"PassA", "PassB"}));
  EXPECT_EQ(Select({kTd3Line1, kTd3Line2}), "PassB");
  Load(RenamedCopies("ID3_ICAO", {"PassA", "ID3_ICAO_VISA"}));
  EXPECT_EQ(Select({kTd3Line1, kTd3Line2}), "PassA");
}

TEST_F(FormatSelection, SerbianCardEditionsFollowSymbol28) {
  // Symbol 28 of the specimen's line 1 is a filler.
  Load(RenamedCopies("ID1_ICAO", {"ID1_Card_SRB_2008", "ID1_Card_SRB_2014"}));
  EXPECT_EQ(Select({kTd1Line1, kTd1Line2, kTd1Line3}), "ID1_Card_SRB_2008");
  Load(RenamedCopies("ID1_ICAO", {"ID1_Card_SRB_2014", "ID1_Card_SRB_2008"}));
  std::string line1 = kTd1Line1;
  line1[27] = '7';
  EXPECT_EQ(Select({line1, kTd1Line2, kTd1Line3}), "ID1_Card_SRB_2014");
}

TEST_F(FormatSelection, FailedSoftContextLeavesTheThresholdsAlone) {
  // A badly read passport: three stages fail for every candidate, and so
  // does the soft context check. The generic format's score (9 passed, 18
  // failed: 32) stays above the threshold of three all-fail stages (29).
  Load(RenamedCopies("ID3_ICAO", {"ID3_ICAO"}));
  const std::string line1 = "Y<UTIEDIK?SOK<<ARNA<MARBA<<<<<<<F<<<<<<<<<5<";
  const std::string line2 = "L896902C36UTQ740Y122F120415KZE184226B<<<<<WE";
  EXPECT_EQ(Select({line1, line2}), "ID3_ICAO");
  EXPECT_EQ(FormatNamed("ID3_ICAO")->CheckCounter, 9);
  EXPECT_EQ(FormatNamed("ID3_ICAO")->CheckNotCounter, 18);
}

TEST_F(FormatSelection, ReadOnlySelectionRetriedAfterStateCodeRepair) {
  std::string line1 = kTd3Line1;
  line1[4] = '0';  // "UT0": no such state
  EXPECT_EQ(Select({line1, kTd3Line2}), "ID3_ICAO");
  EXPECT_EQ(LineText(&Mrz(), 0), kTd3Line1);
  EXPECT_TRUE(FormatNamed("ID3_ICAO")->CheckCodesIsOK);  // the second run passed the code check
}

}  // namespace
