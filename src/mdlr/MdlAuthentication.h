// The COSE structures of the driving-licence reader (RFC 8152): the reader's
// own readerAuth (complete, with an empty certificate chain and an empty
// signature: the reader holds no signing key), the device MAC check over
// DeviceAuthentication, and the signature check of the issuer's COSE_Sign1
// through the chip reader's command 12525.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "EncryptionLib/Encryption/EncryptionKeys.h"
#include "codeconvertor/CborWriter.h"
#include "mdlr/MdlElements.h"

namespace mdlr {

struct Document;

// The protected header {1: -7} of the reader's own COSE_Sign1.
const Bytes& readerProtectedHeader();

// Writes "readerAuth" and its COSE_Sign1 into an open DocRequest map.
void addReaderAuth(codeconvertor::CborWriter& writer, const Bytes& itemsRequest, const Bytes& sessionTranscript);
// ["ReaderAuthentication", SessionTranscript, tag 24 ItemsRequest].
Bytes composeReaderAuthentication(const Bytes& itemsRequest, const Bytes& sessionTranscript);
// The reader's signature and certificate chain: always empty.
Bytes signData(const Bytes& sigStructure);
Bytes createx5chain();
// ["Signature1", bstr protected header, h'', bstr payload].
Bytes composeSignatureStructure(const Bytes& protectedHeader, const Bytes& payload);
// ["MAC0", bstr {1: alg}, h'', bstr payload].
Bytes composeMacStructure(int32_t alg, const Bytes& payload);
// ["DeviceAuthentication", SessionTranscript, docType, DeviceNameSpacesBytes].
Bytes composeDeviceAuthentication(const Bytes& sessionTranscript, const std::string& docType,
                                  const Bytes& deviceNameSpacesBytes);
// HMAC-SHA-256 under EMacKey over the MAC structure, compared in constant
// time with the document's tag; false for another length or a difference.
bool verifyDeviceMac(const Document& document, const Bytes& sessionTranscript,
                     const EncryptionLib::EncryptionKey<1>& readerPrivateKey);
// Raw r || s, each exactly `fieldSize` bytes, as a DER SEQUENCE of two
// minimal INTEGERs; empty for a signature of any other length (or a field
// size of 0) and when it cannot be encoded.
Bytes rawSignatureToDer(const Bytes& raw, size_t fieldSize);
// The field size in bytes of the EC key of a DER certificate (32 for P-256
// and brainpoolP256r1, 48 for P-384, 66 for P-521); 0 when the bytes are no
// certificate or its key is no EC key.
size_t signerFieldSize(const Bytes& certificate);
// Command 12525 through the module orchestrator: true when it answers 1 and
// the notifications it hands back hold no failure (the untrusted and missing
// trust anchor codes always count as failures here). Never throws.
bool verifySignature(const Bytes& derSignature, const Bytes& signedData, const Bytes& certificate,
                     const std::string& algorithm);

}  // namespace mdlr
