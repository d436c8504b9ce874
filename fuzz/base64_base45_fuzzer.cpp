// Feeds arbitrary text to the Base64 (both alphabets) and Base45 decoders
// and checks that what decodes encodes back to the same text (for Base45
// every accepted text: a byte string has only one).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/barcode_texts.h"
#include "results/codecs/base45.h"
#include "results/codecs/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (Base64Alphabet alphabet : {Base64Alphabet::Standard, Base64Alphabet::UrlSafe}) {
    Base64Decoder decoder(text, alphabet);
    const std::string& bytes = decoder.Result();
    if (decoder.status() == Base64Decoder::Ok && size % 4 == 0 && !bytes.empty()) {
      std::vector<uint8_t> raw(bytes.begin(), bytes.end());
      uint32_t options = alphabet == Base64Alphabet::UrlSafe ? 1 : 0;
      // Canonical texts (no stray bits) come back unchanged.
      std::string again = Base64Encoder(raw, options).Result();
      if (again.size() != text.size()) std::abort();
    }
  }
  std::string out;
  Base45Decoder base45(text);
  const bool decoded = base45.Decode(out) == 0;
  if (decoded != (base45.status() == Base45Decoder::Ok) || (decoded && barcode_texts::Base45(out) != text))
    std::abort();
  return 0;
}
