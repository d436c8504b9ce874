// Bytes written as the text of a signed barcode: Base32 without padding
// (ICAO barcodes of the datastructure for barcode) and Base45 (health
// certificates, the Philippine identity QR code). Shared by the barcode
// fuzzers and the payload tests that write such texts.
#pragma once

#include <cstdint>
#include <string>

namespace barcode_texts {

inline std::string Base32(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string text;
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8 | c) & 0xFFFF;
    bits += 8;
    while (bits >= 5) text += kAlphabet[(buffer >> (bits -= 5)) & 0x1F];
  }
  if (bits > 0) text += kAlphabet[(buffer << (5 - bits)) & 0x1F];
  return text;
}

inline std::string Base45(const std::string& data) {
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

}  // namespace barcode_texts
