// The security objects of a digital travel credential: DTC security info,
// DTC signer info and DTC content info. Each record borrows the caller's
// node.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/asn_x509.h"

// DTCSecurityInfo ::= SEQUENCE { dtcId, dtcDoE, SecurityInfos, [AA key] }.
struct TASN_DTCSecurityInfo : ASN_DER_Buffer {
  ASN_DER_ValuePtr dtcId, dtcDoE;
  std::unique_ptr<TASN_SecurityInfos> securityInfos;
  std::unique_ptr<TASN_SubjectPublicKeyInfo> aaPublicKeyInfo;
  TASN_DTCSecurityInfo();
  ~TASN_DTCSecurityInfo() override;
  void Parse();
  void Dump() const;
};

// DTCSignerInfo ::= SEQUENCE { certificate, digestAlgorithm, [signedAttrs],
// signatureAlgorithm, signature }.
struct TASN_DTCSignerInfo : ASN_DER_Buffer {
  std::vector<uint8_t> signedAttributesEncoding;  // first byte 0x31
  std::vector<std::unique_ptr<TASN_Certificate>> certificateChain;
  std::unique_ptr<TASN_Certificate> certificate;
  std::unique_ptr<TASN_AlgorithmIdentifier> digestAlgorithm;
  std::unique_ptr<TASN_AttributeList> signedAttributes;
  std::unique_ptr<TASN_AlgorithmIdentifier> signatureAlgorithm;
  ASN_DER_ValuePtr signature;
  // Over the node (borrowed) and parsed.
  TASN_DTCSignerInfo& Init(const ASN_DER_Node* node, bool borrow);
  void Parse();
  void Dump() const;
  void Release();
};

// DTCContentInfo ::= SEQUENCE { version, dgContents, [0] hashes, [1] signer }.
struct TASN_DTCContentInfo : ASN_DER_Buffer {
  ASN_DER_ValuePtr version;
  std::vector<ASN_DER_ValuePtr> dgContents;  // tag number = data-group number
  uint32_t dgContentsStatus = 1;
  std::unique_ptr<TASN_DataGroupHashList> dataGroupHashes;
  std::unique_ptr<TASN_DTCSignerInfo> signerInfo;
  void Parse();
  void Dump() const;
  void Release();
};
