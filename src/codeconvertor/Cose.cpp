// CBOR items through libcbor, the COSE_Sign1 signature input and Ed25519.
#include "codeconvertor/Cose.h"

#include <cbor.h>
#include <openssl/evp.h>

#include <limits>

#include "codeconvertor/CborWriter.h"

#include "results/codecs/base64.h"

namespace codeconvertor {

namespace {

// One item head: major type, additional information and its argument.
struct Head {
  // The top three bits of the first byte, 0 to 7, which decide how the rest of the head is read.
  int major = 0;
  // The low five bits: below 24 the argument itself, 24 to 27 the size of the argument that
  // follows, 31 an indefinite length or a break.
  int info = 0;
  // A number, a byte length, an element count or a tag number, depending on the major type; 0 when
  // info is 31.
  uint64_t value = 0;
};

// Moves pos past the head on success. For example 0x19 0x01 0x00 splits into major 0 and info 25,
// so two argument bytes follow and the value becomes 256.
bool ReadHead(const uint8_t* bytes, size_t size, size_t& pos, Head& head) {
  if (pos >= size) return false;
  const uint8_t first = bytes[pos++];
  head.major = first >> 5;
  head.info = first & 0x1F;
  if (head.info < 24) {
    head.value = static_cast<uint64_t>(head.info);
    return true;
  }
  // Indefinite length carries no argument. Callers have to test info themselves, because the value
  // 0 alone looks like an empty item.
  if (head.info == 31) {
    head.value = 0;
    return true;
  }
  // 28 to 30 are reserved in CBOR and have no argument size, so the item is refused before the
  // shift below.
  if (head.info > 27) return false;
  const size_t length = size_t{1} << (head.info - 24);
  // pos never passes size, so the subtraction cannot wrap; adding length to pos instead would need
  // its own overflow check.
  if (size - pos < length) return false;
  head.value = 0;
  for (size_t i = 0; i < length; ++i) head.value = (head.value << 8) | bytes[pos++];
  return true;
}

// Walks one item without building it, so that libcbor is only handed bytes
// whose declared counts and lengths fit in the input (a declared count of
// billions of elements would otherwise be allocated up front) and whose
// nesting stays within the limit. Notes where a tag 6 to 20 is written in
// its one-byte head (libcbor 0.8 refuses those, COSE_Sign1 is tag 18).
bool ScanItem(const uint8_t* bytes, size_t size, size_t& pos, size_t depth, size_t maxDepth,
              std::vector<size_t>& shortTags) {
  Head head;
  if (!ReadHead(bytes, size, pos, head)) return false;
  switch (head.major) {
    case 0:
    case 1:
      return head.info != 31;
    case 2:
    case 3:
      if (head.info != 31) {
        // Compared as 64-bit values before the cast, so a huge declared length is refused rather
        // than truncated or added to pos.
        if (head.value > size - pos) return false;
        pos += static_cast<size_t>(head.value);
        return true;
      }
      for (;;) {  // chunks of the same major type, each of definite length
        if (pos >= size) return false;
        if (bytes[pos] == 0xFF) {
          ++pos;
          return true;
        }
        Head chunk;
        // A chunk of the other string type or a nested indefinite string ends the scan here, which
        // is why StringBytes meets only definite chunks.
        if (!ReadHead(bytes, size, pos, chunk) || chunk.major != head.major || chunk.info == 31) return false;
        if (chunk.value > size - pos) return false;
        pos += static_cast<size_t>(chunk.value);
      }
    case 4:
    case 5: {
      if (depth + 1 > maxDepth) return false;
      // A map entry is two items, key and value, so counts and loops are scaled by this factor.
      const uint64_t per = head.major == 5 ? 2 : 1;
      if (head.info == 31) {
        for (;;) {
          if (pos >= size) return false;
          // The break is looked for only where a new element or pair may start. A break in place
          // of a map value reaches the default case and is refused, so a map with an odd number of
          // items fails.
          if (bytes[pos] == 0xFF) {
            ++pos;
            return true;
          }
          for (uint64_t k = 0; k < per; ++k)
            if (!ScanItem(bytes, size, pos, depth + 1, maxDepth, shortTags)) return false;
        }
      }
      // Every element takes at least one byte.
      if (head.value > (size - pos) / per) return false;
      // The product cannot overflow, since the check above bounds the count by the remaining
      // bytes. With 3 bytes left, a map may declare at most one pair.
      for (uint64_t k = 0; k < head.value * per; ++k)
        if (!ScanItem(bytes, size, pos, depth + 1, maxDepth, shortTags)) return false;
      return true;
    }
    case 6:
      if (head.info == 31 || depth + 1 > maxDepth) return false;
      // These infos are below 24, so the head is a single byte and pos - 1 is its offset. Parents
      // are noted before their content, which keeps the offsets in ascending order.
      if (head.info >= 6 && head.info <= 20) shortTags.push_back(pos - 1);
      return ScanItem(bytes, size, pos, depth + 1, maxDepth, shortTags);
    default:  // 7: simple values and floats; a lone "break" is no item
      return head.info != 31;
  }
}

// Serves as the deleter of the shared tree. The null test is needed because cbor_decref
// dereferences what it is given, and it clears only this local copy of the pointer.
void Release(cbor_item_t* item) {
  if (item != nullptr) cbor_decref(&item);
}

// The bytes of a string item, definite or chunked.
std::string StringBytes(const cbor_item_t* item) {
  // Anything that is neither kind of string gives an empty result, so callers that must tell that
  // from an empty string check the type first.
  const bool binary = cbor_isa_bytestring(item);
  if (!binary && !cbor_isa_string(item)) return {};
  const bool definite = binary ? cbor_bytestring_is_definite(item) : cbor_string_is_definite(item);
  if (definite) {
    const unsigned char* data = binary ? cbor_bytestring_handle(item) : cbor_string_handle(item);
    const size_t length = binary ? cbor_bytestring_length(item) : cbor_string_length(item);
    return data != nullptr ? std::string(reinterpret_cast<const char*>(data), length) : std::string();
  }
  std::string joined;
  cbor_item_t** chunks = binary ? cbor_bytestring_chunks_handle(item) : cbor_string_chunks_handle(item);
  const size_t count = binary ? cbor_bytestring_chunk_count(item) : cbor_string_chunk_count(item);
  for (size_t i = 0; i < count; ++i) joined += StringBytes(chunks[i]);
  return joined;
}

// Strips nested tags until a plain item is reached. The result is a borrowed pointer, valid only
// while the tree that holds the tag lives.
const cbor_item_t* Untag(const cbor_item_t* item) {
  while (item != nullptr && cbor_isa_tag(item)) {
    cbor_item_t* inner = cbor_tag_item(item);  // counted reference: give it back
    const cbor_item_t* raw = inner;
    cbor_decref(&inner);  // the tag still holds the item
    item = raw;
  }
  return item;
}

// The text of a map key: a text string as it is, an integer in decimal.
bool KeyText(const cbor_item_t* key, std::string& text) {
  key = Untag(key);
  if (cbor_isa_string(key)) {
    text = StringBytes(key);
    return true;
  }
  // The integer key 1 and the text key "1" both become "1", so lookups by text cannot tell them
  // apart.
  if (cbor_isa_uint(key)) {
    text = std::to_string(cbor_get_int(key));
    return true;
  }
  if (cbor_isa_negint(key)) {
    const uint64_t n = cbor_get_int(key);  // the value is -1 - n
    // A stored n of 0 gives "-1". At the largest n, n + 1 would wrap to 0 and give "-0", so that
    // value is spelled out.
    text = n == std::numeric_limits<uint64_t>::max() ? "-18446744073709551616" : "-" + std::to_string(n + 1);
    return true;
  }
  return false;
}

std::string Base64UrlUnpadded(const std::string& bytes) {
  Base64Encoder encoder(std::vector<uint8_t>(bytes.begin(), bytes.end()), 1);
  std::string text = encoder.Result();
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// Recursion goes no deeper than the nesting limit that ScanItem enforced when the tree was
// decoded.
Json::Value ToJson(const cbor_item_t* item) {
  item = Untag(item);
  if (item == nullptr) return Json::Value();
  switch (cbor_typeof(item)) {
    case CBOR_TYPE_UINT:
      return Json::Value(static_cast<Json::UInt64>(cbor_get_int(item)));
    case CBOR_TYPE_NEGINT: {
      const uint64_t n = cbor_get_int(item);
      // Up to n = 2^63 - 1 the result fits, the last being -2^63. Larger n would overflow the
      // signed type and become a double, which may lose low digits.
      if (n > static_cast<uint64_t>(std::numeric_limits<Json::Int64>::max())) return Json::Value(-1.0 - static_cast<double>(n));
      return Json::Value(static_cast<Json::Int64>(-1 - static_cast<Json::Int64>(n)));
    }
    case CBOR_TYPE_BYTESTRING:
      return Json::Value(Base64UrlUnpadded(StringBytes(item)));
    case CBOR_TYPE_STRING:
      return Json::Value(StringBytes(item));
    case CBOR_TYPE_ARRAY: {
      Json::Value array(Json::arrayValue);
      cbor_item_t** elements = cbor_array_handle(item);
      for (size_t i = 0; i < cbor_array_size(item); ++i) array.append(ToJson(elements[i]));
      return array;
    }
    case CBOR_TYPE_MAP: {
      Json::Value object(Json::objectValue);
      struct cbor_pair* pairs = cbor_map_handle(item);
      for (size_t i = 0; i < cbor_map_size(item); ++i) {
        std::string key;
        if (!KeyText(pairs[i].key, key)) continue;  // keys that are no text or integer are left out
        // The first of several equal keys wins, the same choice that member() makes.
        if (!object.isMember(key)) object[key] = ToJson(pairs[i].value);
      }
      return object;
    }
    case CBOR_TYPE_FLOAT_CTRL:
      // libcbor's control-value accessors assert on floats: width first.
      if (cbor_float_get_width(item) != CBOR_FLOAT_0) return Json::Value(cbor_float_get_float(item));
      if (cbor_ctrl_value(item) == CBOR_CTRL_TRUE) return Json::Value(true);
      if (cbor_ctrl_value(item) == CBOR_CTRL_FALSE) return Json::Value(false);
      return Json::Value();
    default:
      return Json::Value();
  }
}

}  // namespace

CborItem CborItem::Decode(const uint8_t* bytes, size_t size, size_t maxDepth) {
  if (bytes == nullptr || size == 0) return {};
  size_t end = 0;
  std::vector<size_t> shortTags;
  // On success end is the offset just past the first item, and only that range is copied or handed
  // on.
  if (!ScanItem(bytes, size, end, 0, maxDepth, shortTags)) return {};
  // The same tags in their two-byte heads (0xD8, value), which every
  // decoder reads alike.
  std::vector<uint8_t> rewritten;
  if (!shortTags.empty()) {
    // Each rewritten tag grows by exactly one byte, so this is the final size. Tag 18, for
    // instance, changes from 0xD2 to 0xD8 0x12.
    rewritten.reserve(end + shortTags.size());
    size_t from = 0;
    // Copies the stretch before each tag, then the longer head. This relies on the offsets being
    // ascending, as ScanItem delivers them.
    for (size_t at : shortTags) {
      rewritten.insert(rewritten.end(), bytes + from, bytes + at);
      rewritten.push_back(0xD8);
      rewritten.push_back(static_cast<uint8_t>(bytes[at] & 0x1F));
      from = at + 1;
    }
    rewritten.insert(rewritten.end(), bytes + from, bytes + end);
    // rewritten is declared outside this block so that the pointer is still valid when cbor_load
    // reads from it.
    bytes = rewritten.data();
    end = rewritten.size();
  }
  struct cbor_load_result result {};
  cbor_item_t* item = cbor_load(bytes, end, &result);
  if (item == nullptr || result.error.code != CBOR_ERR_NONE) {
    Release(item);
    return {};
  }
  // Hands the one reference from cbor_load to the shared pointer, so the tree is released once,
  // when the last CborItem pointing into it goes away.
  return CborItem(std::shared_ptr<cbor_item_t>(item, &Release));
}

CborItem CborItem::Decode(const std::string& bytes, size_t maxDepth) {
  return Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), maxDepth);
}

// The aliasing constructor shares the count of item_ but points at the inner item. No libcbor
// reference is taken, so item must belong to the same tree.
CborItem CborItem::child(cbor_item_t* item) const {
  if (item == nullptr) return {};
  return CborItem(std::shared_ptr<cbor_item_t>(item_, item));
}

CborItem CborItem::untagged() const {
  if (!item_) return {};
  return child(const_cast<cbor_item_t*>(Untag(item_.get())));
}

// The type tests share this pattern: tags are stripped, and an absent item answers false before
// any libcbor call dereferences it.
bool CborItem::isArray() const {
  const CborItem plain = untagged();
  return plain && cbor_isa_array(plain.item_.get());
}

bool CborItem::isMap() const {
  const CborItem plain = untagged();
  return plain && cbor_isa_map(plain.item_.get());
}

bool CborItem::isBytes() const {
  const CborItem plain = untagged();
  return plain && cbor_isa_bytestring(plain.item_.get());
}

bool CborItem::isText() const {
  const CborItem plain = untagged();
  return plain && cbor_isa_string(plain.item_.get());
}

size_t CborItem::size() const {
  const CborItem plain = untagged();
  if (!plain) return 0;
  if (cbor_isa_array(plain.item_.get())) return cbor_array_size(plain.item_.get());
  if (cbor_isa_map(plain.item_.get())) return cbor_map_size(plain.item_.get());
  return 0;
}

// The element is returned with its own tags; only those around the array are removed.
CborItem CborItem::at(size_t index) const {
  const CborItem plain = untagged();
  if (!plain || !cbor_isa_array(plain.item_.get()) || index >= cbor_array_size(plain.item_.get())) return {};
  return child(cbor_array_handle(plain.item_.get())[index]);
}

// A linear scan over the pairs in their stored order. Keys that KeyText cannot read are passed
// over rather than ending the search.
CborItem CborItem::member(std::string_view key) const {
  const CborItem plain = untagged();
  if (!plain || !cbor_isa_map(plain.item_.get())) return {};
  struct cbor_pair* pairs = cbor_map_handle(plain.item_.get());
  for (size_t i = 0; i < cbor_map_size(plain.item_.get()); ++i) {
    std::string text;
    if (KeyText(pairs[i].key, text) && text == key) return child(pairs[i].value);
  }
  return {};
}

std::string CborItem::bytes() const {
  const CborItem plain = untagged();
  return plain ? StringBytes(plain.item_.get()) : std::string();
}

Json::Value CborItem::toJson() const { return item_ ? ToJson(item_.get()) : Json::Value(); }

CborItem CborItem::DecodeOrThrow(const uint8_t* bytes, size_t size, size_t maxDepth) {
  CborItem item = Decode(bytes, size, maxDepth);
  if (!item) throw CborError("Cannot decode CBOR");
  return item;
}

CborItem CborItem::DecodeOrThrow(const std::string& bytes, size_t maxDepth) {
  return DecodeOrThrow(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), maxDepth);
}

bool CborItem::isInteger() const {
  const CborItem plain = untagged();
  return plain && cbor_is_int(plain.item_.get());
}

bool CborItem::isBool() const {
  const CborItem plain = untagged();
  return plain && cbor_is_bool(plain.item_.get());
}

bool CborItem::isNull() const {
  const CborItem plain = untagged();
  return plain && cbor_is_null(plain.item_.get());
}

// Looks at item_ itself, since untagged() would strip the very tag asked for. Numbers beyond the
// signed range are clamped to its maximum, so they cannot turn negative and be mistaken for -1.
int64_t CborItem::tagNumber() const {
  if (!item_ || !cbor_isa_tag(item_.get())) return -1;
  const uint64_t value = cbor_tag_value(item_.get());
  return value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                              : static_cast<int64_t>(value);
}

std::string CborItem::asBytes() const {
  // bytes() also returns an empty string for other types, so the type has to be checked first to
  // tell an empty value from a wrong one.
  if (!isBytes()) throw CborError("Not a byte string");
  return bytes();
}

std::string CborItem::asText() const {
  if (!isText()) throw CborError("Not a string");
  return bytes();
}

int64_t CborItem::asInteger() const {
  const CborItem plain = untagged();
  if (!plain || !cbor_is_int(plain.item_.get())) throw CborError("Not an integer");
  const uint64_t n = cbor_get_int(plain.item_.get());
  // One bound serves both signs: a negative item stores n for the value -1 - n, so n = 2^63 - 1
  // still gives -2^63, the smallest int64_t.
  if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) throw CborError("Not an integer");
  return cbor_isa_uint(plain.item_.get()) ? static_cast<int64_t>(n) : -1 - static_cast<int64_t>(n);
}

bool CborItem::asBool() const {
  const CborItem plain = untagged();
  if (!plain || !cbor_is_bool(plain.item_.get())) throw CborError("Not a boolean");
  return cbor_get_bool(plain.item_.get());
}

CborItem CborItem::get(std::string_view key) const {
  // member() gives null for a non-map as well, so this check is what separates the two error
  // texts. A key whose value is CBOR null is found and does not throw.
  if (!isMap()) throw CborError("Not an object");
  CborItem value = member(key);
  if (!value) throw CborError("Key not found");
  return value;
}

std::vector<CborItem> CborItem::asArray() const {
  if (!isArray()) throw CborError("Not an array");
  std::vector<CborItem> elements;
  elements.reserve(size());
  for (size_t i = 0; i < size(); ++i) elements.push_back(at(i));
  return elements;
}

// Repeated keys are all kept, and a single key that is neither text nor integer fails the whole
// map, whereas toJson() skips such a pair.
std::vector<std::pair<std::string, CborItem>> CborItem::asMap() const {
  const CborItem plain = untagged();
  if (!plain || !cbor_isa_map(plain.item_.get())) throw CborError("Cannot convert to map");
  std::vector<std::pair<std::string, CborItem>> pairs;
  struct cbor_pair* raw = cbor_map_handle(plain.item_.get());
  for (size_t i = 0; i < cbor_map_size(plain.item_.get()); ++i) {
    std::string key;
    if (!KeyText(raw[i].key, key)) throw CborError("Cannot convert to map");
    pairs.emplace_back(std::move(key), child(raw[i].value));
  }
  return pairs;
}

// Unlike asMap() this never refuses a key, so it also serves maps whose keys are byte strings or
// other items.
std::vector<std::pair<CborItem, CborItem>> CborItem::entries() const {
  const CborItem plain = untagged();
  std::vector<std::pair<CborItem, CborItem>> pairs;
  if (!plain || !cbor_isa_map(plain.item_.get())) return pairs;
  struct cbor_pair* raw = cbor_map_handle(plain.item_.get());
  for (size_t i = 0; i < cbor_map_size(plain.item_.get()); ++i)
    pairs.emplace_back(child(raw[i].key), child(raw[i].value));
  return pairs;
}

std::vector<std::string> CborItem::asTextList() const {
  if (!isArray()) throw CborError("Cannot convert to vector");
  std::vector<std::string> texts;
  for (size_t i = 0; i < size(); ++i) {
    const CborItem element = at(i);
    // One element of another type fails the whole list. A tagged text passes, because isText()
    // looks through tags.
    if (!element.isText()) throw CborError("Cannot convert to vector");
    texts.push_back(element.bytes());
  }
  return texts;
}

// Works on item_ without untagging, so that tags are written out again, and calls itself for each
// nested item.
void CborItem::encodeTo(CborWriter& writer) const {
  const cbor_item_t* item = item_.get();
  if (item == nullptr) {
    writer.undefined();
    return;
  }
  switch (cbor_typeof(item)) {
    case CBOR_TYPE_UINT: writer.uint(cbor_get_int(item)); return;
    // Passes the stored argument, not the value: -1 is handed over as 0.
    case CBOR_TYPE_NEGINT: writer.negative(cbor_get_int(item)); return;
    case CBOR_TYPE_BYTESTRING: writer.bytes(StringBytes(item)); return;
    case CBOR_TYPE_STRING: writer.text(StringBytes(item)); return;
    case CBOR_TYPE_ARRAY: {
      const size_t count = cbor_array_size(item);
      // The count goes out before the elements, so exactly that many items must follow. The same
      // holds for the pairs of a map below.
      writer.array(count);
      for (size_t i = 0; i < count; ++i) child(cbor_array_handle(item)[i]).encodeTo(writer);
      return;
    }
    case CBOR_TYPE_MAP: {
      const size_t count = cbor_map_size(item);
      writer.map(count);
      struct cbor_pair* pairs = cbor_map_handle(item);
      for (size_t i = 0; i < count; ++i) {
        child(pairs[i].key).encodeTo(writer);
        child(pairs[i].value).encodeTo(writer);
      }
      return;
    }
    case CBOR_TYPE_TAG: {
      writer.tag(cbor_tag_value(item));
      cbor_item_t* inner = cbor_tag_item(item);
      cbor_item_t* raw = inner;
      // Gives back the reference that cbor_tag_item counted; raw stays valid because the tag still
      // holds its content.
      cbor_decref(&inner);
      child(raw).encodeTo(writer);
      return;
    }
    case CBOR_TYPE_FLOAT_CTRL:
      // Width 0 marks simple values such as true and null. Each float accessor suits one width
      // only, so the width has to be chosen first.
      switch (cbor_float_get_width(item)) {
        case CBOR_FLOAT_0: writer.simple(cbor_ctrl_value(item)); return;
        case CBOR_FLOAT_16: writer.floating(cbor_float_get_float2(item)); return;
        case CBOR_FLOAT_32: writer.floating(cbor_float_get_float4(item)); return;
        case CBOR_FLOAT_64: writer.floating(cbor_float_get_float8(item)); return;
      }
      return;
  }
}

std::string CborItem::encode() const {
  CborWriter writer;
  encodeTo(writer);
  return writer.str();
}

std::string EncodeSigStructure1(const std::string& protectedHeader, const std::string& payload,
                                const std::string& externalData) {
  // The array order differs from the parameter order: external data comes before the payload.
  // Empty external data still takes its place as an empty byte string, keeping the count at four.
  return CborWriter().array(4).text("Signature1").bytes(protectedHeader).bytes(externalData).bytes(payload).str();
}

int32_t VerifyEd25519(const std::string& signature, const std::string& data, const std::vector<uint8_t>& key) {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  // OpenSSL refuses a raw key that is not 32 bytes long, which is reported as 2 and not as a
  // failed signature.
  if (pkey == nullptr) return 2;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  int32_t result = 2;
  // No digest is named because Ed25519 does its own hashing, which also requires the one-shot
  // verify call below.
  if (context != nullptr && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, pkey) == 1) {
    const int rc = EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                    reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // Only 1 means a match; zero and negative codes, for example for a signature of the wrong
    // length, both become 0.
    result = rc == 1 ? 1 : 0;
  }
  // Reached on success and failure alike once the key exists; freeing a null context does nothing.
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(pkey);
  return result;
}

}  // namespace codeconvertor
