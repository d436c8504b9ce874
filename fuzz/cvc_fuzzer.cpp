// Feeds arbitrary bytes to the CV certificate parser (with and without a
// separate key), then asks every question the terminal authentication asks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "RFIDSDKLib/cv_certificate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy so that any read past the input is caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  TCVCertificate certificate;
  certificate.Parse(copy.get(), size, nullptr, 0);
  certificate.IsLinkCVCA();
  certificate.IsDV();
  certificate.RoleName();
  for (int item : {3, 4, 101, 108, 121}) certificate.CanRead(item < 100 ? 1 : 2, item);
  if (certificate.chat)
    for (uint32_t bit = 0; bit < 48; ++bit) certificate.chat->TestBit(bit);
  if (certificate.publicKey && certificate.publicKey->ec) certificate.publicKey->ec->ECParametersDer();
  // The same bytes split into a certificate and a key.
  const size_t half = size / 2;
  TCVCertificate split;
  split.Parse(copy.get(), half, copy.get() + half, size - half);
  return 0;
}
