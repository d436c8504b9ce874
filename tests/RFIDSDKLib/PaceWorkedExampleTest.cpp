// PACE worked examples, recomputed with the example's keys set on the key
// agreement: the nonce decrypted with the password key, the mapped
// generator, the shared secret, the session keys and both authentication
// tokens, byte for byte. ECDH with the generic mapping on brainpoolP256r1 is
// the ICAO Doc 9303 Part 11 example (MRZ password); DH with the generic
// mapping on the 1024-bit MODP group of RFC 5114 is the BSI worked example
// for extended access control (PIN 123456). Then both examples run through
// the procedure's own Perform against a scripted chip that gives the
// example's answers, with the example's key pairs handed to the key
// agreement: every command and the session keys match byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RFIDSDKLib/RFID_Crypto_KeyAgreement/key_agreement.h"
#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/access_control_util.h"
#include "RFIDSDKLib/rfid_cipher.h"
#include "RFIDSDKLib/crypto_schemes.h"
#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/SimulatedChip.h"
#include "platform/pcsc.h"

using platform::pcsc::ScopedSimulatedReader;
using platform::pcsc::SimulatedCard;
using rfidtest::Hex;
using rfidtest::ToHex;
using Bytes = std::vector<uint8_t>;

namespace {

// Returns an empty vector when the number has no bytes to give. The result may be shorter than the
// field, so callers that need a fixed width pad it themselves.
Bytes WorkedHolderBytes(RFIDBigNum* h) {
  size_t n = 0;
  const uint8_t* p = RFIDBigNum_ToBytes(h, &n);
  return p != nullptr ? Bytes(p, p + n) : Bytes{};
}

// One worked example, used by two tests. The step-by-step test starts from password; the run
// through Perform starts from keyType and keyText and has to derive the same key itself.
struct Example {
  const char* name;
  const char* protocol;  // OID text
  Bytes oidValue;        // its DER contents
  int parameterId;
  Bytes password;        // K: SHA-1 of the MRZ key string, or the PIN
  Bytes encryptedNonce, nonce;
  // The two sides differ in form for ECDH: the terminal's public keys are X || Y, 64 bytes, while
  // the chip's start with the 04 prefix, 65 bytes, as they stand in its answers.
  Bytes mapTerminalPrivate, mapTerminalPublic, mapChipPublic;
  Bytes mappedGenerator;  // X || Y, or the DH generator
  Bytes terminalPrivate, terminalPublic, chipPublic;
  // The terminal's token is computed over the chip's public key and the chip's token over the
  // terminal's. Both are 8 bytes.
  Bytes sharedSecret, kEnc, kMac, terminalToken, chipToken;
  uint32_t keyType;  // the password's kind
  std::string keyText;
};

Example IcaoEcdh() {
  Example e;
  e.name = "ECDH-GM brainpoolP256r1";
  e.protocol = "0.4.0.127.0.7.2.2.4.2.2";
  // The DER contents without tag and length. The first two arcs share one byte, 0 * 40 + 4 = 04,
  // and each later arc here fits in one byte.
  e.oidValue = Hex("04007F00070202040202");
  e.parameterId = 13;
  // SHA-1 of "T22000129364081251010318": document number, birth and expiry
  // dates with their check digits.
  e.password = Hex("7EA9CEE32A926D7B602F8EFFDD5C93FACAC20300");
  e.encryptedNonce = Hex("95A3A016522EE98D01E76CB6B98B42C3");
  e.nonce = Hex("3F00C4D39D153F2B2A214A078D899B22");
  e.mapTerminalPrivate = Hex("7F4EF07B9EA82FD78AD689B38D0BC78CF21F249D953BC46F4C6E19259C010F99");
  e.mapTerminalPublic = Hex(
      "7ACF3EFC982EC45565A4B155129EFBC74650DCBFA6362D896FC70262E0C2CC5E"
      "544552DCB6725218799115B55C9BAA6D9F6BC3A9618E70C25AF71777A9C4922D");
  e.mapChipPublic = Hex(
      "04824FBA91C9CBE26BEF53A0EBE7342A3BF178CEA9F45DE0B70AA601651FBA3F57"
      "30D8C879AAA9C9F73991E61B58F4D52EB87A0A0C709A49DC63719363CCD13C54");
  e.mappedGenerator = Hex(
      "8CED63C91426D4F0EB1435E7CB1D74A46723A0AF21C89634F65A9AE87A9265E2"
      "8C879506743F8611AC33645C5B985C80B5F09A0B83407C1B6A4D857AE76FE522");
  e.terminalPrivate = Hex("A73FB703AC1436A18E0CFA5ABB3F7BEC7A070E7A6788486BEE230C4A22762595");
  e.terminalPublic = Hex(
      "2DB7A64C0355044EC9DF190514C625CBA2CEA48754887122F3A5EF0D5EDD301C"
      "3556F3B3B186DF10B857B58F6A7EB80F20BA5DC7BE1D43D9BF850149FBB36462");
  e.chipPublic = Hex(
      "049E880F842905B8B3181F7AF7CAA9F0EFB743847F44A306D2D28C1D9EC65DF6DB"
      "7764B22277A2EDDC3C265A9F018F9CB852E111B768B326904B59A0193776F094");
  e.sharedSecret = Hex("287E67647473022BDA9C65830675538EAC89D97535983CC23FF61896A6269915");
  e.kEnc = Hex("F5F0E35C0D7161EE6724EE513A0D9A7F");
  e.kMac = Hex("FE251C7858B356B24514B3BD5F4297D1");
  e.terminalToken = Hex("C2B0BD78D94BA866");
  e.chipToken = Hex("3ABB9674BCE93C08");
  // A TD3 MRZ with those fields: document number at 44, birth at 57,
  // expiry at 65, each with its check digit.
  e.keyType = pptMRZ;
  // The first line is 25 characters plus 19 fillers, the second 28 + 14 + 2, so both have 44 and
  // the offsets hold. Check digit of T22000129 with weights 7, 3, 1: 203 + 6 + 2 + 0 + 0 + 0 + 7 +
  // 6 + 9 = 233, which ends in 3.
  e.keyText = std::string("P<UTOERIKSSON<<ANNA<MARIA") + std::string(19, '<') + "T220001293UTO6408125F1010318" +
              std::string(14, '<') + "02";
  return e;
}

Example BsiDh() {
  Example e;
  e.name = "DH-GM 1024-bit group";
  e.protocol = "0.4.0.127.0.7.2.2.4.1.2";
  e.oidValue = Hex("04007F00070202040102");
  e.parameterId = 0;
  // A PIN enters the key derivation as its characters, six bytes here, without the SHA-1 step that
  // the MRZ needs.
  e.password = {'1', '2', '3', '4', '5', '6'};
  e.encryptedNonce = Hex("9ABB8864CA0FF1551E620D1EF4E13510");
  e.nonce = Hex("FA5B7E3E49753A0DB9178B7B9BD898C8");
  e.mapTerminalPrivate = Hex(
      "24C3C0E0A3280ECB943345D9DC2A7B72539FDA6FFDF99AB7B6CDDDD1BE425AF3"
      "D02C4ED0CDD73EBB4B2EDF8C07FB3A35903F72B84F3771F4EBFB49520D61A8F7"
      "C7FB8C9E2ABC24BF4FF9D8DDF381A19380C85B623AB02ACBF6D220F512BF4065"
      "8322AD209AC0BF9E6F8DB602D5197D252BF6D148510CA1B740AF0F99F33CA5F1");
  e.mapTerminalPublic = Hex(
      "23FB3749EA030D2A25B278D2A562047ADE3F01B74F17A15402CB7352CA7D2B3E"
      "B71C343DB13D1DEBCE9A3666DBCFC920B49174A602CB47965CAA73DC702489A4"
      "4D41DB914DE9613DC5E98C94160551C0DF86274B9359BC0490D01B03AD54022D"
      "CB4F57FAD6322497D7A1E28D46710F461AFE710FBBBC5F8BA166F4311975EC6C");
  e.mapChipPublic = Hex(
      "78879F57225AA8080D52ED0FC890A4B25336F699AA89A2D3A189654AF70729E6"
      "23EA5738B26381E4DA19E004706FACE7B235C2DBF2F38748312F3C98C2DD4882"
      "A41947B324AA1259AC22579DB93F7085655AF30889DBB845D9E6783FE42C9F24"
      "49400306254C8AE8EE9DD812A804C0B66E8CAFC14F84D8258950A91B44126EE6");
  e.mappedGenerator = Hex(
      "7C9CBFE98F9FBDDA8D143506FA7D9306F4CB17E3C71707AFF5E1C1A123702496"
      "84D64EE37AF44B8DBD9D45BF6023919CBAA027AB97ACC771666C8E98FF483301"
      "BFA4872DEDE9034EDFACB70814166B7F360676829B826BEA57291B5AD69FBC84"
      "EF1E779032A305803F74341793E869742D401325B37EE8565FFCDEE618342DC5");
  e.terminalPrivate = Hex(
      "4BD0E54740F9A028E6A515BFDAF967848C4F5F5FFF65AA0915947FFD1A0DF2FA"
      "6981271BC905F3551457B7E03AC3B8066DE4AA406C1171FB43DD939C4BA16175"
      "103BA3DEE16419AA248118F90CC36A3D6F4C373652E0C3CCE7F0F1D0C5425B36"
      "00F0F0D6A67F004C8BBA33F2B4733C7252445C1DFC4F1107203F71D2EFB28161");
  // This value has 129 bytes because a zero byte stands in front of the 1024-bit number. The
  // commands carry it without that byte, so it is stripped before use.
  e.terminalPublic = Hex(
      "00907D89E2D425A178AA81AF4A7774EC8E388C115CAE67031E85EECE520BD911"
      "551B9AE4D04369F29A02626C86FBC6747CC7BC352645B6161A2A42D44EDA80A0"
      "8FA8D61B76D3A154AD8A5A51786B0BC07147057871A922212C5F67F431731722"
      "36B7747D1671E6D692A3C7D40A0C3C5CE397545D015C175EB5130551EDBC2EE5"
      "D4");
  e.chipPublic = Hex(
      "075693D9AE941877573E634B6E644F8E60AF17A0076B8B123D9201074D36152B"
      "D8B3A213F53820C42ADC79AB5D0AEEC3AEFB91394DA476BD97B9B14D0A65C1FC"
      "71A0E019CB08AF55E1F729005FBA7E3FA5DC41899238A250767A6D46DB974064"
      "386CD456743585F8E5D90CC8B4004B1F6D866C79CE0584E49687FF61BC29AEA1");
  e.sharedSecret = Hex(
      "6BABC7B3A72BCD7EA385E4C62DB2625BD8613B24149E146A629311C4CA6698E3"
      "8B834B6A9E9CD7184BA8834AFF5043D436950C4C1E7832367C10CB8C314D40E5"
      "990B0DF7013E64B4549E2270923D06F08CFF6BD3E977DDE6ABE4C31D55C0FA2E"
      "465E553E77BDF75E3193D3834FC26E8EB1EE2FA1E4FC97C18C3F6CFFFE2607FD");
  e.kEnc = Hex("2F7F46ADCC9E7E521B45D192FAFA9126");
  e.kMac = Hex("805A1D27D45A5116F73C54469462B7D8");
  e.terminalToken = Hex("B46DD9BD4D98381F");
  e.chipToken = Hex("917F37B5C0E6D8D1");
  e.keyType = pptPIN;
  e.keyText = "123456";
  return e;
}

// Needs a cipher whose session keys are already derived from the shared secret. The length goes in
// as the capacity of 8 and comes back as the size written. A failed MAC gives an empty result,
// which then fails the comparison in the caller.
Bytes Token(TRFID_SymmetricCipher_Base& cipher, const Example& e, const Bytes& key, bool ec) {
  const Bytes input = rfidac::AuthenticationTokenInput(e.oidValue, key, ec);
  Bytes mac(8);
  size_t length = mac.size();
  if (!cipher.ComputeMAC(input.data(), input.size(), false, mac.data(), &length)) return {};
  mac.resize(length);
  return mac;
}

}  // namespace

TEST(PaceWorkedExample, EveryIntermediateValueMatches) {
  for (const Example& e : {IcaoEcdh(), BsiDh()}) {
    SCOPED_TRACE(e.name);
    std::unique_ptr<TRFID_SymmetricCipher_Base> cipher(TRFID_SymmetricCipher_Create(e.protocol));
    ASSERT_NE(cipher, nullptr);
    // Password key and nonce.
    ASSERT_TRUE(cipher->DeriveKeys(e.password.data(), e.password.size(), nullptr, 0));
    Bytes nonce(e.encryptedNonce.size());
    // Mode 2 decrypts: the encrypted nonce goes in and the plain nonce is expected out.
    ASSERT_TRUE(cipher->Crypt(e.encryptedNonce.data(), nonce.data(), nonce.size(), cipher->kPass.data(), 2));
    EXPECT_EQ(ToHex(nonce), ToHex(e.nonce));

    // Generic mapping with the example's mapping keys.
    auto ka = TRFID_KeyAgreement_Base::CreateStandardized(e.parameterId);
    ASSERT_TRUE(ka);
    ASSERT_EQ(ka->parameterStatus, 1);
    const bool ec = ka->ellipticCurve != 0;
    // The mapping combines the terminal's private key with the chip's public key, so the pair has
    // to be set before GenericMapping.
    ka->SetKeyPair(e.mapTerminalPrivate.data(), e.mapTerminalPrivate.size(), e.mapTerminalPublic.data(),
                   e.mapTerminalPublic.size());
    // Takes the nonce from the example and not the one decrypted above, so a decryption error does
    // not also show up as a mapping error.
    ASSERT_TRUE(ka->GenericMapping(e.mapChipPublic.data(), e.mapChipPublic.size(), e.nonce.data(), e.nonce.size()));
    if (ec) {
      // The mapped generator is stored differently for each kind: two coordinates for ECDH, a
      // single number for DH.
      auto* ecdh = dynamic_cast<TRFID_KeyAgreement_ECDH*>(ka.get());
      ASSERT_NE(ecdh, nullptr);
      Bytes x = WorkedHolderBytes(ecdh->mappedX), y = WorkedHolderBytes(ecdh->mappedY);
      // The number drops leading zeros, so a coordinate of 31 bytes gets one zero in front.
      // Without the padding, X || Y would shift and the comparison would fail for such values.
      x.insert(x.begin(), 32 - x.size(), 0);
      y.insert(y.begin(), 32 - y.size(), 0);
      x.insert(x.end(), y.begin(), y.end());
      EXPECT_EQ(ToHex(x), ToHex(e.mappedGenerator));
    } else {
      auto* dh = dynamic_cast<TRFID_KeyAgreement_DH*>(ka.get());
      ASSERT_NE(dh, nullptr);
      EXPECT_EQ(ToHex(WorkedHolderBytes(dh->mappedGenerator)), ToHex(e.mappedGenerator));
    }

    // Key agreement on the mapped generator with the example's keys.
    ka->SetKeyPair(e.terminalPrivate.data(), e.terminalPrivate.size(), e.terminalPublic.data(),
                   e.terminalPublic.size());
    ka->ComputeSharedSecret(e.chipPublic.data(), e.chipPublic.size(), true);
    EXPECT_EQ(ToHex(ka->sharedSecret), ToHex(e.sharedSecret));

    // Session keys and the two tokens, each over the other side's key.
    ASSERT_TRUE(cipher->DeriveKeys(ka->sharedSecret.data(), ka->sharedSecret.size(), nullptr, 0));
    EXPECT_EQ(ToHex(cipher->kEnc), ToHex(e.kEnc));
    EXPECT_EQ(ToHex(cipher->kMac), ToHex(e.kMac));
    const Bytes terminalKey = rfidac::PublicKeyData(*ka, 0);
    // The ECDH key already has its 04 prefix. A DH key enters the token as an unsigned integer
    // without leading zeros.
    const Bytes chipKey = ec ? e.chipPublic : rfidac::StripLeadingZeros(e.chipPublic.data(), e.chipPublic.size());
    EXPECT_EQ(ToHex(Token(*cipher, e, chipKey, ec)), ToHex(e.terminalToken));
    EXPECT_EQ(ToHex(Token(*cipher, e, terminalKey, ec)), ToHex(e.chipToken));
  }
}

namespace {

// Writes tag, length and value. Up to 127 bytes the length takes one byte; from 128 to 255 it gets
// 81 in front, so a 128-byte DH key under tag 83 starts 83 81 80. Longer values do not fit this
// form.
Bytes TaggedValue(std::initializer_list<uint8_t> tag, const Bytes& value) {
  Bytes out(tag);
  if (value.size() >= 0x80) out.push_back(0x81);
  out.push_back(static_cast<uint8_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// General Authenticate with the dynamic data objects; chained but the last.
Bytes GeneralAuthenticate(bool last, const Bytes& objects) {
  const Bytes data = TaggedValue({0x7C}, objects);
  // Lc is one byte. The largest data here is a DH key: 128 bytes grow to 131 with the inner header
  // and to 134 with the outer one, 0x86. Class 10 marks a chained command. With no objects the
  // result is 10 86 00 00 02 7C 00 00.
  Bytes out{static_cast<uint8_t>(last ? 0x00 : 0x10), 0x86, 0x00, 0x00, static_cast<uint8_t>(data.size())};
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(0x00);
  return out;
}

// Wraps the objects in the same 7C template as the command and appends the success status.
Bytes Ok(const Bytes& objects) { return Joined({TaggedValue({0x7C}, objects), Hex("9000")}); }

using rfidtest::kCard;

}  // namespace

TEST(PaceWorkedExample, ScriptedChipThroughPerform) {
  for (const Example& e : {IcaoEcdh(), BsiDh()}) {
    SCOPED_TRACE(e.name);
    // Card, session and channel are new for each example, so no secure messaging carries over from
    // the first to the second.
    SimulatedCard card;
    ScopedSimulatedReader reader(card);
    TRFIDThread session;
    TRFIDApduChannel channel{kCard, &session};
    session.connectedChannel = &channel;
    RFIDAccessControlInfo info;
    info.Type = 2;
    // EF.CardAccess with the example's PACEInfo.
    const Bytes der = pkitest::Set({pkitest::Seq(
        {pkitest::Oid(e.protocol), pkitest::Int(2), pkitest::Int(static_cast<uint8_t>(e.parameterId))})});
    ASN_DER_Buffer holder;
    holder.InitFromBytes(der.data(), der.size(), false);
    holder.Parse();
    TASN_SecurityInfos infos;
    infos.Init(200, holder.tree, false);
    ASSERT_EQ(infos.paceInfos.size(), 1u);
    RFID_AccessControl_Option option;
    option.PACEInfo = infos.paceInfos[0].get();
    info.Options.push_back(option);
    TRFID_AccessControl_PACE pace(&info, &session);
    // The example's key pairs: for the mapping, then on the mapped
    // generator. DH values as unsigned integers without leading zeros.
    int supplied = 0;
    // An uncompressed point on a 256-bit curve has 1 + 32 + 32 = 65 bytes, while the DH key has
    // 128.
    const bool ec = e.mapChipPublic.size() == 65;
    // Perform asks for a pair twice: with mapped false before the mapping, and with mapped true
    // once the new generator is known. ECDH public keys are handed over as X || Y without the
    // prefix. Returning true says that a pair was supplied.
    pace.keyPairSource = [&](bool mapped, Bytes& priv, Bytes& pub) {
      ++supplied;
      priv = mapped ? e.terminalPrivate : e.mapTerminalPrivate;
      pub = mapped ? e.terminalPublic : e.mapTerminalPublic;
      if (!ec) pub = rfidac::StripLeadingZeros(pub.data(), pub.size());
      return true;
    };
    // The same password references as in the MSE command of the protocol: 1 for the MRZ, 3 for the
    // PIN.
    const uint8_t reference = e.keyType == pptMRZ ? 1 : 3;
    // For ECDH this is 12 + 3 + 3 = 18 bytes. No CHAT is expected, as the session names no
    // terminal type or rights.
    const Bytes mse = Joined({TaggedValue({0x80}, e.oidValue), TaggedValue({0x83}, {reference}),
                           TaggedValue({0x84}, {static_cast<uint8_t>(e.parameterId)})});
    // The prefix appears in the commands but not in the supplied pair, so the procedure has to add
    // it itself.
    const Bytes point = ec ? Bytes{0x04} : Bytes{};
    const Bytes terminalMapKey = ec ? Joined({point, e.mapTerminalPublic})
                                    : rfidac::StripLeadingZeros(e.mapTerminalPublic.data(), e.mapTerminalPublic.size());
    const Bytes terminalKey = ec ? Joined({point, e.terminalPublic})
                                 : rfidac::StripLeadingZeros(e.terminalPublic.data(), e.terminalPublic.size());
    // The script follows the protocol order: MSE Set AT, encrypted nonce, mapping keys, agreement
    // keys, tokens. A command that differs from its entry sets card.mismatch.
    card.Expect(Joined({Hex("0022C1A4"), {static_cast<uint8_t>(mse.size())}, mse}), Hex("9000"));
    card.Expect(GeneralAuthenticate(false, {}), Ok(TaggedValue({0x80}, e.encryptedNonce)));
    card.Expect(GeneralAuthenticate(false, TaggedValue({0x81}, terminalMapKey)),
                Ok(TaggedValue({0x82}, e.mapChipPublic)));
    card.Expect(GeneralAuthenticate(false, TaggedValue({0x83}, terminalKey)), Ok(TaggedValue({0x84}, e.chipPublic)));
    // The token exchange is the last General Authenticate, so it alone has class 00.
    card.Expect(GeneralAuthenticate(true, TaggedValue({0x85}, e.terminalToken)), Ok(TaggedValue({0x86}, e.chipToken)));

    RFIDAccessControlSelection selection{0, 1};
    RFIDAccessKey key;
    key.Type = e.keyType;
    key.Text = e.keyText;
    key.Length = static_cast<uint32_t>(e.keyText.size());
    ASSERT_EQ(pace.Perform(&selection, &key), 1u) << std::hex << (info.Notifications.empty() ? 0 : info.Notifications.back());
    EXPECT_FALSE(card.mismatch) << "a command differed from the example";
    // Nothing left over and five commands sent: no step was skipped and none was added.
    EXPECT_EQ(card.Pending(), 0u);
    ASSERT_EQ(card.sent.size(), 5u);
    // One pair for the mapping and one for the agreement. A third request would mean that a key
    // was replaced midway.
    EXPECT_EQ(supplied, 2);
    ASSERT_NE(pace.cipher, nullptr);
    EXPECT_EQ(ToHex(pace.cipher->kEnc), ToHex(e.kEnc));
    EXPECT_EQ(ToHex(pace.cipher->kMac), ToHex(e.kMac));
    EXPECT_EQ(channel.cipher, pace.cipher);
    EXPECT_EQ(channel.smActive, 1);
    EXPECT_EQ(info.Status, 1u);
  }
}

TEST(PaceWorkedExample, KeyPairSourceThatGivesNothingKeepsTheKeys) {
  auto ka = TRFID_KeyAgreement_Base::CreateStandardized(13);
  ASSERT_TRUE(ka);
  // No source is set yet, so this call generates a real pair, which the second call must leave
  // alone.
  ka->GenerateKeyPair(false);
  const Bytes before = ka->publicKey;
  ASSERT_EQ(before.size(), 64u);
  int calls = 0;
  // The comma counts the call and then returns false, which tells the key agreement that no pair
  // was supplied.
  ka->keyPairSource = [&](bool, Bytes&, Bytes&) { return ++calls, false; };
  ka->GenerateKeyPair(false);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ka->publicKey, before) << "neither generated nor replaced";
}
