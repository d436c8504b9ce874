// Signature checks by certificate for code outside the chip reader (the
// signatures of digital seals and similar payloads). The check itself is the
// chip reader's: it is reached through module command 12525.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace common::signature {

// Results beside the chip module's own.
inline constexpr int32_t kSignatureVerified = 1;
inline constexpr int32_t kSignatureVerifiedWithNotifications = 2;  // strict flag off
inline constexpr int32_t kSignatureRejectedByNotifications = -1;   // strict flag on
inline constexpr int32_t kSignatureMissingInput = static_cast<int32_t>(0x80010004u);
inline constexpr int32_t kSignatureCheckUnsupported = static_cast<int32_t>(0x80010009u);

// Hands the signature, the signed data, the certificate block, the caller's
// text and "1" to the chip module and returns its result, turned into 2 (or
// -1 when strict) when the module verified the signature but its
// notifications hold a failing code. 0x80010004 for a missing signature,
// data or certificate; 0x80010009 when no module answers command 12525.
// With `trust` AlwaysFail the signer's trust findings (IsTrustFailure: no
// trusted anchor, revoked, not signed by its issuer) fail the check
// whatever the configured codes say; with AsConfigured they count only
// when the configured sensitive codes hold them.
enum class TrustFindings { AsConfigured, AlwaysFail };
int32_t checkSignatureByCertificate(const std::string& signature, const std::string& data,
                                    const std::vector<uint8_t>& certificate, const std::string& text,
                                    bool strict, TrustFindings trust = TrustFindings::AsConfigured);

}  // namespace common::signature
