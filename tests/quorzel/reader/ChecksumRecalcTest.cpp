#include "quorzel/reader/checksum_recalc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../formats/MrzTestSupport.h"
#include "quorzel/reader/module_options.h"

using namespace quorzel;
using namespace qztest;

namespace {

// The TD3 specimen of ICAO Doc 9303 Part 4, parsed as a read leaves it.
class ChecksumRecalc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadMRZDescriptionsFrom(ShippedIni()));
    td3_ = FormatNamed("ID3_ICAO");
    ASSERT_NE(td3_, nullptr);
    ASSERT_NO_FATAL_FAILURE(ParseAndTest(*td3_, {kLine1, kLine2}, list_, quality_));
    for (size_t i = 0; i < ListMRZDescriptions.size(); ++i)
      if (ListMRZDescriptions[i].format.get() == td3_) list_.info.pArrayFields[0].FontLayerNumber = static_cast<uint16_t>(i);
    input_ = TResultContainer{3, 0, sizeof(TDocVisualExtendedInfo), reinterpret_cast<uint8_t*>(&list_.info), 0, nullptr, 0, 0};
  }
  void TearDown() override { FreeMRZDescriptions(); }
  void Edit(int type, const std::string& text) {
    TDocVisualExtendedField* f = list_.Find(type);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::strlen(f->Buf_Text), text.size());
    std::memcpy(f->Buf_Text, text.data(), text.size());
  }
  uint32_t MrzCode(int line, int column) const {
    return list_.info.pArrayFields[0].StringsResult[line].StringResult[column].ListOfCandidates[0].SymbolCode;
  }
  static constexpr const char* kLine1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
  static constexpr const char* kLine2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
  FixedToday today_{2010, 1, 1};
  TMRZ_Options* td3_ = nullptr;
  RecordList list_;
  TDocMRZTestQuality quality_{};
  TResultContainer input_{};
};

TEST_F(ChecksumRecalc, UnchangedSpecimenKeepsValidCheckDigits) {
  TResultContainer* out = nullptr;
  ASSERT_EQ(ReCalcCheckSums(&input_, &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->result_type, 7u);
  EXPECT_EQ(out->buf_length, 11424u);
  EXPECT_EQ(reinterpret_cast<TDocMRZTestQuality*>(out->buffer)->CHECK_SUMS, 1);
  EXPECT_EQ(list_.Text(51).substr(0, 44), kLine1);
}

TEST_F(ChecksumRecalc, AnEditedDocumentNumberReachesTheMrzAndFailsItsCheckDigit) {
  Edit(2, "X898902C3");
  TResultContainer* out = nullptr;
  ASSERT_EQ(ReCalcCheckSums(&input_, &out), 0);
  EXPECT_EQ(MrzCode(1, 0), static_cast<uint32_t>('X'));
  EXPECT_EQ(list_.Text(51).substr(45, 44), std::string("X898902C36UTO7408122F1204159ZE184226B<<<<<10"));
  EXPECT_EQ(ModuleQualityResult().CHECK_SUMS, 0);
}

TEST_F(ChecksumRecalc, SpacesAndNonLatinFieldsLeaveTheMrzAlone) {
  Edit(2, " 898902C3");
  TResultContainer* out = nullptr;
  ASSERT_EQ(ReCalcCheckSums(&input_, &out), 0);
  EXPECT_EQ(MrzCode(1, 0), static_cast<uint32_t>('L'));
  Edit(2, "X898902C3");
  list_.Find(2)->wLCID = 1049;
  ASSERT_EQ(ReCalcCheckSums(&input_, &out), 0);
  EXPECT_EQ(MrzCode(1, 0), static_cast<uint32_t>('L'));
  EXPECT_EQ(ModuleQualityResult().CHECK_SUMS, 1);
}

// A caller's text is read no further than the size its record gives.
TEST_F(ChecksumRecalc, ATextIsReadNoFurtherThanItsSize) {
  Edit(2, "XY98902C3");
  list_.Find(2)->Buf_Length = 1;
  TResultContainer* out = nullptr;
  ASSERT_EQ(ReCalcCheckSums(&input_, &out), 0);
  EXPECT_EQ(MrzCode(1, 0), static_cast<uint32_t>('X'));
  EXPECT_EQ(MrzCode(1, 1), static_cast<uint32_t>('8'));
}

// A caller's line that counts symbols but holds no symbol array is a bad
// record: the call refuses it and changes nothing, whether the line is one of
// the MRZ strings field or of a document field.
TEST_F(ChecksumRecalc, RefusesALineThatCountsSymbolsItDoesNotHold) {
  Edit(2, "X898902C3");
  for (int type : {51, 2}) {
    SCOPED_TRACE(type);
    TStringResultSDK& line = list_.Find(type)->StringsResult[type == 51 ? 1 : 0];
    TSymbolResult* symbols = line.StringResult;
    line.StringResult = nullptr;
    TResultContainer* out = nullptr;
    EXPECT_EQ(ReCalcCheckSums(&input_, &out), -5002);
    line.StringResult = symbols;
    EXPECT_EQ(MrzCode(1, 0), static_cast<uint32_t>('L'));
  }
}

TEST_F(ChecksumRecalc, RefusesMissingOrWrongInput) {
  TResultContainer* out = nullptr;
  EXPECT_EQ(ReCalcCheckSums(nullptr, &out), -5001);
  EXPECT_EQ(ReCalcCheckSums(&input_, nullptr), -5001);
  TResultContainer wrong = input_;
  wrong.result_type = 7;
  EXPECT_EQ(ReCalcCheckSums(&wrong, &out), -5002);
  list_.info.pArrayFields[0].FontLayerNumber = static_cast<uint16_t>(ListMRZDescriptions.size());
  EXPECT_EQ(ReCalcCheckSums(&input_, &out), -5002);
  EXPECT_NE(out, nullptr);  // the container is set up before the index is checked
}

}  // namespace
