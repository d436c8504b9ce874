// De-personalisation rules and pre-process scenario steps read from JSON.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "results/json/depersonalize_rule_json.h"
#include "results/json/json_text.h"
#include "results/json/preprocess_step_json.h"

namespace {

TDePersonalizeRule ReadRule(const std::string& json, TDePersonalizeRule rule = {}) {
  rapidjson::Document document = ParseJsonText(json);
  JsonToDePersonalizeRule(document, rule);
  return rule;
}

TPreProcessScenarioStep ReadStep(const std::string& json, TPreProcessScenarioStep step = {}) {
  rapidjson::Document document = ParseJsonText(json);
  JsonToPreProcessScenarioStep(document, step);
  return step;
}

using Values = std::vector<uint32_t>;

TEST(DePersonalizeRule, ReadsEveryMemberByItsKind) {
  TDePersonalizeRule rule = ReadRule(
      R"({"country":"UTO","doc":"passport","docId":-7,"allTextFields":true,"allGraphicFields":false,)"
      R"("textFieldTypes":[25,"x",-1,4294967295],"graphicFieldTypes":[201]})");
  EXPECT_EQ(rule.country, "UTO");
  EXPECT_EQ(rule.doc, "passport");
  EXPECT_EQ(rule.docId, -7);
  EXPECT_TRUE(rule.allTextFields);
  EXPECT_FALSE(rule.allGraphicFields);
  EXPECT_EQ(rule.textFieldTypes, (Values{25, 0, 0, 4294967295u}));
  EXPECT_EQ(rule.graphicFieldTypes, (Values{201}));
  EXPECT_TRUE(rule.areas.empty());
}

TEST(DePersonalizeRule, IllTypedMembersLeaveTheRule) {
  TDePersonalizeRule before;
  before.country = "UTO";
  before.docId = 3;
  before.allTextFields = true;
  before.textFieldTypes = {1, 2};
  TDePersonalizeRule rule =
      ReadRule(R"({"country":5,"docId":"3x","allTextFields":1,"textFieldTypes":"25","doc":"d"})", before);
  EXPECT_EQ(rule.country, "UTO");
  EXPECT_EQ(rule.doc, "d");
  EXPECT_EQ(rule.docId, 3);
  EXPECT_TRUE(rule.allTextFields);
  // A list member that is no array empties the list.
  EXPECT_TRUE(rule.textFieldTypes.empty());

  for (const char* notARule : {"{}", "[1]", "\"x\"", "null"}) {
    TDePersonalizeRule same = ReadRule(notARule, before);
    EXPECT_EQ(same.textFieldTypes, (Values{1, 2})) << notARule;
    EXPECT_EQ(same.country, "UTO") << notARule;
  }
}

TEST(DePersonalizeRule, AreasOnePerElement) {
  TDePersonalizeRule rule = ReadRule(
      R"({"areas":[{"format":1,"area":{"left":1,"top":2,"right":3,"bottom":4}},5,{"format":-2,"area":[1]},{}]})");
  ASSERT_EQ(rule.areas.size(), 4u);
  EXPECT_EQ(rule.areas[0].format, 1u);
  EXPECT_EQ(rule.areas[0].area.left, 1);
  EXPECT_EQ(rule.areas[0].area.top, 2);
  EXPECT_EQ(rule.areas[0].area.right, 3);
  EXPECT_EQ(rule.areas[0].area.bottom, 4);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(rule.areas[i].format, 0u) << i;
    EXPECT_EQ(rule.areas[i].area.left, 0) << i;
  }

  std::vector<TDePersonalizeArea> areas(2);
  rapidjson::Document document = ParseJsonText(R"({"areas":"x"})");
  ReadDePersonalizeAreas(document, areas);
  EXPECT_TRUE(areas.empty());
}

TEST(PreProcessScenarioStep, EmptyObjectLeavesTheStep) {
  TPreProcessScenarioStep before;
  before.docName = "name";
  before.lightsRequired = {6};
  before.moveBack = true;
  TPreProcessScenarioStep same = ReadStep("{}", before);
  EXPECT_EQ(same.docName, "name");
  EXPECT_EQ(same.lightsRequired, (Values{6}));
  EXPECT_TRUE(same.moveBack);

  TPreProcessScenarioStep fresh = ReadStep(R"({"stopOnSuccess":true})");
  EXPECT_TRUE(fresh.stopOnSuccess);
  EXPECT_FALSE(fresh.uncropped);
  EXPECT_FALSE(fresh.moveBack);
  EXPECT_TRUE(fresh.docName.empty());
  EXPECT_TRUE(fresh.lightsOptional.empty());
  EXPECT_TRUE(fresh.successResults.empty());
}

TEST(PreProcessScenarioStep, ReadsEveryMemberByItsKind) {
  TPreProcessScenarioStep before;
  before.successResults = {9};
  before.docIDs = "kept";
  TPreProcessScenarioStep step = ReadStep(
      R"({"uncropped":true,"docName":"n","docIDs":7,"docMrz":"P<","mrzPresent":"true","lightsOptional":[6,128],)"
      R"("lightsRequired":[1.5,-6,16],"successResults":{"a":1},"stopOnSuccess":false,"moveBack":true})",
      before);
  EXPECT_TRUE(step.uncropped);
  EXPECT_EQ(step.docName, "n");
  EXPECT_EQ(step.docIDs, "kept");
  EXPECT_EQ(step.docMrz, "P<");
  EXPECT_FALSE(step.mrzPresent);
  EXPECT_EQ(step.lightsOptional, (Values{6, 128}));
  EXPECT_EQ(step.lightsRequired, (Values{0, 0, 16}));
  EXPECT_TRUE(step.successResults.empty());
  EXPECT_FALSE(step.stopOnSuccess);
  EXPECT_TRUE(step.moveBack);
}

TEST(PreProcessScenarioStep, ListMemberReader) {
  Values values{1, 2};
  for (const char* json : {"[]", R"({"list":5})", R"({"other":[1]})"}) {
    values = {1, 2};
    rapidjson::Document document = ParseJsonText(json);
    ReadUInt32ListMember(document, "list", values);
    EXPECT_TRUE(values.empty()) << json;
  }
  rapidjson::Document document = ParseJsonText(R"({"list":[3,null,4294967296,4]})");
  ReadUInt32ListMember(document, "list", values);
  EXPECT_EQ(values, (Values{3, 0, 0, 4}));
}

}  // namespace
