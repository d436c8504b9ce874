// The encryption library's base64 codec over the system's base64 core.
#include "EncryptionLib/Encryption/Base64Codec.h"

#include <openssl/crypto.h>

#include <stdexcept>

#include "results/codecs/base64.h"

namespace EncryptionLib {

std::string DecodingStatusHelper::ToString(DecodingStatus status) {
  switch (status) {
    case DecodingStatus::Ok: return "Ok";
    case DecodingStatus::IllegalInputLength: return "IllegalInputLength";
    case DecodingStatus::IllegalCharacter: return "IllegalCharacter";
    case DecodingStatus::IllegalPadding: return "IllegalPadding";
  }
  throw std::invalid_argument("EncryptionLib::DecodingStatusHelper::ToString Unspecified for DecodingStatus = " +
                              std::to_string(static_cast<int32_t>(status)));
}

void Base64Codec::Encode() {
  Base64Encoder encoder(Input, Variant == Base64Variant::UrlSafe ? 1u : 0u);
  encoder.SetPadding(PaddingMode == 0);
  const std::string& text = encoder.Result();
  const auto* characters = reinterpret_cast<const uint8_t*>(text.data());
  Output.assign(characters, characters + text.size());
}

void Base64Codec::Decode() {
  Base64Decoder::Options options;
  options.skipLineBreaks = true;
  options.strictLength = StrictLength == 1;
  // Key texts pass through here: the copies made on the way are wiped.
  std::string text(reinterpret_cast<const char*>(Input.data()), Input.size());
  Base64Decoder decoder(text, Variant == Base64Variant::UrlSafe ? Base64Alphabet::UrlSafe : Base64Alphabet::Standard,
                        options);
  std::string bytes = decoder.TakeResult();
  // The core's status numbers are the codec's: 1 length, 2 character, 3 padding.
  LastDecodeStatus = static_cast<DecodingStatus>(decoder.status());
  const auto* decoded = reinterpret_cast<const uint8_t*>(bytes.data());
  Output.assign(decoded, decoded + bytes.size());
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
}

std::string Base64Text(const uint8_t* data, size_t length) {
  // Straight through the core: a body of megabytes is not copied on the way.
  if (length == 0) return std::string();
  Base64Encoder encoder(data, length);
  return encoder.TakeResult();
}

std::vector<uint8_t> FromBase64(const std::string& text) {
  Base64Codec codec;
  const auto* characters = reinterpret_cast<const uint8_t*>(text.data());
  codec.Input.assign(characters, characters + text.size());
  codec.Decode();
  return std::move(codec.Output);
}

}  // namespace EncryptionLib
