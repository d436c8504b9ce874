// Reading speed of the 2D code module on drawn pages: a whole A4 page at
// 300 dpi without a description, one described QR field on it, and a
// 1280 x 720 video frame. Then how many Aztec codes it reads on whole A4
// pages without a description when they are turned (aztec-turn/DEGREES:
// three texts at 4, 6, 8, 10 and 12 px modules, one code a page; read counts
// the pages whose text came back as pasted, the label those of each module
// size).
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "barcodes/codes2d/CCodes2D.h"
#include "barcodes/codes2d/Codes2DFixture.h"

using namespace codes2d_test;

namespace {

// The list points into this function's own copy of the vector, so the array stays in place for the
// whole loop. Callers keep their RawImage and Description objects as locals until Run returns. One
// module serves all iterations, which leaves its construction out of the timing.
void Run(benchmark::State& state, std::vector<TResultContainer> containers, int command) {
  CCodes2D module;
  TResultContainerList list{static_cast<uint32_t>(containers.size()), containers.data()};
  uint32_t found = 0;
  for (auto _ : state) {
    TResultContainerList* out = nullptr;
    benchmark::DoNotOptimize(module.process(command, &list, nullptr, &out, nullptr));
    // Overwritten on each pass, so the counter shows the fields of the last iteration. It counts
    // entries without comparing their texts.
    found = module.barcodeList().nFields;
  }
  state.counters["codes"] = found;
}

void WholeA4Page(benchmark::State& state) {
  Page page(2480, 3508, 1u);
  page.paste({kZintQr, "BENCH QR", 8, {200, 300}});
  page.paste({kZintAztec, "BENCH AZTEC", 9, {1500, 500}});
  page.paste({kZintDataMatrix, "BENCH DATAMATRIX", 12, {300, 2000}});
  RawImage image(page.image, 6, kPpm300);
  Run(state, {image.container}, 2271);
}
BENCHMARK(WholeA4Page)->Unit(benchmark::kMillisecond);

void DescribedQrField(benchmark::State& state) {
  Page page(2480, 3508, 2u);
  const Placed placed = page.paste({kZintQr, "BENCH DESCRIBED QR", 4, {900, 1400}});
  Json::Value rects(Json::arrayValue);
  // The field is built from the rectangle paste returned, so the description matches where the
  // code was really drawn.
  rects.append(FieldEntry(placed.rect, page.image.rows, kPpm300, 0x2000, 1));
  Description description(rects);
  RawImage image(page.image, 6, kPpm300);
  Run(state, {image.container, description.container}, 2271);
}
BENCHMARK(DescribedQrField)->Unit(benchmark::kMillisecond);

void VideoFrame(benchmark::State& state) {
  Page frame(1280, 720, 3u);
  frame.paste({kZintQr, "BENCH FRAME", 6, {100, 150}});
  // The resolution argument is 0 here, where the page benchmarks pass kPpm300, and the command is
  // 2272 instead of 2271.
  RawImage image(frame.image, 6, 0);
  Run(state, {image.container}, 2272);
}
BENCHMARK(VideoFrame)->Unit(benchmark::kMillisecond);

struct TurnedPage {
  std::string text;
  int module = 0;
  cv::Mat image;
};

// Draws the pages of an angle on the first request and keeps them until the program ends. The
// returned reference stays valid when other angles are added, because inserting into a std::map
// does not move its elements.
std::vector<TurnedPage>& AztecTurnPages(int degrees) {
  static std::map<int, std::vector<TurnedPage>> sets;
  auto it = sets.find(degrees);
  if (it != sets.end()) return it->second;
  std::vector<TurnedPage>& pages = sets[degrees];
  const char* texts[] = {"BENCH AZTEC 1", "AZTEC TURNED 0123456789", "https://example.org/aztec/42"};
  // The seed restarts for every angle, so the 15 pages use 501 to 515 in each set and the sets
  // differ only in the turn.
  uint32_t seed = 500;
  for (const char* text : texts)
    for (int module : {4, 6, 8, 10, 12}) {
      Page page(2480, 3508, ++seed);
      // The position shifts with the module size: 4 px gives (860, 1140) and 12 px gives (1180,
      // 1620).
      page.paste({kZintAztec, text, module, {700 + 40 * module, 900 + 60 * module}, static_cast<double>(degrees)});
      pages.push_back({text, module, page.image});
    }
  return pages;
}

void AztecTurn(benchmark::State& state, int degrees) {
  // Fetched before the timed loop, so drawing the pages is not measured.
  std::vector<TurnedPage>& pages = AztecTurnPages(degrees);
  CCodes2D module;
  int read = 0, wrong = 0;
  std::map<int, int> byModule;  // module size -> pages read
  for (auto _ : state) {
    // Reset on each pass, so the results describe a single pass however many iterations run.
    read = wrong = 0;
    byModule.clear();
    for (const TurnedPage& p : pages) {
      RawImage image(p.image, 6, kPpm300);
      TResultContainer container = image.container;
      TResultContainerList list{1, &container};
      TResultContainerList* out = nullptr;
      module.process(2271, &list, nullptr, &out, nullptr);
      bool found = false;
      const TDocBarCodeInfo& codes = module.barcodeList();
      for (uint32_t i = 0; i < codes.nFields; ++i) {
        const TDocBarCodeField& f = codes.pArrayFields[i];
        // A field without decoded data counts neither as read nor as wrong.
        if (f.bcDataModule == nullptr || f.bcCountModule < 1) continue;
        const std::string text(reinterpret_cast<const char*>(f.bcDataModule[0].mData), f.bcDataModule[0].mLength);
        // Wrong counts texts while read counts pages: a page giving its own text and a stray one
        // adds one to each.
        if (text == p.text) found = true;
        else ++wrong;
      }
      if (found) ++read;
      // Adding 0 still creates the entry, so a size with no page read appears in the label as "4
      // px: 0" instead of vanishing.
      byModule[p.module] += found ? 1 : 0;
    }
  }
  std::string label;
  for (const auto& [size, count] : byModule)
    label += (label.empty() ? "" : ", ") + std::to_string(size) + " px: " + std::to_string(count);
  state.SetLabel(label);
  state.counters["pages"] = static_cast<double>(pages.size());
  state.counters["read"] = read;
  state.counters["wrong_texts"] = wrong;
}

void RegisterTurns() {
  // The angle is captured by value because the lambda runs long after this loop has ended.
  for (int degrees : {0, 3, 5, 8, 10, 12, 15, 20, 25, 30, 35, 45, 90, 180, 270})
    benchmark::RegisterBenchmark(("aztec-turn/" + std::to_string(degrees)).c_str(),
                                 [degrees](benchmark::State& s) { AztecTurn(s, degrees); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

}  // namespace

// Registration has to come before RunSpecifiedBenchmarks, which runs only what is registered by
// then. The BENCHMARK lines above have already registered themselves during static initialization.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RegisterTurns();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
