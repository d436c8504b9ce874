// The schema-version-2 report over synthetic transactions: the frame and
// its error code, the document information, the optical, electronic and
// combined checks, bad input, and the well-formedness of every report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <tinyxml2.h>
#include <unistd.h>

#include "dochelpers/codecs/base64_text.h"
#include "reports/CheckTransactionReportV2.h"
#include "reports/FakeReportHost.h"
#include "reports/ReportFixtures.h"
#include "Scratch.h"

namespace reports {
namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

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
  return (std::filesystem::temp_directory_path() / (std::string("report_v2_") + std::to_string(getpid()) + "_" + name))
      .string();
}

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
  }
  ~ScopedEnv() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
    tzset();
  }
  void set(const std::string& value) {
    setenv(name_, value.c_str(), 1);
    tzset();
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// The local date `days` from today as the lexical analysis writes it.
std::string localDate(int days, const char* format) {
  const time_t when = std::time(nullptr) + static_cast<time_t>(days) * 86400;
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// One transaction's containers, handed to the writer as a flat list (the
// records are copied as the main library's entry copies them).
struct Scene {
  test::Fixture f;
  test::FakeReportHost host;
  std::vector<TResultContainer> records;
  TRFID_Session_Access* session = nullptr;
  TRFIDApplication* app = nullptr;
  TRFIDDataFile* dg1File = nullptr;

  void add(uint32_t type, void* buffer, uint32_t page = 0, uint32_t light = 0) {
    records.push_back(*f.container(type, buffer, 1, page, light));
  }

  void text(const std::vector<std::pair<uint32_t, std::string>>& fields, uint32_t type = 3) {
    add(type, f.textFields(fields));
  }

  void lexical(const std::vector<test::Fixture::Verified>& entries, const char* format = "dd.mm.yyyy") {
    add(15, f.lexical(entries, format));
  }

  void candidate(const char* name, uint32_t rfidPresence = 0) {
    TOneCandidate* c = f.candidate(0x00120012, name);
    c->RFID_Presence = rfidPresence;
    add(9, c);
  }

  void checks(const std::vector<TAuthenticityCheckResult*>& list) { add(20, f.checks(list)); }

  // A chip session with one application holding the specimen's DG1 and
  // the given further files.
  void chip(std::vector<const void*> files = {}, RFIDMrzData* dg1 = nullptr) {
    session = f.make<TRFID_Session_Access>();
    session->SDKVersion = (3u << 16) | 2u;
    session->DriverVersion[3] = 1;
    session->DriverVersion[2] = 2;
    session->DriverVersion[1] = 3;
    session->DriverVersion[0] = 4;
    session->FirmwareVersion = 0x0105;
    session->ProcessTime = 1500;
    dg1File = f.chipFile(1, dg1 != nullptr ? dg1 : f.dg1(), 0);
    files.insert(files.begin(), dg1File);
    app = f.make<TRFIDApplication>();
    app->Files = f.list(files);
    session->Applications = f.list({app});
    add(104, f.chipData(session));
  }

  std::unique_ptr<char[]> write(uint32_t flags = 0) {
    char* out = nullptr;
    const TResultContainerList list{static_cast<uint32_t>(records.size()), records.empty() ? nullptr : records.data()};
    if (!writeCheckTransactionReportV2(host, &list, &out, flags)) return nullptr;
    return std::unique_ptr<char[]>(out);
  }
};

// The parsed report, checked by xmllint on the way.
struct Parsed {
  XMLDocument doc;
  std::string text;
  explicit Parsed(const std::unique_ptr<char[]>& report) {
    EXPECT_NE(report, nullptr);
    if (report == nullptr) return;
    text = report.get();
    const std::string path = tempPath("report.xml");
    std::ofstream(path) << text;
    EXPECT_EQ(run("xmllint --noout " + path + " 2>&1; echo $?"), "0\n") << "the report is well-formed XML";
    std::remove(path.c_str());
    EXPECT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
  }
  XMLElement* transaction() {
    return doc.RootElement() != nullptr ? doc.RootElement()->FirstChildElement("ct:CheckTransaction") : nullptr;
  }
  XMLElement* check() {
    XMLElement* t = transaction();
    XMLElement* checks = t != nullptr ? t->FirstChildElement("ct:DocumentChecks") : nullptr;
    return checks != nullptr ? checks->FirstChildElement("dc:DocumentCheck") : nullptr;
  }
};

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

std::string attribute(XMLElement* e, const char* name) {
  return e != nullptr && e->Attribute(name) != nullptr ? e->Attribute(name) : "<none>";
}

std::vector<XMLElement*> children(XMLElement* e, const char* name) {
  std::vector<XMLElement*> out;
  for (XMLElement* c = e != nullptr ? e->FirstChildElement(name) : nullptr; c; c = c->NextSiblingElement(name))
    out.push_back(c);
  return out;
}

// The texts of the children of an element, in order.
std::vector<std::string> childNames(XMLElement* e) {
  std::vector<std::string> out;
  for (XMLElement* c = e != nullptr ? e->FirstChildElement() : nullptr; c; c = c->NextSiblingElement())
    out.push_back(c->Name());
  return out;
}

XMLElement* optical(Parsed& p, const char* half = "dco:BasicOpticalCheckInformation") {
  return at(p.check(), {"dco:OpticalCheckInformation", half});
}
XMLElement* opticalCheck(Parsed& p, const char* name) { return at(optical(p), {"dco:CheckResults", name}); }
XMLElement* electronic(Parsed& p, const char* half = "dce:BasicElectronicCheckInformation") {
  return at(p.check(), {"dce:ElectronicCheckInformation", half});
}
XMLElement* chipCheck(Parsed& p, const char* name) { return at(electronic(p), {"dce:CheckResults", name}); }
XMLElement* basicInfo(Parsed& p, const char* part) {
  return at(p.check(), {"dc:DocumentInformation", "dc:BasicDocumentInformation", part});
}
XMLElement* extendedInfo(Parsed& p, const char* part) {
  return at(p.check(), {"dc:DocumentInformation", "dc:ExtendedDocumentInformation", part});
}

TEST(CheckTransactionReportV2, EmptyListGivesTheFullFrame) {
  Scene s;
  Parsed p(s.write());
  ASSERT_NE(p.check(), nullptr);
  // The printed layout: declaration, root on its own line, four spaces a level.
  std::vector<std::string> lines;
  for (size_t start = 0; start < p.text.size();) {
    const size_t end = p.text.find('\n', start);
    lines.push_back(p.text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? p.text.size() : end + 1;
  }
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  EXPECT_EQ(lines[1].rfind("<ct:CheckTransactions xmlns:ct=\"", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "    <ct:CheckTransaction>");
  EXPECT_EQ(lines[3].rfind("        <ct:TransactionID>", 0), 0u) << lines[3];

  XMLElement* root = p.doc.RootElement();
  EXPECT_EQ(attribute(root, "schemaVersion"), "1");
  EXPECT_EQ(attribute(root, "xmlns:xsi"), "http://www.w3.org/2001/XMLSchema-instance");
  EXPECT_EQ(childNames(p.transaction()),
            (std::vector<std::string>{"ct:TransactionID", "ct:Date", "ct:Location", "ct:OperationalEnvironment",
                                      "ct:HostName", "ct:DocumentChecks", "ct:ErrorCode"}));
  EXPECT_EQ(textAt(p.transaction(), {"ct:TransactionID"}), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(textAt(p.transaction(), {"ct:ErrorCode"}), "0");
  EXPECT_EQ(childNames(p.check()),
            (std::vector<std::string>{"dc:TransactionID", "dc:DocumentCheckSoftware", "dc:DocumentInformation",
                                      "dco:OpticalCheckInformation"}))
      << "no electronic or combined section without a chip";
  EXPECT_EQ(textAt(p.check(), {"dc:DocumentCheckSoftware", "dc:Vendor"}), "Tavrin Ltd.");
  EXPECT_EQ(textAt(p.check(), {"dc:DocumentCheckSoftware", "dc:Version"}), "8.4");
  EXPECT_EQ(textAt(basicInfo(p, "dc:OpticalDocumentInformation"), {"dc:DocumentType"}), "XX");
  EXPECT_EQ(childNames(basicInfo(p, "dc:OpticalDocumentInformation")), std::vector<std::string>{"dc:DocumentType"});
  EXPECT_EQ(textAt(p.check(), {"dc:DocumentInformation", "dc:BasicDocumentInformation", "dc:ErrorCode"}), "0");
  EXPECT_EQ(textAt(p.check(), {"dc:DocumentInformation", "dc:ExtendedDocumentInformation", "dc:ErrorCode"}), "0");
  EXPECT_NE(extendedInfo(p, "dc:OpticalDocumentInformation")->FirstChildElement("dc:OptionalData"), nullptr)
      << "an empty optional-data element without a text source";

  // Every optical check, with its default status and fixed run mode.
  const struct {
    const char* name;
    const char* result;
    const char* runMode;
  } rows[] = {{"dco:MRZConsistencyCheck", "undetermined", "mandatory"},
              {"dco:DateOfExpiryCheck", "undetermined", "mandatory"},
              {"dco:DocumentSeriesIdentification", "undetermined", "mandatory"},
              {"dco:MRZIRReadabilityCheck", "undetermined", "mandatory"},
              {"dco:VIZIRReadabilityCheck", "not_performed", "optional"},
              {"dco:UVBrightnessCheck", "undetermined", "mandatory"},
              {"dco:MRZvsVIZCheck", "not_performed", "optional"},
              {"dco:PatternChecks", "not_performed", "optional"}};
  std::vector<std::string> names;
  for (const auto& row : rows) {
    XMLElement* e = opticalCheck(p, row.name);
    names.push_back(row.name);
    EXPECT_EQ(attribute(e, "overallResult"), row.result) << row.name;
    EXPECT_EQ(attribute(e, "runMode"), row.runMode) << row.name;
  }
  EXPECT_EQ(childNames(at(optical(p), {"dco:CheckResults"})), names);
  for (XMLElement* digit : children(opticalCheck(p, "dco:MRZConsistencyCheck"), nullptr))
    EXPECT_STREQ(digit->GetText(), "undetermined") << digit->Name();
  EXPECT_EQ(childNames(opticalCheck(p, "dco:MRZConsistencyCheck")).size(), 5u);
  EXPECT_EQ(at(opticalCheck(p, "dco:DateOfExpiryCheck"), {"dco:daysStillValid"}), nullptr);
  EXPECT_EQ(attribute(at(optical(p), {"dco:CheckResults"}), "overallResult"), "successful");
  EXPECT_EQ(textAt(optical(p), {"dco:ErrorCode"}), "0");
  EXPECT_EQ(textAt(optical(p), {"dco:OpticalCheckReader", "dc:Version"}), "Tavrin Virtual");
  EXPECT_EQ(childNames(optical(p, "dco:ExtendedOpticalCheckInformation")), std::vector<std::string>{"dco:ErrorCode"});

  s.host.version.clear();
  Parsed unversioned(s.write());
  EXPECT_EQ(at(unversioned.check(), {"dc:DocumentCheckSoftware", "dc:Version"}), nullptr);
  EXPECT_EQ(at(optical(unversioned), {"dco:OpticalCheckSoftware", "dc:Version"}), nullptr);
}

TEST(CheckTransactionReportV2, RefusalsWithoutOutputOrReader) {
  Scene s;
  const TResultContainerList list{0, nullptr};
  EXPECT_FALSE(writeCheckTransactionReportV2(s.host, &list, nullptr, 0));
  s.host.connected = false;
  char* out = reinterpret_cast<char*>(&s);
  EXPECT_FALSE(writeCheckTransactionReportV2(s.host, &list, &out, 0));
  EXPECT_EQ(out, nullptr);
}

TEST(CheckTransactionReportV2, TransactionErrorCode) {
  using Setup = void (*)(Scene&);
  const struct {
    const char* what;
    Setup setup;
    uint32_t flags;
    const char* code;
  } rows[] = {
      {"nothing failed", [](Scene&) {}, 0, "0"},
      {"type recognition asked for, no candidate", [](Scene&) {}, 0x20, "1"},
      {"a chip promised but not read", [](Scene& s) { s.candidate("Utopia - Passport", 1); }, 0, "1"},
      {"no chip promised", [](Scene& s) { s.candidate("Utopia - Passport", 0); }, 0, "0"},
      {"MRZ against chip differs",
       [](Scene& s) { s.lexical({{8, "ERIKSSON", "ERIKSON", nullptr, nullptr, {0, 0, 0, 0, 4}}}); }, 0, "1"},
      {"MRZ against barcode differs",
       [](Scene& s) { s.lexical({{8, "ERIKSSON", nullptr, nullptr, "ERIKSON", {0, 0, 0, 0, 0, 0, 4}}}); }, 0, "1"},
      {"a failed photo-embedding check", [](Scene& s) { s.checks({s.f.check(512, 0, {})}); }, 0, "1"},
      {"a failed check of a type not counted", [](Scene& s) { s.checks({s.f.check(2, 0, {})}); }, 0, "0"},
      {"a passed axial check", [](Scene& s) { s.checks({s.f.check(8, 1, {})}); }, 0, "0"},
  };
  for (const auto& row : rows) {
    Scene s;
    row.setup(s);
    Parsed p(s.write(row.flags));
    EXPECT_EQ(textAt(p.transaction(), {"ct:ErrorCode"}), row.code) << row.what;
  }
  // A chip promised and read with a definite access result.
  Scene read;
  read.candidate("Utopia - Passport", 1);
  read.chip();
  read.session->AccessControls = read.f.list({read.f.access(1, 1)});
  Parsed p(read.write());
  EXPECT_EQ(textAt(p.transaction(), {"ct:ErrorCode"}), "0");
}

TEST(CheckTransactionReportV2, DocumentInformationReductions) {
  const struct {
    uint32_t field;
    const char* value;
    const char* element;
    const char* written;
  } rows[] = {{0, "I", "dc:DocumentType", "I"},         {0, "IPZX", "dc:DocumentType", "IP"},
              {0, "P<", "dc:DocumentType", "P<"},       {1, "D<<", "dc:IssuingState", "D"},
              {1, "UTO", "dc:IssuingState", "UTO"},     {1, "UTOPIA", "dc:IssuingState", "UTO"},
              {26, "DEUTSCH", "dc:Nationality", "D"},   {11, "UTO<<", "dc:Nationality", "UTO"},
              {12, "M", "dc:Gender", "male"},           {12, "X", "dc:Gender", "unknown"}};
  for (const auto& row : rows) {
    Scene s;
    s.text({{row.field, row.value}});
    Parsed p(s.write());
    EXPECT_EQ(textAt(basicInfo(p, "dc:OpticalDocumentInformation"), {row.element}), row.written) << row.value;
  }
  // The nationality code is preferred to the nationality; the visual zone
  // is the source without an MRZ.
  Scene both;
  both.text({{11, "DEUTSCH"}, {26, "UTO"}}, 17);
  Parsed p(both.write());
  EXPECT_EQ(textAt(basicInfo(p, "dc:OpticalDocumentInformation"), {"dc:Nationality"}), "UTO");
}

TEST(CheckTransactionReportV2, DocumentInformationOfPageAndChip) {
  Scene s;
  s.text({{0, "P<"}, {2, "L898902C3"}, {8, "ERIKSSON"}, {9, "ANNA MARIA"}, {36, "ZE184226B<<<<<"},
          {51, "P<UTOERIKSSON<<ANNA<MARIA^L898902C36UTO7408122F1204159ZE184226B<<<<<10"}});
  s.candidate("Utopia - Passport");
  s.lexical({{3, "15.04.2012", nullptr, nullptr, nullptr, {1}}, {5, "12.08.1974", nullptr, nullptr, nullptr, {1}}});
  RFIDMrzData* dg1 = s.f.dg1("740812", "120415");
  dg1->Nationality = s.f.chipString("DEUTSCH");
  s.chip({}, dg1);
  s.dg1File->DocFields_Text = s.f.fieldArray<TDocVisualExtendedField>(2);
  s.dg1File->DocFields_Text->Fields[0].FieldType = 8;
  s.dg1File->DocFields_Text->Fields[0].Buf_Text = s.f.text("ERIKSSON");
  s.dg1File->DocFields_Text->Fields[1].FieldType = 51;
  s.dg1File->DocFields_Text->Fields[1].Buf_Text = s.f.text("P<UTO^L898902C3");
  Parsed p(s.write());

  XMLElement* basicOptical = basicInfo(p, "dc:OpticalDocumentInformation");
  EXPECT_EQ(textAt(basicOptical, {"dc:DocumentSeries"}), "Utopia - Passport");
  EXPECT_EQ(textAt(basicOptical, {"dc:DateOfExpiry"}), "2012") << "the year only";
  EXPECT_EQ(textAt(basicOptical, {"dc:YearOfBirth"}), "1974");
  XMLElement* basicChip = basicInfo(p, "dc:ElectronicDocumentInformation");
  EXPECT_EQ(childNames(basicChip), (std::vector<std::string>{"dc:DocumentType", "dc:IssuingState", "dc:DateOfExpiry",
                                                             "dc:Gender", "dc:YearOfBirth", "dc:Nationality"}));
  EXPECT_EQ(textAt(basicChip, {"dc:DocumentType"}), "P");
  EXPECT_EQ(textAt(basicChip, {"dc:DateOfExpiry"}), "2012-04-15") << "the whole chip date";
  EXPECT_EQ(textAt(basicChip, {"dc:YearOfBirth"}), "1974");
  EXPECT_EQ(textAt(basicChip, {"dc:Nationality"}), "D");
  EXPECT_EQ(textAt(basicChip, {"dc:Gender"}), "female");

  XMLElement* extendedOptical = extendedInfo(p, "dc:OpticalDocumentInformation");
  EXPECT_EQ(textAt(extendedOptical, {"dc:DocumentNumber"}), "L898902C3");
  EXPECT_EQ(textAt(extendedOptical, {"dc:GivenNames"}), "ANNA MARIA");
  EXPECT_EQ(textAt(extendedOptical, {"dc:DateOfBirth"}), "1974-08-12");
  EXPECT_EQ(textAt(extendedOptical, {"dc:OptionalData"}), "ZE184226B");
  EXPECT_EQ(textAt(extendedOptical, {"dc:MRZ"}), "P<UTOERIKSSON<<ANNA<MARIAL898902C36UTO7408122F1204159ZE184226B<<<<<10");
  XMLElement* extendedChip = extendedInfo(p, "dc:ElectronicDocumentInformation");
  EXPECT_EQ(childNames(extendedChip), (std::vector<std::string>{"dc:DocumentNumber", "dc:Surname", "dc:DateOfBirth",
                                                                "dc:OptionalData", "dc:MRZ"}));
  EXPECT_EQ(textAt(extendedChip, {"dc:MRZ"}), "P<UTOL898902C3");
  EXPECT_EQ(textAt(extendedChip, {"dc:OptionalData"}), "ZE184226B");
}

// Field texts with markup, control characters, escape sequences, invalid
// UTF-8 and 200 kB of them, from the page, the candidate and the chip: the
// report stays well-formed (xmllint), and each text holds the value with
// only what XML forbids replaced.
TEST(CheckTransactionReportV2, HostileFieldTextsGiveAWellFormedReport) {
  for (const test::HostileText& h : test::hostileTexts()) {
    SCOPED_TRACE(h.name);
    Scene s;
    s.text({{0, "P<"}, {2, h.value}, {8, h.value}, {9, h.value}});
    s.candidate(h.value.c_str());
    s.chip();
    s.dg1File->DocFields_Text = s.f.fieldArray<TDocVisualExtendedField>(2);
    s.dg1File->DocFields_Text->Fields[0].FieldType = 8;
    s.dg1File->DocFields_Text->Fields[0].Buf_Text = s.f.text(h.value);
    s.dg1File->DocFields_Text->Fields[1].FieldType = 9;
    s.dg1File->DocFields_Text->Fields[1].Buf_Text = s.f.text(h.value);
    Parsed p(s.write());
    EXPECT_EQ(textAt(basicInfo(p, "dc:OpticalDocumentInformation"), {"dc:DocumentSeries"}), h.reported);
    XMLElement* extendedOptical = extendedInfo(p, "dc:OpticalDocumentInformation");
    EXPECT_EQ(textAt(extendedOptical, {"dc:DocumentNumber"}), h.reported);
    EXPECT_EQ(textAt(extendedOptical, {"dc:Surname"}), h.reported);
    EXPECT_EQ(textAt(extendedOptical, {"dc:GivenNames"}), h.reported);
    XMLElement* extendedChip = extendedInfo(p, "dc:ElectronicDocumentInformation");
    EXPECT_EQ(textAt(extendedChip, {"dc:Surname"}), h.reported);
    EXPECT_EQ(textAt(extendedChip, {"dc:GivenNames"}), h.reported);
  }
}

TEST(CheckTransactionReportV2, ChipDatesAndCenturies) {
  const struct {
    const char* birth;
    const char* expiry;
    const char* yearOfBirth;
    const char* dateOfExpiry;
  } rows[] = {{"490101", "480101", "1949", "2048-01-01"},
              // A birth in the future is one of the last century.
              {"480101", "120415", "1948", "2012-04-15"},
              {"12.08.1974", "15.04.2012", "1974", "2012-04-15"},
              {"not a date", "", "", ""}};
  for (const auto& row : rows) {
    Scene s;
    s.chip({}, s.f.dg1(row.birth, row.expiry));
    Parsed p(s.write());
    XMLElement* chip = basicInfo(p, "dc:ElectronicDocumentInformation");
    EXPECT_EQ(textAt(chip, {"dc:YearOfBirth"}), row.yearOfBirth) << row.birth;
    EXPECT_EQ(textAt(chip, {"dc:DateOfExpiry"}), row.dateOfExpiry) << row.expiry;
  }
}

TEST(CheckTransactionReportV2, ChipWithoutMrzGroupAndTwoFingerprintGroups) {
  Scene s;
  s.chip();
  // Replace the application by two without DG1, each with fingerprints.
  std::vector<const void*> apps;
  for (int i = 0; i < 2; ++i) {
    auto* app = s.f.make<TRFIDApplication>();
    TRFIDDataFile* dg3 = s.f.chipFile(3, s.f.fingerGroup(1025, {{1, 6}, {11}}), 0);
    dg3->DocFields_Graphics = s.f.fieldArray<TDocGraphicField>(3);
    dg3->DocFields_Graphics->Fields[0].FieldType = 305;  // right thumb
    dg3->DocFields_Graphics->Fields[0].image = s.f.image(6, 4);
    dg3->DocFields_Graphics->Fields[1].FieldType = 305;  // the last one of a position wins
    dg3->DocFields_Graphics->Fields[1].image = s.f.image(10, 4);
    dg3->DocFields_Graphics->Fields[2].FieldType = 300;  // left thumb, no image
    app->Files = s.f.list({dg3});
    apps.push_back(app);
  }
  s.session->Applications = s.f.list(apps);
  Parsed p(s.write());
  XMLElement* basic = at(p.check(), {"dc:DocumentInformation", "dc:BasicDocumentInformation"});
  EXPECT_EQ(childNames(basicInfo(p, "dc:ElectronicDocumentInformation")), std::vector<std::string>{});
  EXPECT_EQ(extendedInfo(p, "dc:ElectronicDocumentInformation"), nullptr);
  const std::vector<XMLElement*> basicPrints = children(basic, "dc:FingerprintsInformation");
  ASSERT_EQ(basicPrints.size(), 2u);
  EXPECT_EQ(textAt(basicPrints[0], {"dc:ContainerCount"}), "2");
  EXPECT_EQ(textAt(basicPrints[0], {"dc:FingerprintCount"}), "3");
  const std::vector<XMLElement*> details = children(at(basicPrints[0], {"dc:FingerprintDetails"}), "dc:FingerprintDetail");
  ASSERT_EQ(details.size(), 3u);
  EXPECT_EQ(attribute(details[0], "subtype"), "right thumb");
  EXPECT_EQ(attribute(details[0], "imageSize"), "48") << "the 10 x 4 image of the position";
  EXPECT_EQ(attribute(details[1], "subtype"), "left thumb");
  EXPECT_EQ(attribute(details[1], "imageSize"), "<none>");
  EXPECT_EQ(attribute(details[2], "subtype"), "no_subtype_available");
  XMLElement* extended = at(p.check(), {"dc:DocumentInformation", "dc:ExtendedDocumentInformation"});
  const std::vector<XMLElement*> extendedPrints = children(extended, "dc:FingerprintsInformation");
  ASSERT_EQ(extendedPrints.size(), 2u);
  const std::vector<XMLElement*> images = children(extendedPrints[0], "dc:Image");
  ASSERT_EQ(images.size(), 1u) << "the imageless field is passed over";
  EXPECT_EQ(attribute(images[0], "subtype"), "right thumb");
}

TEST(CheckTransactionReportV2, Portrait) {
  Scene s;
  TDocGraphicsInfo* graphics = s.f.graphics({{201, s.f.image(8, 10)}});
  graphics->pArrayFields[0].FieldRect = TRect{5, 7, 35, 47};
  s.add(6, graphics);
  Parsed p(s.write());
  XMLElement* face = basicInfo(p, "dc:FacialImageInformation");
  EXPECT_EQ(textAt(face, {"dc:ImageSize"}), "80");
  EXPECT_EQ(textAt(face, {"dc:ImageWidth"}), "30");
  EXPECT_EQ(textAt(face, {"dc:ImageHeight"}), "40");
  EXPECT_EQ(textAt(face, {"dc:ImageType"}), "full_frontal");
  XMLElement* image = at(extendedInfo(p, "dc:FacialImageInformation"), {"dc:Image"});
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(attribute(image, "format"), textAt(face, {"dc:ImageFormat"}));
  EXPECT_GT(std::strlen(image->GetText()), 10u);
}

struct ExpiryRow {
  const char* what;
  std::string mrzText;
  const char* dateFormat;
  const char* result;
  const char* days;  // null: none written
  const char* errorCode;
};

void expectExpiry(const ExpiryRow& row) {
  Scene s;
  s.lexical({{3, row.mrzText.c_str(), nullptr, nullptr, nullptr, {1}}}, row.dateFormat);
  Parsed p(s.write());
  XMLElement* e = opticalCheck(p, "dco:DateOfExpiryCheck");
  EXPECT_EQ(attribute(e, "overallResult"), row.result) << row.what;
  if (row.days == nullptr)
    EXPECT_EQ(at(e, {"dco:daysStillValid"}), nullptr) << row.what;
  else
    EXPECT_EQ(textAt(e, {"dco:daysStillValid"}), row.days) << row.what;
  EXPECT_EQ(textAt(optical(p), {"dco:ErrorCode"}), row.errorCode) << row.what;
}

TEST(CheckTransactionReportV2, DateOfExpiryCheck) {
  ScopedEnv tz("TZ");
  tz.set("UTC");
  ScopedEnv all("LC_ALL");
  all.set("C");
  const ExpiryRow rows[] = {
      {"expires at the start of tomorrow", localDate(1, "%d.%m.%Y"), "dd.mm.yyyy", "failed", "0", "1"},
      {"ten days and some hours", localDate(11, "%d.%m.%Y"), "dd.mm.yyyy", "successful", "10", "0"},
      {"one-digit day and month", localDate(11, "%-d.%-m.%Y"), "d.m.yyyy", "successful", "10", "0"},
      {"does not fit the pattern", "2040-04-15", "dd.mm.yyyy", "failed", "0", "0"},
      // The C locale's pattern (MM/dd/yy) reads none of the dotted dates.
      {"no lexical pattern in the C locale", localDate(11, "%d.%m.%Y"), nullptr, "failed", "0", "0"},
      {"no text", "", "dd.mm.yyyy", "undetermined", nullptr, "0"},
  };
  for (const ExpiryRow& row : rows) expectExpiry(row);

  // Expired: the count is 0 or below.
  Scene s;
  s.lexical({{3, localDate(-1, "%d.%m.%Y").c_str(), nullptr, nullptr, nullptr, {1}}});
  Parsed p(s.write());
  XMLElement* e = opticalCheck(p, "dco:DateOfExpiryCheck");
  EXPECT_EQ(attribute(e, "overallResult"), "failed");
  EXPECT_LE(std::atoi(textAt(e, {"dco:daysStillValid"}).c_str()), 0);
}

// A locale compiled from Debian's locale sources into a folder of the
// test's own when the system has not generated it; false when it cannot be.
bool useLocale(ScopedEnv& all, ScopedEnv& path, const char* source, const char* name) {
  locale_t probe = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(0));
  if (probe != static_cast<locale_t>(0)) {
    freelocale(probe);
    all.set(name);
    return true;
  }
  const std::string folder =
      tavrin_test::RemoveAtExit(::testing::TempDir() + std::to_string(::getpid()) + "-report_locales").string();
  std::system(("mkdir -p '" + folder + "'").c_str());
  const std::string command =
      "localedef -i " + std::string(source) + " -f UTF-8 '" + folder + "/" + name + "' > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  path.set(folder);
  all.set(name);
  return true;
}

TEST(CheckTransactionReportV2, DateOfExpiryInTheUsersLocale) {
  ScopedEnv tz("TZ");
  tz.set("UTC");
  ScopedEnv all("LC_ALL");
  ScopedEnv path("LOCPATH");
  if (!useLocale(all, path, "de_DE", "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 cannot be generated here";
  // The German short date pattern (dd.MM.yyyy) reads the text without a
  // lexical pattern.
  expectExpiry({"de_DE without a lexical pattern", localDate(11, "%d.%m.%Y"), nullptr, "successful", "10", "0"});
}

TEST(CheckTransactionReportV2, MrzConsistencyAndDocumentSeries) {
  const struct {
    std::vector<uint8_t> digits;  // byte 0 of the five check digits
    const char* result;
    const char* errorCode;
  } rows[] = {{{1, 1, 1, 1, 1}, "successful", "0"},
              {{0, 0, 0, 0, 0}, "undetermined", "0"},
              {{1, 0, 0, 0, 0}, "successful", "0"},
              {{1, 1, 2, 1, 1}, "failed", "1"}};
  for (const auto& row : rows) {
    Scene s;
    const uint32_t types[] = {84, 80, 82, 81, 195};
    std::vector<test::Fixture::Verified> entries;
    for (size_t i = 0; i < 5; ++i) entries.push_back({types[i], "1", nullptr, nullptr, nullptr, {row.digits[i]}});
    s.lexical(entries);
    Parsed p(s.write());
    EXPECT_EQ(attribute(opticalCheck(p, "dco:MRZConsistencyCheck"), "overallResult"), row.result);
    EXPECT_EQ(textAt(optical(p), {"dco:ErrorCode"}), row.errorCode);
  }
  const struct {
    const char* candidate;  // null: none
    uint32_t flags;
    const char* result;
    const char* errorCode;
  } series[] = {{"Utopia - Passport", 0x20, "successful", "0"},
                {"", 0, "failed", "1"},
                {nullptr, 0x20, "failed", "1"},
                {nullptr, 0, "undetermined", "0"}};
  for (const auto& row : series) {
    Scene s;
    if (row.candidate != nullptr) s.candidate(row.candidate);
    Parsed p(s.write(row.flags));
    EXPECT_EQ(attribute(opticalCheck(p, "dco:DocumentSeriesIdentification"), "overallResult"), row.result);
    EXPECT_EQ(textAt(optical(p), {"dco:ErrorCode"}), row.errorCode);
    EXPECT_EQ(attribute(at(optical(p), {"dco:CheckResults"}), "overallResult"),
              std::string(row.errorCode) == "1" ? "failed" : "successful");
  }
}

TEST(CheckTransactionReportV2, MrzAgainstVisualZone) {
  const struct {
    std::vector<uint8_t> bytes;  // byte 5 of the surname and the date of birth
    bool withUncompared;         // a field without visual text whose byte 5 says "different"
    const char* result;
    size_t details;
    const char* basicError;
    const char* extendedError;
  } rows[] = {{{0, 0}, true, "not_performed", 0, "0", "0"},
              {{3, 0}, false, "successful", 1, "0", "0"},
              {{3, 4}, false, "failed", 2, "1", "1"}};
  for (const auto& row : rows) {
    Scene s;
    std::vector<test::Fixture::Verified> entries{
        {8, "ERIKSSON", nullptr, "ERIKSSON", nullptr, {1, 0, 0, 0, 0, row.bytes[0]}},
        {5, "12.08.1974", nullptr, "12.08.1975", nullptr, {1, 0, 0, 0, 0, row.bytes[1]}}};
    if (row.withUncompared) entries.push_back({2, "L898902C3", nullptr, nullptr, nullptr, {1, 0, 0, 0, 0, 4}});
    s.lexical(entries);
    Parsed p(s.write());
    EXPECT_EQ(attribute(opticalCheck(p, "dco:MRZvsVIZCheck"), "overallResult"), row.result);
    XMLElement* details = at(optical(p, "dco:ExtendedOpticalCheckInformation"), {"dco:MRZvsVIZChecks"});
    const std::vector<XMLElement*> written = children(details, "dco:MRZvsVIZCheck");
    EXPECT_EQ(written.size(), row.details);
    if (!written.empty()) {
      EXPECT_EQ(attribute(written[0], "result"), "successful");
      EXPECT_EQ(attribute(written[0], "id"), "surname");
      EXPECT_EQ(textAt(written[0], {"dco:MRZValue"}), "ERIKSSON");
      EXPECT_EQ(textAt(written[0], {"dco:VIZValue"}), "ERIKSSON");
    }
    EXPECT_EQ(textAt(optical(p), {"dco:ErrorCode"}), row.basicError);
    EXPECT_EQ(textAt(optical(p, "dco:ExtendedOpticalCheckInformation"), {"dco:ErrorCode"}), row.extendedError);
  }
}

TEST(CheckTransactionReportV2, AuthenticityChecksAndTheirElements) {
  Scene s;
  TAuthenticityElement* undetermined = s.f.feature(2, 0, {5, 6, 7, 8});
  undetermined->ElementDiagnose = 5;
  s.checks({s.f.check(1, 2, {s.f.feature(0, 0, {1, 2, 3, 4}), nullptr, undetermined}),
            s.f.check(2, 1, {s.f.feature(1, 0, {0, 0, 1, 1})}),
            s.f.check(4, 1, {s.f.ident(1, 6, 1), s.f.ident(0, 6, 2, false)})});
  Parsed p(s.write());
  EXPECT_EQ(attribute(opticalCheck(p, "dco:UVBrightnessCheck"), "overallResult"), "failed");
  EXPECT_EQ(attribute(opticalCheck(p, "dco:MRZIRReadabilityCheck"), "overallResult"), "successful");
  EXPECT_EQ(attribute(opticalCheck(p, "dco:PatternChecks"), "overallResult"), "failed");
  EXPECT_EQ(attribute(opticalCheck(p, "dco:VIZIRReadabilityCheck"), "overallResult"), "not_performed");
  EXPECT_EQ(textAt(optical(p), {"dco:ErrorCode"}), "1");

  XMLElement* extended = optical(p, "dco:ExtendedOpticalCheckInformation");
  const std::vector<XMLElement*> uv = children(at(extended, {"dco:UVBrightnessChecks"}), "dco:UVBrightnessCheck");
  ASSERT_EQ(uv.size(), 2u) << "the null element is passed over";
  const char* order[] = {"y2", "x2", "y1", "x1", "value", "result"};
  const tinyxml2::XMLAttribute* a = uv[0]->FirstAttribute();
  for (const char* name : order) {
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->Name(), name);
    a = a->Next();
  }
  EXPECT_EQ(attribute(uv[0], "y2"), "4");
  EXPECT_EQ(attribute(uv[0], "x1"), "1");
  EXPECT_EQ(attribute(uv[0], "value"), "0");
  EXPECT_EQ(attribute(uv[0], "result"), "failed");
  EXPECT_EQ(attribute(uv[1], "value"), "100");
  EXPECT_EQ(attribute(uv[1], "result"), "undetermined");

  const std::vector<XMLElement*> patterns = children(at(extended, {"dco:PatternChecks"}), "dco:PatternCheck");
  ASSERT_EQ(patterns.size(), 2u);
  EXPECT_EQ(attribute(patterns[0], "y2"), "40");
  EXPECT_EQ(attribute(patterns[0], "value"), "50");
  EXPECT_EQ(attribute(patterns[0], "result"), "successful");
  EXPECT_EQ(attribute(patterns[1], "id"), "2");
  EXPECT_NE(at(patterns[0], {"dco:ScannedArea"}), nullptr);
  EXPECT_EQ(at(patterns[0], {"dco:ReferenceArea"}), nullptr) << "no reference image";
  EXPECT_EQ(at(patterns[1], {"dco:ScannedArea"}), nullptr) << "no scanned image";
  EXPECT_EQ(textAt(extended, {"dco:ErrorCode"}), "1");
}

TEST(CheckTransactionReportV2, ScannedImagesOfTheFirstPage) {
  Scene s;
  uint8_t top[4] = {1, 2, 3, 4};
  uint8_t full[4] = {5, 6, 7, 8};
  uint8_t ultraviolet[4] = {9, 9, 9, 9};
  uint8_t back[4] = {7, 7, 7, 7};
  s.records.push_back(*s.f.container(2, top, 4, 0, 2));
  s.records.push_back(*s.f.container(2, full, 4, 0, 6));
  s.records.push_back(*s.f.container(2, back, 4, 1, 24));
  s.records.push_back(*s.f.container(2, ultraviolet, 4, 0, 128));
  Parsed p(s.write());
  const std::vector<XMLElement*> images =
      children(at(optical(p, "dco:ExtendedOpticalCheckInformation"), {"dco:ScannedImages"}), "dco:ScannedImage");
  ASSERT_EQ(images.size(), 2u) << "no infrared image of page 0";
  EXPECT_EQ(attribute(images[0], "type"), "viz");
  EXPECT_EQ(std::string(images[0]->GetText()), EncodeBase64(full, 4)) << "light 6 before light 2";
  EXPECT_EQ(attribute(images[1], "type"), "uv");
}

TEST(CheckTransactionReportV2, ChipSessionFrameAndDurations) {
  Scene s;
  s.host.start = 16000000000000000;  // 2020-09-13T12:26:40Z
  s.chip({s.f.chipFile(2, nullptr, 300)});
  s.session->RootFiles = s.f.list({s.f.chipFile(200, nullptr, 100)});
  s.dg1File->ReadingTime = 0;
  Parsed p(s.write());
  XMLElement* basic = electronic(p);
  ASSERT_NE(basic, nullptr);
  EXPECT_EQ(attribute(at(p.check(), {"dce:ElectronicCheckInformation"}), "schemaVersion"), "1");
  EXPECT_EQ(textAt(basic, {"dce:ElectronicCheckSoftware", "dc:Version"}), "3.2");
  EXPECT_EQ(textAt(basic, {"dce:ElectronicCheckReader", "dc:Version"}), "1.2.3.4");
  EXPECT_EQ(textAt(basic, {"dce:ElectronicCheckReader", "dc:FirmwareVersion"}), "1.5");
  EXPECT_EQ(textAt(basic, {"dce:StartTime"}), "2020-09-13T12:26:40.000Z");
  EXPECT_EQ(textAt(basic, {"dce:EndTime"}), "2020-09-13T12:26:41.500Z");
  EXPECT_EQ(textAt(basic, {"dce:ChipReadingDuration"}), "400");
  EXPECT_EQ(textAt(basic, {"dce:ElectronicCheckDuration"}), "1100");
  s.session->RootFiles = nullptr;
  s.dg1File->ReadingTime = 400;
  Parsed again(s.write());
  EXPECT_EQ(textAt(electronic(again), {"dce:ChipReadingDuration"}), "700");
  EXPECT_EQ(textAt(electronic(again), {"dce:ElectronicCheckDuration"}), "800");
}

TEST(CheckTransactionReportV2, AccessAndAuthenticityPairs) {
  constexpr uint32_t kOk = 1, kNotSupported = 0x80010002u, kNotPerformed = 0x83000000u, kFailed = 0xFFFFFFFFu;
  constexpr uint32_t kMissing = 0;
  const struct {
    uint32_t first;   // BAC, AA
    uint32_t second;  // PACE, CA
    const char* result;
  } rows[] = {{kMissing, kMissing, "undetermined"},        {kNotSupported, kOk, "successful"},
              {kNotSupported, kNotSupported, "not_supported"}, {kNotSupported, kMissing, "undetermined"},
              {kNotPerformed, kNotSupported, "undetermined"},  {kFailed, kOk, "failed"},
              {kOk, kMissing, "successful"}};
  for (const auto& row : rows) {
    Scene s;
    s.chip();
    std::vector<const void*> records;
    if (row.first != kMissing) records.push_back(s.f.access(1, row.first));
    if (row.second != kMissing) records.push_back(s.f.access(2, row.second, {1, 2}));
    if (row.first != kMissing) records.push_back(s.f.access(5, row.first, {1}));
    if (row.second != kMissing) records.push_back(s.f.access(3, row.second, {3}));
    s.session->AccessControls = records.empty() ? nullptr : s.f.list(records);
    Parsed p(s.write());
    XMLElement* access = chipCheck(p, "dce:ChipAccessCheck");
    XMLElement* authenticity = chipCheck(p, "dce:ChipAuthenticityCheck");
    EXPECT_EQ(attribute(access, "overallResult"), row.result) << row.first << " " << row.second;
    EXPECT_EQ(attribute(access, "runMode"), "mandatory");
    EXPECT_EQ(attribute(authenticity, "overallResult"), row.result) << row.first << " " << row.second;
    EXPECT_NE(at(access, {"dce:BAC"}), nullptr);
    EXPECT_NE(at(access, {"dce:PACE"}), nullptr);
    EXPECT_EQ(textAt(access, {"dce:PACEVersion"}), row.second != kMissing ? "2" : "") << "the active option's";
    EXPECT_EQ(textAt(authenticity, {"dce:CAVersion"}), row.second != kMissing ? "3" : "");
    const bool failed = row.first == kFailed || row.second == kFailed;
    EXPECT_EQ(attribute(at(electronic(p), {"dce:CheckResults"}), "overallResult"), failed ? "failed" : "successful");
    EXPECT_EQ(textAt(electronic(p), {"dce:ErrorCode"}), failed ? "1" : "0");
  }
  // The found ones come first, the missing ones after them, AA before CA.
  Scene s;
  s.chip();
  s.session->AccessControls = s.f.list({s.f.access(3, 1)});
  Parsed p(s.write());
  EXPECT_EQ(childNames(chipCheck(p, "dce:ChipAuthenticityCheck")), (std::vector<std::string>{"dce:CA", "dce:AA"}));
  EXPECT_EQ(textAt(chipCheck(p, "dce:ChipAuthenticityCheck"), {"dce:AA"}), "undetermined");
}

TEST(CheckTransactionReportV2, TerminalAuthentication) {
  Scene s;
  s.chip();
  Parsed none(s.write());
  EXPECT_EQ(attribute(chipCheck(none, "dce:TerminalAuthenticityCheck"), "overallResult"), "undetermined");
  s.session->AccessControls = s.f.list({s.f.access(4, 0xFFFFFFFFu, {2}, "UTCVCA00001")});
  Parsed with(s.write());
  XMLElement* ta = chipCheck(with, "dce:TerminalAuthenticityCheck");
  EXPECT_EQ(attribute(ta, "overallResult"), "successful") << "the record's status is not read";
  EXPECT_EQ(textAt(ta, {"dce:TAVersion"}), "2");
  EXPECT_EQ(textAt(ta, {"dce:ChipCAR"}), "UTCVCA00001");
}

TEST(CheckTransactionReportV2, SignaturesCertificatesAndIntegrity) {
  struct Row {
    const char* what;
    uint32_t signerStatus;
    uint32_t certificateStatus;
    std::vector<uint32_t> certificateNotes;
    std::vector<uint32_t> sodNotes;
    const char* signature;
    const char* dsSignature;
    const char* dsValidity;
    const char* trust;
    const char* fileResult;
    const char* sodVersusCom;
    const char* checkResults;
    const char* errorCode;
  };
  const Row rows[] = {
      {"all verified", 1, 1, {}, {}, "successful", "successful", "successful", "trusted", "successful", "successful",
       "successful", "0"},
      {"signer not checked", 0x83000000u, 1, {}, {}, "undetermined", "successful", "successful", "trusted",
       "successful", "successful", "successful", "1"},
      {"document signer out of validity", 1, 1, {0x90000115u}, {}, "successful", "successful", "failed", "trusted",
       "failed", "successful", "failed", "1"},
      {"document signer not trusted", 1, 1, {0x90000116u}, {}, "successful", "successful", "successful",
       "not_trusted", "successful", "successful", "successful", "0"},
      {"document signer not checked", 1, 0x83000000u, {}, {}, "successful", "failed", "undetermined", "not_trusted",
       "failed", "successful", "failed", "1"},
      {"a data-group hash missing", 1, 1, {}, {0x90000106u}, "successful", "successful", "successful", "trusted",
       "successful", "failed", "failed", "1"},
  };
  for (const Row& row : rows) {
    Scene s;
    TRFIDDataFile* sod = s.f.chipFile(21, nullptr, 0);
    sod->ParsingNotifications = row.sodNotes.empty() ? nullptr : s.f.codes(row.sodNotes);
    s.chip({s.f.chipFile(2, nullptr, 0, 0xFFFFFFFFu), sod});
    RFIDCertificateEx* ds = s.f.certificate(3, row.certificateStatus, row.certificateNotes);
    s.session->SecurityObjects =
        s.f.list({s.f.securityObject(sod, {s.f.signer(row.signerStatus, {s.f.certificate(1, 1), ds})})});
    Parsed p(s.write());
    XMLElement* signature = at(chipCheck(p, "dce:ChipSignatureCheck"), {"dce:SecurityFile"});
    EXPECT_EQ(attribute(signature, "type"), "ef_sod") << row.what;
    EXPECT_EQ(textAt(signature, {"dce:DigestCheck"}), "successful") << row.what;
    EXPECT_EQ(textAt(signature, {"dce:SignatureCheck"}), row.signature) << row.what;
    const std::vector<XMLElement*> files = children(chipCheck(p, "dce:IssuerCertificatesCheck"), "dce:SecurityFile");
    ASSERT_EQ(files.size(), 1u) << row.what << ": one document signer";
    EXPECT_EQ(textAt(files[0], {"dce:DSSignatureCheck"}), row.dsSignature) << row.what;
    EXPECT_EQ(textAt(files[0], {"dce:DSValidityPeriodCheck"}), row.dsValidity) << row.what;
    EXPECT_EQ(textAt(files[0], {"dce:DSTrustStatus"}), row.trust) << row.what;
    EXPECT_EQ(attribute(files[0], "overallResult"), row.fileResult) << row.what;
    XMLElement* integrity = chipCheck(p, "dce:IntegrityCheck");
    EXPECT_EQ(textAt(integrity, {"dce:EFSODvsEFCOMCheck"}), row.sodVersusCom) << row.what;
    const std::vector<XMLElement*> groups = children(at(integrity, {"dce:DataGroupIntegrityCheck"}), "dce:DG");
    ASSERT_EQ(groups.size(), 16u) << row.what;
    EXPECT_EQ(attribute(groups[0], "no"), "1");
    EXPECT_STREQ(groups[0]->GetText(), "identical");
    EXPECT_STREQ(groups[1]->GetText(), "not_identical");
    EXPECT_STREQ(groups[15]->GetText(), "not_present");
    EXPECT_EQ(attribute(at(integrity, {"dce:DataGroupIntegrityCheck"}), "overallResult"), "failed");
    EXPECT_EQ(attribute(integrity, "overallResult"), "failed") << row.what;
    // The data-group mismatch fails every row's chip checks; the rows
    // differ in what they add.
    EXPECT_EQ(attribute(at(electronic(p), {"dce:CheckResults"}), "overallResult"), "failed") << row.what;
    EXPECT_EQ(textAt(electronic(p), {"dce:ErrorCode"}), "1") << row.what;
  }

  // Without a data-group mismatch the rows' own outcome shows.
  for (const Row& row : rows) {
    Scene s;
    TRFIDDataFile* sod = s.f.chipFile(21, nullptr, 0);
    sod->ParsingNotifications = row.sodNotes.empty() ? nullptr : s.f.codes(row.sodNotes);
    s.chip({sod});
    s.session->SecurityObjects = s.f.list(
        {s.f.securityObject(sod, {s.f.signer(row.signerStatus, {s.f.certificate(3, row.certificateStatus,
                                                                                row.certificateNotes)})})});
    Parsed p(s.write());
    EXPECT_EQ(attribute(at(electronic(p), {"dce:CheckResults"}), "overallResult"), row.checkResults) << row.what;
    EXPECT_EQ(textAt(electronic(p), {"dce:ErrorCode"}), row.errorCode) << row.what;
  }
}

TEST(CheckTransactionReportV2, SignedFilesAndEmptyIntegrity) {
  Scene s;
  s.chip();
  Parsed bare(s.write());
  EXPECT_EQ(textAt(chipCheck(bare, "dce:IntegrityCheck"), {"dce:EFSODvsEFCOMCheck"}), "undetermined");
  EXPECT_EQ(attribute(chipCheck(bare, "dce:ChipSignatureCheck"), "overallResult"), "undetermined");
  EXPECT_EQ(attribute(chipCheck(bare, "dce:IssuerCertificatesCheck"), "overallResult"), "undetermined");
  EXPECT_EQ(children(at(chipCheck(bare, "dce:IntegrityCheck"), {"dce:DataGroupIntegrityCheck"}), "dce:DG").size(), 16u);

  TRFIDDataFile* cardSecurity = s.f.chipFile(201, nullptr, 0, 0x80010002u);
  s.session->SecurityObjects = s.f.list({s.f.securityObject(cardSecurity, {}),
                                         s.f.securityObject(s.f.chipFile(22, nullptr, 0), {s.f.signer(1, {})})});
  Parsed p(s.write());
  const std::vector<XMLElement*> files = children(chipCheck(p, "dce:ChipSignatureCheck"), "dce:SecurityFile");
  ASSERT_EQ(files.size(), 1u) << "only signed files";
  EXPECT_EQ(attribute(files[0], "type"), "ef_card_security");
  EXPECT_EQ(textAt(files[0], {"dce:DigestCheck"}), "not_supported");
  EXPECT_EQ(textAt(files[0], {"dce:SignatureCheck"}), "undetermined");
  EXPECT_EQ(attribute(files[0], "overallResult"), "successful");
  EXPECT_EQ(attribute(chipCheck(p, "dce:ChipSignatureCheck"), "overallResult"), "successful");
}

TEST(CheckTransactionReportV2, DocumentSignerInformation) {
  const struct {
    std::vector<uint8_t> serial;
    const char* notBefore;
    const char* pattern;
    const char* serialText;
    const char* start;  // null: no element
  } rows[] = {{{0x39, 0x30, 0, 0, 9}, "120415101500Z", "YYMMDDhhmmssZ", "12345", "2012-04-15"},
              {{0xFF, 0xFF, 0xFF, 0xFF}, "20120415101500Z", "YYYYMMDDhhmmssZ", "-1", "2012-04-15"},
              {{0x01, 0x02}, "15.04.2012", "dd.mm.yyyy", "513", "2012-04-15"},
              {{}, "120415", "", "", "2012-04-15"},
              {{0x05}, "someday", "YYMMDD", "5", nullptr}};
  for (const auto& row : rows) {
    Scene s;
    TRFIDDataFile* sod = s.f.chipFile(21, nullptr, 0);
    s.chip({sod});
    RFIDCertificateEx* ds = s.f.certificate(3, 1, {}, row.serial, row.notBefore, "220415101500Z", row.pattern);
    s.session->SecurityObjects = s.f.list({s.f.securityObject(sod, {s.f.signer(1, {ds})})});
    Parsed p(s.write());
    XMLElement* signer = at(electronic(p), {"dce:DocumentSignerInformation"});
    EXPECT_EQ(textAt(signer, {"dce:DSIssuer"}), "C=UTO,O=Utopia,CN=CSCA Utopia");
    EXPECT_EQ(textAt(signer, {"dce:DSSubject"}), "C=UTO,O=Utopia,CN=DS Utopia");
    ASSERT_NE(at(signer, {"dce:DSSerial"}), nullptr);
    EXPECT_EQ(textAt(signer, {"dce:DSSerial"}), row.serialText) << row.notBefore;
    if (row.start == nullptr)
      EXPECT_EQ(at(signer, {"dce:DSStartOfValidity"}), nullptr) << row.notBefore;
    else
      EXPECT_EQ(textAt(signer, {"dce:DSStartOfValidity"}), row.start) << row.notBefore;
  }
  Scene without;
  without.chip();
  Parsed p(without.write());
  XMLElement* signer = at(electronic(p), {"dce:DocumentSignerInformation"});
  ASSERT_NE(signer, nullptr) << "always written";
  EXPECT_EQ(signer->FirstChildElement(), nullptr);
}

TEST(CheckTransactionReportV2, IssuingCountryComparison) {
  const struct {
    const char* chip;
    const char* mrz;
    const char* result;
  } rows[] = {{"UTO", "UTO", "successful"}, {"UTO", "D", "failed"}, {nullptr, "UTO", "undetermined"}};
  for (const auto& row : rows) {
    Scene s;
    s.chip();
    s.lexical({{327, nullptr, row.chip, nullptr, nullptr, {}},
               {26, row.mrz, nullptr, nullptr, nullptr, {}},
               {26, "", nullptr, nullptr, nullptr, {}}});
    Parsed p(s.write());
    EXPECT_EQ(attribute(chipCheck(p, "dce:IssuingCountryComparison"), "overallResult"), row.result) << row.mrz;
  }
  Scene noLexical;
  noLexical.chip();
  Parsed p(noLexical.write());
  EXPECT_EQ(attribute(chipCheck(p, "dce:IssuingCountryComparison"), "overallResult"), "undetermined");
  EXPECT_EQ(at(p.check(), {"dcc:CombinedCheckInformation"}), nullptr) << "no combined check without lexical result";
}

TEST(CheckTransactionReportV2, ChipFiles) {
  Scene s;
  uint8_t bytes[3] = {0x61, 0x5B, 0x5F};
  TRFIDDataFile* com = s.f.chipFile(23, nullptr, 0);
  com->FileData.Data = bytes;
  com->FileData.Length = 3;
  s.chip({s.f.chipFile(102, nullptr, 0), s.f.chipFile(300, nullptr, 0), com, s.f.chipFile(202, nullptr, 0)});
  Parsed p(s.write());
  const std::vector<XMLElement*> files =
      children(at(electronic(p, "dce:ExtendedElectronicCheckInformation"), {"dce:ChipFiles"}), "dce:ChipFile");
  ASSERT_EQ(files.size(), 4u) << "file type 300 is not written";
  const char* names[] = {"dg1", "dg2", "ef_com", "ef_chip_security"};
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(attribute(files[i], "file"), names[i]);
  EXPECT_STREQ(files[2]->GetText(), "YVtf");
}

TEST(CheckTransactionReportV2, CombinedMrzAgainstChip) {
  const struct {
    const char* what;
    std::vector<uint32_t> differing;  // field types whose Matrix byte 4 is 4
    std::vector<std::string> components;
  } rows[] = {{"nothing differs", {}, {}},
              {"surname and date of expiry", {8, 3}, {"name", "dateOfExiry"}},
              {"given names alone", {9}, {}}};
  for (const auto& row : rows) {
    Scene s;
    s.chip();
    std::vector<test::Fixture::Verified> entries;
    for (uint32_t type : {8u, 9u, 5u, 3u}) {
      const bool differs = std::find(row.differing.begin(), row.differing.end(), type) != row.differing.end();
      entries.push_back({type, "MRZ", differs ? "CHIP" : "MRZ", nullptr, nullptr,
                         {1, 0, 0, 0, static_cast<uint8_t>(differs ? 4 : 3)}});
    }
    s.lexical(entries);
    Parsed p(s.write());
    XMLElement* combined = at(p.check(), {"dcc:CombinedCheckInformation"});
    ASSERT_NE(combined, nullptr) << row.what;
    EXPECT_EQ(attribute(combined, "schemaVersion"), "1");
    XMLElement* check = at(combined, {"dcc:BasicCombinedCheckInformation", "dcc:CheckResults", "dcc:MRZvsDG1Check"});
    EXPECT_EQ(attribute(check, "overallResult"), row.components.empty() ? "successful" : "failed") << row.what;
    EXPECT_EQ(attribute(check, "runMode"), "mandatory");
    std::vector<std::string> written;
    for (XMLElement* m : children(check, "dcc:Mismatch")) written.push_back(attribute(m, "component"));
    EXPECT_EQ(written, row.components) << row.what;
    XMLElement* details = at(combined, {"dcc:ExtendedCombinedCheckInformation", "dcc:MRZvsDG1CheckDetails"});
    if (row.components.empty()) {
      EXPECT_EQ(at(combined, {"dcc:ExtendedCombinedCheckInformation"}), nullptr) << row.what;
      continue;
    }
    const std::vector<XMLElement*> mismatches = children(details, "dcc:Mismatch");
    ASSERT_EQ(mismatches.size(), row.components.size());
    for (size_t i = 0; i < mismatches.size(); ++i) {
      EXPECT_EQ(attribute(mismatches[i], "component"), row.components[i]);
      EXPECT_EQ(textAt(mismatches[i], {"dcc:MRZ"}), "MRZ");
      EXPECT_EQ(textAt(mismatches[i], {"dcc:DG1"}), "CHIP");
    }
    // The combined result moves neither the section nor the transaction
    // flags; the differing values count in the transaction code itself.
    EXPECT_EQ(textAt(p.transaction(), {"ct:ErrorCode"}), "1");
  }
}

// A two-page identity card of the ICAO 9303 specimen read with its chip:
// the whole report at once, its times and day count checked against date(1).
TEST(CheckTransactionReportV2, TwoPageIdCardWithItsChip) {
  ScopedEnv tz("TZ");
  tz.set("UTC");
  Scene s;
  s.host.start = 17000000000000000;  // 100-ns ticks
  s.host.end = s.host.start + 23456789;
  uint8_t image[6] = {0x89, 'P', 'N', 'G', 1, 2};
  for (uint32_t page = 0; page < 2; ++page)
    for (uint32_t light : {6u, 24u, 128u}) s.records.push_back(*s.f.container(2, image, sizeof image, page, light));
  s.text({{0, "ID"}, {1, "UTO"}, {2, "L898902C3"}, {8, "ERIKSSON"}, {9, "ANNA MARIA"}, {12, "F"}, {26, "UTO"},
          {36, "ZE184226B<<<<<"}, {51, "I<UTOL898902C36ZE184226B<<<<<^7408122F1204159UTO<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<"}});
  s.candidate("Utopia - Id Card", 1);
  s.lexical({{3, "15.04.2012", "15.04.2012", "15.04.2012", nullptr, {1, 0, 0, 0, 3, 3}},
             {5, "12.08.1974", "12.08.1974", "12.08.1974", nullptr, {1, 0, 0, 0, 3, 3}},
             {8, "ERIKSSON", "ERIKSSON", "ERIKSSON", nullptr, {1, 0, 0, 0, 3, 3}},
             {26, "UTO", "UTO", "UTO", nullptr, {1, 0, 0, 0, 3, 3}},
             {327, nullptr, "UTO", nullptr, nullptr, {}},
             {84, "6", "6", nullptr, nullptr, {1}},
             {80, "6", "6", nullptr, nullptr, {1}},
             {82, "9", "9", nullptr, nullptr, {1}},
             {81, "2", "2", nullptr, nullptr, {1}}});
  s.checks({s.f.check(1, 1, {s.f.feature(1, 0, {10, 10, 60, 40})}), s.f.check(2, 1, {s.f.feature(1, 0, {0, 0, 5, 5})}),
            s.f.check(32, 1, {s.f.ident(1, 24, 1)}), s.f.check(4, 1, {s.f.ident(1, 6, 2), s.f.ident(1, 6, 3)})});
  TRFIDDataFile* sod = s.f.chipFile(21, nullptr, 120);
  TRFIDDataFile* dg3 = s.f.chipFile(3, s.f.fingerGroup(1025, {{1}, {6}}), 250);
  s.chip({s.f.chipFile(2, nullptr, 330), dg3, sod});
  s.dg1File->ReadingTime = 100;
  s.session->ProcessTime = 1234;
  s.session->AccessControls =
      s.f.list({s.f.access(1, 0x80010002u), s.f.access(2, 1, {2}), s.f.access(3, 1, {1}), s.f.access(5, 0x80010002u)});
  s.session->SecurityObjects =
      s.f.list({s.f.securityObject(sod, {s.f.signer(1, {s.f.certificate(3, 1), s.f.certificate(1, 1)})})});
  Parsed p(s.write(0x20));
  ASSERT_NE(p.check(), nullptr);
  EXPECT_EQ(childNames(p.check()),
            (std::vector<std::string>{"dc:TransactionID", "dc:DocumentCheckSoftware", "dc:DocumentInformation",
                                      "dco:OpticalCheckInformation", "dce:ElectronicCheckInformation",
                                      "dcc:CombinedCheckInformation"}));

  // The times as date(1) prints them.
  auto utc = [](int64_t ticks) {
    const std::string seconds = std::to_string(ticks / 10000000);
    std::string out = run("date -u -d @" + seconds + " +%Y-%m-%dT%H:%M:%S");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    char milliseconds[8];
    std::snprintf(milliseconds, sizeof milliseconds, ".%.3lldZ", static_cast<long long>(ticks / 10000 % 1000));
    return out + milliseconds;
  };
  EXPECT_EQ(textAt(optical(p), {"dco:StartTime"}), utc(s.host.start));
  EXPECT_EQ(textAt(optical(p), {"dco:EndTime"}), utc(s.host.end));
  EXPECT_EQ(textAt(optical(p), {"dco:OpticalCheckDuration"}), "2.346");
  EXPECT_EQ(textAt(electronic(p), {"dce:EndTime"}), utc(s.host.start + 1234 * 10000));
  EXPECT_EQ(textAt(electronic(p), {"dce:ChipReadingDuration"}), "800");
  EXPECT_EQ(textAt(electronic(p), {"dce:ElectronicCheckDuration"}), "434");

  // The specimen expired on 2012-04-15: the day count date(1) gives.
  XMLElement* expiry = opticalCheck(p, "dco:DateOfExpiryCheck");
  EXPECT_EQ(attribute(expiry, "overallResult"), "failed");
  const long long expirySeconds = std::atoll(run("date -u -d 2012-04-15 +%s").c_str());
  const long long days = (expirySeconds - static_cast<long long>(std::time(nullptr))) / 86400;
  const long long written = std::atoll(textAt(expiry, {"dco:daysStillValid"}).c_str());
  EXPECT_LE(std::llabs(written - days), 1) << written << " against " << days;

  EXPECT_EQ(attribute(opticalCheck(p, "dco:MRZConsistencyCheck"), "overallResult"), "successful");
  EXPECT_EQ(attribute(opticalCheck(p, "dco:DocumentSeriesIdentification"), "overallResult"), "successful");
  for (const char* name : {"dco:MRZIRReadabilityCheck", "dco:VIZIRReadabilityCheck", "dco:UVBrightnessCheck",
                           "dco:MRZvsVIZCheck", "dco:PatternChecks"})
    EXPECT_EQ(attribute(opticalCheck(p, name), "overallResult"), "successful") << name;
  XMLElement* extended = optical(p, "dco:ExtendedOpticalCheckInformation");
  EXPECT_EQ(childNames(extended), (std::vector<std::string>{"dco:UVBrightnessChecks", "dco:MRZvsVIZChecks",
                                                            "dco:PatternChecks", "dco:ScannedImages", "dco:ErrorCode"}));
  EXPECT_EQ(children(at(extended, {"dco:MRZvsVIZChecks"}), "dco:MRZvsVIZCheck").size(), 4u);
  EXPECT_EQ(children(at(extended, {"dco:ScannedImages"}), "dco:ScannedImage").size(), 3u) << "page 0 only";
  EXPECT_EQ(textAt(optical(p), {"dco:ErrorCode"}), "1") << "the expired document";

  XMLElement* basicChip = basicInfo(p, "dc:ElectronicDocumentInformation");
  EXPECT_EQ(textAt(basicChip, {"dc:DateOfExpiry"}), "2012-04-15");
  EXPECT_EQ(textAt(basicInfo(p, "dc:FingerprintsInformation"), {"dc:FingerprintCount"}), "2");
  EXPECT_EQ(attribute(chipCheck(p, "dce:ChipAccessCheck"), "overallResult"), "successful");
  EXPECT_EQ(textAt(chipCheck(p, "dce:ChipAccessCheck"), {"dce:PACEVersion"}), "2");
  EXPECT_EQ(attribute(chipCheck(p, "dce:ChipAuthenticityCheck"), "overallResult"), "successful");
  EXPECT_EQ(attribute(chipCheck(p, "dce:IssuingCountryComparison"), "overallResult"), "successful");
  EXPECT_EQ(textAt(electronic(p), {"dce:DocumentSignerInformation", "dce:DSEndOfValidity"}), "2022-04-15");
  EXPECT_EQ(textAt(electronic(p), {"dce:ErrorCode"}), "0");
  EXPECT_EQ(attribute(at(p.check(), {"dcc:CombinedCheckInformation", "dcc:BasicCombinedCheckInformation",
                                     "dcc:CheckResults", "dcc:MRZvsDG1Check"}),
                      "overallResult"),
            "successful");
  EXPECT_EQ(textAt(p.transaction(), {"ct:ErrorCode"}), "1") << "raised by the optical section";
}

TEST(CheckTransactionReportV2, BadInputGivesAValidReport) {
  // Containers of every type the report reads, without buffers.
  Scene empty;
  for (uint32_t type : {2u, 3u, 6u, 9u, 15u, 17u, 20u, 104u}) empty.add(type, nullptr);
  Parsed a(empty.write());
  EXPECT_EQ(textAt(basicInfo(a, "dc:OpticalDocumentInformation"), {"dc:DocumentType"}), "XX");

  // A chip session without lists, a lexical result without fields, a text
  // result without fields, a candidate without a name.
  Scene bare;
  bare.add(104, bare.f.chipData(bare.f.make<TRFID_Session_Access>()));
  bare.add(15, bare.f.make<TListVerifiedFields>());
  bare.add(3, bare.f.make<TDocVisualExtendedInfo>());
  bare.add(9, bare.f.make<TOneCandidate>());
  bare.add(20, bare.f.make<TAuthenticityCheckList>());
  bare.add(6, bare.f.graphics({{201, TRawImageContainer{}}}));
  Parsed b(bare.write());
  EXPECT_NE(electronic(b), nullptr);
  EXPECT_EQ(basicInfo(b, "dc:ElectronicDocumentInformation"), nullptr);
  EXPECT_EQ(basicInfo(b, "dc:FacialImageInformation"), nullptr);
  EXPECT_NE(at(b.check(), {"dcc:CombinedCheckInformation"}), nullptr);

  // A DG1 with missing texts, a DG3 with no views and one without
  // containers, null list entries, a security object without a file.
  Scene holes;
  auto* dg1 = holes.f.make<RFIDMrzData>();
  holes.chip({holes.f.chipFile(3, holes.f.fingerGroup(7, {{}}), 0), nullptr}, dg1);
  auto* app2 = holes.f.make<TRFIDApplication>();
  app2->Files = holes.f.list({holes.f.chipFile(3, holes.f.fingerGroup(1025, {}), 0)});
  holes.session->Applications = holes.f.list({holes.app, nullptr, app2});
  holes.session->SecurityObjects = holes.f.list({holes.f.securityObject(nullptr, {holes.f.signer(1, {nullptr})})});
  TRFIDAccessControlInfo* pace = holes.f.access(2, 1, {1});
  pace->ActiveOptionIdx = 7;  // outside its option list
  holes.session->AccessControls = holes.f.list({pace, nullptr});
  Parsed c(holes.write());
  XMLElement* chip = basicInfo(c, "dc:ElectronicDocumentInformation");
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(childNames(chip), std::vector<std::string>{}) << "no DG1 value exists";
  const std::vector<XMLElement*> prints =
      children(at(c.check(), {"dc:DocumentInformation", "dc:BasicDocumentInformation"}), "dc:FingerprintsInformation");
  ASSERT_EQ(prints.size(), 2u);
  EXPECT_EQ(textAt(prints[0], {"dc:FingerprintCount"}), "0");
  EXPECT_EQ(textAt(prints[1], {"dc:ContainerCount"}), "0");
  EXPECT_EQ(at(chipCheck(c, "dce:ChipAccessCheck"), {"dce:PACEVersion"}), nullptr);
  EXPECT_EQ(textAt(chipCheck(c, "dce:ChipAccessCheck"), {"dce:PACE"}), "successful");
}

}  // namespace
}  // namespace reports
