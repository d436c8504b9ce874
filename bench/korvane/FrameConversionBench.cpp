// The raw-frame conversions of a mosaicked colour page at the largest video
// mode (38, 4896 x 3680) on one thread, the 16-bit companding on one and on every hardware thread, and
// the frame command's own cost a frame over the simulated readers with the
// caller's buffers. Counters: Mpixel/s for the conversions, milliseconds a
// frame for the command beside the simulated camera's fill alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "korvane/CameraTables.h"
#include "korvane/Commands.h"
#include "korvane/FrameConversion.h"
#include "korvane/Handlers.h"
#include "korvane/hw/HardwareFactory.h"
#include "korvane/sim/SimulatedReaders.h"

namespace {

constexpr int32_t kMode = 38;

struct Frame {
  int32_t w = 0, h = 0;
  uint32_t size = 0;
  std::vector<uint8_t> raw, image;
  Frame() {
    // The mode table supplies width, height and size. The raw buffer is allocated with size but
    // indexed as y * w + x, so size must be at least w * h.
    korvane::GetVideoModeSize(kMode, &w, &h, &size);
    // A mosaicked colour page: smooth colour ramps under the specimen
    // passport page's printing, with mild sensor noise.
    cv::Mat page(h, w, CV_8UC3);
    // In OpenCV's blue, green, red order, blue rises from 60 to 209 across the width, green from
    // 80 to 199 down the height, and red falls from 200 to 61 along the diagonal.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        page.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(60 + 150 * x / w), static_cast<uint8_t>(80 + 120 * y / h),
                                             static_cast<uint8_t>(200 - 140 * (x + y) / (w + h)));
    const cv::Mat text = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/mainproc/specimens/td3-passport.png",
                                    cv::IMREAD_GRAYSCALE);
    // Without the specimen picture the page keeps its plain ramps and the benchmarks still run, on
    // simpler content.
    if (!text.empty()) {
      cv::Mat sized;
      cv::resize(text, sized, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
      // Only pixels darker than 128 replace the ramp, so the background stays coloured. A grey
      // value of 90 becomes blue 45, green 30 and red 90.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (const uint8_t g = sized.at<uint8_t>(y, x); g < 128)
            page.at<cv::Vec3b>(y, x) = cv::Vec3b(g / 2, g / 3, g);
    }
    // The matrix holds unsigned bytes, so negative draws are stored as 0 and the noise can only
    // brighten the page. The addition below saturates at 255 and does not wrap.
    cv::Mat noise(h, w, CV_8UC3);
    // A constant seed gives the same noise, and so the same frame, in every run.
    cv::RNG rng(38);
    rng.fill(noise, cv::RNG::NORMAL, 0, 3);
    page += noise;
    raw.resize(size);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Green sits where row and column are both even or both odd, red on even rows at odd
        // columns, and blue on odd rows at even columns. Row 0 therefore reads green, red, green,
        // red, and row 1 blue, green, blue, green.
        const int channel = (y & 1) == (x & 1) ? 1 : ((y & 1) == 0 ? 2 : 0);
        raw[static_cast<size_t>(y) * w + x] = page.at<cv::Vec3b>(y, x)[channel];
      }
    // Room for three bytes a pixel. BM_Convert takes only the length from here and writes to a
    // buffer of its own, since the shared frame is const.
    image.resize(static_cast<size_t>(size) * 3);
  }
};

// Building the page is slow, so it happens once, on first use, and the conversion benchmarks share
// the result read-only.
const Frame& TheFrame() {
  static const Frame f;
  return f;
}

void BM_Convert(benchmark::State& state) {
  const Frame& f = TheFrame();
  std::vector<uint8_t> image(f.image.size());
  // The first argument is the conversion code and the second the chip, in the order of the Args
  // pairs below.
  const int32_t code = static_cast<int32_t>(state.range(0));
  const uint32_t chip = static_cast<uint32_t>(state.range(1));
  for (auto _ : state) {
    korvane::ConvertRawFrame(code, f.raw.data(), f.w, f.h, image.data(), chip, 0);
    benchmark::DoNotOptimize(image.data());
  }
  // A rate counter is divided by the elapsed time. With 18,017,280 pixels a frame, 100 passes in 2
  // s give about 901 Mpixel/s.
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(f.size) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
// Chip 0x2C01 has no colour correction, 0x1801 the first family's.
BENCHMARK(BM_Convert)
    ->Args({3, 0x2C01})
    ->Args({4, 0x2C01})
    ->Args({4, 0x1801})
    ->Args({5, 0x2C01})
    ->Args({5, 0x1801})
    ->Args({6, 0x2C01})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Compand10(benchmark::State& state) {
  const Frame& f = TheFrame();
  // The transfer holds two bytes for each output pixel. Its bytes step by 29 modulo 256, so they
  // vary without needing a random generator.
  std::vector<uint8_t> transfer(static_cast<size_t>(f.size) * 2);
  for (size_t i = 0; i < transfer.size(); ++i) transfer[i] = static_cast<uint8_t>(i * 29);
  std::vector<uint8_t> out(f.size);
  const uint32_t workers = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    korvane::CompandTransfer10(transfer.data(), static_cast<uint32_t>(transfer.size()), out.data(), workers);
    benchmark::DoNotOptimize(out.data());
  }
  // The registration below uses real time, so the rate reflects how long the caller waits; CPU
  // time of the calling thread alone would leave out the work of other threads.
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(f.size) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
// 1: one worker; 0: one a hardware thread.
BENCHMARK(BM_Compand10)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Unpack12(benchmark::State& state) {
  const Frame& f = TheFrame();
  // A row takes w / 2 * 3 bytes, 7344 for a width of 4896. The division comes first, so the width
  // has to be even.
  std::vector<uint8_t> packed(static_cast<size_t>(f.w / 2) * 3 * f.h, 0x5A);
  std::vector<uint8_t> out(f.size);
  for (auto _ : state) {
    korvane::UnpackRaw12(packed.data(), out.data(), static_cast<uint32_t>(f.w), static_cast<uint32_t>(f.h));
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(f.size) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Unpack12)->Unit(benchmark::kMillisecond)->UseRealTime();

// A scratch folder with one simulated reader whose frames are one value.
struct SimulatedReader {
  std::string folder;
  int32_t handle = 0;
  // The folders, environment variables and files all have to be in place before the dispatcher
  // call at the end, which opens the reader from them.
  SimulatedReader() {
    folder = std::filesystem::temp_directory_path().string() + "/tavrin-bench-korvane-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder + "/registry");
    std::filesystem::create_directories(folder + "/runtime");
    ::setenv("TAVRIN_REGISTRY_DIR", (folder + "/registry").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder + "/runtime").c_str(), 1);
    ::setenv("TAVRIN_POWER_ROOT", folder.c_str(), 1);
    ::setenv("TAVRIN_KORVANE_SIM", (folder + "/simreader.json").c_str(), 1);
    std::filesystem::copy_file(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/reader-53.bin", folder + "/reader-53.bin",
                               std::filesystem::copy_options::overwrite_existing);
    // The memory image is named without a folder and lies beside simreader.json. The ids and the
    // port must equal those passed to DriverPath below, or the path would name a different reader.
    const nlohmann::json reader = {{"vid", 0x04B4}, {"pid", 0xE315}, {"port", 1}, {"memoryImage", "reader-53.bin"},
                                   {"chip", 0x0265}, {"lightVersion", 0x2D10}, {"exposureValues", {90}}};
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the reader is opened.
    std::ofstream(folder + "/simreader.json") << nlohmann::json({{"readers", {reader}}}).dump();
    const std::string path = korvane::sim::DriverPath(0x04B4, 0xE315, 1);
    handle = korvane::ReaderCommandDispatcher(1, const_cast<char*>(path.c_str()), 1, 0);
  }
  ~SimulatedReader() {
    // Detaching comes first, while the reader's files still exist; the folder is deleted
    // afterwards.
    korvane::DetachCleanup();
    std::filesystem::remove_all(folder);
  }
};

void BM_FrameCommand(benchmark::State& state) {
  // One reader, opened at the first call and kept until the program ends, serves both video modes.
  // The handle is positive only if it opened.
  static SimulatedReader reader;
  if (reader.handle <= 0) {
    state.SkipWithError("the simulated reader did not open");
    return;
  }
  const int32_t mode = static_cast<int32_t>(state.range(0));
  int32_t w = 0, h = 0;
  uint32_t size = 0;
  korvane::GetVideoModeSize(mode, &w, &h, &size);
  std::vector<uint8_t> raw(size);
  // The request holds pointers to these one-element arrays, so they must stay alive until the last
  // command. A larger count would need longer arrays throughout.
  int32_t modes[1] = {mode}, lights[1] = {0x80}, conversions[1] = {0};
  // No converted image is asked for: its pointer is null, and the frame goes to the raw buffer
  // alone.
  uint8_t* images[1] = {nullptr};
  uint8_t* raws[1] = {raw.data()};
  uint16_t gains[1] = {100};
  BITMAPINFOHEADER info{};
  BITMAPINFOHEADER* infos[1] = {&info};
  uint8_t accumulate[1] = {0};
  TShotRequest request{};
  request.count = 1;
  request.modes = modes;
  request.lights = lights;
  request.results = conversions;
  request.pixels = images;
  request.pixels8 = raws;
  request.gains = gains;
  request.headers = infos;
  request.frameFlags = accumulate;
  request.size = 144;
  // The simulated camera's fill alone, for the command's own share.
  std::shared_ptr<korvane::hw::IReaderDevice> device = korvane::Registry().Main()->Reader();
  korvane::hw::IVideoChip* chip = device->GetVideoChip();
  // The direct read below goes past the command, so the mode has to be set on the chip here, once
  // and outside the timed part.
  chip->SetVideoMode(mode);
  double fill = 0, total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // Reads a frame straight from the chip into the same buffer that the command uses next, so
    // both intervals cover the same mode and frame size.
    chip->GetRawFrame(raw.data(), size);
    const auto t1 = std::chrono::steady_clock::now();
    if (korvane::ReaderCommandDispatcher(7, &request, 1, 0) != 0) state.SkipWithError("frame command failed");
    const auto t2 = std::chrono::steady_clock::now();
    fill += std::chrono::duration<double, std::milli>(t1 - t0).count();
    total += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  korvane::sim::ClearCallLog();
  const double n = static_cast<double>(state.iterations());
  state.counters["command_ms"] = total / n;
  state.counters["camera_fill_ms"] = fill / n;
  // The mean command time less the mean fill time: 12.5 ms against 12.0 ms leaves 0.5 ms for the
  // command itself. The benchmark's own time per pass contains both reads.
  state.counters["overhead_ms"] = (total - fill) / n;
}
BENCHMARK(BM_FrameCommand)->Arg(15)->Arg(38)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

// Defines the program's main function, which runs the benchmarks registered in all files linked
// with it. A program can have only one, so do not add another beside it.
BENCHMARK_MAIN();
