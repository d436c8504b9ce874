// The APDU channel: ISO/IEC 7816-4 cases, ICAO 9303-11 Appendix D secure
// messaging byte for byte, and the unwrapping rules, over a scripted card.
#include <gtest/gtest.h>

#include <memory>

#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/rfid_cipher.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_session.h"
#include "RFIDSDKLib/SimulatedChip.h"
#include "platform/pcsc.h"

using platform::pcsc::ScopedSimulatedReader;
using platform::pcsc::SimulatedCard;
using rfidtest::Hex;
using rfidtest::ToHex;

namespace {

using rfidtest::kCard;

// Returns an empty vector when BuildCommand refuses the input, so a refused command appears as an
// empty string in the comparison instead of crashing the test. Empty data is passed as a null
// pointer with length 0.
std::vector<uint8_t> Build(TRFIDApduChannel& ch, const char* header, const std::vector<uint8_t>& data, int32_t le,
                           bool extended) {
  const auto h = Hex(header);
  auto apdu = ch.BuildCommand(h.data(), static_cast<uint32_t>(data.size()), data.empty() ? nullptr : data.data(), le,
                              extended);
  return apdu ? apdu->command : std::vector<uint8_t>{};
}

// Le 0 means that no Le field is written. The short form writes 256 as the single byte 00. The
// extended form writes 65536 as 0000, and 300 as 012C. The marker byte 00 in front of an extended
// length appears once: with data it stands before Lc and Le follows as two bare bytes, without
// data it stands before Le, which gives three bytes.
TEST(ApduBuild, Iso7816CasesShortAndExtended) {
  TRFIDApduChannel ch(kCard);
  const auto data = Hex("011E");
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int32_t le;
    bool extended;
    const char* expected;
  } cases[] = {
      {"case 1", {}, 0, false, "00A40000"},
      {"case 2 short", {}, 8, false, "0084000008"},
      {"case 2 short Le 256", {}, 256, false, "00B0000000"},
      {"case 3 short", data, 0, false, "00A4020C02011E"},
      {"case 4 short", data, 4, false, "00A4020C02011E04"},
      {"case 2 extended", {}, 65536, true, "00B00000000000"},
      {"case 2 extended Le 300", {}, 300, true, "00B0000000012C"},
      {"case 3 extended", data, 0, true, "00A4020C000002011E"},
      {"case 4 extended", data, 65536, true, "00A4020C000002011E0000"},
  };
  // Runs parallel to the case table and is indexed by the same counter, so a case added above
  // needs its header here at the same position.
  const char* headers[] = {"00A40000", "00840000", "00B00000", "00A4020C", "00A4020C",
                           "00B00000", "00B00000", "00A4020C", "00A4020C"};
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ToHex(Build(ch, headers[i], cases[i].data, cases[i].le, cases[i].extended)), cases[i].expected)
        << cases[i].name;
}

TEST(ApduBuild, DataLengthLimits) {
  TRFIDApduChannel ch(kCard);
  const uint8_t header[4] = {0x00, 0xD6, 0x00, 0x00};
  // Sized for the largest length tried below, so that even the refused call names a length the
  // buffer really has.
  std::vector<uint8_t> data(65536, 0x11);
  // A short Lc is one byte, so 255 is the last length that fits. The builder returns null for 256
  // and does not switch to the extended form by itself here.
  EXPECT_NE(ch.BuildCommand(header, 255, data.data(), 0, false), nullptr);
  EXPECT_EQ(ch.BuildCommand(header, 256, data.data(), 0, false), nullptr);
  auto extended = ch.BuildCommand(header, 256, data.data(), 0, true);
  ASSERT_NE(extended, nullptr);
  EXPECT_EQ(extended->extended, 1);
  // Four header bytes, the marker 00, then Lc 0100, which is 256 in two bytes.
  EXPECT_EQ(ToHex(extended->command.data(), 7), "00D60000000100");
  // A two-byte Lc ends at 65535, so 65536 is refused in the extended form too.
  EXPECT_EQ(ch.BuildCommand(header, 65536, data.data(), 0, true), nullptr);
}

// A channel under BAC secure messaging with the Appendix D session keys.
class AppendixD : public ::testing::Test {
 protected:
  // The channel works on the fixture's cipher object through the pointer, so a test that sets
  // cipher_.ssc changes the counter of the running session. Each protected exchange moves that
  // counter by two, one step for the command and one for the answer.
  void SetUp() override {
    cipher_.kEnc = Hex("979EC13B1CBFE9DCD01AB0FED307EAE5");
    cipher_.kMac = Hex("F1CB1F1FB5ADF208806B89DC579DC1F8");
    cipher_.ssc = Hex("887022120C06C226");
    channel_.ActivateSecureMessaging(&cipher_);
  }
  // Scripts one exchange and runs it, always in the short form. The APDU goes back through the
  // reference so that the caller can inspect the status word and data after the return code. A
  // refused build gives 0, which differs from the success value 1.
  uint32_t Send(const char* header, const std::vector<uint8_t>& data, int32_t le, const char* expectedCommand,
                const char* response, std::unique_ptr<TRFIDApdu>& apdu) {
    const auto h = Hex(header);
    apdu = channel_.BuildCommand(h.data(), static_cast<uint32_t>(data.size()), data.empty() ? nullptr : data.data(),
                                 le, false);
    if (!apdu) return 0;
    card_.Expect(Hex(expectedCommand), Hex(response));
    return channel_.SendCommand(apdu.get());
  }

  // The declaration order matters: the reader takes a reference to the card, and the channel is
  // given a pointer to the cipher. Members are destroyed in reverse, so the card and the cipher
  // outlive their users.
  SimulatedCard card_;
  ScopedSimulatedReader reader_{card_};
  TRFID_SymmetricCipher_TDES cipher_;
  TRFIDApduChannel channel_{kCard};
};

// The three exchanges share one send sequence counter and must run in this order. It goes from
// ...C226 to ...C228, ...C22A and ...C22C, and each MAC is valid for its own counter value only.
TEST_F(AppendixD, ProtectedSelectAndReadBinaryByteForByte) {
  std::unique_ptr<TRFIDApdu> apdu;
  // SELECT EF.COM.
  EXPECT_EQ(Send("00A4020C", Hex("011E"), 0, "0CA4020C158709016375432908C044F68E08BF8B92D635FF24F800",
                 "990290008E08FA855A5D4C50A8ED9000", apdu),
            1u);
  EXPECT_EQ(apdu->statusWord, 0x9000);
  EXPECT_EQ(ToHex(cipher_.ssc), "887022120C06C228");
  // READ BINARY of the first four bytes.
  EXPECT_EQ(Send("00B00000", {}, 4, "0CB000000D9701048E08ED6705417E96BA5500",
                 "8709019FF0EC34F9922651990290008E08AD55CC17140B2DED9000", apdu),
            1u);
  EXPECT_EQ(apdu->statusWord, 0x9000);
  // The file starts with tag 60 and length 14, which is 20 content bytes and 22 in total. Four are
  // read here, which leaves the 18 (Le 12 in hex) of the next command.
  EXPECT_EQ(ToHex(apdu->response, apdu->dataLength), "60145F01");
  // READ BINARY of the remaining 18 bytes.
  EXPECT_EQ(Send("00B00004", {}, 0x12, "0CB000040D9701128E082EA28A70F3C7B53500",
                 "871901FB9235F4E4037F2327DCC8964F1F9B8C30F42C8E2FFF224A990290008E08C8B2787EAEA07D749000", apdu),
            1u);
  // The 18 bytes were padded to 24 for encryption. With the indicator byte 01 that makes the
  // length 19 (25) of the DO'87' in the answer.
  EXPECT_EQ(ToHex(apdu->response, apdu->dataLength), "04303130365F36063034303030305C026175");
  EXPECT_EQ(ToHex(cipher_.ssc), "887022120C06C22C");
  // Send hands the expected commands to the card and does not compare them itself, so the flag is
  // checked here for all three exchanges.
  EXPECT_FALSE(card_.mismatch);
}

TEST_F(AppendixD, TamperedMacIsRefused) {
  std::unique_ptr<TRFIDApdu> apdu;
  // The final 9100 lies outside the MAC, which covers the counter and the DO'99'. The MAC ending
  // in ED is the genuine one for this exchange, so the answer is accepted.
  EXPECT_EQ(Send("00A4020C", Hex("011E"), 0, "0CA4020C158709016375432908C044F68E08BF8B92D635FF24F800",
                 "990290008E08FA855A5D4C50A8ED9100", apdu),
            1u)
      << "a status word other than 9000 without protected objects is the caller's to judge";
  // Same exchange again with a corrupted MAC under 9000.
  cipher_.ssc = Hex("887022120C06C226");
  // Only the last MAC byte differs from the genuine value, 00 in place of ED.
  EXPECT_EQ(Send("00A4020C", Hex("011E"), 0, "0CA4020C158709016375432908C044F68E08BF8B92D635FF24F800",
                 "990290008E08FA855A5D4C50A8009000", apdu),
            RFID_LAYER6_SM_MAC_INCORRECT);
}

// The answer also has no DO'87' although Le 4 was asked for. The failed MAC is what gets reported.
TEST_F(AppendixD, MacIsCheckedUnderWarningStatusWordsToo) {
  std::unique_ptr<TRFIDApdu> apdu;
  // DO'99' carrying 6282 with a wrong MAC: refused although the status word
  // is not 9000.
  EXPECT_EQ(Send("00B00000", {}, 4, "", "990262828E0800000000000000006282", apdu), RFID_LAYER6_SM_MAC_INCORRECT);
}

// Builds a protected answer the way a chip does, with the channel's cipher.
std::vector<uint8_t> ChipAnswer(TRFID_SymmetricCipher_Base& c, std::vector<uint8_t> ssc,
                                const std::vector<uint8_t>& paddedPlain, uint16_t sw, bool withMac = true) {
  // The objects are collected in the order DO'87', DO'99', DO'8E', and the outer status word comes
  // last. Empty plaintext leaves out the DO'87'.
  std::vector<uint8_t> objects;
  if (!paddedPlain.empty()) {
    std::vector<uint8_t> crypto(paddedPlain.size());
    // The cipher is the one the channel is using. Its counter is switched to the answer's value
    // for the encryption and then put back, so that building the answer does not disturb the
    // channel's own counting.
    const auto saved = c.ssc;
    c.ssc = ssc;
    c.Crypt(paddedPlain.data(), crypto.data(), crypto.size(), c.kEnc.data(), 0);
    c.ssc = saved;
    objects.push_back(0x87);
    // The length counts the indicator byte 01 as well: one 8-byte block gives 09. A single length
    // byte is enough for the one-block answers used here.
    objects.push_back(static_cast<uint8_t>(crypto.size() + 1));
    objects.push_back(0x01);
    objects.insert(objects.end(), crypto.begin(), crypto.end());
  }
  objects.insert(objects.end(), {0x99, 0x02, static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)});
  // The MAC runs over the counter followed by the objects gathered so far, so it has to be
  // computed before the DO'8E' is appended.
  std::vector<uint8_t> macInput = ssc;
  macInput.insert(macInput.end(), objects.begin(), objects.end());
  uint8_t mac[8];
  size_t n = 8;
  c.ComputeMAC(macInput.data(), macInput.size(), true, mac, &n);
  if (withMac) {
    objects.insert(objects.end(), {0x8E, 0x08});
    objects.insert(objects.end(), mac, mac + 8);
  }
  // The outer status word repeats the one in the DO'99'. It is not part of the MAC input, so a
  // test may overwrite these last two bytes and the MAC still verifies.
  objects.push_back(static_cast<uint8_t>(sw >> 8));
  objects.push_back(static_cast<uint8_t>(sw));
  return objects;
}

// Padding is removed from the end: zeros are skipped until the marker 80. In the first case this
// leaves 414243. In the second the zeros end at 41, which is no marker, so the data is refused. A
// block of zeros alone counts as empty data. The third case runs on the same session after the
// refusal, so a padding error must not close it.
TEST_F(AppendixD, PaddingRulesOfDecryptedData) {
  struct Case {
    const char* plain;  // padded plaintext as the chip encrypts it
    uint32_t result;
    const char* data;
  } cases[] = {
      {"4142438000000000", 1, "414243"},
      {"4142430041000000", RFID_LAYER6_SM_DO87_INCORRECT, nullptr},
      {"0000000000000000", 1, ""},
  };
  for (const Case& c : cases) {
    const uint8_t header[4] = {0x00, 0xB0, 0x00, 0x00};
    auto apdu = channel_.BuildCommand(header, 0, nullptr, 8, false);
    ASSERT_NE(apdu, nullptr);
    // BuildCommand has already counted the command, so the answer's counter is one above the
    // current value. The loop adds one to a big-endian number and carries to the left only while a
    // byte wraps to zero.
    auto ssc = cipher_.ssc;
    for (size_t i = ssc.size(); i > 0; --i)
      if (++ssc[i - 1] != 0) break;
    card_.Expect({}, ChipAnswer(cipher_, ssc, Hex(c.plain), 0x9000));
    EXPECT_EQ(channel_.SendCommand(apdu.get()), c.result) << c.plain;
    // A null expectation marks the refused case, where the response content is not looked at.
    if (c.data != nullptr) {
      EXPECT_EQ(ToHex(apdu->response, apdu->dataLength), c.data);
    }
  }
}

// Which object is reported missing depends on the command. With Le the caller expects data, so a
// bare 9000 lacks the DO'87'. Without Le the first thing missed is the DO'99'. These errors leave
// the session open, which is why the later commands in this test are still sent and judged by
// their objects.
TEST_F(AppendixD, MissingObjectsUnderNineThousand) {
  const uint8_t header[4] = {0x00, 0xB0, 0x00, 0x00};
  auto withLe = channel_.BuildCommand(header, 0, nullptr, 4, false);
  card_.Expect({}, Hex("9000"));
  EXPECT_EQ(channel_.SendCommand(withLe.get()), RFID_LAYER6_SM_DO87_MISSING);
  EXPECT_EQ(channel_.smActive, 1) << "9000 keeps secure messaging on";
  const uint8_t select[4] = {0x00, 0xA4, 0x02, 0x0C};
  const auto id = Hex("011E");
  auto withoutLe = channel_.BuildCommand(select, 2, id.data(), 0, false);
  card_.Expect({}, Hex("9000"));
  EXPECT_EQ(channel_.SendCommand(withoutLe.get()), RFID_LAYER6_SM_DO99_MISSING);

  // DO'99' present, DO'8E' of four bytes.
  auto again = channel_.BuildCommand(select, 2, id.data(), 0, false);
  card_.Expect({}, Hex("990290008E04010203049000"));
  // A DO'8E' of the wrong length counts as missing, not as an incorrect MAC.
  EXPECT_EQ(channel_.SendCommand(again.get()), RFID_LAYER6_SM_DO8E_MISSING);
}

TEST_F(AppendixD, Do99ReplacesTheOuterStatusWord) {
  const uint8_t header[4] = {0x00, 0xB0, 0x00, 0x00};
  auto apdu = channel_.BuildCommand(header, 0, nullptr, 8, false);
  // As in the padding test, the command is already counted, so one more step gives the counter of
  // the answer.
  auto ssc = cipher_.ssc;
  for (size_t i = ssc.size(); i > 0; --i)
    if (++ssc[i - 1] != 0) break;
  auto answer = ChipAnswer(cipher_, ssc, Hex("4142438000000000"), 0x6282);
  // Sets the outer status word to 9000 while the DO'99' keeps 6282. The MAC does not cover these
  // two bytes, so the answer still verifies and the two values can be told apart.
  answer[answer.size() - 2] = 0x90;
  answer[answer.size() - 1] = 0x00;
  card_.Expect({}, answer);
  EXPECT_EQ(channel_.SendCommand(apdu.get()), 1u);
  EXPECT_EQ(apdu->statusWord, 0x6282);
  EXPECT_EQ(ToHex(apdu->response, apdu->dataLength), "414243");
}

// Under secure messaging no answer is ever taken unprotected: an answer
// without a MAC of the chip, or one in which the chip reports our objects
// wrong, ends that command with its status word and closes the session.
// Every later command fails without being sent, plain ones included, until
// new keys are installed or access control starts over.
TEST_F(AppendixD, AnswersWithoutMacCloseSecureMessaging) {
  const uint8_t select[4] = {0x00, 0xA4, 0x02, 0x0C};
  const auto id = Hex("011F");
  const uint8_t read[4] = {0x00, 0xB0, 0x00, 0x00};
  // An empty answer string marks the case whose answer needs a computed MAC and is therefore built
  // inside the loop.
  struct Case {
    const char* name;
    bool select;  // else READ BINARY with Le 4
    std::string answer;
    uint32_t result;
    uint16_t statusWord;
  } cases[] = {
      {"bare 6A82", true, "6A82", 1u, 0x6A82},
      {"bare 6987", true, "6987", 1u, 0x6987},
      {"data without objects under 6282", false, "414243446282", 1u, 0x6282},
      {"6987 in DO'99' with a wrong MAC", false, "990269878E0800000000000000006987", RFID_LAYER6_SM_MAC_INCORRECT,
       0x6987},
      {"6988 in DO'99' with the chip's MAC", false, "", 1u, 0x6988},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the same counter and newly activated keys, since the case before it
    // ended with its session closed.
    cipher_.ssc = Hex("887022120C06C226");
    channel_.ResetSecureMessaging();
    channel_.ActivateSecureMessaging(&cipher_);
    auto apdu = c.select ? channel_.BuildCommand(select, 2, id.data(), 0, false)
                         : channel_.BuildCommand(read, 0, nullptr, 4, false);
    ASSERT_NE(apdu, nullptr);
    std::vector<uint8_t> answer = Hex(c.answer.c_str());
    // Counter ...C228 is the start value ...C226 plus one step for the command and one for the
    // answer. The MAC is correct here, so it is the 6988 inside the DO'99' that closes the
    // session.
    if (c.answer.empty()) answer = ChipAnswer(cipher_, Hex("887022120C06C228"), {}, 0x6988);
    card_.Expect({}, answer);
    // The return code tells how the exchange itself went. An unprotected error still gives 1 with
    // its status word, and the loss of the session shows only in the channel's state checked
    // below.
    EXPECT_EQ(channel_.SendCommand(apdu.get()), c.result);
    EXPECT_EQ(apdu->statusWord, c.statusWord);
    EXPECT_EQ(channel_.smActive, 0);
    EXPECT_EQ(channel_.smLost, 1);
    EXPECT_EQ(channel_.cipher, nullptr);
    // Nothing goes out any more: neither protected nor plain.
    const size_t sent = card_.sent.size();
    auto next = channel_.BuildCommand(select, 2, id.data(), 0, false);
    ASSERT_NE(next, nullptr);
    // With secure messaging inactive the builder produces a plain command. The refusal comes from
    // SendCommand, so a successful build says nothing about whether the channel can still send.
    EXPECT_EQ(ToHex(next->command), "00A4020C02011F") << "built plain, never sent";
    EXPECT_EQ(channel_.SendCommand(next.get()), RFID_LAYER6_SM_SESSION_LOST);
    // The count of sent commands is unchanged, which shows that the refusal happened before the
    // reader was reached.
    EXPECT_EQ(card_.sent.size(), sent);
    // Switching off leaves the session lost; new keys open a new one.
    channel_.ActivateSecureMessaging(nullptr);
    EXPECT_EQ(channel_.SendCommand(next.get()), RFID_LAYER6_SM_SESSION_LOST);
    channel_.ActivateSecureMessaging(&cipher_);
    EXPECT_EQ(channel_.smLost, 0);
  }
}

// An access control that starts over leaves a lost session behind and
// speaks plain; a session that was never lost is not touched by it.
TEST_F(AppendixD, AccessControlStartsOverAfterALoss) {
  const uint8_t challenge[4] = {0x00, 0x84, 0x00, 0x00};
  channel_.BeginAccessControl();
  EXPECT_EQ(channel_.smActive, 1) << "no loss: secure messaging stays";
  EXPECT_EQ(channel_.cipher, &cipher_);
  // Causes the loss directly, without scripting a faulty answer. The call to BeginAccessControl
  // after it has to clear both the lost and the active state.
  channel_.LoseSecureMessaging("test");
  channel_.BeginAccessControl();
  EXPECT_EQ(channel_.smLost, 0);
  EXPECT_EQ(channel_.smActive, 0);
  auto apdu = channel_.BuildCommand(challenge, 0, nullptr, 8, false);
  // The plain form, with no class byte 0C and no secure messaging objects, shows that the old
  // session no longer affects building.
  EXPECT_EQ(ToHex(apdu->command), "0084000008");
  card_.Expect(Hex("0084000008"), Hex("01020304050607089000"));
  EXPECT_EQ(channel_.SendCommand(apdu.get()), 1u);
  EXPECT_EQ(apdu->statusWord, 0x9000);
}

// Without secure messaging a 6987 is the chip's answer like any other.
TEST(ApduSecureMessaging, PlainChannelTakesSmStatusWordsAsAnswers) {
  SimulatedCard card;
  ScopedSimulatedReader reader{card};
  TRFIDApduChannel channel{kCard};
  const uint8_t read[4] = {0x00, 0xB0, 0x00, 0x00};
  auto apdu = channel.BuildCommand(read, 0, nullptr, 4, false);
  card.Expect(Hex("00B0000004"), Hex("6987"));
  // The same bare 6987 closes the session on a channel with secure messaging. Here it only fills
  // the status word.
  EXPECT_EQ(channel.SendCommand(apdu.get()), 1u);
  EXPECT_EQ(apdu->statusWord, 0x6987);
  EXPECT_EQ(channel.smLost, 0);
}

TEST_F(AppendixD, WrappingShapes) {
  const uint8_t update[4] = {0x00, 0xD6, 0x00, 0x00};
  // Sixteen data bytes: a whole padding block, DO'87' length 25.
  std::vector<uint8_t> sixteen(16, 0x33);
  // Bytes 0 to 3 of the command are the header and byte 4 is Lc, so the first object starts at
  // index 5. Sixteen bytes pad to 24, and the indicator makes 25.
  auto a = channel_.BuildCommand(update, 16, sixteen.data(), 0, false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->command[5], 0x87);
  EXPECT_EQ(a->command[6], 25);
  EXPECT_EQ(a->command[7], 0x01);
  // An odd INS gives DO'85' without the indicator byte.
  const uint8_t odd[4] = {0x00, 0xB1, 0x00, 0x00};
  // Three bytes pad to one block of 8, and with no indicator byte the length stays 8.
  auto b = channel_.BuildCommand(odd, 3, sixteen.data(), 0, false);
  EXPECT_EQ(b->command[5], 0x85);
  EXPECT_EQ(b->command[6], 8);
  // A short command whose protected body reaches 256 bytes goes extended.
  std::vector<uint8_t> big(240, 0x44);
  // 240 bytes pad to 248. The indicator makes 249, tag and length (87 81 F9) make 252, and the ten
  // bytes of DO'8E' make 262. That exceeds a one-byte Lc, so the command becomes extended although
  // the short form was asked for.
  auto c = channel_.BuildCommand(update, 240, big.data(), 0, false);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->extended, 1);
  // Index 4 holds the extended marker, and the two zero bytes at the end are the extended Le.
  EXPECT_EQ(c->command[4], 0x00);
  EXPECT_EQ(c->command[c->command.size() - 1], 0x00);
  EXPECT_EQ(c->command[c->command.size() - 2], 0x00);
}

// The limits leave room for the padding marker in the last block: 223 + 1 is 14 AES blocks of 16,
// and 231 + 1 is 29 DES blocks of 8. Switching secure messaging off gives 231 again, so a caller
// has to read the value after each change of the cipher.
TEST(ApduSecureMessaging, LargestShortChunkByCipher) {
  TRFIDApduChannel ch(kCard);
  TRFID_SymmetricCipher_AES aes(128);
  TRFID_SymmetricCipher_TDES tdes;
  ch.ActivateSecureMessaging(&aes);
  EXPECT_EQ(ch.largestShortChunk, 223u);
  ch.ActivateSecureMessaging(&tdes);
  EXPECT_EQ(ch.largestShortChunk, 231u);
  ch.ActivateSecureMessaging(nullptr);
  EXPECT_EQ(ch.largestShortChunk, 231u);
  EXPECT_EQ(ch.smActive, 0);
}

TEST(ApduSend, GuardsTouchNeitherCardNorLog) {
  SimulatedCard card;
  ScopedSimulatedReader reader(card);
  // Card handle 0 means not connected. This is reported even though the APDU passed in is an empty
  // one.
  TRFIDApduChannel none(0);
  TRFIDApdu apdu;
  EXPECT_EQ(none.SendCommand(&apdu), RFID_Error_PCSC_CardIsNotConnected);
  TRFIDApduChannel ch(kCard);
  EXPECT_EQ(ch.SendCommand(nullptr), RFID_Error_PCSC_Failed);
  // The cancel flag is not used up by the first refused send. The second send is refused as well.
  ch.cancel = 1;
  const uint8_t header[4] = {0x00, 0x84, 0x00, 0x00};
  auto a = ch.BuildCommand(header, 0, nullptr, 8, false);
  EXPECT_EQ(ch.SendCommand(a.get()), RFID_Error_PCSC_OperationCancelled);
  EXPECT_EQ(ch.SendCommand(a.get()), RFID_Error_PCSC_OperationCancelled);
  EXPECT_TRUE(card.sent.empty());
}

TEST(ApduSend, ShortAnswerAndTransmitFailure) {
  SimulatedCard card;
  ScopedSimulatedReader reader(card);
  TRFIDThread session;
  std::vector<std::pair<uint32_t, uint64_t>> notes;
  session.SetNotificationCallback([&](uint32_t c, uint64_t v) { notes.emplace_back(c, v); });
  TRFIDApduChannel ch(kCard, &session);
  const uint8_t header[4] = {0x00, 0x84, 0x00, 0x00};
  auto a = ch.BuildCommand(header, 0, nullptr, 8, false);
  // One byte is too short to hold a status word. The send still counts as done, and 6F00 with no
  // data stands in for the missing status.
  card.Expect({}, Hex("90"));
  EXPECT_EQ(ch.SendCommand(a.get()), 1u);
  EXPECT_EQ(a->statusWord, 0x6F00);
  EXPECT_EQ(a->dataLength, 0u);

  card.FailNext(SCARD_E_NOT_TRANSACTED);
  EXPECT_EQ(ch.SendCommand(a.get()), RFID_Error_PCSC_FailedSCard);
  // Exactly one notification: the too-short answer before raised none, and only the failed
  // transmission is reported to the session.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].first, 0x10000u);
  EXPECT_EQ(notes[0].second, RFID_Error_PCSC_FailedSCard);
  // The channel stays usable.
  card.Expect({}, Hex("01020304050607089000"));
  // The same APDU object is sent a third time, and its result fields now describe the new answer.
  EXPECT_EQ(ch.SendCommand(a.get()), 1u);
  EXPECT_EQ(a->dataLength, 8u);
}

TEST(ApduSend, CaptureHookRecordsTheRawAnswer) {
  SimulatedCard card;
  ScopedSimulatedReader reader(card);
  TRFIDThread session;
  session.applications.resize(1);
  session.currentApplication = 0;
  // Arms the capture for one answer. The channel records it under the current application and sets
  // the type back to 0.
  session.pendingCaptureType = dftPostCA_Response;
  TRFIDApduChannel ch(kCard, &session);
  const uint8_t header[4] = {0x00, 0x86, 0x00, 0x00};
  auto a = ch.BuildCommand(header, 0, nullptr, 256, false);
  card.Expect({}, Hex("7C0481020A0B9000"));
  ASSERT_EQ(ch.SendCommand(a.get()), 1u);
  const RFIDList* files = session.applications[0].Files;
  ASSERT_NE(files, nullptr);
  ASSERT_EQ(files->Count, 1u);
  // The list holds untyped items, so the reader of the list must know that they are data file
  // records.
  const auto& file = *reinterpret_cast<const TRFIDDataFile*>(files->Items[0]);
  EXPECT_EQ(file.Type, static_cast<uint32_t>(dftPostCA_Response));
  // The record points at an element of the applications vector. Resizing that vector afterwards
  // would leave the pointer dangling.
  EXPECT_EQ(file.Application, &session.applications[0]);
  // All eight bytes are recorded, including the status word 9000.
  EXPECT_EQ(ToHex(file.FileData.Data, file.FileData.Length), "7C0481020A0B9000");
  EXPECT_EQ(file.ReadingStatus, 1u);
  EXPECT_EQ(session.pendingCaptureType, 0);
}

// An answer that comes while no application is current disarms the capture
// too: the next answer, once an application is current again, is not
// recorded as the captured one.
TEST(ApduSend, CaptureWithoutACurrentApplicationIsDisarmed) {
  SimulatedCard card;
  ScopedSimulatedReader reader(card);
  TRFIDThread session;
  session.applications.resize(1);
  // -1 stands for no current application, so the captured answer has nowhere to go.
  session.currentApplication = -1;
  session.pendingCaptureType = dftPostCA_Response;
  TRFIDApduChannel ch(kCard, &session);
  const uint8_t header[4] = {0x00, 0x86, 0x00, 0x00};
  auto a = ch.BuildCommand(header, 0, nullptr, 256, false);
  card.Expect({}, Hex("7C0481020A0B9000"));
  ASSERT_EQ(ch.SendCommand(a.get()), 1u);
  EXPECT_EQ(session.pendingCaptureType, 0);
  session.currentApplication = 0;
  card.Expect({}, Hex("7C0481020C0D9000"));
  ASSERT_EQ(ch.SendCommand(a.get()), 1u);
  const RFIDList* files = session.applications[0].Files;
  // Both outcomes are accepted: a list that was never created and one that is empty.
  EXPECT_TRUE(files == nullptr || files->Count == 0) << "a later answer is not captured";
}

TEST(ApduTransmitRaw, EscapeAndT1) {
  SimulatedCard card;
  ScopedSimulatedReader reader(card);
  TRFIDApduChannel ch(kCard);
  // Preset to a value that no case expects, so that the zero below proves the call wrote it.
  uint16_t sw = 0xFFFF;
  EXPECT_EQ(ch.TransmitRaw(nullptr, &sw), RFID_Error_InvalidParameter);
  const auto data = Hex("FF00000000");
  TRFIDRawCommand raw;
  // In mode -1 the answer is returned whole: all five bytes count as data and the status word is
  // 0. In mode 1 the last two bytes are split off, which leaves three bytes of data and 9000.
  raw.mode = -1;
  raw.data = data.data();
  raw.dataLength = static_cast<uint16_t>(data.size());
  card.Expect(data, Hex("0102039000"));
  EXPECT_EQ(ch.TransmitRaw(&raw, &sw), 1u);
  EXPECT_EQ(sw, 0);
  EXPECT_EQ(raw.answerLength, 5u);
  raw.mode = 1;
  card.Expect(data, Hex("0102039000"));
  EXPECT_EQ(ch.TransmitRaw(&raw, &sw), 1u);
  EXPECT_EQ(sw, 0x9000);
  EXPECT_EQ(raw.answerLength, 3u);
  card.FailNext(SCARD_E_NOT_TRANSACTED);
  // Unlike SendCommand, which maps a failed transmission to its own error code, this call returns
  // the reader's code itself. The earlier answer and status word are cleared, so stale data cannot
  // be taken for a result.
  EXPECT_EQ(ch.TransmitRaw(&raw, &sw), static_cast<uint32_t>(SCARD_E_NOT_TRANSACTED));
  EXPECT_EQ(raw.answer, nullptr);
  EXPECT_EQ(sw, 0);
  TRFIDApduChannel none(0);
  EXPECT_EQ(none.TransmitRaw(&raw, &sw), RFID_Error_PCSC_CardIsNotConnected);
}

}  // namespace
