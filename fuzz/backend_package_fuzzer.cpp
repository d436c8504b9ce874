// Feeds arbitrary bytes to the processing manager's package readers: as a
// BSON document of source containers added to an open transaction's package
// (12121), as a framed message for the decryption (12126), and, when they
// read as a document, as a package the scenario manager rebuilds containers
// from (211). Every failure must come back as a result code.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/defaultmgr/ProcMgrDefault.h"
#include "procmgr/manager/ProcMgr.h"
#include "results/rcl_holder.h"

namespace {

using common::container::RclHolder;
using common::modularity::ModuleOrchestrator;

// The backend's transaction start and the chip module's acknowledgement.
class Backend : public moduleprocessgl::IProcessFunction {
 public:
  Backend() : IProcessFunction({12900, 12523}) {
    const auto curve = EncryptionLib::CurveType::prime256v1;
    EncryptionLib::KeyPair pair(curve, EncryptionLib::EncryptionKeys::GetKeyOperations(curve).GenerateKeyPair(curve));
    reply_ = nlohmann::json{{"publicKey", EncryptionLib::EncryptionKeys::GetPublicKey(pair).ToString()},
                            {"transactionId", "11111111-2222-3333-4444-555555555555"},
                            {"tag", "fuzz"}}
                 .dump();
  }
  int process(int command, const TResultContainerList*, const char*, TResultContainerList** output, char**) override {
    if (command == 12523) return 1;
    answers_.clear();
    TResultContainer c{};
    c.result_type = 64;
    c.buffer = reinterpret_cast<uint8_t*>(reply_.data());
    c.buf_length = static_cast<uint32_t>(reply_.size());
    answers_.addCopy(c);
    *output = &answers_.list();
    return 0;
  }

 private:
  std::string reply_;
  RclHolder answers_;
};

struct Setup {
  Setup() {
    auto& o = ModuleOrchestrator::Instance();
    o.RegisterModule<procmgr::ProcMgr>();
    o.RegisterModule<procmgrdefault::ProcMgrDefault>();
    o.RegisterModule<Backend>();
    manager = o.GetTypedModule<procmgr::ProcMgr>().lock();
    const auto curve = EncryptionLib::CurveType::X25519;
    const auto& ops = EncryptionLib::EncryptionKeys::GetKeyOperations(curve);
    EncryptionLib::KeyPair own(curve, ops.GenerateKeyPair(curve)), peer(curve, ops.GenerateKeyPair(curve));
    keys = nlohmann::json{{"publicKey", EncryptionLib::EncryptionKeys::GetPublicKey(peer).ToString()},
                          {"privateKey", EncryptionLib::EncryptionKeys::GetPrivateKey(own).ToString()}};
  }
  std::shared_ptr<procmgr::ProcMgr> manager;
  nlohmann::json keys;
};

int Call(int command, const void* data, const std::string& json) {
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  return ModuleOrchestrator::Instance().Call(command, static_cast<const TResultContainerList*>(data), json.c_str(), &out,
                                             &text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size == 0) return 0;
  // Owned copies, so that a read past the input is a fault the fuzzer sees.
  std::vector<uint8_t> bytes(data, data + size);
  Call(12125, nullptr, R"({"processParam":{"backendProcessing":{"serviceURL":"https://b.fuzz"}}})");
  const std::string size_text = std::to_string(size);
  Call(12121, bytes.data(), R"({"dataName":"srcContainers","sizeBytes":)" + size_text + "}");
  nlohmann::json decrypt = {{"dataInfo", setup.keys}};
  decrypt["dataInfo"]["sizeBytes"] = size;
  Call(12126, bytes.data(), decrypt.dump());
  nlohmann::json package = nlohmann::json::from_bson(bytes, true, false);
  if (!package.is_discarded()) {
    RclHolder target;
    TResultContainer parts[2]{};
    parts[0].result_type = 44;
    parts[0].buffer = reinterpret_cast<uint8_t*>(&package);
    parts[0].buf_length = 8;
    parts[1].result_type = 43;
    parts[1].buffer = reinterpret_cast<uint8_t*>(&target);
    parts[1].buf_length = 8;
    TResultContainerList list{2, parts};
    Call(211, &list, "{}");
  }
  Call(12127, nullptr, "");
  return 0;
}
