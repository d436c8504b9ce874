// The scanner protocol: its frames on the wire, the escaping and decoding,
// and the exchanges with a scripted scanner on a pseudo-terminal.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/cino/CINOProtocol.h"
#include "api/cino/ScannerEmulator.h"
#include "platform/serial/serial.h"

namespace {

using cinotest::Hex;

struct WireCase {
  const char* name;
  Bytes frame;
  const char* wire;
};

class CinoWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(CinoWire, FramesGoOutAsListed) {
  EXPECT_EQ(CINOProtocol::Encode(GetParam().frame), Hex(GetParam().wire));
  EXPECT_EQ(CINOProtocol::Decode(Hex(GetParam().wire)), GetParam().frame);
  EXPECT_TRUE(CINOProtocol::IsSound(GetParam().frame));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, CinoWire,
    ::testing::Values(
        WireCase{"scanning_on", CINOProtocol::ScanningFrame(true), "7E 80 02 00 00 00 01 01 82 7E"},
        WireCase{"scanning_off", CINOProtocol::ScanningFrame(false), "7E 80 02 00 00 00 01 00 83 7E"},
        WireCase{"query_custom_id", CINOProtocol::QueryFrame(0x00, 0x00), "7E D6 00 01 00 00 04 00 00 00 00 D3 7E"},
        WireCase{"setting_7008", CINOProtocol::SettingFrame(0x70, 0x08, 0x00), "7E 88 00 00 00 00 05 70 08 00 01 00 F4 7E"},
        WireCase{"setting_7009", CINOProtocol::SettingFrame(0x70, 0x09, 0x00), "7E 88 00 00 00 00 05 70 09 00 01 00 F5 7E"},
        WireCase{"setting_0204", CINOProtocol::SettingFrame(0x02, 0x04, 0x01), "7E 88 00 00 00 00 05 02 04 00 01 01 8B 7E"},
        WireCase{"setting_0004", CINOProtocol::SettingFrame(0x00, 0x04, 0x03), "7E 88 00 00 00 00 05 00 04 00 01 03 8B 7E"},
        WireCase{"setting_1000", CINOProtocol::SettingFrame(0x10, 0x00, 0x0D), "7E 88 00 00 00 00 05 10 00 00 01 0D 91 7E"},
        WireCase{"setting_7001", CINOProtocol::SettingFrame(0x70, 0x01, 0x03), "7E 88 00 00 00 00 05 70 01 00 01 03 FE 7E"},
        WireCase{"block_one", CINOProtocol::BlockFrame({0x01, 0x04, 0x00, 0x01, 0x00}),
                 "7E 8B 00 00 00 00 05 01 04 00 01 00 8A 7E"},
        // The length 06 is itself escaped.
        WireCase{"block_two", CINOProtocol::BlockFrame({0x01, 0x00, 0x00, 0x02, 0xFF, 0xFF}),
                 "7E 8B 00 00 00 00 5C 02 01 00 00 02 FF FF 8E 7E"},
        WireCase{"output_command", CINOProtocol::OutputCommandFrame(), "7E 80 01 03 00 00 01 02 81 7E"},
        // The LRC (7E ^ 14 ^ 01 = 6B) is over the unescaped bytes.
        WireCase{"flag_in_payload", CINOProtocol::BuildFrame(0x14, 0x00, 0x00, {0x7E}), "7E 14 00 00 00 00 01 5C 00 6B 7E"},
        WireCase{"every_escape", CINOProtocol::BuildFrame(0x14, 0x00, 0x00, {0x5C, 0x06, 0x15, 0x11, 0x13, 0x41}),
                 "7E 14 00 00 00 00 5C 02 5C 01 5C 02 5C 03 5C 04 5C 05 41 1E 7E"}),
    [](const ::testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

TEST(CinoDecoding, BadEscapesAndUnsoundFrames) {
  struct Case {
    const char* wire;
    const char* error;
  };
  for (const Case& c : {Case{"7E 14 5C", "Unexpected end of response"}, Case{"7E 14 5C 06 7E", "Unexpected escape char"}}) {
    try {
      CINOProtocol::Decode(Hex(c.wire));
      ADD_FAILURE() << c.wire;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  // Short, length field off by one either way, LRC wrong.
  for (const char* wire : {"7E 0F 00 00 00 00 7E", "7E 14 00 00 00 00 02 41 56 7E", "7E 14 00 00 00 00 00 41 55 7E",
                           "7E 14 00 00 00 00 01 41 55 7E"})
    EXPECT_FALSE(CINOProtocol::IsSound(Hex(wire))) << wire;
  EXPECT_TRUE(CINOProtocol::IsSound(Hex("7E 14 00 00 00 00 01 41 54 7E")));
}

class CinoExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    serial::Timeout t;
    t.inter_byte_timeout = serial::Timeout::max();
    t.read_timeout_constant = 30;
    t.write_timeout_constant = 200;
    port = std::make_unique<serial::Serial>(scanner.SlavePath(), 115200, t);
    protocol = std::make_unique<CINOProtocol>(*port);
    protocol->SetSleeper([this](std::chrono::milliseconds d) { slept.push_back(d); });
  }
  // Waits until the port has bytes to read, so that a count of empty reads
  // does not depend on how fast the line carries them.
  bool WaitReadable() {
    pollfd p{port->nativeHandle(), POLLIN, 0};
    return ::poll(&p, 1, 5000) == 1;
  }
  // Waits until this many bytes wait at the port: the pseudo-terminal hands
  // written bytes on from a kernel worker, which a loaded machine may run
  // later than one idle read of the collection lasts.
  bool WaitPending(int bytes) {
    for (int i = 0; i < 500; ++i) {
      int pending = 0;
      if (::ioctl(port->nativeHandle(), FIONREAD, &pending) == 0 && pending >= bytes) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  cinotest::ScannerEmulator scanner;
  std::unique_ptr<serial::Serial> port;
  std::unique_ptr<CINOProtocol> protocol;
  std::vector<std::chrono::milliseconds> slept;
};

TEST_F(CinoExchange, TwoFramesInOneReadAreBothQueued) {
  const Bytes first = cinotest::Escape(cinotest::Frame(0x14, 0, 0, {0x41}));
  const Bytes second = cinotest::Escape(cinotest::Frame(0x14, 0, 0, {0x7E, 0x42}));
  scanner.Send(first);
  scanner.Send(second);
  ASSERT_TRUE(WaitPending(static_cast<int>(first.size() + second.size())));
  protocol->ReceiveFrames(1);
  EXPECT_EQ(protocol->QueuedFrames(), 2u);
  protocol->ClearQueue();
  scanner.Send(Hex("00 11 7E 0F 00 00 00 00 00 0F 7E 7E 14 00 00 00 00 01 43 56 7E FF"));
  const auto scans = [&] {
    std::vector<Bytes> all;
    for (int i = 0; i < 5 && all.empty(); ++i) all = protocol->ReadScans();
    return all;
  }();
  EXPECT_EQ(scans, (std::vector<Bytes>{{0x43}}));
  EXPECT_EQ(protocol->QueuedFrames(), 0u);
}

TEST_F(CinoExchange, ScansKeepTheirOrderAndUnsoundFramesAreDropped) {
  scanner.Send(cinotest::Escape(cinotest::Frame(0x14, 0, 0, {'1', '2'})));
  scanner.Send(Hex("7E 14 00 00 00 00 01 41 00 7E"));        // wrong LRC
  scanner.Send(Hex("7E 14 00 00 00 00 05 41 50 7E"));        // length says 5
  scanner.Send(cinotest::Escape(cinotest::Frame(0x17, 0, 1, {0, 0, 1})));
  scanner.Send(cinotest::Escape(cinotest::Frame(0x14, 0, 0, {0x13, 0x7E})));
  protocol->ReceiveFrames(2);
  std::vector<Bytes> scans = protocol->ReadScans();
  EXPECT_EQ(scans, (std::vector<Bytes>{{'1', '2'}, {0x13, 0x7E}}));
}

TEST_F(CinoExchange, AcknowledgementOutcomes) {
  struct Case {
    const char* wire;
    int outcome;  // 1 true, 0 false, -1 raised
    const char* error;
    bool sleeps;
  };
  for (const Case& c : {Case{"7E 0F 00 00 00 00 00 0F 7E", 1, "", false}, Case{"7E 0E 00 05 00 00 00 0B 7E", 0, "", true},
                        Case{"", 0, "", false}, Case{"7E 0F 00 00 00 00 00 0E 7E", -1, "Unexpected LRC", false},
                        Case{"7E 14 00 00 00 00 01 41 54 7E", -1, "Expected ACK/NAK got something different", false}}) {
    slept.clear();
    protocol->ClearQueue();
    if (*c.wire) scanner.Send(Hex(c.wire));
    int outcome;
    std::string error;
    try {
      outcome = protocol->WaitAck() ? 1 : 0;
    } catch (const std::runtime_error& e) {
      outcome = -1;
      error = e.what();
    }
    EXPECT_EQ(outcome, c.outcome) << c.wire;
    EXPECT_EQ(error, c.error) << c.wire;
    EXPECT_EQ(slept, c.sleeps ? std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1200)}
                              : std::vector<std::chrono::milliseconds>{})
        << c.wire;
    EXPECT_EQ(protocol->QueuedFrames(), 0u) << c.wire;
  }
}

TEST_F(CinoExchange, ACompleteReplyIsTakenWithoutWaitingOutTheReadTimeout) {
  // A read time-out far longer than the test: a collection that waited for
  // it would count an empty read (and take twenty seconds).
  serial::Timeout t = port->getTimeout();
  t.read_timeout_constant = 20000;
  port->setTimeout(t);
  struct Case {
    const char* name;
    std::vector<const char*> parts;  // sent one after the other, 20 ms apart
    int outcome;                     // WaitAck: 1 ACK, 0 NAK
  };
  for (const Case& c : {Case{"whole", {"7E 0F 00 00 00 00 00 0F 7E"}, 1},
                        Case{"cut in the header", {"7E 0F 00", "00 00 00 00 0F 7E"}, 1},
                        Case{"cut in an escape", {"7E 0F 00 00 00 00 01 5C", "00 70 7E"}, 1},
                        Case{"cut before the flag", {"7E 0F 00 00 00 00 00 0F", "7E"}, 1},
                        Case{"NAK", {"7E 0E 00 05 00 00 00 0B 7E"}, 0}}) {
    slept.clear();
    const uint64_t before = protocol->EmptyReads();
    std::thread line([&] {
      for (const char* part : c.parts) {
        scanner.Send(Hex(part));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    EXPECT_EQ(protocol->WaitAck() ? 1 : 0, c.outcome) << c.name;
    line.join();
    EXPECT_EQ(protocol->EmptyReads(), before) << c.name;
    EXPECT_EQ(protocol->QueuedFrames(), 0u) << c.name;
    EXPECT_EQ(slept.size(), c.outcome == 0 ? 1u : 0u) << c.name;
  }

  // A late answer to another query comes first: the collection goes on to
  // this query's answer, which is the one taken.
  scanner.Send(cinotest::Escape(cinotest::Frame(0x17, 0, 1, {0x00, 0x01, 'o', 'l', 'd'})));
  scanner.Send(cinotest::Escape(cinotest::Frame(0x17, 0, 1, {0x00, 0x03, 'V', '1'})));
  ASSERT_TRUE(WaitReadable());
  uint64_t before = protocol->EmptyReads();
  EXPECT_EQ(protocol->QueryInfo(0x00, 0x03), "V1");
  EXPECT_EQ(protocol->EmptyReads(), before);
  ASSERT_TRUE(scanner.WaitForFrames(1));
  EXPECT_EQ(scanner.Received().size(), 1u);

  // A scan whose frame comes in two pieces is read to its closing flag.
  before = protocol->EmptyReads();
  std::thread line([&] {
    scanner.Send(Hex("7E 14 00 00 00 00 02 41"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    scanner.Send(Hex("43 14 7E"));
  });
  EXPECT_EQ(protocol->ReadScans(), (std::vector<Bytes>{{'A', 'C'}}));
  line.join();
  EXPECT_EQ(protocol->EmptyReads(), before);
}

TEST_F(CinoExchange, IncompleteRepliesStillWaitOutTheReadTimeout) {
  // A frame with no closing flag, and nothing at all: the acknowledgement
  // wait ends after its three empty reads with nothing queued.
  for (const char* wire : {"7E 0F 00 00 00 00", ""}) {
    const uint64_t before = protocol->EmptyReads();
    if (*wire) {
      scanner.Send(Hex(wire));
      ASSERT_TRUE(WaitReadable());
    }
    EXPECT_FALSE(protocol->WaitAck()) << wire;
    EXPECT_EQ(protocol->EmptyReads() - before, 3u) << wire;
    EXPECT_EQ(protocol->QueuedFrames(), 0u) << wire;
  }
  // A query nobody answers: one empty read for each of its three attempts.
  const uint64_t before = protocol->EmptyReads();
  EXPECT_EQ(protocol->QueryInfo(0x00, 0x06), "");
  EXPECT_EQ(protocol->EmptyReads() - before, 3u);
}

TEST_F(CinoExchange, QueryAnswersAsNumberOrText) {
  // The count of data scripts (query 01 01) is a number; the others text.
  scanner.SetAnswer(0x0101, {0x2A});
  scanner.SetAnswer(0x0003, {'V', '1', '.', '2'});
  scanner.SetAnswer(0x0000, {0x01, 0x01, 0x2A});
  EXPECT_EQ(protocol->QueryInfo(0x01, 0x01), "42");
  EXPECT_EQ(protocol->QueryInfo(0x00, 0x00), "\x01\x01*");
  EXPECT_EQ(protocol->QueryInfo(0x00, 0x03), "V1.2");
  scanner.ClearReceived();
  // No answer: asked three times, empty.
  EXPECT_EQ(protocol->QueryInfo(0x00, 0x06), "");
  ASSERT_TRUE(scanner.WaitForFrames(3));
  const auto frames = scanner.Received();
  ASSERT_EQ(frames.size(), 3u);
  for (const Bytes& f : frames) EXPECT_EQ(f, Hex("7E D6 00 01 00 00 04 00 5C 02 00 00 D5 7E"));
}

TEST_F(CinoExchange, QueryReadsInsideThePayloadOnly) {
  // Answers whose payload holds the two code bytes only: empty, never a
  // read past the payload (the count would be read from the LRC).
  protocol->ClearQueue();
  scanner.SetAnswer(0x0101, {});
  EXPECT_EQ(protocol->QueryInfo(0x01, 0x01), "");
  scanner.SetAnswer(0x0100, {});
  EXPECT_EQ(protocol->QueryInfo(0x01, 0x00), "");
}

TEST_F(CinoExchange, SettingWriteSendsItsFrameAndReadsTheAcknowledgement) {
  protocol->WriteSetting(0x70, 0x08, 0x00);
  ASSERT_TRUE(scanner.WaitForFrames(1));
  EXPECT_EQ(scanner.Received().front(), Hex("7E 88 00 00 00 00 05 70 08 00 01 00 F4 7E"));
  EXPECT_EQ(protocol->QueuedFrames(), 0u);
}

TEST_F(CinoExchange, ALongBurstIsCutAtTheCap) {
  // More than the cap with no idle moment: one collection ends at the cap
  // and queues nothing (no flag in the junk); the line is drained and a
  // frame after the junk is found.
  const Bytes burst(CINOProtocol::kMaxCollected + 4096, 0x41);
  std::atomic<bool> sent{false};
  std::thread t([&] {
    scanner.Send(burst);
    sent = true;
  });
  protocol->ReceiveFrames(3);
  EXPECT_EQ(protocol->QueuedFrames(), 0u);
  for (int i = 0; i < 2000 && !sent; ++i) EXPECT_TRUE(protocol->ReadScans().empty());
  t.join();
  ASSERT_TRUE(sent);
  protocol->ReceiveFrames(1);
  protocol->ClearQueue();
  scanner.Scan({'9'});
  EXPECT_EQ(protocol->ReadScans(), (std::vector<Bytes>{{'9'}}));
}

}  // namespace
