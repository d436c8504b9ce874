// The signed documents of the issuer's web service: compact JSON Web
// Signatures whose "x5c" header carries the signer's certificate chain.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace mdlr {

// The text every verification failure carries.
inline constexpr const char* kTokenVerificationFailed = "document token verification failed";

// Verifies one token and answers its payload. The signature must be ECDSA
// (ES256, ES384 or ES512 on the matching curve) by the key of the first
// "x5c" certificate, and that certificate must chain, through the others
// of "x5c", to a certificate of `trustedIssuersFolder` (PEM or DER files;
// an empty or missing folder trusts nothing). "none" and HMAC are refused.
// Throws std::invalid_argument "malformed document token" for a token that
// is not three base64url parts of JSON header and payload, and
// std::runtime_error kTokenVerificationFailed for any failed check.
nlohmann::json verifyDocumentToken(const std::string& token, const std::string& trustedIssuersFolder);

}  // namespace mdlr
