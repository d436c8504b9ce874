// CMS SignedData (RFC 5652) as the chip reader meets it: EF.SOD with its LDS
// Security Object, EF.CardSecurity and EF.ChipSecurity with their
// SecurityInfos, and the signed lists (CSCA master lists, defect lists,
// black lists, deviation lists).
// Structure only: digest and signature checks are made by the callers with
// the fields offered here (signed attributes encoding, encapsulated content,
// certificates).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RFIDSDKLib/asn_lists.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/asn_x509.h"

struct TASN_DataGroupHash : ASN_DER_Buffer {
  ASN_DER_ValuePtr number;  // INTEGER
  ASN_DER_ValuePtr hash;    // OCTET STRING
};

struct TASN_DataGroupHashList : ASN_DER_Buffer {
  std::vector<std::unique_ptr<TASN_DataGroupHash>> entries;
  void Parse();
  void Dump() const;
};

struct TASN_Attribute : ASN_DER_Buffer {
  ASN_DER_ValuePtr type;                   // OBJECT IDENTIFIER
  std::unique_ptr<ASN_DER_Buffer> values;  // the DER of the value SET
  void Dump(const std::string& number) const;
};

struct TASN_AttributeList : ASN_DER_Buffer {
  std::vector<std::unique_ptr<TASN_Attribute>> attributes;
  void Parse();
  const TASN_Attribute* Find(const char* oid) const;
};
// Index of the first attribute of that type; -1 for a null list or text.
int32_t ASN_DER_IndexOfOid(const TASN_AttributeList* list, const char* oid);

// Names of compatibility modes for issuers whose security objects deviate
// from the standard form.
inline constexpr char kCompatibilityIsraelSOD[] = "ImmDIsraelSOD";
inline constexpr char kCompatibilityIsraelSOD2[] = "ImmDIsraelSOD_2";

struct TASN_LDSSecurityObject : ASN_DER_Buffer {
  ASN_DER_ValuePtr contentType;
  ASN_DER_ValuePtr version;  // null when absent under "ImmDIsraelSOD"
  std::unique_ptr<TASN_AlgorithmIdentifier> hashAlgorithm;
  std::unique_ptr<TASN_DataGroupHashList> dataGroupHashes;
  ASN_DER_ValuePtr ldsVersion, unicodeVersion;
  const uint8_t* content = nullptr;  // the encapsulated content (borrowed)
  uint64_t contentLength = 0;

  // On a record made over the encapContentInfo node; `modes` are the active
  // compatibility-mode names (may be null).
  void Parse(const std::vector<std::string>* modes);
  void Dump() const;
  // Frees every member, the notification list and the DER buffer.
  void Release();

 private:
  std::unique_ptr<ASN_DER_Buffer> contentRecord_;
};

struct TASN_SignedData;

struct TASN_SignerInfo : ASN_DER_Buffer {
  const TASN_SignedData* signedData = nullptr;
  // The signedAttrs element with its first byte set to 0x31: the bytes the
  // signature covers.
  std::string signedAttributesEncoding;
  std::vector<std::unique_ptr<TASN_Certificate>> certificateChain;
  ASN_DER_ValuePtr version;
  std::unique_ptr<TASN_Name> issuer;
  ASN_DER_ValuePtr serialNumber;
  ASN_DER_ValuePtr subjectKeyIdentifier;
  std::unique_ptr<TASN_AlgorithmIdentifier> digestAlgorithm;
  std::unique_ptr<TASN_AttributeList> signedAttributes;
  std::unique_ptr<TASN_AlgorithmIdentifier> signatureAlgorithm;
  ASN_DER_ValuePtr signature;
  std::unique_ptr<TASN_AttributeList> unsignedAttributes;

  void Parse();
  void Dump(const std::string& number) const;
  void Release();
};

struct TASN_SignerInfoList : ASN_DER_Buffer {
  std::vector<std::unique_ptr<TASN_SignerInfo>> signerInfos;
  void Parse();
};

// Kept as DER; version and entries are left empty.
struct TASN_BlackList : ASN_DER_Buffer {
  ASN_DER_ValuePtr version;
  std::vector<std::unique_ptr<ASN_DER_Buffer>> entries;
};

struct TASN_SignedData : ASN_DER_Buffer {
  ASN_DER_ValuePtr contentType;
  const uint8_t* encapContent = nullptr;  // the bytes the message digest covers
  uint64_t encapContentLength = 0;
  ASN_DER_ValuePtr version;
  std::vector<std::unique_ptr<TASN_AlgorithmIdentifier>> digestAlgorithms;
  int32_t digestAlgorithmsStatus = StatusGood;
  // The encapsulated content type when the content is not an LDS security
  // object (EF.CardSecurity, signed lists).
  ASN_DER_ValuePtr recordedContentType;
  std::unique_ptr<TASN_LDSSecurityObject> ldsSecurityObject;
  std::unique_ptr<TASN_SecurityInfos> securityInfos;
  std::unique_ptr<TASN_CscaMasterList> masterList;
  std::unique_ptr<TASN_DefectList> defectList;
  std::unique_ptr<TASN_BlackList> blackList;
  std::unique_ptr<TASN_DeviationList> deviationList;
  std::vector<std::unique_ptr<TASN_Certificate>> certificates;
  int32_t certificatesStatus = StatusGood;
  std::vector<std::unique_ptr<TASN_CRL>> crls;
  int32_t crlsStatus = StatusGood;
  std::unique_ptr<TASN_SignerInfoList> signerInfos;

  // Over the complete ContentInfo (borrowed: the caller keeps the bytes).
  static std::unique_ptr<TASN_SignedData> Init(const uint8_t* bytes, uint64_t count,
                                               const std::vector<std::string>* modes = nullptr);
  void Parse();
  void Dump(const std::u16string& title, bool closeWithBlankLine) const;
  // Frees every member (in the order of the fields' lifetimes), the
  // notification list and the DER buffer; the record stays.
  void Release();

  const std::vector<std::string>* compatibilityModes = nullptr;

 private:
  bool DispatchContent(const char* contentTypeOid);
  void ReadCertificates(const ASN_DER_Node* node);
  void ReadCrls(const ASN_DER_Node* node);
  void ReadSignerInfos(const ASN_DER_Node* node);
};
