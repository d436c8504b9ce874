// The light zip scanner and raw inflate into a string.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "results/codecs/zip_archive.h"

namespace {

constexpr uint32_t kLocalHeader = 0x04034B50;
constexpr uint32_t kDataDescriptor = 0x08074B50;
constexpr size_t kChunk = 32 * 1024;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Inflates a raw deflate stream from `data`; `consumed` receives the bytes of
// the stream. False on any inflate failure or a stream that does not end.
bool InflateRaw(const void* data, size_t size, size_t expectedSize, std::string* output,
                size_t* consumed) {
  std::string scratch;
  std::string& out = output ? *output : scratch;
  out.clear();
  // The reservation trusts the claimed size only as far as deflate can
  // expand the data at hand.
  if (output) out.reserve(std::min<uint64_t>(expectedSize, uint64_t{size} * 1032 + 64));
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  stream.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
  unsigned char chunk[kChunk];
  int rc = Z_OK;
  do {
    stream.next_out = chunk;
    stream.avail_out = kChunk;
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc < 0 || rc == Z_NEED_DICT) break;
    if (output) out.append(reinterpret_cast<const char*>(chunk), kChunk - stream.avail_out);
  } while (rc != Z_STREAM_END);
  if (consumed) *consumed = static_cast<size_t>(stream.total_in);
  inflateEnd(&stream);
  if (rc != Z_STREAM_END) {
    out.clear();
    return false;
  }
  return true;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

namespace ZipReader {

void ReadEntry(const void* buffer, size_t size, const std::string& name, std::string& output) {
  output.clear();
  if (!buffer) return;
  auto* bytes = static_cast<const uint8_t*>(buffer);
  const std::string wanted = Upper(name);
  size_t offset = 0;
  while (size - offset >= 31 && Le32(bytes + offset) == kLocalHeader) {
    const uint8_t* header = bytes + offset;
    uint16_t flags = Le16(header + 6);
    uint16_t method = Le16(header + 8);
    uint32_t compressed = Le32(header + 18);
    uint32_t uncompressed = Le32(header + 22);
    uint16_t nameLength = Le16(header + 26);
    uint16_t extraLength = Le16(header + 28);
    size_t nameAt = offset + 30;
    if (nameLength > size - nameAt) return;
    size_t dataAt = nameAt + nameLength + extraLength;
    if (dataAt > size || compressed > size - dataAt) return;
    std::string_view entryName(reinterpret_cast<const char*>(bytes + nameAt), nameLength);
    bool match = Upper(entryName) == wanted;
    if ((flags & 0x8) && compressed == 0 && method == 8) {
      // Written as a stream: the sizes follow the data in a descriptor, and
      // the deflate stream itself tells where the data ends.
      size_t consumed = 0;
      std::string inflated;
      if (!InflateRaw(bytes + dataAt, size - dataAt, uncompressed, match ? &inflated : nullptr,
                      &consumed))
        return;
      if (match) {
        output = std::move(inflated);
        return;
      }
      compressed = static_cast<uint32_t>(consumed);
    } else if (match) {
      if (method == 8)
        output = InflateRawToString(bytes + dataAt, compressed, uncompressed);
      else if (method == 0)
        output.assign(reinterpret_cast<const char*>(bytes + dataAt), compressed);
      return;
    }
    offset = dataAt + compressed;
    if (size - offset >= 16 && Le32(bytes + offset) == kDataDescriptor) offset += 16;
    if (offset >= size) return;
  }
}

}  // namespace ZipReader

std::string InflateRawToString(const void* data, size_t size, size_t expectedSize) {
  std::string output;
  if (!data || size == 0) return output;
  InflateRaw(data, size, expectedSize, &output, nullptr);
  return output;
}
