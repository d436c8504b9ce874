// Answer parts: option names by code, the session log object, the issue list
// of an image answer, the key and challenge answers, and the custom-parameter
// merge of request preparation.
#include <set>

#include <gtest/gtest.h>
#include <json/value.h>

#include "procmgr/json_utils.h"
#include "procmgr/manager/ChipKeys.h"
#include "procmgr/manager/ProcMgr.h"
#include "procmgr/manager/RequestPreparation.h"
#include "procmgr/manager/ResponseParts.h"
#include "results/codecs/base64.h"

namespace {

using rclhelp::jsonFromStdString;
using rclhelp::jsonToCompactString;

TEST(ProcessParamFlagNames, CodesToNames) {
  struct Case {
    int code;
    const char* name;
  };
  for (const Case& c : std::vector<Case>{{29, "checkLiveness"}, {1, "creditcard"}, {18, "encryptResults"},
                                         {36, "generateRussianDataSpecificLcid"}, {37, ""}, {0, ""}})
    EXPECT_EQ(procmgr::getProcessParamFlagName(c.code), c.name) << c.code;
}

TEST(SessionLogJson, NullForFramesAndWhenNotWanted) {
  EXPECT_TRUE(procmgr::makeSessionLogJson(12101, true).isNull());
  EXPECT_TRUE(procmgr::makeSessionLogJson(12104, false).isNull());
}

TEST(Base64, Rfc4648Vectors) {
  // RFC 4648, section 10.
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, coded] : vectors) {
    Base64Encoder encoder(plain);
    EXPECT_EQ(encoder.Result(), coded);
    Base64Decoder decoder(coded);
    EXPECT_EQ(decoder.Result(), plain);
  }
}

TEST(ActiveAuthenticationChallenge, TwelveCharactersOfEightLowerCaseLetters) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string challenge = procmgr::generateAAChallenge();
    ASSERT_EQ(challenge.size(), 12u);
    Base64Decoder decoder(challenge);
    const std::string letters = decoder.Result();
    ASSERT_EQ(letters.size(), 8u);
    for (char ch : letters) EXPECT_TRUE(ch >= 'a' && ch <= 'z') << letters;
    seen.insert(challenge);
  }
  EXPECT_GT(seen.size(), 18u);  // random letters: repeats are rare
  procmgr::ProcMgr manager;
  Json::Value answer;
  EXPECT_EQ(manager.processAAChallengeRequest("", answer), 2);
  EXPECT_EQ(manager.processAAChallengeRequest("YWJjZGVmZ2g=", answer), 0);
  EXPECT_EQ(jsonToCompactString(answer), R"({"AA_Challenge":"YWJjZGVmZ2g="})");
}

TEST(ChipAuthenticationKeys, XmlAnswersAndTheirFaults) {
  struct Case {
    const char* name;
    std::string xml;
    int result;
  };
  procmgr::ProcMgr manager;
  for (const Case& c : std::vector<Case>{
           {"keys", "<SDK_Scenario_Step><CA_PublicKey>P</CA_PublicKey><CA_PrivateKey>Q</CA_PrivateKey></SDK_Scenario_Step>", 0},
           {"empty text", "", 2},
           {"not xml", "<a", 2},
           {"other root", "<Other/>", 2},
           {"missing private", "<SDK_Scenario_Step><CA_PublicKey>P</CA_PublicKey></SDK_Scenario_Step>", 2},
           {"empty private", "<SDK_Scenario_Step><CA_PublicKey>P</CA_PublicKey><CA_PrivateKey></CA_PrivateKey></SDK_Scenario_Step>", 2},
       }) {
    SCOPED_TRACE(c.name);
    Json::Value answer = jsonFromStdString(R"({"stale":1})");
    EXPECT_EQ(manager.processCAKeysRequest(c.xml, answer), c.result);
    if (c.result == 0) EXPECT_EQ(jsonToCompactString(answer), R"({"CA_Keys":{"CA_PrivateKey":"Q","CA_PublicKey":"P"}})");
    else EXPECT_TRUE(answer.empty());
  }
  EXPECT_EQ(procmgr::generateCAKeys(""), "");
}

TEST(MergeCustomParams, CustomValuesMergeAndDefaultsFillGaps) {
  Json::Value request = jsonFromStdString(
      R"({"processParam":{"authParams":{"y":2},"customParams":{"authParams":{"x":1},"lex":true}}})");
  EXPECT_TRUE(procmgr::mergeCustomParams(request, Json::Value()));
  EXPECT_EQ(jsonToCompactString(request["processParam"]), R"({"authParams":{"x":1,"y":2},"lex":true})");
  EXPECT_TRUE(procmgr::mergeCustomParams(request, jsonFromStdString(R"({"lex":false,"authParams":{"z":3},"new":1})")));
  EXPECT_EQ(jsonToCompactString(request["processParam"]), R"({"authParams":{"x":1,"y":2,"z":3},"lex":true,"new":1})");
  Json::Value plain = jsonFromStdString(R"({"processParam":{"a":1}})");
  EXPECT_FALSE(procmgr::mergeCustomParams(plain, Json::Value()));
}

Json::Value Results(const std::string& list) { return jsonFromStdString(R"({"ContainerList":{"List":)" + list + "}}"); }

TEST(IssuesPages, FailedItemsByPage) {
  Json::Value none(Json::objectValue);
  procmgr::buildIssuesPages(Results(R"([{"result_type":36,"Text":{"fieldList":[{"status":1}]}}])"), none);
  EXPECT_FALSE(none.isMember("pages"));

  // Page 1 has no chosen document: pages 1 and 2 get no document ID.
  const Json::Value results = Results(R"([
    {"result_type":9,"page_idx":0,"OneCandidate":{"ID":77}},
    {"result_type":9,"page_idx":2,"OneCandidate":{"ID":99}},
    {"result_type":36,"Text":{"fieldList":[
      {"status":0,"fieldType":5,"lcid":0,"validityStatus":1,"comparisonStatus":0,
       "valueList":[{"fieldRect":{"left":1}},{"containerType":3}]},
      {"status":0,"fieldType":6,"lcid":0,"validityStatus":0,
       "valueList":[{"containerType":17,"originalValidity":0,"pageIndex":2,"fieldRect":{"left":2}}]}]}},
    {"result_type":17,"DocVisualExtendedInfo":{"pArrayFields":[{"FieldType":6,"Reserved2":555}]}},
    {"result_type":30,"page_idx":0,"ImageQualityCheckList":{"List":[{"result":0,"type":3,"featureType":1},{"result":1}]}},
    {"result_type":20,"page_idx":0,"AuthenticityCheckList":{"List":[{"Result":0,"List":[{"Type":2,"ElementType":4,"ElementDiagnose":7,"ElementID":9}]}]}},
    {"result_type":104,"TDocBinaryInfo":{"RFID_BINARY_DATA":{"RFID_Session_Data":{"AccessControls":[
      {"Type":1,"Status":2197815296},{"Type":3,"Status":2147549186},{"Type":5,"Status":2}]}}}}])");
  Json::Value answer(Json::objectValue);
  procmgr::buildIssuesPages(results, answer);
  ASSERT_TRUE(answer["pages"].isArray()) << answer.toStyledString();
  ASSERT_EQ(answer["pages"].size(), 2u);
  const Json::Value& first = answer["pages"][0];
  EXPECT_EQ(first["page_idx"].asInt(), 0);
  EXPECT_EQ(first["document_id"].asInt(), 77);
  // Comparison issue, quality issue, authenticity issue, chip issue (status
  // 0x83000000 and 0x80010002 are not issues).
  ASSERT_EQ(first["issues"].size(), 4u) << first.toStyledString();
  EXPECT_EQ(first["issues"][0]["containerType"].asInt(), 36);
  EXPECT_EQ(first["issues"][0]["roi"].size(), 1u);
  EXPECT_EQ(first["issues"][1]["containerType"].asInt(), 30);
  EXPECT_EQ(first["issues"][2]["id"].asInt(), 9);
  EXPECT_EQ(first["issues"][3]["containerType"].asInt(), 104);
  EXPECT_EQ(first["issues"][3]["type"].asInt(), 5);
  EXPECT_EQ(first["issues"][3]["docId"].asInt(), 77);
  const Json::Value& third = answer["pages"][1];
  EXPECT_EQ(third["page_idx"].asInt(), 2);
  EXPECT_FALSE(third.isMember("document_id"));
  EXPECT_EQ(third["issues"][0]["id"].asInt(), 555);
}

}  // namespace
