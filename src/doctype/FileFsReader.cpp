// Index loading and entry reading of the enciphered archives.
#include "doctype/FileFsReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "common/config/TavrinConfig.h"
#include "common/text/StringUtils.h"

namespace common {

std::string ZipCompressor::Decompress(const std::string& data) const { return ZlibDecompressString(data); }

std::string ZipCompressor::Compress(const std::string& data) const {
  return ZlibCompressString(data, Z_BEST_COMPRESSION);
}

FileFsReader::FileFsReader(std::istream& stream, std::shared_ptr<crypto_provider::DataEncoder> encoder,
                           std::shared_ptr<ZipCompressor> compressor)
    : stream_(stream), encoder_(std::move(encoder)), compressor_(std::move(compressor)) {}

namespace {

int64_t ReadInt64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return static_cast<int64_t>(v);
}

bool ReadBytes(std::istream& stream, int64_t position, int64_t count, std::string& out) {
  if (position < 0 || count < 0) return false;
  stream.clear();
  stream.seekg(position);
  if (!stream) return false;
  // Grow while reading so that a forged length cannot ask for a huge buffer.
  out.clear();
  char chunk[65536];
  int64_t left = count;
  while (left > 0) {
    auto step = static_cast<std::streamsize>(std::min<int64_t>(left, sizeof chunk));
    stream.read(chunk, step);
    if (stream.gcount() != step) return false;
    out.append(chunk, static_cast<size_t>(step));
    left -= step;
  }
  return true;
}

}  // namespace

std::string FileFsReader::decode(const std::string& blob) const {
  if (!encoder_ || !compressor_) return {};
  return compressor_->Decompress(encoder_->Decode(blob));
}

bool FileFsReader::init() {
  index_.clear();
  try {
    std::string head;
    if (!ReadBytes(stream_, 0, 8, head)) return false;
    const int64_t length = ReadInt64(head.data());
    if (length < 0 || length > INT64_MAX - 8) return false;
    dataStart_ = length + 8;
    std::string blob;
    if (!ReadBytes(stream_, 8, length, blob)) return false;
    // A wrong key passes the padding check now and then and leaves bytes
    // that do not inflate, which decode to nothing: an archive lists at
    // least one entry, so an empty index is one that did not decode.
    const std::string plain = decode(blob);
    if (plain.empty()) return false;
    size_t at = 0;
    while (at < plain.size()) {
      const size_t left = plain.size() - at;
      if (left < 8) return false;
      const int64_t n = ReadInt64(plain.data() + at);
      if (n < 0 || static_cast<uint64_t>(n) > left - 8) return false;
      const size_t name = at + 8;
      if (left - 8 - static_cast<size_t>(n) < 16) return false;
      Entry entry;
      entry.name.assign(plain, name, static_cast<size_t>(n));
      entry.offset = ReadInt64(plain.data() + name + n);
      entry.length = ReadInt64(plain.data() + name + n + 8);
      at += 24 + static_cast<size_t>(n);
      if (!index_.emplace(entry.name, entry).second) {
        index_.clear();
        return false;
      }
    }
    return true;
  } catch (const std::exception&) {
    index_.clear();
    return false;
  }
}

std::string FileFsReader::readFile(const std::string& name) {
  const auto found = index_.find(name);
  if (found == index_.end()) return {};
  try {
    const Entry& e = found->second;
    if (e.offset < 0 || e.offset > INT64_MAX - dataStart_) return {};
    std::string blob;
    if (!ReadBytes(stream_, dataStart_ + e.offset, e.length, blob)) return {};
    return decode(blob);
  } catch (const std::exception&) {
    return {};
  }
}

std::shared_ptr<crypto_provider::DataEncoder> archiveEncoderFromSettings() {
  try {
    const ConfigCategory product = TavrinConfig::GetMakerCategories().GetCategory(TavrinConfig::ProductCategoryName());
    if (!product.HasValue("ArchiveKey") || !product.HasValue("ArchiveIv")) return nullptr;
    std::vector<uint8_t> key = StringUtils::HexToBytes(product.GetStringValue("ArchiveKey"));
    std::vector<uint8_t> iv = StringUtils::HexToBytes(product.GetStringValue("ArchiveIv"));
    crypto_provider::openssl_impl::CipherFactory factory(crypto_provider::CipherAlgorithm::Aes128Cbc);
    auto encoder =
        std::make_shared<crypto_provider::DataEncoder>(factory, factory.CreateKey(key), factory.CreateIv(iv));
    std::fill(key.begin(), key.end(), 0);
    std::fill(iv.begin(), iv.end(), 0);
    return encoder;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace common
