// Feeds arbitrary text to the encryption library's readers of outside
// input: key texts, COSE keys in their JSON form, packed messages under a
// fixed key material, and the lenient base64 codec. Each may refuse with an
// exception; none may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "EncryptionLib/Encryption/Base64Codec.h"
#include "EncryptionLib/Encryption/Cose.h"
#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "EncryptionLib/Encryption/SecretEncoder.h"

using namespace EncryptionLib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const EncryptionKey<0> key = EncryptionKey<0>::FromString(text);
    (void)GetKeyGenerator(key.Curve).PublicKeyToEvpKey(key);
  } catch (const std::exception&) {
  }
  try {
    const nlohmann::json object = nlohmann::json::parse(text);
    const EncryptionKey<0> key = COSE::JsonToPublicKey(object);
    // What was read writes back to the same point.
    if (COSE::JsonToPublicKey(COSE::PublicKeyToJson(key)).Buffer != key.Buffer) std::abort();
  } catch (const std::exception&) {
  }
  try {
    static const KeyMaterial material = [] {
      KeyMaterial m;
      m.Key.assign(32, 0x42);
      m.Iv.assign(16, 0x24);
      return m;
    }();
    static const SecretEncoder encoder = CreateSecretEncoder(material);
    (void)encoder.UnpackAndDecryptMessage(text);
  } catch (const std::exception&) {
  }
  for (Base64Variant variant : {Base64Variant::Standard, Base64Variant::UrlSafe}) {
    Base64Codec codec;
    codec.Variant = variant;
    codec.Input.assign(data, data + size);
    codec.Decode();
    if (codec.LastDecodeStatus != DecodingStatus::Ok && !codec.Output.empty()) std::abort();
    if (codec.Output.size() > size * 3 / 4) std::abort();
  }
  return 0;
}
