// CBOR encoder (RFC 8949): every head in its shortest form and floats in the
// shortest width that keeps their value (the preferred serialisation of
// section 4.2.1). The writer only appends; the caller states the number of
// elements of each array and map before writing them, and map keys may be
// any item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

namespace codeconvertor {

class CborItem;

class CborWriter {
 public:
  CborWriter& uint(uint64_t value);
  CborWriter& integer(int64_t value);
  // A negative integer -1 - n, for the full range of major type 1.
  CborWriter& negative(uint64_t n);
  CborWriter& bytes(std::string_view value);
  CborWriter& bytes(const std::vector<uint8_t>& value);
  CborWriter& text(std::string_view value);
  CborWriter& array(uint64_t count);
  CborWriter& map(uint64_t count);
  CborWriter& tag(uint64_t number);
  CborWriter& boolean(bool value);
  CborWriter& null();
  CborWriter& undefined();
  CborWriter& simple(uint8_t value);
  CborWriter& floating(double value);
  // Tag 24 over a byte string holding already encoded CBOR.
  CborWriter& wrapped(std::string_view encoded);
  CborWriter& wrapped(const std::vector<uint8_t>& encoded);
  // Already encoded CBOR, inserted as it is.
  CborWriter& raw(std::string_view encoded);
  CborWriter& raw(const std::vector<uint8_t>& encoded);
  // A JSON value: objects become maps with text keys in the value's own key
  // order, integers integers, reals floats, null null.
  CborWriter& json(const Json::Value& value);
  // A decoded item written again in preferred form (indefinite lengths
  // become definite, chunked strings are joined).
  CborWriter& item(const CborItem& value);

  const std::string& str() const { return out_; }
  std::vector<uint8_t> vec() const { return std::vector<uint8_t>(out_.begin(), out_.end()); }
  size_t size() const { return out_.size(); }

 private:
  void head(int major, uint64_t value);
  std::string out_;
};

// Tag 24 over a byte string of the bytes.
std::string WrapEncodedCbor(std::string_view encoded);

}  // namespace codeconvertor
