// WSQ (wavelet scalar quantisation) coding of 8-bit grey fingerprint images.
//
// Pixels cross these functions as 8-bit grey rows, top-down and unpadded
// (row length = width). The functions keep no state between calls, so any
// number of threads may code at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace wsq {

// Why a decode or header read failed.
enum class error {
  none = 0,
  truncated,     // the data ends before the image does
  bad_marker,    // a marker is missing, unknown or out of place
  bad_segment,   // a table, frame or block header holds impossible values
  missing_table, // image data needs a table that was never defined
  bad_data,      // the entropy-coded data does not decode
  too_large,     // the frame is larger than this decoder accepts
  out_of_memory,
};

// Largest width × height that decode() accepts; larger frames give
// error::too_large instead of multi-gigabyte working buffers.
inline constexpr uint64_t max_decode_pixels = uint64_t{1} << 28;

struct header_info {
  error status = error::none;
  int width = 0;
  int height = 0;
  int ppi = -1;  // from the NIST comment; -1 when the file names none
};

struct decoded_image {
  error status = error::none;
  int width = 0;
  int height = 0;
  int ppi = -1;                 // -1 when the file names no resolution
  std::vector<uint8_t> pixels;  // width × height bytes, top row first
};

// Encodes `pixels` (width × height bytes, top row first) at about `bitrate`
// bits per pixel. `ppi` goes into the NIST comment (left out when negative);
// a non-empty `comment` is stored in a comment segment of its own.
// Returns the file bytes, or an empty vector when an argument is invalid:
// no pixels, a side outside 1..65535, a bit rate that is not a positive
// finite number, or a comment longer than a segment can hold (65533 bytes).
std::vector<uint8_t> encode(const uint8_t* pixels, int width, int height, int ppi, float bitrate,
                            std::string_view comment = {});

// Decodes a whole WSQ file.
decoded_image decode(const uint8_t* data, size_t size);

// Reads the size from the frame header and the resolution from the NIST
// comment without decoding the image data.
header_info read_header(const uint8_t* data, size_t size);

}  // namespace wsq
