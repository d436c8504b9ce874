// What the ICAO barcodes of the datastructure for barcode and the visible
// digital seals decode alike: their tag-length-value elements, C40 texts and
// MRZ messages, the hexadecimal text of a value without a field of its own,
// and the check of a raw ECDSA signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <openssl/evp.h>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// One tag-length-value element at `at` (lengths in one octet below 0x80, or
// 0x81 / 0x82 and one or two octets); `at` moves past it. False when `at` is
// past the end or the element runs past it.
bool NextTlvElement(const std::string& bytes, size_t& at, uint8_t& tag, std::string& value);

// The C40 text of the value's octet pairs (an odd last octet left out).
std::string C40Text(const std::string& value);

// Upper-case hexadecimal of the bytes.
std::string HexText(const std::string& bytes);

// An MRZ message in C40: the filler written as a space, the text cut to
// `length`. Its fields when a known MRZ format reads it, and the text itself.
void AddC40Mrz(TDocVisualExtendedInfo& fields, const std::string& value, size_t length = std::string::npos);

// True when the EC key verifies the raw r || s signature over the data with
// the digest; false for no key or digest, another kind of key or a signature
// of an odd length.
bool VerifiesRawEcdsa(EVP_PKEY* key, const EVP_MD* digest, const std::string& signature, const std::string& data);

}  // namespace codeconvertor
