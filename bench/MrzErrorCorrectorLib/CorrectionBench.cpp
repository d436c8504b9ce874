// Time of correctMrzTextResult per MRZ: the ICAO passport specimen as a
// recogniser would deliver it, with 2 to 4 alternatives per symbol, and a
// worst case where every symbol carries look-alikes of close probability.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "common/files/FilePathCallback.h"

using namespace mrz_error_corrector;

namespace {

// Both 44-character lines of the passport MRZ follow each other with no separator, 88 characters
// in all.
const std::string kTd3 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10";

void fromDataFolder(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  // A path longer than the buffer is cut to kFilePathBufferSize - 1 characters, which leaves room
  // for the terminating zero that memcpy does not add.
  const size_t n = std::min(path.size(), kFilePathBufferSize - 1);
  std::memcpy(answer, path.data(), n);
  answer[n] = '\0';
}

void setUp() {
  // The static initialiser runs once per process, so the benchmarks can each call setUp without
  // loading the formats again. A failed load is remembered too, and each later call throws.
  static const bool ready = [] {
    SetFilePathFunction(&fromDataFolder);
    setMrzClock([] {
      // The clock is pinned to 1 January 2010: tm_year counts from 1900 and the month stays 0.
      // That is before the specimen's expiry date of 120415, and date checks give the same result
      // on whatever day the bench runs.
      std::tm t{};
      t.tm_year = 110;
      t.tm_mday = 1;
      return t;
    });
    return MrzCorrectorInfo::init(*MrzCorrectorInfo::instance(), std::string(TAVRIN_DATA_DIR) + "/mrz_formats.json");
  }();
  if (!ready) throw std::runtime_error("formats not loaded");
}

// Alternatives after the recognised symbol: `count` candidates in all.
const char* alternativesOf(char c, bool lookAlikes) {
  if (!lookAlikes) return "XKM";
  // The strings may hold the symbol itself, which the caller skips: '0' is left with O, Q and D,
  // while '2' is left with Z alone.
  switch (c) {
    case '0':
    case 'O':
    case 'Q':
    case 'D':
      return "0OQD";
    case '1':
    case 'I':
    case 'T':
      return "1IT";
    case '8':
    case 'B':
      return "8B0";
    case '2':
    case 'Z':
      return "2Z";
    case '5':
    case 'S':
      return "5S";
    case '<':
      return "<LC";
    default:
      return "0O8";
  }
}

TDocVisualExtendedInfo* recognised(int count, bool lookAlikes) {
  TDocVisualExtendedInfo* r = makeMrzStringsResult(kTd3);
  TDocVisualExtendedField& f = r->pArrayFields[0];
  int index = 0;
  for (int32_t i = 0; i < f.StringsCount; ++i) {
    for (uint32_t j = 0; j < f.StringsResult[i].SymbolsCount; ++j, ++index) {
      TSymbolResult& s = f.StringsResult[i].StringResult[j];
      const char c = static_cast<char>(s.ListOfCandidates[0].SymbolCode);
      // Without look-alikes the number of candidates cycles with the position: for count 4 it runs
      // 2, 3, 4, 2 and so on, and index carries on across lines. count must be at least 2, or the
      // remainder would divide by zero.
      const int n = lookAlikes ? 4 : 2 + index % (count - 1);
      s.CandidatesCount = 1;
      s.ListOfCandidates[0].SymbolProbability = lookAlikes ? 60 : 95;
      const char* alternatives = alternativesOf(c, lookAlikes);
      // Stops at n candidates or at the end of the string, whichever comes first, so a symbol can
      // end with fewer than n: K with "XKM" gets at most X and M.
      for (const char* a = alternatives; *a && static_cast<int>(s.CandidatesCount) < n; ++a) {
        if (*a == c) continue;
        TSymbolCandidate& next = s.ListOfCandidates[s.CandidatesCount];
        next.SymbolCode = static_cast<unsigned char>(*a);
        // CandidatesCount is still the old count here, starting at 1. Look-alikes therefore get
        // 56, 54 and 52 behind a first candidate of 60, the others 30, 20 and 10 behind 95.
        next.SymbolProbability = lookAlikes ? 58 - 2 * s.CandidatesCount : 40 - 10 * s.CandidatesCount;
        ++s.CandidatesCount;
      }
    }
  }
  return r;
}

void run(benchmark::State& state, int count, bool lookAlikes) {
  setUp();
  size_t supported = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass corrects a newly built result, so none starts from what an earlier correction left
    // behind. Building and freeing fall in the paused stretches, and only the correction is timed.
    TDocVisualExtendedInfo* r = recognised(count, lookAlikes);
    state.ResumeTiming();
    supported += correctMrzTextResult(r) ? 1 : 0;
    state.PauseTiming();
    freeMrzTextResult(r);
    state.ResumeTiming();
  }
  // kAvgIterations divides the sum by the passes, so the counter reads 1 when each call returned
  // true and 0 when none did.
  state.counters["supported"] = benchmark::Counter(static_cast<double>(supported), benchmark::Counter::kAvgIterations);
}

void BM_CorrectTwoToFourCandidates(benchmark::State& state) { run(state, 4, false); }
void BM_CorrectLookAlikeWorstCase(benchmark::State& state) { run(state, 4, true); }
void BM_CreateFromText(benchmark::State& state) {
  // Called ahead of the loop, so the one-time load of the formats stays out of the time even when
  // this benchmark runs first.
  setUp();
  for (auto _ : state) benchmark::DoNotOptimize(createMrzTextResult(kTd3));
}

}  // namespace

BENCHMARK(BM_CorrectTwoToFourCandidates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorrectLookAlikeWorstCase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateFromText)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
