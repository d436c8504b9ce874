// Typed getters of DER nodes: class and type checks, the size-query protocol,
// and the joining of constructed (segmented) strings.
#include <cstring>
#include <string>
#include <vector>

#include "dochelpers/der/der_encoding.h"
#include "dochelpers/der/der_node.h"
#include "dochelpers/der/der_node_internal.h"

namespace {

enum class Segmented { BitString, OctetString, CharString };

// Class rule of the string getters: mode 2 wants universal primitive, mode 1
// universal primitive or constructed, other modes do not look at the class.
bool stringClassAllowed(uint8_t mode, uint8_t cls) {
  if (mode == ASN_DER_CheckUniversalPrimitive) return cls == ASN_DER_ClassUniversal;
  if (mode == ASN_DER_CheckUniversal)
    return cls == ASN_DER_ClassUniversal || cls == ASN_DER_ClassUniversalConstructed;
  return true;
}

bool isCharStringType(uint16_t type) {
  return type == ASN_DER_ObjectDescriptor || type == ASN_DER_Utf8String ||
         (type >= ASN_DER_NumericString && type <= ASN_DER_GeneralizedTime);
}

// Common entry checks; ASN_DER_Good when the getter may read the node.
uint16_t checkStringNode(const ASN_DER_Node* node, uint8_t mode, const uint64_t* size, bool (*typeOk)(uint16_t)) {
  if (node == nullptr || size == nullptr) return ASN_DER_NoInput;
  if (node->status != ASN_DER_Good) return node->status;
  if (!stringClassAllowed(mode, ASN_DER_Node_GetClass(node))) return ASN_DER_WrongClass;
  if (mode != ASN_DER_CheckNothing && !typeOk(ASN_DER_Node_GetType(node))) return ASN_DER_WrongType;
  return ASN_DER_Good;
}

// Size-query protocol over bytes already in hand.
uint16_t deliver(const ASN_DER_Node* node, const uint8_t* bytes, uint64_t count, bool addZero, uint8_t* dest,
                 uint64_t* size) {
  const uint64_t needed = count + (addZero ? 1 : 0);
  if (dest == nullptr || *size < needed) {
    *size = needed;
    return ASN_DER_BufferTooSmall;
  }
  if (count > 0) std::memcpy(dest, bytes, static_cast<size_t>(count));
  if (addZero) dest[count] = 0;
  *size = needed;
  return node->status;
}

// Reads a universal constructed string: each child is a segment read with the
// same getter (character strings: the OCTET STRING getter), the segments are
// joined and the joined content is delivered.
uint16_t readSegments(const ASN_DER_Node* node, uint8_t mode, Segmented kind, uint8_t* unusedBits, uint8_t* dest,
                      uint64_t* size) {
  if (node->childCount == 0) return ASN_DER_BadEncoding;
  uint64_t segments = node->childCount;
  if (asn_der::isIndefinite(node)) {
    const ASN_DER_Node& last = node->children[segments - 1];
    if (last.start != nullptr && last.identifierLength != 0 && asn_der::tagNumber(&last) == 0) --segments;
  }
  const uint16_t segmentFailure = kind == Segmented::BitString     ? ASN_DER_BitStringSegment
                                  : kind == Segmented::OctetString ? ASN_DER_OctetStringSegment
                                                                   : ASN_DER_CharStringSegment;
  std::vector<uint8_t> joined;
  std::vector<uint8_t> piece;
  uint8_t lastUnused = 0;
  for (uint64_t i = 0; i < segments; ++i) {
    const ASN_DER_Node* segment = &node->children[i];
    uint64_t needed = 0;
    uint8_t unused = 0;
    uint16_t st = kind == Segmented::BitString ? ASN_DER_Node_GetBitString(segment, mode, &unused, nullptr, &needed)
                                               : ASN_DER_Node_GetOctetString(segment, mode, nullptr, &needed);
    if (st != ASN_DER_BufferTooSmall) return segmentFailure;
    piece.assign(static_cast<size_t>(needed) + 1, 0);  // never a null destination
    st = kind == Segmented::BitString ? ASN_DER_Node_GetBitString(segment, mode, &unused, piece.data(), &needed)
                                      : ASN_DER_Node_GetOctetString(segment, mode, piece.data(), &needed);
    if (st != ASN_DER_Good) return st;
    if (kind == Segmented::BitString) {
      if (i + 1 < segments && unused != 0) return ASN_DER_BitStringSegmentUnused;
      lastUnused = unused;
    }
    joined.insert(joined.end(), piece.begin(), piece.begin() + static_cast<ptrdiff_t>(needed));
  }
  const uint16_t st =
      deliver(node, joined.data(), joined.size(), kind == Segmented::CharString, dest, size);
  if (st == ASN_DER_Good && kind == Segmented::BitString && unusedBits != nullptr) *unusedBits = lastUnused;
  return st;
}

}  // namespace

uint16_t ASN_DER_Node_GetBoolean(const ASN_DER_Node* node, uint8_t /*mode*/, bool* out) {
  if (node == nullptr) return ASN_DER_NoInput;
  if (node->status != ASN_DER_Good) return node->status;
  if (ASN_DER_Node_GetClass(node) != ASN_DER_ClassUniversal) return ASN_DER_WrongClass;
  if (ASN_DER_Node_GetType(node) != ASN_DER_Boolean) return ASN_DER_WrongType;
  if (node->valueLength != 1 || node->value == nullptr) return ASN_DER_WrongLength;
  if (out != nullptr) *out = node->value[0] == 0xFF;
  return node->status;
}

uint16_t ASN_DER_Node_GetInteger(const ASN_DER_Node* node, uint8_t mode, bool reverse, uint8_t* dest,
                                 uint64_t* size) {
  if (node == nullptr || size == nullptr) return ASN_DER_NoInput;
  if (node->status != ASN_DER_Good) return node->status;
  if (mode != ASN_DER_CheckNothing) {
    if (ASN_DER_Node_GetClass(node) != ASN_DER_ClassUniversal) return ASN_DER_WrongClass;
    if (ASN_DER_Node_GetType(node) != ASN_DER_IntegerType) return ASN_DER_WrongType;
  }
  const uint8_t* content = node->value;
  uint64_t length = content != nullptr ? node->valueLength : 0;
  // A 0x00 that only keeps a positive value's top bit clear is not part of it.
  if (length >= 2 && content[0] == 0x00 && (content[1] & 0x80) != 0) {
    ++content;
    --length;
  }
  if (dest == nullptr || *size < length) {
    *size = length;
    return ASN_DER_BufferTooSmall;
  }
  std::memset(dest, 0, static_cast<size_t>(*size));
  for (uint64_t i = 0; i < length; ++i) dest[i] = reverse ? content[length - 1 - i] : content[i];
  *size = length;
  return node->status;
}

uint16_t ASN_DER_Node_GetBitString(const ASN_DER_Node* node, uint8_t mode, uint8_t* unusedBits, uint8_t* dest,
                                   uint64_t* size) {
  const uint16_t st = checkStringNode(node, mode, size, [](uint16_t t) { return t == ASN_DER_BitStringType; });
  if (st != ASN_DER_Good) return st;
  if (ASN_DER_Node_GetClass(node) == ASN_DER_ClassUniversalConstructed)
    return readSegments(node, mode, Segmented::BitString, unusedBits, dest, size);
  if (node->value == nullptr || node->valueLength == 0) return ASN_DER_BadEncoding;
  const uint16_t result = deliver(node, node->value + 1, node->valueLength - 1, false, dest, size);
  if (result == ASN_DER_Good && unusedBits != nullptr) *unusedBits = node->value[0];
  return result;
}

uint16_t ASN_DER_Node_GetOctetString(const ASN_DER_Node* node, uint8_t mode, uint8_t* dest, uint64_t* size) {
  const uint16_t st = checkStringNode(node, mode, size, [](uint16_t t) { return t == ASN_DER_OctetStringType; });
  if (st != ASN_DER_Good) return st;
  if (ASN_DER_Node_GetClass(node) == ASN_DER_ClassUniversalConstructed)
    return readSegments(node, mode, Segmented::OctetString, nullptr, dest, size);
  return deliver(node, node->value, node->value != nullptr ? node->valueLength : 0, false, dest, size);
}

uint16_t ASN_DER_Node_GetString(const ASN_DER_Node* node, uint8_t mode, char* dest, uint64_t* size) {
  const uint16_t st = checkStringNode(node, mode, size, isCharStringType);
  if (st != ASN_DER_Good) return st;
  uint8_t* out = reinterpret_cast<uint8_t*>(dest);
  if (ASN_DER_Node_GetClass(node) == ASN_DER_ClassUniversalConstructed)
    return readSegments(node, mode, Segmented::CharString, nullptr, out, size);
  return deliver(node, node->value, node->value != nullptr ? node->valueLength : 0, true, out, size);
}

uint16_t ASN_DER_Node_GetObjectIdentifier(const ASN_DER_Node* node, uint8_t mode, char* dest, uint64_t* size) {
  if (node == nullptr || size == nullptr) return ASN_DER_NoInput;
  if (node->status != ASN_DER_Good) return node->status;
  if (mode != ASN_DER_CheckNothing) {
    if (ASN_DER_Node_GetClass(node) != ASN_DER_ClassUniversal) return ASN_DER_WrongClass;
    if (ASN_DER_Node_GetType(node) != ASN_DER_ObjectIdentifierType) return ASN_DER_WrongType;
  }
  if (node->value == nullptr || node->valueLength == 0) return ASN_DER_BadEncoding;
  const std::string text = asn_der::oidText(node->value, node->valueLength);
  return deliver(node, reinterpret_cast<const uint8_t*>(text.data()), text.size(), true,
                 reinterpret_cast<uint8_t*>(dest), size);
}
