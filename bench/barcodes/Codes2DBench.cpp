// Reading speed of the 2D code module on drawn pages: a whole A4 page at
// 300 dpi without a description, one described QR field on it, and a
// 1280 x 720 video frame.
#include <benchmark/benchmark.h>

#include "barcodes/codes2d/CCodes2D.h"
#include "barcodes/codes2d/Codes2DFixture.h"

using namespace codes2d_test;

namespace {

void Run(benchmark::State& state, std::vector<TResultContainer> containers, int command) {
  CCodes2D module;
  TResultContainerList list{static_cast<uint32_t>(containers.size()), containers.data()};
  uint32_t found = 0;
  for (auto _ : state) {
    TResultContainerList* out = nullptr;
    benchmark::DoNotOptimize(module.process(command, &list, nullptr, &out, nullptr));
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
  rects.append(FieldEntry(placed.rect, page.image.rows, kPpm300, 0x2000, 1));
  Description description(rects);
  RawImage image(page.image, 6, kPpm300);
  Run(state, {image.container, description.container}, 2271);
}
BENCHMARK(DescribedQrField)->Unit(benchmark::kMillisecond);

void VideoFrame(benchmark::State& state) {
  Page frame(1280, 720, 3u);
  frame.paste({kZintQr, "BENCH FRAME", 6, {100, 150}});
  RawImage image(frame.image, 6, 0);
  Run(state, {image.container}, 2272);
}
BENCHMARK(VideoFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
