// The cipher of a protocol identifier and the release callbacks of the crypto
// library's contexts.
#include "RFIDSDKLib/results/rfid_cipher_contexts.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include "RFIDSDKLib/rfid_cipher.h"

// One selection rule for every caller: the access-control procedures ask
// the cipher classes' own factory.
TRFID_SymmetricCipher_Base* RFIDCreateCipherForProtocol(const char* oid) { return TRFID_SymmetricCipher_Create(oid); }

void RFIDCipher_FreeContext(EVP_CIPHER_CTX** context) {
  if (context == nullptr) return;
  EVP_CIPHER_CTX_free(*context);
  *context = nullptr;
}

void RFIDBigNum_FreeContext(BN_CTX** context) {
  if (context == nullptr) return;
  BN_CTX_free(*context);
  *context = nullptr;
}
