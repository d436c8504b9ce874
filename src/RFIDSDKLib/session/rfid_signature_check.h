// Signature checks of the chip interface that are not seals.
#pragma once

#include <cstdint>
#include <vector>

// RFID_Command_CheckSignature: the parameter is a counted list {u32 count,
// entries} of packed {pointer, u32 length} entries: the signature, the data
// to sign, the certificate (DER) and optionally a JWS algorithm name
// ("ES256", "ES384", "ES512"). The output receives this thread's result
// record (valid until its next check). 1 when the certificate's key
// verifies the signature, -1 otherwise, 0x80010004 for a bad parameter; 1 at
// once without output (the thread's record is then only emptied).
uint32_t RFIDCheckSignature(const void* parameter, intptr_t output);
// Empties this thread's result record.
void RFIDSignatureCheck_Reset();
// The DER bytes of a stored certificate named by a JSON identity
// ("countryCode", "uniqueNumber", "sha1", "issuedBy", "issuedTo").
uint32_t RFIDCertificate_FindByIdentity(const char* json, std::vector<uint8_t>& out);
