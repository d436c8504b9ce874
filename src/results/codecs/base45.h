// Base45 decoding (RFC 9285), used for barcode payloads such as health
// certificates. Lower-case letters are accepted with the values of the
// upper-case ones.
#pragma once

#include <string>

class Base45Decoder {
 public:
  explicit Base45Decoder(std::string text) : text_(std::move(text)) {}

  // 0 when every group decoded; -1 for an empty text, a length leaving a
  // remainder of 1 by 3 (output untouched), or a character outside the
  // alphabet (the bytes of the groups before it stay in the output).
  int Decode(std::string& output) const;

 private:
  std::string text_;
};
