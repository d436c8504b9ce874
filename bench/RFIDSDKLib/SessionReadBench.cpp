// A step-by-step session through the chip interface on the software chip
// behind the simulated reader: open, set-up, MRZ key, select, BAC on
// demand, EF.COM, DG1, the 12 KB DG2 and EF.SOD, close. Every card exchange
// costs a fixed delay (a contactless round trip); the whole session is set
// against the time spent inside the exchanges. The goal is a ratio of 1.1
// or less. The close (building the result containers) and the XML text of
// the containers are reported on their own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/results/rfid_container_text.h"
#include "RFIDSDKLib/session/rfid_containers.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_command_table.h"
#include "RFIDSDKLib/session/rfid_interface.h"
#include "RFIDSDKLib/session/rfid_requests.h"
#include "chipemu/card_emulator.h"
#include "platform/pcsc.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Sod() {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/chip/EF_SOD.bin", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Pointers travel as integers through both arguments, and their meaning depends on the command.
// The callers below treat 1 as success.
uint32_t Run(uint32_t command, intptr_t parameter = 0, intptr_t result = 0) {
  return rfid::ExecuteCommand(command, parameter, result);
}

void BM_SessionBacRead(benchmark::State& state) {
  // The argument is in microseconds: 1000 means 1 ms for each exchange.
  const auto delay = std::chrono::microseconds(state.range(0));
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rfidsession-bench-" + std::to_string(::getpid()));
  // The folders and variables are set up before rfid::Initialize, so that the library starts on
  // private settings and not on those of the machine.
  std::filesystem::create_directories(dir / "registry");
  ::setenv("TAVRIN_REGISTRY_DIR", (dir / "registry").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("TAVRIN_SYSFS_ROOT", (dir / "sys").c_str(), 1);
  auto files = chipemu::SyntheticPassportFiles();
  // 0x011D is the file id of EF.SOD; the stored test object takes the place of any synthetic one
  // under that id.
  files[0x011D] = Sod();
  // These sums run over all passes and are divided by the pass count only when the counters are
  // made.
  double transmitSeconds = 0, totalSeconds = 0, closeSeconds = 0, xmlSeconds = 0;
  uint64_t xmlBytes = 0;
  uint64_t exchanges = 0;
  platform::pcsc::SimulatedCard card;
  // The responder captures this pointer by reference, so a pass can swap in a new chip without
  // installing the responder again.
  auto chip = std::make_unique<chipemu::CardEmulator>(chipemu::kSpecimenKeyString, files);
  card.SetResponder([&](const std::vector<uint8_t>& c) {
    // The timed span holds the delay and the emulator's own work. Both count as card time, which
    // keeps the emulator's computing from being charged to the library in the ratio.
    const auto start = Clock::now();
    // sleep_for may last longer than asked, which is why the real duration is measured and the
    // nominal delay is not added up.
    std::this_thread::sleep_for(delay);
    auto answer = chip->Process(c);
    transmitSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    ++exchanges;
    return answer;
  });
  platform::pcsc::ScopedSimulatedReader reader(card);
  rfid::Initialize(0);
  Run(RFID_Command_Set_CurrentDevice, 0);
  // Kept for the whole run, because the key request in each pass points into this string.
  const std::string mrz = chipemu::kSpecimenMrz;
  const uint8_t aid[] = {7, 0, 0, 0, 0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
  for (auto _ : state) {
    // A new chip has no selected application and no session keys, so each pass goes through BAC
    // again.
    chip = std::make_unique<chipemu::CardEmulator>(chipemu::kSpecimenKeyString, files);
    if (!RFIDCurrentReader()->ConnectCard()) state.SkipWithError("no card");
    // The flag is stored directly, with no wait for a reader event, before the session is opened.
    RFIDChip().session->cardPresent.store(1);
    // Starts after the chip is built and connected, so total_ms leaves both out, while the
    // library's own time column includes them.
    const auto start = Clock::now();
    // Filled in by the open command, then passed as the last argument of the later session
    // commands.
    intptr_t handle = 0;
    bool ok = Run(RFID_Command_Session_Open, 0, reinterpret_cast<intptr_t>(&handle)) == 1;
    TRFIDTerminalTypeRequest terminal{};
    terminal.TermType = 1;
    // From here on, ok && skips the remaining commands after the first failure, and the error is
    // reported once at the end of the pass.
    ok = ok && Run(RFID_Command_Session_SetTerminalType, reinterpret_cast<intptr_t>(&terminal), handle) == 1;
    ok = ok && Run(RFID_Command_Session_SetProcedureType, 1, handle) == 1;
    TRFIDAccessKeyRequest key{1, 1, 0, 0, static_cast<uint32_t>(mrz.size()), reinterpret_cast<const uint8_t*>(mrz.data())};
    ok = ok && Run(RFID_Command_Session_SetAccessKey, reinterpret_cast<intptr_t>(&key), handle) == 1;
    ok = ok && Run(RFID_Command_Session_SelectApplication, reinterpret_cast<intptr_t>(aid), handle) == 1;
    // EF.COM, DG1, DG2 and EF.SOD, by file id and in reading order.
    for (uint16_t fid : {0x011E, 0x0101, 0x0102, 0x011D}) {
      // The id goes high byte first: 0x011E becomes 0x01, 0x1E.
      const uint8_t id[] = {static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)};
      const TRFIDFileIdentifier file{id, 2, 1, 1, 0};
      ok = ok && Run(RFID_Command_Session_ReadFile, reinterpret_cast<intptr_t>(&file), handle) == 1;
    }
    const auto closeStart = Clock::now();
    ok = ok && Run(RFID_Command_Session_Close, 0, handle) == 1;
    const auto closeEnd = Clock::now();
    // The total runs to the end of the close, so close_ms is a part of total_ms. The XML text
    // comes after it and is outside the ratio.
    totalSeconds += std::chrono::duration<double>(closeEnd - start).count();
    closeSeconds += std::chrono::duration<double>(closeEnd - closeStart).count();
    for (int i = 0; i < 7; ++i) {
      uint32_t length = 0;
      // A container with no text gives a null pointer, and its length is left out of xml_bytes.
      std::unique_ptr<char[]> text(RFIDXml_ContainerToText(RFIDResultContainer(i), &length, true));
      if (text) xmlBytes += length;
    }
    xmlSeconds += std::chrono::duration<double>(Clock::now() - closeEnd).count();
    if (!ok) state.SkipWithError("session step failed");
  }
  // The library is shut down before its folder is removed, while the simulated reader still
  // exists.
  rfid::Free();
  // kAvgIterations divides by the number of passes: 3 seconds over 10 passes show as 300 ms.
  state.counters["total_ms"] = benchmark::Counter(totalSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["transmit_ms"] = benchmark::Counter(transmitSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["close_ms"] = benchmark::Counter(closeSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["xml_ms"] = benchmark::Counter(xmlSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["xml_bytes"] = benchmark::Counter(static_cast<double>(xmlBytes), benchmark::Counter::kAvgIterations);
  state.counters["apdus"] = benchmark::Counter(static_cast<double>(exchanges), benchmark::Counter::kAvgIterations);
  // Both sums cover the same passes, so the ratio needs no averaging: 1.65 s against 1.5 s gives
  // 1.1. With no exchanges it is 0 and avoids a division by zero.
  state.counters["total_per_transmit"] = transmitSeconds > 0 ? totalSeconds / transmitSeconds : 0;
  std::filesystem::remove_all(dir);
}
// Per-exchange delays of 1 ms and 5 ms.
BENCHMARK(BM_SessionBacRead)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same reading as one whole-document command: RFID_Command_ReadProtocol4
// with DG1, DG2 and passive authentication (the reading scenario: open,
// terminal, procedure, key, BAC on demand, EF.SOD, EF.COM, the groups, the
// file checks, the cross check, close), against its card exchanges.
void BM_ReadProtocol4(benchmark::State& state) {
  const auto delay = std::chrono::microseconds(state.range(0));
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rfidsession-bench4-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "registry");
  ::setenv("TAVRIN_REGISTRY_DIR", (dir / "registry").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("TAVRIN_SYSFS_ROOT", (dir / "sys").c_str(), 1);
  auto files = chipemu::SyntheticPassportFiles();
  files[0x011D] = Sod();
  double transmitSeconds = 0, totalSeconds = 0;
  uint64_t exchanges = 0;
  platform::pcsc::SimulatedCard card;
  auto chip = std::make_unique<chipemu::CardEmulator>(chipemu::kSpecimenKeyString, files);
  // Measured as in BM_SessionBacRead, so the two ratios can be compared.
  card.SetResponder([&](const std::vector<uint8_t>& c) {
    const auto start = Clock::now();
    std::this_thread::sleep_for(delay);
    auto answer = chip->Process(c);
    transmitSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    ++exchanges;
    return answer;
  });
  platform::pcsc::ScopedSimulatedReader reader(card);
  rfid::Initialize(0);
  Run(RFID_Command_Set_CurrentDevice, 0);
  const std::string mrz = chipemu::kSpecimenMrz;
  // The key is set once and serves all passes, although the chip is replaced in each one.
  Run(RFID_Command_SetCryptKey, reinterpret_cast<intptr_t>(mrz.c_str()));
  for (auto _ : state) {
    chip = std::make_unique<chipemu::CardEmulator>(chipemu::kSpecimenKeyString, files);
    if (!RFIDCurrentReader()->ConnectCard()) state.SkipWithError("no card");
    RFIDChip().session->cardPresent.store(1);
    // One command covers the session from open to close, so there is no separate close time here.
    const auto start = Clock::now();
    // BM_SessionReparse passes the same value, so it stores a session from the same kind of
    // reading.
    const bool ok = Run(RFID_Command_ReadProtocol4, 0x00010003) == 1;
    totalSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) state.SkipWithError("reading failed");
  }
  rfid::Free();
  state.counters["total_ms"] = benchmark::Counter(totalSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["transmit_ms"] = benchmark::Counter(transmitSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["apdus"] = benchmark::Counter(static_cast<double>(exchanges), benchmark::Counter::kAvgIterations);
  state.counters["total_per_transmit"] = transmitSeconds > 0 ? totalSeconds / transmitSeconds : 0;
  std::filesystem::remove_all(dir);
}
// The passes are mostly sleep and use little CPU time, by which the library would otherwise choose
// the count; fixing it at 10 keeps the run short.
BENCHMARK(BM_ReadProtocol4)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(10);

// A stored session of that reading parsed and checked again without the
// chip (load with reparse).
void BM_SessionReparse(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rfidsession-benchr-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "registry");
  ::setenv("TAVRIN_REGISTRY_DIR", (dir / "registry").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("TAVRIN_SYSFS_ROOT", (dir / "sys").c_str(), 1);
  auto files = chipemu::SyntheticPassportFiles();
  files[0x011D] = Sod();
  platform::pcsc::SimulatedCard card;
  // One chip is enough, as the document is read once, before the loop. The responder adds no delay
  // because that reading is not timed.
  chipemu::CardEmulator chip(chipemu::kSpecimenKeyString, files);
  card.SetResponder([&](const std::vector<uint8_t>& c) { return chip.Process(c); });
  platform::pcsc::ScopedSimulatedReader reader(card);
  rfid::Initialize(0);
  Run(RFID_Command_Set_CurrentDevice, 0);
  const std::string mrz = chipemu::kSpecimenMrz;
  Run(RFID_Command_SetCryptKey, reinterpret_cast<intptr_t>(mrz.c_str()));
  RFIDCurrentReader()->ConnectCard();
  RFIDChip().session->cardPresent.store(1);
  if (Run(RFID_Command_ReadProtocol4, 0x00010003) != 1) state.SkipWithError("reading failed");
#pragma pack(push, 4)
  // Packing to 4 makes the structure 12 bytes with 8-byte pointers, where natural alignment would
  // pad it to 16.
  struct Block {
    uint8_t* data;
    uint32_t size;
  } block{nullptr, 0};
#pragma pack(pop)
  // The address of the live record serves as the session handle for the two save calls.
  const intptr_t session = reinterpret_cast<intptr_t>(&RFIDChip().liveRecord);
  // With data null the first call yields the size. The second call fills the buffer allocated from
  // it.
  Run(RFID_Command_Session_SaveData, reinterpret_cast<intptr_t>(&block), session);
  std::vector<uint8_t> stored(block.size);
  block.data = stored.data();
  Run(RFID_Command_Session_SaveData, reinterpret_cast<intptr_t>(&block), session);
  for (auto _ : state) {
    // Each pass gets its own descriptor over the same stored bytes; the loaded session comes back
    // through record.
    Block input{stored.data(), static_cast<uint32_t>(stored.size())};
    void* record = nullptr;
    if (Run(RFID_Command_Session_LoadData_Reparse, reinterpret_cast<intptr_t>(&input),
            reinterpret_cast<intptr_t>(&record)) != 1)
      state.SkipWithError("reparse failed");
    benchmark::DoNotOptimize(record);
  }
  rfid::Free();
  state.counters["bytes"] = static_cast<double>(stored.size());
  std::filesystem::remove_all(dir);
}
// No fixed count is needed: the loop does not wait on a card, so the library can choose the number
// of passes.
BENCHMARK(BM_SessionReparse)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
