// Chips that answer otherwise than the software passport does by default:
// SELECT forms refused, ISO/IEC 7816-4 procedure bytes (61xx, 6Cxx), answers
// longer than asked or without a status word, long-form TLV lengths, and
// chips that stop answering (time limit and cancel of one exchange).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_session.h"
#include "chipemu/card_emulator.h"
#include "RFIDSDKLib/SimulatedChip.h"
#include "platform/pcsc.h"

using platform::pcsc::ScopedSimulatedReader;
using platform::pcsc::SimulatedCard;
using rfidtest::Hex;
using rfidtest::ToHex;
using Bytes = std::vector<uint8_t>;

namespace {

using rfidtest::kCard;
const uint8_t kDG1File[] = {0x01, 0x01};
const uint8_t kDG2File[] = {0x01, 0x02};

// The time limit of one exchange for the length of a test.
struct ApduTimeout {
  explicit ApduTimeout(uint32_t ms) : saved(RFIDApduTimeoutMs.load()) { RFIDApduTimeoutMs.store(ms); }
  ~ApduTimeout() { RFIDApduTimeoutMs.store(saved); }
  uint32_t saved;
};

// Waits until an exchange given up on has come back (it still uses the
// test's chip until then).
void WaitForStuckCalls() {
  for (int i = 0; i < 1000 && platform::pcsc::CallsHeld(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The software passport in the passport application on the simulated
// reader, with its misbehaviours at hand; SELECT can be refused in every
// form with `refuseSelect` (reading by short file identifier still works).
class ChipInterop : public ::testing::Test {
 protected:
  ChipInterop() : chip_("", chipemu::SyntheticPassportFiles()), reader_(card_) {
    chip_.options.requireBac = false;
    card_.SetResponder([this](const Bytes& c) {
      if (refuseSelect_ && c.size() > 1 && c[1] == 0xA4 && c[2] != 0x04) return Hex("6A82");
      return chip_.Process(c);
    });
    session_.applications.resize(1);
    session_.applications[0].Type = 1;
    session_.currentApplication = 0;
  }
  ~ChipInterop() override { WaitForStuckCalls(); }
  uint32_t Read(const uint8_t* id, Bytes& out) {
    out.assign(65536, 0);
    uint32_t size = 65536;
    const uint32_t rc = channel_.ReadFile(id, 2, SelectKindFileId, 0, out.data(), &size);
    out.resize(size);
    return rc;
  }
  std::vector<std::string> Selects() const {
    std::vector<std::string> out;
    for (const Bytes& c : card_.sent)
      if (c.size() > 1 && c[1] == 0xA4) out.push_back(ToHex(c));
    return out;
  }

  chipemu::CardEmulator chip_;
  bool refuseSelect_ = false;
  SimulatedCard card_;
  ScopedSimulatedReader reader_;
  TRFIDThread session_;
  TRFIDApduChannel channel_{kCard, &session_};
};

TEST_F(ChipInterop, SelectFallsBackToTheIcaoFormAndKeepsIt) {
  chip_.misbehaviour.strictSelect = true;
  Bytes out;
  ASSERT_EQ(Read(kDG1File, out), 1u);
  EXPECT_EQ(out, chip_.Files().at(0x0101));
  ASSERT_EQ(Read(kDG2File, out), 1u);
  EXPECT_EQ(out, chip_.Files().at(0x0102));
  const std::vector<std::string> expected{"00A40800020101", "00A4020C020101", "00A4020C020102"};
  EXPECT_EQ(Selects(), expected) << "the refused form is tried once per channel";
  EXPECT_EQ(channel_.selectForm, SelectFormUnderDF);
}

TEST_F(ChipInterop, SelectRefusedInEveryFormReadsByShortFileIdentifier) {
  refuseSelect_ = true;
  Bytes out;
  ASSERT_EQ(Read(kDG1File, out), 1u);
  EXPECT_EQ(out, chip_.Files().at(0x0101));
  ASSERT_EQ(Read(kDG2File, out), 1u);
  EXPECT_EQ(out, chip_.Files().at(0x0102));
  EXPECT_EQ(Selects().size(), 2u) << "both SELECT forms once, then none";
  EXPECT_EQ(channel_.selectForm, SelectFormShortFileId);
  bool dg2BySfi = false;
  for (const Bytes& c : card_.sent) dg2BySfi |= ToHex(c) == "00B0820005";
  EXPECT_TRUE(dg2BySfi);
}

TEST_F(ChipInterop, FilesThatCannotBeReachedFailTheRead) {
  chip_.misbehaviour.failSelect = true;
  Bytes out;
  EXPECT_EQ(Read(kDG1File, out), 0x80006A82u);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(channel_.selectForm, SelectFormAsAsked) << "nothing worked, nothing is learnt";
}

TEST_F(ChipInterop, AccessRefusalIsNotAFormRefusal) {
  card_.SetResponder([](const Bytes&) { return Hex("6982"); });
  uint8_t sfi = 0, flag = 0;
  EXPECT_EQ(channel_.SelectFile(kDG1File, 2, SelectKindFileId, &sfi, &flag), RFID_LAYER6_SECURITY_MANAGER);
  EXPECT_EQ(card_.sent.size(), 1u) << "no other form after 6982";
}

TEST_F(ChipInterop, MisbehavingReadsFail) {
  struct Case {
    const char* name;
    chipemu::Misbehaviour misbehaviour;
    uint32_t expected;
  };
  chipemu::Misbehaviour shortAnswers, longAnswers;
  shortAnswers.shortAnswers = true;
  longAnswers.longAnswers = true;
  const Case cases[] = {{"one-byte answers", shortAnswers, 0x80006F00u},
                        {"answers longer than Le", longAnswers, RFID_LAYER6_WRONG_LENGTH}};
  for (const Case& c : cases) {
    chip_ = chipemu::CardEmulator("", chipemu::SyntheticPassportFiles());
    chip_.options.requireBac = false;
    chip_.misbehaviour = c.misbehaviour;
    Bytes out;
    EXPECT_EQ(Read(kDG1File, out), c.expected) << c.name;
    EXPECT_TRUE(out.empty()) << c.name << ": nothing of the answer is kept";
  }
}

TEST_F(ChipInterop, LongerAnswerToALaterChunkFailsTheRead) {
  card_.SetResponder([this](const Bytes& c) {
    Bytes r = chip_.Process(c);
    if (c[1] == 0xB0 && (c[2] != 0 || c[3] != 0) && r.size() > 2) r.insert(r.end() - 2, 4, 0x00);
    return r;
  });
  Bytes out;
  EXPECT_EQ(Read(kDG2File, out), RFID_LAYER6_WRONG_LENGTH);
}

TEST_F(ChipInterop, EveryLengthFormUpToFourOctetsIsRead) {
  const Bytes dg1 = chip_.Files().at(0x0101);
  const Bytes four = chipemu::WithFourByteLength(dg1);
  ASSERT_EQ(four[1], 0x84);
  chip_ = chipemu::CardEmulator("", {{0x0101, four}});
  chip_.options.requireBac = false;
  Bytes out;
  ASSERT_EQ(Read(kDG1File, out), 1u);
  EXPECT_EQ(out, four);
  EXPECT_EQ(ToHex(card_.sent[2]), "00B0000501") << "the header's missing byte is read on its own";
}

TEST(ChipInteropScripted, HeadersThatAreNoTlvFailTheRead) {
  const char* answers[] = {"61 9000", "6180 0000 9000", "61 85 0000000001 9000"};
  for (const char* answer : answers) {
    SimulatedCard card;
    ScopedSimulatedReader reader(card);
    TRFIDApduChannel channel(kCard);
    card.Expect({}, Hex(answer));
    card.Expect({}, Hex("9000"));  // no further byte of the header
    Bytes out(64);
    uint32_t size = 64;
    EXPECT_NE(channel.ReadFile(kDG1File, 2, 0, 0, out.data(), &size), 1u) << answer;
    EXPECT_EQ(size, 0u) << answer;
  }
}

TEST(ChipInteropScripted, ProcedureBytesAreFollowedUp) {
  SimulatedCard card;
  ScopedSimulatedReader reader(card);
  TRFIDApduChannel channel(kCard);
  // 61xx: the rest comes with GET RESPONSE, as many rounds as it takes.
  card.Expect(Hex("00A4000C020101"), Hex("6104"));
  card.Expect(Hex("00C0000004"), Hex("0102 6102"));
  card.Expect(Hex("00C0000002"), Hex("0304 9000"));
  const uint8_t header[4] = {0x00, 0xA4, 0x00, 0x0C};
  auto apdu = channel.BuildCommand(header, 2, kDG1File, 0, false);
  ASSERT_EQ(channel.SendCommand(apdu.get()), 1u);
  EXPECT_EQ(apdu->statusWord, 0x9000);
  EXPECT_EQ(Bytes(apdu->response, apdu->response + apdu->dataLength), Hex("01020304"));
  // 6Cxx: the command again with the Le the chip names, once.
  card.Expect(Hex("00B0000005"), Hex("6C03"));
  card.Expect(Hex("00B0000003"), Hex("610100 9000"));
  const uint8_t read[4] = {0x00, 0xB0, 0x00, 0x00};
  apdu = channel.BuildCommand(read, 0, nullptr, 5, false);
  ASSERT_EQ(channel.SendCommand(apdu.get()), 1u);
  EXPECT_EQ(apdu->statusWord, 0x9000);
  EXPECT_EQ(apdu->dataLength, 3u);
  card.Expect(Hex("00B0000005"), Hex("6C03"));
  card.Expect(Hex("00B0000003"), Hex("6C02"));
  apdu = channel.BuildCommand(read, 0, nullptr, 5, false);
  ASSERT_EQ(channel.SendCommand(apdu.get()), 1u);
  EXPECT_EQ(apdu->statusWord, 0x6C02) << "a second 6Cxx is the answer";
  EXPECT_FALSE(card.mismatch);
  EXPECT_EQ(card.Pending(), 0u);
}

TEST_F(ChipInterop, StalledChipEndsTheReadAtTheTimeLimit) {
  ApduTimeout limit(200);
  chip_.misbehaviour.stallMs = 1500;
  Bytes out;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Read(kDG1File, out), RFID_Error_PCSC_Timeout);
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_LT(spent, std::chrono::milliseconds(1200)) << "no wait for the chip's answer";
  EXPECT_TRUE(channel_.stalled);
  EXPECT_TRUE(platform::pcsc::CallsHeld()) << "the exchange is still out";
  // Later commands of the channel fail at once, and so do other PC/SC
  // calls that would queue behind the exchange.
  EXPECT_EQ(Read(kDG2File, out), RFID_Error_PCSC_Timeout);
  SCARDHANDLE handle = 0;
  DWORD protocol = 0;
  EXPECT_EQ(platform::pcsc::Calls().Connect(0x5151, "r", SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &handle, &protocol),
            SCARD_E_READER_UNAVAILABLE);
  WaitForStuckCalls();
  EXPECT_FALSE(platform::pcsc::CallsHeld()) << "the calls come back once the exchange has";
}

TEST_F(ChipInterop, CancelEndsTheWaitForAnAnswer) {
  ApduTimeout limit(10000);
  chip_.misbehaviour.stallMs = 1500;
  std::thread canceller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    channel_.cancel = 1;
  });
  Bytes out;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Read(kDG1File, out), RFID_Error_PCSC_OperationCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
  canceller.join();
}

TEST_F(ChipInterop, AnswersWithinTheLimitAreUnchanged) {
  ApduTimeout limit(5000);
  chip_.misbehaviour.stallMs = 20;
  Bytes out;
  ASSERT_EQ(Read(kDG1File, out), 1u);
  EXPECT_EQ(out, chip_.Files().at(0x0101));
  EXPECT_FALSE(channel_.stalled);
}

}  // namespace
