// The own readers against the simulated control library, loaded as
// "Korvane" from a test folder: enumeration, connection under the reader
// lock, the device callback and the reader threads, a shot light by light,
// calibration and disconnection.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <opencv2/imgproc.hpp>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "OneThreadOnly.h"
#include "common/LogCapture.h"
#include "common/ScratchFolder.h"
#include "common/threads/SignalFlags.h"
#include "devices/CalibrationImages.h"
#include "devices/DeviceListing.h"
#include "devices/ReaderLock.h"
#include "devices/families/CypressDevice.h"
#include "imaging/ImageHelper.h"
#include "results/rcl_holder.h"
#include "results/records/graphic_records.h"
#include "results/record_memory.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
using lumtar::TCypressDevice;
using ReaderList = std::vector<std::unique_ptr<TReaderDevice>>;

// The main object as the readers see it.
class TestHost : public TReaderHost {
 public:
  TReaderDevice* FindReaderByHandle(uint64_t handle) override {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& r : *readers)
      if (r && static_cast<uint64_t>(r->deviceHandle) == handle) return r.get();
    return nullptr;
  }
  SignalFlags& AcquisitionEvents() override { return events; }
  void Notification(int64_t code, int64_t value) override {
    std::lock_guard<std::mutex> lock(mutex);
    notifications.emplace_back(code, value);
    changed.notify_all();
  }
  void UpdateDocumentStatus(int32_t state, TReaderDevice* reader) override {
    std::lock_guard<std::mutex> lock(mutex);
    documentStates.emplace_back(state, reader);
    changed.notify_all();
  }
  void DeviceDetached(TReaderDevice* reader) override {
    std::lock_guard<std::mutex> lock(mutex);
    detached.push_back(reader);
    changed.notify_all();
  }
  // As the main object does: the current reader disconnects on the calling
  // thread (the disconnect watcher's own).
  void DisconnectDevice(int32_t flag) override {
    if (current) current->Disconnect(flag != 0);
    std::lock_guard<std::mutex> lock(mutex);
    disconnectFlags.push_back(flag);
    changed.notify_all();
  }
  void DeviceRemovalNotice(uint64_t handle) override {
    std::lock_guard<std::mutex> lock(mutex);
    removals.push_back(handle);
    changed.notify_all();
  }
  std::recursive_mutex& ImagesMutex() override { return imagesMutex; }
  // The analysis: one entry a light of `analysed`, with gradient images.
  bool AnalyseCalibrationFrames(const TScannedImagesList*, int32_t set, common::container::RclHolder& output) override {
    if (!analysisWorks) return false;
    analysedSets.push_back(set);
    for (auto& entry : analysed) {
      TResultContainer c{};
      c.result_type = 65;
      c.light = entry.light;
      c.buf_length = sizeof entry;
      c.buffer = reinterpret_cast<uint8_t*>(&entry);
      output.add(c);
    }
    return true;
  }
  std::vector<const TResultContainer*> StoredResults(uint32_t type) override {
    std::vector<const TResultContainer*> out;
    for (const auto& c : stored)
      if (c.result_type == type) out.push_back(&c);
    return out;
  }
  std::vector<const TResultContainer*> ImageResults() override {
    std::vector<const TResultContainer*> out;
    for (const auto& c : images) out.push_back(&c);
    return out;
  }
  void SetLastDeviceError(int32_t code) override { lastError = code; }
  std::string CalibrationRoot() override { return calibrationRoot; }
  void ReaderBusy(bool busy) override {
    std::lock_guard<std::mutex> lock(mutex);
    busyCalls.push_back(busy);
  }

  // Waits (bounded, generously) until the predicate holds.
  template <typename P>
  bool WaitFor(P predicate) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), predicate);
  }

  ReaderList* readers = nullptr;
  SignalFlags events;
  std::recursive_mutex imagesMutex;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int64_t, int64_t>> notifications;
  std::vector<std::pair<int32_t, TReaderDevice*>> documentStates;
  std::vector<bool> busyCalls;
  std::vector<TReaderDevice*> detached;
  std::vector<int32_t> disconnectFlags;
  std::vector<uint64_t> removals;
  TReaderDevice* current = nullptr;
  bool analysisWorks = true;
  std::vector<TResultContainer> stored;
  std::vector<TResultContainer> images;
  std::vector<TRawCalibrationImageEntry> analysed;
  std::vector<int32_t> analysedSets;
  int32_t lastError = 0;
  std::string calibrationRoot;
};

class SimulatedReaderTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    Save("XDG_RUNTIME_DIR", Path("runtime"));
    fs::create_directories(Path("runtime"));
    fs::create_directories(Path("bin"));
    fs::permissions(Path("bin"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(TAVRIN_SIMREADER_PATH, Path("bin/libKorvane.so"));
    platform::registry::SetString(platform::registry::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"Path",
                                  Utf16(Path("bin")));
    // A page of four colour quarters.
    std::ofstream page(Path("bin/page.ppm"), std::ios::binary);
    page << "P6\n4 4\n255\n";
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) page << (x < 2 ? '\xF0' : '\x20') << '\x80' << (y < 2 ? '\x10' : '\xE0');
    page.close();
    settings = {{"page", "page.ppm"}, {"readers", nlohmann::json::array()}};
    AddReader("usb#reader0", 0xD694000, 0x10001111, 0);
    AddReader("usb#reader1", 0xD681110, 0x2000BEEF, 0);
    settings["readers"][1]["flags"] = 0x2000;
    Write();
    reader_hooks::SetHost(&host);
    host.readers = &readers;
    host.calibrationRoot = Path("calibration");
  }
  void TearDown() override {
    readers.clear();
    reader_hooks::SetHost(nullptr);
    ScratchFolder::TearDown();
  }

  static std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

  void AddReader(const std::string& path, uint32_t type, uint32_t serial, uint32_t flags) {
    nlohmann::json r = {{"path", path},        {"type", type},           {"lights", 0x80 | 0x18 | 0x6},
                        {"serial", serial},    {"flags", flags},         {"memory", 4096},
                        {"modes", {13, 19, 0, 0, 0, 0}}, {"hwNumber", 0x1122334455667788ULL},
                        {"label", "ABC1"},     {"description", "simulated"},
                        {"guid", "00112233445566778899AABBCCDDEEF" + std::to_string(settings["readers"].size())}};
    settings["readers"].push_back(r);
  }
  void Write() {
    std::ofstream(Path("bin/simreader.json")) << settings.dump();
  }
  std::vector<std::string> Journal(const std::string& prefix) {
    std::vector<std::string> out;
    std::ifstream in(Path("bin/simreader-journal.txt"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  void ClearJournal() { fs::remove(Path("bin/simreader-journal.txt")); }
  TCypressDevice& Enumerate() {
    readers.clear();
    {
      std::lock_guard<std::mutex> lock(host.mutex);
      EXPECT_TRUE(TCypressDevice::EnumerateReaders(readers, 0));
    }
    EXPECT_EQ(readers.size(), 2u);
    return static_cast<TCypressDevice&>(*readers.at(0));
  }

  nlohmann::json settings;
  TestHost host;
  ReaderList readers;
};

TEST_F(SimulatedReaderTest, EnumerationFillsTheReadersFromTheDeviceList) {
  Enumerate();
  const auto& first = static_cast<TCypressDevice&>(*readers[0]);
  const auto& second = static_cast<TCypressDevice&>(*readers[1]);
  EXPECT_EQ(first.deviceType, 0xD694000u);
  EXPECT_EQ(first.devicePath, "usb#reader0");
  EXPECT_EQ(first.serialNumber, 0x10001111u);
  EXPECT_EQ(first.supportedLights, (std::vector<int32_t>{6, 2, 4, 24, 8, 16, 128}));
  EXPECT_EQ(first.videoModeMask, 0x90u);
  EXPECT_EQ(first.cameraHwNumber, 0x1122334455667788ULL);
  EXPECT_EQ(first.cameraLabel, "ABC1");
  EXPECT_EQ(first.cameraLabelValue, 0xABC1u);
  EXPECT_EQ(first.memorySize, 0xDF00u);  // never below the minimum
  EXPECT_EQ(first.identityGuid[0], 0x00);
  EXPECT_EQ(first.deviceGuid[0], 0x33);  // the first field byte-reversed
  EXPECT_EQ(second.deviceFlags & 0x2000u, 0u);
  EXPECT_EQ(first.deviceTypeName, "QK94 (OV 5Mp)");
  // The library is released after the enumeration.
  const auto commands = Journal("cmd ");
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "cmd 2"), 1);
  EXPECT_FALSE(first.HasControlLibrary());
}

TEST_F(SimulatedReaderTest, AnEmptyPathIsSkippedAndLaterEntriesStillRead) {
  settings["readers"][0]["path"] = "";
  Write();
  ReaderList found;
  EXPECT_TRUE(TCypressDevice::EnumerateReaders(found, 0));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->deviceType, 0xD681110u);
  settings["readers"] = nlohmann::json::array();
  Write();
  found.clear();
  EXPECT_FALSE(TCypressDevice::EnumerateReaders(found, 0));
}

TEST_F(SimulatedReaderTest, ConnectShootWaitAndDisconnect) {
  settings["readers"][0]["flags"] = 0x4;  // live-video reports: the video thread runs
  Write();
  TCypressDevice& reader = Enumerate();
  ClearJournal();
  ASSERT_TRUE(reader.Connect());
  EXPECT_TRUE(reader.connectedMark);
  EXPECT_EQ(reader.deviceHandle, 1);
  // The highest mode of the own readers' order (0x80 is not in it).
  EXPECT_EQ(reader.acquisitionMode, 0x10);
  EXPECT_EQ(reader.ResolutionPpm(), 18750);
  // The connect sequence, in order.
  const std::vector<std::string> head{"cmd 20", "cmd 21", "cmd 61", "cmd 26", "cmd 48", "cmd 20", "cmd 1"};
  auto commands = Journal("cmd ");
  ASSERT_GE(commands.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + head.size()), head);
  // The simulated library takes every callback type: only the video thread.
  EXPECT_TRUE(reader.VideoThreadRunning());
  EXPECT_FALSE(reader.SensorThreadRunning());
  EXPECT_FALSE(reader.WatcherThreadRunning());
  EXPECT_TRUE(reader.frameCallbackRegistered);

  std::vector<uint32_t> first, second;
  reader.GetLightsForScan({6, 24, 128}, first, second);
  EXPECT_EQ(first, (std::vector<uint32_t>{6, 24, 128}));
  EXPECT_TRUE(second.empty());
  reader.requestedFrameLights.assign(first.begin(), first.end());
  ASSERT_EQ(reader.AcquireImages(0, first, 0, 0), 0);
  EXPECT_EQ(host.busyCalls, (std::vector<bool>{true, false}));
  {
    std::lock_guard<std::mutex> lock(host.events.mutex);
    EXPECT_EQ(host.events.flags.to_ulong(), 0x1u | 0x2u | 0x8u | 0x20u);
  }
  host.events.Set(acquisition_event::kShotComplete);
  bool done = false;
  EXPECT_EQ(reader.WaitForImageAndBayer(done, host.events), 0);
  EXPECT_TRUE(done);
  ASSERT_EQ(reader.currentImages.Count(), 3);
  const TScannedImage* white = reader.currentImages.GetAt(0);
  const TScannedImage* infrared = reader.currentImages.GetAt(1);
  const TScannedImage* uv = reader.currentImages.GetAt(2);
  EXPECT_EQ(white->flags, 0x3u);
  EXPECT_EQ(white->image.BitCount(), 24);
  EXPECT_EQ(infrared->image.BitCount(), 8);
  // Top-left quarter (the last rows of a bottom-up bitmap): white is the
  // page's colour, ultraviolet much darker.
  const int64_t top = static_cast<int64_t>(white->image.Height() - 1) * white->image.stride;
  EXPECT_EQ(white->image.bits[top + 2], 0xF0);  // red
  EXPECT_EQ(white->image.bits[top + 0], 0x10);  // blue
  EXPECT_LT(uv->image.bits[top + 2], 0x30);
  const int64_t topIr = static_cast<int64_t>(infrared->image.Height() - 1) * infrared->image.stride;
  EXPECT_EQ(infrared->image.bits[topIr], (0xF0 * 30 + 0x80 * 59 + 0x10 * 11) / 100);

  reader.Disconnect(false);
  EXPECT_FALSE(reader.connectedMark);
  EXPECT_FALSE(reader.VideoThreadRunning());
  EXPECT_FALSE(reader.HasControlLibrary());
  EXPECT_EQ(reader.deviceHandle, 0);
  EXPECT_EQ(reader.currentImages.Count(), 0);
  // Nothing is routed once the library is gone.
  EXPECT_EQ(reader.ExecuteControlCommand(reader_control::kGetStatus, nullptr), -1);
}

TEST_F(SimulatedReaderTest, ShotAnswersMapToErrors) {
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  struct Case {
    int64_t answer;
    int32_t result;
    uint32_t state;
  };
  for (const Case& c : {Case{0x80000001LL, 21, 0u}, Case{-5, 54, 0u}}) {
    readers.clear();
    settings["readers"][0]["shotAnswer"] = c.answer;
    Write();
    TCypressDevice& fresh = Enumerate();
    ASSERT_TRUE(fresh.Connect());
    EXPECT_EQ(fresh.AcquireImages(0, {6}, 0, 0), c.result) << c.answer;
    ASSERT_EQ(fresh.currentImages.Count(), 1);
    EXPECT_EQ(fresh.currentImages.GetAt(0)->flags, c.state);
    fresh.Disconnect(false);
  }
}

TEST_F(SimulatedReaderTest, ARefusedOpenResetsThePortAndAsksToRemoveTheDocument) {
  settings["readers"][0]["openAnswer"] = 0x80000002LL;
  Write();
  TCypressDevice& reader = Enumerate();
  ClearJournal();
  EXPECT_FALSE(reader.Connect());
  EXPECT_EQ(Journal("special "), (std::vector<std::string>{"special 1", "special 2", "special 2", "special 1"}));
  EXPECT_EQ(host.lastError, 82);
  EXPECT_FALSE(reader.HasControlLibrary());
  EXPECT_FALSE(reader.connectedMark);
  // The lock was given back: the reader connects once the document is gone.
  settings["readers"][0].erase("openAnswer");
  Write();
  EXPECT_TRUE(reader.Connect());
  reader.Disconnect(false);

  struct Case {
    int64_t answer;
    int32_t error;
  };
  for (const Case& c : {Case{0x81000000LL, 69}, Case{-7, 27}}) {
    settings["readers"][0]["openAnswer"] = c.answer;
    Write();
    EXPECT_FALSE(reader.Connect());
    EXPECT_EQ(host.lastError, c.error);
  }
}

TEST_F(SimulatedReaderTest, AReaderHeldByAnotherProcessIsRefused) {
  TCypressDevice& reader = Enumerate();
  const std::string lockPath = ReaderLockPath(reader.identityGuid);
  int toChild[2], toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other process: holds the lock until told to end.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
    const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
    (void)!::write(toParent[1], &ok, 1);
    char end = 0;
    (void)!::read(toChild[0], &end, 1);
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(toParent[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  {
    tavrin_test::LogCapture log;
    EXPECT_FALSE(reader.Connect());
    EXPECT_EQ(log.count("Device semaphore global lock is failed"), 1u);
  }
  // Shared access skips the lock.
  reader.sharedAccess = true;
  EXPECT_TRUE(reader.Connect());
  reader.Disconnect(false);
  reader.sharedAccess = false;
  const char end = 'x';
  ASSERT_EQ(::write(toChild[1], &end, 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The lock died with its process.
  EXPECT_TRUE(reader.Connect());
  reader.Disconnect(false);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
}

TEST_F(SimulatedReaderTest, CalibrationReportsProgressAndFailures) {
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  EXPECT_EQ(reader.Calibration(), 0);
  EXPECT_NE(reader.lastCalibrationTime, 0);
  std::vector<std::pair<int64_t, int64_t>> progress;
  for (const auto& n : host.notifications)
    if (n.first == 9) progress.push_back(n);
  EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{{9, 0}, {9, 50}, {9, 100}}));
  reader.Disconnect(false);
  settings["readers"][0]["calibrationAnswer"] = 3;
  Write();
  ASSERT_TRUE(reader.Connect());
  EXPECT_EQ(reader.Calibration(), 54);
  reader.Disconnect(false);
}

TEST_F(SimulatedReaderTest, TheDocumentSensorReportsThroughTheCallback) {
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  reader.EnableSensor(true);
  settings["readers"][0]["document"] = 1;
  Write();
  EXPECT_TRUE(host.WaitFor([&] {
    return std::find(host.documentStates.begin(), host.documentStates.end(),
                     std::pair<int32_t, TReaderDevice*>{1, &reader}) != host.documentStates.end();
  }));
  EXPECT_TRUE(reader.IsDocumentAvailable());
  reader.Disconnect(false);
  EXPECT_FALSE(reader.IsDocumentAvailable());
}

// A library that takes no callback type: the reader polls.
TEST_F(SimulatedReaderTest, RefusedRegistrationsStartThePollingThreads) {
  settings["readers"][0]["registerAnswer"] = -1;
  settings["readers"][0]["flags"] = 0x4;
  Write();
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  EXPECT_TRUE(reader.SensorThreadRunning());
  EXPECT_TRUE(reader.WatcherThreadRunning());
  EXPECT_TRUE(reader.VideoThreadRunning());
  settings["readers"][0]["document"] = 1;
  Write();
  EXPECT_TRUE(host.WaitFor([&] {
    return std::find(host.notifications.begin(), host.notifications.end(), std::pair<int64_t, int64_t>{2, 1}) !=
           host.notifications.end();
  }));
  // The library signalled the named document events, which the thread saw.
  EXPECT_EQ(Journal("event "), std::vector<std::string>{"event document 1"});
  // Taken away: one more notice, with 0.
  settings["readers"][0]["document"] = 0;
  Write();
  EXPECT_TRUE(host.WaitFor([&] {
    return std::find(host.notifications.begin(), host.notifications.end(), std::pair<int64_t, int64_t>{2, 0}) !=
           host.notifications.end();
  }));
  reader.Disconnect(false);
  EXPECT_FALSE(reader.SensorThreadRunning());
  EXPECT_FALSE(reader.WatcherThreadRunning());
  EXPECT_FALSE(reader.VideoThreadRunning());
  size_t ready = 0;
  for (const auto& n : host.notifications) ready += n.first == 2;
  EXPECT_EQ(ready, 2u);
}

// A connection whose second polling thread cannot be made fails: the reader
// is disconnected again, the thread that did start stopped, and the next
// connection starts them all.
TEST_F(SimulatedReaderTest, AConnectionWhoseThreadsCannotStartFailsAndIsUndone) {
  settings["readers"][0]["registerAnswer"] = -1;
  settings["readers"][0]["flags"] = 0x4;
  Write();
  TCypressDevice& reader = Enumerate();
  {
    OneThreadOnly oneThreadOnly;
    EXPECT_FALSE(reader.Connect());
    EXPECT_EQ(oneThreadOnly.made, 2);
  }
  EXPECT_FALSE(reader.connectedMark);
  EXPECT_FALSE(reader.HasControlLibrary());
  EXPECT_FALSE(reader.WatcherThreadRunning());
  EXPECT_FALSE(reader.SensorThreadRunning());
  EXPECT_FALSE(reader.VideoThreadRunning());
  ASSERT_TRUE(reader.Connect());
  EXPECT_TRUE(reader.WatcherThreadRunning());
  EXPECT_TRUE(reader.SensorThreadRunning());
  EXPECT_TRUE(reader.VideoThreadRunning());
  reader.Disconnect(false);
}

TEST_F(SimulatedReaderTest, TheReaderEventNameCarriesTheDeviceGuidInCapitals) {
  TCypressDevice& reader = Enumerate();
  // Stored "0011223344556677 8899AABBCCDDEEF0", the first three fields turned.
  EXPECT_EQ(reader.DocumentEventName(), "RdrPassUSBEvent_Passport{33221100-5544-7766-8899-AABBCCDDEEF0}");
}

// Without the detach callback the watcher waits on the disconnection event:
// the unplugged reader is disconnected on the watcher's own thread.
TEST_F(SimulatedReaderTest, AnUnpluggedReaderIsDisconnectedByTheWatcher) {
  settings["readers"][0]["registerAnswer"] = -1;
  Write();
  TCypressDevice& reader = Enumerate();
  host.current = &reader;
  ASSERT_TRUE(reader.Connect());
  ASSERT_TRUE(reader.WatcherThreadRunning());
  EXPECT_TRUE(reader.RemovalNoticeRegistered());
  settings["readers"][0]["unplugged"] = true;
  Write();
  EXPECT_TRUE(host.WaitFor([&] { return !host.disconnectFlags.empty(); }));
  EXPECT_EQ(host.disconnectFlags, std::vector<int32_t>{1});
  EXPECT_FALSE(reader.connectedMark);
  EXPECT_FALSE(reader.HasControlLibrary());
  EXPECT_FALSE(reader.RemovalNoticeRegistered());
  // The removal notice for the device handle came before the disconnection.
  EXPECT_EQ(host.removals, std::vector<uint64_t>{1});
  EXPECT_TRUE(host.detached.empty());  // no detach callback was registered
  host.current = nullptr;
}

// With the detach callback the host hears of the unplugged reader through
// it, and through the removal notice of its device handle.
TEST_F(SimulatedReaderTest, AnUnpluggedReaderIsReportedThroughTheCallbackAndTheRemovalNotice) {
  Enumerate();
  auto& first = static_cast<TCypressDevice&>(*readers[0]);
  auto& second = static_cast<TCypressDevice&>(*readers[1]);
  ASSERT_TRUE(first.Connect());
  ASSERT_TRUE(second.Connect());
  EXPECT_FALSE(first.WatcherThreadRunning());
  settings["readers"][0]["unplugged"] = true;
  Write();
  EXPECT_TRUE(host.WaitFor([&] { return !host.detached.empty() && !host.removals.empty(); }));
  EXPECT_EQ(host.detached, std::vector<TReaderDevice*>{&first});
  EXPECT_EQ(host.removals, std::vector<uint64_t>{1});  // the second reader's handle stays quiet
  EXPECT_TRUE(host.disconnectFlags.empty());
  first.Disconnect(true);
  second.Disconnect(false);
}

// A library with the plain entry point only: commands go without a handle.
TEST_F(SimulatedReaderTest, APlainEntryPointRoutesWithoutAHandle) {
  fs::remove(Path("bin/libKorvane.so"));
  fs::copy_file(TAVRIN_SIMREADER_PLAIN_PATH, Path("bin/libKorvane.so"));
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  int32_t status = 7;
  EXPECT_EQ(reader.ExecuteControlCommand(reader_control::kGetStatus, &status), 0);
  EXPECT_EQ(status, 0);
  reader.Disconnect(false);
}

// Two readers of one control library: a refused open of the second leaves
// the first open.
TEST_F(SimulatedReaderTest, ARefusedSecondReaderLeavesTheFirstOpen) {
  settings["readers"][1]["openAnswer"] = -3;
  Write();
  Enumerate();
  auto& first = static_cast<TCypressDevice&>(*readers[0]);
  auto& second = static_cast<TCypressDevice&>(*readers[1]);
  ASSERT_TRUE(first.Connect());
  EXPECT_FALSE(second.Connect());
  int32_t status = 7;
  EXPECT_EQ(first.ExecuteControlCommand(reader_control::kGetStatus, &status), 0);
  EXPECT_EQ(status, 0);
  first.Disconnect(false);
}

// The generic listing of an outside family through a library in a folder.
TEST_F(SimulatedReaderTest, GenericListingStopsAtTheFirstEmptyPath) {
  DeviceListReaderFactory factory = [](const std::string& library, int32_t index, const uint8_t* block,
                                       TReaderDevice*) {
    auto reader = std::make_unique<TReaderDevice>(reader_kind::kOwn);
    std::memcpy(&reader->deviceType, block + 4 * index, 4);
    reader->devicePath = library;
    return reader;
  };
  auto found = GetDevicesListExt("Korvane", Path("bin"), factory, nullptr, 0);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1]->deviceType, 0xD681110u);
  settings["readers"][0]["path"] = "";
  Write();
  EXPECT_TRUE(GetDevicesListExt("Korvane", Path("bin"), factory, nullptr, 0).empty());
  tavrin_test::LogCapture log;
  EXPECT_TRUE(GetDevicesListExt("Missing", Path("bin"), factory, nullptr, 0).empty());
  EXPECT_EQ(log.count("Failed to load library 'Missing.dll'"), 1u);

  // PATH: extended when readers are found, restored when none are.
  Save("PATH", "/usr/bin");
  ReaderList list;
  Populate(list, "Missing", Path("bin"), factory, nullptr, 0);
  EXPECT_TRUE(list.empty());
  EXPECT_STREQ(std::getenv("PATH"), "/usr/bin");
  settings["readers"][0]["path"] = "usb#reader0";
  Write();
  Populate(list, "Korvane", Path("bin"), factory, nullptr, 0);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(std::string(std::getenv("PATH")), "/usr/bin:" + Path("bin"));
  Populate(list, "Korvane", Path("bin"), factory, nullptr, 0);  // the folder is not added twice
  EXPECT_EQ(std::string(std::getenv("PATH")), "/usr/bin:" + Path("bin"));
}

// The infrared zoom of group C readers keeps the image's size.
TEST_F(SimulatedReaderTest, ZoomCorrectionKeepsTheSize) {
  settings["readers"][0]["focus"] = {10};
  Write();
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  TDib image;
  ASSERT_EQ(image.Create(200, 100, 8), S_OK);
  for (int64_t i = 0; i < image.stride * 100; ++i) image.bits[i] = static_cast<uint8_t>(i % 251);
  EXPECT_TRUE(reader.ZoomImage(&image, 0));
  EXPECT_EQ(image.Width(), 200);
  EXPECT_EQ(image.Height(), 100);
  EXPECT_FALSE(reader.ZoomImage(&image, 1));  // one coefficient only
  EXPECT_FALSE(reader.ZoomImage(nullptr, 0));
  reader.deviceType = 0xD862115;  // no zoom correction
  EXPECT_TRUE(reader.ZoomImage(nullptr, 0));
  reader.Disconnect(false);
}

// ---- calibration data -------------------------------------------------------

class CalibrationDataTest : public SimulatedReaderTest {
 protected:
  size_t Count(const std::string& line) {
    const auto commands = Journal("cmd ");
    return static_cast<size_t>(std::count(commands.begin(), commands.end(), line));
  }
  void Age(const std::string& path, int seconds) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = st.st_mtime - seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
};

TEST_F(CalibrationDataTest, DistortionDataRoundTripThroughTheReaderAndTheFolder) {
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  std::vector<uint8_t> distortion(100);
  for (size_t i = 0; i < distortion.size(); ++i) distortion[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(reader.StoreCalibrationData(3, nullptr, 0, distortion.data(), distortion.size()), 0);
  std::vector<uint8_t> memory;
  {
    std::ifstream in(Path("bin/simreader-memory-10001111.bin"), std::ios::binary);
    memory.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(memory.size(), 252u + 100u);
  // No file yet: the length, then the data, come from the reader's memory,
  // and the file is written with the settings time.
  ClearJournal();
  int32_t count = 0;
  EXPECT_TRUE(reader.LoadCalibrationData(1, nullptr, &count, 0));
  EXPECT_EQ(count, 100);
  std::vector<uint8_t> loaded(static_cast<size_t>(count));
  EXPECT_TRUE(reader.LoadCalibrationData(1, loaded.data(), &count, 0));
  EXPECT_EQ(loaded, distortion);
  EXPECT_EQ(Count("cmd 14"), 2u);  // the length, then the record, read once
  const std::string file = reader.GetDeviceCalibrationPath(1, 0) + "distor.dat";
  EXPECT_TRUE(fs::exists(file));
  // A fresh file is taken without reading the reader's memory.
  reader.ClearCalibrationData(0);
  ClearJournal();
  std::fill(loaded.begin(), loaded.end(), 0);
  EXPECT_TRUE(reader.LoadCalibrationData(1, loaded.data(), &count, 0));
  EXPECT_EQ(loaded, distortion);
  EXPECT_EQ(Count("cmd 14"), 0u);
  // A file older than the settings memory is obsolete: the memory again.
  Age(file, 120);
  EXPECT_TRUE(reader.IsCalibrationFileObsolete(file));
  EXPECT_TRUE(reader.LoadCalibrationData(1, loaded.data(), &count, 0));
  EXPECT_EQ(Count("cmd 14"), 2u);
  // Unless a calibration ran within the last minute.
  Age(file, 30);
  reader.lastCalibrationTime = TReaderDevice::TickCount();
  EXPECT_FALSE(reader.IsCalibrationFileObsolete(file));
  reader.Disconnect(false);
}

// Stores a colour calibration container of light 6 after the calibration's
// record write, which leaves the version file and the new settings time the
// container is written with.
void StoreColourContainer(TCypressDevice& reader, uint8_t* bytes, uint32_t length) {
  TResultContainer stored{};
  stored.result_type = 91;
  stored.light = 6;
  stored.buf_length = length;
  stored.buffer = bytes;
  ASSERT_EQ(reader.StoreCalibrationData(3, nullptr, 0, nullptr, 0), 0);
  ASSERT_EQ(reader.StoreCalibrationData(5, nullptr, 0, reinterpret_cast<const uint8_t*>(&stored), 0), 0);
}

TEST_F(CalibrationDataTest, ColourCalibrationContainersRoundTripThroughTheFolder) {
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  uint8_t info[24];
  for (size_t i = 0; i < sizeof info; ++i) info[i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_NO_FATAL_FAILURE(StoreColourContainer(reader, info, sizeof info));
  const std::string folder = reader.GetDeviceCalibrationPath(5, 0);
  char name[64];
  std::snprintf(name, sizeof name, "0x%08x_0x00000006.dat", static_cast<uint32_t>(reader.acquisitionMode));
  EXPECT_TRUE(fs::exists(folder + name)) << folder + name;
  EXPECT_FALSE(reader.IsCalibrationFileObsolete(folder + name));
  EXPECT_FALSE(reader.IsCalibrationFileObsolete(folder + "fd.dat"));

  TResultContainer loaded{};
  loaded.result_type = 91;
  loaded.light = 6;
  ASSERT_TRUE(reader.LoadCalibrationData(5, &loaded, nullptr, 0));
  ASSERT_EQ(loaded.buf_length, sizeof info);
  EXPECT_EQ(std::memcmp(loaded.buffer, info, sizeof info), 0);
  results::DeleteBytes(loaded.buffer);
  // Another light has no file; another container type is refused.
  TResultContainer other{};
  other.result_type = 91;
  other.light = 24;
  EXPECT_FALSE(reader.LoadCalibrationData(5, &other, nullptr, 0));
  const uint8_t* otherBuffer = other.buffer;  // packed member: compare a copy
  EXPECT_EQ(otherBuffer, nullptr);
  TResultContainer wrongType = loaded;
  wrongType.result_type = 90;
  wrongType.buffer = nullptr;
  EXPECT_FALSE(reader.LoadCalibrationData(5, &wrongType, nullptr, 0));
  const uint8_t* wrongBuffer = wrongType.buffer;  // packed member: compare a copy
  EXPECT_EQ(wrongBuffer, nullptr);
  // An empty container stores nothing.
  TResultContainer empty{};
  empty.result_type = 91;
  empty.light = 128;
  EXPECT_EQ(reader.StoreCalibrationData(5, nullptr, 0, reinterpret_cast<const uint8_t*>(&empty), 0), 0);
  std::snprintf(name, sizeof name, "0x%08x_0x00000080.dat", static_cast<uint32_t>(reader.acquisitionMode));
  EXPECT_FALSE(fs::exists(folder + name));
  reader.Disconnect(false);
}

// A colour calibration file of another calibration version is refused and
// the container comes back as it went in: the callers keep a container only
// when the answer is true, so bytes left in it would be lost.
TEST_F(CalibrationDataTest, AColourCalibrationOfAnotherVersionComesBackEmpty) {
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  uint8_t info[16] = {1, 2, 3, 4};
  ASSERT_NO_FATAL_FAILURE(StoreColourContainer(reader, info, sizeof info));
  const std::string fd = reader.GetDeviceCalibrationPath(5, 0) + "fd.dat";
  {
    std::fstream file(fd, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(4);
    const uint32_t otherVersion = 0x7777;
    file.write(reinterpret_cast<const char*>(&otherVersion), 4);
  }
  TResultContainer loaded{};
  loaded.result_type = 91;
  loaded.light = 6;
  EXPECT_FALSE(reader.LoadCalibrationData(5, &loaded, nullptr, 0));
  const uint8_t* buffer = loaded.buffer;  // packed member: compare a copy
  const uint32_t length = loaded.buf_length;
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(length, 0u);
  results::DeleteBytes(loaded.buffer);
  reader.Disconnect(false);
}

TEST_F(CalibrationDataTest, ACorruptRecordIsRefused) {
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  // One image entry whose length reaches past the record.
  std::vector<uint8_t> record(64, 0);
  const uint32_t words[] = {64, 4, 0, 0, 2, 1, 0x40000006, 5000};
  std::memcpy(record.data(), words, 8);
  std::memcpy(record.data() + 12, words + 2, 24);
  std::ofstream(Path("bin/simreader-memory-10001111.bin"), std::ios::binary)
      .write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  tavrin_test::LogCapture log;
  int32_t count = -1;
  EXPECT_FALSE(reader.LoadCalibrationData(1, nullptr, &count, 0));
  EXPECT_EQ(log.count("Corrupted EEPROM data detected....."), 1u);
  uint32_t version = 0;
  int32_t divider = 0;
  std::vector<TReaderDevice::RecordEntry> entries;
  EXPECT_FALSE(reader.ParseCalibrationRecord(record, version, entries, divider));
  reader.Disconnect(false);
}

// Two-frame readers: both calibration sets fill 34 images, which the record
// holds at its real length.
TEST_F(CalibrationDataTest, ThirtyFourImagesFitTheRecord) {
  settings["readers"][0]["flags"] = 0x100;
  settings["readers"][0]["memory"] = 0x10000;
  Write();
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  for (int32_t i = 0; i < 34; ++i) {
    TReaderDevice::CalibrationImage image;
    image.data.assign(8, static_cast<uint8_t>(i));
    image.word = 0x40000000u | (i % 2 ? 8u : 6u);
    image.setIndex = i / 17;
    reader.calibrationTable.push_back(image);
  }
  ASSERT_EQ(reader.StoreCalibrationData(3, nullptr, 0, nullptr, 0), 0);
  EXPECT_TRUE(reader.calibrationTable.empty());
  std::vector<uint8_t> memory;
  {
    std::ifstream in(Path("bin/simreader-memory-10001111.bin"), std::ios::binary);
    memory.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  uint32_t total = 0;
  std::memcpy(&total, memory.data(), 4);
  EXPECT_EQ(total, memory.size());
  uint32_t version = 0;
  int32_t divider = 0;
  std::vector<TReaderDevice::RecordEntry> entries;
  ASSERT_TRUE(reader.ParseCalibrationRecord(memory, version, entries, divider));
  ASSERT_EQ(entries.size(), 34u);
  EXPECT_EQ(entries[33].setIndex, 1);
  EXPECT_EQ(memory[entries[33].offset], 33);
  // Files of a two-frame reader carry the set index as a prefix.
  EXPECT_EQ(reader.GetDeviceCalibrationPath(2, 1).substr(reader.GetDeviceCalibrationPath(1, 0).size()), "1_");
  reader.Disconnect(false);
}

TEST_F(CalibrationDataTest, AStoreKeepsTheFourNewestFolders) {
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  // Five older folders, oldest first.
  std::vector<std::string> old;
  for (int i = 0; i < 5; ++i) {
    const std::string folder = Path("calibration/Old/0000000" + std::to_string(i));
    WriteFile("calibration/Old/0000000" + std::to_string(i) + "/fd.dat", "12345678");
    Age(folder, 1000 - i * 100);
    old.push_back(folder);
  }
  const uint8_t data[4] = {1, 2, 3, 4};
  ASSERT_EQ(reader.StoreCalibrationData(1, nullptr, 0, data, sizeof data), 0);  // six folders now
  ASSERT_EQ(reader.StoreCalibrationData(1, nullptr, 0, data, sizeof data), 0);
  std::vector<std::pair<std::string, int64_t>> folders;
  TReaderDevice::CollectCalibrationFiles(Path("calibration"), folders);
  EXPECT_EQ(folders.size(), 4u);
  EXPECT_FALSE(fs::exists(old[0]));
  EXPECT_FALSE(fs::exists(old[1]));
  EXPECT_TRUE(fs::exists(old[4]));
  EXPECT_TRUE(fs::exists(reader.GetDeviceCalibrationPath(1, 0) + "distor.dat"));
  reader.Disconnect(false);
}

// ---- white-object calibration images --------------------------------------

// A bitmap pair of the given size and depth, filled with a gradient; owned
// by the test (freed with FreeCalibrationImages).
TRawImageContainer Gradient(int32_t width, int32_t height, int32_t bits, uint8_t seed) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<uint16_t>(bits);
  for (int i = 0; i < 256; ++i)
    info.bmiColors[i] = RGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
  const size_t stride = static_cast<size_t>((width * bits + 31) / 32 * 4);
  info.bmiHeader.biSizeImage = static_cast<uint32_t>(stride * height);
  std::vector<uint8_t> pixels(stride * height);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(seed + (i * 3) % 200);
  return TRawImageContainer{reinterpret_cast<BITMAPINFO*>(results::NewBytes(&info, sizeof info)),
                            results::NewBytes(pixels.data(), pixels.size())};
}

class WhiteObjectCalibrationTest : public CalibrationDataTest {
 protected:
  void TearDown() override {
    for (auto& entry : host.analysed) {
      TRawCalibrationImageSet one{};
      one.entries[0] = entry;
      FreeCalibrationImages(one);
    }
    FreeCalibrationImages(loaded);
    CalibrationDataTest::TearDown();
  }
  // White with its colour planes and infrared and ultraviolet without.
  void Analysed() {
    TRawCalibrationImageEntry white{6, {Gradient(32, 24, 24, 10), Gradient(16, 12, 8, 20), Gradient(16, 12, 8, 30)}};
    TRawCalibrationImageEntry infrared{24, {Gradient(32, 24, 8, 40), {}, {}}};
    TRawCalibrationImageEntry uv{128, {Gradient(32, 24, 24, 50), {}, {}}};
    host.analysed = {white, infrared, uv};
  }
  void PrepareSet() {
    FreeCalibrationImages(loaded);
    loaded = TRawCalibrationImageSet{};
    loaded.count = 3;
    loaded.entries[0].light = 6;
    loaded.entries[1].light = 24;
    loaded.entries[2].light = 128;
  }
  TRawCalibrationImageSet loaded{};
};

TEST_F(WhiteObjectCalibrationTest, StoredImagesComeBackFromTheFilesAndFromTheReader) {
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  Analysed();
  TScannedImagesList shots;
  host.notifications.clear();
  ASSERT_EQ(reader.StoreCalibrationData(2, &shots, 0, nullptr, 0), 0);
  EXPECT_EQ(host.analysedSets, std::vector<int32_t>{0});
  // Five images: white with its planes, infrared, ultraviolet.
  ASSERT_EQ(reader.calibrationTable.size(), 5u);
  EXPECT_EQ(reader.calibrationTable[0].word, 0x10000006u);
  EXPECT_EQ(reader.calibrationTable[1].word, 0x20000006u);
  EXPECT_EQ(reader.calibrationTable[2].word, 0x40000006u);
  EXPECT_EQ(reader.calibrationTable[3].word, 0x40000018u);
  EXPECT_EQ(reader.calibrationTable[4].word, 0x40000080u);
  std::vector<int64_t> progress;
  for (const auto& n : host.notifications)
    if (n.first == 9) progress.push_back(n.second);
  EXPECT_EQ(progress, (std::vector<int64_t>{60, 61, 72, 73, 84, 85}));
  const std::string folder = reader.GetDeviceCalibrationPath(2, 0);
  for (const char* file : {"0x00000006_L.bmp", "0x00000006_R.bmp", "0x00000006_B.bmp", "0x00000018_L.bmp",
                           "0x00000080_L.bmp", "fd.dat"})
    EXPECT_TRUE(fs::exists(folder + file)) << file;
  ASSERT_EQ(reader.StoreCalibrationData(3, nullptr, 0, nullptr, 0), 0);

  // Files older than the reader's memory are rebuilt from it.
  for (const char* file : {"0x00000006_L.bmp", "0x00000006_R.bmp", "0x00000006_B.bmp", "0x00000018_L.bmp",
                           "0x00000080_L.bmp"})
    Age(folder + file, 600);
  PrepareSet();
  ClearJournal();
  int32_t walked = -1;
  EXPECT_TRUE(reader.LoadCalibrationData(2, &loaded, &walked, 0));
  EXPECT_EQ(walked, 5);
  EXPECT_EQ(Count("cmd 14"), 2u);
  // The calibration records are packed: their pointers are read into locals.
  const BITMAPINFO* planeImage = loaded.entries[0].images[1].bmi;
  ASSERT_NE(planeImage, nullptr);
  EXPECT_EQ(planeImage->bmiHeader.biWidth, 16);
  EXPECT_EQ(loaded.entries[0].images[0].bmi->bmiHeader.biWidth, 32);
  EXPECT_EQ(loaded.entries[0].images[0].bmi->bmiHeader.biXPelsPerMeter, reader.ResolutionPpm());
  EXPECT_EQ(loaded.entries[2].images[0].bmi->bmiHeader.biBitCount, 24);
  const BITMAPINFO* infraredPlane = loaded.entries[1].images[1].bmi;
  EXPECT_EQ(infraredPlane, nullptr);  // no planes for infrared
  // Now the files are fresh: they load without the reader's memory.
  reader.ClearCalibrationData(0);
  PrepareSet();
  ClearJournal();
  {
    tavrin_test::LogCapture log;
    EXPECT_TRUE(reader.LoadCalibrationData(2, &loaded, nullptr, 0));
    EXPECT_EQ(log.count("Color calibration loaded, all files found"), 1u);
  }
  EXPECT_EQ(Count("cmd 14"), 0u);
  ASSERT_NE(+loaded.entries[1].images[0].bits, nullptr);
  // An obsolete ultraviolet image alone: false, without the reader's memory.
  Age(folder + "0x00000080_L.bmp", 600);
  PrepareSet();
  {
    tavrin_test::LogCapture log;
    EXPECT_FALSE(reader.LoadCalibrationData(2, &loaded, nullptr, 0));
    EXPECT_EQ(log.count("Color calibration loaded with errors"), 1u);
  }
  EXPECT_EQ(Count("cmd 14"), 0u);
  reader.Disconnect(false);
}

// Readers whose lights are shot as two frames name their files with a set
// prefix inside the reader's folder; the images of the second set still come
// back from the reader's memory once their files are too old.
TEST_F(WhiteObjectCalibrationTest, TheSecondSetOfATwoFrameReaderComesBackFromTheReader) {
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  reader.deviceFlags |= 0x100;  // two-frame lights
  Analysed();
  TScannedImagesList shots;
  ASSERT_EQ(reader.StoreCalibrationData(2, &shots, 0, nullptr, 0), 0);
  ASSERT_EQ(reader.StoreCalibrationData(2, &shots, 1, nullptr, 0), 0);
  ASSERT_EQ(reader.StoreCalibrationData(3, nullptr, 0, nullptr, 0), 0);
  const std::string prefix = reader.GetDeviceCalibrationPath(2, 1);
  for (const char* file : {"0x00000006_L.bmp", "0x00000006_R.bmp", "0x00000006_B.bmp", "0x00000018_L.bmp",
                           "0x00000080_L.bmp"})
    Age(prefix + file, 600);
  PrepareSet();
  ClearJournal();
  EXPECT_TRUE(reader.LoadCalibrationData(2, &loaded, nullptr, 1));
  EXPECT_EQ(Count("cmd 14"), 2u);
  const uint8_t* bits = loaded.entries[0].images[0].bits;  // packed record: read into a local
  EXPECT_NE(bits, nullptr);
  EXPECT_FALSE(reader.IsCalibrationFileObsolete(prefix + "0x00000006_L.bmp"));
  reader.Disconnect(false);
}

TEST_F(WhiteObjectCalibrationTest, AFailedAnalysisIsNotCalibrated) {
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  host.analysisWorks = false;
  TScannedImagesList shots;
  tavrin_test::LogCapture log;
  EXPECT_EQ(reader.StoreCalibrationData(2, &shots, 0, nullptr, 0), 58);
  EXPECT_EQ(log.count("Could not Analyse RAW image."), 1u);
  // A record whose image marker is set holds the distortion data only.
  std::vector<uint8_t> record(300, 0);
  const uint32_t head[] = {300, 4, 0x01020304, 1, 2, 0};
  std::memcpy(record.data(), head, sizeof head);
  std::ofstream(Path("bin/simreader-memory-10001111.bin"), std::ios::binary)
      .write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  reader.ClearCalibrationData(0);
  PrepareSet();
  EXPECT_FALSE(reader.LoadCalibrationData(2, &loaded, nullptr, 0));
  EXPECT_EQ(+loaded.entries[0].images[0].bmi, nullptr);
  uint32_t distortion = 0;
  int32_t count = 0;
  EXPECT_TRUE(reader.LoadCalibrationData(1, &distortion, &count, 0));
  EXPECT_EQ(distortion, 0x01020304u);
  reader.Disconnect(false);
}

// ---- the display summary ------------------------------------------------------

class DisplaySummaryTest : public SimulatedReaderTest {
 protected:
  std::vector<std::string> Pictures() {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(Path("bin")))
      if (entry.path().filename().string().rfind("simreader-display-", 0) == 0) out.push_back(entry.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The picture's pixel (blue, green, red) at x, y counted from the top.
  static std::array<int, 3> Pixel(const std::string& path, int x, int y, int* width, int* height) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    imaging::CImageHelperLib helper;
    if (helper.DecodeMemory(bytes.data(), bytes.size()) != 0 || !helper.heldImage()) return {-1, -1, -1};
    const auto* image = reinterpret_cast<const TRawImageContainer*>(helper.heldImage()->buffer);
    const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
    *width = h.biWidth;
    *height = std::abs(h.biHeight);
    const int64_t stride = (h.biWidth * h.biBitCount + 31) / 32 * 4;
    const uint8_t* p = image->bits + (*height - 1 - y) * stride + x * (h.biBitCount / 8);
    return {p[0], p[1], p[2]};
  }
};

TEST_F(DisplaySummaryTest, TheSummaryAndThePageImagesReachTheDisplayAtItsSize) {
  settings["readers"][0]["flags"] = 0x4000;
  settings["readers"][0]["display"] = {320, 240};
  Write();
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  // One ultraviolet page image goes after the summary; white ones do not.
  TDib uv, white;
  ASSERT_EQ(uv.Create(640, 480, 8), S_OK);
  ASSERT_EQ(white.Create(640, 480, 24), S_OK);
  TRawImageContainer uvImage{uv.header, uv.bits}, whiteImage{white.header, white.bits};
  for (auto [light, image] : {std::pair{128u, &uvImage}, std::pair{6u, &whiteImage}}) {
    TResultContainer c{};
    c.result_type = 1;
    c.light = light;
    c.buf_length = 16;
    c.buffer = reinterpret_cast<uint8_t*>(image);
    host.images.push_back(c);
  }
  ClearJournal();
  EXPECT_FALSE(reader.ShowResultOnDisplay());
  const auto shown = Journal("display ");
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0], "display 2");
  EXPECT_EQ(shown[1], "display 1");
  EXPECT_EQ(shown[2].rfind("display 3 ", 0), 0u);
  EXPECT_EQ(shown[3].rfind("display 3 ", 0), 0u);
  EXPECT_EQ(shown[4], "display 5");
  const auto pictures = Pictures();
  ASSERT_EQ(pictures.size(), 2u);
  // No results: "No MRZ" grey, "Document not recognized" red, "LEXICAL"
  // green, "AUTHENTICITY" grey; the marker centres as the layout puts them.
  int baseline = 0;
  int y = 10;
  const std::vector<std::pair<std::string, std::array<int, 3>>> items{{"No MRZ", {32, 32, 32}},
                                                                      {"Document not recognized", {32, 32, 255}},
                                                                      {"LEXICAL", {32, 255, 32}},
                                                                      {"AUTHENTICITY", {32, 32, 32}}};
  for (const auto& [text, colour] : items) {
    const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, 0.7, 2, &baseline);
    const int r = size.height / 2;
    y += r;
    int width = 0, height = 0;
    // Off the highlight, inside the marker (JPEG blurs the colours a little).
    const auto pixel = Pixel(pictures[0], r + 12, y + 2, &width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(pixel[k], colour[k], 64) << text << " " << k;
    y += r;
    if (2 * (r + 10) + size.width > 320) {
      y += 2 * r + 10;
    }
    y += 10;
  }
  int width = 0, height = 0;
  Pixel(pictures[1], 0, 0, &width, &height);
  EXPECT_EQ(width, 320);  // the page image fitted to the display
  reader.Disconnect(false);
}

// The chip's image results hold each image inside their graphic fields,
// whatever length their producer gave the record.
struct ChipImagesRow {
  const char* name;
  uint32_t bufLength;
};

const ChipImagesRow kChipImagesRows[] = {
    {"a chip reading's graphics", sizeof(TDocGraphicsInfo)},
    {"a mobile licence reading's graphics", 8},  // the length the mDL reading writes
};

TEST_F(DisplaySummaryTest, ChipImagesReachTheDisplay) {
  settings["readers"][0]["flags"] = 0x4000;
  settings["readers"][0]["display"] = {320, 240};
  Write();
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  TDib portrait;
  ASSERT_EQ(portrait.Create(200, 260, 24), S_OK);
  TDocGraphicField field{};
  field.FieldType = kGraphicFieldPortrait;
  field.image = TRawImageContainer{portrait.header, portrait.bits};
  TDocGraphicsInfo graphics{1, &field};
  for (const ChipImagesRow& row : kChipImagesRows) {
    SCOPED_TRACE(row.name);
    for (const std::string& picture : Pictures()) fs::remove(picture);
    host.stored.clear();
    TResultContainer chip{};
    chip.result_type = 103;
    chip.buf_length = row.bufLength;
    chip.buffer = reinterpret_cast<uint8_t*>(&graphics);
    host.stored.push_back(chip);
    ClearJournal();
    EXPECT_FALSE(reader.ShowResultOnDisplay());
    const auto shown = Journal("display ");
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[2].rfind("display 3 ", 0), 0u);
    EXPECT_EQ(shown[3].rfind("display 3 ", 0), 0u);
    EXPECT_EQ(shown[4], "display 5");
    const auto pictures = Pictures();
    ASSERT_EQ(pictures.size(), 2u);
    int width = 0, height = 0;
    Pixel(pictures[1], 0, 0, &width, &height);
    EXPECT_GT(width, 0);
    EXPECT_LE(width, 320);
    EXPECT_EQ(height, 240);  // the portrait fitted to the display
  }
  reader.Disconnect(false);
}

TEST_F(DisplaySummaryTest, AReaderWithoutADisplayIsSentNothing) {
  TCypressDevice& reader = Enumerate();
  ASSERT_TRUE(reader.Connect());
  ClearJournal();
  EXPECT_FALSE(reader.ShowResultOnDisplay());
  EXPECT_TRUE(Journal("display ").empty());
  EXPECT_TRUE(Journal("cmd 60").empty());
  reader.Disconnect(false);
}

}  // namespace
