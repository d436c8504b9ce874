// The symbol alphabet of WSQ entropy-coded blocks: runs of zero coefficients
// and coefficient values become symbols, the large ones followed by 8 or 16
// raw bits.
//
//   1..100   a run of that many zeros
//   101/102  a positive/negative coefficient, its magnitude in 8 bits
//   103/104  a positive/negative coefficient, its magnitude in 16 bits
//   105/106  a run of zeros, its length in 8/16 bits
//   107..254 a coefficient from -73 to 74 other than 0, as 180 + value
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/wsq/huffman.h"

namespace wsq::detail {

struct coded_symbol {
  uint8_t symbol = 0;
  uint8_t extra_bits = 0;  // 0, 8 or 16
  uint16_t extra = 0;
};

// Appends the symbols for `count` quantised coefficients; values beyond 16
// bits must have been clamped by the quantiser.
void append_symbols(const int32_t* coeffs, size_t count, std::vector<coded_symbol>& out);

void count_symbols(const std::vector<coded_symbol>& symbols, std::array<uint32_t, 256>& counts);

void write_symbols(bit_writer& w, const std::vector<coded_symbol>& symbols,
                   const std::array<code_word, 256>& codes);

// Decodes one entropy-coded segment into out[filled..total), advancing
// `filled`, up to the marker that ends the segment (restart markers inside it
// are passed over). The reader is left at that marker.
void decode_segment(bit_reader& r, const huffman_decoder& h, int32_t* out, size_t total, size_t& filled);

}  // namespace wsq::detail
