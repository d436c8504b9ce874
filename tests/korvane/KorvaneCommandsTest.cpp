// The reader library's dispatcher, opening, close, model query and
// enumeration over the simulated readers, in process.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "common/LogCapture.h"
#include "common/ScratchFolder.h"
#include "devices/DeviceListRecords.h"
#include "korvane/Commands.h"
#include "korvane/DeviceRecords.h"
#include "korvane/IdentityRules.h"
#include "korvane/LibrarySettings.h"
#include "korvane/sim/SimulatedReaders.h"
#include "korvane/KorvaneTestReaders.h"

namespace {

using namespace korvane;
using korvane_test::PathOf;
using korvane_test::Reader;
using reader_list::DeviceInfoList;
using reader_list::DeviceListRecord;

class KorvaneCommandsTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    Save("XDG_RUNTIME_DIR", Path("runtime"));
    Save("TMPDIR", Path("tmp"));
    Save("TAVRIN_POWER_ROOT", Path("power"));
    Save("TAVRIN_KORVANE_SIM", Path("sim/simreader.json"));
    std::filesystem::create_directories(Path("runtime"));
    std::filesystem::create_directories(Path("tmp"));
    readers = nlohmann::json::array({Reader("53", 0xE315, 1), Reader("30", 0xE314, 2)});
    Write();
    sim::ClearCallLog();
  }
  void TearDown() override {
    DetachCleanup();
    StopUsbObserver();
    Switches().registryLogging = 0;
    Switches().logSwitch = 0;
    ScratchFolder::TearDown();
  }
  void Write() { korvane_test::WriteReaders(Path("sim"), readers); }
  std::string PathAt(size_t i) const { return PathOf(readers[i]); }
  static int32_t Plain(uint32_t command, void* parameter) { return ReaderCommandDispatcher(command, parameter, 1, 0); }
  static int32_t ByDevice(uint32_t command, void* parameter, uint64_t device) {
    return ReaderCommandDispatcher(command, parameter, 0, device);
  }
  int32_t Open(size_t i) { return Plain(1, const_cast<char*>(PathAt(i).c_str())); }
  static size_t Logged(const std::string& text) {
    const auto log = sim::CallLog();
    return static_cast<size_t>(std::count_if(log.begin(), log.end(),
                                             [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }

  nlohmann::json readers;
  tavrin_test::LogCapture capture;
};

TEST_F(KorvaneCommandsTest, UnsupportedAndUnbuiltCodesAnswerThroughBothRoutes) {
  std::vector<uint32_t> codes = {0, 5, 6, 10, 22, 28, 31, 35, 40, 44, 49, 50, 58, 64, 65, 66, 69, 87, 88, 90, 91,
                                 0x7FFFFFFF, 0xFFFFFFFF};
  for (uint32_t c = 77; c <= 85; ++c) codes.push_back(c);
  int32_t parameter[64] = {};
  for (uint32_t code : codes) {
    EXPECT_EQ(Plain(code, parameter), kUnsupported) << code;
    EXPECT_EQ(ByDevice(code, parameter, 0x1234), kUnsupported) << code;
    EXPECT_EQ(ByDevice(code, nullptr, 0), kUnsupported) << code;
  }
  // The identity, memory and service commands refuse a null parameter.
  for (uint32_t code : {43u, 55u, 59u, 67u, 68u, 71u, 76u, 86u}) {
    EXPECT_EQ(Plain(code, nullptr), kUnsupported) << code;
    EXPECT_EQ(ByDevice(code, nullptr, 0x1234), kUnsupported) << code;
  }
  EXPECT_TRUE(sim::CallLog().empty());
}

TEST_F(KorvaneCommandsTest, TwoReadersGetTheMainAndAListRecord) {
  const int32_t first = Open(0);
  const int32_t second = Open(1);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_NE(first, second);
  DevicePtr main = Registry().Main();
  EXPECT_TRUE(main->Opened());
  EXPECT_EQ(main->Handle(), static_cast<uint64_t>(first));
  EXPECT_EQ(main->Path(), PathAt(0));
  ASSERT_EQ(Registry().List().size(), 1u);
  DevicePtr listed = Registry().List()[0];
  EXPECT_EQ(listed->Handle(), static_cast<uint64_t>(second));
  EXPECT_EQ(Registry().OpenCount(), 2);
  // The record's identity: byte 53 with chip 0x0265, its serial number.
  EXPECT_EQ(main->deviceType.load(), 53u);
  EXPECT_EQ(main->chipId.load(), 0x0265u);
  EXPECT_EQ(main->serialNumber.load(), 0x11EB1234u);
  EXPECT_EQ(main->lightVersion.load(), 0x2D10u);
  EXPECT_EQ(listed->deviceType.load(), 30u);
  uint32_t code = 0;
  EXPECT_EQ(Plain(3, &code), 0);
  EXPECT_EQ(code, 0xD681110u);
  EXPECT_EQ(ByDevice(3, &code, static_cast<uint64_t>(second)), 0);
  EXPECT_EQ(code, 0xD578115u);
  EXPECT_EQ(ByDevice(3, &code, static_cast<uint64_t>(first)), 0);
  EXPECT_EQ(code, 0xD681110u);
  EXPECT_EQ(FindReaderDeviceByPath(PathAt(1)), listed);
  std::string upper = PathAt(1);
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(FindReaderDeviceByPath(upper), nullptr);
  // The full opening brought up lights and sensor and started the sensor timer.
  EXPECT_EQ(Logged(PathAt(0) + " initialize 1100 1"), 1u);
  EXPECT_EQ(Logged(PathAt(0) + " sensorcmd 8"), 1u);
  EXPECT_EQ(HeldReaderSemaphores(), 2u);

  EXPECT_EQ(ByDevice(2, nullptr, static_cast<uint64_t>(second)), 0);
  EXPECT_TRUE(Registry().List().empty());
  EXPECT_EQ(ByDevice(2, nullptr, static_cast<uint64_t>(second)), kUnsupported);
  EXPECT_EQ(Plain(2, nullptr), 0);
  EXPECT_EQ(main->Handle(), kClosedHandle);
  EXPECT_FALSE(main->Opened());
  EXPECT_EQ(main->Path(), PathAt(0));  // the path stays
  EXPECT_EQ(ByDevice(3, &code, static_cast<uint64_t>(first)), kUnsupported);
  EXPECT_EQ(Plain(3, &code), -1);  // the main record has no reader
  EXPECT_EQ(Registry().OpenCount(), 0);
  EXPECT_EQ(HeldReaderSemaphores(), 0u);
  // Close switched the indicator and every light off, then closed the device.
  EXPECT_EQ(Logged(PathAt(0) + " lightcmd 5 0 1 0"), 1u);
  EXPECT_EQ(Logged(PathAt(0) + " lightcmd 15 767"), 1u);
  EXPECT_EQ(Logged(PathAt(0) + " light 0 255 1"), 1u);
}

TEST_F(KorvaneCommandsTest, OneGuidTwiceIsRefusedUntilClosed) {
  readers.push_back(Reader("53", 0xE315, 3));  // same memory image: same GUID
  Write();
  Switches().logSwitch = 1;  // the openings apply the log switch to the logger
  capture.take();
  ASSERT_GT(Open(0), 0);
  EXPECT_EQ(Open(2), -1);
  EXPECT_EQ(capture.count("RP_FX_Init: Semaphore already exist"), 1u);
  EXPECT_TRUE(Registry().List().empty());
  // A second process opening the same reader is refused as well.
  StopUsbObserver();
  const pid_t child = ::fork();
  if (child == 0) _exit(Open(0) == -1 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Plain(2, nullptr), 0);
  EXPECT_GT(Open(2), 0);
}

TEST_F(KorvaneCommandsTest, InitializeFailuresMapToTheirAnswers) {
  // "no thread": the initialisation raises, as when a part's thread cannot
  // be made.
  struct Case {
    nlohmann::json initialize;
    int32_t result;
  } cases[] = {{-20, kDocumentDuringCalibration}, {-14, kDriverTooOld}, {-15, kDriverTooOld}, {-7, -1}, {"no thread", -1}};
  for (const Case& c : cases) {
    readers[0]["initialize"] = c.initialize;
    Write();
    EXPECT_EQ(Open(0), c.result) << c.initialize;
    EXPECT_FALSE(Registry().Main()->Opened());
    EXPECT_EQ(Registry().OpenCount(), 0);
    EXPECT_EQ(HeldReaderSemaphores(), 0u);  // the semaphore went back
  }
  // None of the refusals keeps the reader from opening.
  readers[0].erase("initialize");
  Write();
  EXPECT_GT(Open(0), 0);
  EXPECT_EQ(Plain(2, nullptr), 0);
}

TEST_F(KorvaneCommandsTest, FailedReadsAndMissingPartsRefuseTheOpening) {
  struct Case {
    const char* key;
    nlohmann::json value;
  } cases[] = {{"failRead", {1}}, {"failRead", {4}}, {"failRead", {5}}, {"failChip", true}, {"noLight", true}};
  for (const Case& c : cases) {
    nlohmann::json r = Reader("53", 0xE315, 1);
    r[c.key] = c.value;
    readers[0] = r;
    Write();
    EXPECT_EQ(Open(0), -1) << c.key << c.value;
    EXPECT_FALSE(Registry().Main()->Opened());
    EXPECT_EQ(HeldReaderSemaphores(), 0u);
  }
  // The shorter openings need no chip or identity, but a light controller
  // and an initialisation that does not raise.
  readers[0] = Reader("53", 0xE315, 1);
  readers[0]["noLight"] = true;
  Write();
  EXPECT_EQ(Plain(19, const_cast<char*>(PathAt(0).c_str())), -1);
  EXPECT_FALSE(Registry().Main()->Opened());
  readers[0] = Reader("53", 0xE315, 1);
  readers[0]["initialize"] = "no thread";
  Write();
  EXPECT_EQ(Plain(72, const_cast<char*>(PathAt(0).c_str())), -1);
  EXPECT_FALSE(Registry().Main()->Opened());
  readers[0] = Reader("53", 0xE315, 1);
  readers[0]["noLight"] = true;
  Write();
  readers[0]["noLight"] = false;
  readers[0]["failChip"] = true;
  Write();
  const int32_t simple = Plain(19, const_cast<char*>(PathAt(0).c_str()));
  ASSERT_GT(simple, 0);
  EXPECT_EQ(Registry().Main()->serialNumber.load(), 0u);
  EXPECT_EQ(Registry().Main()->deviceType.load(), 53u);
  const int32_t checked = Plain(72, const_cast<char*>(PathAt(1).c_str()));
  ASSERT_GT(checked, 0);
  EXPECT_EQ(Logged(PathAt(1) + " initialize 1100 0"), 1u);
  EXPECT_EQ(HeldReaderSemaphores(), 0u);
  EXPECT_EQ(ByDevice(2, nullptr, static_cast<uint64_t>(checked)), 0);
  EXPECT_EQ(Plain(2, nullptr), 0);
}

TEST_F(KorvaneCommandsTest, ASensorThatWillNotStopStillLetsTheReaderClose) {
  readers[0]["sensorWontStop"] = true;
  Write();
  ASSERT_GT(Open(0), 0);
  EXPECT_EQ(Plain(2, nullptr), 0);
  EXPECT_EQ(Logged(PathAt(0) + " sensor stop"), 1u);
  EXPECT_EQ(Logged(PathAt(0) + " uninitialize"), 2u);  // the probe's and the close's
  EXPECT_EQ(Logged(PathAt(0) + " close"), 2u);
  EXPECT_FALSE(Registry().Main()->Opened());
  EXPECT_EQ(Registry().Main()->Reader(), nullptr);
  EXPECT_GT(Open(0), 0);
}

TEST_F(KorvaneCommandsTest, AnUnknownModelHasNoId) {
  readers[0] = Reader("23", 0xE315, 1);
  Write();
  ASSERT_GT(Open(0), 0);
  uint32_t code = 0xABCD;
  EXPECT_EQ(Plain(3, &code), kUnsupported);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(Plain(3, nullptr), kUnsupported);
}

TEST_F(KorvaneCommandsTest, RegisteredCallbackTypesAreAppliedToANewReader) {
  static std::atomic<int> calls{0};
  KRVXCallback callback = [](uint64_t, uint32_t, int32_t, void*) { ++calls; };
  EXPECT_EQ(Plain(61, reinterpret_cast<void*>(callback)), 0);
  for (int32_t type : {1, 2, 3, 6, 1}) Values().Register(type);
  EXPECT_EQ(Values().RegisteredTypes(), (std::vector<int32_t>{1, 2, 3, 6}));
  const int32_t handle = Open(0);
  ASSERT_GT(handle, 0);
  for (const char* command : {" sensorcmd 10", " sensorcmd 11", " sensorcmd 12"})
    EXPECT_EQ(Logged(PathAt(0) + command), 1u) << command;
  EXPECT_EQ(Logged("observer watch " + std::to_string(handle)), 1u);
  EXPECT_TRUE(UsbObserverRunning());
  // The reader goes away: the observer reports its handle as removed.
  static std::atomic<uint64_t> removed{0};
  KRVXCallback onRemoval = [](uint64_t device, uint32_t event, int32_t, void*) {
    if (event == KRVXCB_USBDEATTACH) removed = device;
  };
  Plain(61, reinterpret_cast<void*>(onRemoval));
  readers[0]["present"] = false;
  Write();
  for (int i = 0; i < 500 && removed.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(removed.load(), static_cast<uint64_t>(handle));
  // A reader that arrives is reported too.
  static std::atomic<int> arrivals{0};
  KRVXCallback onArrival = [](uint64_t, uint32_t event, int32_t, void*) {
    if (event == KRVXCB_USBATTACH) ++arrivals;
  };
  Plain(61, reinterpret_cast<void*>(onArrival));
  readers.push_back(Reader("30", 0xE315, 9));
  Write();
  for (int i = 0; i < 500 && arrivals.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(arrivals.load(), 1);
  // Without a callback nothing is registered and the types are cleared.
  EXPECT_EQ(Plain(61, nullptr), 0);
  EXPECT_TRUE(Values().RegisteredTypes().empty());
  EXPECT_EQ(Values().deviceCallback.load(), nullptr);
  // A removed reader closes cleanly and leaves no record behind.
  EXPECT_EQ(Plain(2, nullptr), 0);
  EXPECT_FALSE(UsbObserverRunning());
}

TEST_F(KorvaneCommandsTest, SupportedReadersFillTheFixedList) {
  readers[0]["connection"] = 0;
  readers.push_back(Reader("53", 0xE237, 4));  // PID not supported: not listed
  Write();
  auto list = std::make_unique<DeviceListRecord>();
  for (uint8_t mode : {0, 1}) {
    std::memset(list.get(), 0, sizeof *list);
    ASSERT_EQ(Plain(mode == 0 ? 11 : 42, list.get()), 0);
    EXPECT_EQ(list->deviceType[0], 0xD681110);
    EXPECT_EQ(list->deviceType[1], 0xD578115);
    EXPECT_EQ(list->deviceType[2], 0);
    EXPECT_EQ(std::string(list->path[0]), PathAt(0));
    EXPECT_EQ(std::string(list->pathCopy[1]), PathAt(1));
    EXPECT_EQ(list->path[2][0], 0);
    // Modes 50, 49 over connection code 0: 50, 0 and the extra flag.
    EXPECT_EQ(list->modes[0][0], 50);
    EXPECT_EQ(list->modes[0][1], 0);
    EXPECT_EQ(list->extraFlags[0], 1);
    EXPECT_EQ(list->modes[1][0], 7);
    EXPECT_EQ(list->modes[1][1], 29);
    EXPECT_EQ(list->extraFlags[1], 0);
    EXPECT_EQ(list->serialNumber[0], 0x11EB1234u);
    EXPECT_EQ(list->firmwareVersion[0], 0x0105);
    EXPECT_EQ(list->freeEeprom[0], 0xE000);
    // Byte 53: bits 2 and 18; abilities 20, 24, 25; JPEG capable.
    const uint32_t flags = static_cast<uint32_t>(list->deviceFlags[0]);
    EXPECT_EQ(flags, (1u << 2) | (1u << 18) | (1u << 4) | (1u << 3) | (1u << 14) | (1u << 13));
    EXPECT_EQ(list->lightMask[0], static_cast<int32_t>(GetListLightMask(0x27, 0xD681110, 0x0265)));
    uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(list->guid[0], zero, 16) != 0, mode == 1);
    if (mode == 1) {
      EXPECT_EQ(list->guid[0][0], 0x53);
    }
  }
}

TEST_F(KorvaneCommandsTest, AnUnknownModelEndsTheFixedList) {
  readers = nlohmann::json::array({Reader("53", 0xE315, 1), Reader("23", 0xE315, 2), Reader("30", 0xE314, 3)});
  Write();
  auto list = std::make_unique<DeviceListRecord>();
  std::memset(list.get(), 0, sizeof *list);
  ASSERT_EQ(Plain(42, list.get()), 0);
  EXPECT_EQ(list->deviceType[0], 0xD681110);
  EXPECT_EQ(list->deviceType[1], 0);
  EXPECT_EQ(std::string(list->path[1]), PathAt(1));
  EXPECT_EQ(list->path[2][0], 0);
}

TEST_F(KorvaneCommandsTest, WithoutReadersTheListIsClearedAndTheRecordsAreRefused) {
  readers = nlohmann::json::array();
  Write();
  auto list = std::make_unique<DeviceListRecord>();
  std::memset(list.get(), 0x5A, sizeof *list);
  ASSERT_EQ(Plain(11, list.get()), 0);
  for (size_t i = 0; i < reader_list::kSlots; ++i) {
    EXPECT_EQ(list->deviceType[i], 0);
    EXPECT_EQ(list->path[i][0], 0);
    EXPECT_EQ(list->modes[i][5], 0);
    EXPECT_EQ(list->lightMask[i], 0);
    EXPECT_EQ(list->extraFlags[i], 0);
  }
  DeviceInfoList info{reinterpret_cast<reader_list::DeviceInfoRecord*>(0x1), 77};
  EXPECT_EQ(Plain(54, &info), kNoDeviceConnected);
  EXPECT_EQ(info.count, 77);
  EXPECT_EQ(Plain(89, &info), kNoDeviceConnected);
}

TEST_F(KorvaneCommandsTest, EveryDriverDeviceGetsAnInformationRecord) {
  readers.push_back(Reader("53", 0xE237, 4));  // listed here, whatever its PID
  readers[2]["memoryImage"] = "reader-23.bin";
  Write();
  {
    // The time of day of the first reader's identity: hour, minute, second
    // and milliseconds after its GUID and date (the image's first entry).
    std::fstream image(Path("sim/reader-53.bin"), std::ios::in | std::ios::out | std::ios::binary);
    const uint16_t timeOfDay[4] = {9, 41, 7, 250};
    image.seekp(8 + 3 + 24);
    image.write(reinterpret_cast<const char*>(timeOfDay), sizeof timeOfDay);
  }
  for (uint8_t mode : {0, 1}) {
    DeviceInfoList info{nullptr, 0};
    ASSERT_EQ(Plain(mode == 0 ? 54 : 89, &info), 0);
    ASSERT_EQ(info.count, 3);
    ASSERT_NE(info.records, nullptr);
    const reader_list::DeviceInfoRecord& r = info.records[0];
    EXPECT_EQ(r.recordSize, 844);
    EXPECT_EQ(std::string(r.path), PathAt(0));
    EXPECT_EQ(std::string(r.description), "Simulated reader 53");
    EXPECT_EQ(r.guid[0], 0x53);
    EXPECT_EQ(r.deviceTime[0], 2024);
    EXPECT_EQ(r.deviceTime[1], 11);
    EXPECT_EQ(r.deviceTime[3], 14);
    EXPECT_EQ(r.deviceTime[4], 9);
    EXPECT_EQ(r.deviceTime[5], 41);
    EXPECT_EQ(r.deviceTime[6], 7);
    EXPECT_EQ(r.deviceTime[7], 250);
    EXPECT_EQ(r.hardwareIdLength, 8);
    EXPECT_EQ(r.hardwareId[7], 0x53);
    EXPECT_EQ(r.firmwareVersion, 0x0105);
    EXPECT_EQ(r.simpleDeviceType, 37);
    EXPECT_EQ(r.lightMask, 0x27);
    EXPECT_EQ(r.lightSetCode, 0);
    EXPECT_EQ(r.abilityGroup1, 1);
    EXPECT_EQ(std::string(r.labelSerial), "LBL-53-0053");
    EXPECT_EQ(r.featureFlags, 1 | 4);
    EXPECT_EQ(r.displayType, 2);
    EXPECT_EQ(r.serialNumber, mode == 0 ? 0x11EB1234u : 0xFFFFFFFFu);
    EXPECT_EQ(r.userData[0], 0x40);
    EXPECT_EQ(r.settingsStatus[0], 0xE9);  // 2025 low byte
    EXPECT_EQ(r.magneticData, 0x00C0FFEE);
    EXPECT_EQ(r.i2cWord, 0x1234);
    EXPECT_EQ(r.lensType, 1);
    EXPECT_EQ(std::string(r.spectrometerSerial, strnlen(r.spectrometerSerial, 32)), "SPM-53");
    const uint8_t zero[28] = {};
    EXPECT_EQ(std::memcmp(r.reserved1, zero, sizeof r.reserved1), 0);
    // The PID of a light set: its own lights, unchanged.
    EXPECT_EQ(info.records[2].simpleDeviceType, 27);
    EXPECT_EQ(info.records[2].lightMask, 0x18EF);
    EXPECT_EQ(info.records[2].lightSetCode, 16);
    EXPECT_EQ(info.records[2].featureFlags, 0);
  }
  EXPECT_TRUE(UsbObserverRunning());
}

TEST_F(KorvaneCommandsTest, OnlyTheFirstFiftyDevicesAreListed) {
  readers = nlohmann::json::array();
  for (int port = 0; port < 52; ++port) readers.push_back(Reader("30", 0xE314, port));
  Write();
  DeviceInfoList info{nullptr, 0};
  ASSERT_EQ(Plain(89, &info), 0);
  ASSERT_EQ(info.count, 50);
  EXPECT_EQ(std::string(info.records[49].path), PathAt(49));
  auto list = std::make_unique<DeviceListRecord>();
  std::memset(list.get(), 0, sizeof *list);
  ASSERT_EQ(Plain(11, list.get()), 0);
  EXPECT_EQ(std::string(list->path[49]), PathAt(49));
  EXPECT_EQ(list->deviceType[49], 0xD578115);
}

TEST_F(KorvaneCommandsTest, AFailedReadEndsTheInformationListAtItsRecord) {
  readers[0]["failRead"] = {18};
  Write();
  DeviceInfoList info{nullptr, 0};
  EXPECT_EQ(Plain(54, &info), kDeviceFailed);
  ASSERT_EQ(info.count, 2);
  EXPECT_EQ(info.records[0].recordSize, 844);
  EXPECT_EQ(info.records[1].recordSize, 0);
  readers[0]["failRead"] = {4};
  Write();
  auto list = std::make_unique<DeviceListRecord>();
  std::memset(list.get(), 0, sizeof *list);
  EXPECT_EQ(Plain(11, list.get()), kDeviceFailed);
}

TEST_F(KorvaneCommandsTest, TwoInformationListsAtOnceFreeNothingTwice) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < 10; ++i) {
        DeviceInfoList info{nullptr, 0};
        if (ReaderCommandDispatcher(t % 2 ? 54 : 89, &info, 1, 0) != 0 || info.count != 2) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(KorvaneCommandsTest, LookupsStaySafeWhileReadersOpenAndClose) {
  std::atomic<bool> stop{false};
  std::thread lookups([&] {
    while (!stop) {
      for (uint64_t h = 0x4000; h < 0x4100; ++h) {
        if (DevicePtr r = FindReaderDevice(0, h)) (void)r->Path();
        uint32_t code = 0;
        ReaderCommandDispatcher(3, &code, 0, h);
      }
    }
  });
  for (int i = 0; i < 10; ++i) {
    const int32_t a = Open(0);
    const int32_t b = Open(1);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(ByDevice(2, nullptr, static_cast<uint64_t>(b)), 0);
    EXPECT_EQ(Plain(2, nullptr), 0);
  }
  stop = true;
  lookups.join();
  EXPECT_TRUE(Registry().List().empty());
}

TEST_F(KorvaneCommandsTest, BadInputNeverCrashes) {
  EXPECT_EQ(Plain(1, nullptr), -1);
  EXPECT_EQ(Plain(19, nullptr), -1);
  EXPECT_EQ(Plain(72, nullptr), -1);
  for (uint32_t code : {11u, 20u, 42u, 54u, 89u}) EXPECT_EQ(Plain(code, nullptr), kUnsupported) << code;
  // The main record has no reader yet: that is reported before the output.
  EXPECT_EQ(Plain(3, nullptr), -1);
  EXPECT_EQ(ByDevice(2, nullptr, 0xDEAD), kUnsupported);
  uint32_t code = 0;
  EXPECT_EQ(ByDevice(3, &code, 0xDEAD), kUnsupported);
  EXPECT_EQ(ByDevice(3, &code, 0), kUnsupported);
  EXPECT_EQ(ByDevice(3, &code, kClosedHandle), kUnsupported);
  // A path longer than a record keeps is cut, not overrun.
  const std::string longPath = PathAt(0) + std::string(600, 'x');
  EXPECT_EQ(Plain(1, const_cast<char*>(longPath.c_str())), -1);
  // A reader removed before its opening completes leaves nothing open.
  readers[0]["present"] = false;
  Write();
  EXPECT_EQ(Open(0), -1);
  EXPECT_FALSE(Registry().Main()->Opened());
  EXPECT_EQ(HeldReaderSemaphores(), 0u);
}

TEST_F(KorvaneCommandsTest, ARemovalDuringCommandsLeavesNoDanglingRecord) {
  const int32_t first = Open(0);
  const int32_t second = Open(1);
  ASSERT_GT(second, 0);
  readers[1]["present"] = false;
  Write();
  uint32_t code = 0;
  EXPECT_EQ(ByDevice(3, &code, static_cast<uint64_t>(second)), kChipVersionUnread);
  EXPECT_EQ(ByDevice(2, nullptr, static_cast<uint64_t>(second)), 0);
  EXPECT_EQ(ByDevice(3, &code, static_cast<uint64_t>(second)), kUnsupported);
  EXPECT_TRUE(Registry().List().empty());
  EXPECT_EQ(ByDevice(3, &code, static_cast<uint64_t>(first)), 0);
}

TEST_F(KorvaneCommandsTest, OnlyDriverPathsOfTheOwnReadersOpen) {
  const std::string cls = "{6a986b4e-3afb-4c5c-8bad-b89c7d64cad4}";
  struct Case {
    std::string path;
    bool opens;
  } cases[] = {
      {"\\\\?\\usb#vid_04b4&pid_e315#1#" + cls, true},
      {"\\\\?\\usb#vid_1234&pid_e200#1#" + cls, true},
      {"\\\\?\\usb#vid_04b4&pid_8613#1#" + cls, true},
      {"\\\\?\\usb#vid_1234&pid_8613#1#" + cls, false},
      {"\\\\?\\usb#vid_04b4&pid_c006#1#" + cls, true},
      {"\\\\?\\usb#vid_04b4&pid_c006#1#{6A986B4E-3AFB-4C5C-8BAD-B89C7D64CAD4}", false},
      {"\\\\?\\usb#vid_04b4&pid_e4", false},
      {"\\\\?\\usb#pid_e315", false},
      {"", false},
  };
  nlohmann::json all = nlohmann::json::array();
  for (const Case& c : cases) all.push_back({{"path", c.path}, {"pid", 0xE315}, {"memoryImage", "reader-53.bin"}});
  readers = all;
  Write();
  for (const Case& c : cases) EXPECT_EQ(OpenReaderDevice(c.path.c_str(), 0) != nullptr, c.opens) << c.path;
  EXPECT_EQ(OpenReaderDevice(nullptr, 0), nullptr);
}

TEST_F(KorvaneCommandsTest, TheLogSwitchReachesOpenReadersUnlessTheRegistryFixedIt) {
  ASSERT_GT(Open(0), 0);
  ASSERT_GT(Open(1), 0);
  sim::ClearCallLog();
  uint8_t on = 1;
  EXPECT_EQ(Plain(20, &on), 0);
  EXPECT_EQ(Logged(" log 1"), 2u);
  EXPECT_EQ(Switches().logSwitch.load(), 1);
  Switches().registryLogging = 1;
  uint8_t off = 0;
  capture.take();
  EXPECT_EQ(Plain(20, &off), 0);
  EXPECT_EQ(capture.count("RP_FX_SetLog: Log is switched on in the registry. END"), 1u);
  EXPECT_EQ(Switches().logSwitch.load(), 1);
  EXPECT_EQ(Logged(" log 0"), 0u);
}

}  // namespace
