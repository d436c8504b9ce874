// Feeds arbitrary bytes to the passive-authentication parsers: as an X.509
// certificate, a CRL, a CMS SignedData (with and without the compatibility
// modes), a SET OF SecurityInfo, and the extension decoders; every good
// certificate's signature is checked against its own key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RFIDSDKLib/RFID_Crypto_KeyAgreement/key_agreement.h"
#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/verify_signature.h"

namespace {

void CheckSelf(const TASN_Certificate& c) {
  if (c.status != 1 || !c.tbsCertificate || !c.signatureValue) return;
  std::vector<uint8_t> sig(c.signatureValue->value, c.signatureValue->value + c.signatureValue->valueLength);
  uint64_t n = sig.size();
  const char* oid = c.signatureAlgorithm->algorithm;
  VerifySignature({oid, c.signatureAlgorithm->parametersLength, c.signatureAlgorithm->parameters}, n,
                  sig.empty() ? nullptr : sig.data(), c.tbsCertificate->tbsLength, c.tbsCertificate->tbsBytes,
                  c.tbsCertificate->subjectPublicKeyInfo.get(), 0, nullptr);
  if (const TASN_ExtensionList* list = c.tbsCertificate->extensions.get()) {
    for (const auto& e : list->extensions) {
      if (!e->value || e->value->status != 1) continue;
      const uint8_t* v = e->value->value;
      const uint64_t len = e->value->valueLength;
      TASN_BasicConstraints b;
      b.Parse(v, len);
      TASN_AuthorityKeyIdentifier a;
      a.Parse(v, len);
      TASN_PrivateKeyUsagePeriod p;
      p.Init(v, len);
      TASN_CertificatePolicies cp;
      cp.Parse(v, len);
      TASN_CRLDistributionPoints dp;
      dp.Parse(v, len);
      TASN_DocumentTypeList dt;
      dt.Init(v, len);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto cert = TASN_Certificate::FromBytes(data, size);
  CheckSelf(*cert);
  auto crl = TASN_CRL::Init(data, size);
  static const std::vector<std::string> kModes = {kCompatibilityIsraelSOD, kCompatibilityIsraelSOD2};
  for (const std::vector<std::string>* modes : {static_cast<const std::vector<std::string>*>(nullptr), &kModes}) {
    auto sd = TASN_SignedData::Init(data, size, modes);
    for (const auto& c : sd->certificates) CheckSelf(*c);
    if (sd->masterList)
      for (const auto& c : sd->masterList->certificates) CheckSelf(*c);
  }
  // The bytes as a SET OF SecurityInfo of each kind of file.
  ASN_DER_Buffer holder;
  holder.InitFromBytes(data, size, false);
  holder.Parse();
  if (holder.tree != nullptr)
    for (int32_t kind : {200, 14}) {
      TASN_SecurityInfos set;
      set.Init(kind, holder.tree, kind == 14);
      set.FindCAPublicKey(nullptr);
      for (const auto& d : set.chipAuthenticationDomainParameterInfos) {
        auto agreement = TRFID_KeyAgreement_Base::Create(d->domainParameter.get());
        if (agreement && agreement->parameterStatus == 1) agreement->GenerateKeyPair(false);
      }
    }
  return 0;
}
