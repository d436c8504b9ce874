// X.509 certificates (RFC 5280) as trees of parsed DER records: the
// certificate, its to-be-signed part, names, validity, subject public key,
// extensions and the decoders of the extension contents that the profile
// checks read. Parsers never throw and never stop at the first fault: every
// record keeps its status, its notifications and what was parsed before the
// fault.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RFIDSDKLib/asn_records.h"
#include "RFIDSDKLib/rfid_codes.h"

using ASN_DER_ValuePtr = std::unique_ptr<ASN_DER_Value>;

// Certificate origins.
enum TASN_CertificateOrigin : uint8_t {
  coPKD = 1,
  coSecurityObject = 2,
  coUserDefined = 3,
  coMasterList_PKD = 4,
  coMasterList_SO = 5,
  coDefectList_SO = 6,
  coDeviationList_SO = 7,
  coBlackList_SO = 8,
};


// One RelativeDistinguishedName: its first AttributeTypeAndValue.
struct TASN_NameAttribute : ASN_DER_Buffer {
  ASN_DER_ValuePtr type;   // OBJECT IDENTIFIER
  ASN_DER_ValuePtr value;  // character string of any type
  void Dump() const;
};

struct TASN_Name : ASN_DER_Buffer {
  std::vector<std::unique_ptr<TASN_NameAttribute>> attributes;

  // Without `implicitTag` the Name must be a SEQUENCE and each RDN a SET.
  void Parse(bool implicitTag);
  // Index of the first attribute of that type, -1 when none.
  int32_t IndexOfOid(const char* oid) const;
};
// Index of the first attribute of that type; -1 for a null name or text.
int32_t ASN_DER_IndexOfOid(const TASN_Name* name, const char* oid);
// True when both names hold the same attributes in any order: same type
// and the same text ignoring case. False for a null name.
bool TASN_Name_Equals(const TASN_Name* a, const TASN_Name* b);
// "C=..,O=..,CN=.." from the first country, organization and common name;
// false when the name is null or the text is empty.
bool TASN_Name_ShortText(const TASN_Name* name, std::string& out);
// Short name of an attribute type ("c", "cn", ...), null when unknown.
const char* TASN_AttributeShortName(const char* oid);

// Appends the time-coding notifications to the value itself.
void TASN_CheckTimeCoding(ASN_DER_Value* time);

struct TASN_Validity : ASN_DER_Buffer {
  ASN_DER_ValuePtr notBefore;
  ASN_DER_ValuePtr notAfter;
  void Parse();
  void Dump() const;
};

// The layout of a validity; both members optional and implicitly tagged.
struct TASN_PrivateKeyUsagePeriod : TASN_Validity {
  void Init(const uint8_t* bytes, uint64_t count);
};

struct TASN_SubjectPublicKeyInfo : ASN_DER_Buffer {
  const char* algorithm = nullptr;
  uint64_t parametersLength = 0;
  const uint8_t* parameters = nullptr;
  uint64_t publicKeyLength = 0;
  const uint8_t* publicKey = nullptr;
  uint64_t unusedBits = 0;
  std::unique_ptr<TASN_AlgorithmIdentifier> algorithmRecord;
  ASN_DER_ValuePtr key;

  void Parse(const ASN_DER_Node* node, bool borrow);
  void Dump() const;
};

struct TASN_Extension : ASN_DER_Buffer {
  ASN_DER_ValuePtr id;     // OBJECT IDENTIFIER
  ASN_DER_ValuePtr value;  // OCTET STRING: the DER of the contents
  uint8_t critical = 0;

  void Parse(const ASN_DER_Node* node);
  void Dump(const std::string& number) const;
};

struct TASN_ExtensionList : ASN_DER_Buffer {
  std::vector<std::unique_ptr<TASN_Extension>> extensions;

  void Parse(const ASN_DER_Node* node);
  // The first extension with that identifier, null when none.
  const TASN_Extension* Find(const char* oid) const;
};
// Index of the first extension with that identifier; -1 for a null list or
// text.
int32_t ASN_DER_IndexOfOid(const TASN_ExtensionList* list, const char* oid);

struct TASN_GeneralNames;

struct TASN_GeneralName : ASN_DER_Buffer {
  int32_t choice = -1;
  std::unique_ptr<ASN_DER_Buffer> otherName, x400Address, ediPartyName;
  ASN_DER_ValuePtr rfc822Name, dNSName, uniformResourceIdentifier, iPAddress, registeredID;
  std::unique_ptr<TASN_Name> directoryName;

  // Record made over the element; tagging 0 explicit, 1 implicit.
  void Parse(bool implicitTag);
};

struct TASN_GeneralNames : ASN_DER_Buffer {
  std::vector<std::unique_ptr<TASN_GeneralName>> names;
  void Parse(bool implicitTag);
  void ParseNode(const ASN_DER_Node* node, bool borrow);
};

struct TASN_AuthorityKeyIdentifier : ASN_DER_Buffer {
  ASN_DER_ValuePtr keyIdentifier;
  std::unique_ptr<TASN_GeneralNames> authorityCertIssuer;
  ASN_DER_ValuePtr authorityCertSerialNumber;
  void Parse(const uint8_t* bytes, uint64_t count);
};

struct TASN_BasicConstraints : ASN_DER_Buffer {
  uint8_t empty = 0;
  uint8_t cA = 0;
  ASN_DER_ValuePtr pathLenConstraint;
  void Parse(const uint8_t* bytes, uint64_t count);
};

struct TASN_PolicyQualifierInfo : ASN_DER_Buffer {
  ASN_DER_ValuePtr qualifierId, cpsUri, noticeOrganization, explicitText;
  std::unique_ptr<ASN_DER_Buffer> noticeNumbersList;
  std::vector<ASN_DER_ValuePtr> noticeNumbers;
  void Parse();
};

struct TASN_PolicyQualifierList : ASN_DER_Buffer {
  std::vector<std::unique_ptr<TASN_PolicyQualifierInfo>> qualifiers;
};

struct TASN_PolicyInformation : ASN_DER_Buffer {
  ASN_DER_ValuePtr policyIdentifier;
  std::unique_ptr<TASN_PolicyQualifierList> policyQualifiers;
  void Parse();
};

struct TASN_CertificatePolicies : ASN_DER_Buffer {
  std::vector<std::unique_ptr<TASN_PolicyInformation>> policies;
  void Parse(const uint8_t* bytes, uint64_t count);
};

struct TASN_DocumentTypeList : ASN_DER_Buffer {
  ASN_DER_ValuePtr version;
  std::unique_ptr<ASN_DER_Buffer> typesList;
  std::vector<ASN_DER_ValuePtr> documentTypes;
  void Init(const uint8_t* bytes, uint64_t count);
};

struct TASN_DistributionPoint : ASN_DER_Buffer {
  std::unique_ptr<TASN_GeneralNames> fullName;
  std::unique_ptr<TASN_Name> nameRelativeToCRLIssuer;
  ASN_DER_ValuePtr reasons;
  std::unique_ptr<TASN_GeneralNames> cRLIssuer;
  void Parse();
};

struct TASN_CRLDistributionPoints : ASN_DER_Buffer {
  std::vector<std::unique_ptr<TASN_DistributionPoint>> points;
  void Parse(const uint8_t* bytes, uint64_t count);
};

struct TASN_TBSCertificate : ASN_DER_Buffer {
  uint64_t tbsLength = 0;
  const uint8_t* tbsBytes = nullptr;  // the bytes the signature covers
  ASN_DER_ValuePtr version;
  ASN_DER_ValuePtr serialNumber;
  std::unique_ptr<TASN_AlgorithmIdentifier> signature;
  std::unique_ptr<TASN_Name> issuer;
  std::unique_ptr<TASN_Validity> validity;
  std::unique_ptr<TASN_Name> subject;
  std::unique_ptr<TASN_SubjectPublicKeyInfo> subjectPublicKeyInfo;
  ASN_DER_ValuePtr issuerUniqueID, subjectUniqueID;
  std::unique_ptr<TASN_ExtensionList> extensions;
  uint8_t versionAbsent = 0;

  void Parse();
  void Dump() const;
};

struct TASN_RevokedCertificate;
struct RFIDCertificateEx;
struct RFIDCrlEx;

struct TASN_Certificate : ASN_DER_Buffer {
  void* originReference = nullptr;
  uint8_t origin = 0;
  std::string fileName;
  const TASN_Certificate* issuerCertificate = nullptr;
  const TASN_RevokedCertificate* revocationEntry = nullptr;
  uint32_t checkStatus = 0x83000000u;
  // The flat description made for the results (not owned): the chain
  // builders store each new description here so that the descriptions of a
  // chain link to their issuers' descriptions.
  RFIDCertificateEx* description = nullptr;
  // Role and state flags.
  uint8_t selfSigned = 0, cscaLink = 0, csca = 0, ds = 0, mls = 0, devls = 0, defls = 0, bls = 0, lds2 = 0, bcs = 0,
          keyPurposeBcs = 0, bcsNc = 0, dtcs = 0, revoked = 0, trustedSource = 0, issuerSearched = 0;
  // Set when its signature verified against its issuer (or it came verified
  // from the certificate store): such a certificate is not chained again.
  uint8_t verified = 0;
  // The issuer certificate the certificate store made for this one (owned;
  // issuerCertificate points to it). A chain that lists the certificates
  // takes it over.
  std::unique_ptr<TASN_Certificate> ownedIssuer;
  // Set by whoever makes `description` on the certificate's behalf: the
  // description is then released with the certificate.
  void (*releaseDescription)(RFIDCertificateEx*) = nullptr;
  ~TASN_Certificate() override {
    if (releaseDescription != nullptr && description != nullptr) releaseDescription(description);
  }
  std::unique_ptr<TASN_TBSCertificate> tbsCertificate;
  std::unique_ptr<TASN_AlgorithmIdentifier> signatureAlgorithm;
  ASN_DER_ValuePtr signatureValue;

  // A certificate over its own copy of the bytes, validated.
  static std::unique_ptr<TASN_Certificate> FromBytes(const uint8_t* bytes, uint64_t count);
  // The same over a node of an enclosing structure (borrowed).
  static std::unique_ptr<TASN_Certificate> InitFromNode(const ASN_DER_Node* node);
  // Parses the three parts; when all three parsed, the profile checks add
  // their notifications and set the role flags (the status stays 1).
  void Validate();
  void CheckProfile();
  // Writes the certificate to the chip log; `number` may be empty.
  void Dump(const std::string& number, bool blankEnd) const;
  // "MLS", "DevLS", ... by the first role flag set; empty when none.
  const char* GetTypeName() const;

  bool IsExpired() const { return IsExpired(std::time(nullptr)); }
  bool HasStarted() const { return HasStarted(std::time(nullptr)); }
  bool IsExpired(std::time_t now) const;
  bool HasStarted(std::time_t now) const;
};


struct TASN_CRL;

struct TASN_RevokedCertificate : ASN_DER_Buffer {
  const TASN_CRL* crl = nullptr;
  ASN_DER_ValuePtr userCertificate;
  ASN_DER_ValuePtr revocationDate;
  std::unique_ptr<TASN_ExtensionList> entryExtensions;
  void Parse();
  void Dump(const std::string& label) const;
};

struct TASN_TBSCertList : ASN_DER_Buffer {
  uint64_t tbsLength = 0;
  const uint8_t* tbsBytes = nullptr;
  std::vector<std::unique_ptr<TASN_RevokedCertificate>> revokedCertificates;
  const TASN_CRL* crl = nullptr;
  ASN_DER_ValuePtr version;
  std::unique_ptr<TASN_AlgorithmIdentifier> signature;
  std::unique_ptr<TASN_Name> issuer;
  ASN_DER_ValuePtr thisUpdate, nextUpdate;
  std::unique_ptr<TASN_ExtensionList> crlExtensions;
  void Parse();
  void Dump() const;
};

// A certificate revocation list over its own copy of the bytes.
struct TASN_CRL : ASN_DER_Buffer {
  void* originReference = nullptr;
  uint8_t origin = 0;
  std::string fileName;
  std::vector<const TASN_Certificate*> issuerChain;
  // The certificates of issuerChain, owned (made by the certificate store).
  std::vector<std::unique_ptr<TASN_Certificate>> chainCertificates;
  uint32_t checkStatus = 0x83000000u;
  // The flat description made for the results (not owned).
  RFIDCrlEx* description = nullptr;
  std::unique_ptr<TASN_TBSCertList> tbsCertList;
  std::unique_ptr<TASN_AlgorithmIdentifier> signatureAlgorithm;
  ASN_DER_ValuePtr signatureValue;
  uint8_t issuerSearched = 0;

  static std::unique_ptr<TASN_CRL> Init(const uint8_t* bytes, uint64_t count);
  // Over a node of an enclosing structure (borrowed).
  static std::unique_ptr<TASN_CRL> InitFromNode(const ASN_DER_Node* node);
  void Parse();
  void Dump(const std::u16string& title) const;
};

// The content of a CSCA master list.
struct TASN_CscaMasterList : ASN_DER_Buffer {
  ASN_DER_ValuePtr version;
  std::vector<std::unique_ptr<TASN_Certificate>> certificates;
  void Parse();
};
