// Helpers shared by the DER node sources; not part of the reader's interface.
#pragma once

#include <cstdint>

#include "dochelpers/der/der_node.h"

namespace asn_der {

// Parses one TLV at the given nesting depth (the root is depth 0).
uint16_t parseNode(ASN_DER_Node* node, const uint8_t* data, uint64_t length, unsigned depth);

// True when the node's first length octet is 0x80 (indefinite form).
bool isIndefinite(const ASN_DER_Node* node);

// Tag number of a node whose identifier was read (1..4 octets, at most 21 bits).
inline uint32_t tagNumber(const ASN_DER_Node* node) {
  if (node->identifierLength <= 1) return node->start[0] & 0x1Fu;
  uint32_t tag = 0;
  for (unsigned i = 1; i < node->identifierLength; ++i) tag = (tag << 7) | (node->start[i] & 0x7Fu);
  return tag;
}

}  // namespace asn_der
