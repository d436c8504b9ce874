// Digests by hash OID, the algorithm sets and the PEM block readers.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>

#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/rfid_utils.h"

using rfidtest::ToHex;

namespace {

TEST(Digests, ByOid) {
  struct Case {
    const char* oid;
    const char* name;
  } cases[] = {{"1.3.14.3.2.26", "SHA1"},          {"2.16.840.1.101.3.4.2.4", "SHA224"},
               {"2.16.840.1.101.3.4.2.1", "SHA256"}, {"2.16.840.1.101.3.4.2.2", "SHA384"},
               {"2.16.840.1.101.3.4.2.3", "SHA512"}};
  for (const Case& c : cases) {
    const EVP_MD* md = RFIDUtils::DigestByOid(c.oid);
    ASSERT_NE(md, nullptr) << c.oid;
    EXPECT_TRUE(EVP_MD_is_a(md, c.name)) << c.oid;
  }
  EXPECT_EQ(RFIDUtils::DigestByOid(nullptr), nullptr);
  EXPECT_EQ(RFIDUtils::DigestByOid("1.2.840.113549.2.5"), nullptr) << "MD5 is not among them";
}

TEST(Digests, ComputeRespectsTheCapacity) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  uint8_t out[64] = {0};
  uint32_t size = 16;
  RFIDUtils::ComputeDigest(EVP_sha256(), abc, 3, out, &size);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(out[0], 0) << "nothing written into a short buffer";
  size = sizeof out;
  RFIDUtils::ComputeDigest(EVP_sha256(), abc, 3, out, &size);
  EXPECT_EQ(ToHex(out, size), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  size = 7;
  RFIDUtils::ComputeDigest(nullptr, abc, 3, out, &size);
  EXPECT_EQ(size, 7u);

  RFIDUtils::DigestBlock* block = RFIDUtils::DigestOfData("1.3.14.3.2.26", abc, 3);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ToHex(block->bytes, block->length), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  std::free(block);
  EXPECT_EQ(RFIDUtils::DigestOfData("1.3.14.3.2.26", abc, 0), nullptr);
  EXPECT_EQ(RFIDUtils::DigestOfData("1.2.3", abc, 3), nullptr);
}

TEST(Digests, AlgorithmSets) {
  EXPECT_FALSE(RFIDUtils::IsRsaAlgorithm(nullptr));
  EXPECT_TRUE(RFIDUtils::IsRsaAlgorithm("1.2.840.113549.1.1.10"));
  EXPECT_FALSE(RFIDUtils::IsRsaAlgorithm("1.2.840.113549.1.1.100")) << "exact text comparison";
  EXPECT_TRUE(RFIDUtils::IsEcdsaAlgorithm("0.4.0.127.0.7.1.1.4.1.3"));
  EXPECT_TRUE(RFIDUtils::IsSignatureAlgorithm("1.2.840.10040.4.3"));
  EXPECT_TRUE(RFIDUtils::IsSignatureAlgorithm("1.2.840.10045.4.3.2"));
  EXPECT_FALSE(RFIDUtils::IsSignatureAlgorithm("1.3.14.3.2.26"));
  EXPECT_TRUE(RFIDUtils::IsDigestAlgorithm("2.16.840.1.101.3.4.2.4"));
}

TEST(PemBlocks, TwoBlocksAndAnUnterminatedOne) {
  const std::string text =
      "junk\n-----BEGIN CERTIFICATE-----\nAQID\n-----END CERTIFICATE-----\n"
      "-----BEGIN CERTIFICATE-----\nBAUG\n-----END CERTIFICATE-----\n";
  std::vector<std::string> blocks;
  ASSERT_TRUE(RFIDUtils::ReadPemBlocks(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                       "-----BEGIN CERTIFICATE-----", blocks));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], std::string("\x01\x02\x03"));
  EXPECT_EQ(blocks[1], std::string("\x04\x05\x06"));

  const std::string open = "-----BEGIN X509 CRL-----\nBwgJ\n";
  blocks.clear();
  ASSERT_TRUE(RFIDUtils::ReadPemBlocks(reinterpret_cast<const uint8_t*>(open.data()), open.size(),
                                       "-----BEGIN X509 CRL-----", blocks));
  EXPECT_EQ(blocks[0], std::string("\x07\x08\x09"));
  blocks.clear();
  EXPECT_FALSE(RFIDUtils::ReadPemBlocks(reinterpret_cast<const uint8_t*>(open.data()), open.size(),
                                        "-----BEGIN CERTIFICATE-----", blocks));
  EXPECT_FALSE(RFIDUtils::ReadPemBlocks(nullptr, 3, "x", blocks));

  EXPECT_TRUE(RFIDUtils::HasPemBlock(text.c_str(), text.size(), "-----BEGIN CERTIFICATE-----"));
  EXPECT_FALSE(RFIDUtils::HasPemBlock(text.c_str(), text.size(), "-----BEGIN PRIVATE KEY-----"));
  EXPECT_FALSE(RFIDUtils::HasPemBlock(nullptr, 0, "x"));
}

}  // namespace
