// The processing steps' status and lifecycle answers, against fake modules
// on the library's orchestrator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modularity/ModuleOrchestrator.h"
#include "procmgr/steps/Steps.h"
#include "results/rcl_holder.h"
#include "support/FakeStepModule.h"

namespace {

using common::container::RclHolder;
using namespace processmanagerdefault;
using tavrin_test::FakeStepModule;
using tavrin_test::ScopedFakeModule;

const std::vector<int> kAllStepCommands = {107,  514,   2400,  650,   2501,  2700, 1301,  302,   2280, 1100,
                                           13401, 12501, 12700, 13500, 13502, 13503, 401, 1501, 14200};

ProcessParams everything() {
  ProcessParams params;
  params.scenarioFlags = 0xFFFFFFFFu;
  params.doDetectCan = true;
  params.doLex = true;
  params.setOption(27, true);
  return params;
}

TEST(Steps, TypesAndFreshAnswers) {
  const auto steps = makeDefaultSteps();
  const std::vector<int> types = {12, 5, 1, 0, 6, 7, 8, 2, 4, 0, 10, 13, 9, 14, 15, 16, 17, 0, 18, 0};
  // Fresh steps: finished unless the class's test ignores the initialised
  // flag; in need of processing only where it always is.
  const std::vector<bool> finished = {true, true, true, true, false, true, true, true, true, true,
                                      false, true, true, true, true, true, false, false, true, true};
  const std::vector<bool> needs = {false, false, false, false, false, false, false, false, false, false,
                                   false, true, false, false, false, false, true, false, false, false};
  ASSERT_EQ(steps.size(), types.size());
  const ProcessParams params = everything();
  for (size_t i = 0; i < steps.size(); ++i) {
    const TSDKProcessingClass& step = *steps[i];
    EXPECT_EQ(step.getStepType(), types[i]) << i;
    EXPECT_FALSE(step.isInitialized()) << i;
    EXPECT_FALSE(step.isDone()) << i;
    EXPECT_FALSE(step.isPageDone()) << i;
    EXPECT_EQ(step.isFinished(params), finished[i]) << i;
    EXPECT_EQ(step.needsProcessing(params, nullptr), needs[i]) << i;
    EXPECT_EQ(step.moduleResult(), 0) << i;
    EXPECT_TRUE(step.relatedSteps().empty()) << i;
    EXPECT_FALSE(step.hasOptionalRequirements()) << i;
    EXPECT_EQ(step.getRequiredLights(), types[i] == 15 ? (std::vector<uint32_t>{6, 128}) : std::vector<uint32_t>{6})
        << i;
  }
}

TEST(Steps, InitWithAndWithoutTheirModules) {
  // init's answer without any module, and whether the step is initialised
  // with every module of the steps present.
  const std::vector<bool> answerAlone = {false, false, false, false, false, false, false, true, false, false,
                                         false, false, true,  false, false, false, false, false, false, true};
  const std::vector<bool> initialisedWithAll = {true, true, true, true, true, true, true, true,  true, true,
                                                true, true, true, true, true, false, true, true, true, true};
  const ProcessParams params = everything();
  {
    auto steps = makeDefaultSteps();
    for (size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(steps[i]->init(nullptr, nullptr), answerAlone[i]) << i;
      const bool always = i == 7 || i == 12;
      EXPECT_EQ(steps[i]->isInitialized(), always) << i;
    }
  }
  ScopedFakeModule module(kAllStepCommands);
  auto steps = makeDefaultSteps();
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i]->init(nullptr, "{}");
    EXPECT_EQ(steps[i]->isInitialized(), initialisedWithAll[i]) << i;
  }
  EXPECT_EQ(module.fake->calls(14200), 1) << "the stop list is asked at init";
  // Initialised steps with every bit: what each needs with a null input.
  const std::vector<bool> needs = {true, true, true, true, true, true, true, true, true, true,
                                   true, true, true, true, true, false, true, true, true, true};
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i]->needsProcessing(params, nullptr), needs[i]) << i;
  }
  const ProcessParams nothing;
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i]->free();
    EXPECT_FALSE(steps[i]->isInitialized()) << i;
    EXPECT_FALSE(steps[i]->isDone()) << i;
  }

  // The stop-list step stays uninitialised when its module refuses.
  module.fake->setAnswer(14200, 3);
  TBlacklist blacklist;
  EXPECT_TRUE(blacklist.init(nullptr, nullptr));
  EXPECT_FALSE(blacklist.isInitialized());
  EXPECT_TRUE(blacklist.isFinished(nothing));

  // Document type recognition needs both of its commands.
  ScopedFakeModule half({2501});
  module.reset();
  TRecPass recPass;
  EXPECT_FALSE(recPass.init(nullptr, nullptr));
}

class ProbeStep : public TSDKProcessingClass {
 public:
  bool init(const TResultContainerList*, const char*) override { return initialized_ = true; }
  bool isFinished(const ProcessParams&) const override { return done_; }
  bool needsProcessing(const ProcessParams&, const TResultContainerList*) const override { return true; }
  void setPageDone(bool value) { pageDone_ = value; }
  bool pageDoneFlag() const { return pageDone_; }
  void setFound(bool value) { found_ = value; }
};

TEST(Steps, BaseLifecycle) {
  ScopedFakeModule module({19101});
  ProbeStep step;
  RclHolder output;
  module.fake->setAnswer(19101, 6);
  EXPECT_EQ(step.Process(19101, nullptr, output, ""), 6);
  EXPECT_FALSE(module.fake->lastJsonWasGiven()) << "an empty text is passed as null";
  EXPECT_EQ(output.list().Count, 0u) << "no output list: nothing added";
  EXPECT_EQ(step.moduleResult(), 6);
  module.fake->produceOne(true);
  EXPECT_EQ(step.Process(19101, nullptr, output, "{\"a\":1}"), 6);
  EXPECT_TRUE(module.fake->lastJsonWasGiven());
  ASSERT_EQ(output.list().Count, 1u);
  EXPECT_TRUE(output.isOwned(output.list().List[0])) << "owned copies";
  EXPECT_EQ(step.Process(19999, nullptr, output, ""), 1) << "no module answers";
  EXPECT_EQ(output.list().Count, 1u);

  step.setDone(true);
  step.setPageDone(true);
  step.setFound(true);
  step.clearResult();
  EXPECT_EQ(step.moduleResult(), 0);
  EXPECT_FALSE(step.isDone());
  EXPECT_FALSE(step.isFound());
  EXPECT_TRUE(step.pageDoneFlag()) << "clearResult keeps page done";
  step.setDone(true);
  step.startNewPage();
  EXPECT_FALSE(step.isDone());
  EXPECT_FALSE(step.pageDoneFlag());
  step.init(nullptr, nullptr);
  step.setDone(true);
  step.setPageDone(true);
  step.setFound(true);
  step.clearDoneFlags();
  EXPECT_FALSE(step.isDone());
  EXPECT_FALSE(step.pageDoneFlag());
  EXPECT_TRUE(step.isFound());
  EXPECT_TRUE(step.isInitialized());
}

TEST(Steps, OwnResets) {
  ScopedFakeModule module(kAllStepCommands);
  RclHolder page;
  uint8_t byte = 1;
  TResultContainer mrz{};
  mrz.result_type = 3;
  mrz.buffer = &byte;
  mrz.buf_length = 1;

  TMrzDetector detector;
  detector.setPageHolder(&page);
  detector.init(nullptr, nullptr);
  detector.clearResult();
  EXPECT_FALSE(detector.isDone());
  page.add(mrz);
  detector.clearResult();
  EXPECT_TRUE(detector.isDone());
  EXPECT_TRUE(detector.isPageDone());
  page.clear();
  detector.startNewPage();
  EXPECT_TRUE(detector.isDone()) << "a new page leaves the MRZ step's flags";
  EXPECT_TRUE(detector.isPageDone());
  EXPECT_FALSE(detector.needsProcessing(everything(), nullptr));

  TBarcodesMT barcodes;
  barcodes.init(nullptr, nullptr);
  barcodes.setDone(true);
  barcodes.clearResult();
  EXPECT_TRUE(barcodes.isDone()) << "reset does nothing";
  barcodes.startNewPage();
  EXPECT_FALSE(barcodes.isDone());
  EXPECT_EQ(barcodes.counter(), 3);

  TAuthenticity authenticity;
  authenticity.startNewPage();
  EXPECT_EQ(module.fake->calls(13502), 0) << "not initialised: no reset command";
  authenticity.init(nullptr, nullptr);
  authenticity.setDone(true);
  authenticity.clearResult();
  EXPECT_TRUE(authenticity.isDone());
  authenticity.startNewPage();
  EXPECT_EQ(module.fake->calls(13502), 1);
  EXPECT_FALSE(authenticity.isDone());

  TCodeConverter converter;
  converter.setDone(true);
  converter.clearResult();
  EXPECT_TRUE(converter.isDone());
  converter.startNewPage();
  EXPECT_FALSE(converter.isDone());

  TBlacklist blacklist;
  blacklist.setPageHolder(&page);
  TResultContainer check = mrz;
  check.result_type = 28;
  page.add(check);
  blacklist.clearResult();
  EXPECT_TRUE(blacklist.isDone());
  EXPECT_TRUE(blacklist.isPageDone());
  page.clear();
}

TEST(Steps, AbsenceTestsAndTextRecognitionFinish) {
  ScopedFakeModule module(kAllStepCommands);
  uint8_t byte = 1;
  TResultContainer nullCandidate{};
  nullCandidate.result_type = 9;
  TResultContainer candidate = nullCandidate;
  candidate.buffer = &byte;
  candidate.buf_length = 1;
  const ProcessParams params = everything();

  TRecPass recPass;
  recPass.init(nullptr, nullptr);
  RclHolder input;
  input.add(nullCandidate);
  input.add(candidate);
  EXPECT_TRUE(recPass.needsProcessing(params, &input.list())) << "only the first candidate counts";
  RclHolder withBuffer;
  withBuffer.add(candidate);
  EXPECT_FALSE(recPass.needsProcessing(params, &withBuffer.list()));
  EXPECT_TRUE(recPass.needsProcessing(params, nullptr));

  TImSegger imSegger;
  imSegger.init(nullptr, nullptr);
  EXPECT_TRUE(imSegger.isFinished(params)) << "no page holder";
  RclHolder page;
  imSegger.setPageHolder(&page);
  EXPECT_TRUE(imSegger.isFinished(params)) << "empty page holder";
  page.add(nullCandidate);
  EXPECT_TRUE(imSegger.isFinished(params)) << "candidate without buffer";
  page.clear();
  page.add(candidate);
  EXPECT_FALSE(imSegger.isFinished(params)) << "a document type is known, its text not read";
  imSegger.setDone(true);
  EXPECT_TRUE(imSegger.isFinished(params));

  TImageQuality quality;
  quality.init(nullptr, nullptr);
  ProcessParams onlyQa;
  onlyQa.scenarioFlags = 0x10000;
  EXPECT_TRUE(quality.needsProcessing(onlyQa, nullptr));
  onlyQa.scenarioFlags = 0xFFFEFFFF;
  EXPECT_FALSE(quality.needsProcessing(onlyQa, nullptr));
  EXPECT_TRUE(quality.isFinished(onlyQa));

  TGraphicFieldCropper cropper;
  ProcessParams none;
  EXPECT_FALSE(cropper.isFinished(none)) << "ignores the flag word and the initialised flag";

  TFaceDetector faces;
  faces.init(nullptr, nullptr);
  RclHolder detections;
  TResultContainer detection{};
  detection.result_type = 97;
  detections.add(detection);
  EXPECT_FALSE(faces.needsProcessing(params, &detections.list())) << "any detection container, even empty";
  EXPECT_TRUE(faces.needsProcessing(params, nullptr));
}

}  // namespace
