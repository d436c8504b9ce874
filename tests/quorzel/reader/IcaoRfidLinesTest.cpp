// The ICAO lines for chip access added to the fields of a read: the
// three-line and the two-line layouts, the Chinese permits and the faults.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../formats/MrzTestSupport.h"
#include "ReaderTestSupport.h"
#include "quorzel/reader/icao_rfid_lines.h"

namespace {

using namespace qztest;

constexpr int kIcaoRfid = 464;

// The shipped table with national copies of an ICAO format that carry the
// option `option` ("" for none); `names` lists the formats in order.
std::string NationalTable(const std::string& source, const std::vector<std::string>& names,
                          const std::string& national, const std::string& option) {
  std::string text = RenamedCopies(source, names);
  const std::string head = "[" + national + "]\n";
  const size_t at = text.find(head);
  if (at != std::string::npos && !option.empty()) text.insert(at + head.size(), option + "=1\n");
  return text;
}

class IcaoRfidLines : public ::testing::Test {
 protected:
  void TearDown() override { FreeMRZDescriptions(); }
  void Load(const std::string& text) {
    FreeMRZDescriptions();
    ini_ = std::make_unique<IniFixture>(text);
    ASSERT_TRUE(LoadMRZDescriptionsFrom(ini_->path()));
  }
  // Parses the lines with the named format into a fresh result.
  void Parse(const std::string& format, const std::vector<std::string>& lines) {
    list_ = std::make_unique<RecordList>();
    TMRZ_Options* f = FormatNamed(format);
    ASSERT_NE(f, nullptr) << format;
    ASSERT_EQ(SetMemForResultByFormat(&list_->info, f), 0);
    FillMrzRecord(list_->info.pArrayFields[0], lines);
    list_->info.nFields = 1;
    ASSERT_EQ(Field0_ParserByFormat(&list_->info, f), 0);
  }
  // A result of the MRZ lines and hand-made one-line fields.
  void Build(const std::vector<std::string>& lines, const std::vector<std::pair<int, std::string>>& fields) {
    list_ = std::make_unique<RecordList>();
    TDocVisualExtendedInfo& info = list_->info;
    info.nCapacity = static_cast<uint32_t>(fields.size() + 1);
    info.pArrayFields =
        static_cast<TDocVisualExtendedField*>(AllocRecordMemory(info.nCapacity * sizeof(TDocVisualExtendedField)));
    FillMrzRecord(info.pArrayFields[0], lines);
    for (size_t i = 0; i < fields.size(); ++i) {
      TDocVisualExtendedField& f = info.pArrayFields[i + 1];
      FillMrzRecord(f, {fields[i].second});
      f.wFieldType = static_cast<uint16_t>(fields[i].first);
    }
    info.nFields = info.nCapacity;
  }
  int32_t Run() { return SetField_MRZ_Strings_With_Correct_CheckSums(&quality_, &list_->info); }
  const TDocVisualExtendedField* Added() const { return list_->Find(kIcaoRfid); }
  std::vector<std::string> AddedLines() const {
    std::vector<std::string> lines;
    const TDocVisualExtendedField* f = Added();
    if (!f || !f->Buf_Text) return lines;
    EXPECT_EQ(f->Buf_Length, static_cast<int32_t>(std::strlen(f->Buf_Text) + 1));
    std::string text = f->Buf_Text;
    for (size_t at; (at = text.find('^')) != std::string::npos; text.erase(0, at + 1)) lines.push_back(text.substr(0, at));
    lines.push_back(text);
    return lines;
  }

  std::unique_ptr<IniFixture> ini_;
  std::unique_ptr<RecordList> list_;
  TDocMRZTestQuality quality_{};
};

TEST_F(IcaoRfidLines, ThreeLinesFromTheFieldsOfAnId1Card) {
  Load(NationalTable("ID1_ICAO", {"ID1_ICAO", "ID1_Card_UTO"}, "ID1_Card_UTO", "ADD_MRZLines_ICAO_RFID"));
  Parse("ID1_Card_UTO", {kTd1Line1, kTd1Line2, kTd1Line3});
  const uint32_t before = list_->info.nFields;
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(list_->info.nFields, before + 1);
  const TDocVisualExtendedField* f = Added();
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->FieldName, "MRZ Strings ICAO for RFID");
  ASSERT_EQ(f->StringsCount, 3);
  for (int l = 0; l < 3; ++l) EXPECT_EQ(f->StringsResult[l].SymbolsCount, 30u);
  // The document number and its check digit, the optional data and the
  // separate name parts are not taken over; everything else keeps its place.
  EXPECT_EQ(AddedLines(), (std::vector<std::string>{"I<UTO<<<<<<<<<<<<<<<<<<<<<<<<<", kTd1Line2, kTd1Line3}));
  EXPECT_EQ(f->Buf_Length, 93);
}

TEST_F(IcaoRfidLines, ChineseCardTakesItsNumberFromTheCustomerIdentifier) {
  Load(NationalTable("ID1_ICAO", {"ID1_ICAO", "ID1_Card_UTO"}, "ID1_Card_UTO", "ADD_MRZLines_ICAO_RFID"));
  // Characters 1-10 and 14-20 of the identifier, and the state CHN twice.
  Build({kTd1Line1, kTd1Line2, kTd1Line3}, {{0, "C<"}, {108, "1234567890XYZ7654321"}, {5, "7408"}});
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(AddedLines(), (std::vector<std::string>{"C<CHN1234567890<<<<<<<<<<<<<<<",
                                                    "7408<<<<7654321CHN<<<<<<<<<<<<",
                                                    "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<"}));
}

TEST_F(IcaoRfidLines, TwoLinesFromTheFieldsOfAPassport) {
  Load(NationalTable("ID3_ICAO", {"ID3_ICAO", "ID3_Pass_UTO"}, "ID3_Pass_UTO", "ADD_MRZLines_ID3_ICAO_RFID"));
  Parse("ID3_Pass_UTO", {kTd3Line1, kTd3Line2});
  ASSERT_EQ(Run(), 0);
  const TDocVisualExtendedField* f = Added();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(AddedLines(), (std::vector<std::string>{kTd3Line1, kTd3Line2}));
  EXPECT_EQ(f->Buf_Length, 90);
  EXPECT_STREQ(f->FieldMask, "TWO STRINGS");
  EXPECT_EQ(f->Validity, 0);
  ASSERT_EQ(f->StringsCount, 2);
  const TDocVisualExtendedField* number = list_->Find(2);
  ASSERT_NE(number, nullptr);
  // A placed character brings the symbol of its field; the rest are fillers.
  const TSymbolResult& placed = f->StringsResult[1].StringResult[0];
  EXPECT_EQ(std::memcmp(&placed, &number->StringsResult[0].StringResult[0], sizeof placed), 0);
  EXPECT_EQ(placed.ListOfCandidates[0].SymbolCode, static_cast<uint32_t>('L'));
  bool filler_found = false;
  for (uint32_t k = 0; k < 44; ++k) {
    const TSymbolResult& s = f->StringsResult[0].StringResult[k];
    if (s.SymbolRect.right != 0) continue;
    filler_found = true;
    EXPECT_EQ(s.CandidatesCount, 1u);
    EXPECT_EQ(s.ListOfCandidates[0].SymbolCode, static_cast<uint32_t>('<'));
    EXPECT_EQ(s.ListOfCandidates[0].SymbolProbability, 0u);
  }
  EXPECT_TRUE(filler_found);
}

TEST_F(IcaoRfidLines, ChinesePermitWithoutStateFieldKeepsOnlyTheChipFields) {
  Load(NationalTable("ID3_ICAO", {"ID3_ICAO", "ID3_Pass_UTO"}, "ID3_Pass_UTO", "ADD_MRZLines_ID3_ICAO_RFID"));
  struct Case {
    const char* code;
    const char* line2;
  } cases[] = {
      // Name and sex only for the codes CR and CF.
      {"CS", "L898902C36<<<7408122<1204159<<<<<<<<<<<<<<<<"},
      {"CR", "L898902C36<<<7408122F1204159<<<<<<<<<<<<<<<<"},
  };
  for (const Case& c : cases) {
    Build({kTd3Line1, kTd3Line2}, {{0, c.code},
                                   {2, "L898902C3"},
                                   {80, "6"},
                                   {26, "UTO"},
                                   {5, "740812"},
                                   {81, "2"},
                                   {12, "F"},
                                   {3, "120415"},
                                   {82, "9"},
                                   {25, "ERIKSSON<<ANNA"}});
    ASSERT_EQ(Run(), 0) << c.code;
    const std::string name = std::string(c.code) == "CR" ? "ERIKSSON<<ANNA" : "<<<<<<<<<<<<<<";
    EXPECT_EQ(AddedLines(), (std::vector<std::string>{std::string(c.code) + "CHN" + name + std::string(25, '<'),
                                                      c.line2}))
        << c.code;
  }
  // With a state field the code is an ordinary one.
  Build({kTd3Line1, kTd3Line2}, {{0, "CS"}, {1, "UTO"}});
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(AddedLines(), (std::vector<std::string>{"CSUTO" + std::string(39, '<'), std::string(44, '<')}));
}

TEST_F(IcaoRfidLines, NothingAddedWithoutOptionOrMrzField) {
  ASSERT_TRUE(LoadMRZDescriptionsFrom(ShippedIni()));
  Parse("ID3_ICAO", {kTd3Line1, kTd3Line2});
  const uint32_t before = list_->info.nFields;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(list_->info.nFields, before);
  EXPECT_EQ(Added(), nullptr);

  Build({kTd3Line1, kTd3Line2}, {{2, "L898902C3"}});
  list_->info.pArrayFields[0].wFieldType = 50;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(list_->info.nFields, 2u);
}

TEST_F(IcaoRfidLines, Faults) {
  Load(NationalTable("ID1_ICAO", {"ID1_Card_UTO"}, "ID1_Card_UTO", "ADD_MRZLines_ICAO_RFID"));
  Parse("ID1_Card_UTO", {kTd1Line1, kTd1Line2, kTd1Line3});
  const uint32_t before = list_->info.nFields;
  // Without the ICAO layout the field is appended all the same.
  EXPECT_EQ(Run(), -5005);
  EXPECT_EQ(list_->info.nFields, before + 1);
  EXPECT_NE(Added(), nullptr);

  Build({"0123", "4567"}, {});  // lines of no format
  EXPECT_EQ(Run(), -5005);
  EXPECT_EQ(Added(), nullptr);

  EXPECT_EQ(SetField_MRZ_Strings_With_Correct_CheckSums(nullptr, &list_->info), -5001);
  EXPECT_EQ(SetField_MRZ_Strings_With_Correct_CheckSums(&quality_, nullptr), -5001);
  TDocVisualExtendedInfo empty{};
  EXPECT_EQ(SetField_MRZ_Strings_With_Correct_CheckSums(&quality_, &empty), -5003);
}

}  // namespace
