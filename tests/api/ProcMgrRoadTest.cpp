// The processing manager reached the way a host reaches it: the main
// library's custom module request, with the real MRZ detector module reading
// the ICAO 9303 specimen TD3 lines of an image request's "mrzStrings".
#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "ApiTestSupport.h"
#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "modularity/ModuleOrchestrator.h"
#include "mrz/MRZDetectorExt.h"
#include "procmgr/manager/ProcMgr.h"
#include "MrzErrorCorrectorLib/MrzTestData.h"

namespace {

using apitest::ApiTest;
using common::modularity::ModuleOrchestrator;

// ICAO Doc 9303 part 4, the specimen passport's machine readable zone.
constexpr const char* kSpecimenTd3 =
    "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<^L898902C36UTO7408122F1204159ZE184226B<<<<<10";

class ProcMgrRoadTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    AddReader(reader_kind::kVirtual);
    auto& o = ModuleOrchestrator::Instance();
    o.RegisterModule<procmgr::ProcMgr>();
    o.RegisterModule<MRZDetectorExt>();
    mrz_error_corrector::setMrzClock([] { return mrz_test::day(2010, 1, 1); });
    mrz_test::loadFormats();
  }
  void TearDown() override {
    auto& o = ModuleOrchestrator::Instance();
    o.UnregisterModule<MRZDetectorExt>();
    o.UnregisterModule<procmgr::ProcMgr>();
    mrz_error_corrector::setMrzClock(nullptr);
    ApiTest::TearDown();
  }
  int32_t Request(const std::string& request, std::string& answer) {
    const char* text = nullptr;
    const int32_t result = Run(0x2000001a, reinterpret_cast<intptr_t>(request.c_str()), reinterpret_cast<intptr_t>(&text));
    answer = text ? text : "";
    return result;
  }
};

TEST_F(ProcMgrRoadTest, MrzStringsOfAnImageRequestGiveTheSpecimensFields) {
  std::string answer;
  const std::string request = std::string(R"({"command":12104,"processParam":{"scenario":"Mrz","mrzStrings":")") +
                              kSpecimenTd3 + R"("}})";
  ASSERT_EQ(Request(request, answer), 0) << answer;
  const nlohmann::json json = nlohmann::json::parse(answer);
  std::vector<uint32_t> types;
  for (const auto& c : json["List"]) types.push_back(c["result_type"].get<uint32_t>());
  ASSERT_NE(std::find(types.begin(), types.end(), 3u), types.end()) << answer;
  // The fields of the specimen: document number, names, dates.
  for (const char* value : {"L898902C3", "ERIKSSON", "ANNA MARIA", "UTO", "740812", "120415"})
    EXPECT_NE(answer.find(value), std::string::npos) << value;
}

TEST_F(ProcMgrRoadTest, ReprocessingDataWithoutStoredDataIsNotAvailable) {
  EXPECT_EQ(ModuleOrchestrator::Instance().Call(12120, nullptr, "{}", nullptr, nullptr), 4);
  std::string answer;
  EXPECT_NE(Request(R"({"command":12120})", answer), 0);
  EXPECT_EQ(nlohmann::json::parse(answer)["Count"], 0);
}

}  // namespace
