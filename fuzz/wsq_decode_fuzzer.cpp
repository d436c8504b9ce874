// libFuzzer target: WSQ header reading and decoding of arbitrary bytes.
#include <cstdint>
#include <cstdlib>

#include "imaging/wsq/wsq.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wsq::header_info h = wsq::read_header(data, size);
  // Valid files may describe huge flat frames; skip those to keep runs fast.
  if (h.status == wsq::error::none && uint64_t(h.width) * uint64_t(h.height) > (uint64_t{1} << 22)) return 0;
  wsq::decoded_image d = wsq::decode(data, size);
  if (d.status == wsq::error::none) {
    if (h.status != wsq::error::none || d.width != h.width || d.height != h.height || d.ppi != h.ppi) abort();
    if (d.pixels.size() != size_t(d.width) * size_t(d.height)) abort();
  } else if (!d.pixels.empty()) {
    abort();
  }
  return 0;
}
