// The certificate look-up sent to a fake chip module answering 12526, and the
// JSON text helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modularity/ModuleOrchestrator.h"
#include "procmgr/json_utils.h"
#include "procmgr/text_module_command.h"
#include "results/rcl_holder.h"
#include "results/result_container.h"

namespace {

class FakeCertificateStore : public moduleprocessgl::IProcessFunction {
 public:
  FakeCertificateStore() : IProcessFunction({12526}) {}
  int process(int, const TResultContainerList*, const char* json, TResultContainerList** output, char**) override {
    if (json == nullptr) {
      ++emptyCalls;
      return 0;
    }
    request = json;
    containers[0] = TResultContainer{1, 0, 3, other, 0, nullptr, 0, 0};
    containers[1] = TResultContainer{64, 0, 4, certificate, 0, nullptr, 0, 0};
    list.Count = 2;
    list.List = containers;
    if (output != nullptr) *output = &list;
    return result;
  }
  int result = 1;
  int emptyCalls = 0;
  std::string request;
  uint8_t other[3] = {9, 9, 9};
  uint8_t certificate[4] = {0x30, 0x82, 0x01, 0x0A};
  TResultContainer containers[2]{};
  TResultContainerList list{};
};

// Answers as the chip module does: a copy of the certificate goes into the
// holder handed over in the input; no list is returned.
class FakeHolderStore : public moduleprocessgl::IProcessFunction {
 public:
  FakeHolderStore() : IProcessFunction({12526}) {}
  int process(int, const TResultContainerList* input, const char* json, TResultContainerList**, char**) override {
    if (json == nullptr || input == nullptr) return 2;
    for (uint32_t i = 0; i < input->Count; ++i) {
      const TResultContainer& c = input->List[i];
      if (c.result_type != 43 || c.buffer == nullptr) continue;
      TResultContainer found{64, 0, 4, certificate, 0, nullptr, 0, 0};
      reinterpret_cast<common::container::RclHolder*>(c.buffer)->addCopy(found);
      return 1;
    }
    return 2;
  }
  uint8_t certificate[4] = {0x30, 0x82, 0x02, 0x0B};
};

TEST(TextModuleCommandHandOver, TakesTheCertificateFromTheHandedOverHolder) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  const auto id = orchestrator.RegisterModule<FakeHolderStore>();
  std::vector<uint8_t> out = {7};
  rclhelp::callTextModuleCommand(R"({"countryCode":"AUT"})", out);
  orchestrator.Unregister(id);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x30, 0x82, 0x02, 0x0B}));
}

class TextModuleCommand : public ::testing::Test {
 protected:
  void TearDown() override {
    module.reset();
    if (id_ != 0) orchestrator_.Unregister(id_);
  }
  void Register() {
    id_ = orchestrator_.RegisterModule<FakeCertificateStore>();
    module = orchestrator_.GetTypedModule<FakeCertificateStore>().lock();
  }
  common::modularity::ModuleOrchestrator& orchestrator_ = common::modularity::ModuleOrchestrator::Instance();
  common::modularity::ModuleOrchestrator::ModuleId id_ = 0;
  std::shared_ptr<FakeCertificateStore> module;
};

TEST_F(TextModuleCommand, WithoutModuleNothingChanges) {
  std::vector<uint8_t> out = {7};
  rclhelp::callTextModuleCommand(R"({"countryCode":"AUT"})", out);
  EXPECT_EQ(out, std::vector<uint8_t>{7});
}

TEST_F(TextModuleCommand, CopiesTheCertificateContainer) {
  Register();
  ASSERT_TRUE(module);
  std::vector<uint8_t> out = {7};
  rclhelp::callTextModuleCommand("", out);
  EXPECT_EQ(out, std::vector<uint8_t>{7});  // empty request: nothing sent
  rclhelp::callTextModuleCommand(R"({"countryCode":"AUT","sha1":"00"})", out);
  EXPECT_EQ(module->request, R"({"countryCode":"AUT","sha1":"00"})");
  EXPECT_EQ(out, (std::vector<uint8_t>{0x30, 0x82, 0x01, 0x0A}));
  EXPECT_EQ(module->emptyCalls, 1);
  module->result = 0;
  rclhelp::callTextModuleCommand(R"({"countryCode":"AUT"})", out);
  EXPECT_TRUE(out.empty());
}

TEST(JsonText, WriteAndRead) {
  const Json::Value value = rclhelp::jsonFromStdString(R"({"a": [1, 2.5, "x"]})");
  ASSERT_TRUE(value.isObject());
  std::string text;
  rclhelp::jsonToString(value, text, true);
  EXPECT_EQ(text, R"({"a":[1,2.5,"x"]})");
  EXPECT_TRUE(rclhelp::jsonFromStdString("{").isNull());
}

}  // namespace
