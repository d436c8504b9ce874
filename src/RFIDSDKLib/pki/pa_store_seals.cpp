// The passive-authentication store: signature checks of visible digital
// seals.
#include <cstring>

#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/pki/pa_store_internal.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/verify_signature.h"

using namespace pastore;

namespace {

constexpr int32_t kBinarySeal = 9;
constexpr int32_t kNcSeal = 10;

void DerLength(std::vector<uint8_t>& out, size_t n) {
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
}

std::vector<uint8_t> DerInteger(const uint8_t* bytes, size_t n) {
  size_t skip = 0;
  while (skip + 1 < n && bytes[skip] == 0) ++skip;
  std::vector<uint8_t> body(bytes + skip, bytes + n);
  if (body.empty() || (body[0] & 0x80) != 0) body.insert(body.begin(), 0x00);
  std::vector<uint8_t> out{0x02};
  DerLength(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The seal records are packed: their pointers are copied out and back.
template <typename T>
T Load(const void* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
template <typename T>
void Put(void* at, T v) {
  std::memcpy(at, &v, sizeof v);
}

std::string FieldText(const RFIDStringData* field) {
  const char* data = Load<char*>(&field->Data);
  const uint32_t length = Load<uint32_t>(&field->Length);
  if (data == nullptr || length == 0) return {};
  return std::string(data, strnlen(data, length));
}

// The hexadecimal certificate reference as bytes; false when it is no
// hexadecimal text.
bool HexBytes(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  std::string digits;
  for (char c : text)
    if (c != ' ') digits.push_back(c);
  if (digits.size() % 2 != 0) digits.insert(digits.begin(), '0');
  for (size_t i = 0; i < digits.size(); i += 2) {
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = nibble(digits[i]), lo = nibble(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

// Serial numbers compare as unsigned numbers: leading zero bytes do not
// count.
bool SameNumber(const std::vector<uint8_t>& a, const uint8_t* b, size_t bn) {
  size_t i = 0, j = 0;
  while (i < a.size() && a[i] == 0) ++i;
  while (j < bn && b[j] == 0) ++j;
  return a.size() - i == bn - j && std::memcmp(a.data() + i, b + j, bn - j) == 0;
}

std::string SubjectText(const TASN_Certificate& c, const char* oid) {
  if (!c.tbsCertificate || !c.tbsCertificate->subject) return {};
  const TASN_Name& name = *c.tbsCertificate->subject;
  const int32_t i = name.IndexOfOid(oid);
  if (i < 0) return {};
  const TASN_NameAttribute* a = name.attributes[static_cast<size_t>(i)].get();
  if (a == nullptr || !a->value || a->value->value == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(a->value->value),
                     strnlen(reinterpret_cast<const char*>(a->value->value), a->value->valueLength));
}

void AddCode(RFIDList*& list, uint32_t code) {
  if (list == nullptr) list = RFIDList_New();
  const uint64_t value = code;
  RFIDValueList_Add(list, &value, false);
}

}  // namespace

// A raw signature of odd length has no two halves of one size: it is refused
// here (errLDS_Auth_SignatureDataInvalid) instead of dropping its last byte,
// which could not verify either.
bool PAStore_RawToDerSignature(const uint8_t* raw, size_t length, std::vector<uint8_t>& der) {
  der.clear();
  if (raw == nullptr || length == 0 || length % 2 != 0) return false;
  const size_t half = length / 2;
  const std::vector<uint8_t> r = DerInteger(raw, half), s = DerInteger(raw + half, half);
  der.push_back(0x30);
  DerLength(der, r.size() + s.size());
  der.insert(der.end(), r.begin(), r.end());
  der.insert(der.end(), s.begin(), s.end());
  return true;
}

bool TPACertificateStore::FindVdsSignerChain(void* seal, int32_t kind, CertificateChain& chain) {
  if (seal == nullptr || (kind != kBinarySeal && kind != kNcSeal)) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Notify(0x20011, 0);
  chain.clear();
  ClearChainMarks();
  std::unique_ptr<TASN_Certificate> signer;
  PAStoreEntry* entry = nullptr;
  if (kind == kBinarySeal) {
    const auto* s = static_cast<const RFIDVisibleSeal*>(seal);
    const std::string id = FieldText(&s->Signer);
    const std::string country = id.substr(0, std::min<size_t>(2, id.size()));
    const std::string signerId = id.size() > 2 ? id.substr(2, 2) : std::string();
    std::vector<uint8_t> reference;
    const bool referenceOk = HexBytes(FieldText(&s->Certificate), reference);
    for (PAStoreEntry& e : List(ctBCS)) {
      auto c = PAStoreEntry_ToCertificate(e);
      if (!c) continue;
      const std::string subjectCountry = SubjectText(*c, "2.5.4.6"), commonName = SubjectText(*c, "2.5.4.3");
      if (subjectCountry.empty() || commonName.empty()) continue;
      if (country != subjectCountry || signerId != commonName) continue;
      const ASN_DER_Value* serial = c->tbsCertificate ? c->tbsCertificate->serialNumber.get() : nullptr;
      if (!referenceOk || serial == nullptr || serial->value == nullptr ||
          !SameNumber(reference, serial->value, serial->valueLength))
        continue;
      signer = std::move(c);
      entry = &e;
      break;
    }
  } else {
    const auto* s = static_cast<const RFIDVisibleSealNC*>(seal);
    const uint8_t* der = Load<uint8_t*>(&s->Certificate.Data);
    const uint32_t length = Load<uint32_t>(&s->Certificate.Length);
    if (der != nullptr && length != 0) {
      signer = TASN_Certificate::FromBytes(der, length);
      signer->origin = 0;
      signer->fileName.clear();
    }
  }
  if (signer) {
    if (entry != nullptr) entry->flags |= paVerified;
    BuildChain(*signer);
    if (entry != nullptr)
      entry->flags = static_cast<uint8_t>(signer->revoked ? (entry->flags | paRevoked) : (entry->flags & ~paRevoked));
    AppendChain(chain, std::move(signer));
  }
  ReportChain(chain);
  return !chain.empty();
}

int32_t TPACertificateStore::CheckVdsSignature(void* seal, int32_t kind) {
  if (seal == nullptr || (kind != kBinarySeal && kind != kNcSeal)) return static_cast<int32_t>(RFID_Error_InvalidParameter);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto* binary = kind == kBinarySeal ? static_cast<RFIDVisibleSeal*>(seal) : nullptr;
  auto* nc = kind == kNcSeal ? static_cast<RFIDVisibleSealNC*>(seal) : nullptr;
  void* notificationsAt = binary != nullptr ? static_cast<void*>(&binary->Notifications) : &nc->Notifications;
  void* recordsAt = binary != nullptr ? static_cast<void*>(&binary->CertificateChain) : &nc->CertificateChain;
  RFIDBinaryData* signatureField = binary != nullptr ? &binary->Signature : &nc->Signature;
  RFIDList* notifications = Load<RFIDList*>(notificationsAt);
  RFIDList* records = Load<RFIDList*>(recordsAt);
  const uint8_t* signatureBytes = Load<uint8_t*>(&signatureField->Data);
  const uint32_t signatureLength = Load<uint32_t>(&signatureField->Length);
  const uint8_t* toSign = binary != nullptr ? Load<uint8_t*>(&binary->ToSign.Data)
                                            : reinterpret_cast<const uint8_t*>(Load<char*>(&nc->ToSign.Data));
  uint32_t toSignLength = binary != nullptr ? Load<uint32_t>(&binary->ToSign.Length) : Load<uint32_t>(&nc->ToSign.Length);
  if (nc != nullptr && toSign != nullptr)  // the text's terminating zero is not signed
    toSignLength = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(toSign), toSignLength));
  uint32_t status;
  {
    TRFIDLogScope block((u" " + std::u16string(84, u'=')).c_str());
    const std::string in = RFIDLog_IndentText();
    RFIDLog_Printf(0, nullptr, 0, "%s   VDS Signature Check", in.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s%s", in.c_str(), std::string(84, '=').c_str());
    if (binary != nullptr) RFIDVisibleSeal_Dump(binary);
    else RFIDVisibleSealNC_Dump(nc);
    RFIDLog_Printf(0, nullptr, 0, "%s%s", in.c_str(), std::string(84, '-').c_str());
    RFIDLog_Printf(0, toSign, static_cast<int32_t>(toSignLength), "%s   Data To Sign               :", in.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s%s", in.c_str(), std::string(84, '-').c_str());
    CertificateChain chain;
    FindVdsSignerChain(seal, kind, chain);
    // The seal takes over the descriptions of its chain, signer first; they
    // link to each other as the certificates do.
    if (records == nullptr) records = RFIDList_New();
    for (auto& c : chain) {
      if (c->description == nullptr) continue;
      RFIDList_Add(records, c->description);
      c->releaseDescription = nullptr;
    }
    if (!chain.empty()) {
      const TASN_Certificate& signer = *chain.front();
      ASN_DER_Buffer codes;
      SetChainCodes(signer, codes);
      for (uint32_t code : {ntfLDS_Auth_SignerInfo_Certificate_SignatureInvalid, ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA,
                            ntfLDS_Auth_SignerInfo_Certificate_RootIsNotTrusted, ntfLDS_Auth_SignerInfo_Certificate_Validity,
                            ntfLDS_Auth_SignerInfo_Certificate_Revoked})
        if (codes.HasNotification(code)) AddCode(notifications, code);
      const char* algorithm = "1.2.840.10045.4.3.2";
      if (nc != nullptr) {
        const std::string name = FieldText(&nc->SignatureAlg);
        algorithm = name == "ES256" ? "1.2.840.10045.4.3.2"
                    : name == "ES384" ? "1.2.840.10045.4.3.3"
                    : name == "ES512" ? "1.2.840.10045.4.3.4"
                                      : "";  // no algorithm: the verifier refuses it
      }
      std::vector<uint8_t> der;
      if (!PAStore_RawToDerSignature(signatureBytes, signatureLength, der)) {
        status = errLDS_Auth_SignatureDataInvalid;
      } else {
        uint64_t n = der.size();
        const TASN_Certificate* issuer =
            signer.issuerCertificate != nullptr && signer.issuerCertificate != &signer ? signer.issuerCertificate : nullptr;
        const TASN_SubjectPublicKeyInfo* issuerKey =
            issuer != nullptr && issuer->tbsCertificate ? issuer->tbsCertificate->subjectPublicKeyInfo.get() : nullptr;
        const char* oid = algorithm;
        status = static_cast<uint32_t>(VerifySignature(
            {oid, 0, nullptr}, n, der.data(), toSignLength, toSign,
            signer.tbsCertificate ? signer.tbsCertificate->subjectPublicKeyInfo.get() : nullptr,
            issuerKey != nullptr ? issuerKey->parametersLength : 0, issuerKey != nullptr ? issuerKey->parameters : nullptr));
      }
    } else {
      RFIDLog_Printf(0, nullptr, 0, "%s         FAILED: Can't find issuing certificate\n", in.c_str());
      status = errLDS_Auth_SignerInfo_CantFindCertificate;
    }
    Put<uint32_t>(&signatureField->Status, status);
    Put<RFIDList*>(notificationsAt, notifications);
    Put<RFIDList*>(recordsAt, records);
  }
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
  return status == 1 ? 1 : -1;
}
