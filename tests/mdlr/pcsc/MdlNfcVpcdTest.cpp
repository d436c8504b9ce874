// Device engagement over NFC through the real chip module, pcscd and
// vsmartcard's virtual reader, with a Type 4 Tag card serving Annex D's
// Handover Select. Run by mdl_nfc_vpcd_test.sh, which starts the card and
// checks the order of the commands it received.
#include <TestPaths.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "MdlTestSupport.h"
#include "RFIDSDKLib/session/rfid_module.h"
#include "mdlr/MDLReaderProcess.h"
#include "mdlr/MdlEngagement.h"
#include "modularity/ModuleOrchestrator.h"

namespace {

using namespace mdl_test;
using Orchestrator = common::modularity::ModuleOrchestrator;

int Call(int command, const std::string& json, char** text = nullptr) {
  return Orchestrator::Instance().Call(command, nullptr, json.c_str(), nullptr, text);
}

TEST(MdlNfcVpcd, EngagementFromTheVirtualTag) {
  const auto chipModule = Orchestrator::Instance().RegisterModule<CRFID>();
  const auto reader = Orchestrator::Instance().RegisterModule<mdlr::MDLReaderProcess>();
  ASSERT_EQ(Call(12520, ""), 0) << "the chip library starts";
  ASSERT_EQ(Call(205, "{}"), 0);

  // The card may reach the reader a moment after the test started.
  char* text = nullptr;
  int rc = 2;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((rc = Call(15300, R"({"mDLR":{"deviceEngagement":{"type":1}}})", &text)) != 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(rc, 0) << "engagement over NFC";
  ASSERT_NE(text, nullptr);
  const nlohmann::json answer = nlohmann::json::parse(text);
  const nlohmann::json& engagement = answer.at("deviceEngagement");
  EXPECT_EQ(engagement.at("version"), "1.0");
  // The same engagement bytes as Annex D's: the same device key.
  const mdlr::DeviceEngagementData annexD = mdlr::parseDeviceEngagement(AnnexD("DEVICE_ENGAGEMENT"));
  EXPECT_EQ(engagement.at("security").dump(),
            mdlr::securityToJson(annexD.cipherSuiteIdentifier, annexD.eDeviceKey).dump());
  // The carrier record names the only method: BLE, central client mode.
  ASSERT_EQ(engagement.at("deviceRetrievalMethods").size(), 1u);
  const nlohmann::json& ble = engagement.at("deviceRetrievalMethods").at(0);
  EXPECT_EQ(ble.at("type"), 2);
  EXPECT_EQ(ble.at("clientModeSupport"), true);
  EXPECT_EQ(ble.at("serverModeSupport"), false);

  EXPECT_EQ(Call(206, "{}"), 0);
  Orchestrator::Instance().Unregister(reader);
  Orchestrator::Instance().Unregister(chipModule);
}

}  // namespace
