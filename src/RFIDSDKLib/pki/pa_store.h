// The passive-authentication certificate store: certificates kept as compact
// entries in one list per certificate type, revocation lists, and the signed
// lists (master, defect, deviation and black lists) waiting for a refresh.
// It chains signers to trusted CSCAs, applies revocation, validates the
// signed lists and checks the signer infos of security objects.
//
// One mutex per store guards every change and look-up: the PKD commands may
// run while a reading uses the store.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_dtc.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"

// Codes of the store's checks.
inline constexpr uint32_t errLDS_Auth_SignerInfo_CantFindCertificate = 0x80000035u;
inline constexpr uint32_t RFID_Error_Session_PA_SignatureCheckFailed = 0x83000030u;
inline constexpr uint32_t ntfLDS_Auth_SignerInfo_Certificate_Validity = 0x90000115u;
inline constexpr uint32_t ntfLDS_Auth_SignerInfo_Certificate_RootIsNotTrusted = 0x90000116u;
inline constexpr uint32_t ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA = 0x90000117u;
inline constexpr uint32_t ntfLDS_Auth_SignerInfo_Certificate_Revoked = 0x90000118u;
inline constexpr uint32_t ntfLDS_Auth_SignerInfo_Certificate_SignatureInvalid = 0x90000119u;
inline constexpr uint32_t ntfLDS_Auth_MLSignerInfo_Certificate_Validity = 0x92000115u;
inline constexpr uint32_t ntfLDS_Auth_MLSignerInfo_Certificate_RootIsNotTrusted = 0x92000116u;
inline constexpr uint32_t ntfLDS_Auth_MLSignerInfo_Certificate_CantFindCSCA = 0x92000117u;
inline constexpr uint32_t ntfLDS_Auth_MLSignerInfo_Certificate_Revoked = 0x92000118u;
inline constexpr uint32_t ntfLDS_Auth_MLSignerInfo_Certificate_SignatureInvalid = 0x92000119u;

// Certificate type codes: the index of a type's list is the code - 1.
enum PACertificateType : int32_t {
  ctCSCA = 1,
  ctCSCALink = 2,
  ctDS = 3,
  ctMLS = 4,
  ctDevLS = 5,
  ctDefLS = 6,
  ctBLS = 7,
  ctLDS2 = 8,
  ctBCS = 9,
  ctBCSNC = 10,
  ctDTCS = 11,
};

// Resource types of a PKD resource.
enum PKDResourceType : uint32_t {
  prtCertificate = 0,
  prtTerminalAuthentication = 1,
  prtLdif = 2,
  prtCrl = 3,
  prtMasterList = 4,
  prtDefectList = 5,
  prtDeviationList = 6,
  prtBlackList = 7,
  prtTerminalLdif = 8,
};

// Entry flag bits.
enum : uint8_t { paRevoked = 0x01, paTrusted = 0x02, paVerified = 0x04, paDefectListSigner = 0x08 };

struct PAKeyValue {
  std::vector<uint8_t> bytes;
  uint32_t status = 1;
};

struct PANameAttribute {
  int32_t oidIndex = -1;  // index in the OID text pool, -1 without OID
  bool hasValue = false;
  std::vector<uint8_t> value;  // character strings keep their zero byte
  uint32_t status = 1;
  int32_t valueType = -1;
};
using PANameList = std::vector<PANameAttribute>;

struct PAStoreEntry {
  std::vector<uint8_t> der;
  std::vector<uint32_t> notifications;
  uint8_t origin = 0;
  std::string sourceName;
  uint8_t flags = 0;
  std::unique_ptr<PANameList> issuer;
  std::unique_ptr<PANameList> subject;
  std::unique_ptr<PAKeyValue> serialNumber;
  std::unique_ptr<PAKeyValue> subjectKeyIdentifier;
};

// The certificates of one signer's chain, signer first; owned.
using CertificateChain = std::vector<std::unique_ptr<TASN_Certificate>>;

void PAStoreEntry_FromCertificate(PAStoreEntry& entry, const TASN_Certificate& certificate);
std::unique_ptr<TASN_Certificate> PAStoreEntry_ToCertificate(const PAStoreEntry& entry);
bool PAStoreEntry_Equals(const PAStoreEntry& a, const PAStoreEntry& b);
void PAStoreEntry_Release(PAStoreEntry& entry);
void PAStoreEntry_Move(PAStoreEntry& target, PAStoreEntry& source);

PANameList PANameList_FromName(const TASN_Name& name);
// The attribute's value as text (see the store's rules for string types).
std::string PANameAttribute_Text(const PANameAttribute& attribute);
bool PANameAttribute_Equals(const PANameAttribute& a, const PANameAttribute& b);
bool PANameAttribute_Matches(const PANameAttribute& a, const TASN_NameAttribute& b);
bool PANameList_Equals(const PANameList& a, const PANameList& b);
bool PANameList_MatchesName(const PANameList& list, const TASN_Name& name);
// The text of the first attribute of that OID (dotted text, e.g. "2.5.4.6");
// empty when none.
std::string PANameList_FindText(const PANameList* list, const char* oid);

// The SHA-1 of the entry's DER, its last five bytes as ten upper-case hex
// digits.
std::string Last5Sha1Text(const PAStoreEntry& entry);

// One issuer-statistics record.
struct IssuerRecord {
  std::u16string country;
  std::u16string uniqueNumber;
  std::string last5Sha1;
  std::u16string names;
};

// A signed list waiting in a collection: its bytes and their parse.
struct PASignedList {
  std::vector<uint8_t> bytes;
  std::unique_ptr<TASN_SignedData> signedData;
  uint8_t origin = 0;
  uint32_t fileType = 0;  // 601 master, 602 defect, 603 deviation, 604 black list
};
using PANamedCollection = std::vector<std::pair<std::string, std::unique_ptr<PASignedList>>>;

// What the store reads of the chip library's settings.
struct PAStoreOptions {
  bool trustedPKD = false;
  bool useExternalCSCA = false;  // PKD_UseExternalCSCA
  bool dsCertPriority = false;   // PKD_DSCert_Priority
  bool loadCRLFromRemote = false;
  std::vector<std::string> amendments;
};

struct LdifRecord {
  int32_t type = 0;
  std::string name;
  std::string value;
};

class TPACertificateStore {
 public:
  using Notifier = std::function<void(uint32_t code, uint64_t value)>;
  using HttpGet = std::function<bool(const std::string& address, std::vector<uint8_t>& data)>;
  using LdifTable = std::map<std::string, std::pair<int32_t, std::string>>;

  TPACertificateStore();
  ~TPACertificateStore();
  TPACertificateStore(const TPACertificateStore&) = delete;
  TPACertificateStore& operator=(const TPACertificateStore&) = delete;

  std::recursive_mutex& Mutex() { return mutex_; }

  // --- Life cycle ---
  void Clear();
  void ClearChainMarks();
  void ResetChainMarks() { ClearChainMarks(); }
  void Build(const std::string& folder);
  void LoadFile(const std::string& path, uint32_t type, const std::string& sourceName, const std::u16string& title);
  // Rebuild with the two log files in `logFolder` (only the build when the
  // chip log does not exist).
  void Rebuild(const std::string& folder, const std::u16string& logFolder);
  void BeginUpdate();
  // True when the outermost update closed (the lists were processed).
  bool EndUpdate();
  int32_t UpdateNesting() const { return updateNesting_; }
  void SetTrustedPKD(bool trusted);

  // --- Entries ---
  bool Register(TASN_Certificate& certificate);
  static int32_t FindDuplicate(const std::vector<PAStoreEntry>& list, const PAStoreEntry& entry, size_t start);
  PAStoreEntry* FindBySerialAndName(int32_t type, const TASN_Name* name, const ASN_DER_Value* serial, bool bySubject);
  PAStoreEntry* FindBySerialBytes(int32_t type, const TASN_Name* name, const uint8_t* serial, size_t length,
                                  bool bySubject);
  PAStoreEntry* FindByKeyIdentifier(int32_t type, const TASN_Name* name, const ASN_DER_Value* keyIdentifier);
  // The entry of that subject name, one valid today first.
  PAStoreEntry* FindBySubjectName(int32_t type, const TASN_Name* name);
  void RemoveByOrigin(uint8_t origin);

  // --- Resources ---
  uint32_t AddResource(const PKDResourceData* resource, bool derOnly);
  uint32_t CheckResource(const PKDResourceData* resource);
  static LdifRecord ReadLdifRecord(const std::string& text, const std::string& sourceName, int32_t index,
                                   const LdifTable& table);
  // Reads an LDIF text entry by entry (an entry ends at an empty line; text
  // after the last one is not read) and hands every entry whose value
  // decodes to `add`; the entry index counts the entries with a value.
  static void ReadLdifText(const std::string& text, const std::string& sourceName, const LdifTable& table,
                           const std::function<void(const LdifRecord&, std::vector<uint8_t>&)>& add);
  const LdifTable& LdifAttributes() const { return ldifTable_; }

  // --- Chains and revocation ---
  void BuildChain(TASN_Certificate& certificate);
  void BuildCrlIssuerChain(TASN_CRL& crl);
  void LoadRemoteCrls(const TASN_Certificate& certificate);
  void CheckCertificateSignature(TASN_Certificate& certificate);
  void CheckCrlSignature(TASN_CRL& crl);

  // --- Signer infos ---
  bool FindSignerChain(const TASN_SignedData* signedData, TASN_SignerInfo* signerInfo);
  int32_t CheckSignerInfo(const TASN_SignedData* signedData, TASN_SignerInfo* signerInfo, const std::string& title);
  // The DTC signer info carries its signer certificate; its chain receives
  // a copy of it followed by the issuers.
  bool FindDtcSignerChain(TASN_DTCSignerInfo* object);
  int32_t CheckDtcSignerInfo(TASN_DTCSignerInfo* object, const std::string& title);

  // --- Visible digital seals (kind 9 binary, 10 non-constrained) ---
  bool FindVdsSignerChain(void* seal, int32_t kind, CertificateChain& chain);
  int32_t CheckVdsSignature(void* seal, int32_t kind);

  // --- Refresh ---
  void ProcessLists(bool log);

  // --- Issuer statistics ---
  void AddIssuerRecord(const PAStoreEntry& entry);
  static bool MakeIssuerRecord(const PAStoreEntry& entry, IssuerRecord& record);
  void LogIssuerCountries();
  const PAStoreEntry* FindDSByIssuerRecord(const std::u16string& country, const std::u16string& uniqueNumber,
                                           const std::string& last5Sha1, const std::u16string& names);
  const std::map<std::u16string, std::vector<IssuerRecord>>& IssuerStatistics() const { return issuerStats_; }

  // --- Views ---
  std::vector<PAStoreEntry>& List(int32_t type);
  const std::vector<PAStoreEntry>& List(int32_t type) const;
  const std::vector<std::unique_ptr<TASN_CRL>>& Crls() const { return crls_; }
  const std::vector<std::unique_ptr<TASN_CRL>>& IncorrectCrls() const { return incorrectCrls_; }
  const std::vector<std::unique_ptr<TASN_CRL>>& EmptyCrls() const { return emptyCrls_; }
  const std::vector<std::unique_ptr<TASN_Certificate>>& IncorrectCertificates() const { return incorrectCertificates_; }
  const PANamedCollection& MasterLists() const { return masterLists_; }
  const PANamedCollection& DefectLists() const { return defectLists_; }
  const PANamedCollection& DeviationLists() const { return deviationLists_; }
  const PANamedCollection& BlackLists() const { return blackLists_; }
  const PANamedCollection& UnrecognisedSignedObjects() const { return unrecognised_; }
  const std::set<std::string>& TriedCrlAddresses() const { return triedAddresses_; }

  PAStoreOptions options;
  Notifier notifier;
  // The download of remote revocation lists; none set means no download.
  HttpGet httpGet;
  // Writes the session-log banner at the head of the rebuild's log files and
  // of the issuer overview; none set writes none.
  std::function<void()> banner;

 private:
  void Notify(uint32_t code, uint64_t value) {
    if (notifier) notifier(code, value);
  }
  // The trust rule for a certificate entering the store from a source of
  // that origin.
  void ApplyTrustRule(TASN_Certificate& certificate, uint8_t origin) const;
  void ApplyTrustRule(TASN_Certificate& certificate) const { ApplyTrustRule(certificate, certificate.origin); }
  PAStoreEntry* FindIssuerEntry(const TASN_ExtensionList* extensions, const TASN_Name* issuerName, int32_t type);
  void AppendChain(CertificateChain& chain, std::unique_ptr<TASN_Certificate> certificate);
  void ReportChain(CertificateChain& chain);
  // The deviant-serial amendment of one signer-info check: its flag and
  // attempt counter live per call.
  struct SerialAmendment {
    bool active = false;
    int32_t attempt = 0;
  };
  bool FindSignerChainWith(const TASN_SignedData* signedData, TASN_SignerInfo* signerInfo, SerialAmendment& amendment);
  PAStoreEntry* SignerLookup(const TASN_SignerInfo& signerInfo, int32_t type, SerialAmendment& amendment);
  void SetChainCodes(const TASN_Certificate& signer, ASN_DER_Buffer& target) const;
  void NotifyChain(const CertificateChain& chain);
  void PrepareCollection(PANamedCollection& collection, const char* display, const char* shortName, bool log);
  void ValidateCollection(PANamedCollection& collection, const char* display);
  void RegisterMasterListContents();
  void FilterDuplicates(bool log);
  void ProcessCrls();
  void RefreshCrlDescription(TASN_CRL& crl);
  void UnlinkRevocations(const std::vector<std::unique_ptr<TASN_CRL>>& dropped);
  void WriteSummary();

  std::recursive_mutex mutex_;
  int32_t updateNesting_ = 0;
  PANamedCollection unrecognised_;
  std::vector<std::unique_ptr<TASN_Certificate>> incorrectCertificates_;
  std::vector<std::unique_ptr<TASN_CRL>> incorrectCrls_;
  std::vector<std::unique_ptr<TASN_CRL>> emptyCrls_;
  std::vector<PAStoreEntry> lists_[11];
  std::vector<std::unique_ptr<TASN_CRL>> crls_;
  PANamedCollection masterLists_, defectLists_, deviationLists_, blackLists_;
  std::map<std::u16string, std::vector<IssuerRecord>> issuerStats_;
  std::set<std::string> triedAddresses_;
  LdifTable ldifTable_;
};

// r||s of an ECDSA signature as a DER ECDSA-Sig-Value; false for an empty
// or odd-length input.
bool PAStore_RawToDerSignature(const uint8_t* raw, size_t length, std::vector<uint8_t>& der);

// Frees the result descriptions the store made for the lists.
void PAStore_ReleaseCrlDescriptions(std::vector<std::unique_ptr<TASN_CRL>>& crls);

// Decodes standard Base64 ("=" padding; blanks and line breaks skipped);
// false on any other character.
bool PAStore_Base64Decode(const std::string& text, std::vector<uint8_t>& out);
