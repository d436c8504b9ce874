// Symbol probability, colour diagnosis, national-script values and chip
// optional data of the merge.
#include <gtest/gtest.h>

#include "LexFixture.h"
#include "LexRunFixture.h"
#include "LexSubFields.h"
#include "common/text/UtfConvert.h"
#include "lex/CLex.h"
#include "lex/LexMergeSupport.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "results/record_memory.h"
#include "results/records/chip_data_records.h"

namespace {

using lextest::Day;
using lextest::FieldEntry;
using lextest::MakeField;
using lextest::Text;
using lextest::TextFields;
using namespace Lex;

// The reference points into the buffer owned by the fields object and is valid only as long as
// that object lives.
const TDocVisualExtendedInfo& InfoOf(const TextFields& fields) {
  return *reinterpret_cast<const TDocVisualExtendedInfo*>(fields.container().buffer);
}

// One line of symbols, each with the given first-candidate probability (0
// candidates for a negative one).
void SetSymbols(TDocVisualExtendedField& field, const std::vector<int32_t>& probabilities) {
  field.ResizeStrings(0);
  field.ResizeStrings(1);
  field.StringsResult[0].ResizeSymbols(static_cast<uint32_t>(probabilities.size()));
  for (size_t i = 0; i < probabilities.size(); ++i) {
    TSymbolResult& s = field.StringsResult[0].StringResult[i];
    // A negative probability means no candidates at all, whereas 0 is a candidate with probability
    // 0. The clamp on the next line keeps -1 from turning into a huge unsigned number.
    s.CandidatesCount = probabilities[i] < 0 ? 0 : 1;
    s.ListOfCandidates[0] = {'A', static_cast<uint32_t>(std::max(probabilities[i], 0)), 0, 0, 0};
  }
}

// A null field gives -1. Otherwise the search starts at the largest int32 and takes the lowest
// probability above 0, so {99, 0, 97} gives 97 and symbols without candidates leave 2147483647. An
// asterisk in the text together with a symbol without candidates gives 50 in place of the minimum.
TEST(MergeSupport, LowestProbability) {
  EXPECT_EQ(getMinProbability(nullptr), -1);
  struct Case {
    const char* text;
    std::vector<int32_t> probabilities;
    int32_t expected;
  };
  const Case cases[] = {
      {"ABC", {99, 80, 97}, 80},
      {"ABC", {99, 0, 97}, 97},           // a probability of 0 is not seen
      {"A*C", {-1, -1, -1}, 50},          // no candidates, an asterisk
      {"A*C", {30, -1, 20}, 50},          // the asterisk wins even over a lower one
      {"ABC", {-1, -1}, 2147483647},      // no candidates, no asterisk
  };
  for (const Case& c : cases) {
    TextFields fields(17, 0, {{2, c.text, "{TEXT}"}});
    // The symbols are set apart from the text and need not match its length; the last row has two
    // symbols for three characters.
    SetSymbols(fields.field(0), c.probabilities);
    EXPECT_EQ(getMinProbability(&fields.field(0)), c.expected) << c.text;
  }
}

// Rows are chosen by type and LCID together. Type 8 with LCID 0 has two rows, and 132 is reported,
// from the one with isForSecurity set. Type 9 finds its row as well, but its diagnosis of 1 comes
// back with false.
TEST(MergeSupport, ColourDiagnosis) {
  const Json::Value colours = lextest::ParseJson(R"({"colorCheck": [
      {"fieldType": 8, "lcid": 0, "diagnose": 131, "isForSecurity": false},
      {"fieldType": 8, "lcid": 0, "diagnose": 132, "isForSecurity": true},
      {"fieldType": 9, "lcid": 0, "diagnose": 1, "isForSecurity": true},
      {"fieldType": 8, "lcid": 1049, "diagnose": 130, "isForSecurity": true}]})");
  struct Case {
    int32_t type, lcid;
    bool result;
    int32_t diagnose;
  };
  const Case cases[] = {{8, 0, true, 132}, {9, 0, false, 1}, {8, 1049, true, 130}, {2, 0, false, -7}};
  for (const Case& c : cases) {
    // No row holds -7, so finding it afterwards proves that the output was not written, as for
    // type 2, which has no row.
    int32_t diagnose = -7;
    EXPECT_EQ(colorCheck(colours, c.type, c.lcid, diagnose), c.result) << c.type << "/" << c.lcid;
    EXPECT_EQ(diagnose, c.diagnose);
  }
  int32_t diagnose = -7;
  // A null configuration and a null colorCheck member both have to count as having no rows.
  EXPECT_FALSE(colorCheck(Json::Value(), 8, 0, diagnose));
  EXPECT_FALSE(colorCheck(lextest::ParseJson(R"({"colorCheck": null})"), 8, 0, diagnose));
}

// Each test gets its own CLex and working list, while the sub-fields that the date masks refer to
// are loaded once for the suite.
class NationalValues : public lextest::LexFixture {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  void SetUp() override {
    LexFixture::SetUp();
    // Types 3, 4 and 5 are listed under class 1 and type 2 under class 3. The tests rely on this:
    // 3 and 5 are handled as dates and 2 as a plain number.
    lextest::Configure(lex_.config(), R"({"FieldClass": {"1": "3|4|5", "3": "2"}})");
    // Derived Latin dates are written in this format and also carry it as their mask.
    lex_.data().dateFormat = "dd.mm.yyyy";
  }
  CLex lex_;
  LexFieldList list_;
};

TEST_F(NationalValues, ArabicIndicDigitsGiveLatinValues) {
  // The LCID goes into the upper 16 bits and the type into the lower 16, so the two birth dates
  // have different words although both are of type 5.
  const uint32_t birth = (1025u << 16) | 5u;
  const uint32_t number = (1025u << 16) | 2u;
  const uint32_t persianBirth = (1065u << 16) | 5u;
  TextFields fields(17, 1,
                    {{birth, "\xD9\xA1\xD9\xA2.\xD9\xA0\xD9\xA8.\xD9\xA1\xD9\xA9\xD9\xA7\xD9\xA4",
                      "{DAY}.{MONTH_DD}.{YEAR}"},
                     {number, "L\xD9\xA8\xD9\xA9\xD9\xA8", "{TEXT}"},
                     {persianBirth, "\xDB\xB1\xDB\xB2.\xDB\xB0\xDB\xB8.\xDB\xB1\xDB\xB9\xDB\xB7\xDB\xB4",
                      "{DAY}.{MONTH_DD}.{YEAR}"}});
  // The list starts with the national birth date only. The merge has to add types 5 and 2 itself,
  // taking their texts from the source fields.
  list_.push_back(MakeField(static_cast<int32_t>(birth), {{17, "national", "", {}, 3}}));
  mergeArabicScriptValues(lex_, InfoOf(fields), list_, 17, 1);
  ASSERT_NE(list_.find(5), nullptr);
  ASSERT_EQ(list_.find(5)->values.size(), 1u) << "the first Arabic-script date of the source only";
  const LexFieldValue& date = list_.find(5)->values.front();
  EXPECT_EQ(Text(date), "12.08.1974");
  EXPECT_EQ(date.mask, "dd.mm.yyyy");
  EXPECT_EQ(date.date, Day(1974, 8, 12));
  EXPECT_EQ(date.pageIndex, 1);
  // The national value keeps -1 as its date; the parsed day belongs to the Latin value alone.
  EXPECT_EQ(list_.find(static_cast<int32_t>(birth))->values.front().date, -1);
  ASSERT_NE(list_.find(2), nullptr);
  EXPECT_EQ(Text(list_.find(2)->values.front()), "L898");

  // A source that already has the Latin field is left alone.
  LexFieldList again;
  again.push_back(MakeField(5, {{17, "01.01.1970", ""}}));
  mergeArabicScriptValues(lex_, InfoOf(fields), again, 17, 1);
  EXPECT_EQ(again.find(5)->values.size(), 1u);
}

TEST_F(NationalValues, NationalDatesOfOtherScripts) {
  struct Case {
    const char* name;
    uint32_t lcid;
    bool made;
  };
  // LCID 0 makes the word equal to the plain type 3, so there is no national value to derive a
  // Latin one from. The Arabic row expects nothing here because that script is handled by
  // mergeArabicScriptValues.
  const Case cases[] = {{"Russian", 1049, true}, {"Hebrew", 1037, false}, {"Khmer", 1107, false},
                        {"Arabic", 1025, false}, {"no language", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a type 3 field made for the Russian row would still be found in the later rows.
    list_.clear();
    const uint32_t word = (c.lcid << 16) | 3u;
    TextFields fields(17, 0, {{word, " 15.04.2022 ", "{DAY}.{MONTH_DD}.{YEAR}"}});
    mergeNationalDateValues(lex_, InfoOf(fields), list_, 17, 0);
    const LexField* latin = list_.find(3);
    ASSERT_EQ(latin != nullptr, c.made);
    if (latin) {
      // The spaces around the source text are gone in the derived value.
      EXPECT_EQ(Text(latin->values.front()), "15.04.2022");
      EXPECT_EQ(latin->values.front().date, Day(2022, 4, 15));
    }
  }
}

TEST_F(NationalValues, ChipOptionalDataItems) {
  // The table leads from a country to a data group number and from there to pairs of a letter and
  // a field type. The letter closes an item and the letter before it opens it: 'B' ends the item
  // begun by "A:" and fills type 25, 'D' ends the one begun by "C:" and fills type 6.
  const LexOptionalGroups table = {{"XYZ", {{13, {{'B', 25}, {'D', 6}}}}}};
  struct Cut {
    const char* text;
    std::string expected;
  };
  // The item runs from behind the "A:" to the next 'B'. In "B..A:x" the only 'B' stands before the
  // start, so nothing is cut.
  const Cut cuts[] = {{"xxAA:JOHN SMITHByy", "JOHN SMITH"}, {"B..A:x", ""}, {"A:", ""}, {"NO MARKERS", ""}};
  for (const Cut& c : cuts) EXPECT_EQ(cutOptionalDataItem(c.text, 'A', 'B'), c.expected) << c.text;

  // The chip fields are created here and only pointed to by the list, because the verdict of the
  // comparison is written into the source field itself.
  lextest::SourceFields sources;
  TDocVisualExtendedField* chipName = sources.make(25, "JOHN SMITH");
  TDocVisualExtendedField* chipOther = sources.make(25, "JANE DOE");
  std::string country;
  // The country comes from the type 1 value of source 102. It must be a key of the table, and the
  // group number is then returned as 13.
  list_.push_back(MakeField(1, {{102, "XYZ", ""}}));
  EXPECT_EQ(getOptionalDataGroup(list_, table, country), 13);
  EXPECT_EQ(country, "XYZ");

  struct Case {
    const char* name;
    TDocVisualExtendedField* chip;
    int32_t validity;
  };
  for (const Case& c : {Case{"equal", chipName, 1}, Case{"different", chipOther, 2}}) {
    SCOPED_TRACE(c.name);
    // Keeps the country field and drops what the previous round left. A leftover type 6 field
    // would otherwise satisfy the date checks below.
    list_.resize(1);
    list_.push_back(MakeField(25, {{102, std::string(c.chip->Buf_Text), "", {}, -1, c.chip}}));
    // The name already has a chip value, so the item is compared with it: equal texts give
    // validity 1 and different ones 2. The return value is 0 in both cases.
    EXPECT_EQ(applyOptionalDataItems(lex_, list_, "..A:JOHN SMITHB..C:19740812D", table, "XYZ"), 0);
    EXPECT_EQ(c.chip->Validity, c.validity);
    // The date had no chip value: it is added as one.
    ASSERT_NE(list_.find(6), nullptr);
    EXPECT_EQ(Text(list_.find(6)->values.front()), "19740812");
    EXPECT_EQ(list_.find(6)->values.front().mask, "{TEXT}");
    EXPECT_EQ(list_.find(6)->values.front().containerType, 102);
  }
  // A country without an entry and an empty data text both end with -1.
  EXPECT_EQ(applyOptionalDataItems(lex_, list_, "..A:JOHNB", table, "ABC"), -1);
  EXPECT_EQ(applyOptionalDataItems(lex_, list_, "", table, "XYZ"), -1);
  list_[0].values[0].text = u"ABC";
  EXPECT_EQ(getOptionalDataGroup(list_, table, country), -1);
}

// The optional data group read from the chip-reading result.
TEST_F(NationalValues, ChipOptionalDataFromTheReadingResult) {
  lex_.config().rfidOptionalGroups = {{"XYZ", {{13, {{'B', 25}}}}}};
  // The structures below only point at one another: the container to groups, groups to group,
  // group to contents and contents to these bytes. They all have to outlive the call.
  std::string bytes = "..A:JOHN SMITHB";
  RFIDDataGroupContents contents{};
  // The number 13 stands here and in the binary field, and it is also the group key in the
  // configuration above.
  contents.Type = 13;
  contents.Contents.Length = static_cast<uint32_t>(bytes.size());
  contents.Contents.Data = reinterpret_cast<uint8_t*>(bytes.data());
  TDocBinaryField group{};
  group.FieldType = 13;
  group.Buf_Length = sizeof contents;
  group.Buffer = reinterpret_cast<uint8_t*>(&contents);
  TDocBinaryInfo groups{1, &group};
  lextest::Containers input;
  input.add(TResultContainer{104, 0, sizeof groups, reinterpret_cast<uint8_t*>(&groups), 0, nullptr, 0, 0});
  for (const char* country : {"XYZ", "ABC"}) {
    // The list is rebuilt for each country so that the name found for XYZ cannot appear in the
    // round for ABC.
    list_.clear();
    list_.push_back(MakeField(1, {{102, country, ""}}));
    parseChipOptionalData(lex_, input.list(), list_);
    const LexField* name = list_.find(25);
    if (std::string(country) == "XYZ") {
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(Text(name->values.front()), "JOHN SMITH");
    } else {
      EXPECT_EQ(name, nullptr) << "a country without an entry changes nothing";
    }
  }
}

}  // namespace
