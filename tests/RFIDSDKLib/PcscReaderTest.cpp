// The reader manager and the readers over the simulated PC/SC layer: the
// maker's reader with its escapes, thresholds, baud rates and card
// properties, the status thread, and a BAC read through a connected reader.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>

#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/rfid_session.h"
#include "chipemu/card_emulator.h"
#include "platform/pcsc.h"
#include "platform/registry.h"
#include "Scratch.h"
#include "Threads.h"
#include "support/Threads.h"

namespace fs = std::filesystem;
using platform::pcsc::ScopedSimulatedReader;
using platform::pcsc::SimulatedCard;
using platform::pcsc::SimulatedMakersReader;
using Bytes = std::vector<uint8_t>;

namespace {

// A maker's reader on the simulated layer and a session that records its
// notifications; the registry lives in a private folder.
class Readers : public ::testing::Test {
 protected:
  // The manager is not built here. A test first sets the firmware, registry values or sysfs files
  // it needs, and the first call of Manager() then builds readers that see them, so settings made
  // after that call need a refresh or a new manager.
  Readers() : maker_(card_), reader_(card_) {
    dir_ = fs::temp_directory_path() / ("pcscreaders-" + std::to_string(::getpid()) + "-" +
                                        tavrin_test::ScratchTestName());
    fs::create_directories(dir_);
    ::setenv("TAVRIN_REGISTRY_DIR", dir_.c_str(), 1);
    // No devices of this machine: an empty sysfs unless a test makes one.
    ::setenv("TAVRIN_SYSFS_ROOT", (dir_ / "sys").c_str(), 1);
    session_.SetNotificationCallback([this](uint32_t code, uint64_t value) {
      // Notifications arrive on the status threads as well as on the test's own thread, so notes_
      // is touched under mutex_. Waking the waiters after each entry lets WaitFor look again at
      // the whole list.
      std::lock_guard<std::mutex> lock(mutex_);
      notes_.push_back({code, value});
      changed_.notify_all();
    });
  }
  ~Readers() override {
    // The manager has to go first. Its threads call the session's callback, which uses mutex_,
    // changed_ and notes_; these are declared after manager_ and would otherwise be destroyed
    // ahead of it. The registry folder is also still there while the threads end.
    manager_.reset();
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    ::unsetenv("TAVRIN_SYSFS_ROOT");
    fs::remove_all(dir_);
  }
  TTavrinPSCSManager& Manager() {
    // Built on first use and kept until manager_.reset(); a reset followed by another call gives a
    // test a new manager that reads the simulated reader's present settings. References to readers
    // or devices of the old manager end with the reset.
    if (!manager_) manager_ = std::make_unique<TTavrinPSCSManager>(&session_, &commandLock_);
    return *manager_;
  }
  size_t Count(uint32_t code, uint64_t value) {
    // Counts what has been recorded up to now and does not wait. For a note that comes from a
    // status thread, call WaitFor first; otherwise a count of 0 may only mean that it has not come
    // yet.
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count(notes_.begin(), notes_.end(), std::pair<uint32_t, uint64_t>{code, value}));
  }
  // Waits for a notification from the status thread (an event, not a delay).
  bool WaitFor(uint32_t code, uint64_t value) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate searches all notes since the last clear, so a note that came before the call
    // returns true at once, and an old one satisfies a wait meant for a second event. After 30
    // seconds without a match the answer is false.
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::find(notes_.begin(), notes_.end(), std::pair<uint32_t, uint64_t>{code, value}) != notes_.end();
    });
  }
  std::vector<Bytes> EscapeInputs(uint8_t code) const {
    std::vector<Bytes> out;
    // The inputs come out in the order they were sent, so size() tells how often a code was sent
    // and back() is the latest input.
    for (const auto& c : maker_.calls)
      if (c.code == code) out.push_back(c.input);
    return out;
  }

  // Declared before maker_ and reader_ because both are constructed from it, and members are
  // initialized in the order of their declaration.
  SimulatedCard card_;
  SimulatedMakersReader maker_;
  ScopedSimulatedReader reader_;
  TRFIDThread session_;
  // The lock the chip interface's commands run under.
  std::recursive_mutex commandLock_;
  // The manager is given the addresses of session_ and commandLock_, so both must outlive it.
  std::unique_ptr<TTavrinPSCSManager> manager_;
  fs::path dir_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<uint32_t, uint64_t>> notes_;
};

TEST_F(Readers, ReaderFirmwareAndSerialFromTheEscapes) {
  // Both values are set before the first Manager() call, because the reader object already holds
  // them when the manager has been built; no connection is made in this test.
  maker_.firmwareMajor = 21;
  maker_.serial = 4242;
  ASSERT_EQ(Manager().Count(), 1u);
  TTavrinPCSCReader& r = *Manager().readers[0];
  EXPECT_TRUE(r.IsMakersReader());
  EXPECT_EQ(r.firmwareMajor, 21);
  EXPECT_EQ(r.serialNumber, 4242);
  EXPECT_EQ(Manager().FindReaderBySN(4242), 0);
  EXPECT_EQ(Manager().FindReaderBySN(0), -1);
  EXPECT_EQ(Manager().FindReader("Tavrin Contactless Reader 0", ""), 0);
  EXPECT_EQ(Manager().FindReader("other", "Contactless"), 0) << "a reader without a device matches the alternative";
  EXPECT_EQ(Manager().FindReader("other", ""), -1);
}

TEST_F(Readers, NewFirmwareTunnelsFirst) {
  // The two rows sit on either side of the limit: 21.0 is tunnelled and 20.9 is not, so the major
  // number decides and a high minor number does not lift a reader over it.
  struct Case {
    uint8_t major, minor;
    bool tunnelFirst;
  } cases[] = {{21, 0, true}, {20, 9, false}};
  for (const Case& c : cases) {
    maker_.firmwareMajor = c.major;
    maker_.firmwareMinor = c.minor;
    maker_.calls.clear();
    manager_.reset();
    Manager();
    // Code 124 is the escape whose first use is examined. The call list was emptied before the new
    // manager was built, so the entry found comes from this row's firmware and not from the row
    // before.
    const auto& serialCall = std::find_if(maker_.calls.begin(), maker_.calls.end(),
                                          [](const auto& call) { return call.code == 124; });
    ASSERT_NE(serialCall, maker_.calls.end());
    EXPECT_EQ(serialCall->tunnelled, c.tunnelFirst) << int(c.major) << "." << int(c.minor);
  }
}

TEST_F(Readers, OldFirmwareIsReportedAndTheConnectionGoesAhead) {
  // The limits hold within a major number: 5.24 is old and 5.25 is not, 10.15 is old and 10.16 is
  // not. 9.0 is not reported although it is below 10.16, and neither is 11.0.
  struct Case {
    uint8_t major, minor;
    bool old;
  } cases[] = {{5, 24, true}, {5, 25, false}, {10, 15, true}, {10, 16, false}, {11, 0, false}, {9, 0, false}};
  for (const Case& c : cases) {
    maker_.firmwareMajor = c.major;
    maker_.firmwareMinor = c.minor;
    manager_.reset();
    // The list is emptied without the lock, which is sound only because the manager, and with it
    // the status threads that add notes, went in the line before. Without the clear, an old row's
    // note would be counted in the next row too.
    notes_.clear();
    EXPECT_EQ(Manager().ConnectReader(0), 1u);
    EXPECT_EQ(Count(0x10000, RFID_Error_OldFirmware), c.old ? 1u : 0u) << int(c.major) << "." << int(c.minor);
    EXPECT_EQ(Manager().CurrentReaderIndex(), 0);
  }
}

TEST_F(Readers, ThresholdsFromTheRegistry) {
  using platform::registry::Hive;
  // A threshold holds the major number in its high word and the minor number in its low word:
  // 0x00060000 is 6.0, and the default 0x000A0010 is 10.16. The value must be stored before the
  // manager is built.
  ASSERT_EQ(platform::registry::SetDword(Hive::CurrentUser, u"Software\\Tavrin\\Pellamy", u"ValidFW_Old", 0x00060000),
            0);
  maker_.firmwareMajor = 5;
  // 5.30 passes the default limit of 5.25, so the one notification expected below can only come
  // from the registry's higher limit of 6.0.
  maker_.firmwareMinor = 30;
  EXPECT_EQ(Manager().validFirmwareOld, 0x00060000u);
  EXPECT_EQ(Manager().validFirmware, 0x000A0010u) << "an absent value keeps its default";
  Manager().ConnectReader(0);
  EXPECT_EQ(Count(0x10000, RFID_Error_OldFirmware), 1u);
}

TEST_F(Readers, BaudRateCodes) {
  // The same rate bits can give different codes: 0x40 becomes code 6 on firmware 30 but falls back
  // to 3 on firmware 25, the code that 0x08 gives there.
  struct Case {
    uint32_t bits;
    uint8_t major;
    uint8_t code;
  } cases[] = {{0x08, 25, 3}, {0x40, 30, 6}, {0x40, 25, 3}, {0x02, 25, 1}};
  for (const Case& c : cases) {
    maker_.firmwareMajor = c.major;
    maker_.calls.clear();
    manager_.reset();
    // The rate has to be in the session before ConnectReader, since connecting is what sends
    // escape 114. The code travels in the first of four bytes, the other three being zero.
    session_.operationalBaudRate = c.bits;
    ASSERT_EQ(Manager().ConnectReader(0), 1u);
    const auto sent = EscapeInputs(114);
    ASSERT_EQ(sent.size(), 1u) << c.bits;
    EXPECT_EQ(sent[0], (Bytes{c.code, 0, 0, 0})) << c.bits;
    // Asking again with an unchanged rate adds no escape, so the count stays at 1. The new manager
    // in each row is what makes the code go out again.
    Manager().readers[0]->SetBaudRate();
    EXPECT_EQ(EscapeInputs(114).size(), 1u) << "the same code is sent once";
  }
}

TEST_F(Readers, CardPropertiesOfTypeAAndTypeB) {
  // 20 is the highest major number without the second properties block, so the first block is read
  // in full here while ReadPropertiesExt2 is refused.
  maker_.firmwareMajor = 20;
  maker_.extraRates = 3;
  maker_.mifareSupport = 1;
  maker_.mifareMemory = 1024;
  TTavrinPCSCReader& r = *Manager().readers[0];
  ASSERT_EQ(Manager().ConnectReader(0), 1u);
  const CardProperties* p = nullptr;
  ASSERT_EQ(r.ReadPropertiesExt(&p), 1u);
  EXPECT_EQ(p->RFID_Type, 1u);
  EXPECT_EQ(p->Baudrate1, 0x0F);
  EXPECT_EQ(p->Baudrate2, 0x0F);
  EXPECT_EQ(p->UIDLength, 7);
  EXPECT_EQ(p->SAK, 0x20);
  EXPECT_EQ(p->BitRateS, 4);
  EXPECT_EQ(p->Support_Mifare, 1u);
  EXPECT_EQ(p->MifareMemory, 1024u);
  const uint8_t* block2 = nullptr;
  EXPECT_EQ(r.ReadPropertiesExt2(&block2), RFID_Error_NotAvailable) << "firmware up to 20 has no second block";

  // The type A card is let go before the simulated reader turns to type B, so the next read of the
  // properties does not build on the old connection.
  r.DocumentDone(0);
  maker_.cardType = 6;
  // An ATQB: after 0x50 come the four identifier bytes 1 to 4, which the reader reports as a UID
  // of length 4. In the rate byte 0x71 the high nibble 7 goes with 0x0F (7 * 2 + 1) and the low
  // nibble 1 with 0x03 (1 * 2 + 1).
  maker_.atqb = Bytes{0x50, 1, 2, 3, 4, 0, 0, 0, 0, 0x71, 0x01, 0, 0};
  ASSERT_EQ(r.ReadPropertiesExt(&p), 1u);
  EXPECT_EQ(p->RFID_Type, 2u);
  EXPECT_EQ(p->Baudrate1, 0x0F);
  EXPECT_EQ(p->Baudrate2, 0x03);
  EXPECT_EQ(p->UIDLength, 4);
  EXPECT_EQ(p->UID[0], 1);
  EXPECT_EQ(p->Support_4, 1u);
}

TEST_F(Readers, SecondPropertiesBlockGivesMifare4K) {
  maker_.firmwareMajor = 21;
  // These two bytes of the second block decide the outcome: with 0x01 and 0x18 the reader sets
  // ChipType_A to 2 and the memory size to 4096. Reading the block therefore also changes
  // r.properties, which the Mifare tests rely on for their sizes.
  maker_.properties2[81] = 0x01;
  maker_.properties2[82] = 0x18;
  TTavrinPCSCReader& r = *Manager().readers[0];
  const uint8_t* block2 = nullptr;
  ASSERT_EQ(r.ReadPropertiesExt2(&block2), 1u);
  EXPECT_EQ(block2[82], 0x18);
  EXPECT_EQ(r.properties.ChipType_A, 2u);
  EXPECT_EQ(r.properties.MifareMemory, 4096u);
}

TEST_F(Readers, DocumentDoneModes) {
  TTavrinPCSCReader& r = *Manager().readers[0];
  ASSERT_TRUE(r.ConnectCard());
  EXPECT_EQ(session_.connectedChannel, r.card.get());
  // Mode -3 leaves the card object in place, while mode 0 frees it. The session holds a plain
  // pointer to that object, so it must be cleared together with it or the next command would use a
  // freed channel.
  r.DocumentDone(-3);
  EXPECT_NE(r.card, nullptr);
  const size_t escapes = maker_.calls.size();
  r.DocumentDone(0);
  EXPECT_EQ(r.card, nullptr);
  EXPECT_EQ(session_.connectedChannel, nullptr);
  EXPECT_EQ(maker_.calls.size(), escapes) << "nothing is sent to the reader";
}

TEST_F(Readers, LayerParametersAndRawEscape) {
  maker_.firmwareMajor = 21;
  maker_.parameters[40] = Bytes(100, 0x5A);
  TTavrinPCSCReader& r = *Manager().readers[0];
  Layer14Param request, answer;
  request.code = 40;
  // On the way in, length is the room the caller has for the answer. With 10 for a parameter of
  // 100 bytes the call still returns 1 but leaves data as it was, so a caller can't tell from the
  // return value alone that the data was delivered.
  answer.length = 10;
  answer.data = {1, 2, 3};
  EXPECT_EQ(r.Layer14ParamGet(&request, &answer), 1u);
  EXPECT_EQ(answer.data, (Bytes{1, 2, 3})) << "too large for the capacity: untouched";
  answer.length = 200;
  EXPECT_EQ(r.Layer14ParamGet(&request, &answer), 1u);
  EXPECT_EQ(answer.data, Bytes(100, 0x5A));
  EXPECT_EQ(answer.status, 1u);
  EXPECT_EQ(r.Layer14ParamGet(&request, nullptr), RFID_Error_InvalidParameter);
  Layer14Param set;
  set.code = 1;
  set.length = 1;
  set.data = {1};
  EXPECT_EQ(r.Layer14ParamSet(&set), 1u);
  // Setting parameter 1 also updates the reader object's own copy: the 1 that was sent shows up as
  // the lowest bit of detectionMode.
  EXPECT_EQ(r.detectionMode & 1, 1u);

  // A raw command carries its own prefix: the six letters, 0xFF, then the escape code 124 and
  // three zero bytes. It is sent as it stands with mode -1, and the four bytes that come back are
  // reported in answerLength; mode 1 is refused.
  const uint8_t raw[] = {'T', 'a', 'v', 'r', 'i', 'n', 0xFF, 124, 0, 0, 0};
  TRFIDRawCommand cmd;
  cmd.mode = -1;
  cmd.data = raw;
  cmd.dataLength = sizeof raw;
  uint16_t sw = 1;
  ASSERT_EQ(r.EscapeRaw(&cmd, &sw), 1u);
  EXPECT_EQ(sw, 0);
  EXPECT_EQ(cmd.answerLength, 4u);
  cmd.mode = 1;
  EXPECT_EQ(r.EscapeRaw(&cmd, &sw), RFID_Error_NotAvailable);

  maker_.firmwareMajor = 20;
  // This reset frees the reader that r refers to, so the last check fetches the reader again from
  // the new manager. With firmware 20 the same request that succeeded above is refused.
  manager_.reset();
  EXPECT_EQ(Manager().readers[0]->Layer14ParamSet(&set), RFID_Error_PCSC_ReaderNotAvailable);
}

TEST_F(Readers, RefreshKeepsReaderObjectsAndDisconnectIsIdempotent) {
  // The address is kept to show that a refresh reuses the object of a reader that is still there.
  // Callers may hold such a pointer across Refresh(), but not across the reader's unplugging.
  TTavrinPCSCReader* before = Manager().readers[0].get();
  EXPECT_EQ(Manager().DisconnectReader(0, false), RFID_Error_AlreadyDone);
  ASSERT_EQ(Manager().ConnectReader(0), 1u);
  Manager().Refresh();
  ASSERT_EQ(Manager().Count(), 1u);
  EXPECT_EQ(Manager().readers[0].get(), before);
  EXPECT_TRUE(before->Connected()) << "a refresh leaves the connected reader connected";
  EXPECT_EQ(Manager().ConnectReader(5), RFID_Error_PCSC_ReaderNotAvailable);
  EXPECT_EQ(Manager().DisconnectReader(0, false), 1u);
  // One notification for two calls of DisconnectReader: the first found nothing connected,
  // answered AlreadyDone and notified nobody.
  EXPECT_EQ(Count(0x20000, 0), 1u);
}

TEST_F(Readers, StatusThreadReportsPresence) {
  // The card is away when the reader connects, so the arrival is a change that the running status
  // thread has to detect.
  card_.SetPresent(false);
  ASSERT_EQ(Manager().ConnectReader(0), 1u);
  card_.SetPresent(true);
  ASSERT_TRUE(WaitFor(0x10001, 1));
  // Read straight after the wait: the session's flag is already set by the time the notification
  // for it has been recorded.
  EXPECT_EQ(session_.cardPresent.load(), 1);
  card_.SetPresent(false);
  ASSERT_TRUE(WaitFor(0x10001, 0));
  EXPECT_EQ(Manager().DisconnectReader(0, false), 1u);
  EXPECT_EQ(session_.cardPresent.load(), 0);
}

// The PC/SC threads this process runs now (the watcher, the card-status
// threads).
size_t PcscThreads() { return tavrin_test::ThreadsNamed("tv-pcsc-"); }

// The threads end while the reader stays connected: its disconnection still
// comes after.
TEST_F(Readers, StoppedThreadsLeaveTheConnectionForItsDisconnection) {
  card_.SetPresent(false);
  ASSERT_EQ(Manager().ConnectReader(0), 1u);
  card_.SetPresent(true);
  ASSERT_TRUE(WaitFor(0x10001, 1));
  ASSERT_EQ(tavrin_test::StartedThreadCount(PcscThreads, size_t{2}), 2u) << "the watcher and the card-status thread";
  // Stopping the threads does not touch the connection or the current reader. DisconnectReader
  // must therefore cope with a status thread that has already ended, and still notify once.
  Manager().StopThreads();
  EXPECT_EQ(tavrin_test::SettledThreadCount(PcscThreads, size_t{0}), 0u);
  TTavrinPCSCReader* reader = Manager().CurrentReader();
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(reader->Connected());
  EXPECT_EQ(Manager().DisconnectReader(0, false), 1u);
  EXPECT_EQ(Count(0x20000, 0), 1u) << "the disconnection's notification";
  EXPECT_FALSE(reader->Connected());
}

// The manager and its threads go before a replaced call table does, and the
// table the test replaced comes back, also when an assertion ends the test
// early.
struct RestoreCalls {
  std::unique_ptr<TTavrinPSCSManager>& manager;
  const platform::pcsc::CallTable* table;
  ~RestoreCalls() {
    manager.reset();
    platform::pcsc::SetCalls(table);
  }
};

// Contexts established and released through a counting table over the
// simulated one.
struct ContextCount {
  static inline const platform::pcsc::CallTable* base = nullptr;
  // Atomic because contexts are opened and released on the manager's threads as well as on the
  // test's. Only successful calls count, so 0 at the end means that each context obtained was
  // given back.
  static inline std::atomic<int> open{0};
  static LONG Establish(DWORD scope, LPCVOID a, LPCVOID b, LPSCARDCONTEXT context) {
    const LONG rc = base->EstablishContext(scope, a, b, context);
    if (rc == SCARD_S_SUCCESS) ++open;
    return rc;
  }
  static LONG Release(SCARDCONTEXT context) {
    const LONG rc = base->ReleaseContext(context);
    if (rc == SCARD_S_SUCCESS) --open;
    return rc;
  }
};

// A host callback that throws ends the status thread; the thread's own
// context is released on that way out as on every other.
TEST_F(Readers, StatusThreadEndedByAThrowingCallbackReleasesItsContext) {
  const platform::pcsc::CallTable* simulated = &platform::pcsc::Calls();
  platform::pcsc::CallTable counting = *simulated;
  ContextCount::base = simulated;
  ContextCount::open = 0;
  counting.EstablishContext = &ContextCount::Establish;
  counting.ReleaseContext = &ContextCount::Release;
  platform::pcsc::SetCalls(&counting);
  std::atomic<bool> thrown{false};
  // Declared after counting and thrown, so it is destroyed before them. The manager's threads,
  // which call through the table and the callback, are then gone while both still exist.
  const RestoreCalls restore{manager_, simulated};
  // This replaces the fixture's recording callback, so notes_ stays empty and Count and WaitFor
  // are of no use in this test. Codes other than 0x10001 return early, which leaves the exception
  // to the card-status thread's report.
  session_.SetNotificationCallback([&](uint32_t code, uint64_t) {
    if (code != 0x10001) return;
    {
      // The flag is set under mutex_, so the test can't check it and fall asleep between the
      // change and the wake-up. The block ends before the throw, and the mutex is free by then.
      std::lock_guard<std::mutex> lock(mutex_);
      thrown = true;
      changed_.notify_all();
    }
    throw std::runtime_error("host callback failed");
  });
  card_.SetPresent(false);
  ASSERT_EQ(Manager().ConnectReader(0), 1u);
  card_.SetPresent(true);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return thrown.load(); }));
  }
  // The status thread has already ended by its exception, yet the disconnection succeeds as usual.
  // The count is read only after the manager is gone too, since the watcher holds a context of its
  // own.
  EXPECT_EQ(Manager().DisconnectReader(0, false), 1u);
  manager_.reset();
  EXPECT_EQ(ContextCount::open.load(), 0);
}

// A table over the simulated one whose first status wait of one reader (the
// watcher's pseudo-reader, or the card-status thread's reader) answers a
// code at once, as a service that is gone does. The next wait records the
// retry pauses the thread had begun by then and the context it waits on,
// and goes on to the simulated layer like every later one. The first wait
// is held until the test has named the thread's stop request. Contexts are
// numbered, so that a new one can be told from the old.
struct FailingWait {
  static inline const platform::pcsc::CallTable* base = nullptr;
  static inline std::mutex mutex;
  static inline std::condition_variable changed;
  static inline std::string reader;
  static inline LONG code = SCARD_S_SUCCESS;
  // The stop request of the thread under test. While it is null the first wait is held, because
  // the pauses can't be read without it.
  static inline const TPcscThreadStop* stop = nullptr;
  static inline std::vector<SCARDCONTEXT> contexts;  // of the first and second wait
  static inline std::vector<SCARDCONTEXT> released;
  static inline uint32_t pausesBeforeSecond = 0;
  static inline bool firstReleasedBeforeSecond = false;
  // Not put back by Arm, so a context number is not used twice across the cases and comparing two
  // numbers is enough to tell a new context from an old one.
  static inline SCARDCONTEXT next = 0x9000;

  static void Arm(const platform::pcsc::CallTable* simulated, std::string name, LONG answer) {
    // Call this only while no manager exists. Status reads base and reader without the lock on its
    // way through, so a thread left from the case before would race with these assignments.
    std::lock_guard<std::mutex> lock(mutex);
    base = simulated;
    reader = std::move(name);
    code = answer;
    stop = nullptr;
    contexts.clear();
    released.clear();
    pausesBeforeSecond = 0;
    firstReleasedBeforeSecond = false;
  }
  static void Name(const TPcscThreadStop* s) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = s;
    }
    changed.notify_all();
  }
  static LONG Establish(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
    // Nothing is opened in the simulated layer; the caller gets only a number, and Release merely
    // notes it. This makes it visible which context each wait ran on and whether the lost one was
    // given back.
    std::lock_guard<std::mutex> lock(mutex);
    *context = ++next;
    return SCARD_S_SUCCESS;
  }
  static LONG Release(SCARDCONTEXT context) {
    std::lock_guard<std::mutex> lock(mutex);
    released.push_back(context);
    return SCARD_S_SUCCESS;
  }
  static LONG Status(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states, DWORD count) {
    // The manager's first look at the pseudo-reader waits for nothing.
    if (timeout == 0 || count != 1 || states[0].szReader == nullptr || reader != states[0].szReader)
      return base->GetStatusChange(context, timeout, states, count);
    std::unique_lock<std::mutex> lock(mutex);
    // After two recorded waits the table steps aside. The lock is dropped first because the
    // simulated wait may block, and Establish, Release and the test need the mutex meanwhile.
    if (contexts.size() >= 2) {
      lock.unlock();
      return base->GetStatusChange(context, timeout, states, count);
    }
    // The thread starts its first wait while the test may still be on its way to Name. Waiting
    // here lets go of the mutex, so Name can get in.
    changed.wait(lock, [] { return stop != nullptr; });
    const bool first = contexts.empty();
    if (!first) {
      // Taken on entry to the second wait, when the thread has finished its reaction to the
      // failure: 1 means that it paused once in between, 0 that it came straight back.
      pausesBeforeSecond = stop->Pauses();
      firstReleasedBeforeSecond = std::find(released.begin(), released.end(), contexts[0]) != released.end();
    }
    contexts.push_back(context);
    changed.notify_all();
    // Unlocked before the second wait goes on to the simulated layer, where it can last until the
    // stop cancels it. The first wait answers the case's code without going there.
    lock.unlock();
    return first ? code : base->GetStatusChange(context, timeout, states, count);
  }
};

// A status wait that fails at once is not called again at once: the thread
// pauses first (its stop ends the pause), and where the context is lost it
// waits next on a new one; a time-out goes round at once on the same
// context. For the watcher and for the card-status thread.
TEST_F(Readers, FailedStatusWaitsPauseAndReplaceALostContext) {
  const std::string pnp = "\\\\?PnP?\\Notification";
  // Three kinds of answer: a lost service or context asks for a pause and a new context, another
  // error for a pause on the same context, and a time-out for neither, since it is the normal end
  // of a quiet wait.
  struct Case {
    bool watcher;
    LONG code;
    bool pause;
    bool newContext;
  };
  const Case cases[] = {
      {true, SCARD_E_NO_SERVICE, true, true},
      {true, SCARD_F_COMM_ERROR, true, true},
      {true, SCARD_F_INTERNAL_ERROR, true, false},
      {true, SCARD_E_TIMEOUT, false, false},
      {false, SCARD_E_SERVICE_STOPPED, true, true},
      {false, SCARD_E_INVALID_HANDLE, true, true},
      {false, SCARD_E_NO_READERS_AVAILABLE, true, true},
      {false, SCARD_E_UNKNOWN_READER, true, false},
      {false, SCARD_E_TIMEOUT, false, false},
  };
  const platform::pcsc::CallTable* simulated = &platform::pcsc::Calls();
  platform::pcsc::CallTable failing = *simulated;
  failing.EstablishContext = &FailingWait::Establish;
  failing.ReleaseContext = &FailingWait::Release;
  failing.GetStatusChange = &FailingWait::Status;
  // The manager goes before the table does, and a wait still held is let
  // go, also when an assertion ends the test early.
  static const TPcscThreadStop unnamed;
  struct Restore {
    std::unique_ptr<TTavrinPSCSManager>& manager;
    const platform::pcsc::CallTable* table;
    void End() {
      // A thread may still be held in its first wait for a stop to be named, and destroying the
      // manager would then wait for it without end. Naming the spare stop lets it go; a stop named
      // earlier is simply named again.
      FailingWait::Name(FailingWait::stop != nullptr ? FailingWait::stop : &unnamed);
      manager.reset();
    }
    ~Restore() {
      End();
      platform::pcsc::SetCalls(table);
    }
  } restore{manager_, simulated};
  platform::pcsc::SetCalls(&failing);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.watcher ? "watcher" : "card-status thread") << ", code 0x" << std::hex
                                      << static_cast<uint32_t>(c.code));
    FailingWait::Arm(simulated, c.watcher ? pnp : card_.readerName, c.code);
    card_.SetPresent(false);
    if (c.watcher) {
      // Building the manager starts the watcher, whose first wait is held by the table. The
      // constructor returns all the same, and only then can its stop be named.
      FailingWait::Name(&Manager().WatcherStop());
    } else {
      ASSERT_EQ(Manager().Count(), 1u);
      // The reader object and its stop exist before the connection starts the status thread, so
      // the stop is named first and the thread's first wait is not held.
      FailingWait::Name(&Manager().readers[0]->StatusThreadStop());
      ASSERT_EQ(Manager().ConnectReader(0), 1u);
    }
    {
      std::unique_lock<std::mutex> lock(FailingWait::mutex);
      // Once two contexts are recorded, the values read below no longer change: later waits pass
      // straight through the table. The lock is kept for the checks because the thread wrote them
      // under it.
      ASSERT_TRUE(FailingWait::changed.wait_for(lock, std::chrono::seconds(30),
                                                [] { return FailingWait::contexts.size() >= 2; }))
          << "the thread waits again after the failure";
      EXPECT_EQ(FailingWait::pausesBeforeSecond, c.pause ? 1u : 0u) << "retry pauses between the two waits";
      if (c.newContext) {
        EXPECT_NE(FailingWait::contexts[1], FailingWait::contexts[0]) << "the second wait on a new context";
        EXPECT_TRUE(FailingWait::firstReleasedBeforeSecond) << "and the lost one released";
      } else {
        EXPECT_EQ(FailingWait::contexts[1], FailingWait::contexts[0]) << "the second wait on the same context";
      }
    }
    // The library's free stops the threads.
    restore.End();
    EXPECT_EQ(tavrin_test::SettledThreadCount(PcscThreads, size_t{0}), 0u);
  }
}

// A status wait of one reader that begins only once the stop has cancelled
// its context, and then ends only by a cancel that comes while it is under
// way (as the service's wait does), or after a long while. Contexts are
// numbered by FailingWait's table.
struct LateWait {
  static inline const platform::pcsc::CallTable* base = nullptr;
  static inline std::mutex mutex;
  static inline std::condition_variable changed;
  static inline std::string reader;
  static inline bool taken = false;
  static inline bool cancelledUnderWay = false;
  // Every cancelled context is kept, repeats included, because the wait has to tell a second
  // cancel of its own context from the first.
  static inline std::vector<SCARDCONTEXT> cancels;

  static void Arm(const platform::pcsc::CallTable* simulated, std::string name) {
    std::lock_guard<std::mutex> lock(mutex);
    base = simulated;
    reader = std::move(name);
    taken = false;
    cancelledUnderWay = false;
    cancels.clear();
  }
  static LONG Cancel(SCARDCONTEXT context) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      cancels.push_back(context);
    }
    changed.notify_all();
    // Passed on outside the lock, so that the other thread's wait on the simulated layer is ended
    // as well and the manager can finish.
    return base->Cancel(context);
  }
  static LONG Status(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states, DWORD count) {
    std::unique_lock<std::mutex> lock(mutex);
    if (taken || timeout == 0 || count != 1 || states[0].szReader == nullptr || reader != states[0].szReader) {
      lock.unlock();
      return base->GetStatusChange(context, timeout, states, count);
    }
    // Only one wait in each round is treated this way. Later waits of the same reader, waits of
    // other readers and looks with a time-out of 0 go to the simulated layer.
    taken = true;
    changed.notify_all();
    auto ofContext = [&] { return static_cast<size_t>(std::count(cancels.begin(), cancels.end(), context)); };
    changed.wait(lock, [&] { return ofContext() >= 1; });
    // The cancels seen up to here count as too early. With one seen, before is 1 and the wait ends
    // as cancelled when a second arrives; if the stop cancelled only once, it would run its 20
    // seconds and answer a time-out.
    const size_t before = ofContext();
    cancelledUnderWay = changed.wait_for(lock, std::chrono::seconds(20), [&] { return ofContext() > before; });
    return cancelledUnderWay ? SCARD_E_CANCELLED : SCARD_E_TIMEOUT;
  }
};

// The stop's cancel can come just before the thread begins its next wait,
// which the service does not cancel: the stop cancels again until the
// thread has ended, so the library's free does not wait for that wait to
// run out. For the watcher and for the card-status thread.
TEST_F(Readers, StopCancelsAWaitBegunAfterItsFirstCancel) {
  const platform::pcsc::CallTable* simulated = &platform::pcsc::Calls();
  platform::pcsc::CallTable late = *simulated;
  late.EstablishContext = &FailingWait::Establish;
  late.ReleaseContext = &FailingWait::Release;
  late.GetStatusChange = &LateWait::Status;
  late.Cancel = &LateWait::Cancel;
  const RestoreCalls restore{manager_, simulated};
  platform::pcsc::SetCalls(&late);
  for (const bool watcher : {true, false}) {
    SCOPED_TRACE(watcher ? "watcher" : "card-status thread");
    LateWait::Arm(simulated, watcher ? "\\\\?PnP?\\Notification" : card_.readerName);
    card_.SetPresent(false);
    if (!watcher) ASSERT_EQ(Manager().ConnectReader(0), 1u);
    // For the watcher this call is what builds the manager and starts the thread; in the other
    // round the manager is already there and nothing happens.
    Manager();
    {
      std::unique_lock<std::mutex> lock(LateWait::mutex);
      ASSERT_TRUE(LateWait::changed.wait_for(lock, std::chrono::seconds(30), [] { return LateWait::taken; }))
          << "the thread came to its wait";
    }
    // Returns only when the thread has ended, so cancelledUnderWay has its final value. The next
    // round can then arm the table with no thread in it.
    manager_.reset();
    std::lock_guard<std::mutex> lock(LateWait::mutex);
    EXPECT_TRUE(LateWait::cancelledUnderWay) << "the wait begun after the first cancel was cancelled";
  }
}

TEST_F(Readers, BacReadThroughAConnectedReader) {
  chipemu::CardEmulator chip(chipemu::kSpecimenKeyString, chipemu::SyntheticPassportFiles());
  // Each command the reader transmits is answered by the emulated chip, so the whole read runs
  // through the PC/SC reader's own channel.
  card_.SetResponder([&](const Bytes& c) { return chip.Process(c); });
  ASSERT_EQ(Manager().ConnectReader(0), 1u);
  ASSERT_TRUE(Manager().readers[0]->ConnectCard());
  // The session needs a current application before access control runs; index 0 must exist in the
  // list before currentApplication points at it.
  session_.applications.resize(1);
  session_.applications[0].Type = 1;
  session_.currentApplication = 0;
  TRFIDApduChannel* channel = Manager().ConnectedChannel();
  ASSERT_NE(channel, nullptr);
  // The identifier of the passport application. It is selected first, since the keys and files
  // used below belong to it.
  const uint8_t aid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
  uint8_t sfi = 0, flag = 0;
  ASSERT_EQ(channel->SelectFile(aid, sizeof aid, SelectKindApplication, &sfi, &flag), 1u);
  RFIDAccessControlInfo info;
  TRFID_AccessControl_BAC bac(&info, &session_);
  // The MRZ is passed with its length of 88 characters, two lines of 44, and must be the one the
  // emulated chip took its keys from; with another, the authentication fails and the read below is
  // not reached.
  RFIDAccessKey key{pptMRZ, 88, chipemu::kSpecimenMrz};
  ASSERT_EQ(bac.Perform(nullptr, &key), 1u);
  Bytes out(1024);
  // Room in the buffer on the way in, bytes read on the way out; the comparison below therefore
  // uses only the first size bytes of the 1024.
  uint32_t size = 1024;
  const uint8_t dg1[] = {0x01, 0x01};
  ASSERT_EQ(channel->ReadFile(dg1, 2, SelectKindFileId, 0, out.data(), &size), 1u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + size), chip.Files().at(0x0101));
  Manager().readers[0]->DocumentDone(1);
  EXPECT_EQ(Manager().ConnectedChannel(), nullptr);
}

TEST_F(Readers, PlugEventsRefreshTheList) {
  ASSERT_EQ(Manager().ConnectReader(0), 1u);
  card_.SetPlugged(false);
  // This note is the last of the series: by the time it is seen, the reader has been disconnected
  // (0x20000) and the change announced (0x20008), so both can be counted without a further wait.
  ASSERT_TRUE(WaitFor(0x20001, 0));
  EXPECT_EQ(Count(0x20008, 0), 1u);
  EXPECT_EQ(Manager().Count(), 0u) << "the unplugged reader left the list";
  EXPECT_EQ(Count(0x20000, 0), 1u) << "and was disconnected";
  card_.SetPlugged(true);
  // The 0x20008 from the unplugging is still in the list, so the first half is true at once. What
  // marks the end of the second refresh is the second 0x20001, hence the wait for a count of 2.
  ASSERT_TRUE(WaitFor(0x20008, 0) && [&] {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::count(notes_.begin(), notes_.end(), std::pair<uint32_t, uint64_t>{0x20001, 0}) == 2;
    });
  }());
  EXPECT_EQ(Manager().Count(), 1u);
}

// A command that holds the connected reader's channel (the command lock
// held on another thread) while the reader is unplugged: the device change
// frees nothing under it and stays pending; once the command has ended the
// watcher applies it.
TEST_F(Readers, UnplugDuringACommandWaitsForItsEnd) {
  ASSERT_EQ(Manager().ConnectReader(0), 1u);
  ASSERT_TRUE(Manager().readers[0]->ConnectCard());
  TRFIDApduChannel* channel = Manager().ConnectedChannel();
  ASSERT_NE(channel, nullptr);
  std::promise<void> held, done;
  // The lock has to be held on another thread: it is recursive, and the test's own thread would
  // simply be let in a second time. The two promises make the order certain: held before the
  // unplug, done after the checks.
  std::thread command([&] {
    std::lock_guard<std::recursive_mutex> lock(commandLock_);
    held.set_value();
    done.get_future().wait();
  });
  held.get_future().wait();
  card_.SetPlugged(false);
  Manager().OnDeviceChange();
  // From here to the join the checks are EXPECTs on purpose of safety for the thread: an ASSERT
  // would leave the function with the thread still joinable, and its destructor would end the
  // whole process.
  EXPECT_TRUE(Manager().DeviceChangePending());
  EXPECT_EQ(Manager().Count(), 1u) << "the reader the command uses is still listed";
  EXPECT_EQ(Manager().ConnectedChannel(), channel) << "and its channel still connected";
  EXPECT_EQ(Count(0x20008, 0), 0u);
  done.set_value();
  command.join();
  // The test does not call OnDeviceChange again; the pending change is applied on the watcher's
  // thread once the command lock is free, so its last note has to be awaited.
  ASSERT_TRUE(WaitFor(0x20001, 0));
  EXPECT_EQ(Count(0x20008, 0), 1u);
  EXPECT_EQ(Manager().Count(), 0u) << "the unplugged reader left the list after the command";
  EXPECT_FALSE(Manager().DeviceChangePending());
  EXPECT_EQ(Count(0x20000, 0), 1u) << "and was disconnected";
}

// A machine with one USB reader behind a hub, as sysfs shows it.
// A contactless reader device (USB 1f2e:00a1, serial SN42) under a root hub
// in the test's sysfs.
void MakeSysfsReader(const fs::path& sys) {
  const fs::path hub = sys / "devices" / "usb1";
  const fs::path device = hub / "1-2";
  const fs::path interface = device / "1-2:1.0";
  fs::create_directories(interface);
  fs::create_directories(sys / "bus" / "usb" / "devices");
  // The stream is a temporary, so the file is closed and complete when the statement ends. The
  // line feed is part of the content, as in real sysfs files, and must not show up in the ids.
  auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p) << text << "\n"; };
  write(hub / "idVendor", "1d6b");
  write(hub / "idProduct", "0002");
  write(device / "idVendor", "1f2e");
  write(device / "idProduct", "00a1");
  write(device / "bcdDevice", "0105");
  write(device / "product", "Contactless Reader");
  write(device / "serial", "SN42");
  write(interface / "bInterfaceClass", "0b");
  // The bus folder holds links, as in sysfs, and the files lie under devices. Following the link
  // to its real place is what gives the way up from the interface to the device and to the hub.
  fs::create_directory_symlink(interface, sys / "bus" / "usb" / "devices" / "1-2:1.0");
  fs::create_directory_symlink(device, sys / "bus" / "usb" / "devices" / "1-2");
}

TEST_F(Readers, DevicesFromSysfsMatchTheirReaders) {
  // Must come before the first Manager() call, since the device list is filled when the manager is
  // built.
  MakeSysfsReader(dir_ / "sys");
  ASSERT_EQ(Manager().devices.size(), 1u);
  const TTavrinPCSCDevice& d = *Manager().devices[0];
  EXPECT_EQ(d.description, u"Contactless Reader");
  EXPECT_EQ(d.hardwareId, u"USB\\VID_1F2E&PID_00A1&REV_0105");
  // The last part is the device's serial. The hub has no serial file, so its id ends in its folder
  // name in capitals instead: usb1 gives USB1.
  EXPECT_EQ(d.instanceId, u"USB\\VID_1F2E&PID_00A1\\SN42");
  ASSERT_EQ(d.parentIds.size(), 1u);
  EXPECT_EQ(d.parentIds[0], u"USB\\VID_1D6B&PID_0002\\USB1");
  EXPECT_EQ(Manager().readers[0]->device, &d) << "matched by its description inside the reader's name";
  // The lookup ignores case and compares only the part between the '#' signs after the product id.
  // So sn42 is found even with another vendor and product number, while a path without a product
  // id finds nothing.
  EXPECT_EQ(Manager().FindDevice(u"\\\\?\\USB#VID_1F2E&PID_00A1#SN42#{50DD5230-BA8A-11D1-BF5D-0000F805F530}"), 0);
  EXPECT_EQ(Manager().FindDevice(u"\\\\?\\usb#vid_0000&pid_ffff#sn42#{50dd5230-ba8a-11d1-bf5d-0000f805f530}"), 0)
      << "the text after the product id's '#'";
  EXPECT_EQ(Manager().FindDevice(u"\\\\?\\usb#vid_0000&pid_ffff#other"), -1);
  EXPECT_EQ(Manager().FindDevice(u"\\\\?\\no-product-id#sn42"), -1);
  Manager().Refresh();
  EXPECT_EQ(Manager().devices.size(), 1u) << "a refresh keeps the record of a listed reader";
  EXPECT_EQ(Manager().readers[0]->device, Manager().devices[0].get());
}

// With the chip log on, a refresh logs the devices with their hardware,
// instance and parent ids, then the working readers' list with the path of
// each reader's device ("N/A" without one).
TEST_F(Readers, RefreshLogsTheDevicesAndTheWorkingReaders) {
  const std::string path = "\\\\?\\usb#vid_1f2e&pid_00a1#sn42#{50dd5230-ba8a-11d1-bf5d-0000f805f530}";
  struct Case {
    const char* name;
    bool device;
    std::vector<std::string> lines;  // in this order, each line without its indentation
  } cases[] = {
      {"no reader device", false,
       {"=== Found 0 SmartCard Reader Devices(s)", std::string(69, '='), "=== Working Readers' List", "=== Reader 0",
        "=== Name : Tavrin Contactless Reader 0", "=== Device Path : N/A", std::string(69, '=')}},
      {"a reader device", true,
       {"=== Found 1 SmartCard Reader Devices(s)", "=== Reader 0", "=== Name       : Contactless Reader",
        "=== Path       : " + path, "=== HardwareID : USB\\VID_1F2E&PID_00A1&REV_0105",
        "=== InstanceID : USB\\VID_1F2E&PID_00A1\\SN42", "=== ParentID_1 : USB\\VID_1D6B&PID_0002\\USB1",
        std::string(69, '='), "=== Working Readers' List", "=== Reader 0", "=== Name : Tavrin Contactless Reader 0",
        "=== Device Path : " + path, std::string(69, '=')}},
  };
  ASSERT_EQ(platform::registry::SetDword(platform::registry::Hive::CurrentUser, u"Software\\Tavrin\\Common", u"Debug", 1),
            0);
  ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The device is added for the second row only and stays in the test's sysfs, so the row
    // without a device has to run first. The manager lives on between the rows, and Refresh() must
    // pick the device up.
    if (c.device) MakeSysfsReader(dir_ / "sys");
    RFIDLogIndentLevel = 0;
    RFIDLogIndent[0] = 0;
    RFIDLogger = new TTavrinLogger(u"refresh");
    Manager().Refresh();
    std::vector<std::string> logged;
    TRFIDLogSection* section = RFIDLogger->CurrentSection();
    for (uint32_t i = 0; i < section->count; ++i) {
      // The lines are copied out and freed of their indentation while the logger still exists, and
      // the logger is deleted before any check, so a failed ASSERT does not leave the global
      // pointer set for the next test.
      const std::string line = RFIDUtils::ToUtf8String(section->strings[i]);
      const size_t start = line.find_first_not_of(' ');
      logged.push_back(start == std::string::npos ? std::string() : line.substr(start));
    }
    delete RFIDLogger;
    RFIDLogger = nullptr;
    auto at = std::find(logged.begin(), logged.end(), c.lines.front());
    ASSERT_NE(at, logged.end()) << c.lines.front();
    for (const std::string& expected : c.lines) {
      at = std::find(at, logged.end(), expected);
      ASSERT_NE(at, logged.end()) << "missing, or out of order: " << expected;
      // Moving past the match makes each expected line need an occurrence of its own. "=== Reader
      // 0" and the closing rule appear more than once and could otherwise be met by the same
      // logged line.
      ++at;
    }
  }
  ::unsetenv("XDG_DATA_HOME");
}

TEST_F(Readers, Mifare4KBlockBySector) {
  maker_.firmwareMajor = 21;
  maker_.properties2[81] = 0x01;
  maker_.properties2[82] = 0x18;
  maker_.mifare.resize(4096 - 16);  // the last block does not answer
  for (size_t i = 0; i < maker_.mifare.size(); ++i) maker_.mifare[i] = static_cast<uint8_t>(i * 7);
  TTavrinPCSCReader& r = *Manager().readers[0];
  ASSERT_TRUE(r.ConnectCard());
  uint8_t keys[240];
  // Each sector's six-byte key is filled with the sector's own number, so the key sent with a
  // block shows which sector the block was taken to belong to. 40 sectors of 6 bytes make the 240.
  for (int s = 0; s < 40; ++s) std::fill(keys + s * 6, keys + s * 6 + 6, static_cast<uint8_t>(s));
  RFIDMifareMemory memory;
  memory.memorySize = r.properties.MifareMemory;
  ASSERT_EQ(memory.memorySize, 4096u);
  ASSERT_EQ(r.card->ReadMifareMemory(keys, &memory), 1u);
  ASSERT_EQ(maker_.mifareReads.size(), 256u);
  // Sectors 0 to 31 have 4 blocks each, which covers blocks 0 to 127; sectors 32 to 39 have 16
  // each. Block 127 is therefore in sector 31, block 128 in sector 32, and block 255 in 32 + 127 /
  // 16 = 39.
  EXPECT_EQ(maker_.mifareReads[127].second, Bytes(6, 31));
  EXPECT_EQ(maker_.mifareReads[128].second, Bytes(6, 32));
  EXPECT_EQ(maker_.mifareReads[255].second, Bytes(6, 39));
  EXPECT_EQ(memory.valid[254], 1);
  EXPECT_EQ(memory.valid[255], 0) << "a short answer keeps the flag clear";
  // 255 blocks of 16 bytes make 4080. The unread last block does not fail the whole read, which
  // still returns 1, so a caller has to look at the valid flags block by block.
  EXPECT_EQ(Bytes(memory.data.begin(), memory.data.begin() + 4080), maker_.mifare);
  EXPECT_EQ(r.card->progress.load(), 100u);
  EXPECT_EQ(r.card->ReadMifareMemory(nullptr, &memory), RFID_Error_InvalidParameter);
}

// Old firmware reads the memory in one escape; the read ends as the
// block-by-block one does: the summary in the chip log, and a read cancelled
// during the escape answered as cancelled.
TEST_F(Readers, MifareOnOldFirmwareEndsLikeTheBlockRead) {
  struct Case {
    const char* name;
    bool cancelDuringEscape;
    uint32_t answer;
  } cases[] = {
      {"read", false, 1u},
      {"cancelled", true, RFID_Error_PCSC_OperationCancelled},
  };
  maker_.firmwareMajor = 20;
  maker_.mifareSupport = 1;
  maker_.mifareMemory = 1024;
  maker_.mifare.resize(1024);
  for (size_t i = 0; i < maker_.mifare.size(); ++i) maker_.mifare[i] = static_cast<uint8_t>(i * 3);
  ASSERT_EQ(platform::registry::SetDword(platform::registry::Hive::CurrentUser, u"Software\\Tavrin\\Common", u"Debug", 1),
            0);
  ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  TTavrinPCSCReader& r = *Manager().readers[0];
  ASSERT_TRUE(r.ConnectCard());
  uint8_t keys[240] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RFIDLogIndentLevel = 0;
    RFIDLogIndent[0] = 0;
    RFIDLogger = new TTavrinLogger(u"oldmifare");
    // The cancel flag stays set until somebody clears it, so it is cleared before each read as
    // well as after the last one.
    r.card->cancel = 0;
    maker_.onEscape = [&](uint8_t code) {
      // Escape 120 carries all 240 key bytes and brings the whole memory at once, so a cancel set
      // here comes when the data is already on its way. The answer is then the cancelled code, yet
      // data and flags are filled as in the other row.
      if (code == 120 && c.cancelDuringEscape) r.card->cancel = 1;
    };
    RFIDMifareMemory memory;
    memory.memorySize = r.properties.MifareMemory;
    ASSERT_EQ(memory.memorySize, 1024u);
    EXPECT_EQ(r.card->ReadMifareMemory(keys, &memory), c.answer);
    EXPECT_EQ(EscapeInputs(120).back(), Bytes(keys, keys + 240));
    EXPECT_EQ(Bytes(memory.data.begin(), memory.data.begin() + 1024), maker_.mifare);
    // 1024 bytes are 64 blocks of 16, so 63 is the last flag, and the log's summary speaks of 64
    // of them.
    EXPECT_EQ(memory.valid[63], 1);
    std::string log;
    TRFIDLogSection* section = RFIDLogger->CurrentSection();
    for (uint32_t i = 0; i < section->count; ++i) log += RFIDUtils::ToUtf8String(section->strings[i]) + "\n";
    EXPECT_NE(log.find("Bytes read actually :  1024 byte(s)"), std::string::npos) << log;
    EXPECT_NE(log.find("Validity flags      :  64 byte(s)"), std::string::npos) << log;
    // The hook holds references to this round's variables and must be removed before they go out
    // of scope.
    maker_.onEscape = nullptr;
    delete RFIDLogger;
    RFIDLogger = nullptr;
  }
  r.card->cancel = 0;
  ::unsetenv("XDG_DATA_HOME");
}

TEST_F(Readers, SamCommands) {
  maker_.firmwareMajor = 21;
  maker_.properties2[81] = 0x02;
  maker_.samAnswer = {1, 2, 3, 4};
  TTavrinPCSCReader& r = *Manager().readers[0];
  ASSERT_TRUE(r.ConnectCard());
  const uint8_t command[] = {0x80, 0x60, 0x00, 0x00};
  uint8_t small[2] = {0xEE, 0xEE};
  // Capacity on the way in, size of the answer on the way out. A buffer that is too small is not
  // an error: the call returns 1, reports 4 and copies nothing, so the caller compares the two and
  // calls again.
  uint32_t length = sizeof small;
  ASSERT_EQ(r.card->SendSAMCommand(command, sizeof command, small, &length), 1u);
  EXPECT_EQ(length, 4u) << "the size needed";
  EXPECT_EQ(small[0], 0xEE) << "nothing copied into a short buffer";
  uint8_t big[8] = {};
  // Set again because the first call overwrote it; here it states the room in the larger buffer.
  length = sizeof big;
  ASSERT_EQ(r.card->SendSAMCommand(command, sizeof command, big, &length), 1u);
  EXPECT_EQ(Bytes(big, big + 4), (Bytes{1, 2, 3, 4}));
  uint8_t tooLong[29] = {};
  EXPECT_EQ(r.card->SendSAMCommand(tooLong, 29, big, &length), RFID_Error_InvalidParameter);
  maker_.properties2[81] = 0x00;
  // The change in the second block takes effect only through a new connection, so the card is let
  // go and connected again before the command is expected to be refused.
  r.DocumentDone(0);
  ASSERT_TRUE(r.ConnectCard());
  EXPECT_EQ(r.card->SendSAMCommand(command, sizeof command, big, &length), RFID_Error_NotAvailable);
}

TEST_F(Readers, FirmwareTraceOnlyWithTheDriverLog) {
  maker_.firmwareMajor = 21;
  chipemu::CardEmulator chip("", chipemu::SyntheticPassportFiles());
  card_.SetResponder([&](const Bytes& c) { return chip.Process(c); });
  TTavrinPCSCReader& r = *Manager().readers[0];
  ASSERT_TRUE(r.ConnectCard());
  ASSERT_TRUE(r.hasProperties2);
  const uint8_t header[4] = {0x00, 0xA4, 0x00, 0x00};
  auto count = [&](uint8_t code) { return EscapeInputs(code).size(); };
  // Connecting may have sent trace escapes of its own, so the checks compare with this count and
  // not with 0.
  const size_t before = count(200);
  auto apdu = r.card->BuildCommand(header, 0, nullptr, 0, false);
  ASSERT_EQ(r.card->SendCommand(apdu.get()), 1u);
  EXPECT_EQ(count(200), before) << "driver log off: no trace parameters";
  RFIDDriverLogSwitch = 1;
  apdu = r.card->BuildCommand(header, 0, nullptr, 0, false);
  EXPECT_EQ(r.card->SendCommand(apdu.get()), 1u);
  // The switch is global to the library and is put back before the checks, so other tests run
  // without the trace. With it on, one command adds three escapes of code 200, the last of which
  // starts with 14.
  RFIDDriverLogSwitch = 0;
  EXPECT_EQ(count(200), before + 3) << "stop, start, and stop after the command";
  const auto sets = EscapeInputs(200);
  EXPECT_EQ(sets.back()[0], 14);
}

}  // namespace
