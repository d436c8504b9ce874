// Restricted identification after PACE against libeac's chip side with EC
// (explicit brainpoolP256r1) and DH (X9.42, RFC 5114 1024-bit group) sector
// keys made with OpenSSL, the sector key forms and the host's verdict.
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/scenario_step.h"
#include "chipemu/card_emulator.h"
#include "RFIDSDKLib/SimulatedChip.h"
#include "platform/pcsc.h"

using platform::pcsc::ScopedSimulatedReader;
using platform::pcsc::SimulatedCard;
using rfidtest::ToHex;
using Bytes = std::vector<uint8_t>;

namespace {

using rfidtest::kCard;
using rfidtest::kCan;
// The two protocols differ in the arc before the last, 2 for ECDH and 1 for DH. The final 3
// selects SHA-256 in both, hence the 32-byte identifiers expected below.
const char kRiEcdh[] = "0.4.0.127.0.7.2.2.5.2.3";
const char kRiDh[] = "0.4.0.127.0.7.2.2.5.1.3";

// With a null output pointer i2d_PUBKEY allocates the buffer itself, so it is copied and then
// given back with OPENSSL_free. The key must be valid, since a failed encoding has no usable
// length.
Bytes Spki(EVP_PKEY* key) {
  uint8_t* p = nullptr;
  const int n = i2d_PUBKEY(key, &p);
  Bytes out(p, p + n);
  OPENSSL_free(p);
  return out;
}

// Makes a new random key on each call, so two calls stand for two sectors. The explicit form
// writes the full curve parameters into the key, the other form only the name of the curve.
Bytes EcSectorKey(bool explicitParameters) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "brainpoolP256r1");
  if (explicitParameters)
    EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_ENCODING, OSSL_PKEY_EC_ENCODING_EXPLICIT);
  Bytes out = Spki(key);
  EVP_PKEY_free(key);
  return out;
}

// The DHX type is used because its encoding carries q besides p and g, and the sector key data
// needs all three. A failed generation gives empty bytes, which the first test checks for.
Bytes DhSectorKey() {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DHX", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_keygen_init(ctx);
  // The group has to be set between the keygen init and the generation itself, as the init
  // prepares the context that takes the parameters.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("dh_1024_160"), 0),
                         OSSL_PARAM_construct_end()};
  EVP_PKEY_CTX_set_params(ctx, params);
  EVP_PKEY_keygen(ctx, &key);
  EVP_PKEY_CTX_free(ctx);
  Bytes out = key != nullptr ? Spki(key) : Bytes();
  EVP_PKEY_free(key);
  return out;
}

// A byte record of the parameter block over the bytes (which outlive it).
RFIDBinaryData KeyRecord(const Bytes& bytes) {
  return RFIDBinaryData{0, 0, static_cast<uint32_t>(bytes.size()), const_cast<uint8_t*>(bytes.data())};
}

// Keeps the encoded bytes, the parsed tree and the decoded set together. Members are destroyed in
// reverse order, so the set goes first and the bytes last.
struct RiInfos {
  Bytes der;
  ASN_DER_Buffer holder;
  TASN_SecurityInfos set;
  explicit RiInfos(std::initializer_list<Bytes> infos) {
    der = pkitest::Set(infos);
    holder.InitFromBytes(der.data(), der.size(), false);
    holder.Parse();
    // Needs the tree that Parse has just built, so the steps above cannot be reordered.
    set.Init(201, holder.tree, false);
  }
};

// Joins the host side and the emulated chip: ri_ works on record_ and session_, the session sends
// through channel_, and the responder of card_ passes each command to chip_. A test calls RunPace
// if it needs secure messaging, then UseProtocol, and then performs ri_ as often as it likes.
class RestrictedIdentification : public ::testing::Test {
 protected:
  RestrictedIdentification() : reader_(card_), chip_(chipemu::kSpecimenKeyString, chipemu::SyntheticPassportFiles()) {
    session_.connectedChannel = &channel_;
    chipemu::PaceSetup setup;
    setup.passwords = {{2, kCan}};
    chip_.EnablePace(setup);
    card_.SetResponder([this](const Bytes& c) { return chip_.Process(c); });
    record_.Type = 6;
  }

  // Runs PACE with the CAN over a hand-made PACEInfo with version 2 and parameter id 13, the
  // brainpoolP256r1 curve.
  void RunPace() {
    paceInfos_ = std::make_unique<RiInfos>(std::initializer_list<Bytes>{
        pkitest::Seq({pkitest::Oid("0.4.0.127.0.7.2.2.4.2.2"), pkitest::Int(2), pkitest::Int(13)})});
    RFIDAccessControlInfo paceRecord;
    paceRecord.Type = 2;
    RFID_AccessControl_Option option;
    option.PACEInfo = paceInfos_->set.paceInfos[0].get();
    paceRecord.Options = {option};
    TRFID_AccessControl_PACE pace(&paceRecord, &session_);
    RFIDAccessControlSelection selection{0, 1};
    RFIDAccessKey key{pptCAN, 6, kCan};
    // A fatal assertion leaves only this function. The calling test goes on and then fails at its
    // own checks.
    ASSERT_EQ(pace.Perform(&selection, &key), 1u);
    // The pace object ends with this function, so the cipher moves into the fixture and the
    // pointer in pace is cleared to leave a single owner.
    paceCipher_.reset(pace.cipher);
    pace.cipher = nullptr;  // the channel keeps using it
  }

  // Sets the same protocol on both sides, first in the chip and then in the host record. It may be
  // called again in one test to change the protocol.
  void UseProtocol(const char* oid, int parameterId) {
    ASSERT_TRUE(chip_.Eac()->EnableRestrictedIdentification(oid, parameterId));
    using namespace pkitest;
    // Encodes one info with version 1, key id 1 and a BOOLEAN that is false (01 01 00).
    riInfos_ = std::make_unique<RiInfos>(std::initializer_list<Bytes>{
        Seq({Oid(oid), Seq({Int(1), Int(1), Bytes{0x01, 0x01, 0x00}})})});
    ASSERT_FALSE(riInfos_->set.restrictedIdentificationInfos.empty());
    RFID_AccessControl_Option option;
    // This is a plain pointer into riInfos_, so the options of the record must be replaced
    // whenever riInfos_ is, as the next line does.
    option.RIInfo = riInfos_->set.restrictedIdentificationInfos[0].get();
    record_.Options = {option};
  }

  // The order of these members matters: reader_ is built from card_, channel_ takes the address of
  // session_, and ri_ those of record_ and session_, so each comes after what it uses.
  SimulatedCard card_;
  ScopedSimulatedReader reader_;
  TRFIDThread session_;
  TRFIDApduChannel channel_{kCard, &session_};
  chipemu::CardEmulator chip_;
  RFIDAccessControlInfo record_;
  TRFID_AccessControl_RI ri_{&record_, &session_};
  std::unique_ptr<RiInfos> paceInfos_, riInfos_;
  std::unique_ptr<TRFID_SymmetricCipher_Base> paceCipher_;
};

TEST_F(RestrictedIdentification, SectorIdentifiersFromLibeac) {
  RunPace();
  struct Case {
    const char* name;
    const char* oid;
    int parameterId;
    // The EC key has explicit parameters because a key that only names its curve is refused, as
    // SectorKeyForms shows.
    Bytes key;
  } cases[] = {{"EC brainpoolP256r1", kRiEcdh, 13, EcSectorKey(true)}, {"DH 1024/160", kRiDh, 0, DhSectorKey()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.key.empty());
    UseProtocol(c.oid, c.parameterId);
    RFIDRIParams params;
    params.SectorKey1 = KeyRecord(c.key);
    ASSERT_EQ(ri_.Perform(&params), 1u);
    EXPECT_EQ(record_.SectorID1.Data.size(), 32u) << "SHA-256 identifier";
    const Bytes first = record_.SectorID1.Data;
    // The same key gives the same identifier, in sector 2 as well (DO'A2').
    params.SectorKey1 = RFIDBinaryData{};
    params.SectorKey2 = KeyRecord(c.key);
    // Emptied so that the check below can tell a skipped sector from a result left over from the
    // first run.
    record_.SectorID1.Data.clear();
    ASSERT_EQ(ri_.Perform(&params), 1u);
    EXPECT_TRUE(record_.SectorID1.Data.empty()) << "sector 1 skipped";
    EXPECT_EQ(record_.SectorID2.Data, first);
    // Both bits of 0x0C in the class byte mark secure messaging with an authenticated header. A
    // plain class byte of 00 would give 0 here. Only the last command sent is looked at.
    EXPECT_EQ(card_.sent.back()[0] & 0x0C, 0x0C) << "under secure messaging";
  }
  // Two different sectors give different identifiers.
  UseProtocol(kRiEcdh, 13);
  // Kept in named variables because KeyRecord stores only a pointer, and a temporary would be gone
  // before Perform reads it.
  const Bytes firstKey = EcSectorKey(true), secondKey = EcSectorKey(true);
  RFIDRIParams both;
  both.SectorKey1 = KeyRecord(firstKey);
  both.SectorKey2 = KeyRecord(secondKey);
  ASSERT_EQ(ri_.Perform(&both), 1u);
  EXPECT_NE(record_.SectorID1.Data, record_.SectorID2.Data);
}

// Calls the conversion directly, without PACE or any command to the card, and reads the outcome
// from the status argument.
TEST_F(RestrictedIdentification, SectorKeyForms) {
  using namespace pkitest;
  const Bytes protocol = Oid(kRiEcdh);
  uint32_t status = 0;
  // DH: 06, 81 p, 82 q, 83 g, 84 y in this order.
  const Bytes dhKey = DhSectorKey();
  const Bytes dh = RIBuildSectorKeyData(dhKey.data(), dhKey.size(), Oid(kRiDh), &status);
  ASSERT_EQ(status, 1u);
  // The data starts with the protocol OID as a complete object, so the walk over the key parts
  // begins behind it.
  size_t pos = Oid(kRiDh).size();
  std::vector<uint8_t> tags;
  while (pos < dh.size()) {
    tags.push_back(dh[pos]);
    size_t n = dh[pos + 1];
    size_t head = 2;
    // Here head counts the tag and length bytes. After a tag, 81 80 means 128 content bytes and a
    // head of 3, so pos moves on by 131. The else below keeps a length of 130 (0x82), just read
    // from the 81 form, from being taken for the 82 form.
    if (n == 0x81) n = dh[pos + 2], head = 3;
    else if (n == 0x82) n = static_cast<size_t>(dh[pos + 2] << 8 | dh[pos + 3]), head = 4;
    pos += head + n;
  }
  EXPECT_EQ(tags, (std::vector<uint8_t>{0x81, 0x82, 0x83, 0x84}));
  // A named curve carries no parameters.
  const Bytes named = EcSectorKey(false);
  RIBuildSectorKeyData(named.data(), named.size(), protocol, &status);
  EXPECT_EQ(status, errLDS_RI_SectorKey_IncompleteData);
  // A 7F49 object goes as its contents.
  const Bytes object = Tlv(0x49, Bytes{0x86, 0x01, 0x04});
  Bytes tagged{0x7F};
  tagged.insert(tagged.end(), object.begin(), object.end());
  EXPECT_EQ(ToHex(RIBuildSectorKeyData(tagged.data(), tagged.size(), protocol, &status)), "860104");
  EXPECT_EQ(status, 1u);
  // An OCTET STRING is neither a public key structure nor a 7F49 object, so it gets the status for
  // incorrect data and not the one for incomplete data.
  const Bytes other = Tlv(0x04, Bytes{1, 2});
  RIBuildSectorKeyData(other.data(), other.size(), protocol, &status);
  EXPECT_EQ(status, errLDS_RI_SectorKey_IncorrectData);
}

// Goes through both ways a host can judge an identifier, the notification record and the scenario
// answer, and then the failures that come from the parameters.
TEST_F(RestrictedIdentification, HostVerdictsAndFailures) {
  RunPace();
  UseProtocol(kRiEcdh, 13);
  const Bytes key = EcSectorKey(true);
  // Notification path: the host reads the identifier as the flat record and
  // marks it -1.
  Bytes shown;
  session_.SetNotificationCallback([&](uint32_t code, uint64_t value) {
    if (code != RFIDNotification_RISectorID + 1) return;
    // The value carries the address of the record, so the host's change to Status below is seen by
    // Perform once the callback returns.
    auto* id = reinterpret_cast<RFIDSectorIDRecord*>(value);
    const uint8_t* data = id->Data;
    if (data != nullptr && id->Length <= 1024) shown.assign(data, data + id->Length);
    id->Status = 0xFFFFFFFFu;
  });
  RFIDRIParams params;
  params.SectorKey1 = KeyRecord(key);
  params.SectorKey2 = KeyRecord(key);
  // Both sectors have a key, but the rejected first identifier ends the run, so the second sector
  // is never reached.
  EXPECT_EQ(ri_.Perform(&params), RFID_Error_Session_AccessControl_RI_Failed);
  EXPECT_TRUE(record_.SectorID2.Data.empty()) << "sector 2 not processed after sector 1 failed";
  EXPECT_EQ(shown, record_.SectorID1.Data);
  EXPECT_EQ(shown.size(), 32u);
  EXPECT_EQ(record_.SectorID1.Status, 0xFFFFFFFFu);

  // Scenario path: Sector_ID_Status 0 leaves the status word 0 and RI good.
  session_.scenarioRunning = true;
  session_.SetNotificationCallback([](uint32_t, uint64_t value) {
    // Static, because the caller reads the text after the callback has returned, and a local
    // string would be gone by then.
    static std::string answer = "<SDK_Scenario_Step><Sector_ID_Status>0</Sector_ID_Status></SDK_Scenario_Step>";
    *reinterpret_cast<const char**>(value) = answer.c_str();
  });
  params.SectorKey2 = RFIDBinaryData{};
  EXPECT_EQ(ri_.Perform(&params), 1u);
  // The earlier run left 0xFFFFFFFF here, so the 0 shows that the scenario answer was taken over.
  EXPECT_EQ(record_.SectorID1.Status, 0u);
  // A null answer from the host counts as a cancelled operation, which has an error code of its
  // own.
  session_.SetNotificationCallback([](uint32_t, uint64_t value) { *reinterpret_cast<const char**>(value) = nullptr; });
  EXPECT_EQ(ri_.Perform(&params), RFID_Error_PCSC_OperationCancelled);
  session_.scenarioRunning = false;

  // No key: nothing sent; a file that does not open.
  const size_t sent = card_.sent.size();
  RFIDRIParams empty;
  // Having no sector key at all is a success, not an error, and the unchanged count of sent
  // commands shows that the card was not involved.
  EXPECT_EQ(ri_.Perform(&empty), 1u);
  EXPECT_EQ(card_.sent.size(), sent);
  RFIDRIParams missing;
  missing.SectorKey1File = "/nonexistent/sector.der";
  EXPECT_EQ(ri_.Perform(&missing), RFID_Error_Session_AccessControl_RI_Failed);
  EXPECT_EQ(record_.Notifications.back(), errLDS_RI_SectorKey_CantFind);
  RFIDRIParams bad;
  // The record has a single option, so index 4 is out of range.
  bad.OptionIndex = 4;
  EXPECT_EQ(ri_.Perform(&bad), RFID_Error_InvalidParameter);
}

TEST_F(RestrictedIdentification, AnswerWithoutUsableIdentifier) {
  // A chip answer that holds no identifier, or one larger than the 1024
  // bytes kept, leaves the sector identifier empty.
  UseProtocol(kRiEcdh, 13);
  // Wraps the inner objects in a 7C template and adds the status word 90 00. The large case has
  // 1029 inner bytes and starts with 7C 82 04 05.
  auto answer = [](const Bytes& inner) {
    Bytes out{0x7C};
    if (inner.size() < 0x80) {
      out.push_back(static_cast<uint8_t>(inner.size()));
    } else {
      out.insert(out.end(), {0x82, static_cast<uint8_t>(inner.size() >> 8), static_cast<uint8_t>(inner.size())});
    }
    out.insert(out.end(), inner.begin(), inner.end());
    out.insert(out.end(), {0x90, 0x00});
    return out;
  };
  // The length 04 01 is 1025, one byte more than the limit. The resize keeps these four header
  // bytes and fills the rest with 5A.
  Bytes large{0x81, 0x82, 0x04, 0x01};
  large.resize(4 + 1025, 0x5A);
  const struct {
    const char* name;
    Bytes response;
  } cases[] = {{"no identifier", answer({0x85, 0x01, 0x00})}, {"identifier over 1024 bytes", answer(large)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the place of the emulated chip. Only GENERAL AUTHENTICATE (instruction 86) gets the
    // prepared response, and other commands simply succeed, so the run reaches the answer under
    // test.
    card_.SetResponder([&](const Bytes& command) {
      return command.size() > 1 && command[1] == 0x86 ? c.response : Bytes{0x90, 0x00};
    });
    // Filled beforehand so that an empty result proves Perform cleared the old identifier.
    record_.SectorID1.Data = {1, 2, 3};
    const Bytes key = EcSectorKey(true);
    RFIDRIParams params;
    params.SectorKey1 = KeyRecord(key);
    // The missing identifier does not make the run fail. A caller has to look at the identifier
    // data to notice it.
    EXPECT_EQ(ri_.Perform(&params), 1u);
    EXPECT_TRUE(record_.SectorID1.Data.empty());
  }
}

}  // namespace
