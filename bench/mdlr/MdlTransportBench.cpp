// The driving-licence reader's transports on one core: the QR engagement of
// the simulated holder, and a 200 KB answer brought back over the Bluetooth
// LE loopback stack (no scan wait; each 100 ms poll step lasts 200 us, time
// for the loopback's notification thread) and over a
// chip module answering the raw command 12528 in memory (GET RESPONSE
// rounds of 256 bytes). Goal: each under 100 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RFIDSDKLib/rfid_records.h"
#include "datatransfer/DataTransferProcess.h"
#include "datatransfer/bluetooth/BleLoopback.h"
#include "datatransfer/bluetooth/DataTransferSimpleBLE.h"
#include "mdlr/MdlEngagement.h"
#include "mdlr/MdlRetrieval.h"
#include "modularity/ModuleOrchestrator.h"
#include "modularity/ModuleRegistration.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace bt = datatransfer::bluetooth;

constexpr size_t kAnswerSize = 200 * 1024;

Bytes Answer() {
  Bytes b(kAnswerSize);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31);
  return b;
}

void QrEngagement(benchmark::State& state) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/mdl/holder/p256-ble-server/mdoc.txt");
  std::string text;
  std::getline(in, text);
  for (auto _ : state) {
    auto data = mdlr::DeviceEngagementQR().execute({{"dataQR", text}});
    benchmark::DoNotOptimize(data);
  }
}
BENCHMARK(QrEngagement)->Unit(benchmark::kMicrosecond);

void BleRetrieval(benchmark::State& state) {
  const std::string service = "cddf2dfd-18ad-bb3d-af46-f69ced5246a2";
  const Bytes answer = Answer();
  const uint16_t mtu = 512;
  const bt::PeripheralInfo gatt{service, mdlr::kBleStateUUID, mdlr::kBleClient2ServerUUID,
                                mdlr::kBleServer2ClientUUID};
  auto peripheral = std::make_shared<bt::BleLoopbackPeripheral>(
      "holder", std::vector<std::string>{service}, gatt, mtu,
      [&](const Bytes&) { return bt::SplitIntoChunks(answer, mtu); });
  auto central = std::make_shared<bt::BleLoopbackCentral>();
  central->peripherals = {peripheral};
  auto transfer = std::make_shared<datatransfer::DataTransferProcess>();
  transfer->SetBluetooth(std::make_unique<bt::DataTransferSimpleBLE>(
      central, [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::microseconds(200)); }));
  common::modularity::ModuleRegistration<datatransfer::DataTransferProcess>::instance = transfer;
  const Bytes uuid = {0xcd, 0xdf, 0x2d, 0xfd, 0x18, 0xad, 0xbb, 0x3d, 0xaf, 0x46, 0xf6, 0x9c, 0xed, 0x52, 0x46, 0xa2};
  const mdlr::DeviceRetrievalMethods methods = mdlr::deviceRetrievalMethodsFromJson(
      {{2, 1, {{"0", true}, {"1", false}, {"10", mdlr::encodeBase64UrlPadded(uuid)}}}});
  const Bytes message(400, 0x5a);
  for (auto _ : state) {
    const Bytes got = mdlr::DeviceRetrievalBLE().execute(methods, message);
    if (got != answer) state.SkipWithError("short or wrong answer");
  }
  common::modularity::ModuleRegistration<datatransfer::DataTransferProcess>::instance.reset();
}
BENCHMARK(BleRetrieval)->Unit(benchmark::kMillisecond);

// The holder's device behind the chip module: 61 00 after the ENVELOPE,
// then 256 bytes a GET RESPONSE of the answer as a data object of tag 53.
struct MemoryChip : moduleprocessgl::IProcessFunction {
  MemoryChip() : IProcessFunction({12528}) {}
  int process(int command, const TResultContainerList* input, const char*, TResultContainerList**,
              char**) override {
    if (command != 12528) return 1;
    auto* record = reinterpret_cast<TRFIDRawApdu*>(const_cast<TResultContainerList*>(input));
    record->Response = nullptr;
    record->ResponseLength = 0;
    record->StatusWord = 0x9000;
    if (record->Command[1] == 0xC3 && record->Command[0] == 0x00) {
      offset = 0;
      record->StatusWord = 0x6100;
    } else if (record->Command[1] == 0xC0) {
      const size_t n = std::min<size_t>(256, answer.size() - offset);
      record->Response = answer.data() + offset;
      record->ResponseLength = static_cast<uint32_t>(n);
      offset += n;
      record->StatusWord = offset < answer.size() ? 0x6100 : 0x9000;
    }
    return 1;
  }
  static inline Bytes answer;
  static inline size_t offset = 0;
};

void NfcRetrieval(benchmark::State& state) {
  const Bytes answer = Answer();
  MemoryChip::answer = {0x53, 0x83, static_cast<uint8_t>(answer.size() >> 16), static_cast<uint8_t>(answer.size() >> 8),
                        static_cast<uint8_t>(answer.size())};
  MemoryChip::answer.insert(MemoryChip::answer.end(), answer.begin(), answer.end());
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  const auto id = orchestrator.RegisterModule<MemoryChip>();
  const mdlr::DeviceRetrievalMethods methods =
      mdlr::deviceRetrievalMethodsFromJson({{1, 1, {{"0", 255}, {"1", 256}}}});
  const Bytes message(400, 0x5a);
  for (auto _ : state) {
    const Bytes got = mdlr::DeviceRetrievalNFC().execute(methods, message);
    if (got != answer) state.SkipWithError("wrong answer");
  }
  orchestrator.Unregister(id);
}
BENCHMARK(NfcRetrieval)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
