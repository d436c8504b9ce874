// Flat descriptions of parsed certificates, revocation lists and signer
// infos for the chip results: names, name attributes, extensions and CMS
// attributes, time texts, revoked entries, the certificate, revocation-list
// and signer-info descriptions, their release and their XML.
//
// Memory: records are made with new and released with delete, byte and text
// blocks with new[]/delete[], list arrays as in rfid_record_lists.h, list
// heads with new. Texts are zero-terminated and their Length counts the
// zero. A parsed object whose notification count is set while its code
// array is missing makes the builders throw RFIDListOutOfBounds; what was
// filled until then stays in the record, which releases normally.
//
// Shared descriptions: a certificate description is made once per parsed
// certificate and stored in it (TASN_Certificate::description), so several
// signer infos and revocation lists may point to it; only what a record owns
// is released with it (see each release).
#pragma once

#include <cstdint>
#include <string>

#include "RFIDSDKLib/results/rfid_session_records.h"

struct ASN_DER_Value;
struct TASN_Name;
struct TASN_NameAttribute;
struct TASN_Extension;
struct TASN_Attribute;
struct TASN_Certificate;
struct TASN_RevokedCertificate;
struct TASN_CRL;
struct TASN_SignerInfo;
struct TASN_DTCSignerInfo;
class TTavrinXMLNode2;

#pragma pack(push, 4)
// The 32-byte resource the certificate stores fill while reading a file
// (the PKD resource record).
struct PKDResourceData {
  uint32_t Origin;
  char* SourceName;
  uint32_t ResourceType;
  uint32_t Status;
  uint32_t Length;
  uint8_t* Data;
};
#pragma pack(pop)
static_assert(sizeof(PKDResourceData) == 32);
static_assert(offsetof(PKDResourceData, Data) == 24);

// --- Small helpers on the field records ---
// A copy of the text with its terminating zero (Length = size + 1); an empty
// text gives an empty field.
void RFIDStringData_SetText(RFIDStringData* field, const char* text, size_t size);
// Frees the text and empties Data and Length (Type, Status, Format stay).
void RFIDStringData_FreeText(RFIDStringData* field);
// A copy of the bytes (none for a null or empty block).
void RFIDBinaryData_SetBytes(RFIDBinaryData* field, const uint8_t* bytes, size_t size);
// A new empty list head.
RFIDList* RFIDList_New();
// Frees the array and the head.
void RFIDList_Delete(RFIDList* list);
// Appends the parse status when it is not 1, then every notification code,
// to a code list; throws RFIDListOutOfBounds for a count without array.
void RFIDCodeList_AddParsed(RFIDList* list, int32_t status, uint32_t count, const uint32_t* codes);

// --- Names, attributes, extensions, times and revoked entries ---
// Value and Format from a parsed UTCTime ("YYMMDDhhmmssZ") or
// GeneralizedTime ("YYYYMMDDhhmmssZ"); Type and Status stay. Nothing without
// a time or value; another node type leaves Format as it is.
void RFIDStringData_FromTime(RFIDStringData* field, const ASN_DER_Value* time);
void TRFIDDistinguishedName_Create(TRFIDDistinguishedName* record, const TASN_Name* name);
// Releases what the record owns; the record itself stays (zeroed).
void TRFIDDistinguishedName_Free(TRFIDDistinguishedName* record);
void RFIDAttributeData_FromExtension(RFIDAttributeData* record, const TASN_Extension* extension);
void RFIDAttributeData_FromAttribute(RFIDAttributeData* record, const TASN_Attribute* attribute);
// Releases every entry (texts and record), the array and the list head.
void RFIDAttributeDataList_Free(RFIDList* list);
// Owner_CRL is left to the caller.
void TRFIDRevocationInfo_Create(TRFIDRevocationInfo* record, const TASN_RevokedCertificate* entry);
// Releases what the entry owns (and its Owner_CRL when it owns it); the
// record itself stays (zeroed).
void TRFIDRevocationInfo_Free(TRFIDRevocationInfo* record);

// --- Revocation lists ---
// Fills a cleared description from a revocation list of the store (parsed
// CRL, status, notifications, file name, store status, issuer chain).
RFIDCrlEx* RFIDCrlEx_FromCrl(RFIDCrlEx* record, const TASN_CRL* crl);
// Releases everything the description owns and the record (made with new).
// While certificate descriptions show one of its revoked entries (their
// RevocationInfo), the record and its entries stay: the borrowed
// IssuerCertificate is dropped at once, the rest goes with the last of those
// certificate descriptions. So results the host still holds never point to
// a list the store has let go (cleared, rebuilt, dropped on refresh).
void RFIDCrlEx_Free(RFIDCrlEx* record);
// Releases the data block, clears the holder and sets its status to 1.
void RFIDDataHolder_Reset(PKDResourceData* holder);

// --- Certificates and signer infos ---
// Fills a caller-allocated record from a parsed certificate and returns it;
// a null certificate gives a cleared record.
RFIDCertificateEx* RFIDCertificateEx_FromCertificate(RFIDCertificateEx* record, const TASN_Certificate* certificate);
// Releases the description, what it owns, and the record (made with new);
// RevocationInfo is never released here (only the description's hold on
// the list that owns it, which may release the list), IssuerCertificate only
// when owned and not the self-issued marker.
void RFIDCertificateEx_Free(RFIDCertificateEx* record);
RFIDSignerInfoEx* RFIDSignerInfoEx_FromSignerInfo(RFIDSignerInfoEx* record, const TASN_SignerInfo* signerInfo);
// From a DTC signer info (DTC DG24, or the one inside the content info of
// DG17): notifications, digest and signature algorithms, signed
// attributes, signature and the signed bytes (the signed attributes in
// their SET form); Version, Issuer, SerialNumber, SubjectKeyIdentifier and
// the unsigned attributes stay empty.
RFIDSignerInfoEx* RFIDSignerInfoEx_FromDtcSignature(RFIDSignerInfoEx* record, const TASN_DTCSignerInfo* signer);
// Releases what the signer info owns (names, blocks, attribute lists,
// certificate chain with its descriptions, notifications); the record stays.
void RFIDSignerInfoEx_Release(RFIDSignerInfoEx* record);
// Empties a signature-check result: frees its blocks, notifications and
// chain, zeroes it and sets Signature's Status to RFID_Error_NotPerformed.
void RFIDSignatureCheckResult_Clear(RFIDSignatureCheckResult* record);

// --- XML ---
// Each does nothing when the wrapper holds no element.
void TRFIDDistinguishedName_WriteXml(const TRFIDDistinguishedName* record, const TTavrinXMLNode2& element);
void TRFIDAttributeName_WriteXml(const TRFIDAttributeName* record, const TTavrinXMLNode2& parent);
void RFIDAttributeData_WriteExtensionXml(const RFIDAttributeData* record, const TTavrinXMLNode2& parent);
// With `intoElement` the entry's content goes into the element itself;
// otherwise into a new "RFID_RevocationInfo".
void TRFIDRevocationInfo_WriteXml(const TRFIDRevocationInfo* record, const TTavrinXMLNode2& element, bool intoElement);
void RFIDCertificateEx_WriteXml(const RFIDCertificateEx* record, const TTavrinXMLNode2& parent);
// Into the element given; the revoked entries are never written.
void RFIDCrlEx_WriteXml(const RFIDCrlEx* record, const TTavrinXMLNode2& element);
void RFIDAttributeData_WriteXml(const RFIDAttributeData* record, const TTavrinXMLNode2& parent);
void RFIDSignerInfoEx_WriteXml(const RFIDSignerInfoEx* record, const TTavrinXMLNode2& parent);

// Shared by the session writers: appends "Item" elements with the result
// code text of every code of the list.
void RFIDCodeList_WriteItems(const RFIDList* list, const TTavrinXMLNode2& element);
// The bytes of a text block up to their terminating zero (never past
// Length), made fit for XML as RFIDStringData_ToUtf8 does: a UTF-8 text
// stays as it is, bytes an XML document cannot hold are mapped.
std::string RFIDXml_BlockText(const RFIDBinaryData& block);
// Appends an element holding the Base64 text of the bytes as CDATA (no
// CDATA without bytes).
TTavrinXMLNode2 RFIDXml_AppendBase64(const TTavrinXMLNode2& parent, const char* name, const uint8_t* bytes,
                                     uint32_t length);
