// Signed lists of known document problems: the defect list (content type
// 0.4.0.127.0.7.3.1.5) and the deviation list (2.23.136.1.1.7), parsed from
// the encapsulated content of a CMS SignedData.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RFIDSDKLib/asn_x509.h"

struct TASN_KnownDefect : ASN_DER_Buffer {
  ASN_DER_ValuePtr defectType;
  std::unique_ptr<ASN_DER_Buffer> parameters;
  ASN_DER_ValuePtr description;
  void Parse();
  void Dump(const std::string& number) const;
};

struct TASN_Defect : ASN_DER_Buffer {
  std::unique_ptr<TASN_Name> issuer;
  ASN_DER_ValuePtr serialNumber;
  ASN_DER_ValuePtr subjectKeyIdentifier;
  ASN_DER_ValuePtr certificateHash;
  ASN_DER_ValuePtr description;
  std::vector<std::unique_ptr<TASN_KnownDefect>> knownDefects;
  void Parse();
  void Dump() const;
};

struct TASN_DefectList : ASN_DER_Buffer {
  ASN_DER_ValuePtr version;
  ASN_DER_ValuePtr hashAlgorithm;
  std::vector<std::unique_ptr<TASN_Defect>> defects;
  void Parse();
  void Dump() const;
};

struct TASN_IssuancePeriod : ASN_DER_Buffer {
  ASN_DER_ValuePtr firstIssued, lastIssued;
  void Init(const ASN_DER_Node* node);
};

struct TASN_DeviationDescription : ASN_DER_Buffer {
  ASN_DER_ValuePtr description;
  ASN_DER_ValuePtr deviationType;
  std::unique_ptr<ASN_DER_Buffer> parameters;
  std::unique_ptr<ASN_DER_Buffer> nationalUseData;
  void Parse();
  void Dump(const std::string& number) const;
};

// The documents' [0] document type, [1] signer, [4] issuance period and [5]
// document numbers are read as implicitly tagged: the tagged element's own
// contents (or elements) are the value.
struct TASN_Deviation : ASN_DER_Buffer {
  ASN_DER_ValuePtr documentType;
  std::unique_ptr<TASN_Name> issuer;
  ASN_DER_ValuePtr serialNumber;
  ASN_DER_ValuePtr subjectKeyIdentifier;
  ASN_DER_ValuePtr certificateDigest;
  std::unique_ptr<TASN_IssuancePeriod> issuancePeriod;
  std::vector<ASN_DER_ValuePtr> documentNumbers;
  std::vector<std::unique_ptr<TASN_DeviationDescription>> descriptions;
  void Parse();
  void Dump(const std::string& number) const;
};

struct TASN_DeviationList : ASN_DER_Buffer {
  ASN_DER_ValuePtr version;
  ASN_DER_ValuePtr digestAlgorithm;
  std::vector<std::unique_ptr<TASN_Deviation>> deviations;
  void Parse();
  void Dump() const;
};
