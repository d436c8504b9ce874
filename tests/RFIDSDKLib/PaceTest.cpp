// PACE against the software chip (generic mapping answered by libeac, the
// integrated mapping by the chip's own nonce and point encoding, on
// brainpoolP256r1, P-256, brainpoolP384r1 and DH groups, with MRZ, CAN and
// PIN), reading under the new secure messaging, and the edge cases of the
// procedure.
#include <gtest/gtest.h>

#include <memory>

#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/rfid_codes.h"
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
using rfidtest::kCan;
using rfidtest::kPin;

// Length is the byte count of the text. The constructor sets nothing else, so a test that needs
// another field has to fill it itself.
RFIDAccessKey Key(uint32_t type, const std::string& text) {
  RFIDAccessKey key;
  key.Type = type;
  key.Text = text;
  key.Length = static_cast<uint32_t>(text.size());
  return key;
}

// One PACEInfo in a SET, parsed as EF.CardAccess.
struct PaceInfos {
  // The set is built from the holder's tree, which is parsed from these bytes, and the tests keep
  // raw pointers to its entries. The object therefore has to outlive the option that points into
  // it.
  Bytes der;
  ASN_DER_Buffer holder;
  TASN_SecurityInfos set;
  PaceInfos(const std::string& oid, int parameterId) {
    using namespace pkitest;
    // A negative parameterId leaves the third element out: -1 gives a sequence with just the OID
    // and version 2, while 13 adds INTEGER 13. The cast keeps one byte, so ids have to stay within
    // 0 to 255.
    der = Set({parameterId < 0 ? Seq({Oid(oid), Int(2)}) : Seq({Oid(oid), Int(2), Int(static_cast<uint8_t>(parameterId))})});
    holder.InitFromBytes(der.data(), der.size(), false);
    holder.Parse();
    set.Init(200, holder.tree, false);
  }
};

class Pace : public ::testing::Test {
 protected:
  Pace() : reader_(card_), chip_(chipemu::kSpecimenKeyString, chipemu::SyntheticPassportFiles()) {
    // The session and the channel point at each other. Perform reaches the card through this
    // pointer, and a null here ends the run with RFID_Error_PCSC_CardIsNotConnected.
    session_.connectedChannel = &channel_;
    session_.applications.resize(1);
    session_.applications[0].Type = 1;
    session_.currentApplication = 0;
    info_.Type = 2;
    chipemu::PaceSetup setup;
    // The numbers are the password references that the terminal names in tag 83 of MSE Set AT: 1
    // for the MRZ, 2 for the CAN, 3 for the PIN. The MRZ entry is the key string, not the whole
    // MRZ.
    setup.passwords = {{1, chipemu::kSpecimenKeyString}, {2, kCan}, {3, kPin}};
    // The chip hands these references over during the run, and Perform is expected to keep them in
    // cvcaImage in this order.
    setup.references = {"DETESTCVCA00001", "DETESTCVCA00002"};
    chip_.EnablePace(setup);
    // Commands sent to the card go straight to the emulated chip. Setting the environment variable
    // PACE_TRACE prints both directions as hex to stderr, which helps when a run fails midway.
    card_.SetResponder([this](const Bytes& c) {
      Bytes r = chip_.Process(c);
      if (getenv("PACE_TRACE")) fprintf(stderr, "> %s\n< %s\n", ToHex(c).c_str(), ToHex(r).c_str());
      return r;
    });
  }

  // The option holds a raw pointer into infos_, so both are replaced together. Afterwards there is
  // exactly one option, at index 0, and its PACEInfo is null if the parser found no entry.
  void UseProtocol(const std::string& oid, int parameterId) {
    infos_ = std::make_unique<PaceInfos>(oid, parameterId);
    info_.Options.clear();
    RFID_AccessControl_Option option;
    option.PACEInfo = infos_->set.paceInfos.empty() ? nullptr : infos_->set.paceInfos[0].get();
    info_.Options.push_back(option);
  }

  // The first member of the selection is the option index. It is always 0 here, because
  // UseProtocol leaves a single option.
  uint32_t Run(const RFIDAccessKey& key, uint32_t flags = 1) {
    RFIDAccessControlSelection selection{0, flags};
    return pace_.Perform(&selection, &key);
  }

  // EF.COM read under the new secure messaging.
  void ExpectReadUnderSM() {
    // This is the identifier of the passport application. It is selected before the read, since
    // EF.COM lies inside it. A failed ASSERT in this helper returns from the helper alone, so the
    // calling test still goes on.
    const uint8_t aid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
    uint8_t sfi = 0, flag = 0;
    ASSERT_EQ(channel_.SelectFile(aid, sizeof aid, SelectKindApplication, &sfi, &flag), 1u);
    Bytes out(4096);
    // The size goes in as the capacity of the buffer and comes back as the number of bytes read,
    // which is why the comparison below cuts the buffer at size.
    uint32_t size = static_cast<uint32_t>(out.size());
    // File identifier 011E, the same number that looks up the expected content in the chip's own
    // files.
    const uint8_t com[] = {0x01, 0x1E};
    ASSERT_EQ(channel_.ReadFile(com, 2, SelectKindFileId, 0, out.data(), &size), 1u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + size), chip_.Files().at(0x011E));
    // Matching bytes alone would also pass for a plain read. This asks the chip itself whether the
    // PACE channel is in use.
    EXPECT_TRUE(chip_.PaceSecureMessaging());
  }

  // Members are built in this order and destroyed in reverse. The reader needs the card, the
  // channel needs the address of the session, and pace_ needs info_ and session_, so those have to
  // be declared before their users.
  SimulatedCard card_;
  ScopedSimulatedReader reader_;
  TRFIDThread session_;
  TRFIDApduChannel channel_{kCard, &session_};
  chipemu::CardEmulator chip_;
  RFIDAccessControlInfo info_;
  TRFID_AccessControl_PACE pace_{&info_, &session_};
  std::unique_ptr<PaceInfos> infos_;
};

// Twelve protocols times three passwords make 36 runs on one chip and one channel, with no reset
// between them. From the second run on, PACE starts while the secure messaging of the run before
// is still active.
TEST_F(Pace, AcceptedByTheChipForEveryMappingGroupAndPassword) {
  struct Case {
    const char* name;
    // The last two arcs select the protocol. In the arc before the last, 1 is DH-GM, 2 ECDH-GM, 3
    // DH-IM and 4 ECDH-IM; in the last, 1 is 3DES, 2 AES-128 and 4 AES-256.
    const char* oid;
    int parameterId;
    // Size of one session key. 3DES counts 16 as well, because it uses two 8-byte DES keys.
    size_t keyBytes;
  } cases[] = {
      {"ECDH-GM AES-128 brainpoolP256r1", "0.4.0.127.0.7.2.2.4.2.2", 13, 16},
      {"ECDH-GM AES-128 P-256", "0.4.0.127.0.7.2.2.4.2.2", 12, 16},
      {"ECDH-GM 3DES brainpoolP256r1", "0.4.0.127.0.7.2.2.4.2.1", 13, 16},
      {"ECDH-GM AES-256 brainpoolP384r1", "0.4.0.127.0.7.2.2.4.2.4", 16, 32},
      {"DH-GM AES-128 1024-bit group", "0.4.0.127.0.7.2.2.4.1.2", 0, 16},
      {"DH-GM 3DES 2048-bit group", "0.4.0.127.0.7.2.2.4.1.1", 2, 16},
      // The integrated mapping: the chip's own nonce and mapped generator.
      {"ECDH-IM AES-128 brainpoolP256r1", "0.4.0.127.0.7.2.2.4.4.2", 13, 16},
      {"ECDH-IM AES-128 P-256", "0.4.0.127.0.7.2.2.4.4.2", 12, 16},
      {"ECDH-IM 3DES brainpoolP256r1", "0.4.0.127.0.7.2.2.4.4.1", 13, 16},
      {"ECDH-IM AES-256 brainpoolP384r1", "0.4.0.127.0.7.2.2.4.4.4", 16, 32},
      {"DH-IM AES-128 1024-bit group", "0.4.0.127.0.7.2.2.4.3.2", 0, 16},
      {"DH-IM 3DES 2048-bit group", "0.4.0.127.0.7.2.2.4.3.1", 2, 16},
  };
  // The MRZ key carries the full MRZ text while the chip knows the derived key string, so this
  // password also tests how Perform extracts the fields.
  const RFIDAccessKey keys[] = {Key(pptMRZ, chipemu::kSpecimenMrz), Key(pptCAN, kCan), Key(pptPIN, kPin)};
  for (const Case& c : cases) {
    for (const RFIDAccessKey& key : keys) {
      SCOPED_TRACE(std::string(c.name) + " password " + std::to_string(key.Type));
      UseProtocol(c.oid, c.parameterId);
      // Cleared so that the notification printed on failure comes from this run and not from an
      // earlier case.
      info_.Notifications.clear();
      ASSERT_EQ(Run(key), 1u) << (info_.Notifications.empty() ? 0 : info_.Notifications.back());
      EXPECT_EQ(info_.Status, 1u);
      EXPECT_EQ(info_.ActiveOptionIdx, 0);
      ASSERT_NE(pace_.cipher, nullptr);
      EXPECT_EQ(pace_.cipher->KeyBytes(), c.keyBytes);
      // Pointer equality: the channel uses the very object that pace_ reports, not a second cipher
      // with equal keys.
      EXPECT_EQ(channel_.cipher, pace_.cipher);
      EXPECT_EQ(channel_.smActive, 1);
      EXPECT_FALSE(pace_.chipCompressedKey.empty());
      EXPECT_FALSE(pace_.terminalCompressedKey.empty());
      ExpectReadUnderSM();
    }
  }
}

TEST_F(Pace, KeepsWhatChipAndTerminalAuthenticationNeed) {
  UseProtocol("0.4.0.127.0.7.2.2.4.2.2", 13);
  ASSERT_EQ(Run(Key(pptMRZ, chipemu::kSpecimenMrz)), 1u);
  // The nine characters L898902C3 followed by their check digit 6.
  EXPECT_EQ(pace_.documentNumber, "L898902C36");
  // The compressed form of a point on a 256-bit curve is its X coordinate, 32 bytes.
  EXPECT_EQ(pace_.chipCompressedKey.size(), 32u);
  EXPECT_EQ(pace_.chipMappingKey.size(), 64u) << "X || Y without the prefix";
  // Two entries of tag, length and 15 characters take 2 * 17 = 34 bytes, and two zero bytes fill
  // the image up to 36.
  ASSERT_EQ(pace_.cvcaImage.size(), 36u);
  EXPECT_EQ(ToHex(pace_.cvcaImage),
            "420F" + ToHex(Bytes{'D', 'E', 'T', 'E', 'S', 'T', 'C', 'V', 'C', 'A', '0', '0', '0', '0', '1'}) + "420F" +
                ToHex(Bytes{'D', 'E', 'T', 'E', 'S', 'T', 'C', 'V', 'C', 'A', '0', '0', '0', '0', '2'}) + "0000");
  // Chip authentication data belongs to the chip authentication mapping, and this run uses the
  // generic mapping.
  EXPECT_TRUE(pace_.camData.empty());
  // A second run under the established channel.
  ASSERT_EQ(Run(Key(pptCAN, kCan)), 1u);
  // The same object held a number after the MRZ run, so an empty string shows that Perform clears
  // it.
  EXPECT_TRUE(pace_.documentNumber.empty()) << "a CAN is no identifier of the chip";
  ExpectReadUnderSM();
}

TEST_F(Pace, PasswordStatusWords) {
  UseProtocol("0.4.0.127.0.7.2.2.4.2.2", 13);
  // Tries left: the run goes on.
  chip_.Eac()->SetPasswordStatus(3, 0x63C2);
  // In 63Cx the last digit counts the tries left: 63C2 leaves two and is a warning, 63C0 leaves
  // none.
  ASSERT_EQ(Run(Key(pptPIN, kPin)), 1u);
  // Kept to compare identity after the refused run, which must not swap the cipher.
  TRFID_SymmetricCipher_Base* established = pace_.cipher;
  // Blocked: the run ends with the status and the earlier cipher stays.
  chip_.Eac()->SetPasswordStatus(3, 0x63C0);
  EXPECT_EQ(Run(Key(pptPIN, kPin)), RFID_LAYER6_PWD_BLOCKED);
  EXPECT_EQ(info_.Status, RFID_LAYER6_PWD_BLOCKED);
  EXPECT_EQ(pace_.cipher, established);
  EXPECT_EQ(channel_.cipher, established);
  // The channel still runs on it.
  chip_.Eac()->SetPasswordStatus(3, 0x9000);
  ExpectReadUnderSM();
}

TEST_F(Pace, SixteenByteChipTokenIsRefused) {
  UseProtocol("0.4.0.127.0.7.2.2.4.2.2", 13);
  // The first 8 bytes are the right token.
  chip_.Eac()->tokenSuffix = Bytes(8, 0x00);
  EXPECT_EQ(Run(Key(pptCAN, kCan)), RFID_LAYER6_SECURITY_MANAGER);
  ASSERT_FALSE(info_.Notifications.empty());
  EXPECT_EQ(info_.Notifications.back(), errLDS_PACE_NonMatchingAuthTokens);
  EXPECT_EQ(channel_.smActive, 0) << "the new keys are not installed";
}

TEST_F(Pace, WrongPasswordEndsWithTheSecurityManager) {
  UseProtocol("0.4.0.127.0.7.2.2.4.2.2", 13);
  // The test does not pin the code. With a wrong password the nonce decrypts to another value, the
  // two sides reach different keys, and neither may switch to secure messaging.
  const uint32_t rc = Run(Key(pptCAN, "654321"));
  EXPECT_NE(rc, 1u);
  EXPECT_EQ(channel_.smActive, 0);
  EXPECT_FALSE(chip_.PaceSecureMessaging());
}

TEST_F(Pace, SetupFailures) {
  // No selection, wrong type, option out of range.
  UseProtocol("0.4.0.127.0.7.2.2.4.2.2", 13);
  RFIDAccessKey can = Key(pptCAN, kCan);
  EXPECT_EQ(pace_.Perform(nullptr, &can), RFID_Error_InvalidParameter);
  // Index 3 with a single option in the list.
  RFIDAccessControlSelection far{3, 1};
  EXPECT_EQ(pace_.Perform(&far, &can), RFID_Error_InvalidParameter);
  EXPECT_EQ(info_.Status, 0u) << "the record is not changed";

  // No parameterId and no domain parameters.
  UseProtocol("0.4.0.127.0.7.2.2.4.2.2", -1);
  EXPECT_EQ(Run(can), static_cast<uint32_t>(RFID_Error_Failed));
  EXPECT_EQ(info_.Notifications.back(), errLDS_PACE_KeyAgreement_CantInitialize);
  // This also covers the two refused calls above, since the card has been the same from the start
  // of the test.
  EXPECT_EQ(card_.sent.size(), 0u) << "nothing was sent";

  // No PACEInfo.
  info_.Options.assign(1, RFID_AccessControl_Option{});
  EXPECT_EQ(Run(can), static_cast<uint32_t>(RFID_Error_Failed));
  EXPECT_EQ(info_.Notifications.back(), errLDS_PACE_Info_NotAvailable);

  // No card.
  session_.connectedChannel = nullptr;
  EXPECT_EQ(Run(can), RFID_Error_PCSC_CardIsNotConnected);
}

// A scripted chip for the answers libeac would never give.
class PaceScripted : public ::testing::Test {
 protected:
  // infos_ is declared last but is still built before this body runs, so its first entry can be
  // taken here.
  PaceScripted() : reader_(card_), infos_("0.4.0.127.0.7.2.2.4.2.2", 13) {
    session_.connectedChannel = &channel_;
    info_.Type = 2;
    RFID_AccessControl_Option option;
    option.PACEInfo = infos_.set.paceInfos[0].get();
    info_.Options.push_back(option);
  }
  SimulatedCard card_;
  ScopedSimulatedReader reader_;
  TRFIDThread session_;
  TRFIDApduChannel channel_{kCard, &session_};
  RFIDAccessControlInfo info_;
  TRFID_AccessControl_PACE pace_{&info_, &session_};
  PaceInfos infos_;
};

TEST_F(PaceScripted, MseSetAtCarriesOidPasswordReferenceParameterAndChat) {
  session_.procedureType = aptGeneral;
  session_.terminalType = tetInspectionSystem;
  session_.terminalRights = 0x3;  // DG3 and DG4
  // Lc 23 is 35 bytes: 12 for the OID object, 3 for the password reference, 3 for the parameter id
  // and 17 for the CHAT. The CHAT ends in 53 01 03, where 03 carries the terminal rights set
  // above.
  card_.Expect(Hex("0022C1A4 23 800A04007F00070202040202 830102 84010D 7F4C0E060904007F000703010201530103"),
               Hex("6A80"));
  RFIDAccessControlSelection selection{0, 0};
  RFIDAccessKey can = Key(pptCAN, kCan);
  // A refusing status word comes back with the top bit set: 0x80000000 | 0x6A80.
  EXPECT_EQ(pace_.Perform(&selection, &can), 0x80006A80u);
  EXPECT_FALSE(card_.mismatch);
  EXPECT_EQ(pace_.cipher, nullptr) << "the new cipher is dropped";
}

TEST_F(PaceScripted, ChipKeyEqualToTheTerminalsIsRefused) {
  // The chip echoes every public key the terminal sends.
  card_.SetResponder([](const Bytes& c) -> Bytes {
    if (c[1] == 0x22) return Hex("9000");
    // Encrypted nonce: one AES block.
    if (c.size() >= 7 && c[5] == 0x7C && c[6] == 0x00) return Hex("7C12801000112233445566778899AABBCCDDEEFF9000");
    // 10 86 00 00 Lc 7C L 81|83 L key... 00: answer 7C L 82|84 L key.
    Bytes data(c.begin() + 5, c.end() - 1);
    // The tag sits at index 2 because the length takes one byte: a 65-byte point plus its header
    // is 67, or 0x43. Tag 81 becomes 82, and 83 becomes 84.
    data[2] = data[2] == 0x81 ? 0x82 : 0x84;
    data.insert(data.end(), {0x90, 0x00});
    return data;
  });
  RFIDAccessControlSelection selection{0, 1};
  RFIDAccessKey can = Key(pptCAN, kCan);
  EXPECT_EQ(pace_.Perform(&selection, &can), static_cast<uint32_t>(RFID_Error_Failed));
  ASSERT_FALSE(info_.Notifications.empty());
  // The mapping keys are equal too; the generic mapping of a key with
  // itself still works, so the key agreement step refuses the echo.
  EXPECT_EQ(info_.Notifications.back(), errLDS_PACE_EphemeralKeys_Incorrect);
}

TEST(PaceHelpers, CvcaImage) {
  // The input is a list of zero-terminated references. The zero is appended as a character, since
  // a zero inside a literal would end the string there.
  const std::string two = std::string("DETESTCVCA00001") + '\0' + "DETESTCVCA00002" + '\0';
  const Bytes image = BuildCVCAImage(reinterpret_cast<const uint8_t*>(two.data()), two.size());
  ASSERT_EQ(image.size(), 36u);
  EXPECT_EQ(image[0], 0x42);
  EXPECT_EQ(image[1], 15);
  // The second entry starts right after the first: 2 header bytes + 15 characters = 17.
  EXPECT_EQ(image[17], 0x42);
  EXPECT_EQ(ToHex(Bytes(image.begin() + 34, image.end())), "0000");
  const std::string one = std::string("DECVCA1") + '\0';
  // The terminator is not copied into the image. 2 header bytes + 7 characters leave 27 bytes of
  // zero fill, written as 54 hex digits.
  EXPECT_EQ(ToHex(BuildCVCAImage(reinterpret_cast<const uint8_t*>(one.data()), one.size())),
            "4207" + ToHex(Bytes(one.begin(), one.end() - 1)) + std::string(2 * 27, '0'));
  EXPECT_TRUE(BuildCVCAImage(nullptr, 0).empty());
  // One byte more than the image holds. The result is empty rather than a cut image.
  const std::string tooLong(37, 'A');
  EXPECT_TRUE(BuildCVCAImage(reinterpret_cast<const uint8_t*>(tooLong.data()), tooLong.size()).empty());
}

}  // namespace
