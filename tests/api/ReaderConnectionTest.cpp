// The reader list rebuilt family by family, the choice and connection of
// readers, the disconnection order, the capability word and the calibration
// sequence, on the fake reader family.
#include <system_error>

#include "FakeReaderFamily.h"

namespace {

using apitest::FamilyReader;
using apitest::FamilyTest;
using apitest::Notifications;
using Lines = std::vector<std::string>;

constexpr int32_t kCount = 1;
constexpr int32_t kRefreshList = 3;
constexpr int32_t kConnect = 5;
constexpr int32_t kDisconnect = 6;
constexpr int32_t kCalibration = 21;
constexpr int32_t kCapabilities = 30;

class ReaderListTest : public FamilyTest {};

TEST_F(ReaderListTest, WhenTheOwnFamilyFindsAReaderNoOtherFamilyIsAsked) {
  found[ReaderFamily::Own] = 1;
  found[ReaderFamily::BK] = 1;
  int32_t count = -1;
  EXPECT_EQ(Run(kCount, 0, reinterpret_cast<intptr_t>(&count)), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(journal.With("enum:"), Lines{"enum:Own"});
  EXPECT_EQ(Notifications::Get().Of({12}), (std::vector<std::pair<int64_t, int64_t>>{{12, 0}, {12, 1}}));
}

TEST_F(ReaderListTest, FamiliesAreAskedInTheirFixedOrderThenWithTheVirtualReader) {
  struct Lone : TVirtualDevice {
    bool IsConnectable() const override { return false; }
  };
  SetVirtualReaderFactory([](bool) { return std::make_unique<Lone>(); });
  int32_t count = -1;
  EXPECT_EQ(Run(kRefreshList, 0, reinterpret_cast<intptr_t>(&count)), lumtar40::err::NoDocumentReadersFound);
  EXPECT_EQ(count, 0);
  const Lines expected{"enum:Own",    "enum:BK",          "enum:QRxx",    "enum:3M",     "enum:AR",
                       "enum:DeskoPenta", "enum:DeskoIcon", "enum:M500",  "enum:M600",   "enum:Xperix",
                       "enum:Wise",   "enum:M500:v",      "enum:M600:v",  "enum:ARH:v",  "enum:AR:v",
                       "enum:3M:v",   "enum:DeskoPenta:v", "enum:DeskoIcon:v", "enum:Xperix:v", "enum:Wise:v",
                       "enum:TWAIN:v"};
  EXPECT_EQ(journal.With("enum:"), expected);
  // Without readers and without a connectable virtual reader, connecting
  // finds nothing.
  EXPECT_EQ(Run(kConnect, 0), lumtar40::err::NoDocumentReadersFound);
}

TEST_F(ReaderListTest, TwainScannersJoinWhatTheVirtualPassFound) {
  found[ReaderFamily::ARH] = 1;
  found[ReaderFamily::Twain] = 2;
  int32_t count = -1;
  Run(kCount, 0, reinterpret_cast<intptr_t>(&count));
  EXPECT_EQ(count, 3);
  const Lines tail{"enum:ARH:v", "enum:TWAIN:v"};
  const Lines lines = journal.With("enum:");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), tail);
  EXPECT_EQ(Reader(0)->name, "ARH0");
  EXPECT_EQ(Reader(2)->name, "TWAIN1");
}

// With no reader attached the list holds the virtual reader alone; it
// connects, and Process on it is not available.
TEST_F(ReaderListTest, TheVirtualReaderStandsAloneAndProcessIsNotAvailableOnIt) {
  int32_t count = -1;
  Run(kCount, 0, reinterpret_cast<intptr_t>(&count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(object->Readers()[0]->Kind(), reader_kind::kVirtual);
  EXPECT_EQ(Run(kConnect, 0), 0);
  EXPECT_EQ(object->CurrentReader()->Kind(), reader_kind::kVirtual);
  EXPECT_EQ(Run(25, 0), lumtar40::err::NotAvailable);
}

class ConnectionTest : public FamilyTest {};

TEST_F(ConnectionTest, ConnectingRunsTheSequenceAndRepeatsAreRefused) {
  found[ReaderFamily::Own] = 2;
  configure = [](FamilyReader& r) {
    r.flags = 0;
    r.optionWord = 0x20;
  };
  EXPECT_EQ(Run(kConnect, 0), 0);
  EXPECT_EQ(object->CurrentReaderIndex(), 0);
  EXPECT_EQ(Run(kConnect, 0), lumtar40::err::AlreadyDone);
  EXPECT_EQ(Run(kConnect, 1), lumtar40::err::NotAvailable);
  // Connection, the LED words, threads; only the chosen reader.
  EXPECT_EQ(journal.With("connect:"), Lines{"connect:Own0"});
  EXPECT_EQ(journal.With("led:"), (Lines{"led:Own0:67371011", "led:Own0:256", "led:Own0:2", "led:Own0:256"}));
  EXPECT_EQ(journal.With("threads:"), Lines{"threads:Own0"});
  EXPECT_EQ(Notifications::Get().Of({13}), (std::vector<std::pair<int64_t, int64_t>>{{13, 0}, {13, 1}}));
  EXPECT_TRUE(Reader(0)->connectedMark);
  EXPECT_FALSE(Reader(1)->connectedMark);
}

TEST_F(ConnectionTest, MinusTwoRebuildsAndChoosesAndTooLargeIndexesAreRefused) {
  found[ReaderFamily::Own] = 5;
  EXPECT_EQ(Run(kConnect, 5), lumtar40::err::InvalidParameter);
  EXPECT_EQ(Run(kConnect, -3), lumtar40::err::InvalidParameter);
  journal.Clear();
  EXPECT_EQ(Run(kConnect, -2), 0);
  EXPECT_EQ(journal.With("enum:"), Lines{"enum:Own"});
  EXPECT_EQ(journal.With("connect:"), Lines{"connect:Own0"});
  EXPECT_EQ(object->CurrentReaderIndex(), 0);
  int32_t count = -1;
  EXPECT_EQ(Run(kRefreshList, 0, reinterpret_cast<intptr_t>(&count)), lumtar40::err::NotAvailable);
  EXPECT_EQ(object->Readers().size(), 5u);
}

TEST_F(ConnectionTest, AutomaticChoiceTakesACompanionWithAnotherReader) {
  found[ReaderFamily::Own] = 3;
  int made = 0;
  configure = [&made](FamilyReader& r) {
    r.companion = made == 1;
    r.solo = made == 2;
    ++made;
  };
  Run(kCount);
  EXPECT_EQ(object->ConnectDevice(-1), 0);
  EXPECT_EQ(journal.With("connect:"), (Lines{"connect:Own0", "connect:Own1"}));
  EXPECT_TRUE(object->dualReader);
  EXPECT_EQ(object->ConnectedReaders().size(), 2u);
}

TEST_F(ConnectionTest, AReaderPairConnectsFirstUnitThenSecond) {
  found[ReaderFamily::Own] = 2;
  int made = 0;
  configure = [&made](FamilyReader& r) {
    // The slave unit listed before the master.
    r.deviceType = made == 0 ? 0xD694200 : 0xD694100;
    ++made;
  };
  Run(kCount);
  EXPECT_TRUE(object->IsReaderPair());
  EXPECT_EQ(object->ConnectDevice(-1), 0);
  EXPECT_EQ(journal.With("connect:"), (Lines{"connect:Own1", "connect:Own0"}));
}

TEST_F(ConnectionTest, AFailedConnectionUndoesItself) {
  found[ReaderFamily::Own] = 1;
  configure = [](FamilyReader& r) { r.connectAnswer = false; };
  EXPECT_EQ(Run(kConnect, 0), lumtar40::err::ConnectingDevice);
  EXPECT_EQ(object->CurrentReader(), nullptr);
  EXPECT_EQ(object->CurrentReaderIndex(), -1);
  EXPECT_EQ(journal.With("disconnect:"), Lines{"disconnect:Own0"});
}

// A reader whose threads cannot be made is disconnected again, as one whose
// connection fails, and the connection fails with the usual answer.
TEST_F(ConnectionTest, AReaderWhoseThreadsCannotStartIsDisconnectedAgain) {
  found[ReaderFamily::Own] = 1;
  configure = [](FamilyReader& r) { r.power = reader_feature::kVideoDetection; };
  reader_hooks::SetThreadStarter([](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  const int32_t answer = Run(kConnect, 0);
  reader_hooks::SetThreadStarter(nullptr);
  EXPECT_EQ(answer, lumtar40::err::ConnectingDevice);
  EXPECT_EQ(object->CurrentReader(), nullptr);
  EXPECT_TRUE(object->ConnectedReaders().empty());
  EXPECT_EQ(journal.With("disconnect:"), Lines{"disconnect:Own0"});
  EXPECT_FALSE(Reader(0)->connectedMark);
  EXPECT_FALSE(Reader(0)->VideoThreadRunning());
}

TEST_F(ConnectionTest, DisconnectionRunsInItsOrder) {
  found[ReaderFamily::Own] = 1;
  configure = [](FamilyReader& r) { r.flags = 0x4; };
  auto bounds = AddLibrary("Bounds");
  ASSERT_EQ(Run(kConnect, 0), 0);
  EXPECT_TRUE(lumtar::Wrappers().bounds.IsActive());
  EXPECT_NE(lumtar40::State().capabilities.load(), 0u);
  journal.Clear();
  FamilyReader* reader = Reader(0);
  reader->sensorCalls.clear();
  EXPECT_EQ(Run(kDisconnect), 0);
  EXPECT_EQ(reader->sensorCalls, std::vector<bool>{false});
  EXPECT_EQ(journal.Lines(), (Lines{"led:Own0:3", "disconnect:Own0"}));
  EXPECT_EQ(lumtar40::State().capabilities.load(), 0u);
  EXPECT_FALSE(lumtar::Wrappers().bounds.IsActive());
  EXPECT_EQ(Notifications::Get().Of({1}), (std::vector<std::pair<int64_t, int64_t>>{{1, 0}}));
  // Capabilities stay 0 without a current reader.
  object->RefreshCapabilities();
  EXPECT_EQ(lumtar40::State().capabilities.load(), 0u);
}

TEST_F(ConnectionTest, AnUnpluggedReaderGetsNoLedAndNoSensorCall) {
  found[ReaderFamily::Own] = 1;
  ASSERT_EQ(Run(kConnect, 0), 0);
  journal.Clear();
  FamilyReader* reader = Reader(0);
  reader->sensorCalls.clear();
  object->DisconnectDevice(1);
  EXPECT_EQ(journal.Lines(), Lines{"disconnect:Own0:unplugged"});
  EXPECT_TRUE(reader->sensorCalls.empty());
}

TEST_F(ConnectionTest, DisconnectingOneOfTwoKeepsTheLibrariesAndTheOtherReader) {
  found[ReaderFamily::Own] = 2;
  int made = 0;
  configure = [&made](FamilyReader& r) {
    r.companion = made == 0;
    r.flags = 0x4;
    ++made;
  };
  AddLibrary("Bounds");
  Run(kCount);
  ASSERT_EQ(object->ConnectDevice(-1), 0);
  ASSERT_EQ(object->ConnectedReaders().size(), 2u);
  TReaderDevice* first = object->CurrentReader();
  object->DisconnectDevice(0);
  EXPECT_TRUE(lumtar::Wrappers().bounds.IsActive());
  ASSERT_NE(object->CurrentReader(), nullptr);
  EXPECT_NE(object->CurrentReader(), first);
  EXPECT_EQ(object->ConnectedReaders().size(), 1u);
}

TEST_F(ConnectionTest, FunctionalLibrariesFollowTheFeatureBitsInTheirOrder) {
  found[ReaderFamily::Own] = 1;
  configure = [](FamilyReader& r) {
    r.flags = 0x4 | 0x8 | 0x4000;
    r.optionWord = 0x8;
  };
  auto bounds = AddLibrary("Bounds");
  auto detector = AddLibrary("MRZDetector");
  auto colour = AddLibrary("ColorCompensation");
  auto verificator = AddLibrary("FaceVerificator");
  ASSERT_EQ(Run(kConnect, 0), 0);
  lumtar::FunctionalLibraries& w = lumtar::Wrappers();
  EXPECT_TRUE(w.bounds.IsActive());
  EXPECT_TRUE(w.mrzDetector.IsActive());
  EXPECT_TRUE(w.faceVerificator.IsActive());
  // The colour compensator runs in its light version: command 1900.
  EXPECT_EQ(colour->commands, std::vector<int>{1900});
  EXPECT_TRUE(w.color.Ready());
  // The bounds library got its initialisation command, then its settings
  // command with the value 1.
  EXPECT_EQ(bounds->commands, (std::vector<int>{514, 503}));
  EXPECT_NE(lumtar40::State().processingFeatures.load() & 0x8000u, 0u);
  // The disconnection frees them again.
  Run(kDisconnect);
  EXPECT_FALSE(w.mrzDetector.IsActive());
}

TEST_F(ConnectionTest, ReducedModeLoadsNoMrzLibrariesAndNoFaceBitWithoutFaceFeatures) {
  found[ReaderFamily::Own] = 1;
  configure = [](FamilyReader& r) { r.flags = 0x8 | 0x40 | 0x10; };
  AddLibrary("MRZDetector");
  lumtar40::State().reducedCapability = true;
  ASSERT_EQ(Run(kConnect, 0), 0);
  lumtar40::State().reducedCapability = false;
  EXPECT_FALSE(lumtar::Wrappers().mrzDetector.IsActive());
  EXPECT_EQ(lumtar40::State().processingFeatures.load() & 0x8000u, 0u);
}

TEST_F(ConnectionTest, CapabilityWordFollowsFeaturesLibrariesAndTheExcludedMask) {
  found[ReaderFamily::Own] = 1;
  configure = [](FamilyReader& r) { r.flags = 0x1 | 0x2 | 0x4 | 0x8 | 0x4000 | 0x40000 | 0x200000 | 0x100; };
  AddLibrary("Bounds");
  AddLibrary("MRZDetector");
  ASSERT_EQ(Run(kConnect, 0), 0);
  uint32_t word = 0;
  EXPECT_EQ(Run(kCapabilities, 0, reinterpret_cast<intptr_t>(&word)), 0);
  // 0x100 needs a loaded distortion calibration, which no library gave.
  EXPECT_EQ(word, 0x1u | 0x2u | 0x4u | 0x8u | 0x4000u | 0x40000u | 0x200000u | 0x800u);
  lumtar40::Options().excludedCapabilities = 0x40000;
  Run(kCapabilities, 0, reinterpret_cast<intptr_t>(&word));
  EXPECT_EQ(word & 0x40000u, 0u);
  EXPECT_NE(word & 0x8u, 0u);
}

class CalibrationTest : public FamilyTest {
 protected:
  void ConnectOne(uint32_t flags, uint32_t type = 0) {
    found[ReaderFamily::Own] = 1;
    configure = [flags, type](FamilyReader& r) {
      r.flags = flags;
      r.deviceType = type;
      r.supported = {2, 24, 128, 0x800000};
      r.extraLightsMark = true;
      r.threadMode = 5;
    };
    ASSERT_EQ(Run(kConnect, 0), 0);
    journal.Clear();
    Notifications::Get().Reset();
  }
  std::vector<std::pair<int64_t, int64_t>> CalibrationNotes() { return Notifications::Get().Of({0, 8, 9, 10}); }
};

TEST_F(CalibrationTest, ColourCalibrationRunsItsSequenceWithNotifications) {
  ConnectOne(0x10000);
  EXPECT_EQ(Run(kCalibration), 0);
  const Lines expected{"threadmode:Own0:0",
                       "clearcal:Own0:1",
                       "led:Own0:67371011",
                       "calibrate:Own0",
                       "acquire:Own0:2:24:8:16:128:8388608",
                       "store:Own0:2:0",
                       "store:Own0:3:0",
                       "clearcal:Own0:0",
                       "threadmode:Own0:5",
                       "led:Own0:2"};
  EXPECT_EQ(journal.Lines(), expected);
  EXPECT_EQ(CalibrationNotes(),
            (std::vector<std::pair<int64_t, int64_t>>{{8, 0}, {9, 0}, {10, 0}, {9, 100}, {8, 1}}));
}

// A reader whose lights are shot as two frames keeps two calibration sets:
// the white-object shots are stored for both.
TEST_F(CalibrationTest, TwoFrameReadersStoreBothCalibrationSets) {
  ConnectOne(0x10000);
  Reader(0)->deviceFlags = 0x100;
  EXPECT_EQ(Run(kCalibration), 0);
  EXPECT_EQ(journal.With("store:"), (Lines{"store:Own0:2:0", "store:Own0:2:1", "store:Own0:3:0"}));
}

TEST_F(CalibrationTest, TargetPositionFailuresAreReportedAndNotified) {
  ConnectOne(0x10000, 0x10000005);
  Reader(0)->calibrationAnswer = 4;
  EXPECT_EQ(Run(kCalibration), lumtar40::err::CalibrationTargetPosition);
  EXPECT_TRUE(journal.With("acquire:").empty());
  EXPECT_EQ(CalibrationNotes().back(), (std::pair<int64_t, int64_t>{0, lumtar40::err::CalibrationTargetPosition}));
  // The stream status is restored whatever happened.
  EXPECT_EQ(journal.With("threadmode:"), (Lines{"threadmode:Own0:0", "threadmode:Own0:5"}));
}

TEST_F(CalibrationTest, ReadersThatNeedNoCalibrationAnswerAtOnce) {
  ConnectOne(0x10000, 0x10000001);
  EXPECT_EQ(Run(kCalibration), 0);
  EXPECT_TRUE(journal.Lines().empty());
  EXPECT_TRUE(CalibrationNotes().empty());
}

TEST_F(CalibrationTest, ADisconnectionDuringCalibrationCancelsIt) {
  ConnectOne(0x10000);
  std::thread disconnecting;
  Notifications::Get().hook = [&disconnecting](int64_t code, int64_t value) {
    if (code != 9 || value != 0 || disconnecting.joinable()) return;
    // A reader's disconnect watcher disconnects from its own thread: it
    // waits for the lock, but the abort flag is set at once.
    disconnecting = std::thread([] { lumtar40::MainObject()->DisconnectDevice(0); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!lumtar40::State().acquisitionAbort && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
  };
  EXPECT_EQ(Run(kCalibration), lumtar40::err::OperationCancelled);
  if (disconnecting.joinable()) disconnecting.join();
  Notifications::Get().hook = nullptr;
  EXPECT_TRUE(journal.With("calibrate:").empty());
  EXPECT_EQ(journal.With("threadmode:"), (Lines{"threadmode:Own0:0", "threadmode:Own0:5"}));
  EXPECT_EQ(journal.With("disconnect:"), Lines{"disconnect:Own0"});
}

// The reader knows that it calibrates while it shoots the white-object
// frames: they go without OFF frames, which the same lights get otherwise.
TEST_F(CalibrationTest, CalibrationShotsAreTakenWithoutOffFrames) {
  AddLibrary("ColorCompensation");
  ConnectOne(0x10000);
  FamilyReader* reader = Reader(0);
  ASSERT_TRUE(lumtar::Wrappers().color.IsActive());
  reader->smartUv = true;
  std::vector<uint32_t> calibrationPlan;
  reader->onAcquire = [&calibrationPlan](FamilyReader& r, const std::vector<uint32_t>& lights) {
    std::vector<uint32_t> second;
    calibrationPlan.clear();
    r.GetLightsForScan(lights, calibrationPlan, second);
  };
  EXPECT_EQ(Run(kCalibration), 0);
  reader->onAcquire = nullptr;
  EXPECT_EQ(calibrationPlan, (std::vector<uint32_t>{2, 24, 128, 0x800000}));
  std::vector<uint32_t> plan, second;
  reader->GetLightsForScan({2, 24, 128, 0x800000}, plan, second);
  EXPECT_EQ(plan, (std::vector<uint32_t>{2, 24, 128, 0, 0x800000}));
}

// The trust-video-detection option decides whether a document the reader
// located in video spares the infrared shot its OFF frame.
TEST_F(ConnectionTest, TheTrustVideoDetectionOptionReachesTheShotPlan) {
  AddLibrary("ColorCompensation");
  found[ReaderFamily::Own] = 1;
  configure = [](FamilyReader& r) { r.supported = {24}; };
  ASSERT_EQ(Run(kConnect, 0), 0);
  ASSERT_TRUE(lumtar::Wrappers().color.IsActive());
  FamilyReader* reader = Reader(0);
  reader->infraredOffRequest = true;
  // The reader located a document in its last video frame.
  reader->onControl = [](int32_t code, void* parameter) {
    if (code != reader_control::kGetDocumentPosition || !parameter) return;
    const float located = 0.5f;
    std::memcpy(static_cast<uint8_t*>(parameter) + 36, &located, sizeof located);
  };
  const auto plan = [reader] {
    std::vector<uint32_t> first, second;
    reader->GetLightsForScan({24}, first, second);
    return first;
  };
  EXPECT_EQ(plan(), std::vector<uint32_t>{24});
  EXPECT_EQ(Run(116, 0), 0);
  EXPECT_EQ(plan(), (std::vector<uint32_t>{24, 0}));
  EXPECT_EQ(Run(116, 1), 0);
  EXPECT_EQ(plan(), std::vector<uint32_t>{24});
  reader->onControl = nullptr;
}

TEST_F(CalibrationTest, CalibrationLightsAddSideLightsAfterInfrared) {
  ConnectOne(0);
  EXPECT_EQ(object->GetCalibrationLights(), (std::vector<uint32_t>{2, 24, 8, 16, 128, 0x800000}));
}

TEST_F(ConnectionTest, ANewDocumentClearsTheDisplayThroughTheReader) {
  found[ReaderFamily::Own] = 1;
  configure = [](FamilyReader& r) { r.flags = reader_feature::kDisplay; };
  ASSERT_EQ(Run(kConnect, 0), 0);
  Reader(0)->displayOperations.clear();
  object->NewDocumentId(0);
  EXPECT_EQ(Reader(0)->displayOperations, std::vector<int32_t>{2});
}

}  // namespace

namespace {

// The readers' host is the main object: a document state reaches the host
// once per change, on a thread of its own.
TEST_F(ConnectionTest, DocumentStatesNotifyOncePerChange) {
  found[ReaderFamily::Own] = 1;
  ASSERT_EQ(Run(kConnect, 0), 0);
  TReaderHost* host = reader_hooks::Host();
  ASSERT_NE(host, nullptr);
  TReaderDevice* reader = object->CurrentReader();
  EXPECT_EQ(host->FindReaderByHandle(static_cast<uint64_t>(reader->deviceHandle)), reader);
  Notifications& n = Notifications::Get();
  host->UpdateDocumentStatus(1, reader);
  host->UpdateDocumentStatus(1, reader);
  host->UpdateDocumentStatus(5, reader);  // ignored
  EXPECT_EQ(object->DocumentHolder(), reader);
  host->UpdateDocumentStatus(0, reader);
  EXPECT_EQ(object->DocumentHolder(), nullptr);
  std::unique_lock<std::mutex> lock(n.mutex);
  auto count = [&n] {
    int ready = 0;
    for (const auto& e : n.list) ready += e.first == 2;
    return ready;
  };
  ASSERT_TRUE(n.changed.wait_for(lock, std::chrono::seconds(20), [&] { return count() >= 2; }));
  std::vector<int64_t> values;
  for (const auto& e : n.list)
    if (e.first == 2) values.push_back(e.second);
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<int64_t>{0, 1}));
}

}  // namespace

namespace {

// A reader with JPEG transfer delivers JPEG frames once it accepted the
// switch, and only while the host wants JPEG images.
TEST_F(ConnectionTest, AReaderThatAcceptsTheJpegSwitchDeliversJpegFrames) {
  struct Case {
    bool wanted;
    int32_t answer;
    bool expected;
  };
  const Case cases[] = {{true, 0, true}, {true, -1, false}, {false, 0, false}};
  found[ReaderFamily::Own] = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wanted << " " << c.answer);
    configure = [&c](FamilyReader& r) {
      r.flags = 0x2000;
      r.controlAnswer = c.answer;
    };
    lumtar40::Options().getJpegImages = c.wanted;
    Run(kRefreshList, 0);
    ASSERT_EQ(Run(kConnect, 0), 0);
    EXPECT_EQ(object->CurrentReader()->jpegFrames, c.expected);
    Run(kDisconnect, 0);
  }
  lumtar40::Options().getJpegImages = true;
}

// The frequency divider an own reader was calibrated with (read with its
// calibration data) becomes the divider in use once the reader is connected.
TEST_F(ConnectionTest, TheCalibrationFrequencyDividerIsAppliedAfterConnecting) {
  found[ReaderFamily::Own] = 1;
  configure = [](FamilyReader& r) { r.calibrationFrequencyDivider = 3; };
  ASSERT_EQ(Run(kConnect, 0), 0);
  EXPECT_EQ(lumtar40::Options().frequencyDivider, 3);
  EXPECT_EQ(object->CurrentReader()->frequencyDivider, 3);
  Run(kDisconnect, 0);
  lumtar40::Options().frequencyDivider = 1;
}

// The readers ask the host for the current request's processing flags (a
// scan splits its lights only without 0x2000) and for the host's trust in
// the reader's own document detection (command 116).
TEST_F(ConnectionTest, ReadersSeeTheRequestFlagsAndTheTrustInVideoDetection) {
  found[ReaderFamily::Own] = 1;
  ASSERT_EQ(Run(kConnect, 0), 0);
  TReaderHost* host = reader_hooks::Host();
  ASSERT_NE(host, nullptr);
  lumtar40::State().processingFlags = 0x2040;
  EXPECT_EQ(host->ProcessFlags(), 0x2040u);
  lumtar40::State().processingFlags = 0;
  EXPECT_EQ(Run(116, 0), 0);
  EXPECT_FALSE(host->TrustVideoDetection());
  EXPECT_EQ(Run(116, 1), 0);
  EXPECT_TRUE(host->TrustVideoDetection());
}

}  // namespace

namespace {

// A reader of the combined pair hands its own document state through while
// the host waits for the reading to complete; other readers, or the option
// off, give 1 or 0.
TEST_F(ConnectionTest, TheCombinedReaderSendsItsRawStateWhileWaitingForTheReading) {
  found[ReaderFamily::Own] = 1;
  ASSERT_EQ(Run(kConnect, 0), 0);
  TReaderHost* host = reader_hooks::Host();
  TReaderDevice* reader = object->CurrentReader();
  struct Case {
    uint32_t deviceType;
    bool wait;
    int64_t expected;
  };
  const Case cases[] = {{0xD578115, true, 3}, {0xD578115, false, 0}, {0xD694000, true, 0}};
  Notifications& n = Notifications::Get();
  for (const Case& c : cases) {
    reader->deviceType = c.deviceType;
    lumtar40::Options().waitForReadingComplete = c.wait;
    {
      std::lock_guard<std::mutex> lock(n.mutex);
      n.list.clear();
    }
    reader->lastDocumentState = -1;
    host->UpdateDocumentStatus(3, reader);
    std::unique_lock<std::mutex> lock(n.mutex);
    auto sent = [&n] {
      for (const auto& e : n.list)
        if (e.first == 2) return true;
      return false;
    };
    ASSERT_TRUE(n.changed.wait_for(lock, std::chrono::seconds(20), sent));
    for (const auto& e : n.list)
      if (e.first == 2) {
        EXPECT_EQ(e.second, c.expected) << std::hex << c.deviceType << " " << c.wait;
      }
  }
  lumtar40::Options().waitForReadingComplete = false;
}

// Connecting every reader turns the raw-state option on only when the
// quick-reading reader is connected together with another one.
TEST_F(ConnectionTest, ConnectingAQuickReaderWithAnotherTurnsOnTheRawStates) {
  struct Case {
    const char* name;
    int readers;
    int32_t index;
    bool quickFirst;
    bool expected;
  };
  const Case cases[] = {
      {"quick reader with a companion", 2, -1, true, true},
      {"quick reader chosen alone", 2, 0, true, false},
      {"quick reader the only one", 1, -1, true, false},
      {"two readers, none quick", 2, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lumtar40::Options().waitForReadingComplete = false;
    found[ReaderFamily::Own] = c.readers;
    int made = 0;
    configure = [&made, &c](FamilyReader& r) {
      if (made == 0 && c.quickFirst) r.deviceType = 0xD578115;
      r.companion = made == 1;
      ++made;
    };
    object->RebuildReadersList(0);
    ASSERT_EQ(object->Readers().size(), static_cast<size_t>(c.readers));
    ASSERT_EQ(object->ConnectDevice(c.index), 0);
    EXPECT_EQ(object->ConnectedReaders().size(), c.index == -1 ? static_cast<size_t>(c.readers) : 1u);
    EXPECT_EQ(lumtar40::Options().waitForReadingComplete.load(), c.expected);
    object->DisconnectDevice(0);
  }
  lumtar40::Options().waitForReadingComplete = false;
}

}  // namespace
