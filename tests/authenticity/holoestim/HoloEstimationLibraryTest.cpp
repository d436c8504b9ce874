// Rows 39, 40 and 41 of the module table as the main library registers them
// on the process-wide orchestrator: the hologram and liveness module drives
// the hologram estimation module by command over a rendered colour-change
// sequence and reports the area in its hologram check.
#include <algorithm>

#include <opencv2/imgcodecs.hpp>

#include "authenticity/holo/HoloPhoto.h"
#include "authenticity/holoestim/HoloEstimFixtures.h"
#include "authenticity/kinegram/OVDKinegram.h"
#include "modularity/ModuleRegistration.h"

namespace holoestimtest {
namespace {

const cv::Size kPage(428, 270);
const cv::Rect kArea(200, 60, 200, 100);

cv::Mat colourChangeCard(int k) {
  cv::Mat c = card(kPage, kArea, hls(20, 140, 40));
  if (k > 0) {
    const cv::Vec3b colour = hls((60 + 8 * k) % 180, 128, 255);
    c(cv::Rect(kArea.x, kArea.y + 40, 19 * k, 3)).setTo(cv::Scalar(colour[0], colour[1], colour[2]));
  }
  return c;
}

// The estimation module, initialised, behind the orchestrator the hologram
// module calls it through.
void registerEstimation(common::modularity::ModuleOrchestrator& orchestrator,
                        const std::shared_ptr<CHoloEstimation>& estimation) {
  ASSERT_TRUE(orchestrator.Register(estimation, 40, "CHoloEstimation", {}));
  ASSERT_EQ(estimation->process(2651, nullptr, nullptr, nullptr, nullptr), 0);
}

// A stored package as the host hands it back for a re-check.
TResultContainer packageContainer(const std::vector<uint8_t>& bytes) {
  TResultContainer stored{};
  stored.result_type = 42;
  stored.buf_length = static_cast<uint32_t>(bytes.size());
  stored.buffer = const_cast<uint8_t*>(bytes.data());
  return stored;
}

// One frame of the described card seen from the view'th position over a
// 1280 x 720 frame, as the hologram module is handed it.
void fillFramePage(Page& page, const Json::Value& d, const cv::Mat& image, uint32_t light, int view) {
  const cv::Size doc(856, 540), full(1280, 720);
  page.addImage(image, light, kPpm);
  page.addDescription(d);
  page.addCandidate(77);
  page.addPositionOf(doc, viewCorners(2.0 * view, 30.0 * view, doc, full));
}

Json::Value description() {
  Json::Value d = describe({{209, 7, relRect(kArea, kPage.height)}});
  d["document"]["number"] = 77;
  d["document"]["dAuthenticity"] = 0x80000;
  d["document"]["graphicRects"][0]["checkHoloColorChange"] = true;
  return d;
}

TEST(HoloEstimationLibrary, DrivenByTheHologramModuleThroughTheOrchestrator) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  common::modularity::ModuleRegistrar registrar(&orchestrator);
  registrar.Add<CHoloPhoto>(39);
  registrar.Add<CHoloEstimation>(40);
  registrar.Add<COVDKinegram>(41);
  for (int command : {2653, 2656, 2657, 2669, 2670, 2671, 13550, 13551})
    EXPECT_TRUE(orchestrator.IsCommandAvailable(command)) << command;
  ASSERT_EQ(orchestrator.Call(2651, nullptr, nullptr, nullptr, nullptr), 0);
  auto holo = common::modularity::ModuleRegistration<CHoloPhoto>::instance.lock();
  auto estimation = common::modularity::ModuleRegistration<CHoloEstimation>::instance.lock();
  ASSERT_NE(holo, nullptr);
  ASSERT_NE(estimation, nullptr);

  const Json::Value d = description();
  const std::string request = R"({"checkHologram": true})";
  auto send = [&](const cv::Mat& image, uint32_t light, int view) {
    Page page;
    fillFramePage(page, d, image, light, view);
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    EXPECT_EQ(holo->process(13503, page.list(), request.c_str(), &out, &text), 0);
    return text ? nlohmann::json::parse(text) : nlohmann::json();
  };
  // The white frame starts the document and asks for the hologram light.
  nlohmann::json answer = send(colourChangeCard(0), 6, 0);
  EXPECT_EQ(answer["lightType"], nlohmann::json::array({0x4000006})) << answer.dump();
  // The hologram frames: the first becomes the reference, the tenth after it
  // confirms the colour change.
  for (int k = 0; k <= 10 && !holo->portraitMode(); ++k) answer = send(colourChangeCard(k), 0x4000006, k);
  EXPECT_TRUE(holo->portraitMode());
  EXPECT_EQ(answer["lightType"], nlohmann::json::array({6})) << answer.dump();
  EXPECT_EQ(estimation->elementStates().at(0).verdict, 1);
  EXPECT_EQ(estimation->elementStates().at(0).percent, 95);

  // The record the hologram module keeps for the area.
  ASSERT_EQ(holo->elements().size(), 1u);
  const TAuthenticityImageElement& e = holo->elements().front();
  EXPECT_EQ(+e.ElementType, 5);
  EXPECT_EQ(+e.ElementResult, 1);
  EXPECT_EQ(+e.ElementDiagnose, 1);
  EXPECT_EQ(+e.PercentValue, 95u);
  // The estimation module leaves ElementID at 0 and the copy takes it.
  EXPECT_EQ(+e.ElementID, 0);
  const TRect area = e.Area;
  EXPECT_EQ(area.left, 200);
  EXPECT_EQ(area.top, 60);
  EXPECT_EQ(area.right, 400);
  EXPECT_EQ(area.bottom, 160);

  // Its hologram check, published with the last frame.
  Page last;
  last.addImage(colourChangeCard(0), 6, kPpm);
  last.addDescription(d);
  last.addCandidate(77);
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  const std::string lastRequest = R"({"checkHologram": true, "lastFrame": true})";
  EXPECT_EQ(holo->process(13503, last.list(), lastRequest.c_str(), &out, &text), 0);
  const TAuthenticityCheckResult* check = nullptr;
  for (TResultContainer* c : holo->results().findByType(20)) {
    const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(c->buffer);
    if (list && list->Count > 0) check = list->List[0];
  }
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->Type, 0x80000);
  EXPECT_EQ(check->Result, 1);
  ASSERT_EQ(check->Count, 1);
  const auto& reported = *static_cast<const TAuthenticityImageElement*>(check->List[0]);
  EXPECT_EQ(+reported.ElementResult, 1);
  EXPECT_EQ(reported.Area.left, 200);
  EXPECT_EQ(reported.Area.bottom, 160);
  holo.reset();
  estimation.reset();
}

// The package is handed out and cleared on a hologram frame that fails (no
// White_Holo image) while the document goes on: the crops the estimation
// module exports on the later frames still reach the package.
TEST(HoloEstimationLibrary, CropsOfLaterFramesReachAPackageClearedMidDocument) {
  common::modularity::ModuleOrchestrator orchestrator;
  auto estimation = std::make_shared<CHoloEstimation>();
  ASSERT_NO_FATAL_FAILURE(registerEstimation(orchestrator, estimation));
  CHoloPhoto holo(orchestrator);

  const Json::Value d = description();
  const std::string request = R"({"checkHologram": true, "makeDataForPackage": {"holo": true}})";
  auto send = [&](const cv::Mat& image, uint32_t light, int view) {
    Page page;
    fillFramePage(page, d, image, light, view);
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    EXPECT_EQ(holo.process(13503, page.list(), request.c_str(), &out, &text), 0);
  };
  send(colourChangeCard(0), 6, 0);
  send(colourChangeCard(1), 0x4000006, 1);
  // No White_Holo image: the frame delivers results, the package goes out.
  send(colourChangeCard(2), 6, 2);
  for (const auto& [element, frames] : holo.docLivenessPack().holoAreas) EXPECT_TRUE(frames.empty()) << element;
  ASSERT_FALSE(holo.portraitMode());
  for (int k = 3; k <= 5; ++k) send(colourChangeCard(k), 0x4000006, k);
  const auto series = holo.docLivenessPack().holoAreas.find(7);
  ASSERT_NE(series, holo.docLivenessPack().holoAreas.end());
  EXPECT_FALSE(series->second.empty());

  // A stored package re-checked meanwhile replaces the package the same way.
  const std::vector<uint8_t> bytes = nlohmann::json::to_bson({{"metadata", {{"objectsType", {{"3", 2}}}}}});
  TResultContainer stored = packageContainer(bytes);
  TResultContainerList packages{1, &stored};
  TResultContainerList* out = nullptr;
  ASSERT_EQ(holo.process(13505, &packages, nullptr, &out, nullptr), 0);
  for (const auto& [element, frames] : holo.docLivenessPack().holoAreas) EXPECT_TRUE(frames.empty()) << element;
  for (int k = 6; k <= 8 && !holo.portraitMode(); ++k) send(colourChangeCard(k), 0x4000006, k);
  const auto again = holo.docLivenessPack().holoAreas.find(7);
  ASSERT_NE(again, holo.docLivenessPack().holoAreas.end());
  EXPECT_FALSE(again->second.empty());

  // So does a package folder that holds none.
  EXPECT_EQ(holo.process(13506, nullptr, "/nonexistent/docLiveness", nullptr, nullptr), 0);
  for (int k = 9; k <= 11 && !holo.portraitMode(); ++k) send(colourChangeCard(k), 0x4000006, k);
  const auto third = holo.docLivenessPack().holoAreas.find(7);
  ASSERT_NE(third, holo.docLivenessPack().holoAreas.end());
  EXPECT_FALSE(third->second.empty());
}

// The first white frame asks for a white frame again (an OVI area cannot be
// set up on it); the repeated one finds no document and ends early, after the
// package was cleared: the estimation module must not keep the freed
// hologram series or frame entry, and the cleared package stays empty.
TEST(HoloEstimationLibrary, ARepeatedWhiteFrameLeavesTheModuleNoFreedPackageObjects) {
  common::modularity::ModuleOrchestrator orchestrator;
  auto estimation = std::make_shared<CHoloEstimation>();
  ASSERT_NO_FATAL_FAILURE(registerEstimation(orchestrator, estimation));
  CHoloPhoto holo(orchestrator);

  Json::Value d = description();
  Json::Value ovi;
  ovi["number"] = 1;
  ovi["relRect"] = relRect(cv::Rect(20, 20, 60, 60), kPage.height);
  ovi["elementType"] = 0;
  ovi["elementClass"] = 1;
  ovi["filter"] = 10;
  d["document"]["securityRects"].append(ovi);
  const std::string request = R"({"checkHologram": true, "makeDataForPackage": {"holo": true}})";
  const cv::Size doc(856, 540), full(1280, 720);
  auto send = [&](bool withDocument) {
    Page page;
    page.addImage(colourChangeCard(0), 6, kPpm);
    if (withDocument) {
      page.addDescription(d);
      page.addCandidate(77);
    }
    page.addPositionOf(doc, viewCorners(0.0, 0.0, doc, full));
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    EXPECT_EQ(holo.process(13503, page.list(), request.c_str(), &out, &text), 0);
    return text ? nlohmann::json::parse(text) : nlohmann::json();
  };
  const nlohmann::json first = send(true);
  ASSERT_EQ(first["lightType"], nlohmann::json::array({6})) << first.dump();
  const auto lent = holo.docLivenessPack().holoAreas.find(7);
  ASSERT_NE(lent, holo.docLivenessPack().holoAreas.end());
  ASSERT_EQ(estimation->frameStore(), &lent->second);
  ASSERT_NE(estimation->elementJson(), nullptr);

  send(false);
  const DocLivenessPack& pack = holo.docLivenessPack();
  const auto now = pack.holoAreas.find(7);
  if (estimation->frameStore() != nullptr) {
    ASSERT_TRUE(now != pack.holoAreas.end()) << "the module holds a series the package no longer has";
    EXPECT_EQ(estimation->frameStore(), &now->second);
  }
  if (estimation->elementJson() != nullptr) {
    const nlohmann::json* entry = nullptr;
    if (pack.metadata.is_object() && pack.metadata.contains("frames"))
      for (const auto& [index, frame] : pack.metadata["frames"].items())
        if (frame.contains("7")) entry = &frame["7"];
    EXPECT_EQ(estimation->elementJson(), entry);
  }
  EXPECT_FALSE(pack.hasData());
}

// A stored package whose colour-change series is re-checked through 13505,
// with no document followed: the series and the metadata are lent to the
// estimation module for the re-check and the package is cleared after it;
// the module must not keep the freed series or an entry of the cleared
// package for the frames of a later document.
TEST(HoloEstimationLibrary, ARecheckedPackageLeavesTheModuleNoFreedPackageObjects) {
  common::modularity::ModuleOrchestrator orchestrator;
  auto estimation = std::make_shared<CHoloEstimation>();
  ASSERT_NO_FATAL_FAILURE(registerEstimation(orchestrator, estimation));
  CHoloPhoto holo(orchestrator);

  std::vector<uint8_t> png;
  ASSERT_TRUE(cv::imencode(".png", colourChangeCard(0)(kArea), png));
  const nlohmann::json entry = {{"resolution", kPpm},
                                {"holoRectInArea", {{"x", 0}, {"y", 0}, {"width", 200}, {"height", 100}}}};
  const nlohmann::json package = {
      {"metadata", {{"objectsType", {{"7", 1}}}, {"frames", {{"0", {{"7", entry}}}, {"1", {{"7", entry}}}}}}},
      {"holoFrames", {{"7_0", nlohmann::json::binary(png)}, {"7_1", nlohmann::json::binary(png)}}}};
  const std::vector<uint8_t> bytes = nlohmann::json::to_bson(package);
  TResultContainer stored = packageContainer(bytes);
  TResultContainerList packages{1, &stored};
  TResultContainerList* out = nullptr;
  ASSERT_EQ(holo.process(13505, &packages, nullptr, &out, nullptr), 0);
  // The re-check reached the estimation module.
  ASSERT_EQ(holo.elements().size(), 1u);
  EXPECT_EQ(+holo.elements().front().ElementType, 5);
  EXPECT_EQ(+holo.elements().front().ElementDiagnose, 186);

  const DocLivenessPack& pack = holo.docLivenessPack();
  EXPECT_FALSE(pack.hasData());
  EXPECT_EQ(estimation->frameStore(), nullptr) << "the module holds a series of the cleared package";
  EXPECT_EQ(estimation->elementJson(), nullptr) << "the module holds the cleared package's metadata";
}

}  // namespace
}  // namespace holoestimtest
