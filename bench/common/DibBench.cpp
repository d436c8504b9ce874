// Bitmap geometry on an A4 page (24 bits per pixel unless said) at 300 and 600 dpi:
// quarter turn, half-size resize, centre crop and the in-place raw resize;
// the quarter turn alone into a bitmap made beforehand, in both directions
// and for each pixel size (and of a colour page with its grey), beside
// cv::rotate of the same rows.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "common/images/dib.h"
#include "common/images/raw_image_geometry.h"

namespace {

// A4 in pixels at the given dots per inch (210 x 297 mm).
void MakePage(TDib& page, int dpi, int bpp = 24) {
  const int width = static_cast<int>(210 / 25.4 * dpi + 0.5);
  const int height = static_cast<int>(297 / 25.4 * dpi + 0.5);
  page.Create(width, height, bpp);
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

// Arguments: bits per pixel, then 900 (clockwise) or 2700.
void BM_QuarterTurnA4(benchmark::State& state) {
  TDib page, turned;
  const int bpp = static_cast<int>(state.range(0));
  MakePage(page, 300, bpp);
  turned.Create(page.Height(), page.Width(), bpp);
  const auto angle = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    RotateDibData(page.header, turned.header, page.bits, turned.bits, angle);
    benchmark::DoNotOptimize(turned.bits);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * page.Header().biSizeImage);
}

// The same turn of a colour page with its grey made as it goes; argument:
// 900 (clockwise) or 2700.
void BM_QuarterTurnWithGreyA4(benchmark::State& state) {
  TDib page, turned, grey;
  MakePage(page, 300, 24);
  turned.Create(page.Height(), page.Width(), 24);
  grey.Create(page.Height(), page.Width(), 8);
  const auto angle = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    RotateDibDataWithGray(page.header, turned.header, page.bits, turned.bits, grey.header, grey.bits, angle);
    benchmark::DoNotOptimize(grey.bits);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * page.Header().biSizeImage);
}

void BM_CvRotateA4(benchmark::State& state) {
  TDib page;
  const int bpp = static_cast<int>(state.range(0));
  MakePage(page, 300, bpp);
  const int type = bpp == 8 ? CV_8UC1 : bpp == 24 ? CV_8UC3 : CV_8UC4;
  const cv::Mat view(page.Height(), page.Width(), type, page.bits, static_cast<size_t>(page.stride));
  cv::Mat turned(page.Width(), page.Height(), type);
  const int code = state.range(1) == 900 ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_90_COUNTERCLOCKWISE;
  for (auto _ : state) {
    cv::rotate(view, turned, code);
    benchmark::DoNotOptimize(turned.data);
    benchmark::ClobberMemory();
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
BENCHMARK(BM_QuarterTurnA4)->ArgsProduct({{8, 24, 32}, {900, 2700}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarterTurnWithGreyA4)->Arg(900)->Arg(2700)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvRotateA4)->ArgsProduct({{8, 24, 32}, {900, 2700}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeA4Half)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CropA4Centre)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawResizeInPlaceA4)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
