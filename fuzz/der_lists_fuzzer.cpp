// Feeds arbitrary bytes to the DER list parsers directly: an X.509 name
// (strict and lenient), a SET OF SignerInfo, data-group hashes, attributes,
// general names, extensions, CRL distribution points and policies; the hash
// list is also dumped, and the parsed names compared.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_x509.h"

namespace {

template <typename R>
std::unique_ptr<R> Over(const uint8_t* data, size_t size) {
  auto r = std::make_unique<R>();
  r->Init(data, size, true);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto strict = Over<TASN_Name>(data, size);
  strict->Parse(false);
  auto lenient = Over<TASN_Name>(data, size);
  lenient->Parse(true);
  TASN_Name_Equals(strict.get(), lenient.get());
  std::string text;
  TASN_Name_ShortText(lenient.get(), text);

  auto holder = Over<ASN_DER_Buffer>(data, size);
  TASN_SignerInfoList signers;
  signers.InitFromNode(holder->tree, true);
  signers.Parse();
  for (const auto& s : signers.signerInfos) s->Dump("1");

  auto hashes = Over<TASN_DataGroupHashList>(data, size);
  hashes->Parse();
  hashes->Dump();
  auto attributes = Over<TASN_AttributeList>(data, size);
  attributes->Parse();
  for (bool tagged : {false, true}) {
    auto names = Over<TASN_GeneralNames>(data, size);
    names->Parse(tagged);
  }
  TASN_ExtensionList extensions;
  extensions.Parse(holder->tree);
  TASN_CRLDistributionPoints points;
  points.Parse(data, size);
  TASN_CertificatePolicies policies;
  policies.Parse(data, size);
  return 0;
}
