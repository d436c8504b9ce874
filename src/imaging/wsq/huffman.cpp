// WSQ Huffman tables and bit I/O.
#include "imaging/wsq/huffman.h"

#include <algorithm>
#include <climits>

namespace wsq::detail {

namespace {
constexpr int reserved = 256;  // stands in for the all-ones code word
constexpr int max_length = 16;
}  // namespace

huffman_table build_huffman_table(const std::array<uint32_t, 256>& counts) {
  std::array<uint64_t, reserved + 1> freq{};
  std::copy(counts.begin(), counts.end(), freq.begin());
  freq[reserved] = 1;
  std::array<int, reserved + 1> size{};
  std::array<int, reserved + 1> next{};  // links the members of each merged subtree
  next.fill(-1);

  // Merge the two rarest entries until one is left; ties go to the higher
  // symbol so that the reserved entry gets one of the longest codes.
  auto rarest = [&freq](int except) {
    int found = -1;
    uint64_t least = UINT64_MAX;
    for (int i = 0; i <= reserved; ++i)
      if (i != except && freq[i] && freq[i] <= least) least = freq[found = i];
    return found;
  };
  for (;;) {
    int c1 = rarest(-1);
    int c2 = rarest(c1);
    if (c2 < 0) break;
    freq[c1] += freq[c2];
    freq[c2] = 0;
    for (++size[c1]; next[c1] >= 0; ++size[c1]) c1 = next[c1];
    next[c1] = c2;
    for (++size[c2]; next[c2] >= 0; ++size[c2]) c2 = next[c2];
  }

  std::array<int, reserved + 2> bits{};
  for (int s : size)
    if (s > 0) ++bits[s];
  // Shorten codes longer than 16 bits: two codes of the longest length give
  // way to one a bit shorter, and a shorter leaf becomes the parent of both.
  for (int i = reserved + 1; i > max_length; --i) {
    while (bits[i] > 0) {
      int j = i - 2;
      while (bits[j] == 0) --j;
      bits[i] -= 2;
      ++bits[i - 1];
      bits[j + 1] += 2;
      --bits[j];
    }
  }
  int longest = max_length;
  while (longest > 0 && bits[longest] == 0) --longest;
  if (longest > 0) --bits[longest];  // the reserved code

  huffman_table t;
  for (int len = 1; len <= max_length; ++len) t.counts[len - 1] = static_cast<uint8_t>(bits[len]);
  // Symbols in order of their unlimited code lengths, which the limiting
  // above keeps.
  for (int len = 1; len <= reserved + 1; ++len)
    for (int sym = 0; sym < reserved; ++sym)
      if (size[sym] == len) t.values.push_back(static_cast<uint8_t>(sym));
  return t;
}

std::array<code_word, 256> assign_codes(const huffman_table& t) {
  std::array<code_word, 256> codes{};
  uint32_t code = 0;
  size_t k = 0;
  for (int len = 1; len <= max_length; ++len) {
    for (int i = 0; i < t.counts[len - 1]; ++i, ++code, ++k) {
      if (k >= t.values.size() || code >= (1u << len)) fail(error::bad_segment);
      codes[t.values[k]] = code_word{static_cast<uint16_t>(code), static_cast<uint8_t>(len)};
    }
    code <<= 1;
  }
  return codes;
}

void bit_writer::emit(uint8_t b) {
  out_.push_back(b);
  if (b == 0xFF) out_.push_back(0);
}

void bit_writer::put(uint32_t bits, int count) {
  for (int i = count - 1; i >= 0; --i) {
    acc_ = acc_ << 1 | ((bits >> i) & 1);
    if (++filled_ == 8) {
      emit(static_cast<uint8_t>(acc_));
      acc_ = 0;
      filled_ = 0;
    }
  }
}

void bit_writer::flush() {
  if (filled_ > 0) put(0xFF, 8 - filled_);
}

int bit_reader::bit() {
  if (left_ == 0) {
    if (pos_ >= size_) fail(error::truncated);
    uint8_t b = data_[pos_];
    if (b == 0xFF) {
      if (pos_ + 1 >= size_) fail(error::truncated);
      if (data_[pos_ + 1] != 0) return -1;
      ++pos_;
    }
    ++pos_;
    byte_ = b;
    left_ = 8;
  }
  --left_;
  return (byte_ >> left_) & 1;
}

uint32_t bit_reader::bits(int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) {
    int b = bit();
    if (b < 0) fail(error::bad_data);
    v = v << 1 | static_cast<uint32_t>(b);
  }
  return v;
}

void bit_reader::seek_marker() {
  left_ = 0;
  // A marker is 0xFF followed by neither a stuffed zero nor another 0xFF fill byte.
  auto at_marker = [this] { return data_[pos_] == 0xFF && data_[pos_ + 1] != 0 && data_[pos_ + 1] != 0xFF; };
  while (pos_ + 1 < size_ && !at_marker()) ++pos_;
  if (pos_ + 1 >= size_) fail(error::truncated);
}

huffman_decoder::huffman_decoder(const huffman_table& t) : values_(t.values) {
  int32_t code = 0;
  int32_t index = 0;
  for (int len = 1; len <= max_length; ++len) {
    int n = t.counts[len - 1];
    first_index_[len] = index;
    min_code_[len] = code;
    max_code_[len] = n ? code + n - 1 : -1;
    code += n;
    index += n;
    if (code > (1 << len)) fail(error::bad_segment);
    code <<= 1;
  }
  if (static_cast<size_t>(index) != values_.size()) fail(error::bad_segment);
}

huffman_decoder::result huffman_decoder::decode(bit_reader& r) const {
  int32_t code = 0;
  bool ones = true;
  for (int len = 1; len <= max_length; ++len) {
    int b = r.bit();
    if (b < 0) return {-1, len - 1, ones};
    code = code << 1 | b;
    ones = ones && b;
    if (code <= max_code_[len]) return {values_[first_index_[len] + code - min_code_[len]], len, ones};
  }
  fail(error::bad_data);
}

}  // namespace wsq::detail
