// Reader of the system's enciphered, compressed archives ("json.ra",
// "mrz_formats.ra"). Layout, all integers little-endian signed 64-bit:
//   [L][index blob of L bytes][data area]
// Every blob is a zlib stream of the plain bytes, then AES-128-CBC with
// PKCS#7 padding. The decoded index is a run of entries
//   [n][name of n bytes][offset in the data area][length].
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>

#include "EncryptionLib/Encryption/CipherProvider.h"

namespace common {

// Inflates zlib streams; no state.
class ZipCompressor {
 public:
  // The inflated bytes; empty when the stream does not reach its end.
  std::string Decompress(const std::string& data) const;
  std::string Compress(const std::string& data) const;
};

class FileFsReader {
 public:
  struct Entry {
    std::string name;
    int64_t offset = 0;
    int64_t length = 0;
  };

  // The stream is not owned and must outlive the reader.
  FileFsReader(std::istream& stream, std::shared_ptr<crypto_provider::DataEncoder> encoder,
               std::shared_ptr<ZipCompressor> compressor);

  // Loads the index; false for an unreadable stream, a malformed or
  // duplicate entry, or an index blob that does not decode (or lists
  // nothing).
  bool init();
  // The decoded entry, empty when it is missing or cannot be read.
  std::string readFile(const std::string& name);

  const std::map<std::string, Entry>& index() const { return index_; }

 private:
  std::string decode(const std::string& blob) const;

  std::istream& stream_;
  int64_t dataStart_ = 0;
  std::map<std::string, Entry> index_;
  std::shared_ptr<crypto_provider::DataEncoder> encoder_;
  std::shared_ptr<ZipCompressor> compressor_;
};

// The encoder of the archives made from the installation's settings: the
// values "ArchiveKey" and "ArchiveIv" (32 hexadecimal digits each) of the
// product category. Null when either is missing or malformed. The values are
// never logged.
std::shared_ptr<crypto_provider::DataEncoder> archiveEncoderFromSettings();

}  // namespace common
