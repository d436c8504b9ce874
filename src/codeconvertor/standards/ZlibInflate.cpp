// Bounded zlib inflation in chunks, stopping as soon as the output passes
// its limit.
#include "codeconvertor/standards/ZlibInflate.h"

#include <zlib.h>

#include <cstdint>

namespace codeconvertor {

bool InflateZlib(const std::string& input, size_t limit, std::string& output, std::string* error) {
  const auto fail = [&](std::string reason) {
    if (error) *error = std::move(reason);
    return false;
  };
  output.clear();
  if (input.size() < 2) return fail("no zlib stream");
  const auto cmf = static_cast<uint8_t>(input[0]);
  const auto flg = static_cast<uint8_t>(input[1]);
  if ((cmf & 0x0F) != 8 || ((cmf << 8) | flg) % 31 != 0) return fail("no zlib stream");
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return fail("the zlib stream could not be read");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  char chunk[16 * 1024];
  int status = Z_OK;
  bool tooLarge = false;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    output.append(chunk, sizeof chunk - stream.avail_out);
    if (output.size() > limit) {
      tooLarge = true;
      break;
    }
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) status = Z_BUF_ERROR;  // cut stream
  }
  const size_t after = stream.avail_in;
  inflateEnd(&stream);
  if (tooLarge) return fail("the zlib stream inflates above " + std::to_string(limit) + " bytes");
  if (status == Z_BUF_ERROR) return fail("a cut zlib stream");
  if (status != Z_STREAM_END) return fail("a broken zlib stream");
  // The stream must be the whole input: bytes after its trailer are no part
  // of the payload, and reading past them would accept a text that was
  // changed after it was made.
  if (after != 0) return fail(std::to_string(after) + " bytes after the end of the zlib stream");
  return true;
}

}  // namespace codeconvertor
