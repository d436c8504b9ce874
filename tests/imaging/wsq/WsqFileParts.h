// Splits WSQ bytes into their segments, for tests that check or edit the
// segment layout of encoder output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace wsq_test {

struct file_part {
  uint16_t marker = 0;
  size_t begin = 0;    // the marker's first byte
  size_t payload = 0;  // first byte after the length field
  size_t length = 0;   // the segment's length field (0 for SOI and EOI)
  size_t end = 0;      // one past the segment; for SOB, past its coded data
};

inline uint16_t be16(const std::vector<uint8_t>& f, size_t at) {
  if (at + 2 > f.size()) throw std::runtime_error("short file");
  return static_cast<uint16_t>(f[at] << 8 | f[at + 1]);
}

// Parts up to and including EOI; throws when the layout is broken.
inline std::vector<file_part> split_parts(const std::vector<uint8_t>& f) {
  std::vector<file_part> parts;
  size_t pos = 0;
  for (;;) {
    file_part p;
    p.begin = pos;
    p.marker = be16(f, pos);
    if ((p.marker >> 8) != 0xFF) throw std::runtime_error("no marker at " + std::to_string(pos));
    if (p.marker == 0xFFA0 || p.marker == 0xFFA1) {
      p.payload = p.end = pos + 2;
    } else {
      p.length = be16(f, pos + 2);
      p.payload = pos + 4;
      p.end = pos + 2 + p.length;
      if (p.end > f.size()) throw std::runtime_error("segment past the end");
      if (p.marker == 0xFFA3) {
        while (p.end + 1 < f.size() && !(f[p.end] == 0xFF && f[p.end + 1] != 0)) ++p.end;
      }
    }
    parts.push_back(p);
    pos = p.end;
    if (p.marker == 0xFFA1) return parts;
  }
}

inline std::vector<uint8_t> without_part(const std::vector<uint8_t>& f, const file_part& p) {
  std::vector<uint8_t> out(f.begin(), f.begin() + static_cast<long>(p.begin));
  out.insert(out.end(), f.begin() + static_cast<long>(p.end), f.end());
  return out;
}

inline const file_part* find_part(const std::vector<file_part>& parts, uint16_t marker) {
  for (const auto& p : parts)
    if (p.marker == marker) return &p;
  return nullptr;
}

}  // namespace wsq_test
