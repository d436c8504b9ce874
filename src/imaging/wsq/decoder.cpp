// WSQ decoder and header reader.
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "imaging/wsq/block_coder.h"
#include "imaging/wsq/byte_io.h"
#include "imaging/wsq/huffman.h"
#include "imaging/wsq/quantiser.h"
#include "imaging/wsq/segments.h"
#include "imaging/wsq/wavelet.h"
#include "imaging/wsq/wsq.h"

namespace wsq {

namespace {

using namespace detail;

// Most coefficients one byte of entropy-coded data can stand for: a one-bit
// code for a 16-bit zero run packs 65535 zeros into 17 bits.
constexpr uint64_t max_coefficients_per_byte = 8 * (0xFFFF / 17 + 1);

// Collects what the segments read so far have supplied. An empty optional means that segment has
// not come yet, and a later table replaces an earlier one.
struct file_state {
  std::optional<transform_table> filters;
  std::optional<quantisation_table> quant;
  std::array<std::optional<huffman_table>, huffman_table_slots> tables;
  std::optional<frame_header> frame;
  int ppi = -1;
  bool ppi_seen = false;
};

// Checks only the high byte, so callers must still reject codes they do not expect.
uint16_t next_marker(byte_reader& r) {
  uint16_t m = r.u16();
  if ((m >> 8) != 0xFF) fail(error::bad_marker);
  return m;
}

// The stored length counts its own two bytes: 3 means one payload byte, and anything below 2 would
// wrap the subtraction. The outer reader moves past the whole payload at once, so bytes a segment
// reader leaves unread are skipped.
byte_reader segment_payload(byte_reader& r) {
  uint16_t length = r.u16();
  if (length < 2) fail(error::bad_segment);
  return r.sub(length - 2u);
}

// Reads a table or comment segment into the state; false for other markers.
bool read_table_segment(uint16_t m, byte_reader& r, file_state& st) {
  if (m != marker::dtt && m != marker::dqt && m != marker::dht && m != marker::drt && m != marker::com)
    return false;
  byte_reader p = segment_payload(r);
  switch (m) {
    case marker::dtt: st.filters = read_transform_table(p); break;
    case marker::dqt: st.quant = read_quantisation_table(p); break;
    case marker::dht: read_huffman_tables(p, st.tables); break;
    // The interval is read only to require its two bytes; the value is dropped.
    case marker::drt: p.u16(); break;
    default: {
      std::string_view text(reinterpret_cast<const char*>(p.data()), p.size());
      // The first comment that yields a resolution wins; later ones are ignored.
      if (auto ppi = nist_comment_ppi(text); ppi && !st.ppi_seen) {
        st.ppi = *ppi;
        st.ppi_seen = true;
      }
    }
  }
  return true;
}

// Reads from SOI through the frame header.
void read_through_frame(byte_reader& r, file_state& st) {
  if (next_marker(r) != marker::soi) fail(error::bad_marker);
  for (;;) {
    uint16_t m = next_marker(r);
    if (read_table_segment(m, r, st)) continue;
    if (m != marker::sof) fail(error::bad_marker);
    byte_reader p = segment_payload(r);
    st.frame = read_frame_header(p);
    return;
  }
}

// The subbands whose coefficients the file carries, in coding order.
std::vector<int> coded_bands(const quantisation_table& q) {
  // A zero bin width means the stream holds no coefficients for that subband. Sizing and
  // dequantising both use this list, so they stay in step.
  std::vector<int> bands;
  for (int k = 0; k < coded_subbands; ++k)
    if (q.bin_width[k] > 0) bands.push_back(k);
  return bands;
}

uint8_t to_pixel(double v) {
  // Written as a negation so that NaN also becomes 0.
  if (!(v >= 0)) return 0;
  if (v >= 255) return 255;
  // Rounds to nearest: 99.6 becomes 100. Values here are below 255, so the sum stays below 255.5
  // and fits a byte.
  return static_cast<uint8_t>(v + 0.5);
}

decoded_image decode_file(const uint8_t* data, size_t size) {
  byte_reader r(data, size);
  file_state st;
  read_through_frame(r, st);
  st.ppi_seen = true;  // the resolution counts only before the frame, as read_header() reads it
  const frame_header& frame = *st.frame;
  const uint64_t pixel_count = static_cast<uint64_t>(frame.width) * static_cast<uint64_t>(frame.height);
  // Checked on a 64-bit product before anything is allocated by image size.
  if (pixel_count > max_decode_pixels) fail(error::too_large);
  const decomposition d = layout(frame.width, frame.height);

  std::vector<int> bands;
  std::vector<int32_t> coeffs;
  size_t filled = 0;
  bool started = false;
  // Runs at the first block header, or at EOI when there is no block, because tables may still
  // arrive until then. It fixes the band list and the coefficient count for the rest of the
  // decode.
  auto start_data = [&] {
    if (!st.filters || !st.quant) fail(error::missing_table);
    if (!usable_filters(*st.filters)) fail(error::bad_segment);
    bands = coded_bands(*st.quant);
    uint64_t total = 0;
    for (int k : bands) {
      const region& b = d.subbands[k];
      total += static_cast<uint64_t>(b.width) * static_cast<uint64_t>(b.height);
    }
    // Stops a short file from claiming a huge allocation. The factor is 8 * (3855 + 1) = 30848, so
    // 100 remaining bytes allow at most 3084800 coefficients.
    if (total > r.remaining() * max_coefficients_per_byte) fail(error::truncated);
    coeffs.assign(static_cast<size_t>(total), 0);
    started = true;
  };

  for (;;) {
    uint16_t m = next_marker(r);
    // The coefficient buffer was sized from these tables, so they may not change once data has
    // started. Huffman tables may still be replaced between blocks.
    if (started && (m == marker::dtt || m == marker::dqt)) fail(error::bad_marker);
    if (read_table_segment(m, r, st)) continue;
    if (m == marker::eoi) break;
    if (m != marker::sob) fail(error::bad_marker);
    byte_reader p = segment_payload(r);
    const int id = read_block_header(p);
    if (!started) start_data();
    if (!st.tables[id]) fail(error::missing_table);
    const huffman_decoder table(*st.tables[id]);
    // Entropy-coded data has no length field, so the bit reader works on the whole file. Both
    // readers count from the same start, which lets the position be handed over and back.
    bit_reader bits(data, size, r.position());
    // The fill count carries on from block to block, so blocks need not line up with subbands.
    decode_segment(bits, table, coeffs.data(), coeffs.size(), filled);
    r.seek(bits.position());
  }
  // A file without blocks passes only if every coded bin width is zero. The table checks are still
  // needed, as the code below dereferences both tables.
  if (!started) start_data();
  if (filled != coeffs.size()) fail(error::truncated);

  std::vector<float> image(static_cast<size_t>(pixel_count), 0.0f);
  const quantisation_table& q = *st.quant;
  const size_t width = static_cast<size_t>(frame.width);
  // Walks the coefficients subband by subband and row by row, the order in which the encoder's
  // quantise_block() emits them. Subbands left out keep the zeros set above.
  size_t next = 0;
  for (int k : bands) {
    const region& b = d.subbands[k];
    const double bin = q.bin_width[k];
    const double zero = q.zero_width[k];
    for (int y = b.y; y < b.y + b.height; ++y) {
      float* row = &image[static_cast<size_t>(y) * width];
      for (int x = b.x; x < b.x + b.width; ++x) row[x] = dequantise(coeffs[next++], bin, zero, q.bin_centre);
    }
  }
  coeffs = {};
  inverse_transform(image, frame.width, d, *st.filters);

  decoded_image out;
  out.width = frame.width;
  out.height = frame.height;
  out.ppi = st.ppi;
  out.pixels.resize(image.size());
  // Undoes the encoder's normalise(): with scale 0.5 and shift 120, a sample of 20 becomes 130.
  for (size_t i = 0; i < image.size(); ++i) out.pixels[i] = to_pixel(image[i] * frame.scale + frame.shift);
  return out;
}

}  // namespace

// A null pointer is treated as empty input, so the first marker read fails and the status is
// error::truncated.
decoded_image decode(const uint8_t* data, size_t size) {
  if (!data) size = 0;
  try {
    return decode_file(data, size);
  } catch (const failure& f) {
    decoded_image out;
    out.status = f.kind;
    return out;
  } catch (const std::bad_alloc&) {
    decoded_image out;
    out.status = error::out_of_memory;
    return out;
  }
}

// Stops after the frame header, so it also reports dimensions that decode() refuses as too large.
header_info read_header(const uint8_t* data, size_t size) {
  header_info info;
  if (!data) size = 0;
  try {
    byte_reader r(data, size);
    file_state st;
    read_through_frame(r, st);
    info.width = st.frame->width;
    info.height = st.frame->height;
    info.ppi = st.ppi;
  } catch (const failure& f) {
    info = header_info{};
    info.status = f.kind;
  } catch (const std::bad_alloc&) {
    info = header_info{};
    info.status = error::out_of_memory;
  }
  return info;
}

}  // namespace wsq
