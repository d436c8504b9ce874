// The description archive reader on hostile archives: the input is
// [2-byte index length][plain index bytes][plain entry bytes]; the harness
// compresses and enciphers both with a key made for the run, so the index
// walk and the entry reads see every shape of decoded index (counts, names
// and offsets beyond the data, doubled names). The raw input is also read as
// an archive of its own.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "EncryptionLib/Encryption/CipherProvider.h"
#include "doctype/FileFsReader.h"

namespace {

std::string i64(int64_t v) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
  return s;
}

std::shared_ptr<crypto_provider::DataEncoder> runEncoder() {
  static crypto_provider::openssl_impl::CipherFactory factory(crypto_provider::CipherAlgorithm::Aes128Cbc);
  static auto encoder =
      std::make_shared<crypto_provider::DataEncoder>(factory, factory.GenerateKey(), factory.GenerateIv());
  return encoder;
}

void readAll(const std::string& archive) {
  std::istringstream stream(archive);
  common::FileFsReader reader(stream, runEncoder(), std::make_shared<common::ZipCompressor>());
  if (!reader.init()) return;
  for (const auto& entry : reader.index()) {
    stream.clear();
    reader.readFile(entry.first);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  readAll(input);
  if (size < 2) return 0;
  const size_t indexLength = std::min<size_t>(size - 2, data[0] | (data[1] << 8));
  const std::string index = input.substr(2, indexLength);
  const std::string entries = input.substr(2 + indexLength);
  common::ZipCompressor zip;
  const auto encoder = runEncoder();
  const std::string indexBlob = encoder->Encode(zip.Compress(index));
  const std::string entryBlob = encoder->Encode(zip.Compress(entries));
  readAll(i64(static_cast<int64_t>(indexBlob.size())) + indexBlob + entryBlob + entries);
  return 0;
}
