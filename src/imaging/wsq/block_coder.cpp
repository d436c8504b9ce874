// WSQ block symbols: coding and decoding.
#include "imaging/wsq/block_coder.h"

#include <algorithm>

#include "imaging/wsq/byte_io.h"

namespace wsq::detail {

namespace {

constexpr int max_short_run = 100;
constexpr int32_t max_small = 74;
constexpr int32_t min_small = -73;
constexpr int value_offset = 180;

enum : uint8_t {
  positive8 = 101,
  negative8 = 102,
  positive16 = 103,
  negative16 = 104,
  run8 = 105,
  run16 = 106,
};

void append_run(size_t run, std::vector<coded_symbol>& out) {
  while (run > 0) {
    size_t n = std::min<size_t>(run, 0xFFFF);
    if (n <= max_short_run)
      out.push_back({static_cast<uint8_t>(n), 0, 0});
    else if (n <= 0xFF)
      out.push_back({run8, 8, static_cast<uint16_t>(n)});
    else
      out.push_back({run16, 16, static_cast<uint16_t>(n)});
    run -= n;
  }
}

void append_value(int32_t v, std::vector<coded_symbol>& out) {
  if (v >= min_small && v <= max_small) {
    out.push_back({static_cast<uint8_t>(value_offset + v), 0, 0});
    return;
  }
  uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
  if (magnitude <= 0xFF)
    out.push_back({v > 0 ? positive8 : negative8, 8, static_cast<uint16_t>(magnitude)});
  else
    out.push_back({v > 0 ? positive16 : negative16, 16, static_cast<uint16_t>(magnitude)});
}

}  // namespace

void append_symbols(const int32_t* coeffs, size_t count, std::vector<coded_symbol>& out) {
  size_t run = 0;
  for (size_t i = 0; i < count; ++i) {
    if (coeffs[i] == 0) {
      ++run;
      continue;
    }
    append_run(run, out);
    run = 0;
    append_value(coeffs[i], out);
  }
  append_run(run, out);
}

void count_symbols(const std::vector<coded_symbol>& symbols, std::array<uint32_t, 256>& counts) {
  for (const coded_symbol& s : symbols) ++counts[s.symbol];
}

void write_symbols(bit_writer& w, const std::vector<coded_symbol>& symbols,
                   const std::array<code_word, 256>& codes) {
  for (const coded_symbol& s : symbols) {
    const code_word& c = codes[s.symbol];
    w.put(c.bits, c.length);
    if (s.extra_bits) w.put(s.extra, s.extra_bits);
  }
}

void decode_segment(bit_reader& r, const huffman_decoder& h, int32_t* out, size_t total, size_t& filled) {
  for (;;) {
    if (filled == total) {
      // Everything is in; what is left before the marker is padding.
      r.seek_marker();
      return;
    }
    huffman_decoder::result s = h.decode(r);
    if (s.symbol < 0) {
      // Fewer than eight one bits before a marker are the padding of the
      // segment's last byte; anything else is a code cut short.
      if (s.bits_read >= 8 || !s.all_ones) fail(error::bad_data);
      uint16_t m = r.marker();
      if (m < marker::rst_first || m > marker::rst_last) return;
      r.align();
      r.skip_marker();
      continue;
    }
    size_t run = 0;
    int32_t value = 0;
    bool is_run = false;
    switch (s.symbol) {
      case positive8: value = static_cast<int32_t>(r.bits(8)); break;
      case negative8: value = -static_cast<int32_t>(r.bits(8)); break;
      case positive16: value = static_cast<int32_t>(r.bits(16)); break;
      case negative16: value = -static_cast<int32_t>(r.bits(16)); break;
      case run8: run = r.bits(8); is_run = true; break;
      case run16: run = r.bits(16); is_run = true; break;
      default:
        if (s.symbol >= 1 && s.symbol <= max_short_run) {
          run = static_cast<size_t>(s.symbol);
          is_run = true;
        } else if (s.symbol > run16 && s.symbol < 255) {
          value = s.symbol - value_offset;
        } else {
          fail(error::bad_data);
        }
    }
    if (!is_run) {
      out[filled++] = value;
      continue;
    }
    if (run > total - filled) fail(error::bad_data);
    std::fill(out + filled, out + filled + run, 0);
    filled += run;
  }
}

}  // namespace wsq::detail
