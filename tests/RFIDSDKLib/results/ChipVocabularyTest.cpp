// The chip vocabulary: names, the file descriptor and application tables,
// and the tag maps.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/rfid_utils.h"

using namespace RFIDUtils;

namespace {

// DataFileTypeName takes the type and two switches. The last one asks for the enumeration name.
// With it off, the middle one drops the application in brackets, so 164 reads "dftDL_DG14", "DG14
// (eDL)" or "DG14". Types without a bracketed application, such as 602, give the same text for
// display and bare.
TEST(ChipVocabulary, DataFileTypeNames) {
  struct Case {
    uint32_t type;
    std::u16string enumeration, display, bare;
  } cases[] = {
      {1, u"dftPassport_DG1", u"DG1 (ePassport)", u"DG1"},
      {21, u"dftPassport_SOD", u"EF.SOD (ePassport)", u"EF.SOD"},
      {57, u"dftDTC_DG17", u"DG17 (eDTC-PC)", u"DG17"},
      {64, u"dftDTC_DG24", u"DG24 (eDTC-PC)", u"DG24"},
      {121, u"dftID_DG21", u"DG21 (eID)", u"DG21"},
      {150, u"dftDL_COM", u"EF.COM (eDL)", u"EF.COM"},
      {164, u"dftDL_DG14", u"DG14 (eDL)", u"DG14"},
      {167, u"dftDL_CVCA", u"EF.CVCA (eDL)", u"EF.CVCA"},
      {602, u"dftDefectList", u"Defect/Deviation List", u"Defect/Deviation List"},
      {816, u"dftSAM_Data", u"SAM Data", u"SAM Data"},
      {900, u"dftVDS", u"VDS", u"VDS"},
      {1234, u"dftUserDefined", u"User Data", u"User Data"},
      {950, u"", u"", u""},
      {701, u"", u"", u""},
      {166, u"", u"", u""},
  };
  // Each row goes through all three forms, so a number with no name must give the empty string in
  // every one of them. 166 is such a gap: it lies between 164 and 167, which both have names.
  for (const Case& c : cases) {
    EXPECT_EQ(DataFileTypeName(c.type, false, true), c.enumeration) << c.type;
    EXPECT_EQ(DataFileTypeName(c.type, false, false), c.display) << c.type;
    EXPECT_EQ(DataFileTypeName(c.type, true, false), c.bare) << c.type;
  }
}

// An unknown code is answered in one of two ways, and callers can see the difference. Some
// vocabularies return an empty string, others a visible placeholder. TerminalTypeName does both: 7
// gives the placeholder as display text but an empty string as an enumeration name.
TEST(ChipVocabulary, SmallVocabularies) {
  EXPECT_EQ(ApplicationTypeName(8, true), u"at_eDTC_PC");
  EXPECT_EQ(ApplicationTypeName(0, false), u"Master File");
  EXPECT_EQ(ApplicationTypeName(9, false), u"");
  EXPECT_EQ(AccessControlTypeName(11), u"acptDTCInfo");
  EXPECT_EQ(AccessControlTypeName(7), u"");
  EXPECT_EQ(ProcedureTypeName(3), u"aptGeneral");
  EXPECT_EQ(CertificateOriginName(8), u"coBlackList_SO");
  EXPECT_EQ(CertificateTypeName(12), u"ctCA");
  EXPECT_EQ(CertificateTypeName(13), u"");
  EXPECT_EQ(OriginalGraphicsTypeName(5), u"ogtWSQ");
  EXPECT_EQ(TerminalTypeName(1, false), u"Inspection System");
  EXPECT_EQ(TerminalTypeName(4, true), u"tetUnauthenticatedTerminal");
  EXPECT_EQ(TerminalTypeName(7, false), u"<не определено>");
  EXPECT_EQ(TerminalTypeName(7, true), u"");
  EXPECT_EQ(PasswordTypeName(5, false), u"eSign-PIN");
  EXPECT_EQ(PasswordTypeName(0, false), u"<не определено>");
  EXPECT_EQ(CVCertificateRoleName(2), u"CVCA-Link");
  EXPECT_EQ(CVCertificateRoleName(9), u"<не определено>");
  EXPECT_EQ(GraphicFieldTypeName(309), u"gf_Finger_RightLittle");
  // The two graphic codes differ: 250 has its own name, gf_Other, while 210 has none and falls
  // through to the placeholder.
  EXPECT_EQ(GraphicFieldTypeName(250), u"gf_Other");
  EXPECT_EQ(GraphicFieldTypeName(210), u"<неизвестно>");
}

TEST(ChipVocabulary, FileDescriptorTable) {
  uint32_t count = 0;
  const TRFIDFileDescriptor* table = RFID_FileDescriptorTable(&count);
  ASSERT_EQ(count, 85u);
  EXPECT_STREQ(table[0].Name, "EF.ATR/INFO");
  EXPECT_STREQ(table[84].Name, "MIFARE_VALIDITY");
  const uint8_t sod[] = {0x01, 0x1D};
  // One file id stands for different files in different applications, so the look-up key is the
  // pair of id and application. The bytes 01 1D give EF.CardSecurity under application 0 and
  // EF.SOD under 1 and 8, while application 2 has no such row and gives null.
  const TRFIDByteString id{sod, 2};
  struct Case {
    uint32_t application;
    const char* name;
    uint32_t type;
  } cases[] = {{0, "EF.CardSecurity", 201}, {1, "EF.SOD", 21}, {8, "EF.SOD", 21}};
  for (const Case& c : cases) {
    const TRFIDFileDescriptor* d = RFID_FindFileDescriptor(&id, c.application);
    ASSERT_NE(d, nullptr) << c.application;
    EXPECT_STREQ(d->Name, c.name);
    EXPECT_EQ(d->FileType, c.type);
  }
  EXPECT_EQ(RFID_FindFileDescriptor(&id, 2), nullptr);
  EXPECT_EQ(RFID_FindFileDescriptor(nullptr, 1), nullptr);
  const uint8_t mifare[] = {0x1F};
  const TRFIDFileDescriptor* m = RFID_FindFileDescriptorByFID(mifare, 1, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->FileType, 300u);
  const uint8_t dg3[] = {0x01, 0x03};
  // Access class depends on the application as well: the same id 01 03 has read class -2 under
  // application 1 and 0 under application 8.
  EXPECT_EQ(RFID_FindFileDescriptorByFID(dg3, 2, 1)->ReadClass, -2);
  EXPECT_EQ(RFID_FindFileDescriptorByFID(dg3, 2, 8)->ReadClass, 0);
  EXPECT_EQ(RFID_FindFileDescriptorByFID(dg3, 2, 1)->Tag, 0x63u);
  const uint8_t edl10[] = {0x00, 0x0A};
  EXPECT_EQ(RFID_FindFileDescriptorByFID(edl10, 2, 4), nullptr) << "the eDL table has no DG10";
  // Every row's tag maps back to its file type through the tag map.
  for (uint32_t i = 0; i < count; ++i) {
    const TRFIDFileDescriptor& d = table[i];
    // Rows whose type is outside the known set, such as EF.SOD with type 21, are left out of the
    // round trip. For DG3 of application 1 the check asks DataGroupIndexFromTag(1, 0x63) and
    // expects that row's own file type.
    if (!RFID_IsKnownFileType(d.FileType)) continue;
    EXPECT_EQ(DataGroupIndexFromTag(d.ApplicationType, d.Tag), d.FileType) << d.Name << " of " << d.ApplicationType;
  }
}

// The file reading's own look-up answers from the same table.
TEST(ChipVocabulary, FileReadingUsesTheTable) {
  uint32_t count = 0;
  const TRFIDFileDescriptor* table = RFID_FileDescriptorTable(&count);
  for (uint32_t i = 0; i < count; ++i) {
    const TRFIDFileDescriptor& d = table[i];
    // The expected values come from the look-up's answer and not from row i. If two rows share an
    // id and an application, both searches must settle on the same one, whichever row the loop is
    // at.
    const TRFIDFileDescriptor* first = RFID_FindFileDescriptor(d.FileId, d.ApplicationType);
    const FileDescription* f =
        FindFileDescription(d.FileId->Data, d.FileId->Length, static_cast<int32_t>(d.ApplicationType));
    ASSERT_NE(f, nullptr) << d.Name;
    EXPECT_EQ(f->fileType, static_cast<int32_t>(first->FileType)) << d.Name;
    EXPECT_EQ(f->shortFileId, first->ShortFileId) << d.Name;
    EXPECT_EQ(ToUtf8String(f->name), first->Name);
  }
}

TEST(ChipVocabulary, ApplicationTable) {
  uint32_t count = 0;
  const TRFIDApplicationDescriptor* apps = RFID_ApplicationTable(&count);
  ASSERT_EQ(count, 9u);
  const uint8_t passport[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
  const TRFIDApplicationId aid{7, passport};
  const TRFIDApplicationDescriptor* a = RFID_FindApplicationByAID(&aid);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->Name, "ePassport");
  EXPECT_EQ(a->ApplicationType, 1u);
  // The answer points into the table itself, so callers must not free it, and equal applications
  // can be compared by address.
  EXPECT_EQ(a, &apps[0]);
  // The six bytes are a true prefix of the seven-byte identifier, yet nothing is found: length and
  // bytes must both match.
  const TRFIDApplicationId shorter{6, passport};
  EXPECT_EQ(RFID_FindApplicationByAID(&shorter), nullptr);
  EXPECT_EQ(RFID_FindApplicationByAID(nullptr), nullptr);
  const uint8_t euro[] = {0xA0, 0x00, 0x00, 0x04, 0x56, 0x45, 0x44, 0x4C, 0x2D, 0x30, 0x31};
  const TRFIDApplicationId eu{11, euro};
  EXPECT_STREQ(RFID_FindApplicationByAID(&eu)->Name, "eDL Euro");
}

TEST(ChipVocabulary, TagMaps) {
  // Zero and negative results mark tags that belong to no numbered data group, and they depend on
  // the application: 0x77 gives -2 under 1 but 0 under 8, and 0x60 gives -3 under 1 but -1 under
  // 8. Code using the result as an index must test for a positive value first.
  EXPECT_EQ(DataGroupFromTag(0x77, 1), -2);
  EXPECT_EQ(DataGroupFromTag(0x77, 8), 0);
  EXPECT_EQ(DataGroupFromTag(0x60, 8), -1);
  EXPECT_EQ(DataGroupFromTag(0x60, 1), -3);
  // 0x175 loses its high byte and is looked up as 0x75, which is data group 2.
  EXPECT_EQ(DataGroupFromTag(0x175, 1), 2) << "only the low byte counts";
  EXPECT_EQ(DataGroupFromTag(0x62, 8), 24);
  EXPECT_EQ(DataGroupFromTag(0x6B, 4), 2);
  EXPECT_EQ(DataGroupFromTag(0x61, 2), -1);
  EXPECT_EQ(TagFromDataGroup(1, 8), 0u);
  EXPECT_EQ(TagFromDataGroup(24, 8), 0x62u);
  EXPECT_EQ(TagFromDataGroup(4, 1), 0x76u);
  EXPECT_EQ(TagFromDataGroup(10, 4), 0u);
  EXPECT_EQ(TagFromDataGroup(14, 4), 0x6Eu);
  for (int32_t g = 1; g <= 16; ++g) EXPECT_EQ(DataGroupFromTag(TagFromDataGroup(g, 1), 1), g);
  // The argument order is reversed here: DataGroupIndexFromTag takes the application first and the
  // tag second, while DataGroupFromTag takes the tag first. Both are plain numbers, so a swapped
  // call would still compile. The result is a file type, with 0 for no match.
  EXPECT_EQ(DataGroupIndexFromTag(1, 0x77), 21u);
  EXPECT_EQ(DataGroupIndexFromTag(8, 0x73), 62u);
  EXPECT_EQ(DataGroupIndexFromTag(1, 0x73), 0u);
  EXPECT_EQ(DataGroupIndexFromTag(2, 0x75), 121u);
  EXPECT_EQ(DataGroupIndexFromTag(4, 0x53), 166u);
  EXPECT_EQ(DataGroupIndexFromTag(4, 0x60), 0u);
  EXPECT_EQ(DataGroupOfFileType(64), 24);
  EXPECT_EQ(DataGroupOfFileType(164), 14);
  EXPECT_EQ(DataGroupOfFileType(105), 0);
  EXPECT_EQ(ApplicationTypeOfFile(22), 1u);
  EXPECT_EQ(ApplicationTypeOfFile(167), 4u);
  // The maps do not cover the same set. Tag 0x53 of application 4 leads to file type 166, but 166
  // leads back to no application and has no name either.
  EXPECT_EQ(ApplicationTypeOfFile(166), 0u);
  EXPECT_EQ(ApplicationTypeOfFile(63), 8u);
  for (uint32_t t : {1u, 16u, 57u, 58u, 62u, 64u, 101u, 121u, 151u, 164u}) EXPECT_TRUE(RFID_IsKnownFileType(t)) << t;
  // Having a name does not make a type known in this sense: 21, 150 and 167 are named in the first
  // test and still refused here.
  for (uint32_t t : {0u, 21u, 22u, 23u, 59u, 150u, 165u, 167u, 200u}) EXPECT_FALSE(RFID_IsKnownFileType(t)) << t;
}

TEST(ChipVocabulary, DataGroupFileIds) {
  // Index 0 is special for the passport, where it yields the id of EF.SOD, while the identity card
  // has nothing at 0. Past the last group, 16 for the passport and 14 for the licence, the answer
  // is null.
  EXPECT_EQ(PassportFileID(0)->Data[1], 0x1D);
  EXPECT_EQ(PassportFileID(16)->Data[1], 0x10);
  EXPECT_EQ(PassportFileID(17), nullptr);
  EXPECT_EQ(IdCardFileID(21)->Data[1], 0x15);
  EXPECT_EQ(IdCardFileID(0), nullptr);
  // This helper does give an id for licence group 10, although the descriptor table has no row for
  // it, so an id from here does not promise a descriptor.
  const TRFIDByteString* dg10 = DrivingLicenceFileID(10);
  ASSERT_NE(dg10, nullptr);
  EXPECT_EQ(dg10->Data[0], 0x00);
  EXPECT_EQ(dg10->Data[1], 0x0A);
  EXPECT_EQ(DrivingLicenceFileID(14)->Data[1], 0x0E);
  EXPECT_EQ(DrivingLicenceFileID(15), nullptr);
  EXPECT_EQ(PassportFileID(1), PassportFileID(1)) << "shared constant records";
}

}  // namespace
