// Arbitrary COSE bytes wrapped as a health certificate text ("HC1:", Base45
// of the zlib stream) through the decoder, the parser and the signature
// check, so that mutations reach the CBOR structure instead of breaking the
// compression; the input as text goes through the decoder as it is too.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codeconvertor/standards/HealthCertificate.h"
#include "fuzz/barcode_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace codeconvertor;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  uLongf length = compressBound(size);
  std::string compressed(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &length, data, size, 1) != Z_OK) return 0;
  compressed.resize(length);
  const std::string wrapped = "HC1:" + barcode_texts::Base45(compressed);
  // One signer certificate made of the input's first bytes: a certificate
  // that does not parse must not be trusted or crash the check.
  const std::vector<std::vector<uint8_t>> signers = {std::vector<uint8_t>(data, data + (size < 64 ? size : 64))};
  for (const std::string& text : {wrapped, bytes}) {
    HealthCertificate decoded;
    if (DecodeHealthCertificate(text, decoded) == kDccDecoded) VerifyHealthCertificate(decoded, signers);
    CEU_DCC parser;
    TDocVisualExtendedInfo fields{};
    parser.check(text);
    parser.parse(text, fields);
    parser.reset(text);
    parser.verifyPayload(text);
    fields.Clear();
  }
  return 0;
}
