// MRZ formats: the conformity test and the parse of a passport MRZ with the
// shipped format table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "quorzel/formats/check_digits.h"
#include "quorzel/formats/conformity.h"
#include "quorzel/formats/mrz_formats.h"
#include "quorzel/formats/result_fields.h"
#include "quorzel/identifiers.h"
#include "quorzel/record_lookups.h"
#include "quorzel/record_memory.h"

namespace {

using namespace quorzel;

// Both lines are exactly 44 characters long; the loops in BM_ParseAndTestTd3 index them up to 43
// without a length check.
const std::string kLine1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
const std::string kLine2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";

bool Loaded() {
  // The static runs the load once, on the first call, and later calls return that same result, so
  // a failed load is not retried.
  static const bool ok = LoadMRZDescriptionsFrom(QZ_FORMATS_INI);
  return ok;
}

// Borrowed pointer: the list entry keeps ownership. Null if no entry has this name, so call it
// after Loaded() has filled the list.
TMRZ_Options* Td3() {
  for (auto& nf : ListMRZDescriptions)
    if (nf.name == "ID3_ICAO") return nf.format.get();
  return nullptr;
}

void BM_IcaoCheckDigit(benchmark::State& state) {
  // The parts of kLine2 under its final check digit: characters 1-10, 14-20 and 22-43, which
  // leaves out nationality and sex.
  const std::string text = "L898902C3674081221204159ZE184226B<<<<<1";
  for (auto _ : state) benchmark::DoNotOptimize(CheckSumICAO9303(text));
}
BENCHMARK(BM_IcaoCheckDigit);

void BM_ConformityTd3(benchmark::State& state) {
  if (!Loaded()) {
    state.SkipWithError("format table not loaded");
    return;
  }
  // Joined without a separator, giving 88 characters.
  const std::string text = kLine1 + kLine2;
  int32_t* codes = nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(ConformityTesting(text.c_str(), &codes));
}
BENCHMARK(BM_ConformityTd3);

void BM_ParseAndTestTd3(benchmark::State& state) {
  TMRZ_Options* format = Loaded() ? Td3() : nullptr;
  if (!format) {
    state.SkipWithError("format table not loaded");
    return;
  }
  for (auto _ : state) {
    // A new list for each iteration, so no pass sees fields parsed by an earlier one; building and
    // clearing it is part of the measured time.
    TDocVisualExtendedInfo list{};
    SetMemForResultByFormat(&list, format);
    TDocVisualExtendedField& mrz = list.pArrayFields[0];
    mrz.StringsCount = 2;
    mrz.StringsResult = static_cast<TStringResultSDK*>(AllocRecordMemory(2 * sizeof(TStringResultSDK)));
    for (int l = 0; l < 2; ++l) {
      const std::string& text = l == 0 ? kLine1 : kLine2;
      mrz.StringsResult[l].SymbolsCount = 44;
      mrz.StringsResult[l].StringResult = static_cast<TSymbolResult*>(AllocRecordMemory(44 * sizeof(TSymbolResult)));
      for (int k = 0; k < 44; ++k) {
        TSymbolResult& s = mrz.StringsResult[l].StringResult[k];
        // Synthetic boxes, 10 wide and 20 high, at a pitch of 12 by 40: l = 1, k = 3 gives {36,
        // 40, 46, 60}.
        s.SymbolRect = TRect{k * 12, l * 40, k * 12 + 10, l * 40 + 20};
        s.CandidatesCount = 1;
        s.ListOfCandidates[0].SymbolCode = static_cast<unsigned char>(text[static_cast<size_t>(k)]);
        s.ListOfCandidates[0].SymbolProbability = 95;
      }
    }
    // Only field 0, the raw MRZ, is filled before the parser runs.
    list.nFields = 1;
    Field0_ParserByFormat(&list, format);
    TDocMRZTestQuality quality{};
    InitDocMRZTestQuality(quality);
    FillTestQualityStrings(&list, quality);
    format->TestMRZRecords60(ListNamesOfCountries, ListCodesOfDocuments, "", &list, &quality);
    SetBuffTexts(&list);
    // Takes its input from quality, so it has to follow the initialising, filling and testing
    // above.
    SetValidityFromTestQuality(&quality, &list);
    benchmark::DoNotOptimize(list.pArrayFields[0].Validity);
    // Widens the count to the full capacity, so the list passed to the clear call spans every
    // slot.
    list.nFields = list.nCapacity;
    ClearVisualExtendedInfo(&list);
  }
}
BENCHMARK(BM_ParseAndTestTd3);

}  // namespace

BENCHMARK_MAIN();
