// The enciphered archive reader and its cipher.
#include <gtest/gtest.h>

#include <sstream>

#include "EncryptionLib/Encryption/CipherProvider.h"
#include "doctype/FileFsReader.h"

namespace {

std::string i64(int64_t v) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
  return s;
}

class FileFsReaderTest : public ::testing::Test {
 protected:
  crypto_provider::openssl_impl::CipherFactory factory{crypto_provider::CipherAlgorithm::Aes128Cbc};
  std::shared_ptr<crypto_provider::DataEncoder> encoder = std::make_shared<crypto_provider::DataEncoder>(
      factory, factory.CreateKey(std::vector<uint8_t>(16, 7)), factory.CreateIv(std::vector<uint8_t>(16, 9)));
  common::ZipCompressor zip;

  std::string blob(const std::string& plain) { return encoder->Encode(zip.Compress(plain)); }
  std::string entry(const std::string& name, int64_t offset, int64_t length) {
    return i64(static_cast<int64_t>(name.size())) + name + i64(offset) + i64(length);
  }
  std::string archive(const std::string& index, const std::string& data) {
    const std::string indexBlob = blob(index);
    return i64(static_cast<int64_t>(indexBlob.size())) + indexBlob + data;
  }
};

TEST_F(FileFsReaderTest, ReadsEntriesByName) {
  const std::string a = blob("first entry");
  const std::string b = blob(std::string(100000, 'x'));
  std::istringstream stream(archive(entry("a.json", 0, a.size()) + entry("b", a.size(), b.size()), a + b));
  common::FileFsReader reader(stream, encoder, std::make_shared<common::ZipCompressor>());
  ASSERT_TRUE(reader.init());
  EXPECT_EQ(reader.readFile("a.json"), "first entry");
  EXPECT_EQ(reader.readFile("b"), std::string(100000, 'x'));
  EXPECT_EQ(reader.readFile("c"), "");
}

TEST_F(FileFsReaderTest, RefusesBrokenArchives) {
  const std::string a = blob("x");
  // What a wrong key sometimes leaves: bytes that decipher but do not inflate.
  const std::string notDeflated = encoder->Encode(std::string("index bytes that were never deflated"));
  const std::string cases[] = {
      "",                                                             // no length
      i64(1000) + "short",                                            // index beyond the stream
      archive(entry("a", 0, a.size()) + entry("a", 0, a.size()), a),  // duplicate name
      archive(entry("a", 0, a.size()).substr(0, 20), a),              // truncated entry
      archive(i64(-5) + "rest-of-it-here-ok", a),                     // negative name length
      i64(16) + std::string(16, 'z'),                                 // index does not decipher
      i64(static_cast<int64_t>(notDeflated.size())) + notDeflated,   // index does not inflate
      archive("", ""),                                                // index lists nothing
  };
  for (const auto& bytes : cases) {
    std::istringstream stream(bytes);
    common::FileFsReader reader(stream, encoder, std::make_shared<common::ZipCompressor>());
    EXPECT_FALSE(reader.init()) << bytes.size();
  }
  // An entry pointing outside the data reads as empty.
  std::istringstream stream(archive(entry("a", 5, 1000), a));
  common::FileFsReader reader(stream, encoder, std::make_shared<common::ZipCompressor>());
  ASSERT_TRUE(reader.init());
  EXPECT_EQ(reader.readFile("a"), "");
}

TEST(CipherProviderTest, KeySizesAndRoundTrip) {
  crypto_provider::openssl_impl::CipherFactory factory(crypto_provider::CipherAlgorithm::Aes128Cbc);
  try {
    factory.CreateKey(std::vector<uint8_t>(15));
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "CipherFactory::CreateKey() invalid key size");
  }
  try {
    factory.CreateIv(std::vector<uint8_t>(17));
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "CipherFactory::CreateIv() invalid iv size");
  }
  crypto_provider::DataEncoder encoder(factory, factory.CreateKey(std::vector<uint8_t>(16, 1)),
                                       factory.CreateIv(std::vector<uint8_t>(16, 2)));
  const std::string secret = encoder.Encode("sixteen bytes!!!");
  EXPECT_EQ(secret.size(), 32u);  // a full padding block
  EXPECT_EQ(encoder.Decode(secret), "sixteen bytes!!!");
  crypto_provider::DataEncoder other(factory, factory.CreateKey(std::vector<uint8_t>(16, 3)),
                                     factory.CreateIv(std::vector<uint8_t>(16, 2)));
  EXPECT_THROW(other.Decode(secret + std::string(0, ' ')), std::runtime_error);
}

}  // namespace
