// The stages around the recognition network: the line-image normaliser on
// one 40 x 800 line for each strategy (cut, scaling, padding and the pixel
// normalisation with its CLAHE), the contrast enhancement of such a line,
// and display-order reordering of 1,000 mixed right-to-left lines. The goals
// are under 1 ms per line and under 10 ms per 1,000 lines on one core; the
// figures are reported, not checked.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>

#include <json/json.h>
#include <opencv2/core/utility.hpp>

#include "imseg/BidiSettings.h"
#include "imseg/ImgNormalizer.h"
#include "imseg/LineContainers.h"

namespace {

// A field holding one 40 x 800 line of dark strokes on a light background.
imseg::RichTextLines fieldWithLine(int channels) {
  std::mt19937 random(17);
  cv::Mat image(80, 860, CV_8UC(channels), cv::Scalar::all(225));
  for (int x = 30; x < 820; x += 9) {
    const int h = 18 + static_cast<int>(random() % 14);
    image(cv::Rect(x, 60 - h, 3 + static_cast<int>(random() % 3), h)).setTo(cv::Scalar::all(25));
  }
  imseg::TextLinesData data;
  data.image = image;
  data.whiteImage = image;
  data.lineRects = {{30, 20, 800, 40}};
  return imseg::RichTextLines(data, {}, imseg::DumpContext(), 0);
}

void BM_NormaliseLine(benchmark::State& state) {
  const int32_t lcid = static_cast<int32_t>(state.range(0));
  const int channels = lcid == 1033 ? 1 : 3;
  const imseg::RichTextLines field = fieldWithLine(channels);
  const imseg::ImgNormalizer normalizer({lcid == 1056 ? 1280 : 800, 32}, lcid, {1, 1}, 0);
  for (auto _ : state) {
    imseg::RichTextLines lines = field;
    imseg::ImgNormalizer(normalizer).visit(lines);
    benchmark::DoNotOptimize(lines.normalizedImages);
  }
  state.SetLabel(lcid == 1056 ? "Urdu cutter, colour -1..1" : lcid == 1054 ? "plain cutter, luma CLAHE"
                                                                         : "margin cutter, grey CLAHE");
}
BENCHMARK(BM_NormaliseLine)->Arg(1033)->Arg(1056)->Arg(1054)->Unit(benchmark::kMicrosecond);

void BM_EnhanceContrast(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const cv::Mat line = fieldWithLine(channels).image(cv::Rect(30, 20, 800, 40)).clone();
  for (auto _ : state) {
    cv::Mat copy = line.clone();
    imseg::enhanceContrast(copy);
    benchmark::DoNotOptimize(copy.data);
  }
}
BENCHMARK(BM_EnhanceContrast)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

// Lines of Arabic and Hebrew words with Latin words, numbers, punctuation
// and brackets, some of two lines.
std::vector<std::u16string> mixedLines(size_t count) {
  const std::u16string words[] = {u"\u0628\u0637\u0627\u0642\u0629", u"\u0627\u0644\u0647\u0648\u064A\u0629",
                                  u"\u05D3\u05E8\u05DB\u05D5\u05DF", u"PASSPORT", u"No.", u"1987-05-14",
                                  u"(\u0631\u0642\u0645)", u"12/30", u"\u0661\u0662\u0663", u"[A-7]"};
  std::mt19937 random(5);
  std::vector<std::u16string> lines;
  for (size_t i = 0; i < count; ++i) {
    std::u16string line;
    const int n = 3 + static_cast<int>(random() % 5);
    for (int k = 0; k < n; ++k) {
      if (k != 0) line += (random() % 7 == 0) ? u'^' : u' ';
      line += words[random() % std::size(words)];
    }
    lines.push_back(line);
  }
  return lines;
}

void BM_ReorderThousandLines(benchmark::State& state) {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/DNNBCT.json");
  Json::Value document;
  in >> document;
  imseg::BidiSettings bidi;
  if (!bidi.initialize(document)) {
    state.SkipWithError("DNNBCT.json did not load");
    return;
  }
  const std::vector<std::u16string> lines = mixedLines(1000);
  size_t units = 0;
  for (const auto& l : lines) units += l.size();
  for (auto _ : state) {
    for (const std::u16string& line : lines) benchmark::DoNotOptimize(bidi.reorderText(line));
  }
  state.counters["units"] = static_cast<double>(units);
}
BENCHMARK(BM_ReorderThousandLines)->Unit(benchmark::kMillisecond);

}  // namespace

// One core: OpenCV's own threads are switched off.
int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
