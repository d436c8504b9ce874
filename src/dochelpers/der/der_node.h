// BER/DER reader: a tree of TLV nodes that point into the caller's bytes.
//
// Nodes never copy the input. Every operation answers a 16-bit status word
// (1 is the only good value); the getters that copy content follow a size
// query protocol: called with no destination or too small a one they write
// the needed size and answer ASN_DER_BufferTooSmall, so a caller asks first,
// allocates, and asks again.
#pragma once

#include <cstddef>
#include <cstdint>

// Status words of the DER reader.
enum ASN_DER_Status : uint16_t {
  ASN_DER_Good = 0x0001,
  ASN_DER_NonMinimalTag = 0x9100,         // high-tag form whose first subsequent octet is 0x80
  ASN_DER_LengthOctetFF = 0x9101,         // first length octet is 0xFF
  ASN_DER_BadEncoding = 0x9102,           // truncated, too many length octets, missing EOC, ...
  ASN_DER_NoInput = 0x9103,               // null data pointer
  ASN_DER_EmptyInput = 0x9104,            // zero length
  ASN_DER_IdentifierTooLong = 0x9105,     // more than four identifier octets
  ASN_DER_WrongClass = 0x9110,
  ASN_DER_WrongType = 0x9111,
  ASN_DER_WrongLength = 0x9120,           // BOOLEAN content not exactly one octet
  ASN_DER_BitStringSegment = 0x9122,
  ASN_DER_BitStringSegmentUnused = 0x9123,
  ASN_DER_OctetStringSegment = 0x9124,
  ASN_DER_CharStringSegment = 0x9126,
  ASN_DER_BufferTooSmall = 0x9150,
};

// Universal value types. The numbering is shared with the DER objects; the two
// time types come last although their tag numbers lie in between.
enum ASN_DER_ValueType : uint16_t {
  ASN_DER_EndOfContents = 0,
  ASN_DER_Boolean = 1,
  ASN_DER_IntegerType = 2,
  ASN_DER_BitStringType = 3,
  ASN_DER_OctetStringType = 4,
  ASN_DER_NullType = 5,
  ASN_DER_ObjectIdentifierType = 6,
  ASN_DER_ObjectDescriptor = 7,
  ASN_DER_External = 8,
  ASN_DER_Real = 9,
  ASN_DER_Enumerated = 10,
  ASN_DER_EmbeddedPdv = 11,
  ASN_DER_Utf8String = 12,
  ASN_DER_RelativeOid = 13,
  ASN_DER_Universal14 = 14,
  ASN_DER_Sequence = 15,
  ASN_DER_Set = 16,
  ASN_DER_NumericString = 17,
  ASN_DER_PrintableString = 18,
  ASN_DER_T61String = 19,
  ASN_DER_VideotexString = 20,
  ASN_DER_Ia5String = 21,
  ASN_DER_GraphicString = 22,
  ASN_DER_VisibleString = 23,
  ASN_DER_GeneralString = 24,
  ASN_DER_UniversalString = 25,
  ASN_DER_CharacterString = 26,
  ASN_DER_BmpString = 27,
  ASN_DER_UtcTime = 28,
  ASN_DER_GeneralizedTime = 29,
  ASN_DER_NoType = 0xFFFF,
};

// Classes answered by ASN_DER_Node_GetClass.
enum ASN_DER_Class : uint8_t {
  ASN_DER_ClassNone = 0,
  ASN_DER_ClassUniversal = 1,
  ASN_DER_ClassApplication = 2,
  ASN_DER_ClassContext = 3,
  ASN_DER_ClassPrivate = 4,
  ASN_DER_ClassUniversalConstructed = 5,
  ASN_DER_ClassApplicationConstructed = 6,
  ASN_DER_ClassContextConstructed = 7,
  ASN_DER_ClassPrivateConstructed = 8,
};

// Check modes of the getters.
enum ASN_DER_CheckMode : uint8_t {
  ASN_DER_CheckUniversal = 1,           // universal, primitive or constructed
  ASN_DER_CheckUniversalPrimitive = 2,  // universal primitive only
  ASN_DER_CheckNothing = 3,             // implicitly tagged content read as the type
  ASN_DER_CheckTypeOnly = 0,            // any other value: type checked, class not
};

// Nesting deeper than this fails the too-deep node with ASN_DER_BadEncoding:
// the parser recurses per level and must not exhaust the stack on hostile input.
inline constexpr unsigned ASN_DER_MaxDepth = 128;

// One parsed TLV. A zero-filled node is the empty node.
struct ASN_DER_Node {
  uint8_t identifierLength;  // identifier octets, 1..4
  uint8_t tagNumberSize;     // bytes needed for the tag number, 1..3
  uint8_t lengthFieldSize;   // length octets including the first
  uint8_t lengthValueSize;   // n for the long form, 1 otherwise
  const uint8_t* start;      // first identifier octet
  uint64_t totalSize;        // bytes spanned; the offered length on failure
  uint16_t status;
  const uint8_t* value;      // first content octet; null on failure and for EOC
  uint64_t valueLength;
  ASN_DER_Node* children;    // owned array
  uint64_t childCount;
};

uint16_t ASN_DER_Node_ParseHeader(ASN_DER_Node* node, const uint8_t* data, uint64_t length);
// Frees what the node held and parses one TLV with its children; the status
// is stored in the node and returned.
uint16_t ASN_DER_Node_Parse(ASN_DER_Node* node, const uint8_t* data, uint64_t length);
// Zero-fills the node, then parses.
uint16_t ASN_DER_Node_Init(ASN_DER_Node* node, const uint8_t* data, uint64_t length);
// Frees the subtree and zero-fills the node.
void ASN_DER_Node_Free(ASN_DER_Node* node);

// Tag number as little-endian bytes; false when the node has no identifier or
// the buffer is smaller than the tag-number size. The buffer is zero-filled first.
bool ASN_DER_Node_GetTagNumber(const ASN_DER_Node* node, uint8_t* buffer, size_t bufferSize);
uint16_t ASN_DER_Node_GetType(const ASN_DER_Node* node);
uint8_t ASN_DER_Node_GetClass(const ASN_DER_Node* node);

uint16_t ASN_DER_Node_GetBoolean(const ASN_DER_Node* node, uint8_t mode, bool* out);
uint16_t ASN_DER_Node_GetInteger(const ASN_DER_Node* node, uint8_t mode, bool reverse, uint8_t* dest,
                                 uint64_t* size);
uint16_t ASN_DER_Node_GetBitString(const ASN_DER_Node* node, uint8_t mode, uint8_t* unusedBits,
                                   uint8_t* dest, uint64_t* size);
uint16_t ASN_DER_Node_GetOctetString(const ASN_DER_Node* node, uint8_t mode, uint8_t* dest,
                                     uint64_t* size);
// Content plus a terminating zero; the size counts the zero.
uint16_t ASN_DER_Node_GetString(const ASN_DER_Node* node, uint8_t mode, char* dest, uint64_t* size);
// Dotted decimal text plus a terminating zero; the size counts the zero.
uint16_t ASN_DER_Node_GetObjectIdentifier(const ASN_DER_Node* node, uint8_t mode, char* dest,
                                          uint64_t* size);
// Index of the first child with the same total size and the same encoding as
// `wanted`, or -1.
int32_t ASN_DER_Node_FindChild(const ASN_DER_Node* node, const ASN_DER_Node* wanted);
