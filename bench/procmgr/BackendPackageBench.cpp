// The processing manager's backend package and information query:
// finalising a 10 MB package (choice of the elements, BSON, encryption,
// signature) whose images were encoded once when they entered the package,
// and the information query answered from its cache while another thread
// holds the request lock. Goals: the package under 100 ms on one core; the
// query under 1 ms.
#include <benchmark/benchmark.h>

#include <mutex>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/manager/ProcMgr.h"
#include "results/rcl_holder.h"

namespace {

using common::container::RclHolder;
using common::modularity::ModuleOrchestrator;

// The backend, the chip module and the scenario manager, answering at once.
class InstantBackend : public moduleprocessgl::IProcessFunction {
 public:
  InstantBackend() : IProcessFunction({12900, 12523, 12205, 210, 12215, 2704, 13801}) {
    const auto curve = EncryptionLib::CurveType::prime256v1;
    server_ = EncryptionLib::KeyPair(curve, EncryptionLib::EncryptionKeys::GetKeyOperations(curve).GenerateKeyPair(curve));
  }
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char**) override {
    if (command == 12523) return 1;
    if (command == 2704 || command == 13801) return 1;
    if (command == 12215) {
      auto* holder = reinterpret_cast<RclHolder*>(input->List[0].buffer);
      TResultContainer c{};
      c.result_type = 64;
      c.buffer = reinterpret_cast<uint8_t*>(info_.data());
      c.buf_length = static_cast<uint32_t>(info_.size());
      holder->addCopy(c);
      return 0;
    }
    if (command != 12900) return 0;
    const std::string url = nlohmann::json::parse(json)["url"].get<std::string>();
    reply_ = url.find("/start") != std::string::npos
                 ? nlohmann::json{{"publicKey", EncryptionLib::EncryptionKeys::GetPublicKey(server_).ToString()},
                                  {"transactionId", "0f0e0d0c-0b0a-0908-0706-050403020100"},
                                  {"tag", "bench"}}
                       .dump()
                 : std::string(R"({"ok":1})");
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
  EncryptionLib::KeyPair server_;
  std::string reply_;
  std::string info_ = R"([{"supported-scenarios":["Mrz","Locate","FullProcess"]}])";
  RclHolder answers_;
};

int Call(int command, const std::string& json, const void* data = nullptr, char** text = nullptr) {
  TResultContainerList* out = nullptr;
  char* answer = nullptr;
  return ModuleOrchestrator::Instance().Call(command, static_cast<const TResultContainerList*>(data),
                                             json.empty() ? nullptr : json.c_str(), &out,
                                             text != nullptr ? text : &answer);
}

struct Setup {
  Setup() {
    auto& o = ModuleOrchestrator::Instance();
    o.RegisterModule<procmgr::ProcMgr>();
    o.RegisterModule<InstantBackend>();
    manager = o.GetTypedModule<procmgr::ProcMgr>().lock();
    Call(12125, R"({"processParam":{"backendProcessing":{"serviceURL":"https://backend.bench"}},"metadata":{"m":1}})");
    // Ten JPEG-sized uncropped images of 1 MB each and a chip session: the
    // elements as they sit in a package.
    std::mt19937 random(7);
    nlohmann::json elements = nlohmann::json::array();
    for (int i = 0; i < 10; ++i) {
      std::vector<uint8_t> bytes(1 << 20);
      for (auto& b : bytes) b = static_cast<uint8_t>(random());
      elements.push_back({{"result_type", 16}, {"buffer", nlohmann::json::binary(std::move(bytes))},
                          {"buf_length", 16}, {"page_idx", i / 2}, {"list_idx", i}, {"light", 6}, {"exposure", 0}});
    }
    elements.push_back({{"result_type", 48}, {"buffer", nlohmann::json::binary(std::vector<uint8_t>(40000, 3))},
                        {"buf_length", 40000}, {"page_idx", 0}, {"list_idx", 0}, {"light", 0}, {"exposure", 0}});
    const std::vector<uint8_t> bson = nlohmann::json::to_bson(nlohmann::json{{"srcContainers", elements}});
    Call(12121, R"({"dataName":"srcContainers","sizeBytes":)" + std::to_string(bson.size()) + "}", bson.data());
    packageBytes = bson.size();
  }
  std::shared_ptr<procmgr::ProcMgr> manager;
  size_t packageBytes = 0;
};

Setup& shared() {
  static Setup setup;
  return setup;
}

void BM_FinalizePackage10MB(benchmark::State& state) {
  Setup& s = shared();
  for (auto _ : state) {
    const int result = Call(12122, R"({"processParam":{}})");
    if (result != 0) state.SkipWithError("finalising failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.packageBytes));
  state.counters["packageMB"] = static_cast<double>(s.packageBytes) / (1 << 20);
}
BENCHMARK(BM_FinalizePackage10MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_InfoFromCacheWhileLocked(benchmark::State& state) {
  Setup& s = shared();
  char* text = nullptr;
  Call(12112, "{}", nullptr, &text);  // fills the cache
  std::mutex ready;
  ready.lock();
  std::mutex done;
  done.lock();
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> lock(s.manager->requestLock());
    ready.unlock();
    done.lock();
    done.unlock();
  });
  ready.lock();
  for (auto _ : state) {
    text = nullptr;
    s.manager->process(12112, nullptr, "{}", nullptr, &text);
    benchmark::DoNotOptimize(text);
  }
  done.unlock();
  holder.join();
  ready.unlock();
}
BENCHMARK(BM_InfoFromCacheWhileLocked)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
