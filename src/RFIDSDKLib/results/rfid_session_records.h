// The chip session tree as the host receives it: the session record, its
// card properties, key and terminal, the applications with their data files,
// the access-control results with their options, the security objects, and
// below them the signer-info, certificate, name, attribute and revocation
// descriptions.
//
// Every record uses 4-byte packing and 64-bit pointers; the offsets asserted
// below are the public layout. A record owns the blocks its pointers reach
// (shared certificate descriptions excepted, see rfid_pki_descriptions.h);
// releasing frees them and zeroes the record, whose own memory stays with
// its owner.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RFIDSDKLib/rfid_records.h"
#include "results/records/chip_data_records.h"

struct TDocVisualExtendedField;
struct TDocGraphicField;

// Codes of the chip library's code table that the records hold.
inline constexpr uint32_t kRFIDStatusNoError = 0x00000001u;         // RFID_Error_NoError
inline constexpr uint32_t kRFIDStatusNotPerformed = 0x83000000u;    // RFID_Error_NotPerformed
inline constexpr uint32_t kRFIDStatusNotAvailable = 0x80010002u;    // RFID_Error_NotAvailable
// Session format of a new session: 3.6.
inline constexpr uint32_t kRFIDSessionFormatVersion = 0x00030006u;

#pragma pack(push, 4)

// The card as the reader reports it at connection (96 bytes).
struct TRFIDCardProperties {
  uint32_t RFID_Type;  // 0 unknown, 1 ISO 14443 type A, 2 type B
  uint16_t Baudrate1;
  uint16_t Baudrate2;
  uint32_t Support_4;
  uint32_t ChipType_A;
  uint32_t Support_Mifare;
  uint32_t MifareMemory;
  uint8_t UIDLength;
  uint8_t UID[10];
  uint8_t Reserved1;
  uint16_t ATQ_A;
  uint8_t SAK;
  uint8_t ATQ_B[13];
  uint8_t BitRateS;
  uint8_t BitRateR;
  uint16_t Reserved2;
  uint32_t ATRLength;
  uint8_t ATR[36];
};

// The ISO 14443 parameters of the card: the data of the root file of type
// 703 (83 bytes of fields).
struct TRFIDCardProperties2 {
  uint8_t Type;
  uint8_t Support_4;
  uint8_t Support_DS;
  uint8_t Support_DR;
  uint8_t Actual_DS;
  uint8_t Actual_DR;
  uint16_t FSC;
  uint8_t SFGI;
  uint8_t NAD;
  uint8_t CID;
  uint8_t FWI;
  uint32_t MBL;
  uint8_t UIDLength;
  uint8_t UID[10];
  uint8_t HBytesLength;
  uint8_t HBytes[16];
  uint8_t ATRLength;
  uint8_t ATR[36];
  uint8_t Flags;  // bit 0 Support_Mifare, bit 1 Support_SAM
  uint8_t SAK;
};
inline constexpr size_t kRFIDCardProperties2Size = 83;

// An access key or PIN (28 bytes); the key bytes are followed by one zero
// byte that Length does not count.
struct TRFIDAccessKey {
  uint32_t AccessType;  // acpt vocabulary
  uint32_t KeyType;     // ppt vocabulary
  RFIDBinaryData AccessKey;
};

// The terminal of the session (40 bytes).
struct TRFIDSessionTerminal {
  uint32_t TermType;  // tet vocabulary
  uint32_t AuthReq;
  uint32_t AuthReq2;
  // The terminal's authorization data: when present the session XML shows
  // its text in place of the AuthReq2 word.
  RFIDBinaryData Certificate;
  char* CertificateFile;  // zero-terminated path, null when given as bytes
};

struct TRFIDApplication;
struct TRFIDDataFile;
struct ASN_DER_Buffer;
struct TRFIDAccessControlInfo;
struct TRFIDSecurityObject;
class TRFIDThread;

// Session flags (SessionFlags): the progress of the session set-up.
enum : uint8_t {
  RFIDSession_ReadingCardAccess = 0x02,
  RFIDSession_Open = 0x04,
  RFIDSession_TerminalSet = 0x08,
  RFIDSession_ProcedureSet = 0x10,
  RFIDSession_AccessKeySet = 0x20,
  RFIDSession_eSignPINSet = 0x40,
  RFIDSession_eSignPINVerified = 0x80,
};
// Access flags (AccessFlags): the access-control results operations need.
enum : uint8_t {
  RFIDAccess_SM_BAC = 0x01,
  RFIDAccess_SM_PACE = 0x02,
  RFIDAccess_TA = 0x04,
  RFIDAccess_CAKeys = 0x08,
  RFIDAccess_CA = 0x10,
};

// The session record (348 bytes public, followed in memory by the session's
// four private bytes). The key and eSign PIN bytes are secrets: they are
// wiped whenever they are replaced or freed (TRFIDAccessKey_Set/_Wipe).
struct TRFID_Session_Access {
  uint32_t VirtualMode;
  uint32_t SDKVersion;         // major in the high 16 bits
  uint8_t DriverVersion[4];    // most significant byte last
  uint32_t FirmwareVersion;    // byte 0 minor, byte 1 major
  uint32_t RFControlMode;
  TRFIDCardProperties CardProperties;
  uint8_t Reserved1[8];
  uint32_t ExtLeSupport;
  uint32_t TotalBytesSent;
  uint32_t TotalBytesReceived;
  uint32_t ProcessTime;
  TRFIDAccessKey Session_key;
  uint16_t CheckFullKeyMatching;
  uint16_t Reserved2;
  TRFIDSessionTerminal Session_terminal;
  uint32_t Session_procedure;  // apt vocabulary
  TRFIDAccessKey Session_eSignPIN;
  uint32_t eSignPIN_Index;
  // Reference values of the three verifications; the Type word holds each
  // verification's result code.
  RFIDBinaryData DateOfExpiry;
  RFIDBinaryData DateOfBirth;
  RFIDBinaryData CommunityID;
  RFIDList* RootFiles;        // TRFIDDataFile records
  RFIDList* Applications;     // TRFIDApplication records
  int32_t CurrentApplication;  // -1 when none
  RFIDList* AccessControls;   // TRFIDAccessControlInfo records
  RFIDList* SecurityObjects;  // TRFIDSecurityObject records
  uint32_t Status;
  // Session-private: set-up progress, access-control results and the two
  // bytes that Clear keeps (compatibility-mode byte and EF.DIR byte).
  uint8_t SessionFlags;
  uint8_t AccessFlags;
  uint8_t Preserved[2];

  // Frees every list, record and block of the tree (wiping the key and the
  // eSign PIN), zeroes the record and sets CurrentApplication -1 and Status,
  // ExtLeSupport and the three verification results to
  // RFID_Error_NotPerformed; VirtualMode is kept as 0 or 1 and the two
  // preserved bytes are kept. A cleared record has no lists.
  void Clear();
  // Prepares the record of a session being opened on the first reader that
  // holds a connected card: creates the four empty lists, reads the card
  // properties; stores the result in Status and returns it. Built by the
  // chip interface (RFIDSDKLib/session).
  uint32_t Init(TRFIDThread* session, uint32_t detectionMode);
  // Position in Applications of the first application of the type; -1 when
  // there is none or no list.
  int32_t IndexOfApplication(int32_t type) const;
  // Position in RootFiles of the first file whose identifier has the same
  // length and bytes; -1 when none, no list or no identifier.
  int32_t IndexOfRootFile(const uint8_t* id, size_t length) const;
  // 1 when the session operation may run now, else the code that says why
  // not. Never changes the record.
  uint32_t CheckOperation(int32_t operation) const;
  bool HasLists() const { return RootFiles != nullptr; }
};
inline constexpr size_t kRFIDSessionAccessPublicSize = 348;

// An application of the chip (96 bytes).
struct TRFIDApplication {
  uint32_t Type;
  uint32_t Status;
  RFIDBinaryData ApplicationID;
  RFIDBinaryData Version;
  RFIDBinaryData UnicodeVersion;
  RFIDBinaryData DataHashAlgorithm;
  RFIDList* Files;  // TRFIDDataFile records

  // Position in Files of the first file with the same identifier bytes; -1
  // when there is none or no list.
  int32_t IndexOfFile(const uint8_t* fileId, uint32_t length) const;
};

// A counted record array of the document fields taken from a file:
// {u32 Count; pointer to Count records one after another} (12 bytes).
template <typename Record>
struct TRFIDFieldArray {
  uint32_t Count;
  Record* Fields;
};

// Names a chip file to read: identifier bytes (two for ISO files, one for
// the MIFARE blocks), the selection mode handed to the channel (the file
// type in a virtual session), whether a refusal may be answered by secure
// messaging on demand, and the read length (0 from the file's TLV header,
// 0xFFFFFFFF one READ BINARY with Le 256, else exactly that many bytes).
struct TRFIDFileIdentifier {
  const uint8_t* Id;
  uint32_t IdLength;
  int32_t SelectionMode;
  uint32_t SMOnDemand;
  uint32_t ReadLength;
};

// A chip file of the session (112 bytes).
struct TRFIDDataFile {
  RFIDBinaryData FileID;
  uint32_t Type;  // dft vocabulary
  TRFIDApplication* Application;
  RFIDBinaryData FileData;
  // The parsed content by Type: for every type with a flat form
  // (RFIDParsedData_Layout) the result record that names, else the
  // library's own parsed structure (TRFIDDataFile_Free lists them).
  void* ParsedData;
  RFIDList* ParsingNotifications;
  uint32_t ReadingStatus;
  uint32_t ReadingTime;
  RFIDList* Notifications;
  uint32_t PA_Status;
  TRFIDFieldArray<TDocVisualExtendedField>* DocFields_Text;
  TRFIDFieldArray<TDocGraphicField>* DocFields_Graphics;
  TRFIDFieldArray<TOriginalRFIDGraphicsField>* DocFields_Originals;

  // Through the installed parser (the chip file library,
  // TRFIDDataFile_SetParser): clears the file, keeps a copy of the bytes as
  // FileData and, when `flags` is not 0 and the file was read (ReadingStatus
  // 1), parses them by the file's type; the outcome is in the record
  // (ParsedData, the two code lists and the field arrays). Without a parser
  // only the bytes are kept. Returns 1.
  int32_t Parse(const uint8_t* bytes, size_t length, uint32_t flags);
  // Frees the parsed structure and the bytes, empties both code lists and
  // the three field arrays; type, identifier, application and statuses stay.
  void Clear();
  // The chip file library's parse (what its installed parser runs).
  int32_t ParseByType(const uint8_t* bytes, size_t length, uint32_t flags);
  // The owning application's type (0 without one).
  uint32_t ApplicationType() const;
  // Fills this (new) object: zeroed, empty code lists, the reading status,
  // type, owner, a copy of the identifier bytes and PA_Status
  // RFID_Error_NotPerformed; then parses the bytes with the flag. Returns
  // this.
  TRFIDDataFile* Create(const TRFIDFileIdentifier* id, uint32_t type, TRFIDApplication* application,
                        const uint8_t* bytes, uint32_t count, uint32_t readingStatus, uint32_t parseFlag);
  // Clears the object, frees its bytes, lists and field records, then the
  // object itself (made with new).
  static void Release(TRFIDDataFile* file);

  // The parsers of the file types (the chip file library). Each takes the
  // file's parsed DER record, leaves its status there and returns the new
  // parsed structure (null when there is none).
  void* ParseDG1(ASN_DER_Buffer* buffer);
  void* ParseCOM(ASN_DER_Buffer* buffer);
  void* ParseCVCA(ASN_DER_Buffer* buffer);
  void* ParseSecurityInfos(ASN_DER_Buffer* buffer);
  void* ParsePublicKey(ASN_DER_Buffer* buffer);
  void* ParseRawGroup(ASN_DER_Buffer* buffer);
  void* ParseCommunityID(ASN_DER_Buffer* buffer);
  void* ParseSecurityObject(ASN_DER_Buffer* buffer);
  void* ParseDG11(ASN_DER_Buffer* buffer);
  void* ParseDG12(ASN_DER_Buffer* buffer);
  void* ParseEIDText(ASN_DER_Buffer* buffer);
  void* ParseDTCContentInfo(ASN_DER_Buffer* buffer);
  void* ParseDTCHashList(ASN_DER_Buffer* buffer);
  // DTC DG22: the DTC identity (a TASN_DTCSecurityInfo: identifier, date of
  // expiry and the SecurityInfos of the DTC chip) with its two text fields.
  void* ParseDTCIdentity(ASN_DER_Buffer* buffer);
  void* ParseDTCSignedAttributes(ASN_DER_Buffer* buffer);
  // Image groups (DG5-DG7, licence DG4-DG5), counted item groups (DG8-DG10)
  // and biometric groups (DG2-DG4, licence DG6-DG8); the images found go to
  // the graphic fields and the originals.
  void* ParseDisplayedImages(ASN_DER_Buffer* buffer);
  void* ParseItemGroup(ASN_DER_Buffer* buffer);
  void* ParseBiometricGroup(ASN_DER_Buffer* buffer);
  // Decodes the image and appends a graphic field (its rectangle carries the
  // origin: data-file type and the three indexes) and the original; 1 when
  // added or when there is nothing to add, 0x9000011A when undecodable.
  // Resolutions above 0 (pixels per metre) go into the bitmap header.
  int32_t AddImage(const uint8_t* bytes, uint32_t length, uint32_t fieldType, uint32_t fileType, int32_t i1,
                   int32_t i2, int32_t i3, int32_t xResolution, int32_t yResolution, uint32_t format);
  // Raw 8- or 24-bit rows (top-down; 24-bit in red, green, blue order) as a
  // bottom-up bitmap; false without bytes, with a size of 0 or fewer bytes
  // than width x height x bits / 8.
  bool AddRawImage(const uint8_t* bytes, uint32_t length, uint32_t bits, uint32_t width, uint32_t height,
                   uint32_t fieldType, uint32_t fileType, int32_t i1, int32_t i2, int32_t i3, int32_t xResolution,
                   int32_t yResolution);
};

// The parse behind TRFIDDataFile::Parse; the chip file library installs
// its own (RFIDFiles_Install) when the chip interface starts.
using TRFIDDataFileParser = int32_t (*)(TRFIDDataFile* file, const uint8_t* bytes, size_t length, uint32_t flags);
void TRFIDDataFile_SetParser(TRFIDDataFileParser parser);

// The biometric groups (DG2-DG4, licence DG6-DG8) and the image groups
// (DG5-DG10, licence DG4-DG5): their parsed data is an RFIDDataGroupList of
// templates or of image records.
bool RFIDIsBiometricGroupFileType(uint32_t type);
bool RFIDIsImageGroupFileType(uint32_t type);

// One option offered by the chip for a procedure (48 bytes); what the
// values hold depends on the procedure (rfid_access_control_records.h).
struct TRFIDAccessControlOption {
  uint32_t Version;
  RFIDBinaryData Data1;
  RFIDBinaryData Data2;
  int32_t Extra;
};

class TRFID_AccessControl_Base;

// The result of one access-control procedure (76 bytes public, followed in
// memory by the session's list of security-info references).
struct TRFIDAccessControlInfo {
  uint32_t Type;  // acpt vocabulary
  uint32_t Status;
  RFIDList* AccessControlOptions;  // TRFIDAccessControlOption records
  uint32_t ActiveOptionIdx;
  RFIDList* Notifications;
  // The session's procedure object that ran for this record (not owned: the
  // session keeps it for the life of its reading thread); null until the
  // procedure first runs.
  TRFID_AccessControl_Base* Procedure;
  RFIDBinaryData Data1;
  RFIDBinaryData Data2;
  // Session-private: the security-info references (owned).
  RFIDList* SecurityInfoRefs;
  uint32_t Reserved;
};
inline constexpr size_t kRFIDAccessControlInfoPublicSize = 76;

// A signed object of the chip (48 bytes).
struct TRFIDSecurityObject {
  uint32_t Version;
  RFIDBinaryData ObjectType;  // zero-terminated OID text, or "DTC_SecurityObject"
  TRFIDDataFile* FileReference;  // not owned
  RFIDList* SignerInfos;         // RFIDSignerInfoEx records (owned)
  RFIDList* Notifications;
};

// --- Signer, certificate and revocation records ---

// A certificate's validity: two time texts (104 bytes).
struct TRFIDValidity {
  RFIDStringData NotBefore;
  RFIDStringData NotAfter;
};

// An X.509 name (80 bytes).
struct TRFIDDistinguishedName {
  RFIDBinaryData Data;          // the DER bytes
  RFIDStringData FriendlyName;  // "C=..,O=..,CN=.."
  RFIDList* Attributes;         // TRFIDAttributeName records
};

// One attribute of a name (104 bytes).
struct TRFIDAttributeName {
  RFIDStringData Type;   // attribute-type OID text
  RFIDStringData Value;  // the value as UTF-8
};

// A CMS attribute, certificate extension or revocation-entry extension
// (80 bytes).
struct RFIDAttributeData {
  RFIDStringData Type;  // OID text, Length counts the zero
  RFIDBinaryData Data;  // the DER value bytes
  uint64_t Reserved;
};

struct RFIDCrlEx;
struct RFIDCertificateEx;

// The revocation of one certificate (88 bytes public).
struct TRFIDRevocationInfo {
  RFIDCrlEx* Owner_CRL;
  RFIDBinaryData CertificateSerialNumber;
  RFIDStringData RevocationDate;
  RFIDList* EntryExtensions;  // RFIDAttributeData records
  // Library-private: the entry owns Owner_CRL.
  uint8_t OwnsOwnerCRL;
  uint8_t Reserved[3];
};

// One certificate revocation list (256 bytes public).
struct RFIDCrlEx {
  uint32_t Version;
  RFIDStringData SignatureAlgorithm;
  TRFIDDistinguishedName* Issuer;
  RFIDStringData ThisUpdate;
  RFIDStringData NextUpdate;
  RFIDList* Extensions;           // RFIDAttributeData records
  RFIDList* RevokedCertificates;  // TRFIDRevocationInfo records
  RFIDList* Notifications;
  RFIDStringData FileName;
  uint32_t PA_Status;
  RFIDCertificateEx* IssuerCertificate;
  // Library-private: IssuerCertificate is owned by this description.
  uint8_t OwnsIssuerCertificate;
  uint8_t Reserved[3];
};

// One X.509 certificate (248 bytes public, 252 as the library allocates it).
struct RFIDCertificateEx {
  uint32_t Version;
  RFIDBinaryData SerialNumber;
  RFIDStringData SignatureAlgorithm;
  TRFIDDistinguishedName* Issuer;
  TRFIDValidity* Validity;
  TRFIDDistinguishedName* Subject;
  RFIDStringData SubjectPKAlgorithm;
  RFIDList* Extensions;     // RFIDAttributeData records
  RFIDList* Notifications;  // result codes
  uint32_t Origin;          // co* vocabulary
  uint32_t Type;            // ct* vocabulary
  RFIDStringData FileName;
  uint32_t PA_Status;
  TRFIDRevocationInfo* RevocationInfo;  // owned by the revocation list's description
  RFIDCertificateEx* IssuerCertificate;
  // Library-private: IssuerCertificate is owned by this description.
  uint8_t OwnsIssuerCertificate;
  // Library-private: this description keeps the revocation list's
  // description that owns RevocationInfo alive (see RFIDCrlEx_Free).
  uint8_t HoldsRevocationInfo;
  uint8_t Reserved[2];
};
inline constexpr size_t kRFIDCertificateExPublicSize = 248;

// One signer info (232 bytes).
struct RFIDSignerInfoEx {
  uint32_t Version;
  TRFIDDistinguishedName* Issuer;
  RFIDBinaryData SerialNumber;
  RFIDBinaryData SubjectKeyIdentifier;
  RFIDStringData DigestAlgorithm;
  RFIDList* SignedAttributes;  // RFIDAttributeData records
  RFIDStringData SignatureAlgorithm;
  RFIDBinaryData Signature;
  RFIDList* UnsignedAttributes;  // RFIDAttributeData records
  uint32_t PA_Status;
  RFIDList* CertificateChain;  // RFIDCertificateEx records (owned)
  RFIDBinaryData DataToHash;
  RFIDList* Notifications;
};

// The signer-info layout of session blocks of format 3.0 (120 bytes).
struct TRFIDSignerCertificate;
struct TRFIDSignerInfo {
  RFIDBinaryData Data[5];
  uint32_t Value;
  RFIDList* Notifications;
  TRFIDSignerCertificate* Certificate;
};

// The certificate of a format-3.0 signer info (152 bytes).
struct TRFIDSignerCertificate {
  RFIDBinaryData Data[7];
  uint32_t Value;
  RFIDList* Notifications;
};

#pragma pack(pop)

// The all-ones IssuerCertificate of a certificate that is its own issuer:
// never followed and never freed.
inline RFIDCertificateEx* const kRFIDSelfIssuedCertificate = reinterpret_cast<RFIDCertificateEx*>(~uintptr_t{0});

// --- Layout ---
static_assert(sizeof(TRFIDCardProperties) == 96);
static_assert(offsetof(TRFIDCardProperties, Baudrate1) == 4);
static_assert(offsetof(TRFIDCardProperties, Baudrate2) == 6);
static_assert(offsetof(TRFIDCardProperties, Support_4) == 8);
static_assert(offsetof(TRFIDCardProperties, ChipType_A) == 12);
static_assert(offsetof(TRFIDCardProperties, MifareMemory) == 20);
static_assert(offsetof(TRFIDCardProperties, UIDLength) == 24);
static_assert(offsetof(TRFIDCardProperties, UID) == 25);
static_assert(offsetof(TRFIDCardProperties, ATQ_A) == 36);
static_assert(offsetof(TRFIDCardProperties, SAK) == 38);
static_assert(offsetof(TRFIDCardProperties, ATQ_B) == 39);
static_assert(offsetof(TRFIDCardProperties, BitRateS) == 52);
static_assert(offsetof(TRFIDCardProperties, BitRateR) == 53);
static_assert(offsetof(TRFIDCardProperties, ATRLength) == 56);
static_assert(offsetof(TRFIDCardProperties, ATR) == 60);

static_assert(offsetof(TRFIDCardProperties2, FSC) == 6);
static_assert(offsetof(TRFIDCardProperties2, SFGI) == 8);
static_assert(offsetof(TRFIDCardProperties2, FWI) == 11);
static_assert(offsetof(TRFIDCardProperties2, MBL) == 12);
static_assert(offsetof(TRFIDCardProperties2, UIDLength) == 16);
static_assert(offsetof(TRFIDCardProperties2, HBytesLength) == 27);
static_assert(offsetof(TRFIDCardProperties2, HBytes) == 28);
static_assert(offsetof(TRFIDCardProperties2, ATRLength) == 44);
static_assert(offsetof(TRFIDCardProperties2, ATR) == 45);
static_assert(offsetof(TRFIDCardProperties2, Flags) == 81);
static_assert(offsetof(TRFIDCardProperties2, SAK) == kRFIDCardProperties2Size - 1);

static_assert(sizeof(TRFIDAccessKey) == 28);
static_assert(offsetof(TRFIDAccessKey, AccessKey) == 8);
static_assert(sizeof(TRFIDSessionTerminal) == 40);
static_assert(offsetof(TRFIDSessionTerminal, Certificate) == 12);
static_assert(offsetof(TRFIDSessionTerminal, CertificateFile) == 32);

static_assert(offsetof(TRFID_Session_Access, SessionFlags) == kRFIDSessionAccessPublicSize);
static_assert(sizeof(TRFID_Session_Access) == kRFIDSessionAccessPublicSize + 4);
static_assert(offsetof(TRFID_Session_Access, SDKVersion) == 4);
static_assert(offsetof(TRFID_Session_Access, DriverVersion) == 8);
static_assert(offsetof(TRFID_Session_Access, FirmwareVersion) == 12);
static_assert(offsetof(TRFID_Session_Access, RFControlMode) == 16);
static_assert(offsetof(TRFID_Session_Access, CardProperties) == 20);
static_assert(offsetof(TRFID_Session_Access, Reserved1) == 116);
static_assert(offsetof(TRFID_Session_Access, ExtLeSupport) == 124);
static_assert(offsetof(TRFID_Session_Access, TotalBytesSent) == 128);
static_assert(offsetof(TRFID_Session_Access, TotalBytesReceived) == 132);
static_assert(offsetof(TRFID_Session_Access, ProcessTime) == 136);
static_assert(offsetof(TRFID_Session_Access, Session_key) == 140);
static_assert(offsetof(TRFID_Session_Access, CheckFullKeyMatching) == 168);
static_assert(offsetof(TRFID_Session_Access, Session_terminal) == 172);
static_assert(offsetof(TRFID_Session_Access, Session_procedure) == 212);
static_assert(offsetof(TRFID_Session_Access, Session_eSignPIN) == 216);
static_assert(offsetof(TRFID_Session_Access, eSignPIN_Index) == 244);
static_assert(offsetof(TRFID_Session_Access, DateOfExpiry) == 248);
static_assert(offsetof(TRFID_Session_Access, DateOfBirth) == 268);
static_assert(offsetof(TRFID_Session_Access, CommunityID) == 288);
static_assert(offsetof(TRFID_Session_Access, RootFiles) == 308);
static_assert(offsetof(TRFID_Session_Access, Applications) == 316);
static_assert(offsetof(TRFID_Session_Access, CurrentApplication) == 324);
static_assert(offsetof(TRFID_Session_Access, AccessControls) == 328);
static_assert(offsetof(TRFID_Session_Access, SecurityObjects) == 336);
static_assert(offsetof(TRFID_Session_Access, Status) == kRFIDSessionAccessPublicSize - 4);

static_assert(sizeof(TRFIDApplication) == 96);
static_assert(offsetof(TRFIDApplication, ApplicationID) == 8);
static_assert(offsetof(TRFIDApplication, Version) == 28);
static_assert(offsetof(TRFIDApplication, UnicodeVersion) == 48);
static_assert(offsetof(TRFIDApplication, DataHashAlgorithm) == 68);
static_assert(offsetof(TRFIDApplication, Files) == 88);

static_assert(sizeof(TRFIDFieldArray<TOriginalRFIDGraphicsField>) == 12);
static_assert(sizeof(TRFIDFieldArray<TDocVisualExtendedField>) == 12);
static_assert(sizeof(TRFIDFieldArray<TDocGraphicField>) == 12);
static_assert(offsetof(TRFIDFieldArray<TDocGraphicField>, Fields) == 4);
static_assert(sizeof(TRFIDDataFile) == 112);
static_assert(offsetof(TRFIDDataFile, Type) == 20);
static_assert(offsetof(TRFIDDataFile, Application) == 24);
static_assert(offsetof(TRFIDDataFile, FileData) == 32);
static_assert(offsetof(TRFIDDataFile, ParsedData) == 52);
static_assert(offsetof(TRFIDDataFile, ParsingNotifications) == 60);
static_assert(offsetof(TRFIDDataFile, ReadingStatus) == 68);
static_assert(offsetof(TRFIDDataFile, ReadingTime) == 72);
static_assert(offsetof(TRFIDDataFile, Notifications) == 76);
static_assert(offsetof(TRFIDDataFile, PA_Status) == 84);
static_assert(offsetof(TRFIDDataFile, DocFields_Text) == 88);
static_assert(offsetof(TRFIDDataFile, DocFields_Graphics) == 96);
static_assert(offsetof(TRFIDDataFile, DocFields_Originals) == 104);

static_assert(sizeof(TRFIDAccessControlOption) == 48);
static_assert(offsetof(TRFIDAccessControlOption, Data1) == 4);
static_assert(offsetof(TRFIDAccessControlOption, Data2) == 24);
static_assert(offsetof(TRFIDAccessControlOption, Extra) == 44);

static_assert(offsetof(TRFIDAccessControlInfo, AccessControlOptions) == 8);
static_assert(offsetof(TRFIDAccessControlInfo, ActiveOptionIdx) == 16);
static_assert(offsetof(TRFIDAccessControlInfo, Notifications) == 20);
static_assert(offsetof(TRFIDAccessControlInfo, Procedure) == 28);
static_assert(offsetof(TRFIDAccessControlInfo, Data1) == 36);
static_assert(offsetof(TRFIDAccessControlInfo, Data2) == 56);
static_assert(offsetof(TRFIDAccessControlInfo, SecurityInfoRefs) == kRFIDAccessControlInfoPublicSize);
static_assert(sizeof(TRFIDAccessControlInfo) == kRFIDAccessControlInfoPublicSize + 12);

static_assert(sizeof(TRFIDSecurityObject) == 48);
static_assert(offsetof(TRFIDSecurityObject, ObjectType) == 4);
static_assert(offsetof(TRFIDSecurityObject, FileReference) == 24);
static_assert(offsetof(TRFIDSecurityObject, SignerInfos) == 32);
static_assert(offsetof(TRFIDSecurityObject, Notifications) == 40);

static_assert(sizeof(TRFIDValidity) == 104);
static_assert(offsetof(TRFIDValidity, NotAfter) == 52);
static_assert(sizeof(TRFIDDistinguishedName) == 80);
static_assert(offsetof(TRFIDDistinguishedName, FriendlyName) == 20);
static_assert(offsetof(TRFIDDistinguishedName, Attributes) == 72);
static_assert(sizeof(TRFIDAttributeName) == 104);
static_assert(offsetof(TRFIDAttributeName, Value) == 52);
static_assert(sizeof(RFIDAttributeData) == 80);
static_assert(offsetof(RFIDAttributeData, Data) == 52);
static_assert(offsetof(RFIDAttributeData, Reserved) == 72);

static_assert(offsetof(TRFIDRevocationInfo, CertificateSerialNumber) == 8);
static_assert(offsetof(TRFIDRevocationInfo, RevocationDate) == 28);
static_assert(offsetof(TRFIDRevocationInfo, EntryExtensions) == 80);
static_assert(offsetof(TRFIDRevocationInfo, OwnsOwnerCRL) == 88);

static_assert(offsetof(RFIDCrlEx, SignatureAlgorithm) == 4);
static_assert(offsetof(RFIDCrlEx, Issuer) == 56);
static_assert(offsetof(RFIDCrlEx, ThisUpdate) == 64);
static_assert(offsetof(RFIDCrlEx, NextUpdate) == 116);
static_assert(offsetof(RFIDCrlEx, Extensions) == 168);
static_assert(offsetof(RFIDCrlEx, RevokedCertificates) == 176);
static_assert(offsetof(RFIDCrlEx, Notifications) == 184);
static_assert(offsetof(RFIDCrlEx, FileName) == 192);
static_assert(offsetof(RFIDCrlEx, PA_Status) == 244);
static_assert(offsetof(RFIDCrlEx, IssuerCertificate) == 248);
static_assert(offsetof(RFIDCrlEx, OwnsIssuerCertificate) == 256);

static_assert(offsetof(RFIDCertificateEx, SerialNumber) == 4);
static_assert(offsetof(RFIDCertificateEx, SignatureAlgorithm) == 24);
static_assert(offsetof(RFIDCertificateEx, Issuer) == 76);
static_assert(offsetof(RFIDCertificateEx, Validity) == 84);
static_assert(offsetof(RFIDCertificateEx, Subject) == 92);
static_assert(offsetof(RFIDCertificateEx, SubjectPKAlgorithm) == 100);
static_assert(offsetof(RFIDCertificateEx, Extensions) == 152);
static_assert(offsetof(RFIDCertificateEx, Notifications) == 160);
static_assert(offsetof(RFIDCertificateEx, Origin) == 168);
static_assert(offsetof(RFIDCertificateEx, Type) == 172);
static_assert(offsetof(RFIDCertificateEx, FileName) == 176);
static_assert(offsetof(RFIDCertificateEx, PA_Status) == 228);
static_assert(offsetof(RFIDCertificateEx, RevocationInfo) == 232);
static_assert(offsetof(RFIDCertificateEx, IssuerCertificate) == 240);
static_assert(offsetof(RFIDCertificateEx, OwnsIssuerCertificate) == kRFIDCertificateExPublicSize);
static_assert(offsetof(RFIDCertificateEx, HoldsRevocationInfo) == kRFIDCertificateExPublicSize + 1);
static_assert(sizeof(RFIDCertificateEx) == 252);

static_assert(sizeof(RFIDSignerInfoEx) == 232);
static_assert(offsetof(RFIDSignerInfoEx, Issuer) == 4);
static_assert(offsetof(RFIDSignerInfoEx, SerialNumber) == 12);
static_assert(offsetof(RFIDSignerInfoEx, SubjectKeyIdentifier) == 32);
static_assert(offsetof(RFIDSignerInfoEx, DigestAlgorithm) == 52);
static_assert(offsetof(RFIDSignerInfoEx, SignedAttributes) == 104);
static_assert(offsetof(RFIDSignerInfoEx, SignatureAlgorithm) == 112);
static_assert(offsetof(RFIDSignerInfoEx, Signature) == 164);
static_assert(offsetof(RFIDSignerInfoEx, UnsignedAttributes) == 184);
static_assert(offsetof(RFIDSignerInfoEx, PA_Status) == 192);
static_assert(offsetof(RFIDSignerInfoEx, CertificateChain) == 196);
static_assert(offsetof(RFIDSignerInfoEx, DataToHash) == 204);
static_assert(offsetof(RFIDSignerInfoEx, Notifications) == 224);

static_assert(sizeof(TRFIDSignerInfo) == 120);
static_assert(offsetof(TRFIDSignerInfo, Value) == 100);
static_assert(offsetof(TRFIDSignerInfo, Notifications) == 104);
static_assert(offsetof(TRFIDSignerInfo, Certificate) == 112);
static_assert(sizeof(TRFIDSignerCertificate) == 152);
static_assert(offsetof(TRFIDSignerCertificate, Value) == 140);
static_assert(offsetof(TRFIDSignerCertificate, Notifications) == 144);
