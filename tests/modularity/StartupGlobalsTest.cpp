/*
 * Checks the state that the modularity code keeps for a whole process: data folders, the API lock,
 * numbered event messages, library names and the values built at load. Because that state outlives
 * a single test, order matters: the folder test reads the starting values before it sets new ones,
 * and the JSON test puts the null value back. Cases that need a second caller start a real thread
 * with std::async, and the case that needs fresh start-up values runs in a child process. The last
 * test loads the main library and counts what else came into the process with it.
 */
#include "modularity/StartupGlobals.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "common/ScratchFolder.h"
#include "common/text/UtfConvert.h"
#include "modularity/ApiLock.h"
#include "modularity/ErrorCodes.h"
#include "modularity/EventQueue.h"
#include "modularity/ReaderLibraryNames.h"

namespace {

using namespace common::modularity;
using namespace std::chrono_literals;

class StartupGlobalsTest : public tavrin_test::ScratchFolder {};

TEST_F(StartupGlobalsTest, CalibrationFolderStartsUnderTheApplicationDataFolder) {
  const std::string appData = Path("xdg-data") + "/Tavrin/Orvessa (x64)";
  // The starting value has a lower-case folder name and no closing slash; after the setter below
  // it is "Calibration/" with a capital and a slash. Only the setter's folders are checked on
  // disk.
  EXPECT_EQ(WStrToUtf8(CalibrationFolder()), appData + "/calibration");
  EXPECT_TRUE(ArchDataFolder().empty());

  SetDataFoldersFromAppData("");  // no folder: unchanged
  EXPECT_EQ(WStrToUtf8(CalibrationFolder()), appData + "/calibration");

  SetDataFoldersFromAppData(appData);
  EXPECT_EQ(WStrToUtf8(CalibrationFolder()), appData + "/Calibration/");
  EXPECT_EQ(WStrToUtf8(ArchDataFolder()), appData + "/ArchData/");
  EXPECT_TRUE(std::filesystem::is_directory(appData + "/Calibration"));
  EXPECT_TRUE(std::filesystem::is_directory(appData + "/ArchData"));
}

// Without an application-data folder (XDG_DATA_HOME names a file) there is
// no calibration folder, not "calibration" below the working folder. A fresh
// process makes the folders anew.
TEST_F(StartupGlobalsTest, NoCalibrationFolderWithoutAnApplicationDataFolder) {
  // The threadsafe style runs the test binary again for the child instead of only forking, so its
  // start-up code sees the changed XDG_DATA_HOME. A plain fork would inherit the folders this
  // process already has.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WriteFile("a-file", "");
  Save("XDG_DATA_HOME", Path("a-file"));
  EXPECT_EXIT(std::exit(CalibrationFolder().empty() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(ApiLock, AnotherThreadGetsBusyTheOwnerReenters) {
  EXPECT_EQ(kApiBusy, 14);
  // begin() and end() come from separate calls, so ErrorCodeTable() must give the same lasting
  // table each time for the two iterators to match.
  auto busy = std::find_if(ErrorCodeTable().begin(), ErrorCodeTable().end(),
                           [](const ErrorCodeRecord& r) { return r.name == u"ZOMA_Error_Busy"; });
  ASSERT_NE(busy, ErrorCodeTable().end());
  EXPECT_EQ(busy->code, kApiBusy);

  // Held through a pointer so that reset() can release the lock in the middle of the test.
  auto held = std::make_unique<ApiLockGuard>();
  ASSERT_TRUE(held->owns());
  {
    ApiLockGuard again;  // a call from within a callback on the same thread
    EXPECT_TRUE(again.owns());
  }
  // std::launch::async matters: a deferred call would run inside get() on this thread, which owns
  // the lock, and would answer true. The false answer also shows that the end of the nested guard
  // did not release the outer one.
  auto other = std::async(std::launch::async, [] { return ApiLockGuard().owns(); });
  EXPECT_FALSE(other.get());

  std::atomic<bool> entered{false};
  // `entered` is set only after the guard's constructor returns, so it stays false for as long as
  // the waiter is blocked.
  auto waiter = std::async(std::launch::async, [&] {
    ApiLockGuard wait(ApiLockGuard::Mode::Wait);
    entered = true;
    return wait.owns();
  });
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  EXPECT_FALSE(entered);
  // The release has to come before waiter.get(), or both threads would wait for each other.
  held.reset();
  EXPECT_TRUE(waiter.get());
  EXPECT_TRUE(ApiLockGuard().owns());
}

TEST(EventQueue, NamedMessagesAndPostingAcrossThreads) {
  const uint32_t synchro = RegisterEventMessage(kSynchroMessageName);
  EXPECT_GE(synchro, 0xC000u);
  EXPECT_LE(synchro, 0xFFFFu);
  // The same text gives the same number again; the empty name below gets 0, which lies outside the
  // 0xC000 to 0xFFFF range of real messages.
  EXPECT_EQ(RegisterEventMessage(u"WM_TAVRIN_READER_SYNCHRO_CHECK"), synchro);
  EXPECT_NE(RegisterEventMessage(u"another message"), synchro);
  EXPECT_EQ(RegisterEventMessage(u""), 0u);

  EventQueue queue;
  EXPECT_FALSE(queue.Post(synchro));  // closed until opened
  queue.Open();
  auto posted = std::async(std::launch::async, [&] { return queue.Post(synchro, 7, -3); });
  auto event = queue.Wait(5s);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->message, synchro);
  EXPECT_EQ(event->wParam, 7u);
  EXPECT_EQ(event->lParam, -3);
  EXPECT_TRUE(posted.get());
  // One event was accepted and Wait took it; the post refused while the queue was closed must not
  // turn up later.
  EXPECT_FALSE(queue.Poll());

  auto waiting = std::async(std::launch::async, [&] { return queue.Wait(10s).has_value(); });
  // Gives the other thread time to block in Wait, so that Close has a waiter to wake.
  std::this_thread::sleep_for(20ms);
  queue.Close();  // wakes the waiter with nothing
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(queue.Post(synchro));
}

TEST(ReaderLibraryNames, BaseNamesOfTheReaderFamilies) {
  auto names = ReaderLibraryNames();
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names.front().baseName, "Lobrent");
  EXPECT_EQ(names.back().baseName, "Dulcett");
  EXPECT_EQ(ReaderLibraryBaseName("ThirdPartyDevice"), "Hestle");
  EXPECT_EQ(ReaderLibraryBaseName("TTwainDevice"), "TavrinReaderTwain");
  EXPECT_EQ(ReaderLibraryBaseName("Korvane"), "");
  EXPECT_EQ(ReaderLibraryFileName("Lobrent"), "libLobrent.so");
  for (const auto& n : names) EXPECT_NE(n.baseName, "Korvane");
}

TEST(StartupDefaults, ValuesBuiltAtLoad) {
  EXPECT_TRUE(GetExternalJson().isNull());
  Json::Value host;
  host["processParam"]["scenario"] = "Mrz";
  SetExternalJson(host);
  EXPECT_EQ(GetExternalJson()["processParam"]["scenario"].asString(), "Mrz");
  // Back to null, the value the first check of this test expects when it is repeated in one
  // process.
  SetExternalJson(Json::Value());

  const SerialOutputSettings& serial = SerialPortOutputSettings();
  EXPECT_TRUE(serial.serialNumber.empty());
  EXPECT_EQ(serial.transBegin, std::vector<uint8_t>{0x1C});
  EXPECT_EQ(serial.transEnd, std::vector<uint8_t>{0x1D});
  EXPECT_EQ(serial.mrzBegin, std::vector<uint8_t>{0x02});
  EXPECT_EQ(serial.mrzEnd, std::vector<uint8_t>{0x03});
  EXPECT_EQ(serial.strEnd, std::vector<uint8_t>{0x0D});
  EXPECT_TRUE(serial.needLastStrEnd);
  EXPECT_EQ(serial.baudRate, 9600u);
  EXPECT_EQ(serial.dataBits, 8);
  EXPECT_FALSE(serial.portOpen);

  EXPECT_EQ(kDefaultKeyboardModifier, "ALT");
  EXPECT_EQ(kLivenessFrameKeys[4], "ignoreFaceResult");
  EXPECT_DOUBLE_EQ(kPi, 3.14159265358979323846);
}

TEST(StartupDefaults, LoadingThreadNumber) {
  // Built on the thread that runs the static initialisers: the main thread,
  // whose number is the process's.
  BuildStartupGlobals();
  EXPECT_EQ(LoadingThreadIdText(), std::to_string(::getpid()));
  // A second thread must get the stored text, not a number of its own: on Linux only the main
  // thread's number equals the process number.
  auto other = std::async(std::launch::async, [] { return LoadingThreadIdText(); });
  EXPECT_EQ(other.get(), std::to_string(::getpid()));
}

// Walks all objects loaded in the process and counts those whose path contains the fragment. The
// callback is a plain C function pointer and cannot capture, so fragment and count travel through
// the void pointer; returning 0 keeps the walk going.
int CountLoaded(const char* fragment) {
  struct Search {
    const char* fragment;
    int count;
  } search{fragment, 0};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name && std::strstr(info->dlpi_name, s->fragment)) ++s->count;
        return 0;
      },
      &search);
  return search.count;
}

TEST_F(StartupGlobalsTest, MainLibraryLoadsAndUnloadsWithoutLoadingOtherLibraries) {
  void* lib = dlopen((std::string(TAVRIN_BIN_DIR) + "/libLumtar40.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // Counted while the library is still open, and over the whole process, so a reader library
  // linked into the test program itself would also make this fail.
  for (const auto& n : ReaderLibraryNames()) EXPECT_EQ(CountLoaded(ReaderLibraryFileName(n.baseName).c_str()), 0);
  EXPECT_EQ(CountLoaded("libKorvane"), 0);
  EXPECT_EQ(CountLoaded("libWltRS"), 0);
  EXPECT_EQ(dlclose(lib), 0);
}

}  // namespace
