// The command dispatcher: the gates of every command code, the API lock
// (busy answers, waiting commands, lock-free commands), and the library's
// life cycle of _Initialize and _Free.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "ApiTestSupport.h"
#include "devices/ReaderFamilies.h"
#include "common/LogCapture.h"

namespace {

using apitest::ApiTest;
using apitest::FakeReader;

struct GateRow {
  int32_t code;
  char gate;  // A always, F free, W waits, L lock, D device, R ready, N none
};

// The 127 named codes with their gates.
constexpr GateRow kGates[] = {
    {1, 'L'}, {2, 'L'}, {3, 'L'}, {4, 'L'}, {5, 'L'}, {6, 'W'},
    {7, 'R'}, {8, 'R'}, {9, 'R'}, {11, 'F'}, {12, 'R'}, {13, 'R'},
    {15, 'R'}, {21, 'R'}, {22, 'R'}, {23, 'R'}, {24, 'R'}, {25, 'R'},
    {26, 'F'}, {27, 'F'}, {28, 'L'}, {30, 'D'}, {32, 'F'}, {34, 'L'},
    {35, 'F'}, {36, 'D'}, {37, 'N'}, {38, 'N'}, {39, 'L'}, {40, 'L'},
    {41, 'L'}, {42, 'L'}, {43, 'D'}, {44, 'F'}, {45, 'R'}, {46, 'L'},
    {48, 'R'}, {49, 'R'}, {50, 'L'}, {51, 'F'}, {52, 'R'}, {53, 'D'},
    {64, 'A'}, {65, 'L'}, {66, 'F'}, {68, 'R'}, {69, 'L'}, {70, 'D'},
    {71, 'L'}, {72, 'L'}, {73, 'F'}, {74, 'F'}, {75, 'L'}, {76, 'L'},
    {77, 'R'}, {78, 'F'}, {79, 'F'}, {80, 'D'}, {81, 'D'}, {82, 'F'},
    {83, 'L'}, {84, 'D'}, {85, 'F'}, {86, 'F'}, {87, 'D'}, {88, 'D'},
    {89, 'D'}, {90, 'L'}, {91, 'L'}, {92, 'L'}, {93, 'L'}, {94, 'D'},
    {95, 'D'}, {96, 'R'}, {97, 'L'}, {98, 'L'}, {99, 'L'}, {100, 'L'},
    {101, 'L'}, {102, 'L'}, {103, 'D'}, {104, 'D'}, {105, 'L'}, {106, 'L'},
    {107, 'D'}, {108, 'L'}, {109, 'L'}, {110, 'N'}, {111, 'N'}, {112, 'L'},
    {113, 'L'}, {114, 'L'}, {115, 'L'}, {116, 'L'}, {117, 'F'}, {118, 'F'},
    {119, 'L'}, {120, 'L'}, {121, 'F'}, {122, 'L'}, {0x20000000, 'L'}, {0x20000001, 'L'},
    {0x20000002, 'L'}, {0x20000003, 'D'}, {0x20000004, 'N'}, {0x20000005, 'L'}, {0x20000006, 'R'}, {0x20000007, 'L'},
    {0x20000008, 'L'}, {0x20000009, 'R'}, {0x2000000a, 'L'}, {0x2000000b, 'R'}, {0x2000000c, 'R'}, {0x2000000d, 'L'},
    {0x2000000e, 'D'}, {0x2000000f, 'D'}, {0x20000010, 'D'}, {0x20000011, 'D'}, {0x20000012, 'D'}, {0x20000013, 'L'},
    {0x20000014, 'D'}, {0x20000015, 'D'}, {0x20000016, 'F'}, {0x20000017, 'F'}, {0x20000018, 'F'}, {0x20000019, 'L'},
    {0x2000001a, 'D'},
};

// Holds the API lock on a thread of its own until released.
class LockHolder {
 public:
  LockHolder() {
    thread_ = std::thread([this] {
      std::lock_guard<std::recursive_mutex> lock(lumtar40::ApiMutex());
      std::unique_lock<std::mutex> wait(mutex_);
      held_ = true;
      cv_.notify_all();
      cv_.wait(wait, [this] { return release_; });
    });
    std::unique_lock<std::mutex> wait(mutex_);
    cv_.wait(wait, [this] { return held_; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      release_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  ~LockHolder() { Release(); }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false;
  bool release_ = false;
};

class DispatcherTest : public ApiTest {
 protected:
  void DropReaders() {
    while (object->CurrentReader()) object->DisconnectDevice(0);
    object->Readers().clear();
  }
};

TEST_F(DispatcherTest, EveryNamedCodeIsInTheTable) {
  EXPECT_EQ(sizeof(kGates) / sizeof(kGates[0]), 127u);
}

// A virtual reader that may not stand alone, so that no reader connects.
struct LoneVirtualReader : TVirtualDevice {
  bool IsConnectable() const override { return false; }
};

TEST_F(DispatcherTest, WithoutAReaderTheReaderGatesAnswerNoActiveDevice) {
  SetVirtualReaderFactory([](bool) { return std::make_unique<LoneVirtualReader>(); });
  for (const GateRow& row : kGates) {
    if (row.gate == 'W' || row.gate == 'A') continue;
    const int32_t result = Run(row.code);
    if (row.gate == 'D' || row.gate == 'R' || row.gate == 'N') {
      EXPECT_EQ(result, 52) << row.code;
    } else if (row.code == 44 || row.code == 86) {
      // The lexical analysis and the portrait analysis pass their gate and
      // ask for a reader themselves.
      EXPECT_EQ(result, 52) << row.code;
    } else {
      EXPECT_NE(result, 52) << row.code;
      EXPECT_NE(result, 14) << row.code;
    }
  }
  EXPECT_EQ(Run(123), 52);
  EXPECT_EQ(Run(0x20000004), 52);
  SetVirtualReaderFactory({});
}

TEST_F(DispatcherTest, TheVirtualReaderPassesDeviceCommandsButNotReadyOnes) {
  AddReader(reader_kind::kVirtual);
  std::vector<int32_t> deviceAnswers;
  for (const GateRow& row : kGates) {
    if (row.gate == 'R' || row.gate == 'N') {
      EXPECT_EQ(Run(row.code), 26) << row.code;
    }
    if (row.gate == 'D') deviceAnswers.push_back(Run(row.code));
  }
  // The same device commands answer the same with one of the own readers.
  DropReaders();
  AddReader(reader_kind::kOwn);
  size_t i = 0;
  for (const GateRow& row : kGates) {
    if (row.gate == 'D') {
      EXPECT_EQ(Run(row.code), deviceAnswers[i++]) << row.code;
    }
  }
  // Ready commands run now: the switches answer 0; unserved codes 26.
  EXPECT_EQ(Run(0x20000009, 1), 0);
  EXPECT_TRUE(object->ovi);
  EXPECT_EQ(Run(0x2000000b, 0), 0);
  EXPECT_FALSE(object->mrzSchema);
  EXPECT_EQ(Run(0x2000000c, 1), 0);
  EXPECT_TRUE(object->docTypeSchema);
  for (const GateRow& row : kGates) {
    if (row.gate == 'N') {
      EXPECT_EQ(Run(row.code), 26) << row.code;
    }
  }
  EXPECT_EQ(Run(123), 26);
  EXPECT_EQ(Run(0x20000004), 26);
}

TEST_F(DispatcherTest, ADeviceCommandWithoutOutputStillAnswersNoActiveDevice) {
  EXPECT_EQ(Run(0x20000010, 0, 0), 52);
  AddReader(reader_kind::kVirtual);
  EXPECT_EQ(Run(0x20000010, 0, 0), 12);
}

TEST_F(DispatcherTest, AHeldLockMakesLockedCommandsBusyAndLeavesFreeOnes) {
  AddReader(reader_kind::kOwn);
  LockHolder holder;
  for (const GateRow& row : kGates) {
    if (row.gate == 'W' || row.gate == 'A') continue;
    const int32_t result = Run(row.code);
    if (row.gate == 'F') {
      EXPECT_NE(result, 14) << row.code;
    } else {
      EXPECT_EQ(result, 14) << row.code;
    }
  }
  EXPECT_EQ(lumtar40::LibraryVersion(), 14);
  EXPECT_EQ(lumtar40::Initialize(nullptr, 0), 14);
  EXPECT_EQ(lumtar40::State().lastInitResult, 14);
}

TEST_F(DispatcherTest, ABusyAnswerLeavesTheCancelFlag) {
  lumtar40::State().cancel = 1;
  {
    LockHolder holder;
    EXPECT_EQ(Run(71), 14);
    EXPECT_EQ(lumtar40::State().cancel, 1);
  }
  EXPECT_EQ(Run(71), 0);
  EXPECT_EQ(lumtar40::State().cancel, 0);
}

TEST_F(DispatcherTest, CancelRunsWhileTheLockIsHeldAndReachesEveryReader) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  LockHolder holder;
  EXPECT_EQ(Run(74), 0);
  EXPECT_EQ(lumtar40::State().cancel, 1);
  ASSERT_EQ(reader->controls.size(), 1u);
  EXPECT_EQ(reader->controls[0].first, 35);
}

TEST_F(DispatcherTest, DisconnectWaitsForTheLock) {
  AddReader(reader_kind::kOwn);
  auto holder = std::make_unique<LockHolder>();
  std::atomic<bool> done{false};
  std::thread disconnect([&] {
    EXPECT_EQ(Run(6), 0);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  holder->Release();
  disconnect.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(object->CurrentReader(), nullptr);
}

TEST_F(DispatcherTest, FreeSetsTheCancelFlagAndWaitsForTheLock) {
  auto holder = std::make_unique<LockHolder>();
  lumtar40::State().cancel = 0;
  auto freed = std::async(std::launch::async, [] { return lumtar40::Free(); });
  // The flag is set before the wait for the lock; on a loaded machine the
  // thread may take a while to get there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (lumtar40::State().cancel == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(lumtar40::State().cancel, 1);
  // Then it waits as long as the lock is held.
  EXPECT_EQ(freed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  holder->Release();
  EXPECT_EQ(freed.get(), 0);
  EXPECT_EQ(lumtar40::MainObject(), nullptr);
  ASSERT_EQ(lumtar40::Initialize(nullptr, 0), 0);
  object = lumtar40::MainObject();
}

// The lock-free commands run beside _Free, which lets the main object go
// before it clears the initialised flag: each answers without one.
TEST_F(DispatcherTest, FreeCommandsAnswerWhileTheMainObjectIsGoing) {
  Lumtar40* kept = lumtar40::MainObject();
  lumtar40::SetMainObject(nullptr);
  lumtar40::State().capabilities = 0xFFFFFFFFu;
  for (const GateRow& row : kGates) {
    if (row.gate != 'F') continue;
    alignas(8) uint8_t output[64] = {};
    const int32_t answer = Run(row.code, 0, reinterpret_cast<intptr_t>(output));
    if (row.code == 79 || row.code == 0x20000016) EXPECT_EQ(answer, 13) << row.code;
  }
  lumtar40::State().capabilities = 0;
  lumtar40::SetMainObject(kept);
}

TEST_F(DispatcherTest, LifeCycle) {
  EXPECT_EQ(lumtar40::LibraryVersion(), 0x00080004);
  Lumtar40* first = lumtar40::MainObject();
  EXPECT_EQ(lumtar40::Initialize(nullptr, 0), 1);
  EXPECT_EQ(lumtar40::MainObject(), first);
  EXPECT_EQ(lumtar40::Free(), 0);
  EXPECT_EQ(lumtar40::Free(), 13);
  // Before _Initialize only the extended-log command runs.
  for (const GateRow& row : kGates)
    EXPECT_EQ(Run(row.code), row.code == 64 ? 0 : 13) << row.code;
  const int32_t reduced = lumtar40::kReducedCapabilityMode;
  ASSERT_EQ(lumtar40::Initialize(&reduced, 0), 0);
  EXPECT_TRUE(lumtar40::State().reducedCapability);
  object = lumtar40::MainObject();
}

TEST_F(DispatcherTest, CommandsLogTheirNameAndDuration) {
  tavrin_test::LogCapture log;
  Run(71);
  EXPECT_EQ(log.count("ZOMA_Command_ClearResults started"), 1u);
  Run(71);
  auto lines = log.take();
  bool ended = false;
  for (const auto& l : lines) ended = ended || l.message.find("ZOMA_Command_ClearResults ended in") == 0;
  EXPECT_TRUE(ended);
}

// Commands that hand back an answer of their own at once leave out the
// closing line; the LED commands do so only once they reached the reader.
struct ClosingLineRow {
  const char* name;
  int32_t code;
  intptr_t parameter;
  bool output;
  bool reader;
  bool endedLine;
};

const ClosingLineRow kClosingLineRows[] = {
    {"ZOMA_Command_ClearResults", 71, 0, false, false, true},
    {"ZOMA_Command_Process_Cancel", 74, 0, false, false, false},
    {"ZOMA_Command_Device_LED", 11, 0, false, true, true},  // refused before the reader
    {"ZOMA_Command_Device_LED", 11, 1, false, true, false},
    {"ZOMA_Command_Device_Get_LED", 117, 0, false, true, true},  // no output: nothing asked
    {"ZOMA_Command_Device_Get_LED", 117, 0, true, false, true},  // no reader
    {"ZOMA_Command_Device_Get_LED", 117, 0, true, true, false},
};

TEST_F(DispatcherTest, OnlyCommandsAnsweringOfTheirOwnLeaveOutTheClosingLine) {
  for (const ClosingLineRow& row : kClosingLineRows) {
    SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.parameter) + (row.output ? " output" : "") +
                 (row.reader ? " reader" : ""));
    DropReaders();
    if (row.reader) AddReader(reader_kind::kOwn);
    uint32_t led = 0;
    tavrin_test::LogCapture log;
    Run(row.code, row.parameter, row.output ? reinterpret_cast<intptr_t>(&led) : 0);
    const std::string ended = std::string(row.name) + " ended in";
    bool found = false;
    for (const auto& l : log.take()) found = found || l.message.find(ended) == 0;
    EXPECT_EQ(found, row.endedLine);
  }
}

TEST_F(DispatcherTest, ANegativeCodeIsNamedWithItsSign) {
  tavrin_test::LogCapture log;
  Run(-1);
  size_t named = 0;
  for (const auto& l : log.take()) {
    if (l.message.find("<Unknown Command>") == std::string::npos) continue;
    EXPECT_EQ(l.message.find("<Unknown Command> = 0xffffffffffffffff "), 0u) << l.message;
    ++named;
  }
  EXPECT_GE(named, 2u);  // started and ended
}

}  // namespace
