// JSON of the session tree (session, files, applications, access controls,
// security objects, signer infos, certificates, revocation) and of the
// visible digital seals.
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/results/json/rfid_json.h"
#include "RFIDSDKLib/results/ChipJsonFixture.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

using namespace chipjson;

namespace {

// Runs the session writer on an object made by the fixture's Object helper and returns the text
// that the tests compare. With header true, the members VirtualMode to RFControlMode come first;
// with false the text starts at CardProperties.
std::string Session(const TRFID_Session_Access& s, bool header) {
  return Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteSessionData(&s, o, a, header); });
}

// Base for the session tests. The braces zero everything not set here, so every pointer is null
// and every data block is empty, and a test adds just the parts it wants to see written. The
// version numbers differ from part to part, so that swapped parts would show in the text.
TRFID_Session_Access BareSession() {
  TRFID_Session_Access s{};
  // The major number sits in the upper 16 bits and the minor in the lower 16: 0x00030006 is
  // written as "3.6".
  s.SDKVersion = (3u << 16) | 6u;
  s.DriverVersion[0] = 4;
  s.DriverVersion[1] = 3;
  s.DriverVersion[2] = 2;
  s.DriverVersion[3] = 1;
  // The split here is at 8 bits, not at 16 as in SDKVersion: 0x0A05 is written as "10.5".
  s.FirmwareVersion = (10u << 8) | 5u;
  s.RFControlMode = 0xFFFFFFFFu;
  s.CardProperties.Baudrate1 = 2;
  // The value is 0x80010002, which the tests below meet as 2147549186 where it is written as 32
  // bits unsigned, and as 18446744071562133506 where it is sign-extended to 64 bits.
  s.Status = kRFIDStatusNotAvailable;
  return s;
}

TEST(ChipJsonSession, HeaderAndCardProperties) {
  TRFID_Session_Access s = BareSession();
  const std::string with = Session(s, true);
  // rfind with position 0 can match at the start alone, so a result of 0 means that the text
  // begins with this prefix. It pins names, order and number formats of the header together:
  // hexadecimal strings for RFControlMode and the baud rates, plain numbers for most others.
  EXPECT_EQ(with.rfind(R"j({"VirtualMode":false,"SDKVersion":"3.6","DriverVersion":"1.2.3.4","FirmwareVersion":"10.5",)j"
                       R"j("RFControlMode":"0xFFFFFFFF","CardProperties":{"RFID_Type":0,"Baudrate1":"0x00000002",)j"
                       R"j("Baudrate2":"0x00000000","Support_4":false,"ChipType_A":0,"Support_Mifare":false,)j"
                       R"j("MifareMemory":0,"UID":"","ATQ_A":0,"SAK":0,"ATQ_B":"00 00 00 00 00 00 00 00 00 00 00 00",)j"
                       R"j("BitRateS":0,"BitRateR":0,"ATR":""},)j",
                       0),
            0u)
      << with;
  const std::string without = Session(s, false);
  EXPECT_EQ(without.rfind(R"j({"CardProperties":)j", 0), 0u);
  // The prefix check above covers just the start of the text; this loop makes sure that no header
  // member turns up further on.
  for (const char* member : {"VirtualMode", "SDKVersion", "DriverVersion", "FirmwareVersion", "RFControlMode"})
    EXPECT_EQ(without.find(member), std::string::npos) << member;
  // No key, no PIN, no verified data, no lists: "Status" follows the procedure.
  EXPECT_NE(without.find(R"j("Session_terminal":{"TermType":0,"AuthReq":0,"AuthReq2":0},"Session_procedure":0,)j"
                         R"j("Status":2147549186})j"),
            std::string::npos)
      << without;
}

// The keys are set in the session, but AccessKey must come out as an empty string. The member
// itself stays, so a reader still finds the access type and the key type next to it. A change that
// writes the real key fails twice: at the search for the digits and at the exact object text.
TEST(ChipJsonSession, KeysAndPinsAreNeverWritten) {
  TRFID_Session_Access s = BareSession();
  static const char kKey[] = "123456";
  static const char kPin[] = "9876";
  static const char kTerminal[] = "terminal.cvcert";
  static const uint8_t kCertificate[] = {0x7F, 0x21, 0x01, 0x00};
  s.Session_key.AccessType = 2;
  s.Session_key.KeyType = 3;  // a PIN
  s.Session_key.AccessKey = BinText(kKey);
  // This flag is a field of the session, yet it is written inside Session_key, as the boolean
  // true.
  s.CheckFullKeyMatching = 1;
  s.Session_eSignPIN.AccessType = 2;
  s.Session_eSignPIN.KeyType = 5;
  s.Session_eSignPIN.AccessKey = BinText(kPin);
  // Like the flag above, the index is held by the session and written inside the object of its
  // PIN.
  s.eSignPIN_Index = 3;
  // The layout uses the name AuthReq2 twice in Session_terminal: first with this number, then with
  // the certificate's file name. Both must stay in this order, so the check compares text; a
  // lookup by name could give just one of them.
  s.Session_terminal.AuthReq2 = 7;
  s.Session_terminal.Certificate = Bin(kCertificate, 4);  // bytes: never written as a text
  // The field is a pointer to non-const char, hence the cast on the literal array.
  s.Session_terminal.CertificateFile = const_cast<char*>(kTerminal);
  const std::string text = Session(s, true);
  EXPECT_EQ(text.find(kKey), std::string::npos);
  EXPECT_EQ(text.find(kPin), std::string::npos);
  EXPECT_NE(text.find(R"j("Session_key":{"AccessType":2,"KeyType":3,"AccessKey":"","CheckFullKeyMatching":true})j"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"j("Session_eSignPIN":{"AccessType":2,"KeyType":5,"AccessKey":"","eSignPIN_Index":3})j"),
            std::string::npos);
  EXPECT_NE(text.find(R"j("Session_terminal":{"TermType":0,"AuthReq":0,"AuthReq2":7,"AuthReq2":"terminal.cvcert"})j"),
            std::string::npos)
      << text;
  s.Session_terminal.CertificateFile = nullptr;  // the certificate bytes alone give no text
  // The brace right after the 7 proves that the second AuthReq2 is left out when there is no file
  // name, although the certificate bytes are still set.
  EXPECT_NE(Session(s, true).find(R"j("Session_terminal":{"TermType":0,"AuthReq":0,"AuthReq2":7},)j"),
            std::string::npos);
}

// Shows what makes a member appear. A verified item is written when its block holds data, and a
// list when its pointer is set, even if the list has no elements.
TEST(ChipJsonSession, VerifiedDataAndLists) {
  TRFID_Session_Access s = BareSession();
  static const uint8_t community[] = {0x02, 0x76};
  s.DateOfBirth = BinText("740812");
  s.DateOfBirth.Type = kRFIDStatusNotAvailable;  // the verification's result code
  // The block's own Status is 1 here, to show that it is not the value written: the expected
  // "Status" comes from Type.
  s.DateOfBirth.Status = 1;
  const std::string birth = Session(s, false);
  // The code 0x80010002 is sign-extended to 64 bits and then written unsigned, which gives
  // 0xFFFFFFFF80010002, or 18446744071562133506. Readers of the JSON get this large number, so a
  // writer that keeps it to 32 bits changes the output.
  EXPECT_NE(birth.find(R"j("VerifiedData":{"DateOfBirth":{"Value":"740812","Status":18446744071562133506}})j"),
            std::string::npos)
      << birth;
  // The session's own status is the same code but is written as 32 bits unsigned. The closing
  // brace in the pattern also pins it as the last member.
  EXPECT_NE(birth.find(R"j("Status":2147549186})j"), std::string::npos);
  // Clearing the block takes DateOfBirth out of VerifiedData again, so that the next check can
  // expect CommunityID as the sole member.
  s.DateOfBirth = RFIDBinaryData{};
  // Type is 1 and Status 0, the reverse of a block with plain data; the "Status":1 expected below
  // can therefore come from Type alone. The two bytes are written as spaced hexadecimal, "02 76",
  // while the dates are written as text.
  s.CommunityID = Bin(community, 2, 1, 0);
  EXPECT_NE(Session(s, false).find(R"j("VerifiedData":{"CommunityID":{"Value":"02 76","Status":1}})j"),
            std::string::npos);

  // A list that exists but is empty gives "[]". A null pointer leaves the member out, as the bare
  // session in the first test shows.
  RFIDList empty{};
  s.RootFiles = &empty;
  s.Applications = &empty;
  s.AccessControls = &empty;
  s.SecurityObjects = &empty;
  EXPECT_NE(Session(s, false).find(R"j("RootFiles":[],"Applications":[],"AccessControls":[],"SecurityObjects":[],)j"),
            std::string::npos);
}

// Every member of a session that has every part, as the SAX reader reads
// them back: names, order and repeats against the layout, level by level.
std::string Under(const std::string& prefix, const std::string& lines) {
  // Puts "prefix/" before each line, so that the paths of a part can be written once and hung in
  // at several places. Under("A/[]", "X\nY\n") gives "A/[]/X\nA/[]/Y\n", and nested calls build
  // deeper paths from the inside out. An empty input gives an empty result.
  std::string out;
  for (size_t at = 0; at < lines.size();) {
    // Each line, the last one too, must end in a newline. Without it find returns npos, and end +
    // 1 wraps round to 0, so the loop would start again and not come to an end.
    const size_t end = lines.find('\n', at);
    out += prefix + "/" + lines.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return out;
}

// Joins path blocks as they are, without separators, since each block already ends in a newline.
// The order of the arguments is the expected order of the members.
std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& part : parts) out += part;
  return out;
}

// Builds a session with its parts from the leaves up, because each parent holds addresses of
// children that must exist already. All of them are locals that stay alive until the writer has
// run. The expected paths are then put together the same way, from small blocks to the whole, with
// "[]" standing for one element of an array. A new member in the writer needs a line in the
// matching block below.
TEST(ChipJsonSession, MemberOrderOfAFullSession) {
  static const uint8_t bytes[] = {0x60, 0x01, 0x02};
  static const uint8_t der[] = {0x30, 0x00};
  uint64_t codes[] = {0x8B010001ull, 5};
  // One list serves the file, a control, the CRL, the certificate, the signer and the security
  // object. Its elements are plain numbers, so only the name of the list shows up among the paths.
  RFIDList notes = List(codes);
  // Used in two places with different results: UnsignedAttributes is written as an empty array,
  // while RevokedCertificates is not written at all.
  RFIDList empty{};

  TDocVisualExtendedField texts[2] = {};
  texts[0].wFieldType = 25;
  texts[1].wFieldType = 26;
  TRFIDFieldArray<TDocVisualExtendedField> textArray{2, texts};
  TDocGraphicField graphics[1] = {};
  graphics[0].FieldType = 201;
  TRFIDFieldArray<TDocGraphicField> graphicArray{1, graphics};
  TOriginalRFIDGraphicsField originals[1] = {};
  originals[0].FieldType = 201;
  TRFIDFieldArray<TOriginalRFIDGraphicsField> originalArray{1, originals};
  TRFIDDataFile file{};
  file.Type = 2;
  file.FileID = Bin(bytes, 2);
  file.FileData = Bin(bytes, 3);
  // A status of 1 is needed to get the full member list; for a file that was not available the
  // writer stops after ReadingStatus, as the table of data files shows.
  file.ReadingStatus = 1;
  // These codes go inside ParsedData, and they are enough to make that object appear: the
  // ParsedData pointer of this file stays null. The other list, Notifications, is written at the
  // level of the file.
  file.ParsingNotifications = &notes;
  file.Notifications = &notes;
  file.DocFields_Text = &textArray;
  file.DocFields_Graphics = &graphicArray;
  file.DocFields_Originals = &originalArray;
  uint64_t fileSlots[] = {Slot(&file)};
  RFIDList files = List(fileSlots);
  TRFIDApplication application{};
  application.Type = 1;
  // The application shares its file list with RootFiles, so the same block of paths is expected
  // twice, at two depths.
  application.Files = &files;
  uint64_t applicationSlots[] = {Slot(&application)};
  RFIDList applications = List(applicationSlots);

  TRFIDAccessControlOption paceOption{};
  paceOption.Version = 2;
  paceOption.Data1 = BinText("12");
  paceOption.Data2 = BinText("0.4.0.127.0.7.2.2.4.2.2");
  uint64_t paceOptionSlots[] = {Slot(&paceOption)};
  RFIDList paceOptions = List(paceOptionSlots);
  TRFIDAccessControlOption cardOption{};
  cardOption.Data1 = BinText("https://example.org");
  cardOption.Data2 = Bin(bytes, 2);
  // The low byte of Extra is written as two hexadecimal digits, here "SFID":"1D".
  cardOption.Extra = 0x1D;
  uint64_t cardOptionSlots[] = {Slot(&cardOption)};
  RFIDList cardOptions = List(cardOptionSlots);
  // One control for each layout that the writer tells apart by Type. Their order here must match
  // the order of the blocks in controlObjects.
  TRFIDAccessControlInfo controls[6] = {};
  controls[0].Type = acptPACE;
  controls[0].Status = 1;
  controls[0].AccessControlOptions = &paceOptions;
  controls[0].Notifications = &notes;
  controls[1].Type = acptTA;
  controls[1].Status = 1;
  // For this type the two data blocks come out as Challenge and HashValue, each with Data alone.
  // The acptRI control below has the same two blocks, but there they are named SectorID1 and
  // SectorID2 and carry a Status as well.
  controls[1].Data1 = Bin(bytes, 3);
  controls[1].Data2 = Bin(bytes, 2);
  controls[2].Type = acptRI;
  controls[2].Status = 1;
  controls[2].Data1 = Bin(bytes, 3);
  controls[2].Data2 = Bin(bytes, 2);
  controls[3].Type = acptCardInfo;
  controls[3].Status = 1;
  controls[3].AccessControlOptions = &cardOptions;
  controls[4].Type = acptCA;
  controls[4].Status = 1;
  // These are the same options as for acptPACE. The type of the control picks the member names:
  // here Scheme and ChipIndividual appear, and StdDomainParams does not.
  controls[4].AccessControlOptions = &paceOptions;
  controls[5].Type = acptAA;
  controls[5].Status = kRFIDStatusNotAvailable;
  controls[5].AccessControlOptions = &paceOptions;  // not written for a procedure that did not run
  // The notifications of this control are still expected, although its options are dropped.
  controls[5].Notifications = &notes;
  uint64_t controlSlots[] = {Slot(&controls[0]), Slot(&controls[1]), Slot(&controls[2]),
                             Slot(&controls[3]), Slot(&controls[4]), Slot(&controls[5])};
  RFIDList controlList = List(controlSlots);

  // Two attributes, so that the expected paths contain the element block twice and a writer that
  // stops after the first one fails.
  TRFIDAttributeName attributes[2] = {{Str("2.5.4.6"), Str("UT")}, {Str("2.5.4.3"), Str("DS")}};
  uint64_t attributeSlots[] = {Slot(&attributes[0]), Slot(&attributes[1])};
  RFIDList attributeList = List(attributeSlots);
  TRFIDDistinguishedName name{};
  name.Data = Bin(der, 2);
  name.FriendlyName = Str("C=UT, CN=DS");
  name.Attributes = &attributeList;
  RFIDAttributeData extension{Str("2.5.29.19"), Bin(der, 2)};
  uint64_t extensionSlots[] = {Slot(&extension)};
  RFIDList extensions = List(extensionSlots);
  RFIDCrlEx crl{};
  crl.FileName = Str("ut.crl");
  crl.Issuer = &name;
  crl.ThisUpdate = Str("230101000000Z");
  crl.NextUpdate = Str("240101000000Z");
  crl.Extensions = &extensions;
  // A list is set on purpose: crlObject below has no such member, so the test fails if the writer
  // starts to put it out.
  crl.RevokedCertificates = &empty;
  crl.Notifications = &notes;
  TRFIDRevocationInfo entry{};
  entry.CertificateSerialNumber = Bin(bytes, 1);
  entry.RevocationDate = Str("230601000000Z");
  entry.EntryExtensions = &extensions;
  entry.Owner_CRL = &crl;
  // The fourth argument is a format, and it adds a Format member in front of the others. NotAfter
  // has none, and its Format member is missing from the expected paths.
  TRFIDValidity validity{Str("200101000000Z", 0, 1, "YYMMDDhhmmssZ"), Str("300101000000Z")};
  RFIDCertificateEx certificate{};
  certificate.FileName = Str("ds.cer");
  certificate.RevocationInfo = &entry;
  certificate.Issuer = &name;
  certificate.Validity = &validity;
  certificate.Subject = &name;
  certificate.Extensions = &extensions;
  certificate.Notifications = &notes;
  // The same certificate stands in the chain twice. The writer has to put out both in full,
  // without merging equal entries.
  uint64_t chainSlots[] = {Slot(&certificate), Slot(&certificate)};
  RFIDList chain = List(chainSlots);
  RFIDAttributeData signedAttributes[2] = {{Str("1.2.840.113549.1.9.3"), Bin(der, 2)},
                                           {Str("1.2.840.113549.1.9.4"), Bin(bytes, 3)}};
  uint64_t signedSlots[] = {Slot(&signedAttributes[0]), Slot(&signedAttributes[1])};
  RFIDList signedList = List(signedSlots);
  RFIDSignerInfoEx signer{};
  signer.Issuer = &name;
  signer.SignedAttributes = &signedList;
  signer.UnsignedAttributes = &empty;
  signer.CertificateChain = &chain;
  signer.Notifications = &notes;
  uint64_t signerSlots[] = {Slot(&signer)};
  RFIDList signers = List(signerSlots);
  TRFIDSecurityObject object{};
  object.ObjectType = BinText("2.23.136.1.1.1");
  // The file is not nested in the security object: FileReference is written as the type of the
  // file, here 2.
  object.FileReference = &file;
  object.SignerInfos = &signers;
  object.Notifications = &notes;
  uint64_t objectSlots[] = {Slot(&object)};
  RFIDList objects = List(objectSlots);

  TRFID_Session_Access s = BareSession();
  // The key is kept in a variable, so that the search in the finished text uses exactly the
  // characters that were set.
  static const char kKey[] = "L898902C<3";
  s.Session_key.AccessType = acptBAC;
  s.Session_key.KeyType = 1;
  s.Session_key.AccessKey = BinText(kKey);
  s.Session_eSignPIN.AccessType = acptPACE;
  s.Session_eSignPIN.KeyType = 5;
  s.Session_eSignPIN.AccessKey = BinText("123456");
  s.Session_terminal.CertificateFile = const_cast<char*>("at.cvcert");
  s.DateOfExpiry = BinText("20301231");
  s.DateOfBirth = BinText("19740812");
  s.CommunityID = Bin(bytes, 3);
  s.RootFiles = &files;
  s.Applications = &applications;
  s.AccessControls = &controlList;
  s.SecurityObjects = &objects;
  const std::string text = Session(s, true);
  EXPECT_EQ(text.find(kKey), std::string::npos);
  EXPECT_EQ(text.find("123456"), std::string::npos);

  // The paths below a data block that is written in full. Some blocks are written in a shorter
  // form, such as the serial number of a certificate, and those places do not use this string.
  const std::string binary = "Length\nStatus\nType\nData\n";
  // A text item has no Length, unlike a binary one.
  const std::string textItem = "Status\nType\nData\n";
  const std::string dataFile =
      Join({"Type\nFileData\n", Under("FileData", binary),
            "ReadingStatus\nFileID\nReadingTime\nParsedData\nParsedData/ParsingNotifications\nNotifications\n"
            "PA_Status\nDocFields_Text\nDocFields_Graphics\nDocFields_Originals\n"});
  const std::string nameObject =
      Join({"Data\nFriendlyName\n", Under("FriendlyName", textItem), "Attributes\n",
            Under("Attributes/[]", Join({"Type\nValue\n", Under("Value", textItem)})),
            Under("Attributes/[]", Join({"Type\nValue\n", Under("Value", textItem)}))});
  const std::string extensionObject = "Type\nData\n";
  // Here the file name is a full text item with Status, Type and Data; in the certificate it is
  // reduced to Data. The difference belongs to the layout, so the two blocks must not be made
  // alike.
  const std::string crlObject =
      Join({"FileName\n", Under("FileName", textItem), "PA_Status\nVersion\nSignatureAlgorithm\nIssuer\n",
            Under("Issuer", nameObject), "ThisUpdate\n", Under("ThisUpdate", textItem), "NextUpdate\n",
            Under("NextUpdate", textItem), "Extensions\n", Under("Extensions/[]", extensionObject),
            "Notifications\n"});
  // Brings in the blocks for names, extensions and the CRL. The CRL sits inside RevocationInfo,
  // ahead of the certificate's own Version, which fixes the depth as well as the order.
  const std::string certificateObject =
      Join({"Origin\nType\nFileName\nFileName/Data\nPA_Status\nRevocationInfo\n",
            Under("RevocationInfo",
                  Join({"CertificateSerialNumber\nRevocationDate\nRevocationDate/Data\nEntryExtensions\n",
                        Under("EntryExtensions/[]", extensionObject), "Owner_CRL\n", Under("Owner_CRL", crlObject)})),
            "Version\nSerialNumber\nSignatureAlgorithm\nIssuer\n", Under("Issuer", nameObject), "Validity\n",
            Under("Validity", Join({"NotBefore\nNotBefore/Format\n", Under("NotBefore", textItem), "NotAfter\n",
                                    Under("NotAfter", textItem)})),
            "Subject\n", Under("Subject", nameObject), "SubjectPKAlgorithm\nExtensions\n",
            Under("Extensions/[]", extensionObject), "Notifications\n"});
  // Two signed attributes and two certificates are expected, one block for each.
  // UnsignedAttributes has no block below it, because its list is empty.
  const std::string signerObject =
      Join({"Version\nIssuer\n", Under("Issuer", nameObject), "SerialNumber\n", Under("SerialNumber", binary),
            "SubjectKeyIdentifier\n", Under("SubjectKeyIdentifier", binary), "DigestAlgorithm\nSignedAttributes\n",
            Under("SignedAttributes/[]", extensionObject), Under("SignedAttributes/[]", extensionObject),
            "SignatureAlgorithm\nSignature\n", Under("Signature", binary),
            "UnsignedAttributes\nPA_Status\nCertificateChain\n", Under("CertificateChain/[]", certificateObject),
            Under("CertificateChain/[]", certificateObject), "DataToHash\nNotifications\n"});
  // One block for each control, in the order of the list. ActiveOptionIdx is expected for the five
  // with status 1, even where there are no options, and is absent from the last one, which ends
  // after its notifications.
  const std::string controlObjects = Join({
      Under("AccessControls/[]",
            Join({"Type\nStatus\nNotifications\nAccessControlOptions\n",
                  Under("AccessControlOptions/[]", "Version\nStdDomainParams\nKeyAlgorithm\n"), "ActiveOptionIdx\n"})),
      Under("AccessControls/[]", "Type\nStatus\nActiveOptionIdx\nChallenge\nChallenge/Data\nHashValue\nHashValue/Data\n"),
      Under("AccessControls/[]", "Type\nStatus\nActiveOptionIdx\nSectorID1\nSectorID1/Status\nSectorID1/Data\n"
                                 "SectorID2\nSectorID2/Status\nSectorID2/Data\n"),
      Under("AccessControls/[]",
            Join({"Type\nStatus\nAccessControlOptions\n", Under("AccessControlOptions/[]", "URL\nFID\nSFID\n"),
                  "ActiveOptionIdx\n"})),
      Under("AccessControls/[]",
            Join({"Type\nStatus\nAccessControlOptions\n",
                  Under("AccessControlOptions/[]", "Version\nScheme\nKeyAlgorithm\nChipIndividual\n"),
                  "ActiveOptionIdx\n"})),
      Under("AccessControls/[]", "Type\nStatus\nNotifications\n"),
  });
  // The full sequence from the first header member to Status. AuthReq2 is listed twice because the
  // object carries that name twice.
  const std::string expected = Join({
      "VirtualMode\nSDKVersion\nDriverVersion\nFirmwareVersion\nRFControlMode\nCardProperties\n",
      Under("CardProperties", "RFID_Type\nBaudrate1\nBaudrate2\nSupport_4\nChipType_A\nSupport_Mifare\n"
                              "MifareMemory\nUID\nATQ_A\nSAK\nATQ_B\nBitRateS\nBitRateR\nATR\n"),
      "ExtLeSupport\nTotalBytesSent\nTotalBytesReceived\nProcessTime\n",
      "Session_key\n", Under("Session_key", "AccessType\nKeyType\nAccessKey\nCheckFullKeyMatching\n"),
      "Session_terminal\n", Under("Session_terminal", "TermType\nAuthReq\nAuthReq2\nAuthReq2\n"),
      "Session_procedure\n",
      "Session_eSignPIN\n", Under("Session_eSignPIN", "AccessType\nKeyType\nAccessKey\neSignPIN_Index\n"),
      "VerifiedData\n",
      Under("VerifiedData", "DateOfExpiry\nDateOfExpiry/Value\nDateOfExpiry/Status\nDateOfBirth\nDateOfBirth/Value\n"
                            "DateOfBirth/Status\nCommunityID\nCommunityID/Value\nCommunityID/Status\n"),
      "RootFiles\n", Under("RootFiles/[]", dataFile),
      "Applications\n",
      Under("Applications/[]", Join({"Type\nApplicationID\nStatus\nVersion\nUnicodeVersion\nDataHashAlgorithm\nFiles\n",
                                     Under("Files/[]", dataFile)})),
      "AccessControls\n", controlObjects,
      "SecurityObjects\n",
      Under("SecurityObjects/[]", Join({"Version\nObjectType\nFileReference\nSignerInfos\n",
                                        Under("SignerInfos/[]", signerObject), "Notifications\n"})),
      "Status\n",
  });
  // Comparing the whole sequence catches a member that is missing, added, renamed, repeated or
  // moved. Values are not part of the paths, so a few of them are checked separately below.
  EXPECT_EQ(MemberPaths(text), expected);
  // Values the layout fixes in this session.
  EXPECT_NE(text.find(R"j("FileReference":2,)j"), std::string::npos);
  EXPECT_NE(text.find(R"j("AccessControlOptions":[{"URL":"https://example.org","FID":"60 01","SFID":"1D"}])j"),
            std::string::npos);
  // Document fields are given as lists of their type numbers alone; the contents of the fields are
  // not written here.
  EXPECT_NE(text.find(R"j("DocFields_Text":[25,26],"DocFields_Graphics":[201],"DocFields_Originals":[201])j"),
            std::string::npos);
}

// --- Files, applications, access controls ---

TEST(ChipJsonSession, DataFilesTable) {
  static const uint8_t id[] = {0x01, 0x1E};
  // One byte is enough to see the base64 form: 0x60 gives "YA==".
  static const uint8_t bytes[] = {0x60};
  // Each row shows one branch. With an unavailable status the text ends after ReadingStatus,
  // although the file ID and the time are set. Type 500 renames FileData to PK_Data_Object. In the
  // last row, parsed content without parsing notifications gives an empty ParsedData object.
  struct Case {
    uint32_t type;
    uint32_t readingStatus;
    bool parsed;
    const char* expected;
  } cases[] = {
      {1, kRFIDStatusNotAvailable, false,
       R"j([{"Type":1,"FileData":{"Length":1,"Status":1,"Type":0,"Data":"YA=="},"ReadingStatus":2147549186}])j"},
      {500, 1, false,
       R"j([{"Type":500,"PK_Data_Object":{"Length":1,"Status":1,"Type":0,"Data":"YA=="},"ReadingStatus":1,)j"
       R"j("FileID":"01 1E","ReadingTime":9,"PA_Status":1}])j"},
      {23, 1, true,
       R"j([{"Type":23,"FileData":{"Length":1,"Status":1,"Type":0,"Data":"YA=="},"ReadingStatus":1,)j"
       R"j("FileID":"01 1E","ReadingTime":9,"ParsedData":{},"PA_Status":1}])j"},
  };
  // Only its address matters here: a pointer that is not null makes ParsedData appear.
  RFIDComData com{};
  for (const Case& c : cases) {
    // A new file on each pass, so that nothing from the previous row is carried over.
    TRFIDDataFile file{};
    file.Type = c.type;
    file.FileID = Bin(id, 2);
    file.FileData = Bin(bytes, 1);
    file.ReadingStatus = c.readingStatus;
    file.ReadingTime = 9;
    file.PA_Status = 1;
    file.ParsedData = c.parsed ? &com : nullptr;
    EXPECT_EQ(Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteDataFile(&file, array, a); }), c.expected);
  }
}

TEST(ChipJsonSession, FileNotificationsAndFieldTypes) {
  uint64_t codes[] = {0x8B010001ull};
  RFIDList parsing = List(codes);
  TDocGraphicField graphics[1] = {};
  // A negative type is sign-extended and written as unsigned 64 bits: -1 becomes
  // 18446744073709551615.
  graphics[0].FieldType = -1;
  TRFIDFieldArray<TDocGraphicField> graphicArray{1, graphics};
  TRFIDDataFile file{};
  file.Type = 2;
  file.ReadingStatus = 1;
  // Both members get the same list, so the check shows that each is written in its own place: one
  // inside ParsedData, the other beside it. The code 0x8B010001 is written as the positive number
  // 2332098561.
  file.ParsingNotifications = &parsing;
  file.Notifications = &parsing;
  file.DocFields_Graphics = &graphicArray;
  const std::string text = Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteDataFile(&file, array, a); });
  EXPECT_NE(text.find(R"j("ParsedData":{"ParsingNotifications":[2332098561]},"Notifications":[2332098561],)j"
                      R"j("PA_Status":0,"DocFields_Graphics":[18446744073709551615]})j"),
            std::string::npos)
      << text;
}

// Uses a stored EF.SOD file, since the writer needs a parsed signed-data structure to read
// certificates from. The expected length and count come from that same structure, not from fixed
// numbers, so the sample file may be replaced by another one with the same kind of header.
TEST(ChipJsonSession, SecurityObjectFileCertificates) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/chip/EF_SOD.bin", std::ios::binary);
  // The empty braces become the end-of-stream iterator, so the whole file is read. If the file
  // cannot be opened the vector is empty, and the next line ends the test.
  const std::vector<uint8_t> der((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(der.empty());
  // Guards the pointer offset and the subtraction below: with fewer than 4 bytes, size() - 4 would
  // wrap to a huge length.
  ASSERT_GT(der.size(), 4u);
  ASSERT_EQ(der[0], 0x77);  // EF.SOD: the ContentInfo after the 4-byte application tag and length
  auto signedData = TASN_SignedData::Init(der.data() + 4, der.size() - 4);
  ASSERT_NE(signedData, nullptr);
  ASSERT_FALSE(signedData->certificates.empty());
  TRFIDDataFile file{};
  file.ReadingStatus = 1;
  // The file borrows the pointer, and signedData must stay alive as long as the writer is used.
  file.ParsedData = signedData.get();
  // These three types are all read as signed data, so the same content must give the same
  // certificates under each of them.
  for (uint32_t type : {21u, 165u, 601u}) {
    file.Type = type;
    const std::string text = Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteDataFile(&file, array, a); });
    const TASN_Certificate& first = *signedData->certificates[0];
    // Only Length and Data are expected for a certificate, without the Status and Type that other
    // binary items have.
    const std::string head = "\"SecurityObject_Certificates\":{\"Certificate_Data\":{\"Length\":" +
                             std::to_string(first.length) + ",\"Data\":\"";
    EXPECT_NE(text.find(head), std::string::npos) << text.substr(0, 200);
    size_t n = 0;
    // Counts how often the name occurs, as it is repeated for every certificate. Starting again at
    // at + 1 skips the match just found; without it the loop would not move on.
    for (size_t at = text.find("\"Certificate_Data\""); at != std::string::npos;
         at = text.find("\"Certificate_Data\"", at + 1))
      ++n;
    EXPECT_EQ(n, signedData->certificates.size());
  }
  file.Type = 14;  // not a signed object: its parsed content is not read as one
  // The pointer deliberately leads to something that is not signed data. It carries no type of its
  // own, so the writer has to decide by the file's Type before it reads through it.
  file.ParsedData = &file;
  EXPECT_EQ(Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteDataFile(&file, array, a); })
                .find("SecurityObject_Certificates"),
            std::string::npos);
}

// The summary is the processing manager's chip status of the session: a
// signer info with a failing notification fails PA and the whole; without
// applications PA is not done, and so is the whole.
TEST(ChipJsonSession, SessionStatusSummary) {
  // The results take three values in these checks: 1 for passed, 0 for failed and 2 for not done.
  // The session is filled in steps and the summary is built again after each, so the effect of
  // every part can be seen.
  RFIDSignerInfoEx good{}, bad{};
  good.PA_Status = kRFIDStatusNoError;
  // A signer passes only with the chain it was checked against.
  RFIDCertificateEx certificate{};
  certificate.PA_Status = kRFIDStatusNoError;
  uint64_t chainSlots[] = {Slot(&certificate)};
  RFIDList chain = List(chainSlots);
  good.CertificateChain = &chain;
  // The failing signer has the error both as its status and in its notifications, so this test
  // does not tell which of the two would be enough.
  bad.PA_Status = 0x80020001u;
  uint64_t failure[] = {0x80020001u};
  RFIDList badNotifications = List(failure);
  bad.Notifications = &badNotifications;
  uint64_t signerSlots[] = {Slot(&good), Slot(&bad)};
  RFIDList signers = List(signerSlots);
  TRFIDSecurityObject object{};
  object.SignerInfos = &signers;
  uint64_t objectSlots[] = {Slot(&object)};
  RFIDList objects = List(objectSlots);
  TRFIDAccessControlInfo ca{}, aa{};
  ca.Type = acptCA;
  ca.Status = kRFIDStatusNoError;
  aa.Type = acptAA;
  aa.Status = kRFIDStatusNotPerformed;
  uint64_t controlSlots[] = {Slot(&ca), Slot(&aa)};
  RFIDList controls = List(controlSlots);
  TRFIDDataFile dg1{};
  dg1.Type = 1;
  dg1.ReadingStatus = kRFIDStatusNoError;
  dg1.PA_Status = kRFIDStatusNoError;
  uint64_t fileSlots[] = {Slot(&dg1)};
  RFIDList files = List(fileSlots);
  TRFIDApplication passport{};
  passport.Type = 1;
  passport.Status = kRFIDStatusNoError;
  passport.Files = &files;
  uint64_t applicationSlots[] = {Slot(&passport)};
  RFIDList applications = List(applicationSlots);
  TRFID_Session_Access session{};
  session.CurrentApplication = -1;
  TRFIDStatus status{};
  RFIDSessionStatus_Build(&session, &status);
  // An empty session is reported as not done, not as failed.
  EXPECT_EQ(status.overallStatus, 2);
  EXPECT_EQ(status.PA, 2);
  session.AccessControls = &controls;
  RFIDSessionStatus_Build(&session, &status);
  // The two controls show the mapping: a status of no error gives 1, and one that was not
  // performed gives 2.
  EXPECT_EQ(status.CA, 1);
  EXPECT_EQ(status.AA, 2);
  EXPECT_EQ(status.PA, 2);
  EXPECT_EQ(status.overallStatus, 2);  // PA not done
  session.Applications = &applications;
  session.SecurityObjects = &objects;
  RFIDSessionStatus_Build(&session, &status);
  // One good and one bad signer give 0, so a single failure decides PA. It also decides the
  // overall result, although CA is still 1.
  EXPECT_EQ(status.PA, 0);
  EXPECT_EQ(status.overallStatus, 0);
  // The list refers to this array, so replacing the slot changes the session without building the
  // list again. Now both entries are the good signer.
  signerSlots[1] = Slot(&good);
  RFIDSessionStatus_Build(&session, &status);
  EXPECT_EQ(status.PA, 1);
  // AA is still 2 at this point, so a procedure that was not performed does not keep the overall
  // result from being 1.
  EXPECT_EQ(status.overallStatus, 1);
}

// The list of files is set but empty, and "Files":[] must still be written. The algorithm is
// expected as its name followed by the identifier in brackets, the application ID as spaced
// hexadecimal, and both versions as the text they hold.
TEST(ChipJsonSession, ApplicationWithEmptyFileList) {
  static const uint8_t aid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
  RFIDList files{};
  TRFIDApplication app{};
  app.Type = 1;
  app.ApplicationID = Bin(aid, 7);
  app.Version = BinText("0108");
  app.UnicodeVersion = BinText("040000");
  app.DataHashAlgorithm = BinText("2.16.840.1.101.3.4.2.1");
  app.Files = &files;
  EXPECT_EQ(Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteApplication(&app, array, a); }),
            R"j([{"Type":1,"ApplicationID":"A0 00 00 02 47 10 01","Status":0,"Version":"0108",)j"
            R"j("UnicodeVersion":"040000","DataHashAlgorithm":"SHA256 (2.16.840.1.101.3.4.2.1)","Files":[]}])j");
}

TEST(ChipJsonSession, AccessControlsTable) {
  static const uint8_t fid[] = {0x01, 0x1C};
  TRFIDAccessControlOption card{};
  card.Data1 = BinText("http://x");
  card.Data2 = Bin(fid, 2);
  // The rows cover the optional SFID: -1 leaves it out, 0x0E keeps its leading zero as "0E", and
  // of 0x1234 only the low byte is written, "34".
  struct OptionCase {
    uint32_t type;
    int32_t extra;
    const char* expected;
  } options[] = {
      {acptCardInfo, -1, R"j([{"URL":"http://x","FID":"01 1C"}])j"},
      {acptCardInfo, 0x0E, R"j([{"URL":"http://x","FID":"01 1C","SFID":"0E"}])j"},
      {acptCardInfo, 0x1234, R"j([{"URL":"http://x","FID":"01 1C","SFID":"34"}])j"},
  };
  for (const OptionCase& c : options) {
    card.Extra = c.extra;
    EXPECT_EQ(Array([&](Value& array, RFIDJsonAllocator& a) {
                RFIDJson_WriteAccessControlOption(&card, array, a, c.type);
              }),
              c.expected);
  }
  TRFIDAccessControlOption ca{};
  ca.Version = 2;
  // An identifier without a known name. The name part stays empty, but the space and the brackets
  // remain, which gives " (1.2.3)".
  ca.Data1 = BinText("1.2.3");
  ca.Extra = 1;
  EXPECT_EQ(Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteAccessControlOption(&ca, array, a, acptCA); }),
            R"j([{"Version":2,"Scheme":" (1.2.3)","KeyAlgorithm":"","ChipIndividual":true}])j");
  // The same option written for another type: CAR takes the place of KeyAlgorithm, and
  // ChipIndividual is gone although Extra is still 1.
  EXPECT_EQ(Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteAccessControlOption(&ca, array, a, acptTA); }),
            R"j([{"Version":2,"Scheme":" (1.2.3)","CAR":""}])j");

  static const uint8_t sector[] = {1, 2, 3};
  uint64_t slots[] = {Slot(&ca)};
  RFIDList list = List(slots);
  TRFIDAccessControlInfo info{};
  info.Status = 1;
  info.AccessControlOptions = &list;
  // The index is written as a signed number, so 0xFFFFFFFF comes out as -1.
  info.ActiveOptionIdx = 0xFFFFFFFFu;
  // A sector identifier's result code is its block's Type word.
  info.Data1 = Bin(sector, 3, kRFIDStatusNotAvailable, 1);
  // A block of length 0 is still written as an object, with "Data":null. Its Type of 1 gives the
  // "Status":1 that the acptRI row expects.
  info.Data2 = Bin(sector, 0, 1, 0);
  // All rows use the same info, so differences in the text come from the type and the status
  // alone. Only acptRI and acptTA show the two data blocks, and the unavailable acptPACE control
  // is cut down to Type and Status although its options and data are set.
  struct Case {
    uint32_t type;
    uint32_t status;
    const char* expected;
  } cases[] = {
      {acptBAC, 1, R"j([{"Type":1,"Status":1,"AccessControlOptions":[{"Version":2,"Scheme":" (1.2.3)","KeyAlgorithm":""}],)j"
                   R"j("ActiveOptionIdx":-1}])j"},
      {acptRI, 1, R"j([{"Type":6,"Status":1,"AccessControlOptions":[{"Version":2,"Scheme":" (1.2.3)","KeyAlgorithm":""}],)j"
                  R"j("ActiveOptionIdx":-1,"SectorID1":{"Status":18446744071562133506,"Data":"AQID"},)j"
                  R"j("SectorID2":{"Status":1,"Data":null}}])j"},
      {acptTA, 1, R"j([{"Type":4,"Status":1,"AccessControlOptions":[{"Version":2,"Scheme":" (1.2.3)","CAR":""}],)j"
                  R"j("ActiveOptionIdx":-1,"Challenge":{"Data":"AQID"},"HashValue":{"Data":null}}])j"},
      {acptPACE, kRFIDStatusNotAvailable, R"j([{"Type":2,"Status":2147549186}])j"},
  };
  for (const Case& c : cases) {
    info.Type = c.type;
    info.Status = c.status;
    EXPECT_EQ(Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteAccessControl(&info, array, a); }),
              c.expected);
  }
}

// --- Security objects and PKI ---

TEST(ChipJsonPki, SecurityObjectWithoutFile) {
  RFIDList signers{};
  TRFIDSecurityObject object{};
  object.Version = 3;
  object.ObjectType = BinText("2.23.136.1.1.1");
  object.SignerInfos = &signers;
  const std::string text =
      Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteSecurityObject(&object, array, a); });
  // Without a file the reference is 0xFFFFFFFF, written unsigned as 4294967295. The index of an
  // access control holds the same bits but is written as -1.
  EXPECT_NE(text.find(R"j("FileReference":4294967295,"SignerInfos":[]}])j"), std::string::npos) << text;
  TRFIDDataFile file{};
  file.Type = 21;
  object.FileReference = &file;
  EXPECT_NE(Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteSecurityObject(&object, array, a); })
                .find(R"j("FileReference":21)j"),
            std::string::npos);
}

// Mostly unset records, to show which members stay when there is nothing to write: numbers as 0,
// algorithms as empty strings and binary data as null, while null pointers such as Issuer and
// Validity leave no member.
TEST(ChipJsonPki, SignerInfoAndCertificate) {
  RFIDList emptyList{};
  RFIDCrlEx crl{};
  crl.Version = 1;
  crl.SignatureAlgorithm = Str("1.2.840.113549.1.1.11");
  crl.ThisUpdate = Str("230101000000Z");
  RFIDList revoked{};
  // The list of revoked certificates is set so that the last check means something: the CRL must
  // not show it even then.
  crl.RevokedCertificates = &revoked;
  TRFIDRevocationInfo entry{};
  entry.Owner_CRL = &crl;
  // A text item without a text gives an empty object for RevocationDate. The NextUpdate of the
  // CRL, which is never set, still shows its Status and Type.
  entry.RevocationDate = Str(nullptr);
  RFIDCertificateEx certificate{};
  certificate.Origin = 2;
  certificate.Type = 3;
  certificate.RevocationInfo = &entry;
  uint64_t chain[] = {Slot(&certificate)};
  RFIDList chainList = List(chain);
  RFIDSignerInfoEx signer{};
  signer.Version = 1;
  signer.SignedAttributes = &emptyList;
  signer.UnsignedAttributes = &emptyList;
  signer.CertificateChain = &chainList;
  const std::string text = Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteSignerInfo(&signer, array, a); });
  // SerialNumber directly after Version shows that a missing issuer is left out, not written as
  // null.
  EXPECT_EQ(text.rfind(R"j([{"Version":1,"SerialNumber":{"Length":0,"Status":0,"Type":0,"Data":null},)j", 0), 0u) << text;
  EXPECT_NE(text.find(R"j("SignedAttributes":[],"SignatureAlgorithm":"",)j"), std::string::npos);
  EXPECT_NE(text.find(R"j("UnsignedAttributes":[],"PA_Status":0,"CertificateChain":[{"Origin":2,"Type":3,"FileName":{},)j"
                      R"j("PA_Status":0,"RevocationInfo":{"CertificateSerialNumber":null,"RevocationDate":{},)j"
                      R"j("Owner_CRL":{"FileName":{"Status":0,"Type":0},"PA_Status":0,"Version":1,)j"
                      R"j("SignatureAlgorithm":"RSASSA-PKCS1-v1_5 with SHA256 (1.2.840.113549.1.1.11)",)j"
                      R"j("ThisUpdate":{"Status":1,"Type":0,"Data":"230101000000Z"},"NextUpdate":{"Status":0,"Type":0}}},)j"
                      R"j("Version":0,"SerialNumber":null,"SignatureAlgorithm":"","SubjectPKAlgorithm":""}],)j"
                      R"j("DataToHash":null}])j"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("RevokedCertificates"), std::string::npos);
}

TEST(ChipJsonPki, NamesAttributesAndExtensions) {
  TRFIDAttributeName attribute{Str("2.5.4.3"), Str("CSCA")};
  uint64_t slots[] = {Slot(&attribute)};
  RFIDList attributes = List(slots);
  // These two bytes are written as "MAA=" in base64, which is what the checks on the name and the
  // extension look for.
  static const uint8_t der[] = {0x30, 0x00};
  TRFIDDistinguishedName name{};
  name.Data = Bin(der, 2);
  name.FriendlyName = Str("CN=CSCA");
  name.Attributes = &attributes;
  TRFIDValidity validity{Str("200101000000Z"), Str("300101000000Z")};
  RFIDAttributeData extension{};
  extension.Type = Str("2.5.29.19");
  extension.Data = Bin(der, 2);
  uint64_t extensionSlots[] = {Slot(&extension)};
  RFIDList extensions = List(extensionSlots);
  RFIDCertificateEx certificate{};
  certificate.Issuer = &name;
  certificate.Validity = &validity;
  certificate.FileName = Str("ds.cer");
  certificate.Extensions = &extensions;
  const std::string text =
      Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteCertificate(&certificate, array, a); });
  EXPECT_NE(text.find(R"j("FileName":{"Data":"ds.cer"})j"), std::string::npos);
  // The pattern stops right after the start of Type, because the display name in front of the
  // attribute's identifier is not fixed by this test. The checks on the extension leave out its
  // name in the same way.
  EXPECT_NE(text.find(R"j("Issuer":{"Data":"MAA=","FriendlyName":{"Status":1,"Type":0,"Data":"CN=CSCA"},)j"
                      R"j("Attributes":[{"Type":")j"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"j("Value":{"Status":1,"Type":0,"Data":"CSCA"}}]},"Validity":{"NotBefore":{"Status":1,"Type":0,)j"
                      R"j("Data":"200101000000Z"},"NotAfter":{"Status":1,"Type":0,"Data":"300101000000Z"}},)j"),
            std::string::npos);
  EXPECT_NE(text.find(R"j("Extensions":[{"Type":")j"), std::string::npos);
  EXPECT_NE(text.find(R"j((2.5.29.19)","Data":"MAA="}])j"), std::string::npos);
}

// --- Seals ---

TEST(ChipJsonSeals, BinarySeal) {
  static const uint8_t bytes[] = {'a', 'b'};
  RFIDSealFeature first{}, third{};
  first.Type = 1;
  first.Data = Bin(bytes, 2);
  third.Type = 3;
  // The null entry in the middle counts towards FeatureCount but is skipped by the writer. Three
  // slots give two elements, and the one after the gap must not be lost.
  RFIDSealFeature* features[] = {&first, nullptr, &third};
  RFIDVisibleSeal seal{};
  seal.Type = 0xDC;
  seal.Version = 3;
  seal.IssuingCountry = Str("UTO");
  seal.Signer = Str("XX");
  // The length decides whether a text is written, not the pointer: Signer is missing from the
  // expected text.
  seal.Signer.Length = 0;  // left out although its text is set
  seal.FeatureCount = 3;
  seal.Features = features;
  EXPECT_EQ(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteVDS(&seal, o, a); }),
            R"j({"Type":220,"Version":3,"IssuingCountry":"UTO","FeatureRef":0,"DocType":0,"DocFeatures":[)j"
            R"j({"Type":1,"Data":{"Length":2,"Status":1,"Type":0,"Data":"YWI="}},)j"
            R"j({"Type":3,"Data":{"Length":0,"Status":0,"Type":0,"Data":null}}],)j"
            R"j("Signature":{"Length":0,"Status":0,"Type":0,"Data":null}})j");
}

// The message is a text that holds JSON. It is put into the output as nested JSON only if the
// whole text is one valid value within the limits. Otherwise the Message member is left out and
// the rest of the seal is still written.
TEST(ChipJsonSeals, NonConstrainedSealMessage) {
  // The example seal of the VDS-NC guidelines (proof of vaccination header).
  static const char kMessage[] =
      R"j({"uvci":"U32870","pid":{"n":"Smith Bill","dob":"1990-01-02","sex":"M","i":"A1234567Z","ai":"L4567890Z"},)j"
      R"j("ve":[{"des":"XM68M6","nam":"Comirnaty","dis":"RA01.0","vd":[{"dvc":"2021-03-03","seq":1,"ctr":"AUS",)j"
      R"j("adm":"RedCross Vaccination Center","lot":"VC35679","dvn":"2021-03-24"}]}]})j";
  // A hundred levels are well over the limit. The exact border is checked further down.
  std::string deep(100, '[');
  deep += std::string(100, ']');
  // Rejected are a value followed by other characters, an empty text, two values in a row, too
  // deep nesting and a null text. Spaces around a single value are accepted, and the value need
  // not be an object.
  struct Case {
    const char* message;
    bool nested;
  } cases[] = {{kMessage, true}, {"{\"a\":1} x", false}, {"", false}, {"{\"a\":1}{\"b\":2}", false},
               {deep.c_str(), false}, {"  [1, 2]  ", true}, {nullptr, false}};
  for (const Case& c : cases) {
    RFIDVisibleSealNC seal{};
    seal.Type = Str("icao.vacc");
    seal.Version = 1;
    seal.Message = Str(c.message);
    const std::string text = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteVDSNC(&seal, o, a); });
    EXPECT_EQ(text.find("\"Message\"") != std::string::npos, c.nested) << (c.message ? c.message : "null");
    // Checked for every row, so that a rejected message does not cut off the members after it.
    EXPECT_NE(text.find(R"j("Signature":{"Length":0,"Status":0,"Type":0,"Data":null},"Certificate":)j"), std::string::npos);
  }
  // The limits: 64 levels of nesting parse, 65 do not; a message of 1 MiB
  // parses, one byte more does not.
  struct Limit {
    std::string message;
    bool nested;
  } limits[] = {
      {std::string(64, '[') + std::string(64, ']'), true},
      {std::string(65, '[') + std::string(65, ']'), false},
      {"\"" + std::string(kRFIDSealMessageMaxBytes - 2, 'a') + "\"", true},
      {"\"" + std::string(kRFIDSealMessageMaxBytes - 1, 'a') + "\"", false},
      {"[1,\"\xFF\xFE\"]", true},  // not UTF-8: copied as it is
  };
  for (const Limit& c : limits) {
    RFIDVisibleSealNC limited{};
    // Str is given a pointer into the string of the row, which lives in the array for the whole
    // loop.
    limited.Message = Str(c.message.c_str());
    const std::string text = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteVDSNC(&limited, o, a); });
    EXPECT_EQ(text.find("\"Message\"") != std::string::npos, c.nested) << c.message.size();
  }
  // The rows above follow the constant for the size, so they would still pass if it changed. These
  // two lines fix the actual values: 1048576 bytes and 64 levels.
  EXPECT_EQ(kRFIDSealMessageMaxBytes, size_t{1} << 20);
  EXPECT_EQ(kRFIDSealMessageMaxDepth, 64u);

  RFIDVisibleSealNC seal{};
  seal.Message = Str(kMessage);
  const std::string text = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteVDSNC(&seal, o, a); });
  // The brace right after the name shows that the message is nested and not written as a quoted
  // string. The next check shows that a number inside it stays a number.
  EXPECT_NE(text.find(R"j("Message":{"uvci":"U32870","pid":{"n":"Smith Bill",)j"), std::string::npos) << text;
  EXPECT_NE(text.find(R"j("seq":1,"ctr":"AUS")j"), std::string::npos);
}

}  // namespace
