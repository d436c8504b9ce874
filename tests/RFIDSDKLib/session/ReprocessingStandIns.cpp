// Stand-ins of the reprocessing tests.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "ReprocessingStandIns.h"

#include <gtest/gtest.h>

#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "EncryptionLib/Encryption/SecretEncoder.h"
#include "modularity/ModuleOrchestrator.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/result_container.h"

namespace reproc_standins {

using namespace EncryptionLib;

ManagerState& Manager() {
  static ManagerState m;
  return m;
}

ServiceState& Service() {
  static ServiceState s;
  return s;
}

namespace {
class ManagerModule : public moduleprocessgl::IProcessFunction {
 public:
  ManagerModule() : IProcessFunction({12117, 12120}) {}
  int process(int command, const TResultContainerList*, const char*, TResultContainerList**, char** text) override {
    if (command == 12120) ++Manager().storedAsked;
    const std::string& answer = command == 12117 ? Manager().switches : Manager().stored;
    if (answer.empty()) return 1;
    buffer_ = answer;
    if (text != nullptr) *text = buffer_.data();
    return 0;
  }

 private:
  std::string buffer_;
};

class ServiceModule : public moduleprocessgl::IProcessFunction {
 public:
  ServiceModule() : IProcessFunction({12900}) {}
  int process(int, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char**) override {
    ServiceState& s = Service();
    const nlohmann::json transport = nlohmann::json::parse(json);
    s.transports.push_back(transport);
    if (!s.reply) return 28;  // like a connection time-out
    std::string clientKey;
    for (const auto& line : transport["http_headers"])
      if (line.get<std::string>().rfind("X-CLIENT-KEY: ", 0) == 0) clientKey = line.get<std::string>().substr(14);
    const SecretEncoder encoder = CreateSecretEncoder(
        ECDH::EncryptionKeys::CreateSharedSecret(s.server.Private, EncryptionKey<0>::FromString(clientKey)));
    const TResultContainer& body = input->List[0];
    EXPECT_EQ(body.result_type, 64u);
    s.bodies.push_back(encoder.UnpackAndDecryptMessage(
        std::string(reinterpret_cast<const char*>(body.buffer), body.buf_length)));
    if (s.replyWithOtherKey) {
      const test_keys::Pair other = test_keys::Make(CurveType::prime256v1);
      packed_ = CreateSecretEncoder(ECDH::EncryptionKeys::CreateSharedSecret(other.Private, s.server.Public))
                    .EncryptAndPackMessage(*s.reply);
    } else {
      packed_ = encoder.EncryptAndPackMessage(*s.reply);
    }
    container_ = TResultContainer{};
    container_.result_type = 64;
    container_.buf_length = static_cast<uint32_t>(packed_.size());
    container_.buffer = reinterpret_cast<uint8_t*>(packed_.data());
    list_ = TResultContainerList{1, &container_};
    *output = &list_;
    return 0;
  }

 private:
  std::string packed_;
  TResultContainer container_{};
  TResultContainerList list_{0, nullptr};
};

}  // namespace

void Install() {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.RegisterModule<ManagerModule>();
  orchestrator.RegisterModule<ServiceModule>();
}

void Remove() {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.UnregisterModule<ManagerModule>();
  orchestrator.UnregisterModule<ServiceModule>();
}

}  // namespace reproc_standins
