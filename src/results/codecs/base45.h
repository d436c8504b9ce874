// Base45 decoding (RFC 9285), used for barcode payloads such as health
// certificates. Only the 45 characters of the alphabet are read (upper-case
// letters only) and every group must stand for a value its bytes can hold,
// so that one byte string has exactly one text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Base45Decoder {
 public:
  enum Status : int32_t {
    Ok = 0,
    Empty = 1,              // no text
    DanglingCharacter = 2,  // a single character after the last group
    InvalidCharacter = 3,   // a character outside the alphabet
    ValueOutOfRange = 4,    // a group of three above 65535, of two above 255
  };

  explicit Base45Decoder(std::string text) : text_(std::move(text)) {}

  // 0 when every group decoded, else -1 with the status saying why: an empty
  // text or a dangling character leaves the output untouched; at a bad
  // character or an out-of-range group the bytes of the groups before it
  // stay in the output.
  int Decode(std::string& output);
  Status status() const { return status_; }
  // Where the decoding stopped: the offset of the bad character or of the
  // first character of the out-of-range group; the text's length otherwise.
  size_t position() const { return position_; }
  // The reason of a failed decoding as a short sentence; empty after success.
  std::string Error() const;

 private:
  std::string text_;
  Status status_ = Ok;
  size_t position_ = 0;
};
