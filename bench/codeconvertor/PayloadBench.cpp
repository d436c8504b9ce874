// Time of one barcode conversion: recognition over every registered row for a
// payload no parser takes (the "{TEXT}" fall-back), and a TD3 MRZ payload
// recognised and parsed; and NormalizeFieldValue with every flag set.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/Extraction.h"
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

}  // namespace

BENCHMARK(BM_ConvertTd3);
BENCHMARK(BM_ConvertUnknownText);
BENCHMARK(BM_NormalizeEveryFlag);
BENCHMARK_MAIN();
