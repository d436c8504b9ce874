// Bitmap geometry on an A4 page (24 bits per pixel) at 300 and 600 dpi:
// quarter turn, half-size resize, centre crop and the in-place raw resize.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/images/dib.h"
#include "common/images/raw_image_geometry.h"

namespace {

// A4 in pixels at the given dots per inch (210 x 297 mm).
void MakePage(TDib& page, int dpi) {
  const int width = static_cast<int>(210 / 25.4 * dpi + 0.5);
  const int height = static_cast<int>(297 / 25.4 * dpi + 0.5);
  page.Create(width, height, 24);
  page.SetResolution(dpi * 10000 / 254, dpi * 10000 / 254);
  for (DWORD i = 0; i < page.Header().biSizeImage; ++i) page.bits[i] = static_cast<uint8_t>(i * 31);
}

void BM_RotateA4(benchmark::State& state) {
  TDib page;
  MakePage(page, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    RotateDib(&page, 900);
    benchmark::DoNotOptimize(page.bits);
  }
  state.SetBytesProcessed(state.iterations() * page.Header().biSizeImage);
}

void BM_ResizeA4Half(benchmark::State& state) {
  TDib source, page;
  MakePage(source, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    page.Assign(&source);
    state.ResumeTiming();
    ResizeImage(&page, source.Width() / 2, source.Height() / 2);
    benchmark::DoNotOptimize(page.bits);
  }
  state.SetBytesProcessed(state.iterations() * source.Header().biSizeImage);
}

void BM_CropA4Centre(benchmark::State& state) {
  TDib source, page;
  MakePage(source, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    page.Assign(&source);
    state.ResumeTiming();
    RECT centre{source.Width() / 4, source.Height() / 4, source.Width() * 3 / 4,
                source.Height() * 3 / 4};
    CropImage(&page, &centre, false);
    benchmark::DoNotOptimize(page.bits);
  }
}

void BM_RawResizeInPlaceA4(benchmark::State& state) {
  TDib source;
  MakePage(source, static_cast<int>(state.range(0)));
  std::vector<uint8_t> rows(source.Header().biSizeImage);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(rows.data(), source.bits, rows.size());
    int32_t w = source.Width(), h = source.Height();
    state.ResumeTiming();
    common::images::ResizeImageData(rows.data(), 24, &w, &h, w / 2, h / 2);
    benchmark::DoNotOptimize(rows.data());
  }
}

}  // namespace

BENCHMARK(BM_RotateA4)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeA4Half)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CropA4Centre)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawResizeInPlaceA4)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
