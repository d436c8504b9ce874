// The fixed vocabulary of the chip results: names of application types,
// data-file types, access-control procedures, terminal and password types,
// certificate origins, types and roles, graphics formats and graphic fields;
// the file descriptor and application tables; and the maps between LDS tag
// bytes, data-group numbers and file types. Constant data, safe from any
// thread.
#pragma once

#include <cstdint>
#include <string>

#pragma pack(push, 4)
// A constant byte string: a file identifier.
struct TRFIDByteString {
  const uint8_t* Data;
  uint32_t Length;
};
// A constant byte string: an application identifier.
struct TRFIDApplicationId {
  uint32_t Length;
  const uint8_t* Data;
};
// One known file of a chip application.
struct TRFIDFileDescriptor {
  uint32_t ApplicationType;  // 0 = a file of the master file
  uint32_t ShortFileId;      // 0 when none
  const TRFIDByteString* FileId;
  char Name[16];
  uint32_t FileType;
  uint32_t Tag;        // the file's LDS tag byte, 0 when none
  int32_t ReadClass;   // -2, 0, 1 or 3
  uint32_t Reserved;
};
struct TRFIDApplicationDescriptor {
  const TRFIDApplicationId* Aid;
  char Name[16];
  uint32_t ApplicationType;
  uint32_t Reserved;
};
#pragma pack(pop)

// Texts that stand for an unknown code in display forms.
inline constexpr char16_t RFIDNameUndefined[] = u"<не определено>";
inline constexpr char16_t RFIDNameUnknown[] = u"<неизвестно>";

// The tables, in look-up order.
const TRFIDFileDescriptor* RFID_FileDescriptorTable(uint32_t* count);
const TRFIDApplicationDescriptor* RFID_ApplicationTable(uint32_t* count);

// The first descriptor of the application type whose file identifier has
// the same length and bytes; null when none.
const TRFIDFileDescriptor* RFID_FindFileDescriptor(const TRFIDByteString* fileId, uint32_t applicationType);
const TRFIDFileDescriptor* RFID_FindFileDescriptorByFID(const uint8_t* bytes, uint32_t length, uint32_t applicationType);
// The first application whose AID has the same length and bytes; null for
// a null argument or no match (so the ePassport AID gives "ePassport").
const TRFIDApplicationDescriptor* RFID_FindApplicationByAID(const TRFIDApplicationId* aid);
// True for the data-group file types (1-16, 57, 58, 62-64, 101-121,
// 151-164); false for EF.COM, EF.SOD, EF.CVCA and all others.
bool RFID_IsKnownFileType(uint32_t fileType);

namespace RFIDUtils {

// Enumeration form with `enumeration`; otherwise the display form, with
// " (<application>)" after a data group, EF.COM, EF.SOD or EF.CVCA unless
// `bare`. Empty for an unknown type.
std::u16string DataFileTypeName(uint32_t fileType, bool bare, bool enumeration);
std::u16string ApplicationTypeName(uint32_t type, bool enumeration);
std::u16string AccessControlTypeName(uint32_t type);
std::u16string ProcedureTypeName(uint32_t type);
std::u16string CertificateOriginName(uint32_t origin);
std::u16string CertificateTypeName(uint32_t type);
std::u16string OriginalGraphicsTypeName(uint32_t format);
// Unknown: empty (enumeration) or "<не определено>" (display).
std::u16string TerminalTypeName(uint32_t type, bool enumeration);
std::u16string PasswordTypeName(uint32_t type, bool enumeration);
// Display form; "<не определено>" when unknown.
std::u16string CVCertificateRoleName(uint32_t role);
// "<неизвестно>" when unknown.
std::u16string GraphicFieldTypeName(uint32_t code);
// The identifier text ("ft_Surname", UTF-8) of a visual field type, from the
// chip's own rows (the types only chip data carries) and the shared
// vocabulary; empty when neither names the type. Each caller writes its own
// text for an unnamed type.
std::string FieldTypeIdentifier(uint32_t fieldType);

// The file identifiers of the data groups: ePassport 0 (EF.SOD) and 1-16,
// eID 1-21, eDL 1-14; null for other numbers.
const TRFIDByteString* PassportFileID(int32_t n);
const TRFIDByteString* IdCardFileID(int32_t n);
const TRFIDByteString* DrivingLicenceFileID(int32_t n);

// Only the low byte of a tag counts. -1 when unmapped (ePassport EF.COM is
// -3 and EF.SOD -2; eDTC EF.SOD is 0).
int32_t DataGroupFromTag(uint32_t tag, uint32_t applicationType);
// 0 when unmapped.
uint32_t TagFromDataGroup(int32_t dataGroup, uint32_t applicationType);
// The file type of a tag; 0 when unmapped.
uint32_t DataGroupIndexFromTag(uint32_t applicationType, uint32_t tag);
// 0 when the type is no numbered data group of ePassport, eDTC or eDL.
int32_t DataGroupOfFileType(uint32_t fileType);
uint32_t ApplicationTypeOfFile(uint32_t fileType);

}  // namespace RFIDUtils
