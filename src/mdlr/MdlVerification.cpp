// Issuer data checks of a retrieved document: the value digests, the
// issuer's COSE_Sign1, the document type and the validity period.
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "mdlr/MdlAuthentication.h"
#include "mdlr/MdlResponse.h"
#include "mdlr/MdlSession.h"

namespace mdlr {

namespace {

const std::string& AlgorithmName(int32_t alg) {
  static const std::unordered_map<int32_t, std::string> kNames = {{-7, "ES256"}, {-35, "ES384"}, {-36, "ES512"}};
  const auto it = kNames.find(alg);
  if (it == kNames.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
  return it->second;
}

bool TicksOf(const ASN1_TIME* time, Ticks& ticks) {
  struct tm fields {};
  if (time == nullptr || ASN1_TIME_to_tm(time, &fields) != 1) return false;
  ticks = ticksFromCivil(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                         fields.tm_sec);
  return true;
}

// The certificate's validity period strictly contains the signing time,
// and now lies strictly inside the object's own validity.
bool ValidityHolds(const Bytes& certificate, const ValidityInfo& info) {
  if (!info.wellFormed) return false;
  const unsigned char* p = certificate.data();
  std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &p, static_cast<long>(certificate.size())),
                                                   &X509_free);
  if (!x509) return false;
  Ticks notBefore = 0, notAfter = 0;
  if (!TicksOf(X509_get0_notBefore(x509.get()), notBefore) || !TicksOf(X509_get0_notAfter(x509.get()), notAfter))
    return false;
  if (!(notBefore < info.signed_ && info.signed_ < notAfter)) return false;
  const Ticks now = currentTime();
  return info.validFrom < now && now < info.validUntil;
}

}  // namespace

bool IssuerSigned::verify(const std::string& docType) {
  bool ok = !nameSpaces.empty();
  const MobileSecurityObject& mso = issuerAuth.mso;
  for (auto& [space, items] : nameSpaces) {
    if (items.empty()) ok = false;
    const auto digests = mso.valueDigests.find(space);
    for (IssuerSignedItem& item : items) {
      const Bytes digest = computeDigestByName(mso.digestAlgorithm, item.itemBytes);
      item.verified = false;
      if (digests != mso.valueDigests.end()) {
        const auto expected = digests->second.find(item.digestID);
        if (expected != digests->second.end()) item.verified = expected->second == digest;
      }
      ok = ok && item.verified;
    }
  }
  digestsVerified = ok;
  const bool auth = issuerAuth.verify(docType);
  return ok && auth;
}

bool IssuerAuth::verify(const std::string& docType) {
  const std::string& algorithm = AlgorithmName(alg);
  const Bytes signedBytes = composeSignatureStructure(protectedHeader, payloadBytes);
  const Bytes der = rawSignatureToDer(signature, signerFieldSize(x5chain));
  signatureVerified = !der.empty() && verifySignature(der, signedBytes, x5chain, algorithm);
  mso.docTypeVerified = docType == mso.docType;
  mso.validityInfo.verified = ValidityHolds(x5chain, mso.validityInfo);
  return signatureVerified && mso.docTypeVerified && mso.validityInfo.verified;
}

}  // namespace mdlr

namespace mdlr {

void verifyDeviceResponse(DeviceResponse& response, const Bytes& sessionTranscript,
                          const EncryptionLib::EncryptionKey<1>& readerPrivateKey) {
  bool all = !response.documents.empty();
  for (Document& document : response.documents) {
    const bool issuer = document.issuerSigned.verify(document.docType);
    document.deviceSigned.verified = verifyDeviceMac(document, sessionTranscript, readerPrivateKey);
    document.verified = issuer && document.deviceSigned.verified;
    all = all && document.verified;
  }
  response.verified = all;
}

}  // namespace mdlr
