// The reader library's registry values, named objects, power settings and
// debug files, against the platform layer pointed into a scratch folder.
#include <sys/wait.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/ScratchFolder.h"
#include "korvane/LibrarySettings.h"
#include "platform/guid.h"
#include "platform/named_lock.h"
#include "platform/named_objects.h"
#include "platform/power.h"
#include "platform/registry.h"

namespace {

namespace reg = platform::registry;
using namespace korvane;

// Checks the reader library's settings functions by writing registry values and files into a
// scratch folder and comparing what the library reads back or leaves on disk. SetUp points the
// runtime, temporary and power folders into that scratch folder, so each test has to place the
// keys and files it needs before it calls the library. The debug-file tests also switch on the
// process-wide `Capture().saveOutputs`, which TearDown sets back to 0 so that a later test starts
// without file output. Outside tools and libraries (libuuid, flock, file, OpenCV) confirm several
// results independently of the library.
class LibrarySettingsTest : public tavrin_test::ScratchFolder {
 protected:
  // The base class runs first because the paths saved below lie inside the folder it makes.
  void SetUp() override {
    ScratchFolder::SetUp();
    Save("XDG_RUNTIME_DIR", Path("runtime"));
    Save("TMPDIR", Path("tmp"));
    Save("TAVRIN_POWER_ROOT", Path("power"));
    std::filesystem::create_directories(Path("runtime"));
    std::filesystem::create_directories(Path("tmp"));
  }
  void TearDown() override {
    Capture().saveOutputs = 0;
    ScratchFolder::TearDown();
  }
  // A failed ASSERT here returns from this helper alone: the test is marked failed but carries on
  // with its next line.
  static void Dword(const char16_t* key, const char16_t* name, uint32_t value) {
    ASSERT_EQ(reg::SetDword(reg::Hive::LocalMachine, key, name, value), reg::ERROR_SUCCESS);
  }
  // Widens the path one char at a time, which is correct for ASCII paths such as the scratch
  // folder's.
  static void AppData(const std::string& folder) {
    ASSERT_EQ(reg::SetString(reg::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"AppData",
                             std::u16string(folder.begin(), folder.end())),
              reg::ERROR_SUCCESS);
  }
};

TEST_F(LibrarySettingsTest, LoggingIsOnWhenEitherKeySaysSo) {
  // -1 means the value is not written at all, so the rows tell an absent value from a stored 0.
  struct Case {
    int64_t driver, older;
    bool on;
  } cases[] = {{-1, -1, false}, {0, 1, true}, {-1, 1, true}, {1, -1, true}, {0, 0, false}};
  for (const Case& c : cases) {
    // Both keys go before each round. Otherwise the older key's 1 from the third row would still
    // be there in the fourth, {1, -1}, and that row would no longer show that the driver key is
    // enough by itself.
    reg::DeleteTree(reg::Hive::LocalMachine, kDriverKey);
    reg::DeleteTree(reg::Hive::LocalMachine, kOlderDriverKey);
    if (c.driver >= 0) Dword(kDriverKey, u"Logging", static_cast<uint32_t>(c.driver));
    if (c.older >= 0) Dword(kOlderDriverKey, u"Logging", static_cast<uint32_t>(c.older));
    EXPECT_EQ(ReadLoggingSetting(), c.on) << c.driver << " " << c.older;
  }
}

TEST_F(LibrarySettingsTest, FrequencyDividerFallsBackToTheOlderKey) {
  // A 0 in the driver key counts as not set: {3, 5} gives 3, {0, 5} gives 5, and {0, 0} leaves 0.
  struct Case {
    uint32_t driver, older;
    int32_t divider;
  } cases[] = {{3, 5, 3}, {0, 5, 5}, {0, 0, 0}, {7, 0, 7}};
  for (const Case& c : cases) {
    Dword(kDriverKey, u"FrequencyDivider", c.driver);
    Dword(kOlderDriverKey, u"FrequencyDivider", c.older);
    // No row expects -9, so the {0, 0} row also proves that a 0 is really stored through the
    // pointer.
    int32_t divider = -9;
    ReadFrequencyDividerSetting(&divider);
    EXPECT_EQ(divider, c.divider);
  }
  // A null pointer has to be tolerated; the check is that the call returns.
  ReadFrequencyDividerSetting(nullptr);
}

TEST_F(LibrarySettingsTest, WatchdogTakesOnlyFiveToSixtySeconds) {
  struct Case {
    uint32_t value, result;
  } cases[] = {{4, 60}, {61, 60}, {5, 5}, {60, 60}, {30, 30}, {0, 60}};
  for (const Case& c : cases) {
    Dword(kDriverKey, u"WatchDogTimerTimeout", c.value);
    // Starts at the default of 60. The limits are inclusive: 5 and 60 are taken as they are, while
    // 0, 4 and 61 end at 60.
    uint32_t seconds = 60;
    ReadWatchDogTimerTimeout(&seconds);
    EXPECT_EQ(seconds, c.result) << c.value;
  }
  ReadWatchDogTimerTimeout(nullptr);
}

TEST_F(LibrarySettingsTest, OtherDriverValuesAndAMissingHiveReadAsZero) {
  // Nothing has been written yet, so these two reads cover the missing hive.
  EXPECT_FALSE(ReadCameraI2CSetting());
  EXPECT_EQ(ReadSaveOutputsSetting(), 0u);
  // 2 rather than 1, to show that the camera setting is true for a value other than 1.
  // SaveOutputs, in contrast, comes back as the number itself.
  Dword(kDriverKey, u"CameraI2CforQR61", 2);
  Dword(kDriverKey, u"SaveOutputs", 3);
  EXPECT_TRUE(ReadCameraI2CSetting());
  EXPECT_EQ(ReadSaveOutputsSetting(), 3u);
  // A value of another type counts as absent.
  reg::SetString(reg::Hive::LocalMachine, kDriverKey, u"SaveOutputs", u"3");
  EXPECT_EQ(ReadSaveOutputsSetting(), 0u);
  // This setting lives under the application's key, the one AppData writes to, and not under the
  // driver key.
  ASSERT_EQ(reg::SetDword(reg::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"CPUPowerState", 1),
            reg::ERROR_SUCCESS);
  EXPECT_TRUE(ReadCpuPowerStateSetting());
}

// The GUID as stored, and the same GUID in RFC 9562 order for libuuid.
struct Guids {
  uint8_t stored[16];
  uuid_t display;
};

Guids SampleGuid() {
  Guids g{};
  const uint8_t display[16] = {0x6A, 0x98, 0x6B, 0x4E, 0x3A, 0xFB, 0x4C, 0x5C,
                               0x8B, 0xAD, 0xB8, 0x9C, 0x7D, 0x64, 0xCA, 0xD4};
  std::memcpy(g.display, display, 16);
  // The first three groups are stored low byte first, the last eight bytes in display order. The
  // display bytes 6A 98 6B 4E are therefore stored as 4E 6B 98 6A, 3A FB as FB 3A, and 8B AD stays
  // 8B AD.
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) g.stored[i] = display[order[i]];
  return g;
}

TEST_F(LibrarySettingsTest, GuidTextsMatchLibuuid) {
  const Guids g = SampleGuid();
  // A GUID text has 36 characters, plus one for the terminating zero.
  char upper[37], lower[37];
  uuid_unparse_upper(g.display, upper);
  uuid_unparse_lower(g.display, lower);
  const GUID guid = platform::GuidFromStoredBytes(g.stored);
  EXPECT_EQ(platform::GuidRegistryText(guid), "{" + std::string(upper) + "}");
  EXPECT_EQ(platform::GuidCanonicalText(guid), std::string(lower));
  // Both names carry the upper-case text in braces. Other processes find the object by this exact
  // name, so a change of case or prefix would split them from the library.
  EXPECT_EQ(ReaderSemaphoreName(g.stored), "Global\\TAVRIN_SDK_{" + std::string(upper) + "}");
  EXPECT_EQ(PassportEventName(g.stored), "RdrPassUSBEvent_Passport{" + std::string(upper) + "}");
  // Without a GUID the event has the bare prefix as its name, without empty braces.
  EXPECT_EQ(PassportEventName(nullptr), "RdrPassUSBEvent_Passport");
  // Both byte orders must lead to the same GUID, which fails if either conversion swaps the wrong
  // groups.
  EXPECT_EQ(platform::GuidRegistryText(platform::GuidFromDisplayBytes(g.display)),
            platform::GuidRegistryText(guid));
}

TEST_F(LibrarySettingsTest, TheReaderEventIsOneEventOfTheProcessRegistry) {
  const Guids g = SampleGuid();
  // Two holders are created from one GUID and a third handle is opened by name. Setting the event
  // through the third must wake the second, which works only if all three refer to one event.
  PassportEvent signaller, waiter;
  CreatePassportEvent(signaller, g.stored);
  CreatePassportEvent(waiter, g.stored);
  ASSERT_EQ(signaller.valid, 1);
  ASSERT_EQ(waiter.valid, 1);
  platform::named::NamedEvent byName(PassportEventName(g.stored).c_str());
  EXPECT_TRUE(byName.Set());
  // Waits up to 1000 ms; 1 means the event was signalled.
  EXPECT_EQ(platform::named::Objects().waitEvent(waiter.handle, 1000), 1);
  ClosePassportEvent(signaller);
  ClosePassportEvent(waiter);
  EXPECT_EQ(waiter.valid, 0);
  EXPECT_EQ(waiter.handle, nullptr);
  ClosePassportEvent(waiter);  // a closed holder stays closed
}

TEST_F(LibrarySettingsTest, TheSemaphoreIsHeldOnceAndReleasedByGuid) {
  const Guids g = SampleGuid();
  // The count covers the whole process, so the test compares against its starting value instead of
  // assuming 0.
  const size_t before = HeldReaderSemaphores();
  EXPECT_EQ(AcquireReaderSemaphore(g.stored), 0);
  // The semaphore is not recursive: a second request from the same process is refused and adds no
  // entry to the count.
  EXPECT_EQ(AcquireReaderSemaphore(g.stored), -1);
  EXPECT_EQ(HeldReaderSemaphores(), before + 1);
  const uint8_t zero[16] = {};
  ReleaseReaderSemaphore(zero);  // no entry carries it: nothing happens
  EXPECT_EQ(HeldReaderSemaphores(), before + 1);
  // Another process sees it held.
  const pid_t child = ::fork();
  // `_exit` ends the child without running the parent's test clean-up or flushing its copied
  // buffers; the exit code brings the answer back, 0 for "refused".
  if (child == 0) _exit(AcquireReaderSemaphore(g.stored) == -1 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ReleaseReaderSemaphore(g.stored);
  EXPECT_EQ(HeldReaderSemaphores(), before);
  // A fresh acquire succeeds only if the release freed the lock itself and did not just drop the
  // entry from the count.
  EXPECT_EQ(AcquireReaderSemaphore(g.stored), 0);
  ReleaseReaderSemaphore(g.stored);
}

TEST_F(LibrarySettingsTest, ALockFileHeldByFlockKeepsTheSemaphoreUntilItEnds) {
  const Guids g = SampleGuid();
  std::string file = ReaderSemaphoreName(g.stored);
  // The lock file is named after the semaphore with each backslash turned into an underscore:
  // `Global\TAVRIN_SDK_{...}` becomes `Global_TAVRIN_SDK_{...}.lock`.
  for (char& c : file)
    if (c == '\\') c = '_';
  const std::string lockFile = platform::NamedLockFolder() + "/" + file + ".lock";
  // The trailing `&` lets the shell return at once while flock keeps the lock for 1.5 seconds in
  // the background.
  const std::string command = "flock '" + lockFile + "' sleep 1.5 &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // flock(1) creates the file and takes the lock a moment after it starts.
  bool seen = false;
  // Polls for up to 200 x 5 ms, one second, which is shorter than the time the lock is held.
  for (int i = 0; i < 200 && !seen; ++i) {
    seen = platform::NamedLockExists(ReaderSemaphoreName(g.stored));
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(seen);
  EXPECT_EQ(AcquireReaderSemaphore(g.stored), -1);
  int32_t result = -1;
  // Tries for up to 600 x 10 ms, about six seconds, so a slow machine still gets past the 1.5
  // seconds. The loop ends at the first success, leaving one acquire to release.
  for (int i = 0; i < 600 && result != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    result = AcquireReaderSemaphore(g.stored);
  }
  EXPECT_EQ(result, 0);
  ReleaseReaderSemaphore(g.stored);
}

TEST_F(LibrarySettingsTest, PowerOptionsWriteTheKernelSettingsBestEffort) {
  std::filesystem::create_directories(Path("power/sys/module/pcie_aspm/parameters"));
  std::filesystem::create_directories(Path("power/sys/module/usbcore/parameters"));
  std::filesystem::create_directories(Path("power/dev"));
  // The files start with other values, so the checks below can tell a write from a value that was
  // already there.
  WriteFile("power/sys/module/pcie_aspm/parameters/policy", "default\n");
  WriteFile("power/sys/module/usbcore/parameters/autosuspend", "2\n");
  WriteFile("power/dev/cpu_dma_latency", "");
  auto read = [&](const std::string& relative) {
    std::ifstream in(Path(relative));
    std::string text;
    std::getline(in, text);
    return text;
  };
  // Both kernel settings are written even with flag 0; an autosuspend of -1 turns USB autosuspend
  // off.
  SetPowerOptions(0);
  EXPECT_EQ(read("power/sys/module/pcie_aspm/parameters/policy"), "performance");
  EXPECT_EQ(read("power/sys/module/usbcore/parameters/autosuspend"), "-1");
  // This platform counts as Windows 8 or later: flag 0 leaves the processor.
  EXPECT_TRUE(IsOsVersionAtLeast(0));
  EXPECT_TRUE(IsOsVersionAtLeast(2));
  EXPECT_FALSE(platform::power::ProcessorIdleStatesLocked());
  SetPowerOptions(1);
  EXPECT_TRUE(platform::power::ProcessorIdleStatesLocked());
  // The argument runs opposite to what the name suggests: 1 gives up the lock that
  // SetPowerOptions(1) took.
  SetProcessorPowerLock(1);
  EXPECT_FALSE(platform::power::ProcessorIdleStatesLocked());
  // Without the settings nothing fails.
  std::filesystem::remove_all(Path("power"));
  SetPowerOptions(1);
  EXPECT_FALSE(platform::power::ProcessorIdleStatesLocked());
}

TEST_F(LibrarySettingsTest, DebugBitmapsAreWindowsBitmaps) {
  AppData(Path("appdata"));
  std::filesystem::create_directories(Path("appdata"));
  const uint8_t pixels[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  // Saving is still off here, so the call must leave no file although the folder exists.
  SaveBitmapFile(pixels, 2, 2, 8, "Korvane", "frame");
  EXPECT_FALSE(std::filesystem::exists(Path("appdata/Korvane/frame.bmp")));  // SaveOutputs not set
  Capture().saveOutputs = 1;
  // The size is a 14-byte file header, a 40-byte info header, 256 palette entries of 4 bytes and
  // the rows. At width 2 each row grows from 2 to 4 bytes, so two rows again take 8.
  struct Case {
    int32_t width, height;
    uintmax_t size;
    uint8_t bottomLeft, topRight;
  } cases[] = {
      // 4 x 2: headers, grey palette and the rows exactly as given.
      {4, 2, 14 + 40 + 1024 + 8, 10, 80},
      // 2 x 2: rows padded to 4 bytes (unpadded, no reader takes the file).
      {2, 2, 14 + 40 + 1024 + 8, 10, 40},
  };
  for (const Case& c : cases) {
    const std::string name = "frame" + std::to_string(c.width);
    SaveBitmapFile(pixels, c.width, c.height, 8, "Korvane", name);
    const std::string file = Path("appdata/Korvane/" + name + ".bmp");
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), c.size);
    // file(1) and OpenCV both read the result, so the header is judged by programs that share no
    // code with the writer.
    const std::string command = "file -b '" + file + "' > '" + Path("file.txt") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream described(Path("file.txt"));
    std::string what;
    std::getline(described, what);
    EXPECT_NE(what.find("PC bitmap, Windows 3.x format"), std::string::npos) << what;
    EXPECT_NE(what.find(std::to_string(c.width) + " x " + std::to_string(c.height) + " x 8"), std::string::npos)
        << what;
    // IMREAD_UNCHANGED keeps the single grey channel; the default would convert to three channels
    // and make the `uint8_t` access below read the wrong bytes.
    const cv::Mat image = cv::imread(file, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(image.empty()) << c.width;
    EXPECT_EQ(image.cols, c.width);
    EXPECT_EQ(image.rows, c.height);
    // Bottom-up rows: the first row given is the bottom row.
    EXPECT_EQ(image.at<uint8_t>(c.height - 1, 0), c.bottomLeft);
    EXPECT_EQ(image.at<uint8_t>(0, c.width - 1), c.topRight);
  }
  // Empty sub-folder or name, or a name that leaves the folder: nothing.
  SaveBitmapFile(pixels, 2, 2, 8, "", "x");
  SaveBitmapFile(pixels, 2, 2, 8, "Korvane", "");
  // Joined to the sub-folder, this name would end up as appdata/escape.bmp, one level above.
  SaveBitmapFile(pixels, 2, 2, 8, "Korvane", "../escape");
  EXPECT_FALSE(std::filesystem::exists(Path("appdata/escape.bmp")));
  // Just the JPEG start and end markers: the data is written as given, so four bytes make a
  // four-byte file.
  const uint8_t jpeg[4] = {0xFF, 0xD8, 0xFF, 0xD9};
  SaveJpegFile(jpeg, 4, "Korvane", "frame");
  EXPECT_EQ(std::filesystem::file_size(Path("appdata/Korvane/frame.jpg")), 4u);
}

TEST_F(LibrarySettingsTest, WithoutAppDataTheFilesLiveInAPrivateFolder) {
  Capture().saveOutputs = 1;
  const std::string folder = DebugFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.rfind(Path("tmp"), 0), 0u) << folder;
  // The folder must have exactly mode 0700, open to its owner and to nobody else.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // Test data for light 9, mode 3, JPEG: "3_9.t2".
  WriteFile(folder.substr(Path("").size()) + "/3_9.t2", "ABCDE");
  // The capacity is input and output. The file has 5 bytes: a capacity of 4 is too small and
  // leaves both buffer and capacity untouched, while 5 and 64 copy the data and return 5.
  struct Case {
    uint32_t capacity;
    bool copied;
  } cases[] = {{4, false}, {5, true}, {64, true}};
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer(64, 0);
    uint32_t capacity = c.capacity;
    ReadTestDataFile(buffer.data(), &capacity, 9, 3, true);
    EXPECT_EQ(capacity, c.copied ? 5u : c.capacity);
    EXPECT_EQ(buffer[0], c.copied ? 'A' : 0);
  }
  uint32_t capacity = 64;
  std::vector<uint8_t> buffer(64, 0);
  ReadTestDataFile(buffer.data(), &capacity, 9, 3, false);  // no "3_9.t1"
  EXPECT_EQ(capacity, 64u);
  // A null buffer or a null capacity must be ignored without a crash.
  ReadTestDataFile(nullptr, &capacity, 9, 3, true);
  ReadTestDataFile(buffer.data(), nullptr, 9, 3, true);
}

}  // namespace
