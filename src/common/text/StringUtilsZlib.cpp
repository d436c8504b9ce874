// zlib compression of byte strings, in 32 KiB output chunks.
#include <zlib.h>

#include <climits>
#include <cstdint>

#include "common/text/StringUtils.h"

namespace {
constexpr size_t kChunk = 32768;
}

std::string ZlibCompressString(const std::string& data, int level) {
  if (data.size() > UINT_MAX) return {};
  z_stream stream{};
  if (deflateInit(&stream, level) != Z_OK) return {};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char chunk[kChunk];
  int rc;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = kChunk;
    rc = deflate(&stream, Z_FINISH);
    out.append(chunk, kChunk - stream.avail_out);
  } while (rc == Z_OK);
  deflateEnd(&stream);
  return rc == Z_STREAM_END ? out : std::string();
}

namespace {

std::string Inflate(const void* data, size_t size, size_t maxSize) {
  if (data == nullptr || size == 0 || size > UINT_MAX) return {};
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return {};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<void*>(data));
  stream.avail_in = static_cast<uInt>(size);
  std::string out;
  char chunk[kChunk];
  int rc;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = kChunk;
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc == Z_OK || rc == Z_STREAM_END) out.append(chunk, kChunk - stream.avail_out);
    if (out.size() > maxSize) {
      inflateEnd(&stream);
      return {};
    }
  } while (rc == Z_OK);
  inflateEnd(&stream);
  return rc == Z_STREAM_END ? out : std::string();
}

}  // namespace

std::string ZlibDecompressBuffer(const void* data, size_t size) { return Inflate(data, size, SIZE_MAX); }

std::string ZlibDecompressStringCapped(const std::string& data, size_t maxSize) {
  return Inflate(data.data(), data.size(), maxSize);
}

std::string ZlibDecompressString(const std::string& data) {
  return ZlibDecompressBuffer(data.data(), data.size());
}
