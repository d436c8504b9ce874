// Command 2401 of the MRZ detector module per rendered page (300 dpi TD3
// passport page and ID-1 card), and its three parts: area detection,
// recognition of the candidates and correction of the recognised text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <opencv2/core.hpp>

#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "common/files/FilePathCallback.h"
#include "mrz/Geometry.h"
#include "mrz/MRZDetectorExt.h"
#include "mrz/MrzAreaDetector.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"

using namespace mrz_detector;

namespace {

void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

cv::Mat page(const std::string& specimen) {
  const std::string out = "/tmp/bench_mrzmodule_" + specimen + ".pgm";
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

MRZDetectorExt& module() {
  static MRZDetectorExt m;
  static bool ready = [] {
    SetFilePathFunction(&answerFromData);
    auto info = mrz_error_corrector::MrzCorrectorInfo::instance();
    mrz_error_corrector::MrzCorrectorInfo::init(*info, std::string(TAVRIN_DATA_DIR) + "/mrz_formats.json");
    TResultContainerList* out = nullptr;
    return m.process(205, nullptr, nullptr, &out, nullptr) == 0;
  }();
  (void)ready;
  return m;
}

void command2401(benchmark::State& state, const std::string& specimen) {
  const cv::Mat image = page(specimen);
  MRZDetectorExt& m = module();
  if (image.empty() || m.core().state != Singleton::Ready) {
    state.SkipWithError("no page or no classifier");
    return;
  }
  TRawImageContainer raw = rawImageFromMat(flipRows(image), 11811, 11811);
  TResultContainer c{};
  c.result_type = 1;
  c.light = 6;
  c.buf_length = 8;
  c.buffer = reinterpret_cast<uint8_t*>(&raw);
  common::container::RclHolder input;
  input.add(c);
  for (auto _ : state) {
    TResultContainerList* out = nullptr;
    benchmark::DoNotOptimize(m.process(2401, &input.list(), nullptr, &out, nullptr));
  }
  FreeRawImageBlocks(raw);
}

// The parts, each timed alone on the image the module works on.
void parts(benchmark::State& state, const std::string& specimen, int part) {
  const cv::Mat image = page(specimen);
  MRZDetectorExt& m = module();
  if (image.empty() || m.core().state != Singleton::Ready) {
    state.SkipWithError("no page or no classifier");
    return;
  }
  DetectorSettings settings;
  configureDetector(settings, 6);
  settings.formats = {makeMrzFormat(3), makeMrzFormat(0), makeMrzFormat(1), makeMrzFormat(2)};
  std::vector<MrzCandidate> found;
  MrzAreaDetector detector(settings.params, &m.core());
  detector.detect(image, 0.0f, settings.formats, found);
  MrzRecognizer flow(settings.params->mode, &m.core());
  MrzCandidate chosen;
  std::vector<MrzCandidate> copy = found;
  recognizeBestCandidate(m.core(), settings, copy, chosen, flow);
  for (auto _ : state) {
    if (part == 0) {
      std::vector<MrzCandidate> candidates;
      MrzAreaDetector d(std::make_shared<MRZDetectorParams>(*settings.params), &m.core());
      benchmark::DoNotOptimize(d.detect(image, 0.0f, settings.formats, candidates));
    } else if (part == 1) {
      std::vector<MrzCandidate> candidates = found;
      MrzRecognizer r(settings.params->mode, &m.core());
      MrzCandidate best;
      benchmark::DoNotOptimize(recognizeBestCandidate(m.core(), settings, candidates, best, r));
    } else {
      TDocVisualExtendedInfo* text = recognitionToTextResult(flow.result);
      benchmark::DoNotOptimize(mrz_error_corrector::correctMrzTextResult(text));
      freeTextResult(text);
    }
  }
}

void BM_Command2401_Td3Page(benchmark::State& s) { command2401(s, "td3"); }
void BM_Command2401_Id1Card(benchmark::State& s) { command2401(s, "td1"); }
void BM_Detection_Td3Page(benchmark::State& s) { parts(s, "td3", 0); }
void BM_Recognition_Td3Page(benchmark::State& s) { parts(s, "td3", 1); }
void BM_Correction_Td3Page(benchmark::State& s) { parts(s, "td3", 2); }
void BM_Detection_Id1Card(benchmark::State& s) { parts(s, "td1", 0); }
void BM_Recognition_Id1Card(benchmark::State& s) { parts(s, "td1", 1); }
void BM_Correction_Id1Card(benchmark::State& s) { parts(s, "td1", 2); }

BENCHMARK(BM_Command2401_Td3Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Command2401_Id1Card)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Detection_Td3Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recognition_Td3Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Correction_Td3Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Detection_Id1Card)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recognition_Id1Card)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Correction_Id1Card)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
