// Base64 text of bytes.
#pragma once

#include <cstdint>
#include <string>

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks); empty for
// a null pointer or a length of 0 or less.
std::string EncodeBase64(const uint8_t* bytes, int32_t length);
