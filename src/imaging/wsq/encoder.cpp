// WSQ encoder: normalise, transform, quantise, entropy-code, and lay the
// segments out in file order.
#include <algorithm>
#include <array>
#include <cmath>
#include <new>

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

// Subbands coded together in one block, and the Huffman table each block
// uses: the low-frequency block has a table of its own, the two others share
// one.
struct block_plan {
  int first;
  int end;
  int table;
};
constexpr std::array<block_plan, 3> blocks = {{{0, 19, 0}, {19, 52, 1}, {52, coded_subbands, 1}}};

// Shifts the pixels to zero mean and scales them into about -128..128; the
// frame header carries both numbers so that the decoder can undo it.
frame_header normalise(const uint8_t* pixels, size_t count, std::vector<float>& out) {
  uint64_t sum = 0;
  uint8_t lo = 255;
  uint8_t hi = 0;
  for (size_t i = 0; i < count; ++i) {
    sum += pixels[i];
    lo = std::min(lo, pixels[i]);
    hi = std::max(hi, pixels[i]);
  }
  frame_header f;
  f.shift = stored16(static_cast<double>(sum) / static_cast<double>(count));
  double spread = std::max(hi - f.shift, f.shift - lo);
  f.scale = stored16(spread / 128.0);
  if (!(f.scale > 0)) f.scale = 1;
  out.resize(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>((pixels[i] - f.shift) / f.scale);
  return f;
}

std::vector<int32_t> quantise_block(const std::vector<float>& coeffs, int width, const decomposition& d,
                                    const quantisation_table& q, const block_plan& b) {
  std::vector<int32_t> out;
  for (int k = b.first; k < b.end; ++k) {
    double bin = q.bin_width[k];
    if (!(bin > 0)) continue;
    double zero = q.zero_width[k];
    const region& r = d.subbands[k];
    for (int y = r.y; y < r.y + r.height; ++y) {
      const float* row = &coeffs[static_cast<size_t>(y) * static_cast<size_t>(width)];
      for (int x = r.x; x < r.x + r.width; ++x) out.push_back(quantise(row[x], bin, zero));
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> encode(const uint8_t* pixels, int width, int height, int ppi, float bitrate,
                            std::string_view comment) {
  if (!pixels || width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF || !std::isfinite(bitrate) ||
      !(bitrate > 0) || comment.size() > 0xFFFF - 2)
    return {};
  try {
    std::vector<float> coeffs;
    frame_header frame = normalise(pixels, static_cast<size_t>(width) * static_cast<size_t>(height), coeffs);
    frame.width = width;
    frame.height = height;

    const decomposition d = layout(width, height);
    const transform_table filters = standard_filters();
    forward_transform(coeffs, width, d, filters);
    const quantisation_table quant = design_quantiser(coeffs, width, d, bitrate);

    std::array<std::vector<coded_symbol>, blocks.size()> symbols;
    std::array<std::array<uint32_t, 256>, 2> counts{};
    for (size_t b = 0; b < blocks.size(); ++b) {
      std::vector<int32_t> q = quantise_block(coeffs, width, d, quant, blocks[b]);
      append_symbols(q.data(), q.size(), symbols[b]);
      count_symbols(symbols[b], counts[blocks[b].table]);
    }
    coeffs = {};

    std::vector<uint8_t> out;
    byte_writer w(out);
    write_marker(w, marker::soi);
    write_comment(w, nist_comment(width, height, ppi, bitrate));
    if (!comment.empty()) write_comment(w, comment);
    write_transform_table(w, filters);
    write_quantisation_table(w, quant);
    write_frame_header(w, frame);

    std::array<bool, 2> table_written{};
    for (size_t b = 0; b < blocks.size(); ++b) {
      // A block without coefficients (every subband in it dropped) is left out.
      if (symbols[b].empty()) continue;
      const int id = blocks[b].table;
      const huffman_table table = build_huffman_table(counts[id]);
      if (!table_written[id]) {
        write_huffman_table(w, id, table);
        table_written[id] = true;
      }
      write_block_header(w, id);
      bit_writer bits(out);
      write_symbols(bits, symbols[b], assign_codes(table));
      bits.flush();
    }
    write_marker(w, marker::eoi);
    return out;
  } catch (const std::bad_alloc&) {
    return {};
  } catch (const failure&) {
    return {};
  }
}

}  // namespace wsq
