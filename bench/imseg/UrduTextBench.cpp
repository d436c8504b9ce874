// The shipped Urdu text-line recogniser ("DNNOCR.dat", language 1056)
// through the recognition facade on held-out rendered field lines:
// LINES_DIR/line_NNNNN.png with LINES_DIR/lines.json ({name: {"text",
// "rect", "face", "seen"}}, scripts/textnet/train_urdu_text.py: a seed the
// training never used, the training faces and two faces it never saw).
// Printed per face and for the seen and unseen groups: characters (1 - edit
// distance / length) and exact lines; then the time per line of the whole
// facade and of the network alone on one core. Goals: 90 % of characters on
// the seen faces, under 100 ms per line (the engine pads each Urdu line to
// 1280 columns).
//
//   bench_imseg_urdu [--lines LINES_DIR] [--data DATA_DIR]
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "imseg/CtcStage.h"
#include "imseg/FacadeDNNOCR.h"
#include "TextScoring.h"
#include "imseg/LineContainers.h"
#include "imseg/NetLoader.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Tally {
  size_t characters = 0, errors = 0;
  int lines = 0, exact = 0;
  void add(const std::u32string& got, const std::u32string& want) {
    characters += want.size();
    errors += benchtext::EditDistance(got, want);
    exact += got == want ? 1 : 0;
    ++lines;
  }
  void print(const std::string& name) const {
    std::printf("  %-16s %4d lines  characters %6.2f %%  exact %6.2f %%\n", name.c_str(), lines,
                characters == 0 ? 0.0 : 100.0 * (1.0 - static_cast<double>(errors) / static_cast<double>(characters)),
                lines == 0 ? 0.0 : 100.0 * exact / lines);
  }
  double characterShare() const {
    return characters == 0 ? 0.0 : 1.0 - static_cast<double>(errors) / static_cast<double>(characters);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string lines = std::string(TAVRIN_TEST_DATA_DIR) + "/imseg/urdu_text";
  std::string data = TAVRIN_DATA_DIR;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--lines") lines = argv[i + 1];
    if (key == "--data") data = argv[i + 1];
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_setaffinity(0, sizeof(one), &one);
  cv::setNumThreads(1);

  imseg::FacadeDNNOCR facade;
  imseg::NetLoader loader{facade};
  loader.packageFolder = data;
  Json::Value settings;
  settings["lcidPriority"] = "1056";
  settings["dnnLoading"].append("DNNOCR.dat|TextRecognizer|urduLine");
  settings["lcidLoadWhileInit"] = "1056";
  if (loader.loadMinVariant(settings, {1056}) != 0 || facade.recognizers.count(1056) == 0) {
    std::fprintf(stderr, "no Urdu recogniser in %s/DNNOCR.dat\n", data.c_str());
    return 1;
  }
  auto network = std::dynamic_pointer_cast<imseg::CTCDNN>(facade.recognizers[1056]->m_recognizers.front());
  if (!network) return 1;

  Json::Value truth;
  {
    std::ifstream in(lines + "/lines.json", std::ios::binary);
    in >> truth;
  }
  if (truth.empty()) {
    std::fprintf(stderr, "no lines in %s\n", lines.c_str());
    return 1;
  }
  imseg::FieldRecognitionSetup setup;
  setup.allowedSymbols.insert(network->alphabet.begin(), network->alphabet.end());
  setup.lcidSet = {1056};
  std::map<std::string, Tally> faces;
  Tally seen, unseen;
  double facadeMs = 0.0;
  for (const std::string& name : truth.getMemberNames()) {
    const Json::Value& t = truth[name];
    const cv::Mat colour = cv::imread(lines + "/" + name, cv::IMREAD_COLOR);
    if (colour.empty()) continue;
    imseg::TextLinesData field;
    cv::cvtColor(colour, field.image, cv::COLOR_BGR2GRAY);
    field.whiteImage = colour;
    field.lineRects = {cv::Rect(t["rect"][0].asInt(), t["rect"][1].asInt(), t["rect"][2].asInt(),
                                t["rect"][3].asInt())};
    imseg::Field f;
    std::string debug;
    const auto start = Clock::now();
    facade.recognize(field, {1056}, setup, debug, imseg::DumpContext(), f);
    facadeMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const std::u16string display = imseg::fieldText(field);
    std::u32string got(display.rbegin(), display.rend());  // display order back to reading order
    const std::u32string want = benchtext::Decode(t["text"].asString());
    faces[t["face"].asString()].add(got, want);
    (t["seen"].asBool() ? seen : unseen).add(got, want);
  }
  std::printf("Urdu recogniser on held-out field lines (%s)\n", lines.c_str());
  for (const auto& [name, tally] : faces) tally.print(name);
  seen.print("seen faces");
  unseen.print("unseen faces");
  const int total = seen.lines + unseen.lines;

  // The network alone on a 48 x 1280 line (the engine's padded width).
  cv::Mat line(network->inputHeight, 1280, CV_32FC3, cv::Scalar::all(0.8));
  std::vector<cv::Mat> logits;
  network->forward({line}, logits);
  const int runs = 10;
  const auto start = Clock::now();
  for (int k = 0; k < runs; ++k) network->forward({line}, logits);
  const double networkMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
  std::printf("  facade %.1f ms per line; network alone %.1f ms per %d x 1280 line (one core)\n",
              total == 0 ? 0.0 : facadeMs / total, networkMs, network->inputHeight);
  std::printf("  goals: 90 %% of characters on seen faces (%s), under 100 ms per line (%s)\n",
              seen.characterShare() >= 0.9 ? "met" : "not met",
              total != 0 && facadeMs / total < 100.0 ? "met" : "not met");
  return 0;
}
