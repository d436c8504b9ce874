// The fixed vocabulary of the chip results.
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"

#include <cstring>
#include <iterator>

#include "results/field_type_names.h"

namespace {

struct TRFIDNameRow {
  uint32_t code;
  const char16_t* enumeration;
  const char16_t* display;
};

#include "RFIDSDKLib/results/rfid_chip_vocabulary.inc"

template <size_t N>
const TRFIDNameRow* Find(const TRFIDNameRow (&rows)[N], uint32_t code) {
  for (const TRFIDNameRow& r : rows)
    if (r.code == code) return &r;
  return nullptr;
}

template <size_t N>
std::u16string Enumeration(const TRFIDNameRow (&rows)[N], uint32_t code) {
  const TRFIDNameRow* r = Find(rows, code);
  return r != nullptr && r->enumeration != nullptr ? r->enumeration : u"";
}

template <size_t N>
std::u16string Display(const TRFIDNameRow (&rows)[N], uint32_t code, const char16_t* unknown) {
  const TRFIDNameRow* r = Find(rows, code);
  return r != nullptr && r->display != nullptr ? r->display : unknown;
}

bool SameBytes(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
  return aLength == bLength && (aLength == 0 || (a != nullptr && b != nullptr && std::memcmp(a, b, aLength) == 0));
}

std::u16string Number(uint32_t n) {
  std::u16string out;
  const std::string digits = std::to_string(n);
  out.assign(digits.begin(), digits.end());
  return out;
}

// The numbered data group of a file type and the application it belongs to;
// 0 when the type is none.
uint32_t GroupOfType(uint32_t t, uint32_t* application) {
  uint32_t app = 0, group = 0;
  if (t >= 1 && t <= 16) app = 1, group = t;
  else if (t == 57 || t == 58) app = 8, group = t - 40;
  else if (t >= 62 && t <= 64) app = 8, group = t - 40;
  else if (t >= 101 && t <= 121) app = 2, group = t - 100;
  else if (t >= 151 && t <= 164) app = 4, group = t - 150;
  if (application != nullptr) *application = app;
  return group;
}

// Tag maps, one row per data group.
struct TagRow {
  uint8_t tag;
  int8_t group;
};
const TagRow kPassportTags[] = {{0x61, 1},  {0x75, 2},  {0x63, 3},  {0x76, 4},  {0x65, 5},  {0x66, 6},
                                {0x67, 7},  {0x68, 8},  {0x69, 9},  {0x6A, 10}, {0x6B, 11}, {0x6C, 12},
                                {0x6D, 13}, {0x6E, 14}, {0x6F, 15}, {0x70, 16}};
const TagRow kDtcTags[] = {{0x71, 17}, {0x72, 18}, {0x73, 22}, {0x74, 23}, {0x62, 24}};
const TagRow kLicenceTags[] = {{0x61, 1}, {0x6B, 2},  {0x6C, 3},  {0x65, 4},  {0x67, 5},  {0x75, 6}, {0x63, 7},
                               {0x76, 8}, {0x70, 9}, {0x6D, 11}, {0x71, 12}, {0x6F, 13}, {0x6E, 14}};

template <size_t N>
int32_t GroupOfTag(const TagRow (&rows)[N], uint8_t tag) {
  for (const TagRow& r : rows)
    if (r.tag == tag) return r.group;
  return -1;
}
template <size_t N>
uint32_t TagOfGroup(const TagRow (&rows)[N], int32_t group) {
  for (const TagRow& r : rows)
    if (r.group == group) return r.tag;
  return 0;
}

// Data-group identifiers: the first row of the application with that type.
const TRFIDByteString* FileIdOfType(uint32_t applicationType, uint32_t fileType) {
  for (const TRFIDFileDescriptor& d : kFileDescriptors)
    if (d.ApplicationType == applicationType && d.FileType == fileType) return d.FileId;
  return nullptr;
}

// The field types that only the chip's data carries: the shared vocabulary
// names none of them, so the chip keeps their names itself.
struct ChipFieldTypeName {
  uint32_t code;
  const char* name;
};
constexpr ChipFieldTypeName kChipFieldTypeNames[] = {
    {256, "ft_Address_Country"},
    {257, "ft_Address_Zipcode"},
    {300, "ft_SBH_SecurityOptions"},
    {301, "ft_SBH_IntegrityOptions"},
    {302, "ft_Date_of_Creation"},
    {303, "ft_Validity_Period"},
    {304, "ft_Patron_Header_Version"},
    {306, "ft_Biometric_Type"},
    {307, "ft_Biometric_Subtype"},
    {308, "ft_Biometric_ProductID"},
    {309, "ft_Biometric_Format_Owner"},
    {310, "ft_Biometric_Format_Type"},
    {311, "ft_Phone"},
    {312, "ft_Profession"},
    {313, "ft_Title"},
    {314, "ft_Personal_Summary"},
    {315, "ft_Other_Valid_ID"},
    {316, "ft_Custody_Info"},
    {317, "ft_Other_Name"},
    {318, "ft_Observations"},
    {319, "ft_Tax"},
    {320, "ft_Date_of_Personalization"},
    {321, "ft_Personalization_SN"},
    {322, "ft_OtherPerson_Name"},
    {323, "ft_PersonToNotify_Date_of_Record"},
    {324, "ft_PersonToNotify_Name"},
    {325, "ft_PersonToNotify_Phone"},
    {326, "ft_PersonToNotify_Address"},
    {337, "ft_DTC_Version"},
    {338, "ft_DTC_ID"},
    {339, "ft_DTC_DateOfExpiry"},
};

}  // namespace

const TRFIDFileDescriptor* RFID_FileDescriptorTable(uint32_t* count) {
  if (count != nullptr) *count = static_cast<uint32_t>(std::size(kFileDescriptors));
  return kFileDescriptors;
}

const TRFIDApplicationDescriptor* RFID_ApplicationTable(uint32_t* count) {
  if (count != nullptr) *count = static_cast<uint32_t>(std::size(kApplications));
  return kApplications;
}

const TRFIDFileDescriptor* RFID_FindFileDescriptorByFID(const uint8_t* bytes, uint32_t length,
                                                        uint32_t applicationType) {
  if (bytes == nullptr) return nullptr;
  for (const TRFIDFileDescriptor& d : kFileDescriptors)
    if (d.ApplicationType == applicationType && SameBytes(d.FileId->Data, d.FileId->Length, bytes, length)) return &d;
  return nullptr;
}

const TRFIDFileDescriptor* RFID_FindFileDescriptor(const TRFIDByteString* fileId, uint32_t applicationType) {
  if (fileId == nullptr) return nullptr;
  return RFID_FindFileDescriptorByFID(fileId->Data, fileId->Length, applicationType);
}

const TRFIDApplicationDescriptor* RFID_FindApplicationByAID(const TRFIDApplicationId* aid) {
  if (aid == nullptr) return nullptr;
  for (const TRFIDApplicationDescriptor& a : kApplications)
    if (SameBytes(a.Aid->Data, a.Aid->Length, aid->Data, aid->Length)) return &a;
  return nullptr;
}

bool RFID_IsKnownFileType(uint32_t fileType) { return GroupOfType(fileType, nullptr) != 0; }

namespace RFIDUtils {

std::u16string ApplicationTypeName(uint32_t type, bool enumeration) {
  return enumeration ? Enumeration(kApplicationTypeNames, type) : Display(kApplicationTypeNames, type, u"");
}

std::u16string DataFileTypeName(uint32_t t, bool bare, bool enumeration) {
  uint32_t application = 0;
  const uint32_t group = GroupOfType(t, &application);
  if (enumeration) {
    if (t >= 1 && t <= 16) return u"dftPassport_DG" + Number(t);
    if (t >= 101 && t <= 121) return u"dftID_DG" + Number(t - 100);
    if (t >= 151 && t <= 164) return u"dftDL_DG" + Number(t - 150);
    if (t >= 800 && t <= 832) return u"dftSAM_Data";
    if (t >= 1000) return u"dftUserDefined";
    return Enumeration(kDataFileTypeNames, t);
  }
  std::u16string text;
  uint32_t suffixApplication = 0;
  if (group != 0) {
    text = u"DG" + Number(group);
    suffixApplication = application;
  } else if (t >= 800 && t <= 832) {
    return u"SAM Data";
  } else if (t >= 1000) {
    return u"User Data";
  } else {
    text = Display(kDataFileTypeNames, t, u"");
    if (t >= 21 && t <= 23) suffixApplication = 1;
    if (t == 150 || t == 165 || t == 167) suffixApplication = 4;
  }
  if (!bare && suffixApplication != 0 && !text.empty())
    text += u" (" + ApplicationTypeName(suffixApplication, false) + u")";
  return text;
}

std::u16string AccessControlTypeName(uint32_t type) { return Enumeration(kAccessControlTypeNames, type); }
std::u16string ProcedureTypeName(uint32_t type) { return Enumeration(kProcedureTypeNames, type); }
std::u16string CertificateOriginName(uint32_t origin) { return Enumeration(kCertificateOriginNames, origin); }
std::u16string CertificateTypeName(uint32_t type) { return Enumeration(kCertificateTypeNames, type); }
std::u16string OriginalGraphicsTypeName(uint32_t format) { return Enumeration(kOriginalGraphicsTypeNames, format); }

std::u16string TerminalTypeName(uint32_t type, bool enumeration) {
  return enumeration ? Enumeration(kTerminalTypeNames, type) : Display(kTerminalTypeNames, type, RFIDNameUndefined);
}
std::u16string PasswordTypeName(uint32_t type, bool enumeration) {
  return enumeration ? Enumeration(kPasswordTypeNames, type) : Display(kPasswordTypeNames, type, RFIDNameUndefined);
}
std::u16string CVCertificateRoleName(uint32_t role) { return Display(kCVCertificateRoleNames, role, RFIDNameUndefined); }

std::u16string GraphicFieldTypeName(uint32_t code) {
  const TRFIDNameRow* r = Find(kGraphicFieldTypeNames, code);
  return r != nullptr ? r->enumeration : RFIDNameUnknown;
}

std::string FieldTypeIdentifier(uint32_t fieldType) {
  for (const ChipFieldTypeName& row : kChipFieldTypeNames)
    if (row.code == fieldType) return row.name;
  std::string name = FieldTypeName(static_cast<int32_t>(fieldType));
  if (name.rfind("ft_", 0) != 0) name.clear();
  return name;
}

const TRFIDByteString* PassportFileID(int32_t n) {
  if (n == 0) return FileIdOfType(1, 21);
  return n >= 1 && n <= 16 ? FileIdOfType(1, static_cast<uint32_t>(n)) : nullptr;
}
const TRFIDByteString* IdCardFileID(int32_t n) {
  return n >= 1 && n <= 21 ? FileIdOfType(2, static_cast<uint32_t>(100 + n)) : nullptr;
}
// eDL DG10 has no row of its own; its identifier 00 0A is kept here.
const TRFIDByteString* DrivingLicenceFileID(int32_t n) {
  static const uint8_t kDg10[] = {0x00, 0x0A};
  static const TRFIDByteString kDg10Id = {kDg10, 2};
  if (n == 10) return &kDg10Id;
  return n >= 1 && n <= 14 ? FileIdOfType(4, static_cast<uint32_t>(150 + n)) : nullptr;
}

int32_t DataGroupFromTag(uint32_t tag, uint32_t applicationType) {
  const uint8_t t = static_cast<uint8_t>(tag & 0xFF);
  switch (applicationType) {
    case 1:
      if (t == 0x60) return -3;
      if (t == 0x77) return -2;
      return GroupOfTag(kPassportTags, t);
    case 8: {
      if (t == 0x77) return 0;
      const int32_t g = GroupOfTag(kPassportTags, t);
      return g != -1 ? g : GroupOfTag(kDtcTags, t);
    }
    case 4: return GroupOfTag(kLicenceTags, t);
    default: return -1;
  }
}

uint32_t TagFromDataGroup(int32_t group, uint32_t applicationType) {
  switch (applicationType) {
    case 1: return TagOfGroup(kPassportTags, group);
    case 8: return TagOfGroup(kDtcTags, group);
    case 4: return TagOfGroup(kLicenceTags, group);
    default: return 0;
  }
}

uint32_t DataGroupIndexFromTag(uint32_t applicationType, uint32_t tag) {
  const uint8_t t = static_cast<uint8_t>(tag & 0xFF);
  switch (applicationType) {
    case 1:
    case 8: {
      if (t == 0x77) return 21;
      const int32_t g = GroupOfTag(kPassportTags, t);
      if (g > 0) return static_cast<uint32_t>(g);
      if (applicationType == 8) {
        const int32_t d = GroupOfTag(kDtcTags, t);
        if (d > 0) return static_cast<uint32_t>(d + 40);
      }
      return 0;
    }
    case 2: return t >= 0x61 && t <= 0x75 ? 100u + (t - 0x60u) : 0u;
    case 4: {
      if (t == 0x77) return 165;
      if (t == 0x53) return 166;
      const int32_t g = GroupOfTag(kLicenceTags, t);
      return g > 0 ? 150u + static_cast<uint32_t>(g) : 0u;
    }
    default: return 0;
  }
}

int32_t DataGroupOfFileType(uint32_t fileType) {
  uint32_t application = 0;
  const uint32_t group = GroupOfType(fileType, &application);
  return application == 2 ? 0 : static_cast<int32_t>(group);
}

uint32_t ApplicationTypeOfFile(uint32_t t) {
  if ((t >= 1 && t <= 16) || (t >= 21 && t <= 23)) return 1;
  if (t == 57 || t == 58 || (t >= 62 && t <= 64)) return 8;
  if (t >= 101 && t <= 121) return 2;
  if ((t >= 150 && t <= 165) || t == 167) return 4;
  return 0;
}

}  // namespace RFIDUtils
