// Result records of visible digital seals and of the text data groups of a
// travel document (EF.COM, DG1, DG11, DG12, DG16 and the groups held as one
// block), their release, their flat form in the session data block and
// their XML.
//
// Memory: records are made with new and released with delete, text and byte
// blocks with new[]/delete[], item and feature arrays with new[], list heads
// as in rfid_pki_descriptions.h.
//
// Counts that index fixed arrays (EF.COM tags 20, DG11 names and DG12
// persons 16) are clamped by every writer and walk here: a record loaded
// from a block is host data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RFIDSDKLib/rfid_records.h"

class TTavrinXMLNode2;

inline constexpr uint32_t RFIDComData_MaxTags = 20;
inline constexpr uint32_t RFIDPersonalDetails_MaxNames = 16;
inline constexpr uint32_t RFIDDocumentDetails_MaxPersons = 16;

#pragma pack(push, 4)
// One document feature of a binary seal.
struct RFIDSealFeature {
  uint8_t Type;
  uint8_t Reserved[3];
  RFIDBinaryData Data;
};

// A visible digital seal in its binary form (result type 900).
struct RFIDVisibleSeal {
  uint8_t Type;
  uint8_t Version;
  uint8_t Reserved1[2];
  RFIDStringData IssuingCountry;
  RFIDStringData Signer;
  RFIDStringData Certificate;
  RFIDStringData DocIssueDate;
  RFIDStringData SignatureDate;
  uint8_t FeatureRef;
  uint8_t DocType;
  uint8_t FeatureCount;
  uint8_t Reserved2;
  RFIDSealFeature** Features;
  RFIDBinaryData Signature;
  RFIDList* Notifications;
  RFIDList* CertificateChain;
  RFIDBinaryData FullData;
  RFIDBinaryData ToSign;
};

// A visible digital seal for non-constrained environments (result type 901).
struct RFIDVisibleSealNC {
  RFIDStringData Type;
  uint8_t Version;
  uint8_t Reserved[3];
  RFIDStringData IssuingCountry;
  RFIDStringData Message;
  RFIDStringData SignatureAlg;
  RFIDBinaryData Certificate;
  RFIDBinaryData Signature;
  RFIDList* Notifications;
  RFIDList* CertificateChain;
  RFIDStringData FullData;
  RFIDStringData ToSign;
};

// EF.COM (file types 23 and 150).
struct RFIDComData {
  char LDSVersion[4];
  char UnicodeVersion[6];
  uint8_t DataGroupCount;
  uint8_t Tags[20];
  uint8_t Reserved;
  uint16_t Sizes[20];
  uint16_t Times[20];
};

// DG1: the machine-readable zone. DocumentID: 0 ID-1, 1 ID-2, 2 ID-3.
struct RFIDMrzData {
  uint8_t Type;
  uint8_t DocumentID;
  uint8_t Reserved1[2];
  RFIDStringData DocumentType;
  RFIDStringData State;
  RFIDStringData Holder;
  RFIDStringData DocumentNumber;
  uint8_t CheckDigitDocumentNumber;
  uint8_t Reserved2[3];
  RFIDStringData Nationality;
  RFIDStringData Birthday;
  uint8_t CheckDigitBirthday;
  uint8_t Reserved3[3];
  RFIDStringData Sex;
  RFIDStringData ExpiryDate;
  uint8_t CheckDigitExpiryDate;
  uint8_t Reserved4[3];
  RFIDStringData OptionalData;
  uint8_t CheckDigitOptionalData;
  uint8_t CheckDigitComposite;
  uint8_t Reserved5[2];
};

// DG11: additional personal details.
struct RFIDPersonalDetails {
  uint8_t Type;
  uint8_t Reserved1[3];
  RFIDStringData FullName;
  RFIDStringData PersonalNumber;
  RFIDStringData Birthday;
  RFIDStringData BirthdayPlace;
  RFIDStringData PermanentAddress;
  RFIDStringData Phone;
  RFIDStringData Profession;
  RFIDStringData Title;
  RFIDStringData PersonalSummary;
  RFIDStringData OtherID;
  RFIDStringData CustodyInfo;
  RFIDBinaryData ProofOfCitizenship;
  uint8_t AdditionalNameCount;
  uint8_t Reserved2[3];
  RFIDStringData AdditionalNames[16];
};

// DG12: additional document details.
struct RFIDDocumentDetails {
  uint8_t Type;
  uint8_t Reserved1[3];
  RFIDStringData Authority;
  RFIDStringData IssueDate;
  RFIDStringData Observation;
  RFIDStringData Tax;
  RFIDBinaryData ImageFront;
  RFIDBinaryData ImageRear;
  RFIDStringData Personalization;
  RFIDStringData SerialNumber;
  uint8_t PersonCount;
  uint8_t Reserved2[3];
  RFIDStringData Persons[16];
};

// A data group held as one block (file types 13, 113-116, 118).
struct RFIDDataGroupContents {
  uint8_t Type;
  uint8_t Reserved[3];
  RFIDBinaryData Contents;
};

// A data group made of items; an entry of Items may be null.
struct RFIDDataGroupList {
  uint8_t Type;
  uint8_t ItemCount;
  uint8_t Reserved[2];
  void** Items;
};

// One DG16 entry.
struct RFIDPersonToNotify {
  RFIDStringData RecordDate;
  RFIDStringData Name;
  RFIDStringData Phone;
  RFIDStringData Address;
};
#pragma pack(pop)

static_assert(sizeof(RFIDSealFeature) == 24);
static_assert(sizeof(RFIDVisibleSeal) == 352);
static_assert(offsetof(RFIDVisibleSeal, IssuingCountry) == 4);
static_assert(offsetof(RFIDVisibleSeal, FeatureRef) == 264);
static_assert(offsetof(RFIDVisibleSeal, Features) == 268);
static_assert(offsetof(RFIDVisibleSeal, Signature) == 276);
static_assert(offsetof(RFIDVisibleSeal, Notifications) == 296);
static_assert(offsetof(RFIDVisibleSeal, CertificateChain) == 304);
static_assert(offsetof(RFIDVisibleSeal, FullData) == 312);
static_assert(offsetof(RFIDVisibleSeal, ToSign) == 332);
static_assert(sizeof(RFIDVisibleSealNC) == 372);
static_assert(offsetof(RFIDVisibleSealNC, Version) == 52);
static_assert(offsetof(RFIDVisibleSealNC, IssuingCountry) == 56);
static_assert(offsetof(RFIDVisibleSealNC, Certificate) == 212);
static_assert(offsetof(RFIDVisibleSealNC, Signature) == 232);
static_assert(offsetof(RFIDVisibleSealNC, Notifications) == 252);
static_assert(offsetof(RFIDVisibleSealNC, FullData) == 268);
static_assert(offsetof(RFIDVisibleSealNC, ToSign) == 320);
static_assert(sizeof(RFIDComData) == 112);
static_assert(offsetof(RFIDComData, DataGroupCount) == 10);
static_assert(offsetof(RFIDComData, Sizes) == 32);
static_assert(offsetof(RFIDComData, Times) == 72);
static_assert(sizeof(RFIDMrzData) == 488);
static_assert(offsetof(RFIDMrzData, CheckDigitDocumentNumber) == 212);
static_assert(offsetof(RFIDMrzData, Nationality) == 216);
static_assert(offsetof(RFIDMrzData, CheckDigitBirthday) == 320);
static_assert(offsetof(RFIDMrzData, Sex) == 324);
static_assert(offsetof(RFIDMrzData, CheckDigitExpiryDate) == 428);
static_assert(offsetof(RFIDMrzData, OptionalData) == 432);
static_assert(offsetof(RFIDMrzData, CheckDigitOptionalData) == 484);
static_assert(sizeof(RFIDPersonalDetails) == 1432);
static_assert(offsetof(RFIDPersonalDetails, CustodyInfo) == 524);
static_assert(offsetof(RFIDPersonalDetails, ProofOfCitizenship) == 576);
static_assert(offsetof(RFIDPersonalDetails, AdditionalNameCount) == 596);
static_assert(offsetof(RFIDPersonalDetails, AdditionalNames) == 600);
static_assert(sizeof(RFIDDocumentDetails) == 1192);
static_assert(offsetof(RFIDDocumentDetails, ImageFront) == 212);
static_assert(offsetof(RFIDDocumentDetails, ImageRear) == 232);
static_assert(offsetof(RFIDDocumentDetails, Personalization) == 252);
static_assert(offsetof(RFIDDocumentDetails, SerialNumber) == 304);
static_assert(offsetof(RFIDDocumentDetails, PersonCount) == 356);
static_assert(offsetof(RFIDDocumentDetails, Persons) == 360);
static_assert(sizeof(RFIDDataGroupContents) == 24);
static_assert(sizeof(RFIDDataGroupList) == 12);
static_assert(sizeof(RFIDPersonToNotify) == 208);

// --- Visible digital seals ---
// Release everything the record owns and zero it; the seal for
// non-constrained environments then reports its Signature as not performed
// (Status RFID_Error_NotPerformed).
void RFIDVisibleSeal_Clear(RFIDVisibleSeal* record);
void RFIDVisibleSealNC_Clear(RFIDVisibleSealNC* record);
// Into the element made for the result (nothing for an empty wrapper).
void RFIDVisibleSeal_WriteXml(const RFIDVisibleSeal* record, const TTavrinXMLNode2& element);
void RFIDVisibleSealNC_WriteXml(const RFIDVisibleSealNC* record, const TTavrinXMLNode2& element);
// Appends one "Feature" element.
void RFIDSealFeature_WriteXml(const RFIDSealFeature* feature, const TTavrinXMLNode2& parent);
// Into the session log; nothing while the log is off.
void RFIDVisibleSeal_Dump(const RFIDVisibleSeal* record);
void RFIDVisibleSealNC_Dump(const RFIDVisibleSealNC* record);

// --- Text data groups: XML into the element made for the file ---
void RFIDComData_WriteXml(const RFIDComData* record, const TTavrinXMLNode2& element);
void RFIDMrzData_WriteXml(const RFIDMrzData* record, const TTavrinXMLNode2& element);
void RFIDPersonalDetails_WriteXml(const RFIDPersonalDetails* record, const TTavrinXMLNode2& element);
void RFIDDocumentDetails_WriteXml(const RFIDDocumentDetails* record, const TTavrinXMLNode2& element);
void RFIDContents_WriteXml(const RFIDDataGroupContents* record, const TTavrinXMLNode2& element);
void RFIDPersonToNotify_WriteXml(const RFIDPersonToNotify* record, const TTavrinXMLNode2& parent);
void RFIDPersonList_WriteXml(const RFIDDataGroupList* record, const TTavrinXMLNode2& element);

// --- Flat form ---
// Each packer writes the record whole at the cursor, followed by the bytes
// of every present field (Data not null) in field order, points the copy's
// Data at them and leaves the cursor after the last byte. A null cursor (or
// one pointing at null) writes nothing. The size is what the packer writes.
size_t RFIDMrzData_PackedSize(const RFIDMrzData* record);
size_t RFIDPersonalDetails_PackedSize(const RFIDPersonalDetails* record);
size_t RFIDDocumentDetails_PackedSize(const RFIDDocumentDetails* record);
size_t RFIDPersonToNotify_PackedSize(const RFIDPersonToNotify* record);
void RFIDMrzData_Pack(const RFIDMrzData* record, uint8_t** cursor);
void RFIDPersonalDetails_Pack(const RFIDPersonalDetails* record, uint8_t** cursor);
void RFIDDocumentDetails_Pack(const RFIDDocumentDetails* record, uint8_t** cursor);
void RFIDPersonToNotify_Pack(const RFIDPersonToNotify* record, uint8_t** cursor);
// For a record already in a block followed by its data: points every
// present field at the cursor (which starts right after the record) and
// advances it by the field's Length.
void RFIDPersonalDetails_Relink(RFIDPersonalDetails* record, uint8_t** cursor);
// Takes the record's size and then each present field's Length from the
// remaining count, advancing the cursor likewise; false as soon as the
// remaining count would go below zero or a name count is above 16.
bool RFIDPersonalDetails_CheckFlat(const RFIDPersonalDetails* record, const uint8_t** cursor, uint64_t* remaining);

// --- Release ---
// Releases every text and byte field of a DG11 record (the sixteen names
// included) and zeroes them; Type and AdditionalNameCount stay.
void RFIDPersonalDetails_Release(RFIDPersonalDetails* record);
// Releases what a DG12 record owns and zeroes those fields.
void RFIDDocumentDetails_Release(RFIDDocumentDetails* record);
void RFIDMrzData_Release(RFIDMrzData* record);
void RFIDPersonToNotify_Release(RFIDPersonToNotify* record);
// Releases each non-null entry (its texts, then the entry), the item array,
// and zeroes the container.
void RFIDPersonList_Free(RFIDDataGroupList* list);
// Releases the Contents bytes of a group held as one block and zeroes them;
// Type stays.
void RFIDDataGroupContents_Release(RFIDDataGroupContents* record);
