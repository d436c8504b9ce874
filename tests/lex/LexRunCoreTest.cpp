// Whole lexical runs (651 and 660) over the ICAO Doc 9303 specimen values
// from MRZ, visual-zone, chip and barcode containers: one value per source,
// the comparison matrix, the verified field list and the text result.
#include <gtest/gtest.h>

#include <cstring>

#include "LexFixture.h"
#include "../common/LogCapture.h"
#include "LexRunFixture.h"
#include "LexSubFields.h"
#include "lex/run/LexMultiFields.h"
#include "results/rcl_holder.h"
#include "results/json/json_text.h"
#include "results/json/text_result_json.h"
#include "results/records/text_result_records.h"

namespace {

using lextest::Containers;
using lextest::FieldEntry;
using lextest::MakeField;
using lextest::TextFields;

constexpr const char* kMrzDate = "{YEAR_DD}{MONTH_DD}{DAY}";
constexpr const char* kVisualDate = "{DAY}.{MONTH_DD}.{YEAR}";

struct RunSpecimen {
  std::string number = "L898902C3";
  std::string visualNumber = "L898902C3";
  std::string chipBirth = "740812";
  std::string visualSurname = "ERIKSSON";
};

class LexRunCore : public lextest::LexFixture {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  void SetUp() override {
    LexFixture::SetUp();
    ASSERT_EQ(Initialise(lex_, R"({"SupportedContainerType": [3, 17, 18, 26, 102],
        "AllSupportedContainerTypes": [3, 17, 18, 26, 102], "FieldClass": {"1": "3|4|5"},
        "VirtualFieldsInfo": {"25": "8|9"}})"),
              0);
  }

  void Build(const RunSpecimen& s) {
    mrz_ = std::make_unique<TextFields>(3, 0, std::vector<FieldEntry>{{2, s.number, ""},
                                                                      {5, "740812", kMrzDate},
                                                                      {3, "120415", kMrzDate},
                                                                      {8, "ERIKSSON", ""},
                                                                      {9, "ANNA MARIA", ""},
                                                                      {12, "F", ""}});
    visual_ = std::make_unique<TextFields>(17, 0, std::vector<FieldEntry>{{2, s.visualNumber, ""},
                                                                         {5, "12.08.1974", kVisualDate},
                                                                         {3, "15.04.2012", kVisualDate},
                                                                         {8, s.visualSurname, ""},
                                                                         {9, "ANNA MARIA", ""}});
    chip_ = std::make_unique<TextFields>(102, 0, std::vector<FieldEntry>{{2, "L898902C3", "", 1},
                                                                        {5, s.chipBirth, kMrzDate, 1},
                                                                        {8, "ERIKSSON", "", 1},
                                                                        {9, "ANNA MARIA", "", 1}});
    barcode_ = std::make_unique<TextFields>(18, 0, std::vector<FieldEntry>{{8, "ERIKSSON", ""}, {2, "L898902C3", ""}});
    input_ = Containers();
    input_.add(mrz_->container()).add(visual_->container()).add(chip_->container()).add(barcode_->container());
  }

  int32_t Run(int command = 651) {
    out_ = nullptr;
    text_ = nullptr;
    return lex_.process(command, input_.list(), nullptr, &out_, &text_);
  }
  const TListVerifiedFields* Verified() const {
    for (uint32_t i = 0; out_ && i < out_->Count; ++i)
      if (out_->List[i].result_type == 15) return reinterpret_cast<const TListVerifiedFields*>(out_->List[i].buffer);
    return nullptr;
  }
  const TTextResult* TextResult() const {
    for (uint32_t i = 0; out_ && i < out_->Count; ++i)
      if (out_->List[i].result_type == 36) return reinterpret_cast<const TTextResult*>(out_->List[i].buffer);
    return nullptr;
  }
  const TVerifiedFieldMap* Map(uint32_t type) const {
    const TListVerifiedFields* v = Verified();
    for (uint32_t i = 0; v && i < v->Count; ++i)
      if (v->pFieldMaps[i].FieldType == type) return &v->pFieldMaps[i];
    return nullptr;
  }
  const TTextField* TextField(uint16_t type) const {
    const TTextResult* r = TextResult();
    for (uint32_t i = 0; r && i < r->fieldCount; ++i)
      if (r->fieldList[i].fieldType == type && r->fieldList[i].lcid == 0) return &r->fieldList[i];
    return nullptr;
  }

  CLex lex_;
  std::unique_ptr<TextFields> mrz_, visual_, chip_, barcode_;
  Containers input_;
  TResultContainerList* out_ = nullptr;
  char* text_ = nullptr;
};

TEST_F(LexRunCore, SpecimenSourcesAgree) {
  RunSpecimen s;
  s.visualNumber = "L8989O2C3";
  Build(s);
  ASSERT_EQ(Run(), 0);
  ASSERT_NE(Verified(), nullptr);
  ASSERT_NE(TextResult(), nullptr);

  const TVerifiedFieldMap* number = Map(2);
  ASSERT_NE(number, nullptr);
  EXPECT_STREQ(number->Field_Visual, "L898902C3") << "O read for 0 repaired against the chip";
  for (const uint32_t type : {2u, 5u, 8u}) {
    const TVerifiedFieldMap* map = Map(type);
    ASSERT_NE(map, nullptr) << type;
    EXPECT_EQ(map->Matrix[4], 3) << type;
    EXPECT_EQ(map->Matrix[5], 3) << type;
    EXPECT_EQ(map->Matrix[7], 3) << type;
  }
  EXPECT_EQ(Map(8)->Matrix[6], 3);
  EXPECT_EQ(Map(8)->Matrix[8], 3);
  EXPECT_EQ(Map(8)->Matrix[9], 3);
  EXPECT_EQ(Map(9)->Matrix[5], 3);
  EXPECT_STREQ(Map(5)->Field_Visual, Map(5)->Field_MRZ) << "dates in one output format";

  // The read text stays in the text result.
  const TTextField* field = TextField(2);
  ASSERT_NE(field, nullptr);
  bool visualSeen = false;
  for (uint32_t i = 0; i < field->valueCount; ++i) {
    const TTextFieldValue& v = field->valueList[i];
    if (std::strcmp(v.source, "VISUAL") != 0) continue;
    visualSeen = true;
    EXPECT_STREQ(v.originalValue, "L8989O2C3");
    EXPECT_EQ(v.probability, 100u);
  }
  EXPECT_TRUE(visualSeen);
  EXPECT_EQ(field->comparisonStatus, 1u);
  EXPECT_STREQ(field->value, "L898902C3") << "the chip's value first";
  for (uint32_t i = 0; i < TextResult()->fieldCount; ++i)
    EXPECT_NE(TextResult()->fieldList[i].comparisonStatus, 0u) << TextResult()->fieldList[i].fieldType;
  EXPECT_EQ(TextResult()->comparisonStatus, 1u);

  // Both results as JSON with their keys.
  ASSERT_NE(text_, nullptr);
  const std::string verifiedJson = text_;
  for (const char* key : {"Field_MRZ", "Field_RFID", "Field_Visual", "Field_Barcode", "Matrix", "pDateFormat"})
    EXPECT_NE(verifiedJson.find(key), std::string::npos) << key;
  rapidjson::Document document;
  const std::string resultJson = JsonValueToText(TextResultToJson(*TextResult(), document.GetAllocator()));
  for (const char* key : {"status", "validityStatus", "comparisonStatus", "dateFormat", "fieldList",
                          "availableSourceList", "originalValue", "comparisonList", "validityList", "sourceLeft"})
    EXPECT_NE(resultJson.find(std::string("\"") + key + "\""), std::string::npos) << key;
  std::set<std::string> sources;
  for (uint32_t i = 0; i < TextResult()->availableSourceCount; ++i)
    sources.insert(TextResult()->availableSourceList[i].source);
  EXPECT_EQ(sources, (std::set<std::string>{"RFID", "MRZ", "BARCODE", "VISUAL"}));
}

TEST_F(LexRunCore, MrzFillersLeaveStateAndNationalityCodes) {
  struct Case {
    uint32_t type;
    const char* read;
    const char* merged;
  } cases[] = {{1, "D<<", "D"}, {26, "<UTO", "UTO"}};
  for (const Case& c : cases) {
    TextFields mrz(3, 0, std::vector<FieldEntry>{{c.type, c.read, ""}, {2, "L898902C3", ""}});
    input_ = Containers();
    input_.add(mrz.container());
    ASSERT_EQ(Run(), 0) << c.read;
    const TVerifiedFieldMap* map = Map(c.type);
    ASSERT_NE(map, nullptr) << c.read;
    EXPECT_STREQ(map->Field_MRZ, c.merged) << c.read;
  }
}

TEST_F(LexRunCore, ChangedBirthDateInTheChip) {
  RunSpecimen s;
  s.chipBirth = "750812";
  Build(s);
  ASSERT_EQ(Run(), 0);
  const TVerifiedFieldMap* birth = Map(5);
  ASSERT_NE(birth, nullptr);
  EXPECT_EQ(birth->Matrix[4], 4);
  EXPECT_EQ(birth->Matrix[5], 3) << "740812 agrees with the printed birth date";
  EXPECT_EQ(birth->Matrix[7], 4);
  const TTextField* field = TextField(5);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->comparisonStatus, 0u);
  EXPECT_EQ(TextField(8)->comparisonStatus, 1u);
  EXPECT_EQ(TextResult()->status, 0u);
}

TEST_F(LexRunCore, AuthenticityStepsOnlyInAuthenticityRuns) {
  Build(RunSpecimen());
  const std::string description = R"({"document": {"isoCodes": ["UTO"], "textRects": [{"fieldType": 4, "doeDiff": 1}]}})";
  TResultContainer record{};
  record.result_type = 68;
  record.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(description.c_str()));
  record.buf_length = static_cast<uint32_t>(description.size() + 1);
  TextFields issue(17, 0, {{4, "10.03.2005", kVisualDate}});
  input_.add(issue.container()).add(record);
  struct Case {
    int command;
    uint8_t issueStatus;
  };
  for (const Case& c : {Case{651, 0}, Case{660, 2}}) {
    ASSERT_EQ(Run(c.command), 0) << c.command;
    EXPECT_EQ(lex_.data().isProcessAuth, c.command == 660);
    EXPECT_EQ(lex_.data().expiryDifferences.size(), 1u);
    const TVerifiedFieldMap* map = Map(4);
    ASSERT_NE(map, nullptr) << c.command;
    EXPECT_EQ(map->Matrix[2], c.issueStatus) << "the issue date against the expiry's day in " << c.command;
  }
}

TEST_F(LexRunCore, BadSourcesAreLeftOut) {
  Build(RunSpecimen());
  std::vector<FieldEntry> many;
  for (uint32_t i = 0; i < 101; ++i) many.push_back({1000 + i, "X", ""});
  TextFields crowded(17, 0, many);
  input_ = Containers();
  input_.add(mrz_->container()).add(crowded.container());
  ASSERT_EQ(Run(), 0);
  ASSERT_NE(TextResult(), nullptr);
  for (uint32_t i = 0; i < TextResult()->availableSourceCount; ++i)
    EXPECT_STRNE(TextResult()->availableSourceList[i].source, "VISUAL");
  EXPECT_NE(Map(8), nullptr) << "the MRZ stays";

  // Invalid UTF-8 in a visual value: replacement characters, nothing lost.
  RunSpecimen broken;
  broken.visualSurname = "ERIKS\xffSON";
  Build(broken);
  ASSERT_EQ(Run(), 0);
  const TVerifiedFieldMap* surname = Map(8);
  ASSERT_NE(surname, nullptr);
  const char* visualText = surname->Field_Visual;
  ASSERT_NE(visualText, nullptr);
  EXPECT_EQ(std::string(visualText), "ERIKS\xEF\xBF\xBDSON");
  EXPECT_EQ(surname->Matrix[5], 4);
  EXPECT_EQ(Map(2)->Matrix[5], 3);
}

TEST_F(LexRunCore, OneValuePerSource) {
  // Two visual pages: the page-0 value represents the source.
  TextFields first(17, 1, {{8, "JOHANSSON", ""}});
  TextFields second(17, 0, {{8, "ERIKSSON", ""}});
  TextFields mrz(3, 0, {{8, "ERIKSSON", ""}, {9, "", ""}});
  input_.add(mrz.container()).add(first.container()).add(second.container());
  ASSERT_EQ(Run(), 0);
  const TVerifiedFieldMap* surname = Map(8);
  ASSERT_NE(surname, nullptr);
  EXPECT_STREQ(surname->Field_Visual, "ERIKSSON");
  EXPECT_EQ(surname->Matrix[2], 2) << "the two visual values disagree";
  EXPECT_EQ(Map(9), nullptr) << "an empty text writes nothing";
}

TEST_F(LexRunCore, TextResultValues) {
  TextFields mrz(3, 0, {{8, "ERIKSSON", ""}});
  TextFields visual(17, 0, {{8, "ERIKSSON-LIND", ""}});
  TextFields barcode(18, 0, {{50, "A1", ""}, {50, "B2", ""}});
  std::strcpy(barcode.field(0).FieldName, "first");
  std::strcpy(barcode.field(1).FieldName, "second");
  input_.add(mrz.container()).add(visual.container()).add(barcode.container());
  for (const bool longest : {true, false}) {
    lex_.data().selectLongestNames = longest;
    ASSERT_EQ(Run(), 0);
    const TTextField* surname = TextField(8);
    ASSERT_NE(surname, nullptr);
    EXPECT_EQ(surname->comparisonStatus, 1u);
    EXPECT_STREQ(surname->value, longest ? "ERIKSSON-LIND" : "ERIKSSON");
    std::set<std::string> others;
    for (uint32_t i = 0; i < TextResult()->fieldCount; ++i)
      if (TextResult()->fieldList[i].fieldType == 50) others.insert(TextResult()->fieldList[i].fieldName);
    EXPECT_EQ(others, (std::set<std::string>{"first", "second"}));
  }
}

TEST_F(LexRunCore, FieldValuesStayOutOfADepersonalisedLog) {
  RunSpecimen s;
  s.chipBirth = "750812";
  s.visualNumber = "L8989O2C3";
  Build(s);
  for (const bool depersonalised : {false, true}) {
    tavrin_test::LogCapture log;
    common::log::get_logger()->depersonalize = depersonalised;
    ASSERT_EQ(Run(), 0);
    common::log::get_logger()->depersonalize = false;
    size_t seen = 0;
    for (const auto& line : log.take())
      for (const char* value : {"ERIKSSON", "L8989O2C3", "740812", "750812", "12.08.1974"})
        seen += line.message.find(value) != std::string::npos;
    if (depersonalised) EXPECT_EQ(seen, 0u);
    else EXPECT_GT(seen, 0u) << "the merge logs the values it reads";
  }
}

TEST_F(LexRunCore, ReferenceValuesOfTheSelection) {
  lextest::SourceFields sources;
  common::container::RclHolder holder;
  LexDataMT& data = lex_.data();
  data.mergedFields = FieldSourceValuesList();

  // A chip field of class 0 writes its reference value without agreement.
  LexFieldList list;
  list.push_back(MakeField(8, {{102, "ERIKSON", "", {}, -1, sources.make(8, "ERIKSON")},
                                        {102, "ERIKSSON", "", {}, -1, sources.make(8, "ERIKSSON")},
                                        {102, "ERIKSEN", "", {}, -1, sources.make(8, "ERIKSEN")}}));
  list[0].chipReference = 1;
  // Two MRZ values in disagreement: the one equal to the MRZ reference.
  list.push_back(MakeField(2, {{3, "L898902C3", "", {}, -1, sources.make(2, "L898902C3", "{N}")},
                                        {3, "X12345678", "", {}, -1, sources.make(2, "X12345678", "{N}")}}));
  list[1].mrzReference = 1;
  Lex::process::loadField::checkMultiFields(lex_, holder, list);
  const auto& entries = data.mergedFields.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_STREQ(entries[0].map.Field_RFID, "ERIKSSON");
  EXPECT_EQ(entries[0].map.Matrix[1], 0);
  EXPECT_EQ(entries[0].extraFlag, 1);
  EXPECT_STREQ(entries[1].map.Field_MRZ, "X12345678");
  EXPECT_EQ(entries[1].map.Matrix[0], 2);
}

}  // namespace
