// Arbitrary bytes as an ICAO barcode of the datastructure for barcode: the
// first byte picks the flag letter (signed, compressed), the others are the
// payload, compressed here when the flag says so and written as Base32, so
// that the header, message zone and signature zone get the input; the input
// itself after "NDB1" also goes through the text and Base32 stages. Each
// goes through the decoder, the parser's fields, the signature members and
// the signature check, with a signer certificate made of the input's bytes.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codeconvertor/standards/IcaoIdb.h"
#include "fuzz/barcode_texts.h"

namespace {

void Run(const std::string& payload, const std::vector<uint8_t>& certificate) {
  using namespace codeconvertor;
  IcaoIdb idb;
  if (DecodeIcaoIdb(payload, idb) == kIdbDecoded) VerifyIcaoIdb(idb, {certificate});
  CICAO_IDB parser;
  TDocVisualExtendedInfo fields{};
  parser.check(payload);
  parser.parse(payload, fields);
  parser.reset(payload);
  parser.verifyPayload(payload);
  fields.Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char flag = static_cast<char>('A' + (data[0] & 0x03));
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (flag == 'C' || flag == 'D') {
    uLongf length = compressBound(bytes.size());
    std::string compressed(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                  bytes.size(), 9) != Z_OK)
      return 0;
    compressed.resize(length);
    bytes = std::move(compressed);
  }
  const std::vector<uint8_t> certificate(data, data + (size < 64 ? size : 64));
  Run(std::string("NDB1") + flag + barcode_texts::Base32(bytes), certificate);
  Run("NDB1" + std::string(reinterpret_cast<const char*>(data), size), certificate);
  return 0;
}
