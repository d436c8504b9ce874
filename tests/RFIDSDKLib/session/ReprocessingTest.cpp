// Scenario steps the library answers before the application: the online
// reprocessing service (a stand-in on the data-transfer command that really
// decrypts the request with its own EC key and encrypts its answer), the
// processing manager's switches and stored results (stand-ins), and the
// chip authentication that uses the service's keys.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <nlohmann/json.hpp>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ChipFixture.h"
#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "EncryptionLib/Encryption/SecretEncoder.h"
#include "ReprocessingStandIns.h"
#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/scenario_step.h"
#include "RFIDSDKLib/session/rfid_reprocessing.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace EncryptionLib;

using reproc_standins::Manager;
using reproc_standins::Service;

class Reprocessing : public ChipFixture {
 protected:
  void SetUp() override {
    ChipFixture::SetUp();
    Init();
    Manager() = reproc_standins::ManagerState{};
    Service().reply.reset();
    Service().replyWithOtherKey = false;
    Service().transports.clear();
    Service().bodies.clear();
    reproc_standins::Install();
  }
  void TearDown() override {
    reproc_standins::Remove();
    ChipFixture::TearDown();
  }
  void SetParams() {
    nlohmann::json params;
    params["reprocParams"] = {{"transID", "t-1"},
                              {"serviceURL", "https://reproc.test"},
                              {"serverPublicKey", Service().server.Public.ToString()},
                              {"clientPrivateKey", client_.Private.ToString()},
                              {"clientPublicKey", client_.Public.ToString()},
                              {"timeoutConnection", 1500},
                              {"httpHeaders", {{"X-Tenant", "desk 4"}}}};
    const std::string text = params.dump();
    ASSERT_EQ(Run(RFID_Command_Set_Reprocessing_Params, reinterpret_cast<intptr_t>(text.c_str())), 1u);
  }
  static std::string Switches(bool request, bool check) {
    return nlohmann::json{{"rfidReprocRequest", request}, {"rfidReprocCheck", check}}.dump();
  }
  test_keys::Pair client_ = test_keys::Make(CurveType::prime256v1);
};

const char kCaRequest[] =
    "<SDK_Scenario_Step><SDK_Request Type=\"CA_KeyAgreementKeys\"><CA_Info_PublicKey>MAA=</CA_Info_PublicKey>"
    "</SDK_Request><CA_PublicKey>cHVi</CA_PublicKey><CA_PrivateKey a=\"1\">c2Vj<x/></CA_PrivateKey>"
    "</SDK_Scenario_Step>";
const char kCaCheck[] =
    "<SDK_Scenario_Step><SDK_Request Type=\"CA_KeyAgreementKeys_Check\"/><CA_PublicKey>cHVi</CA_PublicKey>"
    "<CA_PrivateKey>c2Vj</CA_PrivateKey></SDK_Scenario_Step>";
const char kAaRequest[] =
    "<SDK_Scenario_Step><SDK_Request Type=\"AA_Challenge\"/><Challenge><![CDATA[AAAAAAAAAAA=]]></Challenge>"
    "</SDK_Scenario_Step>";
const char kAaCheck[] =
    "<SDK_Scenario_Step><SDK_Request Type=\"AA_Challenge_Check\"/><Challenge>AAAAAAAAAAA=</Challenge>"
    "</SDK_Scenario_Step>";
const char kServiceKeys[] = R"({"CA_Keys":{"CA_PublicKey":"UFVC","CA_PrivateKey":"U0VD"}})";
const char kStored[] = R"({"CA_Keys":{"CA_PublicKey":"U1BVQg==","CA_PrivateKey":"U1NFQw=="},"AA_Challenge":"U0NIQUw="})";

TEST_F(Reprocessing, StepsAnsweredHereOrByTheApplication) {
  enum Slot { Unchanged, Null, Text };
  struct Case {
    const char* name;
    const char* request;
    bool params, reprocRequest, reprocCheck;
    const char* stored;                // 12120
    std::optional<std::string> reply;  // the service's answer; none: unreachable
    bool answered;
    Slot slot;
    const char* expected;  // the whole answer text
    size_t serviceCalls;
  } cases[] = {
      {"access key, every switch on", "<S><SDK_Request Type=\"AccessKey\"/></S>", true, true, true, kStored,
       kServiceKeys, false, Unchanged, nullptr, 0},
      {"key management", "<S><SDK_Request Type=\"KeyManagement\"/></S>", true, true, true, kStored, kServiceKeys,
       false, Unchanged, nullptr, 0},
      {"unknown type", "<S><SDK_Request Type=\"Whatever\"/></S>", true, true, true, "", kServiceKeys, false,
       Unchanged, nullptr, 0},
      {"no step node", "<S><Other Type=\"CA_KeyAgreementKeys\"/></S>", true, true, true, "", kServiceKeys, false,
       Unchanged, nullptr, 0},
      {"not XML", "CA_KeyAgreementKeys", true, true, true, "", kServiceKeys, false, Unchanged, nullptr, 0},
      {"terminal authentication without the web service", "<S><SDK_Request Type=\"TA_Resources\"><CAR>DECVCA</CAR>"
       "</SDK_Request></S>", true, true, true, "", kServiceKeys, false, Unchanged, nullptr, 0},
      {"CA keys, request switch off", kCaRequest, true, false, true, "", kServiceKeys, false, Unchanged, nullptr, 0},
      {"CA keys, no parameters", kCaRequest, false, true, true, "", kServiceKeys, false, Unchanged, nullptr, 0},
      {"CA keys, service unreachable", kCaRequest, true, true, false, "", std::nullopt, true, Null, nullptr, 1},
      {"CA keys, answer lacks the private key", kCaRequest, true, true, false, "",
       std::string(R"({"CA_Keys":{"CA_PublicKey":"UFVC"}})"), true, Null, nullptr, 1},
      {"CA keys, answer is no JSON", kCaRequest, true, true, false, "", std::string("<html/>"), true, Null, nullptr, 1},
      {"CA keys from the service", kCaRequest, true, true, false, "", kServiceKeys, true, Text,
       "<SDK_Scenario_Step><SDK_Request Type=\"CA_KeyAgreementKeys\"><CA_Info_PublicKey>MAA=</CA_Info_PublicKey>"
       "</SDK_Request><CA_PublicKey><![CDATA[UFVC]]></CA_PublicKey><CA_PrivateKey><![CDATA[U0VD]]></CA_PrivateKey>"
       "<CA_Register/></SDK_Scenario_Step>",
       1},
      {"CA request without key elements", "<S><SDK_Request Type=\"CA_KeyAgreementKeys\"/><CA_Register/></S>", true,
       true, false, "", kServiceKeys, true, Text, "<S><SDK_Request Type=\"CA_KeyAgreementKeys\"/><CA_Register/>"
       "<CA_Register/></S>", 1},
      {"CA check, check switch off", kCaCheck, true, true, false, kStored, std::nullopt, false, Unchanged, nullptr, 0},
      {"CA check, nothing stored", kCaCheck, false, false, true, R"({"AA_Challenge":"U0NIQUw="})", std::nullopt, true,
       Null, nullptr, 0},
      {"CA check from the stored keys", kCaCheck, false, false, true, kStored, std::nullopt, true, Text,
       "<SDK_Scenario_Step><SDK_Request Type=\"CA_KeyAgreementKeys_Check\"/><CA_PublicKey><![CDATA[U1BVQg==]]>"
       "</CA_PublicKey><CA_PrivateKey><![CDATA[U1NFQw==]]></CA_PrivateKey></SDK_Scenario_Step>",
       0},
      {"AA challenge, request switch off", kAaRequest, true, false, false, "", std::nullopt, false, Unchanged,
       nullptr, 0},
      {"AA challenge from the service", kAaRequest, true, true, false, "", std::string(R"({"AA_Challenge":"Q0hBTA=="})"),
       true, Text,
       "<SDK_Scenario_Step><SDK_Request Type=\"AA_Challenge\"/><Challenge><![CDATA[Q0hBTA==]]></Challenge>"
       "</SDK_Scenario_Step>",
       1},
      {"AA challenge, service gives none", kAaRequest, true, true, false, "", std::string("{}"), true, Null, nullptr,
       1},
      {"AA check, check switch off", kAaCheck, false, false, false, kStored, std::nullopt, false, Unchanged, nullptr,
       0},
      {"AA check, no stored challenge", kAaCheck, false, false, true, R"({"CA_Keys":{}})", std::nullopt, true, Null,
       nullptr, 0},
      {"AA check from the stored challenge", kAaCheck, false, false, true, kStored, std::nullopt, true, Text,
       "<SDK_Scenario_Step><SDK_Request Type=\"AA_Challenge_Check\"/><Challenge><![CDATA[U0NIQUw=]]></Challenge>"
       "</SDK_Scenario_Step>",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.params) SetParams();
    else ASSERT_EQ(Run(RFID_Command_Set_Reprocessing_Params, 0), 1u);
    Manager().switches = Switches(c.reprocRequest, c.reprocCheck);
    Manager().stored = c.stored;
    Manager().storedAsked = 0;
    Service().reply = c.reply;
    Service().transports.clear();
    const std::string request = c.request;
    const char* slot = request.c_str();
    EXPECT_EQ(ProcessScenarioStep(&slot), c.answered);
    switch (c.slot) {
      case Unchanged: EXPECT_EQ(slot, request.c_str()); break;
      case Null: EXPECT_EQ(slot, nullptr); break;
      case Text:
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(std::string(slot), c.expected);
        break;
    }
    EXPECT_EQ(Service().transports.size(), c.serviceCalls);
    const bool checkStep = std::strstr(c.request, "_Check") != nullptr;
    EXPECT_EQ(Manager().storedAsked, checkStep && c.reprocCheck ? 1 : 0) << "stored results asked only for checks";
  }
  const char* none = nullptr;
  EXPECT_FALSE(ProcessScenarioStep(&none));
  EXPECT_FALSE(ProcessScenarioStep(nullptr));
  const char* empty = "";
  EXPECT_FALSE(ProcessScenarioStep(&empty));
  EXPECT_EQ(empty, std::string(""));
}

// The request as the service receives it: transport options, headers in
// order, and the body decrypted with the service's own key.
TEST_F(Reprocessing, EncryptedRoundTripWithTheService) {
  SetParams();
  Manager().switches = Switches(true, false);
  Service().reply = kServiceKeys;
  const char* slot = kCaRequest;
  ASSERT_TRUE(ProcessScenarioStep(&slot));
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(Service().transports.size(), 1u);
  const nlohmann::json& t = Service().transports[0];
  EXPECT_EQ(t["url"], "https://reproc.test/api/v2/transaction/t-1/process?encrypted=true");
  EXPECT_EQ(t["method"], "POST");
  EXPECT_EQ(t["ssl_verifypeer"], true);
  EXPECT_EQ(t["timeout"], 1500);
  EXPECT_EQ(t["http_headers"], nlohmann::json({"Content-Type: application/octet-stream",
                                               "X-CLIENT-KEY: " + client_.Public.ToString(), "X-Tenant: desk 4"}));
  ASSERT_EQ(Service().bodies.size(), 1u);
  const std::string encoded = Pack(Bytes(kCaRequest, kCaRequest + std::strlen(kCaRequest)), DataTransferFormat::Base64);
  EXPECT_EQ(Service().bodies[0], "{\"processParam\":{\"scenario\":\"GenerateCAKeys\",\"CAKeysRequest\":\"" + encoded +
                                     "\",\"reprocTransID\":\"t-1\"}}");

  // The challenge request sends an empty text; the hook in the session's
  // notifications answers the step before the host sees it.
  Service().reply = R"({"AA_Challenge":"Q0hBTA=="})";
  std::vector<uint32_t> hostCodes;
  static std::vector<uint32_t>* seen;
  seen = &hostCodes;
  rfid::SetCallbackFunc([](uint32_t code, intptr_t) { seen->push_back(code); });
  const char* aa = kAaRequest;
  Session().SendUserNotification(0x00020020u, reinterpret_cast<uint64_t>(&aa));
  EXPECT_TRUE(hostCodes.empty()) << "answered here";
  ASSERT_NE(aa, nullptr);
  EXPECT_NE(std::string(aa).find("<![CDATA[Q0hBTA==]]>"), std::string::npos);
  EXPECT_EQ(Service().bodies.back(),
            "{\"processParam\":{\"scenario\":\"GenerateAAChallenge\",\"AAChallengeRequest\":\"\",\"reprocTransID\":\"t-1\"}}");
  const char* key = "<S><SDK_Request Type=\"AccessKey\"/></S>";
  Session().SendUserNotification(0x00020020u, reinterpret_cast<uint64_t>(&key));
  EXPECT_EQ(hostCodes, std::vector<uint32_t>{0x00020020u}) << "the access key goes to the host";
}

TEST_F(Reprocessing, ServiceRequestFailures) {
  std::string answer = "old";
  EXPECT_EQ(sendReprocServiceRequest("x", "GenerateCAKeys", "CAKeysRequest", answer), RFID_Error_NotAvailable);
  SetParams();
  EXPECT_EQ(sendReprocServiceRequest("x", "", "CAKeysRequest", answer), RFID_Error_InvalidParameter);
  // The service answers under another key: the check string fails, caught.
  Service().reply = kServiceKeys;
  Service().replyWithOtherKey = true;
  answer = "old";
  EXPECT_EQ(sendReprocServiceRequest("x", "GenerateCAKeys", "CAKeysRequest", answer), RFID_Error_Failed);
  EXPECT_TRUE(answer.empty());
  // A server key text that holds a private key: the key-type mismatch is
  // caught before anything is sent.
  nlohmann::json params;
  params["reprocParams"] = {{"transID", "t-1"},
                            {"serviceURL", "https://reproc.test"},
                            {"serverPublicKey", Service().server.Private.ToString()},
                            {"clientPrivateKey", client_.Private.ToString()},
                            {"clientPublicKey", client_.Public.ToString()}};
  const std::string text = params.dump();
  ASSERT_EQ(Run(RFID_Command_Set_Reprocessing_Params, reinterpret_cast<intptr_t>(text.c_str())), 1u);
  Service().transports.clear();
  EXPECT_EQ(sendReprocServiceRequest("x", "GenerateCAKeys", "CAKeysRequest", answer), RFID_Error_Failed);
  EXPECT_TRUE(Service().transports.empty());
  // fillInCAResponse on its own.
  EXPECT_EQ(fillInCAResponse(kCaRequest, "not json"), "");
  EXPECT_EQ(fillInCAResponse(kCaRequest, R"({"CA_Keys":{"CA_PublicKey":"","CA_PrivateKey":"U0VD"}})"), "");
}

}  // namespace
