/*
 * Runs ParserStringsResult on hand-built MRZ lines and checks the fields, quality record and error
 * codes that come back. The fixture loads the shipped format table, and its Parse wraps lines and
 * optional JSON parameters into an input list. Results are then read from module-wide state
 * through ModuleTextResult and ModuleQualityResult, so a check must follow the Parse it belongs to
 * and come before the next one. Settings made through SetParamsDravlik also outlast a single
 * Parse.
 */
#include "quorzel/reader/strings_parser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../formats/MrzTestSupport.h"
#include "quorzel/reader/checksum_recalc.h"
#include "quorzel/reader/module_options.h"

using namespace quorzel;
using namespace qztest;

namespace {

// One zeroed field in the module's own record memory.
void OneField(TDocVisualExtendedInfo& info) {
  info.pArrayFields = static_cast<TDocVisualExtendedField*>(AllocRecordMemory(sizeof(TDocVisualExtendedField)));
  info.nFields = info.nCapacity = 1;
}

class StringsParser : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadMRZDescriptionsFrom(ShippedIni())); }
  // The last results and the format table live in the module, not in the fixture, so both are
  // dropped here to give the next test a clean start.
  void TearDown() override {
    ResetModuleOutput();
    FreeMRZDescriptions();
  }
  // The lines as the caller hands them: one text result with an MRZ field.
  int32_t Parse(const std::vector<std::string>& lines, const std::string& params = "") {
    // The input is kept in members because entries_ holds raw pointers into it; a fresh record
    // list replaces the one from an earlier Parse.
    input_fields_ = std::make_unique<RecordList>();
    OneField(input_fields_->info);
    FillMrzRecord(input_fields_->info.pArrayFields[0], lines);
    params_ = params;
    entries_[0] = TResultContainer{3, 0, 12, reinterpret_cast<uint8_t*>(&input_fields_->info), 0, nullptr, 0, 0};
    // The length counts only the JSON characters, without a terminating zero. The pointer refers
    // to params_, so params_ must be assigned first.
    entries_[1] = TResultContainer{47, 0, static_cast<uint32_t>(params_.size()),
                                   reinterpret_cast<uint8_t*>(params_.data()), 0, nullptr, 0, 0};
    // The second entry is always filled in, but the count hides it when there are no parameters.
    TResultContainerList input{params.empty() ? 1u : 2u, entries_};
    return ParserStringsResult(&input, &output_);
  }
  std::string Text(int type) const {
    const TDocVisualExtendedInfo& info = ModuleTextResult();
    for (uint32_t i = 0; i < info.nFields; ++i)
      if (info.pArrayFields[i].wFieldType == type && info.pArrayFields[i].Buf_Text)
        return info.pArrayFields[i].Buf_Text;
    return "<none>";
  }
  FixedToday today_{2010, 1, 1};
  std::unique_ptr<RecordList> input_fields_;
  std::string params_;
  TResultContainer entries_[2]{};
  TResultContainerList* output_ = nullptr;
};

// The expected values leave out the check digit: "L898902C36" in the TD3 line gives the number
// L898902C3, and the 6 is its check digit.
struct Specimen {
  const char* name;
  std::vector<std::string> lines;
  const char* number;
  const char* birth;
  const char* expiry;
};

// The specimens of ICAO Doc 9303 Parts 4 to 7.
TEST_F(StringsParser, IcaoSpecimensGiveTheirFieldsWithValidCheckDigits) {
  const Specimen specimens[] = {
      {"TD3", {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "L898902C36UTO7408122F1204159ZE184226B<<<<<10"},
       "L898902C3", "740812", "120415"},
      {"TD1", {"I<UTOD231458907<<<<<<<<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<6", "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"},
       "D23145890", "740812", "120415"},
      {"TD2", {"I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "D231458907UTO7408122F1204159<<<<<<<6"},
       "D23145890", "740812", "120415"},
      {"MRV-A", {"V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "L8988901C4XXX4009078F96121096ZE184226B<<<<<<"},
       "L8988901C", "400907", "961210"},
      {"MRV-B", {"V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "L8988901C4XXX4009078F9612109<<<<<<<<"},
       "L8988901C", "400907", "961210"},
  };
  for (const Specimen& s : specimens) {
    SCOPED_TRACE(s.name);
    ASSERT_EQ(Parse(s.lines), 0);
    ASSERT_NE(output_, nullptr);
    // The list order is fixed: text result first, quality record second.
    ASSERT_EQ(output_->Count, 2u);
    EXPECT_EQ(output_->List[0].result_type, 3u);
    EXPECT_EQ(output_->List[1].result_type, 7u);
    EXPECT_EQ(output_->List[1].buf_length, 11424u);
    EXPECT_EQ(Text(2), s.number);
    EXPECT_EQ(Text(5), s.birth);
    EXPECT_EQ(Text(3), s.expiry);
    const TDocMRZTestQuality& q = ModuleQualityResult();
    // The visa formats have no composite check digit, yet they too must report 1.
    EXPECT_EQ(q.CHECK_SUMS, 1);
    EXPECT_EQ(q.StrCount, static_cast<int32_t>(s.lines.size()));
    const TDocVisualExtendedField& mrz = ModuleTextResult().pArrayFields[0];
    EXPECT_EQ(mrz.wFieldType, 51);
    EXPECT_GT(ModuleTextResult().nFields, 5u);
  }
}

// The birth date holds a letter O for a zero. With weights 7, 3, 1, 740812 sums to 122, which
// matches the printed digit 2; with O counted as 24 the sum is 146, giving 6.
TEST_F(StringsParser, DatesAreCorrectedOnlyWithTheCorrectionsOn) {
  const std::vector<std::string> lines = {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                                          "L898902C36UTO74O8122F1204159ZE184226B<<<<<10"};
  ASSERT_EQ(Parse(lines), 0);
  EXPECT_EQ(ModuleQualityResult().CHECK_SUMS, 1);
  EXPECT_NE(Text(51).find("7408122F"), std::string::npos);
  int32_t off = 0;
  ASSERT_EQ(SetParamsDravlik(4, &off), 0);
  ASSERT_EQ(Parse(lines), 0);
  EXPECT_NE(Text(51).find("74O8122F"), std::string::npos);
  // Turns the corrections back on, because SetUp does not reset this setting for later tests.
  off = 1;
  SetParamsDravlik(4, &off);
}

// Tells three failures apart: -5001 when the input has no text result, -5002 when the text result
// has no MRZ strings field, and -5000 when the lines fit no format. Even a null input leaves a
// two-entry list with no text fields.
TEST_F(StringsParser, MissingPiecesFailWithAValidOutputList) {
  TResultContainerList* out = nullptr;
  EXPECT_EQ(ParserStringsResult(nullptr, &out), -5001);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Count, 2u);
  EXPECT_EQ(ModuleTextResult().nFields, 0u);
  EXPECT_EQ(ParserStringsResult(nullptr, nullptr), -5001);
  TResultContainer image{1, 0, 0, nullptr, 0, nullptr, 0, 0};
  TResultContainerList only_image{1, &image};
  EXPECT_EQ(ParserStringsResult(&only_image, &out), -5001);
  // A text result without an MRZ strings field.
  RecordList fields;
  OneField(fields.info);
  fields.info.pArrayFields[0].wFieldType = 2;
  TResultContainer text{3, 0, 12, reinterpret_cast<uint8_t*>(&fields.info), 0, nullptr, 0, 0};
  TResultContainerList no_mrz{1, &text};
  EXPECT_EQ(ParserStringsResult(&no_mrz, &out), -5002);
  EXPECT_EQ(Parse({"NOT AN MRZ"}), -5000);
}

TEST_F(StringsParser, ExpiryShiftComesFromTheProcessParameters) {
  Parse({"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "L898902C36UTO7408122F1204159ZE184226B<<<<<10"},
        R"({"processParam":{"shiftExpiryDate":600}})");
  // 600 is cut to the upper limit of 480. A value beyond the int32 range, such as 3000000000
  // below, gives 0 instead of the limit, as do a missing key and text that is not JSON.
  EXPECT_EQ(ShiftExpiryDate, 480);
  const std::pair<std::string, int32_t> cases[] = {
      {R"({"processParam":{"shiftExpiryDate":-12}})", -12},
      {R"({"other":1})", 0},
      {R"({"processParam":{"shiftExpiryDate":3000000000}})", 0},
      {"not json", 0},
  };
  for (const auto& [text, months] : cases) {
    std::string body = text;
    TResultContainer c{47, 0, static_cast<uint32_t>(body.size()), reinterpret_cast<uint8_t*>(body.data()), 0, nullptr, 0, 0};
    TResultContainerList list{1, &c};
    EXPECT_EQ(ReadShiftExpiryDate(&list), months) << text;
  }
}

}  // namespace
