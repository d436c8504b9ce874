// Decoder1D::decode calls per second on measured lines, per symbology: zint
// rows drawn at 3 pixels per module, blurred, and measured along one image row.
#include <benchmark/benchmark.h>

#include <map>

#include "barcodes/reader1D/Decoder1D.h"
#include "barcodes/reader1D/ZintRows.h"

namespace {

using reader1D::Decoder1D;
using reader1D::Widths;

struct Lines {
  int64_t requested = 0;
  std::vector<Widths> widths;
};

// Built once, on the first call, which decodeLines makes before its timed loop. Rendering and
// measuring therefore stay out of the times.
const std::map<std::string, Lines>& linesBySymbology() {
  static const std::map<std::string, Lines> lines = [] {
    std::map<std::string, Lines> out;
    for (const auto& row : reader1D::testing::loadZintRows()) {
      const cv::Mat image = reader1D::testing::renderRow(row.modules, 3, 8, 0.6);
      Lines& l = out[row.name];
      // Rows of the same name share one entry, and each overwrites the mask, so the last row's
      // mask is used for all their lines.
      l.requested = reader1D::testing::codeTypeMask(row.codeType);
      l.widths.push_back(reader1D::testing::thresholdRuns(image, image.rows / 2));
    }
    return out;
  }();
  return lines;
}

void decodeLines(benchmark::State& state, const std::string& name, bool allDecoders) {
  const auto it = linesBySymbology().find(name);
  // Entries are created together with their first line, so passing this check also means widths is
  // not empty and the modulo below never divides by zero.
  if (it == linesBySymbology().end()) {
    state.SkipWithError("no lines");
    return;
  }
  Decoder1D decoder;
  size_t i = 0, decoded = 0;
  for (auto _ : state) {
    const Widths& w = it->second.widths[i++ % it->second.widths.size()];
    // The decoder is reused, so candidates of the previous line are dropped first. This and
    // building the request are part of the measured time.
    decoder.clearCandidates();
    nlohmann::json request = {{"codeType", allDecoders ? 0 : it->second.requested}};
    const int rc = decoder.decode(w, request, false);
    decoded += rc == 0;
    benchmark::DoNotOptimize(rc);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  // A share from 0 to 1: 750 zero return codes in 1000 iterations give 0.75.
  state.counters["decoded"] = benchmark::Counter(static_cast<double>(decoded) / static_cast<double>(state.iterations()));
}

const char* const kNames[] = {"code128", "code39",     "code93",       "code11",   "ean13",    "ean8",   "upca",
                              "upce",    "itf",        "itf14",        "matrix2of5", "standard2of5", "iata2of5",
                              "codabar"};

// Initializing this constant registers the benchmarks before main starts, since BENCHMARK_MAIN
// supplies a main with no room for own calls. The captured name pointers refer to string literals,
// which live as long as the program.
const bool kRegistered = [] {
  for (const char* name : kNames) {
    benchmark::RegisterBenchmark((std::string("Decode/") + name).c_str(),
                                 [name](benchmark::State& s) { decodeLines(s, name, false); });
    benchmark::RegisterBenchmark((std::string("DecodeAllTypes/") + name).c_str(),
                                 [name](benchmark::State& s) { decodeLines(s, name, true); });
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
