// The table and header segments of a WSQ file: their contents, how they are
// written, and how they are read back from a segment's payload.
//
// Every segment but SOI and EOI is the marker, a 16-bit length that counts
// itself and the payload, and the payload. Real numbers are stored as an
// integer and a power-of-ten divisor: value = integer / 10^exponent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/wsq/byte_io.h"

namespace wsq::detail {

inline constexpr int subband_count = 64;     // subbands in the decomposition
inline constexpr int coded_subbands = 60;    // the last four are never coded
inline constexpr int huffman_table_slots = 8;

struct scaled_value {
  uint8_t exponent = 0;
  uint32_t integer = 0;
  double value() const;
};

// The most precise form of |v| whose integer does not exceed max_integer.
scaled_value to_scaled(double v, uint32_t max_integer);
// v as it reads back after being stored in a 16-bit field.
double stored16(double v);

// Analysis filters, all taps, the centre tap in the middle (odd lengths).
struct transform_table {
  std::vector<double> lowpass;
  std::vector<double> highpass;
};

struct quantisation_table {
  double bin_centre = 0;                          // C
  std::array<double, subband_count> bin_width{};  // Q per subband; 0 = not coded
  std::array<double, subband_count> zero_width{}; // Z per subband
};

// Code counts per length 1..16 and the symbols in code order.
struct huffman_table {
  std::array<uint8_t, 16> counts{};
  std::vector<uint8_t> values;
};

struct frame_header {
  int black = 0;
  int white = 255;
  int width = 0;
  int height = 0;
  double shift = 0;  // M: added back to every pixel
  double scale = 1;  // R: multiplies every pixel
  int encoder = 2;
  int software = 0;
};

void write_marker(byte_writer& w, uint16_t marker);
void write_transform_table(byte_writer& w, const transform_table& t);
void write_quantisation_table(byte_writer& w, const quantisation_table& q);
void write_huffman_table(byte_writer& w, int id, const huffman_table& t);
void write_frame_header(byte_writer& w, const frame_header& f);
void write_block_header(byte_writer& w, int table_id);
void write_comment(byte_writer& w, std::string_view text);

// Readers take a reader over one segment's payload; bad contents throw
// failure{error::bad_segment}, a short payload failure{error::truncated}.
transform_table read_transform_table(byte_reader& r);
quantisation_table read_quantisation_table(byte_reader& r);
void read_huffman_tables(byte_reader& r,
                         std::array<std::optional<huffman_table>, huffman_table_slots>& tables);
frame_header read_frame_header(byte_reader& r);
int read_block_header(byte_reader& r);

// The NIST comment: "NAME value" lines that describe the image.
std::string nist_comment(int width, int height, int ppi, double bitrate);
// The PPI line of a NIST comment; nullopt when the text is no NIST comment
// or names no resolution.
std::optional<int> nist_comment_ppi(std::string_view text);

}  // namespace wsq::detail
