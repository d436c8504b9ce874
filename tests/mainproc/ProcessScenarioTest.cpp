// The Process scenario and its fetch thread on a reader whose shots the test
// scripts: the light groups shot in order, a failed shot answered 21 also
// when it was reported between two waits, a cancel answered 60, the closing
// notifications, the single shot, and the quick boarding-pass frame with
// the visual OCR wrapper bound to stand-in modules.
#include <atomic>
#include <chrono>
#include <string>
#include <functional>
#include <map>
#include <cstring>
#include <mutex>
#include <thread>

#include "api/ApiTestSupport.h"
#include "api/LibraryOptions.h"
#include "api/ProcessingOptions.h"
#include "calibration/colour/ColorCompensation.h"
#include "common/LogCapture.h"
#include "devices/ReaderHost.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/ImageCompletion.h"
#include "mainproc/PageList.h"
#include "mainproc/PipelineCalls.h"
#include "mainproc/ProcessScenario.h"
#include "mainproc/wrappers/MrzDetector.h"
#include "mainproc/wrappers/WrapperTestSupport.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/DePersonalizeRules.h"
#include "results/record_memory.h"
#include "results/records/barcode_records.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"
#include "results/records/main_document_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/video_document_position_records.h"
#include "results/text_values.h"

namespace {

using apitest::ApiTest;
namespace ev = acquisition_event;

// A reader whose shots make small frames of every light, and which can be
// told to fail a shot or to cancel the command during one.
class ScriptedReader : public TReaderDevice {
 public:
  ScriptedReader() : TReaderDevice(reader_kind::kOwn) {
    deviceType = 0x10000005;
    connectedMark = true;
  }
  int32_t AcquireImages(int32_t, const std::vector<uint32_t>& lights, int32_t, int32_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    shots.push_back(lights);
    if (static_cast<int32_t>(shots.size()) == cancelAtShot) lumtar40::State().cancel = 1;
    if (duringShot) duringShot(static_cast<int32_t>(shots.size()));
    if (static_cast<int32_t>(shots.size()) == failAtShot) return failAnswer;
    for (uint32_t light : lights) {
      auto r = std::make_unique<TScannedImage>();
      r->light = light;
      r->page = -1;
      r->flags = 0x3;
      r->Init(64, 48, IsInfraredLike(light) ? 8 : 24);
      r->image.SetResolution(11811, 11811);
      r->image8.SetResolution(11811, 11811);
      if (paint) paint(*r, static_cast<int32_t>(shots.size()));
      currentImages.items.push_back(std::move(r));
    }
    return 0;
  }
  // The frame processing answers `processAnswer` when one is set.
  int32_t ProcessAquiredImages(bool glare, bool distortion, bool split) override {
    if (afterShot) afterShot();
    if (processAnswer >= 0) return processAnswer;
    return TReaderDevice::ProcessAquiredImages(glare, distortion, split);
  }
  std::vector<uint32_t> GetSupportedLights() const override { return supported; }
  int32_t EnableSensor(bool on) override {
    std::lock_guard<std::mutex> lock(mutex);
    sensor.push_back(on);
    return 0;
  }

  // Control command 64 answers the magnetic stripe text, when one is set.
  int32_t ExecuteControlCommand(int32_t code, void* parameter) override {
    if (code == 25 && videoPosition.area != 0.0f) {
      std::memcpy(parameter, &videoPosition, sizeof(videoPosition));
      return 0;
    }
    if (code != 64 || stripe.empty()) return -1;
    stripeContainer = TResultContainer{};
    stripeContainer.result_type = 25;
    stripeContainer.buf_length = static_cast<uint32_t>(stripe.size());
    stripeContainer.buffer = reinterpret_cast<uint8_t*>(stripe.data());
    stripeList = TResultContainerList{1, &stripeContainer};
    *static_cast<TResultContainerList**>(parameter) = &stripeList;
    return 0;
  }

  int32_t SetDeviceLightFilter(const int32_t* filter) override {
    filters.emplace_back(filter[0], filter[1]);
    return 0;
  }

  // The lights it offers.
  std::vector<uint32_t> supported{6, 24, 128, 0x4000000};
  // The document position its video detection reports (none while area is 0).
  TVideoDocumentPosition videoPosition{};
  std::vector<std::pair<int32_t, int32_t>> filters;
  // Draws the frames of a shot (shot numbers from 1).
  std::function<void(TScannedImage&, int32_t)> paint;
  std::string stripe;
  TResultContainer stripeContainer{};
  TResultContainerList stripeList{0, nullptr};
  std::mutex mutex;
  std::vector<std::vector<uint32_t>> shots;
  std::vector<bool> sensor;
  int32_t failAtShot = -1;
  int32_t failAnswer = 54;
  int32_t cancelAtShot = -1;
  int32_t processAnswer = -1;
  std::function<void(int32_t)> duringShot;
  // Runs each time the frames of a shot are processed.
  std::function<void()> afterShot;
};

std::vector<std::pair<int64_t, int64_t>> g_notifications;
std::mutex g_notificationsMutex;

void OnNotification(int64_t code, int64_t value) {
  std::lock_guard<std::mutex> lock(g_notificationsMutex);
  g_notifications.emplace_back(code, value);
}

class ProcessScenarioTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    object->Readers().push_back(std::make_unique<ScriptedReader>());
    object->SelectReader(static_cast<int32_t>(object->Readers().size()) - 1);
    reader = static_cast<ScriptedReader*>(object->Readers().back().get());
    lumtar40::State().notificationCallback = &OnNotification;
    // Every command through the dispatcher clears the cancel flag that the
    // last _Free set; these tests call the main object directly.
    lumtar40::State().cancel = 0;
    std::lock_guard<std::mutex> lock(g_notificationsMutex);
    g_notifications.clear();
  }
  void TearDown() override {
    lumtar40::State().notificationCallback = nullptr;
    lumtar40::State().cancel = 0;
    ApiTest::TearDown();
  }
  // Asks for the lights and runs Process with MRZ reading.
  int32_t ProcessWith(const std::vector<uint32_t>& lights) {
    for (uint32_t light : lights) object->GetLightsToAcquire(light);
    return object->Process(0x40);
  }
  std::vector<std::pair<int64_t, int64_t>> Notifications() {
    std::lock_guard<std::mutex> lock(g_notificationsMutex);
    return g_notifications;
  }
  ScriptedReader* reader = nullptr;
};

TEST(LightGroupsTest, GroupsOfTheOrderedLights) {
  using lumtar::SplitLightGroups;
  lumtar::LightGroups g = SplitLightGroups({24, 6, 0x4000000, 0x400000, 128, 32}, false);
  EXPECT_EQ(g.infrared, (std::vector<uint32_t>{24}));
  EXPECT_EQ(g.white, (std::vector<uint32_t>{6}));
  EXPECT_EQ(g.ovd, (std::vector<uint32_t>{0x4000000, 0x400000}));
  EXPECT_EQ(g.ultraviolet, (std::vector<uint32_t>{128}));
  EXPECT_EQ(g.rest, (std::vector<uint32_t>{32}));
  // White_Front stands in for White_Full; for a given reader OVD joins white.
  g = SplitLightGroups({0x800000, 0x1000000, 0x4000000, 0x400000}, true);
  EXPECT_EQ(g.white, (std::vector<uint32_t>{0x800000, 0x4000000}));
  EXPECT_EQ(g.infrared, (std::vector<uint32_t>{0x1000000}));
  EXPECT_EQ(g.rest, (std::vector<uint32_t>{0x400000}));
  std::vector<uint32_t> group;
  lumtar::AddLightIfRequested({6, 24}, group, 24);
  lumtar::AddLightIfRequested({6, 24}, group, 24);
  lumtar::AddLightIfRequested({6, 24}, group, 128);
  EXPECT_EQ(group, (std::vector<uint32_t>{24}));
}

TEST(WaitForLightGroupTest, AnswersOfTheWait) {
  struct Case {
    const char* name;
    std::vector<int32_t> setBefore;
    bool answer;
    int32_t result;
    bool complete;
  };
  const Case cases[] = {
      {"group there", {ev::kInfraredDone}, true, 0, false},
      {"shot over", {ev::kShotComplete}, true, 0, true},
      // A failure reported while the previous group was processed is not
      // passed over: the wait answers 21.
      {"failed before the wait", {ev::kShotFailed}, false, 21, false},
      {"failed, then over", {ev::kShotFailed, ev::kShotComplete}, false, 21, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignalFlags events;
    for (int32_t bit : c.setBefore) events.Set(bit);
    lumtar::ProcessRunState run;
    EXPECT_EQ(lumtar::WaitForLightGroup(events, run, ev::kInfraredDone, "got IR images", "IR wait timeout"), c.answer);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.shotComplete, c.complete);
  }
}

TEST(WaitForLightGroupTest, WakesForBitsSetByAnotherThread) {
  SignalFlags events;
  lumtar::ProcessRunState run;
  std::thread setter([&] {
    events.Set(ev::kFirstFrame);
    events.Set(ev::kShotFailed);
  });
  EXPECT_FALSE(lumtar::WaitForLightGroup(events, run, ev::kWhiteDone, "got WHITE images", "WHITE wait timeout"));
  setter.join();
  EXPECT_EQ(run.result, 21);
}

TEST_F(ProcessScenarioTest, FetchThreadShootsTheGroupsInOrder) {
  object->GetLightsToAcquire(24);
  object->GetLightsToAcquire(6);
  object->GetLightsToAcquire(128);
  object->GetLightsToAcquire(0x4000000);
  object->GetImagesProcedure();
  std::string shots;
  for (const auto& shot : reader->shots) {
    shots += "[";
    for (uint32_t l : shot) shots += std::to_string(l) + " ";
    shots += "]";
  }
  ASSERT_EQ(reader->shots.size(), 5u) << shots;
  // Infrared, white, then the optically variable group (the reader shoots
  // OVD as a top and a side white frame), then ultraviolet.
  EXPECT_EQ(reader->shots[0], (std::vector<uint32_t>{24}));
  EXPECT_EQ(reader->shots[1], (std::vector<uint32_t>{6}));
  EXPECT_EQ(reader->shots[2], (std::vector<uint32_t>{2}));
  EXPECT_EQ(reader->shots[3], (std::vector<uint32_t>{4}));
  EXPECT_EQ(reader->shots[4], (std::vector<uint32_t>{128}));
  SignalFlags& events = object->ReaderEventFlags();
  std::lock_guard<std::mutex> lock(events.mutex);
  EXPECT_TRUE(events.Test(ev::kFirstFrame));
  EXPECT_TRUE(events.Test(ev::kShotComplete));
  EXPECT_FALSE(events.Test(ev::kShotFailed));
}

// The wait for the shot's end hands the reader's pre-processed light mask to
// the main object, which marks the frames that arrived.
TEST_F(ProcessScenarioTest, TheWaitForTheShotMarksTheArrivedFramesPreProcessed) {
  auto record = std::make_unique<TScannedImage>();
  record->light = 6;
  reader->currentImages.items.push_back(std::move(record));
  reader->preProcessedLights = 0x1;
  SignalFlags& events = object->ReaderEventFlags();
  object->ClearReaderEventFlags();
  events.Set(ev::kShotComplete);
  bool done = false;
  EXPECT_EQ(reader->WaitForImageAndBayer(done, events), 0);
  EXPECT_TRUE(done);
  EXPECT_EQ(reader->currentImages.GetAt(0)->flags, 0x1u);
}

TEST_F(ProcessScenarioTest, AFailedInfraredShotStopsTheFetch) {
  reader->failAtShot = 1;
  object->GetLightsToAcquire(24);
  object->GetLightsToAcquire(6);
  object->GetImagesProcedure();
  EXPECT_EQ(reader->shots.size(), 1u);
  SignalFlags& events = object->ReaderEventFlags();
  std::lock_guard<std::mutex> lock(events.mutex);
  EXPECT_TRUE(events.Test(ev::kShotFailed));
  EXPECT_TRUE(events.Test(ev::kShotComplete));
}

TEST_F(ProcessScenarioTest, ProcessAnswersScanAbortedOnAFailedShot) {
  reader->failAtShot = 1;
  EXPECT_EQ(ProcessWith({24, 6}), 21);
  // The closing still ran: sensors back on, notices closed in order.
  ASSERT_FALSE(reader->sensor.empty());
  EXPECT_TRUE(reader->sensor.back());
  const auto n = Notifications();
  ASSERT_GE(n.size(), 3u);
  EXPECT_EQ(n.front(), (std::pair<int64_t, int64_t>{4, 0}));
  const auto scanningClosed = std::find(n.begin(), n.end(), std::pair<int64_t, int64_t>{4, 1});
  ASSERT_NE(scanningClosed, n.end());
  EXPECT_EQ(*(scanningClosed - 1), (std::pair<int64_t, int64_t>{14, 0}));
  EXPECT_EQ(object->LastCommandResult(), 21);
}

TEST_F(ProcessScenarioTest, QuickMrzWaitsForTheFirstFrameAndEndsOnAFailedShot) {
  // Under the quick MRZ option the infrared stage waits for the first frame
  // before its group; a first shot that fails ends the road there with 21.
  lumtar40::Options().quickMrz = true;
  reader->failAtShot = 1;
  EXPECT_EQ(ProcessWith({24, 6, 128}), 21);
  EXPECT_EQ(reader->shots.size(), 1u);
  // With the first frame there the road goes on through every group. The
  // colour compensation module prepares the first frame from its raw frame
  // (the record's 8-bit bitmap) and its MRZ is looked for; none is found on
  // the blank frames, so the infrared frames are read for it too.
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  constexpr uint64_t kColourModule = 0x7e57c0c1;
  ASSERT_TRUE(orchestrator.Register(std::make_shared<colorcompensation::CColorCompensation>(), kColourModule,
                                    "ColorCompensation", {}));
  ASSERT_TRUE(lumtar::Wrappers().color.Init());
  struct Run {
    std::vector<uint32_t> lights;
    int32_t result = 0;
    size_t shots = 0;
    std::vector<testlog::Captured> lines;
    long count(const std::string& text) const {
      return std::count_if(lines.begin(), lines.end(),
                           [&](const testlog::Captured& c) { return c.message.find(text) != std::string::npos; });
    }
  };
  // The second reader offers no infrared light: there is no infrared stage,
  // and no first frame is waited for or read.
  Run runs[] = {{{24, 6, 128}}, {{6, 128}}};
  reader->failAtShot = -1;
  for (Run& run : runs) {
    reader->supported = run.lights;
    reader->shots.clear();
    reader->currentImages.Clear();
    object->ClearLightLists();
    tavrin_test::LogCapture log;
    run.result = ProcessWith(run.lights);
    run.lines = log.take();
    run.shots = reader->shots.size();
  }
  lumtar::Wrappers().color.Free(true);
  orchestrator.Unregister(kColourModule);
  lumtar40::Options().quickMrz = false;
  EXPECT_NE(runs[0].result, 21);
  EXPECT_EQ(runs[0].shots, 3u);
  EXPECT_EQ(runs[0].count("processing first image MRZ"), 1);
  EXPECT_EQ(runs[0].count("Single IR frame processing: MRZ detecting..."), 1);
  EXPECT_EQ(runs[0].count("First IR frame processing: MRZ detecting..."), 1);
  EXPECT_NE(runs[1].result, 21);
  EXPECT_EQ(runs[1].shots, 2u);
  EXPECT_EQ(runs[1].count("processing first image MRZ"), 0);
  EXPECT_EQ(runs[1].count("got first image"), 0);
}

TEST_F(ProcessScenarioTest, ProcessAnswersCancelledWhenCancelledDuringAShot) {
  reader->cancelAtShot = 1;
  EXPECT_EQ(ProcessWith({24, 6, 128}), 60);
  EXPECT_EQ(lumtar40::State().cancel.load(), 0);
  // No images of the cancelled page are handed over.
  EXPECT_EQ(object->ImageResults().Count, 0u);
}

TEST_F(ProcessScenarioTest, CancelSeenAfterTheWhiteImagesDropsThePageResults) {
  // The infrared stage leaves an MRZ text on the page; the second frame
  // processing is the white stage's: the cancel seen right after it is
  // answered 60 and cleared, and the page's results go.
  int32_t processed = 0;
  reader->afterShot = [this, &processed] {
    if (++processed == 1) {
      TResultContainer mrz = apitest::TextResult(3, {{1, "UTO"}});
      object->AddResult(&mrz, true);
      apitest::Release(mrz);
    }
    if (processed == 2) lumtar40::State().cancel = 1;
  };
  EXPECT_EQ(ProcessWith({24, 6, 128}), 60);
  EXPECT_EQ(lumtar40::State().cancel.load(), 0);
  EXPECT_GE(processed, 2);
  const TResultContainerPointersList& results = object->Results();
  for (uint32_t i = 0; results.List && i < results.Count; ++i)
    EXPECT_NE(results.List[i]->result_type, 3u) << "the cancelled page's MRZ is kept";
}

TEST_F(ProcessScenarioTest, PageNumberedAtTheClosingFollowsTheLastPageOnlyForARecognisedDocument) {
  // An earlier page 0 is stored; this page's shot fails, so the road ends
  // before the pipeline numbers the page and the closing numbers it. No
  // document type was chosen: the page becomes page 0.
  object->SetCurrentPage(0);
  TResultContainer text = apitest::TextResult(17, {{1, "UTO"}});
  object->AddResult(&text, true);
  apitest::Release(text);
  reader->failAtShot = 1;
  ASSERT_TRUE(object->multiPageMode.load());
  EXPECT_EQ(ProcessWith({24}), 21);
  EXPECT_EQ(object->CurrentPage(), 0);
}

// The last run read a child document, whose pages the result store kept
// together; the next document starts afresh: its page is numbered and the
// earlier document's results go.
TEST_F(ProcessScenarioTest, ANewDocumentIsNumberedAfterAChildDocumentRun) {
  object->SetCurrentPage(0);
  TResultContainer text = apitest::TextResult(18, {{1, "UTO"}});
  object->AddResult(&text, true);
  apitest::Release(text);
  object->SetMultiPageInProgress(true);
  ProcessWith({24});
  EXPECT_FALSE(object->MultiPageInProgress());
  EXPECT_EQ(object->CurrentPage(), 0);
  EXPECT_EQ(object->FindResultByTypeAndIndex(18, 0), nullptr) << "the earlier document's result is kept";
}

// A visa read leaves the MRZ reader's visa bounds set, the visual OCR
// wrapper its answers and the face locator its kept face: a new document
// starts without any of them, so its frames are not cropped to the visa.
TEST_F(ProcessScenarioTest, ANewDocumentStartsWithoutTheLastDocumentsVisaAndAnswers) {
  lumtar::FunctionalLibraries& w = lumtar::Wrappers();
  w.mrzReader.visaStatus = 1;
  const int32_t visa[4] = {0, 0, 32, 24};
  std::memcpy(w.mrzReader.visaBounds, visa, sizeof visa);
  w.visualOcr.handwrittenAnswer = true;
  int kept = 0;
  w.faceLocator.keptResult = &kept;
  object->Process(0x10 | 0x8);
  EXPECT_EQ(w.mrzReader.visaStatus, 0);
  EXPECT_FALSE(w.visualOcr.handwrittenAnswer);
  EXPECT_EQ(w.faceLocator.keptResult, nullptr);
  ASSERT_FALSE(reader->currentImages.items.empty());
  for (const auto& image : reader->currentImages.items) {
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->flags & scanned::kCroppedVisa, 0u) << "light " << image->light;
    EXPECT_EQ(image->image.Width(), 64) << "light " << image->light;
  }
}

TEST_F(ProcessScenarioTest, ProcessRunsEveryGroupAndClosesInOrder) {
  const int32_t result = ProcessWith({24, 6, 128});
  EXPECT_NE(result, 21);
  EXPECT_NE(result, 60);
  ASSERT_EQ(reader->shots.size(), 3u);
  const auto n = Notifications();
  // Scanning 0 first; processing 0 before scanning 1; processing 1 last.
  ASSERT_GE(n.size(), 4u);
  EXPECT_EQ(n.front(), (std::pair<int64_t, int64_t>{4, 0}));
  EXPECT_EQ(n.back(), (std::pair<int64_t, int64_t>{16, 1}));
  const auto processing = std::find(n.begin(), n.end(), std::pair<int64_t, int64_t>{16, 0});
  const auto scanningEnd = std::find(n.begin(), n.end(), std::pair<int64_t, int64_t>{4, 1});
  ASSERT_NE(processing, n.end());
  ASSERT_NE(scanningEnd, n.end());
  EXPECT_LT(processing - n.begin(), scanningEnd - n.begin());
  // The event bits are clear after the run.
  SignalFlags& events = object->ReaderEventFlags();
  std::lock_guard<std::mutex> lock(events.mutex);
  EXPECT_TRUE(events.flags.none());
}

TEST_F(ProcessScenarioTest, CancelFromAnotherThreadDuringProcess) {
  // The cancel command runs outside the API lock, on a thread of its own,
  // here while the reader shoots the white group on the fetch thread.
  reader->duringShot = [](int32_t shot) {
    if (shot != 2) return;
    std::thread canceller([] { lumtar40::State().cancel = 1; });
    canceller.join();
  };
  EXPECT_EQ(ProcessWith({24, 6, 128}), 60);
  EXPECT_EQ(lumtar40::State().cancel.load(), 0);
}

std::vector<uint32_t> LightsOf(const TScannedImagesList& list) {
  std::vector<uint32_t> lights;
  for (const auto& r : list.items) lights.push_back(r ? r->light : 0xFFFFFFFFu);
  return lights;
}

// The document type asks for another ultraviolet exposure once the groups
// are in, and once more after the rest of the lights: on a reader that shoots
// an OFF frame with ultraviolet, the first preparation drops the first
// ultraviolet frame with the OFF frame after it and stops; the second
// prepares every ultraviolet frame and drops it, keeping the OFF frames. OFF
// is asked for once, right after ultraviolet.
TEST_F(ProcessScenarioTest, UltravioletReshootsOnAReaderThatShootsAnOffFrame) {
  reader->smartUv = true;
  int32_t processed = 0;
  reader->afterShot = [this, &processed] {
    ++processed;
    std::vector<std::unique_ptr<TScannedImage>>& items = reader->currentImages.items;
    if (processed == 3) {
      // The ultraviolet stage: its frame came with an OFF frame after it.
      auto uv = std::find_if(items.begin(), items.end(), [](const auto& r) { return r->light == 128; });
      ASSERT_NE(uv, items.end());
      auto off = std::make_unique<TScannedImage>();
      off->light = 0;
      off->flags = 0x3;
      off->Init(64, 48, 8);
      items.insert(uv + 1, std::move(off));
      object->uvReshoot = true;
    }
    if (processed == 5) object->uvReshoot = true;  // after the rest was shot
  };
  std::vector<std::vector<uint32_t>> before;
  reader->duringShot = [this, &before](int32_t shot) {
    if (shot >= 4) before.push_back(LightsOf(reader->currentImages));
  };
  ProcessWith({24, 6, 128});
  reader->smartUv = false;
  ASSERT_EQ(reader->shots.size(), 5u);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0], (std::vector<uint32_t>{24, 6})) << "the first preparation";
  EXPECT_EQ(reader->shots[3], (std::vector<uint32_t>{6, 128, 0, 24}));
  EXPECT_EQ(before[1], (std::vector<uint32_t>{24, 6, 6, 0, 24})) << "the second preparation";
  EXPECT_EQ(reader->shots[4], (std::vector<uint32_t>{6, 128, 0, 24}));
  EXPECT_FALSE(object->uvReshoot);
}

// The preparation after the rest of the lights, with two ultraviolet frames:
// each is made ready to be shot again (a blank colour picture at the size of
// its 8-bit frame, with the old picture's resolution, state 0, upright);
// with the OFF frame the reader shoots, each is dropped and OFF is asked
// for once.
TEST_F(ProcessScenarioTest, UltravioletReshootPreparesEveryUltravioletFrame) {
  struct Case {
    const char* name;
    bool smartUv;
    std::vector<uint32_t> records;
    std::vector<uint32_t> lightsAfter;
  };
  const Case cases[] = {
      {"plain", false, {6, 128, 128, 24}, {6, 128, 24}},
      {"with OFF frames", true, {6, 0, 24}, {6, 128, 0, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader->currentImages.Clear();
    for (uint32_t light : {6u, 128u, 0u, 128u, 24u}) {
      auto r = std::make_unique<TScannedImage>();
      r->light = light;
      r->flags = 0x3;
      r->orientation = 2;
      r->Init(64, 48, light == 6 ? 24 : 8);
      r->image8.SetResolution(100, 100);
      // The ultraviolet picture as processing left it: smaller, grey.
      if (light == 128) r->image.Create(32, 24, 8);
      r->image.SetResolution(light == 128 ? 7874 : 11811, 11811);
      reader->currentImages.items.push_back(std::move(r));
    }
    if (!c.smartUv) reader->currentImages.Truncate(2);  // no OFF frame
    reader->smartUv = c.smartUv;
    object->uvReshoot = true;
    std::vector<uint32_t> lights{6, 128, 24};
    object->PrepareUvReshoot(lights);
    reader->smartUv = false;
    EXPECT_EQ(LightsOf(reader->currentImages), c.records);
    EXPECT_EQ(lights, c.lightsAfter);
    EXPECT_FALSE(object->uvReshoot);
    for (const auto& r : reader->currentImages.items) {
      if (r->light != 128) continue;
      EXPECT_EQ(r->flags, 0u);
      EXPECT_EQ(r->orientation, 1);
      EXPECT_EQ(r->image.Width(), 64);
      EXPECT_EQ(r->image.BitCount(), 24);
      EXPECT_EQ(r->image.Header().biYPelsPerMeter, 7874);
      EXPECT_EQ(r->image8.Header().biXPelsPerMeter, 7874);
    }
  }
}

TEST_F(ProcessScenarioTest, SingleShot) {
  EXPECT_EQ(object->MakeSingleShot(nullptr, 6, 0x40), 0);
  ASSERT_EQ(reader->shots.size(), 1u);
  EXPECT_EQ(reader->shots[0], (std::vector<uint32_t>{6}));
  const auto n = Notifications();
  EXPECT_NE(std::find(n.begin(), n.end(), std::pair<int64_t, int64_t>{16, 1}), n.end());
  // A shot that fails is answered with the shot's code; the scanning notice
  // is closed, no processing notice is sent.
  reader->failAtShot = 2;
  {
    std::lock_guard<std::mutex> lock(g_notificationsMutex);
    g_notifications.clear();
  }
  EXPECT_EQ(object->MakeSingleShot(nullptr, 24, 0x40), 54);
  const auto failed = Notifications();
  EXPECT_NE(std::find(failed.begin(), failed.end(), std::pair<int64_t, int64_t>{4, 1}), failed.end());
  EXPECT_EQ(std::find(failed.begin(), failed.end(), std::pair<int64_t, int64_t>{16, 0}), failed.end());
}

// The single shot's MRZ print-quality test (switch 0x8) and the switch of
// bit 0x1 follow capability bit 0x1, not the request of the last Process.
TEST_F(ProcessScenarioTest, SingleShotTakesItsTextSwitchesFromTheCapabilities) {
  struct Row {
    uint32_t capabilities;
    uint32_t before;
    uint32_t after;
  };
  const Row rows[] = {{0x1, 0x40, 0x49}, {0x0, 0x49, 0x40}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.capabilities);
    lumtar40::State().capabilities = row.capabilities;
    lumtar::Switches().switches = row.before;
    EXPECT_EQ(object->MakeSingleShot(nullptr, 6, 0x40), 0);
    EXPECT_EQ(lumtar::Switches().switches.load(), row.after);
  }
  lumtar40::State().capabilities = 0;
  lumtar::Switches().Reset();
}

// A failed frame processing (62, a demosaic that failed) is the single
// shot's answer; nothing is processed or handed over.
TEST_F(ProcessScenarioTest, SingleShotAnswersTheFrameProcessingFailure) {
  reader->processAnswer = 62;
  EXPECT_EQ(object->MakeSingleShot(nullptr, 6, 0x40), 62);
  const auto n = Notifications();
  EXPECT_NE(std::find(n.begin(), n.end(), std::pair<int64_t, int64_t>{4, 1}), n.end());
  EXPECT_EQ(std::find(n.begin(), n.end(), std::pair<int64_t, int64_t>{16, 0}), n.end());
  EXPECT_EQ(object->ImageResults().Count, 0u);
}

// The bytes of the raw images the host callback received, at the moment it
// received them.
std::vector<std::vector<uint8_t>> g_deliveredPixels;
void OnImageResult(const TResultContainer* c, int32_t*, int32_t*) {
  if (!c || c->result_type != 1 || !c->buffer) return;
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
  if (!raw->bmi || !raw->bits) return;
  g_deliveredPixels.emplace_back(raw->bits, raw->bits + raw->bmi->bmiHeader.biSizeImage);
}

// With depersonalisation rules set, the images a single shot hands to the
// host are already masked where the hidden fields lie.
TEST_F(ProcessScenarioTest, SingleShotHandsOverImagesAfterTheDepersonalisationRules) {
  object->SetCurrentPage(0);
  TResultContainer text = apitest::TextResult(17, {{1, "UTO"}, {25, "ERIKSSON"}});
  reinterpret_cast<TDocVisualExtendedInfo*>(text.buffer)->pArrayFields[1].FieldRect = TRect{8, 40, 40, 20};
  object->AddResult(&text, true);
  apitest::Release(text);
  ASSERT_TRUE(ReadDePersonalizeRules(R"({"dePersonalize": [{"textFieldTypes": [25]}]})"));
  // A page of dark and light stripes: the blur of the field's area changes it.
  reader->paint = [](TScannedImage& r, int32_t) {
    r.page = 0;
    const int32_t stride = static_cast<int32_t>(r.image.stride);
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < stride; ++x) r.image.bits[y * stride + x] = (x / 3) % 2 ? 0xFF : 0x00;
  };
  g_deliveredPixels.clear();
  lumtar40::State().resultCallback = &OnImageResult;
  // MRZ reading, every light handed out.
  const int32_t result = object->MakeSingleShot(nullptr, 6, 0x42);
  lumtar40::State().resultCallback = nullptr;
  ReadDePersonalizeRules(R"({"dePersonalize": []})");
  EXPECT_EQ(result, 0);
  ASSERT_EQ(g_deliveredPixels.size(), 1u);
  const std::vector<uint8_t>& pixels = g_deliveredPixels[0];
  const uint32_t stride = static_cast<uint32_t>(pixels.size() / 48);
  // Row 40 from the bottom lies inside the field (rows 28 to 47 from the
  // bottom, columns 8 to 39), row 5 outside it.
  auto stripe = [](uint32_t byte) -> uint8_t { return (byte / 3) % 2 ? 0xFF : 0x00; };
  size_t changedInside = 0, changedOutside = 0;
  for (uint32_t x = 0; x < stride; ++x) {
    if (pixels[40 * stride + x] != stripe(x) && x >= 8 * 3 && x < 40 * 3) ++changedInside;
    if (pixels[5 * stride + x] != stripe(x)) ++changedOutside;
  }
  EXPECT_GT(changedInside, 0u);
  EXPECT_EQ(changedOutside, 0u);
}

// The light of a single shot joins the document's lights: its image is
// handed to the host without the flag that hands out every light, and the
// lights the next Process shoots stay as the host set them.
TEST_F(ProcessScenarioTest, SingleShotHandsOverTheImageOfItsLight) {
  reader->paint = [](TScannedImage& r, int32_t) { r.page = 0; };
  object->SetCurrentPage(0);
  g_deliveredPixels.clear();
  lumtar40::State().resultCallback = &OnImageResult;
  const int32_t result = object->MakeSingleShot(nullptr, 128, 0x40);
  lumtar40::State().resultCallback = nullptr;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(g_deliveredPixels.size(), 1u);
  EXPECT_TRUE(object->AcquisitionLights().empty());
}

// The same for the page images that the closing of Process hands over: the
// field's area is masked before the host sees the image.
TEST_F(ProcessScenarioTest, ProcessHandsOverImagesAfterTheDepersonalisationRules) {
  ASSERT_TRUE(ReadDePersonalizeRules(R"({"dePersonalize": [{"textFieldTypes": [25]}]})"));
  reader->paint = [](TScannedImage& r, int32_t) {
    const int32_t stride = static_cast<int32_t>(r.image.stride);
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < stride; ++x) r.image.bits[y * stride + x] = (x / 3) % 2 ? 0xFF : 0x00;
  };
  // The visual zone result of the document comes with its shot.
  reader->duringShot = [this](int32_t) {
    TResultContainer text = apitest::TextResult(17, {{1, "UTO"}, {25, "ERIKSSON"}});
    reinterpret_cast<TDocVisualExtendedInfo*>(text.buffer)->pArrayFields[1].FieldRect = TRect{8, 40, 40, 20};
    object->AddResult(&text, true);
    apitest::Release(text);
  };
  g_deliveredPixels.clear();
  lumtar40::State().resultCallback = &OnImageResult;
  object->GetLightsToAcquire(6);
  // Visual zone reading, every light handed out, the scanned images kept for
  // the final transfer.
  const int32_t result = object->Process(0x80 | 0x8 | 0x2);
  lumtar40::State().resultCallback = nullptr;
  ReadDePersonalizeRules(R"({"dePersonalize": []})");
  EXPECT_EQ(result, 0);
  ASSERT_FALSE(g_deliveredPixels.empty());
  auto stripe = [](uint32_t byte) -> uint8_t { return (byte / 3) % 2 ? 0xFF : 0x00; };
  for (const std::vector<uint8_t>& pixels : g_deliveredPixels) {
    const uint32_t stride = static_cast<uint32_t>(pixels.size() / 48);
    size_t changedInside = 0, changedOutside = 0;
    for (uint32_t x = 0; x < stride; ++x) {
      if (pixels[40 * stride + x] != stripe(x) && x >= 8 * 3 && x < 40 * 3) ++changedInside;
      if (pixels[5 * stride + x] != stripe(x)) ++changedOutside;
    }
    EXPECT_GT(changedInside, 0u);
    EXPECT_EQ(changedOutside, 0u);
  }
}

// A frame of a light that was not asked for (White_Side beside White_Full)
// is dropped before the transfer, unless the image filters are switched off.
TEST_F(ProcessScenarioTest, UnrequestedLightIsDroppedUnlessImageFiltersAreOff) {
  for (const bool noImageFilters : {false, true}) {
    SCOPED_TRACE(noImageFilters);
    lumtar40::LibOptions().noImageFilters = noImageFilters;
    reader->duringShot = [this](int32_t) {
      auto r = std::make_unique<TScannedImage>();
      r->light = 4;
      r->page = -1;
      r->flags = 0x3;
      r->Init(64, 48, 24);
      r->image.SetResolution(11811, 11811);
      r->image8.SetResolution(11811, 11811);
      reader->currentImages.items.push_back(std::move(r));
    };
    object->GetLightsToAcquire(6);
    // Every light handed out, the scanned images kept.
    EXPECT_EQ(object->Process(0x8 | 0x2), 0);
    reader->duringShot = nullptr;
    bool kept = false;
    for (const auto& r : reader->currentImages.items) kept = kept || r->light == 4;
    EXPECT_EQ(kept, noImageFilters);
    reader->currentImages.Clear();
  }
  lumtar40::LibOptions().noImageFilters = false;
}

TEST_F(ProcessScenarioTest, ClosingRestoresTheReaderAndPausesLiveVideo) {
  // Device flag 0x8: the reader has a light filter; 0x100: it shoots both
  // sides at once (the two-sided road), and its live video goes on.
  struct Case {
    uint32_t deviceFlags;
    bool filterSent;
    bool videoPaused;
  };
  for (const Case& c : {Case{0x0, false, true}, Case{0x8, true, true}, Case{0x100, false, false},
                        Case{0x108, true, false}}) {
    SCOPED_TRACE(c.deviceFlags);
    reader->deviceFlags = c.deviceFlags;
    reader->filters.clear();
    reader->currentImages.Clear();
    object->videoResultsSuspended = !c.videoPaused;
    ProcessWith({24, 6});
    using Filters = std::vector<std::pair<int32_t, int32_t>>;
    const Filters expected = c.filterSent ? Filters{{0, 1}} : Filters{};
    EXPECT_EQ(reader->filters, expected);
    EXPECT_EQ(object->videoResultsSuspended.load(), c.videoPaused);
  }
  // The reader reports the document removed: live frames count again.
  reader->deviceFlags = 0;
  ProcessWith({24, 6});
  ASSERT_TRUE(object->videoResultsSuspended.load());
  TReaderHost* host = reader_hooks::Host();
  ASSERT_NE(host, nullptr);
  host->UpdateDocumentStatus(1, reader);
  EXPECT_TRUE(object->videoResultsSuspended.load());
  host->UpdateDocumentStatus(0, reader);
  EXPECT_FALSE(object->videoResultsSuspended.load());
  host->FinishNotifications();
}

TEST_F(ProcessScenarioTest, DroppedFramesTakeTheirImageResultsAlong) {
  // White_Side is neither available on this reader nor asked for: its frame
  // goes unless every light is handed out and the image filters are off,
  // and the image result made from it goes with it.
  struct Case {
    uint32_t mode;
    bool noImageFilters;
    bool kept;
  };
  constexpr uint32_t kWhiteSide = 4;
  for (const Case& c : {Case{0x8, false, false}, Case{0x8, true, false}, Case{0x8 | 0x2, true, true}}) {
    SCOPED_TRACE(c.mode);
    SCOPED_TRACE(c.noImageFilters);
    lumtar40::LibOptions().noImageFilters = c.noImageFilters;
    reader->shots.clear();
    reader->duringShot = [this](int32_t shot) {
      if (shot != 1) return;
      auto r = std::make_unique<TScannedImage>();
      r->light = kWhiteSide;
      r->page = -1;
      r->flags = 0x3;
      r->Init(64, 48, 24);
      r->image.SetResolution(11811, 11811);
      r->image8.SetResolution(11811, 11811);
      reader->currentImages.items.push_back(std::move(r));
    };
    // Once the page is numbered, the frame's image is among the image
    // results, as after a pipeline pass that handed it over.
    bool handedOver = false;
    reader->afterShot = [&] {
      if (handedOver || object->CurrentPage() != 0) return;
      for (const auto& r : reader->currentImages.items) {
        if (r->light != kWhiteSide) continue;
        TRawImageContainer raw{r->image.header, r->image.bits};
        TResultContainer image{};
        image.result_type = lumtar40::rtype::RawImage;
        image.light = kWhiteSide;
        image.page_idx = 0;
        image.buf_length = sizeof raw;
        image.buffer = reinterpret_cast<uint8_t*>(&raw);
        object->AddToImageResultsList(&image);
        handedOver = true;
      }
    };
    object->GetLightsToAcquire(6);
    EXPECT_EQ(object->Process(c.mode), 0);
    reader->duringShot = nullptr;
    reader->afterShot = nullptr;
    EXPECT_TRUE(handedOver);
    bool frameKept = false;
    for (const auto& r : reader->currentImages.items) frameKept = frameKept || r->light == kWhiteSide;
    bool imageKept = false;
    const TResultContainerPointersList& images = object->ImageResults();
    for (uint32_t i = 0; images.List && i < images.Count; ++i)
      imageKept = imageKept || (images.List[i]->light == kWhiteSide && images.List[i]->page_idx == 0);
    EXPECT_EQ(frameKept, c.kept);
    EXPECT_EQ(imageKept, c.kept);
    reader->currentImages.Clear();
    object->FlushResultsList(false);
  }
  lumtar40::LibOptions().noImageFilters = false;
}

TEST_F(ProcessScenarioTest, TwoIdPagesSideBySideAreSortedBeforeTheyAreRead) {
  // The location of the page found two ID-3 pages side by side: they are
  // split, ordered by face and MRZ, and then read as two pages.
  reader->duringShot = [this](int32_t shot) {
    if (shot != 1) return;
    TDocumentPosition position{};
    position.docFormat = 5;
    TResultContainer c{};
    c.result_type = lumtar40::rtype::DocumentPosition;
    c.buf_length = sizeof position;
    c.buffer = reinterpret_cast<uint8_t*>(&position);
    object->AddResult(&c, true);
  };
  tavrin_test::LogCapture log;
  for (uint32_t light : {24u, 6u}) object->GetLightsToAcquire(light);
  object->Process(0x10 | 0x40);
  const auto lines = log.take();
  auto firstOf = [&](const std::string& tag, const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].tag == tag && lines[i].message.find(text) != std::string::npos) return i;
    return lines.size();
  };
  const size_t split = firstOf("Lumtar40::Process", "docFormat is dfID3_x2");
  const size_t sort = firstOf("Lumtar40::SortByFaceAndMrz", "");
  const size_t multipage = firstOf("Lumtar40::ProcessMultipage()", "");
  ASSERT_LT(split, lines.size());
  ASSERT_LT(sort, lines.size());
  ASSERT_LT(multipage, lines.size());
  EXPECT_LT(split, sort);
  EXPECT_LT(sort, multipage);
}

// The stages of a two-sided reader's road seen in the log, in order.
std::vector<std::string> TwoSidedStages(tavrin_test::LogCapture& log) {
  std::vector<std::string> stages;
  for (const auto& line : log.take()) {
    // The sort logs under one name at two depths: one stage.
    if (line.tag == "Lumtar40::SortByFaceAndMrz" && line.message.find("begin") != std::string::npos &&
        (stages.empty() || stages.back() != "sort"))
      stages.push_back("sort");
    if (line.tag != "Lumtar40::Process") continue;
    const std::string message = line.message.substr(0, line.message.find(" ("));
    for (const char* text : {"ActualProcessing WHITE & IR page", "ActualProcessing all, page",
                             "reprocessing start", "ActualProcessing OTHER page"})
      if (message.find(text) != std::string::npos && message.find("end") == std::string::npos)
        stages.push_back(message);
  }
  return stages;
}

TEST_F(ProcessScenarioTest, TwoSidedReaderSortsItsSidesAndReadsTheOtherImagesLast) {
  reader->deviceFlags = 0x100;
  tavrin_test::LogCapture log;
  ProcessWith({24, 6, 128});
  EXPECT_EQ(TwoSidedStages(log),
            (std::vector<std::string>{"sort", "ActualProcessing WHITE & IR page 0 - start",
                                      "ActualProcessing WHITE & IR page 1 - start", "ActualProcessing all, page 0 - start",
                                      "ActualProcessing all, page 1 - start", "ActualProcessing OTHER page 0 - start",
                                      "ActualProcessing OTHER page 1 - start"}));
  // The fetch thread's shot, then the second shot of all lights.
  ASSERT_GE(reader->shots.size(), 2u);
  std::vector<uint32_t> second = reader->shots.back();
  std::sort(second.begin(), second.end());
  EXPECT_EQ(second, (std::vector<uint32_t>{6, 24, 128}));
}

// Whether an MRZ reached the host before the first page was processed.
tavrin_test::LogCapture* g_log = nullptr;
bool g_pagesProcessed = false;
bool g_mrzBeforePages = false;
void OnQuickMrz(const TResultContainer* c, int32_t*, int32_t*) {
  for (const auto& line : g_log->take())
    if (line.message.find("ActualProcessing WHITE & IR page") != std::string::npos) g_pagesProcessed = true;
  if (c && c->result_type == 3 && !g_pagesProcessed) g_mrzBeforePages = true;
}

TEST_F(ProcessScenarioTest, TwoSidedReaderHandsOverTheQuickMrzOfAnySide) {
  // The MRZ found on the first side while the sides are sorted is handed
  // over before the pages are processed, whichever side the sort left
  // current.
  reader->deviceFlags = 0x100;
  lumtar40::Options().quickMrz = true;
  bool stored = false;
  reader->afterShot = [this, &stored] {
    if (stored) return;
    stored = true;
    TResultContainer mrz = apitest::TextResult(3, {{1, "UTO"}});
    mrz.page_idx = 0;
    object->AddResult(&mrz, false);
    apitest::Release(mrz);
  };
  tavrin_test::LogCapture log;
  g_log = &log;
  g_pagesProcessed = g_mrzBeforePages = false;
  lumtar40::State().resultCallback = &OnQuickMrz;
  ProcessWith({24, 6, 128});
  lumtar40::State().resultCallback = nullptr;
  lumtar40::Options().quickMrz = false;
  g_log = nullptr;
  EXPECT_TRUE(g_pagesProcessed);
  EXPECT_TRUE(g_mrzBeforePages);
}

TEST_F(ProcessScenarioTest, TwoSidedReaderShootsUltravioletAgainWhenTheDocumentAsksForIt) {
  reader->deviceFlags = 0x100;
  reader->uvExposure = 77;
  for (const bool reshoot : {false, true}) {
    SCOPED_TRACE(reshoot);
    reader->currentImages.Clear();
    // The document type asks for it while the first images are read.
    bool asked = false;
    reader->afterShot = [&] {
      if (reshoot && !asked) object->uvReshoot = true;
      asked = true;
    };
    tavrin_test::LogCapture log;
    for (uint32_t light : {24u, 6u, 128u}) object->GetLightsToAcquire(light);
    object->Process(0x8 | 0x40);
    reader->afterShot = nullptr;
    const auto lines = log.take();
    auto logged = [&](const std::string& text) {
      return std::count_if(lines.begin(), lines.end(),
                           [&](const auto& l) { return l.message.find(text) != std::string::npos; });
    };
    EXPECT_EQ(logged("device UV exp: 77"), reshoot ? 1 : 0);
    EXPECT_EQ(logged("reshoot UV with 1 exp"), reshoot ? 1 : 0);
    EXPECT_FALSE(object->uvReshoot);
    // The first UV frame takes the reader's exposure for its second shot.
    const TScannedImage* uv = nullptr;
    for (const auto& r : reader->currentImages.items)
      if (r->light == 128 && !uv) uv = r.get();
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->gain, reshoot ? 77 : 1);
  }
}

TEST_F(ProcessScenarioTest, TwoSidedReaderReadsTheOtherSideAgainWhenOnlyOneSideWasRecognised) {
  reader->deviceFlags = 0x100;
  struct Case {
    std::vector<uint32_t> recognisedPages;
    uint32_t childPage;  // the page of the main document's one pair
    bool reprocessed;
  };
  static char name[] = "ID CARD";
  for (const Case& c : {Case{{0}, 0xFFFFFFFFu, true}, Case{{0}, 1, false}, Case{{0, 1}, 0xFFFFFFFFu, false}}) {
    SCOPED_TRACE(c.recognisedPages.size());
    SCOPED_TRACE(c.childPage);
    object->FlushResultsList(false);
    bool stored = false;
    // The document type of each recognised side is stored when the first
    // images are processed, with the main document of page 0.
    reader->afterShot = [&] {
      if (stored) return;
      stored = true;
      for (uint32_t page : c.recognisedPages) {
        uint8_t chosen[60] = {};
        char* text = name;
        std::memcpy(chosen, &text, sizeof text);
        TResultContainer candidate{};
        candidate.result_type = 9;
        candidate.page_idx = page;
        candidate.buf_length = sizeof chosen;
        candidate.buffer = chosen;
        object->AddResult(&candidate, false);
      }
      // Child lists are counted arrays, as the library's own.
      TChildDocument* child = results::NewArray<TChildDocument>(1);
      child[0] = TChildDocument{1, c.childPage};
      TMainDocumentInfo info{7, 1, child};
      TResultContainer main{};
      main.result_type = lumtar40::rtype::Internal_MainDocumentInfo;
      main.page_idx = 0;
      main.buf_length = sizeof info;
      main.buffer = reinterpret_cast<uint8_t*>(&info);
      object->AddResult(&main, false);
      results::DeleteArray(child);
    };
    tavrin_test::LogCapture log;
    ProcessWith({24, 6});
    reader->afterShot = nullptr;
    const auto stages = TwoSidedStages(log);
    const auto again = std::find(stages.begin(), stages.end(), "ActualProcessing WHITE page 1 - reprocessing start");
    EXPECT_EQ(again != stages.end(), c.reprocessed);
    if (again != stages.end()) {
      // After both sides were read in full, before the other images.
      EXPECT_EQ(*(again - 1), "ActualProcessing all, page 1 - start");
      EXPECT_EQ(*(again + 1), "ActualProcessing OTHER page 0 - start");
    }
  }
}

TEST_F(ProcessScenarioTest, NewUltravioletFramesTakeTheChosenDocumentTypesExposure) {
  // The UV frame takes the exposure of the document type chosen so far;
  // the OFF frame shot after it keeps the reader's own.
  struct Case {
    int32_t chosenId;
    uint16_t chosenExposure;
    int32_t uvGain;
  };
  reader->uvExposure = 40;
  reader->acquisitionMode = 0x2;  // a mode with frame sizes
  for (const Case& c : {Case{-1, 90, 40}, Case{0x1234, 90, 90}, Case{0x1234, 0, 0}}) {
    SCOPED_TRACE(c.chosenId);
    SCOPED_TRACE(c.chosenExposure);
    TOneCandidate chosen{};
    chosen.ID = c.chosenId;
    chosen.UVExp = c.chosenExposure;
    lumtar::calls::SetWorkCandidate(&chosen);
    reader->currentImages.Clear();
    ASSERT_EQ(reader->PrepareScannedImagesList({128, 0}, false), 0);
    ASSERT_EQ(reader->currentImages.items.size(), 2u);
    EXPECT_EQ(reader->currentImages.items[0]->gain, c.uvGain);
    EXPECT_EQ(reader->currentImages.items[1]->gain, 40);
  }
  lumtar::calls::ClearWorkCandidate();
}

std::vector<uint32_t> g_scenarioDelivered;
void OnScenarioResult(const TResultContainer* c, int32_t*, int32_t*) {
  if (c) g_scenarioDelivered.push_back(c->result_type);
}

TEST_F(ProcessScenarioTest, MagneticStripeIsStoredUnlessNoneWasRead) {
  lumtar40::State().resultCallback = &OnScenarioResult;
  g_scenarioDelivered.clear();
  // Without the stripe feature the control library is not asked.
  reader->stripe = "%B4000001234567899^DOE/JOHN^2512?";
  EXPECT_FALSE(object->ReadMagneticStripe(reader, 1));
  reader->deviceFlags = 0x1000;
  for (const char* none : {"Tr1Err6\rTr2Err6\rTr3Err6", "[01]6\n[01]6\n[01]6\n"}) {
    reader->stripe = none;
    EXPECT_FALSE(object->ReadMagneticStripe(reader, 1)) << none;
    EXPECT_EQ(object->FindResultByType(25), nullptr);
  }
  EXPECT_TRUE(g_scenarioDelivered.empty());
  reader->stripe = "%B4000001234567899^DOE/JOHN^2512?";
  reader->deviceType = 0x10000007;
  EXPECT_TRUE(object->ReadMagneticStripe(reader, 1));
  const TResultContainer* stored = object->FindResultByTypeAndPage(25, 1);
  ASSERT_NE(stored, nullptr);
  const uint8_t* storedBuffer = stored->buffer;  // packed container: read into a local
  ASSERT_NE(storedBuffer, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(storedBuffer), stored->buf_length), reader->stripe);
  // The parser learns the reader from the list index; this family is read
  // as its sibling.
  const uint32_t listIndex = stored->list_idx;
  EXPECT_EQ(listIndex, 0x10000006u);
  EXPECT_EQ(g_scenarioDelivered, (std::vector<uint32_t>{25}));
  EXPECT_EQ(object->CurrentPage(), -1);

  // On the road of a scanner that shoots every page at once the stripe is
  // read after the shot and kept on the last page.
  object->RemoveResultsOfType(25);
  g_scenarioDelivered.clear();
  reader->deviceType = 0x10000004;
  reader->stripe = "%B4000001234567899^ROE/JANE^2612?";
  for (uint32_t light : {24u, 6u}) object->GetLightsToAcquire(light);
  object->Process(0x40);
  EXPECT_NE(std::find(g_scenarioDelivered.begin(), g_scenarioDelivered.end(), 25u), g_scenarioDelivered.end());
  const TResultContainer* kept = object->FindResultByType(25);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept->buffer), kept->buf_length), reader->stripe);
  lumtar40::State().resultCallback = nullptr;
}

TEST_F(ProcessScenarioTest, DoubleReaderPageTakesTheVideoPositionOfItsOwnUnit) {
  // Two units of a pair, both with video detection, the slave listed first
  // and active. Each page takes the position of the unit at its place in the
  // list: the master's for page 1, none for page 0 (a slave unit reports no
  // position of its own).
  reader->deviceType = 0xD694200;
  reader->deviceFlags = 0x4;
  reader->videoPosition.area = 1.0f;
  reader->videoPosition.docType = 22;
  object->Readers().push_back(std::make_unique<ScriptedReader>());
  auto* master = static_cast<ScriptedReader*>(object->Readers().back().get());
  master->deviceType = 0xD694100;
  master->deviceFlags = 0x4;
  master->videoPosition.area = 1.0f;
  master->videoPosition.docType = 11;
  for (ScriptedReader* unit : {reader, master}) unit->AcquireImages(0, {6}, 1, 0);
  // Both units connected, the slave active.
  object->SelectReader(1);
  object->SelectReader(0);
  lumtar40::Options().useVideoDetection = true;
  object->readerVideoDetection = true;
  int32_t formats[2] = {0, 0};
  bool added[2] = {false, false};
  for (int32_t page : {0, 1}) {
    object->SetCurrentPage(page);
    lumtar::PageList list;
    added[page] = object->AddVideoDetectionResult(list, true);
    if (const TResultContainer* vd = list.Find(86))
      formats[page] = reinterpret_cast<const TVideoDocumentPosition*>(vd->buffer)->docType;
  }
  lumtar40::Options().useVideoDetection = false;
  object->readerVideoDetection = false;
  EXPECT_FALSE(added[0]);
  EXPECT_EQ(formats[0], 0);
  EXPECT_TRUE(added[1]);
  EXPECT_EQ(formats[1], 11);
  EXPECT_EQ(object->CurrentReader(), reader);
}

// The two units of the double reader are told by their device types, the
// master and the slave in either order in the list.
TEST_F(ProcessScenarioTest, DoubleReaderModeShootsBothUnitsThenProcessesTheirPages) {
  struct Case {
    const char* name;
    uint32_t firstType, secondType;
  };
  const Case cases[] = {
      {"master listed first", 0xD694100, 0xD694200},
      {"slave listed first", 0xD694200, 0xD694100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases[0]) {  // each row on a fresh library and reader
      TearDown();
      SetUp();
    }
    auto second = std::make_unique<ScriptedReader>();
    ScriptedReader* other = second.get();
    object->Readers().push_back(std::move(second));
    reader->deviceType = c.firstType;
    other->deviceType = c.secondType;
    std::atomic<int32_t> inside{0};
    std::atomic<int32_t> together{0};
    // Each unit shoots on its own thread: both shots are under way at once.
    auto meet = [&](int32_t) {
      ++inside;
      for (int i = 0; i < 2000 && inside.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (inside.load() == 2) ++together;
    };
    for (ScriptedReader* unit : {reader, other}) {
      unit->frameCallbackRegistered = true;
      unit->duringShot = meet;
    }
    object->ConnectedReaders() = {reader, other};
    ASSERT_TRUE(object->IsReaderPair());
    const int32_t result = ProcessWith({24, 6});
    EXPECT_NE(result, 21);
    EXPECT_NE(result, 60);
    ASSERT_EQ(reader->shots.size(), 1u);
    ASSERT_EQ(other->shots.size(), 1u);
    EXPECT_EQ(together.load(), 2);
    // Each unit's page has its device type.
    EXPECT_NE(object->FindResultByTypeAndPage(lumtar40::rtype::Internal_DeviceType, 0), nullptr);
    EXPECT_NE(object->FindResultByTypeAndPage(lumtar40::rtype::Internal_DeviceType, 1), nullptr);
    // The processing notice is sent once, after scanning ended.
    const auto n = Notifications();
    EXPECT_EQ(std::count(n.begin(), n.end(), std::pair<int64_t, int64_t>{16, 1}), 1);
    const auto scanningEnd = std::find(n.begin(), n.end(), std::pair<int64_t, int64_t>{4, 1});
    const auto processing = std::find(n.begin(), n.end(), std::pair<int64_t, int64_t>{16, 0});
    ASSERT_NE(scanningEnd, n.end());
    ASSERT_NE(processing, n.end());
    EXPECT_LT(scanningEnd - n.begin(), processing - n.begin());
  }
}

// A unit whose shooting thread cannot start is shot on the calling thread,
// while the other unit's thread runs: both pages are read.
TEST_F(ProcessScenarioTest, DoubleReaderUnitWithoutAThreadIsShotAllTheSame) {
  auto second = std::make_unique<ScriptedReader>();
  ScriptedReader* other = second.get();
  object->Readers().push_back(std::move(second));
  reader->deviceType = 0xD694100;
  other->deviceType = 0xD694200;
  for (ScriptedReader* unit : {reader, other}) unit->frameCallbackRegistered = true;
  object->ConnectedReaders() = {reader, other};
  ASSERT_TRUE(object->IsReaderPair());
  int started = 0;
  Lumtar40::FetchThreadStarter().Replace([&started](std::function<void()> body) {
    if (++started == 2) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  });
  const int32_t result = ProcessWith({24, 6});
  Lumtar40::FetchThreadStarter().Replace(nullptr);
  EXPECT_EQ(started, 2);
  EXPECT_NE(result, 21);
  EXPECT_EQ(reader->shots.size(), 1u);
  EXPECT_EQ(other->shots.size(), 1u);
  EXPECT_NE(object->FindResultByTypeAndPage(lumtar40::rtype::Internal_DeviceType, 1), nullptr);
}

// A left-to-right ramp from `low` to `high` over the frame's 8-bit bitmap.
void Ramp(TScannedImage& r, int low, int high) {
  const int32_t w = r.image8.Width();
  const int32_t h = r.image8.Height();
  const size_t stride = ((static_cast<size_t>(w) * 8 + 31) / 32) * 4;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) r.image8.bits[stride * y + x] = static_cast<uint8_t>(low + (high - low) * x / (w - 1));
}

TEST_F(ProcessScenarioTest, ShiftedInfraredTopAndSideFramesAreShotOnceMore) {
  struct Case {
    const char* name;
    std::vector<uint32_t> first, second;
    int sideNarrowUpToShot;  // the side frame differs from the top one up to this shot
    size_t shots;
  };
  const Case cases[] = {
      {"frames agree", {8}, {16}, 0, 2},
      {"moved, then agree", {8}, {16}, 2, 4},
      // A second shift verdict does not shoot a third time.
      {"moved twice", {8}, {16}, 4, 4},
      // Only infrared top and side frames are compared.
      {"white top and side", {2}, {4}, 4, 2},
      {"OFF second", {8}, {0}, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader->shots.clear();
    reader->currentImages.Clear();
    reader->paint = [&](TScannedImage& r, int32_t shot) {
      const bool narrow = r.light == c.second[0] && shot <= c.sideNarrowUpToShot;
      Ramp(r, 10, narrow ? 80 : 250);
    };
    SignalFlags events;
    EXPECT_TRUE(object->ShootGroupPasses(reader, c.first, c.second, events));
    EXPECT_EQ(reader->shots.size(), c.shots);
    if (c.shots == 4) {
      // The frames shot again lost their ready bit 0; the new ones have it.
      ASSERT_EQ(reader->currentImages.items.size(), 4u);
      EXPECT_EQ(reader->currentImages.items[0]->flags & 1u, 0u);
      EXPECT_EQ(reader->currentImages.items[1]->flags & 1u, 0u);
      EXPECT_EQ(reader->currentImages.items[3]->flags & 1u, 1u);
    }
    std::lock_guard<std::mutex> lock(events.mutex);
    EXPECT_TRUE(events.Test(ev::kFirstFrame));
    EXPECT_FALSE(events.Test(ev::kShotFailed));
  }
  // A light without a frame is not compared.
  EXPECT_EQ(object->CheckShiftedFrames(reader, 8, 32, object->ReaderEventFlags()), -1);
}

TEST_F(ProcessScenarioTest, QuickBoardingPassShootsOneWhiteFrameFirst) {
  // A frame without a boarding pass: the page is shot again by the light
  // groups, the first white frame's images gone.
  reader->lightMask = 0x6;
  reader->deviceType = 0x10000008;
  lumtar40::Options().quickBoardingPass = true;
  for (uint32_t light : {24u, 6u, 128u}) object->GetLightsToAcquire(light);
  const int32_t result = object->Process(0x140);
  lumtar40::Options().quickBoardingPass = false;
  EXPECT_NE(result, 21);
  EXPECT_NE(result, 60);
  std::string shots;
  for (const auto& shot : reader->shots) {
    shots += "[";
    for (uint32_t l : shot) shots += std::to_string(l) + " ";
    shots += "]";
  }
  ASSERT_EQ(reader->shots.size(), 4u) << shots;
  EXPECT_EQ(reader->shots[0], (std::vector<uint32_t>{6}));
  EXPECT_EQ(reader->shots[1], (std::vector<uint32_t>{24}));
  // A reader without top or side white light shoots the front white light;
  // a refused shot lets the road go on.
  reader->lightMask = 0;
  reader->failAtShot = 1;
  reader->shots.clear();
  reader->currentImages.Clear();
  lumtar40::Options().quickBoardingPass = true;
  for (uint32_t light : {24u, 6u}) object->GetLightsToAcquire(light);
  object->Process(0x140);
  lumtar40::Options().quickBoardingPass = false;
  ASSERT_GE(reader->shots.size(), 2u);
  EXPECT_EQ(reader->shots[0], (std::vector<uint32_t>{0x800000}));
  EXPECT_EQ(reader->shots[1], (std::vector<uint32_t>{24}));
  // A reader with a long shot time-out is not asked for the quick frame.
  reader->deviceType = 0x10000005;
  reader->failAtShot = -1;
  reader->shots.clear();
  reader->currentImages.Clear();
  lumtar40::Options().quickBoardingPass = true;
  for (uint32_t light : {24u, 6u}) object->GetLightsToAcquire(light);
  object->Process(0x140);
  lumtar40::Options().quickBoardingPass = false;
  ASSERT_FALSE(reader->shots.empty());
  EXPECT_EQ(reader->shots[0], (std::vector<uint32_t>{24}));
}

// What the host was handed: result types and their XML texts.
std::vector<std::pair<uint32_t, std::string>> g_results;

void OnResultWithXml(const TResultContainer* c, int32_t*, int32_t*) {
  if (!c) return;
  std::string xml;
  if (c->XML_buffer && c->XML_length) xml.assign(reinterpret_cast<const char*>(c->XML_buffer), c->XML_length);
  g_results.emplace_back(c->result_type, std::move(xml));
}

// A wrapper test on a scripted reader, the selected one.
class ScriptedReaderWrapperTest : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    object->Readers().push_back(std::make_unique<ScriptedReader>());
    object->SelectReader(static_cast<int32_t>(object->Readers().size()) - 1);
    reader = static_cast<ScriptedReader*>(object->Readers().back().get());
  }
  // The visual OCR wrapper on stand-ins of its modules' commands, which
  // `handler` answers.
  void StartVisualOcr(wraptest::StandIn::Handler handler) {
    const std::vector<int> commands{2701, 2702, 2501, 2509, 1300, 300, 13200, 650, 13500, 2280, 1100,
                                    2504, 2700, 2703, 1301, 13401, 1500, 302, 309, 2281, 1101, 12519,
                                    13501, 655, 651, 660, 2408};
    modules = AddStandIn(commands, std::move(handler));
    lumtar::Wrappers().visualOcr.SetName("Plendar");
    ASSERT_TRUE(lumtar::Wrappers().visualOcr.Init());
  }

  ScriptedReader* reader = nullptr;
  std::shared_ptr<wraptest::StandIn> modules;
};

// The quick boarding-pass frame with a barcode module and a lexical module
// standing in: the barcode answers one read barcode, its text and its image;
// the lexical analysis answers one field of the type the case asks for.
class QuickBoardingPassTest : public ScriptedReaderWrapperTest {
 protected:
  void SetUp() override {
    ScriptedReaderWrapperTest::SetUp();
    reader->lightMask = 0x6;
    reader->deviceType = 0x10000008;
    reader->serialNumber = 0x1A2B;
    lumtar40::State().cancel = 0;
    g_results.clear();
    lumtar40::State().resultCallback = &OnResultWithXml;
    StartVisualOcr([this](const wraptest::Call& call, common::container::RclHolder& out) {
      switch (call.command) {
        case 2281: AddBarcode(out); break;
        case 1101: AddBarcodeConversion(out); break;
        case 651:
        case 660: return Lexical(out);
        default: break;
      }
      return 0;
    });
  }
  void TearDown() override {
    lumtar::Wrappers().visualOcr.Free(true);
    apitest::Release(barcodeText);
    apitest::Release(barcodeImage);
    apitest::Release(lexical);
    lumtar40::Options().quickBoardingPass = false;
    lumtar40::State().resultCallback = nullptr;
    lumtar40::State().cancel = 0;
    ScriptedReaderWrapperTest::TearDown();
  }

  static void AddBarcode(common::container::RclHolder& out) {
    // The record's arrays are the library's, so that the copy reads their
    // lengths.
    char payload[] = "M1DOE/JOHN            EABC123 LHRJFKBA 0117 100Y012A0001 100";
    TDocBarCodeField* fields = results::NewArray<TDocBarCodeField>(1);
    fields[0].bcCodeResult = 0;
    fields[0].bcCountModule = 1;
    fields[0].bcDataModule = results::NewArray<TBarCodeModule>(1);
    fields[0].bcDataModule[0].mLength = static_cast<int32_t>(sizeof payload - 1);
    fields[0].bcDataModule[0].mData = reinterpret_cast<uint8_t*>(payload);
    TDocBarCodeInfo info{1, fields};
    TResultContainerList::AddResult(out, 5, &info, sizeof info, 0);
    results::DeleteArray(fields[0].bcDataModule);
    results::DeleteArray(fields);
  }
  // The converted barcode: its text and its image, kept by the test.
  void AddBarcodeConversion(common::container::RclHolder& out) {
    out.add(barcodeText);
    out.add(barcodeImage);
  }
  int Lexical(common::container::RclHolder& out) {
    // The barcode results already carry their XML when the analysis runs.
    for (uint32_t type : {5u, 18u, 19u}) {
      const TResultContainer* stored = object->FindResultByType(type);
      xmlBeforeLexical[type] = stored && stored->XML_buffer && stored->XML_length > 0;
    }
    if (lexicalField == 0) return 0;
    apitest::Release(lexical);
    auto* list = new TListVerifiedFields{};
    list->pFieldMaps = results::NewArray<TVerifiedFieldMap>(1);
    list->Count = 1;
    list->Capacity = 1;
    list->pFieldMaps[0].FieldType = lexicalField;
    list->pFieldMaps[0].Field_Barcode = results::NewText("BA0117");
    lexical = wraptest::View(15, list, sizeof *list, 0);
    out.add(lexical);
    return 0;
  }
  std::string Shots() {
    std::string text;
    for (const auto& shot : reader->shots) {
      text += "[";
      for (uint32_t l : shot) text += std::to_string(l) + " ";
      text += "]";
    }
    return text;
  }

  TResultContainer barcodeText = apitest::TextResult(18, {{355, "BA0117"}});
  TResultContainer barcodeImage = apitest::GraphicsResult(19);
  TResultContainer lexical{};
  uint32_t lexicalField = 355;
  std::map<uint32_t, bool> xmlBeforeLexical;
};

TEST_F(QuickBoardingPassTest, BoardingPassIsHandedOverWithItsXml) {
  // Airports or a flight number make a boarding pass.
  for (uint32_t field : {353u, 354u, 355u}) {
    SCOPED_TRACE(field);
    lexicalField = field;
    reader->shots.clear();
    reader->currentImages.Clear();
    g_results.clear();
    xmlBeforeLexical.clear();
    lumtar40::Options().quickBoardingPass = true;
    for (uint32_t light : {24u, 6u, 128u}) object->GetLightsToAcquire(light);
    int32_t result = 0;
    size_t lexXml = 0;
    {
      tavrin_test::LogCapture log;
      result = object->Process(0x140);
      lexXml = log.count("Single WHITE frame processing: LEX XML done");
    }
    lumtar40::Options().quickBoardingPass = false;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(lexXml, 1u);
    // One white frame and nothing else.
    ASSERT_EQ(reader->shots.size(), 1u) << Shots();
    EXPECT_EQ(reader->shots[0], (std::vector<uint32_t>{6}));
    EXPECT_EQ(xmlBeforeLexical, (std::map<uint32_t, bool>{{5, true}, {18, true}, {19, true}}));
    // The barcode, its text and image, and the lexical result, in order,
    // each with its own section and the document's transaction.
    const std::string transaction = "<TransactionID>" + guidToString(object->DocumentId()) + "</TransactionID>";
    const std::vector<std::pair<uint32_t, const char*>> expected{{5, "<DOC_BARCODE_DATA>"},
                                                                 {18, "<DOC_BARCODE_TEXT_DATA>"},
                                                                 {19, "<DOC_BARCODE_GRAPH_DATA>"},
                                                                 {15, "<DOC_OCR_LEXICAL_ANALYSIS_DATA>"}};
    ASSERT_EQ(g_results.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(g_results[i].first, expected[i].first);
      EXPECT_NE(g_results[i].second.find(expected[i].second), std::string::npos) << g_results[i].second;
      EXPECT_NE(g_results[i].second.find(transaction), std::string::npos) << g_results[i].second;
    }
  }
}

// The frame's lexical analysis gets the host's stored settings, both when
// it is prepared and when it runs.
TEST_F(QuickBoardingPassTest, TheLexicalAnalysisGetsTheStoredSettings) {
  const std::string settings = R"({"processParam":{"dateFormat":"dd.mm.yyyy"}})";
  lumtar40::SetStoredProcessParams(settings);
  lumtar40::Options().quickBoardingPass = true;
  for (uint32_t light : {24u, 6u, 128u}) object->GetLightsToAcquire(light);
  EXPECT_EQ(object->Process(0x140), 0);
  lumtar40::Options().quickBoardingPass = false;
  lumtar40::SetStoredProcessParams({});
  const std::vector<wraptest::Call> prepared = modules->CallsOf(655);
  // The analysis runs as 651, or as 660 in the authenticity mode.
  std::vector<wraptest::Call> analysed = modules->CallsOf(651);
  for (const wraptest::Call& call : modules->CallsOf(660)) analysed.push_back(call);
  ASSERT_EQ(prepared.size(), 1u);
  ASSERT_EQ(analysed.size(), 1u);
  EXPECT_EQ(prepared[0].json, settings);
  EXPECT_EQ(analysed[0].json, settings);
}

TEST_F(QuickBoardingPassTest, OtherDocumentIsShotAgain) {
  // A barcode without flight fields: the frame's results are dropped before
  // the light groups shoot the page again.
  lexicalField = 8;
  bool resultsAtSecondShot = true;
  reader->duringShot = [&](int32_t shot) {
    if (shot == 2) {
      // The shot runs on the fetch thread while the page's results may change.
      std::lock_guard<std::recursive_mutex> lock(object->ResultsMutex());
      resultsAtSecondShot = object->FindResultByType(5) || object->FindResultByType(15);
    }
  };
  lumtar40::Options().quickBoardingPass = true;
  for (uint32_t light : {24u, 6u, 128u}) object->GetLightsToAcquire(light);
  size_t lexXml = 0;
  {
    tavrin_test::LogCapture log;
    object->Process(0x140);
    lexXml = log.count("Single WHITE frame processing: LEX XML done");
  }
  lumtar40::Options().quickBoardingPass = false;
  reader->duringShot = nullptr;
  EXPECT_EQ(lexXml, 1u);
  EXPECT_EQ(xmlBeforeLexical[5], true);
  ASSERT_GE(reader->shots.size(), 2u) << Shots();
  EXPECT_EQ(reader->shots[0], (std::vector<uint32_t>{6}));
  EXPECT_EQ(reader->shots[1], (std::vector<uint32_t>{24}));
  EXPECT_FALSE(resultsAtSecondShot);
  // No lexical result: no XML of it, and the page is shot again as well.
  lexicalField = 0;
  reader->shots.clear();
  reader->currentImages.Clear();
  lumtar40::Options().quickBoardingPass = true;
  for (uint32_t light : {24u, 6u}) object->GetLightsToAcquire(light);
  {
    tavrin_test::LogCapture log;
    object->Process(0x140);
    lexXml = log.count("Single WHITE frame processing: LEX XML");
  }
  lumtar40::Options().quickBoardingPass = false;
  EXPECT_EQ(lexXml, 0u);
  ASSERT_GE(reader->shots.size(), 2u) << Shots();
  EXPECT_EQ(reader->shots[1], (std::vector<uint32_t>{24}));
}

// The MRZ read from the first infrared frames with a stand-in MRZ detector,
// which keeps the document position it was handed.
class FirstIrFrameMrzTest : public ScriptedReaderWrapperTest {
 protected:
  void SetUp() override {
    ScriptedReaderWrapperTest::SetUp();
    detector = AddStandIn({2400, 2401, 2405}, [this](const wraptest::Call& call, common::container::RclHolder&) {
      for (uint32_t i = 0; call.command != 2400 && call.input && i < call.input->Count; ++i) {
        const TResultContainer& c = call.input->List[i];
        if (c.result_type == 86 && c.buffer && c.buf_length >= sizeof handed) {
          std::memcpy(&handed, c.buffer, sizeof handed);
          ++positions;
        }
      }
      return 0;
    });
    lumtar::TMrzDetector& mrz = lumtar::Wrappers().mrzDetector;
    mrz.SetStaticallyLinked(true);
    mrz.SetInitCommands({2400});
    mrz.SetName("MRZDetector");
    ASSERT_TRUE(mrz.Init());
  }
  void TearDown() override {
    lumtar::Wrappers().mrzDetector.Free(true);
    ScriptedReaderWrapperTest::TearDown();
  }

  std::shared_ptr<wraptest::StandIn> detector;
  TVideoDocumentPosition handed{};
  int positions = 0;
};

TEST_F(FirstIrFrameMrzTest, TheVideoDetectedPositionIsHandedToTheMrzReading) {
  object->SetCurrentPage(-1);
  // The position the video thread found, kept for the page.
  TVideoDocumentPosition position{};
  const TFloatPoint corners[4] = {{0.1f, 0.2f}, {0.1f, 0.8f}, {0.9f, 0.8f}, {0.9f, 0.2f}};
  std::copy(corners, corners + 4, position.corners);
  position.ugol = 2.5f;
  position.area = 0.48f;
  position.docType = 1;
  TResultContainer stored = wraptest::View(86, &position, sizeof position, static_cast<uint32_t>(-1));
  object->AddResult(&stored, true);
  auto frame = std::make_unique<TScannedImage>();
  frame->light = 24;
  frame->page = -1;
  frame->flags = 0x3;
  frame->Init(64, 48, 8);
  reader->currentImages.items.push_back(std::move(frame));
  EXPECT_FALSE(object->FirstIrFrameMrz());
  ASSERT_EQ(positions, 1);
  EXPECT_EQ(std::memcmp(&handed, &position, sizeof position), 0);
}

// The document type with a stand-in recognition that finds the candidate
// but lacks the ultraviolet image it needs (answer 29) until one is shot.
class UltravioletForTheDocumentTypeTest : public ScriptedReaderWrapperTest {
 protected:
  void SetUp() override {
    ScriptedReaderWrapperTest::SetUp();
    reader->lightMask = 6 | 24 | 128;
    lumtar40::State().cancel = 0;
    candidates[0].ID = 1001;
    StartVisualOcr([this](const wraptest::Call& call, common::container::RclHolder& out) {
      if (call.command != 2504) return 0;
      bool ultraviolet = false;
      for (uint32_t i = 0; call.input && i < call.input->Count; ++i)
        ultraviolet |= call.input->List[i].result_type == 1 && call.input->List[i].light == 128;
      const int answer = ultraviolet ? 0 : 29;
      TCandidatesList list{static_cast<uint32_t>(answer), 1, candidates};
      TResultContainerList::AddResult(out, 8, &list, sizeof list, 0);
      return answer;
    });
  }
  void TearDown() override {
    lumtar::Wrappers().visualOcr.Free(true);
    lumtar40::State().cancel = 0;
    ScriptedReaderWrapperTest::TearDown();
  }

  TOneCandidate candidates[1]{};
};

TEST_F(UltravioletForTheDocumentTypeTest, TheLightIsShotAndTheTypeChosen) {
  // The host asks for infrared and white only.
  for (uint32_t light : {24u, 6u}) object->GetLightsToAcquire(light);
  object->Process(0x20);
  bool ultravioletShot = false;
  for (const auto& shot : reader->shots)
    ultravioletShot |= std::find(shot.begin(), shot.end(), 128u) != shot.end();
  EXPECT_TRUE(ultravioletShot);
  const TResultContainer* chosen = object->FindResultByTypeAndPage(9, object->CurrentPage());
  ASSERT_NE(chosen, nullptr);
  const uint8_t* candidate = chosen->buffer;  // a packed record's member, read by value
  ASSERT_NE(candidate, nullptr);
  EXPECT_EQ(reinterpret_cast<const TOneCandidate*>(candidate)->ID, 1001);
}

// A reader that reports documents from live video, with video detection in
// use: the document position its video detection gives reaches the location
// of the page that a Process run shoots.
TEST_F(FirstIrFrameMrzTest, TheReadersVideoPositionReachesTheLocationOfAProcessRun) {
  reader->deviceFlags = 0x4;
  const TFloatPoint corners[4] = {{0.1f, 0.2f}, {0.1f, 0.8f}, {0.9f, 0.8f}, {0.9f, 0.2f}};
  std::copy(corners, corners + 4, reader->videoPosition.corners);
  reader->videoPosition.area = 1.0f;
  reader->videoPosition.docType = 1;
  std::vector<TVideoDocumentPosition> located;
  AddStandIn({514, 511}, [&located](const wraptest::Call& call, common::container::RclHolder&) {
    for (uint32_t i = 0; call.command == 511 && call.input && i < call.input->Count; ++i) {
      const TResultContainer& c = call.input->List[i];
      if (c.result_type != 86 || !c.buffer || c.buf_length < sizeof(TVideoDocumentPosition)) continue;
      TVideoDocumentPosition p{};
      std::memcpy(&p, c.buffer, sizeof p);
      located.push_back(p);
    }
    return 0;
  });
  ASSERT_TRUE(wraptest::StartStandInBounds());
  lumtar40::Options().useVideoDetection = true;
  object->GetLightsToAcquire(6);
  // The cancel flag the last library's _Free set is cleared by the
  // dispatcher, which this test does not go through.
  lumtar40::State().cancel = 0;
  EXPECT_EQ(object->Process(0x8000), 0);
  lumtar40::Options().useVideoDetection = false;
  lumtar::Wrappers().bounds.Free(true);
  ASSERT_FALSE(located.empty());
  EXPECT_EQ(located.front().docType, 1);
  EXPECT_FLOAT_EQ(located.front().corners[2].x, 0.9f);
}

}  // namespace
