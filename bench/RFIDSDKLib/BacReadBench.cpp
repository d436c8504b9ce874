// A BAC read of EF.COM, DG1, the 12 KB DG2 and EF.SOD from the
// software chip behind the simulated reader: the whole read against the time
// spent inside the card exchanges (the SCardTransmit share). The goal is a
// ratio of 1.1 or less.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/rfid_session.h"
#include "chipemu/card_emulator.h"
#include "platform/pcsc.h"

namespace {

// A file that cannot be opened gives an empty vector and no error here.
std::vector<uint8_t> Sod() {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/chip/EF_SOD.bin", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void BM_BacReadInProcess(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  double transmitSeconds = 0, totalSeconds = 0;
  // 65536 bytes hold the largest file read, the 12 KB DG2, with room to spare; the buffer is
  // reused for each file and pass.
  std::vector<uint8_t> out(65536);
  for (auto _ : state) {
    auto files = chipemu::SyntheticPassportFiles();
    // Replaces the EF.SOD entry of the synthetic file set with the one from the test data before
    // the chip is made from the set.
    files[0x011D] = Sod();
    chipemu::CardEmulator chip(chipemu::kSpecimenKeyString, files);
    platform::pcsc::SimulatedCard card;
    // The responder stands in for the card exchange, so the time in chip.Process is what counts as
    // transmit time. It captures chip by reference; chip is declared before card and so outlives
    // it.
    card.SetResponder([&](const std::vector<uint8_t>& c) {
      const auto start = Clock::now();
      auto answer = chip.Process(c);
      transmitSeconds += std::chrono::duration<double>(Clock::now() - start).count();
      return answer;
    });
    platform::pcsc::ScopedSimulatedReader reader(card);
    // The clock starts after the chip and the reader are built. total_ms therefore leaves out
    // their set-up, while the time the benchmark library reports includes it.
    const auto start = Clock::now();
    TRFIDThread session;
    session.applications.resize(1);
    session.applications[0].Type = 1;
    session.currentApplication = 0;
    TRFIDApduChannel channel(0x7171, &session);
    // The access control below is given the session and not the channel, so the session must point
    // at the channel before Perform runs.
    session.connectedChannel = &channel;
    const uint8_t aid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
    uint8_t sfi = 0, flag = 0;
    // The passport application is selected first because BAC is run inside it, and the files read
    // afterwards belong to it.
    channel.SelectFile(aid, sizeof aid, SelectKindApplication, &sfi, &flag);
    RFIDAccessControlInfo info;
    TRFID_AccessControl_BAC bac(&info, &session);
    // 88 is the length of a passport MRZ, two lines of 44 characters.
    RFIDAccessKey key{pptMRZ, 88, chipemu::kSpecimenMrz};
    // SkipWithError does not leave the function: the rest of this pass still runs, and the loop
    // ends when it next asks for a pass.
    if (bac.Perform(nullptr, &key) != 1) state.SkipWithError("BAC failed");
    for (uint16_t fid : {0x011E, 0x0101, 0x0102, 0x011D}) {
      // The file identifier goes out high byte first: 0x0102 becomes 01 02.
      const uint8_t id[] = {static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)};
      // Passed by pointer, so it is set back to the full capacity of the buffer before each file.
      uint32_t size = static_cast<uint32_t>(out.size());
      if (channel.ReadFile(id, 2, SelectKindFileId, 0, out.data(), &size) != 1) state.SkipWithError("read failed");
    }
    totalSeconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["total_ms"] = benchmark::Counter(totalSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["transmit_ms"] = benchmark::Counter(transmitSeconds * 1000, benchmark::Counter::kAvgIterations);
  // Total over transmit: 11 ms in all with 10 ms in the card gives 1.1. With no exchange timed the
  // counter is 0, which avoids a division by zero.
  state.counters["total_per_transmit"] = transmitSeconds > 0 ? totalSeconds / transmitSeconds : 0;
}
BENCHMARK(BM_BacReadInProcess)->Unit(benchmark::kMillisecond);

// The same read through pcscd: run `tavrin-chipemu 35963 tests/data/chip/EF_SOD.bin`
// against vsmartcard's virtual reader first. SCardTransmit is timed by a call
// table that wraps pcsclite's.
double gTransmitSeconds = 0;
// A plain function cannot capture a local total, so it adds to the global one, which the benchmark
// resets before it starts. The return code and the buffers pass through unchanged.
LONG TimedTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci, LPCBYTE send, DWORD sendLength,
                   SCARD_IO_REQUEST* receivePci, LPBYTE receive, LPDWORD receiveLength) {
  const auto start = std::chrono::steady_clock::now();
  const LONG rc = SCardTransmit(card, sendPci, send, sendLength, receivePci, receive, receiveLength);
  gTransmitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return rc;
}

void BM_BacReadOverVpcd(benchmark::State& state) {
  // Starts from a copy of the current table, so only Transmit changes. SetCalls gets a pointer to
  // this local, which is why the table is set back to null before the function returns.
  platform::pcsc::CallTable timed = platform::pcsc::Calls();
  timed.Transmit = TimedTransmit;
  platform::pcsc::SetCalls(&timed);
  gTransmitSeconds = 0;
  double totalSeconds = 0;
  std::vector<uint8_t> out(65536);
  {
    // The inner block ends the session and the manager before the call table is set back, so calls
    // made by their destructors still find the timed table in place.
    TRFIDThread session;
    TTavrinPSCSManager manager(&session);
    int32_t index = -1;
    // Keeps the first reader whose name matches; -1 means none was found, and the test below then
    // skips ConnectReader.
    for (size_t i = 0; i < manager.names.size(); ++i)
      if (index < 0 && manager.names[i].find("Virtual PCD") != std::string::npos) index = static_cast<int32_t>(i);
    if (index < 0 || manager.ConnectReader(index) != 1) {
      state.SkipWithError("no virtual reader with the chip (start pcscd and tavrin-chipemu)");
    } else {
      session.applications.resize(1);
      session.applications[0].Type = 1;
      session.currentApplication = 0;
      for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TTavrinPCSCReader& reader = *manager.readers[static_cast<size_t>(index)];
        // The card is connected anew in each pass, inside the timed span, as is the DocumentDone
        // call at its end.
        if (!reader.ConnectCard()) {
          state.SkipWithError("no card");
          break;
        }
        TRFIDApduChannel* channel = manager.ConnectedChannel();
        const uint8_t aid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
        uint8_t sfi = 0, flag = 0;
        channel->SelectFile(aid, sizeof aid, SelectKindApplication, &sfi, &flag);
        RFIDAccessControlInfo info;
        TRFID_AccessControl_BAC bac(&info, &session);
        RFIDAccessKey key{pptMRZ, 88, chipemu::kSpecimenMrz};
        if (bac.Perform(nullptr, &key) != 1) state.SkipWithError("BAC failed");
        for (uint16_t fid : {0x011E, 0x0101, 0x0102, 0x011D}) {
          const uint8_t id[] = {static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)};
          uint32_t size = static_cast<uint32_t>(out.size());
          if (channel->ReadFile(id, 2, SelectKindFileId, 0, out.data(), &size) != 1) state.SkipWithError("read failed");
        }
        reader.DocumentDone(0);
        totalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
    }
  }
  platform::pcsc::SetCalls(nullptr);
  state.counters["total_ms"] = benchmark::Counter(totalSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["transmit_ms"] = benchmark::Counter(gTransmitSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["total_per_transmit"] = gTransmitSeconds > 0 ? totalSeconds / gTransmitSeconds : 0;
}
// The pass count is fixed at 20, so the library does not search for one by itself over the slow
// link.
BENCHMARK(BM_BacReadOverVpcd)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
