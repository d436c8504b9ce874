// The schema-version-4 report over synthetic transactions: the frame and
// the page loop, the document information, the optical, electronic, seal
// and combined checks, and the well-formedness of every report.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <tinyxml2.h>
#include <unistd.h>

#include "reports/CheckTransactionReportV4.h"
#include "reports/FakeReportHost.h"
#include "reports/ReportFixtures.h"

namespace reports {
namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// Runs a shell command and returns its standard output.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

std::string tempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("report_v4_") + std::to_string(getpid()) + "_" + name))
      .string();
}

// A two-page identity card read with its chip: both pages have images, the
// front its MRZ, document position and candidate, the back a seal barcode.
struct Scene {
  test::Fixture f;
  test::FakeReportHost host;
  test::PointerList list;
  TRFID_Session_Access* session = nullptr;
  TRFIDDataFile* dg1File = nullptr;
  TListVerifiedFields* lexical = nullptr;
  TStatusResult* status = nullptr;
  uint8_t fileImage[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

  void add(TResultContainer* c, bool stored = true) {
    if (stored) host.containers.push_back(c);
    list.items.push_back(c);
  }

  void pages() {
    for (uint32_t page = 0; page < 2; ++page) {
      static TRawImageContainer raw;
      add(f.container(1, &raw, sizeof raw, page, 6));
      add(f.container(2, fileImage, sizeof fileImage, page, 6));
      add(f.container(85, f.position(0), sizeof(TDocumentPosition), page));
    }
  }

  void front() {
    add(f.container(3,
                    f.textFields({{0, "IPZ"},
                                  {1, "D<<"},
                                  {12, "F"},
                                  {11, "DEUTSCH"},
                                  {2, "L898902C3"},
                                  {8, "ERIKSSON"},
                                  {9, "ANNA MARIA"},
                                  {5, "740812"},
                                  {36, "ZE184226B<<<<<"},
                                  {51, "I<UTOL898902C36<<<<<<<<<<<<<<<^7408122F1204159UTO<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<"}}),
                    1, 0));
    add(f.container(9, f.candidate(0x00120012, "Utopia - Id Card", "UTO", "2012"), sizeof(TOneCandidate), 0));
  }

  void lexicalResult() {
    lexical = f.lexical({{3, "15.04.2012", "15.04.2012", "15.04.2012", nullptr, {1, 1, 0, 0, 1, 1}},
                         {5, "12.08.1974", "12.08.1974", "12.08.1974", nullptr, {1, 1, 0, 0, 1, 1}},
                         {9, "ANNA MARIA", "ANNA MARIE", "ANNA MARIA", nullptr, {1, 0, 0, 0, 4, 1}},
                         {84, "6", nullptr, nullptr, nullptr, {1}},
                         {80, "6", nullptr, nullptr, nullptr, {0}},
                         {82, "9", nullptr, nullptr, nullptr, {1}},
                         {81, "2", nullptr, nullptr, nullptr, {1}}},
                        "dd.mm.yyyy");
    add(f.container(15, lexical, sizeof(TListVerifiedFields), 0));
  }

  void chip(uint32_t processTime = 2500) {
    session = f.make<TRFID_Session_Access>();
    session->SDKVersion = (3u << 16) | 2u;
    session->DriverVersion[3] = 1;
    session->DriverVersion[2] = 2;
    session->DriverVersion[1] = 3;
    session->DriverVersion[0] = 4;
    session->FirmwareVersion = 0x0105;
    session->ProcessTime = processTime;
    session->RootFiles = f.list({f.chipFile(200, nullptr, 300)});
    TRFIDDataFile* dg1 = dg1File = f.chipFile(1, f.dg1(), 200);
    dg1->DocFields_Text = f.fieldArray<TDocVisualExtendedField>(2);
    dg1->DocFields_Text->Fields[0].FieldType = 8;
    dg1->DocFields_Text->Fields[0].Buf_Text = f.text("ERIKSSON");
    dg1->DocFields_Text->Fields[1].FieldType = 9;
    dg1->DocFields_Text->Fields[1].Buf_Text = f.text("ANNA MARIE");
    auto* app = f.make<TRFIDApplication>();
    TRFIDDataFile* dg3 = f.chipFile(3, f.make<uint64_t>(), 1000);
    app->Files = f.list({dg1, dg3, f.chipFile(21, nullptr, 0)});
    session->Applications = f.list({app});
    add(f.container(104, f.chipData(session), sizeof(TDocBinaryInfo), 0));
  }

  void seal(int32_t vds, uint32_t page = 1) {
    status = f.status(vds);
    add(f.container(33, status, sizeof(TStatusResult), 0));
    add(f.container(5, f.barcodes(test::Fixture::vdsPayload()), sizeof(TDocBarCodeInfo), page));
  }

  void fullCard() {
    pages();
    front();
    lexicalResult();
    chip();
    seal(1);
    add(f.container(6, f.graphics({{201, f.image(8, 10)}}), sizeof(TDocGraphicsInfo), 0));
    TAuthenticityCheckList* checks =
        f.checks({f.check(2, 1, {f.feature(1, 0, {0, 0, 10, 10})}), f.check(2, 0, {f.feature(0, 0, {0, 0, 5, 5})}),
                  f.check(1024, 1, {f.ident(1, 6, 3), f.ident(1, 6, 4)}), f.check(0x20000, 1, {})});
    add(f.container(20, checks, sizeof(TAuthenticityCheckList), 0));
  }

  // The report text, null when the writer refused.
  std::unique_ptr<char[]> write(int32_t minor = 3, uint32_t flags = 0) {
    char* out = nullptr;
    if (!writeCheckTransactionReportV4(host, list.get(), &out, flags, minor)) return nullptr;
    return std::unique_ptr<char[]>(out);
  }
};

// The parsed report, checked by xmllint on the way.
struct Parsed {
  XMLDocument doc;
  explicit Parsed(const char* text) {
    EXPECT_NE(text, nullptr);
    if (text == nullptr) return;
    const std::string path = tempPath("report.xml");
    std::ofstream(path) << text;
    EXPECT_EQ(run("xmllint --noout " + path + " 2>&1; echo $?"), "0\n") << "the report is well-formed XML";
    std::remove(path.c_str());
    EXPECT_EQ(doc.Parse(text), tinyxml2::XML_SUCCESS);
  }
  XMLElement* root() { return doc.RootElement(); }
  std::vector<XMLElement*> documentChecks() {
    std::vector<XMLElement*> out;
    XMLElement* checks = root()->FirstChildElement("ct:Checks")->FirstChildElement("ct:DocumentChecks");
    for (XMLElement* e = checks->FirstChildElement("dc:DocumentCheck"); e; e = e->NextSiblingElement("dc:DocumentCheck"))
      out.push_back(e);
    return out;
  }
};

// The element at a path of child names, null when one is missing.
XMLElement* at(XMLElement* e, std::initializer_list<const char*> path) {
  for (const char* name : path) {
    if (e == nullptr) return nullptr;
    e = e->FirstChildElement(name);
  }
  return e;
}

std::string textAt(XMLElement* e, std::initializer_list<const char*> path) {
  XMLElement* found = at(e, path);
  return found != nullptr && found->GetText() != nullptr ? found->GetText() : "";
}

TEST(CheckTransactionReportV4, EmptyStoreGivesTheHeaderOnly) {
  Scene s;
  s.host.result = 0;
  auto text = s.write();
  Parsed report(text.get());
  XMLElement* root = report.root();
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->Name(), "ct:CheckTransaction");
  EXPECT_STREQ(root->Attribute("schemaVersion"), "1");
  EXPECT_EQ(std::string(text.get()).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  EXPECT_TRUE(report.documentChecks().empty());
  EXPECT_EQ(root->FirstChildElement("ct:ErrorCode"), nullptr);
  EXPECT_EQ(textAt(root, {"ct:SystemInformation", "ct:Version"}), "8.4");
  EXPECT_EQ(textAt(root, {"ct:TransactionID"}), "00000000-0000-0000-0000-000000000000");
  s.host.version.clear();
  s.host.result = 26;
  auto second = s.write();
  Parsed again(second.get());
  EXPECT_EQ(at(again.root(), {"ct:SystemInformation", "ct:Version"}), nullptr);
  EXPECT_EQ(textAt(again.root(), {"ct:ErrorCode"}), "26");
}

TEST(CheckTransactionReportV4, RefusalsAndThePageIndex) {
  Scene s;
  s.pages();
  EXPECT_FALSE(writeCheckTransactionReportV4(s.host, s.list.get(), nullptr, 0, 3));
  s.host.connected = false;
  char* out = reinterpret_cast<char*>(&s);
  EXPECT_FALSE(writeCheckTransactionReportV4(s.host, s.list.get(), &out, 0, 3));
  EXPECT_EQ(out, nullptr);
  s.host.connected = true;
  s.host.page = 7;
  EXPECT_NE(s.write(), nullptr);
  EXPECT_EQ(s.host.page, 7);
  s.host.throwOnPage = 1;
  out = nullptr;
  EXPECT_ANY_THROW(writeCheckTransactionReportV4(s.host, s.list.get(), &out, 0, 3));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(s.host.page, 7) << "restored after an exception";
}

TEST(CheckTransactionReportV4, PagesRunWithoutGaps) {
  Scene s;
  static TRawImageContainer raw;
  s.add(s.f.container(1, &raw, sizeof raw, 0));
  s.add(s.f.container(1, &raw, sizeof raw, 2));
  auto text = s.write();
  Parsed report(text.get());
  EXPECT_EQ(report.documentChecks().size(), 1u);
}

TEST(CheckTransactionReportV4, MinorVersionSwitch) {
  const struct {
    int32_t minor;
    const char* version;
    const char* electronic;
    bool check;
  } rows[] = {{2, "1", "1", false}, {3, "2", "3", true}, {4, "2", "3", true}, {-1, "2", "3", true}};
  for (const auto& r : rows) {
    Scene s;
    s.fullCard();
    auto text = s.write(r.minor);
    Parsed report(text.get());
    const auto checks = report.documentChecks();
    ASSERT_EQ(checks.size(), 2u) << r.minor;
    for (XMLElement* check : checks) {
      EXPECT_STREQ(check->Attribute("schemaVersion"), r.version);
      EXPECT_STREQ(check->FirstChildElement("dco:OpticalCheck")->Attribute("schemaVersion"), r.version);
      EXPECT_STREQ(check->FirstChildElement("dce:ElectronicCheck")->Attribute("schemaVersion"), r.electronic)
          << "a chip session gives an electronic check on every page";
    }
    EXPECT_EQ(checks[0]->FirstChildElement("dc:Check") != nullptr, r.check) << r.minor;
    XMLElement* mrzChecks = at(checks[0], {"dco:OpticalCheck", "dco:Checks"});
    EXPECT_EQ(mrzChecks->FirstChildElement("dco:MRZComplianceCheck") != nullptr, r.check);
    EXPECT_EQ(mrzChecks->FirstChildElement("dco:MRZConsistencyCheck") == nullptr, r.check);
    EXPECT_STREQ(checks[1]->FirstChildElement("dcs:SealCheck")->Attribute("schemaVersion"), r.version);
    EXPECT_STREQ(checks[1]->FirstChildElement("dcc:CombinedCheck")->Attribute("schemaVersion"), r.version);
    EXPECT_EQ(checks[0]->FirstChildElement("dcs:SealCheck"), nullptr);
    EXPECT_EQ(s.host.page, 0);
  }
}

TEST(CheckTransactionReportV4, DocumentInformation) {
  Scene s;
  s.fullCard();
  auto text = s.write();
  Parsed report(text.get());
  XMLElement* document = report.documentChecks()[0]->FirstChildElement("dc:Document");
  XMLElement* optical = document->FirstChildElement("dc:OpticalDocument");
  EXPECT_EQ(textAt(optical, {"dc:DocumentType"}), "IP");
  EXPECT_EQ(textAt(optical, {"dc:IssuingState"}), "D");
  EXPECT_EQ(textAt(optical, {"dc:Nationality"}), "D");
  EXPECT_EQ(textAt(optical, {"dc:Gender"}), "female");
  EXPECT_EQ(textAt(optical, {"dc:DateOfExpiry"}), "2012-04-15");
  EXPECT_EQ(textAt(optical, {"dc:YearOfBirth"}), "1974");
  EXPECT_EQ(textAt(optical, {"dc:DocumentDetails", "dc:DateOfBirth"}), "740812") << "the MRZ text unchanged";
  EXPECT_EQ(textAt(optical, {"dc:DocumentDetails", "dc:OptionalData"}), "ZE184226B");
  EXPECT_EQ(textAt(optical, {"dc:DocumentDetails", "dc:MRZ"}).find('^'), std::string::npos);

  XMLElement* electronic = document->FirstChildElement("dc:ElectronicDocument");
  EXPECT_EQ(textAt(electronic, {"dc:DocumentType"}), "P");
  EXPECT_EQ(textAt(electronic, {"dc:IssuingState"}), "UTO");
  EXPECT_EQ(textAt(electronic, {"dc:DateOfExpiry"}), "2012-04-15");
  EXPECT_EQ(textAt(electronic, {"dc:YearOfBirth"}), "1974");
  EXPECT_EQ(textAt(electronic, {"dc:DocumentDetails", "dc:GivenNames"}), "ANNA MARIE");
  EXPECT_EQ(textAt(electronic, {"dc:DocumentDetails", "dc:DateOfBirth"}), "1974-08-12");

  XMLElement* face = document->FirstChildElement("dc:FacialImage");
  ASSERT_NE(face, nullptr);
  EXPECT_STREQ(face->Attribute("imageWidth"), "8");
  EXPECT_STREQ(face->Attribute("imageSize"), "80");
  EXPECT_STREQ(face->Attribute("imageFormat"), "255") << "the default output format is BMP";
  XMLElement* fingerprints = document->FirstChildElement("dc:Fingerprints");
  ASSERT_NE(fingerprints, nullptr) << "a parsed fingerprint group without images gives an empty element";
  EXPECT_TRUE(fingerprints->NoChildren());
  XMLElement* visa = at(document, {"dc:SealDocument", "dc:Visa"});
  ASSERT_NE(visa, nullptr) << "a VDS barcode and a lexical result";
  EXPECT_EQ(visa->FirstChildElement("dc:DocumentType"), nullptr) << "the lexical result has no barcode values";
  EXPECT_STREQ(at(visa, {"dc:Details", "dc:PassportNumber"})->Attribute("present"), "false");
}

TEST(CheckTransactionReportV4, FacialImageDecodesInTheSelectedFormat) {
  const struct {
    const char* extension;
    const char* fileSays;
    const char* code;
  } rows[] = {{".png", "PNG image data", "3"}, {".jpg", "JPEG image data", "0"}, {".bmp", "PC bitmap", "255"}};
  for (const auto& r : rows) {
    Scene s;
    s.pages();
    s.host.selectExtension(r.extension);
    s.add(s.f.container(6, s.f.graphics({{201, s.f.image(16, 12)}}), sizeof(TDocGraphicsInfo), 0));
    auto text = s.write();
    Parsed report(text.get());
    XMLElement* face = at(report.documentChecks()[0], {"dc:Document", "dc:FacialImage"});
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->Attribute("imageFormat"), r.code);
    const std::string b64 = tempPath("face.b64"), bin = tempPath("face.bin");
    std::ofstream(b64) << textAt(face, {"dc:Image"});
    EXPECT_NE(run("base64 -d " + b64 + " > " + bin + " && file -b " + bin).find(r.fileSays), std::string::npos)
        << r.extension;
    std::remove(b64.c_str());
    std::remove(bin.c_str());
  }
}

TEST(CheckTransactionReportV4, OpticalCheck) {
  Scene s;
  s.fullCard();
  s.host.identity.serialNumber = 0x1A;
  auto text = s.write();
  Parsed report(text.get());
  XMLElement* optical = report.documentChecks()[0]->FirstChildElement("dco:OpticalCheck");
  EXPECT_EQ(textAt(optical, {"dco:OpticalCheckReader", "dc:DeviceID"}), "0000001A_NULL");
  EXPECT_EQ(textAt(optical, {"dco:OpticalCheckReader", "dc:Version"}), "Tavrin Virtual");
  XMLElement* series = optical->FirstChildElement("dco:DocumentSeriesIdentification");
  EXPECT_STREQ(series->Attribute("result"), "successful");
  XMLElement* candidate = at(series, {"dco:Candidate", "dco:Document"});
  ASSERT_NE(candidate, nullptr);
  EXPECT_STREQ(candidate->Attribute("generation"), "1");
  EXPECT_STREQ(candidate->Attribute("year"), "2012");
  EXPECT_STREQ(candidate->Attribute("country"), "UTO");
  EXPECT_STREQ(candidate->Attribute("docType"), "IP");
  EXPECT_STREQ(candidate->Attribute("uuid"), "00000000-0000-0000-0000-000000120012");
  EXPECT_NE(at(series, {"dco:Candidate", "dco:IdentifiedBy", "dco:MRZBasedIdentification"}), nullptr);
  EXPECT_EQ(textAt(series, {"dco:Candidate", "dco:IdentifiedBy", "dco:OtherAssistance"}),
            "document bounds result, pattern analysis");

  XMLElement* checks = optical->FirstChildElement("dco:Checks");
  XMLElement* compliance = checks->FirstChildElement("dco:MRZComplianceCheck");
  EXPECT_STREQ(compliance->Attribute("result"), "failed") << "one of two infrared readability checks failed";
  int readability = 0;
  for (XMLElement* e = compliance->FirstChildElement("dco:MRZIRReadabilityCheck"); e;
       e = e->NextSiblingElement("dco:MRZIRReadabilityCheck"))
    ++readability;
  EXPECT_EQ(readability, 2);
  XMLElement* consistency = compliance->FirstChildElement("dco:MRZConsistencyCheck");
  EXPECT_STREQ(consistency->Attribute("result"), "successful") << "an undetermined digit does not lower it";
  EXPECT_STREQ(consistency->FirstChildElement("dco:MRZCheckDigitDocumentNumber")->Attribute("result"), "undetermined");
  EXPECT_STREQ(consistency->FirstChildElement("dco:MRZCheckDigitOptionalData")->Attribute("result"), "not_supported");
  XMLElement* verification = checks->FirstChildElement("dco:SpectrallySelectiveVerification");
  ASSERT_NE(verification, nullptr);
  EXPECT_STREQ(verification->Attribute("result"), "failed");
  EXPECT_STREQ(checks->Attribute("result"), "failed");
  EXPECT_STREQ(report.documentChecks()[0]->FirstChildElement("dc:Check")->Attribute("result"), "failed");

  XMLElement* image = at(optical, {"dco:ScannedImages", "dco:ScannedImage"});
  ASSERT_NE(image, nullptr);
  EXPECT_STREQ(image->Attribute("type"), "vi");
  EXPECT_STREQ(image->Attribute("position"), "front");
  EXPECT_STREQ(at(report.documentChecks()[1], {"dco:OpticalCheck", "dco:ScannedImages", "dco:ScannedImage"})
                   ->Attribute("position"),
               "back");
  EXPECT_EQ(optical->FirstChildElement("dco:ErrorCode"), nullptr);
  EXPECT_EQ(textAt(report.documentChecks()[1], {"dco:OpticalCheck", "dco:ErrorCode"}), "7")
      << "the back has a position but no MRZ";
}

TEST(CheckTransactionReportV4, SeriesIdentificationWithoutCandidate) {
  const struct {
    uint32_t flags;
    const char* result;
  } rows[] = {{0, "undetermined"}, {0x20, "failed"}};
  for (const auto& r : rows) {
    Scene s;
    s.pages();
    auto text = s.write(3, r.flags);
    Parsed report(text.get());
    XMLElement* series = at(report.documentChecks()[0], {"dco:OpticalCheck", "dco:DocumentSeriesIdentification"});
    EXPECT_STREQ(series->Attribute("result"), r.result);
    EXPECT_EQ(series->FirstChildElement("dco:Candidate"), nullptr);
    EXPECT_EQ(report.documentChecks()[0]->FirstChildElement("dc:Check"), nullptr) << "nothing raised the page";
  }
}

TEST(CheckTransactionReportV4, ElectronicCheckTimes) {
  Scene s;
  s.pages();
  s.chip();
  s.host.start = 10000000;
  auto text = s.write();
  Parsed report(text.get());
  XMLElement* electronic = report.documentChecks()[0]->FirstChildElement("dce:ElectronicCheck");
  EXPECT_EQ(textAt(electronic, {"dce:ChipReadingDuration"}), "1.500");
  EXPECT_EQ(textAt(electronic, {"dce:ElectronicCheckDuration"}), "1.000");
  EXPECT_EQ(textAt(electronic, {"dce:StartTime"}), "1970-01-01T00:00:01.000Z");
  EXPECT_EQ(textAt(electronic, {"dce:EndTime"}), "1970-01-01T00:00:03.500Z");
  EXPECT_EQ(textAt(electronic, {"dce:ElectronicCheckSoftware", "dc:Version"}), "3.2");
  EXPECT_EQ(textAt(electronic, {"dce:ElectronicCheckReader", "dc:Version"}), "1.2.3.4");
  EXPECT_EQ(textAt(electronic, {"dce:ElectronicCheckReader", "dc:FirmwareVersion"}), "1.5");
}

TEST(CheckTransactionReportV4, SealCheck) {
  Scene s;
  s.pages();
  s.seal(1);
  s.host.seal = SealTimes{0, 10000000, 25000000};
  auto text = s.write();
  Parsed report(text.get());
  XMLElement* seal = report.documentChecks()[1]->FirstChildElement("dcs:SealCheck");
  ASSERT_NE(seal, nullptr);
  EXPECT_EQ(textAt(seal, {"dcs:Performance", "dcs:StartTime"}), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(textAt(seal, {"dcs:Performance", "dcs:DetectionDuration"}), "1.000000000");
  EXPECT_EQ(textAt(seal, {"dcs:Performance", "dcs:CheckDuration"}), "1.500000000");
  EXPECT_EQ(textAt(seal, {"dcs:Checks", "dcs:Status", "dcs:Result"}), "successful");
  EXPECT_EQ(textAt(seal, {"dcs:Checks", "dcs:Readability", "dcs:PresenceDetection", "dcs:Status", "dcs:Result"}),
            "successful");
  EXPECT_EQ(textAt(seal, {"dcs:Content", "dcs:Data"}), "3ANqJicBAgMEBQYHCAkKCwwNDg8QERIT");
  EXPECT_EQ(seal->FirstChildElement("dcs:Checks")->FirstChildElement("dcs:IntegrityCheck"), nullptr);

  const struct {
    int32_t vds;
    bool written;
    const char* result;
  } rows[] = {{2, false, ""}, {0, true, "failed"}};
  for (const auto& r : rows) {
    Scene t;
    t.pages();
    t.seal(r.vds);
    auto other = t.write();
    Parsed parsed(other.get());
    XMLElement* check = parsed.documentChecks()[1]->FirstChildElement("dcs:SealCheck");
    EXPECT_EQ(check != nullptr, r.written) << r.vds;
    if (check != nullptr) {
      EXPECT_EQ(textAt(check, {"dcs:Checks", "dcs:AuthenticityCheck", "dcs:SignatureCheck", "dcs:Status", "dcs:Result"}),
                r.result);
      EXPECT_EQ(textAt(check, {"dcs:Performance", "dcs:CheckDuration"}), "0.000000000");
    }
  }
}

TEST(CheckTransactionReportV4, TwoSealsAreOneTooMany) {
  Scene s;
  s.pages();
  s.seal(1, 0);
  s.add(s.f.container(5, s.f.barcodes(test::Fixture::vdsPayload()), sizeof(TDocBarCodeInfo), 1));
  auto text = s.write();
  Parsed report(text.get());
  XMLElement* readability = at(report.documentChecks()[1], {"dcs:SealCheck", "dcs:Checks", "dcs:Readability"});
  ASSERT_NE(readability, nullptr);
  EXPECT_EQ(textAt(readability, {"dcs:PresenceDetection", "dcs:Status", "dcs:Result"}), "failed");
  EXPECT_EQ(textAt(readability, {"dcs:Status", "dcs:RelatedDefects"}), "VDS is already present");
  EXPECT_EQ(readability->FirstChildElement("dcs:TechnologyTypeConformance"), nullptr);
  EXPECT_EQ(at(report.documentChecks()[1], {"dcs:SealCheck", "dcs:Content"}), nullptr);
}

TEST(CheckTransactionReportV4, CombinedCheck) {
  Scene s;
  s.fullCard();
  auto text = s.write();
  Parsed report(text.get());
  const auto checks = report.documentChecks();
  EXPECT_EQ(checks[0]->FirstChildElement("dcc:CombinedCheck"), nullptr);
  XMLElement* combined = at(checks[1], {"dcc:CombinedCheck", "dcc:Checks"});
  ASSERT_NE(combined, nullptr);
  EXPECT_STREQ(combined->FirstChildElement("dcc:DateOfExpiryCheck")->Attribute("result"), "successful");
  XMLElement* chip = combined->FirstChildElement("dcc:MRZDG1Check");
  ASSERT_NE(chip, nullptr);
  EXPECT_STREQ(chip->Attribute("result"), "failed");
  XMLElement* mismatch = chip->FirstChildElement("dcc:Mismatch");
  EXPECT_STREQ(mismatch->Attribute("component"), "name");
  EXPECT_EQ(textAt(mismatch, {"dcc:Other"}), "ANNA MARIE");
  XMLElement* visual = combined->FirstChildElement("dcc:MRZvsVIZCheck");
  ASSERT_NE(visual, nullptr) << "two pages without a main-document list";
  EXPECT_STREQ(visual->Attribute("result"), "successful");
  EXPECT_STREQ(combined->Attribute("result"), "failed");
  EXPECT_STREQ(checks[1]->FirstChildElement("dc:Check")->Attribute("result"), "failed")
      << "the combined result raises the last page";
}

TEST(CheckTransactionReportV4, CombinedCheckCases) {
  Scene s;
  s.pages();
  TListVerifiedFields* lex = s.f.lexical({{3, "120415", "130415", nullptr, nullptr, {0, 1, 0, 0, 4, 0}},
                                          {8, "ERIKSSON", nullptr, "ERIKSSON", nullptr, {1, 0, 0, 0, 0, 1}}});
  s.add(s.f.container(15, lex, sizeof(TListVerifiedFields), 0));
  auto* main = s.f.make<TMainDocumentInfo>();
  main->ChildCount = 1;
  main->ChildDocumentsList = s.f.array<TChildDocument>(1);
  main->ChildDocumentsList[0].ID = 77;
  s.add(s.f.container(98, main, sizeof(TMainDocumentInfo), 0));
  s.add(s.f.container(9, s.f.candidate(77, "Card"), sizeof(TOneCandidate), 1));
  auto text = s.write();
  Parsed report(text.get());
  XMLElement* combined = at(report.documentChecks()[1], {"dcc:CombinedCheck", "dcc:Checks"});
  ASSERT_NE(combined, nullptr);
  EXPECT_STREQ(combined->FirstChildElement("dcc:DateOfExpiryCheck")->Attribute("result"), "successful")
      << "bytes 0 and 2 undecided, byte 1 passed";
  EXPECT_STREQ(at(combined, {"dcc:MRZDG1Check", "dcc:Mismatch"})->Attribute("component"), "dateOfExiry");
  EXPECT_NE(combined->FirstChildElement("dcc:TwoSidedIDDocumentCheck"), nullptr);
}

TEST(CheckTransactionReportV4, BadInputGivesAValidReport) {
  Scene s;
  static TRawImageContainer raw;
  s.add(s.f.container(1, &raw, sizeof raw, 0));
  for (uint32_t type : {2u, 3u, 5u, 6u, 9u, 15u, 17u, 18u, 20u, 33u, 85u, 97u, 98u, 104u})
    s.add(s.f.container(type, nullptr, 0, 0));
  s.add(s.f.container(6, s.f.graphics({{201, s.f.image(0, 4)}, {202, TRawImageContainer{}}}), 8, 0));
  auto* session = s.f.make<TRFID_Session_Access>();
  s.add(s.f.container(104, s.f.chipData(session), 8, 0));
  TAuthenticityCheckList* checks = s.f.checks({nullptr, s.f.check(1, 1, {}), s.f.check(1024, 0, {nullptr})});
  s.add(s.f.container(20, checks, 8, 0));
  for (int32_t minor : {2, 3}) {
    auto text = s.write(minor);
    Parsed report(text.get());
    ASSERT_EQ(report.documentChecks().size(), 1u);
    XMLElement* document = report.documentChecks()[0]->FirstChildElement("dc:Document");
    EXPECT_NE(at(document, {"dc:OpticalDocument", "dc:DocumentDetails"}), nullptr);
    EXPECT_EQ(document->FirstChildElement("dc:FacialImage"), nullptr);
    EXPECT_EQ(document->FirstChildElement("dc:ElectronicDocument"), nullptr) << "no applications";
    EXPECT_NE(report.documentChecks()[0]->FirstChildElement("dce:ElectronicCheck"), nullptr);
  }
  char* out = nullptr;
  ASSERT_TRUE(writeCheckTransactionReportV4(s.host, nullptr, &out, 0, 3));
  Parsed nullList(out);
  delete[] out;
}

// Field texts with markup, control characters, escape sequences, invalid
// UTF-8 and 200 kB of them: the report stays well-formed (xmllint), and each
// text and attribute holds the value with only what XML forbids replaced.
TEST(CheckTransactionReportV4, HostileFieldTextsGiveAWellFormedReport) {
  for (const test::HostileText& h : test::hostileTexts()) {
    SCOPED_TRACE(h.name);
    Scene s;
    s.pages();
    s.add(s.f.container(3, s.f.textFields({{0, "I" + h.value}, {8, h.value}, {9, h.value}}), 1, 0));
    s.add(s.f.container(9, s.f.candidate(0x00120012, h.value.c_str(), "UTO", "2012"), sizeof(TOneCandidate), 0));
    s.chip();
    s.dg1File->DocFields_Text->Fields[0].Buf_Text = s.f.text(h.value);
    s.dg1File->DocFields_Text->Fields[1].Buf_Text = s.f.text(h.value);
    auto text = s.write();
    Parsed report(text.get());
    ASSERT_FALSE(report.documentChecks().empty());
    XMLElement* check = report.documentChecks()[0];
    XMLElement* document = check->FirstChildElement("dc:Document");
    EXPECT_EQ(textAt(document, {"dc:OpticalDocument", "dc:DocumentDetails", "dc:Surname"}), h.reported);
    EXPECT_EQ(textAt(document, {"dc:OpticalDocument", "dc:DocumentDetails", "dc:GivenNames"}), h.reported);
    EXPECT_EQ(textAt(document, {"dc:ElectronicDocument", "dc:DocumentDetails", "dc:Surname"}), h.reported);
    EXPECT_EQ(textAt(document, {"dc:ElectronicDocument", "dc:DocumentDetails", "dc:GivenNames"}), h.reported);
    XMLElement* candidate =
        at(check, {"dco:OpticalCheck", "dco:DocumentSeriesIdentification", "dco:Candidate", "dco:Document"});
    ASSERT_NE(candidate, nullptr);
    ASSERT_NE(candidate->Attribute("docType"), nullptr);
    EXPECT_EQ(std::string(candidate->Attribute("docType")), h.typeAttribute);
  }
}

TEST(CheckTransactionReportV4, TwoReportsDifferOnlyInTheirIdentifiers) {
  Scene s;
  s.fullCard();
  auto first = s.write();
  auto second = s.write();
  auto strip = [](std::string text) {
    const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    const std::regex date("<ct:Date>[^<]*</ct:Date>");
    return std::regex_replace(std::regex_replace(text, guid, "G"), date, "D");
  };
  EXPECT_EQ(strip(first.get()), strip(second.get()));
  EXPECT_NE(std::string(first.get()), std::string(second.get()));
}

}  // namespace
}  // namespace reports
