// The certificate text fields of a session's close: issuer, subject, valid
// from and valid to (field types 327-330, source 600) of the first
// certificate of every signer info that has a chain, each when its text
// exists. The records point at the texts of the certificate descriptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TRFID_Session_Access;

inline constexpr size_t kRFIDTextRecordSize = 324;

// Appends the packed text-field records and counts them; nothing unless the
// record's SDK version is 3.x with a non-zero minor version.
void RFIDCertificateTexts_Append(const TRFID_Session_Access& r, std::vector<uint8_t>& records, uint32_t& count);
