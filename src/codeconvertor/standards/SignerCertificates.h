// Signer certificates of signed barcode payloads, given as a parser setting:
// Base64 DER certificates separated by "|" (blanks and line breaks around
// them ignored), and the public key of such a certificate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <openssl/evp.h>

namespace codeconvertor {

// At most this many certificates of one setting are read.
inline constexpr size_t kMaxSignerCertificates = 1024;

// The certificates of the published parser setting (entries that are no
// Base64 skipped).
std::vector<std::vector<uint8_t>> SignerCertificates(const char* setting);

// The public key of a DER certificate, or of a DER SubjectPublicKeyInfo;
// null for anything else.
std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> SignerPublicKey(const std::vector<uint8_t>& der);

}  // namespace codeconvertor
