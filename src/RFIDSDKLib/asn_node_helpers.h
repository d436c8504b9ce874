// Small tests and decoders over DER nodes shared by the parsers of
// certificates, CMS, lists and SecurityInfos.
#pragma once

#include <cstdint>
#include <memory>

#include "RFIDSDKLib/asn_parameters.h"
#include "RFIDSDKLib/asn_records.h"
#include "dochelpers/der/der_node_internal.h"

namespace rfid_asn {

inline bool NodeOk(const ASN_DER_Node* n) { return n != nullptr && n->start != nullptr && n->status == ASN_DER_Good; }
inline bool Is(const ASN_DER_Node* n, uint8_t tag) {
  return NodeOk(n) && n->identifierLength == 1 && n->start[0] == tag;
}
inline bool IsContext(const ASN_DER_Node* n) { return NodeOk(n) && (n->start[0] & 0xC0) == 0x80; }
inline bool IsContextConstructed(const ASN_DER_Node* n) { return NodeOk(n) && (n->start[0] & 0xE0) == 0xA0; }
inline uint32_t TagNo(const ASN_DER_Node* n) { return asn_der::tagNumber(n); }

enum class Kind { Integer, OctetString, BitString, Oid, String };

// The node's value decoded as `kind`; a missing or bad node gives a value of
// status `bad`.
inline ASN_DER_ValuePtr DecodeNode(const ASN_DER_Node* node, Kind kind, bool implicitTag, int32_t bad) {
  auto v = std::make_unique<ASN_DER_Value>();
  v->InitFromNode(node, true);
  if (!NodeOk(node)) {
    v->status = bad;
    return v;
  }
  switch (kind) {
    case Kind::Integer: v->DecodeInteger(implicitTag); break;
    case Kind::OctetString: v->DecodeOctetString(implicitTag); break;
    case Kind::BitString: v->DecodeBitString(implicitTag); break;
    case Kind::Oid: v->DecodeObjectIdentifier(implicitTag); break;
    case Kind::String: v->DecodeString(implicitTag); break;
  }
  return v;
}

inline bool Good(const ASN_DER_ValuePtr& v) { return v && v->status == ASN_DER_Buffer::StatusGood; }

template <typename R>
bool GoodRecord(const std::unique_ptr<R>& r) {
  return r && r->status == ASN_DER_Buffer::StatusGood;
}

// The record's tree, made over a node it borrows.
template <typename R>
std::unique_ptr<R> OverNode(const ASN_DER_Node* node) {
  auto r = std::make_unique<R>();
  r->InitFromNode(node, true);
  return r;
}

}  // namespace rfid_asn
