// The terminal-authentication certificate store: loading the EAC PKD
// folder, PKD resources (CV certificates with keys, LDIF, CVCA master
// lists), registration, the CV-certificate chains and the removal of the
// session certificates.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include <openssl/crypto.h>

#include "RFIDSDKLib/cv_certificate.h"
#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/pki/pa_store_internal.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "dochelpers/der/der_node.h"

using pastore::ScopedLogGate;

namespace {

constexpr uint32_t kInvalidParameter = 0x80010004u;
constexpr uint32_t kMalformedMasterList = 0xFFu;
constexpr char kCvcaMasterListContent[] = "2.23.136.1.1.2";

enum : int32_t { kRoots = 1, kLinks = 2, kDvs = 3, kTerminals = 4 };

std::string Indent() { return RFIDLog_IndentText(); }

// The node's class and tag number (low byte).
bool Is(const ASN_DER_Node* n, uint8_t cls, uint16_t type) {
  return n != nullptr && n->status == ASN_DER_Good && ASN_DER_Node_GetClass(n) == cls &&
         (type == ASN_DER_NoType || ASN_DER_Node_GetType(n) == type);
}

std::string OidOf(const ASN_DER_Node* n) {
  uint64_t size = 0;
  ASN_DER_Node_GetObjectIdentifier(n, ASN_DER_CheckUniversal, nullptr, &size);
  if (size == 0) return {};
  std::string text(size, '\0');
  if (ASN_DER_Node_GetObjectIdentifier(n, ASN_DER_CheckUniversal, text.data(), &size) != ASN_DER_Good) return {};
  text.resize(std::strlen(text.c_str()));
  return text;
}

struct NodeGuard {
  ASN_DER_Node node{};
  ~NodeGuard() { ASN_DER_Node_Free(&node); }
};

std::vector<uint8_t> ReadWhole(const std::string& path, bool& ok) {
  ok = false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  ok = !in.bad();
  return data;
}

bool IsRegistrable(uint32_t s) {
  return s == 1 || s == errLDS_CV_Certificate_PrivateKey_Unsupported ||
         s == errLDS_CV_Certificate_PrivateKey_InvalidParams || s == errLDS_CV_Certificate_PrivateKey_IncorrectData ||
         s == errLDS_CV_Certificate_PrivateKey_Missing;
}

bool HasKnownRole(const TCVCertificate* c) { return c->chat && c->chat->TerminalType() != 4; }

template <typename T>
void Compact(std::vector<T>& list) {
  list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
}

bool SameMembers(const TCVCertificateChain& a, const TCVCertificateChain& b) {
  if (a.certificates.size() != b.certificates.size()) return false;
  for (size_t i = 0; i < a.certificates.size(); ++i) {
    const TCVCertificate* x = a.certificates[i];
    const TCVCertificate* y = b.certificates[i];
    if (x->encoded != y->encoded || x->privateKeyData != y->privateKeyData) return false;
  }
  return true;
}

void LogMembers(const TCVCertificateChain& chain) {
  RFIDLog_Printf(0, nullptr, 0, "%s    [%s]", Indent().c_str(), chain.rootCar.c_str());
  for (const TCVCertificate* c : chain.certificates)
    RFIDLog_Printf(0, nullptr, 0, "%s      %s", Indent().c_str(), c->fileName.c_str());
}

}  // namespace

TEACCertificateStore::TEACCertificateStore()
    : ldifAttributes{{"CvcaMasterListData:", {9, "ML "}},
                     {"userCertificate:", {1, "DS "}},
                     {"CvCertificateData:", {1, "CV "}},
                     {"IsCertificateData:", {1, "IS "}}} {}

TEACCertificateStore::~TEACCertificateStore() { Clear(); }

void TEACCertificateStore::Clear() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  cvca.clear();
  links.clear();
  dv.clear();
  terminals.clear();
  chains.clear();
  for (auto& c : certificates) c->Release();
  certificates.clear();
  for (auto& c : incorrect) c->Release();
  incorrect.clear();
}

bool TEACCertificateStore::Register(std::unique_ptr<TCVCertificate>& certificate, bool session) {
  if (!certificate || !IsRegistrable(certificate->status)) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  certificate->hostCertificate = session;
  certificates.push_back(std::move(certificate));
  return true;
}

size_t TEACCertificateStore::SessionCertificateCount() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return static_cast<size_t>(
      std::count_if(certificates.begin(), certificates.end(), [](const auto& c) { return c->hostCertificate; }));
}

// --- Folder and resources ---

void TEACCertificateStore::Build(const std::string& folderText) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Clear();
  std::string folder = folderText;
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  RFIDLog_Indent();
  {
    TRFIDLogScope block(u"====================  Building EAC Certificate Store");
    RFIDLog_Printf(0, nullptr, 0, "%sEAC PKD : \t%s", Indent().c_str(), folder.c_str());
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!folder.empty() && fs::is_directory(folder, ec)) {
      // Each folder is listed once: a link back to a folder already seen
      // (a loop of symbolic links) is not followed again.
      std::vector<fs::path> folders{fs::path(folder)};
      std::set<fs::path> seen{fs::canonical(folder, ec)};
      for (size_t level = 0; level < folders.size(); ++level) {
        std::vector<fs::path> children;
        for (const auto& item : fs::directory_iterator(folders[level], ec))
          if (item.is_directory(ec)) children.push_back(item.path());
        std::sort(children.begin(), children.end());
        for (const fs::path& child : children) {
          const fs::path real = fs::canonical(child, ec);
          if (!ec && seen.insert(real).second) folders.push_back(child);
        }
      }
      std::vector<std::string> certificateFiles, ldifFiles;
      for (const fs::path& dir : folders) {
        std::vector<std::string> files;
        for (const auto& item : fs::directory_iterator(dir, ec))
          if (item.is_regular_file(ec)) files.push_back(item.path().filename().string());
        std::sort(files.begin(), files.end());
        // Masks match exactly as written ("*.cvcert", "*.ldif").
        auto matches = [](const std::string& f, const std::string& ext) {
          return f.size() >= ext.size() && f.compare(f.size() - ext.size(), ext.size(), ext) == 0;
        };
        for (const std::string& f : files)
          if (matches(f, ".cvcert")) certificateFiles.push_back((dir / f).string());
        for (const std::string& f : files)
          if (matches(f, ".ldif")) ldifFiles.push_back((dir / f).string());
      }
      RFIDLog_Printf(0, nullptr, 0, "%s", "");
      RFIDLog_Printf(0, nullptr, 0, "%s          \tFound %4d candidate certificate files.\n", Indent().c_str(),
                     static_cast<int>(certificateFiles.size()));
      RFIDLog_Printf(0, nullptr, 0, "%s          \tFound %4d LDIF files.", Indent().c_str(),
                     static_cast<int>(ldifFiles.size()));
      if (!certificateFiles.empty()) {
        TRFIDLogScope loading(u"--------------  Loading Certificate files...");
        for (const std::string& path : certificateFiles) LoadFile(path, 1, path);
      }
      if (!ldifFiles.empty()) {
        TRFIDLogScope loading(u"--------------  Loading LDIF files...");
        for (const std::string& path : ldifFiles)
          LoadFile(path, 8, "(ICAO PKD " + fs::path(path).filename().string() + ") ");
      }
      BuildChains(false, true);
    }
  }
  RFIDLog_Unindent();
}

void TEACCertificateStore::LoadFile(const std::string& path, uint32_t type, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;
  bool read = false;
  std::vector<uint8_t> data = ReadWhole(path, read);
  if (!read) return;
  RFIDLog_Printf(0, nullptr, 0, "Certificate    :  \t%s", path.c_str());
  // The private key beside the file: ".pkcs8" (DER), else the first key
  // block of ".pem" in the fixed label order.
  std::vector<uint8_t> key;
  std::string keyPath = fs::path(path).replace_extension(".pkcs8").string();
  bool keyRead = false;
  if (fs::is_regular_file(keyPath, ec)) {
    key = ReadWhole(keyPath, keyRead);
  } else {
    keyPath = fs::path(path).replace_extension(".pem").string();
    if (fs::is_regular_file(keyPath, ec)) {
      std::vector<uint8_t> pem = ReadWhole(keyPath, keyRead);
      std::vector<std::string> blocks;
      for (const char* label : {"-----BEGIN PRIVATE KEY-----", "-----BEGIN RSA PRIVATE KEY-----",
                                "-----BEGIN EC PRIVATE KEY-----"})
        RFIDUtils::ReadPemBlocks(pem.data(), pem.size(), label, blocks);
      if (!blocks.empty()) key.assign(blocks.front().begin(), blocks.front().end());
      for (std::string& b : blocks) OPENSSL_cleanse(b.data(), b.size());
      if (!pem.empty()) OPENSSL_cleanse(pem.data(), pem.size());
    }
  }
  if (!key.empty()) {
    RFIDLog_Printf(0, nullptr, 0, "  Private Key  :  \t%s", keyPath.c_str());
    data.insert(data.end(), key.begin(), key.end());
    OPENSSL_cleanse(key.data(), key.size());
  }
  std::string sourceName = name;
  PKDResourceData r{};
  r.Origin = coPKD;
  r.SourceName = sourceName.data();
  r.ResourceType = type;
  r.Status = read ? 1 : 0x80000001u;
  r.Length = static_cast<uint32_t>(data.size());
  r.Data = data.data();
  {
    // Added here directly rather than through the PKD command: the command
    // layer routes types 1 and 8 to this store all the same.
    ScopedLogGate gate(false);
    AddResource(&r);
  }
  if (!data.empty()) OPENSSL_cleanse(data.data(), data.size());
}

uint32_t TEACCertificateStore::AddResource(const PKDResourceData* resource) {
  if (resource == nullptr) return kInvalidParameter;
  PKDResourceData r;
  std::memcpy(&r, resource, sizeof r);
  if (r.Data == nullptr || r.Length == 0 || (r.ResourceType != 1 && r.ResourceType != 8 && r.ResourceType != 9))
    return kInvalidParameter;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::string name = r.SourceName != nullptr ? r.SourceName : "";
  switch (r.ResourceType) {
    case 1: {
      auto c = std::make_unique<TCVCertificate>();
      c->Parse(r.Data, r.Length, nullptr, 0);
      c->fileName = name;
      if (c->status == errLDS_CV_Certificate_PrivateKey_Missing) {
        ScopedLogGate gate(true);
        RFIDLog_Printf(0, nullptr, 0, "%s    Error: Missing corresponding Private Key .pkcs8 file.", Indent().c_str());
      }
      if (!Register(c, false)) incorrect.push_back(std::move(c));
      return 1;
    }
    case 8: {
      TPACertificateStore::ReadLdifText(std::string(reinterpret_cast<const char*>(r.Data), r.Length), name,
                                        ldifAttributes, [&](const LdifRecord& record, std::vector<uint8_t>& bytes) {
                                          std::string entryName = record.name;
                                          PKDResourceData sub{};
                                          sub.Origin = r.Origin;
                                          sub.SourceName = entryName.data();
                                          sub.ResourceType = static_cast<uint32_t>(record.type);
                                          sub.Status = 1;
                                          sub.Length = static_cast<uint32_t>(bytes.size());
                                          sub.Data = bytes.data();
                                          AddResource(&sub);
                                        });
      return 1;
    }
    default: {  // 9: CVCA master list (CMS ContentInfo)
      NodeGuard g;
      if (ASN_DER_Node_Init(&g.node, r.Data, r.Length) != ASN_DER_Good) return kMalformedMasterList;
      const ASN_DER_Node* top = &g.node;
      if (!Is(top, ASN_DER_ClassUniversalConstructed, ASN_DER_Sequence) || top->childCount < 2 ||
          !Is(&top->children[0], ASN_DER_ClassUniversal, ASN_DER_ObjectIdentifierType) ||
          !Is(&top->children[1], ASN_DER_ClassContextConstructed, ASN_DER_NoType) || top->children[1].childCount < 1)
        return kMalformedMasterList;
      const ASN_DER_Node* signedData = &top->children[1].children[0];
      if (!Is(signedData, ASN_DER_ClassUniversalConstructed, ASN_DER_Sequence) || signedData->childCount < 4 ||
          signedData->childCount > 6)
        return kMalformedMasterList;
      const ASN_DER_Node* content = &signedData->children[2];
      if (content->childCount <= 1 || content->children[1].childCount < 1 ||
          !Is(&content->children[1].children[0], ASN_DER_ClassUniversal, ASN_DER_OctetStringType))
        return kMalformedMasterList;
      if (OidOf(&content->children[0]) != kCvcaMasterListContent) return 1;
      const ASN_DER_Node* octets = &content->children[1].children[0];
      NodeGuard inner;
      if (ASN_DER_Node_Init(&inner.node, octets->value, octets->valueLength) != ASN_DER_Good)
        return kMalformedMasterList;
      const ASN_DER_Node* list = &inner.node;
      if (!Is(list, ASN_DER_ClassUniversalConstructed, ASN_DER_Sequence) || list->childCount != 2 ||
          !Is(&list->children[0], ASN_DER_ClassUniversal, ASN_DER_IntegerType) ||
          !Is(&list->children[1], ASN_DER_ClassUniversalConstructed, ASN_DER_Set))
        return kMalformedMasterList;
      const ASN_DER_Node* set = &list->children[1];
      for (uint64_t i = 0; i < set->childCount; ++i) {
        const ASN_DER_Node* e = &set->children[i];
        std::string entryName = "CV " + name + " " + std::to_string(i);
        std::vector<uint8_t> bytes(e->start, e->start + e->totalSize);
        PKDResourceData sub{};
        sub.Origin = r.Origin;
        sub.SourceName = entryName.data();
        sub.ResourceType = 1;
        sub.Status = 1;
        sub.Length = static_cast<uint32_t>(bytes.size());
        sub.Data = bytes.data();
        AddResource(&sub);
      }
      return 1;
    }
  }
}

// --- Chains ---

TCVCertificate* TEACCertificateStore::FindByCAR(int32_t list, const char* key, const std::string& filter) const {
  if (key == nullptr) return nullptr;
  const std::vector<TCVCertificate*>* source = list == kRoots   ? &cvca
                                               : list == kLinks ? &links
                                               : list == kDvs   ? &dv
                                               : list == kTerminals ? &terminals
                                                                    : nullptr;
  if (source == nullptr) return nullptr;
  for (TCVCertificate* c : *source) {
    if (c == nullptr) continue;
    if (!filter.empty() && c->fileName != filter) continue;
    if (c->car == key) return c;
  }
  return nullptr;
}

bool TEACCertificateStore::FindChains(const char* car, std::vector<const TCVCertificateChain*>& out) const {
  out.clear();
  if (car == nullptr) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto& chain : chains)
    if (chain && chain->rootCar == car) out.push_back(chain.get());
  return !out.empty();
}

void TEACCertificateStore::ReportIncorrect(bool log) {
  if (log && !incorrect.empty()) {
    RFIDLog_Printf(0, nullptr, 0,
                   "%s--------------  Incorrect/incomplete CV-certificate object(s)  --------------------------",
                   Indent().c_str());
    for (const auto& c : incorrect)
      RFIDLog_Printf(0, nullptr, 0, "%s  (%s) %s", Indent().c_str(),
                     RFIDUtils::ToUtf8String(RFIDUtils::CodeToName(c->status)).c_str(), c->fileName.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s---------------------------------------------------------------------------\n",
                   Indent().c_str());
  }
  for (auto& c : incorrect) c->Release();
  incorrect.clear();
}

void TEACCertificateStore::BuildChains(bool sessionOnly, bool log) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ScopedLogGate gate(log);
  ReportIncorrect(log);
  TRFIDLogScope block(u"--------------  Building CV-certificate chains...");
  // Role lists.
  cvca.clear();
  links.clear();
  dv.clear();
  terminals.clear();
  for (const auto& owned : certificates) {
    TCVCertificate* c = owned.get();
    const bool cvcaRole = HasKnownRole(c) && c->chat->RoleBits() == 3;
    if (cvcaRole && c->hasCar && c->hasChr && c->car == c->chr) cvca.push_back(c);
    else if (c->IsLinkCVCA()) links.push_back(c);
    else if (c->IsDV()) dv.push_back(c);
    else if (HasKnownRole(c) && c->chat->RoleBits() <= 0) terminals.push_back(c);
  }
  // Candidates.
  std::vector<TCVCertificate*> candidates;
  for (const auto* list : {&links, &dv})
    for (TCVCertificate* c : *list)
      if (!sessionOnly || c->hostCertificate) candidates.push_back(c);
  if (!sessionOnly) chains.clear();
  // Full mode takes the certificates of every source name together: folder
  // files each carry their own path, so a per-source restriction would
  // never chain a folder's certificates.
  const std::string filter;
  auto find = [&](int32_t list, const std::string& key) -> TCVCertificate* {
    TCVCertificate* c = FindByCAR(list, key.c_str(), filter);
    if (c != nullptr && sessionOnly && !c->hostCertificate) return nullptr;
    return c;
  };
  for (TCVCertificate* candidate : candidates) {
    const std::string car = candidate->car;
    for (;;) {
      std::string next = car;
      std::vector<TCVCertificate*> sequence;
      if (TCVCertificate* root = find(kRoots, next)) sequence.push_back(root);
      for (size_t guard = 0; guard <= links.size(); ++guard) {
        TCVCertificate* link = find(kLinks, next);
        if (link == nullptr || std::find(sequence.begin(), sequence.end(), link) != sequence.end()) break;
        sequence.push_back(link);
        next = link->chr;
      }
      TCVCertificate* found = FindByCAR(kDvs, next.c_str(), filter);
      if (found == nullptr) break;
      if (sessionOnly && !found->hostCertificate) break;
      sequence.push_back(found);
      TCVCertificate* terminal = find(kTerminals, found->chr);
      if (terminal == nullptr) {
        // This DV has no terminal: let the next DV with that CAR try.
        *std::find(dv.begin(), dv.end(), found) = nullptr;
        Compact(dv);
        continue;
      }
      sequence.push_back(terminal);
      // The anchor may be a PKD certificate in session mode too; a root
      // found above is offered a second time and counts twice.
      if (TCVCertificate* anchor = FindByCAR(kRoots, sequence.front()->car.c_str(), filter))
        sequence.insert(sequence.begin(), anchor);
      auto chain = std::make_unique<TCVCertificateChain>();
      for (TCVCertificate* c : sequence) {
        TCVCertificateChain_Add(*chain, c);  // keeps one copy
        ++c->chainRefs;
      }
      chains.push_back(std::move(chain));
      break;
    }
  }
  if (log) {
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
    RFIDLog_Printf(0, nullptr, 0, "%s          \tFound %d candidate certificate chains.\n", Indent().c_str(),
                   static_cast<int>(chains.size()));
  }
  if (sessionOnly) return;
  RemoveDuplicates(log);
  if (log) LogSummary();
}

void TEACCertificateStore::RemoveDuplicates(bool log) {
  std::vector<std::unique_ptr<TCVCertificateChain>> removed;
  for (size_t i = 0; i < chains.size(); ++i) {
    if (!chains[i]) continue;
    const TCVCertificateChain& r = *chains[i];
    bool reported = false;
    for (size_t j = 0; j < chains.size(); ++j) {
      if (j == i || !chains[j] || chains[j]->rootCar != r.rootCar || !SameMembers(r, *chains[j])) continue;
      if (log) {
        if (!reported) {
          RFIDLog_Printf(0, nullptr, 0, "%s   DUPLICATING entries:", Indent().c_str());
          LogMembers(r);
          reported = true;
        }
        LogMembers(*chains[j]);
      }
      for (TCVCertificate* c : chains[j]->certificates) {
        c->toRemove = true;
        if (c->chainRefs > 0) --c->chainRefs;
      }
      removed.push_back(std::move(chains[j]));
    }
  }
  Compact(chains);
  for (auto& c : certificates) {
    if (!c->toRemove) continue;
    if (c->chainRefs != 0) {
      c->toRemove = false;
    } else {
      c->Release();
      c.reset();
    }
  }
  Compact(certificates);
  // Role lists are only meaningful during a build; drop freed entries.
  for (auto* list : {&cvca, &links, &dv, &terminals})
    list->erase(std::remove_if(list->begin(), list->end(),
                               [&](TCVCertificate* p) {
                                 return std::none_of(certificates.begin(), certificates.end(),
                                                     [p](const auto& c) { return c.get() == p; });
                               }),
                list->end());
}

void TEACCertificateStore::LogSummary() const {
  const std::string in = Indent();
  auto counters = [&] {
    RFIDLog_Printf(0, nullptr, 0, "%s          \tSuccessfully registered %4d unique CV-certificate chain(s).",
                   in.c_str(), static_cast<int>(chains.size()));
    RFIDLog_Printf(0, nullptr, 0, "%s          \tSuccessfully registered %4d CV-certificate object(s).", in.c_str(),
                   static_cast<int>(certificates.size()));
  };
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
  counters();
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
  for (size_t i = 0; i < chains.size(); ++i) {
    char label[32];
    std::snprintf(label, sizeof label, "#%zu/%zu", i + 1, chains.size());
    TCVCertificateChain_Dump(*chains[i], RFIDUtils::ToWStringC(label));
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
  }
  const std::string rule(87, '=');
  RFIDLog_Printf(0, nullptr, 0, "%s%s", in.c_str(), rule.c_str());
  counters();
  RFIDLog_Printf(0, nullptr, 0, "%s%s", in.c_str(), rule.c_str());
  for (const auto& chain : chains) {
    RFIDLog_Printf(0, nullptr, 0, "%s  [%s]", in.c_str(), chain->rootCar.c_str());
    for (const TCVCertificate* c : chain->certificates)
      RFIDLog_Printf(0, nullptr, 0, "%s      %s", in.c_str(), c->fileName.c_str());
  }
  RFIDLog_Printf(0, nullptr, 0, "%s", "");
}

void TEACCertificateStore::RemoveSessionCertificates() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& chain : chains) {
    const TCVCertificate* terminal = TCVCertificateList_FindTerminal(chain->certificates);
    if (terminal == nullptr || !terminal->hostCertificate) continue;
    for (TCVCertificate* c : chain->certificates) c->toRemove = true;
    chain.reset();
  }
  Compact(chains);
  for (auto& c : certificates) {
    // Session certificates outside any chain go too.
    if (c->hostCertificate) c->toRemove = true;
    if (!c->toRemove) continue;
    const bool held = std::any_of(chains.begin(), chains.end(), [&](const auto& chain) {
      return std::find(chain->certificates.begin(), chain->certificates.end(), c.get()) != chain->certificates.end();
    });
    if (held) {
      c->toRemove = false;
    } else {
      c->Release();
      c.reset();
    }
  }
  Compact(certificates);
  cvca.clear();
  links.clear();
  dv.clear();
  terminals.clear();
}
