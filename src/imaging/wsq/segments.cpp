// WSQ table and header segments.
#include "imaging/wsq/segments.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace wsq::detail {

namespace {

// Writes the WSQ segments and reads them back field by field, so the order in each writer must
// match its reader. A writer reserves the length, emits the payload and then patches the length
// in, while a reader expects to be given just the payload. Real numbers travel as an integer with
// a decimal exponent, and both directions go through scaled_value. Malformed fields end in a
// thrown failure instead of a return value.
constexpr uint32_t max16 = 0xFFFF;
constexpr uint32_t max32 = 0xFFFFFFFF;

// Starts a segment; returns where its length goes once the payload is known.
size_t begin_segment(byte_writer& w, uint16_t marker) {
  w.u16(marker);
  size_t at = w.size();
  w.u16(0);
  return at;
}

// The length runs from its own field to the end of the payload and leaves out the marker: a
// one-byte block header gets 3. It has 16 bits, so a payload must not exceed 65533 bytes.
void end_segment(byte_writer& w, size_t at) { w.patch_u16(at, static_cast<uint32_t>(w.size() - at)); }

// No sign is stored; a negative value would come back positive.
void write_scaled16(byte_writer& w, double v) {
  scaled_value s = to_scaled(v, max16);
  w.u8(s.exponent);
  w.u16(s.integer);
}

double read_scaled16(byte_reader& r) {
  scaled_value s;
  s.exponent = r.u8();
  s.integer = r.u16();
  return s.value();
}

// Writes only the centre tap and those after it, as the filter is taken to be symmetric: 9 taps
// give indices 4 to 8. The sign needs its own byte because to_scaled() drops it.
void write_filter_half(byte_writer& w, const std::vector<double>& taps) {
  size_t centre = taps.size() / 2;
  for (size_t i = centre; i < taps.size(); ++i) {
    scaled_value s = to_scaled(taps[i], max32);
    w.u8(taps[i] < 0 ? 1 : 0);
    w.u8(s.exponent);
    w.u32(s.integer);
  }
}

std::vector<double> read_filter_half(byte_reader& r, int length) {
  // Mirroring about a centre tap needs an odd length.
  if (length < 1 || length % 2 == 0) fail(error::bad_segment);
  int half = (length + 1) / 2;
  std::vector<double> taps(static_cast<size_t>(length));
  for (int k = 0; k < half; ++k) {
    uint8_t sign = r.u8();
    scaled_value s;
    s.exponent = r.u8();
    s.integer = r.u32();
    if (sign > 1) fail(error::bad_segment);
    double v = sign ? -s.value() : s.value();
    // For length 9, half is 5: k = 0 sets the centre tap 4 twice, and k = 4 sets taps 8 and 0.
    taps[half - 1 + k] = v;
    taps[half - 1 - k] = v;
  }
  return taps;
}

}  // namespace

double scaled_value::value() const { return integer / std::pow(10.0, exponent); }

// Picks the largest exponent whose rounded integer still fits, to keep the most digits. With a
// limit of 65535, 0.44 becomes 44000 with exponent 5, since 440000 would not fit.
scaled_value to_scaled(double v, uint32_t max_integer) {
  v = std::fabs(v);
  scaled_value s;
  if (!(v > 0) || !std::isfinite(v)) return s;
  // Too large even without scaling, so it saturates: 70000 is stored as 65535 under the 16-bit
  // limit.
  if (std::round(v) > max_integer) {
    s.integer = max_integer;
    return s;
  }
  double x = v;
  // The exponent is stored in one byte, hence the stop at 255 for tiny values.
  while (s.exponent < 255 && std::round(x * 10) <= max_integer) {
    x *= 10;
    ++s.exponent;
  }
  s.integer = static_cast<uint32_t>(std::round(x));
  return s;
}

// Gives the value a reader will get back, so the encoder can compute with the same number:
// 127.123456 becomes 127.12.
double stored16(double v) { return to_scaled(v, max16).value(); }

void write_marker(byte_writer& w, uint16_t marker) { w.u16(marker); }

void write_transform_table(byte_writer& w, const transform_table& t) {
  size_t at = begin_segment(w, marker::dtt);
  w.u8(static_cast<uint32_t>(t.lowpass.size()));
  w.u8(static_cast<uint32_t>(t.highpass.size()));
  write_filter_half(w, t.lowpass);
  write_filter_half(w, t.highpass);
  end_segment(w, at);
}

void write_quantisation_table(byte_writer& w, const quantisation_table& q) {
  size_t at = begin_segment(w, marker::dqt);
  write_scaled16(w, q.bin_centre);
  // Every entry is written, even those with zero width, because the reader expects a fixed number.
  for (int k = 0; k < subband_count; ++k) {
    write_scaled16(w, q.bin_width[k]);
    write_scaled16(w, q.zero_width[k]);
  }
  end_segment(w, at);
}

void write_huffman_table(byte_writer& w, int id, const huffman_table& t) {
  size_t at = begin_segment(w, marker::dht);
  w.u8(static_cast<uint32_t>(id));
  // The number of values is not stored; the reader gets it by summing these counts.
  for (uint8_t c : t.counts) w.u8(c);
  w.bytes(t.values.data(), t.values.size());
  end_segment(w, at);
}

void write_frame_header(byte_writer& w, const frame_header& f) {
  size_t at = begin_segment(w, marker::sof);
  w.u8(static_cast<uint32_t>(f.black));
  w.u8(static_cast<uint32_t>(f.white));
  w.u16(static_cast<uint32_t>(f.height));
  w.u16(static_cast<uint32_t>(f.width));
  write_scaled16(w, f.shift);
  write_scaled16(w, f.scale);
  w.u8(static_cast<uint32_t>(f.encoder));
  w.u16(static_cast<uint32_t>(f.software));
  end_segment(w, at);
}

void write_block_header(byte_writer& w, int table_id) {
  size_t at = begin_segment(w, marker::sob);
  w.u8(static_cast<uint32_t>(table_id));
  end_segment(w, at);
}

void write_comment(byte_writer& w, std::string_view text) {
  size_t at = begin_segment(w, marker::com);
  w.bytes(text.data(), text.size());
  end_segment(w, at);
}

transform_table read_transform_table(byte_reader& r) {
  int lo = r.u8();
  int hi = r.u8();
  transform_table t;
  t.lowpass = read_filter_half(r, lo);
  t.highpass = read_filter_half(r, hi);
  return t;
}

quantisation_table read_quantisation_table(byte_reader& r) {
  quantisation_table q;
  q.bin_centre = read_scaled16(r);
  for (int k = 0; k < subband_count; ++k) {
    q.bin_width[k] = read_scaled16(r);
    q.zero_width[k] = read_scaled16(r);
  }
  return q;
}

void read_huffman_tables(byte_reader& r,
                         std::array<std::optional<huffman_table>, huffman_table_slots>& tables) {
  // One segment may hold several tables, so this repeats until the payload is used up. A repeated
  // id replaces the earlier table.
  do {
    int id = r.u8();
    if (id >= huffman_table_slots) fail(error::bad_segment);
    huffman_table t;
    size_t total = 0;
    for (auto& c : t.counts) {
      c = r.u8();
      total += c;
    }
    // Symbols are single bytes, so more than 256 cannot be distinct. Whether the code lengths fit
    // together is checked later by huffman_decoder.
    if (total == 0 || total > 256) fail(error::bad_segment);
    t.values.resize(total);
    for (auto& v : t.values) v = r.u8();
    tables[id] = std::move(t);
  } while (r.remaining() > 0);
}

frame_header read_frame_header(byte_reader& r) {
  frame_header f;
  f.black = r.u8();
  f.white = r.u8();
  f.height = r.u16();
  f.width = r.u16();
  f.shift = read_scaled16(r);
  f.scale = read_scaled16(r);
  f.encoder = r.u8();
  f.software = r.u16();
  if (f.width == 0 || f.height == 0) fail(error::bad_segment);
  return f;
}

int read_block_header(byte_reader& r) {
  int id = r.u8();
  // The caller indexes its table array with this id, so the range must be checked here.
  if (id >= huffman_table_slots) fail(error::bad_segment);
  return id;
}

std::string nist_comment(int width, int height, int ppi, double bitrate) {
  std::string lines = fmt::format("PIX_WIDTH {}\nPIX_HEIGHT {}\nPIX_DEPTH 8\n", width, height);
  // Counts the lines including the NIST_COM line itself: 9 with a PPI line, 8 without.
  int count = 9;
  if (ppi >= 0)
    lines += fmt::format("PPI {}\n", ppi);
  else
    --count;
  lines += fmt::format("LOSSY 1\nCOLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE {:.6f}\n", bitrate);
  return fmt::format("NIST_COM {}\n", count) + lines;
}

std::optional<int> nist_comment_ppi(std::string_view text) {
  constexpr std::string_view head = "NIST_COM";
  if (text.substr(0, head.size()) != head) return std::nullopt;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline; the text then becomes empty and the loop ends.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    constexpr std::string_view name = "PPI ";
    if (line.substr(0, name.size()) != name) continue;
    line.remove_prefix(name.size());
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    int ppi = 0;
    // Parsing stops at the first character that is not part of the integer, so "500.0" gives 500.
    // If no number follows, the search ends without trying later lines.
    auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), ppi);
    if (ec == std::errc{}) return ppi;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace wsq::detail
