// Video mode: how often a streaming reader's frames are announced to the
// host (the video thread's period) and what one pass of the frame pipeline
// costs on the calling thread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "api/LibraryLifecycle.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "devices/ReaderDevice.h"
#include "devices/ReaderFamilies.h"
#include "calibration/colour/ColorCompensation.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/raw_image.h"

namespace {

std::atomic<int64_t> g_frames{0};

void CountFrames(int64_t code, int64_t /*value*/) {
  if (code == 22) ++g_frames;
}

// A reader that streams nothing by itself; the benchmark hands it frames.
class BenchReader : public TReaderDevice {
 public:
  BenchReader() : TReaderDevice(reader_kind::kOwn) {}
  bool Connect() override { return true; }
  uint32_t GetPowerFlags() const override { return reader_feature::kVideoDetection; }
};

TRawImageContainer* MakeFrame(int32_t width, int32_t height) {
  auto* image = new TRawImageContainer{AllocBitmapInfo(), nullptr};
  BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biSizeImage = DibRowBytes(width, 24) * static_cast<uint32_t>(height);
  image->bits = AllocImageBits(h.biSizeImage);
  return image;
}

// A library in a scratch folder with one connected streaming reader.
class Library {
 public:
  // With `colour`, the colour compensation module answers the reader's
  // frames.
  explicit Library(bool colour = false) {
    root_ = std::filesystem::temp_directory_path() / ("tavrin-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "registry");
    ::setenv("TAVRIN_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "xdg-data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root_ / "xdg-shared").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    lumtar40::OnLibraryLoad("");
    lumtar40::Initialize(nullptr, 0);
    lumtar40::SetCallbackFunc(nullptr, &CountFrames);
    SetReaderEnumerator(ReaderFamily::Own, [](bool, TReaderDevice*) {
      ReaderList list;
      list.push_back(std::make_unique<BenchReader>());
      return list;
    });
    object = lumtar40::MainObject();
    if (colour)
      common::modularity::ModuleOrchestrator::Instance().Register(
          std::make_shared<colorcompensation::CColorCompensation>(), kColourModuleId, "ColorCompensation", {});
    colour_ = colour;
    object->RebuildReadersList(0);
    object->ConnectDevice(0);
    reader = object->CurrentReader();
    if (colour) lumtar::Wrappers().color.ClearContainers();
  }
  ~Library() {
    lumtar40::Free();
    if (colour_) common::modularity::ModuleOrchestrator::Instance().Unregister(kColourModuleId);
    SetReaderEnumerator(ReaderFamily::Own, {});
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Lumtar40* object = nullptr;
  TReaderDevice* reader = nullptr;

 private:
  static constexpr uint64_t kColourModuleId = 0xC0102;
  std::filesystem::path root_;
  bool colour_ = false;
};

void Deliver(TReaderDevice* reader, TRawImageContainer* frame) {
  TVideoFrameEvent event{kVideoEventFrame, 6, frame};
  reader_hooks::DeliverFrame(&event, reader, nullptr);
}

// Frames offered faster than the video thread runs: the announcements per
// second show the thread's period.
void BM_VideoThreadPeriod(benchmark::State& state) {
  Library library;
  TRawImageContainer* frame = MakeFrame(640, 480);
  for (auto _ : state) {
    const int64_t before = g_frames;
    const auto start = std::chrono::steady_clock::now();
    while (g_frames - before < 20) {
      Deliver(library.reader, frame);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.counters["ms_per_frame"] = ms / 20;
  }
  FreeRawImageBlocks(*frame);
  delete frame;
}
BENCHMARK(BM_VideoThreadPeriod)->Iterations(3)->Unit(benchmark::kMillisecond);

// The frame copy of a reader's callback for frames of the given width.
void BM_CopyVideoFrame(benchmark::State& state) {
  Library library;
  TRawImageContainer* frame = MakeFrame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(0) * 3 / 4));
  for (auto _ : state) Deliver(library.reader, frame);
  FreeRawImageBlocks(*frame);
  delete frame;
}
BENCHMARK(BM_CopyVideoFrame)->Arg(640)->Arg(1920);

// A mosaicked 1920 x 1440 frame copied and demosaiced by the colour
// compensation module (no calibration held), as the video thread does it.
// Goal: under 15 ms a frame.
void BM_DemosaicVideoFrame(benchmark::State& state) {
  Library library(true);
  TRawImageContainer* frame = MakeFrame(1920, 1440);
  frame->bmi->bmiHeader.biBitCount = 8;
  frame->bmi->bmiHeader.biSizeImage = DibRowBytes(1920, 8) * 1440u;
  if (!lumtar::Wrappers().color.IsActive()) state.SkipWithError("colour compensation not active");
  for (auto _ : state) {
    TVideoFrameEvent event{kVideoEventFrame, 6, frame};
    library.object->CopyVideoFrame(&event, library.reader, nullptr);
    library.object->ProcessVideoFrame();
  }
  FreeRawImageBlocks(*frame);
  delete frame;
}
BENCHMARK(BM_DemosaicVideoFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
