// Video mode on the fake reader family: frames streamed by the reader reach
// the video thread, every processed frame is announced, and the threads stop
// on disconnection, on _Free and at the process's end. The frame copy and
// its edge cases are driven directly.
#include "FakeReaderFamily.h"
#include "api/ResultListOps.h"
#include "common/LogCapture.h"
#include "api/LibraryOptions.h"
#include "docloc/module/Bounds.h"
#include "modularity/ModuleOrchestrator.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/EventQueue.h"

#include <future>
#include <thread>
#include <tuple>
#include "results/records/barcode_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/record_memory.h"
#include "results/records/visual_field_records.h"
#include "calibration/colour/ColorCompensation.h"
#include "results/raw_image.h"
#include "mainproc/MrzDetectorSetup.h"
#include "mrz/MrzTestPages.h"

namespace {

using apitest::FamilyReader;
using apitest::FamilyTest;
using apitest::Notifications;

constexpr int32_t kConnect = 5;
constexpr int32_t kDisconnect = 6;

class VideoModeTest : public FamilyTest {
 protected:
  FamilyReader* ConnectStreaming(int32_t width = 16) {
    found[ReaderFamily::Own] = 1;
    configure = [width](FamilyReader& r) {
      r.power = reader_feature::kVideoDetection;
      r.streaming = true;
      r.frameWidth = width;
    };
    EXPECT_EQ(Run(kConnect, 0), 0);
    return Reader(0);
  }
};

TEST_F(VideoModeTest, FramesAreAnnouncedWhileTheReaderStreams) {
  FamilyReader* reader = ConnectStreaming(24);
  object->documentSensorState = 3;
  ASSERT_TRUE(reader->VideoThreadRunning());
  ASSERT_TRUE(Notifications::Get().WaitForFrames(3));
  std::lock_guard<std::mutex> lock(Notifications::Get().mutex);
  EXPECT_EQ(Notifications::Get().lastFrameWidth, 24);
}

TEST_F(VideoModeTest, DisconnectionStopsTheVideoThreadAndTheCamera) {
  FamilyReader* reader = ConnectStreaming();
  ASSERT_TRUE(Notifications::Get().WaitForFrames(2));
  EXPECT_EQ(Run(kDisconnect), 0);
  EXPECT_FALSE(reader->VideoThreadRunning());
  EXPECT_FALSE(reader->CameraRunning());
  EXPECT_EQ(object->CurrentReader(), nullptr);
}

TEST_F(VideoModeTest, FreeStopsEveryThreadBeforeTheObjectGoes) {
  found[ReaderFamily::Own] = 2;
  auto destroyed = std::make_shared<std::atomic<bool>>(false);
  int made = 0;
  configure = [&](FamilyReader& r) {
    r.power = reader_feature::kVideoDetection;
    r.streaming = true;
    r.companion = made++ == 0;
    r.destroyed = destroyed;
  };
  Run(1);
  ASSERT_EQ(object->ConnectDevice(-1), 0);
  ASSERT_EQ(object->ConnectedReaders().size(), 2u);
  ASSERT_TRUE(Notifications::Get().WaitForFrames(4));
  // Both readers stream; _Free disconnects one and deletes the other with
  // the object.
  EXPECT_EQ(lumtar40::Free(), 0);
  EXPECT_TRUE(destroyed->load());
  EXPECT_EQ(lumtar40::MainObject(), nullptr);
  object = nullptr;
  // Initialise again so that the fixture's _Free has a library to free.
  ASSERT_EQ(lumtar40::Initialize(nullptr, 0), 0);
}

// The process ends with the library loaded: the reader's video thread and
// the travel-data connector are stopped, a document change afterwards
// reaches the host no more (before, it did), nor does an event of the reader
// library (its threads run on), and the object stays as it is, its reader
// connected (the fixture frees it after).
TEST_F(VideoModeTest, AtExitTheThreadsStopAndTheObjectStaysAsItIs) {
  FamilyReader* reader = ConnectStreaming();
  ASSERT_TRUE(Notifications::Get().WaitForFrames(2));
  TReaderHost* host = reader_hooks::Host();
  ASSERT_NE(host, nullptr);
  const auto documentNotices = [host, reader](int32_t state) {
    Notifications::Get().Reset();
    host->UpdateDocumentStatus(state, reader);
    host->FinishNotifications();
    return Notifications::Get().Of({2}).size();
  };
  EXPECT_EQ(documentNotices(1), 1u);
  object->StopThreadsAtExit();
  EXPECT_FALSE(reader->VideoThreadRunning());
  EXPECT_FALSE(object->TravelData().running);
  EXPECT_EQ(documentNotices(0), 0u);
  lumtar40::State().readerUnplugged = false;
  TReaderDevice::CommonCallback(static_cast<uint64_t>(reader->deviceHandle), reader_event::kDetached, 0, nullptr);
  EXPECT_FALSE(lumtar40::State().readerUnplugged);
  EXPECT_EQ(lumtar40::MainObject(), object);
  EXPECT_EQ(object->CurrentReader(), reader);
  EXPECT_TRUE(reader->connectedMark);
}

class FrameCopyTest : public FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    found[ReaderFamily::Own] = 1;
    ASSERT_EQ(Run(kConnect, 0), 0);
  }
  void Deliver(TRawImageContainer* image, const TVideoDetectionData* detection = nullptr, uint32_t light = 6) {
    TVideoFrameEvent event{kVideoEventFrame, light, image};
    object->CopyVideoFrame(&event, Reader(0), detection);
  }
};

TEST_F(FrameCopyTest, AFrameWithAWrongHeaderIsRefusedAndTheFrameStays) {
  TRawImageContainer* good = apitest::MakeImage(10, 4, 24);
  Deliver(good);
  EXPECT_TRUE(object->FrameAvailable());
  object->ProcessVideoFrame();
  EXPECT_FALSE(object->FrameAvailable());
  TRawImageContainer* bad = apitest::MakeImage(12, 4, 24);
  bad->bmi->bmiHeader.biSize = 52;
  tavrin_test::LogCapture log;
  Deliver(bad);
  EXPECT_EQ(log.count("bad frame"), 1u);
  EXPECT_FALSE(object->FrameAvailable());
  // An empty event clears the flag too; a frame without light changes nothing.
  Deliver(good);
  object->CopyVideoFrame(nullptr, Reader(0), nullptr);
  EXPECT_FALSE(object->FrameAvailable());
  Deliver(good, nullptr, 0);
  EXPECT_FALSE(object->FrameAvailable());
  apitest::FreeImage(good);
  apitest::FreeImage(bad);
}

TEST_F(FrameCopyTest, ALargerFrameRecreatesTheBitmapAndTheDetectionGivesTheCentre) {
  TRawImageContainer* small = apitest::MakeImage(8, 4, 8);
  Deliver(small);
  TRawImageContainer* large = apitest::MakeImage(1000, 800, 24);
  TVideoDetectionData detection{{0.1f, 0.1f, 0.9f, 0.1f, 0.9f, 0.9f, 0.1f, 0.9f}, 7, 1.0f, 0};
  Deliver(large, &detection);
  Notifications::Get().Reset();
  object->ProcessVideoFrame();
  const TDocumentPosition& position = object->VideoDocumentPosition();
  EXPECT_EQ(position.Center.x, 500);
  EXPECT_EQ(position.Center.y, 400);
  EXPECT_EQ(position.LeftTop.x, 100);
  EXPECT_EQ(position.RightBottom.y, 720);
  // The frame is announced even though no library prepared it.
  EXPECT_EQ(Notifications::Get().Frames(), 1);
  std::lock_guard<std::mutex> lock(Notifications::Get().mutex);
  EXPECT_EQ(Notifications::Get().lastFrameWidth, 1000);
  apitest::FreeImage(small);
  apitest::FreeImage(large);
}

TEST_F(FrameCopyTest, TheReadersDetectionCropsTheFrameCopy) {
  const bool canReading = lumtar40::LibOptions().videodetectionCanReading;
  lumtar40::LibOptions().videodetectionCanReading = true;
  // The document location module itself crops the frame.
  static const bool registered = [] {
    common::modularity::ModuleOrchestrator::Instance().RegisterModule<Bounds>();
    return true;
  }();
  (void)registered;
  lumtar::TDocBoundLocator& bounds = lumtar::Wrappers().bounds;
  bounds.SetStaticallyLinked(true);
  bounds.SetInitCommands({514});
  bounds.SetName("Bounds");
  ASSERT_TRUE(bounds.Init());
  TRawImageContainer* frame = apitest::MakeImage(1000, 800, 24);
  TVideoDetectionData detection{{0.1f, 0.1f, 0.9f, 0.1f, 0.9f, 0.9f, 0.1f, 0.9f}, 7, 1.0f, 0};
  Deliver(frame, &detection);
  // The video thread's MRZ attempt crops its copy of the frame with the
  // position the reader's detection gave.
  object->ProcessVideoFrame();
  TDocumentPosition position = object->VideoDocumentPosition();
  TRawImageContainer* copy = apitest::MakeImage(1000, 800, 24);
  TResultContainer image{};
  image.result_type = 1;
  image.light = 6;
  image.buf_length = sizeof(TRawImageContainer);
  image.buffer = reinterpret_cast<uint8_t*>(copy);
  TResultContainer located{};
  located.result_type = 85;
  located.buf_length = sizeof(TDocumentPosition);
  located.buffer = reinterpret_cast<uint8_t*>(&position);
  TResultContainer* items[] = {&image, &located};
  TResultContainerPointersList list{2, items, 1};
  tavrin_test::LogCapture log;
  object->CropToDocumentPosition(list);
  EXPECT_EQ(copy->bmi->bmiHeader.biWidth, 800);
  EXPECT_EQ(copy->bmi->bmiHeader.biHeight, 640);
  EXPECT_EQ(log.count("not available"), 0u);
  // A list without a position is left whole.
  TResultContainerPointersList alone{1, items, 1};
  object->CropToDocumentPosition(alone);
  EXPECT_EQ(copy->bmi->bmiHeader.biWidth, 800);
  // A quick MRZ read that finds no MRZ leaves the frame being processed
  // cropped to the document, for the barcode reading and the analysis that
  // follow it.
  TRawImageContainer* whole = apitest::MakeImage(1000, 800, 24);
  image.buffer = reinterpret_cast<uint8_t*>(whole);
  {
    std::lock_guard<std::recursive_mutex> input(object->VideoInputMutex());
    lumtar40::AppendOwned(object->FrameInput(), lumtar40::CloneWithOwnImages(&image, static_cast<uint32_t>(-1)));
  }
  object->ProcessVideoFrameMrz();
  {
    std::lock_guard<std::recursive_mutex> input(object->VideoInputMutex());
    const TResultContainer* frameImage = lumtar40::FindOfType(object->FrameInput(), 1);
    ASSERT_NE(frameImage, nullptr);
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(frameImage->buffer);
    EXPECT_EQ(raw->bmi->bmiHeader.biWidth, 800);
    EXPECT_EQ(raw->bmi->bmiHeader.biHeight, 640);
    lumtar40::FreeAll(object->FrameInput());
  }
  apitest::FreeImage(whole);
  apitest::FreeImage(copy);
  lumtar40::LibOptions().videodetectionCanReading = canReading;
  bounds.Free(true);
  apitest::FreeImage(frame);
}

TEST_F(FrameCopyTest, ABusyDeviceSkipsTheFrameButStillAnnouncesIt) {
  TRawImageContainer* image = apitest::MakeImage(8, 4, 24);
  Deliver(image);
  tavrin_test::LogCapture log;
  Notifications::Get().Reset();
  std::thread holder;
  size_t skipped = 0;
  {
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool release = false;
    holder = std::thread([&] {
      std::lock_guard<std::recursive_mutex> device(object->DeviceMutex());
      std::unique_lock<std::mutex> lock(m);
      held = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    });
    {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return held; });
    }
    std::thread video([&] { object->ProcessVideoFrame(); });
    // The frame is skipped at once; the announcement waits for the mutex.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (skipped == 0 && std::chrono::steady_clock::now() < deadline) {
      skipped += log.count("processing CS lock failed");
      std::this_thread::yield();
    }
    {
      std::lock_guard<std::mutex> lock(m);
      release = true;
    }
    cv.notify_all();
    video.join();
  }
  holder.join();
  EXPECT_EQ(skipped, 1u);
  EXPECT_EQ(Notifications::Get().Frames(), 1);
  apitest::FreeImage(image);
}

}  // namespace

namespace {

std::mutex g_deliveredMutex;
std::vector<uint32_t> g_delivered;

void RecordResult(const TResultContainer* container, int32_t* /*postAction*/, int32_t* /*parameter*/) {
  std::lock_guard<std::mutex> lock(g_deliveredMutex);
  g_delivered.push_back(container ? container->result_type : 0);
}

std::vector<uint32_t> Delivered() {
  std::lock_guard<std::mutex> lock(g_deliveredMutex);
  return g_delivered;
}

// The video results of frames: new MRZ results reach the host once, bad
// ones never, and none while video results are suspended.
class VideoResultsTest : public FrameCopyTest {
 protected:
  void SetUp() override {
    FrameCopyTest::SetUp();
    {
      std::lock_guard<std::mutex> lock(g_deliveredMutex);
      g_delivered.clear();
    }
    lumtar40::SetCallbackFunc(&RecordResult, &Notifications::Callback);
  }
  // Puts an MRZ result with the lines and the field validity into the frame.
  void FrameWithMrz(const std::string& lines, int32_t validity = 0) {
    TResultContainer mrz = apitest::TextResult(3, {{51, lines}, {1, "X"}});
    auto* info = reinterpret_cast<TDocVisualExtendedInfo*>(mrz.buffer);
    info->pArrayFields[1].Validity = validity;
    std::lock_guard<std::recursive_mutex> lock(object->VideoInputMutex());
    lumtar40::AppendOwned(object->FrameInput(), lumtar40::CloneWithOwnImages(&mrz, 0));
    apitest::Release(mrz);
  }
  void EndFrame() {
    std::lock_guard<std::recursive_mutex> lock(object->VideoInputMutex());
    lumtar40::FreeAll(object->FrameInput());
  }
};

TEST_F(VideoResultsTest, TheSameMrzOnConsecutiveFramesIsDeliveredOnce) {
  FrameWithMrz("P<UTOERIKSSON<<ANNA<MARIA");
  object->DeliverVideoResults();
  EndFrame();
  FrameWithMrz("P<UTOERIKSSON<<ANNA<MARIA");
  object->DeliverVideoResults();
  EndFrame();
  EXPECT_EQ(Delivered(), std::vector<uint32_t>{3});
  TResultContainer* stored = lumtar40::FindOfType(object->VideoResults(), 3);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(static_cast<int32_t>(stored->page_idx), -1);
  EXPECT_GT(stored->XML_length, 0u);
  // Another MRZ is new again.
  FrameWithMrz("I<UTOD231458907<<<<<<<<<<<<<<<");
  object->DeliverVideoResults();
  EndFrame();
  EXPECT_EQ(Delivered(), (std::vector<uint32_t>{3, 3}));
}

// A barcode's record holds pointers: each frame's copy has arrays of its
// own, and the same barcode is still the same result, also when the hand
// holding it before the camera moves it a little from frame to frame.
TEST_F(VideoResultsTest, TheSameBarcodeOnConsecutiveFramesIsDeliveredOnce) {
  const auto frameWithBarcode = [this](const std::string& payload, int32_t shift) {
    auto* info = new TDocBarCodeInfo{1, results::NewArray<TDocBarCodeField>(1)};
    TDocBarCodeField& field = info->pArrayFields[0];
    field.bcType_DECODE = 5;
    field.bcROI_DETECT = TRect{40 + shift, 30 + shift, 240 + shift, 90 - shift};
    field.bcAngle_DETECT = 0.5f * static_cast<float>(shift);
    field.bcCountModule = 1;
    field.bcDataModule = results::NewArray<TBarCodeModule>(1);
    field.bcDataModule[0].mData = results::NewBytes(payload.data(), payload.size());
    field.bcDataModule[0].mLength = static_cast<int32_t>(payload.size());
    field.bcFieldMask = results::NewText("mask");
    TResultContainer c{};
    c.result_type = 5;
    c.buf_length = sizeof(TDocBarCodeInfo);
    c.buffer = reinterpret_cast<uint8_t*>(info);
    {
      std::lock_guard<std::recursive_mutex> lock(object->VideoInputMutex());
      lumtar40::AppendOwned(object->FrameInput(), lumtar40::CloneWithOwnImages(&c, 0));
    }
    apitest::Release(c);
  };
  struct Case {
    const char* name;
    int32_t step;  // pixels the barcode moves from one frame to the next
  };
  for (const Case& c : {Case{"held still", 0}, Case{"moved a few pixels", 3}}) {
    SCOPED_TRACE(c.name);
    object->ClearVideoResults();
    {
      std::lock_guard<std::mutex> lock(g_deliveredMutex);
      g_delivered.clear();
    }
    for (int frame = 0; frame < 3; ++frame) {
      frameWithBarcode("BOARDING PASS 0042", c.step * frame);
      object->DeliverVideoResults();
      EndFrame();
    }
    EXPECT_EQ(Delivered(), std::vector<uint32_t>{5});
    // Another payload is new again.
    frameWithBarcode("BOARDING PASS 0043", c.step * 3);
    object->DeliverVideoResults();
    EndFrame();
    EXPECT_EQ(Delivered(), (std::vector<uint32_t>{5, 5}));
  }
}

TEST_F(VideoResultsTest, AnMrzWithAFailedFieldIsNotDelivered) {
  FrameWithMrz("P<UTOERIKSSON<<ANNA<MARIA", 2);
  object->DeliverVideoResults();
  EndFrame();
  EXPECT_TRUE(Delivered().empty());
  EXPECT_EQ(lumtar40::FindOfType(object->VideoResults(), 3), nullptr);
}

// The quality result's verdict: an error in any test that was done rejects
// the MRZ, one test passed accepts it, and when no test was done the fields'
// validity decides. The format members hold format numbers (a passport's
// MRZ format is not 1) and never decide.
TEST_F(VideoResultsTest, TheQualityResultsTestsDecideWhetherTheMrzIsDelivered) {
  struct Case {
    const char* name;
    int32_t checkSums, filling, contrast;
    int32_t fieldValidity;
    bool delivered;
  };
  const Case cases[] = {
      {"every test passed", 1, 1, 1, 0, true},
      {"check digits failed", 0, 1, 1, 0, false},
      {"print contrast failed", 1, 1, 0, 0, false},
      {"one passed, the others not done", 1, 2, 2, 0, true},
      {"no test done, fields good", 2, 2, 2, 0, true},
      {"no test done, a field failed", 2, 2, 2, 2, false},
      {"tests passed outweigh the field status", 1, 1, 1, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(g_deliveredMutex);
      g_delivered.clear();
    }
    {
      std::lock_guard<std::recursive_mutex> lock(object->VideoInputMutex());
      lumtar40::FreeAll(object->VideoResults());
    }
    FrameWithMrz("P<UTOERIKSSON<<ANNA<MARIA", c.fieldValidity);
    TDocMRZTestQuality quality{};
    quality.DOC_FORMAT = 3;
    quality.MRZ_FORMAT = 5;
    quality.CHECK_SUMS = c.checkSums;
    quality.TEXTUAL_FILLING = c.filling;
    quality.CONTRAST_PRINT = c.contrast;
    quality.STAIN_MRZ = quality.PRINT_POSITION = quality.SYMBOLS_PARAM = 2;
    TResultContainer container{};
    container.result_type = 7;
    container.buf_length = sizeof quality;
    container.buffer = reinterpret_cast<uint8_t*>(&quality);
    {
      std::lock_guard<std::recursive_mutex> lock(object->VideoInputMutex());
      lumtar40::AppendOwned(object->FrameInput(), lumtar40::CloneWithOwnImages(&container, 0));
    }
    object->DeliverVideoResults();
    EndFrame();
    const std::vector<uint32_t> delivered = Delivered();
    EXPECT_EQ(!delivered.empty() && delivered.front() == 3, c.delivered);
    if (c.delivered) EXPECT_EQ(delivered, (std::vector<uint32_t>{3, 7}));
  }
}

TEST_F(VideoResultsTest, SuspendedVideoResultsReachNobody) {
  object->videoResultsSuspended = true;
  FrameWithMrz("P<UTOERIKSSON<<ANNA<MARIA");
  object->DeliverVideoResults();
  EndFrame();
  object->videoResultsSuspended = false;
  EXPECT_TRUE(Delivered().empty());
}

}  // namespace

namespace {

// The reader's device events reaching the main object.
class VideoEventTest : public FrameCopyTest {
 protected:
  static constexpr uint64_t kHandle = 0x7711;
  void SetUp() override {
    FrameCopyTest::SetUp();
    Reader(0)->deviceHandle = static_cast<intptr_t>(kHandle);
    Reader(0)->connectedMark = true;
    image = apitest::MakeImage(8, 4, 24);
    frame.result_type = 1;
    frame.light = 6;
    frame.buf_length = sizeof(TRawImageContainer);
    frame.buffer = reinterpret_cast<uint8_t*>(image);
  }
  void TearDown() override {
    apitest::FreeImage(image);
    FrameCopyTest::TearDown();
  }
  // A video-detection event whose frame reports the state.
  void VideoAll(uint32_t state) {
    frame.list_idx = state;
    TReaderDevice::CommonCallback(kHandle, reader_event::kVideoFrameAll, 0, &frame);
  }
  void AddVideoResult() {
    TResultContainer c{};
    c.result_type = 3;
    std::lock_guard<std::recursive_mutex> lock(object->VideoInputMutex());
    lumtar40::AppendOwned(object->VideoResults(), lumtar40::CloneWithOwnImages(&c, 0));
  }
  uint32_t VideoResultCount() {
    std::lock_guard<std::recursive_mutex> lock(object->VideoInputMutex());
    return object->VideoResults().Count;
  }
  TRawImageContainer* image = nullptr;
  TResultContainer frame{};
};

TEST_F(VideoEventTest, ASingleFrameContainerReachesTheFrameCopy) {
  EXPECT_FALSE(object->FrameAvailable());
  TReaderDevice::CommonCallback(kHandle, reader_event::kVideoFrame, 0, &frame);
  EXPECT_TRUE(object->FrameAvailable());
  // Another reader's handle, or a reader not connected, changes nothing.
  object->ProcessVideoFrame();
  TReaderDevice::CommonCallback(kHandle + 1, reader_event::kVideoFrame, 0, &frame);
  EXPECT_FALSE(object->FrameAvailable());
  Reader(0)->connectedMark = false;
  TReaderDevice::CommonCallback(kHandle, reader_event::kVideoFrame, 0, &frame);
  EXPECT_FALSE(object->FrameAvailable());
}

TEST_F(VideoEventTest, TwoReportsWithoutDocumentDropTheVideoResults) {
  VideoAll(1);
  AddVideoResult();
  ASSERT_EQ(VideoResultCount(), 1u);
  // The first report without a document after one with it keeps them.
  VideoAll(0);
  EXPECT_EQ(VideoResultCount(), 1u);
  EXPECT_TRUE(object->FrameAvailable());
  // The second in a row drops them; the new frame is copied after that.
  VideoAll(0);
  EXPECT_EQ(VideoResultCount(), 0u);
  EXPECT_TRUE(object->HasVideoFrame());
  // While the device is busy nothing is dropped.
  AddVideoResult();
  std::promise<void> held, done;
  std::thread busy([this, &held, &done] {
    std::lock_guard<std::recursive_mutex> device(object->DeviceMutex());
    held.set_value();
    done.get_future().wait();
  });
  held.get_future().wait();
  VideoAll(0);
  const uint32_t kept = VideoResultCount();
  done.set_value();
  busy.join();
  EXPECT_EQ(kept, 1u);
}

TEST_F(VideoEventTest, TheBusySignalReachesAListeningVideoScope) {
  std::vector<std::tuple<uint32_t, uint64_t, int64_t>> heard;
  TReaderHost* host = reader_hooks::Host();
  ASSERT_NE(host, nullptr);
  // Without a listener nothing is sent and nothing fails.
  host->ReaderBusy(true);
  common::modularity::SetWindowHook(u"TTavrinVideoScope", [&heard](uint32_t m, uint64_t w, int64_t l) {
    heard.emplace_back(m, w, l);
  });
  host->ReaderBusy(true);
  host->ReaderBusy(false);
  common::modularity::SetWindowHook(u"TTavrinVideoScope", {});
  host->ReaderBusy(true);
  const uint32_t message = common::modularity::RegisterEventMessage(u"WM_TAVRIN_READER_BUSY");
  ASSERT_NE(message, 0u);
  EXPECT_EQ(heard, (std::vector<std::tuple<uint32_t, uint64_t, int64_t>>{{message, 0, 1}, {message, 0, 0}}));
}

}  // namespace

namespace {

struct ReaderResult {
  uint32_t type;
  std::string xml;
  int32_t page;
};
std::vector<ReaderResult>& DeliveredResults() {
  static std::vector<ReaderResult> results;
  return results;
}

TEST_F(VideoEventTest, TheReadersOwnResultsReachTheHostWithTheirXml) {
  DeliveredResults().clear();
  lumtar40::State().resultCallback = [](const TResultContainer* c, int32_t* page, int32_t*) {
    DeliveredResults().push_back(
        {c->result_type,
         c->XML_buffer ? std::string(reinterpret_cast<const char*>(c->XML_buffer), c->XML_length) : std::string(),
         page ? *page : -1});
  };
  TDocVisualExtendedInfo text{};
  std::vector<TResultContainer> containers(2);
  for (auto& c : containers) {
    c = TResultContainer{};
    c.result_type = 3;
    c.buf_length = sizeof text;
    c.buffer = reinterpret_cast<uint8_t*>(&text);
  }
  TResultContainerList list{static_cast<uint32_t>(containers.size()), containers.data()};
  TReaderDevice::CommonCallback(kHandle, reader_event::kContainerList, 0, &list);
  lumtar40::State().resultCallback = nullptr;
  ASSERT_EQ(DeliveredResults().size(), 2u);
  for (const ReaderResult& d : DeliveredResults()) {
    EXPECT_EQ(d.type, 3u);
    EXPECT_EQ(d.page, 0);
    EXPECT_NE(d.xml.find("<?xml"), std::string::npos);
    // The reader's identity goes with it.
    EXPECT_NE(d.xml.find("TransactionID"), std::string::npos) << d.xml;
  }
  // The XML text was ours: the reader's containers are left as they came.
  for (const auto& c : containers) {
    EXPECT_EQ(c.XML_buffer, nullptr);
    EXPECT_EQ(c.XML_length, 0u);
  }
  // An empty list, or a reader not connected, delivers nothing.
  DeliveredResults().clear();
  lumtar40::State().resultCallback = [](const TResultContainer* c, int32_t*, int32_t*) {
    DeliveredResults().push_back({c->result_type, {}, 0});
  };
  TResultContainerList empty{0, containers.data()};
  TReaderDevice::CommonCallback(kHandle, reader_event::kContainerList, 0, &empty);
  Reader(0)->connectedMark = false;
  TReaderDevice::CommonCallback(kHandle, reader_event::kContainerList, 0, &list);
  lumtar40::State().resultCallback = nullptr;
  EXPECT_TRUE(DeliveredResults().empty());
}

}  // namespace

namespace {

// A mosaicked frame from a colour reader goes through the colour
// compensation module and reaches the host in colour.
class ColourFrameTest : public FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    auto module = std::make_shared<colorcompensation::CColorCompensation>();
    const uint64_t id = 0x7e57100;
    ASSERT_TRUE(common::modularity::ModuleOrchestrator::Instance().Register(module, id, "ColorCompensation", {}));
    modules.push_back(id);
    found[ReaderFamily::Own] = 1;
    configure = [](FamilyReader& r) {
      r.bayerPattern = 2;
      r.deviceType = 0xD662115;
      r.supported = {6, 128};
    };
    ASSERT_EQ(Run(kConnect, 0), 0);
    // No packed calibration held: frames are demosaiced without maps.
    lumtar::Wrappers().color.ClearContainers();
  }
  // The page as a mosaicked frame: a slightly blue-poor white light in the
  // GRBG layout, rows bottom-up.
  static TRawImageContainer* PassportMosaic(const mrz_test::Page& page) {
    const int width = page.image.cols & ~1;
    const int height = page.image.rows & ~1;
    TRawImageContainer* mosaic = apitest::MakeImage(width, height, 8);
    const int stride = static_cast<int>(DibRowBytes(width, 8));
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = page.image.ptr(y);
      uint8_t* out = mosaic->bits + static_cast<size_t>(height - 1 - y) * stride;
      const int r = height - 1 - y;
      for (int x = 0; x < width; ++x) {
        const bool blue = r % 2 == 1 && x % 2 == 0;
        out[x] = static_cast<uint8_t>(blue ? row[x] * 85 / 100 : row[x]);
      }
    }
    return mosaic;
  }
};

TEST_F(ColourFrameTest, AMosaickedFrameIsDemosaicedBeforeItIsAnnounced) {
  ASSERT_TRUE(lumtar::Wrappers().color.IsActive());
  // A flat colour (B 40, G 120, R 200) in the GRBG layout.
  TRawImageContainer* mosaic = apitest::MakeImage(16, 8, 8);
  const BITMAPINFOHEADER& h = mosaic->bmi->bmiHeader;
  const int stride = static_cast<int>(DibRowBytes(h.biWidth, 8));
  for (int y = 0; y < h.biHeight; ++y)
    for (int x = 0; x < h.biWidth; ++x)
      mosaic->bits[y * stride + x] = y % 2 == 0 ? (x % 2 == 0 ? 120 : 200) : (x % 2 == 0 ? 40 : 120);
  std::vector<uint8_t> seen;
  Notifications::Get().hook = [&seen](int64_t code, int64_t value) {
    if (code != 22) return;
    uint64_t pairAddress = 0;
    std::memcpy(&pairAddress, reinterpret_cast<const uint8_t*>(value) + 4, 8);
    const auto* const* pair = reinterpret_cast<void* const*>(pairAddress);
    const auto* info = static_cast<const BITMAPINFO*>(pair[0]);
    const auto* bits = static_cast<const uint8_t*>(pair[1]);
    if (info->bmiHeader.biBitCount == 24) {
      const uint8_t* centre = bits + 4 * DibRowBytes(info->bmiHeader.biWidth, 24) + 8 * 3;
      seen.assign(centre, centre + 3);
    }
  };
  TVideoFrameEvent event{kVideoEventFrame, 6, mosaic};
  object->CopyVideoFrame(&event, Reader(0), nullptr);
  object->ProcessVideoFrame();
  Notifications::Get().hook = nullptr;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen, (std::vector<uint8_t>{40, 120, 200}));
  apitest::FreeImage(mosaic);
}

// The specimen passport streamed as a mosaicked frame: the colour module
// demosaics it, the quick MRZ read finds the lines and the host receives
// them as the frame's video result.
TEST_F(ColourFrameTest, AStreamedPassportFramesMrzReachesTheHost) {
  mainproc_test::MrzDetectorSetup detector;
  ASSERT_TRUE(detector.Start());
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  ASSERT_FALSE(page.image.empty());
  TRawImageContainer* mosaic = PassportMosaic(page);
  {
    std::lock_guard<std::mutex> lock(g_deliveredMutex);
    g_delivered.clear();
  }
  lumtar40::SetCallbackFunc(&RecordResult, &Notifications::Callback);
  lumtar40::Options().quickMrz = true;
  TVideoFrameEvent event{kVideoEventFrame, 6, mosaic};
  object->CopyVideoFrame(&event, Reader(0), nullptr);
  object->ProcessVideoFrame();
  lumtar40::Options().quickMrz = false;
  const std::vector<uint32_t> delivered = Delivered();
  ASSERT_FALSE(delivered.empty());
  EXPECT_EQ(delivered.front(), 3u);
  std::string expected;
  for (size_t i = 0; i < page.lines.size(); ++i) expected += (i ? "^" : "") + page.lines[i];
  std::string lines;
  {
    std::lock_guard<std::recursive_mutex> lock(object->VideoInputMutex());
    const TResultContainer* stored = lumtar40::FindOfType(object->VideoResults(), 3);
    ASSERT_NE(stored, nullptr);
    const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(stored->buffer);
    for (uint32_t i = 0; info && info->pArrayFields && i < info->nFields; ++i)
      if (info->pArrayFields[i].wFieldType == 51 && info->pArrayFields[i].Buf_Text)
        lines = info->pArrayFields[i].Buf_Text;
  }
  EXPECT_EQ(lines, expected);
  detector.Stop();
  apitest::FreeImage(mosaic);
}

// The MRZ position the quick read finds travels with the frame: once the
// MRZ is known, the frame's announcement points at its position.
TEST_F(ColourFrameTest, TheQuickReadsMrzPositionReachesTheFrameAnnouncement) {
  mainproc_test::MrzDetectorSetup detector;
  ASSERT_TRUE(detector.Start());
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  ASSERT_FALSE(page.image.empty());
  TRawImageContainer* mosaic = PassportMosaic(page);
  std::vector<bool> withPosition;
  Notifications::Get().hook = [&withPosition](int64_t code, int64_t value) {
    if (code != 22) return;
    uint64_t position = 0;
    std::memcpy(&position, reinterpret_cast<const uint8_t*>(value) + 12, 8);
    withPosition.push_back(position != 0);
  };
  lumtar40::Options().quickMrz = true;
  TVideoFrameEvent event{kVideoEventFrame, 6, mosaic};
  // The first frame brings the MRZ, the second the same MRZ again.
  for (int frame = 0; frame < 2; ++frame) {
    object->CopyVideoFrame(&event, Reader(0), nullptr);
    object->ProcessVideoFrame();
  }
  lumtar40::Options().quickMrz = false;
  Notifications::Get().hook = nullptr;
  ASSERT_EQ(withPosition.size(), 2u);
  EXPECT_TRUE(withPosition[1]);
  {
    std::lock_guard<std::recursive_mutex> lock(object->VideoInputMutex());
    EXPECT_NE(lumtar40::FindOfType(object->VideoResults(), 61), nullptr);
  }
  detector.Stop();
  apitest::FreeImage(mosaic);
}

// A stand-in for the MRZ detector that notes the resolution of the frame it
// is given and finds nothing.
class ResolutionProbe : public moduleprocessgl::IProcessFunction {
 public:
  ResolutionProbe() : moduleprocessgl::IProcessFunction({2400, 2401, 2405}) {}
  int process(int command, const TResultContainerList* input, const char*, TResultContainerList**,
              char**) override {
    if (command == 2400) return 0;
    for (uint32_t i = 0; input && input->List && i < input->Count; ++i) {
      const TResultContainer& c = input->List[i];
      if (c.result_type != 1 || !c.buffer) continue;
      const auto* image = reinterpret_cast<const TRawImageContainer*>(c.buffer);
      if (image->bmi) seen.push_back(image->bmi->bmiHeader.biXPelsPerMeter);
    }
    return 2;
  }
  std::vector<int32_t> seen;
};

// The quick MRZ read of the very first frame measures by the frame's
// resolution: the reader's, divided by its video scale.
TEST_F(ColourFrameTest, TheFirstFrameReachesTheQuickMrzReadWithItsResolution) {
  auto probe = std::make_shared<ResolutionProbe>();
  const uint64_t id = 0x7e57200;
  ASSERT_TRUE(common::modularity::ModuleOrchestrator::Instance().Register(probe, id, "MRZDetector", {}));
  modules.push_back(id);
  lumtar::TMrzDetector& detector = lumtar::Wrappers().mrzDetector;
  detector.Free(true);
  detector.SetName("MRZDetector");
  ASSERT_TRUE(detector.Init());
  Reader(0)->ppm = 23622;
  Reader(0)->videoScale = 2;
  TRawImageContainer* mosaic = apitest::MakeImage(16, 8, 8);
  lumtar40::Options().quickMrz = true;
  TVideoFrameEvent event{kVideoEventFrame, 6, mosaic};
  object->CopyVideoFrame(&event, Reader(0), nullptr);
  object->ProcessVideoFrame();
  lumtar40::Options().quickMrz = false;
  detector.Free(true);
  ASSERT_EQ(probe->seen.size(), 1u);
  EXPECT_EQ(probe->seen.front(), 11811);
  apitest::FreeImage(mosaic);
}

// Command 8 (add lights to the scan list) loads the packed calibration of
// every calibration light the compensator does not hold, once per set.
TEST_F(ColourFrameTest, AddingLightsLoadsTheMissingCalibrationsOnce) {
  FamilyReader* reader = Reader(0);
  reader->calibrationLoads.clear();
  EXPECT_EQ(Run(8, 6), 0);
  const std::vector<std::pair<uint32_t, int32_t>> expected{{6, 0}, {128, 0}};
  EXPECT_EQ(reader->calibrationLoads, expected);
}

}  // namespace
