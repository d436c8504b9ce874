// The authentication summary of a chip session (pseudo data file 302):
// security-object state, data-group digest results, short signer-info and
// certificate descriptions, and the active, chip and terminal
// authentication results; its XML and release.
//
// Texts are RFIDBinaryData blocks (new[]) holding a zero-terminated text;
// arrays are new[], signer infos and certificates single records (new).
#pragma once

#include <cstddef>
#include <cstdint>

#include "RFIDSDKLib/rfid_records.h"

class TTavrinXMLNode2;

#pragma pack(push, 4)
struct RFIDDataGroupDigest {
  int32_t DataGroup;
  int32_t Result;
};

struct RFIDAuthCertificate {
  RFIDBinaryData SignatureAlgorithm;
  RFIDBinaryData Issuer;
  RFIDBinaryData Subject;
  RFIDBinaryData ValidFrom;
  RFIDBinaryData ValidTo;
};

struct RFIDAuthSignerInfo {
  int32_t ErrorStatus;
  uint32_t NotificationCount;
  uint32_t* Notifications;
  RFIDAuthCertificate* Certificate;
  int32_t Version;
  RFIDBinaryData DigestAlgorithm;
  RFIDBinaryData SignatureAlgorithm;
};

struct RFIDAuthenticationInfo {
  int32_t SODErrorStatus;
  uint32_t SODNotificationCount;
  uint32_t* SODNotifications;
  int32_t Version;
  RFIDBinaryData SO_DigestAlgorithm;
  RFIDBinaryData SO_ID;
  uint32_t DigestCount;
  RFIDDataGroupDigest* Digests;
  uint32_t SignerInfoCount;
  RFIDAuthSignerInfo** SignerInfos;
  RFIDBinaryData AA_KeyAlgorithm;
  int32_t AA_Status;
  RFIDBinaryData CA_Scheme;
  RFIDBinaryData CA_KeyAlgorithm;
  int32_t CA_Status;
  RFIDBinaryData TA_Scheme;
  int32_t TA_Status;
};
#pragma pack(pop)

static_assert(sizeof(RFIDDataGroupDigest) == 8);
static_assert(sizeof(RFIDAuthCertificate) == 100);
static_assert(sizeof(RFIDAuthSignerInfo) == 68);
static_assert(offsetof(RFIDAuthSignerInfo, Certificate) == 16);
static_assert(offsetof(RFIDAuthSignerInfo, DigestAlgorithm) == 28);
static_assert(sizeof(RFIDAuthenticationInfo) == 176);
static_assert(offsetof(RFIDAuthenticationInfo, SO_DigestAlgorithm) == 20);
static_assert(offsetof(RFIDAuthenticationInfo, DigestCount) == 60);
static_assert(offsetof(RFIDAuthenticationInfo, Digests) == 64);
static_assert(offsetof(RFIDAuthenticationInfo, SignerInfos) == 76);
static_assert(offsetof(RFIDAuthenticationInfo, AA_KeyAlgorithm) == 84);
static_assert(offsetof(RFIDAuthenticationInfo, AA_Status) == 104);
static_assert(offsetof(RFIDAuthenticationInfo, CA_Status) == 148);
static_assert(offsetof(RFIDAuthenticationInfo, TA_Scheme) == 152);
static_assert(offsetof(RFIDAuthenticationInfo, TA_Status) == 172);

// Writes the summary's elements directly under the parent.
void RFIDAuthenticationInfo_WriteXml(const RFIDAuthenticationInfo* record, const TTavrinXMLNode2& parent);
// Appends "SignerInfo" / "Certificate".
void RFIDAuthSignerInfo_WriteXml(const RFIDAuthSignerInfo* record, const TTavrinXMLNode2& parent);
void RFIDAuthCertificate_WriteXml(const RFIDAuthCertificate* record, const TTavrinXMLNode2& parent);
// Frees everything the summary owns and zeroes its 176 bytes.
void RFIDAuthenticationInfo_Release(RFIDAuthenticationInfo* record);
