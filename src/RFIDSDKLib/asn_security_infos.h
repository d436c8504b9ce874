// SET OF SecurityInfo (BSI TR-03110 Part 3, ICAO Doc 9303 Part 11) of
// EF.CardAccess, EF.CardSecurity, EF.ChipSecurity and DG14: one list per
// kind, the checks of each info and of the set, the chip-authentication
// lookups and the chip-log dumps.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RFIDSDKLib/asn_x509.h"

struct TASN_DataGroupHashList;
struct TASN_SecurityInfos;

// Every SecurityInfo: its protocol OBJECT IDENTIFIER after the DER head.
struct TASN_SecurityInfo : ASN_DER_Buffer {
  ASN_DER_ValuePtr protocol;
  virtual void Parse(const ASN_DER_Node* node) = 0;
  virtual void Dump() const = 0;

 protected:
  // Head over the node; a SEQUENCE of `least` to `most` elements whose first
  // decodes as the protocol. False (status 0x80000003) otherwise.
  bool Begin(const ASN_DER_Node* node, uint64_t least, uint64_t most);
  void DumpProtocol() const;
};

struct TASN_PACEInfo : TASN_SecurityInfo {
  ASN_DER_ValuePtr version, parameterId;
  void Parse(const ASN_DER_Node* node) override;
  void Dump() const override;
};

struct TASN_PACEDomainParameterInfo : TASN_SecurityInfo {
  std::unique_ptr<TASN_AlgorithmIdentifier> domainParameter;
  ASN_DER_ValuePtr parameterId;
  void Parse(const ASN_DER_Node* node) override;
  void Dump() const override;
};

struct TASN_ChipAuthenticationInfo : TASN_SecurityInfo {
  ASN_DER_ValuePtr version, keyId;
  void Parse(const ASN_DER_Node* node) override;
  void Dump() const override;
};

struct TASN_ChipAuthenticationPublicKeyInfo : TASN_SecurityInfo {
  std::unique_ptr<TASN_SubjectPublicKeyInfo> chipAuthenticationPublicKey;
  ASN_DER_ValuePtr keyId;
  void Parse(const ASN_DER_Node* node) override;
  void Dump() const override;
};

struct TASN_ChipAuthenticationDomainParameterInfo : TASN_SecurityInfo {
  std::unique_ptr<TASN_AlgorithmIdentifier> domainParameter;
  ASN_DER_ValuePtr keyId;
  void Parse(const ASN_DER_Node* node) override;
  void Dump() const override;
};

struct TASN_TerminalAuthenticationInfo : TASN_SecurityInfo {
  ASN_DER_ValuePtr version;
  std::vector<uint8_t> fid, sfid;
  void Parse(const ASN_DER_Node* node) override;
  void Dump() const override;
};

struct TASN_CardInfoLocator : TASN_SecurityInfo {
  ASN_DER_ValuePtr url;
  std::vector<uint8_t> fid, sfid;
  void Parse(const ASN_DER_Node* node) override;
  void Dump() const override;
};

struct TASN_eIDSecurityInfo : TASN_SecurityInfo {
  std::unique_ptr<TASN_AlgorithmIdentifier> hashAlgorithm;
  std::unique_ptr<TASN_DataGroupHashList> dataGroupHashValues;
  ASN_DER_ValuePtr eIDVersion, unicodeVersion;
  TASN_eIDSecurityInfo();
  ~TASN_eIDSecurityInfo() override;
  void Parse(const ASN_DER_Node* node) override;
  void Dump() const override;
};

struct TASN_PrivilegedTerminalInfo : TASN_SecurityInfo {
  std::unique_ptr<TASN_SecurityInfos> privilegedTerminalInfos;
  TASN_PrivilegedTerminalInfo();
  ~TASN_PrivilegedTerminalInfo() override;
  void Parse(const ASN_DER_Node* node) override;
  void Dump() const override;
};

struct TASN_RestrictedIdentificationInfo : TASN_SecurityInfo {
  ASN_DER_ValuePtr version, keyId;
  uint8_t authorizedOnly = 0;
  ASN_DER_ValuePtr maxKeyLen;
  void Parse(const ASN_DER_Node* node) override;
  void Dump() const override;
};

struct TASN_RestrictedIdentificationDomainParameterInfo : TASN_SecurityInfo {
  std::unique_ptr<TASN_AlgorithmIdentifier> domainParameter;
  void Parse(const ASN_DER_Node* node) override;
  void Dump() const override;
};

struct TASN_ActiveAuthenticationInfo : TASN_SecurityInfo {
  ASN_DER_ValuePtr version, signatureAlgorithm;
  void Parse(const ASN_DER_Node* node) override;
  void Dump() const override;
};

struct TASN_DTC_CapabilitiesInfo : TASN_SecurityInfo {
  std::unique_ptr<ASN_DER_Buffer> dataTransferInterfaceType;
  uint8_t userConsentInfo = 0;
  uint8_t virtualComponentPresence = 0;
  std::vector<uint8_t> securityLevelIndicator;
  void Parse(const ASN_DER_Node* node) override;
  void Dump() const override;
};

template <typename T>
using TASN_SecurityInfoList = std::vector<std::unique_ptr<T>>;

struct TASN_SecurityInfos : ASN_DER_Buffer {
  int32_t kind = 0;
  uint8_t version2 = 0;
  uint8_t embedded = 0;
  TASN_SecurityInfoList<TASN_PACEInfo> paceInfos;
  TASN_SecurityInfoList<TASN_PACEDomainParameterInfo> paceDomainParameterInfos;
  TASN_SecurityInfoList<TASN_ChipAuthenticationInfo> chipAuthenticationInfos;
  TASN_SecurityInfoList<TASN_ChipAuthenticationPublicKeyInfo> chipAuthenticationPublicKeyInfos;
  TASN_SecurityInfoList<TASN_ChipAuthenticationDomainParameterInfo> chipAuthenticationDomainParameterInfos;
  TASN_SecurityInfoList<TASN_TerminalAuthenticationInfo> terminalAuthenticationInfos;
  TASN_SecurityInfoList<TASN_CardInfoLocator> cardInfoLocators;
  TASN_SecurityInfoList<TASN_eIDSecurityInfo> eIDSecurityInfos;
  TASN_SecurityInfoList<TASN_PrivilegedTerminalInfo> privilegedTerminalInfos;
  TASN_SecurityInfoList<TASN_RestrictedIdentificationInfo> restrictedIdentificationInfos;
  TASN_SecurityInfoList<TASN_RestrictedIdentificationDomainParameterInfo> restrictedIdentificationDomainParameterInfos;
  TASN_SecurityInfoList<TASN_ActiveAuthenticationInfo> activeAuthenticationInfos;
  TASN_SecurityInfoList<TASN_DTC_CapabilitiesInfo> dtcCapabilitiesInfos;

  // Over the SET element (a tree of its own), parsed at once.
  void Init(int32_t setKind, const ASN_DER_Node* node, bool isEmbedded);
  void Parse();
  void SetKind(int32_t setKind);
  const TASN_ChipAuthenticationPublicKeyInfo* FindCAPublicKey(const ASN_DER_Value* keyId) const;
  const TASN_ChipAuthenticationDomainParameterInfo* FindCADomainParameters(const ASN_DER_Value* keyId) const;
  void DumpAll() const;
  // Empties every list and releases the record.
  void Release();

 private:
  void CheckSet();
};
