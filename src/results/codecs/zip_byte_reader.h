// A bounded little-endian cursor over bytes, for the zip structures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

class ZipByteReader {
 public:
  static constexpr size_t kAll = SIZE_MAX;

  ZipByteReader(const uint8_t* start, size_t length) : start_(start), length_(length) {}

  size_t position() const { return pos_; }
  size_t remaining() const { return length_ - pos_; }
  bool atEnd() const { return pos_ >= length_; }
  const uint8_t* cursor() const { return start_ + pos_; }
  void seek(size_t position) { pos_ = position > length_ ? length_ : position; }

  uint16_t U16() {
    need(2, "Read sequence size too long");
    uint16_t v = static_cast<uint16_t>(start_[pos_] | (start_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }

  uint32_t U32() {
    need(4, "Read sequence size too long");
    uint32_t v = static_cast<uint32_t>(start_[pos_]) | (static_cast<uint32_t>(start_[pos_ + 1]) << 8) |
                 (static_cast<uint32_t>(start_[pos_ + 2]) << 16) |
                 (static_cast<uint32_t>(start_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
  }

  // Maps `n` bytes at the cursor (kAll: the rest) and moves past them.
  const uint8_t* Map(size_t n, size_t* mapped = nullptr) {
    if (n == kAll) n = remaining();
    need(n, "Map sequence size too long");
    const uint8_t* at = cursor();
    pos_ += n;
    if (mapped) *mapped = n;
    return at;
  }

  // 0 when the next 32 bits are the signature; otherwise the cursor goes
  // back to where the signature started and the answer is 3.
  int Signature(uint32_t expected) {
    size_t at = pos_;
    if (U32() == expected) return 0;
    pos_ = at;
    return 3;
  }

 private:
  void need(size_t n, const char* message) const {
    if (n > remaining()) throw std::range_error(message);
  }

  const uint8_t* start_;
  size_t length_;
  size_t pos_ = 0;
};
