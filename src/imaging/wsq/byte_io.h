// Big-endian byte writing and bounds-checked reading for WSQ segments, the
// marker codes, and the internal failure that decoding throws and the public
// functions turn into an error value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/wsq/wsq.h"

namespace wsq::detail {

namespace marker {
inline constexpr uint16_t soi = 0xFFA0;  // start of image
inline constexpr uint16_t eoi = 0xFFA1;  // end of image
inline constexpr uint16_t sof = 0xFFA2;  // frame header
inline constexpr uint16_t sob = 0xFFA3;  // block header
inline constexpr uint16_t dtt = 0xFFA4;  // transform table
inline constexpr uint16_t dqt = 0xFFA5;  // quantisation table
inline constexpr uint16_t dht = 0xFFA6;  // Huffman table
inline constexpr uint16_t drt = 0xFFA7;  // restart interval
inline constexpr uint16_t com = 0xFFA8;  // comment
inline constexpr uint16_t rst_first = 0xFFB0;
inline constexpr uint16_t rst_last = 0xFFB7;
}  // namespace marker

struct failure {
  error kind;
};

[[noreturn]] inline void fail(error kind) { throw failure{kind}; }

class byte_writer {
 public:
  explicit byte_writer(std::vector<uint8_t>& out) : out_(out) {}

  void u8(uint32_t v) { out_.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    u8(v >> 8);
    u8(v);
  }
  void u32(uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  }
  void bytes(const void* p, size_t n) {
    auto b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  size_t size() const { return out_.size(); }
  // Fills in a 16-bit value written earlier as a placeholder (segment lengths).
  void patch_u16(size_t at, uint32_t v) {
    out_[at] = static_cast<uint8_t>(v >> 8);
    out_[at + 1] = static_cast<uint8_t>(v);
  }
  std::vector<uint8_t>& buffer() { return out_; }

 private:
  std::vector<uint8_t>& out_;
};

// Reads within [data, data + size); reading past the end throws
// failure{error::truncated}.
class byte_reader {
 public:
  byte_reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t u8() {
    need(1);
    return data_[pos_++];
  }
  uint16_t u16() {
    need(2);
    uint16_t v = static_cast<uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  uint32_t u32() {
    uint32_t hi = u16();
    return hi << 16 | u16();
  }
  // A reader over the next n bytes, which this reader then skips.
  byte_reader sub(size_t n) {
    need(n);
    byte_reader r(data_ + pos_, n);
    pos_ += n;
    return r;
  }
  void skip(size_t n) {
    need(n);
    pos_ += n;
  }
  size_t remaining() const { return size_ - pos_; }
  size_t position() const { return pos_; }
  void seek(size_t pos) { pos_ = pos <= size_ ? pos : size_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void need(size_t n) const {
    if (n > size_ - pos_) fail(error::truncated);
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace wsq::detail
