// Feeds arbitrary bytes to the trust stores as the PKD resources a host or
// a folder hands in: to the passive-authentication store as a certificate,
// an LDIF text, a revocation list and each kind of signed list, and to the
// terminal-authentication store as a CV certificate, a terminal LDIF and a
// CVCA master list. The first byte picks the resource type.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "RFIDSDKLib/cv_certificate.h"
#include "RFIDSDKLib/pki/pa_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  // An exact-size copy so that any read past the input is caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  std::memcpy(copy.get(), data + 1, size - 1);
  std::string name = "fuzzed resource";
  PKDResourceData resource{};
  resource.Origin = 1;
  resource.SourceName = name.data();
  resource.Status = 1;
  resource.Length = static_cast<uint32_t>(size - 1);
  resource.Data = size > 1 ? copy.get() : nullptr;
  if (pick < 128) {
    static const uint32_t kTypes[] = {prtCertificate, prtLdif,        prtCrl,          prtMasterList,
                                      prtDefectList,  prtDeviationList, prtBlackList};
    resource.ResourceType = kTypes[pick % std::size(kTypes)];
    TPACertificateStore store;
    store.BeginUpdate();
    store.AddResource(&resource, (pick & 0x40) != 0);
    store.EndUpdate();
  } else {
    static const uint32_t kTypes[] = {1, 8, 9};
    resource.ResourceType = kTypes[pick % std::size(kTypes)];
    TEACCertificateStore store;
    store.AddResource(&resource);
    store.BuildChains(false);
    std::vector<const TCVCertificateChain*> chains;
    for (const TCVCertificate* root : store.cvca)
      if (root) store.FindChains(root->car.c_str(), chains);
  }
  return 0;
}
