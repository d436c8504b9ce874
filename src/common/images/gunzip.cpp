// Un-gzipping of byte buffers: one RFC 1952 member, raw deflate body.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

#include "common/images/image_formats.h"

namespace common::images {

namespace {

constexpr uint8_t kFlagHeaderCrc = 2;
constexpr uint8_t kFlagExtra = 4;
constexpr uint8_t kFlagName = 8;
constexpr uint8_t kFlagComment = 16;
constexpr size_t kTrailerBytes = 8;  // CRC-32 and size, not checked

// Offset just past a zero-terminated field at `pos`, or 0 when the field runs
// into the trailer.
size_t SkipZeroTerminated(const std::vector<uint8_t>& in, size_t pos, size_t end) {
  for (; pos < end; ++pos) {
    if (in[pos] == 0) return pos + 1;
  }
  return 0;
}

// Offset of the deflate body, or 0 when the optional fields do not fit
// before the trailer.
size_t BodyOffset(const std::vector<uint8_t>& in) {
  const size_t end = in.size() - kTrailerBytes;
  const uint8_t flags = in[3];
  size_t pos = 10;
  if (flags & kFlagExtra) {
    if (pos + 2 > end) return 0;
    const size_t length = in[pos] | (static_cast<size_t>(in[pos + 1]) << 8);
    pos += 2 + length;
    if (pos > end) return 0;
  }
  if (flags & kFlagName) {
    pos = SkipZeroTerminated(in, pos, end);
    if (pos == 0) return 0;
  }
  if (flags & kFlagComment) {
    pos = SkipZeroTerminated(in, pos, end);
    if (pos == 0) return 0;
  }
  if (flags & kFlagHeaderCrc) {
    pos += 2;
    if (pos > end) return 0;
  }
  return pos;
}

// The raw deflate body inflated, empty when it is damaged, does not end or
// would exceed kGunzipOutputLimit.
std::vector<uint8_t> InflateBounded(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  if (size == 0) return out;
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return out;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
  uint8_t chunk[16384];
  int rc = Z_OK;
  do {
    stream.next_out = chunk;
    stream.avail_out = sizeof(chunk);
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc < 0 || rc == Z_NEED_DICT) break;
    const size_t produced = sizeof(chunk) - stream.avail_out;
    if (out.size() + produced > kGunzipOutputLimit) {
      rc = Z_BUF_ERROR;
      break;
    }
    out.insert(out.end(), chunk, chunk + produced);
    if (rc == Z_BUF_ERROR || (produced == 0 && stream.avail_in == 0)) break;
  } while (rc != Z_STREAM_END);
  inflateEnd(&stream);
  if (rc != Z_STREAM_END) out.clear();
  return out;
}

}  // namespace

std::vector<uint8_t> GunzipBuffer(const std::vector<uint8_t>& input) {
  if (input.size() <= 18 || input[0] != 0x1F || input[1] != 0x8B || input[2] != 0x08) {
    return input;
  }
  try {
    const size_t body = BodyOffset(input);
    if (body == 0) return {};
    const size_t length = input.size() - kTrailerBytes - body;
    return InflateBounded(input.data() + body, length);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace common::images
