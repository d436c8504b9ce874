// PDF417 reading on the project's drawn set (one symbol per field-sized
// image, as the description road cuts it): our reader
// (pdf417::processImage) beside ZXing-cpp ReadBarcode (PDF417 only, try
// harder and rotate). Reports recall and the median and 90th percentile time
// per image (the fastest of three reads of it), overall and for the groups
// "1.5 px per module" and "15-45 degrees of skew", and for the images read
// the median and largest distance in pixels of a side of the reported box
// from the drawn symbol's bounds (ZXing-cpp: the bounds of its corners).
#include <benchmark/benchmark.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Pdf417Drawing.h"
#include "barcodes/pdf417reader/CodewordDecoder.h"
#include "barcodes/pdf417reader/Components.h"
#include "barcodes/pdf417reader/Detection.h"
#include "barcodes/pdf417reader/Reading.h"
#include "barcodes/pdf417reader/ReadingSettings.h"

using namespace pdf417reader;
using namespace pdf417reader::drawing;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void loadForests() {
  static const bool loaded = [] {
    componentSorter() = std::make_unique<ConnectedComponentsSorter>();
    componentSorter()->loadFromBytes(readFile(std::string(TAVRIN_DATA_DIR) + "/PDF417CC.dat"));
    modelDetector().loadFromBytes(readFile(std::string(TAVRIN_DATA_DIR) + "/PDF417SP.dat"));
    return true;
  }();
  (void)loaded;
}

struct Sample {
  cv::Mat image;
  std::string text;
  cv::Rect box;         // bounds of the drawn symbol's corners
  bool fine = false;    // 1.5 px per module
  bool skewed = false;  // 15-45 degrees
};

const std::vector<Sample>& drawnSet() {
  static const std::vector<Sample> set = [] {
    std::vector<Sample> out;
    std::mt19937 rng(2024);
    const double sizes[] = {1.5, 2.0, 3.0, 4.0};
    const double angles[] = {0, 4, -7, 15, 25, 35, 45, -30};
    for (double px : sizes) {
      for (double angle : angles) {
        const int columns = 3 + int(rng() % 8);
        const std::string text = randomText(rng, 40 + int(rng() % 120));
        const ModuleRows rows = zintPdf417(TAVRIN_ZINT, text, 2 + int(rng() % 4), columns);
        if (rows.rows.empty()) continue;
        DrawOptions o;
        o.pxPerModule = px;
        o.rowHeightModules = 3;
        o.angleDegrees = angle;
        o.perspective = 0.03 * double(rng() % 3);
        o.blurSigma = 0.4 + 0.2 * double(rng() % 3);
        o.noiseSigma = 3;
        o.unevenLight = 0.2;
        o.clutter = false;
        o.seed = unsigned(rng());
        // A field-sized image: the symbol's turned extent and a margin.
        const double w = rows.width() * px, h = rows.rows.size() * 3 * px;
        const double a = std::abs(angle) * CV_PI / 180.0;
        o.page = cv::Size(int(w * std::cos(a) + h * std::sin(a) + 60), int(w * std::sin(a) + h * std::cos(a) + 60));
        const DrawnSymbol d = drawSymbol(rows, o);
        if (!d.fits) continue;
        std::vector<cv::Point2f> corners(d.symbol.begin(), d.symbol.end());
        out.push_back(Sample{d.image, text, cv::boundingRect(corners), px == 1.5,
                             std::abs(angle) >= 15 && std::abs(angle) <= 45});
      }
    }
    return out;
  }();
  return set;
}

struct Read {
  std::string text;
  cv::Rect box;  // the reported box, when the reader gives one
};

Read readOurs(const cv::Mat& image) {
  ReaderState state;
  state.noDescription = false;
  pdf417::processImage(state, image);
  if (state.barcodes.empty() || state.barcodes.front().bcCodeResult != 0) return {};
  const TRect& r = state.barcodes.front().bcROI_DETECT;
  return {PDF417Decoder::segmentBytes(state.barcodes.front()),
          cv::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top)};
}

Read readZxing(const cv::Mat& image) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::PDF417);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  const ZXing::ImageView view(image.data, image.cols, image.rows, ZXing::ImageFormat::Lum, int(image.step));
  const ZXing::Result r = ZXing::ReadBarcode(view, hints);
  if (!r.isValid()) return {};
  const ZXing::Position& p = r.position();
  std::vector<cv::Point> corners;
  for (const auto& c : p) corners.emplace_back(c.x, c.y);
  return {std::string(r.bytes().begin(), r.bytes().end()), cv::boundingRect(corners)};
}

// The largest distance of a side of the box from the same side of the truth.
double boxError(const cv::Rect& box, const cv::Rect& truth) {
  return std::max({std::abs(box.x - truth.x), std::abs(box.y - truth.y), std::abs(box.br().x - truth.br().x),
                   std::abs(box.br().y - truth.br().y)});
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// The 90th percentile (nearest rank).
double p90(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t rank = size_t(std::ceil(0.9 * double(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

// Each image is read this many times and its fastest time kept: on a shared
// machine the fastest of a few runs is the steadiest measure of the work.
constexpr int kRuns = 3;

void runSet(benchmark::State& state, const std::function<Read(const cv::Mat&)>& reader) {
  loadForests();
  setReadingSettings(false, 1);
  const auto& set = drawnSet();
  struct Group {
    int n = 0, read = 0;
    std::vector<double> ms;
    std::vector<double> boxErr;  // of the images read
  } all, fine, skewed;
  for (auto _ : state) {
    all = fine = skewed = Group{};
    for (const Sample& s : set) {
      Read read;
      double ms = 0;
      for (int run = 0; run < kRuns; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        read = reader(s.image);
        const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ms = run == 0 ? t : std::min(ms, t);
      }
      const bool ok = read.text == s.text;
      for (Group* g : {&all, s.fine ? &fine : nullptr, s.skewed ? &skewed : nullptr}) {
        if (!g) continue;
        ++g->n;
        g->read += ok;
        g->ms.push_back(ms);
        if (ok) g->boxErr.push_back(boxError(read.box, s.box));
      }
    }
  }
  auto report = [&](const char* name, const Group& g) {
    state.counters[std::string("recall_") + name] = g.n ? double(g.read) / g.n : 0.0;
    state.counters[std::string("median_ms_") + name] = median(g.ms);
    state.counters[std::string("p90_ms_") + name] = p90(g.ms);
    state.counters[std::string("box_err_px_median_") + name] = median(g.boxErr);
    state.counters[std::string("box_err_px_max_") + name] =
        g.boxErr.empty() ? 0.0 : *std::max_element(g.boxErr.begin(), g.boxErr.end());
  };
  report("all", all);
  report("1.5px", fine);
  report("skew15_45", skewed);
  state.counters["images"] = double(all.n);
}

void BM_Pdf417ReadDrawnSet_Ours(benchmark::State& state) { runSet(state, readOurs); }
BENCHMARK(BM_Pdf417ReadDrawnSet_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Pdf417ReadDrawnSet_ZXing(benchmark::State& state) { runSet(state, readZxing); }
BENCHMARK(BM_Pdf417ReadDrawnSet_ZXing)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
