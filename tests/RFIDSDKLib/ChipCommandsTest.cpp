// The chip command set over a scripted card: command bytes, status-word
// mappings and response checks.
#include <gtest/gtest.h>

#include <string>

#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_session.h"
#include "platform/pcsc.h"

using platform::pcsc::ScopedSimulatedReader;
using platform::pcsc::SimulatedCard;
using rfidtest::Hex;
using rfidtest::ToHex;

namespace {

class ChipCommands : public ::testing::Test {
 protected:
  SimulatedCard card_;
  ScopedSimulatedReader reader_{card_};
  TRFIDThread session_;
  TRFIDApduChannel channel_{0x7171, &session_};
};

TEST_F(ChipCommands, GetChallenge) {
  uint8_t out[8];
  card_.Expect(Hex("0084000008"), Hex("01020304050607089000"));
  EXPECT_EQ(channel_.GetChallenge(out), 1u);
  EXPECT_EQ(ToHex(out, 8), "0102030405060708");
  card_.Expect({}, Hex("010203040506079000"));
  EXPECT_EQ(channel_.GetChallenge(out), RFID_LAYER6_WRONG_RND_ICC_LENGTH);
  card_.Expect({}, Hex("6A80"));
  EXPECT_EQ(channel_.GetChallenge(out), RFID_LAYER6_GET_CHALLENGE_FAILURE);
  EXPECT_EQ(channel_.GetChallenge(nullptr), RFID_Error_PCSC_Failed);
  EXPECT_FALSE(card_.mismatch);
  TRFIDApduChannel none(0);
  EXPECT_EQ(none.GetChallenge(out), RFID_Error_PCSC_CardIsNotConnected);
}

TEST_F(ChipCommands, CancelledSendReportsCancellation) {
  uint8_t out[8];
  channel_.cancel = 1;
  EXPECT_EQ(channel_.GetChallenge(out), RFID_Error_PCSC_OperationCancelled);
  EXPECT_TRUE(card_.sent.empty());
}

TEST_F(ChipCommands, MseSetAtPacePasswordStatusWords) {
  const auto oid = Hex("04007F00070202040202");
  struct Case {
    const char* sw;
    uint32_t result;
  } cases[] = {{"9000", 1},
               {"63C2", 0x801063C2},
               {"63CF", 0x801063CF},
               {"63C1", 0x800063C1},
               {"63C0", 0x800063C0},
               {"6283", 0x80006283},
               {"6A80", 0x80006A80},
               {"6A88", 0x80006A88},
               {"6982", 0x86000306},
               {"6983", 0x86000306}};
  for (const Case& c : cases) {
    card_.Expect(Hex("0022C1A40F800A04007F0007020204020283010" "1"), Hex(c.sw));
    EXPECT_EQ(channel_.MSESetAT_PACE(1, &oid, nullptr, nullptr), c.result) << c.sw;
  }
  EXPECT_FALSE(card_.mismatch);
  const std::vector<uint8_t> empty;
  EXPECT_EQ(channel_.MSESetAT_PACE(1, &empty, nullptr, nullptr), RFID_LAYER6_MSE_SET_AT_FAILURE);
  EXPECT_EQ(card_.sent.size(), std::size(cases)) << "an empty OID sends nothing";
}

TEST_F(ChipCommands, PaceNonce) {
  uint8_t nonce[32];
  uint32_t length = sizeof nonce;
  card_.Expect(Hex("10860000027C0000"), Hex("7C0A8008A1A2A3A4A5A6A7A89000"));
  EXPECT_EQ(channel_.GeneralAuthenticate_PACENonce(nonce, &length), 1u);
  EXPECT_EQ(ToHex(nonce, length), "A1A2A3A4A5A6A7A8");
  length = sizeof nonce;
  card_.Expect({}, Hex("7C0280009000"));
  EXPECT_EQ(channel_.GeneralAuthenticate_PACENonce(nonce, &length), 1u);
  EXPECT_EQ(length, 0u);
  card_.Expect({}, Hex("7C0480008100" "9000"));
  EXPECT_EQ(channel_.GeneralAuthenticate_PACENonce(nonce, &length), RFID_LAYER6_GENERAL_AUTH_FAILURE);
  card_.Expect({}, Hex("6983"));
  EXPECT_EQ(channel_.GeneralAuthenticate_PACENonce(nonce, &length), 0x80006983u);
  EXPECT_EQ(channel_.GeneralAuthenticate_PACENonce(nullptr, &length), RFID_Error_PCSC_Failed);
}

TEST_F(ChipCommands, PaceMapWithAndWithoutBuffer) {
  const auto mapping = Hex("0411223344");
  card_.Expect(Hex("10860000097C0781050411223344" "00"), Hex("7C009000"));
  EXPECT_EQ(channel_.GeneralAuthenticate_PACEMap(mapping, nullptr, nullptr), 1u);
  uint8_t out[64];
  uint32_t length = sizeof out;
  card_.Expect({}, Hex("7C009000"));
  EXPECT_EQ(channel_.GeneralAuthenticate_PACEMap(mapping, out, &length), RFID_LAYER6_GENERAL_AUTH_FAILURE);
  card_.Expect({}, Hex("7C0482020A0B9000"));
  EXPECT_EQ(channel_.GeneralAuthenticate_PACEMap(mapping, out, &length), 1u);
  EXPECT_EQ(ToHex(out, length), "0A0B");
  EXPECT_FALSE(card_.mismatch);
}

TEST_F(ChipCommands, MutualAuthentication) {
  uint8_t token[16];
  uint32_t tokenLength = sizeof token;
  uint8_t refs[32];
  uint32_t refsLength = sizeof refs;
  const auto t = Hex("0102030405060708");
  card_.Expect({}, Hex("7C0E8608AABBCCDDEEFF00118A02CAFE9000"));
  EXPECT_EQ(channel_.GeneralAuthenticate_PACEMutualAuth(t, token, &tokenLength, refs, &refsLength, nullptr),
            RFID_LAYER6_MUTUAL_AUTH_FAILURE_DATA);
  std::vector<uint8_t> chipData;
  tokenLength = sizeof token;
  card_.Expect({}, Hex("7C1A8608AABBCCDDEEFF0011870444453031880444453032" "8A02CAFE9000"));
  EXPECT_EQ(channel_.GeneralAuthenticate_PACEMutualAuth(t, token, &tokenLength, refs, &refsLength, &chipData), 1u);
  EXPECT_EQ(ToHex(token, tokenLength), "AABBCCDDEEFF0011");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(refs), refsLength), std::string("DE01\0DE02\0", 10));
  EXPECT_EQ(ToHex(chipData), "CAFE");

  // 300 bytes of token data go out extended with Le 00 00.
  const std::vector<uint8_t> big(300, 0x5A);
  card_.Expect({}, Hex("6300"));
  channel_.GeneralAuthenticate_PACEMutualAuth(big, token, &tokenLength, nullptr, nullptr, nullptr);
  const auto& sent = card_.sent.back();
  EXPECT_EQ(ToHex(sent.data(), 7), "00860000000134");
  EXPECT_EQ(ToHex(sent.data() + sent.size() - 2, 2), "0000");
}

TEST_F(ChipCommands, PinManagement) {
  card_.Expect(Hex("002C0303"), Hex("9000"));
  EXPECT_EQ(channel_.ResetRetryCounter(3, nullptr), 1u);
  EXPECT_EQ(channel_.ResetRetryCounter(4, nullptr), RFID_Error_PCSC_Failed);
  card_.Expect(Hex("002C020206313233343536"), Hex("6982"));
  const auto pin = Hex("313233343536");
  EXPECT_EQ(channel_.ResetRetryCounter(2, &pin), RFID_Error_Session_PwdManagement_NotAuthorized);
  card_.Expect(Hex("0024018106313233343536"), Hex("6A80"));
  EXPECT_EQ(channel_.ChangeESignPIN(nullptr, &pin, 1), 0x80006A80u);
  EXPECT_EQ(channel_.ChangeESignPIN(nullptr, nullptr, 1), RFID_Error_InvalidParameter);
  EXPECT_FALSE(card_.mismatch);
  EXPECT_EQ(card_.sent.size(), 3u);
}

TEST_F(ChipCommands, ESignKeyPair) {
  uint8_t out[64];
  uint32_t length = sizeof out;
  card_.Expect(Hex("0047820005B603840181" "00"), Hex("7F49038601049000"));
  EXPECT_EQ(channel_.GenerateESignKeyPair(1, out, &length), 1u);
  EXPECT_EQ(ToHex(out, length), "7F4903860104");
  card_.Expect({}, Hex("3003860104" "9000"));
  length = sizeof out;
  EXPECT_EQ(channel_.GenerateESignKeyPair(1, out, &length), RFID_Error_Failed);
  card_.Expect(Hex("00E6210005B603840181"), Hex("9000"));
  EXPECT_EQ(channel_.TerminateESignKeyPair(1), 1u);
  EXPECT_FALSE(card_.mismatch);
}

TEST_F(ChipCommands, TerminalAndChipAuthenticationCommands) {
  EXPECT_EQ(channel_.MSESetAT_TA(nullptr, nullptr, nullptr, nullptr), RFID_LAYER6_MSE_SET_AT_FAILURE);
  EXPECT_TRUE(card_.sent.empty());
  card_.Expect(Hex("002281A404830244" "45"), Hex("9000"));
  EXPECT_EQ(channel_.MSESetAT_TA("DE", nullptr, nullptr, nullptr), 1u);
  card_.Expect(Hex("002281B604830244" "45"), Hex("6A88"));
  EXPECT_EQ(channel_.MSESetDST("DE"), RFID_LAYER6_MSE_SET_DST_FAILURE);
  uint8_t nonce[16], token[16];
  uint32_t nonceLength = sizeof nonce, tokenLength = sizeof token;
  EXPECT_EQ(channel_.GeneralAuthenticate_CA({}, nonce, &nonceLength, token, &tokenLength), RFID_Error_PCSC_Failed);
  card_.Expect(Hex("00860000067C0480020405" "00"), Hex("7C0A8102A1A2820487654321" "9000"));
  EXPECT_EQ(channel_.GeneralAuthenticate_CA(Hex("0405"), nonce, &nonceLength, token, &tokenLength), 1u);
  EXPECT_EQ(ToHex(nonce, nonceLength), "A1A2");
  EXPECT_EQ(ToHex(token, tokenLength), "87654321");
  // A version-1 answer carries neither: nothing is reported as copied.
  nonceLength = sizeof nonce;
  tokenLength = sizeof token;
  card_.Expect(Hex("00860000067C0480020405" "00"), Hex("7C00" "9000"));
  EXPECT_EQ(channel_.GeneralAuthenticate_CA(Hex("0405"), nonce, &nonceLength, token, &tokenLength), 1u);
  EXPECT_EQ(nonceLength, 0u);
  EXPECT_EQ(tokenLength, 0u);
  uint8_t id[8];
  uint32_t idLength = sizeof id;
  card_.Expect(Hex("00860000067C04A0020405" "00"), Hex("9000"));
  EXPECT_EQ(channel_.GeneralAuthenticate_RI(1, Hex("0405"), id, &idLength), RFID_Error_Failed);
  card_.Expect(Hex("00860000067C04A2020405" "00"), Hex("6A80"));
  EXPECT_EQ(channel_.GeneralAuthenticate_RI(2, Hex("0405"), id, &idLength), 0x80006A80u);
  EXPECT_FALSE(card_.mismatch);
}

TEST_F(ChipCommands, SelectFileKindsAndShortFileIdentifiers) {
  struct Case {
    const char* name;
    uint8_t useSfi;
    const char* id;
    int32_t kind;
    uint8_t sfiFlagIn;
    const char* expected;  // empty: nothing sent
    uint8_t sfiOut;
    uint8_t flagOut;
  } cases[] = {
      {"file id, option off", 0, "011E", 1, 0, "00A4080002011E", 0x1E, 0},
      {"file id, option on", 1, "011E", 1, 0, "00A40000", 0x1E, 1},
      {"file id, option on, SFI forbidden", 1, "011E", 1, 1, "00A4080002011E", 0x1E, 0},
      {"master-file prefix dropped", 0, "3F00011E", 1, 0, "00A4080002011E", 0x1E, 0},
      {"application, option on", 1, "A0000002471001", 3, 0, "", 0x00, 1},
      {"application, option off", 0, "A0000002471001", 3, 0, "00A4040C07A0000002471001", 0x00, 0},
      {"child file", 0, "0101", 5, 0, "00A4000002" "0101", 0, 0},
  };
  for (const Case& c : cases) {
    SimulatedCard card;
    ScopedSimulatedReader reader(card);
    session_.useShortFileID = c.useSfi;
    const auto id = Hex(c.id);
    uint8_t sfi = 0, flag = c.sfiFlagIn;
    if (*c.expected) card.Expect(Hex(c.expected), Hex("9000"));
    EXPECT_EQ(channel_.SelectFile(id.data(), static_cast<uint32_t>(id.size()), c.kind, &sfi, &flag), 1u) << c.name;
    EXPECT_EQ(card.sent.size(), *c.expected ? 1u : 0u) << c.name;
    EXPECT_FALSE(card.mismatch) << c.name;
    if (c.kind != 3) {
      EXPECT_EQ(sfi, c.sfiOut) << c.name;
    }
    EXPECT_EQ(flag, c.flagOut) << c.name;
  }
  // The application name's second byte gives the short identifier.
  {
    SimulatedCard card;
    ScopedSimulatedReader reader(card);
    session_.useShortFileID = 1;
    const auto name = Hex("A03E0002471001");
    uint8_t sfi = 0, flag = 0;
    EXPECT_EQ(channel_.SelectFile(name.data(), 7, 3, &sfi, &flag), 1u);
    EXPECT_EQ(sfi, 0x1E);
    EXPECT_TRUE(card.sent.empty());
  }
  session_.useShortFileID = 0;
  const auto id = Hex("011E");
  uint8_t sfi = 0, flag = 0;
  card_.Expect({}, Hex("6982"));
  EXPECT_EQ(channel_.SelectFile(id.data(), 2, 1, &sfi, &flag), RFID_LAYER6_SECURITY_MANAGER);
  sfi = 0;
  // A form the chip refuses is followed by the ICAO form (P1 02 P2 0C).
  card_.Expect({}, Hex("90"));
  card_.Expect(Hex("00A4020C02011E"), Hex("6A82"));
  EXPECT_EQ(channel_.SelectFile(id.data(), 2, 1, &sfi, &flag), 0x80006A82u);
  sfi = 0;
  card_.Expect({}, Hex("6A82"));
  card_.Expect(Hex("00A4020C02011E"), Hex("6A82"));
  EXPECT_EQ(channel_.SelectFile(id.data(), 2, 1, &sfi, &flag), 0x80006A82u);
  EXPECT_FALSE(card_.mismatch);
  EXPECT_EQ(channel_.SelectFile(nullptr, 2, 1, &sfi, &flag), RFID_Error_PCSC_Failed);
}

TEST(MrzKeyCheckDigit, IcaoExamples) {
  struct Case {
    std::string text;
    char digit;
  } cases[] = {{"L898902C<", '3'}, {"690806", '1'}, {"940623", '6'}, {"", '0'}, {"l898902c<", '3'}};
  for (Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(MrzKeyCheckDigit(text), c.digit) << c.text;
    for (char ch : text) EXPECT_FALSE(ch >= 'a' && ch <= 'z');
  }
}

}  // namespace
