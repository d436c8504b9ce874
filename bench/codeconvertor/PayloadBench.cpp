// Time of one barcode conversion: recognition over every registered row for a
// payload no parser takes (the "{TEXT}" fall-back), and a TD3 MRZ payload
// recognised and parsed; NormalizeFieldValue with every flag set; and the
// secure identity-card QR check on a 3,000-digit number (decimal to bytes is
// quadratic in the digit count) and on text that is refused before it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/IND_Registration.h"
#include "common/files/FilePathCallback.h"

namespace {

const std::string kTd3 = "P<DEUERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10";

void fromDataFolder(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  const size_t n = std::min(path.size(), kFilePathBufferSize - 1);
  std::memcpy(answer, path.data(), n);
  answer[n] = '\0';
}

codeconvertor::CCodeConvertor& Module() {
  static codeconvertor::CCodeConvertor* module = [] {
    SetFilePathFunction(&fromDataFolder);
    mrz_error_corrector::MrzCorrectorInfo::init(*mrz_error_corrector::MrzCorrectorInfo::instance(),
                                                std::string(TAVRIN_DATA_DIR) + "/mrz_formats.json");
    auto* m = new codeconvertor::CCodeConvertor();
    if (CodeConvertor::Init_CodeConvertor(*m) != 0) throw std::runtime_error("no configuration");
    return m;
  }();
  return *module;
}

void Convert(benchmark::State& state, const std::string& payload) {
  auto& module = Module();
  for (auto _ : state) {
    TDocVisualExtendedInfo fields{};
    benchmark::DoNotOptimize(module.convert(payload, codeconvertor::kCodeAny, fields, false));
    fields.Clear();
  }
}

void BM_ConvertTd3(benchmark::State& state) { Convert(state, kTd3); }
void BM_ConvertUnknownText(benchmark::State& state) { Convert(state, std::string(300, 'x') + "<" + "\x01"); }

void BM_NormalizeEveryFlag(benchmark::State& state) {
  const std::string value = "  12/25/2020 <<A_b;c,d> \r\n";
  for (auto _ : state) benchmark::DoNotOptimize(codeconvertor::NormalizeFieldValue(value, 0x7FFFE));
}

std::string ThreeThousandDigits() {
  std::string digits;
  uint32_t state = 12345;
  for (int i = 0; i < 3000; ++i) {
    state = state * 1103515245u + 12345u;
    digits += static_cast<char>('0' + (state >> 16) % 10);
  }
  digits[0] = '7';
  return digits;
}

void BM_SecureQrCheckDigits(benchmark::State& state) {
  codeconvertor::CIND_PVC_ID parser;
  const std::string payload = ThreeThousandDigits();
  for (auto _ : state) benchmark::DoNotOptimize(parser.check(payload));
}

void BM_SecureQrCheckText(benchmark::State& state) {
  codeconvertor::CIND_PVC_ID parser;
  std::string payload = ThreeThousandDigits();
  payload[1500] = 'x';
  for (auto _ : state) benchmark::DoNotOptimize(parser.check(payload));
}

}  // namespace

BENCHMARK(BM_ConvertTd3);
BENCHMARK(BM_ConvertUnknownText);
BENCHMARK(BM_NormalizeEveryFlag);
BENCHMARK(BM_SecureQrCheckDigits);
BENCHMARK(BM_SecureQrCheckText);
BENCHMARK_MAIN();
