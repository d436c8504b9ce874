// Basic Access Control: key strings from every MRZ layout, the ICAO 9303-11
// Appendix D exchange byte for byte, the failure codes, and a BAC read of
// the synthetic passport through the software chip.
#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>

#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/rfid_cipher.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/crypto_schemes.h"
#include "RFIDSDKLib/rfid_utils.h"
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

std::string OBJ_obj2txt_string(const ASN1_OBJECT* o) {
  char text[80];
  OBJ_obj2txt(text, sizeof text, o, 1);
  return text;
}

// The Appendix D document: number L898902C<, born 1969-08-06, expires
// 1994-06-23.
const std::string kAppendixDMrz = std::string(44, '<') + "L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<04";

RFIDAccessKey Mrz(const std::string& text) {
  RFIDAccessKey key;
  key.Type = pptMRZ;
  key.Text = text;
  key.Length = static_cast<uint32_t>(text.size());
  return key;
}

// Serves the given byte strings to RandomBytes in order, then zeros.
class InjectedRandom {
 public:
  explicit InjectedRandom(std::deque<Bytes> values) : values_(std::move(values)) {
    RFIDUtils::SetRandomSourceForTesting([this](uint8_t* out, size_t n) {
      Bytes next = values_.empty() ? Bytes(n, 0) : values_.front();
      if (!values_.empty()) values_.pop_front();
      next.resize(n, 0);
      std::copy(next.begin(), next.end(), out);
    });
  }
  ~InjectedRandom() { RFIDUtils::SetRandomSourceForTesting(nullptr); }

 private:
  std::deque<Bytes> values_;
};

TEST(BacKeyString, MrzLayouts) {
  struct Case {
    const char* name;
    std::string mrz;
    const char* keyString;
    const char* documentNumber;
  } cases[] = {
      {"TD3 with filler", kAppendixDMrz, "L898902C<369080619406236", "L898902C<3"},
      {"TD3 specimen", chipemu::kSpecimenMrz, chipemu::kSpecimenKeyString, "L898902C36"},
      {"TD2", std::string(36, '<') + "D231458907UTO7408122F1204159<<<<<<<6", "D23145890774081221204159",
       "D231458907"},
      {"TD1 long number", "I<UTOD23145890<12341<<<<<<<<<<7408122F1204159UTO<<<<<<<<<<<6ERIKSSON<<ANNA<MARIA<<<<<<<<<<",
       "D231458901234174081221204159", "D2314589012341"},
      {"TD1 long number without its check digit",
       "I<UTOD23145890<12345<<<<<<<<<<7408122F1204159UTO<<<<<<<<<<<6ERIKSSON<<ANNA<MARIA<<<<<<<<<<",
       "D2314589012345<<<<<<<<<<74081221204159", "D2314589012345<<<<<<<<<<"},
      {"TD1 short number", "I<UTOD231458907<<<<<<<<<<<<<<<7408122F1204159UTO<<<<<<<<<<<6ERIKSSON<<ANNA<MARIA<<<<<<<<<<",
       "D23145890774081221204159", "D231458907"},
      {"35 characters", std::string(35, 'A'), "", ""},
  };
  for (const Case& c : cases) {
    const BACKeyString ks = BACKeyStringFromPassword(Mrz(c.mrz));
    EXPECT_EQ(ks.keyString, c.keyString) << c.name;
    EXPECT_EQ(ks.documentNumber, c.documentNumber) << c.name;
    EXPECT_EQ(ks.configuration, '1') << c.name;
  }
}

TEST(BacKeyString, DrivingLicenceReadyHashAndKeyString) {
  const BACKeyString dl = BACKeyStringFromPassword(Mrz("D3UTO1234567890123456789012345"));
  EXPECT_EQ(dl.configuration, '3');
  EXPECT_EQ(dl.keyString, "3UTO123456789012345678901234");
  RFIDAccessKey sai{pptSAI, 5, "2ABCD"};
  EXPECT_EQ(BACKeyStringFromPassword(sai).configuration, '2');
  EXPECT_EQ(BACKeyStringFromPassword(sai).keyString, "2ABCD");
  RFIDAccessKey ready{7, 8, "0a1B2c3D"};
  EXPECT_EQ(ToHex(reinterpret_cast<const uint8_t*>(BACKeyStringFromPassword(ready).readyHash.data()), 4),
            "0A1B2C3D");
  ready.Text = "0A1";
  ready.Length = 3;
  EXPECT_TRUE(BACKeyStringFromPassword(ready).readyHash.empty()) << "odd length gives nothing";
}

class Bac : public ::testing::Test {
 protected:
  Bac() : reader_(card_) {
    session_.connectedChannel = &channel_;
    info_.Type = 1;
  }
  uint32_t Run(const RFIDAccessKey& key) { return bac_.Perform(nullptr, &key); }

  SimulatedCard card_;
  ScopedSimulatedReader reader_;
  TRFIDThread session_;
  TRFIDApduChannel channel_{kCard, &session_};
  RFIDAccessControlInfo info_;
  TRFID_AccessControl_BAC bac_{&info_, &session_};
};

TEST_F(Bac, AppendixDByteForByte) {
  InjectedRandom random({Hex("781723860C06C226"), Hex("0B795240CB7049B01C19B33E32804F0B")});
  card_.Expect(Hex("0084000008"), Hex("4608F91988702212 9000"));
  card_.Expect(Hex("0082000028"
                   "72C29C2371CC9BDB65B779B8E8D37B29ECC154AA56A8799FAE2F498F76ED92F2"
                   "5F1448EEA8AD90A7"
                   "28"),
               Hex("46B9342A41396CD7386BF5803104D7CEDC122B9132139BAF2EEDC94EE178534F"
                   "2F2D235D074D7449 9000"));
  ASSERT_EQ(Run(Mrz(kAppendixDMrz)), 1u);
  EXPECT_FALSE(card_.mismatch);
  EXPECT_EQ(info_.Status, 1u);
  ASSERT_NE(bac_.cipher, nullptr);
  EXPECT_EQ(ToHex(bac_.cipher->kEnc), "979EC13B1CBFE9DCD01AB0FED307EAE5");
  EXPECT_EQ(ToHex(bac_.cipher->kMac), "F1CB1F1FB5ADF208806B89DC579DC1F8");
  EXPECT_EQ(ToHex(bac_.cipher->ssc), "887022120C06C226");
  EXPECT_EQ(channel_.cipher, bac_.cipher);
  EXPECT_EQ(channel_.smActive, 1);
  EXPECT_EQ(bac_.documentNumber, "L898902C<3");
}

TEST(BacEmulator, AnswersAppendixD) {
  chipemu::CardEmulator chip("L898902C<369080619406236", {});
  chip.InjectChallenge(Hex("4608F91988702212"));
  chip.InjectChipKey(Hex("0B4F80323EB3191CB04970CB4052790B"));
  EXPECT_EQ(ToHex(chip.Process(Hex("0084000008"))), "4608F919887022129000");
  EXPECT_EQ(ToHex(chip.Process(Hex("0082000028"
                                   "72C29C2371CC9BDB65B779B8E8D37B29ECC154AA56A8799FAE2F498F76ED92F2"
                                   "5F1448EEA8AD90A7"
                                   "28"))),
            "46B9342A41396CD7386BF5803104D7CEDC122B9132139BAF2EEDC94EE178534F2F2D235D074D7449" "9000");
  EXPECT_EQ(ToHex(chip.Ssc()), "887022120C06C226");
}

TEST_F(Bac, FailuresOfTheChip) {
  TRFID_SymmetricCipher_TDES keys;
  const Bytes seed = Hex("239AB9CB282DAF66231DC5A4DF6BFBAE");
  ASSERT_TRUE(keys.DeriveKeys(seed.data(), 16, nullptr, 0));
  // A well-formed answer with the two nonces swapped.
  Bytes r = Hex("781723860C06C226 4608F91988702212 0B4F80323EB3191CB04970CB4052790B");
  Bytes swapped(40);
  ASSERT_TRUE(keys.Crypt(r.data(), swapped.data(), 32, keys.kEnc.data(), 0));
  size_t macLength = 8;
  ASSERT_TRUE(keys.ComputeMAC(swapped.data(), 32, true, swapped.data() + 32, &macLength));
  swapped.insert(swapped.end(), {0x90, 0x00});
  Bytes badMac = Hex("46B9342A41396CD7386BF5803104D7CEDC122B9132139BAF2EEDC94EE178534F2F2D235D074D744A9000");

  struct Case {
    const char* name;
    Bytes answer;
    uint32_t expected;
  } cases[] = {{"6300", Hex("6300"), RFID_LAYER6_MUTUAL_AUTH_FAILURE},
               {"wrong MAC", badMac, RFID_LAYER6_MUTUAL_AUTH_MAC_FAIL},
               {"swapped nonces", swapped, RFID_LAYER6_MUTUAL_AUTH_ENC_FAIL}};
  for (const Case& c : cases) {
    InjectedRandom random({Hex("781723860C06C226"), Hex("0B795240CB7049B01C19B33E32804F0B")});
    card_.Expect(Hex("0084000008"), Hex("4608F91988702212 9000"));
    card_.Expect({}, c.answer);
    EXPECT_EQ(Run(Mrz(kAppendixDMrz)), c.expected) << c.name;
    EXPECT_EQ(info_.Status, c.expected) << c.name;
    EXPECT_EQ(channel_.smActive, 0) << c.name << ": no session installed";
  }
}

TEST_F(Bac, NoKeyOrNoCipherSendsNothing) {
  EXPECT_EQ(Run(Mrz(std::string(35, 'A'))), RFID_LAYER6_MUTUAL_AUTH_FAILURE);
  EXPECT_TRUE(card_.sent.empty());
  RFIDAccessKey sai{pptSAI, 3, "5AB"};
  EXPECT_EQ(Run(sai), RFID_Error_Failed);
  ASSERT_EQ(info_.Notifications.size(), 1u);
  EXPECT_EQ(info_.Notifications[0], errLDS_BAP_SymmetricCypher_CantInitialize);
  EXPECT_TRUE(card_.sent.empty());
}

TEST_F(Bac, BapConfigurationsSizeTheCommand) {
  struct Case {
    const char* key;
    size_t dataLength;  // E_IFD || M_IFD
  } cases[] = {{"1UTO0123456789", 40}, {"2UTO0123456789", 40}, {"3UTO0123456789", 56}, {"4UTO0123456789", 56}};
  for (const Case& c : cases) {
    card_.sent.clear();
    card_.Expect(Hex("0084000008"), Hex("0102030405060708 9000"));
    card_.Expect({}, Hex("6300"));
    RFIDAccessKey key{pptSAI, 14, c.key};
    EXPECT_EQ(Run(key), RFID_LAYER6_MUTUAL_AUTH_FAILURE) << c.key;
    ASSERT_EQ(card_.sent.size(), 2u) << c.key;
    const Bytes& ma = card_.sent[1];
    EXPECT_EQ(ma[4], c.dataLength) << c.key << ": Lc";
    EXPECT_EQ(ma.size(), 4 + 1 + c.dataLength + 1) << c.key;
    EXPECT_EQ(ma.back(), c.dataLength) << c.key << ": Le";
  }
}

// AES-CBC of the chip's side, written with the crypto library itself: the IV
// is E(K_ENC, zero block), the send sequence counter of a fresh cipher.
Bytes AesCbc(const Bytes& key, const Bytes& input, bool encrypt) {
  const Bytes zero(16, 0);
  Bytes iv(16), out(input.size());
  int n = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, iv.data(), &n, zero.data(), 16);
  EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_CipherUpdate(ctx, out.data(), &n, input.data(), static_cast<int>(input.size()));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

TEST_F(Bac, AesBapExchangeWithAChip) {
  // Configuration '2': AES-128, K_seed from SHA-1 of the key string.
  const std::string keyString = "2UTO0123456789";
  uint8_t hash[20];
  uint32_t hashSize = sizeof hash;
  RFIDUtils::ComputeDigest(EVP_sha1(), reinterpret_cast<const uint8_t*>(keyString.data()), keyString.size(), hash,
                           &hashSize);
  TRFID_SymmetricCipher_AES keys(128);
  ASSERT_TRUE(keys.DeriveKeys(hash, 16, nullptr, 0));
  const Bytes rndIcc = Hex("0102030405060708"), kIcc = Hex("A1A2A3A4A5A6A7A8A9AAABACADAEAFB0");
  const Bytes rndIfd = Hex("1112131415161718"), kIfd = Hex("2122232425262728292A2B2C2D2E2F30");
  InjectedRandom random({rndIfd, kIfd});
  card_.Expect(Hex("0084000008"), Hex("0102030405060708 9000"));
  card_.SetResponder([&](const Bytes& c) -> Bytes {
    if (c.size() != 4 + 1 + 40 + 1 || c[1] != 0x82) return Hex("6D00");
    const Bytes eIfd(c.begin() + 5, c.begin() + 37);
    if (!keys.ValidateMAC(eIfd.data(), eIfd.size(), c.data() + 37, 8)) return Hex("6300");
    const Bytes s = AesCbc(keys.kEnc, eIfd, false);
    Bytes expected = rndIfd;
    expected.insert(expected.end(), rndIcc.begin(), rndIcc.end());
    expected.insert(expected.end(), kIfd.begin(), kIfd.end());
    if (s != expected) return Hex("6300");
    Bytes r = rndIcc;
    r.insert(r.end(), rndIfd.begin(), rndIfd.end());
    r.insert(r.end(), kIcc.begin(), kIcc.end());
    Bytes answer = AesCbc(keys.kEnc, r, true);
    answer.resize(40);
    size_t macLength = 8;
    keys.ComputeMAC(answer.data(), 32, true, answer.data() + 32, &macLength);
    answer.insert(answer.end(), {0x90, 0x00});
    return answer;
  });
  RFIDAccessKey key{pptSAI, static_cast<uint32_t>(keyString.size()), keyString};
  EXPECT_EQ(Run(key), 1u) << "the chip decrypts E_IFD to S and the terminal decrypts E_ICC";
  EXPECT_EQ(channel_.smActive, 1);
}

TEST_F(Bac, NoCardNoRun) {
  session_.connectedChannel = nullptr;
  info_.Status = 77;
  EXPECT_EQ(Run(Mrz(kAppendixDMrz)), RFID_Error_PCSC_CardIsNotConnected);
  EXPECT_EQ(info_.Status, 77u) << "the record is left alone";
}

TEST_F(Bac, CounterFromTheNonces) {
  chipemu::CardEmulator chip(chipemu::kSpecimenKeyString, chipemu::SyntheticPassportFiles());
  chip.InjectChallenge(Hex("0102030405060708"));
  card_.SetResponder([&](const Bytes& c) { return chip.Process(c); });
  InjectedRandom random({Hex("1112131415161718")});
  ASSERT_EQ(Run(Mrz(chipemu::kSpecimenMrz)), 1u);
  EXPECT_EQ(ToHex(bac_.cipher->ssc), "0506070815161718");
}

// EF.SOD made by scripts/gen_synthetic_sod.sh.
Bytes SyntheticSod() {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/chip/EF_SOD.bin", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(SyntheticPassport, SodSignsTheDataGroups) {
  const Bytes sod = SyntheticSod();
  ASSERT_GT(sod.size(), 4u);
  ASSERT_EQ(sod[0], 0x77);
  BIO* bio = BIO_new_mem_buf(sod.data() + 4, static_cast<int>(sod.size() - 4));
  CMS_ContentInfo* cms = d2i_CMS_bio(bio, nullptr);
  BIO_free(bio);
  ASSERT_NE(cms, nullptr);
  EXPECT_EQ(OBJ_obj2txt_string(CMS_get0_eContentType(cms)), "2.23.136.1.1.1");
  FILE* f = std::fopen((std::string(TAVRIN_TEST_DATA_DIR) + "/chip/csca.pem").c_str(), "r");
  ASSERT_NE(f, nullptr);
  X509* csca = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, csca);
  BIO* content = BIO_new(BIO_s_mem());
  EXPECT_EQ(CMS_verify(cms, nullptr, store, nullptr, content, CMS_BINARY), 1);
  // The LDS Security Object holds the SHA-256 of each data group.
  BUF_MEM* lds = nullptr;
  BIO_get_mem_ptr(content, &lds);
  const std::string object(lds->data, lds->length);
  const auto files = chipemu::SyntheticPassportFiles();
  for (uint16_t fid : {0x0101, 0x0102, 0x0103}) {
    std::string digest;
    ASSERT_TRUE(RFIDUtils::DigestOfDataToString("2.16.840.1.101.3.4.2.1", files.at(fid).data(), files.at(fid).size(),
                                                digest));
    EXPECT_NE(object.find(digest), std::string::npos) << fid;
  }
  BIO_free(content);
  X509_STORE_free(store);
  X509_free(csca);
  CMS_ContentInfo_free(cms);
}

TEST_F(Bac, ReadsThePassportUnderSecureMessaging) {
  auto passport = chipemu::SyntheticPassportFiles();
  passport[0x011D] = SyntheticSod();
  chipemu::CardEmulator chip(chipemu::kSpecimenKeyString, passport);
  card_.SetResponder([&](const Bytes& c) { return chip.Process(c); });
  session_.applications.resize(1);
  session_.applications[0].Type = 1;
  session_.currentApplication = 0;
  const uint8_t aid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
  uint8_t sfi = 0, flag = 0;
  ASSERT_EQ(channel_.SelectFile(aid, sizeof aid, SelectKindApplication, &sfi, &flag), 1u);
  Bytes out(65536);
  uint32_t size = 65536;
  const uint8_t com[] = {0x01, 0x1E};
  EXPECT_EQ(channel_.ReadFile(com, 2, SelectKindFileId, 0, out.data(), &size), RFID_LAYER6_SECURITY_MANAGER)
      << "nothing is read before BAC";
  ASSERT_EQ(Run(Mrz(chipemu::kSpecimenMrz)), 1u);
  for (uint16_t fid : {0x011E, 0x011D, 0x0101, 0x0102, 0x0103}) {
    const uint8_t id[] = {static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)};
    size = 65536;
    ASSERT_EQ(channel_.ReadFile(id, 2, SelectKindFileId, 0, out.data(), &size), 1u) << fid;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + size), chip.Files().at(fid)) << fid;
  }
  EXPECT_TRUE(chip.SecureMessagingActive());
  size_t odd = 0;
  for (const Bytes& c : card_.sent) odd += c[0] == 0x0C && c[1] == 0xB1 ? 1 : 0;
  EXPECT_GT(odd, 0u) << "DG3 goes past offset 32767";
  EXPECT_EQ(chip.extendedCommands, 0u) << "231-byte chunks fit short APDUs under 3DES";
}

}  // namespace
