// PDF417 detection per A4 page at 300 dpi (2480 x 3508) and per 1280 x 720
// video frame, with the shipped forests, on drawn symbols.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "Pdf417Drawing.h"
#include "barcodes/pdf417reader/Components.h"
#include "barcodes/pdf417reader/Detection.h"
#include "barcodes/pdf417reader/ReadingSettings.h"

using namespace pdf417reader;
using namespace pdf417reader::drawing;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The empty braces form the end-of-stream iterator. A file that cannot be opened yields an empty
  // string, not an error here.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void loadForests() {
  // The static initializer makes the loading happen once, however many benchmarks call this. The
  // sorter object has to be created before its bytes can be loaded into it.
  static const bool loaded = [] {
    componentSorter() = std::make_unique<ConnectedComponentsSorter>();
    componentSorter()->loadFromBytes(readFile(std::string(TAVRIN_DATA_DIR) + "/PDF417CC.dat"));
    modelDetector().loadFromBytes(readFile(std::string(TAVRIN_DATA_DIR) + "/PDF417SP.dat"));
    return true;
  }();
  (void)loaded;
}

// The text and symbol layout are fixed, so images differ only in page size, module size and angle.
cv::Mat page(cv::Size size, double pxPerModule, double angle) {
  const ModuleRows rows = zintPdf417(TAVRIN_ZINT,
                                     "DAQ DCS SAMPLE DAC JOHN DAD QUINCY DBB 19700101 DBA 20300101 "
                                     "DAG 123 MAIN STREET DAI ANYTOWN DAJ CA DAK 902230000",
                                     3, 6);
  DrawOptions o;
  o.pxPerModule = pxPerModule;
  o.angleDegrees = angle;
  o.page = size;
  o.blurSigma = 0.5;
  o.noiseSigma = 2.0;
  return drawSymbol(rows, o).image;
}

void detectOn(benchmark::State& state, const cv::Mat& image, bool video) {
  // Forests and settings are prepared before the timed loop. The settings are set on every call
  // because they are shared state, and a preceding benchmark may have left the other video mode.
  loadForests();
  setReadingSettings(video, 0);
  size_t found = 0;
  for (auto _ : state) {
    // Fresh outputs on each iteration keep detections from piling up, so the count is that of one
    // call.
    std::vector<DetectionQuad> detections;
    SymbolRegion start, stop;
    detectSymbols(image, detections, start, stop, true, false);
    found = detections.size();
    benchmark::DoNotOptimize(detections.data());
  }
  state.counters["detections"] = double(found);
}

void BM_DetectA4Page300dpi(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; the
  // static image is drawn only on the first call.
  static const cv::Mat image = page(cv::Size(2480, 3508), 9.0, 12.0);
  detectOn(state, image, false);
}
BENCHMARK(BM_DetectA4Page300dpi)->Unit(benchmark::kMillisecond);

void BM_DetectVideoFrame1280x720(benchmark::State& state) {
  static const cv::Mat image = page(cv::Size(1280, 720), 4.0, -8.0);
  detectOn(state, image, true);
}
BENCHMARK(BM_DetectVideoFrame1280x720)->Unit(benchmark::kMillisecond);

// A small symbol turned every way on a square page just large enough for
// it, as the road bench's rotation sweep draws them (2.5 px modules).
void BM_DetectTurnedSymbol(benchmark::State& state) {
  const double angle = double(state.range(0));
  // Not static, unlike the two images above: the function runs once per angle, and a static image
  // would keep the first angle for all of them.
  const cv::Mat image = page(cv::Size(400, 400), 2.5, angle);
  detectOn(state, image, false);
}
// Each Arg is a whole number of degrees, read back through range(0).
BENCHMARK(BM_DetectTurnedSymbol)->Arg(0)->Arg(40)->Arg(90)->Arg(150)->Arg(220)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
