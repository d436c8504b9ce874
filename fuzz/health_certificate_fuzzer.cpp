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

namespace {

std::string Base45(const std::string& data) {
  static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
  std::string out;
  size_t i = 0;
  for (; i + 1 < data.size(); i += 2) {
    const unsigned n = static_cast<uint8_t>(data[i]) * 256u + static_cast<uint8_t>(data[i + 1]);
    out += kAlphabet[n % 45];
    out += kAlphabet[(n / 45) % 45];
    out += kAlphabet[n / 2025];
  }
  if (i < data.size()) {
    const unsigned n = static_cast<uint8_t>(data[i]);
    out += kAlphabet[n % 45];
    out += kAlphabet[n / 45];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace codeconvertor;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  uLongf length = compressBound(size);
  std::string compressed(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &length, data, size, 1) != Z_OK) return 0;
  compressed.resize(length);
  const std::string wrapped = "HC1:" + Base45(compressed);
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
