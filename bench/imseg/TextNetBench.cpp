// The shipped text-line network ("DNNOCR.dat") through the recognition
// facade, on two sets:
//   (a) held-out rendered lines: LINES_DIR/line_NNNNN.png with
//       LINES_DIR/lines.json (scripts/textnet/textlines.py: a seed and two
//       DejaVu faces never used in training);
//   (b) the field lines of generated data pages: PAGES_DIR/visual_*_{clean,
//       degraded}.png with their truth (scripts/gen_mrz_pages.py --set
//       visual), each field cut by its truth rectangle.
// Printed per set: characters (1 - edit distance / length), the same with
// Latin and Cyrillic look-alikes equal, exact fields, and the time by stage
// (normaliser, network, the whole facade); then the network alone on a
// 32 x 400 line. Goals: (a) 99 % of characters and 90 % of fields exact;
// (b) 98 % of characters on clean pages; under 20 ms per 32 x 400 line.
//
//   bench_imseg_textnet [--lines LINES_DIR] [--pages PAGES_DIR] [--data DATA_DIR]
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>

#include "imseg/CtcStage.h"
#include "imseg/FacadeDNNOCR.h"
#include "imseg/ImgNormalizer.h"
#include "imseg/LineContainers.h"
#include "imseg/NetLoader.h"
#include "TextScoring.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::u32string widen(const std::u16string& s) { return std::u32string(s.begin(), s.end()); }

// Latin and Cyrillic capitals and small letters that look alike.
char32_t folded(char32_t c) {
  static const std::map<char32_t, char32_t> same = {
      {U'А', U'A'}, {U'В', U'B'}, {U'Е', U'E'}, {U'К', U'K'}, {U'М', U'M'}, {U'Н', U'H'}, {U'О', U'O'},
      {U'Р', U'P'}, {U'С', U'C'}, {U'Т', U'T'}, {U'Х', U'X'}, {U'а', U'a'}, {U'е', U'e'}, {U'о', U'o'},
      {U'р', U'p'}, {U'с', U'c'}, {U'х', U'x'}, {U'у', U'y'}};
  auto it = same.find(c);
  return it == same.end() ? c : it->second;
}

struct Tally {
  size_t lines = 0, exact = 0, chars = 0, errors = 0, foldedErrors = 0;
  double normaliserMs = 0, networkMs = 0, facadeMs = 0;
  void add(const std::u32string& truth, const std::u32string& got) {
    ++lines;
    exact += truth == got;
    chars += truth.size();
    errors += benchtext::EditDistance(got, truth);
    foldedErrors += benchtext::EditDistance(got, truth, [](char32_t x, char32_t y) { return folded(x) == folded(y); });
  }
  void print(const char* name, double charGoal, double exactGoal) const {
    const double c = 100.0 * (1.0 - static_cast<double>(errors) / std::max<size_t>(chars, 1));
    const double f = 100.0 * (1.0 - static_cast<double>(foldedErrors) / std::max<size_t>(chars, 1));
    const double e = 100.0 * static_cast<double>(exact) / std::max<size_t>(lines, 1);
    std::printf("%-28s lines %5zu  characters %6.2f %%", name, lines, c);
    if (charGoal > 0) std::printf(" (goal %.0f %%)", charGoal);
    std::printf("  look-alikes equal %6.2f %%  exact %6.2f %%", f, e);
    if (exactGoal > 0) std::printf(" (goal %.0f %%)", exactGoal);
    std::printf("\n%-28s per line: normaliser %.2f ms, network %.2f ms, facade %.2f ms\n", "",
                normaliserMs / std::max<size_t>(lines, 1), networkMs / std::max<size_t>(lines, 1),
                facadeMs / std::max<size_t>(lines, 1));
  }
};

struct Reader {
  imseg::FacadeDNNOCR facade;
  imseg::NetLoader loader{facade};
  imseg::FieldRecognitionSetup setup;
  std::shared_ptr<imseg::CTCDNN> network;

  bool open(const std::string& dataDir) {
    loader.packageFolder = dataDir;
    Json::Value s;
    s["lcidPriority"] = "1033,1049";
    s["dnnLoading"].append("DNNOCR.dat|TextRecognizer|textLine");
    s["lcidLoadWhileInit"] = "1033";
    if (loader.loadMinVariant(s, {}) != 0 || facade.recognizers.count(1033) == 0) return false;
    network = std::dynamic_pointer_cast<imseg::CTCDNN>(facade.recognizers[1033]->m_recognizers.front());
    for (int32_t c : network->alphabet) setup.allowedSymbols.insert(c);
    setup.lcidSet = {1033};
    return true;
  }

  std::u32string read(const cv::Mat& image, const cv::Rect& rect, Tally& tally) {
    imseg::TextLinesData data;
    data.image = image;
    data.lineRects = {rect};
    // The stages alone, for their share of the time.
    imseg::RichTextLines lines(data, {}, imseg::DumpContext(), 1033);
    imseg::ImgNormalizer normaliser({network->inputWidth, network->inputHeight}, 1033, network->networkVersion(), 0);
    auto t0 = Clock::now();
    normaliser.visit(lines);
    auto t1 = Clock::now();
    std::vector<cv::Mat> logits;
    if (!lines.normalizedImages.empty()) network->forward({lines.normalizedImages[0]}, logits);
    auto t2 = Clock::now();
    imseg::Field field;
    std::string debug;
    facade.recognize(data, {1033}, setup, debug, imseg::DumpContext(), field);
    auto t3 = Clock::now();
    tally.normaliserMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    tally.networkMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    tally.facadeMs += std::chrono::duration<double, std::milli>(t3 - t2).count();
    return widen(imseg::fieldText(data));
  }
};

Json::Value readJson(const fs::path& path) {
  std::ifstream in(path);
  Json::Value v;
  in >> v;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  std::string linesDir, pagesDir, dataDir = TAVRIN_DATA_DIR;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--lines") linesDir = argv[i + 1];
    if (key == "--pages") pagesDir = argv[i + 1];
    if (key == "--data") dataDir = argv[i + 1];
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_setaffinity(0, sizeof(one), &one);
  cv::setNumThreads(1);
  Reader reader;
  if (!reader.open(dataDir)) {
    std::fprintf(stderr, "DNNOCR.dat could not be loaded from %s\n", dataDir.c_str());
    return 1;
  }
  if (!linesDir.empty()) {
    Tally tally;
    const Json::Value truth = readJson(fs::path(linesDir) / "lines.json");
    for (const std::string& name : truth.getMemberNames()) {
      const Json::Value& t = truth[name];
      const cv::Mat image = cv::imread((fs::path(linesDir) / name).string(), cv::IMREAD_GRAYSCALE);
      const cv::Rect rect(t["rect"][0].asInt(), t["rect"][1].asInt(), t["rect"][2].asInt(), t["rect"][3].asInt());
      tally.add(benchtext::Decode(t["text"].asString()), reader.read(image, rect, tally));
    }
    tally.print("(a) held-out lines", 99, 90);
  }
  if (!pagesDir.empty()) {
    std::map<std::string, Tally> byClass;
    std::vector<fs::path> pages;
    for (const auto& e : fs::directory_iterator(pagesDir))
      if (e.path().extension() == ".json" && e.path().filename().string().rfind("visual_", 0) == 0)
        pages.push_back(e.path());
    std::sort(pages.begin(), pages.end());
    for (const fs::path& json : pages) {
      const Json::Value truth = readJson(json);
      fs::path png = json;
      png.replace_extension(".png");
      const cv::Mat page = cv::imread(png.string(), cv::IMREAD_GRAYSCALE);
      Tally& tally = byClass[truth["class"].asString()];
      for (const Json::Value& f : truth["visualFields"]) {
        const cv::Rect r(f["rect"][0].asInt(), f["rect"][1].asInt(), f["rect"][2].asInt(), f["rect"][3].asInt());
        // The field image: the line with a margin of two line heights.
        const cv::Rect crop = cv::Rect(r.x - 2 * r.height, r.y - r.height, r.width + 4 * r.height, 3 * r.height) &
                              cv::Rect(0, 0, page.cols, page.rows);
        tally.add(benchtext::Decode(f["text"].asString()), reader.read(page(crop).clone(), r - crop.tl(), tally));
      }
    }
    for (const auto& [cls, tally] : byClass)
      tally.print(("(b) page fields, " + cls).c_str(), cls == "clean" ? 98 : 0, 0);
  }
  // The network alone on a 32 x 400 line.
  cv::Mat line(32, 400, CV_32FC1, cv::Scalar(0.2f));
  line.colRange(40, 360).rowRange(8, 24).setTo(cv::Scalar(-1.0f));
  std::vector<cv::Mat> logits;
  reader.network->forward({line}, logits);
  const int runs = 50;
  const auto t0 = Clock::now();
  for (int i = 0; i < runs; ++i) reader.network->forward({line}, logits);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / runs;
  std::printf("network alone, 32 x 400 line, one core: %.2f ms (goal under 20 ms)\n", ms);
  return 0;
}
