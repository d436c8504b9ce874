// RFID_Command_CheckSignature: a signature over data checked with the key
// of a given certificate; RFIDCertificate_FindByIdentity.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>


#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_signature_check.h"
#include "RFIDSDKLib/verify_signature.h"

namespace {

constexpr uint32_t kSignatureInvalid = 0x90000119u;
constexpr uint32_t kRootNotTrusted = 0x90000116u;
constexpr uint32_t kCantFindCSCA = 0x90000117u;
constexpr uint32_t kCertificateValidity = 0x90000115u;
constexpr uint32_t kIcaoCertificateValidity = 0x9000020Cu;
constexpr uint32_t kRevoked = 0x90000118u;
constexpr uint32_t kCertificateIncorrect = 0x80000017u;  // errLDS_ASN_Certificate_IncorrectData
constexpr uint32_t kCantFindCertificate = 0x80000035u;   // errLDS_Auth_SignerInfo_CantFindCertificate

#pragma pack(push, 1)
struct Entry {
  const uint8_t* data;
  uint32_t length;
};
#pragma pack(pop)
static_assert(sizeof(Entry) == 12);

// This thread's result record, released when the thread ends.
struct ThreadResult {
  RFIDSignatureCheckResult record{};
  ThreadResult() { record.Signature.Status = RFID_Error_NotPerformed; }
  ThreadResult(const ThreadResult&) = delete;
  ThreadResult& operator=(const ThreadResult&) = delete;
  ~ThreadResult() { RFIDSignatureCheckResult_Clear(&record); }
};

RFIDSignatureCheckResult& ThreadRecord() {
  thread_local ThreadResult result;
  return result.record;
}

void Note(RFIDList* list, uint32_t code) { RFIDCodeList_Add(list, code, false); }

void Notify(uint32_t code, uint64_t value) {
  RFIDChipState& chip = RFIDChip();
  if (chip.session) chip.session->SendUserNotification(code, value);
}

std::string Line(char c) { return std::string(84, c); }

const char* OidOfJwsName(const std::string& name) {
  if (name == "ES256") return "1.2.840.10045.4.3.2";
  if (name == "ES384") return "1.2.840.10045.4.3.3";
  if (name == "ES512") return "1.2.840.10045.4.3.4";
  return nullptr;
}

bool HasCode(const ASN_DER_Buffer& buffer, uint32_t code) {
  for (uint32_t i = 0; i < buffer.notificationCount; ++i)
    if (buffer.notifications[i] == code) return true;
  return false;
}

}  // namespace

void RFIDSignatureCheck_Reset() { RFIDSignatureCheckResult_Clear(&ThreadRecord()); }

uint32_t RFIDCheckSignature(const void* parameter, intptr_t output) {
  RFIDSignatureCheckResult& record = ThreadRecord();
  RFIDSignatureCheckResult_Clear(&record);
  if (output == 0) return 1;
  if (parameter == nullptr) return RFID_Error_InvalidParameter;
  uint32_t count = 0;
  const Entry* entries = nullptr;
  std::memcpy(&count, parameter, sizeof count);
  std::memcpy(&entries, static_cast<const uint8_t*>(parameter) + sizeof count, sizeof entries);
  if (count < 3 || entries == nullptr) return RFID_Error_InvalidParameter;
  Entry e[4] = {};
  std::memcpy(e, entries, sizeof(Entry) * (count >= 4 ? 4 : 3));
  for (int i = 0; i < 3; ++i)
    if (e[i].data == nullptr || e[i].length == 0) return RFID_Error_InvalidParameter;

  TRFIDLogScope scope(RFIDUtils::ToWString(" " + Line('=')).c_str());
  const std::string indent = RFIDLog_IndentText();
  RFIDLog_Printf(0, nullptr, 0, "%s   Digital Signature Check", indent.c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s%s", indent.c_str(), Line('=').c_str());
  Notify(0xA0386u, 0);

  record.Notifications = RFIDList_New();
  record.CertificateChain = RFIDList_New();
  RFIDBinaryData_SetBytes(&record.Signature, e[0].data, e[0].length);
  record.Signature.Status = RFID_Error_NotPerformed;
  RFIDBinaryData_SetBytes(&record.DataToSign, e[1].data, e[1].length);
  RFIDBinaryData_SetBytes(&record.Certificate, e[2].data, e[2].length);
  RFIDLog_Printf(0, e[0].data, static_cast<int32_t>(e[0].length), "%s   Signature ASN.1               :",
                 indent.c_str());
  if (!RFIDLog_Depersonalising())
    RFIDLog_Printf(0, e[1].data, static_cast<int32_t>(e[1].length), "%s   Data To Sign               :",
                   indent.c_str());
  RFIDLog_Printf(0, e[2].data, static_cast<int32_t>(e[2].length), "%s   Certificate                :",
                 indent.c_str());

  // The chain: the store links the leaf to its issuers.
  Notify(0x20011u, 0);
  std::unique_ptr<TASN_Certificate> leaf = TASN_Certificate::FromBytes(e[2].data, e[2].length);
  TPACertificateStore* store = RFIDPAStore();
  uint32_t status = kCantFindCertificate;
  // The chain links into the store's own certificates and their revocation
  // entries until the verdict is made: a clear or a new folder asked for by
  // another thread meanwhile waits for it.
  std::unique_lock<std::recursive_mutex> storeHeld;
  if (store != nullptr) storeHeld = std::unique_lock<std::recursive_mutex>(store->Mutex());
  if (leaf && leaf->status == 1) {
    if (store != nullptr) {
      store->ClearChainMarks();
      store->BuildChain(*leaf);
    }
    // Leaf first, following the issuer links to the first repeat.
    std::vector<TASN_Certificate*> chain;
    for (TASN_Certificate* c = leaf.get(); c != nullptr;) {
      if (std::find(chain.begin(), chain.end(), c) != chain.end()) break;
      chain.push_back(c);
      c = const_cast<TASN_Certificate*>(c->issuerCertificate);
    }
    RFIDLog_Printf(0, nullptr, 0, "%s----------------  Certificate Chain  -----------------------------------------------",
                   indent.c_str());
    const size_t n = chain.size();
    std::vector<RFIDCertificateEx*> descriptions(n, nullptr);
    std::vector<RFIDCertificateEx*> kept(n, nullptr);
    for (size_t k = n; k-- > 0;) {
      TASN_Certificate& c = *chain[k];
      RFIDLog_Printf(0, nullptr, 0, "%s%u/%u (%s Certificate)", indent.c_str(), static_cast<unsigned>(n - k),
                     static_cast<unsigned>(n), c.GetTypeName());
      c.Dump("", false);
      if (store != nullptr) store->CheckCertificateSignature(c);
      kept[k] = c.description;
      descriptions[k] = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx{}, &c);
      c.description = descriptions[k];  // the next one down links to it
    }
    for (size_t k = n; k-- > 0;) {
      const TASN_Certificate& c = *chain[k];
      if (c.notificationCount == 0) continue;
      Notify(0x20012u, descriptions[k]->Type);
      for (uint32_t i = 0; i < c.notificationCount; ++i) Notify(0x11000u, c.notifications[i]);
    }
    Notify(0x20011u, 1);
    for (size_t k = 0; k < n; ++k) {
      RFIDList_Add(record.CertificateChain, descriptions[k]);
      chain[k]->description = kept[k];
    }

    // Trust and state of the leaf.
    // A self-signed leaf is its own issuer (and its own root).
    const TASN_Certificate* issuer = leaf->issuerCertificate;
    if (leaf->checkStatus != 1 && issuer != nullptr) Note(record.Notifications, kSignatureInvalid);
    if (leaf->trustedSource == 0) {
      if (issuer == nullptr) Note(record.Notifications, kCantFindCSCA);
      else if (issuer->trustedSource == 0) Note(record.Notifications, kRootNotTrusted);
    }
    if (HasCode(*leaf, kIcaoCertificateValidity)) Note(record.Notifications, kCertificateValidity);
    if (leaf->revoked != 0) Note(record.Notifications, kRevoked);

    const TASN_SubjectPublicKeyInfo* key =
        leaf->tbsCertificate ? leaf->tbsCertificate->subjectPublicKeyInfo.get() : nullptr;
    const char* algorithm = nullptr;
    bool refused = false;
    if (count >= 4 && e[3].data != nullptr && e[3].length != 0) {
      algorithm = OidOfJwsName(std::string(reinterpret_cast<const char*>(e[3].data), e[3].length));
      refused = algorithm == nullptr;
    }
    if (refused) {
      status = RFID_Error_Failed;
    } else if (key != nullptr) {
      std::vector<uint8_t> signature(e[0].data, e[0].data + e[0].length);
      uint64_t signatureLength = signature.size();
      const TASN_Certificate* issuer =
          leaf->issuerCertificate != nullptr && leaf->issuerCertificate != leaf.get() ? leaf->issuerCertificate : nullptr;
      const TASN_SubjectPublicKeyInfo* issuerKey =
          issuer != nullptr && issuer->tbsCertificate ? issuer->tbsCertificate->subjectPublicKeyInfo.get() : nullptr;
      const int32_t verified =
          VerifySignature(VerifySignatureAlgorithm{algorithm, 0, nullptr}, signatureLength, signature.data(),
                          e[1].length, e[1].data, key, issuerKey != nullptr ? issuerKey->parametersLength : 0,
                          issuerKey != nullptr ? issuerKey->parameters : nullptr);
      status = static_cast<uint32_t>(verified);
      if (algorithm != nullptr) RFIDStringData_SetText(&record.Reserved, algorithm, std::strlen(algorithm));
    } else {
      RFIDLog_Printf(0, nullptr, 0, "%s         FAILED: Can't find TBS (to be signed) certificate", indent.c_str());
      status = kCertificateIncorrect;
    }
  } else {
    Notify(0x20011u, 1);
    RFIDLog_Printf(0, nullptr, 0, "%s         FAILED: Can't find issuing certificate", indent.c_str());
  }
  if (storeHeld.owns_lock()) storeHeld.unlock();
  record.Signature.Status = status;
  const RFIDSignatureCheckResult* address = &record;
  std::memcpy(reinterpret_cast<void*>(output), &address, sizeof address);
  for (uint32_t i = 0; record.Notifications->Items != nullptr && i < record.Notifications->Count; ++i)
    Notify(0x11000u, static_cast<uint32_t>(record.Notifications->Items[i]));
  Notify(0xA0386u, status);
  // The answer is the signature's own: 1 when the leaf's key verifies it,
  // whatever the chain notifications say (callers fold those in).
  return status == 1 ? 1 : RFID_Error_Failed;
}

uint32_t RFIDCertificate_FindByIdentity(const char* json, std::vector<uint8_t>& out) {
  out.clear();
  TPACertificateStore* store = RFIDPAStore();
  if (store == nullptr) return RFID_Error_NotAvailable;
  if (json == nullptr) return RFID_Error_InvalidParameter;
  const nlohmann::json identity = nlohmann::json::parse(json, nullptr, false);
  if (!identity.is_object()) return RFID_Error_InvalidParameter;
  auto member = [&identity](const char* name) {
    const auto it = identity.find(name);
    return it != identity.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string country = member("countryCode");
  if (country.empty()) return RFID_Error_InvalidParameter;
  const std::string issuedBy = member("issuedBy"), issuedTo = member("issuedTo");
  // Without either name there is no issuer-subject key to compare.
  const std::string names = issuedBy.empty() && issuedTo.empty() ? std::string() : issuedBy + "|" + issuedTo;
  std::lock_guard<std::recursive_mutex> lock(store->Mutex());
  const PAStoreEntry* entry = store->FindDSByIssuerRecord(RFIDUtils::ToWString(country),
                                                         RFIDUtils::ToWString(member("uniqueNumber")), member("sha1"),
                                                         RFIDUtils::ToWString(names));
  if (entry == nullptr || entry->der.empty()) return RFID_Error_NotAvailable;
  out = entry->der;
  return 1;
}
