// CBOR items (RFC 8949) read through libcbor, the COSE_Sign1 signature input
// (RFC 9052) and the Ed25519 check of signed payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

struct cbor_item_t;

namespace codeconvertor {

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

  explicit operator bool() const { return item_ != nullptr; }

  // Semantic tags are looked through by every accessor below.
  bool isArray() const;
  bool isMap() const;
  bool isBytes() const;
  bool isText() const;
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
