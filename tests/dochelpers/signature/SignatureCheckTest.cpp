// Signature checks handed to a fake chip module answering command 12525:
// the five input blocks, the second call without input, and the results
// with clean and failing notification lists.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/LogCapture.h"
#include "RFIDSDKLib/rfid_records.h"
#include "dochelpers/signature/signature_check.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/chip_status.h"

using namespace common::signature;

namespace {

class FakeChipModule : public moduleprocessgl::IProcessFunction {
 public:
  FakeChipModule() : IProcessFunction({12525}) {}
  int process(int, const TResultContainerList* input, const char*, TResultContainerList** output,
              char**) override {
    if (input == nullptr) {
      ++emptyCalls;
      return 0;
    }
    blocks.clear();
    // The input is a counted list of (pointer, 32-bit length) blocks.
    const auto* raw = reinterpret_cast<const uint8_t*>(input);
    uint32_t count = 0;
    std::memcpy(&count, raw, 4);
    const uint8_t* entries = nullptr;
    std::memcpy(&entries, raw + 4, sizeof entries);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* data = nullptr;
      uint32_t length = 0;
      std::memcpy(&data, entries + 12 * i, sizeof data);
      std::memcpy(&length, entries + 12 * i + 8, 4);
      blocks.emplace_back(reinterpret_cast<const char*>(data), length);
    }
    if (withAnswer) {
      list.Count = static_cast<uint32_t>(codes.size());
      list.Items = codes.data();
      answer.Notifications = &list;
      *output = reinterpret_cast<TResultContainerList*>(&answer);
    }
    return result;
  }
  int result = 1;
  bool withAnswer = true;
  int emptyCalls = 0;
  std::vector<std::string> blocks;
  std::vector<uint64_t> codes;
  RFIDList list{};
  RFIDSignatureCheckResult answer{};
};

class SignatureCheck : public ::testing::Test {
 protected:
  void Register() {
    id_ = orchestrator_.RegisterModule<FakeChipModule>();
    module = orchestrator_.GetTypedModule<FakeChipModule>().lock();
  }
  void TearDown() override {
    module.reset();
    if (id_ != 0) orchestrator_.Unregister(id_);
    ChipStatusSensitiveCodes().clear();
  }
  common::modularity::ModuleOrchestrator& orchestrator_ = common::modularity::ModuleOrchestrator::Instance();
  common::modularity::ModuleOrchestrator::ModuleId id_ = 0;
  std::shared_ptr<FakeChipModule> module;
  const std::vector<uint8_t> certificate{0x30, 0x82, 0x01};
};

}  // namespace

TEST_F(SignatureCheck, NoChipModule) {
  tavrin_test::LogCapture log;
  EXPECT_EQ(checkSignatureByCertificate("", "", {}, "", false), kSignatureCheckUnsupported);
  EXPECT_EQ(log.count("command 12525 is not supported!"), 1u);
}

TEST_F(SignatureCheck, MissingInputs) {
  Register();
  tavrin_test::LogCapture log;
  EXPECT_EQ(checkSignatureByCertificate("", "data!", certificate, "ES256", false), kSignatureMissingInput);
  EXPECT_EQ(log.count("not enough input data! signature size: 0, data to check size: 5"), 1u);
  EXPECT_EQ(checkSignatureByCertificate("sig", "data", {}, "ES256", false), kSignatureMissingInput);
  EXPECT_EQ(log.count("no certificate found!"), 1u);
  EXPECT_TRUE(module->blocks.empty());
  EXPECT_EQ(module->emptyCalls, 0);
}

TEST_F(SignatureCheck, BlocksAndCleanAnswer) {
  Register();
  module->codes = {1, 0x12345};
  EXPECT_EQ(checkSignatureByCertificate("sig", "signed data", certificate, "ES384", false), kSignatureVerified);
  ASSERT_EQ(module->blocks.size(), 5u);
  EXPECT_EQ(module->blocks[0], "sig");
  EXPECT_EQ(module->blocks[1], "signed data");
  EXPECT_EQ(module->blocks[2], std::string("\x30\x82\x01", 3));
  EXPECT_EQ(module->blocks[3], "ES384");
  EXPECT_EQ(module->blocks[4], "1");
  EXPECT_EQ(module->emptyCalls, 1);  // the module's answer is dropped afterwards
}

TEST_F(SignatureCheck, FailingNotifications) {
  Register();
  module->codes = {0x80000001};
  EXPECT_EQ(checkSignatureByCertificate("s", "d", certificate, "", false), kSignatureVerifiedWithNotifications);
  EXPECT_EQ(checkSignatureByCertificate("s", "d", certificate, "", true), kSignatureRejectedByNotifications);
  // An MRZ notification fails only when it is listed as sensitive.
  module->codes = {0x22005};
  EXPECT_EQ(checkSignatureByCertificate("s", "d", certificate, "", true), kSignatureVerified);
  ChipStatusSensitiveCodes() = {0x22005};
  EXPECT_EQ(checkSignatureByCertificate("s", "d", certificate, "", true), kSignatureRejectedByNotifications);
  // The module's own results pass through, whatever the notifications say.
  module->result = static_cast<int>(0x8001000Bu);
  EXPECT_EQ(checkSignatureByCertificate("s", "d", certificate, "", true), static_cast<int32_t>(0x8001000Bu));
  module->result = 1;
  module->withAnswer = false;
  EXPECT_EQ(checkSignatureByCertificate("s", "d", certificate, "", true), kSignatureVerified);
}

// A signer's trust findings fail the check whatever the lists hold when the
// caller asks for it, and only as configured otherwise; other listed codes
// (a certificate's validity period) stay with the lists either way.
TEST_F(SignatureCheck, TrustFindingsAlwaysFailWhenAsked) {
  Register();
  struct Case {
    uint64_t code;
    std::vector<uint32_t> sensitive;
    int32_t asConfigured;
    int32_t alwaysFail;
  } cases[] = {
      {0x90000119, {}, kSignatureVerified, kSignatureRejectedByNotifications},
      {0x90000116, {}, kSignatureVerified, kSignatureRejectedByNotifications},
      {0x90000118, {}, kSignatureVerified, kSignatureRejectedByNotifications},
      {0x90000119, {0x90000119}, kSignatureRejectedByNotifications, kSignatureRejectedByNotifications},
      {0x90000115, {}, kSignatureVerified, kSignatureVerified},
      {0x90000115, {0x90000115}, kSignatureRejectedByNotifications, kSignatureRejectedByNotifications},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    module->codes = {c.code};
    ChipStatusSensitiveCodes() = c.sensitive;
    EXPECT_EQ(checkSignatureByCertificate("s", "d", certificate, "", true), c.asConfigured);
    EXPECT_EQ(checkSignatureByCertificate("s", "d", certificate, "", true, TrustFindings::AlwaysFail), c.alwaysFail);
  }
}
