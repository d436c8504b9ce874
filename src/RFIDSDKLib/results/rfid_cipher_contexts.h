// The secure-messaging cipher of a protocol identifier, and the scope-guard
// callbacks that free the crypto library's contexts made by the
// secure-messaging ciphers and the key agreements on every exit path.
#pragma once

class TRFID_SymmetricCipher_Base;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct bignum_ctx BN_CTX;

// A new cipher (the caller deletes it) for a PACE or chip-authentication
// protocol OID given as its exact dotted text: 3DES (64-bit block, 128-bit
// key) for the 3DES-CBC-CBC identifiers, AES-128/192/256 for the
// AES-CBC-CMAC ones, MAC length 8. Null for any other text: a bare protocol
// family, the chip-authentication mapping with 3DES, trailing characters.
TRFID_SymmetricCipher_Base* RFIDCreateCipherForProtocol(const char* oid);

// Frees the context the pointer points to and nulls it; nothing for a null
// pointer or context.
void RFIDCipher_FreeContext(EVP_CIPHER_CTX** context);
void RFIDBigNum_FreeContext(BN_CTX** context);
