// Parsing of BER/DER TLVs into node trees over the caller's bytes.
#include "dochelpers/der/der_node.h"

#include <cstdlib>
#include <cstring>

#include "dochelpers/der/der_node_internal.h"

namespace {

// Grows the child array by one zero-filled element. The capacity is kept at
// the next power of two of the count, so no capacity field is needed and a
// node with many children is not copied once per child.
bool appendChild(ASN_DER_Node* node) {
  const uint64_t n = node->childCount;
  if (n == 0 || (n & (n - 1)) == 0) {
    const uint64_t capacity = n == 0 ? 1 : n * 2;
    if (capacity > SIZE_MAX / sizeof(ASN_DER_Node)) return false;
    void* grown = std::realloc(node->children, static_cast<size_t>(capacity) * sizeof(ASN_DER_Node));
    if (grown == nullptr) return false;
    node->children = static_cast<ASN_DER_Node*>(grown);
  }
  std::memset(&node->children[n], 0, sizeof(ASN_DER_Node));
  node->childCount = n + 1;
  return true;
}

uint16_t failNode(ASN_DER_Node* node, uint16_t status, uint64_t length) {
  node->status = status;
  node->totalSize = length;
  node->value = nullptr;
  node->valueLength = 0;
  return status;
}

uint16_t parseIndefinite(ASN_DER_Node* node, const uint8_t* data, uint64_t length, unsigned depth,
                         uint64_t headerSize) {
  if (length <= headerSize) return failNode(node, ASN_DER_BadEncoding, length);
  const uint8_t* pos = data + headerSize;
  uint64_t remaining = length - headerSize;
  uint64_t sum = 0;
  bool sawEnd = false;
  do {
    if (!appendChild(node)) return failNode(node, ASN_DER_BadEncoding, length);
    ASN_DER_Node* child = &node->children[node->childCount - 1];
    asn_der::parseNode(child, pos, remaining, depth + 1);
    // Only a well-formed end-of-contents octet pair ends the list: a lone
    // truncated 00 must not make a cut-off encoding look complete.
    sawEnd = child->status == ASN_DER_Good && ASN_DER_Node_GetType(child) == ASN_DER_EndOfContents;
    pos += child->totalSize;
    remaining -= child->totalSize;
    sum += child->totalSize;
  } while (remaining > 0 && !sawEnd);
  if (!sawEnd) return failNode(node, ASN_DER_BadEncoding, length);
  node->value = data + headerSize;
  node->valueLength = sum;
  node->totalSize = headerSize + sum;
  return node->status;
}

}  // namespace

namespace asn_der {

bool isIndefinite(const ASN_DER_Node* node) {
  return node != nullptr && node->start != nullptr && node->identifierLength != 0 &&
         node->lengthFieldSize == 1 && node->start[node->identifierLength] == 0x80;
}

uint16_t parseNode(ASN_DER_Node* node, const uint8_t* data, uint64_t length, unsigned depth) {
  ASN_DER_Node_Free(node);
  const uint16_t header = ASN_DER_Node_ParseHeader(node, data, length);
  node->status = header;
  if (header != ASN_DER_Good) return failNode(node, header, length);
  if (depth >= ASN_DER_MaxDepth) return failNode(node, ASN_DER_BadEncoding, length);

  const uint8_t first = data[node->identifierLength];
  const bool longForm = (first & 0x80) != 0 && first != 0x80;
  uint64_t valueLength = 0;
  if (longForm) {
    if (node->lengthValueSize > 8) return failNode(node, ASN_DER_BadEncoding, length);
    for (unsigned i = 0; i < node->lengthValueSize; ++i)
      valueLength = (valueLength << 8) | data[node->identifierLength + 1 + i];
  } else if (first != 0x80) {
    valueLength = first;
  }
  const uint64_t headerSize = uint64_t{node->identifierLength} + node->lengthFieldSize;

  if (first == 0x80) return parseIndefinite(node, data, length, depth, headerSize);

  // The header check guarantees length >= headerSize; compare without adding
  // so that a 64-bit length cannot wrap around.
  if (valueLength > length - headerSize) return failNode(node, ASN_DER_BadEncoding, length);
  node->totalSize = headerSize + valueLength;
  node->valueLength = valueLength;
  if (ASN_DER_Node_GetType(node) == ASN_DER_EndOfContents) {
    node->value = nullptr;
    return node->status;
  }
  node->value = data + headerSize;
  if ((data[0] & 0x20) != 0 && valueLength > 0) {
    const uint8_t* pos = node->value;
    uint64_t remaining = valueLength;
    while (remaining > 0) {
      if (!appendChild(node)) break;
      ASN_DER_Node* child = &node->children[node->childCount - 1];
      // A failing child keeps its status and takes the rest of the content.
      parseNode(child, pos, remaining, depth + 1);
      pos += child->totalSize;
      remaining -= child->totalSize;
    }
  }
  return node->status;
}

}  // namespace asn_der

uint16_t ASN_DER_Node_ParseHeader(ASN_DER_Node* node, const uint8_t* data, uint64_t length) {
  node->identifierLength = 0;
  node->tagNumberSize = 0;
  node->lengthFieldSize = 0;
  node->lengthValueSize = 0;
  node->start = data;
  if (data == nullptr) return ASN_DER_NoInput;
  if (length == 0) return ASN_DER_EmptyInput;

  uint64_t identifierLength = 1;
  uint8_t tagNumberSize = 1;
  if ((data[0] & 0x1F) == 0x1F) {
    uint64_t i = 1;
    while (i < length && (data[i] & 0x80) != 0) ++i;
    if (i >= length) return ASN_DER_BadEncoding;
    identifierLength = i + 1;
    if (identifierLength > 4) return ASN_DER_IdentifierTooLong;
    if (identifierLength >= length) return ASN_DER_BadEncoding;
    if ((data[1] & 0x7F) == 0) return ASN_DER_NonMinimalTag;
    tagNumberSize = static_cast<uint8_t>((7 * (identifierLength - 1)) / 8 + 1);
  } else if (length < 2) {
    // No room for the length octet.
    return ASN_DER_BadEncoding;
  }
  node->identifierLength = static_cast<uint8_t>(identifierLength);
  node->tagNumberSize = tagNumberSize;

  const uint8_t first = data[identifierLength];
  if ((first & 0x80) != 0 && first != 0x80) {
    const uint64_t n = first & 0x7F;
    if (identifierLength + 1 + n > length) return ASN_DER_BadEncoding;
    if (first == 0xFF) return ASN_DER_LengthOctetFF;
    node->lengthFieldSize = static_cast<uint8_t>(1 + n);
    node->lengthValueSize = static_cast<uint8_t>(n);
  } else {
    node->lengthFieldSize = 1;
    node->lengthValueSize = 1;
  }
  return ASN_DER_Good;
}

uint16_t ASN_DER_Node_Parse(ASN_DER_Node* node, const uint8_t* data, uint64_t length) {
  if (node == nullptr) return ASN_DER_NoInput;
  return asn_der::parseNode(node, data, length, 0);
}

uint16_t ASN_DER_Node_Init(ASN_DER_Node* node, const uint8_t* data, uint64_t length) {
  if (node == nullptr) return ASN_DER_NoInput;
  std::memset(node, 0, sizeof(*node));
  return ASN_DER_Node_Parse(node, data, length);
}

void ASN_DER_Node_Free(ASN_DER_Node* node) {
  if (node == nullptr) return;
  for (uint64_t i = 0; i < node->childCount; ++i) ASN_DER_Node_Free(&node->children[i]);
  std::free(node->children);
  std::memset(node, 0, sizeof(*node));
}

bool ASN_DER_Node_GetTagNumber(const ASN_DER_Node* node, uint8_t* buffer, size_t bufferSize) {
  if (buffer != nullptr && bufferSize > 0) std::memset(buffer, 0, bufferSize);
  if (node == nullptr || node->start == nullptr || node->identifierLength == 0 || buffer == nullptr ||
      bufferSize < node->tagNumberSize)
    return false;
  const uint32_t tag = asn_der::tagNumber(node);
  for (unsigned i = 0; i < node->tagNumberSize; ++i) buffer[i] = static_cast<uint8_t>(tag >> (8 * i));
  return true;
}

uint16_t ASN_DER_Node_GetType(const ASN_DER_Node* node) {
  if (node == nullptr || node->start == nullptr || node->identifierLength == 0) return ASN_DER_NoType;
  if ((node->start[0] & 0xC0) != 0) return ASN_DER_NoType;
  static constexpr uint16_t kByTag[31] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, ASN_DER_NoType,
      15, 16, 17, 18, 19, 20, 21, 28, 29, 22, 23, 24, 25, 26, 27};
  // The whole tag number is mapped, not only its low five bits: a universal
  // high-form tag above 30 (e.g. 1F 81 02) has no type rather than passing
  // for the type of its low bits.
  const uint32_t tag = asn_der::tagNumber(node);
  return tag <= 30 ? kByTag[tag] : static_cast<uint16_t>(ASN_DER_NoType);
}

uint8_t ASN_DER_Node_GetClass(const ASN_DER_Node* node) {
  if (node == nullptr || node->start == nullptr || node->identifierLength == 0) return ASN_DER_ClassNone;
  const uint8_t first = node->start[0];
  uint8_t cls = static_cast<uint8_t>((first >> 6) + 1);
  if ((first & 0x20) != 0) cls += 4;
  return cls;
}

int32_t ASN_DER_Node_FindChild(const ASN_DER_Node* node, const ASN_DER_Node* wanted) {
  if (node == nullptr || wanted == nullptr || wanted->start == nullptr || node->childCount == 0) return -1;
  for (uint64_t i = 0; i < node->childCount && i < INT32_MAX; ++i) {
    const ASN_DER_Node& child = node->children[i];
    if (child.start != nullptr && child.totalSize == wanted->totalSize &&
        std::memcmp(child.start, wanted->start, static_cast<size_t>(child.totalSize)) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}
