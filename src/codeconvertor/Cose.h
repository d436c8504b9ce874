// CBOR items (RFC 8949) read through libcbor, the COSE_Sign1 signature input
// (RFC 9052) and the Ed25519 check of signed payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <json/value.h>

struct cbor_item_t;

namespace codeconvertor {

class CborWriter;

// A failure of the checked reads below, with the texts callers match:
// "Key not found", "Not an object", "Not a byte string", "Not a string",
// "Not an integer", "Not a boolean", "Not an array", "Cannot convert to map",
// "Cannot convert to vector", "Cannot decode CBOR".
class CborError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Nesting depth (arrays, maps and tags) accepted when reading CBOR.
inline constexpr size_t kCborMaxDepth = 1024;

// A decoded CBOR item, shared and read-only. An item taken out of another
// keeps the whole decoded tree alive. A default item is null ("absent").
class CborItem {
 public:
  CborItem() = default;

  // The first item of the bytes; null when they hold no well-formed item,
  // nest deeper than maxDepth or declare more elements or bytes than they
  // carry. Bytes after the item are ignored.
  static CborItem Decode(const uint8_t* bytes, size_t size, size_t maxDepth = kCborMaxDepth);
  static CborItem Decode(const std::string& bytes, size_t maxDepth = kCborMaxDepth);
  // Decode, or CborError "Cannot decode CBOR" instead of a null item.
  static CborItem DecodeOrThrow(const uint8_t* bytes, size_t size, size_t maxDepth = kCborMaxDepth);
  static CborItem DecodeOrThrow(const std::string& bytes, size_t maxDepth = kCborMaxDepth);

  explicit operator bool() const { return item_ != nullptr; }

  // Semantic tags are looked through by every accessor below.
  bool isArray() const;
  bool isMap() const;
  bool isBytes() const;
  bool isText() const;
  bool isInteger() const;
  bool isBool() const;
  bool isNull() const;
  // The number of the outermost tag, or -1 for an untagged item.
  int64_t tagNumber() const;
  // Elements of an array, pairs of a map, else 0.
  size_t size() const;
  // The array element, or null.
  CborItem at(size_t index) const;
  // The value of the first pair whose key reads as that text (integer keys
  // as their decimal text), or null; null for anything but a map.
  CborItem member(std::string_view key) const;
  bool hasMember(std::string_view key) const { return static_cast<bool>(member(key)); }
  // The bytes of a byte string, the UTF-8 of a text string (chunks joined);
  // empty for other items.
  std::string bytes() const;
  std::string text() const { return bytes(); }

  // Checked reads: the value, or CborError with the text given above.
  std::string asBytes() const;  // "Not a byte string"
  std::string asText() const;   // "Not a string"
  // Integers that fit in 64 bits signed; "Not an integer" otherwise.
  int64_t asInteger() const;
  bool asBool() const;  // "Not a boolean"
  // The member of a map: "Not an object" for anything else, "Key not found"
  // when no key reads as that text.
  CborItem get(std::string_view key) const;
  // The elements of an array: "Not an array".
  std::vector<CborItem> asArray() const;
  // The pairs of a map whose keys read as text (integers as decimal text),
  // in the received order: "Cannot convert to map" for anything else.
  std::vector<std::pair<std::string, CborItem>> asMap() const;
  // Every pair of a map, keys as items, in the received order; empty for
  // anything else.
  std::vector<std::pair<CborItem, CborItem>> entries() const;
  // The texts of an array of text strings: "Cannot convert to vector".
  std::vector<std::string> asTextList() const;

  // The item written again in preferred form (tags kept).
  std::string encode() const;
  void encodeTo(CborWriter& writer) const;

  // The item as JSON: integer map keys as decimal texts, byte strings as
  // unpadded Base64url, undefined and simple values as null.
  Json::Value toJson() const;

 private:
  explicit CborItem(std::shared_ptr<cbor_item_t> item) : item_(std::move(item)) {}
  // The item with its tags removed (aliasing the same tree).
  CborItem untagged() const;
  CborItem child(cbor_item_t* item) const;

  std::shared_ptr<cbor_item_t> item_;
};

// The CBOR encoding of the COSE_Sign1 signature input: the array of
// "Signature1", the protected-header bytes, the external data and the
// payload bytes.
std::string EncodeSigStructure1(const std::string& protectedHeader, const std::string& payload,
                                const std::string& externalData = std::string());

// Ed25519 with a raw 32-byte public key: 1 valid, 0 invalid, 2 when the key
// cannot be used.
int32_t VerifyEd25519(const std::string& signature, const std::string& data, const std::vector<uint8_t>& key);

}  // namespace codeconvertor
