// Active authentication through the software chip with RSA 1024/2048 and
// EC P-256 DG15 keys, ISO/IEC 9796-2 representatives made with OpenSSL raw
// RSA, ECDSA signatures, check mode and the host's scenario steps.
#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>

#include <memory>

#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/crypto_schemes.h"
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

// The caller owns the new key; the tests pass it to Keep, which frees it with the fixture.
EVP_PKEY* RsaKey(int bits) { return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)); }
EVP_PKEY* EcKey() { return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); }

// The parsed DG15 key (SubjectPublicKeyInfo) of a key.
struct Dg15 {
  Bytes der;
  ASN_DER_Buffer holder;
  TASN_SubjectPublicKeyInfo spki;
  explicit Dg15(EVP_PKEY* key) {
    // With a null pointer i2d_PUBKEY allocates the buffer itself, so the bytes are copied out and
    // the buffer is released with OPENSSL_free.
    uint8_t* p = nullptr;
    const int n = i2d_PUBKEY(key, &p);
    der.assign(p, p + n);
    OPENSSL_free(p);
    holder.InitFromBytes(der.data(), der.size(), false);
    holder.Parse();
    spki.Parse(holder.tree, true);
  }
};

// An ECDSA signature of the message in DER form, hashed with the digest.
Bytes EcdsaDer(EVP_PKEY* key, const EVP_MD* digest, const Bytes& message) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t n = 0;
  Bytes der;
  // The first EVP_DigestSign call has no output buffer and reports only the largest possible size.
  // The second one signs and sets the true length, which can be smaller because DER integers vary
  // in size, hence the second resize. A failure yields an empty result, which the callers assert
  // against.
  if (EVP_DigestSignInit(ctx, nullptr, digest, nullptr, key) == 1 &&
      EVP_DigestSign(ctx, nullptr, &n, message.data(), message.size()) == 1) {
    der.resize(n);
    if (EVP_DigestSign(ctx, der.data(), &n, message.data(), message.size()) == 1)
      der.resize(n);
    else
      der.clear();
  }
  EVP_MD_CTX_free(ctx);
  return der;
}

// Raw RSA private operation on a k-byte block.
Bytes RawSign(EVP_PKEY* key, const Bytes& block) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  Bytes out(block.size());
  size_t n = out.size();
  EVP_PKEY_sign_init(ctx);
  // Without padding the block must be as long as the modulus and numerically below it. The headers
  // used here, 6A and 4B, have a clear top bit, so they stay below a modulus whose top bit is set.
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
  EXPECT_EQ(EVP_PKEY_sign(ctx, out.data(), &n, block.data(), block.size()), 1);
  EVP_PKEY_CTX_free(ctx);
  out.resize(n);
  return out;
}

// A partial-recovery representative: header || M1 || hash(M1 || challenge) || trailer.
Bytes Representative(size_t k, uint8_t header, const EVP_MD* md, const Bytes& trailer, const Bytes& challenge) {
  const size_t l = static_cast<size_t>(EVP_MD_get_size(md));
  // M1 fills whatever the other parts leave. For k = 128, SHA-1 and a one-byte trailer that is 128
  // - 20 - 1 - 1 = 106 bytes; SHA-256 with a two-byte trailer leaves 93. The key must be large
  // enough, since the unsigned subtraction would wrap around.
  Bytes m1(k - l - trailer.size() - 1, 0x5A);
  Bytes m = m1;
  // The challenge goes into the hash but not into the block. The verifier has to append its own
  // copy to the recovered M1, which ties the signature to that challenge.
  m.insert(m.end(), challenge.begin(), challenge.end());
  Bytes h(l);
  unsigned int hl = 0;
  EVP_Digest(m.data(), m.size(), h.data(), &hl, md, nullptr);
  Bytes f{header};
  f.insert(f.end(), m1.begin(), m1.end());
  f.insert(f.end(), h.begin(), h.end());
  f.insert(f.end(), trailer.begin(), trailer.end());
  return f;
}

// Joins a simulated card and reader, a session with its channel, and the software chip. Tests
// either run the procedure against the chip or pass stored values to Check, and both routes report
// through an access control record.
class ActiveAuthentication : public ::testing::Test {
 protected:
  ActiveAuthentication() : reader_(card_), chip_(chipemu::kSpecimenKeyString, chipemu::SyntheticPassportFiles()) {
    session_.connectedChannel = &channel_;
    info_.Type = 5;
    // Every command that reaches the simulated card is answered by the chip emulator, while the
    // card keeps the list of sent commands that the tests inspect.
    card_.SetResponder([this](const Bytes& c) { return chip_.Process(c); });
  }
  ~ActiveAuthentication() override {
    // Keys live until the fixture ends because the chip and the parsed keys are used throughout a
    // test.
    for (EVP_PKEY* k : keys_) EVP_PKEY_free(k);
  }
  EVP_PKEY* Keep(EVP_PKEY* k) {
    keys_.push_back(k);
    return k;
  }
  // Check mode over a stored challenge and signature.
  uint32_t Check(const TASN_SubjectPublicKeyInfo& key, const Bytes& challenge, const Bytes& signature) {
    RFIDAccessControlInfo record;
    record.Type = 5;
    record.Challenge = challenge;
    record.Signature = signature;
    // A record that already holds challenge and signature, together with null arguments to
    // Perform, selects check mode. The record is local, so its notifications are copied to the
    // fixture before it goes away.
    TRFID_AccessControl_AA aa(&record, &session_, &key);
    const uint32_t rc = aa.Perform(nullptr, nullptr);
    lastNotifications_ = record.Notifications;
    return rc;
  }

  // The declaration order matters: the reader is built from the card and the channel from the
  // session, so each must come after the object it refers to. Destruction runs the other way
  // round.
  SimulatedCard card_;
  ScopedSimulatedReader reader_;
  TRFIDThread session_;
  TRFIDApduChannel channel_{kCard, &session_};
  chipemu::CardEmulator chip_;
  RFIDAccessControlInfo info_;
  std::vector<EVP_PKEY*> keys_;
  std::vector<uint64_t> lastNotifications_;
};

TEST_F(ActiveAuthentication, ThroughTheChipWithRsaAndEcKeys) {
  struct Case {
    const char* name;
    EVP_PKEY* key;
    bool sha256;
    // Written as hex text, so two characters stand for one byte: 00 is the short form and 0000 the
    // extended one, expected with the 2048-bit key.
    const char* le;  // the end of INTERNAL AUTHENTICATE
  } cases[] = {{"RSA 1024, BC", Keep(RsaKey(1024)), false, "00"},
               {"RSA 2048, 34 CC", Keep(RsaKey(2048)), true, "0000"},
               {"EC P-256", Keep(EcKey()), false, "00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The chip is given the same key whose public half is parsed next, so a correct run must
    // verify.
    chip_.EnableActiveAuthentication(c.key, c.sha256);
    Dg15 dg15(c.key);
    ASSERT_EQ(dg15.spki.status, 1);
    RFIDAccessControlInfo record;
    record.Type = 5;
    TRFID_AccessControl_AA aa(&record, &session_, &dg15.spki);
    RFIDAccessControlSelection selection;
    RFIDAccessKey none;
    ASSERT_EQ(aa.Perform(&selection, &none), 1u);
    EXPECT_EQ(record.Status, 1u);
    // The record started without a challenge, so the run itself supplied these eight bytes and
    // stored them along with the chip's signature.
    EXPECT_EQ(record.Challenge.size(), 8u);
    EXPECT_FALSE(record.Signature.empty());
    const Bytes& sent = card_.sent.back();
    // The class byte 00 shows a plain command, and 88 is the instruction INTERNAL AUTHENTICATE.
    EXPECT_EQ(ToHex(Bytes(sent.begin(), sent.begin() + 4)), "00880000");
    EXPECT_EQ(ToHex(Bytes(sent.end() - static_cast<std::ptrdiff_t>(std::strlen(c.le) / 2), sent.end())), c.le);
    // Check mode over what the run stored: no chip command, same verdict.
    const size_t before = card_.sent.size();
    EXPECT_EQ(Check(dg15.spki, record.Challenge, record.Signature), 1u);
    EXPECT_EQ(card_.sent.size(), before);
    // A changed challenge does not verify.
    Bytes other = record.Challenge;
    other[0] ^= 1;
    // Flipping one bit changes the hashed message, so the stored signature no longer fits.
    EXPECT_EQ(Check(dg15.spki, other, record.Signature), RFID_Error_Session_AccessControl_AA_Failed);
  }
}

// Only the structure inside the signature varies here. Every block is signed correctly with the
// matching key, so a refusal must come from the header, the trailer or the hash and not from the
// RSA operation.
TEST_F(ActiveAuthentication, Iso9796RepresentativesAndTrailers) {
  EVP_PKEY* key = Keep(RsaKey(1024));
  Dg15 dg15(key);
  const Bytes challenge{1, 2, 3, 4, 5, 6, 7, 8};
  const size_t k = 128;
  struct Case {
    const char* name;
    Bytes block;
    uint32_t result;
    // The last notification expected; 0 leaves the notifications unchecked.
    uint64_t code;
  } cases[] = {
      {"6A .. BC", Representative(k, 0x6A, EVP_sha1(), {0xBC}, challenge), 1u, 0},
      {"6A .. 34 CC", Representative(k, 0x6A, EVP_sha256(), {0x34, 0xCC}, challenge), 1u, 0},
      {"6A .. 36 CC", Representative(k, 0x6A, EVP_sha384(), {0x36, 0xCC}, challenge), 1u, 0},
      {"unknown hash 31 CC", Representative(k, 0x6A, EVP_sha256(), {0x31, 0xCC}, challenge),
       RFID_Error_Session_AccessControl_AA_Failed, errLDS_AA_UnsupportedDigestAlgorithm},
      // A last nibble other than C selects no representative at all; DC
      // passes the selection and fails as a trailer.
      {"trailer AA", Representative(k, 0x6A, EVP_sha1(), {0xAA}, challenge), RFID_Error_Session_AccessControl_AA_Failed,
       errLDS_AA_Signature_IncorrectData},
      {"trailer DC", Representative(k, 0x6A, EVP_sha1(), {0xDC}, challenge), RFID_Error_Session_AccessControl_AA_Failed,
       errLDS_AA_IncorrectTrailer},
      {"total recovery 4B", Representative(k, 0x4B, EVP_sha1(), {0xBC}, challenge),
       RFID_Error_Session_AccessControl_AA_Failed, errLDS_AA_UnsupportedRecoveryScheme},
      {"wrong hash", Representative(k, 0x6A, EVP_sha1(), {0xBC}, Bytes(8, 0)), RFID_Error_Session_AccessControl_AA_Failed,
       0},
  };
  for (const Case& c : cases) {
    // The raw RSA operation takes exactly 128 bytes with a 1024-bit key, so a wrongly built block
    // must stop the test before signing.
    ASSERT_EQ(c.block.size(), k) << c.name;
    EXPECT_EQ(Check(dg15.spki, challenge, RawSign(key, c.block)), c.result) << c.name;
    if (c.code != 0) {
      ASSERT_FALSE(lastNotifications_.empty()) << c.name;
      EXPECT_EQ(lastNotifications_.back(), c.code) << c.name;
    }
  }
  // One byte short: no RSA operation, 0x81000054.
  Bytes shortSignature = RawSign(key, cases[0].block);
  // 127 bytes against a modulus of 128.
  shortSignature.pop_back();
  EXPECT_EQ(Check(dg15.spki, challenge, shortSignature), RFID_Error_Session_AccessControl_AA_Failed);
  EXPECT_EQ(lastNotifications_.back(), errLDS_AA_Signature_IncorrectData);
}

TEST_F(ActiveAuthentication, EcdsaPlainAndDerSignatures) {
  EVP_PKEY* key = Keep(EcKey());
  Dg15 dg15(key);
  const Bytes challenge{9, 8, 7, 6, 5, 4, 3, 2};
  // The signature does not say which digest was used, so the verifier has to find SHA-384 by
  // trying.
  const Bytes der = EcdsaDer(key, EVP_sha384(), challenge);
  ASSERT_FALSE(der.empty());
  EXPECT_EQ(Check(dg15.spki, challenge, der), 1u) << "DER with SHA-384, found after three tries";
  // d2i_ECDSA_SIG advances the pointer it is given, so it gets a separate one.
  const uint8_t* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  // The plain form is r followed by s, 32 bytes each for P-256. The padded conversion writes
  // leading zeros, so a shorter number still fills its half and s always starts at byte 32.
  Bytes plain(64);
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), plain.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), plain.data() + 32, 32);
  // The get0 calls lend r and s without handing them over, so freeing the signature releases them
  // too, and only after both are copied.
  ECDSA_SIG_free(sig);
  EXPECT_EQ(Check(dg15.spki, challenge, plain), 1u);
  // 40 bytes split evenly into two halves of 20, so the refusal rests on the curve size and not on
  // an odd length.
  EXPECT_EQ(Check(dg15.spki, challenge, Bytes(plain.begin(), plain.begin() + 40)),
            RFID_Error_Session_AccessControl_AA_Failed)
      << "r and s of 20 bytes do not fit a 256-bit curve";
  EXPECT_EQ(lastNotifications_.back(), errLDS_AA_Signature_IncorrectData);
}

// Only this test marks a scenario as running and installs a callback that answers, so the
// challenge and the final verdict come from the host.
TEST_F(ActiveAuthentication, HostChallengeAndVerdict) {
  EVP_PKEY* key = Keep(RsaKey(1024));
  chip_.EnableActiveAuthentication(key, false);
  Dg15 dg15(key);
  session_.scenarioRunning = true;
  const Bytes hostChallenge{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
  std::string verdict;
  std::vector<std::string> requests;
  session_.SetNotificationCallback([&](uint32_t, uint64_t value) {
    // The value carries the address of a text pointer. On entry it points to the request, and the
    // callback puts its answer into the same place.
    const char** text = reinterpret_cast<const char**>(value);
    TTavrinXMLDocument2 doc(u"", u"SDK_Scenario_Step");
    ASSERT_TRUE(doc.LoadFromString(*text));
    const std::u16string type = doc.Root.FindChild(u"SDK_Request").GetTypeAttribute();
    requests.push_back(std::string(type.begin(), type.end()));
    // Static, because the pointer to its characters is read after the callback has returned. The
    // text is overwritten by the next request.
    static std::string answer;
    if (type == u"AA_Challenge") {
      answer = "<SDK_Scenario_Step><Challenge>" + RFIDScenario_Base64(hostChallenge.data(), 8) +
               "</Challenge></SDK_Scenario_Step>";
    } else {
      // The second request must hand the host the signature, since the host is the one to judge
      // it.
      EXPECT_FALSE(doc.Root.FindChild(u"SDK_Request").FindChild(u"Signature").IsEmpty());
      answer = "<SDK_Scenario_Step><Signature_Status>" + verdict + "</Signature_Status></SDK_Scenario_Step>";
    }
    *text = answer.c_str();
  });
  struct Case {
    const char* verdict;
    bool corrupt;
    uint32_t result;
  } cases[] = {{"1", false, 1u},
               {"-1", false, RFID_Error_Session_AccessControl_AA_Failed},
               // The host's verdict is taken as it is: no local check.
               {"1", true, 1u},
               {"-1", true, RFID_Error_Session_AccessControl_AA_Failed}};
  for (const Case& c : cases) {
    verdict = c.verdict;
    RFIDAccessControlInfo record;
    record.Type = 5;
    if (c.corrupt) {
      record.Challenge = hostChallenge;
      // 128 bytes is the right length for a 1024-bit key, but the content is no signature made
      // with it. Success in the third row can therefore come only from the host's verdict.
      record.Signature = Bytes(128, 0x11);
    }
    TRFID_AccessControl_AA aa(&record, &session_, &dg15.spki);
    RFIDAccessControlSelection selection;
    RFIDAccessKey none;
    EXPECT_EQ(aa.Perform(&selection, &none), c.result) << c.verdict << c.corrupt;
    EXPECT_EQ(record.Challenge, hostChallenge);
  }
  // The challenge has to be requested before the signature is shown, because the chip signs the
  // host's bytes.
  EXPECT_EQ(requests.front(), "AA_Challenge");
  EXPECT_EQ(requests[1], "AA_Signature");
  // A null answer cancels.
  session_.SetNotificationCallback([](uint32_t, uint64_t value) { *reinterpret_cast<const char**>(value) = nullptr; });
  RFIDAccessControlInfo record;
  record.Type = 5;
  TRFID_AccessControl_AA aa(&record, &session_, &dg15.spki);
  RFIDAccessControlSelection selection;
  RFIDAccessKey none;
  EXPECT_EQ(aa.Perform(&selection, &none), RFID_Error_PCSC_OperationCancelled);
}

// The EC key's domain parameters as DG15 may give them: the code each form
// leaves on the record, and whether the stored signature still verifies.
TEST_F(ActiveAuthentication, EcDomainParameterForms) {
  EVP_PKEY* key = Keep(EcKey());
  Dg15 dg15(key);
  const Bytes challenge{1, 3, 5, 7, 9, 11, 13, 15};
  const Bytes signature = EcdsaDer(key, EVP_sha256(), challenge);
  ASSERT_FALSE(signature.empty());
  // Copied before the loop redirects the key's parameters, so the named form stays available as a
  // row. The tag 06 asserted next marks an object identifier.
  const Bytes named(dg15.spki.parameters, dg15.spki.parameters + dg15.spki.parametersLength);
  ASSERT_EQ(named[0], 0x06);
  size_t length = 0;
  // This identifier names P-256, the curve of the generated key. The explicit form thus describes
  // the same curve, and the same signature must verify with it.
  const uint8_t* expanded = RFIDUtils::GetNamedCurveParameters("1.2.840.10045.3.1.7", &length);
  ASSERT_NE(expanded, nullptr);
  const Bytes explicitParameters(expanded, expanded + length);
  // A SEQUENCE of two INTEGERs: no version, field, curve, base and order.
  const Bytes unparsed{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02};
  // Well-formed DER, but it names no curve at all.
  const Bytes null{0x05, 0x00};
  const struct {
    const char* name;
    const Bytes* parameters;
    uint64_t code;  // 0: none
    uint32_t result;
  } rows[] = {
      {"named curve", &named, 0, 1u},
      {"explicit parameters", &explicitParameters, 0, 1u},
      {"explicit parameters that do not parse", &unparsed, errLDS_AA_PublicKey_IncorrectParameters,
       RFID_Error_Session_AccessControl_AA_Failed},
      {"NULL parameters", &null, errLDS_AA_PublicKey_UndefinedParameters, RFID_Error_Session_AccessControl_AA_Failed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The key only borrows these bytes. The row's vectors are declared outside the loop and
    // outlive each use.
    dg15.spki.parameters = row.parameters->data();
    dg15.spki.parametersLength = row.parameters->size();
    RFIDAccessControlInfo record;
    record.Type = 5;
    // Nothing is performed on this object: the constructor alone examines the parameters and
    // leaves its code on the record.
    TRFID_AccessControl_AA aa(&record, &session_, &dg15.spki);
    EXPECT_NE(record.Status, RFID_Error_NotAvailable) << "the procedure still runs";
    // The whole list is compared, so a second code or a repeated one would fail as well.
    EXPECT_EQ(record.Notifications, row.code == 0 ? std::vector<uint64_t>{} : std::vector<uint64_t>{row.code});
    EXPECT_EQ(Check(dg15.spki, challenge, signature), row.result);
  }
}

TEST_F(ActiveAuthentication, UnusableKeys) {
  RFIDAccessControlInfo record;
  // The constructor must cope with a null key by marking the record, and Perform then returns that
  // status without needing its own arguments.
  TRFID_AccessControl_AA none(&record, &session_, nullptr);
  EXPECT_EQ(record.Status, RFID_Error_NotAvailable);
  EXPECT_EQ(record.Notifications.back(), errLDS_AA_PublicKey_IncorrectData);
  EXPECT_EQ(none.Perform(nullptr, nullptr), RFID_Error_NotAvailable);
}

TEST_F(ActiveAuthentication, EcKeyBitsThatAreNoPointAreNotAvailable) {
  EVP_PKEY* key = Keep(EcKey());
  Dg15 dg15(key);
  const Bytes good(dg15.spki.publicKey, dg15.spki.publicKey + dg15.spki.publicKeyLength);
  // An uncompressed P-256 point is a prefix byte followed by X and Y of 32 bytes each: 1 + 32 + 32
  // = 65.
  ASSERT_EQ(good.size(), 65u);
  Bytes prefix05 = good;
  prefix05[0] = 0x05;
  // Dropping the last byte leaves 64, which cannot be a prefix plus two equal halves.
  const Bytes evenLength(good.begin(), good.end() - 1);
  // The compressed form is a prefix byte and X alone, 33 bytes. The prefix 02 is a regular marker
  // for it, yet this form is refused as well.
  Bytes compressed(good.begin(), good.begin() + 33);
  compressed[0] = 0x02;
  for (const Bytes* bits : std::vector<const Bytes*>{&prefix05, &evenLength, &compressed}) {
    SCOPED_TRACE(ToHex(*bits).substr(0, 4) + " " + std::to_string(bits->size()));
    // The key points into the local vectors, which live to the end of the test. Only the key bits
    // change; the curve parameters stay valid, so the refusal is due to the bits.
    dg15.spki.publicKey = bits->data();
    dg15.spki.publicKeyLength = bits->size();
    RFIDAccessControlInfo record;
    record.Type = 5;
    TRFID_AccessControl_AA aa(&record, &session_, &dg15.spki);
    // The status is already set after construction, before Perform is called.
    EXPECT_EQ(record.Status, RFID_Error_NotAvailable);
    ASSERT_FALSE(record.Notifications.empty());
    EXPECT_EQ(record.Notifications.back(), errLDS_AA_PublicKey_IncorrectData);
    EXPECT_EQ(aa.Perform(nullptr, nullptr), RFID_Error_NotAvailable);
  }
}

}  // namespace
