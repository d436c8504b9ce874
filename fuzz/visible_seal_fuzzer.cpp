// Arbitrary bytes as a binary visible digital seal (the 0xDC magic is put in
// front) through the seal decoder, the parser's fields and the signature
// check, with a signer certificate made of the input's first bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codeconvertor/standards/VisibleSeal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace codeconvertor;
  const std::string payload = "\xDC" + std::string(reinterpret_cast<const char*>(data), size);
  VisibleSeal seal;
  if (DecodeVisibleSeal(payload, seal) == kSealDecoded)
    VerifyVisibleSeal(seal, {std::vector<uint8_t>(data, data + (size < 64 ? size : 64))});
  CICAO_VDS parser;
  TDocVisualExtendedInfo fields{};
  parser.check(payload);
  parser.parse(payload, fields);
  parser.reset(payload);
  parser.verifyPayload(payload);
  fields.Clear();
  return 0;
}
