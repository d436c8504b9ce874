// Detection and recognition per rendered page, classifier calls per second,
// and the cell scores of a line of the fixed-pitch reader.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <opencv2/core.hpp>

#include "mrz/CellMatching.h"
#include "mrz/MrzAreaDetector.h"
#include "mrz/MrzRecognizer.h"

using namespace mrz_detector;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Singleton& classifier() {
  static Singleton s;
  if (s.state != Singleton::Ready) s.loadClassifier(readFile(std::string(TAVRIN_DATA_DIR) + "/MRZDetector.dat"));
  return s;
}

cv::Mat page(const std::string& specimen) {
  const std::string out = "/tmp/bench_mrz_" + specimen + ".pgm";
  const std::string cmd = "/usr/bin/python3 '" + std::string(TAVRIN_DATA_DIR) +
                          "/../scripts/render_mrz_page.py' --specimen " + specimen + " --dpi 300 -o " + out;
  if (std::system(cmd.c_str()) != 0) return cv::Mat();
  std::ifstream in(out, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxv = 0;
  in >> magic >> w >> h >> maxv;
  in.get();
  cv::Mat m(h, w, CV_8U);
  in.read(reinterpret_cast<char*>(m.data), static_cast<std::streamsize>(w) * h);
  return m;
}

void detectAndRecognise(benchmark::State& state, const std::string& specimen) {
  const cv::Mat image = page(specimen);
  if (image.empty() || !classifier().hasTrees()) {
    state.SkipWithError("no page or no classifier");
    return;
  }
  const std::vector<MrzFormat> formats = {makeMrzFormat(2), makeMrzFormat(1), makeMrzFormat(0), makeMrzFormat(3)};
  for (auto _ : state) {
    auto params = std::make_shared<MRZDetectorParams>();
    MrzAreaDetector detector(params, &classifier());
    std::vector<MrzCandidate> candidates;
    int code = detector.detect(image, 11811.0f, formats, candidates);
    for (auto& c : candidates) {
      if (c.image.empty()) continue;
      MrzRecognizer r(params->mode, &classifier());
      code += recognizeMrzArea(r, c, true);
      break;
    }
    benchmark::DoNotOptimize(code);
  }
}

void BM_Td3PassportPage300dpi(benchmark::State& state) { detectAndRecognise(state, "td3"); }
void BM_Td1CardPage300dpi(benchmark::State& state) { detectAndRecognise(state, "td1"); }

void BM_ClassifyCalls(benchmark::State& state) {
  const Singleton& s = classifier();
  std::vector<float> f(771);
  cv::RNG rng(7);
  for (auto& v : f) v = static_cast<float>(rng.uniform(0, 256));
  std::vector<std::pair<int8_t, float>> out;
  for (auto _ : state) {
    s.classify(f, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// The best scores of the 37 reference cells over a strip of a line of 44
// characters at the reader's working scale (cells 12 x 20, three rows
// searched each way).
void BM_LineCellScores(benchmark::State& state) {
  cv::Mat strip(26, 580, CV_32F);
  cv::RNG rng(11);
  rng.fill(strip, cv::RNG::UNIFORM, 0.0, 1.0);
  std::vector<cv::Mat> cells(37);
  for (auto& c : cells) {
    c.create(20, 12, CV_32F);
    rng.fill(c, cv::RNG::UNIFORM, 0.0, 1.0);
  }
  std::vector<std::vector<float>> best;
  for (auto _ : state) {
    bestCellScores(strip, cells, best);
    benchmark::DoNotOptimize(best.data());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Td3PassportPage300dpi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Td1CardPage300dpi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyCalls);
BENCHMARK(BM_LineCellScores)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
