// Helpers shared by the access-control procedures (internal).
#pragma once

#include <openssl/crypto.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RFIDSDKLib/RFID_Crypto_KeyAgreement/key_agreement.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"

namespace rfidac {

using Bytes = std::vector<uint8_t>;

inline std::string Indent() { return RFIDLog_IndentText(); }

inline void LogBytes(const Bytes& b, const char* label) {
  RFIDLog_Printf(0, b.data(), static_cast<int32_t>(b.size()), "%s%s", Indent().c_str(), label);
}

// Wipes key material when it goes out of scope.
struct WipedBytes {
  Bytes bytes;
  ~WipedBytes() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

// The content of a DER element (tag and length skipped); empty when the
// head does not read.
inline Bytes ElementContent(const uint8_t* der, size_t length) {
  if (der == nullptr || length < 2) return {};
  size_t pos = 1;
  size_t n = der[pos++];
  if (n & 0x80) {
    const size_t count = n & 0x7F;
    if (count == 0 || count > 3 || pos + count > length) return {};
    n = 0;
    for (size_t i = 0; i < count; ++i) n = n << 8 | der[pos++];
  }
  if (pos + n > length) return {};
  return Bytes(der + pos, der + pos + n);
}

inline void AppendTlv(Bytes& out, std::initializer_list<uint8_t> tag, const Bytes& value) {
  out.insert(out.end(), tag);
  const size_t n = value.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
  out.insert(out.end(), value.begin(), value.end());
}

inline Bytes StripLeadingZeros(const uint8_t* bytes, size_t length) {
  size_t i = 0;
  while (i + 1 < length && bytes[i] == 0) ++i;
  return Bytes(bytes + i, bytes + length);
}

// The prime of the key agreement's DH parameters or of its curve's field.
inline Bytes DomainPrime(const TRFID_KeyAgreement_Base& ka) {
  const ASN_DER_Value* p = nullptr;
  if (auto* dh = dynamic_cast<const TRFID_KeyAgreement_DH*>(&ka)) {
    if (dh->x942) p = dh->x942->p.get();
    else if (dh->pkcs3) p = dh->pkcs3->p.get();
  } else if (auto* ec = dynamic_cast<const TRFID_KeyAgreement_ECDH*>(&ka)) {
    if (ec->parameters && ec->parameters->fieldId) p = ec->parameters->fieldId->p.get();
  }
  if (p == nullptr || p->value == nullptr || p->valueLength == 0) return {};
  return StripLeadingZeros(p->value, static_cast<size_t>(p->valueLength));
}

// The public-key data sent to the chip: ECDH 04 || X || Y; DH the public
// value as an unsigned integer (no leading zero bytes, TR-03110).
inline Bytes PublicKeyData(const TRFID_KeyAgreement_Base& ka, size_t) {
  if (ka.ellipticCurve) {
    Bytes out{0x04};
    out.insert(out.end(), ka.publicKey.begin(), ka.publicKey.end());
    return out;
  }
  return StripLeadingZeros(ka.publicKey.data(), ka.publicKey.size());
}

inline Bytes Sha1(const uint8_t* data, size_t length) {
  Bytes out(20);
  uint32_t size = 20;
  RFIDUtils::ComputeDigest(RFIDUtils::DigestByOid("1.3.14.3.2.26"), data, length, out.data(), &size);
  out.resize(size);
  return out;
}

// TR-03110 Comp(): the X coordinate, or SHA-1 of the DH value.
inline Bytes Compress(const Bytes& keyData, bool ellipticCurve) {
  if (keyData.empty()) return {};
  if (ellipticCurve) {
    const size_t half = (keyData.size() - 1) / 2;
    return Bytes(keyData.begin() + 1, keyData.begin() + 1 + static_cast<std::ptrdiff_t>(half));
  }
  return Sha1(keyData.data(), keyData.size());
}

// 7F49 { 06 OID, 86 (ECDH) or 84 (DH) key }.
inline Bytes AuthenticationTokenInput(const Bytes& oidValue, const Bytes& keyData, bool ellipticCurve) {
  Bytes inner;
  AppendTlv(inner, {0x06}, oidValue);
  AppendTlv(inner, {static_cast<uint8_t>(ellipticCurve ? 0x86 : 0x84)}, keyData);
  Bytes out;
  AppendTlv(out, {0x7F, 0x49}, inner);
  return out;
}

}  // namespace rfidac
