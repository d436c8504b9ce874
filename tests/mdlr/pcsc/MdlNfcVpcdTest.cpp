// The driving-licence reader over NFC through the real chip module, pcscd
// and vsmartcard's virtual reader. Run by mdl_nfc_vpcd_test.sh, which starts
// the cards: first a Type 4 Tag serving Annex D's Handover Select (the order
// of the commands it received is checked by the script), then the holder's
// device (mdl_holder_card.py), engaged and read end to end.
#include <TestPaths.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "MdlTestSupport.h"
#include "RFIDSDKLib/session/rfid_module.h"
#include "common/files/FilePathCallback.h"
#include "mdlr/MDLReaderProcess.h"
#include "mdlr/MdlEngagement.h"
#include "mdlr/MdlResponse.h"
#include "mdlr/MdlResults.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/records/visual_field_records.h"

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

// The holder's device in the virtual reader: its folder (the issuing
// authority, the carrier's lengths, the log of the commands it received,
// the mode file) comes from the script.
class MdlNfcHolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("MDL_HOLDER_CARD_DIR");
    if (dir == nullptr) GTEST_SKIP() << "needs the holder card in the virtual reader (mdl_nfc_vpcd_test.sh)";
    folder_ = dir;
    ASSERT_TRUE(std::filesystem::exists(folder_ / "card.json")) << "the holder card has not started";
    std::ifstream in(folder_ / "card.json");
    card_ = nlohmann::json::parse(in);
    SetMode("");
    SetFilePathFunction(&AnswerFromDataDir);
    reader_ = Orchestrator::Instance().RegisterModule<mdlr::MDLReaderProcess>();
  }
  void TearDown() override {
    if (folder_.empty()) return;
    Orchestrator::Instance().Unregister(reader_);
    SetFilePathFunction(nullptr);
    SetMode("");
  }

  void SetMode(const std::string& mode) { std::ofstream(folder_ / "mode") << mode; }

  std::vector<std::string> Commands() const {
    std::ifstream in(folder_ / "apdus.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Engagement over NFC, once the card answers.
  nlohmann::json Engage() {
    char* text = nullptr;
    int rc = 2;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((rc = Call(15300, R"({"mDLR":{"deviceEngagement":{"type":1}}})", &text)) != 0 &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(rc, 0) << "engagement over NFC";
    if (rc != 0 || text == nullptr) return {};
    return nlohmann::json::parse(text).at("deviceEngagement");
  }

  int Retrieve(TResultContainerList** output) {
    const std::string request =
        nlohmann::json{
            {"mDLR",
             {{"dataRetrieval",
               {{"deviceRetrieval", {{"type", 1}}},
                {"docRequests",
                 {{{"docType", "org.iso.18013.5.1.mDL"},
                   {"nameSpaces",
                    {{"org.iso.18013.5.1",
                      {{"family_name", true}, {"given_name", false}, {"birth_date", false}, {"portrait", false}}}}}}}}}}}}}
            .dump();
    return Orchestrator::Instance().Call(15301, nullptr, request.c_str(), output, nullptr);
  }

  std::filesystem::path folder_;
  nlohmann::json card_;
  Orchestrator::ModuleId reader_ = 0;
};

// Two engagements and retrievals with the issuing authority trusted: each
// with the device's new ephemeral key and a new device MAC over the NFC
// transcript, both verified; the commands are the SELECT of the mdoc
// application, the ENVELOPE chain within the carrier's command length and
// GET RESPONSE with extended Le.
TEST_F(MdlNfcHolder, RetrievalVerified) {
  ChipModule chip({ReadFile(folder_ / "iaca.der")});
  ASSERT_EQ(Call(205, "{}"), 0);
  std::vector<nlohmann::json> keys;
  std::vector<Bytes> macs;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const nlohmann::json engagement = Engage();
    ASSERT_FALSE(engagement.is_null());
    ASSERT_EQ(engagement.at("deviceRetrievalMethods").size(), 1u);
    const nlohmann::json& nfc = engagement.at("deviceRetrievalMethods").at(0);
    EXPECT_EQ(nfc.at("type"), 1);
    EXPECT_EQ(nfc.at("cmdMaxLength"), card_.at("cmdMaxLength"));
    EXPECT_EQ(nfc.at("respMaxLength"), card_.at("respMaxLength"));
    keys.push_back(engagement.at("security").at("key"));

    const size_t before = Commands().size();
    TResultContainerList* output = nullptr;
    ASSERT_EQ(Retrieve(&output), 0);
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(output->Count, 4u);
    const uint32_t types[] = {120, 121, 102, 103};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(output->List[i].result_type, types[i]);
    const nlohmann::json parsed = nlohmann::json::parse(reinterpret_cast<const char*>(output->List[1].buffer));
    EXPECT_EQ(parsed.at("verified"), true);
    const auto* fields = reinterpret_cast<const TDocVisualExtendedInfo*>(output->List[2].buffer);
    ASSERT_NE(fields->FindField(8), nullptr);
    EXPECT_STREQ(fields->FindField(8)->Buf_Text, "Mustermann");
    EXPECT_EQ(fields->FindField(8)->Validity, 1);
    EXPECT_EQ(fields->FindField(13), nullptr) << "the height was not asked for";
    const Bytes raw(output->List[0].buffer, output->List[0].buffer + output->List[0].buf_length);
    macs.push_back(mdlr::DeviceResponse::fromBytes(raw).documents.at(0).deviceSigned.deviceAuth.mac);

    // The commands of this retrieval.
    const std::vector<std::string> all = Commands();
    ASSERT_GT(all.size(), before + 3);
    const std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(sent[0], "00a4040c07a0000002480400");
    size_t at = 1;
    const size_t maxData = card_.at("cmdMaxLength").get<size_t>();
    for (; at < sent.size() && sent[at].compare(0, 8, "10c30000") == 0; ++at)
      EXPECT_LE(std::stoul(sent[at].substr(8, 2), nullptr, 16), maxData);
    EXPECT_GT(at, 1u) << "a chain of ENVELOPE commands";
    ASSERT_LT(at, sent.size());
    EXPECT_EQ(sent[at].compare(0, 8, "00c30000"), 0);
    EXPECT_EQ(sent[at].substr(sent[at].size() - 2), "ff") << "Le of the last ENVELOPE";
    EXPECT_EQ(sent[at].compare(2, 2, "c3"), 0);
    ++at;
    ASSERT_LT(at, sent.size()) << "the answer did not fit the last ENVELOPE's";
    char full[16];
    std::snprintf(full, sizeof full, "00c0000000%04x", card_.at("respMaxLength").get<unsigned>());
    for (; at < sent.size(); ++at) {
      ASSERT_EQ(sent[at].size(), 14u) << sent[at];
      EXPECT_EQ(sent[at].compare(0, 10, "00c0000000"), 0) << sent[at];
      if (at + 1 < sent.size()) {
        EXPECT_EQ(sent[at], full);
      }
    }
  }
  EXPECT_NE(keys[0], keys[1]) << "a new ephemeral device key for each engagement";
  EXPECT_NE(macs[0], macs[1]) << "a new device MAC for each session";
  EXPECT_EQ(Call(206, "{}"), 0);
}

// A wrong device MAC, and an issuing authority the chip module does not
// trust: the responses are read and decrypted but not verified, and every
// field carries bit 2.
TEST_F(MdlNfcHolder, RetrievalNotVerified) {
  const struct {
    const char* name;
    const char* mode;
    bool trusted;
  } cases[] = {{"wrong MAC", "wrong-mac", true}, {"untrusted issuer", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetMode(c.mode);
    ChipModule chip(c.trusted ? std::vector<Bytes>{ReadFile(folder_ / "iaca.der")} : std::vector<Bytes>{});
    ASSERT_EQ(Call(205, "{}"), 0);
    ASSERT_FALSE(Engage().is_null());
    TResultContainerList* output = nullptr;
    ASSERT_EQ(Retrieve(&output), 0);
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(output->Count, 4u);
    const nlohmann::json parsed = nlohmann::json::parse(reinterpret_cast<const char*>(output->List[1].buffer));
    EXPECT_EQ(parsed.at("verified"), false);
    const auto& document = parsed.at("documents").at(0);
    EXPECT_EQ(document.at("deviceSigned").at("verified"), !c.trusted) << document.dump();
    const auto* fields = reinterpret_cast<const TDocVisualExtendedInfo*>(output->List[2].buffer);
    ASSERT_GT(fields->nFields, 0u);
    for (uint32_t i = 0; i < fields->nFields; ++i)
      EXPECT_NE(fields->pArrayFields[i].Validity & mdlr::kValidityDigestNotConfirmed, 0)
          << fields->pArrayFields[i].FieldType;
    EXPECT_EQ(Call(206, "{}"), 0);
  }
}

}  // namespace
