// Bounded zlib inflation in chunks, stopping as soon as the output passes
// its limit.
#include "codeconvertor/standards/ZlibInflate.h"

#include <zlib.h>

#include <cstdint>

namespace codeconvertor {

bool InflateZlib(const std::string& input, size_t limit, std::string& output) {
  output.clear();
  if (input.size() < 2) return false;
  const auto cmf = static_cast<uint8_t>(input[0]);
  const auto flg = static_cast<uint8_t>(input[1]);
  if ((cmf & 0x0F) != 8 || ((cmf << 8) | flg) % 31 != 0) return false;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  char chunk[16 * 1024];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    output.append(chunk, sizeof chunk - stream.avail_out);
    if (output.size() > limit) status = Z_MEM_ERROR;
    else if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) status = Z_BUF_ERROR;  // cut stream
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END;
}

}  // namespace codeconvertor
