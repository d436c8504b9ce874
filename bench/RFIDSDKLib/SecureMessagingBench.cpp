// Secure-messaging wrap and unwrap (ICAO 9303-11 Appendix D exchange) and
// chip-log writes with the log on and off.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/rfid_cipher.h"
#include "RFIDSDKLib/rfid_log.h"
#include "platform/pcsc.h"
#include "platform/registry.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return b; }

// The keys, kSsc and kAnswer belong to one exchange. Changing one of them alone makes the unwrap
// in BM_SmWrapAndUnwrap fail.
void SetUpCipher(TRFID_SymmetricCipher_TDES& c) {
  c.kEnc = Bytes({0x97, 0x9E, 0xC1, 0x3B, 0x1C, 0xBF, 0xE9, 0xDC, 0xD0, 0x1A, 0xB0, 0xFE, 0xD3, 0x07, 0xEA, 0xE5});
  c.kMac = Bytes({0xF1, 0xCB, 0x1F, 0x1F, 0xB5, 0xAD, 0xF2, 0x08, 0x80, 0x6B, 0x89, 0xDC, 0x57, 0x9D, 0xC1, 0xF8});
}
const std::vector<uint8_t> kSsc = {0x88, 0x70, 0x22, 0x12, 0x0C, 0x06, 0xC2, 0x28};
const std::vector<uint8_t> kAnswer = {0x87, 0x09, 0x01, 0x9F, 0xF0, 0xEC, 0x34, 0xF9, 0x92, 0x26, 0x51, 0x99, 0x02, 0x90,
                                      0x00, 0x8E, 0x08, 0xAD, 0x55, 0xCC, 0x17, 0x14, 0x0B, 0x2D, 0xED, 0x90, 0x00};

void BM_SmWrap(benchmark::State& state) {
  TRFID_SymmetricCipher_TDES cipher;
  SetUpCipher(cipher);
  TRFIDApduChannel channel(0x7171);
  // The channel is given the cipher's address, so the cipher is declared first and is destroyed
  // after the channel.
  channel.ActivateSecureMessaging(&cipher);
  const uint8_t header[4] = {0x00, 0xB0, 0x00, 0x00};
  for (auto _ : state) {
    // Secure messaging advances the counter as it runs. Putting it back gives each pass the same
    // input.
    cipher.ssc = kSsc;
    auto apdu = channel.BuildCommand(header, 0, nullptr, 4, false);
    benchmark::DoNotOptimize(apdu);
  }
}
BENCHMARK(BM_SmWrap);

void BM_SmWrapAndUnwrap(benchmark::State& state) {
  platform::pcsc::SimulatedCard card;
  platform::pcsc::ScopedSimulatedReader reader(card);
  // The responder ignores the command and gives the same bytes each time, so a wrongly wrapped
  // command would not be noticed here; the unwrap is what gets checked.
  card.SetResponder([](const std::vector<uint8_t>&) { return kAnswer; });
  TRFID_SymmetricCipher_TDES cipher;
  SetUpCipher(cipher);
  TRFIDApduChannel channel(0x7171);
  channel.ActivateSecureMessaging(&cipher);
  const uint8_t header[4] = {0x00, 0xB0, 0x00, 0x00};
  for (auto _ : state) {
    // kAnswer was made for one counter value. Without this reset the second pass would check its
    // MAC against a later counter and fail.
    cipher.ssc = kSsc;
    auto apdu = channel.BuildCommand(header, 0, nullptr, 4, false);
    if (channel.SendCommand(apdu.get()) != 1) state.SkipWithError("unwrap failed");
    // Emptied in each pass so that the recorded commands do not pile up over a long run.
    card.sent.clear();
  }
}
BENCHMARK(BM_SmWrapAndUnwrap);

void BM_ChipLogWrite(benchmark::State& state) {
  const bool on = state.range(0) != 0;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("chiplog-bench-" + std::to_string(::getpid()));
  ::setenv("TAVRIN_REGISTRY_DIR", dir.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  // The setting is written for both cases, after the registry folder is chosen and before the
  // logger reads it.
  platform::registry::SetDword(platform::registry::Hive::CurrentUser, u"Software\\Tavrin\\Common", u"Debug",
                               on ? 1 : 0);
  try {
    RFIDLogger = new TTavrinLogger(u"bench");
  } catch (const TRFIDLogDisabled&) {
    // With the log off the constructor throws, and the loop then measures a log call made with no
    // logger.
    RFIDLogger = nullptr;
  }
  const uint8_t data[16] = {0};
  int64_t n = 0;
  for (auto _ : state) {
    // The indent text is built before the call is entered, so its cost counts with the log off
    // too.
    RFIDLog_Printf(1, data, sizeof data, "%sResponse APDU  :   %d byte(s)", RFIDLog_IndentText().c_str(), 16);
    // n grows only while a logger exists; the reset comes at 10000, 20000 and so on, which spreads
    // its cost thinly over the writes.
    if (RFIDLogger != nullptr && ++n % 10000 == 0) RFIDLogger->ResetAll();
  }
  // Deleting a null pointer does nothing, so both cases share this path. The logger goes before
  // its folder is removed.
  delete RFIDLogger;
  RFIDLogger = nullptr;
  std::filesystem::remove_all(dir);
  ::unsetenv("TAVRIN_REGISTRY_DIR");
  ::unsetenv("XDG_DATA_HOME");
}
BENCHMARK(BM_ChipLogWrite)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
