// Scope-guard callbacks that free the crypto library's contexts made by the
// secure-messaging ciphers and the key agreements on every exit path. The
// cipher of a protocol OID is made by TRFID_SymmetricCipher_Create
// (rfid_cipher.h).
#pragma once

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct bignum_ctx BN_CTX;

// Frees the context the pointer points to and nulls it; nothing for a null
// pointer or context.
void RFIDCipher_FreeContext(EVP_CIPHER_CTX** context);
void RFIDBigNum_FreeContext(BN_CTX** context);
