// The base64 codec of the encryption library: options over the system's one
// base64 core (results/codecs/base64.h). Standard or URL-safe alphabet, "="
// padding on or off when encoding; when decoding, carriage returns and line
// feeds are skipped, unpadded input of any length is read, and the outcome
// is left in LastDecodeStatus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace EncryptionLib {

enum class DecodingStatus : int32_t { Ok = 0, IllegalInputLength = 1, IllegalCharacter = 2, IllegalPadding = 3 };

struct DecodingStatusHelper {
  // "Ok", "IllegalInputLength", "IllegalCharacter", "IllegalPadding"; an
  // invalid-argument error for another value.
  static std::string ToString(DecodingStatus status);
};

// 1 standard ("+" "/"), 2 URL-safe ("-" "_").
enum class Base64Variant : int32_t { Standard = 1, UrlSafe = 2 };

// Filled, run once and read; each use makes a fresh one.
struct Base64Codec {
  Base64Variant Variant = Base64Variant::Standard;
  std::vector<uint8_t> Input;
  std::vector<uint8_t> Output;
  int32_t PaddingMode = 0;  // encoding: 0 "=" padding, 1 none
  DecodingStatus LastDecodeStatus = DecodingStatus::Ok;
  int32_t StrictLength = 0;  // decoding: 1 makes "=" in a text of a length no multiple of 4 an error

  // Input bytes to text in Output.
  void Encode();
  // Input text to bytes in Output; Output is empty when the status is not Ok.
  void Decode();
};

// Standard base64 with "=" padding.
std::string Base64Text(const uint8_t* data, size_t length);
// Standard base64 decoded without looking at the status: text that is no
// base64 gives no bytes.
std::vector<uint8_t> FromBase64(const std::string& text);

}  // namespace EncryptionLib
