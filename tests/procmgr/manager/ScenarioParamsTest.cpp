// Scenario parameters of frame and image requests, the time-out defaults,
// the resolution trust check (ISO 216 A4) and the configuration's per-scenario
// parameters.
#include <gtest/gtest.h>
#include <json/value.h>

#include "common/images/image_lists.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/manager/ProcMgr.h"
#include "procmgr/manager/ScenarioParams.h"
#include "results/records/device_type_records.h"

namespace {

using common::container::RclHolder;
using rclhelp::jsonFromStdString;
using rclhelp::jsonToCompactString;

void AddSizedImage(RclHolder& holder, int width, int height, int ppm, uint32_t light = 6) {
  TRawImageContainer* image = rclhelp::createRawImage(width, height, 1);
  image->bmi->bmiHeader.biXPelsPerMeter = ppm;
  image->bmi->bmiHeader.biYPelsPerMeter = ppm;
  common::images::AddOwnedRawImage(holder, *image, 1, light, 0);
  delete image;
}

TEST(SetDefaultTimeouts, GivenAndMissingValues) {
  struct Case {
    const char* name;
    std::string param;
    int scenario, command;
    std::array<int, 4> expected;  // timeout, detect, doc type, liveness
  };
  for (const Case& c : std::vector<Case>{
           {"image request, nothing given", "{}", 1, 12104, {0, 0, 0, 10000}},
           {"frame, Mrz", "{}", 1, 12101, {20000, 5000, 3000, 10000}},
           {"FullAuth, timeout only", R"({"timeout":4000})", 15, 12101, {4000, 4000, 4000, 10000}},
           {"doc type only", R"({"timeoutFromFirstDocType":8000})", 1, 12101, {20000, 8000, 8000, 10000}},
           {"torch zeroes", R"({"uvTorchPresent":true})", 1, 12101, {0, 0, 0, 10000}},
           {"FullAuth defaults", "{}", 15, 12101, {30000, 7500, 4500, 10000}},
           {"liveness kept", R"({"timeoutLiveness":7})", 1, 12101, {20000, 5000, 3000, 7}},
       }) {
    SCOPED_TRACE(c.name);
    Json::Value request = jsonFromStdString(R"({"processParam":)" + c.param + "}");
    procmgr::setDefaultTimeouts(request, c.scenario, c.command);
    const Json::Value& p = request["processParam"];
    EXPECT_EQ(p["timeout"].asInt(), c.expected[0]);
    EXPECT_EQ(p["timeoutFromFirstDetect"].asInt(), c.expected[1]);
    EXPECT_EQ(p["timeoutFromFirstDocType"].asInt(), c.expected[2]);
    EXPECT_EQ(p["timeoutLiveness"].asInt(), c.expected[3]);
  }
}

TEST(CheckImageResolution, AnA4PageAt300DpiKeepsItsResolution) {
  // ISO 216 A4 is 210 x 297 mm: 2480 x 3508 pixels at 300 dpi (11811 ppm).
  EXPECT_TRUE(procmgr::isA4PageAtResolution(2480, 3508, 11811));
  EXPECT_TRUE(procmgr::isA4PageAtResolution(3508, 2480, 11811));
  EXPECT_FALSE(procmgr::isA4PageAtResolution(2480, 3508, 3000));
  EXPECT_FALSE(procmgr::isA4PageAtResolution(2480, 2480, 11811));
  EXPECT_FALSE(procmgr::isA4PageAtResolution(2480, 3508, 0));

  struct Case {
    const char* name;
    int ppm;
    int kept;
    size_t originals;
  };
  for (const Case& c : std::vector<Case>{{"A4 at 300 dpi", 11811, 11811, 0}, {"3000 ppm", 3000, 0, 0}}) {
    SCOPED_TRACE(c.name);
    RclHolder holder;
    AddSizedImage(holder, 2480, 3508, c.ppm);
    procmgr::checkImageResolution(holder);
    const auto* image = reinterpret_cast<TRawImageContainer*>(holder.findByType(1)[0]->buffer);
    EXPECT_EQ(+image->bmi->bmiHeader.biXPelsPerMeter, c.kept);
    EXPECT_EQ(holder.findByType(75).size(), c.originals);
  }
  // A small card photographed at 300 dpi loses it and keeps the original.
  RclHolder card;
  AddSizedImage(card, 1012, 638, 11811);
  procmgr::checkImageResolution(card);
  EXPECT_EQ(+reinterpret_cast<TRawImageContainer*>(card.findByType(1)[0]->buffer)->bmi->bmiHeader.biXPelsPerMeter, 0);
  ASSERT_EQ(card.findByType(75).size(), 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(card.findByType(75)[0]->buffer), 11811u);
}

TEST(CheckImageResolution, AReadersImageKeepsItsResolution) {
  // A card photographed at 300 dpi, which a host's image would lose.
  struct Case {
    const char* name;
    uint32_t devType, devId;
  };
  for (const Case& c : std::vector<Case>{{"device type", 0x10000001, 0},
                                         {"device type 0 with a device ID, as an image mark gives", 0, 0x1234}}) {
    SCOPED_TRACE(c.name);
    RclHolder holder;
    AddSizedImage(holder, 1012, 638, 11811);
    TDeviceTypeInfo record{};
    record.devType = c.devType;
    record.devId = c.devId;
    TResultContainer device{};
    device.result_type = 82;
    device.buffer = reinterpret_cast<uint8_t*>(&record);
    device.buf_length = sizeof(record);
    holder.addCopy(device);
    procmgr::checkImageResolution(holder);
    const auto* image = reinterpret_cast<TRawImageContainer*>(holder.findByType(1)[0]->buffer);
    EXPECT_EQ(+image->bmi->bmiHeader.biXPelsPerMeter, 11811);
    EXPECT_TRUE(holder.findByType(75).empty());
  }
}

TEST(PrepareScenarioParams, ScenarioRewrites) {
  struct Case {
    const char* name;
    int command;
    std::string request;
    std::string path;
    std::string expected;  // compact JSON of the value at the path
  };
  for (const Case& c : std::vector<Case>{
           {"Id3Rus image becomes Ocr", 12104, R"({"processParam":{"scenario":"Id3Rus"}})", "processParam|scenario", R"("Ocr")"},
           {"image disables focusing check", 12104, R"({"processParam":{"scenario":"Id3Rus"}})", "processParam|disableFocusingCheck", "true"},
           {"liveness off under Mrz", 12101, R"({"processParam":{"scenario":"Mrz","authParams":{"checkLiveness":true}}})", "processParam|authParams|checkLiveness", "false"},
           {"liveness kept under FullAuth", 12101, R"({"processParam":{"scenario":"FullAuth","authParams":{"checkLiveness":true}}})", "processParam|authParams|checkLiveness", "true"},
           {"dpi minimum raised", 12101, R"({"processParam":{"imageDpiOutMin":50}})", "processParam|imageDpiOutMin", "100"},
           {"dpi minimum default", 12101, R"({"processParam":{}})", "processParam|imageDpiOutMin", "200"},
           {"dpi maximum FullAuth", 12101, R"({"processParam":{"scenario":"FullAuth"}})", "processParam|imageDpiOutMax", "1000"},
           {"dpi maximum default", 12101, R"({"processParam":{}})", "processParam|imageDpiOutMax", "300"},
           {"double page frame variants", 12101, R"({"processParam":{"scenario":"Ocr","detectByNN":false,"doublePageSpread":true,"multiDocOnImage":true}})", "boundsParam|checkVariants", R"("basicOneBig,readyForBestProb,id3x2Series,id3x2One,id3x2Split2Series,basic")"},
           {"image variants", 12104, R"({"processParam":{"scenario":"Ocr","detectByNN":false}})", "boundsParam|checkVariants", R"("full,basicOneBig,basicOne,readyForBestProb,mrz")"},
           {"expected pass forced on", 12101, R"({"processParam":{"imageQa":{"expectedPass":["focusCheck","glares"],"focusCheck":false,"glares":{"a":1}}}})", "processParam|imageQa", R"({"colornessCheck":false,"expectedPass":["focusCheck","glares"],"focusCheck":true,"glares":{"a":1}})"},
           {"OcrFree series", 12104, R"({"processParam":{"scenario":"OcrFree"}})", "imSegParam|seriesProcess|necessaryFieldType", "[50]"},
           {"RFID lexical", 12101, R"({"processParam":{"scenario":"RFID"}})", "processParam|doLex", "true"},
           {"manual crop single page", 12101, R"({"processParam":{"manualCrop":true,"multipageProcessing":true}})", "processParam|multipageProcessing", "false"},
           {"hologram perspective", 12101, R"({"processParam":{"checkHologram":true}})", "processParam|perspectiveAngle", "15"},
       }) {
    SCOPED_TRACE(c.name);
    RclHolder holder;
    Json::Value request = jsonFromStdString(c.request);
    EXPECT_EQ(procmgr::prepareScenarioParams(c.command, holder, request), 0);
    EXPECT_EQ(jsonToCompactString(rclhelp::jsonValueByPath(request, c.path)), c.expected);
  }
  // A reader's device type skips the location variants whatever its
  // record's length (8 where the main library stores it, 0 from a host's
  // JSON list); other commands are not touched.
  TDeviceTypeInfo record{};
  record.devType = 0x10000002;
  for (uint32_t length : {uint32_t{sizeof(record)}, 8u, 0u}) {
    SCOPED_TRACE(length);
    RclHolder held;
    TResultContainer c{};
    c.result_type = 82;
    c.buffer = reinterpret_cast<uint8_t*>(&record);
    c.buf_length = length;
    held.add(c);
    Json::Value request = jsonFromStdString(R"({"processParam":{"scenario":"Ocr","detectByNN":false}})");
    procmgr::prepareScenarioParams(12104, held, request);
    EXPECT_FALSE(request.isMember("boundsParam"));
  }
  RclHolder device;
  TResultContainer c{};
  c.result_type = 82;
  c.buffer = reinterpret_cast<uint8_t*>(&record);
  c.buf_length = sizeof(record);
  device.add(c);
  Json::Value other = jsonFromStdString(R"({"processParam":{"imageDpiOutMin":50}})");
  procmgr::prepareScenarioParams(12105, device, other);
  EXPECT_EQ(other["processParam"]["imageDpiOutMin"].asInt(), 50);
}

TEST(UpdateScenarioParams, ExactNamesWinOverAll) {
  procmgr::ProcMgr manager;
  manager.setConfig(jsonFromStdString(
      R"({"scenario":[{"name":"all","customParams":{"from":"all"}},{"name":"Mrz","customParams":{"from":"Mrz"}}]})"));
  struct Case {
    std::string scenario, request, from;
  };
  for (const Case& c : std::vector<Case>{{"Mrz", R"({"processParam":{}})", R"("Mrz")"},
                                         {"Ocr", R"({"processParam":{}})", R"("all")"},
                                         {"", R"({"processParam":{}})", "null"},
                                         {"Mrz", R"({"processParam":{"customParams":{}}})", "null"}}) {
    SCOPED_TRACE(c.scenario);
    Json::Value request = jsonFromStdString(c.request);
    manager.updateScenarioParams(c.scenario, request);
    EXPECT_EQ(jsonToCompactString(request["processParam"]["from"]), c.from);
  }
  Json::Value request = jsonFromStdString(R"({"processParam":{"lcidLoadWhileInit":[1]}})");
  procmgr::applyConfigDefaults(jsonFromStdString(R"({"lcidLoadWhileInit":[2],"lcidLoadAfterInitInBackground":[3]})"),
                               request);
  EXPECT_EQ(jsonToCompactString(request["processParam"]),
            R"({"lcidLoadAfterInitInBackground":[3],"lcidLoadWhileInit":[1]})");
  EXPECT_EQ(procmgr::verifyServicePeer(jsonFromStdString(R"({"verifyServicePeer":false})")), 0);
  EXPECT_EQ(procmgr::verifyServicePeer(Json::Value()), 1);
}

}  // namespace
