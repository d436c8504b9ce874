// Card-verifiable certificates (BSI TR-03110) with the keys they carry: the
// 0x7F49 public-key object (RSA and EC), the terminal's PKCS#8 private key
// (RSA or EC inside), explicit EC domain parameters for signing, the chain
// helpers and the EAC certificate store's in-memory part.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RFIDSDKLib/asn_records.h"

class ASN_DER_Object;
struct ASN_DER_Node;

// --- Keys ---

// 0x7F49 { OID, 81 n, 82 e }.
struct TASN_CVRSAPublicKey {
  uint32_t status = 1;
  std::vector<uint8_t> modulus, exponent;  // unsigned, leading zero dropped
  void Parse(const ASN_DER_Node* node);
  void Dump() const;
};

// 0x7F49 { OID, 81 p, 82 a, 83 b, 84 G, 85 r, 86 Y, 87 f } (each optional).
struct TASN_CVECPublicKey {
  uint32_t status = 1;
  uint32_t complete = 0;  // p, a, b, G, r and f present
  std::vector<uint8_t> p, a, b, g, r, y, f;
  void Parse(const ASN_DER_Node* node);
  void Dump() const;
  void Release();
  // Explicit ECParameters (SEC 1, no seed); false when not complete.
  bool BuildECParameters(ASN_DER_Object& out) const;
  std::vector<uint8_t> ECParametersDer() const;
};

// PKCS#1 RSAPrivateKey.
struct TASN_RSAPrivateKey : ASN_DER_Buffer {
  // DER of the algorithm's parameters (RSASSA-PSS), kept as bytes: the key
  // check parses them once, and only the log would show the parsed record.
  std::string pssParameters;
  std::vector<uint8_t> version, modulus, publicExponent, privateExponent, prime1, prime2, exponent1, exponent2,
      coefficient;
  void Init(const uint8_t* bytes, uint64_t length, const TASN_AlgorithmIdentifier* algorithm);
  void Dump() const;
  void Release();
};

// RFC 5915 ECPrivateKey.
struct TASN_ECPrivateKey : ASN_DER_Buffer {
  // The algorithm's parameters (named curve OID or explicit), DER, kept as
  // bytes: the key check and terminal authentication parse them when used.
  std::vector<uint8_t> keyParameters;
  std::vector<uint8_t> version, privateKey;
  void Init(const uint8_t* bytes, uint64_t length, const TASN_AlgorithmIdentifier* algorithm);
  void Dump() const;
};

// PKCS#8 PrivateKeyInfo over its own buffer.
struct TASN_PrivateKeyInfo : ASN_DER_Buffer {
  std::vector<uint8_t> version;
  std::unique_ptr<TASN_AlgorithmIdentifier> privateKeyAlgorithm;
  std::vector<uint8_t> privateKey;
  uint32_t attributeCount = 0;
  std::unique_ptr<TASN_RSAPrivateKey> rsa;
  std::unique_ptr<TASN_ECPrivateKey> ec;
  void Parse();
  void Dump() const;
  void Release();
};

// --- CV certificates ---

struct TCVCHAT {
  std::string roleOid;
  std::vector<uint8_t> authorization;  // discretionary data (0x53)
  uint32_t status = 1;
  // 1 IS, 2 AT, 3 ST, 4 any other.
  int32_t TerminalType() const;
  // Bits 7-6 of the role byte (3 CVCA, 2 and 1 DV, 0 terminal); -1 when the
  // byte is missing.
  int32_t RoleBits() const;
  // Bit n of the relative authorization, bit 0 the least significant bit of
  // its last byte; false when the byte does not exist.
  bool TestBit(uint32_t n) const;
  void Dump() const;
};

struct TCVCertificateKey {
  std::string algorithm;
  uint32_t status = 1;
  std::vector<uint64_t> notifications;
  std::unique_ptr<TASN_CVRSAPublicKey> rsa;
  std::unique_ptr<TASN_CVECPublicKey> ec;
  std::unique_ptr<TASN_PrivateKeyInfo> privateKeyInfo;
  void ParsePublicKey(const ASN_DER_Node* node);
  void ParsePrivateKey(const uint8_t* bytes, size_t length);
  void Dump() const;
};

struct TCVExtension {
  std::string oid;
  std::vector<uint8_t> data;
  uint32_t status = 1;
};

enum : int32_t { cvkNone = 0, cvkCVCA = 1, cvkCVCALink = 2, cvkDV = 3, cvkIS = 4, cvkAT = 5, cvkST = 6 };

class TCVCertificate {
 public:
  // Parses the certificate (and the PKCS#8 key, given or following it).
  TCVCertificate& Parse(const uint8_t* bytes, size_t length, const uint8_t* key, size_t keyLength);
  void LoadPrivateKey(const uint8_t* key, size_t keyLength);
  void Release();

  bool IsLinkCVCA() const;
  bool IsDV() const;
  // Terminal role (bits 00) or no role byte.
  bool IsTerminal() const;
  std::u16string RoleName() const;
  bool CanRead(int32_t application, int32_t item) const;
  void Dump(const std::u16string& title) const;

  int32_t kind = cvkNone;
  std::string fileName;
  uint32_t status = 1;
  std::vector<uint64_t> notifications;
  std::vector<uint8_t> encoded;      // the certificate's own TLV
  std::vector<uint8_t> privateKeyData;
  std::vector<uint8_t> value;        // contents of 0x7F21 (body and signature)
  bool hasCpi = false;
  uint8_t cpi = 0;
  bool hasCar = false;
  std::string car;
  std::unique_ptr<TCVCertificateKey> publicKey;
  bool hasChr = false;
  std::string chr;
  std::unique_ptr<TCVCHAT> chat;
  bool hasEffective = false, hasExpiration = false;
  std::string effectiveDate, expirationDate;  // YYMMDD
  std::vector<TCVExtension> extensions;
  std::vector<uint8_t> signature;
  std::unique_ptr<TCVCertificateKey> privateKey;
  // Set by the store for certificates that the host registered during
  // terminal authentication (session certificates).
  bool hostCertificate = false;
  // Chain bookkeeping of the store.
  bool toRemove = false;
  int32_t chainRefs = 0;
};

struct TCVCertificateChain {
  std::string rootCar;
  std::vector<TCVCertificate*> certificates;  // not owned
};

// Appends the certificate unless it is there; a chain without root CAR takes
// the CAR of a CVCA or DV certificate.
void TCVCertificateChain_Add(TCVCertificateChain& chain, TCVCertificate* certificate);
// The first terminal certificate (role bits 00 or no role byte) of a known
// terminal type; null when none.
TCVCertificate* TCVCertificateList_FindTerminal(const std::vector<TCVCertificate*>& chain);
// The first certificate with an EC key with complete domain parameters.
TCVCertificate* TCVCertificateList_FindWithDomainParameters(const std::vector<TCVCertificate*>& chain);
void TCVCertificateChain_Dump(const TCVCertificateChain& chain, const std::u16string& title);

// The terminal-authentication certificate store: CV certificates and
// terminal keys from the EAC PKD folder, from PKD resources and from the
// host during terminal authentication (session certificates), and the CV
// chains built from them. Built in RFIDSDKLib/pki/eac_store.cpp.
struct PKDResourceData;
class TEACCertificateStore {
 public:
  using LdifTable = std::map<std::string, std::pair<int32_t, std::string>>;

  TEACCertificateStore();
  ~TEACCertificateStore();
  TEACCertificateStore(const TEACCertificateStore&) = delete;
  TEACCertificateStore& operator=(const TEACCertificateStore&) = delete;

  // Guards every change and look-up: PKD commands may run while a reading
  // uses the store.
  std::recursive_mutex& Mutex() const { return mutex_; }

  // Frees certificates, chains and incorrect objects, empties every list.
  void Clear();
  // Rebuilds the store from a PKD folder ("*.cvcert" with their keys,
  // "*.ldif"), then builds the chains with logging.
  void Build(const std::string& folder);
  // Loads one file with the private key beside it and adds it.
  void LoadFile(const std::string& path, uint32_t type, const std::string& name);
  // 1 done; RFID_Error_InvalidParameter for a missing or empty resource or
  // another type than 1, 8 and 9; 255 for a malformed CVCA master list.
  uint32_t AddResource(const PKDResourceData* resource);
  // Keeps the certificate (taking ownership) when its status is 1 or one of
  // the private-key codes; false (not taken) otherwise. `session` marks a
  // certificate the host gave during terminal authentication.
  bool Register(std::unique_ptr<TCVCertificate>& certificate, bool session);
  // Full mode rebuilds every chain; session mode adds the chains of the
  // session certificates.
  void BuildChains(bool sessionOnly, bool log = false);
  // The first certificate of a role list (1 roots, 2 links, 3 DVs,
  // 4 terminals) whose CAR is the key; with a filter, only certificates of
  // that source name.
  TCVCertificate* FindByCAR(int32_t list, const char* key, const std::string& filter = {}) const;
  // The chains that start at the CAR (exact comparison), in store order;
  // false when none.
  bool FindChains(const char* car, std::vector<const TCVCertificateChain*>& out) const;
  // Drops the chains ending in session terminals and the certificates that
  // only they held.
  void RemoveSessionCertificates();
  size_t SessionCertificateCount() const;

  int32_t updateCount = 0;
  std::vector<std::unique_ptr<TCVCertificate>> incorrect;     // reported by the next build
  std::vector<std::unique_ptr<TCVCertificate>> certificates;  // registered
  std::vector<TCVCertificate*> cvca, links, dv, terminals;    // role lists of the last build
  std::vector<std::unique_ptr<TCVCertificateChain>> chains;
  LdifTable ldifAttributes;

 private:
  void ReportIncorrect(bool log);
  void RemoveDuplicates(bool log);
  void LogSummary() const;
  mutable std::recursive_mutex mutex_;
};
