// The canonical authenticity request, the document filter, and the modules
// and scenarios information.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/LogCapture.h"
#include "procmgr/json_utils.h"
#include "procmgr/scenario/AuthParams.h"
#include "procmgr/scenario/ModulesInfo.h"
#include "procmgr/steps/Steps.h"
#include "results/rcl_holder.h"

namespace {

using common::container::RclHolder;
using processmanagerdefault::TSDKProcessingClass;
using scenario::StepList;

Json::Value parse(const std::string& text) {
  Json::Value value;
  std::istringstream stream(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << text;
  return value;
}

TEST(AuthParams, Normalisation) {
  struct Case {
    const char* given;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"scenario": "Mrz"})", R"({"scenario": "Mrz", "processAuth": 2195456, "checkAuth": true})"},
      {R"({"scenario": "FullAuth", "authParams": {"checkKinegram": true}})",
       R"({"scenario": "FullAuth", "authParams": {"checkKinegram": true}, "processAuth": 14918399,
           "checkAuth": true})"},
      {R"({"scenario": "FullAuth"})", R"({"scenario": "FullAuth", "processAuth": 14787327, "checkAuth": true})"},
      {R"({"scenario": "FullAuth", "processAuth": 3})",
       R"({"scenario": "FullAuth", "processAuth": 3, "checkAuth": true})"},
      {R"({"scenario": "Ocr", "processAuth": 3})", R"({"scenario": "Ocr", "processAuth": 0, "checkAuth": false})"},
      {R"({"checkAuth": false, "processAuth": 5})", R"({"checkAuth": false, "processAuth": 0})"},
      {R"({"scenario": "FullAuth", "checkAuth": false, "processAuth": 5})",
       R"({"scenario": "FullAuth", "checkAuth": false, "processAuth": 0})"},
      {R"({"scenario": "Ocr", "authParams": {"checkLiveness": false, "checkPhotoComparison": false,
           "checkBarcodeFormat": false}})",
       R"({"scenario": "Ocr", "authParams": {"checkLiveness": false, "checkPhotoComparison": false,
           "checkBarcodeFormat": false}, "processAuth": 0, "checkAuth": false})"},
  };
  for (const Case& c : cases) {
    Json::Value value = parse(c.given);
    normalizeAuthParams(value);
    EXPECT_EQ(rclhelp::jsonToCompactString(value), rclhelp::jsonToCompactString(parse(c.expected))) << c.given;
  }
  EXPECT_EQ(0xE1A2FF, 14787327);
  EXPECT_EQ(0x218000, 2195456);
  EXPECT_EQ(0xE3A2FF, 14918399);
}

TEST(AuthParams, DocumentFilter) {
  struct Case {
    const char* description;  // nullptr: none
    const char* filter;
    bool allowed;
    const char* message;  // nullptr: none logged
    int32_t format = -2;  // the holder's format record; -2: none
  };
  const Case cases[] = {
      {nullptr, R"({"docIDs": [1]})", true, "Doc descriotion not found"},
      {R"({"document": {"number": 200, "dFormat": 1}})", R"({"docIDs": [100], "docFormats": [1]})", false, "Disabled by allowed docIDs"},
      {R"({"document": {"number": 200, "dFormat": 1}})", R"({"docIDs": [200], "docFormats": [2]})", false, "Disabled by allowed docFormats"},
      {R"({"document": {"number": 200, "dFormat": 1}})", R"({"excludeDocIDs": [200]})", false, "Disabled by excluded docIDs"},
      {R"({"document": {"number": 200, "dFormat": 1}})", R"({"docIDs": 200, "excludeDocFormats": [2]})", true, nullptr},
      // A number above the signed range (written unsigned by the database)
      // is named signed too, as the candidates carry it.
      {R"({"document": {"number": 3069557249}})", R"({"docIDs": [-1225410047]})", true, nullptr},
      {R"({"document": {"number": 3069557249}})", R"({"excludeDocIDs": [-1225410047]})", false, "Disabled by excluded docIDs"},
      {R"({"document": {"dFormat": 1}})", R"({"docIDs": [5], "docFormats": [2]})", true, "DocID not found"},
      {R"({"document": {"number": 7}})", R"({"docFormats": [2]})", true, "Doc format not found"},
      {R"({"document": {"dFormat": 2}})", R"({"docFormats": [1]})", true, nullptr, 1},
      {R"({"document": {"dFormat": 2}})", R"({"docFormats": [2]})", false, "Disabled by allowed docFormats", 0},
      {R"({"document": {"dFormat": 2}})", R"({"docFormats": [1]})", false, "Disabled by allowed docFormats", -1},
      {R"({"document": {"dType": 12}})", R"({"docCategories": [11]})", false, "Disabled by allowed docCategories"},
      {R"({"document": {"dType": 12}})", R"({"excludeDocCategories": [12]})", false, "Disabled by excluded docCategories"},
      {R"({"document": {"dType": 0}})", R"({"docCategories": [11]})", true, "Doc category not found"},
      {R"({"document": {"isoCodes": ["DEU"]}})", R"({"docCountries": ["FRA"]})", false, "Disabled by allowed docCountries"},
      {R"({"document": {"isoCodes": ["DEU"]}})", R"({"excludeDocCountries": ["DEU"]})", false, "Disabled by excluded DocCountries"},
      {R"({"document": {"isoCodes": ["DEU"]}})", R"({"docCountries": ["DEU"]})", true, nullptr},
      {R"({"document": {"number": 3}})", R"({"docCountries": ["DEU"]})", true, "CountryCode not found"},
      {R"({"document": {"number": 3}})", R"({})", true, nullptr},
  };
  for (const Case& c : cases) {
    RclHolder holder;
    std::string text = c.description ? c.description : "";
    TResultContainer record{};
    record.result_type = 68;
    record.buffer = reinterpret_cast<uint8_t*>(text.data());
    record.buf_length = static_cast<uint32_t>(text.size());
    if (c.description) holder.add(record);
    if (c.format != -2) {
      TResultContainer format{};
      format.result_type = 95;
      format.buf_length = 4;
      format.buffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(c.format)));
      holder.add(format);
    }
    tavrin_test::LogCapture log;
    EXPECT_EQ(checkAuthParamFilter(holder, parse(c.filter)), c.allowed) << c.filter;
    const auto lines = log.take();
    ASSERT_GE(lines.size(), 2u) << "begin and end";
    EXPECT_EQ(lines.size(), c.message ? 3u : 2u) << c.filter;
    if (c.message) EXPECT_EQ(lines[1].message.rfind(c.message, 0), 0u) << lines[1].message;
  }
}

TEST(ModulesInfo, ReadyScenariosAndAnswer) {
  EXPECT_EQ(scenario::getAllParts(15), (std::vector<int>{6, 8, 4, 15, 18}));
  EXPECT_EQ(scenario::getAllParts(11), (std::vector<int>{5, 1, 8}));
  EXPECT_EQ(scenario::getReadyScenarios({6, 18}, {1, 4}), std::vector<int32_t>{18});
  EXPECT_EQ(scenario::getReadyScenarios({6, 18}, {1, 4, 2}), (std::vector<int32_t>{6, 18}));

  std::string db = "{\"docs\": []}";
  std::string output;
  std::vector<std::string> names{"stale"};
  {
    const StepList none;
    procmgrdefault::utils::getModulesAndScenariosInfo(db, none, output, names);
    const Json::Value answer = parse(output);
    ASSERT_EQ(answer["scenario"].size(), 1u);
    const Json::Value& capture = answer["scenario"][0];
    EXPECT_EQ(capture["name"], "Capture");
    EXPECT_EQ(capture["caption"], "Capture");
    EXPECT_EQ(capture["frameOrientation"], 0);
    EXPECT_EQ(capture["resolution"], "1920x1080");
    EXPECT_EQ(capture["frameKWHPortrait"].asDouble(), 0.0);
    EXPECT_TRUE(capture["UVTorch"].asBool());
    EXPECT_FALSE(capture.isMember("seriesProcessMode"));
    EXPECT_FALSE(capture.isMember("manualCrop"));
    EXPECT_EQ(capture.size(), 10u);
    EXPECT_TRUE(answer["initialized"].empty());
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(answer["coreInfo"], parse(R"({"CoreMode": "fullauth", "CoreVersion": "8.4.0",
                                            "DocList": "{\"docs\": []}"})"));
  }
  // Steps of FullAuth without the hologram step, plus binding (no name).
  class Ready : public TSDKProcessingClass {
   public:
    explicit Ready(int type) : type_(type) { initialized_ = true; }
    int getStepType() const override { return type_; }
    bool init(const TResultContainerList*, const char*) override { return true; }
    bool isFinished(const ProcessParams&) const override { return true; }
    bool needsProcessing(const ProcessParams&, const TResultContainerList*) const override { return false; }

   private:
    int type_;
  };
  StepList steps;
  for (int type : {6, 8, 4, 15, 18, 7}) steps.push_back(std::make_unique<Ready>(type));
  procmgrdefault::utils::getModulesAndScenariosInfo(db, steps, output, names);
  const Json::Value answer = parse(output);
  std::vector<std::string> listed;
  for (const Json::Value& object : answer["scenario"]) listed.push_back(object["name"].asString());
  EXPECT_EQ(listed, (std::vector<std::string>{"Ocr", "DocType", "FullProcess", "FullAuth", "RusStamp", "OcrFree", "Capture"}));
  EXPECT_EQ(names, (std::vector<std::string>{"Ocr", "DocType", "FullProcess", "FullAuth", "RusStamp", "OcrFree"}));
  EXPECT_EQ(answer["initialized"], parse(R"({"doctype": true, "ocr": true, "barcode2d": true,
                                             "authenticity": true, "correctPhotoPosition": true})"));
  const Json::Value& fullAuth = answer["scenario"][3];
  EXPECT_NEAR(fullAuth["frameKWHLandscape"].asDouble(), 1.59, 1e-6);
  EXPECT_EQ(fullAuth["barcodeExt"], 1);
  EXPECT_TRUE(fullAuth["UVTorch"].asBool());
  EXPECT_FALSE(fullAuth.isMember("faceExt"));
  EXPECT_EQ(fullAuth["desc"],
            "Pre-defined processing scenario for getting all information from document and check authenticity");
}

}  // namespace
