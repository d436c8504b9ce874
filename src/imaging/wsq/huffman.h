// Huffman tables for WSQ entropy coding: a table from symbol counts (code
// lengths limited to 16 bits, no code of all ones), canonical code words,
// decoding, and the bit-level writer and reader with 0xFF byte stuffing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/wsq/segments.h"

namespace wsq::detail {

// A table for the symbols with a non-zero count; no codes when all are zero.
huffman_table build_huffman_table(const std::array<uint32_t, 256>& counts);

struct code_word {
  uint16_t bits = 0;
  uint8_t length = 0;  // 0: the symbol has no code
};

// Code words by symbol; throws failure{bad_segment} when the counts ask for
// more codes of a length than fit.
std::array<code_word, 256> assign_codes(const huffman_table& t);

// Writes bits most significant first; a 0xFF byte is followed by a stuffed
// 0x00 so that it cannot be taken for a marker.
class bit_writer {
 public:
  explicit bit_writer(std::vector<uint8_t>& out) : out_(out) {}
  void put(uint32_t bits, int count);
  // Completes the last byte with one bits.
  void flush();

 private:
  void emit(uint8_t b);

  std::vector<uint8_t>& out_;
  uint32_t acc_ = 0;
  int filled_ = 0;
};

// Reads the bits of an entropy-coded segment up to the next marker.
class bit_reader {
 public:
  bit_reader(const uint8_t* data, size_t size, size_t pos) : data_(data), size_(size), pos_(pos) {}

  // The next bit, or -1 when a marker comes next; throws failure{truncated}
  // at the end of the data.
  int bit();
  // Reads `count` bits (count <= 16) as a number; a marker in between throws
  // failure{bad_data}.
  uint32_t bits(int count);
  // Drops what is left of the current byte.
  void align() { left_ = 0; }
  // The marker at the read position (call after bit() returned -1).
  uint16_t marker() const { return static_cast<uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]); }
  void skip_marker() { pos_ += 2; }
  // After align(): skips any bytes up to the next marker.
  void seek_marker();
  size_t position() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_;
  uint8_t byte_ = 0;
  int left_ = 0;
};

class huffman_decoder {
 public:
  // Throws failure{bad_segment} for a table whose codes do not fit.
  explicit huffman_decoder(const huffman_table& t);

  struct result {
    int symbol;     // -1: a marker came before a whole code
    int bits_read;  // bits taken before the symbol or the marker
    bool all_ones;  // every bit taken was a one
  };
  // Throws failure{bad_data} when the bits match no code.
  result decode(bit_reader& r) const;

 private:
  std::array<int32_t, 17> max_code_{};
  std::array<int32_t, 17> min_code_{};
  std::array<int32_t, 17> first_index_{};
  std::vector<uint8_t> values_;
};

}  // namespace wsq::detail
