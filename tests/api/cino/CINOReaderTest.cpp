// The scanner module through the module orchestrator, against the scripted
// scanner on a pseudo-terminal found through a hand-written device tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/cino/CINOReader.h"
#include "api/cino/ScannerEmulator.h"
#include "modularity/ModuleOrchestrator.h"
#include "platform/serial/FakeDeviceTree.h"

namespace {

using cinotest::Hex;

std::mutex g_scansMutex;
std::vector<Bytes> g_scans;

void Collect(const uint8_t* bytes, uint32_t length) {
  std::lock_guard<std::mutex> lock(g_scansMutex);
  g_scans.emplace_back(bytes, bytes + length);
}

// The kind of error the next payload makes the callback raise: 1 a
// standard exception, 2 any other; 0 collects the payload.
std::atomic<int> g_failNext{0};

void FailOnce(const uint8_t* bytes, uint32_t length) {
  const int kind = g_failNext.exchange(0);
  if (kind == 1) throw std::runtime_error("the callback failed");
  if (kind == 2) throw 7;
  Collect(bytes, length);
}

std::vector<Bytes> Scans() {
  std::lock_guard<std::mutex> lock(g_scansMutex);
  return g_scans;
}

class CinoReaderModule : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(g_scansMutex);
      g_scans.clear();
    }
    tree = std::make_unique<serialtest::FakeDeviceTree>("cino", "1fbb", "3850", scanner.SlavePath());
    reader = std::make_shared<CINOReader>();
    reader->SetDeviceTree(tree->sysfs.string(), tree->dev.string());
    reader->SetReadTimeout(kReadTimeoutMs);
    reader->SetSleeper([this](std::chrono::milliseconds d) {
      std::lock_guard<std::mutex> lock(sleptMutex);
      slept.push_back(d);
    });
    ASSERT_TRUE(Orchestrator().Register(reader, kId, "CINOReader", {}));
    const uint16_t codes[] = {0x0000, 0x0001, 0x0003, 0x0006, 0x000A, 0x0100, 0x0101};
    for (uint16_t code : codes) scanner.SetAnswer(code, {'x'});
  }
  void TearDown() override {
    Call(206);
    Orchestrator().Unregister(kId);
  }
  static common::modularity::ModuleOrchestrator& Orchestrator() {
    return common::modularity::ModuleOrchestrator::Instance();
  }
  int Call(int command, const char* json = nullptr, const void* input = nullptr) {
    return Orchestrator().Call(command, static_cast<const TResultContainerList*>(input), json, nullptr, nullptr);
  }

  static constexpr uint64_t kId = 0xC1A0;
  // Long enough for the emulator to answer on a loaded machine. A
  // collection ends when its reply has come; only one that gets none (the
  // reading thread between scans) waits this out.
  static constexpr uint32_t kReadTimeoutMs = 400;
  // For a test whose every read gets a reply: only a hang waits this out.
  static constexpr uint32_t kReplyBoundMs = 20000;
  cinotest::ScannerEmulator scanner;
  std::unique_ptr<serialtest::FakeDeviceTree> tree;
  std::shared_ptr<CINOReader> reader;
  std::mutex sleptMutex;
  std::vector<std::chrono::milliseconds> slept;
};

std::vector<Bytes> ConfigurationFrames(int outputCommands) {
  std::vector<Bytes> f;
  for (const char* q : {"00 00", "00 01", "00 03", "00 06", "00 0A", "01 00", "01 01"}) {
    Bytes frame = cinotest::Frame(0xD6, 0x00, 0x01, Hex(std::string(q) + " 00 00"));
    f.push_back(cinotest::Escape(frame));
  }
  for (const char* wire :
       {"7E 88 00 00 00 00 05 70 08 00 01 00 F4 7E", "7E 88 00 00 00 00 05 70 09 00 01 00 F5 7E",
        "7E 8B 00 00 00 00 05 01 04 00 01 00 8A 7E", "7E 88 00 00 00 00 05 02 04 00 01 01 8B 7E",
        "7E 88 00 00 00 00 05 00 04 00 01 03 8B 7E"})
    f.push_back(cinotest::Escape(Hex(wire)));
  for (int i = 0; i < outputCommands; ++i) f.push_back(Hex("7E 80 01 03 00 00 01 02 81 7E"));
  for (const char* wire : {"7E 8B 00 00 00 00 06 01 00 00 02 FF FF 8E 7E", "7E 88 00 00 00 00 05 10 00 00 01 0D 91 7E",
                           "7E 88 00 00 00 00 05 70 01 00 01 03 FE 7E", "7E 80 02 00 00 00 01 00 83 7E"})
    f.push_back(cinotest::Escape(Hex(wire)));
  return f;
}

TEST_F(CinoReaderModule, InitWritesTheConfigurationAndRetriesTheOutputCommandUnderNak) {
  // Every frame of the configuration gets its reply (a refusal is one), so
  // the reads wait for it with a bound no loaded machine reaches: none of
  // them runs out and no query is sent again.
  reader->SetReadTimeout(kReplyBoundMs);
  struct Case {
    int refusals;
    int sent;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{5, 3}}) {
    scanner.ClearReceived();
    scanner.RefuseOutputCommand(c.refusals);
    {
      std::lock_guard<std::mutex> lock(sleptMutex);
      slept.clear();
    }
    const uint64_t emptyReads = reader->Protocol().EmptyReads();
    EXPECT_EQ(Call(15700), 0) << c.refusals;
    EXPECT_EQ(reader->Protocol().EmptyReads(), emptyReads) << c.refusals;
    const std::vector<Bytes> expected = ConfigurationFrames(c.sent);
    ASSERT_TRUE(scanner.WaitForFrames(expected.size(), kReplyBoundMs));
    const std::vector<Bytes> received = scanner.Received();
    ASSERT_EQ(received.size(), expected.size()) << c.refusals;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(received[i], expected[i]) << c.refusals << " frame " << i;
    EXPECT_FALSE(reader->Port().isOpen());
    EXPECT_FALSE(scanner.ScanningOn());
    std::lock_guard<std::mutex> lock(sleptMutex);
    EXPECT_EQ(slept.size(), static_cast<size_t>(std::min(c.refusals, 3)));
  }
  scanner.RefuseOutputCommand(0);
}

TEST_F(CinoReaderModule, InitTakesEveryReplyAsSoonAsItHasCome) {
  // With a read time-out longer than the test, the configuration runs
  // through without one read that waited it out, and no query is repeated.
  reader->SetReadTimeout(kReplyBoundMs);
  scanner.ClearReceived();
  ASSERT_EQ(Call(15700), 0);
  EXPECT_EQ(reader->Protocol().EmptyReads(), 0u);
  const std::vector<Bytes> expected = ConfigurationFrames(1);
  ASSERT_TRUE(scanner.WaitForFrames(expected.size()));
  EXPECT_EQ(scanner.Received(), expected);
  EXPECT_FALSE(reader->Port().isOpen());
}

TEST_F(CinoReaderModule, ScansReachTheCallbackInOrderAndStopSendsScanningOff) {
  ASSERT_EQ(Call(205), 0);
  ASSERT_EQ(Call(15703, nullptr, reinterpret_cast<const void*>(&Collect)), 0);
  scanner.ClearReceived();
  ASSERT_EQ(Call(15704), 0);
  EXPECT_TRUE(reader->Reading());
  ASSERT_TRUE(scanner.WaitForFrames(1));
  EXPECT_EQ(scanner.Received().front(), Hex("7E 80 02 00 00 00 01 01 82 7E"));
  EXPECT_TRUE(scanner.ScanningOn());

  // A second start does nothing.
  EXPECT_EQ(Call(15704), 0);
  const std::vector<Bytes> payloads{{'P', '<', 'U', 'T', 'O'}, {0x7E, 0x5C, 0x13}, {'3'}};
  for (const Bytes& p : payloads) scanner.Scan(p);
  for (int i = 0; i < 100 && Scans().size() < payloads.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Scans(), payloads);
  EXPECT_EQ(scanner.Received().size(), 1u);

  EXPECT_EQ(Call(15705), 0);
  EXPECT_FALSE(reader->Reading());
  EXPECT_FALSE(reader->Port().isOpen());
  ASSERT_TRUE(scanner.WaitForFrames(2));
  EXPECT_EQ(scanner.Received().back(), Hex("7E 80 02 00 00 00 01 00 83 7E"));
  EXPECT_FALSE(scanner.ScanningOn());

  // Reading again after a stop, then freeing: the callback is dropped.
  ASSERT_EQ(Call(15704), 0);
  ASSERT_EQ(Call(15701), 0);
  EXPECT_FALSE(reader->Reading());
  ASSERT_EQ(Call(15704), 0);
  scanner.Scan({'z'});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Scans().size(), payloads.size());
  EXPECT_EQ(Call(15705), 0);
}

// A start or a stop whose exchange with the scanner fails closes the port
// again: the next start opens it and reads.
TEST_F(CinoReaderModule, AFailedStartOrStopLeavesThePortClosedForTheNextStart) {
  ASSERT_EQ(Call(205), 0);
  scanner.AnswerScanningOutOfPlace(1);
  EXPECT_EQ(Call(15704), 4);
  EXPECT_FALSE(reader->Reading());
  EXPECT_FALSE(reader->Port().isOpen());
  ASSERT_EQ(Call(15704), 0);
  EXPECT_TRUE(reader->Reading());
  scanner.AnswerScanningOutOfPlace(1);
  EXPECT_EQ(Call(15705), 4);
  EXPECT_FALSE(reader->Reading());
  EXPECT_FALSE(reader->Port().isOpen());
  ASSERT_EQ(Call(15704), 0);
  EXPECT_TRUE(reader->Reading());
  EXPECT_EQ(Call(15705), 0);
}

TEST_F(CinoReaderModule, AnErrorWhileReadingPausesDrainsAndReadsOn) {
  ASSERT_EQ(Call(205), 0);
  ASSERT_EQ(Call(15703, nullptr, reinterpret_cast<const void*>(&FailOnce)), 0);
  ASSERT_EQ(Call(15704), 0);
  const auto sleptASecond = [this] {
    std::lock_guard<std::mutex> lock(sleptMutex);
    return std::find(slept.begin(), slept.end(), std::chrono::seconds(1)) != slept.end();
  };
  for (int kind : {1, 2}) {
    {
      std::lock_guard<std::mutex> lock(sleptMutex);
      slept.clear();
      std::lock_guard<std::mutex> scans(g_scansMutex);
      g_scans.clear();
    }
    g_failNext = kind;
    scanner.Scan({'a'});
    for (int i = 0; i < 250 && !sleptASecond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(sleptASecond()) << "kind " << kind;
    // Reading goes on once the line is drained (it has stayed quiet for one
    // read time-out): a payload scanned again, more slowly than that, until
    // it comes reaches the callback.
    for (int i = 0; i < 15 && Scans().empty(); ++i) {
      scanner.Scan({'b'});
      std::this_thread::sleep_for(std::chrono::milliseconds(kReadTimeoutMs * 3 / 2));
    }
    ASSERT_FALSE(Scans().empty()) << "kind " << kind;
    EXPECT_EQ(Scans().front(), Bytes{'b'}) << "kind " << kind;
    EXPECT_TRUE(reader->Reading()) << "kind " << kind;
  }
  EXPECT_EQ(Call(15705), 0);
}

TEST_F(CinoReaderModule, SettingsAndFailuresBecomeResultCodes) {
  struct Case {
    const char* json;
    const char* vid;
    const char* pid;
  };
  for (const Case& c : {Case{"{\"VID\":\"1FBB\",\"PID\":\"3850\"}", "1FBB", "3850"}, Case{"{\"VID\":\"\"}", "", ""},
                        Case{"{\"VID\":\"1FBB\",\"PID\":3850}", "", ""}, Case{"{\"other\":1}", "", ""},
                        Case{"not json", "", ""}, Case{"{\"VID\":\"ABCD\",\"PID\":\"0001\"}", "ABCD", "0001"}}) {
    EXPECT_EQ(Call(15702, c.json), 0) << c.json;
    EXPECT_EQ(reader->VendorId(), c.vid) << c.json;
    EXPECT_EQ(reader->ProductId(), c.pid) << c.json;
  }
  // Nothing answers these identifiers: the initialisation fails and the
  // module stays usable.
  EXPECT_EQ(Call(15700), 4);
  EXPECT_FALSE(reader->Port().isOpen());
  EXPECT_EQ(Call(15702, "{\"PID\":\"3850\",\"VID\":\"1FBB\"}"), 0);
  EXPECT_EQ(Call(15700), 0);
  EXPECT_EQ(reader->process(15706, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST(CinoReaderAlone, StartBeforeInitialisationFails) {
  CINOReader reader;
  EXPECT_EQ(reader.process(15704, nullptr, nullptr, nullptr, nullptr), 4);
  EXPECT_FALSE(reader.Reading());
  EXPECT_EQ(reader.process(15705, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(CinoReaderAlone, ScannerThatStopsAnsweringLeavesInitialisationClosed) {
  serialtest::PseudoTerminal silent;
  serialtest::FakeDeviceTree tree("cino-silent", "1fbb", "3850", silent.SlavePath());
  CINOReader reader;
  reader.SetDeviceTree(tree.sysfs.string(), tree.dev.string());
  reader.SetReadTimeout(30);
  reader.SetSleeper([](std::chrono::milliseconds) {});
  // Every query goes unanswered and every write gets no acknowledgement:
  // the sequence still runs to its end and closes the port.
  EXPECT_EQ(reader.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(reader.Port().isOpen());
  // A scanner that answers with a frame out of place: result 4, port closed.
  std::atomic<bool> talking{true};
  std::thread device([&] {
    while (talking) {
      silent.Send(Hex("7E 14 00 00 00 00 01 41 54 7E"));
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  });
  EXPECT_EQ(reader.process(205, nullptr, nullptr, nullptr, nullptr), 4);
  talking = false;
  device.join();
  EXPECT_FALSE(reader.Port().isOpen());
}

}  // namespace
