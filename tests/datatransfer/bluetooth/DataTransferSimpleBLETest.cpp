// The Bluetooth LE transport on the in-process loopback stack: the chunking
// rule, finding the peripheral, the exchange and the 10 s wait.
#include <gtest/gtest.h>

#include "datatransfer/bluetooth/BleLoopback.h"
#include "datatransfer/bluetooth/DataTransferSimpleBLE.h"

namespace {

using namespace datatransfer::bluetooth;
using Bytes = std::vector<uint8_t>;

// The service UUID is in lower case on purpose: one failure case below advertises it in capitals
// and expects no match.
const PeripheralInfo kGatt{"0000abcd-0000-1000-8000-00805f9b34fb", "00000005-a123-48ce-896b-4c76973373e6",
                           "00000006-a123-48ce-896b-4c76973373e6", "00000007-a123-48ce-896b-4c76973373e6"};

// Counts up from 0 and wraps after 255, so in messages of up to 256 bytes each value marks its own
// position.
Bytes Sequence(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

// A chunk holds at most MTU - 3 bytes, one of them the flag, which leaves MTU - 4 for payload. At
// MTU 23 that is 19, so 40 bytes go as 19 + 19 + 2; at MTU 517 it is 513, so 600 go as 513 + 87.
// An empty message gives no chunks at all.
TEST(BleChunks, FlagAndPayloadSizes) {
  struct Case {
    size_t length;
    uint16_t mtu;
    std::vector<size_t> sizes;  // payload bytes per chunk
  } cases[] = {
      {40, 23, {19, 19, 2}}, {19, 23, {19}}, {20, 23, {19, 1}}, {0, 23, {}}, {3, 5, {1, 1, 1}}, {600, 517, {513, 87}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " bytes at MTU " << c.mtu);
    const Bytes message = Sequence(c.length);
    const auto chunks = SplitIntoChunks(message, c.mtu);
    // Stops the test on a wrong count, because the loop below uses the chunk index on the expected
    // sizes too.
    ASSERT_EQ(chunks.size(), c.sizes.size());
    Bytes joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].size(), c.sizes[i] + 1);
      EXPECT_LE(chunks[i].size(), c.mtu - 3u);
      // Flag 0x01 says that more chunks follow, 0x00 marks the last one. A message that fits in
      // one chunk therefore carries 0x00.
      EXPECT_EQ(chunks[i][0], i + 1 < chunks.size() ? 0x01 : 0x00);
      joined.insert(joined.end(), chunks[i].begin() + 1, chunks[i].end());
    }
    EXPECT_EQ(joined, message);
  }
  // An MTU of 4 leaves 4 - 3 - 1 = 0 bytes of payload, so no progress would be possible. The
  // smallest usable value is 5, with one byte per chunk, as in the table above.
  for (uint16_t mtu : {0, 3, 4}) {
    try {
      SplitIntoChunks({1}, mtu);
      ADD_FAILURE() << mtu;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "MTU too small");
    }
  }
}

// A transport wired to a loopback central with two peripherals. The one with the wanted service
// stands second, behind "other" with service "1234", so connect has to choose by service and
// cannot just take the first. Without a responder the device stays silent.
struct Loop {
  explicit Loop(uint16_t mtu = 23, std::vector<std::string> services = {kGatt.serviceUUID},
                BleLoopbackPeripheral::Responder responder = {}) {
    peripheral = std::make_shared<BleLoopbackPeripheral>("holder", services, kGatt, mtu, std::move(responder));
    central = std::make_shared<BleLoopbackCentral>();
    central->peripherals = {std::make_shared<BleLoopbackPeripheral>("other", std::vector<std::string>{"1234"}, kGatt,
                                                                     mtu, nullptr),
                            peripheral};
    // The clock: each step of the wait counts in full but lasts 1 ms, time
    // enough for the loopback's notification thread.
    transport = std::make_unique<DataTransferSimpleBLE>(central, [this](std::chrono::milliseconds d) {
      waited += d;
      ++waits;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  std::shared_ptr<BleLoopbackPeripheral> peripheral;
  std::shared_ptr<BleLoopbackCentral> central;
  std::unique_ptr<DataTransferSimpleBLE> transport;
  std::chrono::milliseconds waited{0};
  int waits = 0;
};

// The device answers a whole message with its bytes reversed, chunked for
// its MTU.
BleLoopbackPeripheral::Responder Reverser(uint16_t mtu) {
  // The reversed message has the same length but other bytes than the request, so an echo of the
  // request could not pass for the answer.
  return [mtu](const Bytes& message) { return SplitIntoChunks(Bytes(message.rbegin(), message.rend()), mtu); };
}

TEST(BleTransport, ExchangeOverTheLoopback) {
  Loop loop(23, {kGatt.serviceUUID}, Reverser(23));
  loop.transport->connect(kGatt);
  EXPECT_EQ(loop.central->lastScan, std::chrono::milliseconds(5000));
  EXPECT_TRUE(loop.peripheral->IsConnected());
  const Bytes message = Sequence(40);
  const Bytes response = loop.transport->sendData(message);
  EXPECT_EQ(response, Bytes(message.rbegin(), message.rend()));
  const auto writes = loop.peripheral->Writes();
  // One write to the State characteristic announces the start, then three chunks carry the 40
  // bytes. The check must stop the test, as the lines below index the writes.
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0].characteristic, kGatt.stateUUID);
  EXPECT_EQ(writes[0].value, Bytes{0x01});
  // Pairs of flag and whole chunk length, flag included: 1 + 19, 1 + 19 and 1 + 2 bytes.
  const std::vector<std::pair<uint8_t, size_t>> chunks{{0x01, 20}, {0x01, 20}, {0x00, 3}};
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(writes[i + 1].characteristic, kGatt.client2ServerUUID);
    EXPECT_EQ(writes[i + 1].value[0], chunks[i].first);
    EXPECT_EQ(writes[i + 1].value.size(), chunks[i].second);
  }
  // The number of steps depends on when the notification thread runs, so just the upper limit of
  // the wait is checked.
  EXPECT_LE(loop.waits, 100);
  loop.transport->disconnect();
  EXPECT_FALSE(loop.peripheral->IsConnected());
}

TEST(BleTransport, NotificationsMakeTheResponse) {
  Loop loop(23, {kGatt.serviceUUID}, [](const Bytes&) {
    // The flags are stripped and the payloads joined in order: AA BB from the first chunk and CC
    // from the last give AA BB CC.
    return std::vector<Bytes>{{}, {0x01, 0xAA, 0xBB}, {0x00, 0xCC}};  // the empty one carries nothing
  });
  loop.transport->connect(kGatt);
  EXPECT_EQ(loop.transport->sendData({0x42}), (Bytes{0xAA, 0xBB, 0xCC}));
  EXPECT_TRUE(loop.transport->responseComplete());
  // A State notification (even the end value) does not stop the wait.
  loop.peripheral->SendNotifications(kGatt.stateUUID, {{0x02}});
}

TEST(BleTransport, NoAnswerWithinTenSeconds) {
  Loop loop;
  loop.transport->connect(kGatt);
  EXPECT_TRUE(loop.transport->sendData(Sequence(10)).empty());
  // The wait goes in steps of 100 ms, and 100 of them make the 10 s. With the clock above each
  // step really lasts about 1 ms.
  EXPECT_EQ(loop.waits, 100);
  EXPECT_EQ(loop.waited, std::chrono::milliseconds(10000));
  EXPECT_FALSE(loop.transport->responseComplete());
}

// Chunks arriving after the wait ran out leave the response handed out as it
// was: the caller reads it while the stack's thread would still append.
TEST(BleTransport, LateChunksAfterTheWait) {
  Loop loop;
  loop.transport->connect(kGatt);
  // Held by reference and not copied, so that both checks look at the same object.
  const Bytes& response = loop.transport->sendData(Sequence(10));
  EXPECT_TRUE(response.empty());
  // Together these two chunks form a complete answer, AA BB with the final flag. Taken in late,
  // they would change both the response and responseComplete.
  loop.peripheral->SendNotifications(kGatt.server2ClientUUID, {{0x01, 0xAA}, {0x00, 0xBB}});
  loop.transport->disconnect();  // waits for the notifications sent
  EXPECT_TRUE(response.empty());
  EXPECT_FALSE(loop.transport->responseComplete());
}

// Each case gets a fresh Loop, changes it in arrange and must make act throw a runtime_error with
// exactly the given text.
TEST(BleTransport, Failures) {
  struct Case {
    const char* what;
    std::function<void(Loop&)> arrange;
    std::function<void(Loop&)> act;
    const char* message;
  } cases[] = {
      {"sendData first", [](Loop&) {}, [](Loop& l) { l.transport->sendData({1}); }, "not connected to peripheral"},
      {"Bluetooth off", [](Loop& l) { l.central->enabled = false; }, [](Loop& l) { l.transport->connect(kGatt); },
       "Bluetooth is not enabled"},
      {"no adapter", [](Loop& l) { l.central->adapters.clear(); }, [](Loop& l) { l.transport->connect(kGatt); },
       "No Bluetooth adapters found"},
      {"upper-case service UUID", [](Loop& l) { l.central->peripherals.resize(1); },
       [](Loop& l) {
         // The arrange step has cut the list down to "other", so the entry in capitals is the
         // nearest match that connect can find.
         l.central->peripherals.push_back(std::make_shared<BleLoopbackPeripheral>(
             "upper", std::vector<std::string>{"0000ABCD-0000-1000-8000-00805F9B34FB"}, kGatt, 23, nullptr));
         l.transport->connect(kGatt);
       },
       "Peripheral is not found!"},
      {"MTU of 4", [](Loop&) {},
       [](Loop&) {
         // The MTU is fixed when a Loop is built, so this case needs its own. Connecting succeeds;
         // the error comes when sendData splits the message.
         Loop small(4);
         small.transport->connect(kGatt);
         small.transport->sendData({1});
       },
       "MTU too small"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loop loop;
    c.arrange(loop);
    try {
      c.act(loop);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  Loop loop;
  loop.transport->disconnect();  // without connect: nothing to do
  EXPECT_EQ(loop.central->scans, 0);
}

}  // namespace
