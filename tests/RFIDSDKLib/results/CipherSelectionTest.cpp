// Secure-messaging cipher of a protocol OID, checked row by row against
// libeac's (OpenPACE) names of the same identifiers, and the context
// release callbacks.
#include <eac/eac.h>
#include <eac/objects.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "RFIDSDKLib/results/rfid_cipher_contexts.h"
#include "RFIDSDKLib/rfid_cipher.h"

namespace {

// One expected choice. The arcs are the tail of the identifier, and keyBits is 128 for every
// Triple DES row, which is why the flag is needed to tell it from AES with 128 bits.
struct Row {
  const char* arcs;  // under 0.4.0.127.0.7.2.2
  bool tdes;
  uint64_t keyBits;
};
// The last arc picks the cipher: 1 is Triple DES, and 2, 3 and 4 are AES with 128, 192 and 256
// bits. Branch 4.6 has no row ending in 1, and the edge cases below check that this combination is
// refused.
const Row kRows[] = {
    {"4.1.1", true, 128},  {"4.3.1", true, 128},  {"4.2.1", true, 128},  {"4.4.1", true, 128},
    {"3.1.1", true, 128},  {"3.2.1", true, 128},  {"4.1.2", false, 128}, {"4.3.2", false, 128},
    {"4.2.2", false, 128}, {"4.4.2", false, 128}, {"4.6.2", false, 128}, {"3.1.2", false, 128},
    {"3.2.2", false, 128}, {"4.1.3", false, 192}, {"4.3.3", false, 192}, {"4.2.3", false, 192},
    {"4.4.3", false, 192}, {"4.6.3", false, 192}, {"3.1.3", false, 192}, {"3.2.3", false, 192},
    {"4.1.4", false, 256}, {"4.3.4", false, 256}, {"4.2.4", false, 256}, {"4.4.4", false, 256},
    {"4.6.4", false, 256}, {"3.1.4", false, 256}, {"3.2.4", false, 256},
};

// The cipher part of libeac's short name ("...-3DES-CBC-CBC" or
// "...-AES-CBC-CMAC-128"); empty when libeac does not know the OID.
std::string OracleCipher(const std::string& oid) {
  const int nid = OBJ_txt2nid(oid.c_str());
  if (nid == NID_undef) return {};
  const std::string name = OBJ_nid2sn(nid);
  const size_t p = name.find("3DES");
  if (p != std::string::npos) return name.substr(p);
  const size_t a = name.find("AES");
  // A name with neither cipher in it is returned whole, so the failed comparison prints what the
  // library really calls the identifier.
  return a != std::string::npos ? name.substr(a) : name;
}

TEST(CipherSelection, EveryRowAgreesWithLibeac) {
  // This registers the library's own identifiers with OpenSSL. Without it OBJ_txt2nid would not
  // find them and OracleCipher would return empty strings.
  EAC_init();
  int checked = 0;
  for (const Row& r : kRows) {
    const std::string oid = std::string("0.4.0.127.0.7.2.2.") + r.arcs;
    // The factory hands over a raw pointer that the caller owns, hence the unique_ptr around each
    // result.
    std::unique_ptr<TRFID_SymmetricCipher_Base> cipher(RFIDCreateCipherForProtocol(oid.c_str()));
    ASSERT_NE(cipher, nullptr) << oid;
    // The access-control procedures ask the cipher classes' factory: the
    // same choice.
    std::unique_ptr<TRFID_SymmetricCipher_Base> same(TRFID_SymmetricCipher_Create(oid.c_str()));
    ASSERT_NE(same, nullptr) << oid;
    // typeid of the dereferenced pointer compares the concrete classes, where the static type
    // would be the base for both.
    EXPECT_EQ(typeid(*same), typeid(*cipher)) << oid;
    EXPECT_EQ(same->keyBits, cipher->keyBits) << oid;
    EXPECT_EQ(dynamic_cast<TRFID_SymmetricCipher_TDES*>(cipher.get()) != nullptr, r.tdes) << oid;
    EXPECT_EQ(dynamic_cast<TRFID_SymmetricCipher_AES*>(cipher.get()) != nullptr, !r.tdes) << oid;
    EXPECT_EQ(cipher->blockBits, r.tdes ? 64u : 128u) << oid;
    EXPECT_EQ(cipher->keyBits, r.keyBits) << oid;
    // The checksum is 8 bytes for both ciphers. AES-CMAC yields a 16-byte block, so for AES this
    // is a shortened value and must not be derived from the block size.
    EXPECT_EQ(cipher->macLength, 8u) << oid;
    EXPECT_EQ(cipher->KeyBytes(), r.keyBits / 8);
    const std::string expected = r.tdes ? "3DES-CBC-CBC" : "AES-CBC-CMAC-" + std::to_string(r.keyBits);
    const std::string oracle = OracleCipher(oid);
    // libeac 1.1 names every row but the chip-authentication mapping (4.6).
    if (std::string(r.arcs).rfind("4.6.", 0) == 0) continue;
    EXPECT_EQ(oracle, expected) << oid;
    ++checked;
  }
  // There are 27 rows, and the three of branch 4.6 skip the comparison, which leaves 24. The fixed
  // number catches a row that drops out of the loop unnoticed.
  EXPECT_EQ(checked, 24);
}

TEST(CipherSelection, EdgeCases) {
  std::unique_ptr<TRFID_SymmetricCipher_Base> tdes(RFIDCreateCipherForProtocol("0.4.0.127.0.7.2.2.3.2.1"));
  ASSERT_NE(tdes, nullptr);
  EXPECT_NE(dynamic_cast<TRFID_SymmetricCipher_TDES*>(tdes.get()), nullptr);
  EXPECT_EQ(tdes->blockBits, 64u);
  EXPECT_EQ(tdes->keyBits, 128u);
  EXPECT_EQ(tdes->macLength, 8u);
  // The buffers have their final size as soon as the object exists, before any key is derived: 64
  // / 8 = 8 bytes for this counter and 256 / 8 = 32 for the AES key further down.
  EXPECT_EQ(tdes->ssc.size(), 8u);
  std::unique_ptr<TRFID_SymmetricCipher_Base> cam(RFIDCreateCipherForProtocol("0.4.0.127.0.7.2.2.4.6.4"));
  ASSERT_NE(cam, nullptr);
  EXPECT_NE(dynamic_cast<TRFID_SymmetricCipher_AES*>(cam.get()), nullptr);
  EXPECT_EQ(cam->keyBits, 256u);
  EXPECT_EQ(cam->kEnc.size(), 32u);
  // Matching is exact over the whole text. The entries cover a space at either end, a missing or
  // extra arc, unused branches such as 4.5 and 3.3, a final arc of 0 or 5, and a letter in place
  // of a dot. "3.1.12" begins with the valid "3.1.1", so comparing prefixes would wrongly accept
  // it.
  const std::vector<const char*> bad = {
      "0.4.0.127.0.7.2.2.4.6.1",  "0.4.0.127.0.7.2.2.4.1.2 ", "0.4.0.127.0.7.2.2.4.2",  "0.4.0.127.0.7.2.2.4.2.2.1",
      " 0.4.0.127.0.7.2.2.4.2.2", "0.4.0.127.0.7.2.2.4.5.2",  "0.4.0.127.0.7.2.2.3.3.2", "0.4.0.127.0.7.2.2.3.2.5",
      "0.4.0.127.0.7.2.2.4.1.0",  "0.4.0.127.0.7.2.2.4.1x2",  "0.4.0.127.0.7.2.2.3.1.12", "",
      nullptr};
  for (const char* oid : bad) {
    const char* shown = oid != nullptr ? oid : "(null)";
    EXPECT_EQ(RFIDCreateCipherForProtocol(oid), nullptr) << '"' << shown << '"';
    EXPECT_EQ(TRFID_SymmetricCipher_Create(oid), nullptr) << '"' << shown << '"';
  }
}

// The keys and the send sequence counter are overwritten in place (the
// destructor wipes them this way before the bytes go back to the heap).
TEST(CipherSelection, KeysAndCounterAreWipedInPlace) {
  // One Triple DES and one AES-256 identifier, so that wiping is tried on short and long buffers.
  for (const char* oid : {"0.4.0.127.0.7.2.2.4.2.1", "0.4.0.127.0.7.2.2.4.2.4"}) {
    std::unique_ptr<TRFID_SymmetricCipher_Base> cipher(RFIDCreateCipherForProtocol(oid));
    ASSERT_NE(cipher, nullptr);
    const uint8_t seed[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(cipher->DeriveKeys(seed, sizeof seed, nullptr, 0)) << oid;
    // The counter needs a value other than zero, or finding zeros after the wipe would prove
    // nothing. The loop below insists on the same for the three keys.
    cipher->ssc.assign(cipher->BlockBytes(), 0xA5);
    std::vector<std::vector<uint8_t>*> parts = {&cipher->ssc, &cipher->kEnc, &cipher->kMac, &cipher->kPass};
    std::vector<const uint8_t*> places;
    for (auto* p : parts) {
      ASSERT_FALSE(p->empty()) << oid;
      ASSERT_NE(*p, std::vector<uint8_t>(p->size(), 0)) << oid << ": nothing to wipe";
      // The addresses are kept to tell overwriting from replacing. Assigning a new zeroed vector
      // would pass the value check but could leave the old key bytes behind in freed memory.
      places.push_back(p->data());
    }
    cipher->WipeKeys();
    for (size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i]->data(), places[i]) << oid << ": wiped where the bytes were";
      EXPECT_EQ(*parts[i], std::vector<uint8_t>(parts[i]->size(), 0)) << oid << " part " << i;
    }
  }
}

TEST(CipherSelection, ContextReleases) {
  EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
  BN_CTX* numbers = BN_CTX_new();
  ASSERT_NE(cipher, nullptr);
  ASSERT_NE(numbers, nullptr);
  // The callbacks take the address of the pointer and set it to null after freeing, which is what
  // makes the second call on the same variable harmless.
  RFIDCipher_FreeContext(&cipher);  // ASan reports a leak if it is not freed
  RFIDBigNum_FreeContext(&numbers);
  EXPECT_EQ(cipher, nullptr);
  EXPECT_EQ(numbers, nullptr);
  RFIDCipher_FreeContext(&cipher);  // null contexts and pointers are accepted
  RFIDBigNum_FreeContext(&numbers);
  RFIDCipher_FreeContext(nullptr);
  RFIDBigNum_FreeContext(nullptr);
}

}  // namespace
