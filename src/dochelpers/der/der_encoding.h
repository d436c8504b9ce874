// Free DER encoders: TLV framing, the identifier octet of each universal type,
// and OBJECT IDENTIFIER content to and from dotted text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Identifier octet written for a universal value type (ASN_DER_ValueType);
// 0xFF for any other value.
uint8_t ASN_DER_TypeToTag(int32_t valueType);

// Identifier, DER length and content in one new block owned by the caller, or
// null when the identifier is missing or empty or the content is longer than
// 0xFFFFFF octets. A null content with a length leaves zero octets in its place.
std::unique_ptr<uint8_t[]> ASN_DER_EncodeTLV(const uint8_t* identifier, size_t identifierLength,
                                             const uint8_t* content, uint64_t contentLength,
                                             uint64_t* totalLength);
// The same with a one-octet identifier and 32-bit sizes.
std::unique_ptr<uint8_t[]> ASN_DER_EncodeTLV32(uint8_t identifier, const uint8_t* content,
                                               uint32_t contentLength, uint32_t* totalLength);

// Content octets of an OBJECT IDENTIFIER from dotted text (no identifier, no
// length). `*size` always receives the number of octets; they are copied when
// `dest` is given and `*size` was at least that number. False for bad text.
bool ASN_DER_EncodeObjectIdentifier(const char* text, uint8_t* dest, uint64_t* size);

// Dotted text of OBJECT IDENTIFIER content; empty for empty content. Arcs of
// any size are printed exactly; a trailing subidentifier without its final
// octet is dropped.
void ASN_DER_DecodeObjectIdentifier(const std::string& content, std::string& text);

namespace asn_der {

// Appends identifier, DER length and content to `out`; false (nothing
// appended) when the TLV encoder would refuse.
bool appendTLV(std::string& out, const uint8_t* identifier, size_t identifierLength, const uint8_t* content,
               uint64_t contentLength);

// Dotted text of OBJECT IDENTIFIER content octets.
std::string oidText(const uint8_t* content, uint64_t length);

}  // namespace asn_der
