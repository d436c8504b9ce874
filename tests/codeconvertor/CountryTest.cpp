// The parser base: the mask step and the parse-and-mask sequence.
#include <gtest/gtest.h>

#include <stdexcept>

#include "codeconvertor/Country.h"
#include "codeconvertor/TestFields.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

// A parser that appends the given fields and returns the given result.
class ScriptedParser : public CCountry {
 public:
  std::string_view name() const override { return "Scripted"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override {
    for (const auto& [type, value] : adds) {
      TDocVisualExtendedField* f = fields.AddField();
      if (!value.empty()) f->SetValue(value, 0, type);
      else f->SetType(type);
    }
    (void)payload;
    return result;
  }
  std::vector<std::pair<uint32_t, std::string>> adds;
  int result = 0;
};

FieldTable Table() {
  return FieldTable{"Scripted", {{8, 1, 0, "{TEXT}"}, {12, 0, 0, "S"}, {5, 1, 1, "D"}, {7, 1, 1, ""}}};
}

TEST(FieldMasks, RemovesKeepsAndMasks) {
  FieldList list;
  list->AddTextField("DOE", 0, 8, "");                     // table mask
  list->AddTextField("M", 0, 12, "");                      // keep 0: removed
  list->AddTextField("F", 0, 12, "");                      // removed too: index not skipped
  list->AddTextField("19740812", 0, 5, "");                // repeated D
  list->AddTextField("X", 0, 12, "{PARSER}");              // parser's mask wins, not removed
  list->AddTextField("Z", 0, 99, "");                      // not in the table: kept, no mask
  list->AddField()->SetType(9);                            // no value: removed
  list->AddTextField("123", 0, 7, "");                     // repeat with empty mask text
  EXPECT_EQ(CCountry::applyFieldMasks(*list, Table()), 0);
  ASSERT_EQ(list->nFields, 5u);
  EXPECT_EQ(MaskAt(*list, 0), "{TEXT}");
  EXPECT_EQ(MaskAt(*list, 1), "DDDDDDDD");
  EXPECT_EQ(MaskAt(*list, 2), "{PARSER}");
  EXPECT_EQ(MaskAt(*list, 3), "<none>");
  EXPECT_EQ(MaskAt(*list, 4), "");
}

TEST(FieldMasks, EmbeddedNulCountsUpToIt) {
  FieldList list;
  TDocVisualExtendedField* f = list->AddField();
  f->SetValue(std::string("1974\0" "0812", 9), 0, 5);
  CCountry::applyFieldMasks(*list, Table());
  EXPECT_EQ(MaskAt(*list, 0), "DDDD");
}

TEST(FieldMasks, EmptyTableKeepsValues) {
  FieldList list;
  list->AddTextField("A", 0, 8, "");
  list->AddField();
  CCountry::applyFieldMasks(*list, FieldTable{"none", {}});
  ASSERT_EQ(list->nFields, 1u);
  EXPECT_EQ(MaskAt(*list, 0), "<none>");
}

TEST(ParseData, FailureKeepsFieldsUnmasked) {
  ScriptedParser parser;
  parser.adds = {{8, "DOE"}, {12, "M"}};
  parser.result = -1;
  FieldList list;
  EXPECT_EQ(parser.parseData("x", *list, Table()), kParseDataFailed);
  ASSERT_EQ(list->nFields, 2u);
  EXPECT_EQ(MaskAt(*list, 0), "<none>");
  EXPECT_EQ(MaskAt(*list, 1), "<none>");

  parser.result = 0;
  FieldList ok;
  EXPECT_EQ(parser.parseData("x", *ok, Table()), 0);
  ASSERT_EQ(ok->nFields, 1u);
  EXPECT_EQ(MaskAt(*ok, 0), "{TEXT}");
}

TEST(Reset, ClearsSignatureKeepsDateFormat) {
  ScriptedParser parser;
  EXPECT_EQ(parser.check("anything"), -1);
  parser.signatureAlgorithm = "ES256";
  parser.signature = "sig";
  parser.signerCertificate = {1, 2};
  parser.signedData = "data";
  parser.dateFormat = "DD.MM.YYYY";
  parser.reset("payload");
  EXPECT_TRUE(parser.signatureAlgorithm.empty());
  EXPECT_TRUE(parser.signature.empty());
  EXPECT_TRUE(parser.signerCertificate.empty());
  EXPECT_TRUE(parser.signedData.empty());
  EXPECT_EQ(parser.dateFormat, "DD.MM.YYYY");
}

}  // namespace
