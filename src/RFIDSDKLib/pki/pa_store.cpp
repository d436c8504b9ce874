// The passive-authentication store: entries, name lists, registration and
// look-ups, life cycle, resources and LDIF.
#include "RFIDSDKLib/pki/pa_store.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "RFIDSDKLib/asn_records.h"
#include "RFIDSDKLib/pki/pa_store_internal.h"
#include "RFIDSDKLib/rfid_log.h"

using namespace pastore;

namespace pastore {

std::string ToLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string ToUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::u16string Wide(const std::string& s) {
  // Bytes are decoded as UTF-8 by their lead byte; nothing is refused.
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0 && i + 3 < s.size() + 0) {
      cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < s.size()) {
      cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
      n = 2;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size()) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

void ReplaceNotification(ASN_DER_Buffer& target, uint32_t code) { target.AddNotification(code, false); }

ScopedLogGate::ScopedLogGate(bool on) : saved_(RFIDLogGate) { RFIDLogGate = on ? 1 : 0; }
ScopedLogGate::~ScopedLogGate() { RFIDLogGate = saved_; }

}  // namespace pastore

// --- Base64 ---

bool PAStore_Base64Decode(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  uint32_t accumulator = 0;
  int bits = 0;
  bool padding = false;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '+') v = 62;
    else if (ch == '/') v = 63;
    else if (ch == '=') {
      padding = true;
      continue;
    } else if (ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t') continue;
    else return false;
    if (padding) return false;
    accumulator = (accumulator << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(accumulator >> bits));
    }
  }
  return true;
}

// --- Name lists ---

PANameList PANameList_FromName(const TASN_Name& name) {
  PANameList list;
  for (const auto& attribute : name.attributes) {
    PANameAttribute a;
    if (attribute && attribute->type && attribute->type->oidIndex >= 0) a.oidIndex = attribute->type->oidIndex;
    if (attribute && attribute->value && attribute->value->value != nullptr) {
      a.hasValue = true;
      a.value.assign(attribute->value->value, attribute->value->value + attribute->value->valueLength);
      a.status = static_cast<uint32_t>(attribute->value->status);
      a.valueType = attribute->value->ValueType();
    } else {
      a.hasValue = true;  // an attribute without a value gets an empty one
      a.valueType = -1;
    }
    list.push_back(std::move(a));
  }
  return list;
}

namespace {

std::string ValueText(const uint8_t* bytes, size_t length, int32_t type) {
  if (bytes == nullptr || length == 0) return {};
  switch (type) {
    case -1:
    case ASN_DER_Utf8String:
    case ASN_DER_NumericString:
    case ASN_DER_PrintableString:
    case ASN_DER_T61String:
    case ASN_DER_VideotexString:
    case ASN_DER_Ia5String:
    case ASN_DER_GraphicString:
    case ASN_DER_VisibleString:
    case ASN_DER_GeneralString:
    case ASN_DER_UniversalString:
    case ASN_DER_CharacterString: {
      const void* zero = std::memchr(bytes, 0, length);
      const size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes) : length;
      return std::string(reinterpret_cast<const char*>(bytes), n);
    }
    case ASN_DER_BmpString: {
      std::u16string w;
      for (size_t i = 0; i + 1 < length; i += 2) {
        const char16_t c = static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]);
        if (c == 0) break;
        w.push_back(c);
      }
      return Narrow(w);
    }
    default: return {};
  }
}

const char* PoolText(int32_t index) { return index >= 0 ? ASN_DER_OidPool::Text(index) : nullptr; }

}  // namespace

std::string PANameAttribute_Text(const PANameAttribute& attribute) {
  if (!attribute.hasValue) return {};
  return ValueText(attribute.value.data(), attribute.value.size(), attribute.valueType);
}

bool PANameAttribute_Equals(const PANameAttribute& a, const PANameAttribute& b) {
  if (a.oidIndex != b.oidIndex) return false;
  if (a.hasValue != b.hasValue) return false;
  if (!a.hasValue) return true;
  return ToLower(PANameAttribute_Text(a)) == ToLower(PANameAttribute_Text(b));
}

bool PANameAttribute_Matches(const PANameAttribute& a, const TASN_NameAttribute& b) {
  if (a.oidIndex < 0 || !b.type || b.type->oidIndex < 0) return false;
  const char* oa = PoolText(a.oidIndex);
  const char* ob = PoolText(b.type->oidIndex);
  if (a.oidIndex != b.type->oidIndex && (oa == nullptr || ob == nullptr || std::strcmp(oa, ob) != 0)) return false;
  if (!a.hasValue || !b.value || b.value->value == nullptr) return false;
  const std::string tb = ValueText(b.value->value, b.value->valueLength, b.value->ValueType());
  return ToLower(PANameAttribute_Text(a)) == ToLower(tb);
}

bool PANameList_Equals(const PANameList& a, const PANameList& b) {
  if (a.size() != b.size()) return false;
  for (const PANameAttribute& x : a) {
    bool found = false;
    for (const PANameAttribute& y : b)
      if (PANameAttribute_Equals(x, y)) {
        found = true;
        break;
      }
    if (!found) return false;
  }
  return true;
}

bool PANameList_MatchesName(const PANameList& list, const TASN_Name& name) {
  if (list.size() != name.attributes.size()) return false;
  for (size_t i = 0; i < list.size(); ++i) {
    bool found = name.attributes[i] && PANameAttribute_Matches(list[i], *name.attributes[i]);
    for (size_t j = 0; !found && j < name.attributes.size(); ++j)
      found = j != i && name.attributes[j] && PANameAttribute_Matches(list[i], *name.attributes[j]);
    if (!found) return false;
  }
  return true;
}

std::string PANameList_FindText(const PANameList* list, const char* oid) {
  if (list == nullptr || oid == nullptr) return {};
  for (const PANameAttribute& a : *list) {
    const char* text = PoolText(a.oidIndex);
    if (text != nullptr && std::strcmp(text, oid) == 0) return PANameAttribute_Text(a);
  }
  return {};
}

// --- Entries ---

void PAStoreEntry_Release(PAStoreEntry& entry) {
  entry.der.clear();
  entry.notifications.clear();
  entry.origin = 0;
  entry.sourceName.clear();
  entry.flags = 0;
  entry.issuer.reset();
  entry.subject.reset();
  entry.serialNumber.reset();
  entry.subjectKeyIdentifier.reset();
}

void PAStoreEntry_Move(PAStoreEntry& target, PAStoreEntry& source) {
  target = std::move(source);
  PAStoreEntry_Release(source);
}

void PAStoreEntry_FromCertificate(PAStoreEntry& entry, const TASN_Certificate& c) {
  PAStoreEntry_Release(entry);
  if (c.data == nullptr || !c.tbsCertificate) return;
  const TASN_TBSCertificate& tbs = *c.tbsCertificate;
  entry.der.assign(c.data, c.data + c.length);
  if (tbs.issuer) entry.issuer = std::make_unique<PANameList>(PANameList_FromName(*tbs.issuer));
  if (tbs.subject) entry.subject = std::make_unique<PANameList>(PANameList_FromName(*tbs.subject));
  if (tbs.serialNumber && tbs.serialNumber->value != nullptr) {
    entry.serialNumber = std::make_unique<PAKeyValue>();
    entry.serialNumber->bytes.assign(tbs.serialNumber->value, tbs.serialNumber->value + tbs.serialNumber->valueLength);
    entry.serialNumber->status = static_cast<uint32_t>(tbs.serialNumber->status);
  }
  if (tbs.extensions) {
    if (const TASN_Extension* ski = tbs.extensions->Find("2.5.29.14"); ski != nullptr && ski->value) {
      ASN_DER_Value v;
      v.InitFromBytes(ski->value->value, ski->value->valueLength, false);
      v.Parse();
      v.DecodeOctetString(false);
      entry.subjectKeyIdentifier = std::make_unique<PAKeyValue>();
      if (v.value != nullptr) entry.subjectKeyIdentifier->bytes.assign(v.value, v.value + v.valueLength);
      entry.subjectKeyIdentifier->status = static_cast<uint32_t>(v.status);
    }
  }
  entry.flags = static_cast<uint8_t>((c.revoked ? paRevoked : 0) | (c.trustedSource ? paTrusted : 0) |
                                     (c.verified ? paVerified : 0) | (c.defls ? paDefectListSigner : 0));
  entry.origin = c.origin;
  entry.sourceName = c.fileName;
  entry.notifications.assign(c.notifications, c.notifications + c.notificationCount);
}

std::unique_ptr<TASN_Certificate> PAStoreEntry_ToCertificate(const PAStoreEntry& entry) {
  if (entry.der.empty()) return nullptr;
  auto c = TASN_Certificate::FromBytes(entry.der.data(), entry.der.size());
  if (!c) return nullptr;
  c->revoked = (entry.flags & paRevoked) ? 1 : 0;
  c->trustedSource = (entry.flags & paTrusted) ? 1 : 0;
  c->verified = (entry.flags & paVerified) ? 1 : 0;
  if (entry.flags & paDefectListSigner) c->defls = 1;
  c->origin = entry.origin;
  c->fileName = entry.sourceName;
  for (uint32_t code : entry.notifications) c->AddNotification(code, false);
  return c;
}

namespace {

bool SameKey(const PAKeyValue* a, const PAKeyValue* b, size_t from) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->bytes.size() != b->bytes.size()) return false;
  if (a->bytes.size() <= from) return true;
  return std::equal(a->bytes.begin() + static_cast<std::ptrdiff_t>(from), a->bytes.end(),
                    b->bytes.begin() + static_cast<std::ptrdiff_t>(from));
}

bool SameNames(const PANameList* a, const PANameList* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return PANameList_Equals(*a, *b);
}

}  // namespace

bool PAStoreEntry_Equals(const PAStoreEntry& a, const PAStoreEntry& b) {
  return SameKey(a.serialNumber.get(), b.serialNumber.get(), 0) &&
         SameKey(a.subjectKeyIdentifier.get(), b.subjectKeyIdentifier.get(), 1) &&
         SameNames(a.subject.get(), b.subject.get()) && SameNames(a.issuer.get(), b.issuer.get());
}

std::string Last5Sha1Text(const PAStoreEntry& entry) {
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(entry.der.data(), entry.der.size(), digest);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int i = SHA_DIGEST_LENGTH - 5; i < SHA_DIGEST_LENGTH; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

// --- Store life cycle ---

TPACertificateStore::TPACertificateStore() {
  ldifTable_["CscaMasterListData:"] = {prtMasterList, "ML "};
  ldifTable_["userCertificate:"] = {prtCertificate, "CER "};
  ldifTable_["userCertificate;binary:"] = {prtCertificate, "CER "};
  ldifTable_["certificateRevocationList:"] = {prtCrl, "CRL "};
  // The ICAO PKD files write the binary form of the revocation list.
  ldifTable_["certificateRevocationList;binary:"] = {prtCrl, "CRL "};
  ldifTable_["pkdMasterListContent:"] = {prtMasterList, "ML "};
}

TPACertificateStore::~TPACertificateStore() { Clear(); }

void PAStore_ReleaseCrlDescriptions(std::vector<std::unique_ptr<TASN_CRL>>& crls) {
  for (auto& crl : crls)
    if (crl && crl->description != nullptr) {
      RFIDCrlEx_Free(crl->description);
      crl->description = nullptr;
    }
}

void TPACertificateStore::Clear() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto* crls : {&incorrectCrls_, &emptyCrls_, &crls_}) PAStore_ReleaseCrlDescriptions(*crls);
  static const int kOrder[] = {ctCSCALink, ctCSCA, ctDS, ctMLS, ctDefLS, ctDevLS, ctBLS, ctLDS2, ctBCS, ctBCSNC, ctDTCS};
  for (int type : kOrder) List(type).clear();
  incorrectCertificates_.clear();
  incorrectCrls_.clear();
  unrecognised_.clear();
  emptyCrls_.clear();
  crls_.clear();
  masterLists_.clear();
  defectLists_.clear();
  deviationLists_.clear();
  blackLists_.clear();
  issuerStats_.clear();
  triedAddresses_.clear();
}

void TPACertificateStore::ClearChainMarks() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& list : lists_)
    for (PAStoreEntry& e : list) e.flags = static_cast<uint8_t>(e.flags & ~paVerified);
}

std::vector<PAStoreEntry>& TPACertificateStore::List(int32_t type) {
  thread_local std::vector<PAStoreEntry> none;
  none.clear();
  if (type < 1 || type > 11) return none;
  // Lists in the order CSCA, CSCA link, DS, MLS, DefLS, DevLS, BLS, ...
  static const int kSlot[] = {0, 0, 1, 2, 3, 5, 4, 6, 7, 8, 9, 10};
  return lists_[kSlot[type]];
}

const std::vector<PAStoreEntry>& TPACertificateStore::List(int32_t type) const {
  return const_cast<TPACertificateStore*>(this)->List(type);
}

void TPACertificateStore::BeginUpdate() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ++updateNesting_;
}

bool TPACertificateStore::EndUpdate() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (updateNesting_ <= 0) return false;
  if (--updateNesting_ != 0) return false;
  ProcessLists(false);
  return true;
}

void TPACertificateStore::SetTrustedPKD(bool trusted) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (options.trustedPKD == trusted) return;
  options.trustedPKD = trusted;
  for (int type : {ctCSCA, ctCSCALink})
    for (PAStoreEntry& e : List(type))
      if (e.origin == coPKD || e.origin == coMasterList_PKD)
        e.flags = static_cast<uint8_t>(trusted ? (e.flags | paTrusted) : (e.flags & ~paTrusted));
}

void TPACertificateStore::ApplyTrustRule(TASN_Certificate& c, uint8_t origin) const {
  if (origin == coPKD && (c.csca || c.cscaLink)) c.trustedSource = options.trustedPKD ? 1 : 0;
  else if (origin == coUserDefined) c.trustedSource = 1;
}

// --- Registration and look-ups ---

bool TPACertificateStore::Register(TASN_Certificate& c) {
  if (c.status != ASN_DER_Buffer::StatusGood) return false;
  int32_t type = 0;
  if (c.csca) type = ctCSCA;
  else if (c.cscaLink) type = ctCSCALink;
  else if (c.mls) type = ctMLS;
  else if (c.devls) type = ctDevLS;
  else if (c.defls) type = ctDefLS;
  else if (c.bls) type = ctBLS;
  else if (c.lds2) type = ctLDS2;
  else if (c.bcs) type = ctBCS;
  else if (c.bcsNc) type = ctBCSNC;
  else if (c.dtcs) type = ctDTCS;
  else if (c.ds) type = ctDS;
  if (type == 0) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<PAStoreEntry>& list = List(type);
  list.emplace_back();
  PAStoreEntry_FromCertificate(list.back(), c);
  AddIssuerRecord(list.back());
  return true;
}

int32_t TPACertificateStore::FindDuplicate(const std::vector<PAStoreEntry>& list, const PAStoreEntry& entry,
                                           size_t start) {
  for (size_t i = start; i < list.size(); ++i)
    if (PAStoreEntry_Equals(list[i], entry)) return static_cast<int32_t>(i);
  return -1;
}

PAStoreEntry* TPACertificateStore::FindBySerialBytes(int32_t type, const TASN_Name* name, const uint8_t* serial,
                                                     size_t length, bool bySubject) {
  if (name == nullptr || serial == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (PAStoreEntry& e : List(type)) {
    if (!e.serialNumber || e.serialNumber->bytes.size() != length) continue;
    if (length != 0 && std::memcmp(e.serialNumber->bytes.data(), serial, length) != 0) continue;
    const PANameList* names = bySubject ? e.subject.get() : e.issuer.get();
    if (names != nullptr && PANameList_MatchesName(*names, *name)) return &e;
  }
  return nullptr;
}

PAStoreEntry* TPACertificateStore::FindBySerialAndName(int32_t type, const TASN_Name* name,
                                                       const ASN_DER_Value* serial, bool bySubject) {
  if (serial == nullptr || serial->value == nullptr) return nullptr;
  return FindBySerialBytes(type, name, serial->value, serial->valueLength, bySubject);
}

PAStoreEntry* TPACertificateStore::FindByKeyIdentifier(int32_t type, const TASN_Name* name,
                                                       const ASN_DER_Value* keyIdentifier) {
  if (keyIdentifier == nullptr || keyIdentifier->value == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  PAKeyValue wanted;
  wanted.bytes.assign(keyIdentifier->value, keyIdentifier->value + keyIdentifier->valueLength);
  PAStoreEntry* first = nullptr;
  for (PAStoreEntry& e : List(type)) {
    if (!e.subjectKeyIdentifier || e.subjectKeyIdentifier->status != 1) continue;
    if (!SameKey(e.subjectKeyIdentifier.get(), &wanted, 1)) continue;
    if (name != nullptr && (!e.subject || !PANameList_MatchesName(*e.subject, *name))) continue;
    if (first == nullptr) first = &e;
    auto c = PAStoreEntry_ToCertificate(e);
    if (c && !c->IsExpired() && c->HasStarted()) return &e;
  }
  return first;
}

PAStoreEntry* TPACertificateStore::FindBySubjectName(int32_t type, const TASN_Name* name) {
  if (name == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  PAStoreEntry* first = nullptr;
  for (PAStoreEntry& e : List(type)) {
    if (!e.subject || !PANameList_MatchesName(*e.subject, *name)) continue;
    if (first == nullptr) first = &e;
    auto c = PAStoreEntry_ToCertificate(e);
    if (c && !c->IsExpired() && c->HasStarted()) return &e;
  }
  return first;
}

void TPACertificateStore::RemoveByOrigin(uint8_t origin) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A removed entry takes the issuer record its registration added (the
  // last equal one): the records of the certificates every document brings
  // would otherwise pile up, and a record of a removed DS would answer a
  // look-up before the record of a DS of the same names still held.
  for (const auto& list : lists_)
    for (const PAStoreEntry& e : list) {
      if (e.origin != origin) continue;
      IssuerRecord record;
      if (!MakeIssuerRecord(e, record)) continue;
      const auto slot = issuerStats_.find(record.country);
      if (slot == issuerStats_.end()) continue;
      std::vector<IssuerRecord>& records = slot->second;
      for (size_t i = records.size(); i-- > 0;)
        if (records[i].uniqueNumber == record.uniqueNumber && records[i].last5Sha1 == record.last5Sha1 &&
            records[i].names == record.names) {
          records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      if (records.empty()) issuerStats_.erase(slot);
    }
  for (auto& list : lists_) {
    list.erase(std::remove_if(list.begin(), list.end(), [origin](const PAStoreEntry& e) { return e.origin == origin; }),
               list.end());
    list.shrink_to_fit();
  }
}

// --- Resources ---

namespace {

// Every block after each marker, in the markers' order, that decodes to at
// least one byte.
std::vector<std::vector<uint8_t>> PemBlocks(const std::string& text, std::initializer_list<const char*> markers) {
  std::vector<std::vector<uint8_t>> blocks;
  for (const char* marker : markers) {
    const std::string m = marker;
    size_t at = 0;
    while ((at = text.find(m, at)) != std::string::npos) {
      at += m.size();
      const size_t end = text.find("-----END", at);
      const std::string body = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      std::vector<uint8_t> bytes;
      if (PAStore_Base64Decode(body, bytes) && !bytes.empty()) blocks.push_back(std::move(bytes));
      if (end == std::string::npos) break;
      at = end;
    }
  }
  return blocks;
}

std::vector<std::vector<uint8_t>> CertificateBlocks(const PKDResourceData& r, bool derOnly) {
  std::vector<std::vector<uint8_t>> blocks;
  if (!derOnly) {
    const std::string text(reinterpret_cast<const char*>(r.Data), r.Length);
    blocks = PemBlocks(text, {"-----BEGIN CERTIFICATE-----", "-----BEGIN X509 CERTIFICATE-----",
                              "-----BEGIN TRUSTED CERTIFICATE-----"});
  }
  if (blocks.empty()) blocks.emplace_back(r.Data, r.Data + r.Length);
  return blocks;
}

bool ValidResource(const PKDResourceData* r) { return r != nullptr && r->Data != nullptr && r->Length != 0; }

std::string SourceName(const PKDResourceData& r) { return r.SourceName != nullptr ? r.SourceName : ""; }

}  // namespace

uint32_t TPACertificateStore::AddResource(const PKDResourceData* resource, bool derOnly) {
  if (!ValidResource(resource)) return RFID_Error_InvalidParameter;
  PKDResourceData r;
  std::memcpy(&r, resource, sizeof r);
  ScopedLogGate gate(false);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const uint8_t origin = static_cast<uint8_t>(r.Origin & 0xFF);
  const std::string name = SourceName(r);
  switch (r.ResourceType) {
    case prtCertificate: {
      uint32_t result = 1;
      const auto blocks = CertificateBlocks(r, derOnly);
      for (size_t j = 0; j < blocks.size(); ++j) {
        auto c = TASN_Certificate::FromBytes(blocks[j].data(), blocks[j].size());
        c->origin = origin;
        c->fileName = blocks.size() >= 2 ? name + " (" + std::to_string(j) + ")" : name;
        ApplyTrustRule(*c);
        if (!Register(*c)) {
          result = static_cast<uint32_t>(c->status);
          incorrectCertificates_.push_back(std::move(c));
        }
      }
      return result;
    }
    case prtCrl: {
      uint32_t result = 1;
      std::vector<std::vector<uint8_t>> blocks;
      if (!derOnly)
        blocks = PemBlocks(std::string(reinterpret_cast<const char*>(r.Data), r.Length), {"-----BEGIN X509 CRL-----"});
      if (blocks.empty()) blocks.emplace_back(r.Data, r.Data + r.Length);
      for (const auto& block : blocks) {
        auto crl = TASN_CRL::Init(block.data(), block.size());
        crl->origin = origin;
        crl->fileName = name;
        if (crl->status == ASN_DER_Buffer::StatusGood) {
          crls_.push_back(std::move(crl));
        } else {
          result = static_cast<uint32_t>(crl->status);
          incorrectCrls_.push_back(std::move(crl));
        }
      }
      return result;
    }
    case prtMasterList:
    case prtDefectList:
    case prtDeviationList:
    case prtBlackList: {
      auto list = std::make_unique<PASignedList>();
      list->bytes.assign(r.Data, r.Data + r.Length);
      list->origin = origin;
      list->signedData = TASN_SignedData::Init(list->bytes.data(), list->bytes.size());
      TASN_SignedData* sd = list->signedData.get();
      PANamedCollection* target = nullptr;
      if (sd != nullptr && sd->status == ASN_DER_Buffer::StatusGood) {
        if (sd->masterList) {
          list->fileType = 601;
          target = &masterLists_;
        } else if (sd->defectList) {
          list->fileType = 602;
          target = &defectLists_;
        } else if (sd->deviationList) {
          list->fileType = 603;
          target = &deviationLists_;
        } else if (sd->blackList) {
          list->fileType = 604;
          target = &blackLists_;
        }
      }
      if (target == nullptr) {
        list->fileType = 601;
        unrecognised_.emplace_back(name, std::move(list));
        return errLDS_ASN_IncorrectData;
      }
      target->emplace_back(name, std::move(list));
      return 1;
    }
    case prtLdif: {
      ReadLdifText(std::string(reinterpret_cast<const char*>(r.Data), r.Length), name, ldifTable_,
                   [&](const LdifRecord& record, std::vector<uint8_t>& bytes) {
                     PKDResourceData sub{};
                     sub.Origin = r.Origin;
                     std::string subName = record.name;
                     sub.SourceName = subName.data();
                     sub.ResourceType = static_cast<uint32_t>(record.type);
                     sub.Status = 1;
                     sub.Length = static_cast<uint32_t>(bytes.size());
                     sub.Data = bytes.data();
                     AddResource(&sub, true);
                   });
      return 1;
    }
    default: return RFID_Error_InvalidParameter;
  }
}

void TPACertificateStore::ReadLdifText(const std::string& text, const std::string& sourceName, const LdifTable& table,
                                       const std::function<void(const LdifRecord&, std::vector<uint8_t>&)>& add) {
  std::string gathered;
  int32_t index = 0;
  size_t at = 0;
  while (at < text.size()) {
    const size_t lf = text.find('\n', at);
    if (lf == std::string::npos) break;  // text after the last line feed ends no record
    std::string line = text.substr(at, lf - at);
    at = lf + 1;
    if (line.empty() || line == "\r") {
      const LdifRecord record = ReadLdifRecord(gathered, sourceName, index, table);
      if (!record.value.empty()) {
        std::vector<uint8_t> bytes;
        if (PAStore_Base64Decode(record.value, bytes) && !bytes.empty()) add(record, bytes);
        ++index;
      }
      gathered.clear();
      continue;
    }
    if (line[0] == ' ') {
      line.erase(std::remove_if(line.begin(), line.end(), [](char ch) { return ch == '\r' || ch == '\n' || ch == ' '; }),
                 line.end());
      const size_t tail = gathered.size() > 5 ? gathered.size() - 5 : 0;
      std::string last = gathered.substr(tail);
      last.erase(std::remove_if(last.begin(), last.end(), [](char ch) { return ch == '\r' || ch == '\n' || ch == ' '; }),
                 last.end());
      gathered = gathered.substr(0, tail) + last;
      if (!gathered.empty() && gathered.back() == '\r') gathered.pop_back();
    }
    if (line.find('\r') == std::string::npos) line.push_back('\r');
    gathered += line;
  }
}

LdifRecord TPACertificateStore::ReadLdifRecord(const std::string& text, const std::string& sourceName, int32_t index,
                                               const LdifTable& table) {
  LdifRecord record;
  bool haveAttribute = false, haveName = false;
  std::string prefix;
  size_t at = 0;
  while (at < text.size() && !(haveAttribute && haveName)) {
    size_t cr = text.find('\r', at);
    if (cr == std::string::npos) cr = text.size();
    const std::string piece = text.substr(at, cr - at);
    at = cr + 1;
    const size_t sep = piece.find(": ");
    if (sep == std::string::npos) continue;
    const std::string attribute = piece.substr(0, sep);
    const std::string value = piece.substr(sep + 2);
    if (attribute == "cn") {
      record.name += sourceName + value + "_" + std::to_string(index);
      haveName = true;
    } else if (attribute == "cn:") {
      std::vector<uint8_t> decoded;
      PAStore_Base64Decode(value, decoded);
      record.name += sourceName + std::string(decoded.begin(), decoded.end()) + "_" + std::to_string(index);
      haveName = true;
    } else if (auto it = table.find(attribute); it != table.end()) {
      record.type = it->second.first;
      record.value = value;
      prefix = it->second.second;
      haveAttribute = true;
    }
  }
  record.name = prefix + record.name;
  return record;
}

uint32_t TPACertificateStore::CheckResource(const PKDResourceData* resource) {
  if (!ValidResource(resource)) return RFID_Error_InvalidParameter;
  PKDResourceData r;
  std::memcpy(&r, resource, sizeof r);
  if (r.ResourceType != prtCertificate) return RFID_Error_InvalidParameter;
  ScopedLogGate gate(true);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const auto blocks = CertificateBlocks(r, false);
  const std::string name = SourceName(r);
  for (size_t j = 0; j < blocks.size(); ++j) {
    auto c = TASN_Certificate::FromBytes(blocks[j].data(), blocks[j].size());
    c->origin = static_cast<uint8_t>(r.Origin & 0xFF);
    c->fileName = blocks.size() >= 2 ? name + " (" + std::to_string(j) + ")" : name;
    ClearChainMarks();
    BuildChain(*c);
    RFIDCertificateEx* description = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx{}, c.get());
    c->description = description;
    c->Dump("", true);
    CheckCertificateSignature(*c);
    RFIDCertificateEx_Free(description);
    c->description = nullptr;
  }
  return 1;
}

// --- Folder build ---

namespace {

bool MaskMatches(const std::string& file, const std::string& extension) {
  return file.size() > extension.size() &&
         ToLower(file.substr(file.size() - extension.size())) == extension;
}

// Whether the file holds a PEM block of one of the labels ("CERTIFICATE",
// "X509 CRL" ...): its "-----BEGIN <label>-----" line followed by text that
// decodes to at least one byte.
bool HasPemBlock(const std::string& path, std::initializer_list<const char*> labels) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  for (const char* label : labels) {
    const std::string marker = std::string("-----BEGIN ") + label + "-----";
    if (!PemBlocks(text, {marker.c_str()}).empty()) return true;
  }
  return false;
}

}  // namespace

void TPACertificateStore::LoadFile(const std::string& path, uint32_t type, const std::string& sourceName,
                                   const std::u16string& title) {
  TRFIDLogScope scope(title.c_str());
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  if (!in.good() && !in.eof()) return;
  std::string name = sourceName;
  PKDResourceData r{};
  r.Origin = coPKD;
  r.SourceName = name.data();
  r.ResourceType = type;
  r.Status = 1;
  r.Length = static_cast<uint32_t>(data.size());
  r.Data = data.data();
  ScopedLogGate gate(false);
  AddResource(&r, false);
}

void TPACertificateStore::Build(const std::string& folderText) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Clear();
  // The folder setting may end in the separator of the host's convention.
  std::string folder = folderText;
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  TRFIDLogScope block(u"====================  Building PA Certificate Store");
  RFIDLog_Printf(0, nullptr, 0, "%sPA PKD: \t%s", RFIDLog_IndentText().c_str(), folder.c_str());
  namespace fs = std::filesystem;
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return;
  // The folder first, then its sub-folders level by level, each level in
  // name order. A folder reached again through a link is listed once, so a
  // link back to a parent ends the walk instead of repeating it for ever.
  std::vector<fs::path> folders{fs::path(folder)};
  std::set<fs::path> seen{fs::weakly_canonical(folders[0], ec)};
  for (size_t level = 0; level < folders.size(); ++level) {
    std::vector<fs::path> children;
    for (fs::directory_iterator it(folders[level], ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec) && seen.insert(fs::weakly_canonical(it->path(), ec)).second) children.push_back(it->path());
    ec.clear();
    std::sort(children.begin(), children.end());
    folders.insert(folders.end(), children.begin(), children.end());
  }
  std::vector<std::string> certificates, crlFiles, ldifFiles, masterFiles, defectFiles, blackFiles;
  struct Group {
    std::vector<std::string>* files;
    std::initializer_list<const char*> masks;
  };
  const Group groups[] = {{&certificates, {".pem", ".cer", ".crt", ".der"}},
                          {&crlFiles, {".crl"}},
                          {&ldifFiles, {".ldif"}},
                          {&masterFiles, {".ml", ".mls"}},
                          {&defectFiles, {".dl", ".dls", ".dvl", ".dfl"}},
                          {&blackFiles, {".bl", ".bls"}}};
  for (const fs::path& dir : folders) {
    std::vector<std::string> files;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec)) files.push_back(it->path().filename().string());
    ec.clear();
    std::sort(files.begin(), files.end());
    for (const Group& g : groups)
      for (const char* mask : g.masks)
        for (const std::string& f : files)
          if (MaskMatches(f, mask)) g.files->push_back((dir / f).string());
  }
  const std::string in = RFIDLog_IndentText();
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
  RFIDLog_Printf(0, nullptr, 0, "%s          \tFound %4d candidate certificate files.", in.c_str(),
                 static_cast<int>(certificates.size()));
  RFIDLog_Printf(0, nullptr, 0, "%s          \tFound %4d CRL files.", in.c_str(), static_cast<int>(crlFiles.size()));
  RFIDLog_Printf(0, nullptr, 0, "%s          \tFound %4d LDIF files.", in.c_str(), static_cast<int>(ldifFiles.size()));
  RFIDLog_Printf(0, nullptr, 0, "%s          \tFound %4d CSCA Master List files.", in.c_str(),
                 static_cast<int>(masterFiles.size()));
  RFIDLog_Printf(0, nullptr, 0, "%s          \tFound %4d Defect/Deviation List files.", in.c_str(),
                 static_cast<int>(defectFiles.size()));
  RFIDLog_Printf(0, nullptr, 0, "%s          \tFound %4d Black List files.", in.c_str(),
                 static_cast<int>(blackFiles.size()));
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
  auto title = [](const char* form, const std::string& path) { return Wide(std::string(form) + " (" + path + ")"); };
  if (!ldifFiles.empty()) {
    TRFIDLogScope ldifBlock(u"--------------  Loading LDIF files...");
    for (const std::string& path : ldifFiles)
      LoadFile(path, prtLdif, "(ICAO PKD " + fs::path(path).filename().string() + ") ", title("Loading file...", path));
    const size_t certificatesFound =
        List(ctCSCA).size() + List(ctCSCALink).size() + List(ctDS).size() + incorrectCertificates_.size();
    const std::string in = RFIDLog_IndentText();
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
    RFIDLog_Printf(0, nullptr, 0, "%s          \tFound %5d certificate object(s).", in.c_str(),
                   static_cast<int>(certificatesFound));
    RFIDLog_Printf(0, nullptr, 0, "%s          \tFound %5d CRL object(s).", in.c_str(), static_cast<int>(crls_.size()));
    RFIDLog_Printf(0, nullptr, 0, "%s          \tFound %5d CSCA Master List object(s).", in.c_str(),
                   static_cast<int>(masterLists_.size()));
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
  }
  if (!certificates.empty()) {
    TRFIDLogScope certificateBlock(u"--------------  Loading Certificate files...");
    for (const std::string& path : certificates) {
      const bool pem = HasPemBlock(path, {"CERTIFICATE", "TRUSTED CERTIFICATE", "X509 CERTIFICATE"});
      LoadFile(path, prtCertificate, path, title(pem ? "Loading PEM-format file..." : "Loading file...", path));
    }
  }
  const struct {
    std::vector<std::string>* files;
    uint32_t type;
    const char16_t* title;
  } loads[] = {{&crlFiles, prtCrl, u"--------------  Loading CRL files..."},
               {&masterFiles, prtMasterList, u"--------------  Loading Master List files..."},
               {&defectFiles, prtDefectList, u"--------------  Loading Defect/Deviation List files..."},
               {&blackFiles, prtBlackList, u"--------------  Loading Black List files..."}};
  for (const auto& load : loads) {
    if (load.files->empty()) continue;
    TRFIDLogScope groupBlock(load.title);
    for (const std::string& path : *load.files) {
      const bool pem = load.type == prtCrl && HasPemBlock(path, {"X509 CRL"});
      LoadFile(path, load.type, path, title(pem ? "Loading PEM-format file..." : "Loading file...", path));
    }
  }
  ProcessLists(true);
}

void TPACertificateStore::Rebuild(const std::string& folder, const std::u16string& logFolder) {
  if (RFIDLogger == nullptr) {
    Build(folder);
    return;
  }
  const uint8_t gateBefore = RFIDLogGate;
  const std::u16string storeLog = logFolder + u"RFID PA Store.log";
  const std::u16string countriesLog = logFolder + u"RFID PA Store Issuer Countries.log";
  std::error_code ec;
  std::filesystem::remove(Narrow(storeLog), ec);
  std::filesystem::remove(Narrow(countriesLog), ec);
  if (banner) banner();
  Build(folder);
  RFIDLogger->WriteSectionToFile(static_cast<uint32_t>(RFIDLogger->currentSection), storeLog, u"Certificates' Profiler");
  RFIDLogger->NewSection();
  RFIDLogGate = gateBefore;
  LogIssuerCountries();
  RFIDLogger->WriteSectionToFile(static_cast<uint32_t>(RFIDLogger->currentSection), countriesLog,
                                 u"Certificates' Profiler");
  RFIDLogger->NewSection();
  RFIDLogGate = gateBefore;
}
