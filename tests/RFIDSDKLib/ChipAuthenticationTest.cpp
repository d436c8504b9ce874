// Chip authentication: version 2 after PACE against libeac's chip side,
// version 1 with MSE:Set KAT by keyId, the preparation call, the option
// lock, the scenario step and the re-check of registered evidence.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <memory>

#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/scenario_step.h"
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
const char kCaEcdhAes128[] = "0.4.0.127.0.7.2.2.3.2.2";
const char kCaEcdh3Des[] = "0.4.0.127.0.7.2.2.3.2.1";

Bytes CaInfo(const char* oid, uint8_t version, int keyId) {
  using namespace pkitest;
  return keyId < 0 ? Seq({Oid(oid), Int(version)}) : Seq({Oid(oid), Int(version), Int(static_cast<uint8_t>(keyId))});
}

// ChipAuthenticationPublicKeyInfo with id-PK-ECDH on standardized domain
// parameters.
Bytes CaPublicKey(const Bytes& point, int parameterId, int keyId) {
  using namespace pkitest;
  Bytes bits{0x00};
  bits.insert(bits.end(), point.begin(), point.end());
  const Bytes spki = Seq({Seq({Oid("0.4.0.127.0.7.1.2"), Int(static_cast<uint8_t>(parameterId))}), Tlv(0x03, bits)});
  return keyId < 0 ? Seq({Oid("0.4.0.127.0.7.2.2.1.2"), spki})
                   : Seq({Oid("0.4.0.127.0.7.2.2.1.2"), spki, Int(static_cast<uint8_t>(keyId))});
}

struct Infos {
  Bytes der;
  ASN_DER_Buffer holder;
  TASN_SecurityInfos set;
  explicit Infos(std::initializer_list<Bytes> infos) {
    der = pkitest::Set(infos);
    holder.InitFromBytes(der.data(), der.size(), false);
    holder.Parse();
    set.Init(14, holder.tree, false);
  }
};

// A P-256 key pair made with OpenSSL: the chip's static key for the
// scripted chip.
struct StaticKey {
  EC_KEY* key = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
  StaticKey() { EC_KEY_generate_key(key); }
  ~StaticKey() { EC_KEY_free(key); }
  Bytes Point() const {
    Bytes out(65);
    EC_POINT_point2oct(EC_KEY_get0_group(key), EC_KEY_get0_public_key(key), POINT_CONVERSION_UNCOMPRESSED, out.data(),
                       out.size(), nullptr);
    return out;
  }
};

class ChipAuthentication : public ::testing::Test {
 protected:
  ChipAuthentication() : reader_(card_), chip_(chipemu::kSpecimenKeyString, chipemu::SyntheticPassportFiles()) {
    session_.connectedChannel = &channel_;
    session_.applications.resize(1);
    session_.applications[0].Type = 1;
    session_.currentApplication = 0;
    chipemu::PaceSetup setup;
    setup.passwords = {{1, chipemu::kSpecimenKeyString}, {2, kCan}, {3, kPin}};
    chip_.EnablePace(setup);
    card_.SetResponder([this](const Bytes& c) { return chip_.Process(c); });
    // The session's PACE and CA records.
    auto paceRecord = std::make_unique<RFIDAccessControlInfo>();
    paceRecord->Type = 2;
    paceRecord->Procedure = pace_ = new TRFID_AccessControl_PACE(paceRecord.get(), &session_);
    auto caRecord = std::make_unique<RFIDAccessControlInfo>();
    caRecord->Type = 3;
    caRecord->Procedure = ca_ = new TRFID_AccessControl_CA(caRecord.get(), &session_);
    ca_info_ = caRecord.get();
    pace_info_ = paceRecord.get();
    session_.accessControls.push_back(std::move(paceRecord));
    session_.accessControls.push_back(std::move(caRecord));
  }

  void RunPace(const char* oid = "0.4.0.127.0.7.2.2.4.2.2", int parameterId = 13,
               RFIDAccessKey key = RFIDAccessKey{pptCAN, 6, kCan}) {
    paceInfos_ = std::make_unique<Infos>(std::initializer_list<Bytes>{
        pkitest::Seq({pkitest::Oid(oid), pkitest::Int(2), pkitest::Int(static_cast<uint8_t>(parameterId))})});
    RFID_AccessControl_Option option;
    option.PACEInfo = paceInfos_->set.paceInfos[0].get();
    pace_info_->Options = {option};
    RFIDAccessControlSelection selection{0, 1};
    ASSERT_EQ(pace_->Perform(&selection, &key), 1u)
        << std::hex << (pace_info_->Notifications.empty() ? 0 : pace_info_->Notifications.back());
  }

  void UseOption(std::initializer_list<Bytes> infos) {
    caInfos_ = std::make_unique<Infos>(infos);
    RFID_AccessControl_Option option;
    auto& s = caInfos_->set;
    option.CAInfo = s.chipAuthenticationInfos.empty() ? nullptr : s.chipAuthenticationInfos[0].get();
    option.CAPublicKey = s.chipAuthenticationPublicKeyInfos.empty() ? nullptr : s.chipAuthenticationPublicKeyInfos[0].get();
    option.CADomainParameters =
        s.chipAuthenticationDomainParameterInfos.empty() ? nullptr : s.chipAuthenticationDomainParameterInfos[0].get();
    ca_info_->Options = {option, option};
  }

  uint32_t RunCa(uint32_t index, uint32_t prepare, uint32_t cam = 0) {
    RFIDCAParams params{index, prepare, cam};
    return ca_->Perform(&params);
  }

  void ExpectReadUnderSM() {
    const uint8_t aid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
    uint8_t sfi = 0, flag = 0;
    ASSERT_EQ(channel_.SelectFile(aid, sizeof aid, SelectKindApplication, &sfi, &flag), 1u);
    Bytes out(4096);
    uint32_t size = static_cast<uint32_t>(out.size());
    const uint8_t com[] = {0x01, 0x1E};
    ASSERT_EQ(channel_.ReadFile(com, 2, SelectKindFileId, 0, out.data(), &size), 1u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + size), chip_.Files().at(0x011E));
  }

  SimulatedCard card_;
  ScopedSimulatedReader reader_;
  TRFIDThread session_;
  TRFIDApduChannel channel_{kCard, &session_};
  chipemu::CardEmulator chip_;
  TRFID_AccessControl_PACE* pace_ = nullptr;
  TRFID_AccessControl_CA* ca_ = nullptr;
  RFIDAccessControlInfo* ca_info_ = nullptr;
  RFIDAccessControlInfo* pace_info_ = nullptr;
  std::unique_ptr<Infos> paceInfos_, caInfos_;
};

TEST_F(ChipAuthentication, Version2AfterPaceAcceptedByLibeac) {
  struct Case {
    const char* oid;
    int parameterId;
    size_t keyBytes;
  } cases[] = {{kCaEcdhAes128, 13, 16}, {kCaEcdhAes128, 12, 16}, {"0.4.0.127.0.7.2.2.3.2.4", 13, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.oid) + " id " + std::to_string(c.parameterId));
    const Bytes chipKey = chip_.Eac()->EnableChipAuthentication(c.oid, c.parameterId);
    ASSERT_EQ(chipKey.size(), c.parameterId == 16 ? 97u : 65u);
    RunPace();
    UseOption({CaInfo(c.oid, 2, 1), CaPublicKey(chipKey, c.parameterId, 1)});
    ca_info_->ActiveOptionIdx = -1;
    // Preparation: keys only, no command.
    const size_t sentBefore = card_.sent.size();
    ASSERT_EQ(RunCa(0, 1), 1u);
    EXPECT_EQ(card_.sent.size(), sentBefore);
    EXPECT_EQ(ca_->ephemeralPublicKey.size(), 65u);
    EXPECT_EQ(ca_->ephemeralPublicKey[0], 0x04);
    EXPECT_EQ(ca_->compressedEphemeralPublicKey.size(), 32u);
    const Bytes prepared = ca_->ephemeralPublicKey;
    // The protocol call keeps the prepared key pair.
    ASSERT_EQ(RunCa(0, 0), 1u) << std::hex << (ca_info_->Notifications.empty() ? 0 : ca_info_->Notifications.back());
    EXPECT_EQ(ca_->ephemeralPublicKey, prepared);
    EXPECT_EQ(ca_info_->Status, 1u);
    EXPECT_EQ(channel_.cipher, ca_->cipher);
    EXPECT_EQ(ca_->cipher->KeyBytes(), c.keyBytes);
    ExpectReadUnderSM();
  }
}

TEST_F(ChipAuthentication, OptionLockAndSetupFailures) {
  StaticKey key;
  UseOption({CaInfo(kCaEcdhAes128, 2, -1), CaPublicKey(key.Point(), 12, -1)});
  ASSERT_EQ(RunCa(0, 1), 1u);
  EXPECT_EQ(RunCa(1, 1), RFID_Error_Session_AccessControl_IncorrectOptionCA);
  EXPECT_EQ(ca_info_->Status, RFID_Error_Session_AccessControl_IncorrectOptionCA);
  EXPECT_EQ(RunCa(5, 1), RFID_Error_InvalidParameter);
  EXPECT_EQ(ca_->Perform(static_cast<const RFIDCAParams*>(nullptr)), RFID_Error_InvalidParameter);

  // Version 2 without the preparation call: no key agreement.
  TRFID_AccessControl_CA fresh(ca_info_, &session_);
  ca_info_->ActiveOptionIdx = -1;
  ca_info_->Notifications.clear();
  const RFIDCAParams run{0, 0, 0};
  EXPECT_EQ(fresh.Perform(&run), RFID_Error_Session_AccessControl_CA_Failed);
  EXPECT_EQ(ca_info_->Notifications.front(), errLDS_CA_KeyAgreement_CantInitialize);
  EXPECT_EQ(ca_info_->Status, static_cast<uint32_t>(RFID_Error_Failed));

  // No public-key info and not prepare-only.
  UseOption({CaInfo(kCaEcdhAes128, 2, -1)});
  ca_info_->ActiveOptionIdx = -1;
  EXPECT_EQ(RunCa(0, 0), RFID_Error_Session_AccessControl_CA_Failed);
  EXPECT_EQ(ca_info_->Notifications.back(), errLDS_CA_CantFindPublicKey);
  // Prepare-only without public-key info and without domain parameters.
  EXPECT_EQ(RunCa(0, 1), RFID_Error_Session_AccessControl_CA_Failed);
  EXPECT_EQ(ca_info_->Notifications.back(), errLDS_CA_CantFindDomainParameters);
  // Unsupported version.
  UseOption({CaInfo(kCaEcdhAes128, 3, -1), CaPublicKey(key.Point(), 12, -1)});
  EXPECT_EQ(RunCa(0, 0), RFID_Error_Session_AccessControl_CA_Failed);
  EXPECT_EQ(ca_info_->Notifications.back(), errLDS_CA_IncorrectVersion);
  // No card.
  session_.connectedChannel = nullptr;
  EXPECT_EQ(RunCa(0, 0), RFID_Error_NotAvailable);
}

TEST_F(ChipAuthentication, PrepareOnlyWithDomainParametersSendsNothing) {
  using namespace pkitest;
  const Bytes domain = Seq({Oid("0.4.0.127.0.7.2.2.3.2"), Seq({Oid("0.4.0.127.0.7.1.2"), Int(13)})});
  UseOption({CaInfo(kCaEcdhAes128, 2, -1), domain});
  ASSERT_EQ(RunCa(0, 1), 1u);
  EXPECT_TRUE(card_.sent.empty());
  EXPECT_EQ(ca_->compressedEphemeralPublicKey.size(), 32u);
  EXPECT_TRUE(ca_->keyAgreement->sharedSecret.empty());
}

// A protected answer of a scripted chip: 99 02 <sw> 8E 08 <MAC over
// counter || 99> <sw>, with data in 87 when given.
Bytes ProtectedAnswer(TRFID_SymmetricCipher_Base& keys, uint8_t counter, const Bytes& plainPadded, uint16_t sw) {
  Bytes ssc(8, 0);
  ssc[7] = counter;
  Bytes objects;
  if (!plainPadded.empty()) {
    Bytes cryptogram(plainPadded.size());
    keys.Crypt(plainPadded.data(), cryptogram.data(), plainPadded.size(), keys.kEnc.data(), 0);
    objects = {0x87, static_cast<uint8_t>(cryptogram.size() + 1), 0x01};
    objects.insert(objects.end(), cryptogram.begin(), cryptogram.end());
  }
  objects.insert(objects.end(), {0x99, 0x02, static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)});
  Bytes macInput = ssc;
  macInput.insert(macInput.end(), objects.begin(), objects.end());
  Bytes mac(8);
  size_t n = 8;
  keys.ComputeMAC(macInput.data(), macInput.size(), true, mac.data(), &n);
  objects.insert(objects.end(), {0x8E, 0x08});
  objects.insert(objects.end(), mac.begin(), mac.end());
  objects.insert(objects.end(), {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)});
  return objects;
}

// The 3DES keys a chip derives from MSE:Set KAT with its static key.
std::unique_ptr<TRFID_SymmetricCipher_TDES> KeysOfKat(const StaticKey& key, const Bytes& kat) {
  EC_POINT* terminal = EC_POINT_new(EC_KEY_get0_group(key.key));
  EC_POINT_oct2point(EC_KEY_get0_group(key.key), terminal, kat.data() + 7, 65, nullptr);
  Bytes secret(32);
  ECDH_compute_key(secret.data(), 32, terminal, key.key, nullptr);
  EC_POINT_free(terminal);
  auto keys = std::make_unique<TRFID_SymmetricCipher_TDES>();
  keys->DeriveKeys(secret.data(), secret.size(), nullptr, 0);
  return keys;
}

// Version 1 against a scripted chip: MSE:Set KAT with the keyId of the
// public-key info, 3DES keys from the ECDH secret, zero counter. CA passes
// only once the chip's first answer under the new keys verifies: a chip
// that accepts the KAT without holding the private key fails, and secure
// messaging is lost with it.
TEST_F(ChipAuthentication, Version1WithSetKatByKeyId) {
  StaticKey key, other;
  enum class Chip { HoldsTheKey, BareStatusWord, OtherKey, MacUnderOldCounter };
  const struct {
    Chip chip;
    bool passes;
  } cases[] = {{Chip::HoldsTheKey, true},
               {Chip::BareStatusWord, false},
               {Chip::OtherKey, false},
               {Chip::MacUnderOldCounter, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.chip));
    UseOption({CaPublicKey(key.Point(), 12, 7)});
    ca_info_->ActiveOptionIdx = -1;
    ca_info_->Notifications.clear();
    channel_.ResetSecureMessaging();
    Bytes kat;
    std::vector<Bytes> after;
    std::unique_ptr<TRFID_SymmetricCipher_TDES> chipKeys;
    card_.SetResponder([&](const Bytes& command) -> Bytes {
      if (command[1] == 0x22) {
        kat = command;
        chipKeys = KeysOfKat(c.chip == Chip::OtherKey ? other : key, command);
        return Hex("9000");
      }
      after.push_back(command);
      switch (c.chip) {
        case Chip::BareStatusWord: return Hex("9000");
        case Chip::MacUnderOldCounter: return ProtectedAnswer(*chipKeys, 0, {}, 0x9000);
        default: return ProtectedAnswer(*chipKeys, 2, {}, 0x9000);
      }
    });
    const uint32_t rc = RunCa(0, 0);
    // 00 22 41 A6 46 91 41 <04 X Y> 84 01 07
    ASSERT_EQ(kat.size(), 5u + 2 + 65 + 3);
    EXPECT_EQ(ToHex(Bytes(kat.begin(), kat.begin() + 7)), "002241A6469141");
    EXPECT_EQ(ToHex(Bytes(kat.end() - 3, kat.end())), "840107");
    EXPECT_EQ(Bytes(kat.begin() + 7, kat.begin() + 72), ca_->ephemeralPublicKey);
    // One protected command asks for the proof: SELECT EF.COM.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(ToHex(Bytes(after[0].begin(), after[0].begin() + 4)), "0CA4020C");
    if (c.passes) {
      EXPECT_EQ(rc, 1u);
      // The chip's side of the secret gives the same keys.
      EXPECT_EQ(ca_->cipher->kEnc, chipKeys->kEnc);
      EXPECT_EQ(ca_->cipher->kMac, chipKeys->kMac);
      EXPECT_EQ(ToHex(ca_->cipher->ssc), "0000000000000002") << "one exchange under the new keys";
      EXPECT_EQ(channel_.cipher, ca_->cipher);
      EXPECT_EQ(channel_.smLost, 0);
      EXPECT_EQ(ca_info_->Status, 1u);
    } else {
      EXPECT_EQ(rc, RFID_Error_Session_AccessControl_CA_Failed);
      EXPECT_EQ(ca_info_->Status, static_cast<uint32_t>(RFID_Error_Failed));
      ASSERT_FALSE(ca_info_->Notifications.empty());
      EXPECT_EQ(ca_info_->Notifications.back() & 0xFF000000u, 0x86000000u) << "the secure-messaging failure";
      // Nothing more goes out, protected or plain.
      EXPECT_EQ(channel_.smLost, 1);
      EXPECT_EQ(channel_.cipher, nullptr);
      const uint8_t header[4] = {0x00, 0xB0, 0x00, 0x00};
      auto next = channel_.BuildCommand(header, 0, nullptr, 4, false);
      EXPECT_EQ(channel_.SendCommand(next.get()), RFID_LAYER6_SM_SESSION_LOST);
      EXPECT_EQ(after.size(), 1u);
    }
  }
}

// Chip authentication run again on one record: version 1 under PACE, then
// the preparation call and a full repeat. Until the repeat switches the
// channel to its new keys, the channel runs secure messaging on the first
// run's cipher, which must stay alive (the repeat's MSE:Set KAT goes out
// under it) and stays the one this object holds.
TEST_F(ChipAuthentication, RepeatRunKeepsTheChannelsCipherUntilTheSwitch) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "brainpoolP256r1"),
                                                          &EVP_PKEY_free);
  ASSERT_NE(key, nullptr);
  Bytes point(65);
  size_t pointLength = 0;
  ASSERT_EQ(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                            &pointLength),
            1);
  ASSERT_EQ(pointLength, 65u);
  chip_.EnableChipAuthenticationV1(key.get(), true);
  RunPace();
  UseOption({CaInfo(kCaEcdh3Des, 1, -1), CaPublicKey(point, 13, -1)});
  ASSERT_EQ(RunCa(0, 0), 1u) << std::hex << (ca_info_->Notifications.empty() ? 0 : ca_info_->Notifications.back());
  ASSERT_EQ(channel_.cipher, ca_->cipher);
  const Bytes firstEnc = ca_->cipher->kEnc;

  // The preparation call sends nothing and leaves the channel as it was.
  const size_t sentBefore = card_.sent.size();
  ASSERT_EQ(RunCa(0, 1), 1u);
  EXPECT_EQ(card_.sent.size(), sentBefore);
  EXPECT_EQ(channel_.cipher, ca_->cipher) << "the cipher the channel runs on stays this object's";
  EXPECT_EQ(channel_.cipher->kEnc, firstEnc);
  ExpectReadUnderSM();

  // The full repeat: MSE:Set KAT under the first keys, then the new ones.
  ASSERT_EQ(RunCa(0, 0), 1u) << std::hex << (ca_info_->Notifications.empty() ? 0 : ca_info_->Notifications.back());
  EXPECT_EQ(channel_.cipher, ca_->cipher);
  EXPECT_NE(channel_.cipher->kEnc, firstEnc) << "new keys from the repeat's ephemeral key";
  EXPECT_EQ(channel_.smLost, 0);
  ExpectReadUnderSM();
}

// The scenario step: the host sees the infos and the keys, may replace
// them and asks for registration; a null answer cancels.
TEST_F(ChipAuthentication, ScenarioStepAndEvidenceRecheck) {
  StaticKey key;
  UseOption({CaPublicKey(key.Point(), 12, 7)});
  session_.scenarioRunning = true;
  std::string seen;
  Bytes hostPublic, hostPrivate;
  session_.SetNotificationCallback([&](uint32_t code, uint64_t value) {
    if (code != RFIDNotification_ScenarioStep) return;
    const char** text = reinterpret_cast<const char**>(value);
    seen = *text;
    TTavrinXMLDocument2 doc(u"", u"SDK_Scenario_Step");
    ASSERT_TRUE(doc.LoadFromString(*text));
    EXPECT_EQ(doc.Root.FindChild(u"SDK_Request").GetTypeAttribute(), u"CA_KeyAgreementKeys");
    hostPublic = RFIDScenario_FromBase64(doc.Root.FindChild(u"CA_PublicKey").GetTextA());
    hostPrivate = RFIDScenario_FromBase64(doc.Root.FindChild(u"CA_PrivateKey").GetTextA());
    static std::string answer;
    answer = "<SDK_Scenario_Step><CA_PublicKey>AAEC</CA_PublicKey><CA_Register/></SDK_Scenario_Step>";
    *text = answer.c_str();
  });
  // The chip answers KAT, then one protected answer made with the keys the
  // chip derives: the proof of its key, recorded as the evidence.
  std::unique_ptr<TRFID_SymmetricCipher_TDES> chipKeys;
  card_.SetResponder([&](const Bytes& c) -> Bytes {
    if (c[1] == 0x22) {
      chipKeys = KeysOfKat(key, c);
      return Hex("9000");
    }
    // Answer: 87 09 01 <E(data)> 99 02 90 00 8E 08 <MAC over SSC+2 || objects>.
    return ProtectedAnswer(*chipKeys, 2, Hex("0102038000000000"), 0x9000);
  });
  ASSERT_EQ(RunCa(0, 0), 1u);
  EXPECT_NE(seen.find("<CA_Info_PublicKey>"), std::string::npos);
  EXPECT_EQ(seen.find("<CA_Info>"), std::string::npos) << "no ChipAuthenticationInfo";
  EXPECT_EQ(hostPublic.size(), 64u) << "X || Y as the key agreement keeps it";
  EXPECT_FALSE(hostPrivate.empty());
  EXPECT_EQ(Bytes(ca_->ephemeralPublicKey.begin() + 1, ca_->ephemeralPublicKey.end()), hostPublic)
      << "a key of another length is ignored";
  // Registration: 711, 714, 715, and 710 with the next answer: the answer
  // that proved the chip's key.
  const RFIDList* files = session_.applications[0].Files;
  ASSERT_NE(files, nullptr);
  auto fileAt = [&](uint32_t i) { return static_cast<TRFIDDataFile*>(RFIDList_At(files, i)); };
  auto lastFile = [&] { return fileAt(files->Count - 1); };
  std::vector<int32_t> types;
  for (uint32_t i = 0; i < files->Count; ++i) types.push_back(static_cast<int32_t>(fileAt(i)->Type));
  EXPECT_EQ(types, (std::vector<int32_t>{dftPostCA_PublicKey, dftPostCA_Check_PK, dftPostCA_Check_SK,
                                         dftPostCA_Response}));
  EXPECT_EQ(session_.pendingCaptureType, 0);
  ASSERT_EQ(lastFile()->Type, static_cast<uint32_t>(dftPostCA_Response));

  // Re-check without a chip: the host gives the registered keys back.
  session_.SetNotificationCallback([&](uint32_t, uint64_t value) {
    const char** text = reinterpret_cast<const char**>(value);
    TTavrinXMLDocument2 doc(u"", u"SDK_Scenario_Step");
    ASSERT_TRUE(doc.LoadFromString(*text));
    EXPECT_EQ(doc.Root.FindChild(u"SDK_Request").GetTypeAttribute(), u"CA_KeyAgreementKeys_Check");
    static std::string answer;
    doc.SaveToString(answer, false);
    *text = answer.c_str();
  });
  TRFID_AccessControl_CA checker(nullptr, &session_);
  EXPECT_EQ(checker.CheckKeyAgreementKeys(&session_.applications[0]), 1u);
  // A status word other than 9000 in 99 fails even with a good MAC: the
  // recorded response cut to 2 bytes fails too.
  ASSERT_GE(lastFile()->FileData.Length, 2u);
  lastFile()->FileData.Length = 2;
  EXPECT_EQ(checker.CheckKeyAgreementKeys(&session_.applications[0]), static_cast<uint32_t>(RFID_Error_Failed));
  TRFIDApplication empty{};
  TRFIDApplication_AddFile(&empty, TRFIDDataFile_New(dftPostCA_PublicKey, &empty));
  EXPECT_EQ(checker.CheckKeyAgreementKeys(&empty), RFID_Error_NotAvailable);
  TRFIDApplication_Release(&empty);
  TRFIDApplication noFiles{};
  noFiles.Files = RFIDList_New();
  EXPECT_EQ(checker.CheckKeyAgreementKeys(&noFiles), RFID_Error_NotAvailable) << "an empty list has no response";
  TRFIDApplication_Release(&noFiles);
  EXPECT_EQ(checker.CheckKeyAgreementKeys(nullptr), RFID_Error_NotAvailable);

  // A null answer cancels.
  session_.SetNotificationCallback([&](uint32_t, uint64_t value) { *reinterpret_cast<const char**>(value) = nullptr; });
  ca_info_->ActiveOptionIdx = -1;
  EXPECT_EQ(RunCa(0, 0), RFID_Error_PCSC_OperationCancelled);
  EXPECT_EQ(ca_info_->Status, RFID_Error_PCSC_OperationCancelled);
}

// PACE-CAM: the chip's CA data CA_IC = SK_Map / SK_IC mod n; CA_IC times the
// static key is the chip's mapping key, so its X leads the mapping key.
TEST_F(ChipAuthentication, PaceCamCheckWithoutChipCommands) {
  StaticKey chipStatic, chipMapping;
  const EC_GROUP* group = EC_KEY_get0_group(chipStatic.key);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* inverse = BN_mod_inverse(nullptr, EC_KEY_get0_private_key(chipStatic.key), EC_GROUP_get0_order(group), ctx);
  BIGNUM* camValue = BN_new();
  BN_mod_mul(camValue, EC_KEY_get0_private_key(chipMapping.key), inverse, EC_GROUP_get0_order(group), ctx);
  Bytes cam(32);
  BN_bn2binpad(camValue, cam.data(), 32);
  BN_free(camValue);
  BN_free(inverse);
  BN_CTX_free(ctx);
  const Bytes mapping = chipMapping.Point();
  UseOption({CaInfo(kCaEcdhAes128, 2, -1), CaPublicKey(chipStatic.Point(), 12, -1)});
  pace_->camData = cam;
  pace_->chipMappingKey.assign(mapping.begin() + 1, mapping.end());
  // With version 2 the key agreement comes from a preparation call, so the
  // check runs in one.
  ASSERT_EQ(RunCa(0, 1, 1), 1u) << std::hex << (ca_info_->Notifications.empty() ? 0 : ca_info_->Notifications.back());
  EXPECT_TRUE(card_.sent.empty()) << "no chip command";
  EXPECT_EQ(ca_info_->Status, 1u);
  // Another mapping key does not match.
  ca_info_->ActiveOptionIdx = -1;
  pace_->chipMappingKey = Bytes(64, 0x11);
  EXPECT_EQ(RunCa(0, 1, 1), RFID_Error_Session_AccessControl_CA_Failed);
  EXPECT_EQ(ca_info_->Notifications.back(), errLDS_PACE_CAM_Data_NonMatching);
}

// PACE-CAM through the software chip, which returns CA_IC in 8A of the
// mutual authentication; secure messaging goes on, and the check against
// the chip's static key from the CA public-key info passes, while another
// static key is refused.
TEST_F(ChipAuthentication, PaceCamThroughTheChipWithEveryPassword) {
  const RFIDAccessKey keys[] = {{pptMRZ, 0, chipemu::kSpecimenMrz}, {pptCAN, 6, kCan}, {pptPIN, 6, kPin}};
  struct Case {
    const char* oid;
    int parameterId;
  } cases[] = {{"0.4.0.127.0.7.2.2.4.6.2", 13}, {"0.4.0.127.0.7.2.2.4.6.2", 12}, {"0.4.0.127.0.7.2.2.4.6.4", 13}};
  for (const Case& c : cases) {
    for (RFIDAccessKey key : keys) {
      key.Length = static_cast<uint32_t>(key.Text.size());
      SCOPED_TRACE(std::string(c.oid) + " id " + std::to_string(c.parameterId) + " password " +
                   std::to_string(key.Type));
      const Bytes chipKey = chip_.Eac()->EnableChipAuthentication(kCaEcdhAes128, c.parameterId);
      ASSERT_EQ(chipKey.size(), 65u);
      RunPace(c.oid, c.parameterId, key);
      EXPECT_EQ(pace_->camData.size(), 32u);
      EXPECT_EQ(pace_->chipMappingKey.size(), 64u);
      ExpectReadUnderSM();
      UseOption({CaInfo(kCaEcdhAes128, 2, -1), CaPublicKey(chipKey, c.parameterId, -1)});
      ca_info_->ActiveOptionIdx = -1;
      ca_info_->Notifications.clear();
      const size_t sentBefore = card_.sent.size();
      ASSERT_EQ(RunCa(0, 1, 1), 1u) << std::hex << (ca_info_->Notifications.empty() ? 0 : ca_info_->Notifications.back());
      EXPECT_EQ(card_.sent.size(), sentBefore) << "the check sends nothing";
      EXPECT_EQ(ca_info_->Status, 1u);
      if (c.parameterId == 12) {
        StaticKey other;
        UseOption({CaInfo(kCaEcdhAes128, 2, -1), CaPublicKey(other.Point(), 12, -1)});
        ca_info_->ActiveOptionIdx = -1;
        EXPECT_EQ(RunCa(0, 1, 1), RFID_Error_Session_AccessControl_CA_Failed);
        EXPECT_EQ(ca_info_->Notifications.back(), errLDS_PACE_CAM_Data_NonMatching);
      }
      // Secure messaging still runs on the PACE keys.
      ExpectReadUnderSM();
    }
  }
}

// The chip refuses PACE-CAM when its static key is on another curve.
TEST_F(ChipAuthentication, PaceCamNeedsTheStaticKeyOnThePaceCurve) {
  chip_.Eac()->EnableChipAuthentication(kCaEcdhAes128, 12);
  paceInfos_ = std::make_unique<Infos>(std::initializer_list<Bytes>{
      pkitest::Seq({pkitest::Oid("0.4.0.127.0.7.2.2.4.6.2"), pkitest::Int(2), pkitest::Int(13)})});
  RFID_AccessControl_Option option;
  option.PACEInfo = paceInfos_->set.paceInfos[0].get();
  pace_info_->Options = {option};
  RFIDAccessControlSelection selection{0, 1};
  RFIDAccessKey key{pptCAN, 6, kCan};
  EXPECT_EQ(pace_->Perform(&selection, &key), 0x80006A80u);
}

TEST(ChipAuthenticationKeys, LoadKeyAgreementKeys) {
  StaticKey key;
  const Bytes pk = CaPublicKey(key.Point(), 12, -1);
  TTavrinXMLDocument2 doc(u"", u"SDK_Scenario_Step");
  TTavrinXMLNode2 request = doc.Root.AddChild("SDK_Request");
  request.SetAttribute("Type", u"CA_KeyAgreementKeys");
  const Bytes info = CaInfo(kCaEcdh3Des, 1, -1);
  request.SetChildText("CA_Info", RFIDScenario_Base64(info.data(), info.size()).c_str());
  TRFID_AccessControl_CA ca(nullptr, nullptr);
  std::string before;
  doc.SaveToString(before, false);
  EXPECT_EQ(ca.LoadKeyAgreementKeys(&request, &doc.Root), static_cast<uint32_t>(RFID_Error_Failed));
  std::string after;
  doc.SaveToString(after, false);
  EXPECT_EQ(before, after) << "untouched without domain parameters";
  request.SetChildText("CA_Info_PublicKey", RFIDScenario_Base64(pk.data(), pk.size()).c_str());
  doc.Root.SetChildText("CA_PublicKey", "old");
  ASSERT_EQ(ca.LoadKeyAgreementKeys(&request, &doc.Root), 1u);
  EXPECT_EQ(RFIDScenario_FromBase64(doc.Root.FindChild(u"CA_PublicKey").GetTextA()).size(), 64u);
  EXPECT_EQ(RFIDScenario_FromBase64(doc.Root.FindChild(u"CA_PrivateKey").GetTextA()).size(), 32u);
  EXPECT_EQ(doc.Root.ChildCount(), 3);
}

}  // namespace
