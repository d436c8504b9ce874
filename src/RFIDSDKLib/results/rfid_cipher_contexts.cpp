// Release callbacks of the crypto library's contexts.
#include "RFIDSDKLib/results/rfid_cipher_contexts.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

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
