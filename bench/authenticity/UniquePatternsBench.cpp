// The unique-pattern driver on an ID-1 page (85.6 x 54 mm) at 300 dpi
// (11811 pixels per metre, 1011 x 638 pixels) with one element of every
// kind: infrared-invisible print, lined area, ghost photo, transmitted-light
// watermark, variable hue area, coloured text, microtext (on a 10 mm
// high-resolution crop at 40000), fluorescent object and colour stripe,
// then the photo checks. Time of one driver call on one core; goal 100 ms.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <json/reader.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/LightFixture.h"
#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/elements/ElementFixture.h"

namespace {

using elementtest::Page;

// Turns one JSON text into a value. newCharReader() hands over ownership, hence the unique_ptr.
// The null last argument means that no parser messages are collected.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  r->parse(text.data(), text.data() + text.size(), &v, nullptr);
  return v;
}

// A synthetic page under several lights, the container list made of it and an engine described to
// look for what was drawn. Drawing uses pixels from the top left, while the millimetre rects in
// the descriptions count y from the bottom edge, so moving a drawn object means changing its rect
// and its template crop as well.
struct Scene {
  static constexpr int32_t kPpm = 11811;
  Scene() {
    cv::setNumThreads(1);
    const cv::Size page(1011, 638);
    // The infrared page is cloned before the portrait is drawn into the white one and so has no
    // portrait; the clone for the combined light further down is taken afterwards and has it.
    cv::Mat white = elementtest::Texture(page, 1, 3), ir = white.clone(), uv(page, CV_8UC3, cv::Scalar(40, 30, 30));
    const cv::Rect portrait(60, 180, 290, 380);
    const cv::Mat face = elementtest::Texture(portrait.size(), 5, 3);
    face.copyTo(white(portrait));
    ir(cv::Rect(600, 80, 180, 120)).setTo(cv::Scalar::all(215));  // invisible print gone under IR
    // Scaled from the same face as the portrait, so that the two show the same picture. 177 x 236
    // pixels are about 15 x 20 mm, the size of the rect of element 3.
    cv::Mat ghost;
    cv::resize(face, ghost, cv::Size(177, 236));
    ghost.copyTo(uv(cv::Rect(760, 300, 177, 236)));
    // Equal blue and red below a stronger green give a hue of exactly 120 degrees, the hue named
    // in descriptions 5 and 6; the same holds for the variable area.
    cv::rectangle(uv, cv::Rect(400, 60, 160, 20), cv::Scalar(60, 210, 60), cv::FILLED);  // stripe
    cv::rectangle(uv, cv::Rect(420, 400, 100, 100), cv::Scalar(40, 220, 40), cv::FILLED);  // variable area
    cv::Mat transmitted(page, CV_8UC1, cv::Scalar(150));
    cv::circle(transmitted, cv::Point(500, 300), 50, cv::Scalar(220), 12);
    cv::Mat both = white.clone();
    cv::ellipse(both, cv::RotatedRect(cv::Point2f(480, 560), cv::Size2f(90, 60), 0), cv::Scalar::all(60), cv::FILLED);
    pages.push_back(std::make_unique<Page>(white, 6, kPpm));
    pages.push_back(std::make_unique<Page>(ir, 24, kPpm));
    pages.push_back(std::make_unique<Page>(uv, 128, kPpm));
    pages.push_back(std::make_unique<Page>(transmitted, 32, kPpm));
    pages.push_back(std::make_unique<Page>(both, 134, kPpm));
    // 400 pixels at 40000 pixels per metre are 10 mm, or 40 pixels per millimetre.
    cv::Mat micro(400, 400, CV_8UC3, cv::Scalar::all(235));
    // A fixed seed gives the same letters in every run, so times and answers stay comparable.
    cv::RNG rng(3);
    for (int y = 10; y < 400; y += 10) {
      std::string row;
      for (int i = 0; i < 60; ++i) row += static_cast<char>('A' + rng.uniform(0, 26));
      cv::putText(micro, row, cv::Point(0, y), cv::FONT_HERSHEY_PLAIN, 0.55, cv::Scalar::all(30), 1, cv::LINE_8);
    }
    microPage = std::make_unique<Page>(micro, 0x40000006, 40000);
    // The field has its y values from the bottom too: the portrait spans rows 180 to 560, which
    // become 638 - 560 = 78 and 638 - 180 = 458.
    portraitField = std::make_unique<lighttest::PortraitResult>(TRect{60, 638 - 560, 350, 638 - 180});
    for (auto& p : pages) list.add(p->container);
    list.add(microPage->container);
    list.add(portraitField->container);

    // Rows come first: 685 x 432 pixels is the 85.6 x 54 mm page at 8 pixels per millimetre.
    engine.shapeEtalonImage = cv::Mat(432, 685, CV_8UC3, cv::Scalar(60, 200, 60));
    // Stores a description under its id and, if given, its template. The crops passed in are views
    // into the page images, so clone() gives the engine pixels of its own.
    auto add = [&](int32_t id, const std::string& text, const cv::Mat& etalon) {
      engine.description[id] = Parse(text);
      if (!etalon.empty()) engine.templateImages[id] = etalon.clone();
    };
    // The crop covers rows 80 to 200, so y runs from (638 - 200) / 11.811 = 37 mm to (638 - 80) /
    // 11.811 = 47 mm, and x from 600 / 11.811 = 51 to 780 / 11.811 = 66.
    add(1, R"({"mode":8,"light":6,"rect":"51,37,66,47","resolution":11811,"threshOk":50})", white(cv::Rect(600, 80, 180, 120)));
    // The numbers of this rect equal the pixel corners of its crop: 600 + 180 = 780 and 300 + 120
    // = 420.
    add(2, R"({"mode":7,"light":6,"rect":"600,300,780,420","resolution":11811,"sensLevel":10,"threshOk":80})",
        white(cv::Rect(600, 300, 180, 120)));
    add(3, R"({"mode":11,"light":128,"rect":"64,9,79,29","channel":1,"threshOk":60})", cv::Mat());
    add(4, R"({"mode":0,"light":32,"rect":"38,17,47,27","resolution":11811,"threshOk":40})",
        transmitted(cv::Rect(440, 240, 120, 120)));
    add(5, R"({"mode":3,"light":128,"rect":"35,11,44,20","resolution":8000,"hue":120,"hueDisp":20,"areaPercent":30})",
        cv::Mat());
    add(6, R"({"mode":6,"light":128,"hue":120,"hueDisp":20,"threshOk":50})", cv::Mat());
    // The light is 0x40000006 in decimal, as JSON has no hexadecimal numbers. The rect spans
    // pixels 120 to 240 across and, from the top, 160 to 280 down; the crop adds 80 pixels, or 2
    // mm, on every side.
    add(7, R"({"mode":13,"light":1073741830,"rect":"3,3,6,6","resolution":40000})", micro(cv::Rect(40, 80, 280, 280)));
    add(8, R"({"mode":14,"light":134,"rect":"36,3,45,9","resolution":11811,"threshOk":40})",
        white(cv::Rect(430, 525, 100, 70)));
    add(9, R"({"mode":12,"light":128,"rect":"34,47,47,49","channel":3})", cv::Mat());
    add(99, R"({"checkPhotoHalo":true})", cv::Mat());
  }
  // The mask data is reached through a global getter and outlives the engine, so it is emptied
  // here for the next scene.
  ~Scene() { patterns::GetMaskLumData()->clear(); }
  // Members are destroyed in reverse order, so the engine and the list go before the pages whose
  // containers were added to the list. Keep the declarations in this order.
  std::vector<std::unique_ptr<Page>> pages;
  std::unique_ptr<Page> microPage;
  std::unique_ptr<lighttest::PortraitResult> portraitField;
  lighttest::List list;
  patterns::CPatterns engine;
};

// state.range(0): the one element id kept (0 keeps all).
void BM_UniquePatternsDriver(benchmark::State& state) {
  // Built anew for each call, since the filter below erases descriptions that a later argument
  // needs. All of this lies outside the timing loop.
  Scene scene;
  // Argument 3, for example, leaves ids 3 and 99; 99 stays because it switches on the photo check.
  // erase() returns the next valid iterator, so the loop advances either way.
  if (state.range(0) != 0)
    for (auto it = scene.engine.description.begin(); it != scene.engine.description.end();)
      it = it->first == state.range(0) || it->first == 99 ? std::next(it) : scene.engine.description.erase(it);
  int32_t stored = 0;
  for (auto _ : state) {
    // Puts the engine back to an empty result before each call, so that elements do not pile up
    // over the iterations. The element data is freed before the count is set to zero, and this
    // reset is part of the measured time.
    for (auto& e : scene.engine.elements) FreeAuthenticityElementData(e);
    scene.engine.elementCount = 0;
    scene.engine.patternCheck.Clear();
    scene.engine.patternCheck.Type = 4;
    scene.engine.photoCheck.Clear();
    scene.engine.photoCheck.Type = 0x8000;
    benchmark::DoNotOptimize(scene.engine.checkUniquePatterns(&scene.list.list, false));
    stored = scene.engine.elementCount;
  }
  state.counters["stored"] = stored;
  state.counters["photo"] = scene.engine.photoCheck.Count;
  // What the stored elements answered (id:verdict/diagnose/percent), so that
  // a faster build can be seen to answer the same.
  std::string answers;
  // The results of the last call are still in place, as the reset runs only at the start of an
  // iteration. The second bound keeps the index inside the vector if the count is larger than its
  // size.
  for (int32_t i = 0; i < stored && i < static_cast<int32_t>(scene.engine.elements.size()); ++i) {
    const TAuthenticityImageElement& e = scene.engine.elements[static_cast<size_t>(i)];
    answers += std::to_string(e.ElementID) + ":" + std::to_string(e.ElementResult) + "/" +
               std::to_string(e.ElementDiagnose) + "/" + std::to_string(e.PercentValue) + " ";
  }
  state.SetLabel(answers);
}
// 0 all; 1 infrared-invisible, 2 lined, 3 ghost photo, 4 transmitted,
// 5 variable, 6 coloured text, 7 microtext, 8 fluorescent, 9 colour stripe.
BENCHMARK(BM_UniquePatternsDriver)->Unit(benchmark::kMillisecond)->DenseRange(0, 9);

}  // namespace

BENCHMARK_MAIN();
